// Opens the settings dialog with sample values and shows each page in turn, then the
// message of a refused value, for pictures taken from outside (scripts/screenshot-win32-settings).
// Before each picture it prints "NAME X Y WIDTH HEIGHT" (the window on the screen) and waits
// for a line on standard input, the sign that the picture has been taken.

#include "win32/settings/SettingDialog.h"

#include "DialogDriver.h"
#include "platform/MessageBox.h"
#include "platform/WideText.h"
#include "settings/Settings.h"
#include "win32/settings/SettingResource.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace testsupport;

namespace {

// The program's own boxes as the window shows them: modal to the active window, with the
// program's name as the caption and the exclamation icon.
class RealBoxes : public platform::MessageBoxHandler
{
public:
    platform::MbResult Show(const std::string& text, platform::MbIcon, platform::MbButtons) override
    {
        ::MessageBoxW(::GetActiveWindow(), platform::WideFromUtf8(text).c_str(), L"Quorvantelix",
                      MB_OK | MB_ICONEXCLAMATION);
        return platform::MbResult::Ok;
    }
};

void picture(const char* name, HWND window)
{
    // Let the window finish painting and its drawing reach the X server, which happens
    // while the thread waits for messages, not while it waits for the picture.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    for (const DWORD until = ::GetTickCount() + 300; ::GetTickCount() < until;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            ::DispatchMessageW(&msg);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    RECT r = {};
    ::GetWindowRect(window, &r);
    std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    std::string done;
    std::getline(std::cin, done);
}

} // namespace

int main()
{
    RealBoxes boxes;
    platform::SetMessageBoxHandler(&boxes);
    // A folder with a Japanese name.
    const std::string dir = "C:\\プロキシ一覧";
    SettingsPages pages;
    pages.strListFile[0] = dir + "\\proxy.txt";
    pages.strListFile[1] = dir + "\\Sleipnir\\proxy.ini";
    pages.bSleipnir[1] = true;
    SettingsRecord& s = pages.settings;
    s.nRepeat = 3;
    s.dTimeout = 10.0;
    s.dSlowSec = 5.0;
    s.dNgPercent = 100.0;
    s.nPort = 62111;
    s.nServerMode = 1;
    s.nMaxThreads = 5;
    s.strHostAddr = "192.168.0.10";
    s.strServerURL = "www.example.jp/test";

    DialogDriver driver({
        [](HWND d) { picture("settings-page1", d); },
        [](HWND d) { ClickTab(Control(d, IDC_SETTING_TAB), 1); },
        [](HWND d) { picture("settings-page2", d); },
        [](HWND d) { ClickTab(Control(d, IDC_SETTING_TAB), 2); },
        [](HWND d) { picture("settings-page3", d); },
        [](HWND d) { Type(Control(d, IDC_TIMEOUT), L"5"); },
        [](HWND d) { ClickTab(Control(d, IDC_SETTING_TAB), 0); },
        // The box is the active dialog now.
        [](HWND box) { picture("settings-refused", box); },
        [](HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); },
        [](HWND d) { picture("settings-after-refusal", d); },
        [](HWND d) { ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0); },
    });
    RunSettingDialog(nullptr, pages);
    platform::SetMessageBoxHandler(nullptr);
    return driver.AllStepsRan() ? 0 : 1;
}
