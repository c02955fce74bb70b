#pragma once

#include <windows.h>

#include <commctrl.h>
#include <memory>
#include <type_traits>

// Owners for the handles the window makes: each kind is freed by its own call when its owner
// goes, and a selection into a device context is undone when its scope ends. Thin on
// purpose: .get() gives the handle to any call of the Windows API.
namespace win {

template <typename H, auto Free> struct HandleFree
{
    void operator()(H h) const noexcept
    {
        if (h)
            Free(h);
    }
};

template <typename H, auto Free>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<H>, HandleFree<H, Free>>;

using UniqueImageList = UniqueHandle<HIMAGELIST, ImageList_Destroy>;
using UniqueMenu = UniqueHandle<HMENU, ::DestroyMenu>;
using UniqueAccelerators = UniqueHandle<HACCEL, ::DestroyAcceleratorTable>;
using UniqueWindow = UniqueHandle<HWND, ::DestroyWindow>;
// Fonts, bitmaps, regions, brushes: every kind that DeleteObject frees.
template <typename H> using UniqueGdi = UniqueHandle<H, ::DeleteObject>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueRegion = UniqueGdi<HRGN>;

// A window's device context for as long as the scope lasts.
class WindowDC
{
public:
    explicit WindowDC(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    ~WindowDC()
    {
        if (m_dc)
            ::ReleaseDC(m_window, m_dc);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

// An object selected into a device context; the one it replaced comes back at the end of the
// scope. A null object selects nothing.
class ScopedSelect
{
public:
    ScopedSelect(HDC dc, HGDIOBJ object)
        : m_dc(dc), m_old(dc && object ? ::SelectObject(dc, object) : nullptr)
    {
    }
    ~ScopedSelect()
    {
        if (m_old)
            ::SelectObject(m_dc, m_old);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// The clipboard, open while the scope lasts (when opening it succeeded).
class ClipboardLock
{
public:
    explicit ClipboardLock(HWND owner = nullptr) : m_open(::OpenClipboard(owner) != FALSE) {}
    ~ClipboardLock()
    {
        if (m_open)
            ::CloseClipboard();
    }
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;
    explicit operator bool() const { return m_open; }

private:
    bool m_open;
};

// A movable global block's bytes, locked while the scope lasts.
class GlobalBytes
{
public:
    explicit GlobalBytes(HGLOBAL memory)
        : m_memory(memory), m_bytes(memory ? ::GlobalLock(memory) : nullptr)
    {
    }
    ~GlobalBytes()
    {
        if (m_bytes)
            ::GlobalUnlock(m_memory);
    }
    GlobalBytes(const GlobalBytes&) = delete;
    GlobalBytes& operator=(const GlobalBytes&) = delete;
    void* get() const { return m_bytes; }

private:
    HGLOBAL m_memory;
    void* m_bytes;
};

} // namespace win
