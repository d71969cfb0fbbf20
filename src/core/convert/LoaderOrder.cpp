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
    const std::size_t count = records.size();

    // The mark search stops at the record at IAPMARK, or at the first one above it; the record
    // where it stops goes last.
    std::size_t stop = 0;
    while (stop < count && records[stop].address < mark)
        ++stop;
    const bool markInPlace = stop < count && records[stop].address == mark;
    const bool moves = stop < count;
    auto sent = [&](std::size_t k) -> const TransferRecord& {  // the k-th record in sending order
        if (!moves || k < stop) return records[k];
        return k + 1 < count ? records[k + 1] : records[stop];
    };

    // The page walk, in sending order. For its first step the record that followed the moved
    // one at its old place stands in for the previous record.
    int32_t pageLimit = m_profile.ROMHEAD;
    std::optional<int32_t> previous;
    if (stop + 1 < count) previous = records[stop + 1].address;
    std::vector<int32_t> fillers;
    for (std::size_t k = 0; k < count; ++k) {
        const int32_t address = sent(k).address;
        if (previous && pages.IsStart(*previous)) pageLimit = pages.Next(*previous);
        if (address > pageLimit && !pages.IsStart(address)) {
            fillers.push_back(pages.Start(address));
            pageLimit = pages.Next(fillers.back());
        }
        previous = address;
        if (address >= m_profile.IAPSTART) break;
    }
    fillers.push_back(pages.Start(mark));

    // Every record to its place: the fillers first, the one found last first, then the records
    // in sending order. With a single filler the records after the moved one stay where they are.
    const std::size_t added = fillers.size();
    const TransferRecord last = moves ? records[stop] : TransferRecord{};
    records.resize(count + added);
    const auto at = [&](std::size_t i) { return records.begin() + static_cast<std::ptrdiff_t>(i); };
    if (moves) {
        if (added != 1) std::move_backward(at(stop + 1), at(count), at(count + added - 1));
        std::move_backward(at(0), at(stop), at(stop + added));
        records.back() = last;
    } else {
        std::move_backward(at(0), at(count), at(count + added));
    }
    for (std::size_t k = 0; k < added; ++k)
        records[k] = TransferRecord::Filler(fillers[added - 1 - k]);
    return markInPlace;
}
