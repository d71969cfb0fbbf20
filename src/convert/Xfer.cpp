#include "convert/Xfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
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
const char* const kShortLine = "S19 File Error: line %lld is shorter than its count !";
const char* const kNoMemory = "Conversion Error: not enough memory !";

std::string Format(const char* format, long long value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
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
    int value[256] = {};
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

std::string FirmwareFileRefusal(const std::string& path, FileRead result)
{
    return FileRefusalMessage("Read File Error", path, result, kFirmwareFileLimit);
}

bool CXfer::ReadS19File(const std::string& path)
{
    m_s19List.clear();
    try {
        std::string text;
        const FileRead read = ReadRegularFile(path, kFirmwareFileLimit, &text);
        if (read == FileRead::NotRegular || read == FileRead::TooLarge) return Refuse(FirmwareFileRefusal(path, read));
        if (read != FileRead::Ok) return Refuse(kReadFileError);

        // The profile, not the record type, decides the address width of every line.
        const bool wide = m_profile.ROMTAIL > 0xFFFF;
        const int addressBytes = wide ? 3 : 2;
        const int32_t topAddress = wide ? 0xFFFFFF : 0xFFFF;
        m_s19List.reserve(text.size() / 2);  // a data byte takes at least two characters

        std::size_t pos = 0;
        long long lineNo = 0;
        while (pos < text.size()) {
            const char* start = text.data() + pos;
            const std::size_t nl = std::string_view(start, text.size() - pos).find('\n');
            std::size_t length = nl != std::string_view::npos ? nl : text.size() - pos;
            pos += length + (nl != std::string_view::npos ? 1 : 0);
            if (length && start[length - 1] == '\r') --length;
            const std::string_view line(start, length);
            ++lineNo;

            // S8, S9, anything that is not an S-record and a blank line all end the file.
            if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '7') break;
            if (line[1] == '0') continue;  // a header names the build, it is not firmware

            // A count cut short or not hexadecimal reads as 0 and claims less than the
            // address: a line must hold its address whatever its count says, and all that
            // its count claims.
            const int count = HexPairToByte(line.substr(2, 2));
            if (line.size() < 4 + 2 * static_cast<std::size_t>(std::max(count, addressBytes)))
                return Refuse(Format(kShortLine, lineNo));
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
            const char* data = line.data() + 4 + 2 * static_cast<std::size_t>(addressBytes);
            for (int k = 0; k < n; ++k) {
                const std::size_t at = 2 * static_cast<std::size_t>(k);
                m_s19List.push_back({address + k, CHexPair(data[at], data[at + 1])});
            }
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

    // The last byte of each address in file order: a stable sort keeps the file's order
    // among equal addresses, so the last of each run is the one the file gives last.
    m_lastBytes = m_s19List;
    std::stable_sort(m_lastBytes.begin(), m_lastBytes.end(),
                     [](const CS19block& x, const CS19block& y) { return x.m_nAddress < y.m_nAddress; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_lastBytes.size(); ++i) {
        const bool laterFollows =
            i + 1 < m_lastBytes.size() && m_lastBytes[i + 1].m_nAddress == m_lastBytes[i].m_nAddress;
        if (!laterFollows) m_lastBytes[kept++] = m_lastBytes[i];
    }
    m_lastBytes.resize(kept);
    // Needed only while packing: the converter lives as long as the document.
    struct Release {
        std::vector<CS19block>& v;
        ~Release() { std::vector<CS19block>().swap(v); }
    } release{m_lastBytes};

    const int32_t size = m_profile.RAWDATASIZE;
    const int32_t windowMask = ~(size - 1);
    auto finish = [&](CRawblock& block, bool fromFile) {
        block.m_nLength = static_cast<int32_t>(block.m_strData.size() / 2);
        block.m_nCount = block.m_nLength + 4;
        Pad(block, fromFile);
        m_rawList.push_back(std::move(block));
    };

    // The block in progress starts as the first byte alone and is finished at the first
    // byte, so the list always begins with that one-byte block, which CheckImage drops; it
    // is never sent and stays filled with 0xFF.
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
            AppendFileBytes(current.m_strData, previous + 1, b.m_nAddress - previous - 1);
            current.m_strData.append(b.m_strData.View());
            current.m_nLength = static_cast<int32_t>(current.m_strData.size() / 2);
            current.m_nCount = current.m_nLength + 4;
        } else {
            finish(current, window.has_value());
            current = CRawblock::FromByte(b);
            current.m_strData.reserve(2 * static_cast<std::size_t>(size));
        }
        window = current.m_nAddress & windowMask;
        previous = b.m_nAddress;
    }
    finish(current, true);
    return true;
}

void CXfer::AppendFileBytes(std::string& data, int32_t from, int32_t count) const
{
    auto it = std::lower_bound(m_lastBytes.begin(), m_lastBytes.end(), from,
                               [](const CS19block& b, int32_t a) { return b.m_nAddress < a; });
    for (int32_t a = from; a < from + count; ++a) {
        if (it != m_lastBytes.end() && it->m_nAddress == a) {
            data.append((it++)->m_strData.View());
        } else {
            data.append("FF");
        }
    }
}

void CXfer::PadBlock(CRawblock& block) { Pad(block, true); }

void CXfer::Pad(CRawblock& block, bool fromFile)
{
    const int32_t size = m_profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size)) return;
    const int32_t length = block.m_nLength;
    const int32_t address = block.m_nAddress;
    if (Mod(length, size) == 0) return;
    const int32_t p = size - Mod(length, size);
    auto fill = [&](std::string& data, int32_t from, int32_t count) {
        if (fromFile) AppendFileBytes(data, from, count);
        else data.append(2 * static_cast<std::size_t>(count), 'F');
    };

    if (Mod(address, 16) == 0) {
        // Starts on a 16-byte line: filled at its end, the address kept, even where the
        // record is longer than 16 and the block does not start its window.
        fill(block.m_strData, address + length, p);
        block.m_nLength += p;
        block.m_nCount += p;
    } else if (Mod(address, size) + length < size) {
        const int32_t front = Mod(address, size);
        const int32_t back = size - Mod(address + length, size);
        std::string data;
        data.reserve(2 * static_cast<std::size_t>(size));
        fill(data, address - front, front);
        data.append(block.m_strData);
        fill(data, address + length, back);
        block.m_strData = std::move(data);
        block.m_nLength = size;
        block.m_nCount = size + 4;
        block.m_nAddress = address - front;
    } else {
        std::string data;
        data.reserve(2 * static_cast<std::size_t>(size));
        fill(data, address - p, p);
        data.append(block.m_strData);
        block.m_strData = std::move(data);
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

bool CXfer::WriteListingTo(AtomicFileWriter& file) const
{
    std::string line;
    for (const CRawblock& block : m_rawList) {
        line.clear();
        AppendRecordText(line, block, 6, "-");
        line += "\r\n";
        if (!file.Write(line)) return false;
    }
    return true;
}

bool CXfer::WriteImageTo(AtomicFileWriter& file, std::vector<uint8_t>& bytes) const
{
    const int addressDigits = m_profile.RAWDATASIZE == 128 ? 4 : 6;
    bytes.clear();
    std::string text;
    for (const CRawblock& block : m_rawList) {
        text.clear();
        AppendRecordText(text, block, addressDigits, "");
        for (std::size_t i = 0; i < text.size(); i += 2) {
            // A trailing single character, like a pair that is not hexadecimal, gives 0x00.
            const int hi = kDigitTable.value[static_cast<unsigned char>(text[i])];
            const int lo = i + 1 < text.size() ? kDigitTable.value[static_cast<unsigned char>(text[i + 1])] : -1;
            bytes.push_back(static_cast<uint8_t>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
        }
    }
    return file.Write(bytes.data(), bytes.size());
}

bool CXfer::WriteListing()
{
    AtomicFileWriter file;
    if (file.Open(OutputPath("tmp.txt")) && WriteListingTo(file) && file.Commit()) return true;
    // An image that cannot be written whole must not be sent.
    m_imageReady = false;
    return Refuse(kTxtWriteError);
}

bool CXfer::WriteImage(const std::string& path)
{
    AtomicFileWriter file;
    std::vector<uint8_t> bytes;
    if (file.Open(path) && WriteImageTo(file, bytes) && file.Commit()) {
        m_imageBytes = std::move(bytes);
        return true;
    }
    m_imageBytes.clear();
    m_imageReady = false;
    return Refuse(kBinWriteError);
}

bool CXfer::WriteOutputs()
{
    // The listing must describe the image beside it: both are written out in full before
    // either replaces its old file.
    m_imageBytes.clear();
    AtomicFileWriter listing, image;
    std::vector<uint8_t> bytes;
    const char* failed = nullptr;
    if (!listing.Open(OutputPath("tmp.txt")) || !WriteListingTo(listing)) {
        failed = kTxtWriteError;
    } else if (!image.Open(OutputPath("tmp.bin")) || !WriteImageTo(image, bytes)) {
        failed = kBinWriteError;
    } else {
        switch (CommitPair(listing, image)) {
        case PairCommit::Ok:
            m_imageBytes = std::move(bytes);
            return true;
        case PairCommit::FirstFailed: failed = kTxtWriteError; break;
        case PairCommit::SecondFailed: failed = kBinWriteError; break;
        }
    }
    m_imageReady = false;
    return Refuse(failed);
}

bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir)
{
    xfer.m_imageReady = false;
    xfer.m_imageBytes.clear();
    auto fail = [&xfer](const std::string& message) {
        xfer.m_imageReady = false;
        xfer.m_imageBytes = {};
        return xfer.Refuse(message);
    };
    try {
        xfer.SetOutputDir(outDir);
        if (!xfer.CheckRecordLayout()) return false;
        if (!xfer.ReadS19File(path)) return false;
        if (!xfer.BuildBlocks()) return false;
        xfer.CheckImage();
        return xfer.WriteOutputs();
    } catch (const std::bad_alloc&) {
        // What was built so far goes, so that the message itself can still be shown.
        xfer.m_rawList.clear();
        xfer.m_s19List = {};
        return fail(kNoMemory);
    } catch (const std::exception& e) {
        return fail(std::string("Conversion Error: ") + e.what() + " !");
    } catch (...) {
        return fail("Conversion Error: unexpected failure !");
    }
}
