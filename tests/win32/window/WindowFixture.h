#pragma once

#include "GlobalState.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "platform/WideText.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "win32/App.h"
#include "win32/MainFrame.h"
#include "win32/ProxyTreeView.h"
#include "win32/ResultView.h"
#include "win32/WinText.h"
#include "win32/resource.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The whole Windows window, made in this process in a temporary directory and driven
// through its message queue; message boxes are recorded and answered by the test.
class WindowFixture : public ::testing::Test
{
protected:
    ProcessStateGuard processState;

    void TearDown() override
    {
        if (doc) {
            doc->EndCheck();
            doc->DiscardChanges();
        }
        frame.reset();
        doc.reset();
        pump();
    }

    // Binds list i to a file holding `content` (nothing bound for an empty name); with a
    // port, the built-in server is on there.
    void bindLists(const std::vector<std::pair<std::string, std::string>>& lists,
                   int serverPort = 0)
    {
        SettingsRecord settings;
        ApplyDefaultSettings(settings);
        ProxyLists bound;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (lists[i].first.empty())
                continue;
            const std::string path = dir.file(lists[i].first);
            WriteFileBytes(path, lists[i].second);
            bound[static_cast<int>(i)].m_strListFile = path;
        }
        if (serverPort) {
            settings.nServerMode = 1;
            settings.nPort = serverPort;
            settings.strHostAddr = "127.0.0.1";
        }
        ASSERT_TRUE(SaveSettingsFile(dir.file("Quorvantelix.ini"), settings, bound));
        ResetGlobalState();
    }

    void openWindow() { openWindowIn(dir.path()); }

    // Starts the window in `directory`: its settings file and the files a save writes lie
    // there; an empty one is the current directory.
    void openWindowIn(const std::string& directory)
    {
        doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{directory});
        frame = std::make_unique<CMainFrame>(*doc);
        ASSERT_TRUE(frame->Create());
        tree().OnInitialUpdate();
        result().OnInitialUpdate();
        frame->UpdateCommandUI();
        ::ShowWindow(frame->Hwnd(), SW_SHOW);
        ::UpdateWindow(frame->Hwnd());
        pump();
    }

    // Delivers what is queued, then lets the frame do its idle update.
    void pump()
    {
        bool quit = false;
        int code = 0;
        while (PumpOneMessage(frame ? frame.get() : nullptr, quit, code)) {
        }
        if (frame && frame->Hwnd())
            frame->OnIdle();
    }

    // Pumps until `done` holds or `seconds` have passed; true when it held.
    bool pumpUntil(const std::function<bool()>& done, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pump();
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        pump();
        return true;
    }

    void command(int id)
    {
        ::SendMessageW(frame->Hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        pump();
    }

    // The document's lists, to set up a case and to look at what a command did.
    ProxyLists& lists() { return doc->ListsToEdit(); }
    // The document's settings, which its runs, its server and its verdicts go by.
    SettingsRecord& settings() { return doc->SettingsToEdit(); }
    CQuorvantelixView& tree() { return frame->TreeView(); }
    CResultView& result() { return frame->ResultView(); }
    HWND treeWnd() { return tree().Hwnd(); }
    HTREEITEM item(int list, int entry) { return tree().ItemFor(EntryHint(list, entry)); }
    HTREEITEM folder(int list) { return tree().ItemFor(FolderHint(list)); }
    long selected() { return tree().ItemData(TreeView_GetSelection(treeWnd())); }
    std::wstring text(int list, int entry) { return tree().ItemText(item(list, entry)); }

    // The middle of an item's text, in the tree's client coordinates.
    POINT pointOf(HTREEITEM it)
    {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = it;
        ::SendMessageW(treeWnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // The hosts of a list in order.
    std::vector<std::string> hosts(int list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < lists()[list].m_nCount; ++i)
            out.push_back(lists()[list].m_strHost[i] + ":" +
                          std::to_string(lists()[list].m_nPort[i]));
        return out;
    }

    bool toolbarEnabled(int id)
    {
        return ::SendMessageW(frame->ToolBar(), TB_ISBUTTONENABLED, id, 0) != 0;
    }

    TempDir dir;
    platform::RecordingMessageBoxHandler boxes;
    std::unique_ptr<CQuorvantelixDoc> doc;
    std::unique_ptr<CMainFrame> frame;
};

// The mouse's input of a move to a point of the screen, with what the left button does.
inline INPUT mouseInput(POINT screen, DWORD buttons = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>(screen.x * 65535.0 / (::GetSystemMetrics(SM_CXSCREEN) - 1) + 0.5);
    in.mi.dy = static_cast<LONG>(screen.y * 65535.0 / (::GetSystemMetrics(SM_CYSCREEN) - 1) + 0.5);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    return in;
}

// The pointer moved to a point of a window and the left button, as the mouse gives them.
inline void mouseTo(HWND window, POINT client, DWORD buttons = 0)
{
    POINT p = client;
    ::ClientToScreen(window, &p);
    INPUT in = mouseInput(p, buttons);
    ::SendInput(1, &in, sizeof in);
}

// Puts text on the clipboard as Windows' Unicode text (other programs' way), or reads
// back what the clipboard holds as the code page's bytes (CF_TEXT).
void SetClipboardUnicode(const std::wstring& text);
void SetClipboardBytes(const std::string& bytes);
std::string ClipboardBytes();

} // namespace testsupport
