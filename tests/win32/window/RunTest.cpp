// Whole check runs through a proxy on loopback with the built-in server, from commands
// and from the keyboard, and lists in a folder with a Japanese name.
#include "WindowFixture.h"

#include "ForwardingProxy.h"
#include "check/Payload.h"

using namespace testsupport;

namespace {

class RunTest : public WindowFixture
{
protected:
    // A list of a working proxy (one that passes requests on to the built-in server) and
    // a port where nothing listens; the built-in server is on.
    void proxyAndDeadPort(ForwardingProxy& proxy, int serverPort)
    {
        const std::string good = "127.0.0.1:" + std::to_string(proxy.port());
        const std::string dead = "127.0.0.1:" + std::to_string(ScriptedServer::unusedPort());
        bindLists({{"a.txt", dead + "\r\n" + good + "\r\n"}}, serverPort);
    }

    std::string goodLine(ForwardingProxy& proxy)
    {
        return "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n";
    }
};

TEST_F(RunTest, WholeCheckThenDeleteNgAndSave)
{
    const int serverPort = ScriptedServer::unusedPort();
    // A slow proxy, so that its item is seen while it is being probed.
    ForwardingProxy proxy(serverPort, [](const std::string& r) {
        ::Sleep(300);
        return std::optional<std::string>(r);
    });
    proxyAndDeadPort(proxy, serverPort);
    openWindow();
    EXPECT_EQ(frame->PaneText(1), L"サーバー稼動中");
    settings().nRepeat = 2;
    settings().dTimeout = 5;

    command(ID_CHECK_START);
    EXPECT_FALSE(doc->IsIdle());
    for (int id : {ID_CHECK_START, ID_SETTING, ID_DELETE_NG, ID_COPY_URL, ID_PASTE_URL})
        EXPECT_FALSE(toolbarEnabled(id)) << id;
    bool sawChecking = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int i = 0; i < 2; ++i)
                sawChecking = sawChecking || text(0, i).rfind(L"[検査中] ", 0) == 0;
            return doc->IsIdle();
        },
        60));
    EXPECT_TRUE(sawChecking);
    EXPECT_EQ(frame->PaneText(0), L"チェック完了");
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_NG);
    EXPECT_EQ(lists()[0].m_nStatus[1], STATUS_OK) << lists()[0].m_strLog[1];
    EXPECT_EQ(text(0, 0).substr(0, 8), L"[0.0％] 1");
    EXPECT_NE(text(0, 1).find(L"秒] 127.0.0.1:"), std::wstring::npos);
    EXPECT_EQ(tree().ItemImage(item(0, 1)), STATUS_OK);
    // The result view shows the selected entry: no success for the refused one (which may
    // have given up after its first probe), two for the other.
    EXPECT_NE(result().ComputeLayout().lines[0].text.find(L"回、成功 0 回、平均時間 0.000 秒"),
              std::wstring::npos);
    TreeView_SelectItem(treeWnd(), item(0, 1));
    EXPECT_EQ(result().ComputeLayout().lines[0].text.substr(0, 14), L"総試行 2 回、成功 2 回");
    EXPECT_TRUE(toolbarEnabled(ID_DELETE_NG));

    command(ID_DELETE_NG);
    command(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), goodLine(proxy));
    EXPECT_FALSE(proxy.requests().empty());
}

