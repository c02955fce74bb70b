/*
 * Runs the main window: a toolbar, a status bar and a splitter window that holds the tree and the
 * result view. Create makes the frame, and WM_CREATE builds everything inside it before Create
 * returns. Commands from menu, keys and toolbar meet in OnCommand, which passes them to
 * m_commands, while the panes' notifications reach the frame through the splitter. Space is given
 * out from the outside in: RecalcLayout places the status bar, toolbar and splitter, then
 * LayoutPanes divides the splitter's area at m_nSplit. Enabled states are asked of the document,
 * for the buttons on idle and for a menu as it opens.
 */
#include "win32/MainFrame.h"

#include "document/Commands.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "win32/Dpi.h"
#include "win32/ProxyTreeView.h"
#include "win32/ResultView.h"
#include "win32/Texts.h"
#include "win32/WinText.h"
#include "win32/WindowProc.h"
#include "win32/resource.h"
#include "win32/settings/SettingDialog.h"

#include <commdlg.h>
#include <cstring>
#include <vector>
#include <windowsx.h>

namespace {

// A dialog stands in the middle of the window it belongs to, as dialogs of a frame do.
void centerOnOwner(HWND dlg)
{
    HWND owner = ::GetWindow(dlg, GW_OWNER);
    RECT o, d;
    // Without an owner, or when either rectangle cannot be read, the dialog stays where the system
    // put it.
    if (!owner || !::GetWindowRect(owner, &o) || !::GetWindowRect(dlg, &d))
        return;
    // Example: an owner at left 100 and 800 wide with a dialog 300 wide gives 100 + (800 - 300) /
    // 2 = 350.
    const int w = d.right - d.left, h = d.bottom - d.top;
    ::SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - w) / 2,
                   o.top + (o.bottom - o.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

platform::Seam<INT_PTR(HWND, int)> CMainFrame::s_runDialog([](HWND owner, int templateId) {
    // One dialog procedure serves each template whose only job is to be read and closed. The id of
    // the closing button becomes the result.
    return ::DialogBoxParamW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner,
        [](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                centerOnOwner(dlg);
                return TRUE;
            }
            // Esc and the caption's close box arrive as IDCANCEL too, so this one test covers
            // every usual way out.
            if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                ::EndDialog(dlg, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        },
        0);
});

platform::Seam<bool(HWND)> CMainFrame::s_openFileName([](HWND owner) {
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    return ::GetOpenFileNameW(&ofn) != FALSE;
});

namespace {

constexpr wchar_t kFrameClass[] = L"QuorvantelixFrame";
constexpr wchar_t kSplitterClass[] = L"QuorvantelixSplitter";
// Lengths in pixels at 96 dpi: the frame's first size, where the splitter starts, its bar,
// and how near an edge it may go.
constexpr int kFrameWidth = 760;
constexpr int kFrameHeight = 540;
constexpr int kSplitAt = 300;
constexpr int kSplitterBar = 5;
constexpr int kSplitMargin = 20;
// The colour of the toolbar strip that stands for no colour.
constexpr COLORREF kMaskColour = RGB(128, 0, 0);
constexpr UINT_PTR kIndicatorTimer = 1;
// Status-bar panes after the message pane: the server's state, then the lock keys.
constexpr int kPaneIds[] = {ID_INDICATOR_SERVER, ID_INDICATOR_KANA, ID_INDICATOR_CAPS,
                            ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
// Same order as kPaneIds from its second entry on; UpdateIndicators pairs key k with kPaneIds[k +
// 1], so the two lists must change together.
constexpr int kLockKeys[] = {VK_KANA, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

// Whether a bar is switched on, also while the frame itself is not shown yet.
bool shown(HWND bar) { return (::GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) != 0; }

int textWidth(HWND hWnd, HFONT font, const std::wstring& text)
{
    win::WindowDC dc(hWnd);
    // A fresh DC holds the system font, so measuring without this would give widths for the wrong
    // letters. Declared after `dc`, it puts the old font back before the DC is released; a null
    // font leaves the DC's own.
    win::ScopedSelect selected(dc.get(), font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

} // namespace

CMainFrame::CMainFrame(CQuorvantelixDoc& doc)
    : m_doc(doc), m_commands(std::make_unique<CWindowCommands>(doc, *this))
{
}

// The order matters. With m_commands gone first, messages that arrive during the teardown find it
// null and do nothing. The views leave the document before their windows go, so no update reaches
// them afterwards. The view objects themselves go last, because OnNotify may still hand the tree
// notifications while the window is being destroyed.
CMainFrame::~CMainFrame()
{
    m_commands.reset();
    if (m_pTree)
        m_doc.RemoveView(m_pTree.get());
    if (m_pResult)
        m_doc.RemoveView(m_pResult.get());
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    m_pTree.reset();
    m_pResult.reset();
}

bool CMainFrame::Create()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Runs once for the process, as both window classes are shared by every frame. A failure is
    // remembered too, so a later Create returns false without trying again.
    static const bool registered = [instance] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // OnCreate already uses m_hWnd as the parent of its children, so the window procedure has
        // to fill that member before CreateWindowExW returns.
        wc.lpfnWndProc = win::WindowProc<&CMainFrame::OnMessage, &CMainFrame::m_hWnd>;
        wc.hInstance = instance;
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
        wc.hIconSm = static_cast<HICON>(
            ::LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0));
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // A class background given as a system colour is the colour's index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kFrameClass;
        WNDCLASSW split{};
        split.lpfnWndProc = win::WindowProc<&CMainFrame::OnSplitterMessage>;
        split.hInstance = instance;
        split.hCursor = ::LoadCursorW(nullptr, IDC_SIZEWE);
        split.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        split.lpszClassName = kSplitterClass;
        return ::RegisterClassExW(&wc) != 0 && ::RegisterClassW(&split) != 0;
    }();
    if (!registered)
        return false;
    // Made for the system's DPI; a window that opens on a screen of another gets a
    // WM_DPICHANGED at once and is drawn again for it.
    m_dpi = win::SystemDpi();
    m_nSplit = win::Scale(kSplitAt, m_dpi);
    m_font = win::MessageFont(m_dpi);
    m_accel.reset(::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME)));
    HMENU menu = ::LoadMenuW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    // The caption is the program's name alone, whatever the document does.
    m_hWnd = ::CreateWindowExW(0, kFrameClass, wintext::LoadResString(AFX_IDS_APP_TITLE).c_str(),
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                               win::Scale(kFrameWidth, m_dpi), win::Scale(kFrameHeight, m_dpi),
                               nullptr, menu, instance, this);
    if (!m_hWnd) {
        if (menu)
            ::DestroyMenu(menu);
        return false;
    }
    // Does nothing when WM_DPICHANGED has already brought m_dpi into line. Otherwise the top-left
    // corner stays and the size grows by the ratio: 760 wide at 96 dpi becomes 1140 at 144.
    if (const UINT dpi = win::DpiOf(m_hWnd); dpi != m_dpi) {
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        r.right =
            r.left + ::MulDiv(r.right - r.left, static_cast<int>(dpi), static_cast<int>(m_dpi));
        r.bottom =
            r.top + ::MulDiv(r.bottom - r.top, static_cast<int>(dpi), static_cast<int>(m_dpi));
        OnDpiChanged(dpi, r);
    }
    return true;
}

