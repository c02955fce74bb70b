#pragma once

#include "document/View.h"
#include "platform/Seam.h"
#include "qtglue/QtMessageTarget.h"

#include <QTreeWidget>

class CMainFrame;
class CQuorvantelixDoc;
class QLabel;
class QMenu;

// The left pane: the four lists as a tree, one folder per bound list and one item per
// proxy. It receives the check run's messages for the frame, tells the document what the
// user selects, carries the context menu and drag and drop, and keeps the status bar's
// text panes up to date.
class CQuorvantelixView : public QTreeWidget, public CView
{
public:
    CQuorvantelixView(CQuorvantelixDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CQuorvantelixView() override;

    // CView
    void OnUpdate(CView* pSender, long lHint) override;
    void OnListsChanged(unsigned lists, long lHint) override;
    void OnEntryChanged(int nList, int nIndex) override;
    void OnRunStateChanged() override;
    void OnStatusText(const char* text) override { OnStatusUpdate(text); }
    platform::MessageTarget* GetMessageTarget() override { return &m_target; }

    void OnInitialUpdate();
    QString FormatItemText(int nList, int nIndex) const;

    void OnStatusUpdate(const char* pszText);

    // The item for item data (an entry or a folder), or nullptr.
    QTreeWidgetItem* ItemFor(long hint) const;
    // The item of an entry since the last rebuild, or nullptr.
    QTreeWidgetItem* EntryItem(int nList, int nIndex) const;
    static int ItemData(const QTreeWidgetItem* item);
    QTreeWidgetItem* DropHighlightItem() const { return m_pDropHilite; }
    bool IsDragging() const { return m_bDragging; }
    const QLabel* DragImage() const { return m_pDragImage; }

    // How a context menu is run: tests replace it to look at the menu and pick an item
    // without a modal loop. Returns the chosen action or nullptr.
    static platform::Seam<QAction*(QMenu& menu, const QPoint& globalPos)> s_runMenu;

    bool m_bExpanded[NUM_LISTS] = {true, true, true, true};
    QTreeWidgetItem* m_hDragItem = nullptr;
    bool m_bDragging = false;
    QLabel* m_pDragImage = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The menu key (which the platform turns into a keyboard context-menu event) and
    // Shift+F10 open the selected item's context menu.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTreeWidgetItem* AddTreeItem(QTreeWidgetItem* parent, int image, const QString& text,
                                 long hint);
    // Ends a drag under way without a move: its item may be gone.
    void CancelDrag();
    // Makes the items of a bound list's entries anew under its folder.
    void FillFolder(int nList, QTreeWidgetItem* folder);
    // Selects the entry an update with `hint` selects, if any; the document hears of it as of
    // any selection.
    void SelectAfterUpdate(long hint);
    void OnSelchanged(QTreeWidgetItem* current);
    void OnItemexpanded(QTreeWidgetItem* item, bool expanded);
    void OnRButtonDown(const QPoint& point);
    void OnKeyboardContextMenu();
    // The context menu for an item (nullptr: no item) at a point of the screen.
    void ShowContextMenu(QTreeWidgetItem* hit, const QPoint& globalPos);
    void OnBegindrag(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnLButtonUp(const QPoint& point);
    void SetDropHighlight(QTreeWidgetItem* item);
    void OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    CQuorvantelixDoc& m_doc;
    CMainFrame& m_frame;
    QtMessageTarget m_target;
    std::vector<QIcon> m_images;
    // The item of each entry, made by the last rebuild.
    QTreeWidgetItem* m_items[NUM_LISTS][MAX_PROXY] = {};
    bool m_bRebuilding = false;
    QTreeWidgetItem* m_pDropHilite = nullptr;
    // A left press is held back until it is clear whether it begins a drag, so that a
    // drag does not change the selection.
    bool m_bPressPending = false;
    QPoint m_pressPos;
    std::unique_ptr<QMouseEvent> m_pendingPress;
};
