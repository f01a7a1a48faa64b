/*
 * Starts the reference service, zelka-service, as a child process on a port the system picks, and
 * checks its answers over HTTP. It serves the enciphered configuration with {{base}} replaced by
 * its own address, contact lines looked up by code, the opinion page, and files only from the
 * download and soft folders. initTestCase fills one temporary root and starts a service shared by
 * most tests; others start their own with another root or key, and RunningService kills each one
 * still running when it goes. Further tests check that it listens only on loopback, ends with code
 * 0 on SIGTERM, offers no update from the shipped default root, and uses separate exit codes for
 * bad arguments and failed starts.
 */
#include "service/HttpTransfer.h"
#include "service/ServiceConfig.h"
#include "service/ServiceSettings.h"
#include "service/newdes.h"

#include "ToolRun.h"
#include "ZipMaker.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace
{

// The reference service as a process of its own, on a free port.
class RunningService
{
public:
    // Port 0 lets the system choose a free port, which the service prints. Without a key, bodies
    // decipher with ConfigKey(), as servesEncipheredConfiguration shows.
    explicit RunningService(const QString& root, const QByteArray& key = {})
    {
        QStringList args{u"--root"_s, root, u"--port"_s, u"0"_s};
        if (!key.isEmpty())
            args << u"--key"_s << QString::fromLatin1(key);
        m_process.start(BinDir() + u"zelka-service"_s, args);
        if (!m_process.waitForStarted())
            return;
        // "zelka-service listening on http://127.0.0.1:PORT/ serving DIR"
        while (m_base.isEmpty() && m_process.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(m_process.readLine());
            const qsizetype at = line.indexOf(u"http://"_s);
            if (at >= 0)
                m_base = line.mid(at).section(QLatin1Char(' '), 0, 0);
        }
    }
    ~RunningService()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString Base() const { return m_base; }
    int Port() const { return m_base.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0).toInt(); }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QString m_base;
};

HttpResult get(const QString& url)
{
    return HttpGet(url, {});
}

} // namespace

class TestZelkaService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void servesEncipheredConfiguration();
    void missingConfigurationIsNotFound();
    void contact_data();
    void contact();
    void opinionPage();
    void files_data();
    void files();
    void listensOnLoopbackOnly();
    void endsOnTerminate();
    void defaultRootOffersNoUpdate();
    void refusesBadArguments();

private:
    QTemporaryDir m_root;
    std::unique_ptr<RunningService> m_service;
    QByteArray m_zip;
};

void TestZelkaService::initTestCase()
{
    const QString root = m_root.path();
    // {{base}} in the stored configuration is replaced with the service's address when served, as
    // servesEncipheredConfiguration checks.
    QVERIFY(WriteAll(
        root + u"/config.xml"_s,
        u"<cfg><version><wibra ver=\"1.01\" info=\"新版本\">{{base}}download/pkg.zip</wibra></version></cfg>"_s
            .toUtf8()));
    QVERIFY(WriteAll(root + u"/contact.txt"_s, u"# code\tfields\ntosk\t010-1\t800\t公司\t张三\t备注\r\n"
                                               "a b\t1\t\t\tperson\tx\n"_s.toUtf8()));
    QVERIFY(QDir().mkpath(root + u"/download"_s));
    QVERIFY(QDir().mkpath(root + u"/soft"_s));
    QVERIFY(ZipMaker(root + u"/download/pkg.zip"_s).File(u"zelka"_s, "new", 0755).Close());
    m_zip = ReadAll(root + u"/download/pkg.zip"_s);
    QVERIFY(WriteAll(root + u"/soft/cimu.zip"_s, "cimu archive"));
    m_service = std::make_unique<RunningService>(root);
    QVERIFY2(!m_service->Base().isEmpty(), m_service->Process().readAllStandardError().constData());
}

