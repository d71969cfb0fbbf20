#include "convert/Xfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "core/AtomicFile.h"

namespace {

const char* const kReadFileError = "Read File Error !";
const char* const kOutOfMemory = "S19 File Error (A) !";
const char* const kNoData = "S19 File Error (B) !";
const char* const kMarkError = "File Error,Please check protect address!";
const char* const kTxtWriteError = "TXT File Write Error !";
const char* const kBinWriteError = "BIN File Write Error !";

std::string Format(const char* format, long long value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// The whole file in one buffer: the reader then walks it line by line without copying.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t used = 0;
    for (;;) {
        text.resize(used + kChunk);
        const std::size_t got = std::fread(text.data() + used, 1, kChunk, f);
        used += got;
        if (got < kChunk) break;
    }
    text.resize(used);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Appends v as lower-case hexadecimal of at least `width` digits, as "%0*x" prints it.
void AppendHex(std::string& out, uint32_t v, int width)
{
    static const char kDigits[] = "0123456789abcdef";
    int n = 1;
    while (n < 8 && (v >> (4 * n)) != 0) ++n;
    for (int i = std::max(n, width) - 1; i >= 0; --i) out += i < 8 ? kDigits[(v >> (4 * i)) & 0xF] : '0';
}

// The record's text "count address length data", the fields as printf's "%02x%06x%02x%s"
// (or "%02x%04x%02x%s") and the separator between them.
void AppendRecordText(std::string& out, const CRawblock& b, int addressDigits, const char* separator)
{
    AppendHex(out, static_cast<uint32_t>(b.m_nCount), 2);
    out += separator;
    AppendHex(out, static_cast<uint32_t>(b.m_nAddress), addressDigits);
    out += separator;
    AppendHex(out, static_cast<uint32_t>(b.m_nLength), 2);
    out += separator;
    out += b.m_strData;
}

// Digit values for the image writer, which decodes every character of the image: the same
// result as HexPairToByte, without its branches.
struct DigitTable {
    constexpr DigitTable()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = (c >= '0' && c <= '9') ? c - '0'
                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                     : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    }
    int8_t value[256] = {};
};
constexpr DigitTable kDigitTable;

// x mod m as a value 0 to m - 1, also for a negative x.
int32_t Mod(int32_t x, int32_t m)
{
    const int32_t r = x % m;
    return r < 0 ? r + m : r;
}

// Page arithmetic with the mask PAGESIZE - 1, in 32-bit two's complement, so that it is
// defined for every page size. The initial profile has PAGESIZE 0: then only address 0
// starts a page, every page start is 0, and the page limit is the previous record itself.
struct Pages {
    explicit Pages(int32_t pageSize)
        : size(static_cast<uint32_t>(pageSize)), mask(static_cast<uint32_t>(pageSize) - 1u) {}
    bool IsStart(int32_t a) const { return (static_cast<uint32_t>(a) & mask) == 0; }
    int32_t Start(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) & ~mask); }
    int32_t Next(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) + size); }
    uint32_t size, mask;
};

}  // namespace

CXfer::CXfer(const ModelProfile& profile, IMessenger& messenger, bool& imageReady)
    : m_profile(profile), m_messenger(messenger), m_imageReady(imageReady)
{
}

void CXfer::SetOutputDir(const std::string& dir) { m_outDir = dir; }

std::string CXfer::OutputPath(const std::string& name) const
{
    if (m_outDir.empty()) return name;
    return m_outDir.back() == '/' ? m_outDir + name : m_outDir + "/" + name;
}

bool CXfer::Refuse(const std::string& message)
{
    m_messenger.Show(message, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool CXfer::CheckRecordLayout()
{
    const int32_t size = m_profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size))
        return Refuse(UnsupportedRecordSizeMessage(size));
    if (size == 128 && (m_profile.ROMTAIL > 0xFFFF || m_profile.IAPMARK > 0xFFFF))
        return Refuse("Record Size Error: 128-byte records need ROMTAIL and IAPMARK up to 0xFFFF !");
    return true;
}

