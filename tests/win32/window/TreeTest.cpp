// The proxy tree: its items, the worker messages, the commands, the context menu, drag
// and drop, and the result view that follows it.
#include "WindowFixture.h"

#include "browserproxy/BrowserProxy.h"
#include "check/CheckRun.h"
#include "platform/Registry.h"

#include <algorithm>
#include <functional>

using namespace testsupport;

namespace {

class TreeTest : public WindowFixture
{
protected:
    void threeLists()
    {
        bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\nproxyhost03:80\r\n"},
                   {"", ""},
                   {"c.txt", ""},
                   {"d.txt", "proxyhost01:80\r\nproxyhost09:8080\r\n"}});
        openWindow();
    }
};

TEST_F(TreeTest, OneFolderPerBoundListAndOneItemPerProxy)
{
    threeLists();
    std::vector<std::wstring> folders;
    for (HTREEITEM f = TreeView_GetRoot(treeWnd()); f; f = TreeView_GetNextSibling(treeWnd(), f))
        folders.push_back(tree().ItemText(f));
    EXPECT_EQ(folders, (std::vector<std::wstring>{platform::WideFromUtf8(dir.file("a.txt")),
                                                  platform::WideFromUtf8(dir.file("c.txt")),
                                                  platform::WideFromUtf8(dir.file("d.txt"))}));
    EXPECT_EQ(folder(1), nullptr);
    EXPECT_EQ(tree().ItemData(folder(3)), -4);
    EXPECT_EQ(tree().ItemImage(folder(0)), 0);
    EXPECT_EQ(TreeView_GetChild(treeWnd(), folder(2)), nullptr);
    EXPECT_EQ(text(0, 1), L"[未検査] proxyhost02:80");
    EXPECT_EQ(text(3, 1), L"[未検査] proxyhost09:8080");
    EXPECT_EQ(tree().ItemImage(item(0, 1)), STATUS_UNCHECKED);
    EXPECT_EQ(tree().ItemData(item(3, 1)), 3 * 65536 + 1);
    EXPECT_EQ(tree().EntryItem(3, 1), item(3, 1));
    EXPECT_TRUE(TreeView_GetItemState(treeWnd(), folder(0), TVIS_EXPANDED) & TVIS_EXPANDED);
    // Hint 0 selects the first entry, and the result view shows it.
    EXPECT_EQ(selected(), EntryHint(0, 0));
    EXPECT_EQ(result().m_nList, 0);
    EXPECT_EQ(result().m_nEntry, 0);
    ImageList_GetImageCount(tree().ImageList());
    EXPECT_EQ(ImageList_GetImageCount(tree().ImageList()), 6);
}

TEST_F(TreeTest, ImagesComeFromTheBitmapsWithTheirMask)
{
    threeLists();
    HIMAGELIST images = tree().ImageList();
    ASSERT_EQ(ImageList_GetImageCount(images), 6);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, 16, 16);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    // Each image drawn on blue: the corners, marked with the mask colour in the bitmap,
    // let the blue through; the middle is the picture, never the mask colour.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        RECT all{0, 0, 16, 16};
        HBRUSH blue = ::CreateSolidBrush(RGB(0, 0, 255));
        ::FillRect(dc, &all, blue);
        ::DeleteObject(blue);
        ASSERT_TRUE(ImageList_Draw(images, k, dc, 0, 0, ILD_TRANSPARENT));
        EXPECT_EQ(::GetPixel(dc, 0, 0), RGB(0, 0, 255));
        const COLORREF middle = ::GetPixel(dc, 8, 10);
        EXPECT_NE(middle, RGB(0, 0, 255));
        EXPECT_NE(middle, RGB(128, 0, 0));
    }
    // The verdicts by colour: OK green, NG red.
    ImageList_Draw(images, STATUS_OK, dc, 0, 0, ILD_NORMAL);
    const COLORREF ok = ::GetPixel(dc, 3, 8);
    EXPECT_GT(GetGValue(ok), GetRValue(ok));
    ImageList_Draw(images, STATUS_NG, dc, 0, 0, ILD_NORMAL);
    const COLORREF ng = ::GetPixel(dc, 3, 8);
    EXPECT_GT(GetRValue(ng), GetGValue(ng));
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
}

