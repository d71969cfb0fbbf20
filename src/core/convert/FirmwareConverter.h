#pragma once
// The firmware converter: reads an S-record file into a byte list, packs the bytes into
// fixed-size records, orders them for the device's loader and writes the transfer image
// "tmp.bin" with its listing "tmp.txt".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/IndexIterator.h"
#include "convert/RawBlock.h"
#include "convert/RecordLayout.h"
#include "convert/S19Block.h"
#include "convert/S19Lines.h"
#include "base/Messenger.h"
#include "base/RegularFile.h"
#include "profile/ModelProfile.h"

// The largest firmware file read: far above any 24-bit image written as S-records.
constexpr std::size_t kFirmwareFileLimit = std::size_t{64} << 20;

// The refusal of a firmware file that is not a regular file or is larger than the limit.
std::string FirmwareFileRefusal(const std::string& path, FileRead result);

class AtomicFileWriter;
class FirmwareConverter;

// Why the last ConvertFirmware failed: the scripts that run it tell a firmware or profile
// that is refused from an open that could not finish.
enum class ConvertFailure : uint8_t {
    None,
    Refused,  // the profile's record layout or the firmware file was refused
    Write,    // "tmp.txt" or "tmp.bin" could not be written
    Other,    // memory or an unexpected failure
};

// One record of the image as the converter holds it: a few numbers, the bytes being those
// of the byte list, found again when the files are written.
struct PackedRecord {
    enum Kind : uint8_t {
        Filler,  // RAWDATASIZE bytes 0xFF
        Lone,    // the file's first byte alone, the rest 0xFF
        Data,    // bytes of the byte list; where it gives none, the byte the file gives last
        Text,    // a block given whole from outside, kept as it was given
    };
    int32_t address;  // of the record's first byte
    uint32_t first;   // Lone, Data: index in the byte list of the record's first own byte; Text: which
    uint16_t own;     // Lone, Data: own bytes, consecutive in the byte list
    Kind kind;
};

// The image's records in sending order. Read as RawBlock, made when asked for.
class RecordList {
public:
    using const_iterator = IndexIterator<RecordList, RawBlock>;
    using iterator = const_iterator;
    using value_type = RawBlock;
    using size_type = std::size_t;

    explicit RecordList(const FirmwareConverter& owner) : m_owner(owner) {}
    // The record at `index` in sending order, made now.
    RawBlock At(std::size_t index) const;
    // The record at `index` as numbers only, without making its text.
    const PackedRecord& Record(std::size_t index) const { return m_records[index]; }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    void clear();
    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void push_back(const RawBlock& block);

private:
    friend class FirmwareConverter;
    const FirmwareConverter& m_owner;
    std::vector<PackedRecord> m_records;
    std::vector<RawBlock> m_texts;  // the blocks of the Text records
};

class FirmwareConverter {
public:
    // The profile is held by reference: loading another profile rewrites it in place and the
    // next conversion uses the new values. `imageReady` is the application's flag.
    FirmwareConverter(const ModelProfile& profile, Messenger& messenger, bool& imageReady);
    FirmwareConverter(const FirmwareConverter&) = delete;
    FirmwareConverter& operator=(const FirmwareConverter&) = delete;

    void SetOutputDir(const std::string& dir);  // "" means the current directory
    const std::string& OutputDir() const { return m_outDir; }
    std::string OutputPath(const std::string& name) const;

    // Refuses record sizes other than 16, 32 and 128, and 128-byte records with addresses
    // that do not fit their 2-byte address field.
    bool CheckRecordLayout();
    bool ReadS19File(const std::string& path);
    // The same for a file's text already in memory (the firmware check reads it once).
    bool ReadS19Text(std::string_view text);
    // Positions of a record that the file gives no byte for in the record's own run (holes,
    // padding) take the byte the file gives last for that address anywhere, 0xFF only where
    // it gives none: a loader writes each record over the earlier ones, so a 0xFF there
    // would wipe code that another record carries.
    bool BuildBlocks();
    void PadBlock(RawBlock& block);  // it knows no file and fills with 0xFF
    void CheckImage();
    bool WriteListing();  // "tmp.txt" in the output folder
    bool WriteImage(const std::string& path);
    // "tmp.txt" and "tmp.bin" in the output folder, both or neither; imageReady is cleared
    // unless both were replaced.
    bool WriteOutputs();

