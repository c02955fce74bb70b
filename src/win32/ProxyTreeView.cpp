/*
 * Shows the document's lists as a two-level tree, folders with their entries below, and turns
 * mouse, keyboard and menu input into selections, moves and commands. Window messages enter
 * through a subclass procedure and tree notifications through OnNotify; from there they go on to
 * the document or to the frame. Changes come back through OnUpdate for a full rebuild,
 * OnListsChanged for chosen folders and OnEntryChanged for one row. The handles kept in m_items
 * and m_hDragItem belong to the present tree items, so code that deletes items must reset them.
 * m_bRebuilding is set around such work so that the notifications it causes do not reach the
 * document.
 */
#include "win32/ProxyTreeView.h"

#include "check/CheckRun.h"
#include "document/Commands.h"
#include "document/Document.h"
#include "document/EntryLabel.h"
#include "platform/WideText.h"
#include "proxylist/ProxyList.h"
#include "win32/Dpi.h"
#include "win32/MainFrame.h"
#include "win32/WindowProc.h"
#include "win32/resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <windowsx.h>

// TPM_RETURNCMD makes the call return the chosen command's id instead of posting WM_COMMAND; 0
// means that the menu was dismissed or could not be shown.
platform::Seam<int(HMENU, HWND, POINT)> CQuorvantelixView::s_runMenu([](HMENU menu, HWND owner,
                                                                        POINT screen) {
    return static_cast<int>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                             screen.x, screen.y, 0, owner, nullptr));
});

namespace {

// The drag image stands this far below and right of the pointer (pixels at 96 dpi), so the
// pointer stays clear.
constexpr int kDragImageOffset = 12;

// Builds the row's text: a figure of "12" and an address of "host:80" give "[12] host:80". The two
// parts are decoded differently because they come in different encodings.
std::wstring itemText(const EntryLabel& label)
{
    // The figure is the program's own text, the address bytes of a list file.
    std::wstring line = L"[" + platform::WideFromUtf8(label.figure) + L"] " +
                        platform::WideFromCodePage(label.address);
    // The limit counts the brackets and the figure too, so a long row loses the end of its
    // address.
    if (line.size() > kItemTextMax)
        line.resize(kItemTextMax);
    return line;
}

} // namespace

CQuorvantelixView::CQuorvantelixView(CQuorvantelixDoc& doc, CMainFrame& frame)
    : m_doc(doc), m_frame(frame)
{
}

// The wait comes first, while the window still exists to receive what a run posts. The drag window
// goes next, because its painting calls back into this object.
CQuorvantelixView::~CQuorvantelixView()
{
    // A run's dispatcher may still be posting to this window.
    WaitForCheckRunsToReturn(30000);
    DropDragImage();
    // The subclass is removed before the window is destroyed, so the messages of the destruction
    // no longer reach this object.
    if (m_hWnd) {
        ::RemoveWindowSubclass(m_hWnd, &CQuorvantelixView::SubclassProc, 1);
        ::DestroyWindow(m_hWnd);
    }
}

