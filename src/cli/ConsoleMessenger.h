#pragma once
// The operator's messages of "zorvan-cli send" as lines on standard error.

#include <string>

#include "Console.h"
#include "base/Messenger.h"

// Messages on standard error, after the status block is ended; `prefix` names the device
// when several run.
class ConsoleMessenger : public Messenger {
public:
    explicit ConsoleMessenger(Console& console, std::string prefix = {});

protected:
    // The detail on a line of its own after the message, which stays as it is for scripts.
    MsgAnswer Present(const OperatorMessage& message) override;

private:
    Console& m_console;
    std::string m_prefix;
};
