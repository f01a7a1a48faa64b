/*
 * Tests TDataManager, which opens the keyed SQLite database under a program folder's Data folder,
 * runs the statement held in SqlCmd through GetTable, and hands back a table object with named
 * columns, a row count, Eof/Next traversal and FieldAsString by column index. Failures at open,
 * key check, prepare or step reach callers as DataError carrying SQLite's message. A key number
 * above zero turns keying on, zero or below reads the file plain, and without a folder argument
 * GetAppPath() is used. Each test writes its own database through ProgramFolder::WriteDb.
 */
#include "TestDb.h"

#include "lookup/DataManager.h"
#include "shell/Global.h"

#include <QFile>
#include <QTest>

class TestDataManager : public QObject
{
    Q_OBJECT
private slots:
    // Opening fails when the Data folder is missing; the message quotes the full path and appends
    // SQLite's reason after " : ".
    void missingDataFolderNamesThePath()
    {
        QTemporaryDir bare;
        const QString path = bare.path() + QStringLiteral("/Data/hddata.db");
        try {
            TDataManager data(LocationDbName, LocationDbKeyNumber, bare.path() + QLatin1Char('/'));
            QFAIL("opened a database in a folder that does not exist");
        } catch (const DataError& e) {
            QCOMPARE(
                e.message(),
                QStringLiteral("Failed to open database \"%1\" : unable to open database file").arg(path));
        }
        // The failed open leaves no file behind.
        QVERIFY(!QFile::exists(path));
    }

    void defaultFolderIsTheProgramFolder()
    {
        // The name may include a subfolder; it is joined as GetAppPath() + "Data/" + name.
        const QString name = QStringLiteral("no-such-folder/hddata.db");
        try {
            TDataManager data(name, LocationDbKeyNumber);
            QFAIL("opened a database in a folder that does not exist");
        } catch (const DataError& e) {
            QVERIFY2(
                e.message().contains(QLatin1Char('"') + GetAppPath() + QStringLiteral("Data/") + name + u'"'),
                qPrintable(e.message()));
        }
    }

    // A missing file in an existing Data folder does not fail construction; the error only comes
    // when GetTable finds no tbl_mob.
    void missingFileOpensButHasNoTable()
    {
        ProgramFolder folder;
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        data.SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        QVERIFY_THROWS_EXCEPTION(DataError, data.GetTable());
    }

