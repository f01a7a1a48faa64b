#pragma once

#include "platform/WindowMessages.h"

#include <QList>
#include <QObject>

#include <functional>

// A small window for tests: registered with a handle, it records every
// message it receives and can pass them on, as the main window does.
class TestWindow : public QObject, public platform::MessageTarget
{
    Q_OBJECT
public:
    struct Message {
        platform::UINT msg;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };

    TestWindow() = default;
    platform::HWND Handle() const { return m_registration.Handle(); }

    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override
    {
        m_messages.append({msg, wParam, lParam});
        return onMessage ? onMessage(msg, wParam, lParam) : 0;
    }

    const QList<Message>& Messages() const { return m_messages; }
    // The lParam values of the messages with this number and wParam.
    QList<platform::LPARAM> Params(platform::UINT msg, platform::WPARAM wParam) const
    {
        QList<platform::LPARAM> values;
        for (const Message& m : m_messages) {
            if (m.msg == msg && m.wParam == wParam)
                values.append(m.lParam);
        }
        return values;
    }

    std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)> onMessage;

private:
    QList<Message> m_messages;
    platform::WindowRegistration m_registration{this, this};
};
