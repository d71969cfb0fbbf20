#pragma once
// Reads a firmware file of S-records into its byte list. The profile's address width, not a
// line's record type, decides where a line's address ends; checksums are not tested; reading
// ends at the first line that is no S-record, or is S8 or S9. A file that cannot be read, is no
// regular file or is too large, and a line shorter than its count or running past the top of
// the address space, is refused with a message.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/Messenger.h"
#include "base/RegularFileReader.h"
#include "convert/FirmwareBytes.h"
#include "convert/S19LineReader.h"

// The largest firmware file read: far above any 24-bit image written as S-records.
constexpr std::size_t kFirmwareFileLimit = std::size_t{64} << 20;

// The refusal of a firmware file that is not a regular file or is larger than the limit.
std::string FirmwareFileRefusal(const std::string& path, FileRead result);

// Sees every line as the reader reads it, the lines after the one that ends reading included.
class S19LineSink {
public:
    virtual ~S19LineSink() = default;
    // A line up to the one that ends reading, that one included. A data line's bytes are
    // already at the end of `bytes`. `line.text` is valid only during the call.
    virtual void Line(const S19Line& line, int addressBytes, const FirmwareBytes& bytes) = 0;
    // A line after the one that ends reading.
    virtual void LineAfterEnd(const S19Line& line) = 0;
};

class S19FileReader {
public:
    // `wideAddresses`: 3-byte addresses (the profile's ROMTAIL above 0xFFFF), else 2;
    // `romTail`, the ROMTAIL that chose them, is named when lines of the other width are
    // the cause of a refusal.
    S19FileReader(bool wideAddresses, Messenger& messenger, int32_t romTail = 0);

    // Empties `bytes` and fills it with the data bytes of the file at `path`, in file order.
    // False when the file is refused, its message shown.
    bool ReadFile(const std::string& path, FirmwareBytes& bytes);
    // The same for a file's text already in memory.
    bool ReadText(std::string_view text, FirmwareBytes& bytes);

    // `sink` sees the lines of the files read from now on; nullptr: none does. With none, the
    // lines after the one that ends reading are read but not split.
    void SetLineSink(S19LineSink* sink) { m_sink = sink; }

    // Told every chunk of the file as ReadFile reads it: what was converted can be hashed from
    // the very bytes read, never from the file read again later.
    using BytesSeen = std::function<void(const char*, std::size_t)>;
    void SetBytesSeen(BytesSeen seen) { m_bytesSeen = std::move(seen); }
    // The lines of the other address width than the profile's, in the file read last.
    const OtherWidthLines& OtherWidth() const { return m_otherWidth; }

private:
    enum class LinesRead : uint8_t {
        More,     // every line of the text read; the file may go on
        Ended,    // a line that ends reading was reached
        Refused,  // the file is refused, its message shown
    };
    // The lines of `text` into `bytes`; `lines` counts the file's lines read so far.
    // After the line that ends reading (`ended`), the lines only go to the sink.
    LinesRead ReadLines(std::string_view text, long long& lines, FirmwareBytes& bytes, bool ended);
    bool Refuse(const std::string& message);
    // A file the reader could not take: when lines of another address width came first, they
    // are the cause the refusal names.
    bool RefuseFile(const std::string& message);

    bool m_wideAddresses;
    int32_t m_romTail;
    OtherWidthLines m_otherWidth;
    Messenger& m_messenger;
    S19LineSink* m_sink = nullptr;
    BytesSeen m_bytesSeen;
};
