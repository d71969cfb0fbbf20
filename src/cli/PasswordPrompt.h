#pragma once
#include <string>

// One password: typed without echo on a terminal (after `prompt` on standard error), else one
// line of standard input. A trailing carriage return is dropped.
std::string ReadPassword(const char* prompt = "Password: ");
