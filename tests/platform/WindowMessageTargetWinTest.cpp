/*
 * Posts messages to a WindowMessageTarget from a second thread and checks that the window
 * procedure gets them unchanged, in posting order, on the thread that owns the window. The
 * procedure records into g_received, which the test compares after pumping its own queue.
 */
#include "platform/WindowMessageTarget.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Received
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};
std::vector<Received> g_received;

LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Keeps only the WM_APP range. Messages sent during window creation must reach DefWindowProcW,
    // as answering WM_NCCREATE with 0 would make the creation fail.
    if (msg >= 0x8000 && msg < 0xC000) {
        g_received.push_back({hwnd, msg, wParam, lParam, ::GetCurrentThreadId()});
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char kText[] = "サーバーを起動しました";

TEST(WindowMessageTarget, MessagesOfAnotherThreadReachTheWindowProcedureInOrder)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuorvantelixTestTarget";
    ::RegisterClassW(&wc);
    const HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    platform::WindowMessageTarget target(hwnd);
    g_received.clear();

    // As a check run's threads post: from a thread that owns no window, through the
    // program's own call.
    std::thread poster([&] {
        platform::PostMessage(&target, 0x8020, 2, 65537);
        platform::PostMessage(&target, 0x8022, 0, reinterpret_cast<std::intptr_t>(kText));
        platform::PostMessage(&target, 0x8021, 0, 0);
    });
    // After the join all three posts are done, so an empty list shows they are queued, not merely
    // late.
    poster.join();
    // Nothing is handled on the posting thread; the window's own loop hands them over.
    EXPECT_TRUE(g_received.empty());
    MSG msg;
    // PeekMessageW does not wait, so a lost message ends the loop and fails the count below
    // instead of hanging.
    while (g_received.size() < 3 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);

    ASSERT_EQ(g_received.size(), 3u);
    // 0x8022 comes before 0x8021, so sorting by number would show.
    const struct
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } want[] = {
        {0x8020, 2, 65537},
        {0x8022, 0, reinterpret_cast<LPARAM>(kText)},
        {0x8021, 0, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_received[i].hwnd, hwnd);
        EXPECT_EQ(g_received[i].msg, want[i].msg);
        EXPECT_EQ(g_received[i].wParam, want[i].wParam);
        EXPECT_EQ(g_received[i].lParam, want[i].lParam);
        EXPECT_EQ(g_received[i].thread, ::GetCurrentThreadId());
    }
    EXPECT_EQ(target.Window(), hwnd);
    ::DestroyWindow(hwnd);
}

} // namespace