// Returns false when the control or its subclass cannot be made. In the second case m_hWnd stays
// set and the destructor destroys the window. TVS_SHOWSELALWAYS keeps the selection visible while
// the other pane has the focus.
bool CQuorvantelixView::Create(HWND parent, int id)
{
    m_hWnd =
        ::CreateWindowExW(0, WC_TREEVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS |
                              TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                          0, 0, 300, 100, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hWnd)
        return false;
    m_target = std::make_unique<platform::WindowMessageTarget>(m_hWnd);
    return ::SetWindowSubclass(m_hWnd, &CQuorvantelixView::SubclassProc, 1,
                               reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

// The reference data is the view that Create passed to SetWindowSubclass. An exception must not
// travel through the system's window procedure calls, so it ends here and the message yields 0.
LRESULT CALLBACK CQuorvantelixView::SubclassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR, DWORD_PTR data) noexcept
{
    auto* self = reinterpret_cast<CQuorvantelixView*>(data);
    return win::StopExceptions([&] { return self->OnTreeMessage(hWnd, msg, wParam, lParam); },
                               LRESULT{0});
}

// A case that returns has consumed the message; one that breaks lets the tree control handle it as
// well. The point is taken from lParam for whatever message arrives, but means something only for
// the mouse messages. Its coordinates are signed, as a captured drag can go left of or above the
// window.
LRESULT CQuorvantelixView::OnTreeMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CQuorvantelixView* self = this;
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_VIEW_UPDATE:
    case WM_CHECK_END:
    case WM_STATUS_UPDATE:
    case WM_TEST_FILE_CHECKED:
        self->m_frame.OnRunMessage(msg, wParam, lParam);
        self->m_frame.UpdateCommandUI();
        return 0;
    // Not passed on, so the control's own right-button handling does not run; OnRButtonDown does
    // the selecting and opens the menu.
    case WM_RBUTTONDOWN:
        self->OnRButtonDown(point);
        return 0;
    case WM_MOUSEMOVE:
        self->OnMouseMove(point);
        break;
    case WM_LBUTTONUP:
        // Outside a drag the control must see the release itself to finish its click.
        if (self->m_bDragging) {
            self->OnLButtonUp(point);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_APPS) {
            self->OnKeyboardContextMenu();
            return 0;
        }
        if (wParam == VK_TAB || wParam == VK_F6) {
            // The log beside the tree is the window's other pane; the keys reach it too.
            self->m_frame.FocusNextPane(self->m_hWnd);
            return 0;
        }
        break;
    // The menu has already opened on the key press. Default handling of this release would raise
    // WM_CONTEXTMENU and open it a second time.
    case WM_KEYUP:
        if (wParam == VK_APPS)
            return 0;
        break;
    // The Tab press also yields a character, which would otherwise reach the control's search by
    // typed text.
    case WM_CHAR:
        if (wParam == L'\t')
            return 0;
        break;
    case WM_CONTEXTMENU:
        // From the keyboard the point is (-1, -1): the menu goes to the selected item.
        if (lParam == -1) {
            self->OnKeyboardContextMenu();
            return 0;
        }
        break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Shift+F10 is the keyboard's context menu; without Shift, F10 opens the menu bar.
        if (wParam == VK_F10 && (::GetKeyState(VK_SHIFT) & 0x8000)) {
            // The menu opens on the press alone; the release is swallowed as well, so that neither
            // the control nor the default handling acts on it.
            if (msg == WM_SYSKEYDOWN)
                self->OnKeyboardContextMenu();
            return 0;
        }
        [[fallthrough]];
    case WM_SYSCHAR:
        // Alt and F10 open the frame's menu: the system's default handling does that, the
        // tree control would keep the keys to itself.
        return ::DefWindowProcW(hWnd, msg, wParam, lParam);
    case WM_COMMAND:
        // The context menu's choice goes the way of every command.
        self->m_frame.OnCommand(LOWORD(wParam));
        return 0;
    default:
        break;
    }
    return ::DefSubclassProc(hWnd, msg, wParam, lParam);
}

// Loads the pictures for a DPI; a repeated call for the same DPI does nothing once they are
// loaded. If loading fails, the old pictures and the old m_dpi both stay, so the two still match.
void CQuorvantelixView::SetDpi(UINT dpi)
{
    if (m_images && dpi == m_dpi)
        return;
    // The order here gives the image indexes: folders use 0 and an entry uses its status as the
    // index.
    win::UniqueImageList images =
        win::ScaledImages(dpi,
                          {IDB_TREE_FOLDER, IDB_TREE_FOLDER + 1, IDB_TREE_FOLDER + 2,
                           IDB_TREE_FOLDER + 3, IDB_TREE_FOLDER + 4, IDB_TREE_FOLDER + 5},
                          RGB(128, 0, 0));
    if (!images)
        return;
    m_dpi = dpi;
    // The control gets the new list before the assignment below frees the old one, as it does not
    // own the list and would otherwise be left with a dead handle.
    TreeView_SetImageList(m_hWnd, images.get(), TVSIL_NORMAL);
    m_images = std::move(images);
}

