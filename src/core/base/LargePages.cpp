#include "base/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseLargePages(const void* data, std::size_t bytes)
{
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    // Below a few large pages the waste of a part-filled one outweighs the faults it saves.
    if (data == nullptr || bytes < 2 * kLargePage) return;
    char* const start = static_cast<char*>(const_cast<void*>(data));
    const std::size_t skip = (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
    const std::size_t length = (bytes - skip) / kLargePage * kLargePage;
    if (length > 0) ::madvise(start + skip, length, MADV_HUGEPAGE);
}
