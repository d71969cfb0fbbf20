#pragma once
// What the programming dialogs take from the form view before each showing: its port, the
// model profile and the protect-zone option. An interface, so the dialogs can be shown
// without a main window.

#include "profile/ModelProfile.h"

class SerialPort;

class DeviceView {
public:
    virtual ~DeviceView() = default;
    virtual SerialPort& Comm() = 0;
    virtual const ModelProfile& Profile() const = 0;
    virtual int ProtectZone() const = 0;
};
