#pragma once

#include "document/WindowCommands.h"
#include "platform/Seam.h"

#include <QMainWindow>
#include <map>

class CQuorvantelixDoc;
class CQuorvantelixView;
class CResultView;
class QAction;
class QLabel;
class QSplitter;
class QToolBar;

// The main window: menu, toolbar, status bar, and the splitter with the tree view (left)
// and the result view (right). Every command passes OnCommand, which refuses it when the
// document has it disabled, whichever way it came.
class CMainFrame : public QMainWindow, public CommandWindow
{
public:
    explicit CMainFrame(CQuorvantelixDoc& doc);
    ~CMainFrame() override;

    CQuorvantelixView& TreeView() { return *m_pTree; }
    CResultView& ResultView() { return *m_pResult; }
    QSplitter& Splitter() { return *m_pSplitter; }
    QToolBar& ToolBar() { return *m_pToolBar; }
    QAction* Action(int id) const;

    void OnCommand(int id);
    // A message of the run or of the fetch of the test file, which the tree receives.
    void OnRunMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // CommandWindow: the clipboard holds the lists' bytes as the locale's text.
    bool ReadClipboard(std::string& bytes) override;
    void WriteClipboard(const std::string& bytes) override;
    bool RunSettingDialog(SettingsPages& pages) override;
    void OnAppAbout() override;
    void OnFileNew() override;
    void OnFileOpen() override;
    void OnAppExit() override { close(); }
    void ToggleToolBar() override;
    void ToggleStatusBar() override;
    bool IsCommandEnabled(int id) const;
    // Brings every command's enabled state up to date, as an idle update would.
    void UpdateCommandUI();

    void SetMessageText(const QString& text);
    void SetServerPane(const QString& text);
    QString MessageText() const;
    QString ServerPaneText() const;
    QLabel* Indicator(int index) const { return m_indicators[index]; }
    void UpdateIndicators();

    // How modal dialogs and the file-open dialog are run; tests replace them.
    static platform::Seam<int(QDialog&)> s_runDialog;
    static platform::Seam<QString(QWidget*)> s_openFileName;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();

    CQuorvantelixDoc& m_doc;
    QSplitter* m_pSplitter = nullptr;
    CQuorvantelixView* m_pTree = nullptr;
    CResultView* m_pResult = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessage = nullptr;
    QLabel* m_pServer = nullptr;
    QLabel* m_indicators[4] = {};
    std::map<int, QAction*> m_actions;
    // Last: its fetch of the test file ends before the tree it reports to goes.
    CWindowCommands m_commands;
};
