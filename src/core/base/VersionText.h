#pragma once
// The program's version as every program of the package prints it.

#include <string>
#include <string_view>

// What "--version" prints for `program`: its name and version, the build, the copyright line.
std::string VersionText(std::string_view program);
// The line the About box and --version share.
extern const char* const kCopyrightLine;
// The About box's version line: "Zorvan Program Version 20090619".
std::string AboutVersionLine();
