// The frame: its resources, bars, command states, close guard and version box.
#include "Version.h"
#include "WindowFixture.h"
#include "platform/Files.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

using namespace testsupport;

namespace {

// Adds nothing to WindowFixture; it only gives these tests a suite name of their own. The frame,
// the document, the folder and the recorded message boxes they use are not declared here but come
// from the fixture.
class FrameTest : public WindowFixture
{
};

// Reads by position because popups and separators have no command id to look up. The text comes
// back as stored, with the & mark and the tab before a shortcut; the buffer starts empty, so a
// failed read yields an empty string.
std::wstring menuText(HMENU menu, UINT pos)
{
    wchar_t buffer[256] = L"";
    ::GetMenuStringW(menu, pos, buffer, 256, MF_BYPOSITION);
    return buffer;
}

TEST_F(FrameTest, MenuHoldsTheCommandsInOrder)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    struct Row
    {
        const wchar_t* popup;
        std::vector<std::pair<UINT, const wchar_t*>> items; // id 0: separator
    };
    const Row rows[] = {
        {L"ﾌｧｲﾙ(&F)", {{ID_APP_EXIT, L"終了(&X)"}}},
        {L"メイン(&M)",
         {{ID_CHECK_START, L"チェック開始"},
          {ID_CHECK_STOP, L"チェック中止"},
          {0, L""},
          {ID_DELETE_NG, L"NGを削除"},
          {ID_DELETE_SLOW, L"SLOWを削除"},
          {ID_SORT_SPEED, L"速い順に並べる"},
          {0, L""},
          {ID_FILE_SAVE, L"上書き保存\tCtrl+S"}}},
        {L"編集(&E)",
         {{ID_COPY_URL, L"コピー\tCtrl+C"},
          {ID_CUT_PROXY, L"切り取り\tCtrl+X"},
          {ID_PASTE_URL, L"貼り付け\tCtrl+V"},
          {0, L""},
          {ID_SET_IE, L"IEに設定"},
          {0, L""},
          {ID_SETTING, L"設定"}}},
        {L"その他(&V)",
         {{ID_VIEW_TOOLBAR, L"ﾂｰﾙ ﾊﾞｰ(&T)"},
          {ID_VIEW_STATUS_BAR, L"ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
          {0, L""},
          {ID_APP_ABOUT, L"ﾊﾞｰｼﾞｮﾝ情報(&A)..."}}},
    };
    HMENU bar = ::GetMenu(frame->Hwnd());
    // The counts are asserted, not just expected: the loops below use the same index for the menu
    // and for the table, and a differing count would make every later mismatch meaningless.
    ASSERT_EQ(::GetMenuItemCount(bar), 4);
    for (UINT p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(menuText(bar, p), rows[p].popup);
        HMENU popup = ::GetSubMenu(bar, static_cast<int>(p));
        ASSERT_EQ(::GetMenuItemCount(popup), static_cast<int>(rows[p].items.size()));
        for (UINT k = 0; k < rows[p].items.size(); ++k) {
            SCOPED_TRACE(k);
            const auto [id, label] = rows[p].items[k];
            // A separator has neither id nor label, so only its type is checked, by position, and
            // the two comparisons below are skipped.
            if (id == 0) {
                EXPECT_TRUE(::GetMenuState(popup, k, MF_BYPOSITION) & MF_SEPARATOR);
                continue;
            }
            EXPECT_EQ(::GetMenuItemID(popup, static_cast<int>(k)), id);
            EXPECT_EQ(menuText(popup, k), label);
        }
    }
}

TEST_F(FrameTest, AcceleratorTableNamesEveryKey)
{
    bindLists({});
    openWindow();
    ACCEL keys[32];
    // The expected table has 13 keys; room for 32 lets surplus entries be copied too and show up
    // as a difference.
    const int n = ::CopyAcceleratorTableW(frame->Accelerators(), keys, 32);
    // Compared as sets, since the order of entries in the resource does not matter. FNOINVERT is
    // masked out because it has no bearing on which key triggers which command.
    std::set<std::tuple<int, int, int>> got;
    for (int k = 0; k < n; ++k)
        got.insert({keys[k].fVirt & ~FNOINVERT, keys[k].key, keys[k].cmd});
    const std::set<std::tuple<int, int, int>> expected = {
        {FVIRTKEY | FCONTROL, 'C', ID_COPY_URL},
        {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
        {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
        {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
        {FVIRTKEY | FCONTROL, 'V', ID_PASTE_URL},
        {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
        {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
        {FVIRTKEY, VK_F6, ID_NEXT_PANE},
        {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
        {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
        {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
        {FVIRTKEY | FCONTROL, 'X', ID_CUT_PROXY},
        {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    };
    EXPECT_EQ(got, expected);
}

TEST_F(FrameTest, ToolbarButtonsHaveTheirTooltipsAndPrompts)
{
    bindLists({});
    openWindow();
    struct Row
    {
        int id;
        const wchar_t* tooltip;
        const wchar_t* prompt;
    };
    // One row per toolbar position, separators included as id 0: 12 buttons and 3 separators make
    // the 15 positions that are counted below.
    const Row rows[] = {
        {ID_CHECK_START, L"チェック開始", L"プロクシのチェックを開始します"},
        {ID_CHECK_STOP, L"中止", L"チェックを中止します"},
        {ID_DELETE_NG, L"NGを削除", L"NGになったプロクシを削除します"},
        {ID_DELETE_SLOW, L"SLOWを削除", L"SLOWになったプロクシを削除します"},
        {ID_SORT_SPEED, L"速い順に並べる", L"調査結果の速い順にプロクシをならべます"},
        {ID_FILE_SAVE, L"保存", L"上書きして保存します"},
        {0, nullptr, nullptr},
        {ID_COPY_URL, L"URLをｺﾋﾟｰ", L"選択したURLをｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします"},
        {ID_CUT_PROXY, L"選択プロクシを切り取り", L"選択したプロクシを切り取ります"},
        {ID_PASTE_URL, L"URLの貼り付け", L"URLをクリップボードから貼り付けます"},
        {ID_SET_IE, L"IEに設定", L"選択したﾌﾟﾛｸｼをｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定します"},
        {0, nullptr, nullptr},
        {ID_SETTING, L"設定", L"設定を行います"},
        {0, nullptr, nullptr},
        {ID_APP_ABOUT, L"ﾊﾞｰｼﾞｮﾝ情報", L"ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示"},
    };
    HWND bar = frame->ToolBar();
    ASSERT_EQ(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 15);
    // Counts pictures apart from positions, because a separator uses up a position but no picture.
    // The copy button, for example, stands at position 7 and must have picture 6.
    int image = 0;
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        TBBUTTON b{};
        ::SendMessageW(bar, TB_GETBUTTON, k, reinterpret_cast<LPARAM>(&b));
        if (rows[k].id == 0) {
            EXPECT_TRUE(b.fsStyle & BTNS_SEP);
            continue;
        }
        EXPECT_EQ(b.idCommand, rows[k].id);
        EXPECT_EQ(b.iBitmap, image++);
        // The tooltip as the toolbar asks for it, and the prompt while the pointer rests.
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = bar;
        info.hdr.idFrom = static_cast<UINT_PTR>(rows[k].id);
        info.hdr.code = TTN_GETDISPINFOW;
        ::SendMessageW(frame->Hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        // Must stop here on null, as the next line builds a std::wstring from the pointer.
        ASSERT_NE(info.lpszText, nullptr);
        EXPECT_EQ(std::wstring(info.lpszText), rows[k].tooltip);
        // A hot item change is what a toolbar reports when the pointer moves onto a button.
        // Sending it by hand tests the prompt without a real pointer.
        NMTBHOTITEM hot{};
        hot.hdr.hwndFrom = bar;
        hot.hdr.code = TBN_HOTITEMCHANGE;
        hot.idNew = rows[k].id;
        ::SendMessageW(frame->Hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hot));
        EXPECT_EQ(frame->PaneText(0), rows[k].prompt);
    }
    // One picture for each button: 15 positions less 3 separators. A strip of another length would
    // mean that pictures and buttons have drifted apart.
    EXPECT_EQ(ImageList_GetImageCount(
                  reinterpret_cast<HIMAGELIST>(::SendMessageW(bar, TB_GETIMAGELIST, 0, 0))),
              12);
}

TEST_F(FrameTest, MenuPromptsShowInTheMessagePane)
{
    bindLists({});
    openWindow();
    // WM_MENUSELECT carries the command in the low word of wParam and the menu flags in the high
    // word. The messages are sent directly, so no menu has to be opened, which would start a modal
    // loop and block the test.
    HMENU bar = ::GetMenu(frame->Hwnd());
    ::SendMessageW(frame->Hwnd(), WM_MENUSELECT, MAKEWPARAM(ID_CHECK_START, MF_STRING),
                   reinterpret_cast<LPARAM>(::GetSubMenu(bar, 1)));
    EXPECT_EQ(frame->PaneText(0), L"プロクシのチェックを開始します");
    ::SendMessageW(frame->Hwnd(), WM_MENUSELECT, MAKEWPARAM(SC_CLOSE, MF_STRING | MF_SYSMENU),
                   reinterpret_cast<LPARAM>(::GetSystemMenu(frame->Hwnd(), FALSE)));
    EXPECT_EQ(frame->PaneText(0), L"作業中のｳｨﾝﾄﾞｳを閉じ、変更したﾌｧｲﾙの保存を指示");
    ::SendMessageW(frame->Hwnd(), WM_MENUSELECT, MAKEWPARAM(SC_RESTORE, MF_STRING | MF_SYSMENU),
                   reinterpret_cast<LPARAM>(::GetSystemMenu(frame->Hwnd(), FALSE)));
    EXPECT_EQ(frame->PaneText(0), L"ｳｨﾝﾄﾞｳを通常のｻｲｽﾞに戻す");
    ::SendMessageW(frame->Hwnd(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    // Flags of 0xFFFF with a null menu are how Windows reports that the menu has been closed; the
    // pane then goes back to its idle text.
    EXPECT_EQ(frame->PaneText(0), L"ﾚﾃﾞｨ");
}

TEST_F(FrameTest, StatusBarHasSixPanesAndTheServerState)
{
    const int port = ScriptedServer::unusedPort();
    bindLists({{"a.txt", "proxyhost01:80\r\n"}}, port);
    // Document and frame are built by hand here instead of through openWindow, because the first
    // check of the server pane has to happen between creating the frame and the first update of
    // the views.
    doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{dir.path()});
    frame = std::make_unique<CMainFrame>(*doc);
    ASSERT_TRUE(frame->Create());
    EXPECT_EQ(frame->PaneCount(), 6);
    EXPECT_EQ(::GetDlgCtrlID(frame->StatusBar()), AFX_IDW_STATUS_BAR);
    EXPECT_EQ(::GetDlgCtrlID(frame->ToolBar()), AFX_IDW_TOOLBAR);
    EXPECT_EQ(frame->CommandToIndex(ID_INDICATOR_SERVER), 1);
    // Until the tree's first update the pane shows its own name.
    EXPECT_EQ(frame->PaneText(1), L"サーバー状態窓");
    tree().OnInitialUpdate();
    result().OnInitialUpdate();
    pump();
    EXPECT_EQ(frame->PaneText(1), L"サーバー稼動中");
    EXPECT_EQ(frame->PaneText(0), L"");
    // Stopping must change two panes: the server pane gets the new state and the message pane
    // tells of the event. Both are read only after pumping, as before.
    doc->StopServer();
    pump();
    EXPECT_EQ(frame->PaneText(1), L"サーバー停止中");
    EXPECT_EQ(frame->PaneText(0), L"サーバーを停止しました");
}

TEST_F(FrameTest, LockKeyPanesFollowTheKeys)
{
    bindLists({});
    openWindow();
    // The low bit of the key state is the toggle. Caps Lock may be on when the test starts, so
    // each expectation is worked out from this first reading instead of assuming that it is off.
    const bool caps = (::GetKeyState(VK_CAPITAL) & 1) != 0;
    EXPECT_EQ(frame->PaneText(3), caps ? L"CAP" : L"");
    BYTE state[256];
    ::GetKeyboardState(state);
    // Flips only the toggle bit. SetKeyboardState changes the key table of the calling thread,
    // which GetKeyState reads, so no key press has to be simulated.
    state[VK_CAPITAL] ^= 1;
    ::SetKeyboardState(state);
    // The pane is brought up to date in the idle handler, so it has to be called by hand after the
    // key state has changed.
    frame->OnIdle();
    EXPECT_EQ(frame->PaneText(3), caps ? L"" : L"CAP");
    // A second flip restores the first state, so that the tests that follow find the key as it
    // was.
    state[VK_CAPITAL] ^= 1;
    ::SetKeyboardState(state);
    frame->OnIdle();
}

TEST_F(FrameTest, CommandsAreDisabledDuringARun)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
    openWindow();
    // Gives the delete command something to remove. Without an NG entry the count would stay at 2
    // whether the command was refused or carried out.
    lists()[0].m_nStatus[1] = STATUS_NG;
    // With a change pending, saving is enabled before the run begins, so the check further down
    // shows that it is the run that disables it.
    doc->MarkChanged();
    pump();
    EXPECT_TRUE(toolbarEnabled(ID_FILE_SAVE));
    doc->BeginTestFileCheck();
    pump();
    // The commands that must be off while a check is running. The stop command is not in this
    // list, and the version box is checked below as one that stays available.
    const int own[] = {ID_CHECK_START, ID_DELETE_NG, ID_DELETE_SLOW, ID_SORT_SPEED, ID_FILE_SAVE,
                       ID_COPY_URL,    ID_CUT_PROXY, ID_PASTE_URL,   ID_SET_IE,     ID_SETTING};
    for (int id : own) {
        EXPECT_FALSE(toolbarEnabled(id)) << id;
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
    }
    EXPECT_TRUE(toolbarEnabled(ID_APP_ABOUT));
    // The menu greys them as it opens.
    HMENU main = ::GetSubMenu(::GetMenu(frame->Hwnd()), 1);
    ::SendMessageW(frame->Hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(main), 1);
    EXPECT_TRUE(::GetMenuState(main, ID_DELETE_NG, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(main, ID_FILE_SAVE, MF_BYCOMMAND) & MF_GRAYED);
    // A disabled command that arrives all the same is refused.
    command(ID_DELETE_NG);
    // Still both entries: the command was dropped. After EndCheck the same command brings the
    // count to 1, which shows that it was the run that held it back.
    EXPECT_EQ(lists()[0].m_nCount, 2);
    doc->EndCheck();
    ::SendMessageW(frame->Hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(main), 1);
    EXPECT_FALSE(::GetMenuState(main, ID_DELETE_NG, MF_BYCOMMAND) & MF_GRAYED);
    command(ID_DELETE_NG);
    EXPECT_EQ(lists()[0].m_nCount, 1);
}

TEST_F(FrameTest, StandardEditCommandsAndNewOpenChangeNothing)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
    openWindow();
    // Selects the second entry so that the selection can be seen to move: if the first were
    // selected already, the last check on the selection would pass even if nothing had happened.
    TreeView_SelectItem(treeWnd(), item(0, 1));
    // Answers the file dialog with success at once, so that the open command goes through without
    // a modal window waiting for input.
    auto answered = CMainFrame::s_openFileName.Replace([](HWND) { return true; });
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_NEXT_PANE,
                   ID_PREV_PANE, ID_FILE_NEW, ID_FILE_OPEN}) {
        SCOPED_TRACE(id);
        command(id);
        EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost01:80", "proxyhost02:80"}));
        // Checked after every command, not once at the end, so that the trace names the command
        // that touched the list or marked the document as changed.
        EXPECT_FALSE(doc->IsChanged());
    }
    // New and open run the initial update again: the first entry is selected anew.
    EXPECT_EQ(selected(), EntryHint(0, 0));
    wchar_t caption[64] = L"";
    ::GetWindowTextW(frame->Hwnd(), caption, 64);
    EXPECT_STREQ(caption, L"Quorvantelix");
}

TEST_F(FrameTest, CloseGuard)
{
    struct Row
    {
        const char* name;
        bool running;
        bool changed;
        platform::MbResult answer;
        bool closes;
        bool saved;
        bool saveFails = false;
    };
    // The columns are: name, run in progress, unsaved change, the answer given to the question,
    // whether the window closes, whether the file is written. The last field is set only in the
    // row where saving fails. The answer has no effect in the first two rows, where no question is
    // asked.
    const Row rows[] = {
        {"during a run", true, false, platform::MbResult::Ok, false, false},
        {"nothing changed", false, false, platform::MbResult::Ok, true, false},
        {"cancel", false, true, platform::MbResult::Cancel, false, false},
        {"no", false, true, platform::MbResult::No, true, false},
        {"yes", false, true, platform::MbResult::Yes, true, true},
        // The user has been told which file; the window stays, and so do the edits.
        {"yes, and the save fails", false, true, platform::MbResult::Yes, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from fresh global state, a fresh list file and a new window, because the
        // row before may have closed its window or rewritten the file.
        ResetGlobalState();
        bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
        openWindow();
        boxes.boxes.clear();
        boxes.SetNextAnswers({row.answer});
        // Deleting the first entry is the edit that makes the document changed. It leaves
        // proxyhost02 alone in the list, which is why the check of the file below looks for
        // exactly that line.
        if (row.changed) {
            doc->DeleteProxy(0, 0);
            doc->UpdateAllViews(nullptr, 0);
        }
        if (row.running)
            doc->BeginTestFileCheck();
        else
            doc->EndCheck();
        // Held in an optional so that the replacement is installed only in the failing row and can
        // be taken out again before the results are read. The lambda reports failure without
        // calling the step it is given, so the list file stays untouched.
        std::optional<platform::ReplaceStepSeam::Replacement> failing;
        if (row.saveFails)
            failing.emplace(
                platform::ReplaceSteps(),
                [](platform::ReplaceStep, const std::function<bool()>&) { return false; });
        ::SendMessageW(frame->Hwnd(), WM_CLOSE, 0, 0);
        pump();
        failing.reset();
        // A null handle means that the window is gone; the frame object itself lives on until the
        // reset at the end of the row.
        EXPECT_EQ(frame->Hwnd() == nullptr, row.closes);
        if (row.running) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "ネットワーク接続中は終了できません。");
        } else if (row.changed) {
            // A failed save shows two boxes, the question and then the message about the failure;
            // otherwise there is only the question.
            ASSERT_EQ(boxes.boxes.size(), row.saveFails ? 2u : 1u);
            EXPECT_EQ(boxes.boxes[0].text, "変更があります。保存しますか？");
            // Only a successful save clears the changed mark. After No the window closes with the
            // mark still set, and after Cancel or a failed save the edits are still pending.
            EXPECT_EQ(doc->IsChanged(), !row.saved);
            EXPECT_EQ(boxes.boxes[0].buttons, platform::MbButtons::YesNoCancel);
            // As every other question of the program asks.
            EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Exclamation);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        // Compares a truth value with the column: the file must hold the shortened list when saved
        // is true and must not when it is false.
        EXPECT_EQ(ReadFileBytes(dir.file("a.txt")) == "proxyhost02:80\r\n", row.saved);
        doc->EndCheck();
        // The frame was built on the document, so it has to go first.
        frame.reset();
        doc.reset();
    }
}

TEST_F(FrameTest, ExitCommandTakesTheCloseGuard)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    doc->BeginTestFileCheck();
    // The exit command is not one of the disabled ones; the guard refuses it.
    ::SendMessageW(frame->Hwnd(), WM_COMMAND, ID_APP_EXIT, 0);
    // The window survives the exit command, and the single box shows that the refusal came from
    // the guard and not from the command being ignored. Once the run has ended, the same command
    // closes the window.
    EXPECT_NE(frame->Hwnd(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    doc->EndCheck();
    command(ID_APP_EXIT);
    EXPECT_EQ(frame->Hwnd(), nullptr);
}

// Returns true only for WM_INITDIALOG and leaves every other message to the default handling. It
// never ends the dialog, so the box stays open for inspection until the test destroys it.
INT_PTR CALLBACK keepDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(FrameTest, VersionBox)
{
    bindLists({});
    openWindow();
    int shown = 0;
    {
        // Stands in for the modal dialog, which would otherwise block the test. It notes the
        // requested id, and the check after the block fails if the dialog was never asked for,
        // since shown would still be 0.
        auto replaced = CMainFrame::s_runDialog.Replace([&](HWND owner, int id) {
            EXPECT_EQ(owner, frame->Hwnd());
            shown = id;
            return static_cast<INT_PTR>(IDOK);
        });
        command(ID_APP_ABOUT);
    }
    EXPECT_EQ(shown, IDD_ABOUTBOX);
    // The template itself: caption, texts, the default OK button.
    HWND box = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX),
                                    frame->Hwnd(), keepDialog, 0);
    ASSERT_NE(box, nullptr);
    wchar_t text[128] = L"";
    ::GetWindowTextW(box, text, 128);
    EXPECT_STREQ(text, L"Quorvantelixのﾊﾞｰｼﾞｮﾝ情報");
    ::GetDlgItemTextW(box, IDOK, text, 128);
    EXPECT_STREQ(text, L"OK");
    EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(box, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
    // Gathers the text of every child window, the OK button included, and searches it as a whole,
    // so the check does not depend on the order or the ids of the controls.
    std::vector<std::wstring> statics;
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::GetWindowTextW(c, text, 128);
        statics.push_back(text);
    }
    EXPECT_NE(std::find(statics.begin(), statics.end(), L"Quorvantelix Version " QV_VERSION_STRING),
              statics.end());
    // The size is in dialog units; MapDialogRect turns it into pixels for the font of this box, so
    // the comparison of the width holds whatever font is in use.
    RECT r{0, 0, 235, 55};
    ::MapDialogRect(box, &r);
    RECT client;
    ::GetClientRect(box, &client);
    EXPECT_EQ(client.right, r.right);
    ::DestroyWindow(box);
}

TEST_F(FrameTest, BarsCanBeHiddenAndShownAgain)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    HMENU other = ::GetSubMenu(::GetMenu(frame->Hwnd()), 3);
    // The check marks are set as the menu opens, so the opening message is sent before each
    // reading; without it the mark could be out of date.
    auto checked = [&](UINT id) {
        ::SendMessageW(frame->Hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(other), 3);
        return (::GetMenuState(other, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    // Top edge of the splitter in client coordinates of the frame. It shows how much room the
    // toolbar takes: above 0 while the bar is shown, exactly 0 once it is hidden.
    auto top = [&] {
        RECT r;
        ::GetWindowRect(frame->Splitter(), &r);
        POINT p{r.left, r.top};
        ::ScreenToClient(frame->Hwnd(), &p);
        return p.y;
    };
    EXPECT_TRUE(checked(ID_VIEW_TOOLBAR));
    EXPECT_TRUE(checked(ID_VIEW_STATUS_BAR));
    const int withToolbar = top();
    EXPECT_GT(withToolbar, 0);
    command(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(::IsWindowVisible(frame->ToolBar()));
    EXPECT_FALSE(checked(ID_VIEW_TOOLBAR));
    EXPECT_EQ(top(), 0);
    command(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(::IsWindowVisible(frame->StatusBar()));
    EXPECT_FALSE(checked(ID_VIEW_STATUS_BAR));
    // The keys work with the bars hidden; texts still reach the hidden message pane.
    doc->MarkChanged();
    command(ID_FILE_SAVE);
    EXPECT_FALSE(doc->IsChanged());
    command(ID_VIEW_TOOLBAR);
    command(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(checked(ID_VIEW_TOOLBAR));
    EXPECT_TRUE(::IsWindowVisible(frame->StatusBar()));
    EXPECT_EQ(top(), withToolbar);
}

// Whatever changes the room of the panes, the result view draws itself whole again: a line
// cut at the old edge must not stay cut, nor a part uncovered stay blank.
TEST_F(FrameTest, TheResultViewIsRedrawnWholeAfterEveryLayoutChange)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    TreeView_SelectItem(treeWnd(), item(0, 0));
    pump();
    ASSERT_TRUE(result().ComputeLayout().shown);
    const HWND splitter = frame->Splitter();
    // Presses 2 pixels inside the splitter bar, moves to x and lets go, as a user would. With the
    // bar at 200, for example, the press lands at 202.
    auto dragSplitterTo = [&](int x) {
        const int from = frame->SplitterPosition() + 2;
        ::SendMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from, 10));
        ::SendMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 10));
        ::SendMessageW(splitter, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
    };
    // Sent straight to the frame with no pumping afterwards: a paint handled at this point would
    // empty the update region before it is measured.
    auto toggle = [&](int id) { ::SendMessageW(frame->Hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); };
    // The order matters, as each row starts from the layout the one before has left: the bars are
    // hidden first and shown again later, so that every step really changes the pane.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } rows[] = {
        {"splitter to the left", [&] { dragSplitterTo(frame->SplitterPosition() - 120); }},
        {"splitter to the right", [&] { dragSplitterTo(frame->SplitterPosition() + 60); }},
        {"toolbar docked on the left", [&] { frame->ToolBarDock().Dock(DockSide::Left); }},
        {"toolbar docked at the top again", [&] { frame->ToolBarDock().Dock(DockSide::Top); }},
        {"toolbar hidden", [&] { toggle(ID_VIEW_TOOLBAR); }},
        {"status bar hidden", [&] { toggle(ID_VIEW_STATUS_BAR); }},
        {"toolbar shown", [&] { toggle(ID_VIEW_TOOLBAR); }},
        {"status bar shown", [&] { toggle(ID_VIEW_STATUS_BAR); }},
    };
    const HWND view = result().Hwnd();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Pumping and UpdateWindow finish all pending painting, so that whatever the update region
        // holds afterwards comes from this change alone.
        pump();
        ::UpdateWindow(view);
        RECT before{};
        ::GetWindowRect(view, &before);
        row.change();
        RECT after{}, client{};
        ::GetWindowRect(view, &after);
        // Without a change of the pane's rectangle the row would prove nothing, so the test stops
        // instead of going on.
        ASSERT_FALSE(::EqualRect(&before, &after)) << "the change did not reach the pane";
        ::GetClientRect(view, &client);
        // GetUpdateRgn fills an existing region, so an empty one is made first. It must equal the
        // full client area; a region covering only the newly uncovered strip would fail.
        HRGN update = ::CreateRectRgn(0, 0, 0, 0);
        HRGN whole = ::CreateRectRgnIndirect(&client);
        ::GetUpdateRgn(view, update, FALSE);
        EXPECT_TRUE(::EqualRgn(update, whole));
        ::DeleteObject(update);
        ::DeleteObject(whole);
    }
}

// Moved to a screen of another DPI, the window is drawn for it: its pictures, its font, the
// toolbar's buttons, the splitter and the log's line step follow, and the window takes the
// place the system suggests; back on the first screen everything is as it was.
TEST_F(FrameTest, AChangeOfDpiScalesPicturesFontsAndLengths)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    // Two lines are needed, since the step between lines is measured from the position of the
    // second.
    lists()[0].m_strLog[0] = "one\r\ntwo\r\n";
    TreeView_SelectItem(treeWnd(), item(0, 0));
    pump();
    // All expected sizes below are scaled from a base of 96, so with another starting DPI none of
    // the sums would hold.
    ASSERT_EQ(frame->Dpi(), 96u) << "the tests run at 96 dpi";
    // Width and height of a list's pictures: the tree's are square, the toolbar's strip has
    // pictures 16 by 15 at 96 dpi, which must keep their cells as they grow (a strip drawn
    // square would slide every later picture sideways).
    auto iconSize = [](HIMAGELIST list) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list, &cx, &cy);
        return std::pair<int, int>(cx, cy);
    };
    // lfHeight is negative when it gives the character height, so the absolute value is compared.
    auto fontHeight = [&] {
        LOGFONTW font{};
        ::GetObjectW(frame->Font(), sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    auto barHeight = [&] {
        RECT r{};
        ::GetWindowRect(frame->ToolBarDock().Bar(), &r);
        return r.bottom - r.top;
    };
    // Small enough that twice the size still fits the test's screen.
    ::SetWindowPos(frame->Hwnd(), nullptr, 10, 10, 560, 380, SWP_NOZORDER);
    pump();
    const int split = frame->SplitterPosition();
    const int font = fontHeight();
    const int bar = barHeight();
    RECT first{};
    ::GetWindowRect(frame->Hwnd(), &first);
    const int lineY = result().ComputeLayout().lines.at(1).y;
    // The side is 16 scaled by the DPI: 16 * 192 / 96 = 32, 16 * 144 / 96 = 24, and 16 again at
    // the end.
    const struct
    {
        UINT dpi;
        int side;
    } steps[] = {{192, 32}, {144, 24}, {96, 16}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.dpi);
        // Every suggestion is worked out from the first rectangle, not from the last one, so
        // rounding does not add up. A width of 560 becomes 1120 at 192 and 840 at 144.
        RECT suggested = first;
        suggested.right = first.left + ::MulDiv(first.right - first.left, step.dpi, 96);
        suggested.bottom = first.top + ::MulDiv(first.bottom - first.top, step.dpi, 96);
        ::SendMessageW(frame->Hwnd(), WM_DPICHANGED, MAKEWPARAM(step.dpi, step.dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        pump();
        EXPECT_EQ(frame->Dpi(), step.dpi);
        // The height of 15 grows to 30 at 192 and to 23 at 144, as MulDiv rounds 22.5 up.
        EXPECT_EQ(iconSize(frame->ToolImages()),
                  std::make_pair(step.side, ::MulDiv(15, static_cast<int>(step.dpi), 96)));
        EXPECT_EQ(iconSize(tree().ImageList()), std::make_pair(step.side, step.side));
        // The control has to be given the new list as well; otherwise it would go on using the old
        // handle.
        EXPECT_EQ(TreeView_GetImageList(treeWnd(), TVSIL_NORMAL), tree().ImageList());
        const LRESULT button = ::SendMessageW(frame->ToolBar(), TB_GETBUTTONSIZE, 0, 0);
        EXPECT_GT(LOWORD(button), step.side);
        EXPECT_GT(HIWORD(button), step.side);
        EXPECT_GE(barHeight(), HIWORD(button));
        // The bar, the font and the splitter may differ a little from the exact product because of
        // rounding and of parts that need not grow in proportion; the step between log lines must
        // match exactly.
        EXPECT_NEAR(barHeight(), ::MulDiv(bar, step.dpi, 96), 6);
        EXPECT_NEAR(fontHeight(), ::MulDiv(font, step.dpi, 96), 1);
        EXPECT_NEAR(frame->SplitterPosition(), ::MulDiv(split, step.dpi, 96), 1);
        EXPECT_EQ(result().ComputeLayout().lines.at(1).y, ::MulDiv(lineY, step.dpi, 96));
        RECT now{};
        ::GetWindowRect(frame->Hwnd(), &now);
        EXPECT_TRUE(::EqualRect(&now, &suggested));
    }
    // Inside the loop one pixel of difference is allowed; after the way back to 96 there must be
    // none, so repeated changes do not make the splitter creep.
    EXPECT_EQ(frame->SplitterPosition(), split);
}

TEST_F(FrameTest, StringTableHasEveryRow)
{
    // Ids are written as plain numbers, single ones here and unbroken ranges in the loops below.
    std::vector<unsigned> ids = {104,   128,   32772, 32773, 32774, 32775, 32776, 32777,
                                 32778, 32780, 32800, 32801, 32802, 32805, 32806, 32900,
                                 57344, 57345, 57600, 57601, 57602, 57603, 57604, 57653,
                                 57664, 57665, 57680, 57681, 59392, 59393, 61202, 61203};
    for (unsigned id = 57616; id <= 57637; ++id)
        ids.push_back(id);
    for (unsigned id = 57640; id <= 57644; ++id)
        ids.push_back(id);
    for (unsigned id = 59136; id <= 59142; ++id)
        ids.push_back(id);
    for (unsigned id = 61184; id <= 61190; ++id)
        ids.push_back(id);
    // Guards the list itself: 32 single ids and ranges of 22, 5, 7 and 7 make 73.
    EXPECT_EQ(ids.size(), 73u);
    for (unsigned id : ids)
        EXPECT_FALSE(wintext::LoadResString(id).empty()) << id;
    EXPECT_EQ(wintext::LoadResString(128),
              L"Quorvantelix\n\nQuorvantelix\n\n\nQuorvantelix.Document\nQuorvantelix Document");
    EXPECT_EQ(wintext::LoadResString(104), L"Windows ｿｹｯﾄの初期化に失敗しました。");
    // One string holds both texts of a command: the prompt for the message pane before the line
    // break and the tooltip after it, the same pair as in the toolbar test's row for stopping.
    EXPECT_EQ(wintext::LoadResString(32777), L"チェックを中止します\n中止");
    EXPECT_EQ(wintext::LoadResString(59142), L"ｶﾅ");
}

} // namespace