TEST_F(RunTest, TheStartCommandLooksAtTheTestFileFirst)
{
    // A proxy that would answer every probe with the test file, and an outside server for
    // the window's own fetch.
    LoadTestPayload();
    const std::string payload(reinterpret_cast<const char*>(g_pTestData), g_nTestSize);
    ScriptedServer proxy(
        [&](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload)}; });
    const struct
    {
        const char* name;
        bool listening;            // nothing listens: the fetch is refused
        std::string origin;        // what the outside server answers
        platform::MbResult answer; // to the question, when one comes
        bool asked;
        bool probed;
    } rows[] = {
        {"refused, No", false, "", platform::MbResult::No, true, false},
        {"404, No", true, HttpAnswer("no", "HTTP/1.0 404 Not Found"), platform::MbResult::No, true,
         false},
        {"refused, Yes", false, "", platform::MbResult::Yes, true, true},
        {"the test file", true, HttpAnswer(payload), platform::MbResult::No, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer origin(
            [&](int, const std::string&) { return Exchange{.answer = row.origin}; });
        const int port = row.listening ? origin.port() : ScriptedServer::unusedPort();
        bindLists({{"a.txt", "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"}});
        openWindow();
        settings().nServerMode = 0;
        settings().strServerURL = "127.0.0.1:" + std::to_string(port);
        settings().nRepeat = 1;
        settings().dTimeout = 2;
        boxes.boxes.clear();
        boxes.SetNextAnswers({row.answer});
        const int probesBefore = proxy.connections();

        command(ID_CHECK_START);
        ASSERT_TRUE(pumpUntil([&] { return doc->IsIdle(); }, 30));
        ASSERT_EQ(boxes.boxes.size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(boxes.boxes[0].buttons, platform::MbButtons::YesNoDefaultNo);
            EXPECT_NE(boxes.boxes[0].text.find("/Quorvantelix.zip"), std::string::npos)
                << boxes.boxes[0].text;
        }
        EXPECT_EQ(proxy.connections() - probesBefore, row.probed ? 1 : 0);
        EXPECT_EQ(lists()[0].m_nStatus[0], row.probed ? STATUS_OK : STATUS_UNCHECKED)
            << lists()[0].m_strLog[0];
        EXPECT_EQ(frame->PaneText(0), row.probed ? L"チェック完了" : L"");
        EXPECT_TRUE(toolbarEnabled(ID_CHECK_START));
        frame.reset();
        doc.reset();
        pump();
    }
}

TEST_F(RunTest, TheWindowGoesOnWhileTheTestFileIsFetched)
{
    // A server that answers only after a while: meanwhile the window's messages are
    // handled, its commands are off and the status bar says what goes on.
    LoadTestPayload();
    const std::string payload(reinterpret_cast<const char*>(g_pTestData), g_nTestSize);
    ScriptedServer proxy(
        [&](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload)}; });
    ScriptedServer origin([&](int, const std::string&) {
        return Exchange{.delayMs = 600, .answer = HttpAnswer(payload)};
    });
    bindLists({{"a.txt", "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"}});
    openWindow();
    settings().nServerMode = 0;
    settings().strServerURL = "127.0.0.1:" + std::to_string(origin.port());
    settings().nRepeat = 1;
    settings().dTimeout = 5;
    command(ID_CHECK_START);
    ASSERT_TRUE(pumpUntil([&] { return origin.connections() >= 1; }, 10));
    pump();
    EXPECT_FALSE(doc->IsIdle());
    EXPECT_EQ(frame->PaneText(0), platform::WideFromUtf8(kTextCheckingTestFile));
    for (int id : {ID_CHECK_START, ID_SETTING, ID_DELETE_NG, ID_PASTE_URL})
        EXPECT_FALSE(toolbarEnabled(id)) << id;
    EXPECT_EQ(proxy.connections(), 0);
    ASSERT_TRUE(pumpUntil([&] { return doc->IsIdle(); }, 30));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK) << lists()[0].m_strLog[0];
}

TEST_F(RunTest, TheStopButtonEndsARunOfSilentProxies)
{
    const int serverPort = ScriptedServer::unusedPort();
    ForwardingProxy proxy(serverPort, [](const std::string& r) { return r; });
    // Proxies that read the request and never answer.
    auto silence = [](int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; };
    ScriptedServer silentA(silence), silentB(silence);
    std::string lines;
    for (int port : {proxy.port(), silentA.port(), silentB.port()})
        lines += "127.0.0.1:" + std::to_string(port) + "\r\n";
    bindLists({{"a.txt", lines}}, serverPort);
    openWindow();
    settings().nRepeat = 1;
    settings().nMaxThreads = 3;
    // Far longer than the test waits: only the stop can end these probes.
    settings().dTimeout = 100;
    EXPECT_FALSE(toolbarEnabled(ID_CHECK_STOP));

    command(ID_CHECK_START);
    const auto waiting = [&](int i) {
        return lists()[0].Figures(i).strLog.ends_with("Waiting for response.\r\n");
    };
    ASSERT_TRUE(pumpUntil(
        [&] { return lists()[0].Figures(0).nStatus == STATUS_OK && waiting(1) && waiting(2); }, 60))
        << lists()[0].Figures(0).strLog;
    EXPECT_TRUE(toolbarEnabled(ID_CHECK_STOP));
    EXPECT_FALSE(toolbarEnabled(ID_CHECK_START));
    EXPECT_EQ(text(0, 1).rfind(L"[検査中] ", 0), 0u);

    // A click on the button, as the mouse gives it.
    ::SetForegroundWindow(frame->Hwnd());
    RECT button{};
    ::SendMessageW(frame->ToolBar(), TB_GETRECT, ID_CHECK_STOP, reinterpret_cast<LPARAM>(&button));
    const POINT middle{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    mouseTo(frame->ToolBar(), middle);
    pump();
    mouseTo(frame->ToolBar(), middle, MOUSEEVENTF_LEFTDOWN);
    mouseTo(frame->ToolBar(), middle, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pumpUntil([&] { return doc->IsIdle(); }, 30)) << "the stop did not end the run";
    EXPECT_EQ(frame->PaneText(0), L"チェックを中止しました");
    EXPECT_FALSE(toolbarEnabled(ID_CHECK_STOP));
    EXPECT_TRUE(toolbarEnabled(ID_CHECK_START));
    EXPECT_TRUE(toolbarEnabled(ID_DELETE_NG));
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK);
    EXPECT_NE(text(0, 0).find(L"秒] 127.0.0.1:"), std::wstring::npos);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lists()[0].m_nStatus[i], STATUS_UNCHECKED) << lists()[0].m_strLog[i];
        EXPECT_EQ(text(0, i).rfind(L"[未検査] ", 0), 0u);
        EXPECT_EQ(tree().ItemImage(item(0, i)), STATUS_UNCHECKED);
    }
}

