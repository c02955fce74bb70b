/*
 * Shows the document's lists as a tree of two levels, in which each item carries a number: zero or
 * more for an entry, negative for a folder. The document drives it through OnUpdate, which
 * rebuilds everything, OnListsChanged, which refills single folders, and OnEntryChanged, which
 * renews one row. The first two end any drag and set m_bRebuilding, so that signals caused by the
 * rebuild are not taken for the user's doing, and then select what the document names. In the
 * other direction selections and drops go to the document and menu picks to the frame.
 */
#include "ui/ProxyTreeView.h"

#include "check/CheckRun.h"
#include "document/Commands.h"
#include "document/Document.h"
#include "document/EntryLabel.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "ui/Icons.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>

platform::Seam<QAction*(QMenu&, const QPoint&)>
    CQuorvantelixView::s_runMenu([](QMenu& menu, const QPoint& pos) { return menu.exec(pos); });

namespace {

constexpr int kDataRole = Qt::UserRole;
// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string cutUtf8(std::string s, size_t max)
{
    if (s.size() <= max)
        return s;
    size_t n = max;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the start of one.
    // For "aé" (61 C3 A9) and a limit of 2, s[2] is A9, n drops to 1, s[1] is C3, and "a" remains.
    // The index n is in range because the text is longer than max.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s;
}

QString local8(const std::string& bytes) { return QString::fromLocal8Bit(bytes); }

// The item's text, in the program's UTF-8.
QString itemText(const EntryLabel& label)
{
    // The address is converted before the cut, so the limit counts UTF-8 bytes, the bracketed
    // figure included.
    return QString::fromStdString(cutUtf8(
        "[" + label.figure + "] " + platform::Utf8FromCodePage(label.address), kItemTextMax));
}

} // namespace

CQuorvantelixView::CQuorvantelixView(CQuorvantelixDoc& doc, CMainFrame& frame, QWidget* parent)
    : QTreeWidget(parent), m_doc(doc), m_frame(frame),
      m_target([this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { OnMessage(m, w, l); })
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setExpandsOnDoubleClick(true);
    header()->setStretchLastSection(true);
    // This signal also comes when code sets the current item, which is how SelectAfterUpdate lets
    // the document know of its choice.
    QObject::connect(this, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelchanged(current); });
    QObject::connect(this, &QTreeWidget::itemExpanded, this,
                     [this](QTreeWidgetItem* item) { OnItemexpanded(item, true); });
    QObject::connect(this, &QTreeWidget::itemCollapsed, this,
                     [this](QTreeWidgetItem* item) { OnItemexpanded(item, false); });
}

// The drag image is a window without a parent, so Qt does not delete it with the tree.
CQuorvantelixView::~CQuorvantelixView() { delete m_pDragImage; }

void CQuorvantelixView::OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The frame handles the message first, so that the command states refreshed next reflect what
    // it changed.
    m_frame.OnRunMessage(msg, wParam, lParam);
    m_frame.UpdateCommandUI();
}

void CQuorvantelixView::OnInitialUpdate()
{
    // The icons are loaded once, before the first item is made; an item made without them would
    // stay without a picture. Picture 0 goes to the folders, and an entry's status is the index of
    // its picture.
    if (m_images.empty()) {
        for (int k = 0; k < 6; ++k)
            m_images.emplace_back(icons::TreeImage(k));
    }
    m_bRebuilding = true;
    clear();
    m_bRebuilding = false;
    OnStatusUpdate(nullptr);
    OnUpdate(nullptr, 0);
}

QTreeWidgetItem* CQuorvantelixView::AddTreeItem(QTreeWidgetItem* parent, int image,
                                                const QString& text, long hint)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    // A status outside the pictures, such as -1, gives an item without an icon.
    if (image >= 0 && image < static_cast<int>(m_images.size()))
        item->setIcon(0, m_images[static_cast<size_t>(image)]);
    item->setData(0, kDataRole, static_cast<int>(hint));
    return item;
}

int CQuorvantelixView::ItemData(const QTreeWidgetItem* item)
{
    // No item gives -1, which like a folder's number fails the >= 0 test for an entry.
    return item ? item->data(0, kDataRole).toInt() : -1;
}

QTreeWidgetItem* CQuorvantelixView::ItemFor(long hint) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* folder = topLevelItem(i);
        if (ItemData(folder) == hint)
            return folder;
        for (int j = 0; j < folder->childCount(); ++j) {
            if (ItemData(folder->child(j)) == hint)
                return folder->child(j);
        }
    }
    return nullptr;
}

