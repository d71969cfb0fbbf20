#pragma once
// The names of the work files, as the loader's tools and the operators know them. A conversion
// writes the listing and the image into the work folder; a run writes the loader's answers
// into the receive log beside them.

inline constexpr const char* kListingFileName = "tmp.txt";
inline constexpr const char* kImageFileName = "tmp.bin";
inline constexpr const char* kReceiveLogFileName = "Recv.bin";
