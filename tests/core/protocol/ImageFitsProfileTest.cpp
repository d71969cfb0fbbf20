#include <gtest/gtest.h>

#include "protocol/ImageFitsProfile.h"
#include "protocol/Protocol.h"
#include "protocol/SendEnabled.h"

namespace {

TEST(SendEnabled, NeedsAValidProfileAndAReadyImage)
{
    ModelProfile p;
    for (bool valid : {false, true})
        for (bool ready : {false, true}) {
            p.valid = valid;
            EXPECT_EQ(SendEnabled(p, ready), valid && ready);
        }
}

}  // namespace

// An image made under one profile and sent under another would carry every record in the
// wrong frame; the run session refuses it before the port is touched.
TEST(ImageFitsProfile, RecordLayoutMustMatch)
{
    auto record = [](int n, int address) {
        std::vector<uint8_t> r = {uint8_t(n + 4), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
                                  uint8_t(n)};
        r.resize(r.size() + n, 0xFF);
        return r;
    };
    ModelProfile p16;
    p16.RAWDATASIZE = 16;  // ROMTAIL 0xFB00: 16-bit addresses
    ModelProfile p32 = p16;
    p32.RAWDATASIZE = 32;
    ModelProfile p32wide = p32;
    p32wide.ROMTAIL = 0x1FFF0;

    EXPECT_TRUE(ImageFitsProfile(record(16, 0xDC00), p16));
    EXPECT_FALSE(ImageFitsProfile(record(16, 0xDC00), p32));

    EXPECT_TRUE(ImageFitsProfile(record(32, 0x12000), p32wide));
    EXPECT_FALSE(ImageFitsProfile(record(32, 0x12000), p32)) << "a 24-bit address cannot go in a 16-bit frame";

    std::vector<uint8_t> echo = {0x84, 0xE0, 0x00, 0x80};
    echo.resize(132, 0xFF);
    ModelProfile p128 = p16;
    p128.RAWDATASIZE = 128;
    EXPECT_TRUE(ImageFitsProfile(echo, p128));
    EXPECT_FALSE(ImageFitsProfile(echo, p16));

    std::vector<uint8_t> part = record(16, 0xDC00);
    part.pop_back();
    EXPECT_FALSE(ImageFitsProfile(part, p16)) << "no whole record";
}
