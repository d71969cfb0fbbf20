#include "convert/LoaderOrder.h"

#include <algorithm>
#include <optional>

namespace {

// Page arithmetic with the mask PAGESIZE - 1, in 32-bit two's complement, so that it is
// defined for every page size. The initial profile has PAGESIZE 0: then only address 0 starts
// a page, every page start is 0, and the page limit is the previous record itself.
struct Pages {
    explicit Pages(int32_t pageSize)
        : size(static_cast<uint32_t>(pageSize)), mask(static_cast<uint32_t>(pageSize) - 1u)
    {
    }
    bool IsStart(int32_t a) const { return (static_cast<uint32_t>(a) & mask) == 0; }
    int32_t Start(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) & ~mask); }
    int32_t Next(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) + size); }
    uint32_t size, mask;
};

}  // namespace

LoaderOrder::LoaderOrder(const ModelProfile& profile) : m_profile(profile) {}

bool LoaderOrder::Arrange(std::vector<TransferRecord>& records) const
{
    const int32_t mark = m_profile.IAPMARK;
    const Pages pages(m_profile.PAGESIZE);

    // The mark search stops at the record at IAPMARK, or at the first one above it.
    std::size_t stop = 0;
    while (stop < records.size() && records[stop].address < mark)
        ++stop;
    const bool markInPlace = stop < records.size() && records[stop].address == mark;
    // The record where the search stopped goes last.
    if (stop < records.size()) {
        const auto at = records.begin() + static_cast<std::ptrdiff_t>(stop);
        std::rotate(at, at + 1, records.end());
    }

    // The page walk, in sending order. For its first step the record that followed the moved
    // one at its old place stands in for the previous record.
    int32_t pageLimit = m_profile.ROMHEAD;
    std::optional<int32_t> previous;
    if (stop + 1 < records.size()) previous = records[stop].address;
    std::vector<int32_t> fillers;
    for (const TransferRecord& record : records) {
        const int32_t address = record.address;
        if (previous && pages.IsStart(*previous)) pageLimit = pages.Next(*previous);
        if (address > pageLimit && !pages.IsStart(address)) {
            fillers.push_back(pages.Start(address));
            pageLimit = pages.Next(fillers.back());
        }
        previous = address;
        if (address >= m_profile.IAPSTART) break;
    }
    fillers.push_back(pages.Start(mark));

    records.insert(records.begin(), fillers.size(), TransferRecord{});
    for (std::size_t k = 0; k < fillers.size(); ++k)
        records[k] = TransferRecord::Filler(fillers[fillers.size() - 1 - k]);
    return markInPlace;
}
