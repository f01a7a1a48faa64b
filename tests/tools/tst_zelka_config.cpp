/*
 * Runs the zelka-config tool as a separate process and checks its commands against the program's
 * own code. Encrypt and decrypt, with an optional --key, must agree with DesDecryptStream and
 * DesEncryptStream, and decrypt must refuse bodies that cannot be enciphered output. Crc prints a
 * file's CRC-32 in decimal. Malformed command lines exit with 2 and a usage text on standard
 * error; work that fails exits with 1.
 */
#include "service/Crc32.h"
#include "service/ServiceSettings.h"
#include "service/newdes.h"

#include "ToolRun.h"
#include "ZipMaker.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestZelkaConfig : public QObject
{
    Q_OBJECT
private slots:
    void encryptThenDecrypt_data();
    void encryptThenDecrypt();
    void defaultKeyIsTheBuildKey();
    void decryptRefusesMalformedBodies_data();
    void decryptRefusesMalformedBodies();
    void crc();
    void usage_data();
    void usage();
};

void TestZelkaConfig::encryptThenDecrypt_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("document")
        << u"<cfg><version><wibra ver=\"1.01\" info=\"通知\">u</wibra></version></cfg>"_s.toUtf8();
    QTest::newRow("whole blocks") << QByteArray("12345678abcdefgh");
    QTest::newRow("empty") << QByteArray();
}

void TestZelkaConfig::encryptThenDecrypt()
{
    QFETCH(QByteArray, plain);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"config.xml"_s);
    const QString body = dir.filePath(u"config.txt"_s);
    const QString back = dir.filePath(u"back.xml"_s);
    QVERIFY(WriteAll(in, plain));

    QCOMPARE(RunTool(u"zelka-config"_s, {u"encrypt"_s, u"--key"_s, u"abc123xyz"_s, in, body}).exitCode, 0);
    const QByteArray enciphered = ReadAll(body);
    // Output is the plain text padded to whole 8-byte blocks plus a 4-byte trailer: 16 bytes give
    // 20, and empty input gives 4.
    QCOMPARE(enciphered.size(), (plain.size() + 7) / 8 * 8 + 4);
    // What the program's own decipher reads back.
    QByteArray source = enciphered;
    QByteArray dest;
    DesDecryptStream(source, dest, "abc123xyz");
    QCOMPARE(dest, plain);

    QCOMPARE(RunTool(u"zelka-config"_s, {u"decrypt"_s, u"--key"_s, u"abc123xyz"_s, body, back}).exitCode, 0);
    QCOMPARE(ReadAll(back), plain);
}

void TestZelkaConfig::defaultKeyIsTheBuildKey()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(u"config.xml"_s);
    const QString body = dir.filePath(u"config.txt"_s);
    QVERIFY(WriteAll(in, "<cfg/>"));
    QCOMPARE(RunTool(u"zelka-config"_s, {u"encrypt"_s, in, body}).exitCode, 0);
    // Without --key the tool uses ConfigKey(). Comparing the bytes also shows that the tool
    // enciphers exactly as DesEncryptStream does.
    QCOMPARE(ReadAll(body), DesEncryptStream("<cfg/>", ConfigKey()));
}

void TestZelkaConfig::decryptRefusesMalformedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("shorter than the trailer") << QByteArray("abc");
    // 13 bytes leave 9 after the 4-byte trailer, which is not a whole number of 8-byte blocks.
    QTest::newRow("not whole blocks") << QByteArray(13, 'x');
    // The trailer holds 9, low byte first, while only 8 bytes of data come before it.
    QTest::newRow("trailer beyond the data") << QByteArray(8, 'x') + QByteArray("\x09\x00\x00\x00", 4);
}

void TestZelkaConfig::decryptRefusesMalformedBodies()
{
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"config.txt"_s);
    QVERIFY(WriteAll(in, body));
    const ToolRun run = RunTool(u"zelka-config"_s, {u"decrypt"_s, in, dir.filePath(u"out.xml"_s)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
    // A refused body leaves no output file behind.
    QVERIFY(!QFile::exists(dir.filePath(u"out.xml"_s)));
}

void TestZelkaConfig::crc()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"check.txt"_s);
    QVERIFY(WriteAll(file, "123456789"));
    const ToolRun run = RunTool(u"zelka-config"_s, {u"crc"_s, file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("3421780262\n")); // 0xCBF43926

    const QString empty = dir.filePath(u"empty.txt"_s);
    QVERIFY(WriteAll(empty, {}));
    // The checksum of an empty file prints as 0.
    QCOMPARE(RunTool(u"zelka-config"_s, {u"crc"_s, empty}).out, QByteArray("0\n"));
    // A missing file is an error here, not the 0 the program would use.
    const ToolRun missing = RunTool(u"zelka-config"_s, {u"crc"_s, dir.filePath(u"absent"_s)});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.out.isEmpty());
}

void TestZelkaConfig::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("unknown command") << QStringList{u"sign"_s, u"a"_s, u"b"_s};
    QTest::newRow("missing output") << QStringList{u"encrypt"_s, u"a"_s};
    QTest::newRow("key without text") << QStringList{u"encrypt"_s, u"a"_s, u"b"_s, u"--key"_s};
    QTest::newRow("crc of two files") << QStringList{u"crc"_s, u"a"_s, u"b"_s};
}

void TestZelkaConfig::usage()
{
    QFETCH(QStringList, args);
    const ToolRun run = RunTool(u"zelka-config"_s, args);
    // Each malformed command line exits with 2, kept apart from the 1 used for work that fails.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.startsWith("usage:"));
}

QTEST_GUILESS_MAIN(TestZelkaConfig)
#include "tst_zelka_config.moc"
