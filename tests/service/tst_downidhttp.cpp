/*
 * Drives TDownIdHttp workers against a local TestServer whose routes serve fixed payloads, chunked
 * and slow streams, errors, a redirect and two ZIP archives built in initTestCase. run() starts a
 * worker in a WorkerGroup, waits up to a minute for its end callback and returns the iStat and
 * save path it reported. Tests then check the file on disk, the server's request log and the
 * progress messages recorded by a TestWindow. The rows expect iStat 2 for success, 0 for a failed
 * or refused download and -1 for a checksum mismatch.
 */
#include "platform/Worker.h"
#include "service/DownIdHttp.h"

#include "TestServer.h"
#include "TestWindow.h"
#include "ZipMaker.h"

#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace
{

using Params = QList<platform::LPARAM>;

// zlib's crc32 starting from 0 gives the plain checksum of the data, the form the workers are
// given as the expected value.
quint32 crcOf(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Content depends only on size, for example payload(28) is the alphabet followed by "ab", so
// server routes and tests build the same bytes independently.
QByteArray payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    return data;
}

// Writes each argument on its own line into started.txt beside the script, so the test can read
// back exactly how the arguments were split.
const QByteArray kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.txt\"\n";

} // namespace

class TestDownIdHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void progressHandlers_data();
    void progressHandlers();
    void progressDuringRealTransfer();
    void noAnnouncedTotalPostsNothing();
    void checksum_data();
    void checksum();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void addressMustBeHttp_data();
    void addressMustBeHttp();
    void httpsNeedsValidCertificate();
    void unpacksAndStartsWithoutShell();
    void unsafeArchiveRejected();
    void runnableDownloadNeedsTrustedAddress();
    void stopRequestEndsQuietly();

private:
    struct Outcome {
        bool ended = false;
        qint8 iStat = 0;
        QString savePath;
    };
    // The defaults are what the plain download tests use; a crc of 0 means no check, as the "no
    // check" row shows.
    Outcome run(platform::HWND window, const QString& url, const QString& path, quint32 crc = 0,
                qint8 unzip = 1, bool exec = false, const QString& runpara = {},
                std::function<void(TDownIdHttp*)> started = {});

    TestServer m_server;
    QByteArray m_zip;
    QByteArray m_badZip;
    platform::WorkerGroup m_group;
};

TestDownIdHttp::Outcome TestDownIdHttp::run(platform::HWND window, const QString& url, const QString& path,
                                            quint32 crc, qint8 unzip, bool exec, const QString& runpara,
                                            std::function<void(TDownIdHttp*)> started)
{
    // Shared ownership keeps the outcome alive for the end callback even if the worker ends after
    // run() has stopped waiting and returned.
    auto outcome = std::make_shared<Outcome>();
    // The trailing arguments follow the constructor order used directly in progressHandlers:
    // window, URL, path, message, crc, unzip, exec, runpara.
    TDownIdHttp* worker = m_group.Start<TDownIdHttp>(
        this,
        [outcome](TDownIdHttp& w) {
            outcome->ended = true;
            outcome->iStat = w.iStat;
            outcome->savePath = w.SavePath();
        },
        window, url, path, platform::WM_UPDATESTEP, crc, unzip, exec, runpara);
    // The caller gets the worker before the wait begins, so it can schedule a later Terminate, as
    // stopRequestEndsQuietly does.
    if (started)
        started(worker);
    // A worker that has not ended leaves `ended` false for the caller to see.
    (void)QTest::qWaitFor([&] { return outcome->ended; }, 60000);
    // Progress posted to the window can still be queued after the end callback has run; this pass
    // delivers it before callers inspect the window.
    QCoreApplication::processEvents(); // posted progress still queued
    return *outcome;
}

