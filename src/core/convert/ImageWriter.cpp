#include "convert/ImageWriter.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "base/AtomicFileWriter.h"
#include "base/OperatorTexts.h"
#include "base/WorkFiles.h"
#include "convert/RecordLayout.h"

namespace {

// Output is gathered before it is handed to the file in large writes.
constexpr std::size_t kWriteChunk = std::size_t{64} << 10;
// The listing's parts go to the disk as they are written, in steps of this size.
constexpr std::size_t kListingChunk = std::size_t{512} << 10;
// Listings of fewer records than this are written by one thread: a second one would cost more
// than it saves.
constexpr std::size_t kListingSplit = 4096;

constexpr char kLowerDigits[] = "0123456789abcdef";

// "%02x" of a value 0 to 255, "%06x" of one 0 to 0xFFFFFF.
char* Hex2(char* out, uint32_t v)
{
    out[0] = kLowerDigits[(v >> 4) & 15];
    out[1] = kLowerDigits[v & 15];
    return out + 2;
}
char* Hex6(char* out, uint32_t v)
{
    for (int i = 5; i >= 0; --i)
        out[5 - i] = kLowerDigits[(v >> (4 * i)) & 15];
    return out + 6;
}

}  // namespace

ImageWriter::ImageWriter(const FirmwareBytes& bytes, const std::vector<TransferRecord>& records,
                         int32_t recordSize, Messenger& messenger)
    : m_bytes(bytes), m_records(records), m_recordSize(recordSize), m_messenger(messenger),
      m_contents(bytes, recordSize)
{
}

bool ImageWriter::WriteListing(const AtomicFileWriter& file, std::size_t from, std::size_t to,
                               RecordContents& contents) const
{
    const auto size = static_cast<std::size_t>(m_recordSize);
    const std::size_t lineLength = ListingLineLength();
    std::unique_ptr<char[]> buffer(new char[kListingChunk + lineLength]);
    char* p = buffer.get();
    std::size_t at = from * lineLength;  // where the buffer goes in the file
    for (std::size_t i = from; i < to; ++i) {
        const TransferRecord& record = m_records[i];
        p = Hex2(p, static_cast<uint32_t>(m_recordSize + 4));
        *p++ = '-';
        p = Hex6(p, static_cast<uint32_t>(record.address));
        *p++ = '-';
        p = Hex2(p, static_cast<uint32_t>(m_recordSize));
        *p++ = '-';
        contents.Digits(record, p);
        p += 2 * size;
        *p++ = '\r';
        *p++ = '\n';
        if (static_cast<std::size_t>(p - buffer.get()) >= kListingChunk) {
            const auto n = static_cast<std::size_t>(p - buffer.get());
            if (!file.WriteAt(at, buffer.get(), n)) return false;
            at += n;
            p = buffer.get();
        }
    }
    return file.WriteAt(at, buffer.get(), static_cast<std::size_t>(p - buffer.get()));
}

bool ImageWriter::WriteImage(AtomicFileWriter& file, bool keepImage, std::vector<uint8_t>& image,
                             RecordContents& contents)
{
    const auto recordBytes = static_cast<std::size_t>(ImageRecordSize(m_recordSize));
    const bool wideAddress = m_recordSize != 128;
    // Kept, the image is made whole and written at once; otherwise a slice at a time.
    std::vector<uint8_t> slice;
    std::vector<uint8_t>& out = keepImage ? image : slice;
    out.resize(keepImage ? m_records.size() * recordBytes : kWriteChunk + recordBytes);
    std::size_t at = 0;
    for (const TransferRecord& record : m_records) {
        uint8_t* p = out.data() + at;
        const auto address = static_cast<uint32_t>(record.address);
        *p++ = static_cast<uint8_t>(m_recordSize + 4);
        if (wideAddress) *p++ = static_cast<uint8_t>(address >> 16);
        *p++ = static_cast<uint8_t>(address >> 8);
        *p++ = static_cast<uint8_t>(address);
        *p++ = static_cast<uint8_t>(m_recordSize);
        contents.Bytes(record, p);
        at += recordBytes;
        if (!keepImage && at >= kWriteChunk) {
            if (!file.Write(out.data(), at)) return false;
            at = 0;
        }
    }
    return file.Write(out.data(), at);
}

