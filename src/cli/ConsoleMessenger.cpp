/*
 * Writes each operator message, then its detail if it has one, as prefixed lines on standard
 * error, and answers with DecliningAnswer for the message's buttons.
 */
#include "ConsoleMessenger.h"

ConsoleMessenger::ConsoleMessenger(Console& console, std::string prefix)
    : m_console(console), m_prefix(std::move(prefix))
{
}

MsgAnswer ConsoleMessenger::Present(const OperatorMessage& message)
{
    m_console.Message(m_prefix + message.text);
    if (!message.detail.empty()) m_console.Message(m_prefix + message.detail);
    return DecliningAnswer(message.buttons);
}
