/*
 * Draws the laid-out result lines in a child window and scrolls over them by bar, wheel and keys.
 * A paint computes the layout afresh, draws it shifted by the scroll position and only then hands
 * the layout's height to SetScrollSizes, so the scroll range follows what was last painted.
 * SetScrollSizes and Scroll share the stored size and position and keep the position inside the
 * content; when either moves it, the window is invalidated and painted again.
 */
#include "win32/ResultView.h"

#include "platform/WideText.h"

#include "proxylist/ProxyList.h"
#include "win32/Dpi.h"
#include "win32/WindowProc.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr wchar_t kClassName[] = L"QuorvantelixResultView";
}

CResultView::~CResultView()
{
    // A window already destroyed with its parent has cleared m_hWnd at WM_NCDESTROY, so it is not
    // destroyed twice.
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

bool CResultView::Create(HWND parent, int id, HFONT font)
{
    // The class is registered once per process; the static keeps the outcome, so after a failure
    // each later call fails too.
    static const bool registered = [] {
        WNDCLASSW wc{};
        // Drawn whole on every change of size: a line the old edge cut, or a part the
        // splitter or a bar uncovers, would otherwise keep what it showed before.
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = win::WindowProc<&CResultView::OnMessage, &CResultView::m_hWnd>;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        return ::RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return false;
    // The font is borrowed: the pane never deletes it, so it must outlive its use in painting.
    m_hFont = font;
    // `this` travels as the creation parameter; WindowProc binds it and sets m_hWnd at
    // WM_NCCREATE, so OnMessage can rely on m_hWnd before this call returns.
    m_hWnd = ::CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 200, 100,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               ::GetModuleHandleW(nullptr), this);
    return m_hWnd != nullptr;
}

LRESULT CResultView::OnMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        OnDraw(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_SIZE:
        // The content is unchanged, but the page size and the furthest scroll position depend on
        // the new client area.
        SetScrollSizes(m_nWidth, m_nHeight);
        return 0;
    case WM_VSCROLL:
        Scroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        Scroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        Scroll(SB_VERT, SB_THUMBPOSITION, GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        ::SetFocus(m_hWnd);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus shows as a dotted frame round the pane.
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    default:
        return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
    }
}

void CResultView::SetFont(HFONT font)
{
    m_hFont = font;
    // InvalidateRect with a null handle would redraw every window on the desktop, hence the check
    // before Create has run.
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CResultView::SetDpi(UINT dpi)
{
    m_dpi = dpi;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CResultView::OnKeyDown(UINT key)
{
    switch (key) {
    case VK_UP:
        Scroll(SB_VERT, SB_LINEUP);
        break;
    case VK_DOWN:
        Scroll(SB_VERT, SB_LINEDOWN);
        break;
    case VK_PRIOR:
        Scroll(SB_VERT, SB_PAGEUP);
        break;
    case VK_NEXT:
        Scroll(SB_VERT, SB_PAGEDOWN);
        break;
    case VK_HOME:
        Scroll(SB_VERT, SB_TOP);
        Scroll(SB_HORZ, SB_TOP);
        break;
    case VK_END:
        Scroll(SB_VERT, SB_BOTTOM);
        break;
    case VK_LEFT:
        Scroll(SB_HORZ, SB_LINEUP);
        break;
    case VK_RIGHT:
        Scroll(SB_HORZ, SB_LINEDOWN);
        break;
    case VK_TAB:
    case VK_F6:
        // Calling an empty std::function would throw, so without a callback the key does nothing.
        if (m_nextPane)
            m_nextPane();
        break;
    default:
        break;
    }
}

void CResultView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0);
    // A placeholder size; the first paint that has something to show puts the real height in its
    // place.
    SetScrollSizes(100, 100);
}

void CResultView::Invalidate()
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

CResultView::Layout CResultView::ComputeLayout() const
{
    return LayOut<std::wstring>(
        [](const ResultLine& line) {
            // The program's own lines are UTF-8; other text is converted from a code page.
            return line.ownText ? platform::WideFromUtf8(line.text)
                                : platform::WideFromCodePage({line.text});
        },
        [this](int y) { return win::Scale(y, m_dpi); });
}

void CResultView::OnDraw(HDC dc)
{
    // DrawFocusRect inverts pixels, so it needs the freshly erased background that invalidating
    // with TRUE gives. It uses client coordinates and stays put while the text scrolls.
    if (::GetFocus() == m_hWnd) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        ::DrawFocusRect(dc, &client);
    }
    const Layout layout = ComputeLayout();
    // With nothing shown, the scroll sizes stay as the last paint left them.
    if (!layout.shown)
        return;
    const win::ScopedSelect font(dc, m_hFont);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    for (const Line& line : layout.lines)
        ::TextOutW(dc, -m_nScrollX, line.y - m_nScrollY, line.text.c_str(),
                   static_cast<int>(line.text.size()));
    // If the content shrank, this may move the position and invalidate again; the next paint finds
    // it in range, so the repainting ends there.
    SetScrollSizes(100, layout.height);
}

void CResultView::SetScrollSizes(int width, int height)
{
    // Stored first: SetScrollInfo can show or hide a bar, which resizes the client area and sends
    // WM_SIZE, whose handler reads these members.
    m_nWidth = width;
    m_nHeight = height;
    if (!m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int pageW = client.right, pageH = client.bottom;
    const int oldX = m_nScrollX, oldY = m_nScrollY;
    m_nScrollX = std::clamp(m_nScrollX, 0, std::max(0, width - pageW));
    m_nScrollY = std::clamp(m_nScrollY, 0, std::max(0, height - pageH));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    // The range is inclusive, hence the minus one. For height 400 and page 150 the bar stops at
    // 399 - 150 + 1 = 250, the same limit as the clamp above.
    si.nMax = height - 1;
    si.nPage = static_cast<UINT>(std::max(0, pageH));
    si.nPos = m_nScrollY;
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    si.nMax = width - 1;
    si.nPage = static_cast<UINT>(std::max(0, pageW));
    si.nPos = m_nScrollX;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    if (oldX != m_nScrollX || oldY != m_nScrollY)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CResultView::Scroll(int bar, int code, int wheel)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const bool vertical = bar == SB_VERT;
    const int page = vertical ? client.bottom : client.right;
    const int total = vertical ? m_nHeight : m_nWidth;
    // A reference, so the assignment at the end updates the member of the chosen direction.
    int& pos = vertical ? m_nScrollY : m_nScrollX;
    // The steps of a scrolling view: a tenth of the page per line, the page itself.
    const int line = std::max(1, page / 10);
    int next = pos;
    switch (code) {
    case SB_LINEUP:
        next -= line;
        break;
    case SB_LINEDOWN:
        next += line;
        break;
    case SB_PAGEUP:
        next -= page;
        break;
    case SB_PAGEDOWN:
        next += page;
        break;
    case SB_TOP:
        next = 0;
        break;
    case SB_BOTTOM:
        // Past the end on purpose; the clamp below brings it back to total - page.
        next = total;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        if (wheel != 0) {
            // One notch up (120) in a page of 200 gives a line of 20 and moves the view up by 60.
            next -= wheel / WHEEL_DELTA * line * 3;
            break;
        }
        // The message itself carries only 16 bits of the thumb position; SIF_TRACKPOS reads all
        // 32.
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        ::GetScrollInfo(m_hWnd, bar, &si);
        next = si.nTrackPos;
        break;
    }
    default:
        return;
    }
    next = std::clamp(next, 0, std::max(0, total - page));
    if (next == pos)
        return;
    pos = next;
    ::SetScrollPos(m_hWnd, bar, pos, TRUE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
