/*
 * Checks the update progress window Tfmupwin: its fixed texts, geometry and window flags, that
 * ShowUpdateWindow shows it modeless and centred, that neither close() nor Escape hides it, and
 * that SetUpdateProgress moves the bar. Each test builds its own window.
 */
#include "service/frmupwin.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestFrmupwin : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void showsWithoutBlocking();
    void cannotBeClosed();
    void progress();
};

void TestFrmupwin::layout()
{
    Tfmupwin window;
    QCOMPARE(window.windowTitle(), u"程序正在升级..."_s);
    QCOMPARE(window.Label1->text(), u"正在升级中，请稍后..."_s);
    // Positions and sizes are exact pixel values, so any layout change must update these
    // comparisons.
    QCOMPARE(window.Label1->pos(), QPoint(32, 15));
    QCOMPARE(window.pro1->geometry(), QRect(32, 42, 361, 22));
    QCOMPARE(window.pro1->minimum(), 0);
    QCOMPARE(window.pro1->maximum(), 100);
    QCOMPARE(window.size(), QSize(424, 83));
    const Qt::WindowFlags flags = window.windowFlags();
    // CustomizeWindowHint with every button hint cleared leaves a title bar with no close,
    // minimise, maximise or help button.
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
}

void TestFrmupwin::showsWithoutBlocking()
{
    Tfmupwin window;
    window.ShowUpdateWindow();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    // Centred on the screen, give or take the frame the platform adds.
    const QPoint off =
        window.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // A Manhattan distance of up to 4 pixels allows for the frame the window manager adds; the
    // offset is printed on failure.
    QVERIFY2(off.manhattanLength() <= 4, qPrintable(u"%1,%2"_s.arg(off.x()).arg(off.y())));
}

void TestFrmupwin::cannotBeClosed()
{
    Tfmupwin window;
    window.ShowUpdateWindow();
    // close() returning false means the close event was refused, not merely delayed.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    // Escape is checked separately because a dialog can close on that key without any close()
    // call.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
}

void TestFrmupwin::progress()
{
    Tfmupwin window;
    window.ShowUpdateWindow();
    // Covers both ends of the bar's 0 to 100 range and one value between them.
    for (int percent : {0, 33, 100}) {
        window.SetUpdateProgress(percent);
        QCOMPARE(window.pro1->value(), percent);
    }
}

QTEST_MAIN(TestFrmupwin)
#include "tst_frmupwin.moc"
