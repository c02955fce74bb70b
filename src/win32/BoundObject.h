#pragma once

#include <windows.h>

// The object a window of ours stands for: the creation parameter it was made with, bound
// to the window when it is created. nullptr for the few messages that come before that.
template <typename T> T* BoundObject(HWND hWnd, UINT msg, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
        ::SetWindowLongPtrW(
            hWnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<T*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
}
