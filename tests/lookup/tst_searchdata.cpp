/*
 * Checks the worker that looks up each row's mobile number in a TSegmentTable and writes province,
 * city, carrier and card into the row. Each case fills a small table and runs TSearchData through
 * RunToEnd. It then compares the rewritten rows, the 1-based number column, the found and
 * not-found counts, the results in objdata and the progress messages. The number column comes from
 * the first data row, and rows without a cell there are passed over. Files beyond LookAheadFrom
 * rows take a look-ahead path that must match row-by-row lookup.
 */
#include "WorkerTestSupport.h"

#include "lookup/SearchData.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Segments of the tests: 1380013 and 1391234 are mobile segments of the
// carrier lists, 1991234 a segment whose prefix is in none of them.
void FillSegments(TSegmentTable& table)
{
    table.Add(u"1380013"_s, TAreaInfo{u"北京"_s, u"北京"_s, u"1380013"_s, u"全球通"_s});
    table.Add(u"1391234"_s, TAreaInfo{u"上海"_s, u"上海"_s, u"1391234"_s, u"神州行"_s});
    // The results show 深圳 as the city and 广东 as the province for this entry, as the 199 cases
    // expect.
    table.Add(u"1991234"_s, TAreaInfo{u"深圳"_s, u"广东"_s, u"1991234"_s, u"中国电信"_s});
}

// The four cells appended for a found number: province, city, carrier (decided by the prefix) and
// card.
const QString kA = u"\t北京\t北京\t移动\t全球通"_s;
const QString kB = u"\t上海\t上海\t移动\t神州行"_s;

// "number|province|city|carrier|card" of the first result of each number.
QStringList ResultsOf(const TFileList& file, const QStringList& numbers)
{
    QStringList texts;
    for (const QString& number : numbers) {
        // Value gives null for an absent key; otherwise the entry is dereferenced twice to reach
        // the TGetData.
        const auto* result = file.objdata->Value(number);
        if (!result) {
            texts << number + u"|-"_s;
            continue;
        }
        const TGetData& r = **result;
        texts << QStringList{r.mob, r.pro, r.city, r.YYS, r.card}.join(u'|');
    }
    return texts;
}

} // namespace