QString CQuorvantelixView::FormatItemText(int nList, int nIndex) const
{
    return itemText(TreeEntryOf(m_doc.List(nList), nList, nIndex).label);
}

void CQuorvantelixView::CancelDrag()
{
    // The keyboard stays free while the mouse drags, so Ctrl+X or Ctrl+V can change the lists
    // under a drag: the dragged item may go, and the entry it stood for may have moved, so
    // the drag ends here without a move.
    if (m_bDragging) {
        m_bDragging = false;
        viewport()->releaseMouse();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    m_hDragItem = nullptr;
    // This resets the background of the highlighted item, so CancelDrag has to run before the
    // items are deleted.
    SetDropHighlight(nullptr);
}

void CQuorvantelixView::FillFolder(int nList, QTreeWidgetItem* folder)
{
    qDeleteAll(folder->takeChildren());
    // The old pointers went with the deleted items. An index for which TreeEntries gives no row
    // stays null, and the others are stored by entry index, which need not be the row's position.
    std::fill(std::begin(m_items[nList]), std::end(m_items[nList]), nullptr);
    for (const TreeEntry& entry : TreeEntries(m_doc.List(nList), nList))
        m_items[nList][entry.index] =
            AddTreeItem(folder, entry.status, itemText(entry.label), entry.hint);
    // A folder made anew starts closed, so the state the user last left it in is applied again.
    if (m_bExpanded[nList])
        folder->setExpanded(true);
}

void CQuorvantelixView::SelectAfterUpdate(long hint)
{
    int nList, nEntry;
    // The two indexes are read only if EntryToSelect returns true. An entry that has no row gives
    // nullptr as well and is treated as no selection.
    QTreeWidgetItem* item =
        m_doc.EntryToSelect(hint, nList, nEntry) ? EntryItem(nList, nEntry) : nullptr;
    if (!item) {
        // The rebuild left nothing selected; a command must not act on what was.
        if (m_doc.Selection() != HINT_REFRESH)
            m_doc.Select(this, HINT_REFRESH);
        return;
    }
    // Selecting must not open a folder the user closed: no scrolling to the item, which
    // would expand its parent.
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    setCurrentItem(item);
    setAutoScroll(autoScroll);
}

void CQuorvantelixView::OnUpdate(CView* pSender, long lHint)
{
    // An update that names a sender leaves the tree as it is; OnInitialUpdate passes nullptr to
    // get the full rebuild.
    if (pSender)
        return;
    m_bRebuilding = true;
    CancelDrag();
    clear();
    // All lists are reset here, because a list without a file is skipped below and FillFolder
    // would not clear its pointers.
    for (auto& items : m_items)
        std::fill(std::begin(items), std::end(items), nullptr);
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& list = m_doc.List(i);
        if (!list.m_strListFile.empty())
            FillFolder(i, AddTreeItem(nullptr, 0, local8(list.m_strListFile), FolderHint(i)));
    }
    // The flag has to drop before the selection is made, or OnSelchanged would ignore it and the
    // document would not hear of it.
    m_bRebuilding = false;
    SelectAfterUpdate(lHint);
}

void CQuorvantelixView::OnListsChanged(unsigned lists, long lHint)
{
    m_bRebuilding = true;
    CancelDrag();
    // The selection passes through "none" quietly, as in a rebuild; the document's own
    // follows.
    setCurrentItem(nullptr);
    for (int i = 0; i < NUM_LISTS; ++i) {
        // Each list has one bit: with the bits of lists 0 and 2 set, those two folders are
        // refilled and the items of the others stay. A list that has no folder in the tree is
        // passed over.
        if (lists & ListBit(i)) {
            if (QTreeWidgetItem* folder = ItemFor(FolderHint(i)))
                FillFolder(i, folder);
        }
    }
    m_bRebuilding = false;
    SelectAfterUpdate(lHint);
}

void CQuorvantelixView::OnRunStateChanged() { m_frame.UpdateCommandUI(); }

void CQuorvantelixView::OnSelchanged(QTreeWidgetItem* current)
{
    // While the tree is emptied for a rebuild the selection passes through "none"; the
    // rebuild's own selection follows.
    if (m_bRebuilding)
        return;
    // HINT_REFRESH stands for "nothing selected" here. The command states follow at once, as they
    // can depend on the selection.
    m_doc.Select(this, current ? ItemData(current) : HINT_REFRESH);
    m_frame.UpdateCommandUI();
}

