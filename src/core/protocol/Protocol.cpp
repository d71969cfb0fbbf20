#include "protocol/Protocol.h"

namespace {

constexpr uint8_t kCR = 0x0D;

bool IsEchoSize(int32_t rawDataSize) { return rawDataSize == 128; }

}  // namespace

void FillByteArray(ByteArray& array, const uint8_t* bytes, int count)
{
    array.clear();
    if (count > 0) array.assign(bytes, bytes + count);
}

ByteArray BuildFlashCommand(const ModelProfile& profile)
{
    ByteArray command;
    if (IsEchoSize(profile.RAWDATASIZE)) return command;
    const std::string& text = profile.FLASHCMD;
    const std::size_t end = text.find('#');
    const std::string head = text.substr(0, end);
    ByteArray bytes(head.begin(), head.end());
    bytes.push_back(kCR);
    FillByteArray(command, bytes.data(), static_cast<int>(bytes.size()));
    return command;
}

LineSettings CommandLineSettings(const ModelProfile& profile)
{
    return LineSettings{profile.commandBaud == 1200 ? 1200 : 2400};
}

LineSettings ProgramLineSettings(const ModelProfile& profile)
{
    switch (profile.programBaud) {
    case 1200:
    case 4800:
    case 9600: return LineSettings{profile.programBaud};
    default: return LineSettings{2400};
    }
}

const ByteArray& ReadyAnswer(int32_t rawDataSize)
{
    static const ByteArray shortForm{0x23, 0x46, 0x48, 0x0D};                         // "#FH\r"
    static const ByteArray echoForm{0xAB, 0x09, 0x03, 0x81, 0x41, 0x43, 0x4B, 0xF9};  // ..ACK.
    return IsEchoSize(rawDataSize) ? echoForm : shortForm;
}

const ByteArray& NotReadyAnswer(int32_t rawDataSize)
{
    static const ByteArray shortForm{0x4E, 0x46, 0x4C, 0x48};                         // "NFLH"
    static const ByteArray echoForm{0xAB, 0x09, 0x03, 0x81, 0x4E, 0x41, 0x4B, 0xF9};  // ..NAK.
    return IsEchoSize(rawDataSize) ? echoForm : shortForm;
}

int ReadyAnswerLength(int32_t rawDataSize) { return static_cast<int>(ReadyAnswer(rawDataSize).size()); }

uint8_t CheckByte(const uint8_t* bytes, std::size_t count)
{
    uint8_t check = 0;
    for (std::size_t i = 0; i < count; ++i)
        check ^= bytes[i];
    return check;
}

ByteArray BuildRecordFrame(const ModelProfile& profile, const uint8_t* r)
{
    const int n = profile.RAWDATASIZE;
    if (IsEchoSize(n)) return ByteArray(r, r + kEchoRecordSize);

    ByteArray frame;
    if (profile.Uses24BitAddresses()) {
        frame.reserve(n + 6);
        frame.push_back(static_cast<uint8_t>(n + 6));
        frame.insert(frame.end(), {r[1], r[2], r[3]});
        frame.push_back(static_cast<uint8_t>(n));
    } else {
        frame.reserve(n + 5);
        frame.push_back(static_cast<uint8_t>(n + 5));
        frame.push_back(static_cast<uint8_t>(n));
        frame.insert(frame.end(), {r[2], r[3]});
    }
    frame.insert(frame.end(), r + 5, r + 5 + n);
    frame.push_back(CheckByte(frame.data(), frame.size()));
    return frame;
}

ByteArray BuildEndFrame(const ModelProfile& profile)
{
    if (profile.Uses24BitAddresses()) return {0x09, 0x00, 0x00, 0x00, 0x04, 'E', 'O', 'F', 'G'};
    return {0x08, 0x03, 0x00, 0x00, 'E', 'O', 'F', 'G'};
}

int AnswerLength(int32_t rawDataSize) { return IsEchoSize(rawDataSize) ? kEchoDataLength : 2; }

const ByteArray& AcceptedAnswer()
{
    static const ByteArray answer{'A', kCR};
    return answer;
}

const ByteArray& RefusedAnswer()
{
    static const ByteArray answer{'N', kCR};
    return answer;
}

int32_t RecordAddress(const uint8_t* r)
{
    return static_cast<int32_t>(r[1]) * 65536 + static_cast<int32_t>(r[2]) * 256 + r[3];
}

int32_t RecordPage(const uint8_t* r) { return r[1]; }

bool ProtectZoneDecidesLoader(const ModelProfile& p) { return IsEchoSize(p.RAWDATASIZE) || !p.loaderProtect; }

SkipReason RecordSkipReason(const ModelProfile& p, int protectZone, const uint8_t* record)
{
    return AddressSkipReason(p, protectZone,
                             IsEchoSize(p.RAWDATASIZE) ? RecordPage(record) << 8 : RecordAddress(record));
}

SkipReason AddressSkipReason(const ModelProfile& p, int protectZone, int32_t a)
{
    if (IsEchoSize(p.RAWDATASIZE)) {
        const int32_t page = (a >> 8) & 0xFF;
        return protectZone == 1 && page >= 251 && page <= 253 ? SkipReason::ProtectZone : SkipReason::None;
    }
    if (p.IAPSTART <= a && a <= p.IAPEND) {
        // The profile's own protection first: switching the zone off does not send these.
        if (p.loaderProtect) return SkipReason::LoaderProfile;
        if (protectZone == 1) return SkipReason::ProtectZone;
    }
    return p.INTSTART <= a && a <= p.INTEND ? SkipReason::IntRange : SkipReason::None;
}