// Empties the tree with notifications muted, clears the message text and then builds everything
// through OnUpdate. The null sender matters: OnUpdate ignores a call that names one.
void CQuorvantelixView::OnInitialUpdate()
{
    if (!m_images)
        SetDpi(m_dpi);
    m_bRebuilding = true;
    TreeView_DeleteAllItems(m_hWnd);
    m_bRebuilding = false;
    OnStatusText(nullptr);
    OnUpdate(nullptr, 0);
}

// Appends a row as the last child of the parent, or at the top level when the parent is null, so
// the order of calls is the order on screen. The data is what ItemData later returns. The result
// is null when the insertion fails.
HTREEITEM CQuorvantelixView::AddTreeItem(HTREEITEM parent, int image, const std::wstring& text,
                                         long data)
{
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = const_cast<wchar_t*>(text.c_str());
    ins.item.iImage = image;
    ins.item.iSelectedImage = image;
    ins.item.lParam = static_cast<LPARAM>(data);
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Gives the hint stored with the row, or -1 for a null item or a failed read. Being negative, that
// -1 is not mistaken for an entry by the drag and menu code, which tests for values of 0 and
// above.
long CQuorvantelixView::ItemData(HTREEITEM item) const
{
    if (!item)
        return -1;
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    if (!TreeView_GetItem(m_hWnd, &tv))
        return -1;
    return static_cast<long>(tv.lParam);
}

// The buffer's 512 characters include the terminator, so at most 511 come back; a null item or a
// failed read gives an empty string.
std::wstring CQuorvantelixView::ItemText(HTREEITEM item) const
{
    wchar_t buffer[512] = L"";
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 512;
    if (!item || !TreeView_GetItem(m_hWnd, &tv))
        return {};
    return buffer;
}

int CQuorvantelixView::ItemImage(HTREEITEM item) const
{
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_HANDLE;
    tv.hItem = item;
    if (!item || !TreeView_GetItem(m_hWnd, &tv))
        return -1;
    return tv.iImage;
}

// Searches the folders and their direct children, comparing a folder before its entries, and
// returns the first row with this hint or null. OnListsChanged uses it to find folders, for which
// no handles are kept.
HTREEITEM CQuorvantelixView::ItemFor(long data) const
{
    for (HTREEITEM folder = TreeView_GetRoot(m_hWnd); folder;
         folder = TreeView_GetNextSibling(m_hWnd, folder)) {
        if (ItemData(folder) == data)
            return folder;
        for (HTREEITEM item = TreeView_GetChild(m_hWnd, folder); item;
             item = TreeView_GetNextSibling(m_hWnd, item)) {
            if (ItemData(item) == data)
                return item;
        }
    }
    return nullptr;
}

// Formats from the document's present data, not from the row on screen. Neither index is checked
// here, so the caller must pass valid ones.
std::wstring CQuorvantelixView::FormatItemText(int nList, int nIndex) const
{
    return itemText(TreeEntryOf(m_doc.List(nList), nList, nIndex).label);
}

// Cancels a drag without a move. The drag item and the drop highlight are left alone; OnUpdate and
// OnListsChanged reset both right after calling this.
void CQuorvantelixView::EndDrag()
{
    if (!m_bDragging)
        return;
    m_bDragging = false;
    ::ReleaseCapture();
    DropDragImage();
}

// The dragged item's picture and text in a small window of its own that follows the
// pointer: it shows over the tree, the other pane and the desktop alike, and leaves nothing
// behind. It is drawn here, in the tree's font and pictures, whatever the DPI.
bool CQuorvantelixView::ShowDragImage(POINT screen)
{
    // The class is registered once, at the first drag, and the result is kept: after a failure
    // later drags do not try again.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (msg == WM_PAINT) {
                PAINTSTRUCT ps;
                const HDC dc = ::BeginPaint(hWnd, &ps);
                // The pointer is null until ShowDragImage stores it after creation, so a paint
                // before that draws just the background.
                if (const auto* view = reinterpret_cast<const CQuorvantelixView*>(
                        ::GetWindowLongPtrW(hWnd, GWLP_USERDATA)))
                    view->PaintDragImage(dc);
                ::EndPaint(hWnd, &ps);
                return 0;
            }
            // Mouse hit tests pass through to the windows below, so the picture does not get in
            // the way of the pointer.
            if (msg == WM_NCHITTEST)
                return HTTRANSPARENT;
            return ::DefWindowProcW(hWnd, msg, wParam, lParam);
        };
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"QuorvantelixDragImage";
        return ::RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return false;
    const SIZE size = DragImageSize();
    // The 2 extra pixels make room for the one-pixel border on both sides. The window is created
    // hidden and without activation; MoveDragImage shows it once the view pointer is stored and
    // the place is known.
    m_hDragWindow = ::CreateWindowExW(
        WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
        L"QuorvantelixDragImage", L"", WS_POPUP | WS_BORDER, 0, 0, size.cx + 2, size.cy + 2,
        ::GetAncestor(m_hWnd, GA_ROOT), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!m_hDragWindow)
        return false;
    ::SetWindowLongPtrW(m_hDragWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    MoveDragImage(screen);
    return true;
}

