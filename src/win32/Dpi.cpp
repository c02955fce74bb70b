/*
 * Finds the DPI to draw for and makes the font and pictures that fit it. The per-DPI system calls
 * are looked up by name at run time, and each caller falls back to older calls when the lookup
 * gives null. Pictures pass through `scaled` one bitmap at a time into an image list, which is
 * handed back complete or not at all.
 */
#include "win32/Dpi.h"

namespace win {

namespace {

// F must be the exact WINAPI pointer type of the named function, since the casts check nothing.
template <typename F> F user32(const char* name)
{
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

// A bitmap drawn again at `dpi`, pixel by pixel (no blending, so the colour that stands for
// "none" stays exact). Width and height grow alike: a strip of pictures keeps its cells.
UniqueBitmap scaled(HBITMAP source, UINT dpi)
{
    // Takes over `source`: it comes back unchanged in the owner, or is deleted at the end, even
    // when the copy failed and the result is null.
    BITMAP info{};
    if (!::GetObjectW(source, sizeof info, &info) || info.bmHeight == 0 || dpi == kBaseDpi)
        return UniqueBitmap(source);
    // MulDiv rounds to the nearest: a strip 15 pixels high becomes 23 at 144 dpi.
    const int height = Scale(info.bmHeight, dpi);
    const int width = Scale(info.bmWidth, dpi);
    WindowDC screen(nullptr);
    const HDC from = ::CreateCompatibleDC(screen.get());
    const HDC to = ::CreateCompatibleDC(screen.get());
    UniqueBitmap result(::CreateCompatibleBitmap(screen.get(), width, height));
    if (from && to && result) {
        // Both selections must end before the DCs and the source are deleted, hence the inner
        // block.
        ScopedSelect in(from, source);
        ScopedSelect out(to, result.get());
        ::SetStretchBltMode(to, COLORONCOLOR);
        ::StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    }
    if (from)
        ::DeleteDC(from);
    if (to)
        ::DeleteDC(to);
    ::DeleteObject(source);
    return result;
}

} // namespace

UINT SystemDpi()
{
    using ForSystem = UINT(WINAPI*)();
    if (const auto forSystem = user32<ForSystem>("GetDpiForSystem"))
        return forSystem();
    WindowDC screen(nullptr);
    return screen ? static_cast<UINT>(::GetDeviceCaps(screen.get(), LOGPIXELSY)) : kBaseDpi;
}

UINT DpiOf(HWND window)
{
    using ForWindow = UINT(WINAPI*)(HWND);
    // A null window, or a 0 for an invalid one, falls through to the system's DPI.
    if (const auto forWindow = user32<ForWindow>("GetDpiForWindow"); forWindow && window)
        if (const UINT dpi = forWindow(window))
            return dpi;
    return SystemDpi();
}

UniqueFont MessageFont(UINT dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    if (const auto forDpi = user32<ForDpi>("SystemParametersInfoForDpi");
        forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return UniqueFont(::CreateFontIndirectW(&metrics.lfMessageFont));
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return nullptr;
    // The system's metrics are for its own DPI.
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(SystemDpi()));
    return UniqueFont(::CreateFontIndirectW(&metrics.lfMessageFont));
}

UniqueImageList ScaledImages(UINT dpi, std::initializer_list<UINT> bitmapIds, COLORREF mask)
{
    // Every picture is 16 pixels wide at 96 dpi; its height is the bitmaps' own (the
    // toolbar's strip has 15, the tree's pictures 16).
    UniqueImageList list;
    for (UINT id : bitmapIds) {
        const auto bitmap =
            static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                              IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (!bitmap)
            return nullptr;
        const UniqueBitmap picture = scaled(bitmap, dpi);
        BITMAP info{};
        // The first bitmap alone sets the cell height for the whole list.
        if (!list && picture && ::GetObjectW(picture.get(), sizeof info, &info)) {
            list.reset(ImageList_Create(Scale(16, dpi), info.bmHeight, ILC_COLOR24 | ILC_MASK,
                                        static_cast<int>(bitmapIds.size()), 2));
        }
        // The list copies the pixels, so `picture` may go at the end of each pass.
        if (!list || !picture || ImageList_AddMasked(list.get(), picture.get(), mask) < 0)
            return nullptr;
    }
    return list;
}

} // namespace win
