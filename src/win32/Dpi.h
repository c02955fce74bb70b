#pragma once

#include "win32/Handles.h"

#include <windows.h>

#include <initializer_list>

// Dots per inch as each window has them. The window is drawn for the DPI of the screen it is
// on and drawn again when it moves to another (WM_DPICHANGED): its fonts, its pictures and
// every length given here in pixels at 96 dpi.
namespace win {

constexpr UINT kBaseDpi = 96;

// The DPI of the system, which windows not yet made and older systems have.
UINT SystemDpi();
// The DPI of a window's screen; the system's where the system cannot tell windows apart.
UINT DpiOf(HWND window);

// A length in pixels at 96 dpi, at this DPI.
inline int Scale(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), kBaseDpi); }

// The font of message boxes and status bars at this DPI.
UniqueFont MessageFont(UINT dpi);

// An image list of square pictures `Scale(16, dpi)` pixels on a side, from bitmaps drawn at
// 16 pixels (a strip of several, or one each); `mask` is the colour that stands for none.
UniqueImageList ScaledImages(UINT dpi, std::initializer_list<UINT> bitmapIds, COLORREF mask);

} // namespace win
