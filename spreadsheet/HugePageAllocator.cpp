/*
 * Serves requests of 8 MiB or more with blocks aligned and rounded up to 2 MiB and marked for huge
 * pages; smaller requests use malloc. Both kinds are returned through free, so freeLarge does not
 * need the size.
 */
#include "spreadsheet/HugePageAllocator.h"

#include "platform/Memory.h"

#include <cstdlib>

namespace spreadsheet
{

namespace
{
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLargeFrom = std::size_t(8) << 20;
} // namespace

void* allocateLarge(std::size_t bytes)
{
    if (bytes < kLargeFrom) {
        // A zero-byte request asks for one byte, so a null result always means failure.
        if (void* p = std::malloc(bytes ? bytes : 1))
            return p;
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    platform::AdviseHugePages(p, rounded); // a hint: without huge pages the block still works
    return p;
}

void freeLarge(void* p, std::size_t) noexcept
{
    std::free(p);
}

} // namespace spreadsheet
