/*
 * Drives modal dialogs from a thread timer whose ticks are dispatched by the dialog's own message
 * loop. Each tick looks up the thread's enabled dialog and hands it to the next step, or counts
 * towards giving up once the steps are used. The input helpers mostly post messages rather than
 * send them, so their effect shows in a later step, not in the one that calls them.
 */
#include "DialogDriver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

// The timer callback carries no user pointer, so it finds its driver here; only one driver may
// exist at a time.
DialogDriver* g_driver = nullptr;
constexpr UINT kTickMs = 15;
// How long a dialog may stay open once the steps have run out: 3 s.
constexpr int kIdleTicksAllowed = 3000 / kTickMs;

BOOL CALLBACK findDialog(HWND hWnd, LPARAM found)
{
    wchar_t cls[16] = {};
    ::GetClassNameW(hWnd, cls, 16);
    // #32770 is the system's window class for dialogs. A modal dialog disables its owner, so the
    // enabled test skips outer ones.
    if (std::wstring(cls) == L"#32770" && ::IsWindowVisible(hWnd) && ::IsWindowEnabled(hWnd)) {
        *reinterpret_cast<HWND*>(found) = hWnd;
        return FALSE;
    }
    return TRUE;
}

struct Search
{
    int id;
    HWND found;
};

BOOL CALLBACK findControl(HWND hWnd, LPARAM param)
{
    auto* s = reinterpret_cast<Search*>(param);
    if (::GetDlgCtrlID(hWnd) == s->id) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

DialogDriver::DialogDriver(std::vector<Step> steps) : m_steps(std::move(steps))
{
    g_driver = this;
    // Without a window the id passed in is ignored; KillTimer needs the one returned.
    m_timer = ::SetTimer(nullptr, 0, kTickMs, OnTimer);
}

DialogDriver::~DialogDriver()
{
    ::KillTimer(nullptr, m_timer);
    g_driver = nullptr;
}

void CALLBACK DialogDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_driver)
        g_driver->Tick();
}

void DialogDriver::Tick()
{
    // A step that opens a box of its own runs a loop in which the timer fires again.
    if (m_busy)
        return;
    const HWND dialog = ActiveDialog();
    if (!dialog)
        return;
    if (m_next < m_steps.size()) {
        m_busy = true;
        m_steps[m_next++](dialog);
        m_busy = false;
        return;
    }
    // 3000 / 15 allows 200 ticks, so the 201st cancels.
    if (++m_idleTicks > kIdleTicksAllowed) {
        ADD_FAILURE() << "the dialog was still open after the last step; cancelled";
        ::EndDialog(dialog, IDCANCEL);
    }
}

HWND ActiveDialog()
{
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND Control(HWND dialog, int id)
{
    Search s{id, nullptr};
    ::EnumChildWindows(dialog, findControl, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::wstring Text(HWND window)
{
    // One extra character for the terminator, which the resize then drops.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Key(HWND target, UINT vk)
{
    // Enter has scan code 0x1C, giving 0x001C0001 for key down and 0xC01C0001 for key up.
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(target, WM_KEYDOWN, vk, scan | 1);
    ::PostMessageW(target, WM_KEYUP, vk, scan | 1 | (1 << 30) | (1u << 31));
}

void Type(HWND edit, const std::wstring& text)
{
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    // With no character to replace the selection, Delete removes it.
    if (text.empty()) {
        Key(edit, VK_DELETE);
        return;
    }
    for (wchar_t c : text)
        ::PostMessageW(edit, WM_CHAR, c, 1);
}

void ClickTab(HWND tab, int index)
{
    RECT r = {};
    TabCtrl_GetItemRect(tab, index, &r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(tab, WM_LBUTTONUP, 0, at);
}

void Click(HWND button)
{
    const LPARAM at = MAKELPARAM(2, 2);
    ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(button, WM_LBUTTONUP, 0, at);
}

} // namespace testsupport
