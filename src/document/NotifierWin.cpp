#include "document/Notifier.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <windows.h>

// The Windows source: WSAAsyncSelect and SetTimer to a message-only window of the thread
// that first asks for a notice (the user-interface thread); the thread's own message loop
// delivers them.
namespace notify {

namespace {

constexpr UINT kSocketMessage = WM_APP + 0x51;
// A posted task: its lParam owns a std::function<void()>.
constexpr UINT kTaskMessage = WM_APP + 0x52;

struct Watched
{
    platform::SocketHandle socket;
    Source::SocketHandler handler;
    unsigned events = 0;
};

struct Timed
{
    std::function<void()> onTimeout;
};

class WindowSource final : public Source
{
public:
    std::unique_ptr<SocketNotifier> Watch(platform::SocketHandle socket,
                                          SocketHandler handler) override;
    std::unique_ptr<RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void Post(std::function<void()> task) override;
    void ProcessEvents(int maxWaitMs) override;

    HWND Window();
    void Select(Watched& w, unsigned events);
    void Forget(platform::SocketHandle socket) { m_watched.erase(socket); }
    void StartTimer(UINT_PTR id, int intervalMs);
    void StopTimer(UINT_PTR id);
    void ForgetTimer(UINT_PTR id);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnSocket(platform::SocketHandle socket, unsigned winsockEvent);
    void OnTimer(UINT_PTR id);

    // Made on the thread that first asks; read by Post from other threads.
    std::atomic<HWND> m_hWnd = nullptr;
    // A socket handle may come back for a new connection while a notice for the old one
    // still waits in the queue: such a notice reaches the new handler, which finds
    // nothing to do ("would block").
    std::map<platform::SocketHandle, std::shared_ptr<Watched>> m_watched;
    std::map<UINT_PTR, std::shared_ptr<Timed>> m_timers;
    UINT_PTR m_nextTimer = 1;
};

WindowSource& windowSource();

class WindowNotifier final : public SocketNotifier
{
public:
    explicit WindowNotifier(std::shared_ptr<Watched> entry) : m_entry(std::move(entry)) {}
    ~WindowNotifier() override
    {
        windowSource().Select(*m_entry, 0);
        windowSource().Forget(m_entry->socket);
    }
    void Select(unsigned events) override { windowSource().Select(*m_entry, events); }

private:
    std::shared_ptr<Watched> m_entry;
};

class WindowTimer final : public RepeatingTimer
{
public:
    explicit WindowTimer(UINT_PTR id) : m_id(id) {}
    ~WindowTimer() override { windowSource().ForgetTimer(m_id); }
    void Start(int intervalMs) override { windowSource().StartTimer(m_id, intervalMs); }
    void Stop() override { windowSource().StopTimer(m_id); }

private:
    UINT_PTR m_id;
};

HWND WindowSource::Window()
{
    if (HWND made = m_hWnd.load())
        return made;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WindowSource::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QuorvantelixNotifier";
    ::RegisterClassW(&wc);
    m_hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               instance, nullptr);
    return m_hWnd.load();
}

void WindowSource::Post(std::function<void()> task)
{
    // The window belongs to the thread that made it, so another thread never makes it:
    // by the time anything is posted, a watched socket has made it on its own thread.
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    if (::PostMessageW(m_hWnd.load(), kTaskMessage, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
}

std::unique_ptr<SocketNotifier> WindowSource::Watch(platform::SocketHandle socket,
                                                    SocketHandler handler)
{
    auto entry = std::make_shared<Watched>(Watched{socket, std::move(handler)});
    m_watched[socket] = entry;
    return std::make_unique<WindowNotifier>(std::move(entry));
}

void WindowSource::Select(Watched& w, unsigned events)
{
    w.events = events;
    long mask = 0;
    if (events & kReadable)
        mask |= FD_READ | FD_CLOSE;
    if (events & kWritable)
        mask |= FD_WRITE | FD_CLOSE;
    if (events & kAcceptable)
        mask |= FD_ACCEPT;
    const SOCKET s = static_cast<SOCKET>(w.socket);
    ::WSAAsyncSelect(s, Window(), mask ? kSocketMessage : 0, mask);
    // Winsock repeats FD_WRITE only after a send that would have blocked for want of
    // room; when there is room now (the "would block" came from elsewhere, a test's
    // send), it is told here, and a notice too many finds nothing to do.
    if (events & kWritable) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval now{0, 0};
        if (::select(0, nullptr, &writable, nullptr, &now) > 0)
            ::PostMessageW(Window(), kSocketMessage, static_cast<WPARAM>(s),
                           WSAMAKESELECTREPLY(FD_WRITE, 0));
    }
}

std::unique_ptr<RepeatingTimer> WindowSource::MakeTimer(std::function<void()> onTimeout)
{
    const UINT_PTR id = m_nextTimer++;
    m_timers[id] = std::make_shared<Timed>(Timed{std::move(onTimeout)});
    return std::make_unique<WindowTimer>(id);
}

void WindowSource::StartTimer(UINT_PTR id, int intervalMs)
{
    ::SetTimer(Window(), id, static_cast<UINT>(std::max(intervalMs, USER_TIMER_MINIMUM)), nullptr);
}

void WindowSource::StopTimer(UINT_PTR id) { ::KillTimer(Window(), id); }

void WindowSource::ForgetTimer(UINT_PTR id)
{
    StopTimer(id);
    m_timers.erase(id);
}

void WindowSource::ProcessEvents(int maxWaitMs)
{
    Window();
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max(maxWaitMs, 0)),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void WindowSource::OnSocket(platform::SocketHandle socket, unsigned winsockEvent)
{
    const auto found = m_watched.find(socket);
    if (found == m_watched.end())
        return;
    // Held for the call: the handler may destroy its notifier.
    const std::shared_ptr<Watched> w = found->second;
    unsigned events = 0;
    if (winsockEvent & (FD_READ | FD_CLOSE))
        events |= w->events & kReadable;
    if (winsockEvent & (FD_WRITE | FD_CLOSE))
        events |= w->events & kWritable;
    if (winsockEvent & FD_ACCEPT)
        events |= w->events & kAcceptable;
    if (events == 0)
        return;
    w->handler(events);
    // Wine turns FD_ACCEPT back on only after an accept that succeeds (Windows after any).
    // A notice can come for a connection an earlier accept already took, and its handler's
    // accept then fails: the listening socket would go deaf for good, every later
    // connection left waiting unaccepted. Asking for the notice again turns it back on and,
    // should a connection wait, brings its notice. The handler has taken every waiting
    // connection by now; it may also have stopped watching.
    if ((events & kAcceptable) && (w->events & kAcceptable)) {
        const auto still = m_watched.find(socket);
        if (still != m_watched.end() && still->second == w)
            Select(*w, w->events);
    }
}

void WindowSource::OnTimer(UINT_PTR id)
{
    const auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    const std::shared_ptr<Timed> t = found->second;
    t->onTimeout();
}

LRESULT CALLBACK WindowSource::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case kSocketMessage:
        windowSource().OnSocket(static_cast<platform::SocketHandle>(wParam),
                                WSAGETSELECTEVENT(lParam));
        return 0;
    case WM_TIMER:
        windowSource().OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case kTaskMessage: {
        const std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lParam));
        (*task)();
        return 0;
    }
    default:
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

WindowSource& windowSource()
{
    // Kept to the end of the process, like the connections it may still watch then.
    static WindowSource* source = new WindowSource;
    return *source;
}

} // namespace

Source& SystemNotifiers() { return windowSource(); }

} // namespace notify
