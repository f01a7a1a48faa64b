/*
 * Checks the block cipher, the key folding and the stream framing from service/newdes.h. FoldKey
 * turns key text into 8 key bytes. DesDecryptBlock and DesEncryptStream are checked against fixed
 * block answers, and DesDecryptStream against its size rules. A stream, as body() builds it, is
 * whole 8-byte blocks followed by a 4-byte little-endian length of the plain text. Decryption
 * keeps only that many bytes and leaves dest empty when the framing or the key is rejected. The
 * table keys go through keyTextFor so that folding gives them back unchanged.
 */
#include "service/newdes.h"

#include <QTest>

#include <QtEndian>

namespace
{

// The key text whose folding gives exactly these 8 key bytes: bytes 1..7
// land in K[1..7], the eighth in K[0].
QByteArray keyTextFor(const QByteArray& key)
{
    // Moves the first key byte to the end. For example, bytes k0 k1 ... k7 become the text k1 ...
    // k7 k0, and folding then puts the eighth character back into K0.
    return key.mid(1) + key.left(1);
}

QByteArray body(const QByteArray& blocks, quint32 length)
{
    QByteArray b = blocks;
    char trailer[4];
    // The trailer is the announced plain length, stored little-endian whatever the host's byte
    // order is.
    qToLittleEndian(length, trailer);
    return b + QByteArray(trailer, 4);
}

} // namespace

class TestNewdes : public QObject
{
    Q_OBJECT
private slots:
    void foldKey_data();
    void foldKey();
    void knownAnswers_data();
    void knownAnswers();
    void streamSizeRules_data();
    void streamSizeRules();
    void streamKeepsAnnouncedLength();
    void streamDropsTrailerFromSource();
    void roundTrip_data();
    void roundTrip();
};

void TestNewdes::foldKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("empty") << QByteArray() << QByteArray(8, '\0');
    // Character 1 goes to K1, so a single character fills index 1 and leaves the other seven bytes
    // zero.
    QTest::newRow("one byte lands in K1") << QByteArray("a") << QByteArray::fromHex("0061000000000000");
    // Characters 1 to 7 fill K1 to K7 and character 8 fills K0, so the last character comes first.
    QTest::newRow("eight: last first") << QByteArray("abcdefgh") << QByteArray("habcdefg");
    // K0 = c8, K1 = c1 + c9, K2..K7 = c2..c7
    QTest::newRow("nine") << QByteArray("abcdefghi")
                          << QByteArray("h") + QByteArray(1, char('a' + 'i' - 256)) + QByteArray("bcdefg");
    // K1 collects characters 1, 9 and 17.
    QTest::newRow("seventeen") << QByteArray("\x01"
                                             "bcdefgh"
                                             "\x02") +
                                      QByteArray(7, '\0') + QByteArray("\x04")
                               << QByteArray("h\x07"
                                             "bcdefg");
    // K1 = 0xff + 0x02 = 0x101, kept modulo 256 as 0x01.
    QTest::newRow("wraps at 256") << QByteArray("\xff"
                                                "bcdefgh"
                                                "\x02")
                                  << QByteArray("h\x01"
                                                "bcdefg");
}

void TestNewdes::foldKey()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    const TDesKey folded = FoldKey(text);
    // The 8 raw key bytes are compared as hex, so a failure prints readable values.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(folded.data()), 8).toHex(), key.toHex());
}

void TestNewdes::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // FIPS 81, ECB example: "Now is the time for all ".
    QTest::newRow("FIPS 81 block 1") << QByteArray::fromHex("0123456789abcdef") << QByteArray("Now is t")
                                     << QByteArray::fromHex("3fa40e8a984d4815");
    QTest::newRow("FIPS 81 block 2") << QByteArray::fromHex("0123456789abcdef") << QByteArray("he time ")
                                     << QByteArray::fromHex("6a271787ab8883f9");
    QTest::newRow("FIPS 81 block 3") << QByteArray::fromHex("0123456789abcdef") << QByteArray("for all ")
                                     << QByteArray::fromHex("893d51ec4b563b53");
    // NBS SP 500-20 variable-plaintext and variable-key tests (a weak key
    // and keys that differ only in one bit).
    QTest::newRow("NBS plaintext bit 1")
        << QByteArray::fromHex("0101010101010101") << QByteArray::fromHex("8000000000000000")
        << QByteArray::fromHex("95f8a5e5dd31d900");
    QTest::newRow("NBS plaintext bit 2")
        << QByteArray::fromHex("0101010101010101") << QByteArray::fromHex("4000000000000000")
        << QByteArray::fromHex("dd7f121ca5015619");
    QTest::newRow("NBS plaintext bit 64")
        << QByteArray::fromHex("0101010101010101") << QByteArray::fromHex("0000000000000001")
        << QByteArray::fromHex("166b40b44aba4bd6");
    QTest::newRow("NBS key bit 1") << QByteArray::fromHex("8001010101010101") << QByteArray(8, '\0')
                                   << QByteArray::fromHex("95a8d72813daa94d");
    QTest::newRow("NBS key bit 2") << QByteArray::fromHex("4001010101010101") << QByteArray(8, '\0')
                                   << QByteArray::fromHex("0eec1487dd8c26d5");
    QTest::newRow("NBS permutation") << QByteArray::fromHex("1046913489980131") << QByteArray(8, '\0')
                                     << QByteArray::fromHex("88d55e54f54c97b4");
    // Parity bits take no part: the same key with every low bit flipped.
    QTest::newRow("parity ignored") << QByteArray::fromHex("0022446688aaccee") << QByteArray("Now is t")
                                    << QByteArray::fromHex("3fa40e8a984d4815");
}

