/*
 * Exercises ServiceLink end to end against a local HTTP server. The Service helper answers
 * configuration requests with encrypted XML and serves zip packages. Each test builds a link
 * through makeLink, then watches its signals, the WM_UPDATESTEP messages it sends to a TestWindow,
 * the files it leaves in a temporary program folder and how often endProcess ran. Message boxes
 * are captured by one handler installed in initTestCase. init gives every test a fresh server,
 * folder, window and worker group, and cleanup frees them with the link first. Tests that need the
 * real process end re-run this same executable with ZELKA_CHILD_MODE set, which main routes to
 * runChild instead of the test runner.
 */
#include "platform/MessageBox.h"
#include "platform/Worker.h"
#include "service/ServiceLink.h"
#include "service/ServiceSettings.h"
#include "service/autoUpdate.h"
#include "service/frmupwin.h"
#include "service/newdes.h"
#include "shell/Global.h"

#include "TestServer.h"
#include "TestWindow.h"
#include "ZipMaker.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <zlib.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace
{

// AnswerXml encrypts every served configuration under this key, and makeLink passes the same key
// as options.configKey, so the link can decode what it receives; threeFailuresEnd encrypts under a
// different key to make decoding fail.
const QByteArray kKey = "t3stk3y99";
// Message-box text expected after the third failed configuration fetch; the tests compare it with
// the support contact appended ("123456" from makeLink, SupportContact() in the child).
const QString kFatal = u"获取服务配置信息发生了错误,请联系管理员QQ:"_s;
// Message-box text expected when the offered program entry carries force="1".
const QString kForce = u"您的客户端版本太低，服务端已不支持，需升级到最新版本才能正常使用！"_s;

// zlib CRC-32 of the whole buffer starting from 0; tests write it into an entry's crc attribute,
// while programDownloadFailureStalls writes crc="1" to get a mismatch.
quint32 crcOf(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// A stand-in updater: records that it was started, and from where.
const QByteArray kUpdaterScript = "#!/bin/sh\necho started > \"$(dirname \"$0\")/updater-started.txt\"\n";

// Builds a one-entry zip with the given name, contents and Unix mode, and returns its bytes; the
// temporary folder and the zip inside it are removed when dir goes out of scope, after ReadAll has
// copied them.
QByteArray zipOf(const QString& name, const QByteArray& data, mode_t mode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.zip"_s);
    ZipMaker(path).File(name, data, mode).Close();
    return ReadAll(path);
}

// Serves the configuration answers in turn (the last one again when they
// run out), and the packages.
class Service
{
public:
    // Both routes are registered before m_server.Start(). The mutex guards the answers, files and
    // slow set, which the test thread changes through Answer, Serve and ServeSlowly while the
    // handlers read them.
    Service()
    {
        m_server.Http().Get("/soft/tolv/config.txt", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // An empty queue and an empty queued answer both give a 404, which is how
            // twoFailuresThenSuccess gets its "no answer body" failure.
            const QByteArray body = m_answers.empty() ? QByteArray() : m_answers.front();
            // The last answer is never popped, so it repeats: Answer({A, B}) serves A, then B,
            // then B on every later request.
            if (m_answers.size() > 1)
                m_answers.pop_front();
            res.status = body.isEmpty() ? 404 : 200;
            res.body = body.toStdString();
        });
        // matches[1] is everything after /download/, so a request for /download/zelka.zip looks up
        // "zelka.zip" in m_files.
        m_server.Http().Get(R"(/download/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const auto it = m_files.find(QString::fromStdString(req.matches[1]));
            if (it == m_files.end()) {
                res.status = 404;
                return;
            }
            // Only a name that is both served and marked slow is dribbled; ServeSlowly on a name
            // never served still gets a 404 above.
            if (m_slow.count(it->first)) {
                // Dribbles a byte every 100 ms until the client goes away.
                res.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
                    // The offset is ignored and the provider never reports an end, so the stream
                    // runs until a write fails; the stored bytes are never sent.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write("z", 1);
                });
                return;
            }
            res.set_content(it->second.toStdString(), "application/zip");
        });
        m_server.Start();
    }

    // Replaces the whole queue, so each call restarts the sequence from its first answer.
    void Answer(std::initializer_list<QByteArray> bodies)
    {
        std::lock_guard lock(m_mutex);
        m_answers.assign(bodies);
    }
    // Queues a single answer, so the same encrypted XML is served for every configuration request.
    void AnswerXml(const QString& xml) { Answer({DesEncryptStream(xml.toUtf8(), kKey)}); }
    void Serve(const QString& name, const QByteArray& data)
    {
        std::lock_guard lock(m_mutex);
        m_files[name] = data;
    }
    void ServeSlowly(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_slow.insert(name);
    }
    QString Url(const QString& path) const { return m_server.BaseUrl() + path; }
    // Tests append paths such as "download/zelka.zip" straight after this, and the request counts
    // use "/download/zelka.zip", so the base ends in a slash.
    QString Base() const { return m_server.BaseUrl(); }
    // Counts come from TestServer's own record of requests, so they include requests whose answer
    // was a 404.
    int ConfigRequests() const { return m_server.CountRequests(u"/soft/tolv/config.txt"_s); }
    int Requests(const QString& path) const { return m_server.CountRequests(path); }

