#pragma once

#include "platform/Message.h"

#include <windows.h>

// A window handle as the receiver of posted messages: the check run's threads reach the
// tree view through a real PostMessage, and its message loop delivers them in order.
class WinMessageTarget : public platform::MessageTarget
{
public:
    explicit WinMessageTarget(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    // Waits for a check run's dispatcher that may still be posting here to return.
    ~WinMessageTarget() override;
    void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        ::PostMessageW(m_hWnd, msg, wParam, lParam);
    }

private:
    HWND m_hWnd;
};
