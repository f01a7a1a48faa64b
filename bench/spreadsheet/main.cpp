// Times the built-in spreadsheet engine on generated inputs, next to
// LibreOffice's own text export of the same file when soffice is installed.
//
//   spreadsheet_bench all [dir]           generate inputs and run everything
//   spreadsheet_bench generate file rows  write a generated workbook
//   spreadsheet_bench text file out       save worksheet 1 as Unicode text
//   spreadsheet_bench export file out     the export round (read, write, delete, save)
//
// Each measurement of "all" runs in a child process so that its peak memory
// (VmHWM) is its own, and is repeated: other work on the machine makes single
// timings noisy, so "all" reports the range. Peak memory is also given as a
// multiple of the size of worksheet 1's XML.

#include "InputGenerator.h"

#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/WorkbookPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// How many child runs each measurement of "all" makes.
constexpr int kRuns = 3;

// VmHWM in kB, or 0 when it cannot be read.
qint64 peakMemory()
{
    // Linux's per-process status file. Its VmHWM covers this process's whole life, which is why
    // each measurement runs in its own child.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The inflated size of worksheet 1's XML, or 0 for a workbook that is no package.
qint64 sheetXmlSize(const QString& file)
{
    // The package is opened only to read the worksheet entry's size. Any SpreadsheetError, for
    // example on input that is no zip package, gives 0.
    try {
        spreadsheet::WorkbookPackage package(file);
        if (package.worksheets().empty())
            return 0;
        const auto index = package.zip().find(package.worksheets().front().part);
        return index ? qint64(package.zip().info(*index).size) : 0;
    } catch (const spreadsheet::SpreadsheetError&) {
        return 0;
    }
}

// The line printed here must contain ": <seconds> s, peak memory <kB> kB", because runRepeated
// parses exactly that text.
void report(const char* what, const QElapsedTimer& timer, const QString& file)
{
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = peakMemory();
    const qint64 xml = sheetXmlSize(file);
    if (xml > 0)
        std::printf("%s: %.3f s, peak memory %lld kB (%.1f x the sheet XML of %lld MB)\n", what, seconds,
                    peak, double(peak) * 1024 / double(xml), xml >> 20);
    else
        std::printf("%s: %.3f s, peak memory %lld kB\n", what, seconds, peak);
    std::fflush(stdout);
}

int saveText(const QString& file, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    auto app = spreadsheet::CreateSpreadsheetApplication();
    app->setDisplayAlerts(false);
    auto& workbook = app->WorkBooks().Open(file);
    app->WorkSheets(1).SaveAs(out, 42);
    workbook.Close();
    app->Quit();
    report("save as text", timer, file);
    return 0;
}

// Walks column B from row 1 and deletes each row whose trimmed value was already seen. It writes
// four fixed texts into columns D to G of every kept 11-character value, then saves a copy.
int exportRound(const QString& file, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    auto app = spreadsheet::CreateSpreadsheetApplication();
    app->setDisplayAlerts(false);
    auto& workbook = app->WorkBooks().Open(file);
    auto& sheet = app->WorkSheets(1);
    sheet.Activate();
    const QString texts[4] = {QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("中国移动"),
                              QStringLiteral("全球通")};
    QSet<QString> seen;
    int row = 1;
    int blanks = 0;
    int deleted = 0;
    // Stops on the eleventh blank cell in a row.
    while (blanks <= 10) {
        const QString number = sheet.Cells(row, 2).Value().trimmed();
        if (number.isEmpty()) {
            ++blanks;
            ++row;
            continue;
        }
        blanks = 0;
        if (seen.contains(number)) {
            // The row is selected and deleted. row is not advanced because the rows below move up
            // into its place.
            sheet.Rows().item(QStringLiteral("%1:%1").arg(row)).Select();
            app->Selection().Delete();
            ++deleted;
            continue;
        }
        seen.insert(number);
        if (number.size() == 11)
            for (int k = 0; k < 4; ++k)
                sheet.Cells(row, 4 + k).setValue(texts[k]);
        ++row;
    }
    workbook.Saveas(out);
    workbook.Close();
    app->Quit();
    // The loop ends 12 rows past the last non-blank row, so row - 12 is that row's number, header
    // included; for example, a header and 5 kept rows end at row 18 and print 6.
    std::printf("export round: %d rows kept, %d deleted\n", row - 12, deleted);
    report("export round", timer, file);
    return 0;
}

// Runs this program again with the given arguments; the child's output goes straight to the
// console and there is no timeout.
int runChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    return child.exitCode();
}

