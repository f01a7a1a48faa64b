#include "spreadsheet/SheetEditor.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <vector>

using spreadsheet::kMaxRows;
using spreadsheet::SheetData;
using spreadsheet::SheetEditor;

namespace
{

// The rows after deletions as a plain list of physical numbers.
class RowModel
{
public:
    RowModel()
    {
        m_live.reserve(kMaxRows);
        for (std::uint32_t r = 1; r <= kMaxRows; ++r)
            m_live.push_back(r);
    }
    std::uint32_t physical(std::uint32_t logical) const
    {
        return logical >= 1 && logical <= m_live.size() ? m_live[logical - 1] : 0;
    }
    std::uint32_t logical(std::uint32_t physical) const
    {
        return std::uint32_t(std::upper_bound(m_live.begin(), m_live.end(), physical) - m_live.begin());
    }
    void erase(std::uint32_t first, std::uint32_t last)
    {
        if (first > m_live.size())
            return;
        last = std::min<std::uint32_t>(last, std::uint32_t(m_live.size()));
        m_live.erase(m_live.begin() + (first - 1), m_live.begin() + last);
    }

private:
    std::vector<std::uint32_t> m_live;
};

} // namespace

class TestSheetEditor : public QObject
{
    Q_OBJECT

private slots:
    void rowNumbersAfterDeletions_data();
    void rowNumbersAfterDeletions();
    void writtenTexts();
};

void TestSheetEditor::rowNumbersAfterDeletions_data()
{
    QTest::addColumn<int>("pattern");
    QTest::newRow("the export's walk: single rows, row after row") << 0;
    QTest::newRow("blocks of rows") << 1;
    QTest::newRow("anywhere") << 2;
}

// Lookups that keep their last answer give what a plain list of the rows
// left gives, whether the caller walks the rows in order or jumps about.
void TestSheetEditor::rowNumbersAfterDeletions()
{
    QFETCH(int, pattern);
    SheetEditor editor{SheetData()};
    RowModel model;
    QRandomGenerator random(quint32(20240601 + pattern));
    std::uint32_t row = 1;
    for (int step = 0; step < 3000; ++step) {
        // a walk forward (the common case), a short step back, or a jump
        const int move = random.bounded(10);
        if (move < 7)
            row += random.bounded(3);
        else if (move < 9)
            row = row > 100 ? row - random.bounded(100) : 1;
        else
            row = 1 + random.bounded(kMaxRows - 1);
        row = std::clamp<std::uint32_t>(row, 1, kMaxRows - 200000);
        QCOMPARE(editor.physicalRow(row), model.physical(row));
        const std::uint32_t physical = model.physical(row);
        QCOMPARE(editor.logicalRow(physical), row);
        QCOMPARE(editor.logicalRow(physical + 1), model.logical(physical + 1));
        QVERIFY(!editor.isDeleted(physical));
        if (random.bounded(3) == 0) {
            const std::uint32_t count = pattern == 0   ? 1
                                        : pattern == 1 ? 1 + random.bounded(300)
                                                       : 1 + random.bounded(5);
            const std::uint32_t first = pattern == 2 ? 1 + random.bounded(row + 1000) : row;
            editor.deleteRows(first, first + count - 1);
            model.erase(first, first + count - 1);
            QVERIFY(editor.isDeleted(physical) == (first <= row && row <= first + count - 1));
        }
    }
    // and the last rows of the sheet
    const std::uint32_t left = model.logical(kMaxRows);
    QCOMPARE(editor.physicalRow(left), model.physical(left));
    QCOMPARE(editor.physicalRow(left + 1), 0u);
    QCOMPARE(editor.logicalRow(kMaxRows), left);
}

// The same few texts written into many cells, mixed with others, read back
// as the newest text of each cell.
void TestSheetEditor::writtenTexts()
{
    SheetEditor editor{SheetData()};
    const std::vector<std::string> pool = {"广东", "深圳", "中国移动", "全球通", "", " x ", "a", "ab", "b"};
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> model;
    QRandomGenerator random(7);
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t row = 1 + random.bounded(500);
        const std::uint32_t column = 1 + random.bounded(8);
        std::string text = pool[random.bounded(int(pool.size()))];
        if (random.bounded(20) == 0)
            text += std::to_string(step); // a text seen once
        editor.setText(row, column, text);
        model[{row, column}] = text;
    }
    for (const auto& [cell, text] : model) {
        std::string out;
        editor.appendText(out, cell.first, cell.second);
        QCOMPARE(out, text);
    }
}

QTEST_GUILESS_MAIN(TestSheetEditor)
#include "tst_sheet_editor.moc"
