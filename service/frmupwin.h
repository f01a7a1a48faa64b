#pragma once

#include "service/UpdateWindow.h"

#include <QDialog>

class QLabel;
class QProgressBar;

// The update window: shows the download progress while an update runs. It
// has no title-bar buttons, stays on top and refuses every close request.
class Tfmupwin : public QDialog, public UpdateWindow
{
    Q_OBJECT
public:
    explicit Tfmupwin(QWidget* parent = nullptr);

    void ShowUpdateWindow() override;
    void SetUpdateProgress(int percent) override;

    QLabel* Label1 = nullptr;
    QProgressBar* pro1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
