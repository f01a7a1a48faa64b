#include "desktop/ContactInfo.h"
#include "desktop/DesktopActions.h"
#include "desktop/IniFile.h"
#include "platform/Worker.h"
#include "service/ServiceSettings.h"

#include "CompanionFixture.h"
#include "FakeBrowser.h"
#include "ReferenceService.h"
#include "ZipMaker.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace
{

// Creates the parent folders first. Succeeds only if the file opens and the whole buffer is
// written.
bool writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A companion's archive as the download host keeps it: the executable at the
// top level.
bool writeArchive(const QString& path, const QString& name)
{
    QDir().mkpath(QFileInfo(path).path());
    ZipMaker zip(path);
    // Mode 0755 lets the extracted executable be run once installed.
    zip.File(name, ReadAll(QStringLiteral(ZELKA_STANDIN_COMPANION)), 0755);
    // The archive's result is that of Close, which finishes writing it.
    return zip.Close();
}

} // namespace

class TestDesktopActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.IsValid());
        const QString root = m_service.Root();
        // Tab-separated rows of code, telephone, messenger, company, person and note, after a
        // comment line. The p7 row has no messenger, and its company name holds a blank that later
        // splits it.
        QVERIFY(writeAll(root + QStringLiteral("/contact.txt"),
                         "# code\ttelephone\tmessenger\tcompany\tperson\tnote\n"
                         "tosk\t010-12345678\t800012345\t示例科技有限公司\t张经理\t默认\n"
                         "p7\t021-7654321\t\tAcme Corp\t李四\tx\n"));
        // Only Cimuno's and Arvoka's archives exist, so Beskal's download gets 404. cimu.zip sits
        // under soft/, where the download-host rule looks for companions 2 and 3.
        QVERIFY(writeArchive(root + QStringLiteral("/download/soft/cimu.zip"), QStringLiteral("Cimuno")));
        QVERIFY(writeArchive(root + QStringLiteral("/download/arvo.zip"), QStringLiteral("Arvoka")));
        QVERIFY(m_service.Start());
        // The base URLs are set only after Start, since BaseUrl carries the port chosen when the
        // service starts.
        SetServiceBaseUrl(m_service.BaseUrl());
        SetDownloadBaseUrl(m_service.BaseUrl() + QStringLiteral("download/"));
    }

    void init()
    {
        m_fixture.ClearLog();
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_main.reset(new QWidget);
        m_main->resize(400, 300);
        // A fixed place and a visible, exposed window are needed so that mapToGlobal and the
        // menu's popup position are real screen coordinates.
        m_main->move(0, 0);
        m_toolsoft = new QToolButton(m_main.get());
        m_toolsoft->setText(QStringLiteral("推荐软件"));
        m_toolsoft->setGeometry(100, 20, 97, 76);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));

        DesktopActions::Options options;
        // The trailing slash matters, since zelka.cfg and the companion folders are appended to
        // this path directly.
        options.program.folder = m_dir->path() + QLatin1Char('/');
        options.program.exePath = options.program.folder + QStringLiteral("zelka");
        options.program.MyExeAppName = QStringLiteral("zelka");
        // What the reference service's configuration names.
        options.companionAddresses = [this]() {
            return CompanionAddresses{m_service.BaseUrl() + QStringLiteral("download/arvo.zip"),
                                      m_service.BaseUrl() + QStringLiteral("download/besk.zip")};
        };
        options.mainWindow = m_main.get();
        // Background jobs run in m_workers, which cleanup watches until they end.
        m_actions.reset(new DesktopActions(m_workers, options));
        m_actions->BuildCompanionMenu(m_toolsoft);
    }

    void cleanup()
    {
        // DesktopActions goes first. The test then waits up to 20 s for its workers to finish, so
        // no download outlives the folder or the window.
        m_actions.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_workers.Running(), 0, 20000);
        m_main.reset();
        m_fixture.StopAll();
    }

    void readSettingsKeepsTheContactCode()
    {
        QVERIFY(writeAll(folder() + QStringLiteral("zelka.cfg"), "[config]\np=p7\nfirst=1\n"));
        m_actions->ReadSettings();
        QCOMPARE(m_actions->ContactCode(), QStringLiteral("p7"));
    }

    void readSettingsFailure()
    {
        // A directory named zelka.cfg makes ReadSettings throw EIniFileException, and the contact
        // code stays empty.
        QVERIFY(QDir(folder()).mkdir(QStringLiteral("zelka.cfg")));
        try {
            m_actions->ReadSettings();
            QFAIL("no error raised");
        } catch (const EIniFileException& e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Unable to write to ") + folder() + QStringLiteral("zelka.cfg"));
        }
        QCOMPARE(m_actions->ContactCode(), QString());
    }

    void companionMenu()
    {
        QMenu* popsoft = m_actions->popsoft();
        QVERIFY(popsoft);
        const QList<QAction*> entries = popsoft->actions();
        QCOMPARE(entries.size(), 4);
        const QStringList captions{QStringLiteral("Arvoka"), QStringLiteral("Beskal"),
                                   QStringLiteral("Cimuno"), QStringLiteral("Druxel")};
        // The tags in menu order map through CompanionForTag back to companions 0, 1, 2, 3.
        const QList<int> tags{2, 1, 3, 4};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(entries[i]->objectName(), QStringLiteral("N%1").arg(i + 1));
            QCOMPARE(entries[i]->text(), captions[i]);
            QCOMPARE(entries[i]->data().toInt(), tags[i]);
            QVERIFY(!entries[i]->icon().isNull());
        }
    }

    void menuOpensOnMouseEntry()
    {
        QMenu* popsoft = m_actions->popsoft();
        QVERIFY(!popsoft->isVisible());
        // Only an enter event is sent, with no click, at point (5, 5) of the button.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), m_toolsoft->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(m_toolsoft, &enter);
        QTRY_VERIFY(popsoft->isVisible());
        // Under the button: 25 pixels from its left edge, 4 below its bottom edge.
        QCOMPARE(popsoft->pos(), m_toolsoft->mapToGlobal(QPoint(25, m_toolsoft->height() + 4)));
        // Entering again while it shows does not pop it up a second time.
        QCoreApplication::sendEvent(m_toolsoft, &enter);
        QVERIFY(popsoft->isVisible());
        popsoft->hide();
        // A click is not needed, and the button has no menu of its own.
        QVERIFY(!m_toolsoft->menu());
    }

    void entriesOfferTheirCompanion_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("number");
        QTest::newRow("N1 Arvoka") << 0 << 0;
        QTest::newRow("N2 Beskal") << 1 << 1;
        QTest::newRow("N3 Cimuno") << 2 << 2;
        QTest::newRow("N4 Druxel") << 3 << 3;
    }
    void entriesOfferTheirCompanion()
    {
        QFETCH(int, entry);
        QFETCH(int, number);
        // Nothing is installed in the fresh folder, so each entry opens the install question for
        // its own companion.
        m_actions->popsoft()->actions().at(entry)->trigger();
        Tfmexeinfo* dialog = m_actions->fmexeinfo();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(int(dialog->softtype), number);
        QCOMPARE(dialog->_runpara, QString());
        QCOMPARE(dialog->Panel1->text(),
                 QStringLiteral("还没有安装服务[%1]，是否立即安装？").arg(Companions()[number].caption));
    }

    void unknownTagDoesNothing()
    {
        QAction other(QStringLiteral("x"));
        other.setData(9);
        // A tag outside 1..4 and a null action are both ignored, and no dialog is made.
        m_actions->N1Click(&other);
        m_actions->N1Click(nullptr);
        QVERIFY(!m_actions->fmexeinfo());
    }

    void idleDialogIsReused()
    {
        m_actions->popsoft()->actions().at(0)->trigger();
        // QPointer turns null when the dialog is deleted, which the later checks rely on.
        QPointer<Tfmexeinfo> first = m_actions->fmexeinfo();
        m_actions->popsoft()->actions().at(1)->trigger();
        QCOMPARE(m_actions->fmexeinfo(), first.data());
        QCOMPARE(int(first->softtype), 1);
        QCOMPARE(first->Panel1->text(), QStringLiteral("还没有安装服务[Beskal]，是否立即安装？"));
        // Once closed, the next pick makes a new one.
        first->close();
        QVERIFY(!m_actions->fmexeinfo());
        m_actions->popsoft()->actions().at(2)->trigger();
        QVERIFY(m_actions->fmexeinfo());
        QVERIFY(m_actions->fmexeinfo() != first.data());
    }

    void runningCompanionIsOnlyAskedToShow()
    {
        const QString druxel = folder() + QStringLiteral("Druxel/Druxel");
        QVERIFY(CompanionFixture::Install(druxel));
        QVERIFY(m_fixture.StartRunning(druxel));
        // Druxel is already running, so the pick only sends a show request: no dialog and no
        // second start line.
        m_actions->popsoft()->actions().at(3)->trigger();
        QVERIFY(!m_actions->fmexeinfo());
        QCOMPARE(m_fixture.Lines(QStringLiteral("show ")), QStringList{QStringLiteral("show 1 3")});
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")).size(), 1);
    }

    void installedCompanionIsStarted()
    {
        const QString beskal = folder() + QStringLiteral("Beskal/Beskal");
        QVERIFY(CompanionFixture::Install(beskal));
        m_actions->popsoft()->actions().at(1)->trigger();
        QVERIFY(!m_actions->fmexeinfo());
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 1 1 ") + beskal));
    }

    void installFromTheReferenceService_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("path"); // as the service logs it
        // Cimuno comes from the download host's soft/ folder. Arvoka comes from address 1 in the
        // configuration.
        QTest::newRow("Cimuno from the download host") << 2 << 2 << "/download/soft/cimu.zip";
        QTest::newRow("Arvoka from the configuration's address") << 0 << 0 << "/download/arvo.zip";
    }
    void installFromTheReferenceService()
    {
        QFETCH(int, entry);
        QFETCH(int, number);
        QFETCH(QString, path);
        const QString name = Companions()[number].caption;
        const QString exe = folder() + name + QLatin1Char('/') + name;

        m_actions->popsoft()->actions().at(entry)->trigger();
        QPointer<Tfmexeinfo> dialog = m_actions->fmexeinfo();
        QVERIFY(dialog);
        // Button1 starts the download. The dialog deletes itself once the companion is extracted
        // and started, within 20 s.
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QVERIFY(!m_actions->fmexeinfo());
        // The archive is unpacked to <folder>/<Caption>/<Caption> and that executable is launched.
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start %1 1 %2").arg(number).arg(exe)));
        // The service may log the request after the test sees the start line, hence the retrying
        // check.
        QTRY_VERIFY(m_service.Requests().contains(QStringLiteral("GET ") + path + QStringLiteral(" 200")));

        // Now it runs: the next pick only asks it to show itself.
        m_actions->popsoft()->actions().at(entry)->trigger();
        QVERIFY(!m_actions->fmexeinfo());
        QCOMPARE(m_fixture.Lines(QStringLiteral("show ")),
                 QStringList{QStringLiteral("show 1 %1").arg(number)});
        QCOMPARE(m_fixture.Lines(QStringLiteral("start ")).size(), 1);
    }

    void missingArchiveClosesTheDialog()
    {
        // Beskal's archive is not on the host.
        m_actions->popsoft()->actions().at(1)->trigger();
        QPointer<Tfmexeinfo> dialog = m_actions->fmexeinfo();
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QTRY_VERIFY(m_service.Requests().contains(QStringLiteral("GET /download/besk.zip 404")));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("Beskal/Beskal")));
        // Still not installed: offered again.
        m_actions->popsoft()->actions().at(1)->trigger();
        QVERIFY(m_actions->fmexeinfo());
    }

    void anotherPickWhileDownloading()
    {
        m_actions->popsoft()->actions().at(2)->trigger();
        QPointer<Tfmexeinfo> dialog = m_actions->fmexeinfo();
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        // Druxel is picked while Cimuno downloads: the same dialog shows the new question...
        m_actions->popsoft()->actions().at(3)->trigger();
        QCOMPARE(m_actions->fmexeinfo(), dialog.data());
        QCOMPARE(dialog->Panel1->text(), QStringLiteral("还没有安装服务[Druxel]，是否立即安装？"));
        QVERIFY(!dialog->Button1->isEnabled());
        // ...the download goes on with its own address and closes the dialog at its end.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QVERIFY(m_fixture.WaitForLine(QStringLiteral("start 2 ")));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("Druxel/Druxel")));
    }

    void contactFromTheReferenceService_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>(
            "labels"); // company ("" hidden), person, telephone, messenger ("" hidden)
        QTest::newRow("no p: default code")
            << "[config]\nfirst=1\n"
            << "tosk"
            << QStringList{QStringLiteral("公司名：示例科技有限公司"), QStringLiteral("联系人：张经理"),
                           QStringLiteral("联系电话：010-12345678"),
                           QStringLiteral("QQ：800012345 (点击交谈)")};
        // The blank in the company name splits it; no messenger number.
        QTest::newRow("p from the settings file")
            << "[config]\np=p7\nfirst=1\n"
            << "p7"
            << QStringList{QStringLiteral("公司名：Acme"), QStringLiteral("联系人：Corp"),
                           QStringLiteral("联系电话：021-7654321"), QString()};
    }
    void contactFromTheReferenceService()
    {
        QFETCH(QString, settings);
        QFETCH(QString, user);
        QFETCH(QStringList, labels);
        // The settings are written before ReadSettings, because the contact code sent to the
        // service comes from them.
        QVERIFY(writeAll(folder() + QStringLiteral("zelka.cfg"), settings.toUtf8()));
        m_actions->ReadSettings();

        // The contact window shows a loading text until the reply arrives.
        m_actions->N18Click();
        Tfmabout* window = m_actions->fmabout();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->lblname->text(), QStringLiteral("正在加载信息，请稍后..."));
        // The spy is created before waiting, so the replyHandled signal cannot be missed.
        QSignalSpy handled(window, &Tfmabout::replyHandled);
        QVERIFY(handled.wait(10000));
        // The user value in the request is the contact code: p from the settings, or "tosk" when p
        // is absent.
        QTRY_VERIFY(m_service.Requests().contains(QStringLiteral("GET /http.aspx?action=contact&user=") +
                                                  user + QStringLiteral(" 200")));
        // The company and messenger labels are hidden when their field is empty.
        QCOMPARE(window->lblcom->isVisible(), !labels[0].isEmpty());
        if (!labels[0].isEmpty())
            QCOMPARE(window->lblcom->text(), labels[0]);
        QCOMPARE(window->lblname->text(), labels[1]);
        QCOMPARE(window->lblmob->text(), labels[2]);
        QCOMPARE(window->lblqq->isVisible(), !labels[3].isEmpty());
        if (!labels[3].isEmpty())
            QCOMPARE(window->lblqq->text(), labels[3]);
    }

    void contactWindowIsReused()
    {
        m_actions->N18Click();
        QPointer<Tfmabout> window = m_actions->fmabout();
        QSignalSpy handled(window.data(), &Tfmabout::replyHandled);
        // A second click while the window is open reuses it and starts another request, so two
        // replies are handled.
        m_actions->N18Click();
        QCOMPARE(m_actions->fmabout(), window.data());
        QCOMPARE(window->RequestsStarted(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 10000);
        window->close();
        QVERIFY(!m_actions->fmabout());
        // A new window fetches again.
        m_actions->N18Click();
        QVERIFY(m_actions->fmabout());
        // The request counter belongs to the window, so a new window starts again at 1.
        QCOMPARE(m_actions->fmabout()->RequestsStarted(), 1);
    }

    void suggestionPage()
    {
        // FakeBrowser captures the URLs that would open in the system browser.
        FakeBrowser browser;
        QVERIFY(browser.IsValid());
        m_actions->N20Click();
        QVERIFY(browser.WaitForOpened());
        QCOMPARE(browser.Opened(),
                 QStringList{m_service.BaseUrl() + QStringLiteral("http.aspx?action=Opinion")});
    }

    void endWithSecondaryWindowsOpen()
    {
        m_actions->N18Click();
        m_actions->popsoft()->actions().at(0)->trigger();
        QPointer<Tfmabout> contact = m_actions->fmabout();
        QPointer<Tfmexeinfo> install = m_actions->fmexeinfo();
        // Destroying DesktopActions also deletes the contact window and install dialog it opened.
        m_actions.reset();
        QVERIFY(contact.isNull());
        QVERIFY(install.isNull());
    }

private:
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }

    CompanionFixture m_fixture;
    ReferenceService m_service;
    // Members are destroyed in reverse order, so m_actions goes before m_workers, and the workers
    // before the service.
    platform::WorkerGroup m_workers;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_main;
    // Owned by m_main and deleted with it.
    QToolButton* m_toolsoft = nullptr;
    std::unique_ptr<DesktopActions> m_actions;
};

// A full application object is needed because these tests show widgets.
QTEST_MAIN(TestDesktopActions)
#include "tst_desktopactions.moc"