    // The bytes of the image the last conversion put in "tmp.bin"; empty when it put none, or
    // when they were not to be kept.
    const std::vector<uint8_t>& ImageBytes() const { return m_imageBytes; }
    // A conversion whose image is not sent afterwards need not hold it in memory: it is then
    // written a slice at a time. Kept unless told otherwise.
    void KeepImageBytes(bool keep) { m_keepImageBytes = keep; }
    ConvertFailure LastFailure() const { return m_failure; }

    FirmwareBytes m_s19List;           // the firmware's data bytes, in file order
    RecordList m_rawList{*this};  // the image's records, in sending order

    // A record as a block: count, address, length and its bytes as text.
    RawBlock Block(const PackedRecord& record) const;

private:
    friend bool ConvertFirmware(FirmwareConverter& xfer, const std::string& path, const std::string& outDir);

    // Where the file gives an address last: runs of the byte list by address, none overlapping.
    struct FillSpan {
        int32_t address;
        uint32_t count;
        uint32_t start;  // index in the byte list of the byte at `address`
    };
    static constexpr uint32_t kNoByte = 0xFFFFFFFF;  // a position the record fills with 0xFF

    enum class LinesRead : uint8_t {
        More,     // every line of the text read; the file may go on
        Ended,    // a line that ends reading was reached
        Refused,  // the file is refused, its message shown
    };
    // The lines of `text` into the byte list; `lines` counts the file's lines read so far.
    LinesRead ReadLines(std::string_view text, long long& lines);

    bool Refuse(const std::string& message);
    // A file the reader could not take: when lines of another address width came first, they
    // are the cause the refusal names.
    bool RefuseFile(const std::string& message);
    // A file of the conversion could not be written: the message, and which folder it was.
    bool RefuseWrite(const char* message);
    void FindLastBytes();
    uint32_t LastByte(int32_t address) const;
    // For each of the record's RAWDATASIZE positions, the byte list index of its byte or kNoByte.
    void Cells(const PackedRecord& record, uint32_t* cells) const;
    bool IsPlainRecord(const PackedRecord& record) const;
    std::size_t RunOf(uint32_t index) const;  // the run of the byte list that holds the byte
    // The byte list index of the record's first byte when its bytes are consecutive bytes of
    // one run, at their own addresses; kNoByte otherwise.
    uint32_t WholeRun(const PackedRecord& record) const;
    bool WriteListingTo(AtomicFileWriter& file) const;
    bool WriteImageTo(AtomicFileWriter& file, std::vector<uint8_t>& bytes) const;

    const ModelProfile& m_profile;
    Messenger& m_messenger;
    bool& m_imageReady;
    std::string m_outDir;
    std::vector<FillSpan> m_lastBytes;  // made by BuildBlocks
    OtherWidthLines m_otherWidth;       // of the file read last
    int32_t m_recordSize = 16;          // RAWDATASIZE when BuildBlocks made the records
    std::vector<uint8_t> m_imageBytes;
    bool m_keepImageBytes = true;
    ConvertFailure m_failure = ConvertFailure::None;
};

// One firmware open: clears imageReady, then reads, packs, checks and writes "tmp.txt" and
// "tmp.bin" into outDir ("" = current directory). False when the open fails; true also when
// the records failed the loader-mark check (imageReady then stays clear). The caller checks
// beforehand that the file can be opened, if it wants its own message for that. Nothing
// escapes it: an unexpected failure ends the open with a message.
bool ConvertFirmware(FirmwareConverter& xfer, const std::string& path, const std::string& outDir);