bool ImageWriter::Refuse(const char* message, const char* fileName, const std::string& dir)
{
    std::error_code error;
    const std::string folder = dir.empty() ? std::filesystem::current_path(error).string() : dir;
    m_messenger.ShowWithDetail(message,
                               std::string(fileName) + " could not be written in the folder " + folder +
                                   ". Check that the folder exists, that you may write in it and that the disk "
                                   "has room, then open the firmware file again.",
                               MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool ImageWriter::WriteFiles(const std::string& dir, bool keepImage, std::vector<uint8_t>& image)
{
    image.clear();
    // Both files are written out in full before either replaces its old file.
    AtomicFileWriter listing, imageFile;
    if (!listing.Open(WorkFilePath(dir, kListingFileName))) return Refuse(kListingWriteErrorMessage, kListingFileName, dir);
    if (!imageFile.Open(WorkFilePath(dir, kImageFileName))) return Refuse(kImageWriteErrorMessage, kImageFileName, dir);

    // The image is made beside the listing, each going to the disk as it is written and synced
    // by the thread that wrote it, so that the two syncs wait for the disk at the same time: the
    // two share nothing but the byte list and the records, which neither changes.
    bool imageWritten = false;
    std::exception_ptr imageFailure;
    auto writeImage = [&] {
        try {
            RecordContents contents(m_bytes, m_recordSize);
            imageWritten = WriteImage(imageFile, keepImage, image, contents) && imageFile.Finish();
        } catch (...) {
            imageFailure = std::current_exception();
        }
    };
    std::thread beside;
    try {
        beside = std::thread(writeImage);
    } catch (const std::system_error&) {
        writeImage();  // no thread to be had: one after the other
    }
    // The listing's lines have one length: its second half is written beside the first, each
    // at its place in the file.
    const std::size_t half = m_records.size() >= kListingSplit ? m_records.size() / 2 : m_records.size();
    bool secondHalfWritten = true;
    std::exception_ptr secondHalfFailure;
    auto writeSecondHalf = [&] {
        try {
            RecordContents contents(m_bytes, m_recordSize);
            secondHalfWritten = WriteListing(listing, half, m_records.size(), contents);
        } catch (...) {
            secondHalfFailure = std::current_exception();
        }
    };
    std::thread secondHalf;
    bool listingWritten = false;
    try {
        if (half < m_records.size()) {
            try {
                secondHalf = std::thread(writeSecondHalf);
            } catch (const std::system_error&) {
                writeSecondHalf();
            }
        }
        listingWritten = WriteListing(listing, 0, half, m_contents);
    } catch (...) {
        if (secondHalf.joinable()) secondHalf.join();
        if (beside.joinable()) beside.join();
        throw;
    }
    if (secondHalf.joinable()) secondHalf.join();
    listingWritten = listingWritten && secondHalfWritten && !secondHalfFailure && listing.Finish();
    if (beside.joinable()) beside.join();
    if (secondHalfFailure) std::rethrow_exception(secondHalfFailure);
    if (imageFailure) std::rethrow_exception(imageFailure);
    if (!listingWritten) {
        image.clear();
        return Refuse(kListingWriteErrorMessage, kListingFileName, dir);
    }
    if (!imageWritten) {
        image.clear();
        return Refuse(kImageWriteErrorMessage, kImageFileName, dir);
    }
    switch (CommitPair(listing, imageFile)) {
    case PairCommit::Ok: return true;
    case PairCommit::FirstFailed: image.clear(); return Refuse(kListingWriteErrorMessage, kListingFileName, dir);
    case PairCommit::SecondFailed: break;
    }
    image.clear();
    return Refuse(kImageWriteErrorMessage, kImageFileName, dir);
}