private:
    TestServer m_server;
    std::mutex m_mutex;
    std::deque<QByteArray> m_answers;
    std::map<QString, QByteArray> m_files;
    std::set<QString> m_slow;
};

// Defined after the tests; main calls it when this executable is started as a child process.
int runChild(int argc, char** argv);

} // namespace

// Test slots run on the GUI thread; waits use QTRY_* or QTest::qWait so the link's timers, queued
// messages and worker results are processed in between.
class TestServiceLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noticeWithoutUpdate_data();
    void noticeWithoutUpdate();
    void updateDownloadedThenHandedOver();
    void forcedUpdateAsksFirst();
    void updaterFetchedAfterProgram();
    void updaterFailureStillHandsOver();
    void programDownloadFailureStalls_data();
    void programDownloadFailureStalls();
    void twoFailuresThenSuccess();
    void threeFailuresEnd();
    void fatalErrorEndsRealProcess();
    void handOverEndsEveryInstance();
    void shutdownDuringDownload_data();
    void shutdownDuringDownload();

private:
    void makeLink();
    QString folder() const { return m_folder->path() + QLatin1Char('/'); }

    std::unique_ptr<Service> m_service;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TestWindow> m_window;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::unique_ptr<ServiceLink> m_link;
    // Set by createUpdateWindow, which hands the window to the link as a unique_ptr, so this
    // pointer is only good while the link exists.
    Tfmupwin* m_upwin = nullptr;
    // Counts endProcess calls; makeLink routes endProcess here so the test process survives a
    // hand-over or fatal error.
    int m_ended = 0;
    QStringList m_boxes;
    // Number of window messages received when the last box was shown, or -1 if no window existed
    // then; forcedUpdateAsksFirst uses it to check the order.
    int m_windowMessagesAtBox = -1;
};

void TestServiceLink::initTestCase()
{
    // Installed once for the whole run; the lambda reads m_window and m_boxes at call time, so it
    // sees whichever test is running.
    platform::SetMessageBoxHandler(
        [this](const QString& text, const QString& caption, platform::MessageKind) {
            // Stored as "caption|text", the format every m_boxes comparison uses.
            m_boxes.append(caption + QLatin1Char('|') + text);
            m_windowMessagesAtBox = m_window ? static_cast<int>(m_window->Messages().size()) : -1;
            // Every box is answered with IDOK, so a forced update goes ahead without user input.
            return platform::IDOK;
        });
}

void TestServiceLink::init()
{
    m_service = std::make_unique<Service>();
    m_folder = std::make_unique<QTemporaryDir>();
    m_window = std::make_unique<TestWindow>();
    m_workers = std::make_unique<platform::WorkerGroup>();
    m_ended = 0;
    m_boxes.clear();
    m_upwin = nullptr;
    // The same wiring runChild uses; the m_link check covers messages that arrive before makeLink
    // or after cleanup has freed the link.
    m_window->onMessage = [this](platform::UINT msg, platform::WPARAM w,
                                 platform::LPARAM l) -> platform::LRESULT {
        return (msg == platform::WM_UPDATESTEP && m_link) ? m_link->UpdateStep(w, l) : 0;
    };
}

