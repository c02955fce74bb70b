#pragma once

#include "document/View.h"
#include "platform/Seam.h"
#include "platform/WindowMessageTarget.h"
#include "win32/Handles.h"

#include <windows.h>

#include <commctrl.h>
#include <memory>
#include <string>

class CMainFrame;
class CQuorvantelixDoc;

// The left pane: the four lists in the system's tree control, one folder per bound list
// and one item per proxy. It receives the check run's messages for the frame, tells the
// document what the user selects, carries the context menu and drag and drop, and keeps
// the status bar's text panes up to date.
class CQuorvantelixView : public CView
{
public:
    CQuorvantelixView(CQuorvantelixDoc& doc, CMainFrame& frame);
    ~CQuorvantelixView() override;
    CQuorvantelixView(const CQuorvantelixView&) = delete;
    CQuorvantelixView& operator=(const CQuorvantelixView&) = delete;

    bool Create(HWND parent, int id);
    HWND Hwnd() const { return m_hWnd; }

    // CView
    void OnUpdate(CView* pSender, long lHint) override;
    void OnListsChanged(unsigned lists, long lHint) override;
    void OnEntryChanged(int nList, int nIndex) override;
    void OnRunStateChanged() override;
    void OnStatusText(const char* text) override;
    platform::MessageTarget* GetMessageTarget() override { return m_target.get(); }

    void OnInitialUpdate();
    std::wstring FormatItemText(int nList, int nIndex) const;

    // Notifications of the tree control, passed on by its parent.
    LRESULT OnNotify(NMHDR* hdr);

    void OnRButtonDown(POINT point);
    // The menu key and Shift+F10: the context menu of the selected item.
    void OnKeyboardContextMenu();
    void OnBegindrag(POINT point);
    void OnMouseMove(POINT point);
    void OnLButtonUp(POINT point);

    // The item for item data (an entry or a folder), or nullptr.
    HTREEITEM ItemFor(long data) const;
    // The item of an entry since the last rebuild, or nullptr.
    HTREEITEM EntryItem(int nList, int nIndex) const;
    long ItemData(HTREEITEM item) const;
    std::wstring ItemText(HTREEITEM item) const;
    int ItemImage(HTREEITEM item) const;
    HIMAGELIST ImageList() const { return m_images.get(); }
    // The tree's pictures for this DPI (16 pixels a side at 96 dpi).
    void SetDpi(UINT dpi);

    // How a context menu is run: tests replace it to look at the menu and pick an item
    // without a modal loop. Returns the chosen command id, or 0.
    static platform::Seam<int(HMENU menu, HWND owner, POINT screen)> s_runMenu;

    bool m_bExpanded[4] = {true, true, true, true};
    HTREEITEM m_hDragItem = nullptr;
    bool m_bDragging = false;
    // The window that carries the drag image along with the pointer, while a drag is on.
    HWND DragWindow() const { return m_hDragWindow; }

private:
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data) noexcept;
    LRESULT OnTreeMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HTREEITEM AddTreeItem(HTREEITEM parent, int image, const std::wstring& text, long data);
    void OnSelchanged(HTREEITEM item);
    void OnItemexpanded(HTREEITEM item);
    // Makes the items of a bound list's entries anew under its folder.
    void FillFolder(int nList, HTREEITEM folder);
    // Selects the entry an update with `hint` selects, if any; the document hears of it as
    // of any selection.
    void SelectAfterUpdate(long hint);
    HTREEITEM HitTest(POINT point) const;
    // The context menu for an item (nullptr: no item) at a point of the screen.
    void ShowContextMenu(HTREEITEM hit, POINT screen);
    void EndDrag();
    bool ShowDragImage(POINT screen);
    void MoveDragImage(POINT screen);
    void DropDragImage();
    SIZE DragImageSize() const;
    void PaintDragImage(HDC dc) const;

    CQuorvantelixDoc& m_doc;
    CMainFrame& m_frame;
    HWND m_hWnd = nullptr;
    // Where the check run's threads post; made with the window.
    std::unique_ptr<platform::WindowMessageTarget> m_target;
    bool m_bRebuilding = false;
    HWND m_hDragWindow = nullptr;
    win::UniqueImageList m_images;
    UINT m_dpi = 96;
    // The item of each entry, made by the last rebuild.
    HTREEITEM m_items[NUM_LISTS][MAX_PROXY] = {};
};