void CMainFrame::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    // A repeated message for the same DPI must not scale m_nSplit a second time.
    if (dpi == 0 || dpi == m_dpi)
        return;
    const UINT old = m_dpi;
    m_dpi = dpi;
    // The new font and pictures first, the old ones go once nothing uses them.
    win::UniqueFont font = win::MessageFont(dpi);
    win::UniqueImageList tools = win::ScaledImages(dpi, {IDR_MAINFRAME}, kMaskColour);
    // When the new font or the new pictures could not be made, the old ones stay in use, which is
    // why each is tested on its own here and below.
    if (font) {
        for (HWND w : {m_hStatusBar, m_pTree ? m_pTree->Hwnd() : nullptr})
            if (w)
                ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
        if (m_pResult)
            m_pResult->SetFont(font.get());
    }
    if (tools)
        m_toolBar.SetImages(tools.get(), dpi);
    if (m_pTree)
        m_pTree->SetDpi(dpi);
    if (m_pResult)
        m_pResult->SetDpi(dpi);
    if (font)
        m_font = std::move(font);
    if (tools)
        m_toolImages = std::move(tools);
    // Scaled from its present value and not from kSplitAt, so a position the user dragged to is
    // kept: 400 at 96 dpi becomes 600 at 144.
    m_nSplit = ::MulDiv(m_nSplit, static_cast<int>(dpi), static_cast<int>(old));
    ::SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Both are called outright, because the moved window may keep its size and then sends no
    // WM_SIZE, while the bars' heights and the splitter's thickness have changed all the same.
    RecalcLayout();
    LayoutPanes();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CMainFrame::OnMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        return OnCreate();
    case WM_SIZE:
        RecalcLayout();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_INITMENUPOPUP:
        // A nonzero high word means the window menu, whose items the system enables itself.
        if (!HIWORD(lParam))
            OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_MENUSELECT:
        OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
        return 0;
    case WM_SETFOCUS:
        // Keys go to the tree: it is the view every command reaches first.
        if (m_pTree && m_pTree->Hwnd())
            ::SetFocus(m_pTree->Hwnd());
        return 0;
    case WM_TIMER:
        if (wParam == kIndicatorTimer)
            UpdateIndicators();
        return 0;
    case WM_DPICHANGED:
        // The low and high words carry the same DPI. The rectangle is the place the system
        // suggests for the window at that DPI.
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    // Must not reach DefWindowProcW, which would destroy the window without asking the document.
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        if (m_bQuitOnDestroy)
            ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
    }
}