// The link is freed first, while the worker group and window it was built from still exist; the
// server goes last so that nothing still talking to it outlives it.
void TestServiceLink::cleanup()
{
    m_link.reset();
    m_workers.reset();
    m_window.reset();
    m_folder.reset();
    m_service.reset();
}

void TestServiceLink::makeLink()
{
    ServiceLink::Options options;
    options.programFolder = folder();
    options.exeFileName = u"zelka"_s;
    options.serviceBaseUrl = m_service->Base();
    options.configKey = kKey;
    options.supportContact = u"123456"_s;
    // Counts instead of ending the process; a test expecting a hand-over or fatal error waits for
    // m_ended to become 1.
    options.endProcess = [this] { ++m_ended; };
    // Keeps a raw pointer to the window it creates so tests can inspect its visibility and
    // progress bar.
    options.createUpdateWindow = [this] {
        auto window = std::make_unique<Tfmupwin>();
        m_upwin = window.get();
        return window;
    };
    m_link = std::make_unique<ServiceLink>(*m_workers, m_window->Handle(), options);
    // The tests attach their QSignalSpy objects after this returns, so they expect NoticeChanged
    // and HandingOver to be emitted later from the event loop, not during Start.
    m_link->Start();
}

void TestServiceLink::noticeWithoutUpdate_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("companion1");
    QTest::addColumn<QString>("companion2");
    // The expected notice is the info attribute followed by four spaces; with no wibra entry it is
    // the four spaces alone.
    QTest::newRow("same version, notice and companions")
        << u"<cfg><version><wibra ver=\"1.0\" info=\"服务正常\">http://x/z.zip</wibra></version>"
           "<system><arvourl>http://a/arvo.zip</arvourl><beskurl>http://b/besk.zip</beskurl></system></cfg>"_s
        << u"服务正常    "_s << u"http://a/arvo.zip"_s << u"http://b/besk.zip"_s;
    // Version 0.9 is below the running version, so only the notice is shown and no update starts.
    QTest::newRow("older version offered")
        << u"<cfg><version><wibra ver=\"0.9\" info=\"旧\">u</wibra></version></cfg>"_s << u"旧    "_s
        << QString() << QString();
    QTest::newRow("no wibra: four spaces")
        << u"<cfg><system><arvourl>http://a/a.zip</arvourl></system></cfg>"_s << u"    "_s
        << u"http://a/a.zip"_s << QString();
    // An updater alone is not fetched without a program update.
    QTest::newRow("updater missing, no program update")
        << u"<cfg><version><wibra ver=\"1.0\" info=\"n\"/><update ver=\"1.0.0.2\">%1download/up.zip</update>"
           "</version></cfg>"_s
        << u"n    "_s << QString() << QString();
}

void TestServiceLink::noticeWithoutUpdate()
{
    QFETCH(QString, xml);
    QFETCH(QString, notice);
    QFETCH(QString, companion1);
    QFETCH(QString, companion2);
    // Only rows with a %1 placeholder get the base URL substituted; calling arg on a string
    // without one makes Qt print a warning.
    m_service->AnswerXml(xml.contains(u"%1"_s) ? xml.arg(m_service->Base()) : xml);
    makeLink();
    QSignalSpy notices(m_link.get(), &ServiceLink::NoticeChanged);
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), notice);
    QCOMPARE(m_link->CompanionAddress1(), companion1);
    QCOMPARE(m_link->CompanionAddress2(), companion2);
    QCOMPARE(m_link->ConfigAttempts(), 1);
    // No update object means the link decided against any update for these answers.
    QVERIFY(!m_link->objupdate());
    QVERIFY(m_window->Messages().isEmpty());
    // The 300 ms pause gives a second configuration fetch or an updater download the chance to
    // show up in the counts below.
    QTest::qWait(300);
    QCOMPARE(m_service->ConfigRequests(), 1);
    QCOMPARE(m_service->Requests(u"/download/up.zip"_s), 0);
}

