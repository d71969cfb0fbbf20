/*
 * Works out offline what a programming run of an image will do, and words the results.
 * PlanTransfer cuts the image into whole records, applies the transfer's own skip rule to each,
 * and adds up frame and answer bytes for the records that are sent. It also counts the end frame
 * and the flash command exchange, then turns the byte totals into line time. SkipRulesFinding
 * tallies skip reasons, from a plan or from bare addresses, into a SkipTally, and FindingOf
 * decides from that tally whether Send must be held back. KeptOffText and RecordCountText give the
 * one shared wording of sent and kept-off counts.
 */
#include "protocol/TransferPlan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/CountOf.h"

#include "base/CountOf.h"

namespace {

// An empty range (count 0) counts as filler, since all_of is true on no elements.
bool IsFiller(const uint8_t* data, int count)
{
    return std::all_of(data, data + count, [](uint8_t b) { return b == 0xFF; });
}

// Records kept off the wire, by reason, in the order of SkipReason.
struct SkipTally {
    int32_t sent = 0;
    // Indexed by the reason's enumerator value; Add never writes the slot that None would use,
    // because None goes to sent.
    std::array<int32_t, 5> skipped{};

    void Add(SkipReason reason)
    {
        if (reason == SkipReason::None)
            ++sent;
        else
            ++skipped[static_cast<std::size_t>(reason)];
    }
};

// Reasons are listed in enumerator order under their short names, for example "protect-zone 1,
// int-range 136". When nothing is sent the text says "every one of the image's" records; otherwise
// it gives the skipped count out of the total.
std::optional<FirmwareFinding> FindingOf(const SkipTally& tally)
{
    int32_t skipped = 0;
    std::string reasons;
    for (std::size_t i = 0; i < tally.skipped.size(); ++i) {
        if (tally.skipped[i] == 0) continue;
        skipped += tally.skipped[i];
        reasons += (reasons.empty() ? "" : ", ") + std::string(SkipReasonName(static_cast<SkipReason>(i))) + " " +
            std::to_string(tally.skipped[i]);
    }
    // A tie sends as many as it keeps, so it makes no finding: with 2 sent and 2 skipped the
    // result is empty. An empty tally (0 and 0) is empty as well.
    if (skipped <= tally.sent) return std::nullopt;
    const int32_t total = skipped + tally.sent;
    std::string text = "the skip rules keep " +
        (tally.sent == 0 ? "every one of the image's " + CountOf(total, "record", "records")
                         : std::to_string(skipped) + " of the image's " + CountOf(total, "record", "records")) +
        " off the wire (" + reasons +
        "), so the unit would not get its firmware: check INTSTART, INTEND, "
        "IAPSTART and IAPEND";
    return FirmwareFinding{FirmwareFinding::MostlySkipped, 0, -1, std::move(text)};
}

}  // namespace

// A 1030-byte image with 100-byte records gives 10 records and 30 trailing bytes. Every whole
// record is listed, skipped or not, so a record's index is also its position in plan.records.
TransferPlan PlanTransfer(const ModelProfile& profile, const std::vector<uint8_t>& image, int protectZone)
{
    TransferPlan plan;
    const int32_t size = RecordSize(profile.RAWDATASIZE);
    // 128-byte records are answered with an echo of their data rather than a short answer, and
    // they carry their address and data at other offsets.
    const bool echo = profile.RAWDATASIZE == 128;
    const auto count = static_cast<int32_t>(image.size() / static_cast<std::size_t>(size));
    plan.records.reserve(static_cast<std::size_t>(count));
    const int32_t answer = AnswerLength(profile.RAWDATASIZE);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = image.data() + static_cast<std::ptrdiff_t>(i) * size;
        PlannedRecord p;
        p.index = i;
        // In echo form the address is big-endian in bytes 1 and 2.
        p.address = echo ? (r[1] << 8 | r[2]) : RecordAddress(r);
        const int dataOffset = echo ? kEchoDataOffset : 5;
        p.filler = IsFiller(r + dataOffset, profile.RAWDATASIZE);
        // The same rule the running transfer applies, so a skipped record keeps bytesOut and
        // bytesIn at 0 and adds nothing to the totals.
        p.skip = RecordSkipReason(profile, protectZone, r);
        if (p.skip == SkipReason::None) {
            p.bytesOut = static_cast<int32_t>(BuildRecordFrame(profile, r).size());
            p.bytesIn = answer;
            plan.programBytesOut += p.bytesOut;
            plan.programBytesIn += p.bytesIn;
            ++plan.recordsSent;
        } else {
            ++plan.recordsSkipped;
        }
        plan.records.push_back(p);
    }
    plan.trailingBytes = static_cast<int32_t>(image.size() % static_cast<std::size_t>(size));
    // The end frame is counted even when every record is skipped, because the run still ends with
    // it.
    plan.programBytesOut += static_cast<int64_t>(BuildEndFrame(profile).size());
    plan.commandBytesOut = static_cast<int64_t>(BuildFlashCommand(profile).size());
    plan.commandBytesIn = ReadyAnswerLength(profile.RAWDATASIZE);

    const double commandBaud = CommandLineSettings(profile).baud;
    const double programBaud = ProgramLineSettings(profile).baud;
    // Each direction is timed at its own baud rate. For example, 1000 program bytes at 9600 baud
    // take 1000 × 10 / 9600 ≈ 1.04 s.
    plan.seconds = static_cast<double>(plan.commandBytesOut + plan.commandBytesIn) * 10.0 / commandBaud +
        static_cast<double>(plan.programBytesOut + plan.programBytesIn) * 10.0 / programBaud;
    return plan;
}

