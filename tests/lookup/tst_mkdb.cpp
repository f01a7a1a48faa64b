/*
 * Runs the command-line tool that turns a gzip-compressed, tab-separated segment list into the
 * keyed database, and checks its output and exit codes. The tool path comes from an environment
 * variable. WriteGzip prepares inputs with zlib, and RunTool runs the tool while collecting its
 * standard error. A good run must produce a database that FillSegmentTable reads only with the
 * key, and no .part file; bad input must leave neither file.
 */
#include "TestDb.h"

#include "lookup/LoadMob.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <zlib.h>

namespace
{

QString Tool()
{
    return qEnvironmentVariable("ZELKA_MKDB");
}

bool WriteGzip(const QString& path, const QByteArray& text)
{
    // gzwrite returns the byte count written, so both a short write and a failed close count as
    // failure.
    gzFile out = gzopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    const bool ok = gzwrite(out, text.constData(), unsigned(text.size())) == int(text.size());
    return gzclose(out) == Z_OK && ok;
}

int RunTool(const QStringList& args, QString* errors = nullptr)
{
    QProcess tool;
    tool.start(Tool(), args);
    // Waits up to a minute; a timeout or a crash returns -1, which never equals a normal exit
    // code.
    if (!tool.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

class TestMkdb : public QObject
{
    Q_OBJECT
private slots:
    // Every test needs the tool, so a missing path fails at once and prints the path.
    void initTestCase() { QVERIFY2(QFile::exists(Tool()), qPrintable(Tool())); }

    void turnsTheTsvIntoAKeyedDatabase()
    {
        ProgramFolder folder;
        const QString source = folder.Path() + QStringLiteral("segments.tsv.gz");
        QVERIFY(WriteGzip(source, QStringLiteral("number\tprovince\tcity\tcard\n"
                                                 "1380013\t北京\t北京\t中国移动\n"
                                                 "1349000\t北京\t北京\t\n"
                                                 "1580722\t湖北\t江汉（天门/仙桃/潜江）区\t中国移动\n")
                                      .toUtf8()));
        QString errors;
        QCOMPARE(RunTool({source, folder.DbPath()}, &errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        // No leftover .part file may remain beside the finished database.
        QVERIFY(!QFile::exists(folder.DbPath() + QStringLiteral(".part")));

        TDataManager data(LocationDbName, LocationDbKeyNumber, folder.Path());
        TSegmentTable table;
        QCOMPARE(FillSegmentTable(data, table), 3);
        QCOMPARE(table.Value(u"1580722")->city, QStringLiteral("江汉（天门/仙桃/潜江）区"));
        // An empty card field reads back as an empty string.
        QCOMPARE(table.Value(u"1349000")->card, QString());

        // Enciphered: readable only with the key.
        TDataManager unkeyed(LocationDbName, 0, folder.Path());
        unkeyed.SqlCmd = QStringLiteral("select count(*) from tbl_mob");
        QVERIFY_THROWS_EXCEPTION(DataError, unkeyed.GetTable());
    }

    void badInputLeavesNoDatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("three fields")
            << QByteArray("number\tprovince\tcity\tcard\n1380013\t北京\t北京\n") << 1;
        QTest::newRow("no header line") << QByteArray("1380013\t北京\t北京\t中国移动\n") << 1;
        QTest::newRow("empty") << QByteArray("\n") << 1;
        // Empty content selects the branch below, which writes a gzip header followed by text that
        // is no deflate stream.
        QTest::newRow("damaged gzip") << QByteArray() << 1;
    }
    void badInputLeavesNoDatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        ProgramFolder folder;
        const QString source = folder.Path() + QStringLiteral("segments.tsv.gz");
        if (content.isEmpty()) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\x1f\x8b\x08\x00garbage that is no deflate stream");
        } else {
            QVERIFY(WriteGzip(source, content));
        }
        QString errors;
        QCOMPARE(RunTool({source, folder.DbPath()}, &errors), exitCode);
        QVERIFY(!errors.isEmpty());
        QVERIFY(!QFile::exists(folder.DbPath()));
        QVERIFY(!QFile::exists(folder.DbPath() + QStringLiteral(".part")));
    }

    void missingSourceAndUsage()
    {
        ProgramFolder folder;
        QCOMPARE(RunTool({folder.Path() + QStringLiteral("none.tsv.gz"), folder.DbPath()}), 1);
        QVERIFY(!QFile::exists(folder.DbPath()));
        // A missing source exits with 1; no arguments at all exits with 2.
        QCOMPARE(RunTool({}), 2);
    }
};

QTEST_GUILESS_MAIN(TestMkdb)
#include "tst_mkdb.moc"