void TestServiceLink::updateDownloadedThenHandedOver()
{
    const QByteArray package = zipOf(u"zelka"_s, "new program", 0755);
    m_service->Serve(u"zelka.zip"_s, package);
    m_service->AnswerXml(
        u"<cfg><version><wibra ver=\"1.01\" info=\"n\" crc=\"%1\">%2download/zelka.zip</wibra>"
        "</version></cfg>"_s.arg(crcOf(package))
            .arg(m_service->Base()));
    // The updater is written with owner execute permission so the link can start it at hand-over;
    // it leaves updater-started.txt beside itself when run.
    QVERIFY(WriteAll(folder() + u"update"_s, kUpdaterScript));
    QVERIFY(QFile::setPermissions(folder() + u"update"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    makeLink();
    QSignalSpy handingOver(m_link.get(), &ServiceLink::HandingOver);
    QSignalSpy notices(m_link.get(), &ServiceLink::NoticeChanged);

    QTRY_COMPARE(m_ended, 1);
    // The update window was opened by the sent step 1, before any progress.
    QCOMPARE(m_window->Messages().first().msg, platform::WM_UPDATESTEP);
    QCOMPARE(m_window->Messages().first().wParam, 1);
    QVERIFY(m_upwin);
    QVERIFY(m_upwin->isVisible());
    // After a complete download the update window's first progress bar reads 100.
    QCOMPARE(m_upwin->pro1->value(), 100);
    QVERIFY(!m_window->Params(platform::WM_UPDATESTEP, 2).isEmpty());
    // Step 5 was sent exactly once, with an lParam of 0.
    QCOMPARE(m_window->Params(platform::WM_UPDATESTEP, 5), QList<platform::LPARAM>{0});

    // The hand-over: package in place, log written, updater started.
    QCOMPARE(ReadAll(folder() + u"update.zip"_s), package);
    // The log holds the program's file name followed by a CRLF line end.
    QCOMPARE(ReadAll(folder() + u"uplog.txt"_s), QByteArray("zelka\r\n"));
    QTRY_VERIFY(QFile::exists(folder() + u"updater-started.txt"_s));
    QCOMPARE(handingOver.size(), 1);
    QVERIFY(notices.isEmpty());
    QVERIFY(m_boxes.isEmpty());
    // Without an updater entry "up.zip" is never asked for.
    QCOMPARE(m_service->Requests(u"/download/up.zip"_s), 0);
}

void TestServiceLink::forcedUpdateAsksFirst()
{
    // none.zip is never served; this test only checks that the question comes first, not how the
    // download ends.
    m_service->AnswerXml(
        u"<cfg><version><wibra ver=\"2\" force=\"1\">%1download/none.zip</wibra></version></cfg>"_s.arg(
            m_service->Base()));
    makeLink();
    QTRY_VERIFY(m_link->objupdate());
    QCOMPARE(m_boxes, QStringList{u"提示|"_s + kForce});
    // Asked before the update window was opened.
    QCOMPARE(m_windowMessagesAtBox, 0);
    QCOMPARE(m_window->Params(platform::WM_UPDATESTEP, 1), QList<platform::LPARAM>{0});
    QVERIFY(m_link->objupdate()->UpInfo().isforce);
}

void TestServiceLink::updaterFetchedAfterProgram()
{
    const QByteArray package = zipOf(u"zelka"_s, "new program", 0755);
    // The updater package holds an entry named "update", which is the file the link starts at
    // hand-over.
    const QByteArray updater = zipOf(u"update"_s, kUpdaterScript, 0755);
    m_service->Serve(u"zelka.zip"_s, package);
    m_service->Serve(u"up.zip"_s, updater);
    // The update entry carries a crc but no wibra crc; both packages are still fetched, each
    // exactly once.
    m_service->AnswerXml(u"<cfg><version><wibra ver=\"1.01\">%1download/zelka.zip</wibra>"
                         "<update ver=\"1.0.0.3\" crc=\"%2\">%1download/up.zip</update></version></cfg>"_s
                             .arg(m_service->Base())
                             .arg(crcOf(updater)));
    makeLink();
    QTRY_COMPARE(m_ended, 1);
    QCOMPARE(m_service->Requests(u"/download/zelka.zip"_s), 1);
    QCOMPARE(m_service->Requests(u"/download/up.zip"_s), 1);
    // "up.zip" was unpacked and deleted; the new updater is the one started.
    QVERIFY(!QFile::exists(folder() + u"up.zip"_s));
    QCOMPARE(ReadAll(folder() + u"update"_s), kUpdaterScript);
    QTRY_VERIFY(QFile::exists(folder() + u"updater-started.txt"_s));
}

void TestServiceLink::updaterFailureStillHandsOver()
{
    // An outdated updater is deleted; its replacement cannot be had (a secure
    // address on a port where nothing answers): the hand-over still happens
    // and starts nothing.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/fake-updater-1001"_s,
                        folder() + u"update"_s));
    // The wibra entry has no crc attribute here; the download still succeeds and the hand-over
    // goes ahead.
    m_service->Serve(u"zelka.zip"_s, zipOf(u"zelka"_s, "new", 0755));
    m_service->AnswerXml(u"<cfg><version><wibra ver=\"1.01\">%1download/zelka.zip</wibra>"
                         "<update ver=\"1.0.0.2\">https://127.0.0.1:1/up.zip</update></version></cfg>"_s.arg(
                             m_service->Base()));
    makeLink();
    QTRY_COMPARE(m_ended, 1);
    // The old updater was deleted and no replacement arrived, so there is nothing left to start.
    QVERIFY(!QFile::exists(folder() + u"update"_s));
    QCOMPARE(ReadAll(folder() + u"uplog.txt"_s), QByteArray("zelka\r\n"));
    QVERIFY(QFile::exists(folder() + u"update.zip"_s));
}