// Presses keys as a user would: the window has the keyboard focus, the keys go through
// Windows' input queue.
void press(std::initializer_list<WORD> keys)
{
    for (WORD key : keys) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wVk = in[1].ki.wVk = key;
        in[0].ki.wScan = in[1].ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        in[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ::SendInput(2, in, sizeof(INPUT));
    }
}

TEST_F(RunTest, WholeCheckFromTheKeyboardMenuByMenu)
{
    const int serverPort = ScriptedServer::unusedPort();
    ForwardingProxy proxy(serverPort, [](const std::string& r) { return r; });
    proxyAndDeadPort(proxy, serverPort);
    openWindow();
    settings().nRepeat = 1;
    settings().dTimeout = 5;
    ::SetForegroundWindow(frame->Hwnd());
    ::SetFocus(treeWnd());
    pump();
    ASSERT_EQ(::GetFocus(), treeWnd());

    // Alt, then M opens メイン(&M); Enter takes its first item, チェック開始.
    press({VK_MENU, 'M', VK_RETURN});
    ASSERT_TRUE(pumpUntil([&] { return !doc->IsIdle(); }, 10));
    ASSERT_TRUE(pumpUntil([&] { return doc->IsIdle(); }, 60));
    ASSERT_EQ(lists()[0].m_nStatus[0], STATUS_NG);
    // F10, M, then down past チェック中止 (greyed, but the menu still steps on it) and the
    // separator to NGを削除.
    press({VK_F10, 'M', VK_DOWN, VK_DOWN, VK_RETURN});
    ASSERT_TRUE(pumpUntil([&] { return lists()[0].m_nCount == 1; }, 10));
    // Alt, M, then up to the last item, 上書き保存.
    press({VK_MENU, 'M', VK_UP, VK_RETURN});
    ASSERT_TRUE(pumpUntil([&] { return !doc->IsChanged(); }, 10));
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), goodLine(proxy));
}

// A key with Ctrl held, as the keyboard sends it.
void pressWithControl(WORD key)
{
    INPUT in[4] = {};
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_CONTROL;
    in[1].ki.wVk = key;
    in[2].ki.wVk = key;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_CONTROL;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, in, sizeof(INPUT));
}

TEST_F(RunTest, CommandKeysActOnTheTreeWhereverTheFocusIs)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
    openWindow();
    ::SetForegroundWindow(frame->Hwnd());
    TreeView_SelectItem(treeWnd(), item(0, 1));
    // The user has clicked into the result view.
    ::SetFocus(result().Hwnd());
    pump();
    ASSERT_EQ(::GetFocus(), result().Hwnd());
    SetClipboardBytes("");
    pressWithControl('C');
    ASSERT_TRUE(pumpUntil([] { return ClipboardBytes() == "proxyhost02:80\r\n"; }, 5));
    pressWithControl('X');
    ASSERT_TRUE(pumpUntil([&] { return lists()[0].m_nCount == 1; }, 5));
    pressWithControl('S');
    ASSERT_TRUE(pumpUntil([&] { return !doc->IsChanged(); }, 5));
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    // The standard edit keys do nothing.
    pressWithControl('Z');
    pressWithControl(VK_INSERT);
    pump();
    EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost01:80"}));
}

