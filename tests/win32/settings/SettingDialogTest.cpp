#include "win32/settings/SettingDialog.h"

#include "DialogDriver.h"
#include "GlobalState.h"
#include "TempDir.h"
#include "check/Payload.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/WideText.h"
#include "win32/settings/SettingResource.h"
#include "win32/settings/TabControl.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Code page 932 spells テスト as these bytes; the program's files keep them so.
// "テスト": a host address keeps the code page's bytes, a path is the program's UTF-8.
const std::string kTesutoCp932 = "\x83\x65\x83\x58\x83\x67";
const std::string kTesuto = "テスト";

HWND tabOf(HWND d) { return Control(d, IDC_SETTING_TAB); }
int selectedTab(HWND d) { return tabctrl::GetCurSel(tabOf(d)); }

// The page of a tab, found as the child dialog that holds a control of that page.
HWND pageOf(HWND d, int index)
{
    const int anyControl[] = {IDC_LISTFILE1, IDC_SERVER_PORT, IDC_TIMEOUT};
    return ::GetParent(Control(d, anyControl[index]));
}

// The index of the one page shown, -1 when none or more than one is.
int shownPage(HWND d)
{
    int shown = -1;
    for (int i = 0; i < 3; ++i) {
        if (::IsWindowVisible(pageOf(d, i))) {
            if (shown >= 0)
                return -1;
            shown = i;
        }
    }
    return shown;
}

