#pragma once
#include <cstddef>
#include <string>

// How one password entry ended.
enum class PasswordEntry {
    Typed,    // a line (or the last text before the end of the input)
    NoInput,  // the input ended before anything was typed (Ctrl+D at the prompt)
    TooLong,  // longer than kMaxPasswordBytes; the rest of the line was read and dropped
};

// The window's password field takes no more than this either.
constexpr std::size_t kMaxPasswordBytes = 32767;

// One password: typed without echo on a terminal (after `prompt` on standard error), else one
// line of standard input. A trailing carriage return is dropped; nothing else is trimmed.
//
// While the prompt is up, an interrupt, quit, terminate or hang-up signal first gives the
// terminal back as it was and then ends the program as the signal would have; a stop (Ctrl+Z)
// gives it back while stopped and hides the typing again, with a fresh prompt, when continued.
PasswordEntry ReadPassword(const char* prompt, std::string& text);

// As above, with an empty text for an entry that did not end as Typed.
std::string ReadPassword(const char* prompt = "Password: ");
