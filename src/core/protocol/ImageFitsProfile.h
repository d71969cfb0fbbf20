#pragma once
// Whether an image carries the records of the profile now chosen rightly, which "Send" asks
// before the run session may begin.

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
