#pragma once
// When "Send" may be chosen at all.

#include "profile/ModelProfile.h"

// The command is enabled exactly while a valid profile and a converted image are there.
inline bool SendEnabled(const ModelProfile& profile, bool imageReady) { return profile.valid && imageReady; }
