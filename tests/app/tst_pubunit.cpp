/*
 * Unit tests for the record and hash types: the defaults of a fresh TFileList and how its stat
 * value drives Loading and Busy, the bucket count of both hash tables, and that destroying a
 * record releases every result it holds exactly once. That last check works by watching whether
 * the number strings are still shared with other copies.
 */
#include "app/PubUnit.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Builds a result for one number with fixed region and carrier texts, so entries differ only in
// their mob field.
std::unique_ptr<TGetData> Result(const QString& number)
{
    auto result = std::make_unique<TGetData>();
    result->mob = number;
    result->pro = u"北京"_s;
    result->city = u"北京"_s;
    result->card = u"中国移动"_s;
    result->YYS = u"移动"_s;
    return result;
}

} // namespace

class TestPubUnit : public QObject
{
    Q_OBJECT
private slots:
    void newRecord()
    {
        TFileList record;
        QCOMPARE(record.stat, qint8(-1));
        QCOMPARE(record.SheetPage, 1);
        QCOMPARE(record.iMobCol, 0);
        QCOMPARE(record.iCol, 0);
        QVERIFY(record.SLData.isEmpty());
        QVERIFY(!record.objdata);
        QVERIFY(!record.objFilter);
        QVERIFY(!record.objWorker);
        QVERIFY(record.Loading());
        QVERIFY(record.Busy());
        // With stat at -1 the record reads as both loading and busy; the steps below show that 0
        // and 1 both make Busy false.
        record.stat = 0;
        QVERIFY(!record.Busy());
        record.stat = 1;
        QVERIFY(!record.Busy());
    }

    void tablesHave256Buckets()
    {
        QCOMPARE(TResultHash().BucketCount(), 256);
        QCOMPARE(TRepeatHash().BucketCount(), 256);
    }

    void releaseFreesEveryResultOnce()
    {
        // The texts are shared with what the record holds: once the record
        // is gone they are ours alone again, so nothing leaked; a result
        // freed twice would take the test down.
        QString twice = QStringLiteral("1380013800") + QString::number(0);
        QString once = QStringLiteral("1391234567") + QString::number(8);
        QStringList rows{u"号码"_s, twice, once, twice};
        {
            auto record = std::make_unique<TFileList>();
            record->SLData = rows;
            record->objdata = std::make_unique<TResultHash>();
            record->objdata->Add(twice, Result(twice));
            record->objdata->Add(once, Result(once));
            // The same number added twice is kept as two entries, so Count gives 3 for two
            // distinct numbers.
            record->objdata->Add(twice, Result(twice));
            record->objFilter = std::make_unique<TRepeatHash>();
            record->objFilter->Add(twice, QString());
            QCOMPARE(record->objdata->Count(), 3);
            // The first entry of a number answers.
            QCOMPARE(record->objdata->Value(twice)->get()->mob, twice);
            // Not detached means each text's data is still shared with the copies held in rows, in
            // the results and in the record's tables.
            QVERIFY(!twice.isDetached());
            QVERIFY(!once.isDetached());
            // Dropping the list's copies means that, past the block, only the record's copies
            // could still share the texts.
            rows.clear();
        }
        QVERIFY(twice.isDetached());
        QVERIFY(once.isDetached());
    }
};

QTEST_APPLESS_MAIN(TestPubUnit)
#include "tst_pubunit.moc"
