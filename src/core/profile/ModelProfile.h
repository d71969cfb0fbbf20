#pragma once
// The settings of one UPS model's microcontroller, read from a ".m08" profile.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/RegularFileReader.h"

struct ModelProfile {
    std::string MODEL;         // the model's name, for people: nothing depends on it
    std::string FLASHCMD;      // at most 15 characters; the command ends at the first "#"
    int32_t RAWDATASIZE = 16;  // data bytes per transfer record: 16, 32 or 128
    int32_t ROMHEAD = 0xDC00;
    int32_t ROMTAIL = 0xFB00;  // above 0xFFFF: 24-bit addresses in files and on the wire
    int32_t IAPMARK = 0xFA80;
    int32_t IAPSTART = 0;
    int32_t IAPEND = 0;
    int32_t INTSTART = 0;
    int32_t INTEND = 0xFFFC;
    int32_t PAGESIZE = 0;
    int32_t commandBaud = 2400;
    int32_t programBaud = 2400;
    int32_t commPort = 0;  // 0: no profile has chosen a port
    bool loaderProtect = false;
    bool valid = false;
    // Why the last load is not valid although every required value is there: ranges out of
    // order or outside the address width, numbers too large for 32 bits or with a sign. One
    // sentence each, without the final period.
    std::vector<std::string> problems;
    // What the last load took as the reader takes it, though the file likely meant something
    // else: characters after a number's digits, a key given twice, a baud rate outside its
    // set, an IAPMARK outside the address width. The profile stays valid.
    std::vector<std::string> warnings;

    bool Uses24BitAddresses() const { return ROMTAIL > 0xFFFF; }
    // The highest address of the profile's address width.
    int32_t TopAddress() const { return Uses24BitAddresses() ? 0xFFFFFF : 0xFFFF; }
};

constexpr std::size_t kFlashCmdMaxLength = 15;
// The private-profile reader's buffer holds 254 characters and the terminator.
constexpr std::size_t kModelMaxLength = 254;

// The largest profile read; real ones are well under a kilobyte.
constexpr std::size_t kProfileFileLimit = std::size_t{1} << 20;

// Reads the "[DEVICE]" section of `path` into `profile`, updated in place. Returns true when
// INTERFACE named a port; `profile.valid` tells whether the profile is usable: every required
// value non-zero, ROMHEAD <= ROMTAIL, IAPSTART <= IAPEND, INTSTART <= INTEND, the loader region
// and the INT range inside the address width, and no number above 32 bits or with a sign
// (`profile.problems` says which failed). `profile.warnings` is rewritten on every load. A file that
// cannot be read behaves as one without keys; so does one that is not a regular file or is
// larger than kProfileFileLimit, and `*refusal` (when given) then says so, ahead of the
// load's own messages. Otherwise `*refusal` is left empty.
bool ReadModelProfile(const std::string& path, ModelProfile& profile, std::string* refusal = nullptr);

// The refusal of a profile that is not a regular file or is larger than the limit.
std::string ProfileFileRefusal(const std::string& path, FileRead result);

// The messages that follow a load, in the order they are shown.
std::vector<RecordedMessage> ProfileLoadMessages(bool portNamed, const ModelProfile& profile);

// One "name=value" line per field, in the record's order (addresses as 0x and six digits).
std::string DescribeProfile(const ModelProfile& profile);

// Parses a profile integer the way the private-profile reader does: blanks dropped, decimal
// digits up to the first other character, 0 when none; wraps to signed 32 bits.
int32_t ParseProfileInt(const std::string& text);

// A profile integer as written, for the load's problems and warnings.
struct ProfileNumber {
    int32_t value = 0;      // ParseProfileInt's result
    std::string digits;     // the decimal digits read (after a sign, when there is one)
    std::string rest;       // what follows them
    bool sign = false;      // "+" or "-" before the digits: the reader reads 0
    bool tooLarge = false;  // the digits give more than 0xFFFFFFFF: the reader wraps them
};
ProfileNumber ReadProfileNumber(const std::string& text);
