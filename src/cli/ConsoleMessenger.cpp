#include "ConsoleMessenger.h"

ConsoleMessenger::ConsoleMessenger(Console& console, std::string prefix)
    : m_console(console), m_prefix(std::move(prefix))
{
}

MsgAnswer ConsoleMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer ConsoleMessenger::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon /*icon*/,
                                           MsgButtons buttons)
{
    m_console.Message(m_prefix + text);
    if (!detail.empty()) m_console.Message(m_prefix + detail);
    return DecliningAnswer(buttons);
}
