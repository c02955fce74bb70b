#include "win32/DockToolBar.h"

#include "win32/Handles.h"
#include "win32/Texts.h"
#include "win32/WindowProc.h"
#include "win32/resource.h"

#include <algorithm>
#include <cstdlib>
#include <windowsx.h>

namespace {

constexpr wchar_t kBarClass[] = L"QuorvantelixDockBar";
constexpr wchar_t kFloatClass[] = L"QuorvantelixFloatBar";
constexpr wchar_t kOutlineClass[] = L"QuorvantelixDockOutline";
// The gripper's depth at the bar's leading edge, the margin on its other sides, and how
// near an edge of the frame a drag must end for the bar to dock there, in pixels at 96 dpi.
constexpr int kGripper = 8;
constexpr int kBorder = 2;
constexpr int kDockZone = 32;
constexpr int kOutline = 3;
constexpr DWORD kFloatStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFloatExStyle = WS_EX_TOOLWINDOW;

// The extent of a toolbar's buttons as they are laid out now.
SIZE buttonsExtent(HWND toolBar)
{
    SIZE size{};
    const int count = static_cast<int>(::SendMessageW(toolBar, TB_BUTTONCOUNT, 0, 0));
    for (int k = 0; k < count; ++k) {
        RECT r{};
        ::SendMessageW(toolBar, TB_GETITEMRECT, static_cast<WPARAM>(k),
                       reinterpret_cast<LPARAM>(&r));
        size.cx = std::max(size.cx, r.right);
        size.cy = std::max(size.cy, r.bottom);
    }
    return size;
}

bool horizontal(DockSide side) { return side == DockSide::Top || side == DockSide::Bottom; }

} // namespace

CDockToolBar::~CDockToolBar()
{
    for (HWND w : {m_hOutline, m_hFloat, m_hBar}) {
        if (w)
            ::DestroyWindow(w);
    }
}

bool CDockToolBar::Create(HWND frame, int id, HIMAGELIST images, UINT dpi,
                          const std::vector<TBBUTTON>& buttons, std::function<void()> changed)
{
    m_dpi = dpi;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    static const bool registered = [instance] {
        WNDCLASSW bar{};
        bar.style = CS_DBLCLKS;
        bar.lpfnWndProc = win::WindowProc<&CDockToolBar::OnBarMessage, &CDockToolBar::m_hBar>;
        bar.hInstance = instance;
        bar.hCursor = ::LoadCursorW(nullptr, IDC_SIZEALL);
        bar.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        bar.lpszClassName = kBarClass;
        WNDCLASSW floating = bar;
        floating.lpfnWndProc =
            win::WindowProc<&CDockToolBar::OnFloatMessage, &CDockToolBar::m_hFloat>;
        floating.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        floating.lpszClassName = kFloatClass;
        WNDCLASSW outline{};
        outline.lpfnWndProc = ::DefWindowProcW;
        outline.hInstance = instance;
        outline.hbrBackground = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
        outline.lpszClassName = kOutlineClass;
        return ::RegisterClassW(&bar) != 0 && ::RegisterClassW(&floating) != 0 &&
               ::RegisterClassW(&outline) != 0;
    }();
    if (!registered)
        return false;
    m_hFrame = frame;
    m_changed = std::move(changed);
    m_buttons = buttons;
    m_hBar = ::CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                               0, frame, nullptr, instance, this);
    if (!m_hBar)
        return false;
    m_hToolBar = ::CreateWindowExW(
        0, TOOLBARCLASSNAMEW, L"",
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN |
            CCS_NODIVIDER,
        0, 0, 0, 0, m_hBar, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!m_hToolBar)
        return false;
    // Buttons, tooltips and the hot item speak to the frame, docked or floating.
    ::SendMessageW(m_hToolBar, TB_SETPARENT, reinterpret_cast<WPARAM>(frame), 0);
    ::SendMessageW(m_hToolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    UseImages(images);
    if (!::SendMessageW(m_hToolBar, TB_ADDBUTTONSW, m_buttons.size(),
                        reinterpret_cast<LPARAM>(m_buttons.data())))
        return false;
    MeasureButtons();
    m_hOutline =
        ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kOutlineClass, L"",
                          WS_POPUP, 0, 0, 0, 0, frame, nullptr, instance, nullptr);
    Dock(DockSide::Top);
    return m_hOutline != nullptr;
}