// Builds the children from inside WM_CREATE. A return of -1 makes the system drop the window, so
// CreateWindowExW gives null and Create returns false.
int CMainFrame::OnCreate()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    m_toolImages = win::ScaledImages(m_dpi, {IDR_MAINFRAME}, kMaskColour);
    if (!m_toolImages)
        return -1;
    std::vector<TBBUTTON> buttons;
    // Counts only real buttons, as a separator has no picture in the strip: for the ids 7, 0, 9
    // the buttons take pictures 0 and 1.
    int image = 0;
    for (int id : ToolBarButtons()) {
        TBBUTTON b{};
        if (id == 0) {
            b.fsStyle = BTNS_SEP;
        } else {
            b.iBitmap = image++;
            b.idCommand = id;
            b.fsState = TBSTATE_ENABLED;
            b.fsStyle = BTNS_BUTTON;
        }
        buttons.push_back(b);
    }
    // The callback lays the frame out again whenever the bar changes the space it takes, so the
    // toolbar calls below need no RecalcLayout of their own.
    if (buttons.empty() || !m_toolBar.Create(m_hWnd, AFX_IDW_TOOLBAR, m_toolImages.get(), m_dpi,
                                             buttons, [this] { RecalcLayout(); }))
        return -1;
    m_hToolBar = m_toolBar.ToolBar();

    m_hStatusBar = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0, 0,
        0, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(AFX_IDW_STATUS_BAR)), instance,
        nullptr);
    if (!m_hStatusBar)
        return -1;
    if (m_font)
        ::SendMessageW(m_hStatusBar, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    // Has to come before the texts: it divides the status bar into its panes, and the server pane
    // does not exist until then. There is no splitter yet, so that step is left out, and the
    // second call further down places it.
    RecalcLayout();
    SetMessageText(wintext::LoadResString(AFX_IDS_IDLEMESSAGE));
    SetServerPane(wintext::LoadResString(ID_INDICATOR_SERVER));

    if (!OnCreateClient())
        return -1;
    RecalcLayout();
    // The lock keys may change in any program; look again now and then.
    ::SetTimer(m_hWnd, kIndicatorTimer, 300, nullptr);
    return 0;
}

