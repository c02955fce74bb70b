#pragma once

#include "check/TestFileCheck.h"

#include <cstdint>
#include <string>

class CQuorvantelixDoc;
struct SettingsPages;
namespace platform {
class MessageTarget;
}

// What a command needs from the window it runs in: the toolkit's clipboard and settings
// dialog, and the commands that act on the window alone.
class CommandWindow
{
public:
    virtual ~CommandWindow();
    // The clipboard's text in the lists' bytes; false when it holds none.
    virtual bool ReadClipboard(std::string& bytes) = 0;
    // Puts text in the lists' bytes on the clipboard.
    virtual void WriteClipboard(const std::string& bytes) = 0;
    // Lets the user edit the pages; false for cancel.
    virtual bool RunSettingDialog(SettingsPages& pages) = 0;
    // The commands of the window's own.
    virtual void OnAppAbout() = 0;
    // New and open change no data: they only run the views' initial update again.
    virtual void OnFileNew() = 0;
    virtual void OnFileOpen() = 0;
    // As the window's close box: the close guard decides.
    virtual void OnAppExit() = 0;
    virtual void ToggleToolBar() = 0;
    virtual void ToggleStatusBar() = 0;
};

// Every command of the command table as a window runs it, on the document's selection, the
// start command's fetch of the test file included, and the messages of the run and of that
// fetch. A window owns one and hands it what only the toolkit has; the rules stay in the
// document. It owns the fetch's thread, so it goes before the message target it posts to.
class CWindowCommands
{
public:
    CWindowCommands(CQuorvantelixDoc& doc, CommandWindow& window);

    // Runs the command unless the document has it disabled (then false). The start command
    // reports to `target`.
    bool OnCommand(int id, platform::MessageTarget* target);
    // A message the run or the fetch posted to `target`; the document hears of it.
    void OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                   platform::MessageTarget* target);
    bool FetchingTestFile() const { return m_testFile.Busy(); }

private:
    void OnCheckStart(platform::MessageTarget* target);
    void OnTestFileChecked(platform::MessageTarget* target);
    void OnCopyUrl();
    void OnCutProxy();
    void OnPasteUrl();
    void OnSetIe();

    CQuorvantelixDoc& m_doc;
    CommandWindow& m_window;
    CTestFileCheck m_testFile;
};
