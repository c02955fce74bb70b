// The toolbar docked on each side of the frame, floating in its own window, hidden and
// shown again: dragged with the mouse, the room the panes get, commands, tooltips and
// prompts from wherever the bar is.
#include "WindowFixture.h"

using namespace testsupport;

// Rectangles compared and printed by the checks below (found beside RECT, in the global
// namespace).
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

const char* sideName(DockSide side)
{
    switch (side) {
    case DockSide::Top:
        return "top";
    case DockSide::Bottom:
        return "bottom";
    case DockSide::Left:
        return "left";
    case DockSide::Right:
        return "right";
    case DockSide::Float:
        return "floating";
    }
    return "?";
}

// Screen coordinates, as the mouse and the windows' rectangles give them.
POINT screenPoint(HWND window, POINT client)
{
    ::ClientToScreen(window, &client);
    return client;
}

RECT screenRect(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

class ToolBarDockTest : public WindowFixture
{
protected:
    void open()
    {
        bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
        openWindow();
        ::SetForegroundWindow(frame->Hwnd());
        pump();
    }

    CDockToolBar& dock() { return frame->ToolBarDock(); }

    // A window's rectangle in the frame's client coordinates.
    RECT rectOf(HWND window)
    {
        RECT r = screenRect(window);
        ::MapWindowPoints(nullptr, frame->Hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // The frame's client area above the status bar, where the toolbar and the panes go.
    RECT area()
    {
        RECT r;
        ::GetClientRect(frame->Hwnd(), &r);
        if (::IsWindowVisible(frame->StatusBar()))
            r.bottom = rectOf(frame->StatusBar()).top;
        return r;
    }

    RECT splitter() { return rectOf(frame->Splitter()); }

    bool checked()
    {
        HMENU other = ::GetSubMenu(::GetMenu(frame->Hwnd()), 3);
        ::SendMessageW(frame->Hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(other), 3);
        return (::GetMenuState(other, ID_VIEW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }

    // A point of the gripper, in screen coordinates: the leading edge of a docked bar.
    POINT gripper()
    {
        const RECT bar = screenRect(dock().Bar());
        const bool vertical = dock().Side() == DockSide::Left || dock().Side() == DockSide::Right;
        return vertical ? POINT{(bar.left + bar.right) / 2, bar.top + 4}
                        : POINT{bar.left + 4, (bar.top + bar.bottom) / 2};
    }

    // A point of the floating window's caption.
    POINT caption()
    {
        const RECT r = screenRect(dock().FloatWindow());
        return POINT{r.left + 30, r.top + ::GetSystemMetrics(SM_CYFRAME) +
                                      ::GetSystemMetrics(SM_CYSMCAPTION) / 2};
    }

    void moveTo(POINT screen, DWORD buttons = 0)
    {
        mouseTo(::GetDesktopWindow(), screen, buttons);
        pump();
        ::Sleep(10);
        pump();
    }

    // Takes hold at `from` and moves the pointer to `to` in steps, the button still down.
    // A press soon after the last one near it would make a double click.
    void dragTo(POINT from, POINT to)
    {
        waitPastDoubleClick();
        moveTo(from);
        moveTo(from, MOUSEEVENTF_LEFTDOWN);
        m_lastPress = ::GetTickCount();
        for (int step = 1; step <= 8; ++step)
            moveTo(POINT{from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8});
    }

    void release(POINT at)
    {
        moveTo(at, MOUSEEVENTF_LEFTUP);
        pumpUntil([&] { return !dock().IsTracking(); }, 5);
    }

    void waitPastDoubleClick()
    {
        const DWORD since = ::GetTickCount() - m_lastPress;
        if (since <= ::GetDoubleClickTime())
            ::Sleep(::GetDoubleClickTime() - since + 50);
    }

    void doubleClick(POINT at)
    {
        waitPastDoubleClick();
        moveTo(at);
        for (int k = 0; k < 2; ++k) {
            moveTo(at, MOUSEEVENTF_LEFTDOWN);
            moveTo(at, MOUSEEVENTF_LEFTUP);
        }
        m_lastPress = ::GetTickCount();
    }

    // The screen rectangle of a button, by command.
    RECT buttonRect(int id)
    {
        RECT r{};
        ::SendMessageW(frame->ToolBar(), TB_GETRECT, id, reinterpret_cast<LPARAM>(&r));
        ::MapWindowPoints(frame->ToolBar(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    POINT middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // The tooltip of a button as the toolbar's own tooltip control gets it.
    std::wstring tooltip(int id)
    {
        HWND tips = reinterpret_cast<HWND>(::SendMessageW(frame->ToolBar(), TB_GETTOOLTIPS, 0, 0));
        wchar_t text[128] = L"";
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = frame->ToolBar();
        info.uId = static_cast<UINT_PTR>(id);
        info.lpszText = text;
        ::SendMessageW(tips, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
        return text;
    }

    // Wherever the bar is, its buttons have their tooltips, show their prompts while the
    // pointer rests on them, and lie wholly within the bar.
    void expectButtonsWork()
    {
        EXPECT_EQ(tooltip(ID_CHECK_START), L"チェック開始");
        EXPECT_EQ(tooltip(ID_SETTING), L"設定");
        moveTo(middle(buttonRect(ID_DELETE_NG)));
        EXPECT_TRUE(
            pumpUntil([&] { return frame->PaneText(0) == L"NGになったプロクシを削除します"; }, 5))
            << "message pane: " << platform::Utf8FromWide(frame->PaneText(0));
        RECT bar = screenRect(dock().Bar());
        for (int id : {ID_CHECK_START, ID_APP_ABOUT}) {
            RECT inside;
            const RECT button = buttonRect(id);
            ::IntersectRect(&inside, &button, &bar);
            EXPECT_TRUE(inside == button) << id << " " << button << " outside " << bar;
        }
        // The pointer goes back to the tree, away from the buttons.
        moveTo(screenPoint(treeWnd(), POINT{40, 200}));
    }

    // A bar docked on `side` spans that edge of the area; the splitter and its views take
    // the rest and nothing more.
    void expectDocked(DockSide side)
    {
        ASSERT_EQ(sideName(dock().Side()), std::string(sideName(side)));
        EXPECT_TRUE(::IsWindowVisible(frame->ToolBar()));
        EXPECT_EQ(::GetParent(dock().Bar()), frame->Hwnd());
        if (dock().FloatWindow()) {
            EXPECT_FALSE(::IsWindowVisible(dock().FloatWindow()));
        }
        const RECT a = area();
        const RECT bar = rectOf(dock().Bar());
        RECT panes = a;
        const bool vertical = side == DockSide::Left || side == DockSide::Right;
        if (vertical) {
            EXPECT_EQ(bar.top, a.top);
            EXPECT_EQ(bar.bottom, a.bottom);
            EXPECT_LT(bar.right - bar.left, 60);
        } else {
            EXPECT_EQ(bar.left, a.left);
            EXPECT_EQ(bar.right, a.right);
            EXPECT_LT(bar.bottom - bar.top, 60);
        }
        switch (side) {
        case DockSide::Top:
            EXPECT_EQ(bar.top, a.top);
            panes.top = bar.bottom;
            break;
        case DockSide::Bottom:
            EXPECT_EQ(bar.bottom, a.bottom);
            panes.bottom = bar.top;
            break;
        case DockSide::Left:
            EXPECT_EQ(bar.left, a.left);
            panes.left = bar.right;
            break;
        case DockSide::Right:
            EXPECT_EQ(bar.right, a.right);
            panes.right = bar.left;
            break;
        case DockSide::Float:
            break;
        }
        EXPECT_EQ(splitter(), panes);
        const RECT treeRect = rectOf(treeWnd());
        const RECT resultRect = rectOf(result().Hwnd());
        EXPECT_EQ(treeRect.left, panes.left);
        EXPECT_EQ(treeRect.top, panes.top);
        EXPECT_EQ(treeRect.bottom, panes.bottom);
        EXPECT_EQ(resultRect.right, panes.right);
        EXPECT_EQ(resultRect.bottom, panes.bottom);
        // On a side the buttons stand one under the other, else side by side.
        const RECT first = buttonRect(ID_CHECK_START), second = buttonRect(ID_DELETE_NG);
        if (vertical) {
            EXPECT_EQ(first.left, second.left);
            EXPECT_GE(second.top, first.bottom);
        } else {
            EXPECT_EQ(first.top, second.top);
            EXPECT_GE(second.left, first.right);
        }
    }

    DWORD m_lastPress = ::GetTickCount() - 10000;

    void expectFloating()
    {
        ASSERT_EQ(sideName(dock().Side()), std::string("floating"));
        HWND floating = dock().FloatWindow();
        ASSERT_NE(floating, nullptr);
        EXPECT_TRUE(::IsWindowVisible(floating));
        EXPECT_TRUE(::IsWindowVisible(frame->ToolBar()));
        EXPECT_TRUE(::IsChild(floating, frame->ToolBar()));
        EXPECT_EQ(::GetWindow(floating, GW_OWNER), frame->Hwnd());
        EXPECT_TRUE(::GetWindowLongW(floating, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        EXPECT_EQ(::GetWindowLongW(floating, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
        wchar_t text[64] = L"";
        ::GetWindowTextW(floating, text, 64);
        EXPECT_STREQ(text, L"ﾂｰﾙ ﾊﾞｰ");
        // The panes have the whole area; the buttons stand in one row.
        EXPECT_EQ(splitter(), area());
        const RECT first = buttonRect(ID_CHECK_START), second = buttonRect(ID_DELETE_NG);
        EXPECT_EQ(first.top, second.top);
        EXPECT_GE(second.left, first.right);
        RECT client;
        ::GetClientRect(floating, &client);
        EXPECT_LT(client.bottom, 60);
    }
};

TEST_F(ToolBarDockTest, DraggingTheGripperDocksOnEachSide)
{
    open();
    const std::string settings = ReadFileBytes(dir.file("Quorvantelix.ini"));
    struct Row
    {
        const char* name;
        // Where the drag ends, as a fraction of the area and an offset from its edge.
        double fx, fy;
        int dx, dy;
        DockSide side;
    };
    // Each drag starts from where the one before has left the bar.
    const Row rows[] = {
        {"a click on the gripper", -1, -1, 0, 0, DockSide::Top},
        {"to the left edge", 0, 0.5, 10, 0, DockSide::Left},
        {"a small move stays on the side", -1, -1, 10, 6, DockSide::Left},
        {"to the bottom edge", 0.5, 1, 0, -10, DockSide::Bottom},
        {"to the right edge", 1, 0.5, -10, 0, DockSide::Right},
        {"just outside the right edge", 1, 0.6, 15, 0, DockSide::Right},
        {"to the top edge, over the menu", 0.6, 0, 0, -12, DockSide::Top},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const POINT from = gripper();
        const DockSide before = dock().Side();
        const RECT a = area();
        POINT to =
            row.fx < 0
                ? POINT{from.x + row.dx, from.y + row.dy}
                : screenPoint(
                      frame->Hwnd(),
                      POINT{a.left + static_cast<LONG>((a.right - a.left) * row.fx) + row.dx,
                            a.top + static_cast<LONG>((a.bottom - a.top) * row.fy) + row.dy});
        dragTo(from, to);
        ASSERT_TRUE(dock().IsTracking());
        if (row.fx >= 0) {
            // While the button is down an outline shows the strip the bar would take.
            ASSERT_TRUE(::IsWindowVisible(dock().Outline()));
            RECT outline = rectOf(dock().Outline());
            const bool vertical = row.side == DockSide::Left || row.side == DockSide::Right;
            EXPECT_EQ(vertical ? outline.top : outline.left, vertical ? a.top : a.left);
            EXPECT_EQ(vertical ? outline.bottom : outline.right, vertical ? a.bottom : a.right);
            // The bar itself moves only when the button is let go.
            EXPECT_EQ(sideName(dock().Side()), std::string(sideName(before)));
        }
        release(to);
        EXPECT_FALSE(::IsWindowVisible(dock().Outline()));
        EXPECT_EQ(::GetCapture(), nullptr);
        expectDocked(row.side);
        expectButtonsWork();
        EXPECT_TRUE(checked());
    }
    // Nothing of the bar's place is kept: the next window starts with it at the top.
    dock().Dock(DockSide::Left);
    frame.reset();
    pump();
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")), settings);
    openWindow();
    expectDocked(DockSide::Top);
}

TEST_F(ToolBarDockTest, DraggedAwayFromTheEdgesItFloatsAndStillCommands)
{
    open();
    const RECT a = area();
    const POINT to =
        screenPoint(frame->Hwnd(), POINT{(a.left + a.right) / 2, (a.top + a.bottom) / 2});
    dragTo(gripper(), to);
    ASSERT_TRUE(::IsWindowVisible(dock().Outline()));
    // The outline has the floating window's shape, not a strip along an edge.
    const RECT outline = rectOf(dock().Outline());
    EXPECT_LT(outline.right - outline.left, a.right - a.left);
    EXPECT_LT(outline.bottom - outline.top, 80);
    EXPECT_EQ(sideName(dock().Side()), std::string("top"));
    release(to);
    expectFloating();
    EXPECT_FALSE(::IsWindowVisible(dock().Outline()));
    // It floats where it was let go.
    const RECT floating = screenRect(dock().FloatWindow());
    EXPECT_TRUE(::PtInRect(&floating, to)) << floating;
    expectButtonsWork();

    // A click on a button there runs its command in the frame, and the keys stay with the
    // frame's views.
    int shown = 0;
    {
        auto replaced = CMainFrame::s_runDialog.Replace([&](HWND, int id) {
            shown = id;
            return static_cast<INT_PTR>(IDOK);
        });
        const POINT about = middle(buttonRect(ID_APP_ABOUT));
        moveTo(about);
        moveTo(about, MOUSEEVENTF_LEFTDOWN);
        moveTo(about, MOUSEEVENTF_LEFTUP);
        EXPECT_TRUE(pumpUntil([&] { return shown != 0; }, 5));
    }
    EXPECT_EQ(shown, IDD_ABOUTBOX);
    EXPECT_EQ(::GetActiveWindow(), frame->Hwnd());
    EXPECT_EQ(::GetFocus(), treeWnd());
    // A disabled command greys its button there too.
    doc->BeginTestFileCheck();
    pump();
    EXPECT_FALSE(toolbarEnabled(ID_DELETE_NG));
    doc->EndCheck();
    pump();

    // Its caption drags it as the gripper does: to the left edge, and it docks there.
    const POINT left = screenPoint(frame->Hwnd(), POINT{a.left + 8, (a.top + a.bottom) / 2});
    dragTo(caption(), left);
    release(left);
    expectDocked(DockSide::Left);
    expectButtonsWork();
}

TEST_F(ToolBarDockTest, DoubleClickDocksItAtTheTop)
{
    open();
    struct Row
    {
        const char* name;
        std::function<void()> place;
        std::function<POINT()> where;
    };
    const Row rows[] = {
        {"the gripper of a bar on the left", [&] { dock().Dock(DockSide::Left); },
         [&] { return gripper(); }},
        {"the gripper of a bar at the bottom", [&] { dock().Dock(DockSide::Bottom); },
         [&] { return gripper(); }},
        {"the caption of the floating window",
         [&] {
             dock().Float(screenPoint(frame->Hwnd(), POINT{200, 200}));
         },
         [&] { return caption(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.place();
        pump();
        ASSERT_NE(sideName(dock().Side()), std::string("top"));
        doubleClick(row.where());
        EXPECT_TRUE(pumpUntil([&] { return dock().Side() == DockSide::Top; }, 5));
        expectDocked(DockSide::Top);
    }
}

TEST_F(ToolBarDockTest, HiddenAndShownWhereverItIs)
{
    open();
    struct Row
    {
        const char* name;
        DockSide side;
        bool statusBar;
    };
    const Row rows[] = {
        {"top", DockSide::Top, true},
        {"left", DockSide::Left, true},
        {"right", DockSide::Right, true},
        {"bottom", DockSide::Bottom, true},
        {"bottom, the status bar hidden", DockSide::Bottom, false},
        {"left, the status bar hidden", DockSide::Left, false},
        {"floating", DockSide::Float, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (::IsWindowVisible(frame->StatusBar()) != row.statusBar)
            command(ID_VIEW_STATUS_BAR);
        if (row.side == DockSide::Float)
            dock().Float(screenPoint(frame->Hwnd(), POINT{150, 150}));
        else
            dock().Dock(row.side);
        pump();
        if (row.side == DockSide::Float)
            expectFloating();
        else
            expectDocked(row.side);
        const RECT placed =
            screenRect(row.side == DockSide::Float ? dock().FloatWindow() : dock().Bar());
        const RECT panes = splitter();
        EXPECT_TRUE(checked());

        command(ID_VIEW_TOOLBAR);
        EXPECT_FALSE(::IsWindowVisible(frame->ToolBar()));
        if (dock().FloatWindow()) {
            EXPECT_FALSE(::IsWindowVisible(dock().FloatWindow()));
        }
        EXPECT_FALSE(checked());
        EXPECT_EQ(splitter(), area());

        command(ID_VIEW_TOOLBAR);
        EXPECT_TRUE(checked());
        EXPECT_TRUE(screenRect(row.side == DockSide::Float ? dock().FloatWindow() : dock().Bar()) ==
                    placed);
        EXPECT_EQ(splitter(), panes);
        if (row.side == DockSide::Float)
            expectFloating();
        else
            expectDocked(row.side);
    }

    // Closing the floating window by its close box hides the bar; the command brings it
    // back where it was. The press and the release come at once: the close box follows
    // the button in a loop of its own until it is let go.
    const RECT placed = screenRect(dock().FloatWindow());
    const POINT closeBox{placed.right - ::GetSystemMetrics(SM_CXFRAME) -
                             ::GetSystemMetrics(SM_CXSMSIZE) / 2,
                         caption().y};
    ASSERT_EQ(
        ::SendMessageW(dock().FloatWindow(), WM_NCHITTEST, 0, MAKELPARAM(closeBox.x, closeBox.y)),
        HTCLOSE);
    waitPastDoubleClick();
    moveTo(closeBox);
    INPUT click[2] = {mouseInput(closeBox, MOUSEEVENTF_LEFTDOWN),
                      mouseInput(closeBox, MOUSEEVENTF_LEFTUP)};
    ::SendInput(2, click, sizeof(INPUT));
    EXPECT_TRUE(pumpUntil([&] { return !dock().IsVisible(); }, 5));
    EXPECT_FALSE(::IsWindowVisible(dock().FloatWindow()));
    EXPECT_FALSE(checked());
    EXPECT_EQ(splitter(), area());
    command(ID_VIEW_TOOLBAR);
    EXPECT_TRUE(checked());
    expectFloating();
    EXPECT_TRUE(screenRect(dock().FloatWindow()) == placed);
}

} // namespace
