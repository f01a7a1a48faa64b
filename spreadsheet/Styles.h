#pragma once

#include "spreadsheet/NumberFormat.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace spreadsheet
{

// The number format of every cell style (cellXfs) of a package.
class Styles
{
public:
    Styles();
    // Throws XmlError when the part is malformed.
    explicit Styles(std::string_view xml);

    const NumberFormat& format(std::size_t styleIndex) const
    {
        return styleIndex < m_formats.size() ? *m_formats[styleIndex] : *m_general;
    }

private:
    const NumberFormat* formatById(int id, const std::map<int, std::string>& custom);

    std::shared_ptr<NumberFormat> m_general;
    std::map<int, std::shared_ptr<NumberFormat>> m_byId;
    std::vector<const NumberFormat*> m_formats;
};

} // namespace spreadsheet