void TestZelkaService::servesEncipheredConfiguration()
{
    const HttpResult answer = get(m_service->Base() + ConfigPath);
    QVERIFY(answer.completed);
    QCOMPARE(answer.status, 200L);
    QByteArray source = answer.body;
    QByteArray plain;
    DesDecryptStream(source, plain, ConfigKey());
    QCOMPARE(
        QString::fromUtf8(plain),
        u"<cfg><version><wibra ver=\"1.01\" info=\"新版本\">%1download/pkg.zip</wibra></version></cfg>"_s.arg(
            m_service->Base()));

    // Another key for another deployment.
    RunningService other(m_root.path(), "zzzz11119");
    QByteArray otherBody = get(other.Base() + ConfigPath).body;
    QByteArray otherPlain;
    DesDecryptStream(otherBody, otherPlain, "zzzz11119");
    QVERIFY(otherPlain.startsWith("<cfg><version>"));
}

void TestZelkaService::missingConfigurationIsNotFound()
{
    QTemporaryDir empty;
    RunningService bare(empty.path());
    const HttpResult answer = get(bare.Base() + ConfigPath);
    QVERIFY(answer.completed);
    // A missing configuration is an answered 404, not a failed transfer.
    QCOMPARE(answer.status, 404L);
}

void TestZelkaService::contact_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<long>("status");
    QTest::addColumn<QString>("reply");
    // The reply is the fields after the code joined by |, without the CR that ends this line in
    // the file.
    QTest::newRow("known") << u"tosk"_s << 200L << u"010-1|800|公司|张三|备注"_s;
    // Empty fields stay as empty places between the separators.
    QTest::newRow("empty fields kept") << u"a b"_s << 200L << u"1|||person|x"_s;
    QTest::newRow("unknown") << u"nobody"_s << 404L << QString();
}

void TestZelkaService::contact()
{
    QFETCH(QString, code);
    QFETCH(long, status);
    QFETCH(QString, reply);
    const HttpResult answer = get(m_service->Base() + ContactPath + code);
    QVERIFY(answer.completed);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(QString::fromUtf8(answer.body), reply);
        QCOMPARE(CharsetOf(answer.contentType), QByteArray("utf-8"));
    }
}

void TestZelkaService::opinionPage()
{
    const HttpResult builtIn = get(m_service->Base() + OpinionPath);
    QCOMPARE(builtIn.status, 200L);
    QVERIFY(QString::fromUtf8(builtIn.body).contains(u"优化建议"_s));

    QVERIFY(WriteAll(m_root.filePath(u"opinion.html"_s), "<html>our own page</html>"));
    // The page file is picked up while the service runs. Removing it afterwards restores the
    // built-in page for the other tests.
    QCOMPARE(get(m_service->Base() + OpinionPath).body, QByteArray("<html>our own page</html>"));
    QFile::remove(m_root.filePath(u"opinion.html"_s));

    // Another action on the same path gives 404.
    QCOMPARE(get(m_service->Base() + u"http.aspx?action=other"_s).status, 404L);
}

void TestZelkaService::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("download") << u"/download/pkg.zip"_s << 200;
    QTest::newRow("soft") << u"/soft/cimu.zip"_s << 200;
    QTest::newRow("missing") << u"/download/none.zip"_s << 404;
    QTest::newRow("climbing out of the folder") << u"/download/../config.xml"_s << 404;
    QTest::newRow("encoded climb") << u"/download/%2e%2e/contact.txt"_s << 404;
    QTest::newRow("root files are not served") << u"/contact.txt"_s << 404;
}

void TestZelkaService::files()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    // Sent exactly as written, without the client tidying the path.
    httplib::Client client("127.0.0.1", m_service->Port());
    const auto res = client.Get(path.toStdString());
    QVERIFY(res);
    // Any status other than 200 counts as a refusal here, so the rows need not name the exact
    // error code.
    QCOMPARE(res->status == 200 ? 200 : 404, status);
    if (path == u"/download/pkg.zip"_s)
        QCOMPARE(QByteArray::fromStdString(res->body), m_zip);
    if (status != 200)
        QVERIFY(res->body.find("<cfg>") == std::string::npos && res->body.find("tosk") == std::string::npos);
}