void TestDownIdHttp::initTestCase()
{
    // The folder only holds each archive while it is read into memory; later the routes serve the
    // bytes from m_zip and m_badZip.
    QTemporaryDir dir;
    const QString zip = dir.filePath(u"pkg.zip"_s);
    // Name is a 0755 script and res/data.txt a plain file, which unpacksAndStartsWithoutShell
    // expects to find after unpacking.
    QVERIFY(ZipMaker(zip).File(u"Name"_s, kScript, 0755).File(u"res/data.txt"_s, "data").Close());
    m_zip = ReadAll(zip);
    // Reuses the same path; "../evil.txt" points outside the folder the archive is unpacked into.
    QVERIFY(ZipMaker(zip).File(u"ok.txt"_s, "ok").File(u"../evil.txt"_s, "evil").Close());
    m_badZip = ReadAll(zip);

    auto& http = m_server.Http();
    // Announces 1000 bytes, then sends them in two pieces with 300 ms pauses, so the worker sees
    // positions 0, 333 and 1000, which are 0%, 33% and 100%.
    http.Get("/thousand", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     const QByteArray data = payload(1000);
                                     // The first call, at offset 0, sends 333 bytes; the second,
                                     // at offset 333, sends the remaining 667.
                                     const size_t piece = offset == 0 ? 333 : 1000 - offset;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                     sink.write(data.constData() + offset, piece);
                                     return true;
                                 });
    });
    // Chunked, so no length is announced: three 1000-byte writes, then done once the offset
    // reaches 3000.
    http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 3000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const QByteArray data = payload(1000);
                                             sink.write(data.constData(), 1000);
                                             return true;
                                         });
    });
    http.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload(5000).toStdString(), "application/octet-stream");
    });
    // A redirect to /file, used to show the body is checked after the redirect is followed.
    http.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/file");
    });
    // A 404 that still has a body: this page must not be saved as the download.
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>no such file</html>", "text/html");
    });
    http.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes but stops after 333, so the transfer ends short.
        res.set_content_provider(1000, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(payload(333).constData(), 333);
                                     return false; // the connection drops
                                 });
    });
    // 100 chunks of 1000 bytes with 100 ms pauses take about 10 s, long enough for a stop request
    // to arrive mid-transfer.
    http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 100000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             sink.write(payload(1000).constData(), 1000);
                                             return true;
                                         });
    });
    // Captures this so the archive bytes built above are what the route serves.
    http.Get("/pkg.zip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(m_zip.toStdString(), "application/zip");
    });
    http.Get("/bad.zip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(m_badZip.toStdString(), "application/zip");
    });
    m_server.Start();
}

void TestDownIdHttp::progressHandlers_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("positions");
    QTest::addColumn<Params>("posted");
    // The posted value is the percentage of the total: 333 of 1000 is 33.3%, posted as 33.
    QTest::newRow("1,000 announced") << qint64(1000) << QList<qint64>{0, 333, 1000} << Params{0, 33, 100};
    // 1/3 is 33.3% and gives 33; 2/3 is 66.7% and gives 67, so values are rounded, not truncated.
    QTest::newRow("rounded to nearest") << qint64(3) << QList<qint64>{1, 2} << Params{33, 67};
    // 1/200 is 0.5% and gives 1; 3/200 is 1.5% and gives 2, so halves round up.
    QTest::newRow("half rounds up") << qint64(200) << QList<qint64>{1, 3} << Params{1, 2};
    // A total of 0 or -1 means no known size, and then no progress is posted at all.
    QTest::newRow("none announced") << qint64(0) << QList<qint64>{0, 500} << Params{};
    QTest::newRow("unknown") << qint64(-1) << QList<qint64>{0, 500} << Params{};
}

