/*
 * Checks the loader that fills a TSegmentTable from the segment rows of the keyed location
 * database. LoadThroughWorker starts the load on a platform::WorkerGroup via StartSegmentLoad and
 * waits for the completion callback, which must run on the main thread and report failure and the
 * loaded count. Other tests call FillSegmentTable directly. ProgramFolder writes a small database
 * for each case, and one test reads the database the build produced.
 */
#include "TestDb.h"

#include "lookup/LoadMob.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

namespace
{

// What the completion handler saw.
struct Completion {
    // ran stays false if the handler never runs; loaded starts at -1 so a count the handler never
    // wrote stands out.
    bool ran = false;
    bool onMainThread = false;
    bool failed = false;
    qsizetype loaded = -1;
};

// Runs the loader through a worker group, as the main window does, and waits
// for its completion handler.
Completion LoadThroughWorker(TDataManager& data, TSegmentTable& table)
{
    platform::WorkerGroup group;
    QObject context;
    Completion seen;
    TLoadMob* loader = StartSegmentLoad(group, &context, &data, &table, [&seen](TLoadMob& done) {
        seen.ran = true;
        // Compares the handler's thread with the application's thread to prove the result is
        // delivered on the main thread.
        seen.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        seen.failed = done.Failed();
        seen.loaded = done.Loaded();
    });
    // A null loader means nothing started; returning the untouched Completion lets callers fail on
    // ran.
    if (!loader)
        return seen;
    (void)QTest::qWaitFor([&seen] { return seen.ran; }, 60000); // seen.ran tells
    return seen;
}

} // namespace

