#pragma once
// Every text the operator must see goes through one Messenger: the GUI shows it in a
// message box captioned with kProgramName, the command-line tool prints it, tests record it.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

enum class MsgIcon {
    Warning,
    Error,
    Information
};
enum class MsgButtons {
    Ok,
    OkCancel,
    YesNo  // No is the default
};
enum class MsgAnswer {
    Ok,
    Cancel,
    Yes,
    No
};

// The answer of a messenger that cannot ask: Ok where Ok is all there is, else the one that
// declines (Cancel, No).
inline MsgAnswer DecliningAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return MsgAnswer::Ok;
    case MsgButtons::OkCancel: return MsgAnswer::Cancel;
    case MsgButtons::YesNo: return MsgAnswer::No;
    }
    return MsgAnswer::Cancel;
}

// One message for the operator, whole.
struct OperatorMessage {
    std::string text;
    std::string detail;  // what happened and what to do now, under the text; empty: none
    MsgIcon icon = MsgIcon::Warning;
    MsgButtons buttons = MsgButtons::Ok;
};

class Messenger {
public:
    virtual ~Messenger() = default;
    MsgAnswer Show(const std::string& text, MsgIcon icon = MsgIcon::Warning, MsgButtons buttons = MsgButtons::Ok)
    {
        return Present(OperatorMessage{text, std::string(), icon, buttons});
    }
    // The same message with a second text under it: what happened and what to do now. The
    // message's own text stays as it is, so a messenger without room for the detail shows the
    // message alone.
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon = MsgIcon::Warning,
                             MsgButtons buttons = MsgButtons::Ok)
    {
        return Present(OperatorMessage{text, detail, icon, buttons});
    }
    // What the questions being shown ask about has ended on its own: each is closed as if
    // declined (No, Cancel). A messenger that cannot ask has nothing to close.
    virtual void WithdrawQuestions() {}

protected:
    // Every message, with or without detail, comes here once: shown, printed or kept, and
    // the operator's answer (or the one a messenger that cannot ask gives) returned.
    virtual MsgAnswer Present(const OperatorMessage& message) = 0;
};

struct RecordedMessage {
    RecordedMessage(std::string text, MsgIcon icon, MsgButtons buttons, std::string detail = {})
        : text(std::move(text)), icon(icon), buttons(buttons), detail(std::move(detail))
    {
    }
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
    std::string detail;
    bool operator==(const RecordedMessage&) const = default;
};

// Keeps every message and answers with a preset answer; used by tests and by headless runs.
class RecordingMessenger : public Messenger {
public:
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }
    std::vector<RecordedMessage> messages;
    MsgAnswer answer = MsgAnswer::Ok;

protected:
    // A test's messenger that acts while a box is open does so here, for every box.
    MsgAnswer Present(const OperatorMessage& message) override
    {
        messages.emplace_back(message.text, message.icon, message.buttons, message.detail);
        return message.buttons == MsgButtons::Ok ? MsgAnswer::Ok : answer;
    }
};

// Prints each message as one line on a stream (standard error for the command-line tool).
class StreamMessenger : public Messenger {
public:
    explicit StreamMessenger(std::FILE* stream) : m_stream(stream) {}

protected:
    // The detail follows on its own line(s), so the message's line stays the same for scripts.
    MsgAnswer Present(const OperatorMessage& message) override
    {
        std::fputs(message.text.c_str(), m_stream);
        std::fputc('\n', m_stream);
        if (!message.detail.empty()) {
            std::fputs(message.detail.c_str(), m_stream);
            std::fputc('\n', m_stream);
        }
        std::fflush(m_stream);
        return DecliningAnswer(message.buttons);
    }

private:
    std::FILE* m_stream;
};
