#include "app/cli/Commands.h"

#include "app/PubUnit.h"
#include "lookup/DataManager.h"
#include "lookup/FilterMob.h"
#include "lookup/LoadMob.h"
#include "lookup/SearchData.h"
#include "platform/Memory.h"
#include "platform/WindowMessages.h"
#include "sheets/ExeclOpr.h"
#include "sheets/ExportToExecl.h"
#include "sheets/RowList.h"
#include "shell/Global.h"
#include "spreadsheet/SheetReuse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>

#include <unistd.h>

namespace
{

void PrintLookupHelp(QTextStream& stream)
{
    stream << "Usage: zelka-cli lookup [--dedupe] [-o OUT] [--rows] FILE\n\n"
              "Looks up every mobile number of the spreadsheet FILE as the program does:\n"
              "imports it, finds the number column in the first data row, looks every\n"
              "number up, and writes a copy of the workbook with province, city, carrier\n"
              "and card type in the four columns after the data.\n\n"
              "  --dedupe   remove the rows whose number repeats one above it\n"
              "  -o OUT     the workbook to write (default: \"归属地_\" + the file name,\n"
              "             beside FILE); a name without extension gets FILE's\n"
              "  --rows     print the final row list on stdout, as \"zelka-cli rows\" does\n\n"
              "A summary goes to stderr. Exit status: 0 done, 1 FILE cannot be read or\n"
              "OUT cannot be written, 2 usage error.\n";
}

// Draws the workers' progress messages as a bar on stderr.
class ProgressBar : public QObject, public platform::MessageTarget
{
public:
    explicit ProgressBar(bool enabled)
    {
        if (enabled)
            m_registration.emplace(this, this);
    }
    ~ProgressBar() override { clear(); }

    // 0 when no bar is drawn: posts to it then fail at once.
    platform::HWND Handle() const { return m_registration ? m_registration->Handle() : 0; }

    void stage(const char* name)
    {
        m_stage = name;
        m_maximum = 0;
        m_drawn = -1;
        if (m_registration)
            draw(0);
    }

    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override
    {
        if (msg != platform::WM_PROGRESS)
            return 0;
        if (wParam == 1)
            m_maximum = lParam;
        draw(wParam == 3 ? m_maximum : lParam);
        return 0;
    }

    void clear()
    {
        if (m_drawn >= 0) {
            std::fprintf(stderr, "\r%-60s\r", "");
            std::fflush(stderr);
            m_drawn = -1;
        }
    }

private:
    void draw(qint64 position)
    {
        constexpr int width = 30;
        const int permille =
            m_maximum > 0 ? int(qBound<qint64>(0, position * 1000 / m_maximum, qint64(1000))) : 0;
        if (permille == m_drawn)
            return;
        m_drawn = permille;
        char bar[width + 1];
        for (int i = 0; i < width; ++i)
            bar[i] = i < permille * width / 1000 ? '#' : '.';
        bar[width] = '\0';
        std::fprintf(stderr, "\r%-8s [%s] %3d%%", m_stage, bar, permille / 10);
        std::fflush(stderr);
    }

    std::optional<platform::WindowRegistration> m_registration;
    const char* m_stage = "";
    qint64 m_maximum = 0;
    int m_drawn = -1;
};

// The program ends right after a done job, and the system takes its memory
// back at once; freeing the record's million rows and results block by
// block first would only add a fifth of a second (measured). The record
// stays reachable from here, so a leak checker does not count it; under
// the address sanitizer it is freed as usual, to keep its checks whole.
TFileList* g_recordLeftForExit = nullptr;

void LeaveForExit(std::unique_ptr<TFileList> record)
{
#if defined(__SANITIZE_ADDRESS__)
    record.reset();
#else
    g_recordLeftForExit = record.release();
#endif
}

// Runs the workers until every one has ended, delivering their progress
// messages meanwhile.
void RunWorkers(std::initializer_list<platform::Worker*> workers)
{
    QEventLoop loop;
    int running = int(workers.size());
    for (platform::Worker* worker : workers) {
        QObject::connect(worker, &QThread::finished, &loop, [&]() {
            if (--running == 0)
                loop.quit();
        });
    }
    for (platform::Worker* worker : workers)
        worker->start();
    loop.exec();
    QCoreApplication::sendPostedEvents();
}

// The window adds the four result titles to the header row when it first
// shows a file, and takes the file's own column count from that display;
// the command does the same, so its rows and workbook match the window's.
int ShowHeader(QStringList& rows)
{
    static const QString titles[] = {QStringLiteral("归属地省份"), QStringLiteral("归属地城市"),
                                     QStringLiteral("运营商"), QStringLiteral("卡类型")};
    if (rows.size() < 2 || IsBlankRow(rows[1]))
        return 1;
    qsizetype last = std::max<qsizetype>(LastFilledCell(SplitCells(rows[1])), 0);
    QStringList header = SplitCells(rows[0]);
    last = std::max(last, LastFilledCell(header));
    if (!rows[0].contains(titles[0])) {
        if (header.size() >= last + 5) {
            for (int t = 0; t < 4; ++t)
                header[last + 1 + t] = titles[t];
            rows[0] = JoinCells(header);
        } else {
            for (const QString& title : titles)
                rows[0] += u'\t' + title;
        }
    }
    return int(last + 1);
}

} // namespace

