/*
 * Drives the HTTP workers and the direct HttpGet call against a local TestServer whose routes are
 * all registered in initTestCase before the server starts. THttpCreate is checked through
 * fetchRaw, which records what its handler receives and on which thread. TGetHttp is checked
 * through fetchText, which keeps the worker's decoded text. Both helpers start a worker on the
 * shared m_group and let QTest::qWaitFor run the event loop until the end callback fires or 30
 * seconds pass. The /echo route copies the request's headers and version into members guarded by
 * m_seenMutex, because the server answers on its own threads while the test thread reads them.
 */
#include "platform/Worker.h"
#include "service/CheckHost.h"
#include "service/HttpCreate.h"
#include "service/HttpTransfer.h"
#include "service/ServiceSettings.h"
#include "service/SimpleHttp.h"

#include "TestServer.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <chrono>
#include <mutex>
#include <thread>

namespace
{

// The handler writes this on the worker's thread and the test thread reads it after the end
// callback, so every field is set under the mutex. If the handler never runs, called stays false
// and thread stays null.
struct Delivery {
    std::mutex mutex;
    bool called = false;
    QByteArray body;
    QThread* thread = nullptr;
};

// What THttpCreate hands its handler, fetched through a real worker.
std::shared_ptr<Delivery> fetchRaw(platform::WorkerGroup& group, QObject* context, const QString& url)
{
    auto delivery = std::make_shared<Delivery>();
    // The end callback only sets this flag. Shared ownership keeps the flag alive for the callback
    // even when the wait below gives up and the function returns.
    auto ended = std::make_shared<bool>(false);
    group.Start<THttpCreate>(
        context, [ended](THttpCreate&) { *ended = true; }, url, TOnGeted([delivery](QByteArray& SLRtn) {
            std::lock_guard lock(delivery->mutex);
            delivery->called = true;
            delivery->body = SLRtn;
            // Kept so the test can show that the handler ran off the test thread.
            delivery->thread = QThread::currentThread();
        }));
    // qWaitFor keeps processing events, which is what lets the end callback be delivered to
    // context. On a timeout the result is null, so the caller's QVERIFY fails instead of reading a
    // half-filled Delivery.
    if (!QTest::qWaitFor([&] { return *ended; }, 30000))
        return nullptr;
    return delivery;
}

QString fetchText(platform::WorkerGroup& group, QObject* context, const QString& url)
{
    // The sentinel tells an unfinished fetch apart from a failed one, since a failed fetch is
    // expected to give an empty string rather than this text.
    auto text = std::make_shared<QString>(QStringLiteral("<not ended>"));
    group.Start<TGetHttp>(
        context, [text](TGetHttp& w) { *text = w.DataString(); }, url);
    if (!QTest::qWaitFor([&] { return *text != QStringLiteral("<not ended>"); }, 30000))
        return QStringLiteral("<not ended>");
    return *text;
}

// A port on which nothing listens.
int closedPort()
{
    // Listening on port 0 lets the system pick a free port, and closing the probe releases it
    // again, so nothing is listening there when the port is used.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// QTEST_GUILESS_MAIN runs each private slot as a test in declaration order, and each _data slot
// feeds rows to the slot of the same name.
class TestHttpWorkers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checkHostInstallsServiceRoot();
    void httpCreateDeliversAnyStatus_data();
    void httpCreateDeliversAnyStatus();
    void httpCreateAsksHttp10KeepAliveWithoutCookies();
    void httpCreateUnreachable();
    void httpCreateRootWithoutSlash();
    void getHttpFollowsRedirectWithCookies();
    void getHttpErrorStatusIsFailure_data();
    void getHttpErrorStatusIsFailure();
    void getHttpDecodesDeclaredCharset_data();
    void getHttpDecodesDeclaredCharset();
    void getHttpUnreachable();
    void contactCodeAppendedUnchanged();
    void stallLimitIsPerPiece();

private:
    // One server serves every test, so request counts add up across tests; tests compare against a
    // count taken beforehand rather than against zero.
    TestServer m_server;
    platform::WorkerGroup m_group;
    std::mutex m_seenMutex;
    // Holds only the last /echo request, so after two fetches it shows what the second one sent.
    httplib::Headers m_seenHeaders;
    std::string m_seenVersion;
};

void TestHttpWorkers::initTestCase()
{
    auto& http = m_server.Http();
    http.Get("/page404", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    http.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/target");
        res.set_content("moved to /target", "text/plain");
    });
    http.Get("/target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("the target", "text/plain");
    });
    http.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
        // The explicit length 14 keeps the embedded zero bytes, which construction from a plain C
        // string would cut off at the first one.
        res.set_content(std::string("\0\x01\x02zero bytes\0", 14), "application/octet-stream");
    });
    http.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_seenMutex);
        m_seenHeaders = req.headers;
        m_seenVersion = req.version;
        // Setting a cookie here lets the keep-alive test check that THttpCreate does not send it
        // back on the next call.
        res.set_header("Set-Cookie", "sid=abc; Path=/");
        res.set_content("echo", "text/plain");
    });
    // The cookie is set on the 302 answer itself, so /whoami only echoes it if the client keeps
    // cookies from a redirect before following it.
    http.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
        res.set_header("Location", "/whoami");
    });
    http.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
    });
    http.Get("/status500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("server error page", "text/plain");
    });
    http.Get("/charset/gbk", [](const httplib::Request&, httplib::Response& res) {
        // Encoding in GBK gives bytes that are not valid UTF-8 for this text, so a client that
        // ignored the declared charset would not match the expected string.
        QStringEncoder gbk("GBK");
        const QByteArray bytes = gbk.encode(QStringLiteral("联系人|张三"));
        res.set_content(bytes.toStdString(), "text/plain; charset=GBK");
    });
    http.Get("/charset/latin1", [](const httplib::Request&, httplib::Response& res) {
        // The charset name is in quotes, so decoding only works if the quotes around the name are
        // stripped.
        res.set_content("caf\xe9", "text/plain; charset=\"ISO-8859-1\"");
    });
    http.Get("/charset/none", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(QStringLiteral("联系人").toUtf8().toStdString(), "text/plain");
    });
    // req.params is a multimap, so the echoed pairs come out sorted by key, not in the order they
    // appeared in the URL.
    http.Get("/http.aspx", [](const httplib::Request& req, httplib::Response& res) {
        std::string out;
        for (const auto& [k, v] : req.params)
            out += k + "=" + v + ";";
        res.set_content(out, "text/plain");
    });
    http.Get("/slow-pieces", [](const httplib::Request&, httplib::Response& res) {
        // httplib calls the provider again with offset set to the bytes sent so far. Offsets 0 to
        // 4 each sleep 600 ms and write one byte, and offset 5 ends the body, so the transfer
        // takes about 3 s with no gap longer than 0.6 s.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 5) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            sink.write("x", 1);
            return true;
        });
    });
    http.Get("/stalls", [](const httplib::Request&, httplib::Response& res) {
        // The first call writes 5 bytes at once. The next call, at offset 5, stays silent for 3 s,
        // which is longer than the 1 s stall limit the test sets.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("first", 5);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            sink.write("late", 4);
            sink.done();
            return true;
        });
    });
    // Started only after every route is registered, so each test finds all of its paths served.
    m_server.Start();
}