TEST_F(RunTest, ListInAFolderWithAJapaneseName)
{
    // The program's files keep their bytes in the system's code page.
    ASSERT_EQ(::GetACP(), 932u) << "the tests run in a Japanese locale";
    const std::wstring folderName = platform::WideFromUtf8(dir.path()) + L"\\プロクシ一覧";
    ASSERT_TRUE(::CreateDirectoryW(folderName.c_str(), nullptr));
    const std::string list = platform::Utf8FromWide(folderName + L"\\ﾘｽﾄ.txt");
    WriteFileBytes(list, "proxyhost01:80\r\n");
    SettingsRecord defaults;
    ApplyDefaultSettings(defaults);
    ProxyLists bound;
    bound[0].m_strListFile = list;
    ASSERT_TRUE(SaveSettingsFile(dir.file("Quorvantelix.ini"), defaults, bound));
    ResetGlobalState();
    openWindow();
    ASSERT_EQ(lists()[0].m_nCount, 1);
    EXPECT_EQ(tree().ItemText(folder(0)), folderName + L"\\ﾘｽﾄ.txt");
    TreeView_SelectItem(treeWnd(), item(0, 0));
    SetClipboardUnicode(L"新しいプロクシ 127.0.0.7:8080");
    command(ID_PASTE_URL);
    command(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(list), "proxyhost01:80\r\n127.0.0.7:8080\r\n");
    // The settings file names the list in the code page's bytes, as it always has.
    const std::string listCp932 =
        dir.path() + "\\\x83\x76\x83\x8d\x83\x4e\x83\x56\x88\xea\x97\x97\\\xd8\xbd\xc4.txt";
    EXPECT_NE(ReadFileBytes(dir.file("Quorvantelix.ini")).find(listCp932), std::string::npos);
}

// Makes a directory the current one for the life of the object.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const std::wstring& dir)
    {
        wchar_t previous[MAX_PATH * 4] = L"";
        ::GetCurrentDirectoryW(MAX_PATH * 4, previous);
        m_previous = previous;
        m_entered = ::SetCurrentDirectoryW(dir.c_str()) != 0;
    }
    ~CurrentDirectory() { ::SetCurrentDirectoryW(m_previous.c_str()); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    bool Entered() const { return m_entered; }

private:
    std::wstring m_previous;
    bool m_entered = false;
};

// Names that code page 932 cannot spell (a Latin letter with a mark, Hangul, an emoji) for
// the directory the program starts in and for a list file there: the program finds its
// settings there, and opens, shows, saves and backs up the list by its own name; started
// again, it binds the list again by that name.
TEST_F(RunTest, ListAndSettingsWhoseNamesTheCodePageCannotSpell)
{
    ASSERT_EQ(::GetACP(), 932u) << "the tests run in a Japanese locale";
    const std::string home = dir.path() + "\\\xC3\x84 \xEC\x84\xA4\xEC\xA0\x95 \xF0\x9F\x98\x80";
    ASSERT_TRUE(::CreateDirectoryW(platform::WideFromUtf8(home).c_str(), nullptr));
    const std::string list = home + "\\\xED\x95\x9C\xEA\xB8\x80 \xC3\x84\xF0\x9F\x98\x80.txt";
    const std::string old = "# from the office\r\nproxyhost01:80\r\n";
    WriteFileBytes(list, old);
    SettingsRecord defaults;
    ApplyDefaultSettings(defaults);
    ProxyLists bound;
    bound[0].m_strListFile = list;
    const std::string settingsFile = home + "\\Quorvantelix.ini";
    ASSERT_TRUE(SaveSettingsFile(settingsFile, defaults, bound));
    ResetGlobalState();
    // The settings file holds code page 932 only: no name in it came out as question marks.
    EXPECT_EQ(ReadFileBytes(settingsFile).find('?'), std::string::npos);

    const CurrentDirectory entered(platform::WideFromUtf8(home));
    ASSERT_TRUE(entered.Entered());
    openWindowIn("");
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(lists()[0].m_strListFile, list);
    ASSERT_EQ(lists()[0].m_nCount, 1);
    EXPECT_EQ(tree().ItemText(folder(0)), platform::WideFromUtf8(list));
    TreeView_SelectItem(treeWnd(), item(0, 0));
    SetClipboardUnicode(L"127.0.0.7:8080");
    command(ID_PASTE_URL);
    command(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(list), "proxyhost01:80\r\n127.0.0.7:8080\r\n");
    EXPECT_EQ(ReadFileBytes(list + ".QuorvantelixBak"), old);
    ASSERT_TRUE(SaveSettingsFile(settingsFile, settings(), lists()));

    frame.reset();
    doc.reset();
    ResetGlobalState();
    openWindowIn("");
    EXPECT_EQ(lists()[0].m_strListFile, list);
    EXPECT_EQ(lists()[0].m_nCount, 2);
    EXPECT_EQ(tree().ItemText(folder(0)), platform::WideFromUtf8(list));
}

