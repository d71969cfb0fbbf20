#pragma once
// The firmware converter: reads an S-record file into a byte list, packs the bytes into
// fixed-size records, orders them for the device's loader and writes the transfer image
// "tmp.bin" with its listing "tmp.txt".

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "convert/Rawblock.h"
#include "convert/RecordLayout.h"
#include "convert/S19block.h"
#include "core/Messenger.h"
#include "profile/ModelProfile.h"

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
    bool BuildBlocks();
    void PadBlock(CRawblock& block);
    void CheckImage();
    bool WriteListing();                        // "tmp.txt" in the output folder
    bool WriteImage(const std::string& path);

    std::vector<CS19block> m_s19List;  // the firmware's data bytes, in file order
    std::list<CRawblock> m_rawList;    // the image's records, in sending order

private:
    friend bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir);

    bool Refuse(const std::string& message);

    const ModelProfile& m_profile;
    IMessenger& m_messenger;
    bool& m_imageReady;
    std::string m_outDir;
};

// One firmware open: clears imageReady, then reads, packs, checks and writes "tmp.txt" and
// "tmp.bin" into outDir ("" = current directory). False when the open fails; true also when
// the records failed the loader-mark check (imageReady then stays clear). The caller checks
// beforehand that the file can be opened, if it wants its own message for that.
bool ConvertFirmware(CXfer& xfer, const std::string& path, const std::string& outDir);
