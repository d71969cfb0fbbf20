#pragma once
// "--json": one JSON object a line on standard output for every event, so a production
// line's own systems can follow a command without parsing its text. Every object has an
// "event" member naming what happened; the README and the man page list the events.

#include <QJsonObject>
#include <string>

#include "core/Messenger.h"

// One event, written and flushed at once: a line is whole before anything else is printed.
void PrintJsonLine(const QJsonObject& event);

// The name of an icon in events: "warning", "error" or "information".
const char* IconName(MsgIcon icon);

// Messages as "message" events with their exact text and icon ("device" added when set):
// what the operator would see in the window's box.
class JsonMessenger : public IMessenger {
public:
    explicit JsonMessenger(std::string device = {}) : m_device(std::move(device)) {}
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    // "detail" added when there is one.
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

private:
    std::string m_device;
};