bool CMainFrame::OnCreateClient()
{
    // Parent of both panes, so their notifications arrive at OnSplitterMessage first, which sends
    // them on to the frame.
    m_hSplitter = ::CreateWindowExW(
        0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hWnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(AFX_IDW_PANE_FIRST)),
        ::GetModuleHandleW(nullptr), this);
    if (!m_hSplitter)
        return false;
    // The tree view comes first, so it is the document's first view and handles every
    // update before the result view.
    m_pTree = std::make_unique<CQuorvantelixView>(m_doc, *this);
    if (!m_pTree->Create(m_hSplitter, AFX_IDW_PANE_FIRST))
        return false;
    m_pTree->SetDpi(m_dpi);
    if (m_font)
        ::SendMessageW(m_pTree->Hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    // Added only once its window is made, so the document never updates a tree without one. The
    // result view below follows the same rule.
    m_doc.AddView(m_pTree.get());
    m_pResult = std::make_unique<CResultView>(m_doc);
    if (!m_pResult->Create(m_hSplitter, AFX_IDW_PANE_SECOND, m_font.get()))
        return false;
    m_pResult->SetDpi(m_dpi);
    // The focus always leaves from the result view here, so FocusNextPane sends it to the tree.
    m_pResult->SetNextPane([this] { FocusNextPane(m_pResult->Hwnd()); });
    m_doc.AddView(m_pResult.get());
    return true;
}

LRESULT CMainFrame::OnSplitterMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NOTIFY:
    case WM_COMMAND:
        // The panes' notifications go where the frame's own go.
        return ::SendMessageW(m_hWnd, msg, wParam, lParam);
    case WM_SIZE:
        LayoutPanes();
        return 0;
    case WM_LBUTTONDOWN:
        // The capture that follows keeps the mouse messages coming when the pointer leaves the
        // splitter during a drag.
        m_bSplitDragging = true;
        ::SetCapture(hWnd);
        return 0;
    case WM_MOUSEMOVE:
        if (m_bSplitDragging) {
            RECT client;
            ::GetClientRect(hWnd, &client);
            const int margin = win::Scale(kSplitMargin, m_dpi);
            // Under capture x may be negative or beyond the right edge. With a margin of 20 and a
            // client width of 700, 695 becomes 680 and -5 becomes 20. The left margin is applied
            // last, so it wins when the window is too narrow for both.
            m_nSplit = std::max(margin, std::min(static_cast<int>(GET_X_LPARAM(lParam)),
                                                 static_cast<int>(client.right) - margin));
            LayoutPanes();
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_bSplitDragging) {
            m_bSplitDragging = false;
            ::ReleaseCapture();
        }
        return 0;
    default:
        return ::DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void CMainFrame::LayoutPanes()
{
    // Sizing the splitter sends WM_SIZE even while the panes are still being made, so this can be
    // called too early.
    if (!m_hSplitter || !m_pTree || !m_pResult)
        return;
    RECT client;
    ::GetClientRect(m_hSplitter, &client);
    const int bar = win::Scale(kSplitterBar, m_dpi);
    // Limits a local copy and leaves m_nSplit alone, so the position comes back when the window
    // widens. Example at 96 dpi with m_nSplit 300: a client 200 wide gives 195 to the tree and 0
    // to the results; at 700 they get 300 and 395.
    const int split = std::min(m_nSplit, std::max(0, static_cast<int>(client.right) - bar));
    ::MoveWindow(m_pTree->Hwnd(), 0, 0, split, client.bottom, TRUE);
    ::MoveWindow(m_pResult->Hwnd(), split + bar, 0,
                 std::max(0, static_cast<int>(client.right) - split - bar), client.bottom, TRUE);
}

