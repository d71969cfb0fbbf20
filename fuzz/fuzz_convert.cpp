// The whole firmware open on arbitrary S-record text, under a 16-bit, a 24-bit and a
// 128-byte-record profile (chosen by the first input byte): nothing escapes, every failure is
// told, and what a successful open leaves on disk is one image, whole and true to the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "convert/FirmwareBytes.h"
#include "convert/FirmwareCheck.h"
#include "convert/FirmwareConverter.h"
#include "convert/RecordLayout.h"
#include "convert/S19FileReader.h"
#include "convert/S19LineReader.h"

namespace {

const char kStale[] = "from an earlier open";

struct ImageRecord {
    int count = 0;
    int32_t address = 0;
    int length = 0;
    std::vector<uint8_t> data;
};

// Reads one record of "tmp.bin" by the layout the loader expects, not by the converter's code.
ImageRecord DecodeRecord(const uint8_t* r, int32_t rawDataSize)
{
    ImageRecord rec;
    rec.count = r[0];
    if (rawDataSize == 128) {
        rec.address = r[1] << 8 | r[2];
        rec.length = r[3];
        rec.data.assign(r + 4, r + 4 + rawDataSize);
    } else {
        rec.address = r[1] << 16 | r[2] << 8 | r[3];
        rec.length = r[4];
        rec.data.assign(r + 5, r + 5 + rawDataSize);
    }
    return rec;
}

int HexField(const std::string& text)
{
    FUZZ_CHECK(!text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos);
    return static_cast<int>(std::stol(text, nullptr, 16));
}

// One line of "tmp.txt": "count-address-length-data" with lower-case fields, the record of
// "tmp.bin" in words.
void CheckListingLine(const std::string& line, const ImageRecord& rec)
{
    FUZZ_CHECK(line.size() > 13 && line[2] == '-' && line[9] == '-' && line[12] == '-');
    FUZZ_CHECK(HexField(line.substr(0, 2)) == rec.count);
    FUZZ_CHECK(HexField(line.substr(3, 6)) == rec.address);
    FUZZ_CHECK(HexField(line.substr(10, 2)) == rec.length);
    const std::string digits = line.substr(13);
    FUZZ_CHECK(digits.size() == 2 * rec.data.size());
    for (std::size_t i = 0; i < rec.data.size(); ++i)
        FUZZ_CHECK(HexPairToByte(std::string_view(digits).substr(2 * i, 2)) == rec.data[i]);
}

// The firmware check reads and packs the file as the open does: it refuses what the open
// refuses, and it finds the mark missing or out of order exactly when the image is not ready.
void CheckFirmwareCheck(const ModelProfile& profile, const std::string& firmware, const FirmwareConverter& xfer, bool opened,
                        bool ready)
{
    RecordingMessenger messenger;
    FirmwareCheck check;
    try {
        check = CheckFirmware(profile, firmware, messenger);
    } catch (...) {
        FUZZ_CHECK(!"an exception escaped the firmware check");
    }
    FUZZ_CHECK(check.refused == !messenger.messages.empty());
    if (check.refused) {
        FUZZ_CHECK(!opened);
        return;
    }
    if (!opened) {
        FUZZ_CHECK(xfer.Result().failure != ConvertFailure::Refused);
        return;
    }
    bool markFinding = false;
    for (const FirmwareFinding& f : check.findings)
        markFinding = markFinding || f.kind == FirmwareFinding::NoMark || f.kind == FirmwareFinding::MarkOrder;
    FUZZ_CHECK(markFinding == !ready);
    // Every finding of the open that holds Send back is one `check` reports too: a firmware
    // Send refuses is never one that `check` passes.
    for (const FirmwareFinding& f : SendHoldingFindings(xfer.Result().findings)) {
        const bool reported = std::any_of(check.findings.begin(), check.findings.end(), [&f](const FirmwareFinding& c) {
            return c.kind == f.kind && c.line == f.line && c.address == f.address && c.text == f.text;
        });
        FUZZ_CHECK(reported);
    }
}

void CheckOpen(const ModelProfile& profile, const std::string& firmware)
{
    const std::string txtPath = fuzz::ScratchFile("tmp.txt");
    const std::string binPath = fuzz::ScratchFile("tmp.bin");
    fuzz::WriteFile(txtPath, reinterpret_cast<const uint8_t*>(kStale), sizeof kStale - 1);
    fuzz::WriteFile(binPath, reinterpret_cast<const uint8_t*>(kStale), sizeof kStale - 1);

    RecordingMessenger messenger;
    FirmwareConverter xfer(profile, messenger);
    bool opened = false;
    try {
        opened = xfer.Convert(firmware, fuzz::ScratchDir());
    } catch (...) {
        FUZZ_CHECK(!"an exception escaped the conversion");
    }
    const bool ready = xfer.Result().ready;
    CheckFirmwareCheck(profile, firmware, xfer, opened, ready);
    if (!opened) {
        FUZZ_CHECK(!ready);
        FUZZ_CHECK(!messenger.messages.empty());
        return;
    }

    const int32_t size = profile.RAWDATASIZE;
    const std::size_t recordSize = static_cast<std::size_t>(ImageRecordSize(size));
    const std::string bin = fuzz::ReadFile(binPath);
    const std::string txt = fuzz::ReadFile(txtPath);
    FUZZ_CHECK(!bin.empty() && bin.size() % recordSize == 0);
    const std::size_t records = bin.size() / recordSize;
    FUZZ_CHECK(records == xfer.Result().records);
    FUZZ_CHECK(txt.size() >= 2 && txt.compare(txt.size() - 2, 2, "\r\n") == 0);

    // Both files describe the same records, and the flash the image writes
    // (records in sending order, a later one over an earlier one) holds every byte the file
    // gave once at its address and 0xFF wherever the file gave nothing.
    // Flat (address, value) lists sorted by address, stably, so the last entry of an address
    // is the file's (or the image's) last word on it; a node per byte would cost more than
    // the conversion under test.
    struct Byte {
        int32_t address;
        uint8_t value;
    };
    auto byAddress = [](std::vector<Byte>& bytes) {
        std::stable_sort(bytes.begin(), bytes.end(),
                         [](const Byte& a, const Byte& b) { return a.address < b.address; });
    };
    // The file's bytes as the open read them.
    FirmwareBytes bytes;
    RecordingMessenger readMessages;
    FUZZ_CHECK(S19FileReader(profile.Uses24BitAddresses(), readMessages).ReadFile(firmware, bytes));
    std::vector<Byte> given;
    given.reserve(bytes.Size());
    for (std::size_t i = 0; i < bytes.Size(); ++i)
        given.push_back({bytes.Address(i), bytes.Value(i)});
    byAddress(given);

    std::vector<Byte> flash;
    flash.reserve(records * static_cast<std::size_t>(size));
    std::size_t lineStart = 0;
    std::vector<ImageRecord> decoded;
    for (std::size_t i = 0; i < records; ++i) {
        const ImageRecord rec = DecodeRecord(reinterpret_cast<const uint8_t*>(bin.data()) + i * recordSize, size);
        FUZZ_CHECK(rec.count == size + 4 && rec.length == size);
        FUZZ_CHECK(rec.address % 16 == 0);
        const std::size_t lineEnd = txt.find("\r\n", lineStart);
        FUZZ_CHECK(lineEnd != std::string::npos);
        CheckListingLine(txt.substr(lineStart, lineEnd - lineStart), rec);
        lineStart = lineEnd + 2;
        for (int k = 0; k < size; ++k)
            flash.push_back({rec.address + k, rec.data[static_cast<std::size_t>(k)]});
        decoded.push_back(rec);
    }
    FUZZ_CHECK(lineStart == txt.size());
    byAddress(flash);
    std::size_t g = 0;
    for (std::size_t f = 0; f < flash.size(); ++f) {
        if (f + 1 < flash.size() && flash[f + 1].address == flash[f].address) continue;  // overwritten later
        const int32_t address = flash[f].address;
        const uint8_t value = flash[f].value;
        while (g < given.size() && given[g].address < address)
            ++g;
        std::size_t end = g;
        while (end < given.size() && given[end].address == address)
            ++end;
        if (end == g) {
            FUZZ_CHECK(value == 0xFF);
        } else if (end - g == 1) {
            if (value != given[g].value)
                std::fprintf(stderr, "0x%06X: image 0x%02X, file 0x%02X\n", address, value, given[g].value);
            FUZZ_CHECK(value == given[g].value);
        }
    }

    if (ready) {
        // The record at the loader mark goes last, the filler of the mark's page first.
        FUZZ_CHECK(decoded.back().address == profile.IAPMARK);
        const int32_t markPage = profile.IAPMARK & ~(profile.PAGESIZE - 1);
        FUZZ_CHECK(decoded.front().address == markPage);
        for (uint8_t v : decoded.front().data)
            FUZZ_CHECK(v == 0xFF);
    } else {
        bool told = false;
        for (const auto& m : messenger.messages)
            told = told || m.text == "File Error,Please check protect address!";
        FUZZ_CHECK(told);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const std::string firmware = fuzz::ScratchFile("firmware.s19");
    fuzz::WriteFile(firmware, data + 1, size - 1);
    CheckOpen(fuzz::Profile(data[0]), firmware);
    return 0;
}
