/*
 * Checks FileCrc32 against fixed expected values and against a bit-at-a-time reference in this
 * file, writing each input to a temporary file first. A missing path and a folder must both give
 * 0. A random file spanning several read blocks checks that the running value carries across block
 * boundaries.
 */
#include "service/Crc32.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// A bit-by-bit reference, independent of the table-driven code under test.
quint32 referenceCrc(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        // Low bit first: each byte is XORed into the low end, then each of eight right shifts
        // folds in the constant when the bit shifted out was 1.
        c ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    // Starting from all ones and inverting at the end makes empty input give 0, as the "empty" row
    // expects.
    return c ^ 0xFFFFFFFFu;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestCrc32 : public QObject
{
    Q_OBJECT
private slots:
    void knownFiles_data();
    void knownFiles();
    void missingFile();
    void largeFileAcrossBlocks();
};

void TestCrc32::knownFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint32>("crc");
    // An empty file gives 0 just as a missing one does, so 0 alone does not tell the two apart.
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8Du;
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
}

void TestCrc32::knownFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(quint32, crc);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QVERIFY(writeFile(path, content));
    QCOMPARE(FileCrc32(path), crc);
    // Holding the reference to the same constants makes it a sound yardstick for the large-file
    // test.
    QCOMPARE(referenceCrc(content), crc);
}

void TestCrc32::missingFile()
{
    QTemporaryDir dir;
    QCOMPARE(FileCrc32(dir.filePath(QStringLiteral("absent.zip"))), 0u);
    // A folder cannot be read as a file either.
    QCOMPARE(FileCrc32(dir.path()), 0u);
}

void TestCrc32::largeFileAcrossBlocks()
{
    // Three whole 65,521-byte blocks and a partial one.
    QByteArray data(65521 * 3 + 1234, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : data)
        c = static_cast<char>(rng.bounded(256));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, data));
    QCOMPARE(FileCrc32(path), referenceCrc(data));
}

QTEST_APPLESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