// Works from the outer edge inwards. The status bar takes the full width at the bottom, the
// toolbar its strip of the rest, and the splitter what remains. Resizing the splitter sends it
// WM_SIZE, which leads on to LayoutPanes.
void CMainFrame::RecalcLayout()
{
    if (!m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    int bottom = client.bottom;
    // The status bar finds its own place at the bottom when sent WM_SIZE, so its height is read
    // only afterwards. A hidden bar takes no height.
    if (m_hStatusBar && shown(m_hStatusBar)) {
        ::SendMessageW(m_hStatusBar, WM_SIZE, 0, 0);
        RECT r;
        ::GetWindowRect(m_hStatusBar, &r);
        bottom -= r.bottom - r.top;
        // The message pane takes what the others leave; the server pane is as wide as
        // its string, each lock key as wide as its name.
        std::vector<int> edges;
        int widths[5];
        int total = 0;
        for (int k = 0; k < 5; ++k) {
            widths[k] = textWidth(m_hStatusBar, m_font.get(),
                                  wintext::LoadResString(static_cast<unsigned>(kPaneIds[k]))) +
                        win::Scale(12, m_dpi);
            total += widths[k];
        }
        const int grip = ::GetSystemMetrics(SM_CXVSCROLL);
        // Right edge of the message pane, never below 40. Example: a client 800 wide, panes of 300
        // in total and a grip of 17 leave 800 - 300 - 17 = 483.
        int x = std::max(40, static_cast<int>(client.right) - total - grip);
        edges.push_back(x);
        for (int k = 0; k < 5; ++k) {
            x += widths[k];
            // Parts are given by their right edges, and -1 stretches the last one to the border of
            // the bar.
            edges.push_back(k == 4 ? -1 : x);
        }
        ::SendMessageW(m_hStatusBar, SB_SETPARTS, edges.size(),
                       reinterpret_cast<LPARAM>(edges.data()));
    }
    // The toolbar takes its strip of what the status bar leaves, on whichever side it is.
    const RECT panes = m_toolBar.Layout(RECT{0, 0, client.right, bottom});
    if (m_hSplitter)
        ::MoveWindow(m_hSplitter, panes.left, panes.top,
                     std::max(0, static_cast<int>(panes.right - panes.left)),
                     std::max(0, static_cast<int>(panes.bottom - panes.top)), TRUE);
}

// True means the message was used up as an accelerator and must not be dispatched again. The
// command goes to the frame even when the key was meant for a pane.
bool CMainFrame::PreTranslateMessage(MSG& msg)
{
    if (!m_hWnd || !m_accel)
        return false;
    // Keys for windows outside the frame, such as a dialog's, must not set off its commands.
    if (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd))
        return false;
    return ::TranslateAcceleratorW(m_hWnd, m_accel.get(), &msg) != 0;
}

void CMainFrame::OnIdle()
{
    UpdateCommandUI();
    UpdateIndicators();
}

bool CMainFrame::IsCommandEnabled(int id) const { return m_doc.IsCommandEnabled(id); }

void CMainFrame::UpdateCommandUI()
{
    if (!m_hToolBar)
        return;
    const int count = static_cast<int>(::SendMessageW(m_hToolBar, TB_BUTTONCOUNT, 0, 0));
    for (int k = 0; k < count; ++k) {
        TBBUTTON b{};
        ::SendMessageW(m_hToolBar, TB_GETBUTTON, static_cast<WPARAM>(k),
                       reinterpret_cast<LPARAM>(&b));
        if (b.fsStyle & BTNS_SEP)
            continue;
        const bool enabled = IsCommandEnabled(b.idCommand);
        // Sends only real changes, since this runs on each idle and needless messages would have
        // the buttons redrawn.
        if (((b.fsState & TBSTATE_ENABLED) != 0) != enabled)
            ::SendMessageW(m_hToolBar, TB_ENABLEBUTTON, static_cast<WPARAM>(b.idCommand),
                           MAKELPARAM(enabled, 0));
    }
}

void CMainFrame::OnInitMenuPopup(HMENU menu)
{
    const int count = ::GetMenuItemCount(menu);
    for (int k = 0; k < count; ++k) {
        const UINT id = ::GetMenuItemID(menu, k);
        // 0 is a separator and -1 an item that opens a submenu; neither has a command to ask
        // about.
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;
        ::EnableMenuItem(
            menu, id,
            static_cast<UINT>(MF_BYCOMMAND |
                              (IsCommandEnabled(static_cast<int>(id)) ? MF_ENABLED : MF_GRAYED)));
        if (id == ID_VIEW_TOOLBAR)
            ::CheckMenuItem(menu, id,
                            static_cast<UINT>(MF_BYCOMMAND |
                                              (m_toolBar.IsVisible() ? MF_CHECKED : MF_UNCHECKED)));
        if (id == ID_VIEW_STATUS_BAR)
            ::CheckMenuItem(menu, id,
                            static_cast<UINT>(MF_BYCOMMAND |
                                              (shown(m_hStatusBar) ? MF_CHECKED : MF_UNCHECKED)));
    }
}

