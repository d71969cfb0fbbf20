#include "protocol/ImageFitsProfile.h"

#include "protocol/Protocol.h"

bool ImageFitsProfile(const std::vector<uint8_t>& image, const ModelProfile& profile)
{
    const int32_t n = profile.RAWDATASIZE;
    const auto size = static_cast<std::size_t>(RecordSize(n));
    // The converter writes whole records only: a remainder means another record size.
    if (image.size() % size != 0) return false;
    for (std::size_t at = 0; at + size <= image.size(); at += size) {
        const uint8_t* r = image.data() + at;
        if (n == 128) {
            if (r[0] != kEchoRecordSize || r[3] != kEchoDataLength) return false;
        } else {
            if (r[0] != n + 4 || r[4] != n) return false;
            if (!profile.Uses24BitAddresses() && r[1] != 0) return false;
        }
    }
    return true;
}

