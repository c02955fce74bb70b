#include "document/Document.h"
#include "ui/MainFrame.h"
#include "ui/SettingDialog.h"

namespace {

template <class T> void exchange(T& member, T& value, bool save)
{
    if (save)
        value = member;
    else
        member = value;
}

// The one copy between what the command edits and the pages' members: into the pages
// before the dialog runs (save false), back out of them after OK (save true).
void exchangePages(CSettingDialog& d, SettingsPages& p, bool save)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        exchange(d.m_page1.m_strListFile[i], p.strListFile[i], save);
        exchange(d.m_page1.m_bSleipnir[i], p.bSleipnir[i], save);
    }
    SettingsRecord& s = p.settings;
    exchange(d.m_page2.m_nServerPort, s.nPort, save);
    exchange(d.m_page2.m_strHostAddr, s.strHostAddr, save);
    exchange(d.m_page2.m_strServerURL, s.strServerURL, save);
    exchange(d.m_page2.m_nServerMode, s.nServerMode, save);
    exchange(d.m_page3.m_nRepeat, s.nRepeat, save);
    exchange(d.m_page3.m_dNgPercent, s.dNgPercent, save);
    exchange(d.m_page3.m_dSlowSec, s.dSlowSec, save);
    exchange(d.m_page3.m_dTimeout, s.dTimeout, save);
    exchange(d.m_page3.m_nMaxThreads, s.nMaxThreads, save);
}

} // namespace

// The settings command: the dialog edits copies, the document applies what was confirmed.
void RunSettingCommand(CQuorvantelixDoc& doc, CMainFrame& frame)
{
    doc.OnSetting([&frame](SettingsPages& p) {
        CSettingDialog dialog(&frame);
        exchangePages(dialog, p, false);
        dialog.OnInitDialog();
        if (CMainFrame::s_runDialog(dialog) != QDialog::Accepted)
            return false;
        exchangePages(dialog, p, true);
        return true;
    });
}
