/*
 * Installs a handler that shows each message as a fresh, ownerless QMessageBox kept on top, with
 * an icon chosen by kind.
 */
#include "platform/QtMessageBox.h"

#include "platform/MessageBox.h"

#include <QMessageBox>

namespace platform
{

void InstallQtMessageBox()
{
    SetMessageBoxHandler([](const QString& text, const QString& caption, MessageKind kind) {
        QMessageBox box;
        box.setWindowTitle(caption);
        box.setText(text);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        switch (kind) {
        case MessageKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageKind::Question:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            // The close button answers Cancel.
            box.setEscapeButton(QMessageBox::Cancel);
            // Only questions offer a choice; any answer other than Ok is returned as IDCANCEL.
            return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
        }
        // Every other kind, and any kind the switch does not list, gets a single Ok button and
        // returns IDOK however the box is closed.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return IDOK;
    });
}

} // namespace platform