class TestLoadMob : public QObject
{
    Q_OBJECT
private slots:
    void loadsEveryRow()
    {
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动"),
                        Row("1300000", "山东", "济南", "中国联通"),
                        Row("1700000", "北京", "北京", "虚拟运营商")});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        const Completion done = LoadThroughWorker(data, table);
        QVERIFY(done.ran);
        QVERIFY(done.onMainThread);
        QVERIFY(!done.failed);
        QCOMPARE(done.loaded, 3);
        QCOMPARE(table.Count(), 3);

        const TAreaInfo* info = table.Value(u"1300000");
        QVERIFY(info);
        QCOMPARE(info->proi, QStringLiteral("山东"));
        QCOMPARE(info->city, QStringLiteral("济南"));
        // zone holds the segment number itself.
        QCOMPARE(info->zone, QStringLiteral("1300000"));
        QCOMPARE(info->card, QStringLiteral("中国联通"));
        QCOMPARE(table.Value(u"1700000")->card, QStringLiteral("虚拟运营商"));
    }

    void unreadableDatabaseLeavesTheTableEmpty_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("file missing") << QStringLiteral("missing");
        QTest::newRow("wrong key") << QStringLiteral("wrong key");
        QTest::newRow("damaged") << QStringLiteral("damaged");
        QTest::newRow("no tbl_mob") << QStringLiteral("other table");
    }
    void unreadableDatabaseLeavesTheTableEmpty()
    {
        QFETCH(QString, state);
        ProgramFolder folder;
        // Each state spoils the database differently; "missing" writes no file at all.
        if (state == u"wrong key")
            folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")}, OtherKey());
        if (state == u"damaged") {
            folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")});
            QFile file(folder.DbPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites 3000 bytes, starting at offset 200, so the file no longer reads as a
            // valid database.
            QVERIFY(file.seek(200));
            file.write(QByteArray(3000, '\x7f'));
        }
        if (state == u"other table") {
            folder.WriteDb({});
            // Drops tbl_mob through a second manager, so the loader meets a readable file that
            // lacks its table.
            TDataManager writer(LocationDbName, LocationDbKeyNumber, folder.Path());
            writer.SqlCmd = QStringLiteral("drop table tbl_mob");
            writer.GetTable();
        }

        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        const Completion done = LoadThroughWorker(data, table);
        QVERIFY(done.ran);
        QVERIFY(done.onMainThread);
        // Every state must report failure through the handler and leave the table empty, with no
        // partial rows.
        QVERIFY(done.failed);
        QCOMPARE(table.Count(), 0);
    }

    void emptyTableLoadsNothing()
    {
        ProgramFolder folder;
        folder.WriteDb({});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        const Completion done = LoadThroughWorker(data, table);
        QVERIFY(done.ran);
        QVERIFY(!done.failed);
        QCOMPARE(done.loaded, 0);
        QCOMPARE(table.Count(), 0);
    }

    void nullFieldsReadAsEmptyText()
    {
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", nullptr, "中国移动"), Row("1349000", "北京", "北京", nullptr),
                        Row("1300000", nullptr, "", "")});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        // FillSegmentTable returns the number of rows read; the expectations below show that null
        // fields read back as empty strings.
        QCOMPARE(FillSegmentTable(data, table), 3);

        const TAreaInfo* noCity = table.Value(u"1380013");
        QVERIFY(noCity);
        QCOMPARE(noCity->city, QString());
        QCOMPARE(noCity->proi, QStringLiteral("北京"));
        QCOMPARE(noCity->card, QStringLiteral("中国移动"));

        const TAreaInfo* noCard = table.Value(u"1349000");
        QCOMPARE(noCard->card, QString());
        QCOMPARE(noCard->city, QStringLiteral("北京"));

        const TAreaInfo* bare = table.Value(u"1300000");
        QVERIFY(bare);
        QVERIFY(bare->proi.isEmpty() && bare->city.isEmpty() && bare->card.isEmpty());
    }

    void segmentTwiceKeepsBoth()
    {
        ProgramFolder folder;
        folder.WriteDb(
            {Row("1380013", "北京", "北京", "中国移动"), Row("1380013", "天津", "天津", "中国移动")});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        // Both rows for the same segment are counted and kept; Value may return either one.
        QCOMPARE(FillSegmentTable(data, table), 2);
        QCOMPARE(table.Count(), 2);
        const TAreaInfo* info = table.Value(u"1380013");
        QVERIFY(info);
        QVERIFY(info->proi == u"北京" || info->proi == u"天津");
    }

    void stopsWhenAsked()
    {
        ProgramFolder folder;
        std::vector<SegmentRow> rows;
        for (int i = 0; i < 10000; ++i)
            rows.push_back(Row(QByteArray::number(1300000 + i).constData(), "山东", "济南", "中国联通"));
        folder.WriteDb(rows);
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        int asked = 0;
        // The stop callback answers false on its first call and true after that, so the load ends
        // part way. The test expects some rows but fewer than all, and a table holding exactly the
        // returned count.
        const qsizetype loaded = FillSegmentTable(data, table, [&asked] { return ++asked > 1; });
        QVERIFY(loaded > 0);
        QVERIFY(loaded < 10000);
        QCOMPARE(table.Count(), loaded);
    }

    // The database the build made from data/segments.tsv.gz.
    void builtDatabaseLoads()
    {
        // Folder of the built program, taken from the environment; the check prints that path if
        // the database is absent.
        const QString bin = qEnvironmentVariable("ZELKA_BIN_DIR");
        QVERIFY2(QFile::exists(bin + QStringLiteral("/Data/hddata.db")), qPrintable(bin));
        TDataManager data(LocationDbName, LocationDbKeyNumber, bin + QLatin1Char('/'));
        TSegmentTable table;
        const Completion done = LoadThroughWorker(data, table);
        QVERIFY(!done.failed);
        QCOMPARE(done.loaded, 322416);
        const TAreaInfo* info = table.Value(u"1380013");
        QVERIFY(info);
        QCOMPARE(info->proi, QStringLiteral("北京"));
        QCOMPARE(info->city, QStringLiteral("北京"));
        QCOMPARE(info->card, QStringLiteral("中国移动"));
        // A segment absent from the built data must not be found.
        QVERIFY(!table.Exists(u"1990000"));
    }
};

QTEST_GUILESS_MAIN(TestLoadMob)
#include "tst_loadmob.moc"
