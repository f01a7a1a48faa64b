/*
 * Checks the companion table, the tag-to-companion mapping, install-path lookup, download-address
 * choice and the start decision, using companion processes that CompanionFixture installs and
 * launches. init gives each test a fresh program folder and deletes every companion's install
 * record, so files and records from earlier rows cannot count. cleanup stops whatever the fixture
 * started. The fixture's log holds lines such as "start N 1 path" and "show 1 N", and the tests
 * match or count them to tell a new launch from a request to show an already running companion.
 * Companion numbers run 0 to 3 and index Companions().
 */
#include "desktop/Companions.h"
#include "platform/Registry.h"

#include "CompanionFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace
{

// Builds the registry key of a companion's install record from its code, e.g. "besk" gives
// SOFTWARE\corvith\besk. Tests write the "install" value under it, and init deletes the file that
// platform::RegistryFilePath maps it to.
QString recordKey(const QString& code)
{
    return QStringLiteral("SOFTWARE\\corvith\\") + code;
}

} // namespace

class TestCompanions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_fixture.IsValid()); }

    void init()
    {
        // Empties the log so lines from an earlier test cannot satisfy this test's checks.
        m_fixture.ClearLog();
        // Each test gets its own program folder, so an executable installed by an earlier row
        // never counts as "below the program folder".
        m_program.reset(new QTemporaryDir);
        QVERIFY(m_program->isValid());
        // The trailing slash matters because the code under test and these tests append names
        // directly, as in folder + "Beskal/Beskal".
        m_folder = m_program->path() + QLatin1Char('/');
        // Removing every record here makes the "no record" rows real, since a record wins over the
        // folder.
        for (const TCompanion& companion : Companions())
            QFile::remove(platform::RegistryFilePath(recordKey(companion.code)));
    }

    void cleanup() { m_fixture.StopAll(); }

    void table()
    {
        // Exactly four entries, and each entry's number equals its index.
        QCOMPARE(Companions().size(), size_t(4));
        const QStringList captions{QStringLiteral("Arvoka"), QStringLiteral("Beskal"),
                                   QStringLiteral("Cimuno"), QStringLiteral("Druxel")};
        const QStringList codes{QStringLiteral("arvo"), QStringLiteral("besk"), QStringLiteral("cimu"),
                                QStringLiteral("drux")};
        for (quint8 i = 0; i < 4; ++i) {
            QCOMPARE(Companions()[i].number, i);
            QCOMPARE(Companions()[i].caption, captions[i]);
            QCOMPARE(Companions()[i].code, codes[i]);
        }
    }

    void tags_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("number"); // -1: none
        // Tags 1 to 4 map to companions 1, 0, 2, 3. This is the same order as the menu tags {2, 1,
        // 3, 4} that tst_desktopactions checks. Anything outside 1..4 maps to none.
        QTest::newRow("tag 1") << 1 << 1;
        QTest::newRow("tag 2") << 2 << 0;
        QTest::newRow("tag 3") << 3 << 2;
        QTest::newRow("tag 4") << 4 << 3;
        QTest::newRow("tag 0") << 0 << -1;
        QTest::newRow("tag 5") << 5 << -1;
        QTest::newRow("tag -1") << -1 << -1;
    }
    void tags()
    {
        QFETCH(int, tag);
        QFETCH(int, number);
        const auto picked = CompanionForTag(tag);
        // An empty result is compared as -1 so that it fits the int column.
        QCOMPARE(picked ? int(*picked) : -1, number);
    }

    void companionExe_data()
    {
        QTest::addColumn<QString>("record");   // "": none, "<elsewhere>", "<missing>"
        QTest::addColumn<bool>("inFolder");    // installed below the program folder
        QTest::addColumn<QString>("expected"); // "", "<elsewhere>", "<folder>"
        QTest::newRow("nothing") << "" << false << "";
        QTest::newRow("below the program folder") << "" << true << "<folder>";
        QTest::newRow("record wins over the folder") << "<elsewhere>" << true << "<elsewhere>";
        QTest::newRow("record alone") << "<elsewhere>" << false << "<elsewhere>";
        QTest::newRow("record of a missing file") << "<missing>" << true << "<folder>";
        QTest::newRow("record of a missing file, nothing else") << "<missing>" << false << "";
        // A record that names a directory is passed over like a missing file, and the lookup falls
        // back to the folder executable.
        QTest::newRow("record naming a folder") << "<folder-dir>" << true << "<folder>";
    }
    void companionExe()
    {
        QFETCH(QString, record);
        QFETCH(bool, inFolder);
        QFETCH(QString, expected);
        // The folder copy of companion 1 is looked for at <folder>/Beskal/Beskal.
        const QString folderExe = m_folder + QStringLiteral("Beskal/Beskal");
        const QString elsewhere = m_folder + QStringLiteral("elsewhere/Beskal");
        if (inFolder)
            QVERIFY(CompanionFixture::Install(folderExe));
        // The elsewhere copy is always present, so the "<missing>" and "" rows show that only the
        // record, not the file's presence, makes it the answer.
        QVERIFY(CompanionFixture::Install(elsewhere));
        const QString recorded =
            record == QStringLiteral("<elsewhere>")    ? elsewhere
            : record == QStringLiteral("<missing>")    ? m_folder + QStringLiteral("gone/Beskal")
            : record == QStringLiteral("<folder-dir>") ? m_folder + QStringLiteral("elsewhere")
                                                       : QString();
        if (!recorded.isEmpty())
            QVERIFY(platform::RegWriteString(recordKey(QStringLiteral("besk")), QStringLiteral("install"),
                                             recorded));

        // The install path is the raw record, returned even when it names a missing file or a
        // directory.
        QCOMPARE(GetCompanionInstallPath(1), recorded);
        // Resolution order: a record naming an existing file, otherwise the executable below the
        // folder, otherwise an empty string.
        const QString exe = GetCompanionExe(1, m_folder);
        QCOMPARE(exe, expected == QStringLiteral("<elsewhere>") ? elsewhere
                      : expected == QStringLiteral("<folder>")  ? folderExe
                                                                : QString());
        // Another companion's record and folder are not looked at.
        QCOMPARE(GetCompanionExe(0, m_folder), QString());
    }

    void downloadUrl_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("address1");
        QTest::addColumn<QString>("address2");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        const QString a1 = QStringLiteral("https://dl.example.test/arvo.zip");
        const QString a2 = QStringLiteral("http://127.0.0.1:9/besk.zip");
        const QString base = QStringLiteral("http://127.0.0.1:8/download/");
        QTest::newRow("0: address 1") << 0 << a1 << a2 << base << a1;
        QTest::newRow("1: address 2") << 1 << a1 << a2 << base << a2;
        QTest::newRow("2: download host") << 2 << a1 << a2 << base << base + QStringLiteral("soft/cimu.zip");
        QTest::newRow("3: download host") << 3 << a1 << a2 << base << base + QStringLiteral("soft/drux.zip");
        // Empty addresses, as before the configuration is read, give an empty URL.
        QTest::newRow("no configuration read yet") << 0 << ""
                                                   << "" << base << "";
        QTest::newRow("plain http to another host")
            << 1 << a1 << "http://dl.example.test/besk.zip" << base << "";
        QTest::newRow("plain http download host") << 2 << a1 << a2 << "http://dl.example.test/"
                                                  << "";
        QTest::newRow("https download host") << 3 << a1 << a2 << "https://dl.example.test/"
                                             << "https://dl.example.test/soft/drux.zip";
        QTest::newRow("other scheme") << 0 << "ftp://127.0.0.1/a.zip" << a2 << base << "";
        QTest::newRow("loopback in a name") << 0 << "http://127.0.0.1.example.test/a.zip" << a2 << base << "";
        QTest::newRow("IPv6 loopback") << 0 << "http://[::1]:8/a.zip" << a2 << base << "http://[::1]:8/a.zip";
        // The int is narrowed to quint8 at the call, so 4 reaches the function as a number past
        // the four-entry table.
        QTest::newRow("unknown number") << 4 << a1 << a2 << base << "";
    }
    void downloadUrl()
    {
        QFETCH(int, number);
        QFETCH(QString, address1);
        QFETCH(QString, address2);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(CompanionDownloadUrl(quint8(number), {address1, address2}, base), url);
    }

    void runningIsOnlyAskedToShow_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
        // Companion 3 has a window class of its own, unlike 0 to 2, so this row covers the other
        // lookup.
        QTest::newRow("3, other window class") << 3;
    }
    void runningIsOnlyAskedToShow()
    {
        QFETCH(int, number);
        const QString name = Companions()[number].caption;
        const QString exe = m_folder + name + QLatin1Char('/') + name;
        QVERIFY(CompanionFixture::Install(exe));
        // Launching it first is what makes StartCompanion find it running.
        QVERIFY(m_fixture.StartRunning(exe));

        QCOMPARE(StartCompanion(quint8(number), m_folder), CompanionStart::AskedToShow);
        // Exactly one show request, carrying the picked number, and only the single start line
        // from StartRunning, so no second copy was launched.
        QCOMPARE(m_fixture.Lines(QStringLiteral("show ")),
                 QStringList{QStringLiteral("show 1 %1").arg(number)});
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")).size(), 1);
    }

    void installedIsStarted()
    {
        const QString exe = m_folder + QStringLiteral("Cimuno/Cimuno");
        QVERIFY(CompanionFixture::Install(exe));
        // Checks that nothing is running beforehand, so a later find can only be the process
        // StartCompanion launched.
        QVERIFY(!FindRunningCompanion(2));
        QCOMPARE(StartCompanion(2, m_folder), CompanionStart::Started);
        // The launch is asynchronous, so the test waits for the fixture's start line rather than
        // reading the log at once.
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 2 1 ") + exe));
        // Started with no arguments.
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")).constFirst(), QStringLiteral("start 2 1 ") + exe);
        // The window appears some time after the process starts, hence the retrying check.
        QTRY_VERIFY(FindRunningCompanion(2).has_value());
    }

    void notInstalledIsOffered()
    {
        QCOMPARE(StartCompanion(3, m_folder), CompanionStart::NotInstalled);
        QCOMPARE(StartCompanion(0, m_folder), CompanionStart::NotInstalled);
        // An empty log proves that nothing was launched or asked to show.
        QVERIFY(m_fixture.LogLines().isEmpty());
    }

    void anotherOfTheClassRuns_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("companion 1 installed: started") << true;
        QTest::newRow("companion 1 missing: offered") << false;
    }
    void anotherOfTheClassRuns()
    {
        QFETCH(bool, installed);
        // Companion 0 runs and holds the shared window class; it answers 0.
        const QString arvoka = m_folder + QStringLiteral("Arvoka/Arvoka");
        QVERIFY(CompanionFixture::Install(arvoka));
        QVERIFY(m_fixture.StartRunning(arvoka));
        const QString beskal = m_folder + QStringLiteral("Beskal/Beskal");
        if (installed)
            QVERIFY(CompanionFixture::Install(beskal));

        // A window of the shared class exists, but it answers 0, so companion 1 is not taken as
        // running.
        QVERIFY(!FindRunningCompanion(1));
        QCOMPARE(m_fixture.Lines(QStringLiteral("show ")), QStringList{QStringLiteral("show 1 1")});
        // With companion 1's window absent, the outcome depends only on whether its executable is
        // installed.
        QCOMPARE(StartCompanion(1, m_folder),
                 installed ? CompanionStart::Started : CompanionStart::NotInstalled);
        if (installed)
            QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 1 ")));
        else
            QCOMPARE(m_fixture.Lines(QStringLiteral("start ")).size(), 1);
    }

    void companionThreeIsRunningWhateverItAnswers()
    {
        // Companion 3's class is its own: the answer is not looked at, so a
        // stand-in answering 3 and one answering another number both count.
        const QString druxel = m_folder + QStringLiteral("Druxel/Druxel");
        QVERIFY(CompanionFixture::Install(druxel));
        QVERIFY(m_fixture.StartRunning(druxel));
        QVERIFY(FindRunningCompanion(3).has_value());
        // A window of the shared class answering 3 is not companion 0, 1 or 2.
        QVERIFY(!FindRunningCompanion(0));
    }

    void installRecordWinsWhenStarting()
    {
        const QString folderExe = m_folder + QStringLiteral("Beskal/Beskal");
        // The recorded copy lies under the program folder but not at the folder lookup's place, so
        // its start line proves the record was used.
        const QString recorded = m_folder + QStringLiteral("installed/elsewhere/Beskal");
        QVERIFY(CompanionFixture::Install(folderExe));
        QVERIFY(CompanionFixture::Install(recorded));
        QVERIFY(
            platform::RegWriteString(recordKey(QStringLiteral("besk")), QStringLiteral("install"), recorded));
        QCOMPARE(StartCompanion(1, m_folder), CompanionStart::Started);
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 1 ")));
        // A single start line naming the recorded path shows that the folder copy was not launched
        // as well.
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")),
                 QStringList{QStringLiteral("start 1 1 ") + recorded});
    }

    void unstartableIsNotOffered()
    {
        // Its executable is there but cannot run: reported, not offered for install.
        const QString exe = m_folder + QStringLiteral("Cimuno/Cimuno");
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("Cimuno")));
        QFile file(exe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program");
        file.close();
        // Without execute permission the launch fails. Because the file exists, the result is
        // StartFailed rather than NotInstalled.
        QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(StartCompanion(2, m_folder), CompanionStart::StartFailed);
    }

private:
    CompanionFixture m_fixture;
    // Held by pointer so that init can replace it, which deletes the previous test's folder.
    std::unique_ptr<QTemporaryDir> m_program;
    QString m_folder;
};

// A GUI-less main is enough because these tests create no widgets.
QTEST_GUILESS_MAIN(TestCompanions)
#include "tst_companions.moc"