void TestDownIdHttp::progressHandlers()
{
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, positions);
    QFETCH(Params, posted);

    TestWindow window;
    // Built without being started, so the progress calls run on the test thread and their posts
    // arrive on the next event pass.
    TDownIdHttp worker(window.Handle(), {}, {}, platform::WM_UPDATESTEP, 0, 1, false, {});
    worker.HttpWorkBegin(total);
    for (qint64 p : positions)
        worker.HttpWork(p);
    QCoreApplication::processEvents();
    // Progress arrives as WM_UPDATESTEP with wParam 2 and the percentage as lParam; the size check
    // rules out any other message.
    QCOMPARE(window.Params(platform::WM_UPDATESTEP, 2), posted);
    QCOMPARE(window.Messages().size(), posted.size());

    // No window, or a stop request: nothing is posted.
    TDownIdHttp quiet(0, {}, {}, platform::WM_UPDATESTEP, 0, 1, false, {});
    // Window handle 0: with nowhere to post, progress is dropped.
    quiet.HttpWorkBegin(1000);
    quiet.HttpWork(500);
    TDownIdHttp stopped(window.Handle(), {}, {}, platform::WM_UPDATESTEP, 0, 1, false, {});
    stopped.HttpWorkBegin(1000);
    // Terminate comes before HttpWork, so that progress call must post nothing.
    stopped.Terminate();
    stopped.HttpWork(500);
    QCoreApplication::processEvents();
    // An unchanged count shows neither the windowless nor the stopped worker posted anything.
    QCOMPARE(window.Messages().size(), posted.size());
}

void TestDownIdHttp::progressDuringRealTransfer()
{
    TestWindow window;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update.zip"_s);
    // The first row again end to end: the real /thousand transfer must post the same 0, 33 and
    // 100.
    const Outcome out = run(window.Handle(), m_server.BaseUrl() + u"thousand"_s, path);
    QVERIFY(out.ended);
    QCOMPARE(out.iStat, qint8(2));
    QCOMPARE(ReadAll(path), payload(1000));
    QCOMPARE(window.Params(platform::WM_UPDATESTEP, 2), (Params{0, 33, 100}));
}

void TestDownIdHttp::noAnnouncedTotalPostsNothing()
{
    TestWindow window;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update.zip"_s);
    // With no announced total the file is still saved whole, and the window receives no message at
    // all.
    const Outcome out = run(window.Handle(), m_server.BaseUrl() + u"chunked"_s, path);
    QCOMPARE(out.iStat, qint8(2));
    QCOMPARE(ReadAll(path).size(), 3000);
    QVERIFY(window.Messages().isEmpty());
}

void TestDownIdHttp::checksum_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<qint8>("iStat");
    // Flipping one bit guarantees a value different from the correct checksum.
    const quint32 right = crcOf(payload(5000));
    QTest::newRow("matching") << u"file"_s << right << qint8(2);
    QTest::newRow("no check") << u"file"_s << 0u << qint8(2);
    QTest::newRow("mismatch") << u"file"_s << (right ^ 1u) << qint8(-1);
    // The checksum is compared with the body reached after the 301, so the redirect has to be
    // followed first.
    QTest::newRow("redirect followed, then checked") << u"moved"_s << right << qint8(2);
}

void TestDownIdHttp::checksum()
{
    QFETCH(QString, url);
    QFETCH(quint32, crc);
    QFETCH(qint8, iStat);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update.zip"_s);
    // No window here; only iStat and the file on disk matter.
    const Outcome out = run(0, m_server.BaseUrl() + url, path, crc);
    QCOMPARE(out.iStat, iStat);
    // Whatever the verdict, the downloaded file stays on disk.
    QCOMPARE(ReadAll(path), payload(5000));
}

void TestDownIdHttp::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("error status with a page") << u"missing"_s;
    QTest::newRow("connection dropped mid-transfer") << u"broken"_s;
}

void TestDownIdHttp::failuresLeaveNoFile()
{
    QFETCH(QString, url);
    QTemporaryDir dir;
    // This name does not exist before the run, so any file found afterwards came from the failed
    // download.
    const QString fresh = dir.filePath(u"up.zip"_s);
    const Outcome out = run(0, m_server.BaseUrl() + url, fresh);
    QVERIFY(out.ended);
    QCOMPARE(out.iStat, qint8(0));
    QVERIFY(!QFile::exists(fresh));

    // An older file of that name is not touched either.
    const QString older = dir.filePath(u"update.zip"_s);
    // A failed download must leave an existing file of the target name byte for byte as it was.
    QVERIFY(WriteAll(older, "older"));
    QCOMPARE(run(0, m_server.BaseUrl() + url, older).iStat, qint8(0));
    QCOMPARE(ReadAll(older), QByteArray("older"));
}