// The toolbar control's extent in one row and in one column, for the pictures it has now.
void CDockToolBar::MeasureButtons()
{
    const bool vertical = m_bVertical;
    SetVertical(false);
    m_sizeRow = buttonsExtent(m_hToolBar);
    SetVertical(true);
    m_sizeColumn = buttonsExtent(m_hToolBar);
    SetVertical(vertical);
}

void CDockToolBar::UseImages(HIMAGELIST images)
{
    int cx = 16, cy = 16;
    ImageList_GetIconSize(images, &cx, &cy);
    ::SendMessageW(m_hToolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    // At 96 dpi the control's own sizes fit the 16-pixel pictures; at another the buttons
    // grow with them, with the margins the control has by default scaled alike.
    if (m_dpi != 96 || cx != 16) {
        ::SendMessageW(m_hToolBar, TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy));
        ::SendMessageW(m_hToolBar, TB_SETBUTTONSIZE, 0, MAKELPARAM(cx + Px(7), cy + Px(6)));
    }
}

void CDockToolBar::SetImages(HIMAGELIST images, UINT dpi)
{
    m_dpi = dpi;
    UseImages(images);
    MeasureButtons();
    if (m_side == DockSide::Float) {
        RECT r{};
        ::GetWindowRect(m_hFloat, &r);
        Float(POINT{r.left, r.top});
    } else {
        Dock(m_side);
    }
}

// A bar on a side is one button wide: every button ends its row. The buttons are put in
// anew, as the toolbar lays its rows out only when they come.
void CDockToolBar::SetVertical(bool vertical)
{
    const int count = static_cast<int>(::SendMessageW(m_hToolBar, TB_BUTTONCOUNT, 0, 0));
    for (int k = 0; k < count && k < static_cast<int>(m_buttons.size()); ++k) {
        TBBUTTON b{};
        ::SendMessageW(m_hToolBar, TB_GETBUTTON, static_cast<WPARAM>(k),
                       reinterpret_cast<LPARAM>(&b));
        m_buttons[static_cast<size_t>(k)].fsState = b.fsState;
    }
    for (TBBUTTON& b : m_buttons)
        b.fsState =
            static_cast<BYTE>(vertical ? (b.fsState | TBSTATE_WRAP) : (b.fsState & ~TBSTATE_WRAP));
    while (::SendMessageW(m_hToolBar, TB_BUTTONCOUNT, 0, 0) > 0)
        ::SendMessageW(m_hToolBar, TB_DELETEBUTTON, 0, 0);
    LONG_PTR style = ::GetWindowLongPtrW(m_hToolBar, GWL_STYLE);
    style = vertical ? (style | CCS_VERT) : (style & ~static_cast<LONG_PTR>(CCS_VERT));
    ::SetWindowLongPtrW(m_hToolBar, GWL_STYLE, style);
    ::SendMessageW(m_hToolBar, TB_ADDBUTTONSW, m_buttons.size(),
                   reinterpret_cast<LPARAM>(m_buttons.data()));
    m_bVertical = vertical;
}

SIZE CDockToolBar::BarSize(DockSide side) const
{
    if (side == DockSide::Left || side == DockSide::Right)
        return SIZE{m_sizeColumn.cx + 2 * Px(kBorder),
                    m_sizeColumn.cy + Px(kGripper) + Px(kBorder)};
    if (side == DockSide::Float)
        return SIZE{m_sizeRow.cx + 2 * Px(kBorder), m_sizeRow.cy + 2 * Px(kBorder)};
    return SIZE{m_sizeRow.cx + Px(kGripper) + Px(kBorder), m_sizeRow.cy + 2 * Px(kBorder)};
}