bool checked(HWND d, int id)
{
    return ::SendMessageW(Control(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring wide(const char* utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring widePath(const std::string& path) { return platform::WideFromUtf8(path); }

// A message box handler that also notes, at the moment a box comes up, which tab is
// selected and which page is shown: a refused change must not move them even for that long.
class WatchingBoxes : public platform::RecordingMessageBoxHandler
{
public:
    platform::MbResult Show(const std::string& text, platform::MbIcon icon,
                            platform::MbButtons buttons) override
    {
        if (const HWND d = ActiveDialog()) {
            tabWhileShown.push_back(selectedTab(d));
            pageWhileShown.push_back(shownPage(d));
        }
        return RecordingMessageBoxHandler::Show(text, icon, buttons);
    }
    std::vector<int> tabWhileShown;
    std::vector<int> pageWhileShown;
};

// The editable fields of the pages by name, for tables.
struct Field
{
    const char* name;
    int page;
    int id;
};
const Field kFields[] = {
    {"list file 2", 0, IDC_LISTFILE2},
    {"server URL", 1, IDC_SERVER_URL},
    {"host address", 1, IDC_HOST_ADDR},
    {"port", 1, IDC_SERVER_PORT},
    {"time-out", 2, IDC_TIMEOUT},
    {"repeat", 2, IDC_REPEAT},
    {"simultaneous checks", 2, IDC_MAX_THREADS},
    {"slow seconds", 2, IDC_SLOW_SEC},
    {"NG percent", 2, IDC_NG_PERCENT},
};

const Field& field(const std::string& name)
{
    for (const Field& f : kFields)
        if (name == f.name)
            return f;
    throw std::invalid_argument(name);
}

class Win32SettingDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::GetACP(), 932u) << "run with LANG=ja_JP.UTF-8, so Wine takes code page 932";
        ResetGlobalState();
        pages.settings.strCurDir = dir.path() + "\\";
        const std::string payload = "PK\x05\x06 the test file";
        SetTestPayload(payload.data(), payload.size());
        pages.strListFile[0] = dir.path() + "\\a.txt";
        pages.strListFile[2] = dir.path() + "\\c.txt";
        pages.bSleipnir[2] = true;
        SettingsRecord& s = pages.settings;
        s.nRepeat = 3;
        s.dTimeout = 10.0;
        s.dSlowSec = 0.5;
        s.dNgPercent = 100.0;
        s.nPort = 62111;
        s.nServerMode = 0;
        s.nMaxThreads = 5;
        s.strHostAddr = "host.example";
        s.strServerURL = "www.example/dir";
        before = pages;
        owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }

    void TearDown() override { ::DestroyWindow(owner); }

    // Runs the dialog over the owner window while `steps` work it; what RunSettingDialog says.
    bool run(std::vector<DialogDriver::Step> steps)
    {
        DialogDriver driver(std::move(steps));
        const bool ok = RunSettingDialog(owner, pages);
        EXPECT_TRUE(driver.AllStepsRan()) << "only " << driver.StepsRun() << " steps ran";
        return ok;
    }

    void expectPagesUnchanged()
    {
        for (int i = 0; i < NUM_LISTS; ++i) {
            EXPECT_EQ(pages.strListFile[i], before.strListFile[i]);
            EXPECT_EQ(pages.bSleipnir[i], before.bSleipnir[i]);
        }
        const SettingsRecord &s = pages.settings, &b = before.settings;
        EXPECT_EQ(s.nPort, b.nPort);
        EXPECT_EQ(s.strHostAddr, b.strHostAddr);
        EXPECT_EQ(s.strServerURL, b.strServerURL);
        EXPECT_EQ(s.nServerMode, b.nServerMode);
        EXPECT_EQ(s.nRepeat, b.nRepeat);
        EXPECT_EQ(s.dNgPercent, b.dNgPercent);
        EXPECT_EQ(s.nMaxThreads, b.nMaxThreads);
        EXPECT_EQ(s.dSlowSec, b.dSlowSec);
        EXPECT_EQ(s.dTimeout, b.dTimeout);
    }

    static DialogDriver::Step clickTab(int index)
    {
        return [index](HWND d) { ClickTab(tabOf(d), index); };
    }
    static DialogDriver::Step type(int id, const std::wstring& text)
    {
        return [id, text](HWND d) { Type(Control(d, id), text); };
    }
    static DialogDriver::Step enterInFocus()
    {
        return [](HWND) { Key(::GetFocus(), VK_RETURN); };
    }
    static DialogDriver::Step cancel()
    {
        return [](HWND d) { Click(Control(d, IDCANCEL)); };
    }

    TempDir dir;
    WatchingBoxes boxes;
    SettingsPages pages;
    SettingsPages before;
    HWND owner = nullptr;
};

// Where every control lies, in dialog units of its own dialog, with its text.
struct Placed
{
    int page;         // -1 the settings dialog, else the page
    int id;           // -1 for a static, found by its text
    const char* text; // nullptr for an edit, whose text is its value
    int x, y, cx, cy;
};
const Placed kLayout[] = {
    {-1, IDOK, "OK", 51, 212, 50, 14},
    {-1, IDCANCEL, "ｷｬﾝｾﾙ", 126, 212, 50, 14},
    {-1, IDC_SETTING_TAB, "", 5, 2, 223, 203},
    {0, -1, "ﾌﾟﾛｸｼのﾘｽﾄ", 17, 15, 36, 8},
    {0, -1, "Sleipnirﾓｰﾄﾞ", 153, 16, 36, 8},
    {0, IDC_LISTFILE1, nullptr, 17, 29, 86, 15},
    {0, IDC_BROWSE1, "参照...", 117, 29, 33, 15},
    {0, IDC_SLEIPNIR1, "", 161, 29, 37, 15},
    {0, IDC_LISTFILE2, nullptr, 17, 50, 86, 15},
    {0, IDC_BROWSE2, "参照...", 117, 50, 33, 15},
    {0, IDC_SLEIPNIR2, "", 161, 50, 37, 15},
    {0, IDC_LISTFILE3, nullptr, 17, 71, 86, 15},
    {0, IDC_BROWSE3, "参照...", 117, 71, 33, 15},
    {0, IDC_SLEIPNIR3, "", 161, 71, 37, 15},
    {0, IDC_LISTFILE4, nullptr, 17, 92, 86, 15},
    {0, IDC_BROWSE4, "参照...", 117, 92, 33, 15},
    {0, IDC_SLEIPNIR4, "", 161, 92, 37, 15},
    {0, -1, "注意", 43, 113, 164, 46},
    {0, -1,
     "SleipnirﾓｰﾄﾞにしてもHTTPﾌﾟﾛｸｼのURLとﾎﾟｰﾄ以外のﾌﾟﾛｸｼ情報はすべて消去されます。"
     "よくわからない人は元ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟを取ってから使ってください。",
     49, 127, 152, 28},
    {1, IDC_OUTSIDE_SERVER, "外部のｻｰﾊﾞｰを使用する", 7, 15, 89, 10},
    {1, -1, "ﾃｽﾄﾌｧｲﾙ(Quorvantelix.zip)のURLまたはIPｱﾄﾞﾚｽ", 20, 30, 146, 8},
    {1, -1, "http://", 24, 46, 23, 13},
    {1, IDC_SERVER_URL, nullptr, 48, 42, 74, 16},
    {1, -1, "/Quorvantelix.zip", 124, 46, 54, 8},
    {1, IDC_MAKE_TESTFILE, "ｱｯﾌﾟﾛｰﾄﾞ用Quorvantelix.zipの作成", 89, 65, 109, 14},
    {1, IDC_THIS_MACHINE, "このﾏｼﾝをｻｰﾊﾞｰにする", 7, 99, 85, 10},
    {1, -1, "このﾏｼﾝのURLまたはIPｱﾄﾞﾚｽ", 21, 114, 90, 9},
    {1, IDC_HOST_ADDR, nullptr, 29, 126, 74, 16},
    {1, -1, "ﾎﾟｰﾄ ( 1024 - 65535 )", 131, 114, 66, 8},
    {1, IDC_SERVER_PORT, nullptr, 125, 126, 31, 16},
    {2, IDC_TIMEOUT, nullptr, 100, 25, 42, 12},
    {2, -1, "ﾀｲﾑｱｳﾄ ( 10 - 100 sec)", 15, 30, 72, 8},
    {2, IDC_REPEAT, nullptr, 100, 41, 42, 12},
    {2, -1, "繰り返し数 ( 1 - 10 )", 15, 45, 62, 8},
    {2, IDC_MAX_THREADS, nullptr, 100, 57, 42, 12},
    {2, -1, "同時ﾁｪｯｸ ( 1 - 10 )", 15, 60, 73, 8},
    {2, IDC_SLOW_SEC, nullptr, 15, 85, 30, 14},
    {2, -1, "秒以上かかったﾌﾟﾛｸｼはSLOWとする ( 0 - 100 )", 50, 90, 139, 8},
    {2, IDC_NG_PERCENT, nullptr, 15, 105, 30, 14},
    {2, -1, "％未満の成功率はNGとする ( 0 - 100 )", 50, 110, 116, 8},
};

struct ByText
{
    std::wstring text;
    HWND found;
};

HWND staticWithText(HWND parent, const std::wstring& text)
{
    ByText search{text, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND hWnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<ByText*>(p);
            if (::GetDlgCtrlID(hWnd) == -1 && Text(hWnd) == s->text) {
                s->found = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

RECT rectIn(HWND parent, HWND child)
{
    RECT r = {};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(Win32SettingDialogTest, EveryControlHasItsPlaceTextAndFont)
{
    EXPECT_FALSE(run({[&](HWND d) {
        EXPECT_EQ(Text(d), wide("設定"));
        EXPECT_EQ(::GetWindow(d, GW_OWNER), owner);
        EXPECT_FALSE(::IsWindowEnabled(owner)); // modal

        RECT client = {}, expected = {0, 0, 235, 229};
        ::GetClientRect(d, &client);
        ::MapDialogRect(d, &expected);
        EXPECT_EQ(client.right, expected.right);
        EXPECT_EQ(client.bottom, expected.bottom);

        LOGFONTW font = {};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(d, WM_GETFONT, 0, 0)), sizeof font,
                     &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), wide("ＭＳ Ｐゴシック"));

        const HWND tab = tabOf(d);
        ASSERT_EQ(tabctrl::GetItemCount(tab), 3);
        EXPECT_EQ(tabctrl::GetItemText(tab, 0), wide("必須1"));
        EXPECT_EQ(tabctrl::GetItemText(tab, 1), wide("必須2"));
        EXPECT_EQ(tabctrl::GetItemText(tab, 2), wide("その他"));
        EXPECT_EQ(selectedTab(d), 0);
        EXPECT_EQ(shownPage(d), 0);

        // The pages are children of the dialog, not of the tab control, each as large as
        // its template, below the tabs and within the tab control.
        RECT area = tabctrl::GetPageArea(tab);
        ::MapWindowPoints(tab, d, reinterpret_cast<POINT*>(&area), 2);
        const RECT tabRect = rectIn(d, tab);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const HWND page = pageOf(d, i);
            EXPECT_EQ(::GetParent(page), d);
            EXPECT_EQ(::GetWindowLongW(page, GWL_STYLE) & (WS_CAPTION | WS_CHILD), WS_CHILD);
            const RECT r = rectIn(d, page);
            RECT size = {0, 0, 214, 172};
            ::MapDialogRect(page, &size);
            EXPECT_EQ(r.left, 10);
            EXPECT_EQ(r.top, 30);
            EXPECT_EQ(r.right - r.left, size.right);
            EXPECT_EQ(r.bottom - r.top, size.bottom);
            EXPECT_GE(r.top, area.top);
            EXPECT_GE(r.left, tabRect.left);
            EXPECT_LE(r.right, tabRect.right);
            EXPECT_LE(r.bottom, area.bottom);
        }

        for (const Placed& p : kLayout) {
            SCOPED_TRACE(std::string(p.text ? p.text : "") + " / " + std::to_string(p.id));
            const HWND parent = p.page < 0 ? d : pageOf(d, p.page);
            const HWND c =
                p.id == -1 ? staticWithText(parent, wide(p.text)) : ::GetDlgItem(parent, p.id);
            ASSERT_NE(c, nullptr);
            if (p.text) {
                EXPECT_EQ(Text(c), wide(p.text));
            }
            // The dialog manager converts the position and the size each on its own.
            RECT want = {p.x, p.y, p.cx, p.cy};
            ::MapDialogRect(parent, &want);
            const RECT got = rectIn(parent, c);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            // A label may be wider than its template where its text needs it.
            if (p.id == -1 && p.text && *p.text) {
                EXPECT_GE(got.right - got.left, want.right);
            } else {
                EXPECT_EQ(got.right - got.left, want.right);
            }
            EXPECT_EQ(got.bottom - got.top, want.bottom);
        }
        // The browse and upload buttons are never the default; OK is.
        for (int id : {IDC_BROWSE1, IDC_BROWSE2, IDC_BROWSE3, IDC_BROWSE4, IDC_MAKE_TESTFILE})
            EXPECT_EQ(::GetWindowLongW(Control(d, id), GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << id;
        EXPECT_EQ(::GetWindowLongW(Control(d, IDOK), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
        // The first field of page 1 has the focus.
        EXPECT_EQ(::GetFocus(), Control(d, IDC_LISTFILE1));
        Click(Control(d, IDCANCEL));
    }}));
    EXPECT_TRUE(::IsWindowEnabled(owner));
}

// Every label shows its whole text in the font the dialog really got (on a Japanese Windows
// its own Gothic, here the prefix's stand-in, whose widths differ): the width the text needs,
// measured in the control's font, is within the control, and a label that wraps needs no
// more lines than it has room for. The buttons' texts get the same look, past their box.
TEST_F(Win32SettingDialogTest, EveryLabelFitsItsControlInTheDialogsFont)
{
    EXPECT_FALSE(run({[&](HWND d) {
        for (int i = 0; i < 3; ++i) {
            const HWND page = pageOf(d, i);
            for (HWND c = ::GetWindow(page, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                wchar_t cls[32] = L"";
                ::GetClassNameW(c, cls, 32);
                const LONG style = ::GetWindowLongW(c, GWL_STYLE);
                const LONG kind = style & BS_TYPEMASK;
                const bool label = ::lstrcmpiW(cls, L"Static") == 0;
                const bool box = ::lstrcmpiW(cls, L"Button") == 0 &&
                                 (kind == BS_AUTORADIOBUTTON || kind == BS_AUTOCHECKBOX);
                const std::wstring text = Text(c);
                if ((!label && !box) || text.empty())
                    continue;
                SCOPED_TRACE(::testing::Message()
                             << "page " << i << ": " << ::testing::PrintToString(text));
                RECT room = {};
                ::GetClientRect(c, &room);
                if (box)
                    room.right -= ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
                const HDC dc = ::GetDC(c);
                const HGDIOBJ old = ::SelectObject(
                    dc, reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0)));
                TEXTMETRICW tm = {};
                ::GetTextMetricsW(dc, &tm);
                SIZE one = {};
                ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &one);
                RECT wrapped = room;
                ::DrawTextW(dc, text.c_str(), -1, &wrapped,
                            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
                ::SelectObject(dc, old);
                ::ReleaseDC(c, dc);
                if (room.bottom < 2 * tm.tmHeight) {
                    EXPECT_LE(one.cx, room.right);
                } else {
                    EXPECT_LE(wrapped.bottom, room.bottom);
                    EXPECT_LE(wrapped.right, room.right);
                }
            }
        }
        Click(Control(d, IDCANCEL));
    }}));
}

TEST_F(Win32SettingDialogTest, PagesShowTheValuesAndOkGivesThemBack)
{
    ::CreateDirectoryW((widePath(dir.path()) + L"\\" + wide("テスト")).c_str(), nullptr);
    const std::string listInJapaneseFolder = dir.path() + "\\" + kTesuto + "\\d.txt";
    const bool ok = run({
        [&](HWND d) {
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE1)), widePath(pages.strListFile[0]));
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE2)), L"");
            EXPECT_FALSE(checked(d, IDC_SLEIPNIR1));
            EXPECT_TRUE(checked(d, IDC_SLEIPNIR3));
            EXPECT_EQ(Text(Control(d, IDC_SERVER_PORT)), L"62111");
            EXPECT_EQ(Text(Control(d, IDC_HOST_ADDR)), L"host.example");
            EXPECT_EQ(Text(Control(d, IDC_SERVER_URL)), L"www.example/dir");
            EXPECT_TRUE(checked(d, IDC_OUTSIDE_SERVER));
            EXPECT_FALSE(checked(d, IDC_THIS_MACHINE));
            EXPECT_EQ(Text(Control(d, IDC_TIMEOUT)), L"10");
            EXPECT_EQ(Text(Control(d, IDC_SLOW_SEC)), L"0.5");
            EXPECT_EQ(Text(Control(d, IDC_NG_PERCENT)), L"100");
            EXPECT_EQ(Text(Control(d, IDC_REPEAT)), L"3");
            EXPECT_EQ(Text(Control(d, IDC_MAX_THREADS)), L"5");
        },
        type(IDC_LISTFILE4, widePath(listInJapaneseFolder)),
        [](HWND d) { Click(Control(d, IDC_SLEIPNIR1)); },
        [](HWND d) { Click(Control(d, IDC_SLEIPNIR3)); },
        clickTab(1),
        type(IDC_SERVER_PORT, L"40001"),
        type(IDC_HOST_ADDR, wide("テスト.example")),
        type(IDC_SERVER_URL, L"www.example/else"),
        [](HWND d) { Click(Control(d, IDC_THIS_MACHINE)); },
        clickTab(2),
        type(IDC_REPEAT, L"2"),
        type(IDC_NG_PERCENT, L"12.5"),
        type(IDC_MAX_THREADS, L"4"),
        type(IDC_SLOW_SEC, L" 1.5 "),
        type(IDC_TIMEOUT, L"20.5"),
        enterInFocus(),
    });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(pages.strListFile[0], before.strListFile[0]);
    EXPECT_EQ(pages.strListFile[3], listInJapaneseFolder);
    EXPECT_TRUE(pages.bSleipnir[0]);
    EXPECT_FALSE(pages.bSleipnir[2]);
    const SettingsRecord& s = pages.settings;
    EXPECT_EQ(s.nPort, 40001);
    EXPECT_EQ(s.strHostAddr, kTesutoCp932 + ".example");
    EXPECT_EQ(s.strServerURL, "www.example/else");
    EXPECT_EQ(s.nServerMode, 1);
    EXPECT_EQ(s.nRepeat, 2);
    EXPECT_EQ(s.dNgPercent, 12.5);
    EXPECT_EQ(s.nMaxThreads, 4);
    EXPECT_EQ(s.dSlowSec, 1.5);
    EXPECT_EQ(s.dTimeout, 20.5);
}

