#pragma once

#include <string>
#include <string_view>

namespace spreadsheet
{

// A number as the General format shows it: up to 15 significant digits,
// integers without a decimal point, scientific notation for very large and
// very small magnitudes.
void appendGeneral(std::string& out, double value);

// The number text stored in a sheet (such as "13812345678" or "1.5E-3"),
// formatted as General; takes a fast path for plain integers.
void appendGeneralFromText(std::string& out, std::string_view stored);

bool parseNumber(std::string_view text, double& value);

} // namespace spreadsheet
