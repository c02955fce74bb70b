#pragma once

#include <windows.h>

#include <commctrl.h>
#include <functional>
#include <vector>

// Where the toolbar is: along one edge of the frame, or in a small window of its own.
enum class DockSide { Top, Bottom, Left, Right, Float };

// The frame's toolbar with a gripper at its leading edge. Dragging the gripper (or the
// caption of the floating window) shows an outline of where the bar would go; released
// near an edge of the frame it docks there, elsewhere it floats in a tool window owned by
// the frame. A double click on the gripper or on that caption docks it at the top again.
//
// The bar window (gripper and toolbar control) is the one window that moves: a child of
// the frame while docked, of the floating window while floating. The toolbar control
// sends its commands and notifications (tooltips, hot item) to the frame wherever it is.
class CDockToolBar
{
public:
    CDockToolBar() = default;
    ~CDockToolBar();
    CDockToolBar(const CDockToolBar&) = delete;
    CDockToolBar& operator=(const CDockToolBar&) = delete;

    // Makes the bar docked at the top of `frame` with these buttons; false when it fails.
    // `changed` is called whenever the frame has to lay its windows out again.
    bool Create(HWND frame, int id, HIMAGELIST images, UINT dpi,
                const std::vector<TBBUTTON>& buttons, std::function<void()> changed);
    // New pictures for another DPI (the caller keeps them); the bar is measured and placed
    // again where it is.
    void SetImages(HIMAGELIST images, UINT dpi);

    HWND ToolBar() const { return m_hToolBar; }
    HWND Bar() const { return m_hBar; }
    // The floating window; null until the bar has first floated.
    HWND FloatWindow() const { return m_hFloat; }
    DockSide Side() const { return m_side; }
    bool IsVisible() const { return m_bVisible; }
    bool IsTracking() const { return m_bTracking; }
    // The tracking outline while a drag is on (a popup, so that it shows over every window).
    HWND Outline() const { return m_hOutline; }

    void Show(bool visible);
    void Dock(DockSide side);
    // Floats the bar with the floating window's top-left corner at this screen point.
    void Float(POINT topLeft);

    // Places a docked, visible bar along its side of `area` (frame client coordinates,
    // the status bar already taken off) and returns what it leaves for the panes.
    RECT Layout(RECT area);

private:
    LRESULT OnBarMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnFloatMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnPaintBar();
    void SetVertical(bool vertical);
    void MeasureButtons();
    void UseImages(HIMAGELIST images);
    int Px(int pixelsAt96) const { return ::MulDiv(pixelsAt96, static_cast<int>(m_dpi), 96); }
    SIZE BarSize(DockSide side) const;
    RECT DockArea() const;
    RECT StripRect(DockSide side, const RECT& area) const;
    RECT FloatRect(POINT topLeft) const;
    DockSide SideAt(POINT screen) const;
    void BeginTrack(POINT screen, const RECT& dragged);
    void Track(POINT screen, bool release);
    void EndTrack();
    void ShowOutline(const RECT& screen);
    bool CreateFloatWindow();

    HWND m_hFrame = nullptr;
    HWND m_hBar = nullptr;
    HWND m_hToolBar = nullptr;
    HWND m_hFloat = nullptr;
    HWND m_hOutline = nullptr;
    std::function<void()> m_changed;
    std::vector<TBBUTTON> m_buttons;
    UINT m_dpi = 96;
    DockSide m_side = DockSide::Top;
    bool m_bVisible = true;
    bool m_bVertical = false;
    // The toolbar control's size in one row and in one column.
    SIZE m_sizeRow{};
    SIZE m_sizeColumn{};

    bool m_bTracking = false;
    bool m_bMoved = false;
    POINT m_ptStart{};
    POINT m_grab{};
    DockSide m_trackSide = DockSide::Top;
    RECT m_trackRect{};
};
