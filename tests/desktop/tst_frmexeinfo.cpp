/*
 * Exercises the Tfmexeinfo dialog, which offers to download a companion program, unpack it into
 * the program folder and start it. initTestCase builds one zip per companion and serves them from
 * a TestServer: two under the download base URL, two under elsewhere/ for the configured
 * addresses, plus a slow route that lets a test close the dialog mid-download. init gives each
 * test a fresh program folder, empty addresses and a cleared companion log, and every dialog comes
 * from make, whose callback reads m_addresses when called. Progress arrives as posted platform
 * messages, and a finished install shows up as a line in the CompanionFixture log.
 */
#include "desktop/frmExeinfo.h"
#include "platform/Worker.h"
#include "service/ServiceSettings.h"

#include "CompanionFixture.h"
#include "TestServer.h"
#include "ZipMaker.h"

#include <httplib.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

namespace
{

// The question shown before a type is set; types 4 and above leave it unchanged.
const QString kQuestion = QStringLiteral("还没有安装服务，是否立即安装？");

// The archive the download host serves for a companion: its executable at
// the top level, marked executable.
std::string companionArchive(const QString& folder, const QString& name)
{
    // Writes the zip as folder/name.zip and returns its bytes; an empty string tells initTestCase
    // that building failed.
    const QString path = folder + name + QStringLiteral(".zip");
    ZipMaker zip(path);
    // Mode 0755 makes the unpacked file executable, which install checks with isExecutable.
    zip.File(name, ReadAll(QStringLiteral(ZELKA_STANDIN_COMPANION)), 0755);
    if (!zip.Close())
        return {};
    return ReadAll(path).toStdString();
}

} // namespace

class TestFrmExeinfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.IsValid());
        const QString archives = m_fixture.Folder();
        // Stored in order for types 0 to 3, the same order question_data expects in the dialog
        // text.
        for (const QString name : {QStringLiteral("Arvoka"), QStringLiteral("Beskal"),
                                   QStringLiteral("Cimuno"), QStringLiteral("Druxel")}) {
            m_archives[name] = companionArchive(archives, name);
            QVERIFY(!m_archives[name].empty());
        }
        // Each handler copies the named archive when a request arrives and captures this, so
        // m_archives must outlive the server, as the member order ensures.
        auto serve = [this](const QString& name) {
            return [this, name](const httplib::Request&, httplib::Response& res) {
                res.set_content(m_archives[name], "application/zip");
            };
        };
        // Types 2 and 3 are found under the download base URL; types 0 and 1 only through the
        // addresses install sets.
        m_server.Http().Get("/download/soft/cimu.zip", serve(QStringLiteral("Cimuno")));
        m_server.Http().Get("/download/soft/drux.zip", serve(QStringLiteral("Druxel")));
        m_server.Http().Get("/elsewhere/arvo.zip", serve(QStringLiteral("Arvoka")));
        m_server.Http().Get("/elsewhere/besk.zip", serve(QStringLiteral("Beskal")));
        // Slow to answer: the dialog can be closed while it downloads.
        m_server.Http().Get("/slow/soft/drux.zip", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            res.set_content(m_archives[QStringLiteral("Druxel")], "application/zip");
        });
        m_server.Start();
        SetDownloadBaseUrl(m_server.BaseUrl() + QStringLiteral("download/"));
    }

    // A fresh folder and empty addresses per test keep an install from an earlier row from
    // satisfying a later check.
    void init()
    {
        m_fixture.ClearLog();
        m_program.reset(new QTemporaryDir);
        QVERIFY(m_program->isValid());
        m_folder = m_program->path() + QLatin1Char('/');
        m_addresses = {};
    }

    void cleanup()
    {
        // Stops any companion the test started, and restores the download base for tests that
        // pointed it at slow/ or missing/.
        m_fixture.StopAll();
        SetDownloadBaseUrl(m_server.BaseUrl() + QStringLiteral("download/"));
    }

    // The progress bar starts hidden, with a range of 0 to 100.
    void layout()
    {
        QPointer<Tfmexeinfo> dialog = make();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("提示"));
        QCOMPARE(dialog->size(), QSize(376, 118));
        QCOMPARE(dialog->Panel1->text(), kQuestion);
        QCOMPARE(dialog->Button1->text(), QStringLiteral("安装服务"));
        QCOMPARE(dialog->Button2->text(), QStringLiteral("下次安装"));
        QCOMPARE(dialog->probar->minimum(), 0);
        QCOMPARE(dialog->probar->maximum(), 100);
        QVERIFY(dialog->probar->isHidden());
        delete dialog.data();
    }

    void question_data()
    {
        QTest::addColumn<int>("itype");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("还没有安装服务[Arvoka]，是否立即安装？");
        QTest::newRow("1") << 1 << QStringLiteral("还没有安装服务[Beskal]，是否立即安装？");
        QTest::newRow("2") << 2 << QStringLiteral("还没有安装服务[Cimuno]，是否立即安装？");
        QTest::newRow("3") << 3 << QStringLiteral("还没有安装服务[Druxel]，是否立即安装？");
        QTest::newRow("4: unchanged") << 4 << kQuestion;
        QTest::newRow("255: unchanged") << 255 << kQuestion;
    }
    // SetSoftType stores the type and run parameters as given; for types 0 to 3 it also names the
    // companion in the question.
    void question()
    {
        QFETCH(int, itype);
        QFETCH(QString, text);
        std::unique_ptr<Tfmexeinfo> dialog(make());
        dialog->SetSoftType(quint8(itype), QStringLiteral("-x"));
        QCOMPARE(dialog->Panel1->text(), text);
        QCOMPARE(int(dialog->softtype), itype);
        QCOMPARE(dialog->_runpara, QStringLiteral("-x"));
    }

    // wParam picks the action: 2 shows the bar and puts the percent from lParam into text and bar,
    // 1 only shows the bar, 3 hides it, and any other value does nothing.
    void progress_data()
    {
        QTest::addColumn<bool>("barShown"); // before the message
        QTest::addColumn<int>("wParam");
        QTest::addColumn<int>("lParam");
        QTest::addColumn<bool>("barVisible");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        const QString question = QStringLiteral("还没有安装服务[Cimuno]，是否立即安装？");
        // With barShown false, wParam 2 and lParam 37, the bar appears at 37 and the text reads
        // 37%.
        QTest::newRow("2 shows the bar and the text")
            << false << 2 << 37 << true << QStringLiteral("正在下载服务程序，已下载 37%") << 37;
        QTest::newRow("2 with 100") << true << 2 << 100 << true
                                    << QStringLiteral("正在下载服务程序，已下载 100%") << 100;
        QTest::newRow("1 shows the bar") << false << 1 << 50 << true << question << 0;
        QTest::newRow("3 hides the bar") << true << 3 << 50 << false << question << 0;
        QTest::newRow("other values do nothing") << true << 7 << 50 << true << question << 0;
    }
    void progress()
    {
        QFETCH(bool, barShown);
        QFETCH(int, wParam);
        QFETCH(int, lParam);
        QFETCH(bool, barVisible);
        QFETCH(QString, text);
        QFETCH(int, position);
        std::unique_ptr<Tfmexeinfo> dialog(make());
        dialog->SetSoftType(2, QString());
        dialog->ShowDialog();
        dialog->probar->setVisible(barShown);
        // PostMessage only queues the message; the dialog handles it once events are processed.
        QVERIFY(platform::PostMessage(dialog->Handle(), platform::WM_DOWNLOADPROGRESS, wParam, lParam));
        QTRY_COMPARE(dialog->probar->isVisible(), barVisible);
        // For rows where visibility does not change, QTRY_COMPARE passes at once, so this pass
        // makes sure the message was handled before the text and position are read.
        QCoreApplication::processEvents();
        QCOMPARE(dialog->Panel1->text(), text);
        QCOMPARE(dialog->probar->value(), position);
        // Messages of another number are not progress.
        QVERIFY(platform::PostMessage(dialog->Handle(), platform::WM_PROGRESS, 2, 5));
        QCoreApplication::processEvents();
        QCOMPARE(dialog->Panel1->text(), text);
    }

    // The handle stops being a window as soon as the button is clicked, before the object itself
    // is deleted.
    void nextTimeClosesAndFrees()
    {
        QPointer<Tfmexeinfo> dialog = make();
        dialog->ShowDialog();
        QSignalSpy closed(dialog.data(), &Tfmexeinfo::closed);
        const platform::HWND handle = dialog->Handle();
        QVERIFY(platform::IsWindow(handle));
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!platform::IsWindow(handle));
        QTRY_VERIFY(dialog.isNull());
    }

    // Types 0 and 1 download through the two addresses, 2 and 3 from the download host; row 3 also
    // passes start parameters.
    void install_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("runpara");
        QTest::newRow("0 from address 1") << 0 << "";
        QTest::newRow("1 from address 2") << 1 << "";
        QTest::newRow("2 from the download host") << 2 << "";
        QTest::newRow("3 with start parameters") << 3 << "--from-menu 7";
    }
    void install()
    {
        QFETCH(int, number);
        QFETCH(QString, runpara);
        m_addresses = {m_server.BaseUrl() + QStringLiteral("elsewhere/arvo.zip"),
                       m_server.BaseUrl() + QStringLiteral("elsewhere/besk.zip")};
        const QString name = Companions()[number].caption;
        // The archive unpacks into a subfolder named after the companion, so the program sits at
        // folder/name/name.
        const QString exe = m_folder + name + QLatin1Char('/') + name;

        QPointer<Tfmexeinfo> dialog = make();
        dialog->SetSoftType(quint8(number), runpara);
        dialog->ShowDialog();
        QSignalSpy progress(dialog->probar, &QProgressBar::valueChanged);
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        // Both buttons are disabled and objdown is set while the download runs, so a second click
        // cannot start another.
        QVERIFY(!dialog->Button1->isEnabled());
        QVERIFY(!dialog->Button2->isEnabled());
        QVERIFY(dialog->objdown);

        // The dialog closes when the download has ended.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start %1 ").arg(number)));
        // The log line reads "start", the type, 1 and the program path, then the parameters after
        // a blank only when some are given, for example "start 3 1 <folder>Druxel/Druxel
        // --from-menu 7".
        const QString started = QStringLiteral("start %1 1 %2").arg(number).arg(exe);
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")),
                 QStringList{runpara.isEmpty() ? started : started + QLatin1Char(' ') + runpara});
        QVERIFY(QFileInfo(exe).isExecutable());
        // The downloaded zip is removed once it is unpacked.
        QVERIFY(!QFile::exists(exe + QStringLiteral(".zip")));
        QVERIFY(!progress.isEmpty());
        // The last value the bar took is 100.
        QCOMPARE(progress.constLast().constFirst().toInt(), 100);
        QCOMPARE(m_workers.Running(), 0);
    }

    // Three ways to end with no install: no address yet, a plain http address on another host, and
    // a download base where the archive is missing.
    void nothingToDownload_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("address1");
        QTest::addColumn<QString>("downloadBase");
        QTest::newRow("configuration not read yet") << 0 << ""
                                                    << "<server>";
        QTest::newRow("plain http from another host") << 0 << "http://192.0.2.1/arvo.zip"
                                                      << "<server>";
        QTest::newRow("archive missing on the host") << 2 << ""
                                                     << "<server>missing/";
    }
    void nothingToDownload()
    {
        QFETCH(int, number);
        QFETCH(QString, address1);
        QFETCH(QString, downloadBase);
        m_addresses.address1 = address1;
        // "<server>" in a row stands for the test server's base URL.
        SetDownloadBaseUrl(downloadBase.replace(QStringLiteral("<server>"), m_server.BaseUrl()));
        const int requestsBefore = static_cast<int>(m_server.Requests().size());

        QPointer<Tfmexeinfo> dialog = make();
        dialog->SetSoftType(quint8(number), QString());
        dialog->ShowDialog();
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QTRY_COMPARE(m_workers.Running(), 0);
        const QString name = Companions()[number].caption;
        QVERIFY(!QFile::exists(m_folder + name + QLatin1Char('/') + name));
        QVERIFY(m_fixture.LogLines().isEmpty());
        // Only the archive that is on the host's list is asked for.
        QCOMPARE(static_cast<int>(m_server.Requests().size()) - requestsBefore, number == 2 ? 1 : 0);
    }

    // The slow route holds the archive back for 500 ms, so the dialog closes while the download is
    // still running.
    void closedWhileDownloading()
    {
        SetDownloadBaseUrl(m_server.BaseUrl() + QStringLiteral("slow/"));
        QPointer<Tfmexeinfo> dialog = make();
        dialog->SetSoftType(3, QString());
        dialog->ShowDialog();
        QSignalSpy progress(dialog->probar, &QProgressBar::valueChanged);
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        const platform::HWND handle = dialog->Handle();
        dialog->close();
        // Closed but not yet freed: its handle takes no more messages.
        QVERIFY(!platform::PostMessage(handle, platform::WM_DOWNLOADPROGRESS, 2, 50));
        QTRY_VERIFY(dialog.isNull());
        // The worker is still downloading after the dialog is gone.
        QCOMPARE(m_workers.Running(), 1);

        // The download goes on, installs and starts the companion...
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 3 ")));
        QVERIFY(QFileInfo(m_folder + QStringLiteral("Druxel/Druxel")).isExecutable());
        QTRY_COMPARE(m_workers.Running(), 0);
        // ...and nothing reached the closed dialog.
        QVERIFY(progress.isEmpty());
    }

private:
    // Returns an owning raw pointer; tests wrap it in QPointer when the dialog frees itself,
    // otherwise in unique_ptr.
    Tfmexeinfo* make()
    {
        // The lambda returns m_addresses when called, so a test may set addresses after make but
        // before clicking install.
        return new Tfmexeinfo(m_workers, {m_folder, [this]() { return m_addresses; }, nullptr});
    }

    // Declared first so it is destroyed last, after the workers and the server.
    CompanionFixture m_fixture;
    std::map<QString, std::string> m_archives; // outlives the server's handlers
    TestServer m_server;
    platform::WorkerGroup m_workers; // joined before the server stops
    std::unique_ptr<QTemporaryDir> m_program;
    QString m_folder;
    CompanionAddresses m_addresses;
};

QTEST_MAIN(TestFrmExeinfo)
#include "tst_frmexeinfo.moc"
