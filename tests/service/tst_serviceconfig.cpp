/*
 * Checks IsNewerVersion, DecodeConfigText and ReadServiceConfig, including how reading a config
 * deals with an installed updater. configWith wraps each fragment in a cfg root. ReadServiceConfig
 * returns an empty optional when no complete top-level element is found. Otherwise the result
 * carries the offers in info, plus the notice and the two companion addresses. A TUpdaterPlace
 * names the folder whose updater is examined; m_noUpdaterHere points at an empty temporary folder,
 * so the wibra and system tests never find one there. The updater tests copy a helper program
 * built beside the test, start it, and check whether reading the config ends the process and
 * deletes its file.
 */
#include "service/ServiceConfig.h"

#include "shell/Global.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace
{

// The helper program sits beside the test executable; installedUpdater checks that it reports file
// version 1.0.0.1.
QString fakeUpdater()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fake-updater-1001");
}

QString configWith(const QString& inner)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cfg>%1</cfg>").arg(inner);
}

// waitForFinished returning false after 200 ms means the process is still running after a short
// grace period, which also catches a process that was ending when state() was read.
bool alive(QProcess& p)
{
    return p.state() == QProcess::Running && !p.waitForFinished(200);
}

} // namespace

class TestServiceConfig : public QObject
{
    Q_OBJECT
private slots:
    // programFolder ends with a slash, the same form the updater tests use for their own places.
    void initTestCase() { m_noUpdaterHere.programFolder = m_emptyFolder.path() + QLatin1Char('/'); }
    void isNewerVersion_data();
    void isNewerVersion();
    void decodeText_data();
    void decodeText();
    void wibra_data();
    void wibra();
    void system_data();
    void system();
    void noCompleteElement_data();
    void noCompleteElement();
    void firstCompleteElementCounts();
    void updaterMissing();
    void installedUpdater_data();
    void installedUpdater();
    void updaterOfOtherFolderSpared();

private:
    TUpdaterPlace m_noUpdaterHere;
    QTemporaryDir m_emptyFolder;
};

void TestServiceConfig::isNewerVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    // Parts compare as numbers, so 10 beats 9, where a text comparison would rank "9" above "10".
    QTest::newRow("parts compare as integers") << u"1.10.0.0"_s << u"1.9.0.0"_s << true;
    QTest::newRow("equal") << u"1.0.0.0"_s << u"1.0.0.0"_s << false;
    QTest::newRow("x counts as 0") << u"1.0.0.x"_s << u"1.0.0.0"_s << false;
    QTest::newRow("last part newer") << u"1.0.0.2"_s << u"1.0.0.1"_s << true;
    QTest::newRow("last part older") << u"1.0.0.1"_s << u"1.0.0.2"_s << false;
    QTest::newRow("first difference decides") << u"1.0.1.0"_s << u"1.0.0.9"_s << true;
    QTest::newRow("older first part") << u"0.9.9.9"_s << u"1.0.0.0"_s << false;
    // With differing part counts, the version with fewer parts is not reported newer here, even
    // though its third part is larger.
    QTest::newRow("three parts against four") << u"1.0.2"_s << u"1.0.0.1"_s << false;
    // A trailing point adds no empty part, so both sides have four parts and the last part
    // decides.
    QTest::newRow("trailing point adds no part") << u"1.0.0.2."_s << u"1.0.0.1"_s << true;
    QTest::newRow("single parts") << u"2"_s << u"1"_s << true;
    QTest::newRow("empty") << u""_s << u""_s << false;
}

void TestServiceConfig::isNewerVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(IsNewerVersion(a, b), newer);
}

void TestServiceConfig::decodeText_data()
{
    QTest::addColumn<QByteArray>("plain");
    const QString text = QStringLiteral("<cfg info=\"服务\"/>");
    // In each marked row, the byte-order mark selects the decoding and must not appear in the
    // result.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    for (QChar c : text) {
        // Each character is one UTF-16 unit here, written by hand in each byte order after the
        // matching mark.
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16 little endian") << le;
    QTest::newRow("UTF-16 big endian") << be;
    // With no mark, the bytes are read in the local 8-bit encoding, which is why this row is
    // produced with toLocal8Bit.
    QTest::newRow("no mark: the locale's encoding") << text.toLocal8Bit();
}

