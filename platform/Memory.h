#pragma once

#include <cstddef>
#include <sys/mman.h>

namespace platform
{

// Asks the system to back [address, address + length) with transparent huge
// pages (madvise MADV_HUGEPAGE). Only a hint: where the system does not offer
// them, the memory works as before. Returns madvise's result.
inline int AdviseHugePages(void* address, std::size_t length)
{
    return madvise(address, length, MADV_HUGEPAGE);
}

} // namespace platform
