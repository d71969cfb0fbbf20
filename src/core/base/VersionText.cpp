/*
 * Builds the version texts from the program name, version and build constants.
 */
#include "base/VersionText.h"

#include "base/OperatorTexts.h"
#include "base/Version.h"

const char* const kCopyrightLine = "Copyright (C) 2009-2026 Zorvan Program developers";

std::string VersionText(std::string_view program)
{
    return std::string(program) + " " + kProgramVersion + " (build " + kBuildVersion + ")\n" + kCopyrightLine +
        "\n";
}

std::string AboutVersionLine() { return std::string(kProgramName) + " Version " + kProgramVersion; }