void TestServiceConfig::decodeText()
{
    QFETCH(QByteArray, plain);
    QCOMPARE(DecodeConfigText(plain), QStringLiteral("<cfg info=\"服务\"/>"));
}

void TestServiceConfig::wibra_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("isplayer");
    QTest::addColumn<bool>("isforce");
    QTest::addColumn<QString>("url");
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<QString>("notice");

    const QString url = QStringLiteral("http://127.0.0.1:1/download/zelka.zip");
    // Each row puts its attributes on one wibra element whose text is the download address.
    auto wibra = [&](const QString& attrs) {
        return QStringLiteral("<version><wibra %1>%2</wibra></version>").arg(attrs, url);
    };
    // Version 1.0 counts as the current one, so address and checksum stay empty and zero, yet the
    // notice is still read.
    QTest::newRow("ver 1.0: the same version") << wibra(u"ver=\"1.0\" info=\"通知\" crc=\"5\""_s) << false
                                               << false << u""_s << 0u << QStringLiteral("通知");
    QTest::newRow("ver 0.9: older") << wibra(u"ver=\"0.9\" info=\"n\""_s) << false << false << u""_s << 0u
                                    << u"n"_s;
    // Only a newer ver sets isplayer and copies the address and crc.
    QTest::newRow("ver 1.01: newer") << wibra(u"ver=\"1.01\" info=\"n\" crc=\"305419896\""_s) << true << false
                                     << url << 305419896u << u"n"_s;
    QTest::newRow("ver 2: newer") << wibra(u"ver=\"2\" crc=\"7\""_s) << true << false << url << 7u << u""_s;
    QTest::newRow("force 1") << wibra(u"ver=\"2\" force=\"1\""_s) << true << true << url << 0u << u""_s;
    // Only the exact value 1 sets isforce.
    QTest::newRow("force true is not required")
        << wibra(u"ver=\"2\" force=\"true\""_s) << true << false << url << 0u << u""_s;
    // An unparsable ver compares as 1.0 and so offers nothing.
    QTest::newRow("ver that does not parse counts as 1.0")
        << wibra(u"ver=\"abc\" info=\"n\""_s) << false << false << u""_s << 0u << u"n"_s;
    QTest::newRow("empty ver offers nothing")
        << wibra(u"ver=\"\" info=\"n\""_s) << false << false << u""_s << 0u << u"n"_s;
    QTest::newRow("crc that does not parse is 0")
        << wibra(u"ver=\"2\" crc=\"12ab\""_s) << true << false << url << 0u << u""_s;
    // 4294967297 is 2^32 + 1, and keeping its low 32 bits gives 1.
    QTest::newRow("crc keeps its low 32 bits")
        << wibra(u"ver=\"2\" crc=\"4294967297\""_s) << true << false << url << 1u << u""_s;
    QTest::newRow("crc above 2^31") << wibra(u"ver=\"2\" crc=\"4294967295\""_s) << true << false << url
                                    << 0xFFFFFFFFu << u""_s;
    QTest::newRow("no wibra at all") << QStringLiteral("<version/><other/>") << false << false << u""_s << 0u
                                     << u""_s;
    // Element names must match exactly, so neither the capitalised Wibra nor the entry under the
    // capitalised Version is read.
    QTest::newRow("names are case-sensitive")
        << QStringLiteral(
               "<version><Wibra ver=\"2\">x</Wibra></version><Version><wibra ver=\"2\">y</wibra></Version>")
        << false << false << u""_s << 0u << u""_s;
    // Element text is trimmed, CDATA is taken literally with its & kept, and &amp; in an attribute
    // decodes to &. The second, older entry supplies the notice.
    QTest::newRow("text trimmed, CDATA and entities")
        << QStringLiteral("<version><wibra ver=\"2\">\n  <![CDATA[ http://h/a.zip?x=1&y=2 ]]>\n</wibra>"
                          "<wibra ver=\"0.5\" info=\"a &amp; b\"/></version>")
        << true << false << u"http://h/a.zip?x=1&y=2"_s << 0u << u"a & b"_s;
    // The last newer entry gives address, checksum and the required flag;
    // the notice comes from the last entry whatever it offers.
    QTest::newRow("several entries")
        << QStringLiteral("<version><wibra ver=\"3\" force=\"1\" crc=\"1\" info=\"a\">u1</wibra></version>"
                          "<version><wibra ver=\"2\" crc=\"2\" info=\"b\">u2</wibra>"
                          "<wibra ver=\"0.1\" info=\"c\">u3</wibra></version>")
        << true << false << u"u2"_s << 2u << u"c"_s;
}

