/*
 * Tests the main window and the program's start: captions and initial state, and background
 * loading of the area database from the Data folder. It also covers hiding to the tray on close,
 * the exit question, progress messages posted from another thread, the bouncing loading banner,
 * joining workers when the window ends, and the one-copy-at-a-time rule across processes.
 * BoxAnswerer swaps in its own message box handler for as long as it lives, so tests can answer
 * and inspect boxes without a user. main lets this test binary also run as a second copy of the
 * program.
 */
#include "app/ProgramEntry.h"
#include "app/Tfmmain.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/Processes.h"
#include "platform/WindowClass.h"
#include "shell/Global.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <thread>

namespace
{

// Answers every message box with a fixed button and remembers what was asked.
struct BoxAnswerer {
    // Installs a handler that records each box as "caption|text" together with its kind and
    // returns the fixed answer. The handler captures this, so the object must stay where it was
    // built; the destructor puts the previous handler back, so nested instances must end in
    // reverse order.
    explicit BoxAnswerer(int answer)
    {
        previous = platform::SetMessageBoxHandler(
            [this, answer](const QString& text, const QString& caption, platform::MessageKind kind) {
                asked << caption + QLatin1Char('|') + text;
                kinds << kind;
                return answer;
            });
    }
    ~BoxAnswerer() { platform::SetMessageBoxHandler(previous); }
    QStringList asked;
    QList<platform::MessageKind> kinds;
    platform::MessageBoxHandler previous;
};

// Idles until asked to terminate and then sets the stopped flag; its destructor sets the freed
// flag, so a test can see both that the worker was stopped and that it was destroyed.
class SpinWorker : public platform::Worker
{
public:
    SpinWorker(std::atomic_bool* stopped, std::atomic_bool* freed) : m_stopped(stopped), m_freed(freed) {}
    ~SpinWorker() override { *m_freed = true; }

protected:
    void Execute() override
    {
        while (!Terminated())
            QThread::msleep(5);
        *m_stopped = true;
    }

private:
    std::atomic_bool* m_stopped;
    std::atomic_bool* m_freed;
};

} // namespace