RECT CDockToolBar::DockArea() const
{
    RECT area{};
    ::GetClientRect(m_hFrame, &area);
    // The status bar stays at the very bottom; the bar docks within what is above it.
    HWND status = ::GetDlgItem(m_hFrame, AFX_IDW_STATUS_BAR);
    if (status && (::GetWindowLongW(status, GWL_STYLE) & WS_VISIBLE)) {
        RECT r;
        ::GetWindowRect(status, &r);
        area.bottom -= r.bottom - r.top;
    }
    return area;
}

RECT CDockToolBar::StripRect(DockSide side, const RECT& area) const
{
    const SIZE size = BarSize(side);
    RECT r = area;
    switch (side) {
    case DockSide::Top:
        r.bottom = std::min(area.bottom, area.top + size.cy);
        break;
    case DockSide::Bottom:
        r.top = std::max(area.top, area.bottom - size.cy);
        break;
    case DockSide::Left:
        r.right = std::min(area.right, area.left + size.cx);
        break;
    case DockSide::Right:
        r.left = std::max(area.left, area.right - size.cx);
        break;
    case DockSide::Float:
        break;
    }
    return r;
}

RECT CDockToolBar::FloatRect(POINT topLeft) const
{
    const SIZE size = BarSize(DockSide::Float);
    RECT r{0, 0, size.cx, size.cy};
    ::AdjustWindowRectEx(&r, kFloatStyle, FALSE, kFloatExStyle);
    ::OffsetRect(&r, topLeft.x - r.left, topLeft.y - r.top);
    return r;
}

RECT CDockToolBar::Layout(RECT area)
{
    if (!m_bVisible || m_side == DockSide::Float || !m_hBar)
        return area;
    const RECT strip = StripRect(m_side, area);
    ::MoveWindow(m_hBar, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top,
                 TRUE);
    switch (m_side) {
    case DockSide::Top:
        area.top = strip.bottom;
        break;
    case DockSide::Bottom:
        area.bottom = strip.top;
        break;
    case DockSide::Left:
        area.left = strip.right;
        break;
    case DockSide::Right:
        area.right = strip.left;
        break;
    case DockSide::Float:
        break;
    }
    return area;
}

void CDockToolBar::Show(bool visible)
{
    m_bVisible = visible;
    if (m_side == DockSide::Float)
        ::ShowWindow(m_hFloat, visible ? SW_SHOWNA : SW_HIDE);
    else
        ::ShowWindow(m_hBar, visible ? SW_SHOWNA : SW_HIDE);
    if (m_changed)
        m_changed();
}

void CDockToolBar::Dock(DockSide side)
{
    if (side == DockSide::Float)
        return;
    SetVertical(!horizontal(side));
    if (::GetParent(m_hBar) != m_hFrame) {
        ::SetParent(m_hBar, m_hFrame);
        ::ShowWindow(m_hFloat, SW_HIDE);
    }
    m_side = side;
    const SIZE tb = m_bVertical ? m_sizeColumn : m_sizeRow;
    if (m_bVertical)
        ::MoveWindow(m_hToolBar, Px(kBorder), Px(kGripper), tb.cx, tb.cy, TRUE);
    else
        ::MoveWindow(m_hToolBar, Px(kGripper), Px(kBorder), tb.cx, tb.cy, TRUE);
    ::ShowWindow(m_hBar, m_bVisible ? SW_SHOWNA : SW_HIDE);
    if (m_changed)
        m_changed();
    ::InvalidateRect(m_hBar, nullptr, TRUE);
}

