#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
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

// A block of bytes of a fixed size, left uninitialised: parts are inflated
// straight into it, and zero-filling hundreds of MB first would only touch
// the memory twice.
class LargeBuffer
{
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size)
        : m_data(size ? static_cast<char*>(allocateLarge(size)) : nullptr), m_size(size), m_capacity(size)
    {
    }
    LargeBuffer(LargeBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~LargeBuffer()
    {
        if (m_data)
            freeLarge(m_data, m_capacity);
    }

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    operator std::string_view() const { return std::string_view(m_data, m_size); }
    // Keeps the first size bytes (no reallocation).
    void truncate(std::size_t size)
    {
        if (size < m_size)
            m_size = size;
    }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace spreadsheet