bool CXfer::ReadS19File(const std::string& path)
{
    m_s19List.clear();
    try {
        std::string text;
        if (!ReadWholeFile(path, text)) return Refuse(kReadFileError);

        // The profile, not the record type, decides the address width of every line.
        const bool wide = m_profile.ROMTAIL > 0xFFFF;
        const int addressBytes = wide ? 3 : 2;
        const int32_t topAddress = wide ? 0xFFFFFF : 0xFFFF;
        m_s19List.reserve(text.size() / 2);  // a data byte takes at least two characters

        std::size_t pos = 0;
        long long lineNo = 0;
        while (pos < text.size()) {
            const char* start = text.data() + pos;
            const void* nl = std::memchr(start, '\n', text.size() - pos);
            std::size_t length = nl ? static_cast<const char*>(nl) - start : text.size() - pos;
            pos += length + (nl ? 1 : 0);
            if (length && start[length - 1] == '\r') --length;
            const std::string_view line(start, length);
            ++lineNo;

            // S8, S9, anything that is not an S-record and a blank line all end the file.
            if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '7') break;
            if (line[1] == '0') continue;  // a header names the build, it is not firmware

            const int count = HexPairToByte(line.substr(2, 2));
            if (line.size() < 4 + 2 * static_cast<std::size_t>(count))
                return Refuse(Format("S19 File Error: line %lld is shorter than its count !", lineNo));
            int32_t address = 0;
            for (int i = 0; i < addressBytes; ++i)
                address = address * 256 + HexPairToByte(line.substr(4 + 2 * i, 2));
            const int n = count - addressBytes - 1;
            if (n <= 0) continue;
            if (address + n - 1 > topAddress)
                return Refuse(Format(wide ? "S19 File Error: line %lld runs past address 0xFFFFFF !"
                                          : "S19 File Error: line %lld runs past address 0xFFFF !",
                                     lineNo));
            // Lines longer than a record are taken whole: tool chains write 32 or 34 bytes a line.
            const char* data = line.data() + 4 + 2 * addressBytes;
            for (int k = 0; k < n; ++k)
                m_s19List.push_back({address + k, CHexPair(data[2 * k], data[2 * k + 1])});
        }
    } catch (const std::bad_alloc&) {
        // A firmware file cut short must not become an image, so this fails the open.
        m_s19List.clear();
        m_s19List.shrink_to_fit();
        return Refuse(kOutOfMemory);
    }
    return true;
}

bool CXfer::BuildBlocks()
{
    m_rawList.clear();
    if (!CheckRecordLayout()) return false;
    if (m_s19List.empty()) return Refuse(kNoData);

    const int32_t size = m_profile.RAWDATASIZE;
    const int32_t windowMask = ~(size - 1);
    auto finish = [&](CRawblock& block) {
        block.m_nLength = static_cast<int32_t>(block.m_strData.size() / 2);
        block.m_nCount = block.m_nLength + 4;
        PadBlock(block);
        m_rawList.push_back(std::move(block));
    };

    // The block in progress starts as the first byte alone and is finished at the first
    // byte, so the list always begins with that one-byte block, which CheckImage drops.
    CRawblock current = CRawblock::FromByte(m_s19List.front());
    std::optional<int32_t> window;  // window start of the current block
    int32_t previous = 0;
    for (const CS19block& b : m_s19List) {
        if (window && (b.m_nAddress & windowMask) == *window) {
            if (b.m_nAddress <= previous) {
                // Such a byte would make the record longer than its window and break the
                // fixed record size of the image.
                m_rawList.clear();
                return Refuse(Format("S19 File Error: address 0x%06llX repeated or out of order !",
                                     b.m_nAddress));
            }
            current.m_strData.append(2 * static_cast<std::size_t>(b.m_nAddress - previous - 1), 'F');
            current.m_strData.append(b.m_strData.View());
            current.m_nLength = static_cast<int32_t>(current.m_strData.size() / 2);
            current.m_nCount = current.m_nLength + 4;
        } else {
            finish(current);
            current = CRawblock::FromByte(b);
            current.m_strData.reserve(2 * static_cast<std::size_t>(size));
        }
        window = current.m_nAddress & windowMask;
        previous = b.m_nAddress;
    }
    finish(current);
    return true;
}

void CXfer::PadBlock(CRawblock& block)
{
    const int32_t size = m_profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size)) return;
    const int32_t length = block.m_nLength;
    const int32_t address = block.m_nAddress;
    if (Mod(length, size) == 0) return;
    const int32_t p = size - Mod(length, size);

    if (Mod(address, 16) == 0) {
        // Starts on a 16-byte line: filled at its end, the address kept, even where the
        // record is longer than 16 and the block does not start its window.
        block.m_strData.append(2 * static_cast<std::size_t>(p), 'F');
        block.m_nLength += p;
        block.m_nCount += p;
    } else if (Mod(address, size) + length < size) {
        const int32_t front = Mod(address, size);
        const int32_t back = size - Mod(address + length, size);
        std::string data;
        data.reserve(2 * static_cast<std::size_t>(size));
        data.append(2 * static_cast<std::size_t>(front), 'F');
        data.append(block.m_strData);
        data.append(2 * static_cast<std::size_t>(back), 'F');
        block.m_strData = std::move(data);
        block.m_nLength = size;
        block.m_nCount = size + 4;
        block.m_nAddress = address - Mod(address, size);
    } else {
        block.m_strData.insert(0, 2 * static_cast<std::size_t>(p), 'F');
        block.m_nLength += p;
        block.m_nCount += p;
        block.m_nAddress -= p;
    }
}

