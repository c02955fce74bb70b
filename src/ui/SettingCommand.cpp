#include "document/Document.h"
#include "ui/MainFrame.h"
#include "ui/SettingDialog.h"

// The settings command: the dialog edits copies, the document applies what was confirmed.
void RunSettingCommand(CQuorvantelixDoc& doc, CMainFrame& frame)
{
    doc.OnSetting([&frame](SettingsPages& p) {
        CSettingDialog dialog(&frame);
        for (int i = 0; i < 4; ++i) {
            dialog.m_page1.m_strListFile[i] = p.strListFile[i];
            dialog.m_page1.m_bSleipnir[i] = p.bSleipnir[i];
        }
        dialog.m_page2.m_nServerPort = p.nServerPort;
        dialog.m_page2.m_strHostAddr = p.strHostAddr;
        dialog.m_page2.m_strServerURL = p.strServerURL;
        dialog.m_page2.m_nServerMode = p.nServerMode;
        dialog.m_page3.m_nRepeat = p.nRepeat;
        dialog.m_page3.m_dNgPercent = p.dNgPercent;
        dialog.m_page3.m_dSlowSec = p.dSlowSec;
        dialog.m_page3.m_dTimeout = p.dTimeout;
        dialog.m_page3.m_nMaxThreads = p.nMaxThreads;
        dialog.OnInitDialog();
        if (CMainFrame::s_runDialog(dialog) != QDialog::Accepted)
            return false;
        for (int i = 0; i < 4; ++i) {
            p.strListFile[i] = dialog.m_page1.m_strListFile[i];
            p.bSleipnir[i] = dialog.m_page1.m_bSleipnir[i];
        }
        p.nServerPort = dialog.m_page2.m_nServerPort;
        p.strHostAddr = dialog.m_page2.m_strHostAddr;
        p.strServerURL = dialog.m_page2.m_strServerURL;
        p.nServerMode = dialog.m_page2.m_nServerMode;
        p.nRepeat = dialog.m_page3.m_nRepeat;
        p.dNgPercent = dialog.m_page3.m_dNgPercent;
        p.dSlowSec = dialog.m_page3.m_dSlowSec;
        p.dTimeout = dialog.m_page3.m_dTimeout;
        p.nMaxThreads = dialog.m_page3.m_nMaxThreads;
        return true;
    });
}
