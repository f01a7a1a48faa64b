#pragma once

#include "platform/WindowMessages.h"
#include "platform/Worker.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTest>

// A window that records the progress messages workers post to it.
class ProgressRecorder : public QObject, public platform::MessageTarget
{
public:
    using Message = QPair<qint64, qint64>; // wParam, lParam

    platform::HWND Handle() const { return m_registration.Handle(); }

    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override
    {
        if (msg == platform::WM_PROGRESS)
            messages.append({wParam, lParam});
        return 0;
    }

    QList<Message> messages;

private:
    platform::WindowRegistration m_registration{this, this};
};

// Runs the worker on its own thread to its end, then delivers what it posted.
inline void RunToEnd(platform::Worker& worker)
{
    worker.start();
    QVERIFY(worker.wait(120000));
    QCoreApplication::sendPostedEvents();
}
