/*
 * Builds the update dialog at fixed pixel positions: a label above a 0 to 100 progress bar in a
 * 424 by 83 window, with flags that leave only a title and keep it on top. ShowUpdateWindow
 * centres and shows it without modality, and SetUpdateProgress moves the bar. The close and Escape
 * handlers keep the user from dismissing it.
 */
#include "service/frmupwin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

Tfmupwin::Tfmupwin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmupwin"));
    setWindowTitle(QStringLiteral("程序正在升级..."));
    setFixedSize(424, 83);

    Label1 = new QLabel(QStringLiteral("正在升级中，请稍后..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(32, 15);
    Label1->adjustSize();

    pro1 = new QProgressBar(this);
    pro1->setObjectName(QStringLiteral("pro1"));
    pro1->setRange(0, 100);
    pro1->setValue(0);
    pro1->setGeometry(32, 42, 361, 22);
}

void Tfmupwin::ShowUpdateWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame geometry, title bar included, is centred, so the whole window sits in the
        // middle of the primary screen's available area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setModal(false);
    show();
}

void Tfmupwin::SetUpdateProgress(int percent)
{
    // QProgressBar leaves the current value unchanged when given a value outside 0 to 100.
    pro1->setValue(percent);
}

void Tfmupwin::closeEvent(QCloseEvent* event)
{
    // Every close request is refused, whatever its source.
    event->ignore();
}

void Tfmupwin::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject (and hide) a dialog: the window stays until the hand-over.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
