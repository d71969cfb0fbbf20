#pragma once
// The firmware converter: reads an S-record file into a byte list, packs the bytes into
// fixed-size records, orders them for the device's loader and writes the transfer image
// "tmp.bin" with its listing "tmp.txt".

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "convert/Rawblock.h"
#include "convert/RecordLayout.h"
#include "convert/S19block.h"
#include "core/Messenger.h"
#include "core/RegularFile.h"
#include "profile/ModelProfile.h"

// The largest firmware file read: far above any 24-bit image written as S-records.
constexpr std::size_t kFirmwareFileLimit = std::size_t{64} << 20;

// The refusal of a firmware file that is not a regular file or is larger than the limit.
std::string FirmwareFileRefusal(const std::string& path, FileRead result);

class AtomicFileWriter;

class CXfer {
public:
    // The profile is held by reference: loading another profile rewrites it in place and the
    // next conversion uses the new values. `imageReady` is the application's flag.
    CXfer(const ModelProfile& profile, IMessenger& messenger, bool& imageReady);

    void SetOutputDir(const std::string& dir);  // "" means the current directory
    const std::string& OutputDir() const { return m_outDir; }
    std::string OutputPath(const std::string& name) const;

    // Refuses record sizes other than 16, 32 and 128, and 128-byte records with addresses
    // that do not fit their 2-byte address field.
    bool CheckRecordLayout();
    bool ReadS19File(const std::string& path);
    // Positions of a record that the file gives no byte for in the record's own run (holes,
    // padding) take the byte the file gives last for that address anywhere, 0xFF only where
    // it gives none: a loader writes each record over the earlier ones, so a 0xFF there
    // would wipe code that another record carries.
    bool BuildBlocks();
    void PadBlock(CRawblock& block);  // outside BuildBlocks it knows no file and fills with 0xFF
    void CheckImage();
    bool WriteListing();                        // "tmp.txt" in the output folder
    bool WriteImage(const std::string& path);
    // "tmp.txt" and "tmp.bin" in the output folder, both or neither; imageReady is cleared
    // unless both were replaced.
    bool WriteOutputs();

    // The bytes of the image the last conversion put in "tmp.bin"; empty when it put none.
    const std::vector<uint8_t>& ImageBytes() const { return m_imageBytes; }

    std::vector<CS19block> m_s19List;  // the firmware's data bytes, in file order
    std::list<CRawblock> m_rawList;    // the image's records, in sending order

private:
    friend bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir);

    bool Refuse(const std::string& message);
    void Pad(CRawblock& block, bool fromFile);
    void AppendFileBytes(std::string& data, int32_t from, int32_t count) const;
    bool WriteListingTo(AtomicFileWriter& file) const;
    bool WriteImageTo(AtomicFileWriter& file, std::vector<uint8_t>& bytes) const;

    const ModelProfile& m_profile;
    IMessenger& m_messenger;
    bool& m_imageReady;
    std::string m_outDir;
    // While BuildBlocks runs: one element per address of the file, by address, holding the
    // byte the file gives last for it.
    std::vector<CS19block> m_lastBytes;
    std::vector<uint8_t> m_imageBytes;
};

// One firmware open: clears imageReady, then reads, packs, checks and writes "tmp.txt" and
// "tmp.bin" into outDir ("" = current directory). False when the open fails; true also when
// the records failed the loader-mark check (imageReady then stays clear). The caller checks
// beforehand that the file can be opened, if it wants its own message for that. Nothing
// escapes it: an unexpected failure ends the open with a message.
bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir);