void TestDownIdHttp::addressMustBeHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<qint8>("iStat");
    // Every row except the last must be refused without a single request reaching the server.
    QTest::newRow("empty") << QString() << qint8(0);
    QTest::newRow("ftp") << u"ftp://127.0.0.1/file"_s << qint8(0);
    QTest::newRow("file") << u"file:///etc/hostname"_s << qint8(0);
    QTest::newRow("no scheme") << u"127.0.0.1/file"_s << qint8(0);
    // The scheme is matched regardless of case, so an upper-case HTTP address still downloads.
    QTest::newRow("upper-case HTTP") << u"HTTP://127.0.0.1:%1/file"_s << qint8(2);
}

void TestDownIdHttp::addressMustBeHttp()
{
    QFETCH(QString, url);
    QFETCH(qint8, iStat);
    // The placeholder is filled with the server's port, which is only known at run time.
    if (url.contains(u"%1"_s))
        url = url.arg(m_server.Port());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update.zip"_s);
    // Counting before the run lets the test demand no request for a refused address and exactly
    // one for an accepted one.
    const int before = m_server.Requests().size();
    const Outcome out = run(0, url, path);
    QCOMPARE(out.iStat, iStat);
    // The file exists exactly when the download succeeded.
    QCOMPARE(QFile::exists(path), iStat == 2);
    QCOMPARE(m_server.Requests().size(), before + (iStat == 2 ? 1 : 0));
}

void TestDownIdHttp::httpsNeedsValidCertificate()
{
    // The environment variable names the folder holding ca.pem and both certificate and key pairs.
    const QString data = QString::fromLocal8Bit(qgetenv("ZELKA_TEST_DATA")) + QLatin1Char('/');
    // CURL_CA_BUNDLE is pointed at ca.pem for the transfers below and unset at the end of the
    // test.
    qputenv("CURL_CA_BUNDLE", QFile::encodeName(data + u"ca.pem"_s));
    // Both servers get the same /file route, so the certificate is their only difference.
    auto serve = [](TestServer& s) {
        s.Http().Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload(5000).toStdString(), "application/octet-stream");
        });
        s.Start();
    };
    TestServer trusted(data + u"server.pem"_s, data + u"server.key"_s);
    serve(trusted);
    TestServer untrusted(data + u"untrusted.pem"_s, data + u"untrusted.key"_s);
    serve(untrusted);

    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.zip"_s);
    // The trusted server's download succeeds and matches the checksum.
    QCOMPARE(run(0, trusted.BaseUrl() + u"file"_s, good, crcOf(payload(5000))).iStat, qint8(2));
    QCOMPARE(ReadAll(good), payload(5000));

    const QString bad = dir.filePath(u"bad.zip"_s);
    // The untrusted certificate is refused: iStat 0 and no file left behind.
    QCOMPARE(run(0, untrusted.BaseUrl() + u"file"_s, bad).iStat, qint8(0));
    QVERIFY(!QFile::exists(bad));
    qunsetenv("CURL_CA_BUNDLE");
}

void TestDownIdHttp::unpacksAndStartsWithoutShell()
{
    // As a companion is installed: Name/Name.zip unpacked into Name/, then
    // Name/Name started with the arguments, split but never given to a shell.
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Name"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString zip = folder + u"/Name.zip"_s;
    // Splits only on spaces and groups the quoted words, while ";", "${IFS}" and "$(" stay literal
    // text, as the expected started.txt shows.
    const QString runpara = u"-s \"two words\" ;touch${IFS}pwned $(touch pwned)"_s;
    // unzip 2 with exec true makes the worker unpack the archive and start Name; the checksum is
    // that of the served archive.
    const Outcome out = run(0, m_server.BaseUrl() + u"pkg.zip"_s, zip, crcOf(m_zip), 2, true, runpara);
    QCOMPARE(out.iStat, qint8(2));
    // The reported save path is the started program, not the archive.
    QCOMPARE(out.savePath, folder + u"/Name"_s);
    // The archive is removed once it has been unpacked.
    QVERIFY(!QFile::exists(zip));
    QCOMPARE(ReadAll(folder + u"/res/data.txt"_s), QByteArray("data"));
    const QString marker = folder + u"/started.txt"_s;
    // QTRY waits because the started script runs on its own and may not have written its output
    // yet.
    QTRY_VERIFY(QFile::exists(marker) && !ReadAll(marker).isEmpty());
    QCOMPARE(ReadAll(marker), QByteArray("-s\ntwo words\n;touch${IFS}pwned\n$(touch\npwned)\n"));
    // No "pwned" file in the folder or the current directory shows no shell ever read the
    // arguments.
    QVERIFY(!QFile::exists(folder + u"/pwned"_s));
    QVERIFY(!QFile::exists(QDir::current().filePath(u"pwned"_s)));
}

