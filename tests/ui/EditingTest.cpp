#include "UiFixture.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <cstdlib>
#include <functional>

using namespace testsupport;

namespace {

class EditingTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        bindLists({{"a.txt", "192.168.0.1:80\r\nproxyhost02:81\r\nproxyhost03:82\r\n"},
                   {"b.txt", "proxyhost11:80\r\n"},
                   {"c.txt", ""}});
        openWindow();
    }

    QPoint at(QTreeWidgetItem* it) { return tree().visualItemRect(it).center(); }

    // Drags from one item to a point with the real mouse path.
    void drag(QTreeWidgetItem* from, QPoint to)
    {
        QWidget* vp = tree().viewport();
        const QPoint start = at(from);
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        QTest::mouseMove(vp, start + QPoint(0, QApplication::startDragDistance() + 2));
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
    }

    // Opens the context menu at a point and returns its rows as "text" or "text (grey)".
    std::vector<std::string> contextMenu(QPoint point, int choose = 0)
    {
        std::vector<std::string> rows;
        const auto runMenu = CQuorvantelixView::s_runMenu.Replace([&](QMenu& menu, const QPoint&) {
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                if (a->isSeparator()) {
                    rows.push_back("|");
                    continue;
                }
                rows.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
                if (choose && a->data().toInt() == choose)
                    chosen = a;
            }
            return chosen;
        });
        QTest::mousePress(tree().viewport(), Qt::RightButton, {}, point);
        return rows;
    }
};

TEST_F(EditingTest, CopyAndPasteBetweenLists)
{
    tree().setCurrentItem(item(0, 0));
    frame->OnCommand(ID_COPY_URL);
    EXPECT_EQ(clipboard(), "192.168.0.1:80\r\n");
    EXPECT_FALSE(doc->IsChanged());

    tree().setCurrentItem(item(1, 0)); // after an entry
    frame->OnCommand(ID_PASTE_URL);
    EXPECT_EQ(hosts(1), "proxyhost11:80 192.168.0.1:80");
    EXPECT_EQ(selected(), EntryHint(1, 1));
    EXPECT_TRUE(doc->IsChanged());

    frame->OnCommand(ID_PASTE_URL); // already there: nothing changes
    EXPECT_EQ(hosts(1), "proxyhost11:80 192.168.0.1:80");

    QGuiApplication::clipboard()->setText("proxyhost11:80\r\nnew.host22:8080\r\njunk");
    tree().setCurrentItem(folder(2)); // at the top of an empty list
    frame->OnCommand(ID_PASTE_URL);
    EXPECT_EQ(hosts(2), "proxyhost11:80 new.host22:8080");
    EXPECT_EQ(selected(), EntryHint(2, 1));

    tree().setCurrentItem(folder(1)); // only the second line is new there
    frame->OnCommand(ID_PASTE_URL);
    EXPECT_EQ(hosts(1), "new.host22:8080 proxyhost11:80 192.168.0.1:80");
    EXPECT_EQ(selected(), EntryHint(1, 0));

    tree().setCurrentItem(nullptr); // nothing selected: nothing happens
    QGuiApplication::clipboard()->setText("other.host33:1");
    frame->OnCommand(ID_PASTE_URL);
    EXPECT_EQ(lists()[0].m_nCount + lists()[1].m_nCount + lists()[2].m_nCount, 8);
}

TEST_F(EditingTest, CutSelectsTheNextOrTheLastEntry)
{
    tree().setCurrentItem(item(0, 2));
    frame->OnCommand(ID_CUT_PROXY);
    EXPECT_EQ(clipboard(), "proxyhost03:82\r\n");
    EXPECT_EQ(hosts(0), "192.168.0.1:80 proxyhost02:81");
    EXPECT_EQ(selected(), EntryHint(0, 1)); // the new last entry
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_EQ(result().m_nEntry, 2); // the view stays on the emptied slot, as hinted

    tree().setCurrentItem(item(1, 0));
    frame->OnCommand(ID_CUT_PROXY);
    EXPECT_EQ(lists()[1].m_nCount, 0);
    EXPECT_EQ(folder(1)->childCount(), 0);
    EXPECT_EQ(tree().currentItem(), nullptr);

    tree().setCurrentItem(folder(0)); // a folder: nothing at all
    QGuiApplication::clipboard()->setText("kept");
    frame->OnCommand(ID_CUT_PROXY);
    frame->OnCommand(ID_COPY_URL);
    EXPECT_EQ(clipboard(), "kept");
    EXPECT_EQ(lists()[0].m_nCount, 2);
}