void TestServiceConfig::wibra()
{
    QFETCH(QString, inner);
    QFETCH(bool, isplayer);
    QFETCH(bool, isforce);
    QFETCH(QString, url);
    QFETCH(quint32, crc);
    QFETCH(QString, notice);

    // Every row must parse, so each check is on the values ReadServiceConfig derives.
    const auto config = ReadServiceConfig(configWith(inner), m_noUpdaterHere);
    QVERIFY(config.has_value());
    QCOMPARE(config->info.isplayer, isplayer);
    QCOMPARE(config->info.isforce, isforce);
    QCOMPARE(config->info.PlayerUrl, url);
    QCOMPARE(config->info.Playercrc, crc);
    QCOMPARE(config->notice, notice);
}

void TestServiceConfig::system_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // The spaces around the arvourl text are trimmed away.
    QTest::newRow("both")
        << u"<system><arvourl> http://a/arvo.zip </arvourl><beskurl>http://b/besk.zip</beskurl></system>"_s
        << true << u"http://a/arvo.zip"_s << u"http://b/besk.zip"_s;
    QTest::newRow("arvourl only") << u"<system><arvourl>http://a/arvo.zip</arvourl></system>"_s << true
                                  << u"http://a/arvo.zip"_s << u""_s;
    // Without a system element, both companion addresses are absent rather than empty strings.
    QTest::newRow("no system element") << u"<version/>"_s << false << u""_s << u""_s;
}

void TestServiceConfig::system()
{
    QFETCH(QString, inner);
    QFETCH(bool, present);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const auto config = ReadServiceConfig(configWith(inner), m_noUpdaterHere);
    QVERIFY(config.has_value());
    // The two optionals are set together, so a missing beskurl gives an empty string, not an
    // absent value.
    QCOMPARE(config->companion1.has_value(), present);
    QCOMPARE(config->companion2.has_value(), present);
    if (present) {
        QCOMPARE(*config->companion1, first);
        QCOMPARE(*config->companion2, second);
    }
}

void TestServiceConfig::noCompleteElement_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << u""_s;
    QTest::newRow("not XML") << u"this is no configuration"_s;
    QTest::newRow("bytes of a wrong key") << QString::fromLatin1("\x8f\x12<\x05\xe1zq\x9c");
    // The root is never closed, so there is no complete element, even though a full wibra entry
    // sits inside it.
    QTest::newRow("root never closed") << u"<cfg><version><wibra ver=\"2\">u</wibra></version>"_s;
    QTest::newRow("broken inside the root") << u"<cfg><version></cfg>"_s;
    // A declaration on its own is not an element.
    QTest::newRow("declaration only") << u"<?xml version=\"1.0\"?>"_s;
}

void TestServiceConfig::noCompleteElement()
{
    QFETCH(QString, text);
    QVERIFY(!ReadServiceConfig(text, m_noUpdaterHere).has_value());
}

void TestServiceConfig::firstCompleteElementCounts()
{
    // A closed root followed by damage still counts; only the first
    // top-level element is read.
    const auto damaged = ReadServiceConfig(
        QStringLiteral("<cfg><version><wibra ver=\"2\">u</wibra></version></cfg><x"), m_noUpdaterHere);
    QVERIFY(damaged.has_value());
    QVERIFY(damaged->info.isplayer);

    const auto two = ReadServiceConfig(
        QStringLiteral("<a><version><wibra ver=\"0.5\" info=\"first\"/></version></a>"
                       "<b><version><wibra ver=\"2\" info=\"second\">u</wibra></version></b>"),
        m_noUpdaterHere);
    QVERIFY(two.has_value());
    // Element a holds only ver 0.5, so there is no offer and its notice is kept; the newer entry
    // in b is never read.
    QVERIFY(!two->info.isplayer);
    QCOMPARE(two->notice, QStringLiteral("first"));
}

