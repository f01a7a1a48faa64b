#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>

namespace platform
{

void PrepareHeapForJob(std::size_t expected)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // One arena for all threads, big blocks from the heap rather than
    // mappings of their own, and nothing trimmed off its top: freed memory
    // stays with the process for the next stage.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    mallopt(M_TOP_PAD, int(64 * hugePage));
    if (expected < hugePage)
        return;
    // Grows the heap by `expected` untouched bytes and marks them; freed,
    // they stay the heap's top, from which later allocations are cut.
    void* block = std::malloc(expected);
    if (!block)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + expected) & ~(hugePage - 1);
    if (end > begin)
        AdviseHugePages(reinterpret_cast<void*>(begin), end - begin);
    std::free(block);
}

} // namespace platform