void TestNewdes::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    quint8 out[8] = {};
    // Decrypt direction: the cipher block with the folded key must give back the plain block.
    DesDecryptBlock(reinterpret_cast<const quint8*>(cipher.constData()), keyTextFor(key), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 8).toHex(), plain.toHex());

    // The enciphering side used by the service gives the published cipher text.
    const QByteArray enciphered = DesEncryptStream(plain, keyTextFor(key));
    // Only the first 8 bytes are compared, because the stream adds its length trailer after the
    // block.
    QCOMPARE(enciphered.left(8).toHex(), cipher.toHex());
}

void TestNewdes::streamSizeRules_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("key");

    const QByteArray key("k7m2q9x4p");
    // Even a well-formed stream announcing length 0 leaves dest empty, just like the rejected rows
    // below.
    QTest::newRow("trailer only, length 0") << body({}, 0) << key;
    // 9 block bytes plus the 4-byte trailer make 13, and 9 is not a whole number of 8-byte blocks.
    QTest::newRow("13 bytes: not whole blocks") << body(QByteArray(9, 'x'), 9) << key;
    QTest::newRow("shorter than its trailer") << QByteArray("\x01\x00", 2) << key;
    QTest::newRow("empty body") << QByteArray() << key;
    // A length of 17 exceeds the 16 deciphered bytes, so the stream is rejected rather than read
    // past its blocks.
    QTest::newRow("length beyond the blocks") << body(QByteArray(16, 'x'), 17) << key;
    // A valid stream is still refused when the key text is empty.
    QTest::newRow("empty key") << DesEncryptStream("<a/>", "k7m2q9x4p") << QByteArray();
}

void TestNewdes::streamSizeRules()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, key);
    // dest starts non-empty, so the check shows that a rejected stream clears it rather than
    // leaving it untouched.
    QByteArray dest("left over");
    DesDecryptStream(source, dest, key);
    QVERIFY2(dest.isEmpty(), dest.toHex().constData());
}

void TestNewdes::streamKeepsAnnouncedLength()
{
    // 20 bytes with L = 10: the first 10 of the 16 deciphered bytes.
    const QByteArray keyText = keyTextFor(QByteArray::fromHex("0123456789abcdef"));
    // These two cipher blocks from the table decipher to "Now is t" and "he time ", and a length
    // of 10 keeps "Now is the".
    QByteArray source = body(QByteArray::fromHex("3fa40e8a984d48156a271787ab8883f9"), 10);
    QCOMPARE(source.size(), 20);
    QByteArray dest;
    DesDecryptStream(source, dest, keyText);
    QCOMPARE(dest, QByteArray("Now is the"));
}

void TestNewdes::streamDropsTrailerFromSource()
{
    // 12 plain bytes pad to 16, and the trailer adds 4.
    QByteArray source = DesEncryptStream("twelve bytes", "k7m2q9x4p");
    QCOMPARE(source.size(), 16 + 4);
    QByteArray dest;
    DesDecryptStream(source, dest, "k7m2q9x4p");
    // source is taken by reference and loses its 4-byte trailer, leaving only the 16 block bytes.
    QCOMPARE(source.size(), 16);
    QCOMPARE(dest, QByteArray("twelve bytes"));
}

void TestNewdes::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("<");
    QTest::newRow("seven") << QByteArray("1234567");
    QTest::newRow("eight") << QByteArray("12345678");
    QTest::newRow("nine") << QByteArray("123456789");
    QTest::newRow("document")
        << QStringLiteral("<cfg><version><wibra ver=\"1.0\" info=\"服务正常\"/></version></cfg>").toUtf8();
}

void TestNewdes::roundTrip()
{
    QFETCH(QByteArray, plain);
    QByteArray source = DesEncryptStream(plain, "k7m2q9x4p");
    // Padding rounds up to whole blocks. For example, 9 bytes give (9 + 7) / 8 * 8 = 16, plus 4
    // for the trailer; an empty input gives just 4.
    QCOMPARE(source.size(), (plain.size() + 7) / 8 * 8 + 4);
    QByteArray dest;
    DesDecryptStream(source, dest, "k7m2q9x4p");
    QCOMPARE(dest, plain);

    // Another key gives other bytes (there is no integrity check).
    if (!plain.isEmpty()) {
        QByteArray again = DesEncryptStream(plain, "k7m2q9x4p");
        QByteArray wrong;
        DesDecryptStream(again, wrong, "k7m2q9x4q");
        // The length comes from the trailer, which is stored unenciphered, so a wrong key changes
        // the bytes but not their count.
        QCOMPARE(wrong.size(), plain.size());
        QVERIFY(wrong != plain);
    }
}

QTEST_APPLESS_MAIN(TestNewdes)
#include "tst_newdes.moc"
