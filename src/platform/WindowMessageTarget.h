#pragma once

#include "platform/Message.h"

#include <windows.h>

// The program's own platform::PostMessage keeps its name next to the Windows API: the
// window code calls ::PostMessageW by its name.
#undef PostMessage

namespace platform {

// Posted messages for a window: they wait in the queue of the window's thread, and its
// message loop hands them to the window procedure, in the order they were posted.
// Threads post through this object, so it must outlive them: the window that owns it
// waits for a check run's dispatcher to return (WaitForCheckRunsToReturn) before it goes,
// as the Qt target does.
class WindowMessageTarget final : public MessageTarget
{
public:
    explicit WindowMessageTarget(HWND hWnd) : m_hWnd(hWnd) {}

    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    HWND Window() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

} // namespace platform