class TestTfmmain : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndCaptions()
    {
        Tfmmain w;
        const QString name = LeftOfLast(GetExeFileName(), QLatin1Char('.'));
        QCOMPARE(w.MyExeAppName, name);
        QCOMPARE(w.windowTitle(), name + QStringLiteral(" v1.0"));
        QCOMPARE(w.ToolButton2->text(), QStringLiteral("选择待处理文件"));
        QCOMPARE(w.ToolButton3->text(), QStringLiteral("导出数据"));
        QCOMPARE(w.ToolButton4->text(), QStringLiteral("过滤重号"));
        QCOMPARE(w.toolsoft->text(), QStringLiteral("推荐软件"));
        QCOMPARE(w.ToolButton6->text(), QStringLiteral("退出软件"));
        QCOMPARE(w.btnsearch->text(), QStringLiteral("开始查询"));
        QCOMPARE(w.SpeedButton5->text(), QStringLiteral("移除文件"));
        QCOMPARE(w.ListFile->headerItem()->text(0), QStringLiteral("文件名"));
        QCOMPARE(w.listdata->columnCount(), 3);
        QCOMPARE(w.listdata->headerItem()->text(2), QStringLiteral("城市"));
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("软件版本：V1.3     "));
        QCOMPARE(w.lblinfo->text(), QStringLiteral("正在加载文件，请稍后..."));
        QCOMPARE(w.H1->title(), QStringLiteral("帮助中心(&H)"));
        QVERIFY(!w.pnlload->isVisible());
        QVERIFY(!w.lblfirst->isEnabled());
        QCOMPARE(w.lbllast->property("tag").toInt(), 3);
        // Building the window is expected to create the temp folder under the program folder.
        QVERIFY(QDir(GetAppPath() + QStringLiteral("temp")).exists());
        QVERIFY(!w.bModArea);
        QCOMPARE(w.iwithing, 0);
    }

    void locationDatabaseAtStart()
    {
        // The test's program folder has no Data folder: the start names the
        // path, the window still opens and the segments never load.
        const QString dataDir = GetAppPath() + QStringLiteral("Data");
        // Without the folder the database open fails. The folder is removed again at the end, so
        // later tests start with the same single database message, as the exit test relies on.
        QDir(dataDir).removeRecursively();
        {
            BoxAnswerer box(platform::IDOK);
            Tfmmain w;
            QCOMPARE(box.asked.size(), 1);
            QVERIFY2(box.asked.first().startsWith(QStringLiteral("提示|Failed to open database \"") +
                                                  dataDir + QStringLiteral("/hddata.db\" : ")),
                     qPrintable(box.asked.first()));
            // Gives any background loader time to run, so a bModArea set late would still be
            // caught.
            QTest::qWait(200);
            QVERIFY(!w.bModArea);
        }
        // With the shipped database the loader runs in the background and
        // marks the table loaded, without a message.
        QVERIFY(QDir().mkpath(dataDir));
        // ZELKA_BIN_DIR must name a folder holding Data/hddata.db; if it does not, the copy fails
        // and so does the test.
        QVERIFY(QFile::copy(qEnvironmentVariable("ZELKA_BIN_DIR") + QStringLiteral("/Data/hddata.db"),
                            dataDir + QStringLiteral("/hddata.db")));
        {
            BoxAnswerer box(platform::IDOK);
            Tfmmain w;
            QVERIFY(!w.bModArea);
            // The constructor returns before loading ends, as the line above checks, so this polls
            // for up to 20 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(w.bModArea, 20000);
            QVERIFY(box.asked.isEmpty());
            // More than 300000 entries shows the shipped database was actually read.
            QVERIFY(w.objmob->Count() > 300000);
        }
        QDir(dataDir).removeRecursively();
    }

    void closingHidesAndShowAgain()
    {
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.bclose);
        // close() returns false because the close is refused; instead the window hides, sets
        // bclose and leaves the tray icon showing.
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(w.bclose);
        QVERIFY(w.TrayIcon1->isVisible());
        // Showing the window again from the tray menu clears bclose.
        w.MenuItem1->trigger(); // "显示界面"
        QVERIFY(w.isVisible());
        QVERIFY(!w.bclose);
        QCOMPARE(w.MenuItem1->text(), QStringLiteral("显示界面"));
        QCOMPARE(w.MenuItem3->text(), QStringLiteral("退出"));
    }

    void exitAsksAndRespectsTheAnswer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("cancel keeps running") << platform::IDCANCEL << false;
        QTest::newRow("ok ends the program") << platform::IDOK << true;
    }
    void exitAsksAndRespectsTheAnswer()
    {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        BoxAnswerer box(answer);
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool loopEnded = false;
        // The click has to happen inside exec, so it is queued for the loop's first turn.
        QTimer::singleShot(0, &w, [&w]() { w.ToolButton6->click(); });
        // Had the program not ended, this guard ends the loop instead.
        QTimer::singleShot(1500, &w, []() { QCoreApplication::exit(99); });
        // exec returns 0 when the program ends itself and 99 when the guard fires, so rc tells
        // which of the two ended the loop.
        const int rc = QCoreApplication::exec();
        loopEnded = rc == 0;
        // The only earlier box is the start's database message.
        QCOMPARE(box.asked.last(),
                 QStringLiteral("提示|确定要退出[") + w.MyExeAppName + QStringLiteral("]吗？"));
        QCOMPARE(int(box.kinds.last()), int(platform::MessageKind::Question));
        QCOMPARE(loopEnded, ends);
        QCOMPARE(w.isVisible(), !ends);
    }

    void progressMessagesFromAWorkerThread()
    {
        Tfmmain w;
        w.show();
        const platform::HWND h = w.Handle();
        // Each message is posted from a fresh thread that is joined at once, so delivery crosses
        // threads while the posts keep their order.
        auto post = [h](platform::WPARAM wp, platform::LPARAM lp) {
            std::thread t([=]() { platform::PostMessage(h, platform::WM_PROGRESS, wp, lp); });
            t.join();
        };
        // Step 1 sets the bar's maximum to lParam, resets the value to 0 and shows the bar; step 2
        // sets the value; step 3 hides the bar whatever lParam is.
        post(1, 400);
        QTRY_VERIFY(w.probar->isVisible());
        QCOMPARE(w.probar->maximum(), 400);
        QCOMPARE(w.probar->value(), 0);
        post(2, 200);
        QTRY_COMPARE(w.probar->value(), 200);
        post(3, 12345);
        QTRY_VERIFY(!w.probar->isVisible());
        post(2, 300); // a step while hidden shows the bar again
        QTRY_VERIFY(w.probar->isVisible());
        QCOMPARE(w.probar->value(), 300);
        post(7, 5); // any other step changes nothing
        // Hiding keeps the value, so 300 is still there after the ignored step 7.
        post(3, 0);
        QTRY_VERIFY(!w.probar->isVisible());
        QCOMPARE(w.probar->value(), 300);
    }

    void loadingBannerBounces()
    {
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Showing starts the timer with the label at the left edge; each tick moves it right until
        // tmrloadTag turns 1 at the right edge, after which it moves back left.
        w.ShowLoading(true);
        QVERIFY(w.pnlload->isVisible());
        QVERIFY(w.tmrload->isActive());
        QCOMPARE(w.lblinfo->x(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.lblinfo->x(), 30, 2000);
        // It reaches the right edge and turns back.
        const int rightmost = w.pnlload->width() - w.lblinfo->width();
        QTRY_VERIFY_WITH_TIMEOUT(w.tmrloadTag == 1, 10000);
        QVERIFY(w.lblinfo->x() <= rightmost);
        QTRY_VERIFY_WITH_TIMEOUT(w.lblinfo->x() < rightmost - 20, 2000);
        w.ShowLoading(false);
        QVERIFY(!w.pnlload->isVisible());
        QVERIFY(!w.tmrload->isActive());
    }

    void endingWindowStopsAndJoinsWorkers()
    {
        std::atomic_bool stopped{false}, freed{false};
        bool handled = false;
        {
            Tfmmain w;
            // The handler would run only if the worker finished while the window still lived; here
            // the window's end stops the worker and joins it first.
            w.Workers().Start<SpinWorker>(
                &w, [&](SpinWorker&) { handled = true; }, &stopped, &freed);
            // The short wait shows the worker really runs and does not stop on its own.
            QTest::qWait(30);
            QVERIFY(!stopped);
        }
        // The window's end waited for the worker and freed it; its handler,
        // which would touch the dead window, never ran.
        QVERIFY(stopped);
        QVERIFY(freed);
        QVERIFY(!handled);
    }

    void secondCopyShowsTheFirstWindowAndEnds()
    {
        // This process plays the first copy: it holds the mutex and its window is hidden.
        QVERIFY(platform::AcquireNamedMutex(QStringLiteral("zelkaclient")));
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.hide();
        QVERIFY(!w.isVisible());
        QProcess second;
        // Starts this binary with --second-copy, which main turns into a program start. That copy
        // should find the mutex held, show the hidden window and exit with 0.
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-copy")});
        QVERIFY(second.waitForStarted());
        // QTRY waits with the event loop turning, which this process needs in order to act on the
        // second copy's request while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(w.isVisible());
        QVERIFY(!w.bclose);
    }

    void realProgramRunsOnce()
    {
        // Two real starts of the program in a runtime folder of their own.
        QTemporaryDir runtime;
        // Qt expects XDG_RUNTIME_DIR to be usable by its owner only, so the folder is set to
        // owner-only access.
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QString zelka = qEnvironmentVariable("ZELKA_BIN_DIR") + QStringLiteral("/zelka");
        QProcess first, second;
        first.setProcessEnvironment(env);
        second.setProcessEnvironment(env);
        first.start(zelka, {});
        QVERIFY(first.waitForStarted());
        // Waiting for Tfmmain.window to appear in the runtime folder keeps the second start from
        // racing the first copy's setup.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.filePath(QStringLiteral("Tfmmain.window"))), 10000);
        second.start(zelka, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        // Counts running processes whose executable matches the program's canonical path; exactly
        // one copy must remain.
        int copies = 0;
        for (const auto& p : platform::ProcessSnapshot())
            copies += p.exePath == QFileInfo(zelka).canonicalFilePath() ? 1 : 0;
        QCOMPARE(copies, 1);
        // Nothing asks the first copy to exit, so it is killed here.
        first.kill();
        first.waitForFinished(5000);
    }
};

// The second copy gets argc 1, so ZelkaMain sees only the program name and not the --second-copy
// flag.
int main(int argc, char** argv)
{
    // The test binary doubles as a second copy of the program, so that the
    // running window (in this test) and the second copy share one executable.
    if (argc > 1 && qstrcmp(argv[1], "--second-copy") == 0)
        return ZelkaMain(1, argv);
    QApplication app(argc, argv);
    // Keeps a hidden window from ending the event loop, so exec in the exit test ends only by the
    // program's own quit or by the guard.
    QApplication::setQuitOnLastWindowClosed(false);
    TestTfmmain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tfmmain.moc"