// Where the test file comes from is one choice of two: a click or an arrow key moves it from
// either button to the other, the other goes off, and OK gives the new choice.
TEST_F(Win32SettingDialogTest, TheServerChoiceMovesBothWaysByClickAndArrowKeys)
{
    const int buttons[] = {IDC_OUTSIDE_SERVER, IDC_THIS_MACHINE};
    const struct
    {
        const char* name;
        int from;
        UINT key; // 0: a click on the other button
    } rows[] = {
        {"click, outside to this machine", 0, 0},
        {"click, this machine to outside", 1, 0},
        {"down arrow", 0, VK_DOWN},
        {"up arrow", 1, VK_UP},
        {"right arrow", 0, VK_RIGHT},
        {"left arrow", 1, VK_LEFT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pages.settings.nServerMode = row.from;
        const int to = 1 - row.from;
        const bool ok = run({
            clickTab(1),
            [&](HWND d) {
                ASSERT_TRUE(checked(d, buttons[row.from]));
                ASSERT_FALSE(checked(d, buttons[to]));
                if (row.key == 0) {
                    Click(Control(d, buttons[to]));
                } else {
                    ::SetFocus(Control(d, buttons[row.from]));
                    Key(::GetFocus(), row.key);
                }
            },
            [&](HWND d) {
                EXPECT_TRUE(checked(d, buttons[to]));
                EXPECT_FALSE(checked(d, buttons[row.from]));
                if (row.key != 0) {
                    EXPECT_EQ(::GetFocus(), Control(d, buttons[to]));
                }
                Click(Control(d, IDOK));
            },
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(pages.settings.nServerMode, to);
    }
}

// The dialog opens over the middle of the window it belongs to.
TEST_F(Win32SettingDialogTest, TheDialogOpensCentredOnItsOwner)
{
    ::SetWindowPos(owner, nullptr, 260, 180, 700, 560, SWP_NOZORDER);
    EXPECT_FALSE(run({[&](HWND d) {
        RECT o = {}, r = {};
        ::GetWindowRect(owner, &o);
        ::GetWindowRect(d, &r);
        EXPECT_NEAR((r.left + r.right) / 2, (o.left + o.right) / 2, 1);
        EXPECT_NEAR((r.top + r.bottom) / 2, (o.top + o.bottom) / 2, 1);
        Click(Control(d, IDCANCEL));
    }}));
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages round, taking the focus to the new page; a page
// that does not validate keeps the dialog where it is, as a click on a tab does.
TEST_F(Win32SettingDialogTest, CtrlTabTurnsThePages)
{
    auto withKeys = [](bool ctrl, bool shift) {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
        ::SetKeyboardState(keys);
    };
    const struct
    {
        const char* name;
        int from;
        bool shift;
        const wchar_t* timeout; // typed on the last page first, nullptr for nothing
        int to;
    } rows[] = {
        {"first to second", 0, false, nullptr, 1},
        {"second to last", 1, false, nullptr, 2},
        {"last round to first", 2, false, nullptr, 0},
        {"back from first round to last", 0, true, nullptr, 2},
        {"back from last", 2, true, nullptr, 1},
        {"refused on a bad field", 2, false, L"x", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.boxes.clear();
        std::vector<DialogDriver::Step> steps;
        if (row.timeout)
            steps.push_back(clickTab(2)), steps.push_back(type(IDC_TIMEOUT, row.timeout));
        if (row.from != (row.timeout ? 2 : 0))
            steps.push_back(clickTab(row.from));
        steps.push_back([&](HWND d) {
            ASSERT_EQ(selectedTab(d), row.from);
            withKeys(true, row.shift);
            Key(::GetFocus(), VK_TAB);
        });
        steps.push_back([&](HWND d) {
            withKeys(false, false);
            EXPECT_EQ(selectedTab(d), row.to);
            EXPECT_EQ(shownPage(d), row.to);
            EXPECT_TRUE(::IsChild(pageOf(d, row.to), ::GetFocus()));
            EXPECT_EQ(boxes.boxes.size(), row.timeout ? 1u : 0u);
        });
        steps.push_back(cancel());
        EXPECT_FALSE(run(steps));
        withKeys(false, false);
    }
}

// However the dialog is left without OK, nothing that was typed comes back.
TEST_F(Win32SettingDialogTest, CancelEscapeAndTheCloseBoxGiveNothingBack)
{
    const struct
    {
        const char* name;
        DialogDriver::Step leave;
    } ways[] = {
        {"cancel button", cancel()},
        {"Escape in a field", [](HWND) { Key(::GetFocus(), VK_ESCAPE); }},
        {"close box", [](HWND d) { ::PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const bool ok = run(
            {type(IDC_LISTFILE1, L"other.txt"), clickTab(2), type(IDC_REPEAT, L"7"), way.leave});
        EXPECT_FALSE(ok);
        expectPagesUnchanged();
    }
}

TEST_F(Win32SettingDialogTest, EnterInEveryFieldPressesOk)
{
    int browsed = 0;
    const auto open = CSettingPage1::s_getOpenFileName.Replace([&](OPENFILENAMEW&) {
        ++browsed;
        return FALSE;
    });
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        const bool ok = run({clickTab(f.page),
                             [&f](HWND d) {
                                 ASSERT_EQ(shownPage(d), f.page);
                                 ::SetFocus(Control(d, f.id));
                             },
                             enterInFocus()});
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(browsed, 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A browse button acts on Enter or Space only while it has the focus; OK stays the default,
// and Enter in an edit is OK's again afterwards.
TEST_F(Win32SettingDialogTest, BrowseButtonsActOnlyWhenTheyHaveTheFocus)
{
    std::vector<std::wstring> offered;
    const auto open = CSettingPage1::s_getOpenFileName.Replace([&](OPENFILENAMEW& ofn) {
        offered.push_back(ofn.lpstrFile);
        EXPECT_EQ(ofn.Flags & (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT),
                  static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        EXPECT_EQ(ofn.lpstrFilter, nullptr);
        EXPECT_EQ(ofn.lpstrDefExt, nullptr);
        return FALSE;
    });
    pages.strListFile[1] = dir.path() + "\\b.txt";
    const bool ok = run({
        // From the first edit, Tab leads to row 1's browse button.
        [](HWND) { Key(::GetFocus(), VK_TAB); },
        [](HWND d) { ASSERT_EQ(::GetFocus(), Control(d, IDC_BROWSE1)); },
        [](HWND d) { Click(Control(d, IDC_LISTFILE3)); },
        [](HWND) { Key(::GetFocus(), VK_TAB); },
        [](HWND d) { ASSERT_EQ(::GetFocus(), Control(d, IDC_BROWSE3)); },
        enterInFocus(),
        [](HWND) { Key(::GetFocus(), VK_SPACE); },
        [&](HWND d) {
            EXPECT_EQ(offered.size(), 2u);
            EXPECT_EQ(::GetFocus(), Control(d, IDC_BROWSE3));
        },
        [](HWND d) { Click(Control(d, IDC_LISTFILE2)); },
        enterInFocus(),
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], widePath(pages.strListFile[2]));
    EXPECT_EQ(offered[1], widePath(pages.strListFile[2]));
}

TEST_F(Win32SettingDialogTest, BrowsingTakesThePathAndPresetsTheSleipnirBox)
{
    const std::wstring folder = widePath(dir.path()) + L"\\" + wide("テスト");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring sleipnir = folder + L"\\" + wide("プロキシ.ini");
    const std::wstring plain = folder + L"\\plain.txt";
    const auto write = [](const std::wstring& path, const std::string& bytes) {
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(h);
    };
    write(sleipnir, "[Proxy]\r\nCount=0\r\n");
    write(plain, "proxyhost01:80\r\n");
    pages.strListFile[0] = dir.path() + "\\" + kTesuto + "\\a.txt";

    std::vector<std::wstring> offered;
    std::wstring answer;
    const auto open = CSettingPage1::s_getOpenFileName.Replace([&](OPENFILENAMEW& ofn) {
        offered.push_back(ofn.lpstrFile);
        if (answer.empty())
            return FALSE;
        answer.copy(ofn.lpstrFile, ofn.nMaxFile - 1);
        ofn.lpstrFile[answer.size()] = L'\0';
        return TRUE;
    });
    const auto browse = [&](const std::wstring& chosen) {
        return [&answer, chosen](HWND d) {
            answer = chosen;
            Click(Control(d, IDC_BROWSE1));
        };
    };
    const bool ok = run({
        type(IDC_LISTFILE1, L"typed over"),
        browse(sleipnir),
        [&](HWND d) {
            ASSERT_EQ(offered.size(), 1u);
            // The page's member, not the text in the edit, is offered.
            EXPECT_EQ(offered[0], folder + L"\\a.txt");
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE1)), sleipnir);
            EXPECT_TRUE(checked(d, IDC_SLEIPNIR1));
        },
        browse(plain),
        [&](HWND d) { EXPECT_FALSE(checked(d, IDC_SLEIPNIR1)); },
        // A path typed into row 2 is put back by browsing for row 1.
        type(IDC_LISTFILE2, L"typed.txt"),
        browse(sleipnir),
        [&](HWND d) {
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE2)), L"");
            EXPECT_TRUE(checked(d, IDC_SLEIPNIR1));
        },
        // A file that cannot be read clears the box and is still taken.
        browse(folder + L"\\missing.txt"),
        [&](HWND d) {
            EXPECT_FALSE(checked(d, IDC_SLEIPNIR1));
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE1)), folder + L"\\missing.txt");
        },
        browse(sleipnir),
        // Cancelling the file dialog changes nothing.
        browse(L""),
        [&](HWND d) {
            EXPECT_TRUE(checked(d, IDC_SLEIPNIR1));
            EXPECT_EQ(Text(Control(d, IDC_LISTFILE1)), sleipnir);
            EXPECT_EQ(offered.back(), sleipnir);
        },
        // The box is still the user's to change.
        [](HWND d) { Click(Control(d, IDC_SLEIPNIR1)); },
        [](HWND d) { Click(Control(d, IDOK)); },
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(pages.strListFile[0], dir.path() + "\\" + kTesuto + "\\" + "プロキシ.ini");
    EXPECT_TRUE(platform::IsReadableFile(pages.strListFile[0]));
    EXPECT_FALSE(pages.bSleipnir[0]);
    EXPECT_EQ(pages.strListFile[1], before.strListFile[1]);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A name the code page cannot spell (in code page 932: a Latin letter with a mark, Hangul, an
// emoji) is taken whole, as the file dialog gives it, and shown so: the file is reached by
// that name, never by question marks or a short name.
TEST_F(Win32SettingDialogTest, AFileNameOutsideTheCodePageIsTakenWhole)
{
    const std::string name = "\xC3\x84 \xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80";
    const std::wstring folder = widePath(dir.path() + "\\" + name);
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\list.txt";
    ::CloseHandle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    const auto open = CSettingPage1::s_getOpenFileName.Replace([&](OPENFILENAMEW& ofn) {
        file.copy(ofn.lpstrFile, ofn.nMaxFile - 1);
        ofn.lpstrFile[file.size()] = L'\0';
        return TRUE;
    });
    ASSERT_TRUE(
        run({[](HWND d) { Click(Control(d, IDC_BROWSE2)); },
             [&](HWND d) { EXPECT_EQ(Text(Control(d, IDC_LISTFILE2)), file); }, enterInFocus()}));
    EXPECT_EQ(pages.strListFile[1], dir.path() + "\\" + name + "\\list.txt");
    EXPECT_TRUE(platform::IsReadableFile(pages.strListFile[1]));
}

struct Refusal
{
    const char* field;
    const char* typed;
    const char* message;
};
const Refusal kRefusals[] = {
    // Texts of the test URL: the request line cannot carry them.
    {"server URL", "www.example.com/a b", "URLに空白や制御文字は使えません。"},
    {"host address", "192.0.2.10 x", "URLに空白や制御文字は使えません。"},
    {"port", "1023", "1024 から 65535 までの整数を入力してください。"},
    {"port", "65536", "1024 から 65535 までの整数を入力してください。"},
    {"port", "1024.5", "整数を入力してください。"},
    {"port", "", "整数を入力してください。"},
    {"port", "99999999999", "整数を入力してください。"},
    {"time-out", "9.99", "10 から 100 までの数値を入力してください。"},
    {"time-out", "100.01", "10 から 100 までの数値を入力してください。"},
    {"time-out", "5", "10 から 100 までの数値を入力してください。"},
    {"time-out", "nan", "数値を入力してください。"},
    {"time-out", "inf", "数値を入力してください。"},
    {"repeat", "0", "1 から 10 までの整数を入力してください。"},
    {"repeat", "11", "1 から 10 までの整数を入力してください。"},
    {"repeat", "2.5", "整数を入力してください。"},
    {"simultaneous checks", "0", "1 から 10 までの整数を入力してください。"},
    {"simultaneous checks", "11", "1 から 10 までの整数を入力してください。"},
    {"simultaneous checks", "１", "整数を入力してください。"},
    {"slow seconds", "-0.01", "0 から 100 までの数値を入力してください。"},
    {"slow seconds", "NaN", "数値を入力してください。"},
    {"NG percent", "100.5", "0 から 100 までの数値を入力してください。"},
    {"NG percent", "1e999", "数値を入力してください。"},
    {"NG percent", "abc", "数値を入力してください。"},
};

// Enter in a refused field: its message, the focus back on it with its text selected, the
// dialog open. Cancelled in the end, nothing comes back.
TEST_F(Win32SettingDialogTest, ValuesOutsideTheirRangeOrNotNumbersAreRefusedOnOk)
{
    for (const Refusal& row : kRefusals) {
        SCOPED_TRACE(std::string(row.field) + " = " + row.typed);
        boxes.boxes.clear();
        const Field& f = field(row.field);
        const bool ok = run({
            clickTab(f.page),
            type(f.id, wide(row.typed)),
            enterInFocus(),
            [&](HWND d) {
                ASSERT_EQ(boxes.boxes.size(), 1u);
                EXPECT_EQ(boxes.boxes[0].text, row.message);
                EXPECT_EQ(::GetFocus(), Control(d, f.id));
                const LRESULT sel = ::SendMessageW(Control(d, f.id), EM_GETSEL, 0, 0);
                EXPECT_EQ(LOWORD(sel), 0);
                EXPECT_EQ(static_cast<size_t>(HIWORD(sel)), wide(row.typed).size());
                EXPECT_EQ(selectedTab(d), f.page);
            },
            cancel(),
        });
        EXPECT_FALSE(ok);
        expectPagesUnchanged();
    }
}

TEST_F(Win32SettingDialogTest, BoundsAreAccepted)
{
    const struct
    {
        const char *timeout, *repeat, *threads, *slow, *ng, *port;
    } rows[] = {{"10", "1", "1", "0", "0", "1024"}, {"100", "10", "10", "100", "100", "65535"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        const bool ok = run({
            clickTab(1),
            type(IDC_SERVER_PORT, wide(row.port)),
            clickTab(2),
            type(IDC_TIMEOUT, wide(row.timeout)),
            type(IDC_REPEAT, wide(row.repeat)),
            type(IDC_MAX_THREADS, wide(row.threads)),
            type(IDC_SLOW_SEC, wide(row.slow)),
            type(IDC_NG_PERCENT, wide(row.ng)),
            enterInFocus(),
        });
        ASSERT_TRUE(ok);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(pages.settings.dTimeout, std::stod(row.timeout));
        EXPECT_EQ(pages.settings.nRepeat, std::stoi(row.repeat));
        EXPECT_EQ(pages.settings.nMaxThreads, std::stoi(row.threads));
        EXPECT_EQ(pages.settings.dSlowSec, std::stod(row.slow));
        EXPECT_EQ(pages.settings.dNgPercent, std::stod(row.ng));
        EXPECT_EQ(pages.settings.nPort, std::stoi(row.port));
    }
}

// A page that does not validate keeps its tab, however the user tries to leave it, and its
// message comes up while the tab and the page are still the old ones. Once the value is
// right, the same way leaves.
TEST_F(Win32SettingDialogTest, ARefusedTabChangeNeverMovesTheTab)
{
    const struct
    {
        const char* name;
        int page;
        const char* field;
        const char* typed;
        const char* message;
        DialogDriver::Step leave;
    } ways[] = {
        {"click on その他", 1, "port", "80", "1024 から 65535 までの整数を入力してください。",
         clickTab(2)},
        {"click on 必須1", 1, "port", "80", "1024 から 65535 までの整数を入力してください。",
         clickTab(0)},
        {"Right key on the tabs", 1, "port", "80", "1024 から 65535 までの整数を入力してください。",
         [](HWND d) {
             ::SetFocus(tabOf(d));
             Key(tabOf(d), VK_RIGHT);
         }},
        {"Left key on the tabs", 1, "port", "abc", "整数を入力してください。",
         [](HWND d) {
             ::SetFocus(tabOf(d));
             Key(tabOf(d), VK_LEFT);
         }},
        {"time-out of 5, click on 必須1", 2, "time-out", "5",
         "10 から 100 までの数値を入力してください。", clickTab(0)},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        boxes.boxes.clear();
        boxes.tabWhileShown.clear();
        boxes.pageWhileShown.clear();
        const Field& f = field(way.field);
        const bool ok = run({
            clickTab(way.page),
            type(f.id, wide(way.typed)),
            way.leave,
            [&](HWND d) {
                EXPECT_EQ(selectedTab(d), way.page);
                EXPECT_EQ(shownPage(d), way.page);
                ASSERT_EQ(boxes.boxes.size(), 1u);
                EXPECT_EQ(boxes.boxes[0].text, way.message);
                EXPECT_EQ(boxes.tabWhileShown, std::vector<int>{way.page});
                EXPECT_EQ(boxes.pageWhileShown, std::vector<int>{way.page});
                EXPECT_EQ(::GetFocus(), Control(d, f.id));
            },
            type(f.id, f.page == 1 ? L"1024" : L"10"),
            way.leave,
            [&](HWND d) {
                EXPECT_NE(selectedTab(d), way.page);
                EXPECT_EQ(shownPage(d), selectedTab(d));
                EXPECT_EQ(boxes.boxes.size(), 1u);
            },
            cancel(),
        });
        EXPECT_FALSE(ok);
    }
}

// A port read from the settings file outside the range is shown as it is; OK then stops on
// its page although the user never opened that tab, and the tab does not change.
TEST_F(Win32SettingDialogTest, APortFromTheFileIsRefusedOnOkFromAnotherTab)
{
    pages.settings.nPort = 80;
    before = pages;
    const bool ok = run({
        [](HWND d) { EXPECT_EQ(Text(Control(d, IDC_SERVER_PORT)), L"80"); },
        clickTab(2),
        [](HWND d) { Click(Control(d, IDOK)); },
        [&](HWND d) {
            EXPECT_EQ(selectedTab(d), 2);
            EXPECT_EQ(shownPage(d), 2);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "1024 から 65535 までの整数を入力してください。");
            EXPECT_EQ(::GetFocus(), Control(d, IDC_SERVER_PORT));
        },
        cancel(),
    });
    EXPECT_FALSE(ok);
    expectPagesUnchanged();
}

// The upload copy lands in the start-up directory, also one with a Japanese name, with
// exactly the payload's bytes, replacing what was there; it stays when the dialog is cancelled.
TEST_F(Win32SettingDialogTest, TheTestFileForUpload)
{
    const std::wstring folder = widePath(dir.path()) + L"\\" + wide("テスト");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    pages.settings.strCurDir = dir.path() + "\\" + kTesuto + "\\";
    const std::string target = pages.settings.strCurDir + "Quorvantelix.zip";
    const std::string payload(reinterpret_cast<const char*>(g_pTestData),
                              static_cast<size_t>(g_nTestSize));
    const bool ok = run({
        clickTab(1),
        [](HWND d) { Click(Control(d, IDC_MAKE_TESTFILE)); },
        [&](HWND) {
            EXPECT_TRUE(ReadFileBytes(target) == payload);
            WriteFileBytes(target, std::string(20000, 'x'));
        },
        // Enter on the button, reached from the URL field by Tab, presses it once more.
        [](HWND d) { Click(Control(d, IDC_SERVER_URL)); },
        [](HWND) { Key(::GetFocus(), VK_TAB); },
        [](HWND d) { ASSERT_EQ(::GetFocus(), Control(d, IDC_MAKE_TESTFILE)); },
        enterInFocus(),
        cancel(),
    });
    EXPECT_FALSE(ok);
    const std::string written = ReadFileBytes(target);
    EXPECT_EQ(written.size(), payload.size());
    EXPECT_TRUE(written == payload);
    EXPECT_TRUE(boxes.boxes.empty());
    // Nowhere else: the program's directory of tests holds no copy.
    EXPECT_FALSE(platform::PathExists(dir.path() + "\\Quorvantelix.zip"));
}

} // namespace