TEST_F(EditingTest, AnEditRefillsOnlyTheFoldersOfTheListsItChanged)
{
    // Texts set by hand stay wherever the tree is not filled again.
    const QString marked = QStringLiteral("marked");
    item(1, 0)->setText(0, marked);
    folder(0)->setText(0, marked);
    tree().setCurrentItem(item(0, 0));
    frame->OnCommand(ID_CUT_PROXY);
    EXPECT_EQ(item(1, 0)->text(0), marked);
    EXPECT_EQ(folder(0)->text(0), marked); // the folder stays, its entries are new
    EXPECT_EQ(item(0, 0)->text(0), tree().FormatItemText(0, 0));
    EXPECT_EQ(selected(), EntryHint(0, 0));
    frame->OnCommand(ID_SORT_SPEED); // every list
    EXPECT_EQ(item(1, 0)->text(0), tree().FormatItemText(1, 0));
}

TEST_F(EditingTest, SortAndDeleteAndTheSaveCommand)
{
    EXPECT_FALSE(frame->Action(ID_FILE_SAVE)->isEnabled());
    frame->OnCommand(ID_DELETE_NG); // none there
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_FALSE(frame->Action(ID_FILE_SAVE)->isEnabled());

    frame->OnCommand(ID_SORT_SPEED); // nothing moves, yet the lists count as changed
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_TRUE(frame->Action(ID_FILE_SAVE)->isEnabled());
    frame->Action(ID_FILE_SAVE)->trigger();
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_FALSE(frame->Action(ID_FILE_SAVE)->isEnabled());

    lists()[0].m_nStatus[1] = STATUS_NG;
    lists()[0].m_nStatus[2] = STATUS_SLOW;
    frame->OnCommand(ID_DELETE_SLOW);
    EXPECT_EQ(hosts(0), "192.168.0.1:80 proxyhost02:81");
    frame->OnCommand(ID_DELETE_NG);
    EXPECT_EQ(hosts(0), "192.168.0.1:80");
    EXPECT_EQ(selected(), EntryHint(0, 0));
}

TEST_F(EditingTest, ContextMenus)
{
    const std::vector<std::string> tail = {"チェック開始",   "|",    "NGを削除", "SLOWを削除",
                                           "速い順に並べる", "保存", "|",        "設定"};
    std::vector<std::string> entry = {"コピー", "切り取り", "URLの貼り付け",
                                      "ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定", "|"};
    entry.insert(entry.end(), tail.begin(), tail.end());
    std::vector<std::string> onFolder = {"先頭に貼り付け", "|"};
    onFolder.insert(onFolder.end(), tail.begin(), tail.end());

    EXPECT_EQ(contextMenu(at(item(0, 1))), entry);
    EXPECT_EQ(selected(), EntryHint(0, 1)); // the hit item is selected first
    EXPECT_EQ(result().m_nEntry, 1);
    EXPECT_EQ(contextMenu(at(folder(1))), onFolder);
    EXPECT_EQ(selected(), FolderHint(1));
    EXPECT_EQ(contextMenu(QPoint(5, tree().viewport()->height() - 3)), tail);

    // A chosen item runs its command.
    contextMenu(at(item(0, 2)), ID_COPY_URL);
    EXPECT_EQ(clipboard(), "proxyhost03:82\r\n");

    // During a run every row is grey, and a command that arrives anyway does nothing.
    doc->BeginTestFileCheck();
    std::vector<std::string> grey;
    for (const std::string& row : entry)
        grey.push_back(row == "|" ? row : row + " (grey)");
    EXPECT_EQ(contextMenu(at(item(0, 0)), ID_CUT_PROXY), grey);
    frame->OnCommand(ID_CUT_PROXY);
    frame->OnCommand(ID_SORT_SPEED);
    EXPECT_EQ(lists()[0].m_nCount, 3);
    EXPECT_FALSE(doc->IsChanged());
}

