#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
namespace platform
{
class WorkerGroup;
}

// The contact window: fetches the contact details of a contact code from the
// web service and shows them. It frees itself when closed; a request that
// ends after that reaches nobody.
class Tfmabout : public QWidget
{
    Q_OBJECT
public:
    // centreOver: shown centred over this window when it is visible.
    Tfmabout(platform::WorkerGroup& workers, QWidget* centreOver = nullptr);
    ~Tfmabout() override;

    // Starts the contact request for the code; the labels keep their texts
    // until a usable reply arrives.
    void ShowInfo(const QString& struser);
    // Fills the labels from the reply; a reply of four fields or fewer
    // changes nothing.
    void ContactLoaded(const QString& DataString);
    // Shows it without making it modal and brings it to the front.
    void ShowWindow();

    QFrame* Panel1 = nullptr;
    QLabel* lblcom = nullptr;
    QLabel* lblname = nullptr;
    QLabel* lblmob = nullptr;
    QLabel* lblqq = nullptr; // its tool tip is the hint: the bare messenger number
    QPushButton* Button1 = nullptr;

    // Requests started and replies taken in, for whoever watches the window.
    int RequestsStarted() const { return m_requests; }

signals:
    // The window has closed; it is deleted right after.
    void closed();
    // A request has ended and its reply has been looked at.
    void replyHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void lblqqClick();
    void Button1Click();

    platform::WorkerGroup& m_workers;
    QWidget* m_centreOver;
    bool m_closed = false;
    int m_requests = 0;
};
