/*
 * Runs the export's call sequence against any spreadsheet::Application and supplies the fixed job
 * and expected sheet for the test workbook. It also has helpers that turn a text-saved sheet into
 * rows of cells. runExport walks the number column: a number listed in job.repeats keeps only its
 * first row. An 11-character number with an entry in job.results gets its four strings in the
 * columns after resultColumn. builtinRows and readTextRows let a sheet be compared cell by cell
 * with sourceExportExpectedRows.
 */
#include "ExportScan.h"

#include "spreadsheet/BuiltinApplication.h"

#include <QFile>

using namespace spreadsheet;

void runExport(Application& app, const ExportJob& job)
{
    app.setDisplayAlerts(false);
    Workbook& book = app.WorkBooks().Open(job.source);
    Worksheet& sheet = app.WorkSheets(job.sheet);
    sheet.Activate();
    QSet<QString> marked;
    int row = 1;
    int blanks = 0;
    // Eleven empty number cells in a row end the walk; shorter gaps are stepped over.
    while (blanks <= 10) {
        const QString number = sheet.Cells(row, job.numberColumn).Value().trimmed();
        if (number.isEmpty()) {
            ++blanks;
            ++row;
            continue;
        }
        blanks = 0;
        // Only numbers named in repeats are tracked; any other number may occur on many rows and
        // none of them is deleted.
        if (job.repeats.contains(number)) {
            if (marked.contains(number)) {
                sheet.Rows().item(QStringLiteral("%1:%1").arg(row)).Select();
                app.Selection().Delete();
                continue;
            }
            marked.insert(number);
        }
        // Each result list must hold at least four strings; with the default resultColumn of 4
        // they go to columns 5 to 8.
        if (number.size() == 11 && job.results.contains(number)) {
            const QStringList& result = job.results[number];
            for (int i = 0; i < 4; ++i)
                sheet.Cells(row, job.resultColumn + 1 + i).setValue(result[i]);
        }
        ++row;
    }
    book.Saveas(job.target);
    book.Close();
}

namespace
{

QStringList list(std::initializer_list<const char*> cells)
{
    QStringList result;
    for (const char* c : cells)
        result << QString::fromUtf8(c);
    return result;
}

} // namespace

ExportJob sourceExportJob(const QString& source, const QString& target)
{
    ExportJob job;
    job.source = source;
    job.target = target;
    job.results.insert(QStringLiteral("13800138000"), list({"北京", "北京", "移动", "全球通"}));
    job.results.insert(QStringLiteral("13912345678"), list({"上海", "上海", "移动", "神州行"}));
    job.repeats = {QStringLiteral("13800138000"), QStringLiteral("13912345678")};
    return job;
}

QList<QStringList> sourceExportExpectedRows()
{
    // Rows 4, 5 and 8 repeat an earlier number and go; 1391234567 has ten
    // digits and 15000001111 no result, so they get nothing.
    return {
        list({"姓名", "手机", "日期", "备注", "", "", "", ""}),
        list({"张三", "13800138000", "2024-01-15", "第一行 第二行", "北京", "北京", "移动", "全球通"}),
        list({"李四", "13912345678", "2024-02-29", "12.5", "上海", "上海", "移动", "神州行"}),
        list({"钱七", "1391234567", "", "", "", "", "", ""}),
        list({"孙八", "15000001111", "2023-12-31", "", "", "", "", ""}),
    };
}

QList<QStringList> readTextRows(const QString& path)
{
    // An unreadable file gives no rows. A missing byte-order mark or a stray line break gives a
    // single row naming the problem, so a comparison with expected rows fails showing why.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return {{QStringLiteral("(no UTF-16LE byte-order mark)")}};
    bytes.remove(0, 2);
    // The byte count is halved to UTF-16 units, so an odd last byte is dropped.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QList<QStringList> rows;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        // After splitting on CR LF, any CR or LF still present is an error, so a cell text holding
        // a line break is reported rather than split into rows.
        if (line.contains(u'\n') || line.contains(u'\r'))
            return {{QStringLiteral("(a line break other than CR LF)")}};
        rows << line.split(u'\t');
    }
    // "a\r\nb\r\n" splits into a, b and an empty line; only that last empty line is dropped.
    if (!rows.isEmpty() && rows.last() == QStringList{QString()})
        rows.removeLast(); // after the last CR LF
    return rows;
}

QList<QStringList> builtinRows(const QString& workbook, int sheet, const QString& scratchDir)
{
    BuiltinApplication app;
    app.WorkBooks().Open(workbook);
    // The scratch file is named by sheet number only and is removed once read.
    const QString text = scratchDir + QStringLiteral("/builtin-%1.txt").arg(sheet);
    app.WorkSheets(sheet).SaveAs(text, 42);
    app.Quit();
    const QList<QStringList> rows = readTextRows(text);
    QFile::remove(text);
    return rows;
}