// From the keyboard the context menu is the selected item's, under it, once per key: the
// menu key comes as the platform's keyboard context-menu event, Shift+F10 as a key.
TEST_F(EditingTest, TheMenuKeyAndShiftF10OpenTheSelectedItemsContextMenu)
{
    const struct
    {
        const char* name;
        std::function<void()> press;
    } keys[] = {
        {"menu key",
         [&] {
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                     tree().mapToGlobal(QPoint(1, 1)));
             QApplication::sendEvent(&tree(), &event);
         }},
        {"Shift+F10", [&] { QTest::keyClick(&tree(), Qt::Key_F10, Qt::ShiftModifier); }},
    };
    const struct
    {
        const char* name;
        QTreeWidgetItem* selected;
        std::string first;
    } targets[] = {
        {"entry", item(0, 1), "コピー"},
        {"folder", folder(2), "先頭に貼り付け"},
    };
    for (const auto& key : keys) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(key.name) + ", " + target.name);
            tree().setCurrentItem(target.selected);
            int opened = 0;
            QPoint at;
            std::string first;
            const auto runMenu = CQuorvantelixView::s_runMenu.Replace(
                [&](QMenu& menu, const QPoint& globalPos) -> QAction* {
                    ++opened;
                    at = globalPos;
                    first = menu.actions().value(0) ? menu.actions()[0]->text().toStdString() : "";
                    return nullptr;
                });
            key.press();
            QCoreApplication::processEvents();
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(first, target.first);
            EXPECT_EQ(at, tree().viewport()->mapToGlobal(
                              tree().visualItemRect(target.selected).bottomLeft()));
            EXPECT_EQ(tree().currentItem(), target.selected);
        }
    }
    // A right click still opens one menu, on the press, not a second one for its event.
    int opened = 0;
    const auto runMenu =
        CQuorvantelixView::s_runMenu.Replace([&](QMenu&, const QPoint&) -> QAction* {
            ++opened;
            return nullptr;
        });
    QTest::mousePress(tree().viewport(), Qt::RightButton, {}, at(item(0, 0)));
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, at(item(0, 0)),
                            tree().viewport()->mapToGlobal(at(item(0, 0))));
    QApplication::sendEvent(tree().viewport(), &mouse);
    EXPECT_EQ(opened, 1);
}

TEST_F(EditingTest, DragAndDrop)
{
    // Entry 0 of list 0 onto the folder of list 1: first there, and selected.
    drag(item(0, 0), at(folder(1)));
    EXPECT_EQ(hosts(0), "proxyhost02:81 proxyhost03:82");
    EXPECT_EQ(hosts(1), "192.168.0.1:80 proxyhost11:80");
    EXPECT_EQ(selected(), EntryHint(1, 0));
    EXPECT_FALSE(tree().IsDragging());
    EXPECT_EQ(tree().DragImage(), nullptr);
    EXPECT_EQ(tree().DropHighlightItem(), nullptr);

    // Onto the entry just above it: unchanged, but rebuilt and marked changed.
    doc->DiscardChanges();
    drag(item(0, 1), at(item(0, 0)));
    EXPECT_EQ(hosts(0), "proxyhost02:81 proxyhost03:82");
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_EQ(selected(), EntryHint(0, 1));

    // Onto another list that holds the same proxy: nothing moves; the position after
    // the dropped-on entry is selected.
    lists()[2].Paste("proxyhost02:81\r\nx.host99:9", 0);
    doc->UpdateAllViews(nullptr, 0);
    drag(item(2, 0), at(item(0, 1)));
    EXPECT_EQ(hosts(0), "proxyhost02:81 proxyhost03:82");
    EXPECT_EQ(hosts(2), "proxyhost02:81 x.host99:9");
    EXPECT_EQ(selected(), EntryHint(0, 1)); // list 0, position 2 is beyond its end: the last entry

    // Released over no item, or a drag that starts on a folder: nothing at all.
    const QPoint below(5, tree().viewport()->height() - 3);
    drag(item(0, 0), below);
    EXPECT_EQ(hosts(0), "proxyhost02:81 proxyhost03:82");
    drag(folder(0), at(item(1, 0)));
    EXPECT_EQ(hosts(0), "proxyhost02:81 proxyhost03:82");
    EXPECT_EQ(hosts(1), "192.168.0.1:80 proxyhost11:80");
}

