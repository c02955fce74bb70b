#include "document/Document.h"
#include "ui/MainFrame.h"
#include "ui/SettingDialog.h"

// The settings command: the dialog edits copies, the document applies what was confirmed.
void RunSettingCommand(CQuorvantelixDoc& doc, CMainFrame& frame)
{
    doc.OnSetting([&frame](SettingsPages& p) {
        CSettingDialog dialog(&frame);
        ExchangeSettingPages(dialog, p, false);
        dialog.OnInitDialog();
        if (CMainFrame::s_runDialog(dialog) != QDialog::Accepted)
            return false;
        ExchangeSettingPages(dialog, p, true);
        return true;
    });
}
