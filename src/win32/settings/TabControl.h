#pragma once

#include <windows.h>

#include <string>

// The tab control, one message per call. Kept apart from the list code: the common
// controls' header has a tree-item type of its own that the list record's would meet.
namespace tabctrl {

// Registers the tab control's window class (once per process is enough).
void Register();
void InsertItem(HWND tab, int index, const wchar_t* text);
int GetCurSel(HWND tab);
void SetCurSel(HWND tab, int index);
int GetItemCount(HWND tab);
RECT GetItemRect(HWND tab, int index);
std::wstring GetItemText(HWND tab, int index);
// The area of the tab control where a page goes, in the tab control's client coordinates.
RECT GetPageArea(HWND tab);

// Lets the arrow keys change the tab only as a click does: the owner is asked first
// (TCN_SELCHANGING) and a refusal leaves the selection where it is. Some tab controls move
// the selection on a key even when the change was refused.
void AskBeforeKeyboardChange(HWND tab);

// Moves the selection `step` tabs on, round from the last to the first and back, asking
// the owner first as a click does; false when the owner refused (or there is one tab).
bool StepSelection(HWND tab, int step);

// Gives a page dialog the tab control's own background where the system draws tabs with
// visual styles, so the page does not stand out as a grey box on the tab's body.
void UseTabBackground(HWND page);

// The notifications of a change of the selected tab, before and after.
extern const UINT kSelChanging;
extern const UINT kSelChange;

} // namespace tabctrl
