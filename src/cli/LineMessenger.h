#pragma once
// The operator's messages of the command line as lines on standard error, through whatever
// owns the terminal's lines then: the console of `send` (which ends its status block first) or
// the station's screen (which redraws its slots after them).

#include <string>
#include <utility>

#include "base/Messenger.h"

// `Lines` has Message(text): a line on standard error. `prefix` names the device or the slot
// when several run. The detail goes on a line of its own after the message, which stays as it
// is for scripts; a question is declined.
template <class Lines>
class LineMessenger : public Messenger {
public:
    explicit LineMessenger(Lines& lines, std::string prefix = {}) : m_lines(lines), m_prefix(std::move(prefix)) {}

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        m_lines.Message(m_prefix + message.text);
        if (!message.detail.empty()) m_lines.Message(m_prefix + message.detail);
        return DecliningAnswer(message.buttons);
    }

private:
    Lines& m_lines;
    std::string m_prefix;
};
