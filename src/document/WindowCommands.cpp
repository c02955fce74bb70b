/*
 * Carries out a window's commands and posted messages: the document does the work on the lists and
 * the run, and CommandWindow supplies what depends on the toolkit, such as dialogs, clipboard and
 * bars. A command is offered to the document first, and only what it declines is handled here. A
 * check starts in two steps: the start command begins the look at the test file, and a later
 * WM_TEST_FILE_CHECKED collects the result and passes it to the document.
 */
#include "document/WindowCommands.h"

#include "browserproxy/BrowserProxy.h"
#include "check/CheckRun.h"
#include "document/Commands.h"
#include "document/Document.h"
#include "document/Failures.h"
#include "settings/Settings.h"

#include <vector>

CommandWindow::~CommandWindow() = default;

CWindowCommands::CWindowCommands(CQuorvantelixDoc& doc, CommandWindow& window)
    : m_doc(doc), m_window(window)
{
}

bool CWindowCommands::OnCommand(int id, platform::MessageTarget* target)
{
    if (!m_doc.IsCommandEnabled(id))
        return false;
    if (m_doc.OnCommand(id))
        return true;
    switch (id) {
    case ID_CHECK_START:
        OnCheckStart(target);
        break;
    case ID_COPY_URL:
        OnCopyUrl();
        break;
    case ID_CUT_PROXY:
        OnCutProxy();
        break;
    case ID_PASTE_URL:
        OnPasteUrl();
        break;
    case ID_SET_IE:
        OnSetIe();
        break;
    case ID_SETTING:
        // The dialog edits the document's pages by reference, so its changes are back in the
        // document's hands when the callback returns.
        m_doc.OnSetting([this](SettingsPages& pages) { return m_window.RunSettingDialog(pages); });
        break;
    case ID_APP_ABOUT:
        m_window.OnAppAbout();
        break;
    case ID_FILE_NEW:
        m_window.OnFileNew();
        break;
    case ID_FILE_OPEN:
        m_window.OnFileOpen();
        break;
    case ID_APP_EXIT:
        m_window.OnAppExit();
        break;
    case ID_VIEW_TOOLBAR:
        m_window.ToggleToolBar();
        break;
    case ID_VIEW_STATUS_BAR:
        m_window.ToggleStatusBar();
        break;
    default:
        break;
    }
    // An enabled id that matches no case also gives true; false means only that the command was
    // disabled.
    return true;
}

void CWindowCommands::OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                                platform::MessageTarget* target)
{
    switch (msg) {
    case WM_VIEW_UPDATE:
        // wParam is unsigned, so a negative list arrives as a huge number and fails the first
        // test; with four lists, 3 passes and 4 is dropped.
        if (wParam < NUM_LISTS && lParam >= 0 && lParam < MAX_PROXY)
            m_doc.EntryChanged(static_cast<int>(wParam), static_cast<int>(lParam));
        break;
    case WM_CHECK_END:
        // The status bar says whether the run was done or stopped.
        m_doc.ShowStatusText(m_doc.EndCheck());
        break;
    case WM_STATUS_UPDATE:
        // The message carries a bare pointer, so its text must still exist when the message is
        // handled, not just when it is posted.
        m_doc.ShowStatusText(reinterpret_cast<const char*>(lParam));
        break;
    case WM_TEST_FILE_CHECKED:
        OnTestFileChecked(target);
        break;
    default:
        break;
    }
}

void CWindowCommands::OnCheckStart(platform::MessageTarget* target)
{
    // A second start during the look at the test file is dropped before it touches the document's
    // state or the status text.
    if (m_testFile.Busy())
        return;
    m_doc.BeginTestFileCheck();
    m_doc.ShowStatusText(kTextCheckingTestFile);
    const SettingsRecord& settings = m_doc.Settings();
    m_testFile.Begin(TestUrl(settings), settings.dTimeout, settings.UsesBuiltInServer(), target);
}

void CWindowCommands::OnTestFileChecked(platform::MessageTarget* target)
{
    // False from the document clears the status text that OnCheckStart put up.
    if (!m_doc.OnTestFileChecked(m_testFile.Finish(), target))
        m_doc.ShowStatusText(nullptr);
}

void CWindowCommands::OnCopyUrl()
{
    const std::string text = m_doc.ClipboardText(m_doc.Selection());
    if (!text.empty())
        m_window.WriteClipboard(text);
}

void CWindowCommands::OnCutProxy()
{
    const long selection = m_doc.Selection();
    // The text is taken before CutProxy changes the list it comes from.
    const std::string text = m_doc.ClipboardText(selection);
    if (!text.empty())
        m_window.WriteClipboard(text);
    m_doc.CutProxy(selection);
}

void CWindowCommands::OnPasteUrl()
{
    // With nothing selected there is no place to paste to.
    if (m_doc.Selection() == HINT_REFRESH)
        return;
    std::string text;
    if (m_window.ReadClipboard(text))
        m_doc.PasteText(text, m_doc.Selection());
}

void CWindowCommands::OnSetIe()
{
    int i, j;
    if (!m_doc.EntryOf(m_doc.Selection(), i, j))
        return;
    const CProxyList& l = m_doc.List(i);
    std::vector<std::string> failures;
    const bool set = SetBrowserProxy(l.m_strHost[j], l.m_nPort[j], l.m_form[j], failures);
    ShowBrowserProxyFailures(failures);
    if (set) {
        const std::string notice = BrowserProxySetNotice(l.m_form[j]);
        m_doc.ShowStatusText(notice.c_str());
    }
}