TEST_F(RunTest, TheStatusBarSaysTheFirstSaveBackedTheFileUp)
{
    // A line without an address is lost by a save: the file is copied first, once a run.
    const std::string old = "# from the office\r\nproxyhost01:80\r\n";
    bindLists({{"a.txt", old}});
    openWindow();
    const std::wstring backedUp = platform::WideFromUtf8(kTextBackedUp);
    const std::wstring saved = platform::WideFromUtf8(kTextSaved);
    command(ID_SORT_SPEED);
    command(ID_FILE_SAVE);
    EXPECT_TRUE(pumpUntil([&] { return frame->PaneText(0) == backedUp; }, 5));
    // The notice is longer than its pane can show; the pane's tooltip holds all of it.
    RECT pane{};
    ::SendMessageW(frame->StatusBar(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&pane));
    SIZE needed{};
    const HDC dc = ::GetDC(frame->StatusBar());
    const HGDIOBJ font = ::SelectObject(
        dc, reinterpret_cast<HFONT>(::SendMessageW(frame->StatusBar(), WM_GETFONT, 0, 0)));
    ::GetTextExtentPoint32W(dc, backedUp.c_str(), static_cast<int>(backedUp.size()), &needed);
    ::SelectObject(dc, font);
    ::ReleaseDC(frame->StatusBar(), dc);
    EXPECT_GT(needed.cx, pane.right - pane.left);
    EXPECT_NE(::GetWindowLongW(frame->StatusBar(), GWL_STYLE) & SBARS_TOOLTIPS, 0);
    wchar_t tip[512] = L"";
    ::SendMessageW(frame->StatusBar(), SB_GETTIPTEXTW, MAKEWPARAM(0, 512),
                   reinterpret_cast<LPARAM>(tip));
    EXPECT_EQ(std::wstring(tip), backedUp);
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt.QuorvantelixBak")), old);
    // The next save of the run only says that it saved.
    command(ID_SORT_SPEED);
    command(ID_FILE_SAVE);
    EXPECT_TRUE(pumpUntil([&] { return frame->PaneText(0) == saved; }, 5));
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt.QuorvantelixBak")), old);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace

namespace {

class MouseTest : public WindowFixture
{
};

TEST_F(MouseTest, DraggingWithTheMouseMovesAProxyToAnotherList)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\nproxyhost03:80\r\n"},
               {"b.txt", "proxyhost09:80\r\n"}});
    openWindow();
    ::SetForegroundWindow(frame->Hwnd());
    pump();
    const POINT from = pointOf(item(0, 2));
    const POINT onto = pointOf(item(1, 0));
    mouseTo(treeWnd(), from);
    pump();
    mouseTo(treeWnd(), from, MOUSEEVENTF_LEFTDOWN);
    // Far enough for the control to see a drag, then on to the target.
    for (int step = 1; step <= 8; ++step) {
        mouseTo(treeWnd(), POINT{from.x, from.y + (onto.y - from.y) * step / 8});
        pump();
        ::Sleep(10);
    }
    ASSERT_TRUE(pumpUntil([&] { return tree().m_bDragging; }, 5));
    // The selection stays where it was while the proxy is dragged.
    EXPECT_EQ(selected(), EntryHint(0, 0));
    EXPECT_EQ(::GetCapture(), treeWnd());
    ASSERT_TRUE(pumpUntil([&] { return TreeView_GetDropHilight(treeWnd()) == item(1, 0); }, 5));
    mouseTo(treeWnd(), onto, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pumpUntil([&] { return !tree().m_bDragging; }, 5));
    EXPECT_EQ(hosts(0), (std::vector<std::string>{"proxyhost01:80", "proxyhost02:80"}));
    EXPECT_EQ(hosts(1), (std::vector<std::string>{"proxyhost09:80", "proxyhost03:80"}));
    EXPECT_EQ(selected(), EntryHint(1, 1));
    EXPECT_EQ(::GetCapture(), nullptr);
}

} // namespace
