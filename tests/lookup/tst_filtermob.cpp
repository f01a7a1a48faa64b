/*
 * Checks the worker that deletes rows whose mobile number already appeared earlier in a sheet's
 * row list. Each case fills a TFileList, runs a TFilterMob to its end through RunToEnd, and then
 * compares several results: the rows left, the number column found, the repeat table in objFilter
 * and the progress messages posted. FilterStepByStep restates the expected behaviour as a slow
 * loop that deletes rows one at a time. Several tests require the worker and that loop to agree,
 * including on when progress is posted.
 */
#include "WorkerTestSupport.h"

#include "lookup/FilterMob.h"
#include "lookup/Trim.h"
#include "sheets/RowList.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Three distinct eleven-digit numbers used as keys; most cases repeat A so that some rows must go.
const QString A = u"13800138000"_s;
const QString B = u"13912345678"_s;
const QString C = u"15000001111"_s;

// What the step-by-step filter leaves behind: the kept rows, every repeated key in the order met,
// the 1-based number column (0 when none is found) and the progress messages it would post.
struct Reference {
    QStringList rows;
    QStringList repeats;
    int iMobCol = 0;
    QList<ProgressRecorder::Message> messages;
};

// The filter as written down step by step: lines deleted from the list one
// at a time, the index staying where a line was deleted.
Reference FilterStepByStep(QStringList rows, int iMobCol)
{
    Reference r;
    r.iMobCol = iMobCol;
    QSet<QString> met;
    // Kind 1 carries the row count before any deletion; the kind 3 message at the end carries the
    // count after deletions.
    r.messages.append({1, rows.size()});
    qsizetype column = -1;
    qsizetype i = 0;
    while (i < rows.size()) {
        // Row 0 is the header and is never read as data or deleted.
        if (i == 0) {
            ++i;
            continue;
        }
        const QStringList cells = SplitCells(rows[i]);
        // Only the first data row chooses the number column: its leftmost cell of exactly 11 ASCII
        // digits. Later rows are not checked for digits, so any text in that column becomes a key.
        if (i == 1) {
            column = -1;
            for (qsizetype k = 0; k < cells.size() && column < 0; ++k) {
                bool digits = cells[k].size() == 11;
                for (QChar c : cells[k])
                    digits = digits && c >= u'0' && c <= u'9';
                if (digits)
                    column = k;
            }
            // Stored 1-based, so a number in cell 1 gives iMobCol 2 and no number gives 0; the
            // passed-in iMobCol survives only when there is no row 1.
            r.iMobCol = int(column + 1);
            // With no number column nothing is filtered and every row stays as given.
            if (column < 0)
                break;
        }
        // A row with no cell at the column is kept and never becomes a key, so two identical "b"
        // rows both survive. The continue also skips the progress check, so such a row posts
        // nothing.
        if (cells.size() <= column) {
            ++i;
            continue;
        }
        // In the trimming case, A with a trailing space and A led by \x01 both reduce to A and are
        // removed, while +86 followed by A stays a different key.
        const QString key = TrimBlanks(cells[column]).toString();
        bool deleted = false;
        if (met.contains(key)) {
            r.repeats << key;
            // Removing the row shifts the next one into index i, which is why i is not advanced
            // afterwards.
            rows.removeAt(i);
            deleted = true;
        } else {
            met.insert(key);
        }
        // The index is checked after each examined row, deleted ones included, so a row deleted at
        // 200 makes the row that moves into 200 post 200 again.
        if (i % 200 == 0)
            r.messages.append({2, i});
        if (!deleted)
            ++i;
    }
    r.messages.append({3, rows.size()});
    r.rows = rows;
    return r;
}

// Counts of each key in the repeat table, for a list of keys.
QList<int> RepeatCounts(const TRepeatHash& table, const QStringList& keys)
{
    // Records 1 for a key the table holds and 0 otherwise, so callers compare against a list of
    // ones.
    QList<int> counts;
    for (const QString& key : keys)
        counts << (table.Exists(key) ? 1 : 0);
    return counts;
}

} // namespace

class TestFilterMob : public QObject
{
    Q_OBJECT
private slots:
    void filter_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");
        // removed counts deleted rows, iMobCol is the expected 1-based number column, and
        // repeatKeys lists keys that must be in the repeat table.
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("iMobCol");
        QTest::addColumn<QStringList>("repeatKeys");