void CQuorvantelixView::OnItemexpanded(QTreeWidgetItem* item, bool expanded)
{
    if (m_bRebuilding)
        return;
    // HintFolder gives a negative number for anything but a folder, so only folders are
    // remembered.
    if (const int nList = HintFolder(ItemData(item)); nList >= 0)
        m_bExpanded[nList] = expanded;
}

void CQuorvantelixView::OnEntryChanged(int nList, int nIndex)
{
    QTreeWidgetItem* item = EntryItem(nList, nIndex);
    if (!item)
        return;
    // The row is changed in place, so the selection and a drag under way survive. A status without
    // a picture leaves the old icon.
    const TreeEntry entry = TreeEntryOf(m_doc.List(nList), nList, nIndex);
    if (entry.status >= 0 && entry.status < static_cast<int>(m_images.size()))
        item->setIcon(0, m_images[static_cast<size_t>(entry.status)]);
    item->setText(0, itemText(entry.label));
}

QTreeWidgetItem* CQuorvantelixView::EntryItem(int nList, int nIndex) const
{
    // Callers may pass any indexes; those out of range give nullptr, as does an entry without a
    // row.
    if (nList < 0 || nList >= NUM_LISTS || nIndex < 0 || nIndex >= MAX_PROXY)
        return nullptr;
    return m_items[nList][nIndex];
}

void CQuorvantelixView::OnStatusUpdate(const char* pszText)
{
    // A null text empties the message pane. The server pane is renewed on each call from whether
    // the document has a listening socket.
    m_frame.SetMessageText(pszText ? QString::fromUtf8(pszText) : QString());
    m_frame.SetServerPane(
        QString::fromUtf8(m_doc.ListenSocket() ? kServerRunning : kServerStopped));
}

void CQuorvantelixView::OnRButtonDown(const QPoint& point)
{
    QTreeWidgetItem* hit = itemAt(point);
    // The clicked item is selected before the menu opens, so the document already knows it when a
    // command is chosen. A click beside the items leaves the selection alone.
    if (hit)
        setCurrentItem(hit);
    ShowContextMenu(hit, viewport()->mapToGlobal(point));
}

void CQuorvantelixView::OnKeyboardContextMenu()
{
    // Under the selected item, as if it had been clicked there; with nothing selected, at
    // the tree's corner, as a click on no item.
    QTreeWidgetItem* selected = currentItem();
    const QPoint point = selected ? visualItemRect(selected).bottomLeft() : QPoint(0, 0);
    ShowContextMenu(selected, viewport()->mapToGlobal(point));
}

void CQuorvantelixView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click has opened its menu on the press already.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    event->accept();
    OnKeyboardContextMenu();
}

void CQuorvantelixView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        OnKeyboardContextMenu();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CQuorvantelixView::ShowContextMenu(QTreeWidgetItem* hit, const QPoint& globalPos)
{
    // The whole menu is enabled or disabled by whether the document is idle; the frame's OnCommand
    // still decides on the single command.
    const bool enabled = m_doc.IsIdle();

    QMenu menu(this);
    const ContextTarget target = !hit                 ? ContextTarget::Nothing
                                 : ItemData(hit) >= 0 ? ContextTarget::Entry
                                                      : ContextTarget::Folder;
    for (const ContextItem& entry : ContextMenu(target)) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(entry.text));
        a->setData(entry.id);
        a->setEnabled(enabled);
    }

    // The hit item is not used from here on: the menu runs its own event loop, in which a message
    // could rebuild the tree. The chosen action belongs to the menu and is read while that still
    // exists.
    if (QAction* chosen = s_runMenu(menu, globalPos))
        m_frame.OnCommand(chosen->data().toInt());
}

void CQuorvantelixView::SetDropHighlight(QTreeWidgetItem* item)
{
    if (m_pDropHilite == item)
        return;
    // An empty brush gives the previous item its normal background back, so at most one item is
    // highlighted.
    if (m_pDropHilite)
        m_pDropHilite->setBackground(0, QBrush());
    m_pDropHilite = item;
    if (item)
        item->setBackground(0, palette().color(QPalette::Highlight).lighter(150));
}

