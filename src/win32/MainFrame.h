#pragma once

#include "document/WindowCommands.h"
#include "platform/Seam.h"
#include "win32/DockToolBar.h"
#include "win32/Handles.h"

#include <windows.h>

#include <commctrl.h>
#include <memory>
#include <string>

class CQuorvantelixDoc;
class CQuorvantelixView;
class CResultView;

// The main window: menu, toolbar, status bar and a splitter of two panes, the tree view
// (left) and the result view (right). Every command passes OnCommand, which refuses it
// when the document has it disabled, whichever way it came.
class CMainFrame : public CommandWindow
{
public:
    explicit CMainFrame(CQuorvantelixDoc& doc);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Makes the window, its bars and its panes (not yet shown); false when any fails.
    bool Create();
    HWND Hwnd() const { return m_hWnd; }
    HWND ToolBar() const { return m_hToolBar; }
    // The toolbar's place: docked on a side, floating or hidden.
    CDockToolBar& ToolBarDock() { return m_toolBar; }
    HWND StatusBar() const { return m_hStatusBar; }
    HWND Splitter() const { return m_hSplitter; }
    HACCEL Accelerators() const { return m_accel.get(); }
    // The DPI the window is drawn for now.
    UINT Dpi() const { return m_dpi; }
    HIMAGELIST ToolImages() const { return m_toolImages.get(); }
    HFONT Font() const { return m_font.get(); }
    // The window moved to a screen of another DPI: fonts, pictures and lengths follow, and
    // the window takes the place the system suggests.
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    CQuorvantelixView& TreeView() { return *m_pTree; }
    CResultView& ResultView() { return *m_pResult; }
    // Whether closing the window ends the message loop (the program's own frame).
    void SetQuitOnDestroy(bool quit) { m_bQuitOnDestroy = quit; }

    // The keys of the accelerator table; true when the message was one of them.
    bool PreTranslateMessage(MSG& msg);
    // Called whenever the message queue has run empty: brings the toolbar's buttons and
    // the lock-key panes up to date, as an idle update does.
    void OnIdle();

    void OnCommand(int id);
    // A message of the run or of the fetch of the test file, which the tree receives.
    void OnRunMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    bool IsCommandEnabled(int id) const;

    // CommandWindow: the clipboard's CF_TEXT holds the lists' bytes, in the system's code
    // page.
    bool ReadClipboard(std::string& bytes) override;
    void WriteClipboard(const std::string& bytes) override;
    bool RunSettingDialog(SettingsPages& pages) override;
    void OnAppAbout() override;
    void OnFileNew() override;
    void OnFileOpen() override;
    void OnAppExit() override;
    void ToggleToolBar() override;
    void ToggleStatusBar() override;
    void UpdateCommandUI();

    void SetMessageText(const std::wstring& text);
    void SetServerPane(const std::wstring& text);
    std::wstring PaneText(int index) const;
    int PaneCount() const;
    // Pane index of an indicator id, or -1 (CommandToIndex).
    int CommandToIndex(int id) const;
    void UpdateIndicators();
    int SplitterPosition() const { return m_nSplit; }

    // Tab and F6 go from one pane to the other: the tree and the log.
    void FocusNextPane(HWND from);

    void OnClose();

    // Modal dialogs and the file-open dialog; tests replace them.
    static platform::Seam<INT_PTR(HWND owner, int templateId)> s_runDialog;
    static platform::Seam<bool(HWND owner)> s_openFileName;

private:
    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnSplitterMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    int OnCreate();
    bool OnCreateClient();
    LRESULT OnNotify(NMHDR* hdr);
    void OnInitMenuPopup(HMENU menu);
    void OnMenuSelect(UINT id, UINT flags, HMENU menu);
    void RecalcLayout();
    void LayoutPanes();

    CQuorvantelixDoc& m_doc;
    HWND m_hWnd = nullptr;
    CDockToolBar m_toolBar;
    HWND m_hToolBar = nullptr;
    HWND m_hStatusBar = nullptr;
    HWND m_hSplitter = nullptr;
    UINT m_dpi = 96;
    win::UniqueAccelerators m_accel;
    win::UniqueImageList m_toolImages;
    win::UniqueFont m_font;
    std::unique_ptr<CQuorvantelixView> m_pTree;
    std::unique_ptr<CResultView> m_pResult;
    int m_nSplit = 300; // pixels at the present DPI
    bool m_bSplitDragging = false;
    bool m_bQuitOnDestroy = false;
    bool m_bIndicatorOn[4] = {};
    bool m_bIndicatorsSet = false;
    std::wstring m_tooltip;
    // Its fetch of the test file posts to the tree: the destructor ends it first.
    std::unique_ptr<CWindowCommands> m_commands;
};