void CMainFrame::OnMenuSelect(UINT id, UINT flags, HMENU menu)
{
    // This pair of values is how the system reports that the menu has closed.
    if (flags == 0xFFFF && !menu) {
        SetMessageText(wintext::LoadResString(AFX_IDS_IDLEMESSAGE));
        return;
    }
    // For an item that opens a submenu, `id` is its position and not a command, so looking up a
    // prompt would find the wrong text.
    if (flags & (MF_POPUP | MF_SEPARATOR)) {
        SetMessageText(L"");
        return;
    }
    // The system menu's commands have prompts of their own.
    UINT prompt = id;
    // System commands are 16 apart from SC_SIZE on, so the shift turns them into consecutive
    // string ids: SC_SIZE (0xF000) gives +0, SC_MOVE (0xF010) gives +1.
    if (flags & MF_SYSMENU)
        prompt = id >= SC_SIZE ? AFX_IDS_SCSIZE + ((id - SC_SIZE) >> 4) : 0;
    SetMessageText(wintext::CommandPrompt(prompt));
}

LRESULT CMainFrame::OnNotify(NMHDR* hdr)
{
    // The tree's answer must go back unchanged, as the control acts on the value for some
    // notifications. The toolbar can notify before the tree exists, hence the null test.
    if (m_pTree && hdr->hwndFrom == m_pTree->Hwnd())
        return m_pTree->OnNotify(hdr);
    switch (hdr->code) {
    case TTN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
        // Kept in a member because the tooltip reads the pointer after this handler has returned;
        // a local string would be gone by then.
        m_tooltip = wintext::CommandTooltip(static_cast<unsigned>(hdr->idFrom));
        info->lpszText = m_tooltip.data();
        return 0;
    }
    case TBN_HOTITEMCHANGE: {
        // While the pointer rests on a button its prompt stands in the message pane.
        auto* hot = reinterpret_cast<NMTBHOTITEM*>(hdr);
        // When the pointer leaves the toolbar there is no new button, so idNew must not be used.
        if (hot->dwFlags & HICF_LEAVING)
            SetMessageText(wintext::LoadResString(AFX_IDS_IDLEMESSAGE));
        else
            SetMessageText(wintext::CommandPrompt(static_cast<unsigned>(hot->idNew)));
        return 0;
    }
    default:
        return 0;
    }
}

void CMainFrame::OnCommand(int id)
{
    // A true result refreshes the buttons at once and does not wait for the next OnIdle.
    if (m_commands && m_commands->OnCommand(id, m_pTree->GetMessageTarget()))
        UpdateCommandUI();
}

void CMainFrame::OnRunMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_commands)
        m_commands->OnMessage(msg, wParam, lParam, m_pTree->GetMessageTarget());
}

// On false `bytes` is left as it was; true may still come with an empty text.
bool CMainFrame::ReadClipboard(std::string& bytes)
{
    const win::ClipboardLock clipboard;
    if (!clipboard || !::IsClipboardFormatAvailable(CF_TEXT))
        return false;
    HANDLE memory = ::GetClipboardData(CF_TEXT);
    if (!memory)
        return false;
    // Declared after the clipboard lock, so the block is unlocked before the clipboard closes. The
    // clipboard owns the memory, so it is not freed here.
    const win::GlobalBytes locked(memory);
    if (!locked.get())
        return false;
    // Stops at the first null or at the end of the block, whichever comes first: the block may be
    // larger than its text, and its terminator cannot be relied on.
    bytes.assign(static_cast<const char*>(locked.get()),
                 strnlen(static_cast<const char*>(locked.get()), ::GlobalSize(memory)));
    return true;
}

void CMainFrame::WriteClipboard(const std::string& bytes)
{
    // One byte more than the text, for the null that CF_TEXT ends with.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size() + 1);
    if (!memory)
        return;
    bool filled = false;
    // The lock lasts only for this block, so the memory is unlocked again before it is given to
    // the clipboard.
    if (const win::GlobalBytes locked(memory); locked.get()) {
        std::memcpy(locked.get(), bytes.c_str(), bytes.size() + 1);
        filled = true;
    }
    // The clipboard owns the block once it took it; until then it is ours to free.
    if (const win::ClipboardLock clipboard; filled && clipboard) {
        ::EmptyClipboard();
        // The only way out that keeps the block; every other path from here on reaches GlobalFree.
        if (::SetClipboardData(CF_TEXT, memory))
            return;
    }
    ::GlobalFree(memory);
}

// The dialog edits copies; the document applies what was confirmed.
bool CMainFrame::RunSettingDialog(SettingsPages& pages)
{
    return ::RunSettingDialog(m_hWnd, pages);
}

