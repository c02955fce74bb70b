// The window procedure every window class of the program uses: the binding of the object and
// the stop of exceptions at the system's frames.
#include "win32/WindowProc.h"
#include "win32/App.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// Taken from the WM_APP range, which the system's own messages keep out of, so the handler throws
// only when a test sends or posts it.
constexpr UINT kThrow = WM_APP + 1;

class Probe
{
public:
    // Nothing in Probe assigns this; the binding comes through the member pointer given to
    // win::WindowProc.
    HWND m_hWnd = nullptr;
    bool throwOnCreate = false;
    std::vector<UINT> seen;
    HWND handleAtDestroy = nullptr;

    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // Recorded before either throw, so a message whose handler throws is listed too.
        seen.push_back(msg);
        if (msg == WM_CREATE && throwOnCreate)
            throw std::runtime_error("create failed");
        if (msg == kThrow)
            throw std::runtime_error("thrown in a handler");
        // Copied while the last message is handled, because the member is null again once
        // DestroyWindow has returned.
        if (msg == WM_NCDESTROY)
            handleAtDestroy = m_hWnd;
        return ::DefWindowProcW(hWnd, msg, wParam, lParam);
    }

    static const wchar_t* RegisteredClass()
    {
        // The static's initializer runs once per process: registering the same class name again
        // would fail and turn the result into nullptr.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = win::WindowProc<&Probe::OnMessage, &Probe::m_hWnd>;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QuorvantelixWindowProcProbe";
            return ::RegisterClassW(&wc) != 0;
        }();
        return registered ? L"QuorvantelixWindowProcProbe" : nullptr;
    }

    HWND Create()
    {
        // The last argument reaches the window procedure in WM_NCCREATE's CREATESTRUCT, which is
        // how it can find this object; the probe must outlive its window.
        return ::CreateWindowExW(0, RegisteredClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), this);
    }
};

TEST(WindowProcTest, BindsTheObjectFromCreationToDestruction)
{
    Probe probe;
    const HWND hWnd = probe.Create();
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(probe.m_hWnd, hWnd);
    ASSERT_FALSE(probe.seen.empty());
    EXPECT_EQ(probe.seen.front(), static_cast<UINT>(WM_NCCREATE));
    ::DestroyWindow(hWnd);
    EXPECT_EQ(probe.seen.back(), static_cast<UINT>(WM_NCDESTROY));
    // The handle is there for the last message and gone after it.
    EXPECT_EQ(probe.handleAtDestroy, hWnd);
    EXPECT_EQ(probe.m_hWnd, nullptr);
}

TEST(WindowProcTest, AnExceptionIsThrownAgainFromTheMessageLoopNotThroughTheSystem)
{
    Probe probe;
    const HWND hWnd = probe.Create();
    ASSERT_NE(hWnd, nullptr);
    // Sent: the system's call returns, and the exception waits for the loop.
    EXPECT_EQ(::SendMessageW(hWnd, kThrow, 0, 0), 0);
    EXPECT_THROW(win::RethrowWindowException(), std::runtime_error);
    // The first call used up the held exception, so a second one finds nothing to throw.
    EXPECT_NO_THROW(win::RethrowWindowException());
    // Posted: the loop's dispatch throws it on.
    ::PostMessageW(hWnd, kThrow, 0, 0);
    bool quit = false;
    int code = 0;
    try {
        // An empty queue ends the loop normally, which leads to the failure below.
        while (PumpOneMessage(nullptr, quit, code)) {
        }
        ADD_FAILURE() << "the loop went on as if nothing had happened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "thrown in a handler");
    }
    ::DestroyWindow(hWnd);
}

TEST(WindowProcTest, AnExceptionWhileCreatingMeansNoWindow)
{
    Probe probe;
    probe.throwOnCreate = true;
    EXPECT_EQ(probe.Create(), nullptr);
    // WM_NCCREATE came before the throw in WM_CREATE, so a binding already made has to be undone.
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_THROW(win::RethrowWindowException(), std::runtime_error);
}

} // namespace
