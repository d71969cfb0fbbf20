#pragma once
// "--json": one JSON object a line on standard output for every event, so a production
// line's own systems can follow a command without parsing its text. Every object has an
// "event" member naming what happened; the README and the man page list the events.
//
// Plain C++: the converter commands print their events without loading Qt. The text is the
// one the tool has always printed, so that scripts reading it see no change: members in
// sorted order, integers as integers, fractions in their shortest form ("1.5", "1e-05"), no
// space, control characters escaped, and text that is not UTF-8 shown with U+FFFD for each
// byte that cannot be read.

#include <nlohmann/json.hpp>
#include <string>

#include "base/Messenger.h"

using JsonObject = nlohmann::json;

// The compact one-line text of `value`, without the newline.
std::string JsonText(const nlohmann::json& value);

// `text` with every byte that does not belong to a well-formed UTF-8 sequence replaced by
// U+FFFD, one for each such byte, and a byte order mark at its very start dropped (the way
// the tool has always read text: a mark there says how the rest is coded, not what it says).
std::string ValidUtf8(const std::string& text);

// One event, written and flushed at once: a line is whole before anything else is printed.
void PrintJsonLine(const nlohmann::json& event);

// The name of an icon in events: "warning", "error" or "information".
const char* IconName(MsgIcon icon);

// Messages as "message" events with their exact text and icon ("device" added when set):
// what the operator would see in the window's box.
class JsonMessenger : public Messenger {
public:
    explicit JsonMessenger(std::string device = {}) : m_device(std::move(device)) {}
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    // "detail" added when there is one.
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

private:
    std::string m_device;
};
