#pragma once

#include "document/SettingsPages.h"
#include "platform/Seam.h"
#include "proxylist/ProxyList.h"

#include <windows.h>

#include <commdlg.h>
#include <string>

// Shows the settings dialog, modal to `owner`, filled from `pages`. True when the user
// closed it with OK: `pages` then holds the confirmed values. On cancel `pages` is untouched.
// Suits the document's settings command as the dialog it runs.
bool RunSettingDialog(HWND owner, SettingsPages& pages);

// A dialog template of this module's resources behind its handle: the object is stored at
// WM_INITDIALOG and every message goes to its DialogProc.
class CDialogWindow
{
public:
    virtual ~CDialogWindow() = default;
    HWND m_hWnd = nullptr;
    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

protected:
    static INT_PTR CALLBACK StaticProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
    // FALSE lets the dialog manager do what it does by default.
    virtual INT_PTR DialogProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// A page: a child dialog that acts as a control of the settings dialog. Saving reads its
// fields into the members and stops at the first field that is refused, with a message and
// the focus on it; loading writes the members into the fields.
class CSettingPage : public CDialogWindow
{
public:
    // Creates the page hidden; creating it loads the members into its controls.
    bool Create(HWND dialog, int templateId);
    virtual bool UpdateData(bool save) = 0;

protected:
    INT_PTR DialogProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void OnCommand(int /*id*/, int /*code*/) {}
};

// The list files and their formats.
class CSettingPage1 : public CSettingPage
{
public:
    bool m_bSleipnir[NUM_LISTS] = {};
    std::string m_strListFile[NUM_LISTS];

    bool UpdateData(bool save) override;
    static bool IsSleipnirFile(const std::string& path);
    void OnBrowse(int row);

    // How the file-open dialog is run (tests answer it): TRUE with the chosen path in
    // lpstrFile, FALSE when the user cancelled.
    static platform::Seam<BOOL(OPENFILENAMEW&)> s_getOpenFileName;

protected:
    void OnCommand(int id, int code) override;
};

// Where the test file comes from.
class CSettingPage2 : public CSettingPage
{
public:
    int m_nServerPort = 0;
    std::string m_strHostAddr;
    std::string m_strServerURL;
    int m_nServerMode = -1; // the radio button chosen: 0 outside server, 1 this machine
    // The start-up directory, where the upload button writes the test file.
    std::string m_strUploadDir;

    bool UpdateData(bool save) override;
    void OnMakeTestFile();

protected:
    void OnCommand(int id, int code) override;
};

// The figures of a check run.
class CSettingPage3 : public CSettingPage
{
public:
    int m_nRepeat = 0;
    double m_dNgPercent = 0.0;
    int m_nMaxThreads = 0;
    double m_dSlowSec = 0.0;
    double m_dTimeout = 0.0;

    bool UpdateData(bool save) override;
};

// The settings dialog: three pages under a tab control. The page being left is checked
// before the tab changes, and all three on OK.
class CSettingDialog : public CDialogWindow
{
public:
    CSettingPage1 m_page1;
    CSettingPage2 m_page2;
    CSettingPage3 m_page3;
    HWND m_tab = nullptr;

    // IDOK after every page validated, IDCANCEL otherwise.
    INT_PTR DoModal(HWND owner);
    // Ctrl+Tab (1) and Ctrl+Shift+Tab (-1): the next or the previous page, round, if the
    // page shown now validates; the focus goes to the new page's first field.
    void TurnPage(int step);

protected:
    INT_PTR DialogProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL OnInitDialog();
    // TRUE refuses the change: the page shown now did not validate.
    BOOL OnSelchangingTab();
    LRESULT OnSelchangeTab();
    void OnOK();
    CSettingPage* Page(int index);
};
