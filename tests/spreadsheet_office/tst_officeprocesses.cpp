/*
 * Tests the lifetime of office processes. An office started by a helper program ends whether that
 * program quits, exits without clean-up or is killed. Two OfficeApplications on separate threads
 * run distinct offices at the same time. A reused profile skips the start-up self-tests. Office
 * ends are checked by polling processGone.
 */
#include "ExportScan.h"
#include "OfficeTestSupport.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <latch>
#include <memory>

using namespace spreadsheet;

namespace
{

// Polls every 50 ms until the process is gone or ms have passed; returns false on timeout, so
// 15000 ms allows about 300 checks.
bool waitUntilGone(long long pid, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!processGone(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Results of one import thread. Only that thread writes them, apart from the other thread reading
// officePid after the started latch. The main thread reads them after both threads have finished.
struct ImportRun {
    QString workbook;
    QString text;
    long long officePid = 0;
    bool bothRunning = false;
    QString error;
};

} // namespace

class TestOfficeProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void officeEndsWithTheProgram_data();
    void officeEndsWithTheProgram();
    void twoImportsAtOnce();
    void laterStartsSkipTheSelfTests();

private:
    QTemporaryDir m_dir;
};

void TestOfficeProcesses::initTestCase()
{
    SKIP_WITHOUT_OFFICE();
    QVERIFY(m_dir.isValid());
}

void TestOfficeProcesses::officeEndsWithTheProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("quits the office") << QStringLiteral("quit");
    QTest::newRow("ends without clean-up") << QStringLiteral("exit");
    QTest::newRow("is killed") << QStringLiteral("wait");
}

// The helper program opens the workbook and prints the office's process id as one line. The loop
// waits up to 120 s for that line while the helper is still running.
void TestOfficeProcesses::officeEndsWithTheProgram()
{
    QFETCH(QString, mode);
    const QString workbook = copyTestFile(QStringLiteral("html-table.xls"), m_dir.path());
    QProcess holder;
    holder.setProgram(QStringLiteral(ZELKA_OFFICE_HOLDER));
    holder.setArguments({workbook, mode});
    holder.start();
    QVERIFY(holder.waitForStarted());
    QDeadlineTimer deadline(120000);
    while (!holder.canReadLine() && holder.state() == QProcess::Running && !deadline.hasExpired())
        holder.waitForReadyRead(500);
    // If the helper ended without printing, the line is empty, toLongLong fails, and the helper's
    // standard error becomes the failure text.
    const QByteArray line = holder.readLine().trimmed();
    bool ok = false;
    const long long office = line.toLongLong(&ok);
    QVERIFY2(ok && office > 0, holder.readAllStandardError().constData());
    QVERIFY(!processGone(office));

    // In "wait" mode the helper is killed, so it must end with CrashExit. The other modes are sent
    // "go" and must exit normally with code 0.
    if (mode == QLatin1String("wait")) {
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    } else {
        holder.write("go\n");
        QVERIFY(holder.waitForFinished(60000));
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(holder.exitCode(), 0);
    }
    // In every mode the office must end within 15 s of its program.
    QVERIFY2(waitUntilGone(office, 15000), qPrintable(QStringLiteral("office %1 still runs").arg(office)));
}

void TestOfficeProcesses::twoImportsAtOnce()
{
    // Each on a thread and an office of its own, as the import workers run.
    std::vector<ImportRun> runs(2);
    runs[0].workbook = copyTestFile(QStringLiteral("html-table.xls"), m_dir.path());
    runs[1].workbook = copyTestFile(QStringLiteral("xml2003.xls"), m_dir.path());
    // started makes both threads set officePid before either checks the other's process. checked
    // keeps both alive until both checks are done, so neither quits its office early.
    std::latch started(2);
    std::latch checked(2);
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ImportRun* run = &runs[i];
        run->text = m_dir.filePath(QStringLiteral("import-%1.txt").arg(i));
        threads.emplace_back(QThread::create([run, &started, &checked, &runs] {
            try {
                OfficeApplication app;
                run->officePid = app.officeProcessId();
                started.arrive_and_wait();
                run->bothRunning = !processGone(runs[0].officePid) && !processGone(runs[1].officePid);
                checked.arrive_and_wait();
                Workbook& book = app.WorkBooks().Open(run->workbook);
                app.WorkSheets(1).SaveAs(run->text, 42);
                book.Close();
                app.Quit();
            } catch (const SpreadsheetError& e) {
                run->error = e.message();
                started.count_down();
                checked.count_down();
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(QDeadlineTimer(240000)));
    for (const ImportRun& run : runs) {
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QVERIFY(run.bothRunning);
        QVERIFY(waitUntilGone(run.officePid, 15000));
    }
    // The two threads must not have shared one office.
    QVERIFY(runs[0].officePid != runs[1].officePid);
    const QList<QStringList> html = readTextRows(runs[0].text);
    const QList<QStringList> xml = readTextRows(runs[1].text);
    QCOMPARE(html.size(), 4);
    QCOMPARE(html[1],
             (QStringList{QStringLiteral("张三"), QStringLiteral("13800138000"), QStringLiteral("12.5")}));
    QCOMPARE(xml.size(), 4);
    // Row index 3 of the XML file keeps its leading zero and ends with an empty cell.
    QCOMPARE(xml[3], (QStringList{QStringLiteral("乙"), QStringLiteral("013912345678"), QString()}));
}

void TestOfficeProcesses::laterStartsSkipTheSelfTests()
{
    // The office draws its self-tests at start and logs them in the profile,
    // until the profile has recorded the running version as seen.
    OfficeSettings settings = OfficeSettings::defaults();
    // A fresh profile folder in m_dir, so the first start is a first start on a new profile.
    settings.profileRoot = m_dir.filePath(QStringLiteral("self-test-profiles"));
    const QString log = settings.profileRoot + QStringLiteral("/0/user/GraphicsRenderTests.log");
    {
        OfficeApplication first(settings);
        first.Quit();
    }
    // Removing the log from the first start lets the second start show whether it wrote one again.
    QVERIFY2(QFile::remove(log), "the first start on a new profile ran no self-tests");
    {
        OfficeApplication second(settings);
        second.Quit();
    }
    // The settings file written by the first start must be kept in the profile.
    QVERIFY(QFileInfo::exists(settings.profileRoot + QStringLiteral("/0/user/registrymodifications.xcu")));
    QVERIFY2(!QFileInfo::exists(log), "the second start ran the self-tests again");
}

QTEST_GUILESS_MAIN(TestOfficeProcesses)
#include "tst_officeprocesses.moc"