    void readsEveryRowOfAKeyedDatabase()
    {
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动"),
                        Row("1300000", "山东", nullptr, "中国联通"),
                        Row("1349000", "北京", "北京", nullptr)});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        // SqlCmd starts empty after construction.
        QCOMPARE(data.SqlCmd, QString());
        data.SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob order by number");
        const auto table = data.GetTable();
        QVERIFY(table);
        QCOMPARE(table->ColumnNames(), (QStringList{QStringLiteral("province"), QStringLiteral("city"),
                                                    QStringLiteral("number"), QStringLiteral("card")}));
        QCOMPARE(table->RowCount(), 3);
        // FieldIndex ignores letter case and gives -1 for a name not among the columns.
        QCOMPARE(table->FieldIndex(u"NUMBER"), 2);
        QCOMPARE(table->FieldIndex(u"Card"), 3);
        QCOMPARE(table->FieldIndex(u"zone"), -1);

        const int city = table->FieldIndex(u"city");
        const int number = table->FieldIndex(u"number");
        const int card = table->FieldIndex(u"card");
        QStringList seen;
        // RowCount is already known before traversal; Eof turns true once Next moves past the last
        // row.
        for (; !table->Eof(); table->Next()) {
            // FieldAsString yields raw bytes, decoded here as UTF-8; a null field reads as empty.
            seen.append(QString::fromUtf8(table->FieldAsString(number)) + u'|' +
                        QString::fromUtf8(table->FieldAsString(city)) + u'|' +
                        QString::fromUtf8(table->FieldAsString(card)));
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("1300000||中国联通"), QStringLiteral("1349000|北京|"),
                                    QStringLiteral("1380013|北京|中国移动")}));
        // Reading a field once Eof is true throws rather than returning stale data.
        QVERIFY_THROWS_EXCEPTION(DataError, table->FieldAsString(0)); // past the last row
    }

    void unknownColumnIndexThrows()
    {
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        data.SqlCmd = QStringLiteral("select number from tbl_mob");
        const auto table = data.GetTable();
        QCOMPARE(table->FieldAsString(0), QByteArrayView("1380013"));
        // Indexes past either end of the column list throw.
        QVERIFY_THROWS_EXCEPTION(DataError, table->FieldAsString(1));
        QVERIFY_THROWS_EXCEPTION(DataError, table->FieldAsString(-1));
    }

    void unreadableDatabase_data()
    {
        QTest::addColumn<QByteArray>("writtenKey");
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("error");
        const QString encrypted = QStringLiteral("file is encrypted or is not a database");
        // Each row ends in the same SQLite message: a wrong key, a plain file read with a key,
        // noise, or a keyed file whose start is zeroed.
        QTest::newRow("wrong key") << OtherKey() << QByteArray() << encrypted;
        QTest::newRow("not enciphered") << QByteArray() << QByteArray() << encrypted;
        QTest::newRow("random bytes") << QByteArray() << QByteArray(8192, '\x5a') << encrypted;
        QTest::newRow("keyed, first page overwritten")
            << QByteArray(DatabaseKey) << QByteArray(1024, '\0') << encrypted;
    }
    void unreadableDatabase()
    {
        QFETCH(QByteArray, writtenKey);
        QFETCH(QByteArray, damage);
        QFETCH(QString, error);
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")}, writtenKey);
        if (!damage.isEmpty()) {
            QFile file(folder.DbPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // ReadWrite does not truncate, so the damage overwrites the start of the file in
            // place.
            file.write(damage);
        }
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        data.SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        try {
            data.GetTable();
            QFAIL("read a database that cannot be deciphered");
        } catch (const DataError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    void keyNumberSwitchesKeyingOn_data()
    {
        QTest::addColumn<int>("pwd");
        QTest::addColumn<bool>("keyedFile");
        QTest::addColumn<bool>("readable");
        // Any positive key number reads a keyed file; zero or a negative one reads only a plain
        // file, and each mismatch fails.
        QTest::newRow("positive, keyed file") << 1 << true << true;
        QTest::newRow("other positive, keyed file") << 7 << true << true;
        QTest::newRow("zero, keyed file") << 0 << true << false;
        QTest::newRow("negative, keyed file") << -1 << true << false;
        QTest::newRow("zero, plain file") << 0 << false << true;
        QTest::newRow("positive, plain file") << 1 << false << false;
    }
    void keyNumberSwitchesKeyingOn()
    {
        QFETCH(int, pwd);
        QFETCH(bool, keyedFile);
        QFETCH(bool, readable);
        ProgramFolder folder;
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")},
                       keyedFile ? QByteArray(DatabaseKey) : QByteArray());
        TDataManager data(LocationDbName, pwd, folder.Path());
        data.SqlCmd = QStringLiteral("select count(*) from tbl_mob");
        bool read = false;
        try {
            // A DataError is swallowed so that read simply stays false.
            read = data.GetTable()->RowCount() == 1;
        } catch (const DataError&) {
        }
        QCOMPARE(read, readable);
    }

    void resetStatementRunsNothing()
    {
        ProgramFolder folder;
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        data.SqlCmd = QStringLiteral("this is not sql");
        QVERIFY_THROWS_EXCEPTION(DataError, data.GetTable());
        // ReSet clears SqlCmd, after which GetTable returns no table instead of running anything.
        data.ReSet();
        QVERIFY(data.SqlCmd.isEmpty());
        QVERIFY(!data.GetTable());
    }

    void failingStepReturnsNoPartialTable()
    {
        ProgramFolder folder;
        folder.WriteDb({Row("1", "a", "a", "a"), Row("2", "b", "b", "b"), Row("3", "c", "c", "c")});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        // The second row overflows while it is stepped, after the first came back.
        data.SqlCmd = QStringLiteral("select case when number = '2' then abs(-9223372036854775807 - 1) "
                                     "else number end from tbl_mob order by number");
        try {
            data.GetTable();
            QFAIL("a failing step returned a table");
        } catch (const DataError& e) {
            // GetTable throws the step's message rather than returning the rows read before it.
            QCOMPARE(e.message(), QStringLiteral("integer overflow"));
        }
    }

    void emptyTableHasColumnsAndNoRows()
    {
        ProgramFolder folder;
        // With no rows the writer still creates tbl_mob, so the query prepares normally.
        folder.WriteDb({});
        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        data.SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        const auto table = data.GetTable();
        QVERIFY(table);
        QVERIFY(table->Eof());
        QCOMPARE(table->RowCount(), 0);
        // Column names come from the statement, so they are known even with no rows.
        QCOMPARE(table->FieldIndex(u"card"), 3);
    }
};

QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_datamanager.moc"
