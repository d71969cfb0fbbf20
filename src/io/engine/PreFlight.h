#pragma once
// The pre-flight of a programming run: everything a run must find in order before a single
// byte goes to the device, and the same checks as a preview that creates, takes, asks and
// sends nothing. Each refusal is named by its reason, so that a caller picks its remedy from
// the reason, never from the message the operator was shown.
//
// In this order:
//   the profile is valid (and its record size one the loader knows);
//   the work folder is this run's;
//   for a job with a quantity, a unit remains (the run session's own check, with the run log);
//   the image is converted and unchanged on disk (read once: those bytes are what the
//   transfer streams, whatever happens to the file after);
//   the firmware check holds nothing back, or the operator or --force lets it go;
//   the image fits the profile;
//   the receive log can be made a plain file of its own (nothing is created or changed);
//   the port exists, is a serial device, is usable by this user and is held by no other
//   program (the inventory's own test);
//   the device is this run's alone (TIOCEXCL, and a lock keyed by its device number).

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunOutcome.h"
#include "engine/RunRequest.h"

class DeviceLock;
class WorkFolderLock;

// Why a run stopped before the flash command, or would.
enum class PreFlightRefusal {
    None,            // nothing in the way
    NoValidProfile,  // the profile did not load (it has said why)
    UnsupportedRecordSize,
    WorkFolderBusy,      // another run holds the work folder
    NoImage,             // nothing converted (kSelectFirmwareAgainMessage)
    FirmwareRefused,     // the firmware opened for this run could not be read or converted
    ImageUnreadable,     // no converted bytes were given and tmp.bin cannot be read
    ImageChanged,        // tmp.bin is no longer the image converted for this run
    FindingsHoldBack,    // the firmware check holds Send back
    CancelledAtQuestion, // the operator said No to the firmware check's question
    ImageMismatch,       // the image's records do not fit the profile now chosen
    ReceiveLogRefused,   // Recv.bin cannot be made a plain file of this run's
    PortNamesNone,       // the profile names no port and no device was given
    PortUnusable,        // the port is missing, no serial device, not this user's, or does not open
    PortBusy,            // another program holds the port
    DeviceHeld,          // another run has the device under some name
    DeviceLockFailed,    // the device lock cannot be made
    QuantityReached,     // the production job's quantity of passed units is reached
};

// The outcome of a run refused for `refusal` (Succeeded for None).
RunOutcome OutcomeOfRefusal(PreFlightRefusal refusal);

// The device a run of `request` uses: the path given, else the one its profile's port number
// stands for, else the port layer's own (COM1's).
std::string DeviceOfRequest(const RunRequest& request);

// A run's own checks from the profile to the port (the work folder and the device are taken
// apart): messages go to `messages`, and the firmware check may ask. `image` gets the image
// read from disk and compared, the bytes the run streams. The findings that hold Send back
// are the conversion's and the skip rules' on that image with the protect zone as it stands;
// those the operator or --force let go are put in `forced` (when given).
PreFlightRefusal CheckBeforeSend(const RunRequest& request, const std::string& device, Messenger& messages,
                                 std::vector<uint8_t>& image, std::vector<FirmwareFinding>* forced = nullptr);

// Takes the request's work folder for the run unless its caller holds it already.
PreFlightRefusal TakeWorkFolder(WorkFolderLock& lock, const RunRequest& request, Messenger& messages);

// Takes `device` for this run alone, by its device number, whatever it was called: a by-id
// link and its real path, in this gang or in another process, are one device. A path that
// leads to no device passes: the open says what is wrong.
PreFlightRefusal TakeDevice(DeviceLock& lock, const std::string& device, const QString& lockDir,
                            Messenger& messages);

// What a run of `request` would meet if it started now: the pre-flight's own checks in its
// order, with nothing created, taken, asked or sent. The work folder and the device lock are
// left out (only a run can take them); the port is looked at as the inventory sees it.
struct PreFlightPreview {
    PreFlightRefusal refusal = PreFlightRefusal::None;
    RunOutcome outcome = RunOutcome::Succeeded;  // Succeeded: the run would go to the device
    // What the run would tell the operator; empty when it goes ahead.
    std::string message;
    std::string detail;
    std::string device;
    bool asksFirst = false;  // the firmware check would ask before anything is sent
};
PreFlightPreview PreviewPreFlight(const RunRequest& request);
// The preview `earlier` (of the same request) looked at again for what changes while nothing is
// loaded anew (the receive log's place, the port), the image taken as `earlier` found it: it is
// neither read nor compared again.
PreFlightPreview PreviewAgain(const RunRequest& request, const PreFlightPreview& earlier);
