#pragma once

#include <QObject>
#include <QtGlobal>

#include <cstdint>

// Window handles and numbered window messages, as the rest of the program
// speaks of them. A handle is a small integer registered in one thread-safe
// table that maps it to a live object; a closed window simply stops
// receiving.
namespace platform
{

using HWND = quint32;
using UINT = quint32;
using WPARAM = qint64;
using LPARAM = qint64;
using LRESULT = qint64;

// Message numbers exchanged inside the program and with other programs.
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_PROGRESS = 0x0913;         // lookup, filter, export -> main window
constexpr UINT WM_UPDATESTEP = 0x0BE3;       // configuration reader, update run -> main window
constexpr UINT WM_DOWNLOADPROGRESS = 0x0BE4; // companion download -> install dialog
constexpr UINT WM_SHOWMAIN = 0x87DF;         // second start, companion menu -> a running program

// What a window implements to receive messages.
class MessageTarget
{
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers `object` (which implements `target`, normally the same window)
// and unregisters it on destruction. Keep it as a member of the window, so the
// handle dies before the window's QObject part does.
class WindowRegistration
{
public:
    WindowRegistration(QObject* object, MessageTarget* target);
    ~WindowRegistration();
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;

    HWND Handle() const noexcept { return m_handle; }

private:
    HWND m_handle;
};

// Queues the message for the window's thread. False when the handle is not
// (or no longer) a live window.
bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers the message and returns the window's answer: a direct call on the
// window's own thread, a blocking call from any other thread. 0 when the
// handle is not alive.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool IsWindow(HWND hWnd);

} // namespace platform
