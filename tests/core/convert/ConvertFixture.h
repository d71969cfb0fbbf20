#pragma once
// Small fixtures for converter tests: S-record lines with true checksums, temporary folders,
// a converter bound to its own profile and messenger, byte lists and their records as the
// image carries them, and an image reader.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/FirmwareBytes.h"
#include "convert/FirmwareConverter.h"
#include "convert/RecordContents.h"
#include "convert/RecordLayout.h"
#include "convert/S19FileReader.h"
#include "convert/S19LineReader.h"
#include "convert/TransferRecord.h"

namespace convert_test {

namespace fs = std::filesystem;

inline std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// One S-record line: `type` "S1".."S9", an address of `addressBytes` bytes, the data given as
// hex text, and the checksum the standard asks for.
inline std::string SRecord(const std::string& type, uint32_t address, int addressBytes, const std::string& data)
{
    std::string line = type + Hex2(static_cast<unsigned>(addressBytes + data.size() / 2 + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        line += Hex2(address >> (8 * i));
    line += data;
    unsigned sum = 0;
    for (std::size_t i = 2; i + 1 < line.size(); i += 2)
        sum += HexPairToByte(line.substr(i, 2));
    return line + Hex2(~sum);
}
inline std::string S1(uint32_t address, const std::string& data) { return SRecord("S1", address, 2, data); }
inline std::string S2(uint32_t address, const std::string& data) { return SRecord("S2", address, 3, data); }

// Data text of `n` bytes whose values follow their addresses (low byte of the address), so a
// byte that lands at the wrong place shows.
inline std::string AddressBytes(uint32_t from, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += Hex2(from + i);
    return s;
}

class TempDir {
public:
    TempDir()
    {
        static int n = 0;
        path = fs::temp_directory_path() /
            ("zorvan-convert-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    fs::path path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Lines(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string s;
    for (const auto& l : lines)
        s += l + end;
    return s;
}

inline ModelProfile Profile(int32_t rawDataSize = 16, int32_t romTail = 0xFB00)
{
    ModelProfile p;
    p.RAWDATASIZE = rawDataSize;
    p.ROMTAIL = romTail;
    return p;
}

// A converter with everything it is bound to.
struct Converter {
    explicit Converter(const ModelProfile& p = ModelProfile()) : profile(p) {}
    ModelProfile profile;
    RecordingMessenger messenger;
    FirmwareConverter xfer{profile, messenger};

    bool Ready() const { return xfer.Result().ready; }
    std::vector<std::string> Messages() const { return messenger.Texts(); }
};

// One byte of a byte list: its address and its two characters as the file wrote them.
struct Byte {
    int32_t address;
    std::string text;
    bool operator==(const Byte&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Byte& b)
{
    return os << "{0x" << std::hex << b.address << std::dec << ", " << b.text << "}";
}

inline std::vector<Byte> ByteList(const FirmwareBytes& bytes)
{
    std::vector<Byte> out;
    for (std::size_t i = 0; i < bytes.Size(); ++i)
        out.push_back({bytes.Address(i), std::string(bytes.Text(i))});
    return out;
}

// Appends the bytes `from` to `to`, each valued as the low byte of its address.
inline void AddBytes(FirmwareBytes& bytes, int32_t from, int32_t to)
{
    for (int32_t a = from; a <= to; ++a)
        bytes.Append(a, Hex2(static_cast<unsigned>(a)).c_str(), 1);
}

// The byte list of the firmware file at `path` as a conversion under `profile` reads it.
inline FirmwareBytes ReadBytes(const std::string& path, const ModelProfile& profile)
{
    RecordingMessenger messenger;
    FirmwareBytes bytes;
    EXPECT_TRUE(S19FileReader(profile.Uses24BitAddresses(), messenger).ReadFile(path, bytes)) << path;
    return bytes;
}

// A record as the image carries it: its address and its bytes as digits.
struct Rec {
    int32_t address;
    std::string digits;
    bool operator==(const Rec&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rec& r)
{
    return os << "{0x" << std::hex << r.address << std::dec << ", " << r.digits << "}";
}

inline std::vector<Rec> Contents(const FirmwareBytes& bytes, const std::vector<TransferRecord>& records,
                                 int32_t recordSize)
{
    RecordContents contents(bytes, recordSize);
    std::vector<Rec> out;
    for (const TransferRecord& r : records) {
        std::string digits(2 * static_cast<std::size_t>(recordSize), '?');
        contents.Digits(r, digits.data());
        out.push_back({r.address, digits});
    }
    return out;
}

// A record of "tmp.bin" read back.
struct ImageRecord {
    uint32_t address;
    std::vector<uint8_t> data;
};

// Splits an image into records by the layout of its record size; fails the test on a
// length that is not a whole number of records or a record whose fields disagree with it.
inline std::vector<ImageRecord> ParseImage(const std::string& bytes, int32_t rawDataSize)
{
    std::vector<ImageRecord> out;
    const std::size_t size = ImageRecordSize(rawDataSize);
    EXPECT_EQ(bytes.size() % size, 0u) << "image length " << bytes.size();
    auto at = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    for (std::size_t r = 0; r + size <= bytes.size(); r += size) {
        ImageRecord rec;
        std::size_t data;
        if (rawDataSize == 128) {
            EXPECT_EQ(at(r), 0x84);
            EXPECT_EQ(at(r + 3), 0x80);
            rec.address = (at(r + 1) << 8) | at(r + 2);
            data = r + 4;
        } else {
            EXPECT_EQ(at(r), rawDataSize + 4);
            EXPECT_EQ(at(r + 4), rawDataSize);
            rec.address = (at(r + 1) << 16) | (at(r + 2) << 8) | at(r + 3);
            data = r + 5;
        }
        rec.data.assign(bytes.begin() + data, bytes.begin() + data + rawDataSize);
        out.push_back(std::move(rec));
    }
    return out;
}

// The flash contents after the records are written in order onto erased (0xFF) flash, where
// a write can only clear bits: fillers and the 0xFF padding of overlapping records change
// nothing, a misplaced or lost byte does.
inline std::map<uint32_t, uint8_t> FlashAfter(const std::vector<ImageRecord>& records)
{
    std::map<uint32_t, uint8_t> flash;
    for (const auto& r : records)
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            auto [it, fresh] = flash.emplace(r.address + static_cast<uint32_t>(i), 0xFF);
            it->second &= r.data[i];
        }
    return flash;
}

// The flash contents after a loader writes the records in order, each over what the earlier
// ones wrote, 0xFF padding included.
inline std::map<uint32_t, uint8_t> FlashOverwritten(const std::vector<ImageRecord>& records)
{
    std::map<uint32_t, uint8_t> flash;
    for (const auto& r : records)
        for (std::size_t i = 0; i < r.data.size(); ++i)
            flash[r.address + static_cast<uint32_t>(i)] = r.data[i];
    return flash;
}

// Every address the byte list gives, with the value it gives last.
inline std::map<uint32_t, uint8_t> LastValues(const FirmwareBytes& bytes)
{
    std::map<uint32_t, uint8_t> out;
    for (std::size_t i = 0; i < bytes.Size(); ++i)
        out[static_cast<uint32_t>(bytes.Address(i))] = bytes.Value(i);
    return out;
}

}  // namespace convert_test
