#pragma once
// What the conversion of a firmware file takes without refusing it, though it rarely means
// well: checksums that do not add up, digits that are not hexadecimal, data where the profile
// says none belongs or that is never sent, records that fill into the loader region or the
// INT range, addresses given twice, lines never read, lines of another address width than the
// profile's, and the profile's own warnings. The file is read and packed by the converter itself, so the
// findings speak of the image it would write; nothing is written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "base/Messenger.h"
#include "convert/S19FileReader.h"
#include "convert/TransferRecord.h"
#include "profile/ModelProfile.h"

struct FirmwareFinding {
    enum Kind : uint8_t {
        Checksum,       // a line's checksum is not that of its bytes
        NotHex,         // digits that are not hexadecimal: the image carries 0x00 (count, address: read as 0)
        OutsideRom,     // data outside ROMHEAD..ROMTAIL
        InLoader,       // data inside the loader region IAPSTART..IAPEND
        InInt,          // data inside the INT range INTSTART..INTEND, whose records are never sent
        NoMark,         // no record at IAPMARK: the image is not ready
        MarkOrder,      // the record at IAPMARK comes after data above it: not ready
        WindowAgain,    // a window's bytes come back later in the file: two records for one window
        AddressTwice,   // an address given twice with different values: the later one is written
        IntoLoader,     // a record starting outside the loader region reaches into it
        IntoInt,        // a record starting outside the INT range reaches into it
        EndReadAsData,  // an S7 line: read as data, reading goes on
        Ignored,        // lines after the line where reading ends
        AddressWidth,   // S1, S2 or S3 lines read with another address width than their type's
        Profile,        // a warning of the profile's load
        Unlisted,       // how many findings more there are than are kept, and how many hold Send back
        MostlySkipped,  // the skip rules keep more records of the image off the wire than they send
    };
    Kind kind;
    long long line = 0;    // 0: not one line's
    int32_t address = -1;  // -1: no address
    std::string text;      // the finding in words, its line or address first
    // Data outside ROM that the skip rules keep off the wire anyway (a vector table in the INT
    // range, bytes in a loader region the profile protects) or the record at the loader mark:
    // shown, but it does not hold Send back. Findings not listed of which none holds Send back
    // are told the same way.
    bool neverSent = false;
};

// A short name for scripts: "checksum", "not-hex", "outside-rom", ...
const char* FindingName(FirmwareFinding::Kind kind);

// Whether a finding of this kind holds Send back: the device would receive something other than
// the intact firmware (a damaged line, bytes at addresses the file does not mean, lines never
// read). Data where the loader never writes it, a window given again and the mark order (which
// already keeps the image from being ready) are shown only.
bool HoldsSendBack(FirmwareFinding::Kind kind);
// The same for one finding: outside-ROM data that is never sent does not hold Send back.
bool HoldsSendBack(const FirmwareFinding& finding);
// The findings of `findings` that hold Send back, in their order.
std::vector<FirmwareFinding> SendHoldingFindings(const std::vector<FirmwareFinding>& findings);

// What a run does with findings that hold Send back.
enum class SendHoldBack : uint8_t {
    Refuse,  // tells them and does not send
    Ask,     // lists them and asks whether to send all the same, No being the default
    Force,   // tells them and sends all the same
};

// The firmware check's word at the start of a run, before anything reaches the device: true
// when the run may go on. Without findings that hold Send back it says nothing.
bool FirmwareCheckLetsSend(const std::vector<FirmwareFinding>& findings, SendHoldBack mode, Messenger& messenger);

// Finds what the reader takes of a firmware file as it reads it: set as the reader's line sink,
// then given the image's records once they are packed and ordered. It works on the lines as the
// reader decoded them and allocates nothing for a line on the usual path: lines that go back
// below the end of an earlier line, and findings, are the only things it keeps per line.
class FirmwareChecker final : public S19LineSink {
public:
    // Findings kept in memory, beyond the profile's warnings; the ones past it are counted and
    // told in one finding of their own (FirmwareFinding::Unlisted).
    static constexpr std::size_t kKeptFindings = 10000;

    explicit FirmwareChecker(const ModelProfile& profile);
    ~FirmwareChecker() override;
    FirmwareChecker(const FirmwareChecker&) = delete;
    FirmwareChecker& operator=(const FirmwareChecker&) = delete;

    void Line(const S19Line& line, int addressBytes, const FirmwareBytes& bytes) override;
    void LineAfterEnd(const S19Line& line) override;

    // The findings, once the records of the byte list the reader filled are packed and
    // ordered (`markInPlace`: LoaderOrder found the mark in place): the profile's warnings
    // first, then by line, then the ones of no line.
    std::vector<FirmwareFinding> Finish(const std::vector<TransferRecord>& records, bool markInPlace);

private:
    struct State;
    struct LineBytes;
    // A finding, its text made by `text()` only when the finding is kept.
    template <class Text>
    void Add(FirmwareFinding::Kind kind, long long line, int64_t address, Text&& text, bool neverSent = false);
    void Trim(std::size_t keep);
    void Digits(const S19Line& line, int addressBytes);
    void DecodedDigits(const S19Line& line);
    void Ranges(const LineBytes& bytes);
    void GivenBefore(const LineBytes& bytes);
    void CompareWithForward(const LineBytes& bytes, int64_t from, int64_t to);
    void Compare(const LineBytes& later, const LineBytes& earlier);
    void AfterEnd();
    void Widths();
    void Records(const std::vector<TransferRecord>& records, bool markInPlace);
    long long LineOfByte(uint64_t index) const;

    const ModelProfile& m_profile;
    std::unique_ptr<State> m_state;
    std::vector<FirmwareFinding> m_findings;
    // Once findings were dropped, only those that sort before this line key are kept.
    bool m_trimmed = false;
    long long m_keepBelow = 0;
    std::size_t m_unlisted = 0, m_unlistedHolding = 0;
};

struct FirmwareCheck {
    bool refused = false;  // the conversion refuses the profile's layout or the file (told as it tells it)
    // The profile's warnings first, then by line, then the ones of no line.
    std::vector<FirmwareFinding> findings;
    // The address of every record the image would hold, in sending order.
    std::vector<int32_t> recordAddresses;
};

// `text` is the firmware file's content. Refusals are shown through `messenger` with the
// converter's own messages; findings are not messages.
FirmwareCheck CheckFirmwareText(const ModelProfile& profile, std::string_view text, Messenger& messenger);
// The same for the file at `path`, read, checked and packed by the very pass that converts it
// (and refused as it refuses it), a buffer at a time; nothing is written. Nothing escapes: an
// unexpected failure is a refusal with a message.
FirmwareCheck CheckFirmware(const ModelProfile& profile, const std::string& path, Messenger& messenger);
