#pragma once
// The names of the work files, as the loader's tools and the operators know them. A conversion
// writes the listing and the image into the work folder; a run writes the loader's answers
// into the receive log beside them.

#include <string>

inline constexpr const char* kListingFileName = "tmp.txt";
inline constexpr const char* kImageFileName = "tmp.bin";
inline constexpr const char* kReceiveLogFileName = "Recv.bin";

// The work file `name` in the folder `dir` ("" means the current directory).
inline std::string WorkFilePath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}