void TestServiceLink::programDownloadFailureStalls_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("fileStays");
    // With no file at the address, no update.zip is left behind.
    QTest::newRow("not found") << u"<wibra ver=\"1.01\">%1download/none.zip</wibra>"_s << false;
    QTest::newRow("checksum mismatch")
        << u"<wibra ver=\"1.01\" crc=\"1\">%1download/zelka.zip</wibra>"_s << true;
}

void TestServiceLink::programDownloadFailureStalls()
{
    QFETCH(QString, entry);
    QFETCH(bool, fileStays);
    m_service->Serve(u"zelka.zip"_s, zipOf(u"zelka"_s, "new", 0755));
    m_service->AnswerXml(u"<cfg><version>%1</version></cfg>"_s.arg(entry.arg(m_service->Base())));
    makeLink();
    QTRY_VERIFY(m_link->objupdate());
    // The download object is cleared once the attempt ends, whether it failed or succeeded.
    QTRY_VERIFY(m_link->objupdate()->objdown == nullptr);
    QTest::qWait(300);
    // The window stays open, the program runs on, nobody is told.
    QVERIFY(m_upwin && m_upwin->isVisible());
    // close() returns false because the window refuses to close while the update is stalled.
    QVERIFY(!m_upwin->close());
    QVERIFY(m_upwin->isVisible());
    QCOMPARE(m_ended, 0);
    // No step 5 means no hand-over was started.
    QVERIFY(m_window->Params(platform::WM_UPDATESTEP, 5).isEmpty());
    QVERIFY(!QFile::exists(folder() + u"uplog.txt"_s));
    QCOMPARE(QFile::exists(folder() + u"update.zip"_s), fileStays);
    QVERIFY(m_boxes.isEmpty());
}

