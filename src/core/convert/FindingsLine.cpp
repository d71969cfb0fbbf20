/*
 * Summarises a finding list for the Send decision, counting findings that hold Send back apart
 * from notes. Profile findings are left out, and the Unlisted row only marks that findings beyond
 * those kept exist.
 */
#include "convert/FindingsLine.h"

#include "base/CountOf.h"

namespace {

bool Counted(const FirmwareFinding& f) { return f.kind != FirmwareFinding::Profile && f.kind != FirmwareFinding::Unlisted; }

}  // namespace

int HoldingFindingCount(const std::vector<FirmwareFinding>& findings)
{
    int holding = 0;
    for (const FirmwareFinding& f : findings)
        if (f.kind != FirmwareFinding::Profile && HoldsSendBack(f)) ++holding;
    return holding;
}

std::string FindingsLine(const std::vector<FirmwareFinding>& findings)
{
    int holding = 0, notes = 0;
    bool more = false;
    for (const FirmwareFinding& f : findings) {
        if (f.kind == FirmwareFinding::Unlisted) more = true;
        if (!Counted(f)) continue;
        (HoldsSendBack(f) ? holding : notes) += 1;
    }
    // Findings beyond those kept: their count is in their own row of the list.
    const std::string andMore = more ? " and more" : "";
    if (holding == 0 && notes == 0) return more ? "findings not listed, none holds Send back" : "";
    // HoldingFindingCount also counts the Unlisted row when that row holds Send back, so a total
    // above `holding` means the unlisted findings hold it back.
    const bool moreHold = more && HoldingFindingCount(findings) > holding;
    if (holding == 0 && !moreHold) return CountOf(notes, "note", "notes") + andMore + ", none holds Send back";
    std::string line = holding > 0 ? CountOf(holding, "finding holds", "findings hold") + " Send back"
                                   : std::string("findings not listed hold Send back");
    if (notes > 0) line += ", " + CountOf(notes, "note does not", "notes do not");
    if (moreHold && holding > 0) line += "; more not listed hold it back too";
    return line;
}
