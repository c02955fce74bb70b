/*
 * Puts messages in the window's queue with PostMessageW, without waiting for their handling.
 */
#include "platform/WindowMessageTarget.h"

namespace platform {

void WindowMessageTarget::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    ::PostMessageW(m_hWnd, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

} // namespace platform
