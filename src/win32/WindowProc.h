#pragma once

#include <windows.h>

#include <commctrl.h>
#include <exception>
#include <utility>

// The one window procedure of every window class of ours. The object a window stands for is
// its creation parameter, bound at WM_NCCREATE and unbound at WM_NCDESTROY; every message in
// between goes to a member function. An exception never unwinds through the system's frames
// (that is undefined): it is kept and thrown again from the message loop, after the dispatch.
namespace win {

namespace detail {

template <typename M> struct MemberOf;
template <typename R, typename C, typename... A> struct MemberOf<R (C::*)(A...)>
{
    using type = C;
};

inline std::exception_ptr& pendingException()
{
    thread_local std::exception_ptr pending;
    return pending;
}

} // namespace detail

// Notes the exception being handled, for the message loop; the first one wins.
inline void KeepException() noexcept
{
    if (!detail::pendingException())
        detail::pendingException() = std::current_exception();
}

// Throws what a window procedure of this thread caught since the last call, if anything.
inline void RethrowWindowException()
{
    if (std::exception_ptr e = std::exchange(detail::pendingException(), nullptr))
        std::rethrow_exception(e);
}

// A handler's work with exceptions stopped; `fallback` is what the system gets instead.
template <typename F> auto StopExceptions(F&& work, decltype(work()) fallback) noexcept
{
    try {
        return work();
    } catch (...) {
        KeepException();
        return fallback;
    }
}

// WindowProc<&C::OnMessage, &C::m_hWnd>: OnMessage(HWND, UINT, WPARAM, LPARAM) gets every
// message from WM_NCCREATE to WM_NCDESTROY; the optional member holds the window's handle
// while the window exists. The messages before WM_NCCREATE, and a failure at WM_NCCREATE or
// WM_CREATE, end the way the system expects (no window).
template <auto Handler, auto HandleMember = nullptr>
LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    using T = typename detail::MemberOf<decltype(Handler)>::type;
    if (msg == WM_NCCREATE)
        ::SetWindowLongPtrW(
            hWnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    T* self = reinterpret_cast<T*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(hWnd, msg, wParam, lParam);
    if constexpr (HandleMember != nullptr) {
        if (msg == WM_NCCREATE)
            self->*HandleMember = hWnd;
    }
    const LRESULT failed = msg == WM_NCCREATE ? FALSE : msg == WM_CREATE ? -1 : 0;
    const LRESULT result =
        StopExceptions([&] { return (self->*Handler)(hWnd, msg, wParam, lParam); }, failed);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        if constexpr (HandleMember != nullptr)
            self->*HandleMember = nullptr;
    }
    return result;
}

} // namespace win