void CXfer::CheckImage()
{
    bool ok = true;
    int32_t pageLimit = m_profile.ROMHEAD;
    const int32_t mark = m_profile.IAPMARK;
    const Pages pages(m_profile.PAGESIZE);

    if (!m_rawList.empty()) m_rawList.pop_front();

    // The record at the loader mark goes last: the loader takes the image as complete only
    // when that record has arrived.
    auto stop = m_rawList.begin();
    while (stop != m_rawList.end() && stop->m_nAddress < mark) ++stop;
    if (stop == m_rawList.end() || stop->m_nAddress > mark) {
        m_messenger.Show(kMarkError, MsgIcon::Warning, MsgButtons::Ok);
        ok = false;
    }
    std::optional<int32_t> previous;  // the follower stands in for the first step's previous block
    if (stop != m_rawList.end()) {
        auto follower = std::next(stop);
        if (follower != m_rawList.end()) previous = follower->m_nAddress;
        m_rawList.splice(m_rawList.end(), m_rawList, stop);
    }

    // Every page whose data does not begin at the page start gets an all-0xFF record at the
    // front, so that the page is cleared before its data arrives.
    for (auto it = m_rawList.begin(); it != m_rawList.end(); ++it) {
        const int32_t address = it->m_nAddress;
        if (previous && pages.IsStart(*previous)) pageLimit = pages.Next(*previous);
        if (address > pageLimit && !pages.IsStart(address)) {
            const int32_t start = pages.Start(address);
            m_rawList.push_front(CRawblock::Filler(start, m_profile.RAWDATASIZE));
            pageLimit = pages.Next(start);
        }
        previous = address;
        if (address >= m_profile.IAPSTART) break;
    }
    m_rawList.push_front(CRawblock::Filler(pages.Start(mark), m_profile.RAWDATASIZE));

    if (ok) m_imageReady = true;
}

bool CXfer::WriteListing()
{
    AtomicFileWriter file;
    bool ok = file.Open(OutputPath("tmp.txt"));
    std::string line;
    for (auto it = m_rawList.begin(); ok && it != m_rawList.end(); ++it) {
        line.clear();
        AppendRecordText(line, *it, 6, "-");
        line += "\r\n";
        ok = file.Write(line);
    }
    if (ok) ok = file.Commit();
    if (ok) return true;
    file.Abort();
    // An image that cannot be written whole must not be sent.
    m_imageReady = false;
    return Refuse(kTxtWriteError);
}

bool CXfer::WriteImage(const std::string& path)
{
    AtomicFileWriter file;
    bool ok = file.Open(path);
    const int addressDigits = m_profile.RAWDATASIZE == 128 ? 4 : 6;
    std::string text;
    std::string bytes;
    for (auto it = m_rawList.begin(); ok && it != m_rawList.end(); ++it) {
        text.clear();
        AppendRecordText(text, *it, addressDigits, "");
        bytes.clear();
        for (std::size_t i = 0; i < text.size(); i += 2) {
            // A trailing single character, like a pair that is not hexadecimal, gives 0x00.
            const int hi = kDigitTable.value[static_cast<unsigned char>(text[i])];
            const int lo = i + 1 < text.size() ? kDigitTable.value[static_cast<unsigned char>(text[i + 1])] : -1;
            bytes += static_cast<char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
        }
        ok = file.Write(bytes);
    }
    if (ok) ok = file.Commit();
    if (ok) return true;
    file.Abort();
    m_imageReady = false;
    return Refuse(kBinWriteError);
}

bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir)
{
    xfer.m_imageReady = false;
    xfer.SetOutputDir(outDir);
    if (!xfer.CheckRecordLayout()) return false;
    if (!xfer.ReadS19File(path)) return false;
    if (!xfer.BuildBlocks()) return false;
    xfer.CheckImage();
    if (!xfer.WriteListing()) return false;
    return xfer.WriteImage(xfer.OutputPath("tmp.bin"));
}
