#include "ExportScan.h"
#include "OfficeTestSupport.h"

#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeRegistration.h"
#ifdef ZELKA_OFFICE_SDK
#include "spreadsheet/office/OfficeApplication.h"
#endif

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <initializer_list>

using namespace spreadsheet;

namespace
{

// Whether the job fails through the registry with a message naming every
// one of parts; says what went wrong otherwise.
bool failureNames(const std::function<void(Application&)>& job, std::initializer_list<QStringView> parts)
{
    try {
        runWithSpreadsheetApplication(job);
        qWarning("the job succeeded without an office");
        return false;
    } catch (const SpreadsheetError& e) {
        for (QStringView part : parts) {
            if (!e.message().contains(part)) {
                qWarning("\"%s\" is not in: %s", qPrintable(part.toString()), qPrintable(e.message()));
                return false;
            }
        }
        return true;
    }
}

} // namespace

// The office behind the built-in engine, as every program gets it: the jobs
// go through the registry, the engine first.
class TestOfficeRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void xlsExportFallsToTheOffice();
    void refusedImportFallsToTheOffice();
    void xlsxExportUnderAnXlsNameIsAnXls();
    void damagedFileIsNotHandedOn();
    void missingOfficeIsNamed();

private:
    // The engine passed the export on, the office wrote a real .xls with
    // the expected rows.
    void verifyOfficeExport(const QStringList& tried, const QString& target)
    {
        QCOMPARE(tried, (QStringList{QStringLiteral("built-in spreadsheet engine"),
                                     QStringLiteral("LibreOffice Calc")}));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
        QCOMPARE(builtinRows(target, 1, m_dir.path()), sourceExportExpectedRows());
    }
    bool officeUsable() const { return officeSupportMissing().isEmpty() && officeInstalled(); }
    QTemporaryDir m_dir;
};

void TestOfficeRegistry::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestOfficeRegistry::xlsExportFallsToTheOffice()
{
    const QString source = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    const QString target = m_dir.filePath(QStringLiteral("归属地_export-source.xls"));
    QStringList tried;
    const auto job = [&](Application& app) {
        tried << app.name();
        runExport(app, sourceExportJob(source, target));
    };
    if (!officeUsable()) {
        // Nothing else changes: the engine still says it cannot write .xls,
        // and the office says what is missing.
        QVERIFY(failureNames(job, {u"LibreOffice Calc", u"libreoffice-", u"cannot write .xls"}));
        QCOMPARE(tried, QStringList{QStringLiteral("built-in spreadsheet engine")});
        QVERIFY(!QFile::exists(target));
        return;
    }
    runWithSpreadsheetApplication(job);
    verifyOfficeExport(tried, target);
}

void TestOfficeRegistry::refusedImportFallsToTheOffice()
{
    const QString source = copyTestFile(QStringLiteral("html-table.xls"), m_dir.path());
    const QString text = m_dir.filePath(QStringLiteral("html.txt"));
    QStringList tried;
    const auto job = [&](Application& app) {
        tried << app.name();
        Workbook& book = app.WorkBooks().Open(source);
        app.WorkSheets(1).SaveAs(text, 42);
        book.Close();
    };
    if (!officeUsable()) {
        // The user hears both why the engine passed the file on and what is
        // missing to read it.
        QVERIFY(failureNames(job, {u"holds text", u"LibreOffice Calc"}));
        QVERIFY(!QFile::exists(text));
        return;
    }
    try {
        runWithSpreadsheetApplication(job);
    } catch (const SpreadsheetError& e) {
        QVERIFY2(false, qPrintable(e.message()));
    }
    QCOMPARE(tried, (QStringList{QStringLiteral("built-in spreadsheet engine"),
                                 QStringLiteral("LibreOffice Calc")}));
    const QList<QStringList> rows = readTextRows(text);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[3].value(0), QStringLiteral("王&五"));
}

void TestOfficeRegistry::xlsxExportUnderAnXlsNameIsAnXls()
{
    if (!officeUsable())
        QSKIP("LibreOffice Calc cannot be driven here: the engine refuses the .xls name (tested with the "
              "engine)");
    // An .xlsx copy of the source, made through the registry as well: the
    // engine cannot write it from an .xls, the office can.
    const QString xls =
        copyTestFile(QStringLiteral("export-source.xls"), m_dir.path(), QStringLiteral("as-xlsx.xls"));
    const QString source = m_dir.filePath(QStringLiteral("as-xlsx.xlsx"));
    runWithSpreadsheetApplication([&](Application& app) {
        Workbook& book = app.WorkBooks().Open(xls);
        book.Saveas(source);
        book.Close();
    });
    QFile copy(source);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.read(2), QByteArray("PK"));

    const QString target = m_dir.filePath(QStringLiteral("归属地_as-xlsx.xls"));
    QStringList tried;
    runWithSpreadsheetApplication([&](Application& app) {
        tried << app.name();
        runExport(app, sourceExportJob(source, target));
    });
    verifyOfficeExport(tried, target);
}

void TestOfficeRegistry::damagedFileIsNotHandedOn()
{
    // The office would open some damaged files with partial data, without
    // a word; the user must hear of the damage instead.
    QFile whole(QString::fromLocal8Bit(qgetenv("ZELKA_TEST_DATA")) + QStringLiteral("/export-source.xls"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.xls"));
    QFile cut(damaged);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(2048));
    cut.close();
    QStringList tried;
    try {
        runWithSpreadsheetApplication([&](Application& app) {
            tried << app.name();
            app.WorkBooks().Open(damaged);
        });
        QFAIL("a damaged workbook was opened");
    } catch (const UnsupportedJobError& e) {
        QFAIL(qPrintable(QStringLiteral("handed on as not the engine's kind: ") + e.message()));
    } catch (const SpreadsheetError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("damaged.xls")), qPrintable(e.message()));
    }
    QCOMPARE(tried, QStringList{QStringLiteral("built-in spreadsheet engine")});
}

void TestOfficeRegistry::missingOfficeIsNamed()
{
#ifdef ZELKA_OFFICE_SDK
    OfficeSettings settings = OfficeSettings::defaults();
    settings.programDir = m_dir.filePath(QStringLiteral("no-office/program"));
    settings.profileRoot = m_dir.filePath(QStringLiteral("profiles"));
    try {
        OfficeApplication app(settings);
        QFAIL("an office started from a folder without one");
    } catch (const SpreadsheetError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("LibreOffice Calc is not installed: %1/soffice.bin is missing (Debian "
                                "package libreoffice-calc-nogui)")
                     .arg(settings.programDir));
    }
#else
    QVERIFY(!officeSupportMissing().isEmpty());
    QVERIFY(officeSupportMissing().contains(QStringLiteral("libreoffice-dev")));
#endif
}

QTEST_GUILESS_MAIN(TestOfficeRegistry)
#include "tst_officeregistry.moc"
