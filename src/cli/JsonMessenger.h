#pragma once
// "--json": one JSON object a line on standard output for every event, so a production
// line's own systems can follow a command without parsing its text. Every object has an
// "event" member naming what happened; the README and the man page list the events.
//
// The events are QJsonObjects written by QJsonDocument in its compact form, the writer of the
// run log's lines as well: members in sorted order, integers as integers, fractions in their
// shortest form, no space. Text goes in through QString::fromStdString, which reads it as
// UTF-8: a byte that belongs to no well-formed sequence becomes U+FFFD, and a byte order mark
// at the very start is dropped.

#include <QJsonObject>
#include <string>

#include "base/Messenger.h"

// What a line is to a reader that falls behind: kept whatever it costs, or progress that may go.
enum class JsonLine {
    Kept,
    Progress
};

// One event, whole on its line, written in order by the writer of standard output
// (JsonLineWriter) apart from the caller: a reader that falls behind never holds the caller up.
void PrintJsonLine(const QJsonObject& event, JsonLine kind = JsonLine::Kept);

// The name of an icon in events: "warning", "error" or "information".
const char* IconName(MsgIcon icon);

// Messages as "message" events with their exact text and icon ("device" added when set):
// what the operator would see in the window's box.
class JsonMessenger : public Messenger {
public:
    explicit JsonMessenger(std::string device = {}, QJsonObject extra = {})
        : m_device(std::move(device)), m_extra(std::move(extra))
    {
    }

protected:
    // "detail" added when there is one.
    MsgAnswer Present(const OperatorMessage& message) override;

private:
    std::string m_device;
    QJsonObject m_extra;  // members every message carries besides "device"
};