// Goes through WM_CLOSE so that the document is asked just as for the caption's close box. The
// window may be gone when this returns.
void CMainFrame::OnAppExit() { ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0); }

void CMainFrame::ToggleToolBar() { m_toolBar.Show(!m_toolBar.IsVisible()); }

void CMainFrame::ToggleStatusBar()
{
    ::ShowWindow(m_hStatusBar, shown(m_hStatusBar) ? SW_HIDE : SW_SHOW);
    RecalcLayout();
}

void CMainFrame::FocusNextPane(HWND from)
{
    if (!m_pTree || !m_pResult)
        return;
    ::SetFocus(from == m_pTree->Hwnd() ? m_pResult->Hwnd() : m_pTree->Hwnd());
}

void CMainFrame::OnAppAbout() { s_runDialog(m_hWnd, IDD_ABOUTBOX); }

void CMainFrame::OnFileNew()
{
    m_pTree->OnInitialUpdate();
    m_pResult->OnInitialUpdate();
}

void CMainFrame::OnFileOpen()
{
    if (s_openFileName(m_hWnd))
        OnFileNew();
}

// The document may refuse, and then the window simply stays open.
void CMainFrame::OnClose()
{
    if (m_doc.QueryClose())
        ::DestroyWindow(m_hWnd);
}

void CMainFrame::SetMessageText(const std::wstring& text)
{
    if (!m_hStatusBar)
        return;
    ::SendMessageW(m_hStatusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A notice longer than the pane (the one after a save with a backup) is cut there; its
    // tooltip, which the bar shows only for a cut text, holds it whole.
    ::SendMessageW(m_hStatusBar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CMainFrame::SetServerPane(const std::wstring& text)
{
    if (m_hStatusBar)
        ::SendMessageW(m_hStatusBar, SB_SETTEXTW,
                       static_cast<WPARAM>(CommandToIndex(ID_INDICATOR_SERVER)),
                       reinterpret_cast<LPARAM>(text.c_str()));
}

// Pane 0 is the message pane, so the indexes are one higher than in kPaneIds: ID_INDICATOR_SERVER
// is 1 and ID_INDICATOR_CAPS is 3. An id without a pane gives -1.
int CMainFrame::CommandToIndex(int id) const
{
    for (int k = 0; k < 5; ++k) {
        if (kPaneIds[k] == id)
            return k + 1;
    }
    return -1;
}

int CMainFrame::PaneCount() const
{
    return m_hStatusBar ? static_cast<int>(::SendMessageW(m_hStatusBar, SB_GETPARTS, 0, 0)) : 0;
}

std::wstring CMainFrame::PaneText(int index) const
{
    if (!m_hStatusBar)
        return {};
    const LRESULT info =
        ::SendMessageW(m_hStatusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0);
    // The low word of the answer is the length without the terminator. One more character makes
    // room for the null the control writes, and the resize below cuts it off again.
    std::wstring text(LOWORD(info) + 1, L'\0');
    ::SendMessageW(m_hStatusBar, SB_GETTEXTW, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(info));
    return text;
}

void CMainFrame::UpdateIndicators()
{
    // A lock key's name shows while the lock is on, nothing while it is off.
    for (int k = 0; k < 4; ++k) {
        // The low bit is the toggle state, that is, whether the lock is on; the key being held
        // down shows in the high bit.
        const bool on = (::GetKeyState(kLockKeys[k]) & 1) != 0;
        // Called on idle and by the timer, so panes that have not changed are left alone. On the
        // first pass m_bIndicatorsSet is still false and all four are written.
        if (on == m_bIndicatorOn[k] && m_bIndicatorsSet)
            continue;
        m_bIndicatorOn[k] = on;
        const std::wstring text =
            on ? wintext::LoadResString(static_cast<unsigned>(kPaneIds[k + 1])) : std::wstring();
        // Panes 0 and 1 are the message and the server, so key k stands in pane k + 2: VK_CAPITAL,
        // at k = 1, is in pane 3.
        if (m_hStatusBar)
            ::SendMessageW(m_hStatusBar, SB_SETTEXTW, static_cast<WPARAM>(k + 2),
                           reinterpret_cast<LPARAM>(text.c_str()));
    }
    m_bIndicatorsSet = true;
}
