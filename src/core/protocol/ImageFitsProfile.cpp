#include "protocol/ImageFitsProfile.h"

#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

const char* const kImageMismatchMessage =
    "Image Error: the image was made for another record size or address width, please open the firmware file "
    "again !";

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

bool ImageFitsProfile(const std::string& imagePath, const ModelProfile& profile)
{
    std::vector<uint8_t> image;
    // An image that cannot be read passes: the transfer itself reports it.
    return !ReadImageFile(imagePath, image) || ImageFitsProfile(image, profile);
}
