#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Works the modal dialogs of this thread as a user would, from inside their own message
// loop: a timer runs one step after the other, each once the loop has handled all that was
// posted before it (a timer fires only when no other message is waiting). A step gets the
// dialog that is open now. A dialog still open when the steps have run out is cancelled
// after a while, and that is reported as a failure, so a test never hangs.
class DialogDriver
{
public:
    using Step = std::function<void(HWND dialog)>;

    explicit DialogDriver(std::vector<Step> steps);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    size_t StepsRun() const { return m_next; }
    bool AllStepsRan() const { return m_next == m_steps.size(); }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idleTicks = 0;
    bool m_busy = false;
    UINT_PTR m_timer = 0;
};

// The open dialog of this thread that is enabled (the innermost of nested modal ones).
HWND ActiveDialog();

// The control `id` anywhere in `dialog`, pages included.
HWND Control(HWND dialog, int id);
std::wstring Text(HWND window);

// Input as it comes from the keyboard and the mouse, posted to the thread's queue.
void Key(HWND target, UINT vk);
// Gives `edit` the focus as a click would, selects its text and types `text` over it.
void Type(HWND edit, const std::wstring& text);
// A click at the middle of a tab.
void ClickTab(HWND tab, int index);
void Click(HWND button);

} // namespace testsupport