// Runs a measurement kRuns times, each in a child of its own, echoing what
// it prints, then sums up the range of its times and the largest peak.
void runRepeated(const char* what, const QStringList& arguments)
{
    static const QRegularExpression figures(QStringLiteral(": ([0-9.]+) s, peak memory ([0-9]+) kB"));
    std::vector<double> seconds;
    qint64 peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        // Only stderr is forwarded; stdout is captured so its figures can be parsed, then echoed.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        child.waitForFinished(-1);
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        std::printf("%s", qPrintable(output));
        const auto match = figures.match(output);
        // The first failed or unparsable run ends the measurement with no summary.
        if (child.exitCode() != 0 || !match.hasMatch()) {
            std::printf("%s: run %d failed\n", what, run + 1);
            return;
        }
        seconds.push_back(match.captured(1).toDouble());
        peak = std::max(peak, match.captured(2).toLongLong());
    }
    // seconds holds kRuns values here, because any failure returned early.
    const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("== %s: %.2f-%.2f s over %d runs, peak memory up to %lld kB\n", what, *fastest, *slowest,
                kRuns, peak);
    std::fflush(stdout);
}

void timeLibreOffice(const QString& soffice, const QString& file, const QString& outDir,
                     const QString& filter, const char* what)
{
    QProcess lo;
    lo.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/lo-profile"),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter,
              QStringLiteral("--outdir"), outDir, file});
    lo.waitForFinished(-1);
    std::printf("%s: %.3f s (exit %d)\n", what, double(timer.nsecsElapsed()) / 1e9, lo.exitCode());
    std::fflush(stdout);
}

int all(const QString& dir)
{
    QDir().mkpath(dir);
    const QString big = dir + QStringLiteral("/big.xlsx");
    QElapsedTimer timer;
    timer.start();
    generateWorkbook(big, 1000000);
    std::printf("generated %s (%lld bytes) in %.1f s\n", qPrintable(big), QFileInfo(big).size(),
                double(timer.elapsed()) / 1000);
    std::fflush(stdout);

    runRepeated("save as text", {QStringLiteral("text"), big, dir + QStringLiteral("/big.txt")});
    runRepeated("export round", {QStringLiteral("export"), big, dir + QStringLiteral("/big-export.xlsx")});
    // Must follow the export round, which writes big-export.xlsx.
    runRepeated("save as text of the exported workbook",
                {QStringLiteral("text"), dir + QStringLiteral("/big-export.xlsx"),
                 dir + QStringLiteral("/big-export.txt")});

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("soffice is not installed: no LibreOffice figures, no .xls input\n");
        return 0;
    }
    const QString textFilter =
        QStringLiteral("txt:Text - txt - csv (StarCalc):9,34,65535,1,,0,false,true,false,false,false,1");
    const QString small = dir + QStringLiteral("/warmup.xlsx");
    generateWorkbook(small, 10);
    timeLibreOffice(soffice, small, dir, textFilter, "LibreOffice warm-up (10 rows)");
    timeLibreOffice(soffice, big, dir + QStringLiteral("/lo"), textFilter,
                    "LibreOffice text export of big.xlsx");

    const QString rows60k = dir + QStringLiteral("/rows60k.xlsx");
    generateWorkbook(rows60k, 60000);
    // LibreOffice writes rows60k.xls into dir, which the child below then reads, so the order of
    // the two steps matters.
    timeLibreOffice(soffice, rows60k, dir, QStringLiteral("xls"),
                    "LibreOffice conversion of 60,000 rows to .xls");
    runChild(
        {QStringLiteral("text"), dir + QStringLiteral("/rows60k.xls"), dir + QStringLiteral("/rows60k.txt")});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    try {
        // With no arguments, args.value(0) is empty, so no branch matches and the usage text
        // follows.
        if (args.value(0) == QLatin1String("all"))
            return all(args.value(1, QDir::tempPath() + QStringLiteral("/spreadsheet-bench")));
        if (args.value(0) == QLatin1String("generate") && args.size() == 3) {
            generateWorkbook(args[1], args[2].toInt());
            return 0;
        }
        if (args.value(0) == QLatin1String("text") && args.size() == 3)
            return saveText(args[1], args[2]);
        if (args.value(0) == QLatin1String("export") && args.size() == 3)
            return exportRound(args[1], args[2]);
    } catch (const spreadsheet::SpreadsheetError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: spreadsheet_bench all [dir] | generate file rows | text file out | export file out\n");
    return 2;
}