TEST_F(EditingTest, TheFirstPixelsOfADragLeaveTheSelectionAlone)
{
    // Entry 0 is selected; the drag starts near the lower edge of entry 1, so that the
    // first pixels of motion already cross into entry 2.
    tree().setCurrentItem(item(0, 0));
    ASSERT_EQ(selected(), 0);
    QWidget* vp = tree().viewport();
    const QRect row = tree().visualItemRect(item(0, 1));
    const QPoint start(row.center().x(), row.bottom() - 1);
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    EXPECT_EQ(selected(), 0);
    for (int dy = 1; dy < QApplication::startDragDistance(); ++dy) {
        QTest::mouseMove(vp, start + QPoint(0, dy));
        EXPECT_EQ(selected(), 0) << dy << " pixels";
        EXPECT_FALSE(tree().IsDragging());
    }
    QTest::mouseMove(vp, start + QPoint(0, QApplication::startDragDistance() + 1));
    EXPECT_TRUE(tree().IsDragging());
    EXPECT_EQ(selected(), 0);
    QTest::mouseMove(vp, at(folder(2)));
    EXPECT_EQ(selected(), 0);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(folder(2)));
    EXPECT_EQ(hosts(2), "proxyhost02:81");
    EXPECT_EQ(selected(), 2 * 65536);

    // A press that never becomes a drag selects on its release, as a click does.
    QTest::mousePress(vp, Qt::LeftButton, {}, at(item(0, 1)));
    QTest::mouseMove(vp, at(item(0, 1)) + QPoint(0, 1));
    EXPECT_EQ(selected(), 2 * 65536);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(item(0, 1)) + QPoint(0, 1));
    EXPECT_EQ(selected(), 1);
}

TEST_F(EditingTest, DragWithinALongListAndTheDragImage)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "host" + std::to_string(1000 + i) + ":80\r\n";
    lists()[1].Paste(text.c_str(), 1);
    doc->UpdateAllViews(nullptr, 0);
    // Entry 2 onto entry 5: it lands at position 5 and position 6 is selected.
    const std::string moved = lists()[1].m_strHost[2];
    QWidget* vp = tree().viewport();
    const QPoint start = at(item(1, 2));
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, start + QPoint(0, QApplication::startDragDistance() + 2));
    QTest::mouseMove(vp, at(item(1, 5)));
    ASSERT_TRUE(tree().IsDragging());
    ASSERT_NE(tree().DragImage(), nullptr);
    EXPECT_FALSE(tree().DragImage()->pixmap().isNull());
    EXPECT_EQ(tree().DropHighlightItem(), item(1, 5));
    EXPECT_EQ(selected(), EntryHint(0, 0));            // the drag did not change the selection
    QTest::mouseMove(vp, QPoint(5, vp->height() - 3)); // over no item: highlight kept
    EXPECT_EQ(tree().DropHighlightItem(), item(1, 5));
    QTest::mouseMove(vp, at(item(1, 5)));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(item(1, 5)));
    EXPECT_EQ(lists()[1].m_strHost[5], moved);
    EXPECT_EQ(selected(), EntryHint(1, 6));
    EXPECT_EQ(lists()[1].m_nCount, 9);

    // No drag during a run.
    doc->BeginTestFileCheck();
    QTest::mousePress(vp, Qt::LeftButton, {}, at(item(1, 1)));
    QTest::mouseMove(vp, at(item(1, 1)) + QPoint(0, 30));
    EXPECT_FALSE(tree().IsDragging());
    EXPECT_EQ(tree().DragImage(), nullptr);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(item(1, 1)) + QPoint(0, 30));
}

TEST_F(EditingTest, AnEditByKeyDuringADragEndsTheDrag)
{
    // The mouse is held by the drag, the keyboard is not: Ctrl+X rebuilds the tree under it.
    tree().setCurrentItem(item(0, 2));
    QWidget* vp = tree().viewport();
    const QPoint start = at(item(0, 0));
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, start + QPoint(0, QApplication::startDragDistance() + 2));
    ASSERT_TRUE(tree().IsDragging());
    QTest::keyClick(frame.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(hosts(0), "192.168.0.1:80 proxyhost02:81");
    QTest::mouseMove(vp, at(folder(1)));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(folder(1)));
    EXPECT_FALSE(tree().IsDragging());
    EXPECT_EQ(tree().DragImage(), nullptr);
    // The drag ended with the rebuild: the release moves nothing.
    EXPECT_EQ(hosts(0), "192.168.0.1:80 proxyhost02:81");
    EXPECT_EQ(hosts(1), "proxyhost11:80");
}

} // namespace
