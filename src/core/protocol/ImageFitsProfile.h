#pragma once
// Whether an image carries the records of the profile now chosen rightly, which "Send" asks
// before the run session may begin.

#include <cstdint>
#include <string>
#include <vector>

#include "convert/RecordLayout.h"
#include "profile/ModelProfile.h"

// Shown when the image on disk was made for another record size or address width than the
// profile now chosen (a profile loaded after the firmware was opened).
extern const char* const kImageMismatchMessage;

// False when a readable image does not consist of whole records that the profile's frames
// carry rightly: a length that is no multiple of the record size, another count or length
// byte, or (16-bit addresses) an address above 0xFFFF. A missing or
// empty image passes: the transfer itself reports it.
bool ImageFitsProfile(const std::string& imagePath, const ModelProfile& profile);
// The same for image bytes already read.
bool ImageFitsProfile(const std::vector<uint8_t>& image, const ModelProfile& profile);