// Four margins go into the width: one left of the picture, two between picture and text, one on
// the right. With a 16-pixel picture, text of 100 by 13 and a margin of 2, the size is 16 + 100 +
// 8 = 124 by 16 + 4 = 20. PaintDragImage relies on the same division.
SIZE CQuorvantelixView::DragImageSize() const
{
    int side = 0, unused = 0;
    ImageList_GetIconSize(m_images.get(), &side, &unused);
    const std::wstring text = ItemText(m_hDragItem);
    // Measured with the tree's own font, the one PaintDragImage selects, so that the text fits the
    // window.
    const win::WindowDC dc(m_hWnd);
    const win::ScopedSelect font(dc.get(),
                                 reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    const int margin = win::Scale(2, m_dpi);
    return SIZE{side + extent.cx + 4 * margin, std::max<LONG>(side, extent.cy) + 2 * margin};
}

// Reads the picture and text from the tree at each paint, so m_hDragItem must stay a live item as
// long as the drag window exists. With the sizes worked out for DragImageSize, the picture stands
// at (2, 2) and the text starts at 16 + 6 = 22, ending 2 pixels short of the right edge.
void CQuorvantelixView::PaintDragImage(HDC dc) const
{
    int side = 0, unused = 0;
    ImageList_GetIconSize(m_images.get(), &side, &unused);
    const SIZE size = DragImageSize();
    const int margin = win::Scale(2, m_dpi);
    ImageList_Draw(m_images.get(), ItemImage(m_hDragItem), dc, margin, (size.cy - side) / 2,
                   ILD_TRANSPARENT);
    const std::wstring text = ItemText(m_hDragItem);
    const win::ScopedSelect font(dc,
                                 reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::TextOutW(dc, side + 3 * margin, (size.cy - extent.cy) / 2, text.c_str(),
               static_cast<int>(text.size()));
}

// Takes screen coordinates and does nothing without a drag window. SWP_NOSIZE makes the two zero
// lengths irrelevant, and SWP_NOACTIVATE leaves the focus where it is.
void CQuorvantelixView::MoveDragImage(POINT screen)
{
    if (m_hDragWindow)
        ::SetWindowPos(m_hDragWindow, HWND_TOPMOST, screen.x + win::Scale(kDragImageOffset, m_dpi),
                       screen.y + win::Scale(kDragImageOffset, m_dpi), 0, 0,
                       SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// May be called with no drag window, as the destructor and a failed start of a drag do; clearing
// the handle makes a second call harmless.
void CQuorvantelixView::DropDragImage()
{
    if (m_hDragWindow)
        ::DestroyWindow(m_hDragWindow);
    m_hDragWindow = nullptr;
}

// Replaces a folder's rows with the list's present entries. Callers set m_bRebuilding first, since
// deleting the selected row moves the selection and would otherwise change the document's.
void CQuorvantelixView::FillFolder(int nList, HTREEITEM folder)
{
    while (HTREEITEM child = TreeView_GetChild(m_hWnd, folder))
        TreeView_DeleteItem(m_hWnd, child);
    // The old handles died with their rows. Slots that get no entry below stay null, which
    // EntryItem reports as no row.
    std::fill(std::begin(m_items[nList]), std::end(m_items[nList]), nullptr);
    for (const TreeEntry& entry : TreeEntries(m_doc.List(nList), nList))
        m_items[nList][entry.index] =
            AddTreeItem(folder, entry.status, itemText(entry.label), entry.hint);
    // Comes after the insertions because a folder without children cannot be expanded.
    if (m_bExpanded[nList])
        TreeView_Expand(m_hWnd, folder, TVE_EXPAND);
}

// Brings tree and document to the same selection after a rebuild. Call it with m_bRebuilding
// already cleared: selecting the row raises TVN_SELCHANGED, and OnSelchanged must be free to pass
// the choice to the document.
void CQuorvantelixView::SelectAfterUpdate(long hint)
{
    int nList, nEntry;
    HTREEITEM item = m_doc.EntryToSelect(hint, nList, nEntry) ? EntryItem(nList, nEntry) : nullptr;
    if (item) {
        TreeView_SelectItem(m_hWnd, item);
        return;
    }
    // The rebuild left nothing selected; a command must not act on what was.
    if (m_doc.Selection() != HINT_REFRESH)
        m_doc.Select(this, HINT_REFRESH);
}

// Rebuilds the whole tree, unless the update names a sender. The hint only decides which row is
// selected afterwards; it does not narrow the rebuild.
void CQuorvantelixView::OnUpdate(CView* pSender, long lHint)
{
    if (pSender)
        return;
    // The keyboard stays free while the mouse drags, so Ctrl+X or Ctrl+V can change the
    // lists under a drag: the dragged item may go, and the entry it stood for may have
    // moved, so the drag ends here without a move.
    EndDrag();
    m_hDragItem = nullptr;
    m_bRebuilding = true;
    TreeView_SelectDropTarget(m_hWnd, nullptr);
    TreeView_DeleteAllItems(m_hWnd);
    for (auto& items : m_items)
        std::fill(std::begin(items), std::end(items), nullptr);
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& list = m_doc.List(i);
        // A list without a file name gets no folder, and its handles stay null.
        if (!list.m_strListFile.empty())
            FillFolder(i, AddTreeItem(nullptr, 0, platform::WideFromUtf8(list.m_strListFile),
                                      FolderHint(i)));
    }
    m_bRebuilding = false;
    SelectAfterUpdate(lHint);
}

// Refills the folders whose bits are set in the mask and leaves the rest untouched: with
// ListBit(1) alone, folder 1 gets new rows while the others keep their items and handles. Folders
// are neither added nor relabelled here, so a list that has none is skipped; that takes OnUpdate.
void CQuorvantelixView::OnListsChanged(unsigned lists, long lHint)
{
    EndDrag();
    m_hDragItem = nullptr;
    m_bRebuilding = true;
    TreeView_SelectDropTarget(m_hWnd, nullptr);
    // The selection passes through "none" quietly, as in a rebuild; the document's own
    // follows.
    TreeView_SelectItem(m_hWnd, nullptr);
    for (int i = 0; i < NUM_LISTS; ++i) {
        if (lists & ListBit(i)) {
            if (HTREEITEM folder = ItemFor(FolderHint(i)))
                FillFolder(i, folder);
        }
    }
    m_bRebuilding = false;
    SelectAfterUpdate(lHint);
}

LRESULT CQuorvantelixView::OnNotify(NMHDR* hdr)
{
    switch (hdr->code) {
    case TVN_SELCHANGEDW:
        OnSelchanged(reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem);
        return 0;
    case TVN_ITEMEXPANDEDW:
        OnItemexpanded(reinterpret_cast<NMTREEVIEWW*>(hdr)->itemNew.hItem);
        return 0;
    case TVN_BEGINDRAGW:
        OnBegindrag(reinterpret_cast<NMTREEVIEWW*>(hdr)->ptDrag);
        return 0;
    default:
        return 0;
    }
}

void CQuorvantelixView::OnSelchanged(HTREEITEM item)
{
    // While the tree is emptied for a rebuild the selection passes through "none"; the
    // rebuild's own selection follows.
    if (m_bRebuilding)
        return;
    // HINT_REFRESH doubles as the value for "nothing selected", the same one SelectAfterUpdate
    // sets.
    m_doc.Select(this, item ? ItemData(item) : HINT_REFRESH);
    m_frame.UpdateCommandUI();
}

// Remembers whether a folder is open so that FillFolder can restore it after a refill. The state
// is read back from the control, which covers opening and closing alike. HintFolder gives a
// negative number for a row that is no folder.
void CQuorvantelixView::OnItemexpanded(HTREEITEM item)
{
    if (m_bRebuilding || !item)
        return;
    const UINT state = TreeView_GetItemState(m_hWnd, item, TVIS_EXPANDED);
    if (const int nList = HintFolder(ItemData(item)); nList >= 0)
        m_bExpanded[nList] = (state & TVIS_EXPANDED) != 0;
}

// Updates one row in place, so selection, scroll position and handles survive. The hint is not in
// the mask and therefore stays as it was. An entry without a row is ignored.
void CQuorvantelixView::OnEntryChanged(int nList, int nIndex)
{
    HTREEITEM item = EntryItem(nList, nIndex);
    if (!item)
        return;
    const TreeEntry entry = TreeEntryOf(m_doc.List(nList), nList, nIndex);
    const std::wstring text = itemText(entry.label);
    TVITEMW tv{};
    tv.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_TEXT;
    tv.hItem = item;
    tv.iImage = tv.iSelectedImage = entry.status;
    tv.pszText = const_cast<wchar_t*>(text.c_str());
    TreeView_SetItem(m_hWnd, &tv);
}

// Returns null both for indexes out of range and for slots without a row, so callers need a single
// test.
HTREEITEM CQuorvantelixView::EntryItem(int nList, int nIndex) const
{
    if (nList < 0 || nList >= NUM_LISTS || nIndex < 0 || nIndex >= MAX_PROXY)
        return nullptr;
    return m_items[nList][nIndex];
}

// A null text clears the message. The server pane is refreshed on each call, whatever the text,
// from whether the document has a listening socket.
void CQuorvantelixView::OnStatusText(const char* text)
{

    m_frame.SetMessageText(text ? platform::WideFromUtf8(text) : std::wstring());
    m_frame.SetServerPane(
        platform::WideFromUtf8(m_doc.ListenSocket() ? kServerRunning : kServerStopped));
}

void CQuorvantelixView::OnRunStateChanged() { m_frame.UpdateCommandUI(); }

// Takes client coordinates. A point below the last row or outside the control gives null, which
// callers treat as no item.
HTREEITEM CQuorvantelixView::HitTest(POINT point) const
{
    TVHITTESTINFO hit{};
    hit.pt = point;
    HTREEITEM item = TreeView_HitTest(m_hWnd, &hit);
    // Anywhere in an item's row counts, its indent and the space right of its text too.
    const UINT row = TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT;
    return (hit.flags & row) ? item : nullptr;
}

void CQuorvantelixView::OnRButtonDown(POINT point)
{
    HTREEITEM hit = HitTest(point);
    // Selecting comes before the menu, so a chosen command acts on the row under the pointer. A
    // click on empty space keeps the selection, yet gets the menu for no item.
    if (hit)
        TreeView_SelectItem(m_hWnd, hit);
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    ShowContextMenu(hit, screen);
}

void CQuorvantelixView::OnKeyboardContextMenu()
{
    // Under the selected item's text, as if it had been clicked there; with nothing selected,
    // at the tree's corner, as a click on no item.
    HTREEITEM selected = TreeView_GetSelection(m_hWnd);
    RECT r{};
    // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it then
    // overwrites. TRUE asks for the text's rectangle instead of the whole row's.
    if (selected) {
        *reinterpret_cast<HTREEITEM*>(&r) = selected;
        // The call fails when the item is not visible, for instance inside a closed folder; the
        // menu then opens as if nothing were selected.
        if (!::SendMessageW(m_hWnd, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
            selected = nullptr;
    }
    POINT screen = selected ? POINT{r.left, r.bottom} : POINT{0, 0};
    ::ClientToScreen(m_hWnd, &screen);
    ShowContextMenu(selected, screen);
}

// Greys all commands while the document is not idle. The choice is sent to this window as
// WM_COMMAND and handled before the call returns.
void CQuorvantelixView::ShowContextMenu(HTREEITEM hit, POINT screen)
{
    const UINT state = m_doc.IsIdle() ? MF_ENABLED : MF_GRAYED;

    const win::UniqueMenu owned(::CreatePopupMenu());
    const HMENU menu = owned.get();
    // Entry hints are 0 or above and folder hints negative, so the sign tells the two apart.
    const ContextTarget target = !hit                 ? ContextTarget::Nothing
                                 : ItemData(hit) >= 0 ? ContextTarget::Entry
                                                      : ContextTarget::Folder;
    for (const ContextItem& entry : ContextMenu(target)) {
        if (entry.id == 0)
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuW(menu, MF_STRING | state, static_cast<UINT_PTR>(entry.id),
                          platform::WideFromUtf8(entry.text).c_str());
    }

    const int chosen = s_runMenu(menu, m_hWnd, screen);
    if (chosen != 0)
        ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// Starts a drag for entries only, and only while the document is idle. m_hDragItem may be set even
// when no drag follows; m_bDragging is the flag that counts.
void CQuorvantelixView::OnBegindrag(POINT point)
{
    m_hDragItem = HitTest(point);
    if (!m_hDragItem || !m_doc.IsIdle() || ItemData(m_hDragItem) < 0)
        return;
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    if (!ShowDragImage(screen)) {
        DropDragImage();
        return;
    }
    // Set only once the picture is up. The capture then brings moves and the release here even
    // when the pointer leaves the tree.
    m_bDragging = true;
    ::SetCapture(m_hWnd);
}

void CQuorvantelixView::OnMouseMove(POINT point)
{
    if (!m_bDragging)
        return;
    HTREEITEM item = HitTest(point);
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    MoveDragImage(screen);
    // Off the rows the last highlight stays, but a drop there does nothing, as OnLButtonUp tests
    // the point afresh.
    if (item)
        TreeView_SelectDropTarget(m_hWnd, item);
}

// Ends the drag completely before the document is asked to move anything, so an update raised by
// the move finds no drag in progress. Released away from a row, it changes nothing.
void CQuorvantelixView::OnLButtonUp(POINT point)
{
    m_bDragging = false;
    ::ReleaseCapture();
    HTREEITEM target = HitTest(point);
    DropDragImage();
    TreeView_SelectDropTarget(m_hWnd, nullptr);
    if (!target || !m_hDragItem)
        return;
    // Both hints are read before DropProxy runs, so the item handles are not needed again if the
    // move rebuilds the tree.
    if (m_doc.DropProxy(ItemData(m_hDragItem), ItemData(target)))
        m_frame.UpdateCommandUI();
}
