#pragma once
// Every text the operator must see goes through one IMessenger: the GUI shows it in a
// message box captioned "Zorvan Program", the command-line tool prints it, tests record it.

#include <cstdio>
#include <string>
#include <vector>

enum class MsgIcon {
    Warning,
    Error,
    Information
};
enum class MsgButtons {
    Ok,
    OkCancel
};
enum class MsgAnswer {
    Ok,
    Cancel
};

class IMessenger {
public:
    virtual ~IMessenger() = default;
    virtual MsgAnswer Show(const std::string& text, MsgIcon icon = MsgIcon::Warning,
                           MsgButtons buttons = MsgButtons::Ok) = 0;
};

struct RecordedMessage {
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
    bool operator==(const RecordedMessage&) const = default;
};

// Keeps every message and answers with a preset answer; used by tests and by headless runs.
class RecordingMessenger : public IMessenger {
public:
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override
    {
        messages.push_back({text, icon, buttons});
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : answer;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }
    std::vector<RecordedMessage> messages;
    MsgAnswer answer = MsgAnswer::Ok;
};

// Prints each message as one line on a stream (standard error for the command-line tool).
class StreamMessenger : public IMessenger {
public:
    explicit StreamMessenger(std::FILE* stream) : m_stream(stream) {}
    MsgAnswer Show(const std::string& text, MsgIcon, MsgButtons buttons) override
    {
        std::fputs(text.c_str(), m_stream);
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }

private:
    std::FILE* m_stream;
};
