#pragma once

#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <string>

// What the settings command lets the dialog edit: a copy of the settings record, its
// server mode taken as 1 (this machine) or 0 (outside server), and of the four lists' file
// bindings. Of the record, the values that the dialog's pages show are applied.
struct SettingsPages
{
    SettingsRecord settings;
    std::string strListFile[NUM_LISTS];
    bool bSleipnir[NUM_LISTS] = {};
};

// The upload button of the settings: writes the test file into `directory` (the start-up
// directory, with its separator), for the user to put on an outside web server. A file that
// cannot be created is passed over in silence; one that could be created but not written is
// a failed file operation, and a box says so.
void WriteTestFileForUpload(const std::string& directory);

// The one copy between what the command edits and the members of a settings dialog's pages
// (either window's): into the pages before the dialog runs (save false), back out of them
// after OK (save true).
template <class Dialog> void ExchangeSettingPages(Dialog& d, SettingsPages& p, bool save)
{
    const auto exchange = [save](auto& member, auto& value) {
        if (save)
            value = member;
        else
            member = value;
    };
    for (int i = 0; i < NUM_LISTS; ++i) {
        exchange(d.m_page1.m_strListFile[i], p.strListFile[i]);
        exchange(d.m_page1.m_bSleipnir[i], p.bSleipnir[i]);
    }
    SettingsRecord& s = p.settings;
    // Where the upload button writes; the dialog never changes it.
    if (!save)
        d.m_page2.m_strUploadDir = s.strCurDir;
    exchange(d.m_page2.m_nServerPort, s.nPort);
    exchange(d.m_page2.m_strHostAddr, s.strHostAddr);
    exchange(d.m_page2.m_strServerURL, s.strServerURL);
    exchange(d.m_page2.m_nServerMode, s.nServerMode);
    exchange(d.m_page3.m_nRepeat, s.nRepeat);
    exchange(d.m_page3.m_dNgPercent, s.dNgPercent);
    exchange(d.m_page3.m_dSlowSec, s.dSlowSec);
    exchange(d.m_page3.m_dTimeout, s.dTimeout);
    exchange(d.m_page3.m_nMaxThreads, s.nMaxThreads);
}