void TestServiceLink::twoFailuresThenSuccess()
{
    const QByteArray good = DesEncryptStream(
        u"<cfg><version><wibra ver=\"1.0\" info=\"第三次\"/></version></cfg>"_s.toUtf8(), kKey);
    // No answer body, then a body that does not fit the cipher, then a good one.
    m_service->Answer({QByteArray(), QByteArray("<html>gateway</html>"), good});
    makeLink();
    QSignalSpy notices(m_link.get(), &ServiceLink::NoticeChanged);
    QElapsedTimer clock;
    clock.start();
    // The 15 s limit leaves room for two retry pauses plus the requests themselves.
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
    QCOMPARE(notices.at(0).at(0).toString(), u"第三次    "_s);
    QCOMPARE(m_link->ConfigAttempts(), 3);
    QCOMPARE(m_service->ConfigRequests(), 3);
    // Two waits of 2000 ms, each allowed the 5% slack of a coarse timer.
    QVERIFY(clock.elapsed() >= 3700);
    QCOMPARE(m_ended, 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestServiceLink::threeFailuresEnd()
{
    // A configuration under another key does not decode into XML.
    m_service->Answer({DesEncryptStream("<cfg/>", "wrongkey1")});
    makeLink();
    QTRY_COMPARE_WITH_TIMEOUT(m_ended, 1, 15000);
    QCOMPARE(m_boxes, QStringList{u"提示|"_s + kFatal + u"123456"_s});
    QCOMPARE(m_link->ConfigAttempts(), 3);
    QCOMPARE(m_service->ConfigRequests(), 3);
    // The retry timer is stopped after the third failure.
    QVERIFY(!m_link->tmrconfig()->isActive());
    // 2500 ms is longer than the 2000 ms retry pause, so a fourth request would have arrived by
    // now if the timer were still running.
    QTest::qWait(2500);
    QCOMPARE(m_service->ConfigRequests(), 3);
}

void TestServiceLink::fatalErrorEndsRealProcess()
{
    // A body that cannot be decrypted makes every attempt fail, so the child reaches the fatal
    // path after three requests.
    m_service->Answer({QByteArray("not a configuration")});
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKA_CHILD_MODE"_s, u"run"_s);
    env.insert(u"ZELKA_CHILD_BASE"_s, m_service->Base());
    child.setProcessEnvironment(env);
    // Starts this same executable; main sees ZELKA_CHILD_MODE and runs runChild instead of the
    // tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(30000));
    // Killed at once after the message: no orderly exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The child sets no support contact, so the box ends with the default from SupportContact().
    QVERIFY2(out.contains(u"box:提示|"_s + kFatal + SupportContact()), qPrintable(out));
    // "loop ended" is printed only if app.exec() returns, so its absence shows the process was
    // ended from inside the loop.
    QVERIFY2(!out.contains(u"loop ended"_s), qPrintable(out));
    QCOMPARE(m_service->ConfigRequests(), 3);
}

void TestServiceLink::handOverEndsEveryInstance()
{
    // The program copied into a program folder of its own, with a stand-in
    // updater, a second running copy and an unrelated program of the same
    // name elsewhere.
    const QString program = folder() + u"zelka"_s;
    // Copies of this executable serve as the program: one in folder(), and one of the same name in
    // another folder.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(WriteAll(folder() + u"update"_s, kUpdaterScript));
    QVERIFY(QFile::setPermissions(folder() + u"update"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTemporaryDir elsewhere;
    const QString stranger = elsewhere.filePath(u"zelka"_s);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), stranger));

    const QByteArray package = zipOf(u"zelka"_s, "new program", 0755);
    m_service->Serve(u"zelka.zip"_s, package);
    m_service->AnswerXml(
        u"<cfg><version><wibra ver=\"1.01\" crc=\"%1\">%2download/zelka.zip</wibra></version></cfg>"_s
            .arg(crcOf(package))
            .arg(m_service->Base()));

    // Idle children only run an event loop; they stay up until something ends them.
    QProcessEnvironment idle = QProcessEnvironment::systemEnvironment();
    idle.insert(u"ZELKA_CHILD_MODE"_s, u"idle"_s);
    QProcess second;
    second.setProcessEnvironment(idle);
    // The second copy starts from the same path as the first and is expected to be ended by the
    // hand-over.
    second.start(program, {});
    QProcess unrelated;
    unrelated.setProcessEnvironment(idle);
    unrelated.start(stranger, {});
    QVERIFY(second.waitForStarted());
    QVERIFY(unrelated.waitForStarted());

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKA_CHILD_MODE"_s, u"run"_s);
    env.insert(u"ZELKA_CHILD_BASE"_s, m_service->Base());
    first.setProcessEnvironment(env);
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    // The running copy downloads, hands over and is killed, which QProcess reports as CrashExit.
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitStatus(), QProcess::CrashExit);
    // The copy in the other folder is still running 500 ms later, so only copies started from the
    // program's own path are ended.
    QVERIFY(!unrelated.waitForFinished(500));

    QCOMPARE(ReadAll(folder() + u"update.zip"_s), package);
    QCOMPARE(ReadAll(folder() + u"uplog.txt"_s), QByteArray("zelka\r\n"));
    QTRY_VERIFY(QFile::exists(folder() + u"updater-started.txt"_s));
    const QString out = QString::fromUtf8(first.readAllStandardOutput());
    QVERIFY2(out.contains(u"handing over"_s), qPrintable(out));
    QVERIFY2(!out.contains(u"loop ended"_s), qPrintable(out));
    // Ended by the test itself, since the hand-over leaves it running.
    unrelated.kill();
    unrelated.waitForFinished();
}