void TestDownIdHttp::runnableDownloadNeedsTrustedAddress()
{
    // The same server by a name instead of the loopback address: a plain
    // download still works, but nothing is fetched to be unpacked or run.
    QTemporaryDir dir;
    const QString byName = u"http://localhost:%1/pkg.zip"_s.arg(m_server.Port());
    const QString kept = dir.filePath(u"kept.zip"_s);
    // unzip 1 with exec false is a plain download, which this address is still allowed.
    QCOMPARE(run(0, byName, kept, crcOf(m_zip), 1, false).iStat, qint8(2));
    QCOMPARE(ReadAll(kept), m_zip);

    const QString folder = dir.filePath(u"Name"_s);
    QVERIFY(QDir().mkpath(folder));
    // Counted before the run, to prove the refused runnable download sent no request at all.
    const int before = m_server.CountRequests(u"/pkg.zip"_s);
    const Outcome out = run(0, byName, folder + u"/Name.zip"_s, crcOf(m_zip), 2, true);
    QCOMPARE(out.iStat, qint8(0));
    QCOMPARE(m_server.CountRequests(u"/pkg.zip"_s), before);
    // The folder stays empty: nothing was downloaded, unpacked or started.
    QVERIFY(QDir(folder).isEmpty());
}

void TestDownIdHttp::unsafeArchiveRejected()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Name"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString zip = folder + u"/Name.zip"_s;
    // A crc of 0 skips the checksum, so the refusal can only come from the archive's "../evil.txt"
    // entry.
    const Outcome out = run(0, m_server.BaseUrl() + u"bad.zip"_s, zip, 0, 2, true);
    QCOMPARE(out.iStat, qint8(0));
    // The archive stays, nothing of it was unpacked and nothing started.
    QCOMPARE(ReadAll(zip), m_badZip);
    // ok.txt is missing too, so the whole archive is refused, not just the bad entry.
    QVERIFY(!QFile::exists(folder + u"/ok.txt"_s));
    // evil.txt would land in dir, the parent of the unpack folder, if the entry had been followed.
    QVERIFY(!QFile::exists(dir.filePath(u"evil.txt"_s)));
}

void TestDownIdHttp::stopRequestEndsQuietly()
{
    TestWindow window;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"update.zip"_s);
    QElapsedTimer clock;
    clock.start();
    // The single-shot fires 500 ms in, on the test thread's event loop, which qWaitFor inside
    // run() keeps turning while it waits.
    const Outcome out = run(window.Handle(), m_server.BaseUrl() + u"slow"_s, path, 0, 1, false, {},
                            [](TDownIdHttp* w) { QTimer::singleShot(500, w, [w] { w->Terminate(); }); });
    QVERIFY(out.ended);
    // A stopped transfer reports 0 and removes its partial file.
    QCOMPARE(out.iStat, qint8(0));
    QVERIFY(!QFile::exists(path));
    // The full transfer takes about 10 s, so finishing in under 5 s shows the stop took effect
    // early.
    QVERIFY(clock.elapsed() < 5000); // the whole transfer would take 10 s
}

QTEST_GUILESS_MAIN(TestDownIdHttp)
#include "tst_downidhttp.moc"