void TestHttpWorkers::checkHostInstallsServiceRoot()
{
    // The stored root is cleared first, so the comparison below can only pass if TCheckHost set
    // it.
    SetServiceBaseUrl(QString());
    auto ended = std::make_shared<bool>(false);
    m_group.Start<TCheckHost>(
        this, [ended](TCheckHost&) { *ended = true; }, m_server.BaseUrl());
    QTRY_VERIFY(*ended);
    QCOMPARE(ServiceBaseUrl(), m_server.BaseUrl());
    // The host step itself makes no request.
    QVERIFY(m_server.Requests().isEmpty());
}

void TestHttpWorkers::httpCreateDeliversAnyStatus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("404 with a page") << "page404" << QByteArray("<html><body>Not Found</body></html>");
    // In this row, the /target count check in the test is what shows the 302 was delivered as it
    // is and not followed.
    QTest::newRow("redirect not followed") << "redirect" << QByteArray("moved to /target");
    QTest::newRow("binary body whole") << "binary" << QByteArray("\0\x01\x02zero bytes\0", 14);
}

void TestHttpWorkers::httpCreateDeliversAnyStatus()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // /target may already have been requested by earlier tests on the shared server, hence the
    // baseline.
    const int targetsBefore = m_server.CountRequests(QStringLiteral("/target"));
    const auto delivery = fetchRaw(m_group, this, m_server.BaseUrl() + path);
    QVERIFY(delivery);
    QVERIFY(delivery->called);
    QCOMPARE(delivery->body, body);
    // The handler runs on the worker's own thread.
    QVERIFY(delivery->thread != nullptr);
    QVERIFY(delivery->thread != QThread::currentThread());
    QCOMPARE(m_server.CountRequests(QStringLiteral("/target")), targetsBefore);
}

void TestHttpWorkers::httpCreateAsksHttp10KeepAliveWithoutCookies()
{
    // The second fetch would carry the cookie from the first if THttpCreate kept cookies. The seen
    // headers describe only that second request.
    QVERIFY(fetchRaw(m_group, this, m_server.BaseUrl() + QStringLiteral("echo")));
    QVERIFY(fetchRaw(m_group, this, m_server.BaseUrl() + QStringLiteral("echo")));
    std::lock_guard lock(m_seenMutex);
    QCOMPARE(QString::fromStdString(m_seenVersion), QStringLiteral("HTTP/1.0"));
    const auto connection = m_seenHeaders.find("Connection");
    QVERIFY(connection != m_seenHeaders.end());
    QCOMPARE(QString::fromStdString(connection->second).toLower(), QStringLiteral("keep-alive"));
    QVERIFY(m_seenHeaders.find("Cookie") == m_seenHeaders.end());
}