TEST_F(TreeTest, ItemTextsByVerdict)
{
    bindLists({{"a.txt", "192.168.0.1:80\r\n"}});
    openWindow();
    struct Row
    {
        const char* name;
        int status, tries, successes;
        double total;
        const wchar_t* text;
    };
    const Row rows[] = {
        {"unchecked", STATUS_UNCHECKED, 0, 0, 0, L"[未検査] 192.168.0.1:80"},
        {"checking", STATUS_CHECKING, 1, 0, 0, L"[検査中] 192.168.0.1:80"},
        {"ok 0.87", STATUS_OK, 3, 3, 2.61, L"[0.87秒] 192.168.0.1:80"},
        {"ok 1.05", STATUS_OK, 1, 1, 1.05, L"[1.05秒] 192.168.0.1:80"},
        {"slow 12.3", STATUS_SLOW, 1, 1, 12.3, L"[12.30秒] 192.168.0.1:80"},
        {"truncated", STATUS_OK, 1, 1, 0.987, L"[0.98秒] 192.168.0.1:80"},
        {"no success", STATUS_OK, 0, 0, 0, L"[0.00秒] 192.168.0.1:80"},
        {"ng 1 of 3", STATUS_NG, 3, 1, 0.5, L"[33.3％] 192.168.0.1:80"},
        {"ng none", STATUS_NG, 3, 0, 0, L"[0.0％] 192.168.0.1:80"},
        {"other", 9, 0, 0, 0, L"[] 192.168.0.1:80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CProxyList& l = lists()[0];
        l.m_nStatus[0] = row.status;
        l.m_nTry[0] = row.tries;
        l.m_nSuccess[0] = row.successes;
        l.m_dTotalTime[0] = row.total;
        EXPECT_EQ(tree().FormatItemText(0, 0), row.text);
    }
}

TEST_F(TreeTest, HintSelectsTheEntryOrTheLastOne)
{
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "proxyhost0" + std::to_string(i) + ":80\r\n";
    bindLists({{"a.txt", ""}, {"b.txt", ten}});
    openWindow();
    // List 0 is empty: no entry is selected (the control itself may put its caret on the
    // first folder when it takes the focus).
    EXPECT_LT(selected(), 0);
    doc->UpdateAllViews(nullptr, EntryHint(1, 57));
    EXPECT_EQ(selected(), EntryHint(1, 9));
    doc->UpdateAllViews(nullptr, EntryHint(1, 3));
    EXPECT_EQ(selected(), EntryHint(1, 3));
    doc->UpdateAllViews(nullptr, FolderHint(1));
    EXPECT_LT(selected(), 0);
    doc->UpdateAllViews(nullptr, EntryHint(2, 0));
    EXPECT_LT(selected(), 0);
}

TEST_F(TreeTest, CollapsedFolderStaysCollapsedAcrossRebuilds)
{
    threeLists();
    // As the user closes it: the key on the selected folder.
    TreeView_SelectItem(treeWnd(), folder(3));
    ::SendMessageW(treeWnd(), WM_KEYDOWN, VK_LEFT, 0);
    pump();
    EXPECT_FALSE(tree().m_bExpanded[3]);
    command(ID_SORT_SPEED);
    EXPECT_FALSE(TreeView_GetItemState(treeWnd(), folder(3), TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(TreeView_GetItemState(treeWnd(), folder(0), TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree().m_bExpanded[0]);
}

TEST_F(TreeTest, WorkerUpdateChangesOneItemOnly)
{
    threeLists();
    TreeView_SelectItem(treeWnd(), item(0, 2));
    pump();
    lists()[0].m_nStatus[1] = STATUS_CHECKING;
    HTREEITEM before = item(0, 1);
    const int redraws = result().RedrawRequests();
    ::PostMessageW(treeWnd(), WM_VIEW_UPDATE, 0, 1);
    // An entry that has no item: nothing in the tree changes.
    ::PostMessageW(treeWnd(), WM_VIEW_UPDATE, 1, 5);
    pump();
    EXPECT_EQ(item(0, 1), before);
    EXPECT_EQ(text(0, 1), L"[検査中] proxyhost02:80");
    EXPECT_EQ(tree().ItemImage(item(0, 1)), STATUS_CHECKING);
    EXPECT_EQ(selected(), EntryHint(0, 2));
    EXPECT_EQ(result().m_nEntry, 2);
    // The result pane shows entry 2 alone: only that entry's step draws it again.
    EXPECT_EQ(result().RedrawRequests(), redraws);
    ::PostMessageW(treeWnd(), WM_VIEW_UPDATE, 0, 2);
    pump();
    EXPECT_EQ(result().RedrawRequests(), redraws + 1);
}

TEST_F(TreeTest, CheckEndMessageEndsTheRun)
{
    threeLists();
    doc->BeginTestFileCheck();
    ::PostMessageW(treeWnd(), WM_CHECK_END, 0, 0);
    pump();
    EXPECT_TRUE(doc->IsIdle());
    EXPECT_EQ(frame->PaneText(0), L"チェック完了");
    EXPECT_TRUE(toolbarEnabled(ID_CHECK_START));
    ::PostMessageW(treeWnd(), WM_STATUS_UPDATE, 0, 0);
    pump();
    EXPECT_EQ(frame->PaneText(0), L"");
    EXPECT_EQ(frame->PaneText(1), L"サーバー停止中");
}

TEST_F(TreeTest, CopyCutAndPasteThroughTheClipboard)
{
    threeLists();
    TreeView_SelectItem(treeWnd(), item(0, 1));
    command(ID_COPY_URL);
    EXPECT_EQ(ClipboardBytes(), "proxyhost02:80\r\n");
    EXPECT_FALSE(doc->IsChanged());
    // Into list 3 after its first entry.
    TreeView_SelectItem(treeWnd(), item(3, 0));
    command(ID_PASTE_URL);
    EXPECT_EQ(hosts(3),
              (std::vector<std::string>{"proxyhost01:80", "proxyhost02:80", "proxyhost09:8080"}));
    EXPECT_EQ(selected(), EntryHint(3, 1));
    EXPECT_TRUE(doc->IsChanged());
    // Cutting the last entry selects the new last one.
    TreeView_SelectItem(treeWnd(), item(0, 2));
    command(ID_CUT_PROXY);
    EXPECT_EQ(ClipboardBytes(), "proxyhost03:80\r\n");
    EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost01:80", "proxyhost02:80"}));
    EXPECT_EQ(selected(), EntryHint(0, 1));
    // The result view stays on the emptied slot the command named.
    EXPECT_EQ(result().m_nEntry, 2);
    // A folder: at the top of its list.
    TreeView_SelectItem(treeWnd(), folder(2));
    command(ID_PASTE_URL);
    EXPECT_EQ(hosts(2), (std::vector<std::string>{"proxyhost03:80"}));
    EXPECT_EQ(selected(), EntryHint(2, 0));
}

TEST_F(TreeTest, AnEditRefillsOnlyTheFoldersOfTheListsItChanged)
{
    threeLists();
    // Texts set by hand stay wherever the tree is not filled again.
    auto mark = [&](HTREEITEM item) {
        wchar_t text[] = L"marked";
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = text;
        TreeView_SetItem(treeWnd(), &tv);
    };
    mark(item(3, 0));
    mark(folder(0));
    TreeView_SelectItem(treeWnd(), item(0, 0));
    command(ID_CUT_PROXY);
    EXPECT_EQ(tree().ItemText(item(3, 0)), L"marked");
    EXPECT_EQ(tree().ItemText(folder(0)), L"marked"); // the folder stays, its entries are new
    EXPECT_EQ(tree().ItemText(item(0, 0)), tree().FormatItemText(0, 0));
    EXPECT_EQ(selected(), EntryHint(0, 0));
    command(ID_SORT_SPEED); // every list
    EXPECT_EQ(tree().ItemText(item(3, 0)), tree().FormatItemText(3, 0));
}

TEST_F(TreeTest, PasteTakesTheNewAddressesOfAnyText)
{
    threeLists();
    TreeView_SelectItem(treeWnd(), item(3, 1));
    // Another program's Unicode text, Japanese included: the clipboard hands it over in
    // the system's code page.
    SetClipboardUnicode(L"proxyhost01:80 はもうある\r\nﾌﾟﾛｸｼ 127.0.0.9:3128 新しい\r\n");
    command(ID_PASTE_URL);
    EXPECT_EQ(hosts(3),
              (std::vector<std::string>{"proxyhost01:80", "proxyhost09:8080", "127.0.0.9:3128"}));
    EXPECT_EQ(selected(), EntryHint(3, 2));
    // Nothing new: nothing changes.
    doc->DiscardChanges();
    SetClipboardBytes("nothing here\r\n");
    command(ID_PASTE_URL);
    EXPECT_FALSE(doc->IsChanged());
    // Nothing selected: nothing happens.
    SetClipboardBytes("proxyhost77:80\r\n");
    TreeView_SelectItem(treeWnd(), nullptr);
    command(ID_PASTE_URL);
    EXPECT_FALSE(doc->IsChanged());
}

TEST_F(TreeTest, FolderSelectedCommandsDoNothing)
{
    threeLists();
    SetClipboardBytes("untouched\r\n");
    TreeView_SelectItem(treeWnd(), folder(0));
    for (int id : {ID_COPY_URL, ID_CUT_PROXY, ID_SET_IE})
        command(id);
    EXPECT_EQ(ClipboardBytes(), "untouched\r\n");
    EXPECT_EQ(lists()[0].m_nCount, 3);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TreeTest, SortAndDeleteMarkChangesAsTheyShould)
{
    threeLists();
    command(ID_DELETE_NG);
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_FALSE(toolbarEnabled(ID_FILE_SAVE));
    command(ID_SORT_SPEED);
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_TRUE(toolbarEnabled(ID_FILE_SAVE));
    lists()[0].m_nStatus[0] = STATUS_SLOW;
    lists()[3].m_nStatus[1] = STATUS_NG;
    command(ID_DELETE_SLOW);
    EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost02:80", "proxyhost03:80"}));
    command(ID_DELETE_NG);
    EXPECT_EQ(hosts(3), (std::vector<std::string>{"proxyhost01:80"}));
    EXPECT_EQ(selected(), EntryHint(0, 0));
    command(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(dir.file("d.txt")), "proxyhost01:80\r\n");
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_NE(frame->PaneText(0).find(L"ｾｰﾌﾞしました"), std::wstring::npos);
}

TEST_F(TreeTest, BrowserProxyGoesIntoTheRegistry)
{
    threeLists();
    TreeView_SelectItem(treeWnd(), item(3, 1));
    command(ID_SET_IE);
    platform::RegistryValue server, enable;
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyEnable", enable));
    EXPECT_EQ(server.text, "proxyhost09:8080");
    EXPECT_EQ(server.length, 17u);
    EXPECT_EQ(enable.dword, 1u);
    EXPECT_EQ(frame->PaneText(0),
              L"ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗの再起動が必要です。");
}

TEST_F(TreeTest, AnEntryWithASchemeAndAnAccount)
{
    bindLists({{"a.txt", "socks5://alice:s3cret@proxyhost05:1080\r\n"}});
    openWindow();
    // The tree shows the scheme and the user, never the password.
    EXPECT_EQ(text(0, 0), L"[未検査] socks5://alice@proxyhost05:1080");
    // A copy holds the whole line, so that a paste elsewhere gives the same entry.
    TreeView_SelectItem(treeWnd(), item(0, 0));
    command(ID_COPY_URL);
    EXPECT_EQ(ClipboardBytes(), "socks5://alice:s3cret@proxyhost05:1080\r\n");
    // The system's SOCKS proxy; the notice says the account was not set.
    command(ID_SET_IE);
    platform::RegistryValue server;
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    EXPECT_EQ(server.text, "socks=proxyhost05:1080");
    const std::wstring notice = frame->PaneText(0);
    EXPECT_EQ(notice.rfind(L"ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。", 0), 0u);
    EXPECT_NE(notice.find(L"ユーザー名とパスワードは設定できません"), std::wstring::npos);
}

// The context menu as it would open: its items' texts and states, and what is chosen.
struct MenuSeen
{
    std::vector<std::wstring> texts;
    std::vector<bool> grayed;
};

MenuSeen readMenu(HMENU menu)
{
    MenuSeen seen;
    for (int k = 0; k < ::GetMenuItemCount(menu); ++k) {
        wchar_t buffer[128] = L"";
        ::GetMenuStringW(menu, static_cast<UINT>(k), buffer, 128, MF_BYPOSITION);
        const UINT state = ::GetMenuState(menu, static_cast<UINT>(k), MF_BYPOSITION);
        seen.texts.push_back(state & MF_SEPARATOR ? L"-" : buffer);
        if (!(state & MF_SEPARATOR))
            seen.grayed.push_back((state & MF_GRAYED) != 0);
    }
    return seen;
}

TEST_F(TreeTest, ContextMenuByWhatWasHit)
{
    threeLists();
    const std::vector<std::wstring> common = {
        L"チェック開始",   L"-",    L"NGを削除", L"SLOWを削除",
        L"速い順に並べる", L"保存", L"-",        L"設定"};
    auto with = [&](std::vector<std::wstring> head) {
        head.insert(head.end(), common.begin(), common.end());
        return head;
    };
    RECT client;
    ::GetClientRect(treeWnd(), &client);
    struct Row
    {
        const char* name;
        POINT point;
        std::vector<std::wstring> texts;
        long selects;
    };
    const Row rows[] = {
        {"entry", pointOf(item(3, 1)),
         with({L"コピー", L"切り取り", L"URLの貼り付け", L"ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定", L"-"}),
         EntryHint(3, 1)},
        {"folder", pointOf(folder(2)), with({L"先頭に貼り付け", L"-"}), FolderHint(2)},
        {"nothing", POINT{5, client.bottom - 3}, common, FolderHint(2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuSeen seen;
        auto replaced = CQuorvantelixView::s_runMenu.Replace([&](HMENU menu, HWND owner, POINT) {
            EXPECT_EQ(owner, treeWnd());
            seen = readMenu(menu);
            return 0;
        });
        ::SendMessageW(treeWnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(row.point.x, row.point.y));
        EXPECT_EQ(seen.texts, row.texts);
        EXPECT_EQ(std::count(seen.grayed.begin(), seen.grayed.end(), true), 0);
        EXPECT_EQ(selected(), row.selects);
        EXPECT_EQ(result().m_nList, DecodeHint(row.selects).nList);
    }
    // During a run every item is greyed; a chosen command goes the way of every command.
    doc->BeginTestFileCheck();
    MenuSeen seen;
    {
        auto replaced = CQuorvantelixView::s_runMenu.Replace([&](HMENU menu, HWND, POINT) {
            seen = readMenu(menu);
            return 0;
        });
        const POINT p = pointOf(item(0, 0));
        ::SendMessageW(treeWnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    }
    EXPECT_EQ(seen.grayed.size(), 10u);
    EXPECT_EQ(std::count(seen.grayed.begin(), seen.grayed.end(), false), 0);
    doc->EndCheck();
    auto choose =
        CQuorvantelixView::s_runMenu.Replace([](HMENU, HWND, POINT) { return ID_CUT_PROXY; });
    const POINT p = pointOf(item(0, 0));
    ::SendMessageW(treeWnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    pump();
    EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost02:80", "proxyhost03:80"}));
}

// From the keyboard the context menu is the selected item's, under its text, once per key.
TEST_F(TreeTest, TheMenuKeyAndShiftF10OpenTheSelectedItemsContextMenu)
{
    threeLists();
    auto postKey = [&](UINT down, UINT up, UINT vk) {
        ::PostMessageW(treeWnd(), down, vk, 1);
        ::PostMessageW(treeWnd(), up, vk, 1 | (1u << 30) | (1u << 31));
        pump();
    };
    auto withShift = [](bool down) {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = down ? 0x80 : 0;
        ::SetKeyboardState(keys);
    };
    const struct
    {
        const char* name;
        std::function<void()> press;
    } keys[] = {
        {"menu key", [&] { postKey(WM_KEYDOWN, WM_KEYUP, VK_APPS); }},
        {"Shift+F10",
         [&] {
             withShift(true);
             postKey(WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F10);
             withShift(false);
         }},
    };
    const struct
    {
        const char* name;
        HTREEITEM selected;
        std::wstring first;
    } targets[] = {
        {"entry", item(3, 1), L"コピー"},
        {"folder", folder(2), L"先頭に貼り付け"},
    };
    for (const auto& key : keys) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(key.name) + ", " + target.name);
            TreeView_SelectItem(treeWnd(), target.selected);
            RECT r{};
            *reinterpret_cast<HTREEITEM*>(&r) = target.selected;
            ::SendMessageW(treeWnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
            POINT below{r.left, r.bottom};
            ::ClientToScreen(treeWnd(), &below);
            int opened = 0;
            POINT at{};
            MenuSeen seen;
            auto replaced =
                CQuorvantelixView::s_runMenu.Replace([&](HMENU menu, HWND, POINT screen) {
                    ++opened;
                    at = screen;
                    seen = readMenu(menu);
                    return 0;
                });
            key.press();
            EXPECT_EQ(opened, 1);
            ASSERT_FALSE(seen.texts.empty());
            EXPECT_EQ(seen.texts.front(), target.first);
            EXPECT_EQ(at.x, below.x);
            EXPECT_EQ(at.y, below.y);
            EXPECT_EQ(TreeView_GetSelection(treeWnd()), target.selected);
        }
    }
}

// Tab takes the focus from the tree to the log, whose keys then scroll it, and back again.
TEST_F(TreeTest, TheLogScrollsFromTheKeyboard)
{
    std::string log;
    for (int k = 0; k < 80; ++k)
        log += "line " + std::to_string(k) + "\r\n";
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    lists()[0].m_strLog[0] = log;
    TreeView_SelectItem(treeWnd(), item(0, 0));
    pump();
    ::UpdateWindow(result().Hwnd());
    ::SetFocus(treeWnd());
    auto key = [&](HWND to, UINT vk) {
        ::PostMessageW(to, WM_KEYDOWN, vk, 1);
        ::PostMessageW(to, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
        pump();
    };
    key(treeWnd(), VK_TAB);
    ASSERT_EQ(::GetFocus(), result().Hwnd());
    RECT client;
    ::GetClientRect(result().Hwnd(), &client);
    const int page = client.bottom, step = std::max(1, page / 10);
    const int last = result().ScrollHeight() - page;
    ASSERT_GT(last, 2 * page) << "the log must be longer than two pages";
    const struct
    {
        const char* name;
        UINT vk;
        int pos;
    } rows[] = {
        {"page down", VK_NEXT, page}, {"down", VK_DOWN, page + step},
        {"page up", VK_PRIOR, step},  {"up", VK_UP, 0},
        {"end", VK_END, last},        {"up from the end", VK_UP, last - step},
        {"home", VK_HOME, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        key(result().Hwnd(), row.vk);
        EXPECT_EQ(result().ScrollPosition(SB_VERT), row.pos);
        EXPECT_EQ(::GetScrollPos(result().Hwnd(), SB_VERT), row.pos);
    }
    key(result().Hwnd(), VK_TAB);
    EXPECT_EQ(::GetFocus(), treeWnd());
}

TEST_F(TreeTest, DragAndDrop)
{
    struct Row
    {
        const char* name;
        long from, onto; // item data
        std::vector<std::string> list0, list3;
        long selects;
        bool changed;
    };
    const std::vector<std::string> a = {"proxyhost01:80", "proxyhost02:80", "proxyhost03:80",
                                        "proxyhost04:80", "proxyhost05:80", "proxyhost06:80"};
    const std::vector<std::string> d = {"proxyhost01:80", "proxyhost09:8080"};
    const Row rows[] = {
        {"an entry onto another list's folder",
         EntryHint(0, 1),
         FolderHint(3),
         {a[0], a[2], a[3], a[4], a[5]},
         {a[1], d[0], d[1]},
         EntryHint(3, 0),
         true},
        {"onto the entry right above", EntryHint(0, 2), EntryHint(0, 1), a, d, EntryHint(0, 2),
         true},
        {"entry 2 onto entry 5",
         EntryHint(0, 2),
         EntryHint(0, 5),
         {a[0], a[1], a[3], a[4], a[5], a[2]},
         d,
         EntryHint(0, 5),
         true},
        {"entry 2 onto entry 4",
         EntryHint(0, 2),
         EntryHint(0, 4),
         {a[0], a[1], a[3], a[4], a[2], a[5]},
         d,
         EntryHint(0, 5),
         true},
        {"already in the other list", EntryHint(0, 0), EntryHint(3, 0), a, d, EntryHint(3, 1),
         false},
        {"between lists after an entry",
         EntryHint(0, 3),
         EntryHint(3, 0),
         {a[0], a[1], a[2], a[4], a[5]},
         {d[0], a[3], d[1]},
         EntryHint(3, 1),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetGlobalState();
        bindLists(
            {{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\nproxyhost03:80\r\nproxyhost04:80\r\n"
                       "proxyhost05:80\r\nproxyhost06:80\r\n"},
             {"", ""},
             {"", ""},
             {"d.txt", "proxyhost01:80\r\nproxyhost09:8080\r\n"}});
        openWindow();
        TreeView_SelectItem(treeWnd(), item(3, 1));
        tree().OnBegindrag(pointOf(tree().ItemFor(row.from)));
        ASSERT_TRUE(tree().m_bDragging);
        ASSERT_NE(tree().DragWindow(), nullptr);
        // Beginning a drag leaves the selection where it was.
        EXPECT_EQ(selected(), EntryHint(3, 1));
        const POINT to = pointOf(tree().ItemFor(row.onto));
        ::SendMessageW(treeWnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        EXPECT_TRUE(tree().m_bDragging);
        EXPECT_EQ(TreeView_GetDropHilight(treeWnd()), tree().ItemFor(row.onto));
        // The item's picture follows the pointer, just below and right of it.
        const HWND image = tree().DragWindow();
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(::IsWindowVisible(image));
        POINT pointer = to;
        ::ClientToScreen(treeWnd(), &pointer);
        RECT shown{};
        ::GetWindowRect(image, &shown);
        EXPECT_GT(shown.left, pointer.x);
        EXPECT_GT(shown.top, pointer.y);
        EXPECT_LE(shown.left - pointer.x, 16);
        EXPECT_LE(shown.top - pointer.y, 16);
        // Wide enough for the item's picture and text.
        int side = 0, unused = 0;
        ImageList_GetIconSize(tree().ImageList(), &side, &unused);
        const std::wstring dragged = tree().ItemText(tree().ItemFor(row.from));
        SIZE textSize{};
        const HDC dc = ::GetDC(treeWnd());
        const HGDIOBJ before = ::SelectObject(
            dc, reinterpret_cast<HFONT>(::SendMessageW(treeWnd(), WM_GETFONT, 0, 0)));
        ::GetTextExtentPoint32W(dc, dragged.c_str(), static_cast<int>(dragged.size()), &textSize);
        ::SelectObject(dc, before);
        ::ReleaseDC(treeWnd(), dc);
        EXPECT_GE(shown.right - shown.left, side + textSize.cx);
        EXPECT_GE(shown.bottom - shown.top, side);
        ::SendMessageW(treeWnd(), WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
        pump();
        EXPECT_FALSE(tree().m_bDragging);
        EXPECT_FALSE(::IsWindow(image));
        EXPECT_EQ(tree().DragWindow(), nullptr);
        EXPECT_EQ(TreeView_GetDropHilight(treeWnd()), nullptr);
        EXPECT_EQ(hosts(0), row.list0);
        EXPECT_EQ(hosts(3), row.list3);
        EXPECT_EQ(selected(), row.selects);
        EXPECT_EQ(doc->IsChanged(), row.changed);
        frame.reset();
        doc.reset();
    }
}

TEST_F(TreeTest, DragsThatAreNotBegunOrEndWithoutAMove)
{
    threeLists();
    // A folder, or during a run: no drag.
    tree().OnBegindrag(pointOf(folder(0)));
    EXPECT_FALSE(tree().m_bDragging);
    doc->BeginTestFileCheck();
    tree().OnBegindrag(pointOf(item(0, 0)));
    EXPECT_FALSE(tree().m_bDragging);
    EXPECT_EQ(tree().DragWindow(), nullptr);
    doc->EndCheck();
    // Released back on the dragged item: no move, no rebuild.
    HTREEITEM before = item(0, 0);
    tree().OnBegindrag(pointOf(item(0, 0)));
    ASSERT_TRUE(tree().m_bDragging);
    const POINT back = pointOf(item(0, 0));
    ::SendMessageW(treeWnd(), WM_LBUTTONUP, 0, MAKELPARAM(back.x, back.y));
    EXPECT_FALSE(tree().m_bDragging);
    EXPECT_EQ(item(0, 0), before);
    EXPECT_FALSE(doc->IsChanged());
    // A rebuild under a drag (a key command) ends it.
    tree().OnBegindrag(pointOf(item(0, 1)));
    ASSERT_TRUE(tree().m_bDragging);
    command(ID_SORT_SPEED);
    EXPECT_FALSE(tree().m_bDragging);
    EXPECT_EQ(::GetCapture(), nullptr);
    const POINT p = pointOf(item(3, 0));
    ::SendMessageW(treeWnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(hosts(0),
              (std::vector<std::string>{"proxyhost01:80", "proxyhost02:80", "proxyhost03:80"}));
    // A run started while dragging: the drop moves nothing.
    tree().OnBegindrag(pointOf(item(0, 1)));
    ASSERT_TRUE(tree().m_bDragging);
    doc->BeginTestFileCheck();
    const POINT q = pointOf(folder(3));
    ::SendMessageW(treeWnd(), WM_LBUTTONUP, 0, MAKELPARAM(q.x, q.y));
    EXPECT_EQ(lists()[3].m_nCount, 2);
}

TEST_F(TreeTest, ResultViewShowsFiguresAndLog)
{
    threeLists();
    CProxyList& l = lists()[0];
    l.m_nTry[1] = 3;
    l.m_nSuccess[1] = 2;
    l.m_dTotalTime[1] = 1.5;
    l.m_strLog[1] = "one\r\ntwo\r\n\r\nfour\r\nfive\r\nunfinished";
    TreeView_SelectItem(treeWnd(), item(0, 1));
    pump();
    CResultView::Layout layout = result().ComputeLayout();
    ASSERT_TRUE(layout.shown);
    ASSERT_EQ(layout.lines.size(), 6u);
    EXPECT_EQ(layout.lines[0].text, L"総試行 3 回、成功 2 回、平均時間 0.750 秒");
    EXPECT_EQ(layout.lines[1].y, 40);
    EXPECT_EQ(layout.lines[1].text, L"one");
    EXPECT_EQ(layout.lines[3].text, L"");
    EXPECT_EQ(layout.lines[5].y, 120);
    EXPECT_EQ(layout.height, 190);
    ::UpdateWindow(result().Hwnd());
    EXPECT_EQ(result().ScrollHeight(), 190);
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    ::GetScrollInfo(result().Hwnd(), SB_VERT, &si);
    EXPECT_EQ(si.nMax, 189);
    // An entry never checked, then a folder: zeros, then nothing.
    TreeView_SelectItem(treeWnd(), item(0, 2));
    layout = result().ComputeLayout();
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, L"総試行 0 回、成功 0 回、平均時間 0.000 秒");
    TreeView_SelectItem(treeWnd(), folder(0));
    EXPECT_FALSE(result().ComputeLayout().shown);
}

} // namespace
