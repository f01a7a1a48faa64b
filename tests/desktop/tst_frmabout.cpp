/*
 * Exercises the Tfmabout contact window against a local TestServer whose /http.aspx handler
 * answers contact requests with a pipe-separated line. initTestCase registers that handler and
 * points the service base URL at the server before any window exists. Every window shares
 * m_workers, and cleanup waits until no worker runs, so a background request never spills into the
 * next test. Some tests feed ContactLoaded a reply string directly and read the labels; others go
 * through ShowInfo and wait on replyHandled for the real request. The closing tests check that a
 * window closed before its reply ignores the reply and is still freed.
 */
#include "desktop/ContactInfo.h"
#include "desktop/frmabout.h"
#include "platform/Worker.h"
#include "service/ServiceSettings.h"

#include "FakeBrowser.h"
#include "TestServer.h"

#include <httplib.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

namespace
{

// The placeholder lblname keeps until a usable reply arrives; comparing against it tells that a
// reply changed nothing.
const QString kLoading = QStringLiteral("正在加载信息，请稍后...");

} // namespace

class TestFrmAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Answers 500 for any action other than contact and for the user broken, waits 500 ms for
        // slow, and otherwise sends five fields whose last echoes the user.
        m_server.Http().Get("/http.aspx", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string user = req.get_param_value("user");
            if (req.get_param_value("action") != "contact" || user == "broken") {
                res.status = 500;
                return;
            }
            if (user == "slow")
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            res.set_content("13800000001|12345678|Acme|Wang|" + user, "text/plain; charset=utf-8");
        });
        m_server.Start();
        // Every window created after this sends its contact requests to the test server.
        SetServiceBaseUrl(m_server.BaseUrl());
    }

    // QTRY_COMPARE spins the event loop while polling, so a late worker can finish before the next
    // test starts.
    void cleanup() { QTRY_COMPARE(m_workers.Running(), 0); }

    // Checks the texts and size set by the constructor, and that after ShowWindow only the person
    // label shows while the others wait for a reply.
    void layout()
    {
        std::unique_ptr<Tfmabout> window(new Tfmabout(m_workers));
        QCOMPARE(window->windowTitle(), QStringLiteral("联系我们"));
        QCOMPARE(window->size(), QSize(361, 190));
        QCOMPARE(window->lblcom->text(), QStringLiteral("公司名："));
        QCOMPARE(window->lblname->text(), kLoading);
        QCOMPARE(window->lblmob->text(), QStringLiteral("联系电话："));
        QCOMPARE(window->lblqq->text(), QStringLiteral("QQ:"));
        QCOMPARE(window->Button1->text(), QStringLiteral("关  闭"));
        window->ShowWindow();
        QVERIFY(!window->lblcom->isVisible());
        QVERIFY(window->lblname->isVisible());
        QVERIFY(!window->lblmob->isVisible());
        QVERIFY(!window->lblqq->isVisible());
        // The messenger label is styled as a link, with a hand cursor and blue text, before any
        // reply arrives.
        QCOMPARE(window->lblqq->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(window->lblqq->palette().color(window->lblqq->foregroundRole()), QColor(Qt::blue));
    }

    // Each row pairs a raw reply with the label texts expected after it; an empty person means the
    // whole reply is rejected and the labels stay as they were.
    void reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("company"); // "": label hidden
        QTest::addColumn<QString>("person");  // "": nothing changed
        QTest::addColumn<QString>("telephone");
        QTest::addColumn<QString>("messenger"); // "": label hidden

        QTest::newRow("five fields") << "13800000001|12345678|Acme|Wang|x"
                                     << "公司名：Acme"
                                     << "联系人：Wang"
                                     << "联系电话：13800000001"
                                     << "QQ：12345678 (点击交谈)";
        QTest::newRow("empty field 1") << "13800000001||Acme|Wang|x"
                                       << "公司名：Acme"
                                       << "联系人：Wang"
                                       << "联系电话：13800000001"
                                       << "";
        QTest::newRow("empty field 2") << "13800000001|12345678||Wang|x"
                                       << ""
                                       << "联系人：Wang"
                                       << "联系电话：13800000001"
                                       << "QQ：12345678 (点击交谈)";
        // An unquoted blank splits a field: "Acme Corp" gives the company Acme, and Corp takes the
        // person's place, so later fields shift by one.
        QTest::newRow("blank in the company name") << "13800000001|12345678|Acme Corp|Wang|x"
                                                   << "公司名：Acme"
                                                   << "联系人：Corp"
                                                   << "联系电话：13800000001"
                                                   << "QQ：12345678 (点击交谈)";
        // Quotes keep a blank inside one field and are themselves dropped from the label.
        QTest::newRow("quoted company name") << "13800000001|12345678|\"Acme Corp\"|Wang|x"
                                             << "公司名：Acme Corp"
                                             << "联系人：Wang"
                                             << "联系电话：13800000001"
                                             << "QQ：12345678 (点击交谈)";
        // A quoted blank counts as empty, so both the company and messenger labels stay hidden.
        QTest::newRow("blank quoted fields") << "13800000001|\" \"|\" \"|Wang|x"
                                             << ""
                                             << "联系人：Wang"
                                             << "联系电话：13800000001"
                                             << "";
        // An empty fifth field still makes five fields, so the reply is accepted.
        QTest::newRow("Chinese names") << "021-5555|1|星辰科技|李四|"
                                       << "公司名：星辰科技"
                                       << "联系人：李四"
                                       << "联系电话：021-5555"
                                       << "QQ：1 (点击交谈)";
        // Four fields are too few: the reply is rejected and the labels keep their loading state.
        QTest::newRow("four fields: nothing changes") << "13800000001|12345678|Acme|Wang"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "";
        QTest::newRow("empty: nothing changes") << ""
                                                << ""
                                                << ""
                                                << ""
                                                << "";
    }
    // Calls ContactLoaded directly, without the server; replyHandled must fire exactly once,
    // whether or not the reply was accepted.
    void reply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, company);
        QFETCH(QString, person);
        QFETCH(QString, telephone);
        QFETCH(QString, messenger);
        std::unique_ptr<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        QSignalSpy handled(window.get(), &Tfmabout::replyHandled);
        window->ContactLoaded(reply);
        QCOMPARE(handled.size(), 1);

        QCOMPARE(window->lblcom->isVisible(), !company.isEmpty());
        if (!company.isEmpty())
            QCOMPARE(window->lblcom->text(), company);
        if (person.isEmpty()) {
            QCOMPARE(window->lblname->text(), kLoading);
            QVERIFY(!window->lblmob->isVisible());
        } else {
            QCOMPARE(window->lblname->text(), person);
            QVERIFY(window->lblmob->isVisible());
            QCOMPARE(window->lblmob->text(), telephone);
        }
        QVERIFY(window->lblname->isVisible());
        QCOMPARE(window->lblqq->isVisible(), !messenger.isEmpty());
        if (!messenger.isEmpty()) {
            QCOMPARE(window->lblqq->text(), messenger);
            // The tooltip holds the bare second field as SplitContactReply cuts it, while the text
            // adds a prefix and a hint.
            QCOMPARE(window->lblqq->toolTip(), SplitContactReply(reply).at(1));
        }
    }

    // Goes through ShowInfo, so the request runs on a worker and the labels change only when
    // replyHandled fires.
    void fetchedFromTheService()
    {
        QPointer<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        QSignalSpy handled(window.data(), &Tfmabout::replyHandled);
        window->ShowInfo(QStringLiteral("tosk"));
        // The labels keep their texts while the request runs.
        QCOMPARE(window->lblname->text(), kLoading);
        QVERIFY(handled.wait(10000));
        QCOMPARE(window->lblname->text(), QStringLiteral("联系人：Wang"));
        QCOMPARE(window->lblcom->text(), QStringLiteral("公司名：Acme"));
        QCOMPARE(window->lblmob->text(), QStringLiteral("联系电话：13800000001"));
        QCOMPARE(window->lblqq->toolTip(), QStringLiteral("12345678"));
        // The server log shows the exact query the window built from the code.
        QVERIFY(m_server.Requests().contains(QStringLiteral("GET /http.aspx?action=contact&user=tosk")));
        delete window.data();
    }

    // A code holding & and = must not add its own parameters to the request.
    void codeCannotAddParameters()
    {
        std::unique_ptr<Tfmabout> window(new Tfmabout(m_workers));
        QSignalSpy handled(window.get(), &Tfmabout::replyHandled);
        window->ShowInfo(QStringLiteral("x&action=Opinion"));
        QVERIFY(handled.wait(10000));
        // The service saw one action and the whole code as the user.
        QVERIFY(m_server.Requests().contains(
            QStringLiteral("GET /http.aspx?action=contact&user=x&action=Opinion")));
        // The person filled in shows the handler took the request as a contact action and did not
        // answer 500.
        QCOMPARE(window->lblname->text(), QStringLiteral("联系人：Wang"));
    }

    // A 500 still ends with replyHandled, but the labels stay at loading and the phone label stays
    // hidden.
    void failedRequestKeepsLoading()
    {
        std::unique_ptr<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        QSignalSpy handled(window.get(), &Tfmabout::replyHandled);
        window->ShowInfo(QStringLiteral("broken"));
        QVERIFY(handled.wait(10000));
        QCOMPARE(window->lblname->text(), kLoading);
        QVERIFY(!window->lblmob->isVisible());
    }

    // The slow user keeps the request running for 500 ms, long enough to close the window first.
    void closedBeforeTheReply()
    {
        QPointer<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        QSignalSpy handled(window.data(), &Tfmabout::replyHandled);
        window->ShowInfo(QStringLiteral("slow"));
        // Confirms the request is still in flight when the window closes.
        QCOMPARE(m_workers.Running(), 1);
        window->close();
        // Closed but not yet freed: a reply that arrives now is not looked at.
        window->ContactLoaded(QStringLiteral("1|2|3|4|5"));
        QCOMPARE(window->lblname->text(), kLoading);
        QVERIFY(handled.isEmpty());
        // The window frees itself after close; QPointer turns null once it is deleted.
        QTRY_VERIFY(window.isNull());
        // The request ends later and reaches nobody.
        QTRY_COMPARE_WITH_TIMEOUT(m_workers.Running(), 0, 10000);
        QVERIFY(handled.isEmpty());
    }

    // Clicking the button emits closed once, and the window then deletes itself.
    void closeButtonClosesAndFrees()
    {
        QPointer<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        QSignalSpy closed(window.data(), &Tfmabout::closed);
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(window.isNull());
    }

    // FakeBrowser records the links the window asks the system to open.
    void messengerClickOpensTheChat()
    {
        FakeBrowser browser;
        QVERIFY(browser.IsValid());
        std::unique_ptr<Tfmabout> window(new Tfmabout(m_workers));
        window->ShowWindow();
        // Loads a reply first, since the chat link needs the messenger number.
        window->ContactLoaded(QStringLiteral("13800000001|12345678|Acme|Wang|x"));
        QTest::mouseClick(window->lblqq, Qt::LeftButton);
        QVERIFY(browser.WaitForOpened());
        // The bare number from the hint, not the label's text.
        QCOMPARE(browser.Opened(),
                 QStringList{ChatLinkPrefix() + QStringLiteral("12345678&site=qq&menu=yes")});
    }

private:
    // Declared before m_workers so it is destroyed after it; members are destroyed in reverse
    // order.
    TestServer m_server;
    platform::WorkerGroup m_workers; // joined before the server stops
};

QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