int RunLookup(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QStringList files;
    QString target;
    bool dedupe = false;
    bool printRows = false;
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (options && arg == u"--") {
            options = false;
        } else if (options && (arg == u"--help" || arg == u"-h")) {
            PrintLookupHelp(out);
            return 0;
        } else if (options && arg == u"--dedupe") {
            dedupe = true;
        } else if (options && arg == u"--rows") {
            printRows = true;
        } else if (options && (arg == u"-o" || arg == u"--output")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                err << "zelka-cli lookup: " << arg << " needs a file name\n";
                PrintLookupHelp(err);
                return 2;
            }
            target = args[++i];
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            err << "zelka-cli lookup: unknown option '" << arg << "'\n";
            PrintLookupHelp(err);
            return 2;
        } else {
            files.append(arg);
        }
    }
    if (files.size() != 1) {
        err << (files.isEmpty() ? "zelka-cli lookup: no file given\n"
                                : "zelka-cli lookup: one file at a time\n");
        PrintLookupHelp(err);
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    // Seconds of each stage, for the summary.
    QStringList stages;
    qint64 stageStart = 0;
    const auto endStage = [&](const char* name) {
        const qint64 now = clock.nsecsElapsed();
        stages << QString::fromLatin1(name) + QLatin1Char(' ') +
                      QString::number(double(now - stageStart) / 1e9, 'f', 2);
        stageStart = now;
    };
    const QFileInfo source(files.first());
    if (!source.isFile()) {
        err << "zelka-cli lookup: cannot read \"" << files.first() << "\": no such file\n";
        return 1;
    }
    const QString path = source.absoluteFilePath();
    target = target.isEmpty() ? source.absolutePath() + QLatin1Char('/') + ExportFileName(path)
                              : QFileInfo(WithSourceExtension(target, path)).absoluteFilePath();
    if (QFileInfo(target).canonicalFilePath() == source.canonicalFilePath()) {
        err << "zelka-cli lookup: the output would overwrite \"" << files.first() << "\"\n";
        return 2;
    }

    // Opening a missing file would leave an empty database in its place.
    const QString dbPath = GetAppPath() + QStringLiteral("Data/") + LocationDbName;
    if (!QFileInfo(dbPath).isFile()) {
        err << "zelka-cli: cannot open the location database \"" << dbPath << "\": no such file\n";
        return 1;
    }
    // The job holds about twenty times the workbook's size at its peak
    // (a million-row .xlsx of 35 MB: 0.7 GB).
    platform::PrepareHeapForJob(std::size_t(std::min<qint64>(source.size() * 32, qint64(4) << 30)));
    // The export opens the workbook the import has just read: it takes the
    // cells read then instead of reading the file again.
    spreadsheet::setSheetReuse(true);

    std::unique_ptr<TDataManager> data;
    try {
        data = std::make_unique<TDataManager>(LocationDbName, LocationDbKeyNumber);
    } catch (const DataError& e) {
        err << "zelka-cli: cannot open the location database \"" << dbPath << "\": " << e.message() << '\n';
        return 1;
    }

    ProgressBar progress(isatty(fileno(stderr)) == 1);
    err.flush();

    // The segments load while the file is read, as in the window.
    auto record = std::make_unique<TFileList>();
    TFileList& file = *record;
    file.FilePath = path;
    file.FileName = source.fileName();
    // Freed once the lookup is done: the results share its texts, and the
    // export's memory can then be cut from its place.
    auto segments = std::make_unique<TSegmentTable>();
    {
        TExeclOpr reader(&file.SLData, path);
        TLoadMob loader(data.get(), segments.get());
        progress.stage("import");
        RunWorkers({&reader, &loader});
        progress.clear();
        if (reader.Failed()) {
            err << "zelka-cli lookup: cannot import \"" << files.first() << "\": " << reader.ErrorText()
                << '\n';
            return 1;
        }
        if (loader.Failed()) {
            err << "zelka-cli: cannot read the location database \"" << dbPath << "\": " << loader.ErrorText()
                << '\n';
            return 1;
        }
        file.SheetPage = reader.SheetPage;
        file.stat = 0;
    }
    endStage("import");
    file.iCol = ShowHeader(file.SLData);
    const qsizetype dataRows = std::max<qsizetype>(file.SLData.size() - 1, 0);

    TSearchData lookup(progress.Handle(), &file, segments.get());
    progress.stage("lookup");
    RunWorkers({&lookup});
    progress.clear();
    file.stat = 1;
    segments.reset();
    endStage("lookup");

    qsizetype removed = 0;
    if (dedupe) {
        TFilterMob filter(progress.Handle(), &file);
        progress.stage("dedupe");
        RunWorkers({&filter});
        progress.clear();
        removed = filter.Removed();
        endStage("dedupe");
    }

    TExportToExecl exporter(progress.Handle(), target, &file);
    progress.stage("export");
    RunWorkers({&exporter});
    progress.clear();
    if (exporter.Failed() || !exporter.Saved()) {
        err << "zelka-cli lookup: cannot export to \"" << target << "\": " << exporter.ErrorText() << '\n';
        return 1;
    }
    endStage("export");

    if (printRows) {
        for (const QString& row : std::as_const(file.SLData))
            out << row << '\n';
        out.flush();
    }
    err << "rows: " << dataRows << '\n'
        << "numbers found: " << lookup.Found() << '\n'
        << "numbers not found: " << lookup.NotFound() << '\n'
        << "repeats removed: " << removed << '\n'
        << "output: " << target << '\n'
        << "seconds: " << QString::number(double(clock.nsecsElapsed()) / 1e9, 'f', 2) << " ("
        << stages.join(QStringLiteral(", ")) << ")\n";
    err.flush();
    LeaveForExit(std::move(record));
    return 0;
}
