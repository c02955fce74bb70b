#include "document/Document.h"
#include "win32/MainFrame.h"
#include "win32/settings/SettingDialog.h"

// The settings command: the dialog edits copies, the document applies what was confirmed.
void RunSettingCommand(CQuorvantelixDoc& doc, CMainFrame& frame)
{
    doc.OnSetting([&frame](SettingsPages& pages) { return RunSettingDialog(frame.Hwnd(), pages); });
}
