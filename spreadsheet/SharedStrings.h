#pragma once

#include "spreadsheet/HugePageAllocator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet
{

// The shared string table of a package: plain and rich-text items, as UTF-8.
// Phonetic runs are not part of an item's text.
class SharedStrings
{
public:
    SharedStrings() = default;
    // Throws XmlError when the part is malformed.
    explicit SharedStrings(std::string_view xml);

    std::size_t size() const { return m_spans.size(); }
    bool contains(std::size_t index) const { return index < m_spans.size(); }
    std::string_view at(std::size_t index) const
    {
        const auto& s = m_spans[index];
        return std::string_view(m_text).substr(s.first, s.second);
    }

private:
    LargeString m_text;
    LargeVector<std::pair<std::uint32_t, std::uint32_t>> m_spans;
};

// Replaces the _xHHHH_ escapes of spreadsheet strings by their characters.
void decodeEscapes(std::string& text, std::size_t from = 0);

} // namespace spreadsheet
