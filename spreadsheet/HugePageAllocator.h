#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace spreadsheet
{

void* allocateLarge(std::size_t bytes);
void freeLarge(void* p, std::size_t bytes) noexcept;

// An allocator that backs big blocks (a sheet's XML, its cell records) with
// transparent huge pages where the system offers them on request. Touching
// hundreds of MB in 4 KiB pages costs more in page faults than parsing them
// (measured: 3.3 s against 1.9 s for the million-row text export).
template <typename T> struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <typename U> bool operator==(const HugePageAllocator<U>&) const { return true; }
};

using LargeString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;
template <typename T> using LargeVector = std::vector<T, HugePageAllocator<T>>;

} // namespace spreadsheet
