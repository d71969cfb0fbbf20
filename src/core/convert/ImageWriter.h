#pragma once
// Writes the records of the transfer image, in sending order, into the work folder: the image
// "tmp.bin" that the programming run streams record by record, and the listing "tmp.txt" for
// the operator, one line a record.
//
// A record of "tmp.bin": the count RAWDATASIZE + 4, the address (3 bytes, most significant
// first; 2 bytes for 128-byte records, which go out on the wire as they stand), the length
// RAWDATASIZE, then the data. A line of "tmp.txt": count, address (6 digits), length and data
// in lower-case hexadecimal joined by "-", the data in the digits the firmware file wrote
// them in, and CR LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "convert/FirmwareBytes.h"
#include "convert/RecordContents.h"
#include "convert/TransferRecord.h"

class AtomicFileWriter;

class ImageWriter {
public:
    // `recordSize` is one the loader knows; `bytes` and `records` must outlive this.
    ImageWriter(const FirmwareBytes& bytes, const std::vector<TransferRecord>& records, int32_t recordSize,
                Messenger& messenger);

    // "tmp.txt" and "tmp.bin" in `dir` ("" means the current directory), both or neither: the
    // listing must describe the image beside it. With `keepImage`, `image` receives the bytes
    // of "tmp.bin"; otherwise the image is written a slice at a time and `image` stays empty.
    // False, with a message that names the file and the folder, when either cannot be written.
    bool WriteFiles(const std::string& dir, bool keepImage, std::vector<uint8_t>& image);

private:
    // The lines of records [from, to) at their places in the listing.
    bool WriteListing(const AtomicFileWriter& file, std::size_t from, std::size_t to, RecordContents& contents) const;
    std::size_t ListingLineLength() const { return 13 + 2 * static_cast<std::size_t>(m_recordSize) + 2; }
    bool WriteImage(AtomicFileWriter& file, bool keepImage, std::vector<uint8_t>& image, RecordContents& contents);
    bool Refuse(const char* message, const char* fileName, const std::string& dir);

    const FirmwareBytes& m_bytes;
    const std::vector<TransferRecord>& m_records;
    int32_t m_recordSize;
    Messenger& m_messenger;
    RecordContents m_contents;  // the listing's; the image has one of its own
};