void TestZelkaService::listensOnLoopbackOnly()
{
    QFile tcp(u"/proc/net/tcp"_s);
    QVERIFY(tcp.open(QIODevice::ReadOnly));
    // /proc/net/tcp shows ports as four upper-case hex digits; port 8080 appears as 1F90.
    const QString port = u"%1"_s.arg(m_service->Port(), 4, 16, QLatin1Char('0')).toUpper();
    QStringList listening;
    for (const QByteArray& raw : tcp.readAll().split('\n')) {
        const QStringList cols = QString::fromLatin1(raw).simplified().split(QLatin1Char(' '));
        // local address, state 0A = listening
        if (cols.size() > 3 && cols[1].endsWith(QLatin1Char(':') + port) && cols[3] == u"0A"_s)
            listening.append(cols[1]);
    }
    // The only listening entry on the port must be 0100007F, the /proc form of 127.0.0.1. An entry
    // for all addresses would appear as 00000000 and fail the comparison.
    QCOMPARE(listening, QStringList{u"0100007F:"_s + port});
}

void TestZelkaService::endsOnTerminate()
{
    RunningService service(m_root.path());
    QVERIFY(!service.Base().isEmpty());
    ::kill(static_cast<pid_t>(service.Process().processId()), SIGTERM);
    QVERIFY(service.Process().waitForFinished(5000));
    QCOMPARE(service.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.Process().exitCode(), 0);
}

void TestZelkaService::defaultRootOffersNoUpdate()
{
    // The service root shipped in the source tree, found through ZELKA_SOURCE_DIR.
    RunningService service(QString::fromLocal8Bit(qgetenv("ZELKA_SOURCE_DIR")) + u"/tools/service-root"_s);
    QByteArray body = get(service.Base() + ConfigPath).body;
    QByteArray plain;
    DesDecryptStream(body, plain, ConfigKey());
    QTemporaryDir folder;
    // The deciphered text is decoded and read by the program's own configuration code, with an
    // empty temporary folder given as its folder.
    const auto config = ReadServiceConfig(DecodeConfigText(plain), {folder.path() + QLatin1Char('/')});
    QVERIFY(config.has_value());
    QVERIFY(!config->info.isplayer);
    QVERIFY(!config->notice.isEmpty());
    // The companion address also gets the {{base}} replacement, so it points at this service.
    QCOMPARE(config->companion1.value_or(QString()), service.Base() + u"download/arvo.zip"_s);

    // The contact code the program asks for when its settings name none.
    const HttpResult contact = get(service.Base() + ContactPath + u"tosk"_s);
    QCOMPARE(contact.status, 200L);
    QVERIFY(QString::fromUtf8(contact.body).split(QLatin1Char('|')).size() > 4);
}

void TestZelkaService::refusesBadArguments()
{
    // 2 marks arguments that cannot be parsed: none at all, --root without a value, or a port that
    // is not a number.
    QCOMPARE(RunTool(u"zelka-service"_s, {}).exitCode, 2);
    QCOMPARE(RunTool(u"zelka-service"_s, {u"--root"_s}).exitCode, 2);
    QCOMPARE(RunTool(u"zelka-service"_s, {u"--root"_s, m_root.path(), u"--port"_s, u"x"_s}).exitCode, 2);
    // 1 marks a failure after parsing: here a root that does not exist, and below a port already
    // bound by m_service.
    QCOMPARE(RunTool(u"zelka-service"_s, {u"--root"_s, m_root.filePath(u"none"_s)}).exitCode, 1);
    // The port of a running service is taken.
    QCOMPARE(RunTool(u"zelka-service"_s,
                     {u"--root"_s, m_root.path(), u"--port"_s, QString::number(m_service->Port())})
                 .exitCode,
             1);
}

QTEST_GUILESS_MAIN(TestZelkaService)
#include "tst_zelka_service.moc"