void TestServiceLink::shutdownDuringDownload_data()
{
    QTest::addColumn<bool>("workersFirst");
    // The window joins its workers, then frees the link; or the other way round.
    QTest::newRow("workers stopped first") << true;
    QTest::newRow("link freed first") << false;
}

void TestServiceLink::shutdownDuringDownload()
{
    QFETCH(bool, workersFirst);
    // The contents are never sent, because ServeSlowly makes the route dribble single bytes
    // instead.
    m_service->Serve(u"zelka.zip"_s, QByteArray(64, 'z'));
    m_service->ServeSlowly(u"zelka.zip"_s);
    m_service->AnswerXml(
        u"<cfg><version><wibra ver=\"1.01\">%1download/zelka.zip</wibra></version></cfg>"_s.arg(
            m_service->Base()));
    makeLink();
    // Waits until a download object exists and its request has reached the server, so the shutdown
    // below interrupts a download that is in progress.
    QTRY_VERIFY(m_link->objupdate() && m_link->objupdate()->objdown);
    QTRY_VERIFY(m_service->Requests(u"/download/zelka.zip"_s) == 1);
    if (workersFirst) {
        m_workers->StopAndWait();
        // Joining the workers ends the download and clears the download object while the link is
        // still alive.
        QVERIFY(!m_link->objupdate()->objdown);
        m_link.reset();
    } else {
        m_link.reset();
        m_workers->StopAndWait();
    }
    QCOMPARE(m_ended, 0);
    // An interrupted download leaves no package behind in either order.
    QVERIFY(!QFile::exists(folder() + u"update.zip"_s));
}

namespace
{

// The program side in a process of its own: the real ends, no seams.
int runChild(int argc, char** argv)
{
    // The mode is read before QCoreApplication is created, and a plain QCoreApplication is used
    // here instead of the QApplication main uses for the tests.
    const QByteArray mode = qgetenv("ZELKA_CHILD_MODE");
    QCoreApplication app(argc, argv);
    if (mode == "idle")
        return app.exec();

    // Unbuffered output, so lines printed just before the process is killed still reach the parent
    // through its pipe.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Prints each box as "box:caption|text" and answers it with IDOK, so the parent can check the
    // text from the child's output.
    platform::SetMessageBoxHandler([](const QString& text, const QString& caption, platform::MessageKind) {
        std::printf("box:%s\n", (caption + QLatin1Char('|') + text).toUtf8().constData());
        return platform::IDOK;
    });
    platform::WorkerGroup workers;
    TestWindow window;
    // Only the base URL and key are set; every other option keeps its default, including the real
    // way the process is ended.
    ServiceLink::Options options;
    options.serviceBaseUrl = qEnvironmentVariable("ZELKA_CHILD_BASE");
    options.configKey = kKey;
    ServiceLink link(workers, window.Handle(), options);
    window.onMessage = [&link](platform::UINT msg, platform::WPARAM w,
                               platform::LPARAM l) -> platform::LRESULT {
        return msg == platform::WM_UPDATESTEP ? link.UpdateStep(w, l) : 0;
    };
    QObject::connect(&link, &ServiceLink::HandingOver, &link, [] { std::printf("handing over\n"); });
    link.Start();
    const int rc = app.exec();
    // Reached only if the event loop returns normally; the parent checks that this line is
    // missing.
    std::printf("loop ended\n");
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before any application object exists, so a child never builds the QApplication or
    // runs the test slots.
    if (qEnvironmentVariableIsSet("ZELKA_CHILD_MODE"))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestServiceLink test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servicelink.moc"
