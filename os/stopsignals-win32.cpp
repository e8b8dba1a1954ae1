#include "os/stopsignals.h"

#include <future>

#include <windows.h>

namespace kirve {

namespace {

// The console calls its handler, and the session's end reaches a window, on threads of their own
// with no way to pass an object along: the one StopSignals of the process is found here.
struct Receiver {
    std::mutex mutex;
    StopSignals *signals = nullptr;  // null once it stops receiving
    HWND sessionWindow = nullptr;
    bool sessionEnded = false;  // told once, whichever way it came
    bool waitingInSessionWindow = false;
};
Receiver receiver;

// The system ends the process once the handler of the console's closing, or the window told of
// the session's end, returns: they wait here for the program to end by itself, until `grace`
// is up, and StopSignals gives up.
[[noreturn]] void waitForTheEnd()
{
    for (;;)
        Sleep(INFINITE);
}

enum class Stop {
    Asked,                  // Ctrl+C, Ctrl+Break, the console closed
    SessionEndsForConsole,  // logging off or shutting down, told to the console's handler
    SessionEndsForWindow,   // the same, told to the session window
};

// Tells StopSignals; false when nothing listens any more (the program is ending by itself), or
// when the session's end was told before: Windows may say it both ways.
bool tell(Stop stop)
{
    const std::lock_guard lock(receiver.mutex);
    if (!receiver.signals || (stop != Stop::Asked && receiver.sessionEnded))
        return false;
    if (stop != Stop::Asked) {
        receiver.sessionEnded = true;
        receiver.waitingInSessionWindow = stop == Stop::SessionEndsForWindow;
    }
    receiver.signals->received();
    return true;
}

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        tell(Stop::Asked);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Logging off and shutting down come here only to a program that loads no user32.dll;
        // the others hear of it in the session window.
        if (tell(event == CTRL_CLOSE_EVENT ? Stop::Asked : Stop::SessionEndsForConsole))
            waitForTheEnd();
        return TRUE;
    default:
        return FALSE;
    }
}

// A hidden top-level window, on a thread of its own, answers the session's end, as Windows
// tells every program with windows: the program's own windows hear of it only when their
// thread is free, which it is not during a purge.
LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;  // the program ends with the session
    case WM_ENDSESSION:
        if (wParam && tell(Stop::SessionEndsForWindow))
            waitForTheEnd();
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

const wchar_t sessionWindowClass[] = L"KirveSessionEnd";

void runSessionWindow(std::promise<HWND> &created)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = onSessionMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = sessionWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly when registered before
    // Top-level (no parent, not a message-only window), as only those hear of the session.
    const HWND window = CreateWindowExW(0, sessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        windowClass.hInstance, nullptr);
    created.set_value(window);
    if (!window)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

}  // namespace

void StopSignals::blockInProcess()
{
    // Nothing to block: Windows calls the console's handlers and window procedures on threads
    // it chooses, never in the middle of another thread's work.
}

void StopSignals::startReceiver()
{
    {
        const std::lock_guard lock(receiver.mutex);
        receiver.signals = this;
        receiver.sessionEnded = false;
        receiver.waitingInSessionWindow = false;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    m_receiver = std::thread([&created] { runSessionWindow(created); });
    const HWND sessionWindow = window.get();
    const std::lock_guard lock(receiver.mutex);
    receiver.sessionWindow = sessionWindow;
}

void StopSignals::stopReceiver()
{
    bool waitingInSessionWindow = false;
    HWND sessionWindow = nullptr;
    {
        const std::lock_guard lock(receiver.mutex);
        receiver.signals = nullptr;
        waitingInSessionWindow = receiver.waitingInSessionWindow;
        sessionWindow = receiver.sessionWindow;
        receiver.sessionWindow = nullptr;
    }
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    // A session window that waits for the end stays, to keep Windows from ending the process
    // while it ends by itself.
    if (waitingInSessionWindow) {
        m_receiver.detach();
        return;
    }
    if (sessionWindow)
        PostMessageW(sessionWindow, WM_CLOSE, 0, 0);
    m_receiver.join();
}

}  // namespace kirve