class TestSearchData : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");
        // iMobCol is the expected 1-based number column; found and notFound count looked-up rows
        // by outcome.
        QTest::addColumn<int>("iMobCol");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("notFound");

        QTest::newRow("number in column 2 of 3")
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t13800138000\t甲"_s, u"李四\t13912345678\t乙"_s,
                           u"王五\t15000001111\t丙"_s}
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t13800138000\t甲"_s + kA,
                           u"李四\t13912345678\t乙"_s + kB, u"王五\t15000001111\t丙"_s}
            << 2 << 2 << 1;
        // b is 0: a row of more than b + 4 cells has cells 1 to 4 overwritten
        // and keeps the cells after them; a row of exactly b + 4 cells, or
        // fewer, gets the four cells appended.
        QTest::newRow("later rows longer than the first")
            << QStringList{u"手机"_s, u"13800138000"_s, u"13912345678\tx1\tx2\tx3\tx4\tx5"_s,
                           u"13800138000\ty1\ty2\ty3\ty4"_s, u"13800138000\tz1\tz2\tz3"_s}
            << QStringList{u"手机"_s, u"13800138000"_s + kA, u"13912345678\t上海\t上海\t移动\t神州行\tx5\t"_s,
                           u"13800138000\t北京\t北京\t移动\t全球通\t"_s, u"13800138000\tz1\tz2\tz3"_s + kA}
            << 1 << 4 << 0;
        // Empty cells after the number in the first data row do not stop it being chosen; the four
        // cells are appended after them.
        QTest::newRow("first data row with empty cells after the number")
            << QStringList{u"手机\t备注"_s, u"13800138000\t\t"_s, u"13912345678\tx"_s}
            << QStringList{u"手机\t备注"_s, u"13800138000\t\t"_s + kA, u"13912345678\tx"_s + kB} << 1 << 2
            << 0;
        QTest::newRow("prefix 199 is another carrier")
            << QStringList{u"手机"_s, u"19912345678"_s}
            << QStringList{u"手机"_s, u"19912345678\t广东\t深圳\t其他\t中国电信"_s} << 1 << 1 << 0;
        // A later ten-digit number is still looked up, by its first seven digits, although only an
        // 11-digit cell can choose the column.
        QTest::newRow("ten digits are looked up by their first seven")
            << QStringList{u"手机"_s, u"13800138000"_s, u"1391234567"_s}
            << QStringList{u"手机"_s, u"13800138000"_s + kA, u"1391234567"_s + kB} << 1 << 2 << 0;
        // Empty rows, a lone tab and a blank number are left untouched and counted neither found
        // nor not found.
        QTest::newRow("blank rows are passed over")
            << QStringList{u"姓名\t手机"_s, u"张三\t13800138000"_s, u""_s,
                           u"\t"_s,         u"李四\t  "_s,          u"王五\t13912345678"_s}
            << QStringList{u"姓名\t手机"_s, u"张三\t13800138000"_s + kA, u""_s, u"\t"_s,
                           u"李四\t  "_s,   u"王五\t13912345678"_s + kB}
            << 2 << 2 << 0;
        // A leading blank and a trailing CR are trimmed for the lookup, but the row text keeps
        // them.
        QTest::newRow("numbers are trimmed")
            << QStringList{u"手机"_s, u"13800138000"_s, u" 13912345678\r"_s}
            << QStringList{u"手机"_s, u"13800138000"_s + kA, u" 13912345678\r"_s + kB} << 1 << 2 << 0;
        // The +86, spaced and full-width forms each count as not found and stay unchanged.
        QTest::newRow("other forms are not found")
            << QStringList{u"手机"_s, u"13800138000"_s, u"+8613800138000"_s, u"138 0013 8000"_s,
                           u"１３８００１３８０００"_s}
            << QStringList{u"手机"_s, u"13800138000"_s + kA, u"+8613800138000"_s, u"138 0013 8000"_s,
                           u"１３８００１３８０００"_s}
            << 1 << 1 << 3;
        // A ten-digit number in the first data row yields no column, so iMobCol is 0 and nothing
        // is looked up, not even the valid row below it.
        QTest::newRow("no 11-digit cell in the first data row")
            << QStringList{u"姓名\t手机"_s, u"张三\t1380013800"_s, u"李四\t13912345678"_s}
            << QStringList{u"姓名\t手机"_s, u"张三\t1380013800"_s, u"李四\t13912345678"_s} << 0 << 0 << 0;
        QTest::newRow("full-width digits in the first data row")
            << QStringList{u"手机"_s, u"１３８００１３８０００"_s, u"13912345678"_s}
            << QStringList{u"手机"_s, u"１３８００１３８０００"_s, u"13912345678"_s} << 0 << 0 << 0;
        // The leftmost 11-digit cell of the first data row fixes the column; later rows are read
        // only from that column.
        QTest::newRow("the first 11-digit cell from the left")
            << QStringList{u"a\tb\tc"_s, u"x\t13912345678\t13800138000"_s, u"y\t13800138000\t13912345678"_s}
            << QStringList{u"a\tb\tc"_s, u"x\t13912345678\t13800138000"_s + kB,
                           u"y\t13800138000\t13912345678"_s + kA}
            << 2 << 2 << 0;
    }
    void lookup()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        QFETCH(int, iMobCol);
        QFETCH(int, found);
        QFETCH(int, notFound);

        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        file.stat = 0;
        file.SLData = rows;
        TSearchData worker(0, &file, &table);
        RunToEnd(worker);
        QVERIFY(!worker.Failed());
        QCOMPARE(file.SLData, expected);
        QCOMPARE(file.iMobCol, iMobCol);
        QCOMPARE(worker.Found(), found);
        QCOMPARE(worker.NotFound(), notFound);
        // One result per row found, also for a number that occurs twice.
        QVERIFY(file.objdata);
        QCOMPARE(file.objdata->Count(), found);
        // Found results go into a table of 256 buckets, the same size as the filter's repeat
        // table.
        QCOMPARE(file.objdata->BucketCount(), 256);
    }

    // Results are keyed by the trimmed number, so the padded text finds nothing.
    void resultsAreKeyedByTheTrimmedNumber()
    {
        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        file.SLData = {u"手机"_s,        u"13800138000"_s, u" 13912345678 "_s,
                       u"19912345678"_s, u"13800138000"_s, u"1391234567"_s};
        TSearchData worker(0, &file, &table);
        RunToEnd(worker);
        QCOMPARE(ResultsOf(file, {u"13800138000"_s, u"13912345678"_s, u"19912345678"_s, u"1391234567"_s,
                                  u" 13912345678 "_s}),
                 (QStringList{u"13800138000|北京|北京|移动|全球通"_s, u"13912345678|上海|上海|移动|神州行"_s,
                              u"19912345678|广东|深圳|其他|中国电信"_s, u"1391234567|上海|上海|移动|神州行"_s,
                              u" 13912345678 |-"_s}));
        // Count is 5, one per found row, so the second 13800138000 row adds its own entry.
        QCOMPARE(file.objdata->Count(), 5);
    }

    void headerOnlyLeavesTheColumn()
    {
        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        file.SLData = {u"手机"_s};
        // With no data row a preset column of 3 survives, yet objdata is still created.
        file.iMobCol = 3;
        ProgressRecorder window;
        TSearchData worker(window.Handle(), &file, &table);
        RunToEnd(worker);
        QCOMPARE(file.SLData, QStringList{u"手机"_s});
        QCOMPARE(file.iMobCol, 3);
        QVERIFY(file.objdata);
        QCOMPARE(window.messages, (QList<ProgressRecorder::Message>{{1, 1}, {3, 1}}));
    }

    // With no segments, every row holding a number is not found and stays unchanged; the column is
    // still detected.
    void emptySegmentTablePassesEveryRow()
    {
        TSegmentTable table;
        TFileList file;
        const QStringList rows{u"手机"_s, u"13800138000"_s, u"13912345678"_s};
        file.SLData = rows;
        TSearchData worker(0, &file, &table);
        RunToEnd(worker);
        QCOMPARE(file.SLData, rows);
        QCOMPARE(file.iMobCol, 1);
        QCOMPARE(file.objdata->Count(), 0);
        QCOMPARE(worker.NotFound(), 2);
    }

    void anExistingResultTableIsAddedTo()
    {
        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        // A result table that already exists must be kept and added to: its one entry plus one
        // found row gives 2.
        file.objdata = std::make_unique<TResultHash>();
        file.objdata->Add(u"13000000000"_s, std::make_unique<TGetData>());
        const TResultHash* before = file.objdata.get();
        file.SLData = {u"手机"_s, u"13800138000"_s};
        TSearchData worker(0, &file, &table);
        RunToEnd(worker);
        QCOMPARE(file.objdata.get(), before);
        QCOMPARE(file.objdata->Count(), 2);
    }

    void progress_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<ProgressRecorder::Message>>("expected");

        QStringList numbers{u"手机"_s};
        // 1000 data rows alternate a found and an unfound number, making 1001 rows. Index 1000
        // exists here, so it posts, unlike in the filter's list.
        for (int i = 1; i <= 1000; ++i)
            numbers << (i % 2 ? u"13800138000"_s : u"15000000000"_s);
        QTest::newRow("every 200th row")
            << numbers << QList<ProgressRecorder::Message>{{1, 1001}, {2, 200},  {2, 400}, {2, 600},
                                                           {2, 800},  {2, 1000}, {3, 1001}};
        // An empty row has no cell in the number column and posts nothing; a
        // row of one tab has an empty cell 0, so it is looked at and posts.
        QStringList gaps = numbers;
        gaps[400] = QString();
        gaps[600] = u"\t"_s;
        QTest::newRow("rows without a number cell")
            << gaps << QList<ProgressRecorder::Message>{{1, 1001}, {2, 200},  {2, 600},
                                                        {2, 800},  {2, 1000}, {3, 1001}};
        QStringList none = numbers;
        // A nine-digit first data row yields no column, so only the start and end messages are
        // posted.
        none[1] = u"138001380"_s;
        QTest::newRow("no number column") << none << QList<ProgressRecorder::Message>{{1, 1001}, {3, 1001}};
    }
    void progress()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<ProgressRecorder::Message>, expected);
        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        file.SLData = rows;
        ProgressRecorder window;
        TSearchData worker(window.Handle(), &file, &table);
        RunToEnd(worker);
        QCOMPARE(window.messages, expected);
    }

    // A big file has its segments found on a second thread ahead of the
    // run; rows, results, counts and progress must be those of a small one.
    void bigFileAsRowByRow_data()
    {
        QTest::addColumn<int>("dataRows");
        QTest::newRow("row by row") << 1000;
        // Enough data rows beyond LookAheadFrom to take the look-ahead path.
        QTest::newRow("looked up ahead") << int(3 * TSearchData::LookAheadFrom + 123);
    }
    void bigFileAsRowByRow()
    {
        QFETCH(int, dataRows);
        struct Pattern {
            QString row;
            QString expected;
            int found;
            int notFound;
            bool posts; // has a cell in the number column
        };
        // Patterns cycle by row index: found, not found, empty, a single cell, a padded number in
        // a long row, a blank number, and a short found row.
        const Pattern patterns[] = {
            {u"李四\t13912345678\t乙"_s, u"李四\t13912345678\t乙"_s + kB, 1, 0, true},
            {u"王五\t15000001111\t丙"_s, u"王五\t15000001111\t丙"_s, 0, 1, true},
            {QString(), QString(), 0, 0, false},
            {u"x"_s, u"x"_s, 0, 0, false},
            {u"赵六\t 13800138000 \t丁\tq1\tq2\tq3\tq4"_s,
             u"赵六\t 13800138000 \t丁\t北京\t北京\t移动\t全球通\t"_s, 1, 0, true},
            {u"钱七\t  \t戊"_s, u"钱七\t  \t戊"_s, 0, 0, true},
            {u"孙八\t13800138000"_s, u"孙八\t13800138000"_s + kA, 1, 0, true},
        };
        QStringList rows{u"姓名\t手机\t备注"_s, u"张三\t13800138000\t甲"_s};
        QStringList expected{rows[0], rows[1] + kA};
        int found = 1;
        int notFound = 0;
        const qsizetype count = dataRows + 1;
        QList<ProgressRecorder::Message> messages{{1, int(count)}};
        // Starts at 2 because rows 0 and 1 are fixed. A progress message is expected only for rows
        // with a number-column cell, at multiples of ProgressStep.
        for (int i = 2; i < count; ++i) {
            const Pattern& p = patterns[i % std::size(patterns)];
            rows << p.row;
            expected << p.expected;
            found += p.found;
            notFound += p.notFound;
            if (p.posts && i % TSearchData::ProgressStep == 0)
                messages.append({2, i});
        }
        messages.append({3, int(count)});

        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        file.SLData = rows;
        ProgressRecorder window;
        TSearchData worker(window.Handle(), &file, &table);
        RunToEnd(worker);
        QVERIFY(!worker.Failed());
        QCOMPARE(file.SLData, expected);
        QCOMPARE(file.iMobCol, 2);
        QCOMPARE(worker.Found(), found);
        QCOMPARE(worker.NotFound(), notFound);
        QCOMPARE(file.objdata->Count(), found);
        QCOMPARE(window.messages, messages);
    }

    void stoppedRunStillEnds()
    {
        TSegmentTable table;
        FillSegments(table);
        TFileList file;
        const QStringList rows{u"手机"_s, u"13800138000"_s, u"13912345678"_s};
        file.SLData = rows;
        ProgressRecorder window;
        TSearchData worker(window.Handle(), &file, &table);
        // Terminated before running: the rows stay unchanged, and only the start and end messages
        // appear, both with the count of 3.
        worker.Terminate();
        RunToEnd(worker);
        QCOMPARE(file.SLData, rows);
        QCOMPARE(window.messages, (QList<ProgressRecorder::Message>{{1, 3}, {3, 3}}));
    }
};

QTEST_GUILESS_MAIN(TestSearchData)
#include "tst_searchdata.moc"
