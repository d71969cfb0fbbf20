#pragma once
// What "Send" asks of a profile and an image before the run session may begin: the command is
// enabled, and the image carries the profile's records rightly.

#include <cstdint>
#include <string>
#include <vector>

#include "base/OperatorTexts.h"
#include "convert/RecordLayout.h"
#include "profile/ModelProfile.h"

// False when the image does not consist of whole records that the profile's frames carry
// rightly: a length that is no multiple of the record size, another count or length byte, or
// (16-bit addresses) an address above 0xFFFF.
bool ImageFitsProfile(const std::vector<uint8_t>& image, const ModelProfile& profile);

// The command is enabled exactly while a valid profile and a converted image are there.
bool SendEnabled(const ModelProfile& profile, bool imageReady);
