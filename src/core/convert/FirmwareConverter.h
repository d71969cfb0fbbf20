#pragma once
// The firmware open: reads an S-record file, packs its bytes into the records of the transfer
// image, orders them for the device's loader and writes the image "tmp.bin" with its listing
// "tmp.txt". Each step is a part of its own (S19FileReader, RecordPacker, LoaderOrder,
// ImageWriter); this runs them in order and keeps what the open's callers read of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Messenger.h"
#include "convert/FirmwareCheck.h"
#include "convert/S19FileReader.h"
#include "profile/ModelProfile.h"

// Why an open failed: the scripts that run it tell a firmware or profile that is refused from
// an open that could not finish.
enum class ConvertFailure : uint8_t {
    None,
    Refused,  // the profile's record layout or the firmware file was refused
    Write,    // "tmp.txt" or "tmp.bin" could not be written
    Other,    // memory or an unexpected failure
};

// What the last open left.
struct ConversionResult {
    ConvertFailure failure = ConvertFailure::None;
    // The image was written and its record at IAPMARK is in place: it may be sent.
    bool ready = false;
    // The records of "tmp.bin" and the addresses they cover, first to last byte.
    std::size_t records = 0;
    int32_t firstAddress = 0, lastAddress = -1;
    std::string listingPath, imagePath;
    // The bytes of "tmp.bin" when the open wrote it and they were to be kept; else empty.
    std::vector<uint8_t> imageBytes;
    // What the firmware check finds in the file and image, as `check` finds it; set when the
    // file was read and packed. SendHoldingFindings tells which of them hold Send back.
    std::vector<FirmwareFinding> findings;
    // The address of every record in sending order, for a check only (Check): what the skip
    // rules are asked of when no image is written.
    std::vector<int32_t> recordAddresses;
};

class FirmwareConverter {
public:
    // The profile is held by reference: loading another profile rewrites it in place and the
    // next open uses the new values.
    FirmwareConverter(const ModelProfile& profile, Messenger& messenger);
    FirmwareConverter(const FirmwareConverter&) = delete;
    FirmwareConverter& operator=(const FirmwareConverter&) = delete;

    // An open whose image is not sent afterwards need not hold it in memory: it is then written
    // a slice at a time. Kept unless told otherwise.
    void KeepImageBytes(bool keep) { m_keepImageBytes = keep; }
    // Told every chunk of the firmware file as the open reads it: what was converted can be
    // hashed from the very bytes read, never from the file read again later.
    void SetFileBytesSeen(S19FileReader::BytesSeen seen) { m_fileBytesSeen = std::move(seen); }

    // Converts the firmware file at `path` into "tmp.txt" and "tmp.bin" in `outDir` ("" means
    // the current directory). False when the open fails, with its message shown; true also
    // when the image is not ready (the mark check's message is then shown). The caller checks
    // beforehand that the file can be opened, if it wants its own message for that. Nothing
    // escapes: an unexpected failure ends the open with a message.
    bool Convert(const std::string& path, const std::string& outDir);
    // The same pass without its files: reads, checks and packs the file at `path` as Convert
    // does and writes nothing. False when the file or the profile's layout is refused, with its
    // message shown; else Result().findings holds the firmware check's findings (the mark
    // check's among them, not shown as a message).
    bool Check(const std::string& path);
    const ConversionResult& Result() const { return m_result; }
    // The result of the last open, handed over whole (its image bytes moved, not copied).
    ConversionResult TakeResult() { return std::move(m_result); }

    // Refuses record sizes other than 16, 32 and 128, and 128-byte records with addresses that
    // do not fit their 2-byte address field: "" when the profile's layout is one the loader takes.
    static std::string RecordLayoutRefusal(const ModelProfile& profile);
    // The operator's message for the exception being handled: an open, or a check of a
    // firmware file, that an exception ended says so in the same words. Call it only from
    // within a catch handler.
    static std::string FailureMessage();

private:
    // `outDir` null: the check alone, nothing written.
    bool Run(const std::string& path, const std::string* outDir);
    bool Fail(ConvertFailure failure, const std::string& message);

    const ModelProfile& m_profile;
    Messenger& m_messenger;
    bool m_keepImageBytes = true;
    S19FileReader::BytesSeen m_fileBytesSeen;
    ConversionResult m_result;
};
