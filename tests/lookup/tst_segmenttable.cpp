/*
 * Exercises the lookup layer: TSegmentTable and the TStringHash template map string keys to
 * values, and the free helpers SegmentKeyOf, TrimBlanks and CarrierOf derive keys and carrier
 * names from number text. Tables are filled with Add and then read with Exists and Value, which
 * gives a null pointer for an absent key. Duplicate keys pile up rather than replace, and reads
 * return the first entry added. The tests pin exact matching with no case or width folding,
 * correctness with many entries per bucket, growth of small tables without reordering, and
 * concurrent const reads once filling is done.
 */
#include "lookup/Carrier.h"
#include "lookup/Trim.h"
#include "lookup/areaunit.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

TAreaInfo Area(const QString& zone, const QString& province, const QString& city = {},
               const QString& card = {})
{
    return TAreaInfo{city, province, zone, card};
}

// Yields seven-digit keys in counting order, e.g. Segment(5) is "1300005"; keys stay seven digits
// while i is below 8700000.
QString Segment(int i)
{
    return QString::number(1300000 + i);
}

} // namespace

class TestSegmentTable : public QObject
{
    Q_OBJECT
private slots:
    void emptyTableHasTheBucketsAndNoKeys()
    {
        TSegmentTable table;
        // A fresh table already owns its full bucket array, so BucketCount is fixed before any
        // Add.
        QCOMPARE(table.BucketCount(), 65536);
        QCOMPARE(table.Count(), 0);
        QVERIFY(!table.Exists(u"1380013"));
        // A miss is reported as a null pointer, not as an empty TAreaInfo.
        QVERIFY(!table.Value(u"1380013"));
    }

    void findsWhatWasAdded()
    {
        TSegmentTable table;
        table.Add(QStringLiteral("1380013"), Area(QStringLiteral("1380013"), QStringLiteral("北京"),
                                                  QStringLiteral("北京"), QStringLiteral("中国移动")));
        table.Add(QStringLiteral("1300000"), Area(QStringLiteral("1300000"), QStringLiteral("山东"),
                                                  QStringLiteral("济南"), QStringLiteral("中国联通")));
        QVERIFY(table.Exists(u"1380013"));
        const TAreaInfo* info = table.Value(u"1300000");
        QVERIFY(info);
        QCOMPARE(info->proi, QStringLiteral("山东"));
        QCOMPARE(info->city, QStringLiteral("济南"));
        QCOMPARE(info->zone, QStringLiteral("1300000"));
        QCOMPARE(info->card, QStringLiteral("中国联通"));
    }