        // A occurs three times and B twice: the later two A rows and the second B row go, 3 in
        // all, and first occurrences keep their order.
        QTest::newRow("A B A C B A") << QStringList{u"手机"_s, A, B, A, C, B, A}
                                     << QStringList{u"手机"_s, A, B, C} << 3 << 1 << QStringList{A, B};
        QTest::newRow("number in column 2 of 3")
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\t甲"_s, u"李四\t"_s + B,
                           u"王五\t"_s + A + u"\t丙"_s}
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\t甲"_s, u"李四\t"_s + B} << 1 << 2
            << QStringList{A};
        QTest::newRow("a trailing space is trimmed, +86 is another key")
            << QStringList{u"手机"_s, A, A + u" "_s, u"+86"_s + A, u"\x01"_s + A}
            << QStringList{u"手机"_s, A, u"+86"_s + A} << 2 << 1 << QStringList{A};
        // Empty and blank-only cells trim to the same empty key, so the first row with an empty
        // number stays and the other two go.
        QTest::newRow("empty number cells share the empty key")
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\tx"_s, u"李四\t\tx"_s, u"王五\t \tx"_s,
                           u"赵六\t\ty"_s}
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\tx"_s, u"李四\t\tx"_s} << 2 << 2
            << QStringList{QString()};
        QTest::newRow("lines too short stay")
            << QStringList{u"姓名\t手机"_s, u"a\t"_s + A, u"b"_s, u"b"_s, u""_s, u"c\t"_s + A}
            << QStringList{u"姓名\t手机"_s, u"a\t"_s + A, u"b"_s, u"b"_s, u""_s} << 1 << 2 << QStringList{A};
        // A first data row without 11 plain digits yields no column, so even the repeated A rows
        // stay and iMobCol becomes 0.
        QTest::newRow("dashes in the first data row")
            << QStringList{u"手机"_s, u"138-0013-8000"_s, A, A}
            << QStringList{u"手机"_s, u"138-0013-8000"_s, A, A} << 0 << 0 << QStringList{};
        QTest::newRow("full-width digits in the first data row")
            << QStringList{u"手机"_s, u"１３８００１３８０００"_s, A, A}
            << QStringList{u"手机"_s, u"１３８００１３８０００"_s, A, A} << 0 << 0 << QStringList{};
        // Keys compare whole and case-sensitively: "a" and "A" differ, and the second "a" row goes
        // although its other cell differs.
        QTest::newRow("keys compare exactly")
            << QStringList{u"手机\t备注"_s, A + u"\tx"_s, u"a\tx"_s, u"A\tx"_s, u"a\ty"_s}
            << QStringList{u"手机\t备注"_s, A + u"\tx"_s, u"a\tx"_s, u"A\tx"_s} << 1 << 1
            << QStringList{u"a"_s};
    }
    void filter()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        QFETCH(int, removed);
        QFETCH(int, iMobCol);
        QFETCH(QStringList, repeatKeys);

        TFileList file;
        file.stat = 1;
        file.SLData = rows;
        TFilterMob worker(0, &file);
        RunToEnd(worker);
        QVERIFY(!worker.Failed());
        QCOMPARE(file.SLData, expected);
        QCOMPARE(worker.Removed(), removed);
        QCOMPARE(file.iMobCol, iMobCol);
        QVERIFY(file.objFilter);
        QCOMPARE(file.objFilter->BucketCount(), 256);
        // Count equals removed even where a key repeats more than once: the first case removes 3
        // rows with only the keys A and B, so each removal adds its own entry.
        QCOMPARE(file.objFilter->Count(), removed);
        QCOMPARE(RepeatCounts(*file.objFilter, repeatKeys), QList<int>(repeatKeys.size(), 1));
        // The filter leaves the lookup state alone.
        QCOMPARE(file.stat, qint8(1));

        // The run as written down step by step gives the same.
        const Reference reference = FilterStepByStep(rows, 0);
        QCOMPARE(file.SLData, reference.rows);
        QCOMPARE(file.iMobCol, reference.iMobCol);
    }

    // Filtering rows that were already filtered removes nothing. The table created by the first
    // run is reused rather than replaced, and keeps its count of 3.
    void secondRunRemovesNothingAndKeepsTheCount()
    {
        TFileList file;
        file.SLData = {u"手机"_s, A, B, A, C, B, A};
        TFilterMob first(0, &file);
        RunToEnd(first);
        QCOMPARE(file.objFilter->Count(), 3);
        // Kept to prove that the second run does not put a new table in objFilter.
        const TRepeatHash* table = file.objFilter.get();

        TFilterMob second(0, &file);
        RunToEnd(second);
        QCOMPARE(second.Removed(), 0);
        QCOMPARE(file.SLData, (QStringList{u"手机"_s, A, B, C}));
        QCOMPARE(file.objFilter.get(), table);
        QCOMPARE(file.objFilter->Count(), 3);
    }

    void shortLinesDoNotEnterTheRunsNumbers()
    {
        TFileList file;
        file.SLData = {u"姓名\t手机"_s, u"a\t"_s + A, u"b"_s, u"c\t"_s + B, u"d\t"_s + A};
        TFilterMob worker(0, &file);
        RunToEnd(worker);
        // objhash holds views of the keys met; the short "b" row adds none, and the repeated A is
        // held once.
        QCOMPARE(worker.objhash, (QSet<QStringView>{A, B}));
    }

    void headerOnlyKeepsTheColumn_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("header only") << QStringList{u"手机"_s};
        QTest::newRow("empty") << QStringList{};
    }
    // Without a data row the column is never chosen, so a preset iMobCol of 3 survives and an
    // empty repeat table is still created. Only the start and end messages are posted, each
    // carrying the row count, which is 0 for the empty list.
    void headerOnlyKeepsTheColumn()
    {
        QFETCH(QStringList, rows);
        TFileList file;
        file.SLData = rows;
        file.iMobCol = 3;
        ProgressRecorder window;
        TFilterMob worker(window.Handle(), &file);
        RunToEnd(worker);
        QCOMPARE(file.SLData, rows);
        QCOMPARE(file.iMobCol, 3);
        QCOMPARE(file.objFilter->Count(), 0);
        QCOMPARE(window.messages, (QList<ProgressRecorder::Message>{{1, rows.size()}, {3, rows.size()}}));
    }

    void progress_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<ProgressRecorder::Message>>("expected");

        // A header plus 999 distinct numbers makes 1000 rows. Indices run only to 999, so posts
        // come at 200, 400, 600 and 800.
        QStringList distinct{u"手机"_s};
        for (int i = 1; i < 1000; ++i)
            distinct << QString::number(13800000000LL + i);
        QTest::newRow("1000 lines without repeats")
            << distinct
            << QList<ProgressRecorder::Message>{{1, 1000}, {2, 200}, {2, 400}, {2, 600}, {2, 800}, {3, 1000}};

        // Lines deleted at index 200 leave the index where it is: each one
        // looked at there posts 200 again.
        QStringList repeats = distinct;
        // Inserting two copies of row 1's number at index 200 gives 1002 rows. Index 200 posts
        // three times: twice as each copy is deleted, then once for the original row that moves
        // there. The final count is back to 1000.
        repeats.insert(200, distinct[1]);
        repeats.insert(200, distinct[1]);
        QTest::newRow("repeats at a multiple of 200")
            << repeats << QList<ProgressRecorder::Message>{{1, 1002}, {2, 200}, {2, 200}, {2, 200},
                                                           {2, 400},  {2, 600}, {2, 800}, {3, 1000}};
    }
    void progress()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<ProgressRecorder::Message>, expected);
        TFileList file;
        file.SLData = rows;
        ProgressRecorder window;
        TFilterMob worker(window.Handle(), &file);
        RunToEnd(worker);
        QCOMPARE(window.messages, expected);
        // The reference loop must post the same sequence, which keeps it a valid model for the
        // randomised test.
        QCOMPARE(FilterStepByStep(rows, 0).messages, expected);
    }

    // Generated lists with many repeats, blanks and short lines: the one-pass
    // run and the step-by-step one agree on everything they leave behind.
    void agreesWithDeletingStepByStep()
    {
        // A fixed seed makes every round, and any failure in it, repeatable.
        QRandomGenerator random(20240521);
        // The pool mixes padded forms that trim to the same key, a +86 form, an empty cell and a
        // non-number, so repeats are frequent.
        const QStringList pool{A, B, C, A + u" "_s, u" "_s + B, u"+86"_s + C, QString(), u"x"_s};
        for (int round = 0; round < 200; ++round) {
            QStringList rows{u"姓名\t手机\t备注"_s};
            const int count = int(random.bounded(1, 700));
            for (int i = 0; i < count; ++i) {
                // About one row in twenty is empty and one in twenty is a single cell; both are
                // too short to reach the number column.
                const int kind = int(random.bounded(20));
                if (kind == 0)
                    rows << QString();
                else if (kind == 1)
                    rows << u"short"_s;
                else
                    rows << u"n"_s + QString::number(i) + u'\t' + pool[random.bounded(pool.size())] +
                                u"\tr"_s;
            }
            // One round in four puts no valid number in row 1, which must leave every row in
            // place. Otherwise row 1 holds A, which fixes the column at 2.
            if (random.bounded(4) == 0)
                rows[1] = u"n\tnot a number\tr"_s;
            else if (rows.size() > 1)
                rows[1] = u"n\t"_s + A + u"\tr"_s;

            TFileList file;
            file.SLData = rows;
            // The preset column of 5 must be replaced by whatever row 1 yields, in both the worker
            // and the reference.
            file.iMobCol = 5;
            ProgressRecorder window;
            TFilterMob worker(window.Handle(), &file);
            RunToEnd(worker);
            const Reference reference = FilterStepByStep(rows, 5);
            QCOMPARE(file.SLData, reference.rows);
            QCOMPARE(file.iMobCol, reference.iMobCol);
            // The table count is compared with the number of deleted rows, not with the number of
            // distinct keys.
            QCOMPARE(file.objFilter->Count(), reference.repeats.size());
            QCOMPARE(window.messages, reference.messages);
        }
    }

    void stoppedRunKeepsEveryLine()
    {
        TFileList file;
        const QStringList rows{u"手机"_s, A, A, B, A};
        file.SLData = rows;
        ProgressRecorder window;
        TFilterMob worker(window.Handle(), &file);
        // Terminate before running: the rows stay as given, and only the start and end messages
        // appear, both with the original count of 5.
        worker.Terminate();
        RunToEnd(worker);
        QCOMPARE(file.SLData, rows);
        QCOMPARE(window.messages, (QList<ProgressRecorder::Message>{{1, 5}, {3, 5}}));
    }
};

QTEST_GUILESS_MAIN(TestFilterMob)
#include "tst_filtermob.moc"