// These long words are what KeptOffText prints. None, and any value the switch does not name, give
// "".
const char* SkipReasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::LoaderProfile: return "loader region, protected by the profile";
    case SkipReason::ProtectZone: return "loader region, protect zone on";
    case SkipReason::IntRange: return "INT range";
    case SkipReason::Trailing: return "after the last whole record";
    case SkipReason::None: break;
    }
    return "";
}

// These short names are what FindingOf lists in its reasons.
const char* SkipReasonName(SkipReason reason)
{
    switch (reason) {
    case SkipReason::LoaderProfile: return "loader-protect";
    case SkipReason::ProtectZone: return "protect-zone";
    case SkipReason::IntRange: return "int-range";
    case SkipReason::Trailing: return "trailing";
    case SkipReason::None: break;
    }
    return "";
}

std::optional<FirmwareFinding> SkipRulesFinding(const TransferPlan& plan)
{
    SkipTally tally;
    for (const PlannedRecord& r : plan.records)
        tally.Add(r.skip);
    return FindingOf(tally);
}

// Uses AddressSkipReason, so only record addresses are needed and no image bytes.
std::optional<FirmwareFinding> SkipRulesFinding(const ModelProfile& profile, int protectZone,
                                                const std::vector<int32_t>& addresses)
{
    SkipTally tally;
    for (const int32_t address : addresses)
        tally.Add(AddressSkipReason(profile, protectZone, address));
    return FindingOf(tally);
}

// Counts only the four reasons in kOrder and prints them in that order, whatever the input order;
// None entries are ignored. {IntRange, ProtectZone, ProtectZone} gives "3 kept off: 2 loader
// region, protect zone on; 1 INT range".
std::string KeptOffText(const std::vector<SkipReason>& skipped)
{
    constexpr SkipReason kOrder[] = {SkipReason::ProtectZone, SkipReason::LoaderProfile, SkipReason::IntRange,
                                     SkipReason::Trailing};
    int32_t total = 0;
    int32_t counts[std::size(kOrder)] = {};
    for (const SkipReason reason : skipped) {
        for (std::size_t i = 0; i < std::size(kOrder); ++i)
            if (kOrder[i] == reason) {
                ++counts[i];
                ++total;
            }
    }
    // An empty result tells RecordCountText to add no suffix.
    if (total == 0) return {};
    std::string text = std::to_string(total) + " kept off: ";
    bool first = true;
    for (std::size_t i = 0; i < std::size(kOrder); ++i) {
        if (counts[i] == 0) continue;
        if (!first) text += "; ";
        // One reason needs no count of its own: it is the whole.
        if (counts[i] != total) text += std::to_string(counts[i]) + " ";
        text += SkipReasonText(kOrder[i]);
        first = false;
    }
    return text;
}

// With 138 sent and two ProtectZone skips, this gives the CountOf wording of 138 followed by ", 2
// kept off: loader region, protect zone on".
std::string RecordCountText(int32_t sent, const std::vector<SkipReason>& skipped)
{
    std::string text = CountOf(sent, "record", "records");
    const std::string keptOff = KeptOffText(skipped);
    if (!keptOff.empty()) text += ", " + keptOff;
    return text;
}

// The sent count comes from recordsSent and the reasons from the records themselves, so both
// halves describe the same plan.
std::string RecordCountText(const TransferPlan& plan)
{
    std::vector<SkipReason> skipped;
    for (const PlannedRecord& r : plan.records)
        if (r.skip != SkipReason::None) skipped.push_back(r.skip);
    return RecordCountText(plan.recordsSent, skipped);
}