void CDockToolBar::Float(POINT topLeft)
{
    if (!m_hFloat && !CreateFloatWindow())
        return;
    SetVertical(false);
    m_side = DockSide::Float;
    ::SetParent(m_hBar, m_hFloat);
    const SIZE size = BarSize(DockSide::Float);
    ::MoveWindow(m_hBar, 0, 0, size.cx, size.cy, TRUE);
    ::MoveWindow(m_hToolBar, Px(kBorder), Px(kBorder), m_sizeRow.cx, m_sizeRow.cy, TRUE);
    ::ShowWindow(m_hBar, SW_SHOWNA);
    const RECT r = FloatRect(topLeft);
    ::SetWindowPos(m_hFloat, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOACTIVATE | (m_bVisible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    if (m_changed)
        m_changed();
}

bool CDockToolBar::CreateFloatWindow()
{
    m_hFloat = ::CreateWindowExW(kFloatExStyle, kFloatClass, kToolBarCaption, kFloatStyle, 0, 0, 0,
                                 0, m_hFrame, nullptr, ::GetModuleHandleW(nullptr), this);
    return m_hFloat != nullptr;
}

// Which side a drag that ends at this screen point docks on: the nearest edge of the
// frame within reach, else none (the bar floats). The side the bar is on keeps it while
// the pointer stays near, so a small move of the gripper leaves the bar where it is.
DockSide CDockToolBar::SideAt(POINT screen) const
{
    RECT area = DockArea();
    ::MapWindowPoints(m_hFrame, nullptr, reinterpret_cast<POINT*>(&area), 2);
    RECT reach = area;
    ::InflateRect(&reach, Px(kDockZone), Px(kDockZone));
    if (!::PtInRect(&reach, screen))
        return DockSide::Float;
    const DockSide sides[] = {DockSide::Top, DockSide::Bottom, DockSide::Left, DockSide::Right};
    const int distance[] = {std::abs(screen.y - area.top), std::abs(screen.y - area.bottom),
                            std::abs(screen.x - area.left), std::abs(screen.x - area.right)};
    int best = 0;
    for (int k = 0; k < 4; ++k) {
        if (sides[k] == m_side && distance[k] <= Px(kDockZone))
            return m_side;
        if (distance[k] < distance[best])
            best = k;
    }
    return distance[best] <= Px(kDockZone) ? sides[best] : DockSide::Float;
}

void CDockToolBar::BeginTrack(POINT screen, const RECT& dragged)
{
    m_bTracking = true;
    m_bMoved = false;
    m_ptStart = screen;
    m_grab = POINT{screen.x - dragged.left, screen.y - dragged.top};
    ::SetCapture(m_hBar);
}

void CDockToolBar::Track(POINT screen, bool release)
{
    if (!m_bMoved && std::abs(screen.x - m_ptStart.x) <= ::GetSystemMetrics(SM_CXDRAG) &&
        std::abs(screen.y - m_ptStart.y) <= ::GetSystemMetrics(SM_CYDRAG)) {
        // A click, not a drag: the bar stays.
        if (release)
            EndTrack();
        return;
    }
    m_bMoved = true;
    m_trackSide = SideAt(screen);
    if (m_trackSide == DockSide::Float) {
        const RECT shape = FloatRect(POINT{0, 0});
        const POINT grab{std::clamp(m_grab.x, 0L, shape.right - shape.left - 1),
                         std::clamp(m_grab.y, 0L, shape.bottom - shape.top - 1)};
        m_trackRect = FloatRect(POINT{screen.x - grab.x, screen.y - grab.y});
    } else {
        m_trackRect = StripRect(m_trackSide, DockArea());
        ::MapWindowPoints(m_hFrame, nullptr, reinterpret_cast<POINT*>(&m_trackRect), 2);
    }
    if (!release) {
        ShowOutline(m_trackRect);
        return;
    }
    const DockSide side = m_trackSide;
    const POINT topLeft{m_trackRect.left, m_trackRect.top};
    EndTrack();
    if (side == DockSide::Float)
        Float(topLeft);
    else
        Dock(side);
}

void CDockToolBar::EndTrack()
{
    if (!m_bTracking)
        return;
    m_bTracking = false;
    if (m_hOutline)
        ::ShowWindow(m_hOutline, SW_HIDE);
    if (::GetCapture() == m_hBar)
        ::ReleaseCapture();
}

// A hollow frame window: it shows over the frame and the desktop alike and leaves nothing
// behind when it goes.
void CDockToolBar::ShowOutline(const RECT& r)
{
    if (!m_hOutline)
        return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    win::UniqueRegion outer(::CreateRectRgn(0, 0, w, h));
    const win::UniqueRegion inner(
        ::CreateRectRgn(Px(kOutline), Px(kOutline), w - Px(kOutline), h - Px(kOutline)));
    ::CombineRgn(outer.get(), outer.get(), inner.get(), RGN_DIFF);
    // The window owns its region from here on.
    if (::SetWindowRgn(m_hOutline, outer.get(), FALSE))
        outer.release();
    ::SetWindowPos(m_hOutline, HWND_TOPMOST, r.left, r.top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(m_hOutline, nullptr, TRUE);
}

LRESULT CDockToolBar::OnBarMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto screenPoint = [&] {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hBar, &p);
        return p;
    };
    switch (msg) {
    case WM_NCDESTROY:
        // The toolbar control, a child, has gone before its parent.
        m_hToolBar = nullptr;
        return ::DefWindowProcW(m_hBar, msg, wParam, lParam);
    case WM_PAINT:
        OnPaintBar();
        return 0;
    case WM_LBUTTONDOWN: {
        RECT r;
        ::GetWindowRect(m_side == DockSide::Float ? m_hFloat : m_hBar, &r);
        BeginTrack(screenPoint(), r);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        if (m_side != DockSide::Float)
            Dock(DockSide::Top);
        return 0;
    case WM_MOUSEMOVE:
        if (m_bTracking)
            Track(screenPoint(), false);
        return 0;
    case WM_LBUTTONUP:
        if (m_bTracking)
            Track(screenPoint(), true);
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the drag is off and the bar stays.
        if (reinterpret_cast<HWND>(lParam) != m_hBar)
            EndTrack();
        return 0;
    default:
        return ::DefWindowProcW(m_hBar, msg, wParam, lParam);
    }
}

LRESULT CDockToolBar::OnFloatMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MOUSEACTIVATE:
        // The keys stay with the frame's views; the floating bar is only clicked.
        return MA_NOACTIVATE;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) {
            // The caption drags the bar as the gripper does, so it can dock again.
            RECT r;
            ::GetWindowRect(m_hFloat, &r);
            BeginTrack(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, r);
            return 0;
        }
        break;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION) {
            Dock(DockSide::Top);
            return 0;
        }
        break;
    case WM_CLOSE:
        // Closing hides the bar; the view command brings it back where it was.
        Show(false);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(m_hFloat, msg, wParam, lParam);
}

void CDockToolBar::OnPaintBar()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hBar, &ps);
    if (m_side != DockSide::Float) {
        RECT client;
        ::GetClientRect(m_hBar, &client);
        // Two raised ridges across the leading edge, as a grip to take the bar by.
        for (int k = 0; k < 2; ++k) {
            RECT grip = m_bVertical ? RECT{client.left + Px(kBorder), Px(2 + 3 * k),
                                           client.right - Px(kBorder), Px(5 + 3 * k)}
                                    : RECT{Px(2 + 3 * k), client.top + Px(kBorder), Px(5 + 3 * k),
                                           client.bottom - Px(kBorder)};
            ::DrawEdge(dc, &grip, BDR_RAISEDINNER, BF_RECT);
        }
    }
    ::EndPaint(m_hBar, &ps);
}
