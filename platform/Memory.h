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

// Sets this process's heap up for one big job that fills and frees hundreds
// of MB stage after stage: every allocation comes from one heap that is never
// handed back to the system, so a later stage reuses the pages an earlier
// one freed, and the first `expected` bytes of the heap are asked for in
// huge pages. Touching memory a 4 KiB page at a time costs more than the
// job's own work on a million-row file (measured: ~4 s per GiB of page
// faults on this kind of virtual machine, against ~2 s in 2 MiB pages and
// nothing for pages used again). Call once, before the job allocates.
void PrepareHeapForJob(std::size_t expected);

} // namespace platform
