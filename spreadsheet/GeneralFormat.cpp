/*
 * Converts between numbers and the text the General format shows. parseNumber trims spaces and
 * tabs, allows one leading '+', and rejects trailing text and infinities. appendGeneral prints
 * integers below 1e15 exactly and rounds other values to 15 significant digits.
 * appendGeneralFromText copies short plain integers unchanged and passes other text through both
 * functions, or copies it when it is not a number.
 */
#include "spreadsheet/GeneralFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace spreadsheet
{

bool parseNumber(std::string_view text, double& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: for "12abc", from_chars reads 12 but the pointer check
    // fails.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

void appendGeneral(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "#NUM!";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    const double magnitude = std::fabs(value);
    // Integral values under 1e15 fit a long long and print without rounding: 123456789012345 stays
    // as it is.
    if (magnitude < 1e15 && value == std::trunc(value)) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        out.append(buffer, r.ptr);
        return;
    }
    // Round to 15 significant digits first; the exponent of the rounded value
    // decides between fixed and scientific notation.
    char buffer[64];
    // %.14e keeps 15 significant digits: 0.1+0.2 gives 3.00000000000000e-01, so digits becomes "3"
    // and exponent -1, and the value prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    std::string_view sci(buffer);
    const auto e = sci.find('e');
    const int exponent = std::atoi(buffer + e + 1);
    std::string mantissa(sci.substr(0, e)); // "-d.dddddddddddddd"
    const bool negative = mantissa[0] == '-';
    std::string digits;
    for (char c : mantissa)
        if (c >= '0' && c <= '9')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (negative)
        out += '-';
    // Scientific notation is used for exponents of 15 or more, below -9, or below -4 when the
    // digits would reach past 15 places. 1.5e-5 gives digits "15" and 2+5=7 places, so it prints
    // as 0.000015; 1e20 prints as 1E+20.
    if (exponent >= 15 || exponent < -9 || (exponent < -4 && int(digits.size()) - exponent > 15)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += exponent < 0 ? '-' : '+';
        const int absExponent = std::abs(exponent);
        if (absExponent < 10)
            out += '0';
        out += std::to_string(absExponent);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
        return;
    }
    // A positive exponent e means e+1 integer digits: 1234.5 has digits "12345" and exponent 3,
    // giving 1234.5.
    const std::size_t integerDigits = std::size_t(exponent) + 1;
    if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
        return;
    }
    out.append(digits, 0, integerDigits);
    out += '.';
    out.append(digits, integerDigits);
}

void appendGeneralFromText(std::string& out, std::string_view stored)
{
    // Plain integers of up to 15 digits print as they are stored.
    std::size_t i = 0;
    if (!stored.empty() && stored[0] == '-')
        i = 1;
    const std::size_t digitCount = stored.size() - i;
    // A leading zero is allowed only for "0" itself, so "007" goes through parseNumber and prints
    // as 7.
    if (digitCount >= 1 && digitCount <= 15 && (stored[i] != '0' || digitCount == 1)) {
        bool plain = true;
        for (std::size_t k = i; k < stored.size(); ++k) {
            if (stored[k] < '0' || stored[k] > '9') {
                plain = false;
                break;
            }
        }
        if (plain) {
            // "-0" passes the digit check and is printed as 0.
            if (i == 1 && stored == "-0")
                out += '0';
            else
                out.append(stored);
            return;
        }
    }
    double value;
    if (parseNumber(stored, value))
        appendGeneral(out, value);
    else
        out.append(stored);
}

} // namespace spreadsheet