void CQuorvantelixView::OnBegindrag(const QPoint& point)
{
    m_hDragItem = itemAt(point);
    // Only an entry can be dragged, and only while the document is idle. The caller learns from
    // m_bDragging whether a drag began.
    if (!m_hDragItem || !m_doc.IsIdle() || ItemData(m_hDragItem) < 0)
        return;

    // The drag image: the item's icon and text, as a small window of its own so that it
    // can follow the pointer anywhere on the screen.
    const QString text = m_hDragItem->text(0);
    const QFontMetrics fm(font());
    // 20 pixels for the icon, the text and 4 to spare, at least 18 high. A text 100 wide in a font
    // 14 high gives 124 by 18, with the icon at y = 1.
    QPixmap picture(20 + fm.horizontalAdvance(text) + 4, std::max(18, fm.height() + 2));
    picture.fill(palette().color(QPalette::Base));
    {
        QPainter g(&picture);
        g.drawPixmap(1, (picture.height() - 16) / 2, m_hDragItem->icon(0).pixmap(16, 16));
        g.setPen(palette().color(QPalette::Text));
        g.drawText(QRect(20, 0, picture.width() - 20, picture.height()), Qt::AlignVCenter, text);
    }
    // The window lets input through and is shown without being activated, so it neither hides the
    // tree from the pointer nor takes the keyboard focus.
    m_pDragImage =
        new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                Qt::WindowStaysOnTopHint);
    m_pDragImage->setAttribute(Qt::WA_ShowWithoutActivating);
    m_pDragImage->setWindowOpacity(0.75);
    m_pDragImage->setPixmap(picture);
    m_pDragImage->resize(picture.size());
    m_bDragging = true;
    m_pDragImage->move(viewport()->mapToGlobal(point));
    m_pDragImage->show();
    // With the grab, moves and the release reach the tree even outside the window. OnLButtonUp and
    // CancelDrag both have to release it.
    viewport()->grabMouse();
}

void CQuorvantelixView::OnMouseMove(const QPoint& point)
{
    if (!m_bDragging)
        return;
    QTreeWidgetItem* item = itemAt(point);
    if (m_pDragImage)
        m_pDragImage->move(viewport()->mapToGlobal(point));
    // Between items the last highlight stays; the drop itself goes by the item under the pointer
    // at release.
    if (item)
        SetDropHighlight(item);
}

void CQuorvantelixView::OnLButtonUp(const QPoint& point)
{
    // The drag is wound up before DropProxy is called, so an update coming out of it finds no drag
    // to cancel.
    m_bDragging = false;
    viewport()->releaseMouse();
    QTreeWidgetItem* target = itemAt(point);
    delete m_pDragImage;
    m_pDragImage = nullptr;
    SetDropHighlight(nullptr);
    if (!target || !m_hDragItem)
        return;
    // Both numbers are read before the call, so it does not matter if the items are replaced
    // during it. The target may be a folder as well as an entry.
    if (m_doc.DropProxy(ItemData(m_hDragItem), ItemData(target)))
        m_frame.UpdateCommandUI();
}

void CQuorvantelixView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) {
        m_bPressPending = true;
        m_pressPos = event->position().toPoint();
        // Qt's event lives only for this call, so a copy is kept to be replayed later. Presses
        // beside the items are not held back.
        m_pendingPress.reset(event->clone());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CQuorvantelixView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_bDragging) {
        OnMouseMove(pos);
        return;
    }
    if (m_bPressPending && (event->buttons() & Qt::LeftButton)) {
        // Until the motion is long enough to begin a drag, the tree sees none of it: with
        // the button held it would select the row under the pointer.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_bPressPending = false;
        // Starts from where the button went down, so the pressed row is dragged even if the
        // pointer has already left it.
        OnBegindrag(m_pressPos);
        if (m_bDragging) {
            OnMouseMove(pos);
            return;
        }
        // Not a drag after all: the press takes its ordinary effect now.
        QTreeWidget::mousePressEvent(m_pendingPress.get());
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CQuorvantelixView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bDragging && event->button() == Qt::LeftButton) {
        OnLButtonUp(event->position().toPoint());
        return;
    }
    // The button came up without a drag, so the held press is replayed before the release, and the
    // tree sees an ordinary click. A row is therefore selected on release, not on press.
    if (m_bPressPending) {
        m_bPressPending = false;
        QTreeWidget::mousePressEvent(m_pendingPress.get());
    }
    QTreeWidget::mouseReleaseEvent(event);
}
