/*
 * Wraps the messages of the tab control and adds two ways to change the tab, by arrow key and by
 * step. Both follow the order of a click: the parent gets TCN_SELCHANGING, a nonzero answer stops
 * the change, then the selection moves and TCN_SELCHANGE follows. The notifications are sent by
 * hand because setting the selection by message sends none.
 */
#include "win32/settings/TabControl.h"

#include <commctrl.h>
#include <uxtheme.h>

namespace tabctrl {

const UINT kSelChanging = TCN_SELCHANGING;
const UINT kSelChange = TCN_SELCHANGE;

void Register()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&icc);
}

void InsertItem(HWND tab, int index, const wchar_t* text)
{
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    TabCtrl_InsertItem(tab, index, &item);
}

namespace {

LRESULT notify(HWND tab, UINT code)
{
    NMHDR nm = {};
    nm.hwndFrom = tab;
    nm.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(tab));
    nm.code = code;
    return ::SendMessageW(::GetParent(tab), WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

LRESULT CALLBACK keyboardProc(HWND tab, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                              DWORD_PTR)
{
    if (msg == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
        const int current = TabCtrl_GetCurSel(tab);
        const int wanted = current + (wParam == VK_LEFT ? -1 : 1);
        // The arrows stop at the ends: Left on tab 0 wants -1, so the parent is not even asked.
        if (current >= 0 && wanted >= 0 && wanted < TabCtrl_GetItemCount(tab) &&
            !notify(tab, TCN_SELCHANGING)) {
            TabCtrl_SetCurSel(tab, wanted);
            notify(tab, TCN_SELCHANGE);
        }
        // The key is swallowed after a refusal too, or the control's own handling could still move
        // the selection.
        return 0;
    }
    if (msg == WM_NCDESTROY)
        ::RemoveWindowSubclass(tab, keyboardProc, id);
    return ::DefSubclassProc(tab, msg, wParam, lParam);
}

} // namespace

bool StepSelection(HWND tab, int step)
{
    const int count = TabCtrl_GetItemCount(tab);
    const int current = TabCtrl_GetCurSel(tab);
    if (count < 2 || current < 0)
        return false;
    if (notify(tab, TCN_SELCHANGING))
        return false;
    // Adding count keeps the remainder from being negative: with 3 tabs, step -1 from tab 0 gives
    // -1, then 2; step 1 from tab 2 gives 0.
    TabCtrl_SetCurSel(tab, ((current + step) % count + count) % count);
    notify(tab, TCN_SELCHANGE);
    return true;
}

void AskBeforeKeyboardChange(HWND tab) { ::SetWindowSubclass(tab, keyboardProc, 1, 0); }

void UseTabBackground(HWND page) { ::EnableThemeDialogTexture(page, ETDT_ENABLETAB); }

int GetCurSel(HWND tab) { return TabCtrl_GetCurSel(tab); }

void SetCurSel(HWND tab, int index) { TabCtrl_SetCurSel(tab, index); }

int GetItemCount(HWND tab) { return TabCtrl_GetItemCount(tab); }

RECT GetItemRect(HWND tab, int index)
{
    RECT r = {};
    TabCtrl_GetItemRect(tab, index, &r);
    return r;
}

std::wstring GetItemText(HWND tab, int index)
{
    wchar_t text[256] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // One less than the array, so the last element stays zero and ends the text.
    item.cchTextMax = 255;
    TabCtrl_GetItem(tab, index, &item);
    return text;
}

RECT GetPageArea(HWND tab)
{
    // FALSE asks for the display area inside a given window rectangle, here the whole client area.
    RECT r = {};
    ::GetClientRect(tab, &r);
    ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    return r;
}

} // namespace tabctrl
