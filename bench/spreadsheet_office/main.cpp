// Times the export of a large .xls workbook, which the built-in engine reads
// but cannot write, so that the office does it.
//
//   office_bench [--ascii-names] [rows] [repeat-every] [dir]
//
// Defaults: 60000 rows, every 10th number repeats the one five rows up
// (0: no repeats), a temporary folder. The input is made by the office from
// a generated flat OpenDocument sheet: a bold header, then name, an 11-digit
// mobile number and an amount in the format "0.00". The names ("客户2"...)
// mix Chinese and digits, which the office writes to .xls as text with a
// font run per script and reads back as rich text; --ascii-names makes them
// "Customer2"..., plain text as other programs write it.

#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"
#include "spreadsheet/office/OfficeWorkbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <vector>

using namespace spreadsheet;

namespace
{

// Zero or less turns repeats off. main sets it from the second positional argument before any
// number is made, and both writeFods and the lookup table read it through mobileOf, so they agree
// on which rows repeat.
int repeatEvery = 10;
// Prefix of the generated names; main switches it to the ASCII form for --ascii-names before the
// sheet is written.
QByteArray namePrefix = "客户";

// Row 2 gives 13000000000 + (2 * 7919) % 900000000 = 13000015838; the modulo is taken before the
// add, so every number has 11 digits, from 13000000000 to 13899999999. With repeatEvery 10, row 20
// returns row 15's number and row 10 returns row 5's; rows up to 5 never repeat, and the call
// recurses until it reaches a row that does not repeat.
QString mobileOf(int row)
{
    if (repeatEvery > 0 && row % repeatEvery == 0 && row > 5)
        return mobileOf(row - 5);
    return QString::number(13000000000LL + (long long)row * 7919 % 900000000LL);
}

// Builds the whole flat OpenDocument sheet in memory and writes it in one call; row 1 is the
// header, so data rows run from 2 to rows, and a rows value below 2 gives a header only.
void writeFods(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SpreadsheetError(path + QStringLiteral(": cannot be written"));
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:automatic-styles><number:number-style style:name=\"N2\"><number:number "
        "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/></number:number-style>"
        "<style:style style:name=\"head\" style:family=\"table-cell\"><style:text-properties "
        "fo:font-weight=\"bold\" "
        "style:font-weight-asian=\"bold\"/></style:style>"
        "<style:style style:name=\"money\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "</office:automatic-styles>\n<office:body><office:spreadsheet><table:table table:name=\"名单\">\n"
        "<table:table-row><table:table-cell table:style-name=\"head\" "
        "office:value-type=\"string\"><text:p>姓名</text:p>"
        "</table:table-cell><table:table-cell table:style-name=\"head\" "
        "office:value-type=\"string\"><text:p>手机</text:p>"
        "</table:table-cell><table:table-cell table:style-name=\"head\" "
        "office:value-type=\"string\"><text:p>金额</text:p>"
        "</table:table-cell></table:table-row>\n";
    for (int r = 2; r <= rows; ++r) {
        const QByteArray mobile = mobileOf(r).toLatin1();
        // The mobile is a float cell whose shown text is the same digits. The amount cell has an
        // empty paragraph and relies on the "money" style, so row 1234 holds 234.5 and shows
        // 234.50.
        out += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + namePrefix +
               QByteArray::number(r) +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" +
               mobile + "\"><text:p>" + mobile +
               "</text:p></table:table-cell><table:table-cell table:style-name=\"money\" "
               "office:value-type=\"float\" "
               "office:value=\"" +
               QByteArray::number(r % 1000) + ".5\"><text:p/></table:table-cell></table:table-row>\n";
    }
    out += "</table:table></office:spreadsheet></office:body></office:document>\n";
    file.write(out);
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // removeAll takes the flag out wherever it stands, so the positional arguments keep indices 1
    // to 3 with or without it.
    if (args.removeAll(QStringLiteral("--ascii-names")) > 0)
        namePrefix = "Customer";
    // A non-numeric rows argument gives 0 from toInt, so only the header is written and both loops
    // over rows do nothing.
    const int rows = args.size() > 1 ? args[1].toInt() : 60000;
    repeatEvery = args.size() > 2 ? args[2].toInt() : 10;
    // Made even when a folder is given; it and its files are removed when main returns, so a
    // folder argument is needed to keep the files.
    QTemporaryDir temporary;
    const QString dir = args.size() > 3 ? args[3] : temporary.path();
    const QString fods = dir + QStringLiteral("/input.fods");
    const QString source = dir + QStringLiteral("/input.xls");
    const QString target = dir + QStringLiteral("/归属地_input.xls");

    try {
        writeFods(fods, rows);
        {
            // Times the making of the .xls input: office start, opening the .fods, saving as .xls
            // and quitting. The block ends the office's lifetime before the export is timed.
            QElapsedTimer timer;
            timer.start();
            OfficeApplication office;
            office.WorkBooks().Open(fods).Saveas(source);
            office.Quit();
            std::printf("input: %d rows, %.1f MiB .xls, made in %.2f s\n", rows,
                        double(QFileInfo(source).size()) / (1 << 20), seconds(timer));
        }

        // Fills the lookup the scan writes from: every generated number maps to the same four
        // values, and repeats holds each number met a second time.
        QHash<QString, QStringList> results;
        QSet<QString> repeats;
        QSet<QString> seen;
        for (int r = 2; r <= rows; ++r) {
            const QString mobile = mobileOf(r);
            results.insert(mobile, {QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("移动"),
                                    QStringLiteral("全球通")});
            if (seen.contains(mobile))
                repeats.insert(mobile);
            seen.insert(mobile);
        }

        QElapsedTimer total;
        total.start();
        QStringList tried;
        // started and engineGaveUp are seconds since total started; opened, scanned and saved are
        // the lengths of single phases.
        double engineGaveUp = 0, started = 0, opened = 0, scanned = 0, saved = 0;
        OfficeWorkbook::SaveTimes saveParts;
        int deleted = 0;
        // The lambda may run once for each application tried. tried records each one, and deleted
        // and the marked set are reset on every run, so only the last run's counts are printed.
        runWithSpreadsheetApplication([&](Application& office) {
            tried << office.name();
            QElapsedTimer phase;
            phase.start();
            started = seconds(total);
            // The engine reads the workbook and gives up at the first write.
            struct GaveUp {
                double& at;
                const QElapsedTimer& total;
                // Runs when the lambda leaves. Only when an exception is unwinding does it store
                // the time since total started, so engineGaveUp holds when the last failed attempt
                // gave up and stays 0 if none failed.
                ~GaveUp()
                {
                    if (std::uncaught_exceptions())
                        at = seconds(total);
                }
            } gaveUp{engineGaveUp, total};
            Workbook& book = office.WorkBooks().Open(source);
            Worksheet& sheet = office.WorkSheets(1);
            sheet.Activate();
            opened = seconds(phase);
            phase.restart();
            QSet<QString> marked;
            deleted = 0;
            int row = 1;
            int blanks = 0;
            // Stops after 11 blank cells in a row in column 2. Row 1, the header, passes through
            // without writes because its text is not an 11-character number.
            while (blanks <= 10) {
                const QString number = sheet.Cells(row, 2).Value().trimmed();
                if (number.isEmpty()) {
                    ++blanks;
                    ++row;
                    continue;
                }
                blanks = 0;
                // The first row with a repeated number is kept and marked, and each later one is
                // deleted. row is not advanced after a deletion because the rows below move up
                // into it.
                if (repeats.contains(number)) {
                    if (marked.contains(number)) {
                        // For row 12 the range text is "12:12", the whole row.
                        sheet.Rows().item(QStringLiteral("%1:%1").arg(row)).Select();
                        office.Selection().Delete();
                        ++deleted;
                        continue;
                    }
                    marked.insert(number);
                }
                // Only 11-character numbers found in the lookup get the four values, written to
                // columns 4 to 7.
                if (number.size() == 11)
                    if (const auto it = results.constFind(number); it != results.constEnd())
                        for (int i = 0; i < 4; ++i)
                            sheet.Cells(row, 4 + i).setValue((*it)[i]);
                ++row;
            }
            scanned = seconds(phase);
            phase.restart();
            // saved covers both the save and the close. The split of the save into deletions,
            // writes and store is taken only when the book is an OfficeWorkbook; otherwise
            // saveParts keeps its initial value.
            book.Saveas(target);
            if (const auto* officeBook = dynamic_cast<const OfficeWorkbook*>(&book))
                saveParts = officeBook->lastSaveTimes();
            book.Close();
            saved = seconds(phase);
        });
        const double all = seconds(total);
        std::printf("applications tried: %s\n", qPrintable(tried.join(QStringLiteral(", "))));
        std::printf("export of %d rows (%d deleted): %.2f s in all\n", rows, deleted, all);
        std::printf("  the engine's try until it gave up: %.2f s\n", engineGaveUp);
        // The time from the engine giving up to the start of the office's run.
        std::printf("  office start: %.2f s\n", started - engineGaveUp);
        std::printf("  open and activate: %.2f s\n", opened);
        std::printf("  scan (reads, %d row deletions, 4 writes a row): %.2f s\n", deleted, scanned);
        std::printf("  save as .xls (changes sent, then written): %.2f s\n", saved);
        std::printf("    row deletions: %.2f s\n", saveParts.deletions);
        std::printf("    cell writes (setDataArray blocks): %.2f s\n", saveParts.writes);
        std::printf("    storeToURL: %.2f s\n", saveParts.store);
        // What is left after the lambda's phases, counted as the time to quit the office.
        std::printf("  quit: %.2f s\n", all - started - opened - scanned - saved);
        std::printf("output: %.1f MiB\n", double(QFileInfo(target).size()) / (1 << 20));
    } catch (const SpreadsheetError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