void TestServiceConfig::updaterMissing()
{
    QTemporaryDir folder;
    // The fresh temporary folder holds no updater file.
    const TUpdaterPlace place{folder.path() + QLatin1Char('/')};
    // Missing updater: it is wanted whatever its version, without a newer program too.
    const auto config = ReadServiceConfig(
        configWith(QStringLiteral("<version><wibra ver=\"1.0\" info=\"n\"/>"
                                  "<update ver=\"1.0.2\" crc=\"99\"> http://h/up.zip </update></version>")),
        place);
    QVERIFY(config.has_value());
    // isplayer stays false because wibra ver 1.0 is not newer, while the update entry still
    // applies.
    QVERIFY(!config->info.isplayer);
    QVERIFY(config->info.isupdate);
    // The update address is trimmed, like the wibra text.
    QCOMPARE(config->info.UpdateUrl, QStringLiteral("http://h/up.zip"));
    QCOMPARE(config->info.Updatecrc, 99u);
}

void TestServiceConfig::installedUpdater_data()
{
    QTest::addColumn<QString>("ver");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("1.0.0.2 replaces 1.0.0.1") << u"1.0.0.2"_s << true;
    QTest::newRow("1.0.2: three parts against four") << u"1.0.2"_s << false;
    QTest::newRow("1.0.0.1: the same") << u"1.0.0.1"_s << false;
    QTest::newRow("no ver") << u""_s << false;
}

void TestServiceConfig::installedUpdater()
{
    QFETCH(QString, ver);
    QFETCH(bool, replaced);

    QTemporaryDir folder;
    // The updater's file name in the folder is "update" followed by ExeSuffix.
    const QString updater = folder.filePath(QStringLiteral("update") + ExeSuffix);
    QVERIFY(QFile::copy(fakeUpdater(), updater));
    QCOMPARE(GetFileVersionStr(updater), QStringLiteral("1.0.0.1"));
    QProcess running;
    // Started before the config is read, so the test can see whether ReadServiceConfig ends an
    // updater it replaces.
    running.start(updater, {});
    QVERIFY(running.waitForStarted());

    const auto config = ReadServiceConfig(
        configWith(QStringLiteral("<version><update ver=\"%1\" crc=\"3\">http://h/up.zip</update></version>")
                       .arg(ver)),
        {folder.path() + QLatin1Char('/')});
    QVERIFY(config.has_value());
    // A newer ver sets isupdate and deletes the installed file; otherwise the file stays in place.
    QCOMPARE(config->info.isupdate, replaced);
    QCOMPARE(QFile::exists(updater), !replaced);
    if (replaced) {
        QVERIFY(running.waitForFinished(5000));
        // A crash exit shows the process was ended from outside rather than quitting on its own.
        QCOMPARE(running.exitStatus(), QProcess::CrashExit);
        QCOMPARE(config->info.UpdateUrl, QStringLiteral("http://h/up.zip"));
        QCOMPARE(config->info.Updatecrc, 3u);
    } else {
        // An updater that is not replaced must still be running; the test then kills it so that no
        // process outlives the temporary folder.
        QVERIFY(alive(running));
        running.kill();
        running.waitForFinished();
    }
}

void TestServiceConfig::updaterOfOtherFolderSpared()
{
    // A program of the same name elsewhere is not this folder's updater.
    QTemporaryDir here;
    QTemporaryDir elsewhere;
    const QString mine = here.filePath(QStringLiteral("update") + ExeSuffix);
    const QString theirs = elsewhere.filePath(QStringLiteral("update") + ExeSuffix);
    QVERIFY(QFile::copy(fakeUpdater(), mine));
    QVERIFY(QFile::copy(fakeUpdater(), theirs));
    // Only the copy in the other folder is running; the copy here is idle.
    QProcess other;
    other.start(theirs, {});
    QVERIFY(other.waitForStarted());

    const auto config = ReadServiceConfig(
        configWith(QStringLiteral("<version><update ver=\"1.0.0.9\">http://h/up.zip</update></version>")),
        {here.path() + QLatin1Char('/')});
    QVERIFY(config.has_value());
    QVERIFY(config->info.isupdate);
    QVERIFY(!QFile::exists(mine));
    QVERIFY(QFile::exists(theirs));
    QVERIFY(alive(other));
    other.kill();
    other.waitForFinished();
}

QTEST_GUILESS_MAIN(TestServiceConfig)
#include "tst_serviceconfig.moc"