void TestHttpWorkers::httpCreateUnreachable()
{
    const auto delivery =
        fetchRaw(m_group, this, QStringLiteral("http://127.0.0.1:%1/soft/tolv/config.txt").arg(closedPort()));
    QVERIFY(delivery);
    QVERIFY(delivery->called);
    // The handler is still called when the connection fails, and it receives an empty body.
    QVERIFY(delivery->body.isEmpty());
}

void TestHttpWorkers::httpCreateRootWithoutSlash()
{
    // The root and the path run together into another address.
    QString root = m_server.BaseUrl();
    // BaseUrl ends with a slash, and dropping it is the case under test. The unchanged request
    // count below shows that nothing reached this server.
    root.chop(1);
    const int before = m_server.Requests().size();
    const auto delivery = fetchRaw(m_group, this, root + ConfigPath);
    QVERIFY(delivery);
    QVERIFY(delivery->body.isEmpty());
    QCOMPARE(m_server.Requests().size(), before);
}

void TestHttpWorkers::getHttpFollowsRedirectWithCookies()
{
    // TGetHttp follows the 302 to /target, unlike THttpCreate in the redirect row above.
    QCOMPARE(fetchText(m_group, this, m_server.BaseUrl() + QStringLiteral("redirect")),
             QStringLiteral("the target"));
    // The cookie set by the redirect answer goes with the next request.
    QCOMPARE(fetchText(m_group, this, m_server.BaseUrl() + QStringLiteral("login")),
             QStringLiteral("cookie=sid=s3cr3t"));
}

void TestHttpWorkers::getHttpErrorStatusIsFailure_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("404") << "page404";
    QTest::newRow("500") << "status500";
}

void TestHttpWorkers::getHttpErrorStatusIsFailure()
{
    QFETCH(QString, path);
    // An error status gives empty text even though the server sent a page. The request count shows
    // the server was reached, so the empty text does not come from a failed connection.
    QCOMPARE(fetchText(m_group, this, m_server.BaseUrl() + path), QString());
    QVERIFY(m_server.CountRequests(QLatin1Char('/') + path) > 0);
}

void TestHttpWorkers::getHttpDecodesDeclaredCharset_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("GBK") << "charset/gbk" << QStringLiteral("联系人|张三");
    QTest::newRow("quoted ISO-8859-1") << "charset/latin1" << QStringLiteral("café");
    QTest::newRow("none declared: UTF-8") << "charset/none" << QStringLiteral("联系人");
}

void TestHttpWorkers::getHttpDecodesDeclaredCharset()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QCOMPARE(fetchText(m_group, this, m_server.BaseUrl() + path), text);
}

void TestHttpWorkers::getHttpUnreachable()
{
    QCOMPARE(fetchText(m_group, this, QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort())), QString());
}

void TestHttpWorkers::contactCodeAppendedUnchanged()
{
    // The ampersand starts another query key, the blank stays part of the code.
    const QString text =
        fetchText(m_group, this, m_server.BaseUrl() + ContactPath + QStringLiteral("ab c&x=1"));
    // Because /http.aspx echoes keys in sorted order, this expected text also requires ContactPath
    // to supply action=contact and to end in user= so that the code follows it unchanged.
    QCOMPARE(text, QStringLiteral("action=contact;user=ab c;x=1;"));
}

void TestHttpWorkers::stallLimitIsPerPiece()
{
    // HttpGet is called directly on the test thread here, not through a worker; stallSeconds
    // limits the silence between pieces.
    HttpOptions options;
    options.stallSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    // Pieces 0.6 s apart: 3 s in all, but never a second without a byte.
    const HttpResult steady = HttpGet(m_server.BaseUrl() + QStringLiteral("slow-pieces"), options);
    QVERIFY2(steady.completed, qPrintable(steady.error));
    QCOMPARE(steady.body, QByteArray("xxxxx"));
    // At least 2500 ms shows the slow body was waited for in full rather than cut off early.
    QVERIFY(clock.elapsed() >= 2500);

    // Three seconds of silence after the first piece.
    clock.restart();
    const HttpResult stalled = HttpGet(m_server.BaseUrl() + QStringLiteral("stalls"), options);
    QVERIFY(!stalled.completed);
    // Less than 2900 ms shows the call gave up after about the 1 s stall, before the 3 s server
    // pause ended.
    QVERIFY(clock.elapsed() < 2900);
}

QTEST_GUILESS_MAIN(TestHttpWorkers)
#include "tst_httpworkers.moc"
