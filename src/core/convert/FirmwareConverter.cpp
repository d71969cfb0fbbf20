/*
 * Turns a firmware file into transfer records and, given an output directory, writes the image
 * files; without one it only checks. Convert and Check reset the result, then Run reads the file
 * with a FirmwareChecker as the reader's line sink, packs the bytes, lets LoaderOrder arrange the
 * records, and either hands back findings and record addresses or writes the files while the
 * checker finishes on a second thread. Any exception leaving Run becomes a failure through Fail,
 * with FailureMessage naming it.
 */
#include "convert/FirmwareConverter.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "base/OperatorTexts.h"
#include "base/WorkFiles.h"
#include "convert/FirmwareBytes.h"
#include "convert/ImageWriter.h"
#include "convert/LoaderOrder.h"
#include "convert/RecordLayout.h"
#include "convert/RecordPacker.h"
#include "convert/TransferRecord.h"

FirmwareConverter::FirmwareConverter(const ModelProfile& profile, Messenger& messenger)
    : m_profile(profile), m_messenger(messenger)
{
}

// An empty string means the layout is accepted; with 128-byte records a ROMTAIL of 0x1FFFF, for
// instance, is refused.
std::string FirmwareConverter::RecordLayoutRefusal(const ModelProfile& profile)
{
    const int32_t size = profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size)) return UnsupportedRecordSizeMessage(size);
    if (size == 128 && (profile.ROMTAIL > 0xFFFF || profile.IAPMARK > 0xFFFF))
        return "Record Size Error: 128-byte records need ROMTAIL and IAPMARK up to 0xFFFF !";
    return {};
}

// Drops readiness and any image bytes so a failed run leaves nothing that looks usable, and always
// returns false so callers can return it directly.
bool FirmwareConverter::Fail(ConvertFailure failure, const std::string& message)
{
    m_result.failure = failure;
    m_result.ready = false;
    m_result.imageBytes = {};
    m_messenger.Show(message, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool FirmwareConverter::Convert(const std::string& path, const std::string& outDir)
{
    m_result = ConversionResult{};
    m_result.listingPath = WorkFilePath(outDir, kListingFileName);
    m_result.imagePath = WorkFilePath(outDir, kImageFileName);
    try {
        return Run(path, &outDir);
    } catch (...) {
        return Fail(ConvertFailure::Other, FailureMessage());
    }
}

// Only meaningful inside a catch handler: the bare throw rethrows the exception being handled so
// each kind gets its own message, and outside a handler it would call std::terminate.
std::string FirmwareConverter::FailureMessage()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "Conversion Error: not enough memory !";
    } catch (const std::exception& e) {
        return std::string("Conversion Error: ") + e.what() + " !";
    } catch (...) {
        return "Conversion Error: unexpected failure !";
    }
}

// No output directory, so Run stops after arranging the records and fills findings and record
// addresses instead of writing.
bool FirmwareConverter::Check(const std::string& path)
{
    m_result = ConversionResult{};
    try {
        return Run(path, nullptr);
    } catch (...) {
        return Fail(ConvertFailure::Other, FailureMessage());
    }
}

bool FirmwareConverter::Run(const std::string& path, const std::string* outDir)
{
    // The profile as it stands now serves the whole open.
    const ModelProfile profile = m_profile;
    if (const std::string refusal = RecordLayoutRefusal(profile); !refusal.empty())
        return Fail(ConvertFailure::Refused, refusal);

    FirmwareBytes bytes;
    // The check sees each line as the reader takes it.
    FirmwareChecker checker(profile);
    S19FileReader reader(profile.Uses24BitAddresses(), m_messenger, profile.ROMTAIL);
    reader.SetLineSink(&checker);
    reader.SetBytesSeen(m_fileBytesSeen);
    try {
        // A refusal here shows no message of its own; only the failure kind is set.
        if (!reader.ReadFile(path, bytes)) {
            m_result.failure = ConvertFailure::Refused;
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Only a conversion gives running out of memory while reading its own message; a check
        // rethrows it to Check, whose catch reports it.
        if (outDir == nullptr) throw;
        // A firmware file cut short must not become an image, so this fails the open.
        bytes.Release();
        return Fail(ConvertFailure::Other, kS19FileErrorAMessage);
    }

    std::vector<TransferRecord> records;
    RecordPacker packer(profile.RAWDATASIZE, m_messenger);
    packer.NameOtherWidth(reader.OtherWidth(), profile.Uses24BitAddresses() ? 3 : 2, profile.ROMTAIL);
    if (!packer.Pack(bytes, records)) {
        m_result.failure = ConvertFailure::Refused;
        return false;
    }
    // Arrange reorders the records in place; a check passes its answer to Finish, a conversion
    // warns when the mark is not in place and leaves the result not ready.
    const bool markInPlace = LoaderOrder(profile).Arrange(records);
    if (outDir == nullptr) {
        m_result.findings = checker.Finish(records, markInPlace);
        m_result.recordAddresses.reserve(records.size());
        for (const TransferRecord& r : records)
            m_result.recordAddresses.push_back(r.address);
        return true;
    }
    if (!markInPlace)
        m_messenger.Show(kCheckProtectAddressMessage, MsgIcon::Warning, MsgButtons::Ok);

    // The check's last step reads the records and the byte list as the writers do and changes
    // neither: it runs beside them, and the files go to the disk without waiting for it.
    std::exception_ptr checkFailure;
    // The exception is kept rather than thrown because one leaving a thread function would
    // terminate the program; it is rethrown after the join.
    auto finishCheck = [&] {
        try {
            m_result.findings = checker.Finish(records, markInPlace);
        } catch (...) {
            checkFailure = std::current_exception();
        }
    };
    std::thread beside;
    try {
        beside = std::thread(finishCheck);
    } catch (const std::system_error&) {
        finishCheck();  // no thread to be had: one after the other
    }
    bool written = false;
    try {
        written = ImageWriter(bytes, records, profile.RAWDATASIZE, m_messenger)
                      .WriteFiles(*outDir, m_keepImageBytes, m_result.imageBytes);
    } catch (...) {
        // Joined before rethrowing since destroying a joinable std::thread terminates, and the
        // checker still reads records and bytes that unwinding would destroy.
        if (beside.joinable()) beside.join();
        throw;
    }
    if (beside.joinable()) beside.join();
    // A checker failure is rethrown before the write result is looked at, so it wins over a failed
    // write.
    if (checkFailure) std::rethrow_exception(checkFailure);
    if (!written) {
        m_result.failure = ConvertFailure::Write;
        return false;
    }
    m_result.ready = markInPlace;
    m_result.records = records.size();
    // Each record spans RAWDATASIZE bytes: with 64, records at 0x8040 and 0x8000 give firstAddress
    // 0x8000 and lastAddress 0x807F.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int32_t first = records[i].address, last = first + profile.RAWDATASIZE - 1;
        m_result.firstAddress = i == 0 ? first : std::min(m_result.firstAddress, first);
        m_result.lastAddress = i == 0 ? last : std::max(m_result.lastAddress, last);
    }
    return true;
}
