#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet
{

// A number format code (such as "0.00%", "yyyy-mm-dd", "#,##0;[Red]-#,##0")
// applied to a cell's value to give the text the cell shows. Parts it does
// not know (fractions, locale-specific calendars) fall back to General.
class NumberFormat
{
public:
    explicit NumberFormat(std::string_view code = "General");

    // The code of a built-in format id, or an empty string when the id has
    // none. Ids 27-36 and 50-58 are the Chinese (PRC) built-ins.
    static std::string builtinCode(int id);

    bool isGeneral() const { return m_general; }
    bool isDate() const;
    void appendNumber(std::string& out, double value, bool date1904) const;
    void appendText(std::string& out, std::string_view text) const;

    enum class ItemType {
        Literal,
        Zero,
        Hash,
        Question,
        DecimalPoint,
        Percent,
        Exponent,
        TextAt,
        GeneralWord,
        Year2,
        Year4,
        Month,
        Month2,
        MonthAbbr,
        MonthName,
        MonthLetter,
        Day,
        Day2,
        DayAbbr,
        DayName,
        Hour,
        Hour2,
        Minute,
        Minute2,
        Second,
        Second2,
        AmPm,
        AmPmLetter,
        AmPmChinese,
        ElapsedHours,
        ElapsedMinutes,
        ElapsedSeconds,
        SecondFraction,
        Thousands,
    };

    struct Item {
        ItemType type;
        std::string text; // literal text, or the exponent sign ("+"/"-")
        int width = 0;    // digits of SecondFraction and Exponent, elapsed widths
    };

    struct Section {
        std::vector<Item> items;
        bool isDate = false;
        bool hasDigits = false;
        bool hasText = false;
        bool hasGeneral = false;
        bool grouping = false;
        int scaleCommas = 0;
        int percents = 0;
        bool hasCondition = false;
        std::string conditionOp;
        double conditionValue = 0;
        bool hasAmPm = false;
        bool unsupported = false;
    };

private:
    const Section* pickSection(double value, bool& showMinus) const;
    void appendFixed(std::string& out, const Section& s, double value) const;
    void appendDate(std::string& out, const Section& s, double value, bool date1904) const;

    std::vector<Section> m_sections;
    bool m_general = true;
};

} // namespace spreadsheet