    // Every row differs from a stored key by one trait, so a hit on any row means lookup
    // normalised the key somewhere.
    void keysCompareExactly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("leading blank") << QStringLiteral(" 1380013");
        QTest::newRow("trailing blank") << QStringLiteral("1380013 ");
        QTest::newRow("shorter") << QStringLiteral("138001");
        QTest::newRow("longer") << QStringLiteral("13800130");
        QTest::newRow("empty") << QString();
        QTest::newRow("full-width digits") << QStringLiteral("１３８００１３");
        // Stored as "zone-a", so a hit here would mean comparison folds case.
        QTest::newRow("other case") << QStringLiteral("ZONE-a");
    }
    void keysCompareExactly()
    {
        QFETCH(QString, key);
        TSegmentTable table;
        table.Add(QStringLiteral("1380013"), Area(QStringLiteral("1380013"), QStringLiteral("北京")));
        table.Add(QStringLiteral("zone-a"), Area(QStringLiteral("zone-a"), QStringLiteral("x")));
        QVERIFY(!table.Exists(key));
        QVERIFY(!table.Value(key));
    }

    // Checks the multimap rules: Add appends even for an existing key, Value returns the oldest
    // entry, and SetValue rewrites in place.
    void duplicatesAreKeptAndTheFirstAnswers()
    {
        TSegmentTable table;
        table.Add(QStringLiteral("1380013"), Area(QStringLiteral("1380013"), QStringLiteral("北京")));
        table.Add(QStringLiteral("1390000"), Area(QStringLiteral("1390000"), QStringLiteral("上海")));
        table.Add(QStringLiteral("1380013"), Area(QStringLiteral("1380013"), QStringLiteral("天津")));
        // Three Adds give a count of three, so Count counts entries, not distinct keys.
        QCOMPARE(table.Count(), 3);
        QCOMPARE(table.Value(u"1380013")->proi, QStringLiteral("北京"));

        // SetValue changes the entry that Value answers with and adds nothing, so the count stays
        // at three.
        QVERIFY(table.SetValue(u"1380013", Area(QStringLiteral("1380013"), QStringLiteral("重庆"))));
        QCOMPARE(table.Value(u"1380013")->proi, QStringLiteral("重庆"));
        QCOMPARE(table.Count(), 3);
        // For an absent key SetValue returns false and does not insert.
        QVERIFY(!table.SetValue(u"1000000", Area(QStringLiteral("1000000"), QStringLiteral("x"))));
    }

    void everyKeyOfAFullTableIsFound()
    {
        // More keys than buckets, so chains are several entries long.
        constexpr int count = 400000;
        TSegmentTable table;
        // Reserve is only a sizing hint here; correctness must not depend on it, because the
        // bucket count checked elsewhere stays at 65536.
        table.Reserve(count);
        for (int i = 0; i < count; ++i)
            table.Add(Segment(i), Area(Segment(i), QString::number(i)));
        QCOMPARE(table.Count(), count);
        for (int i = 0; i < count; ++i) {
            const TAreaInfo* info = table.Value(Segment(i));
            if (!info || info->proi != QString::number(i))
                QFAIL(qPrintable(QStringLiteral("segment %1 lost").arg(Segment(i))));
        }
        // Segment(400000) is "1700000", just past the last key added, and "1299999" is just below
        // the first, so both edges are misses.
        QVERIFY(!table.Exists(Segment(count)));
        QVERIFY(!table.Exists(u"1299999"));
    }

    // Adds 100002 entries: "7" twice, then "0" to "99999", which adds "7" a third time.
    void smallTableGrowsAndKeepsTheFirstAdded()
    {
        // The per-file tables start with 256 buckets and must stay quick for
        // a million rows; growing must not reorder a key's entries.
        TStringHash<int> table(256);
        table.Add(QStringLiteral("7"), 7);
        table.Add(QStringLiteral("7"), -7);
        for (int i = 0; i < 100000; ++i)
            table.Add(QString::number(i), i);
        QCOMPARE(table.Count(), 100002);
        // At least 50000 buckets means the table grew from 256 and keeps about two entries per
        // bucket or fewer.
        QVERIFY2(table.BucketCount() >= 100000 / 2, qPrintable(QString::number(table.BucketCount())));
        // Three entries share key "7"; after all the growth the first one (value 7) must still
        // answer, not -7 or the loop's 7.
        QCOMPARE(*table.Value(QStringLiteral("7")), 7);
        for (int i = 0; i < 100000; ++i)
            if (*table.Value(QString::number(i)) != (i == 7 ? 7 : i))
                QFAIL(qPrintable(QStringLiteral("key %1 lost").arg(i)));
        // The loop stops at 99999, so "100000" was never added.
        QVERIFY(!table.Exists(QStringLiteral("100000")));
    }

    // The table is filled before any thread starts and is then read only through a const
    // reference, so the test covers concurrent reads, never reads mixed with writes.
    void manyReadersAtOnce()
    {
        constexpr int count = 100000;
        TSegmentTable table;
        for (int i = 0; i < count; ++i)
            table.Add(Segment(i), Area(Segment(i), QStringLiteral("p%1").arg(i % 34)));
        const TSegmentTable& shared = table;

        std::atomic_int wrong{0};
        std::vector<std::thread> readers;
        // With a stride of two, threads 0 and 2 read the even keys and threads 1 and 3 the odd
        // ones, so each key is read by two threads in each of three rounds.
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&shared, &wrong, t] {
                for (int round = 0; round < 3; ++round) {
                    for (int i = t; i < count; i += 2) {
                        const TAreaInfo* info = shared.Value(Segment(i));
                        if (!info || info->zone != Segment(i))
                            ++wrong;
                    }
                }
            });
        }
        for (auto& reader : readers)
            reader.join();
        // Misses are counted in an atomic and checked after every join, because QCOMPARE cannot
        // fail a test from a worker thread.
        QCOMPARE(wrong.load(), 0);
    }

    void segmentKeyIsTheFirstSevenCharacters_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("key");
        QTest::newRow("11 digits") << QStringLiteral("13800138000") << QStringLiteral("1380013");
        QTest::newRow("10 digits") << QStringLiteral("1380013800") << QStringLiteral("1380013");
        // A number shorter than seven characters becomes its own key unchanged.
        QTest::newRow("shorter than 7") << QStringLiteral("13800") << QStringLiteral("13800");
        // The key counts characters, not digits, so "+86" uses three of the seven places.
        QTest::newRow("country code") << QStringLiteral("+8613800138000") << QStringLiteral("+861380");
    }
    void segmentKeyIsTheFirstSevenCharacters()
    {
        QFETCH(QString, number);
        QFETCH(QString, key);
        QCOMPARE(SegmentKeyOf(number).toString(), key);
    }

    // The rows show that leading and trailing ASCII blanks and control characters are stripped
    // while inner blanks are kept.
    void trimBlanks_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("plain") << QStringLiteral("13800138000") << QStringLiteral("13800138000");
        QTest::newRow("blanks and controls")
            << QStringLiteral(" \t\r13800138000\x01 \n") << QStringLiteral("13800138000");
        QTest::newRow("inner blank stays") << QStringLiteral(" 138 0013 ") << QStringLiteral("138 0013");
        // U+3000 is not treated as a blank, so it stays at the start.
        QTest::newRow("ideographic space stays")
            << QStringLiteral("\u300013800138000") << QStringLiteral("\u300013800138000");
        // Only blanks trim down to an empty string.
        QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void trimBlanks()
    {
        QFETCH(QString, cell);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimBlanks(cell).toString(), trimmed);
    }

    // Builds one row per listed prefix by appending "00138000", giving eleven-digit numbers such
    // as "13400138000".
    void carrierByFixedTable_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("carrier");
        const QString mobile = QStringLiteral("移动"), unicom = QStringLiteral("联通"),
                      telecom = QStringLiteral("电信"), other = QStringLiteral("其他");
        for (const char* prefix : {"134", "135", "136", "137", "138", "139", "147", "150", "151", "152",
                                   "154", "157", "158", "159", "187", "188", "183", "182", "184", "178"})
            QTest::newRow(prefix) << QString::fromLatin1(prefix) + QStringLiteral("00138000") << mobile;
        for (const char* prefix : {"130", "131", "132", "145", "155", "156", "185", "186", "176"})
            QTest::newRow(prefix) << QString::fromLatin1(prefix) + QStringLiteral("00138000") << unicom;
        for (const char* prefix : {"133", "153", "180", "181", "189", "177"})
            QTest::newRow(prefix) << QString::fromLatin1(prefix) + QStringLiteral("00138000") << telecom;
        for (const char* prefix : {"199", "170", "166", "173", "191", "192", "149", "140"})
            QTest::newRow(prefix) << QString::fromLatin1(prefix) + QStringLiteral("00138000") << other;
        // A bare seven-character segment is classed by the same prefix lists as a full number.
        QTest::newRow("segment only") << QStringLiteral("1380013") << mobile;
        // Anything but three ASCII digits is matched as text in the lists.
        QTest::newRow("two characters inside an entry") << QStringLiteral("83") << mobile;
        // Two characters that are not an entry in the lists come back as other.
        QTest::newRow("two characters") << QStringLiteral("13") << other;
        QTest::newRow("full-width digit") << QStringLiteral(u"1３8") << other;
        // Empty input is expected to give the first list's carrier, not other.
        QTest::newRow("empty: \";\" is in the first list") << QString() << mobile;
    }
    void carrierByFixedTable()
    {
        QFETCH(QString, number);
        QFETCH(QString, carrier);
        QCOMPARE(CarrierOf(number), carrier);
    }

    // Prefixes of three digits are answered from a table made once: every
    // one must give what the lists say.
    void carrierOfEveryDigitPrefix()
    {
        // These lists repeat the prefixes in carrierByFixedTable_data; a prefix moved between
        // carriers must be changed in both places.
        const QStringList mobile =
            QStringLiteral("134 135 136 137 138 139 147 150 151 152 154 157 158 159 187 "
                           "188 183 182 184 178")
                .split(u' ');
        const QStringList unicom = QStringLiteral("130 131 132 145 155 156 185 186 176").split(u' ');
        const QStringList telecom = QStringLiteral("133 153 180 181 189 177").split(u' ');
        for (int n = 0; n < 1000; ++n) {
            // Zero-pads to three places, e.g. n = 7 gives "007", so every prefix from "000" to
            // "999" is tried.
            const QString prefix = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
            const QString expected = mobile.contains(prefix)    ? QStringLiteral("移动")
                                     : unicom.contains(prefix)  ? QStringLiteral("联通")
                                     : telecom.contains(prefix) ? QStringLiteral("电信")
                                                                : QStringLiteral("其他");
            // Appending eight digits gives an eleven-character number, so the three-digit prefix
            // path is the one under test.
            QCOMPARE(CarrierOf(prefix + QStringLiteral("12345678")), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestSegmentTable)
#include "tst_segmenttable.moc"
