/*
 * Owns the proxy lists, the settings and the built-in server, and carries out the commands that
 * change them. Views register here; after a change the document works out the new selection and
 * then calls them, while status texts from saving and from the server are posted to their message
 * targets. Three flags steer what is allowed: m_bIdle falls for a test file fetch or a run,
 * m_bRunning holds during a run, and m_bStopping from the stop request to the end. Entries travel
 * between views and document as a hint, one number holding list and index.
 */
#include "document/Document.h"

#include "check/CheckRun.h"
#include "check/Payload.h"
#include "check/TestFileFetch.h"
#include "check/TlsProbe.h"
#include "document/Commands.h"
#include "document/Failures.h"
#include "document/Server.h"
#include "document/TestFile.h"
#include "platform/Files.h"
#include "platform/FullPath.h"
#include "platform/Message.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <algorithm>

CView::~CView() = default;

// The payload is taken from the built-in bytes, whatever a test file on disk holds.
void LoadTestPayload()
{
    const TestFileBytes file = BuiltInTestFile();
    SetTestPayload(file.data, file.size);
}

// The order matters: the directory must be known before SettingsPath is used, the lists are
// emptied before the settings file is read into them, and the server comes last because it takes
// its port from the settings.
CQuorvantelixDoc::CQuorvantelixDoc(const DocumentStartup& startup)
{
    const std::string dir =
        startup.directory.empty() ? platform::CurrentDirectory() : startup.directory;
    // Stored with its separator, so that file names can be appended directly.
    m_strCurDir = dir + platform::DirSeparator();
    m_settings.strCurDir = m_strCurDir;
    ResetLists();
    m_bIdle = true;
    m_bChanged = false;
    m_settings.strTestFile = kTestFileName;
    m_settingsLoad = ReadSettingsFile(SettingsPath(), m_settings, m_lists);
    // Any result but Ok means defaults. Whether the user is told and whether the defaults are
    // written to disk are separate choices of the caller.
    if (m_settingsLoad != SettingsLoad::Ok) {
        if (startup.showSettingsProblem)
            platform::ShowMessageBox(SettingsLoadMessage(m_settingsLoad));
        ApplyDefaultSettings(m_settings);
        if (startup.writeDefaultSettings)
            saveSettingsAndTell();
    }
    LoadTestPayload();
    // StartServer takes a non-null pointer for a running server, so this must be cleared before
    // the start below.
    m_pListen = nullptr;
    if (m_settings.UsesBuiltInServer() && startup.startServer)
        startServerAndTell();
}

// Stopping a running server posts a status text to the registered views, so a view that is gone
// must have been removed before this.
CQuorvantelixDoc::~CQuorvantelixDoc()
{
    // A run probes the lists this document owns: it must be over before they go.
    if (m_bRunStarted)
        EndCheckRunsNow();
    StopServer();
}

void CQuorvantelixDoc::ResetLists()
{
    for (CProxyList& list : m_lists)
        list.Clear();
}

// A failure does not end the loop: the other lists are still written and each failure is
// collected. If one list fails, m_bChanged stays true, so the save command remains enabled and
// closing still asks.
bool CQuorvantelixDoc::SaveLists(std::vector<platform::FileFailure>* failures)
{
    bool allSaved = true, backedUp = false;
    for (CProxyList& list : m_lists) {
        bool backup = false;
        platform::FileFailure failure;
        if (!list.SaveFile(&backup, &failure)) {
            allSaved = false;
            if (failures)
                failures->push_back(std::move(failure));
        }
        backedUp = backedUp || backup;
    }
    m_bChanged = !allSaved;
    // "Saved" would be untrue while a list is not.
    if (allSaved)
        PostStatusText(kTextSaved);
    // Last, so that the status bar keeps it: what the file held before is only in the copy.
    if (backedUp)
        PostStatusText(kTextBackedUp);
    return allSaved;
}

bool CQuorvantelixDoc::OnFileSave()
{
    std::vector<platform::FileFailure> failures;
    const bool saved = SaveLists(&failures);
    ShowFileFailures(failures);
    return saved;
}

std::string CQuorvantelixDoc::SettingsPath() const { return m_strCurDir + kSettingsFileName; }

// Unlike the constructor, this puts no defaults in place after a failed read.
bool CQuorvantelixDoc::LoadSettings()
{
    const SettingsLoad result = ReadSettingsFile(SettingsPath(), m_settings, m_lists);
    if (result == SettingsLoad::Ok)
        return true;
    platform::ShowMessageBox(SettingsLoadMessage(result));
    return false;
}

bool CQuorvantelixDoc::SaveSettings(platform::FileFailure* failure)
{
    return SaveSettingsFile(SettingsPath(), m_settings, m_lists, failure);
}

bool CQuorvantelixDoc::saveSettingsAndTell()
{
    platform::FileFailure failure;
    if (SaveSettings(&failure))
        return true;
    ShowWriteFailure(failure);
    return false;
}

// The file name is appended as it is, so `directory` must end with a separator.
void WriteTestFileForUpload(const std::string& directory)
{
    platform::FileFailure failure;
    if (!WriteTestFile(directory + kTestFileName, &failure))
        ShowWriteFailure(failure);
}

// The server mode is brought down to 1 or 0, the two values ApplySettings compares with and
// stores.
SettingsPages CQuorvantelixDoc::CurrentSettingPages() const
{
    SettingsPages p;
    p.settings = m_settings;
    p.settings.nServerMode = m_settings.UsesBuiltInServer() ? 1 : 0;
    for (int i = 0; i < NUM_LISTS; ++i) {
        p.strListFile[i] = m_lists[i].m_strListFile;
        p.bSleipnir[i] = m_lists[i].m_bSleipnir;
    }
    return p;
}

// The dialog works on a copy, so a cancelled one changes nothing. The views are refreshed in both
// cases.
void CQuorvantelixDoc::OnSetting(const std::function<bool(SettingsPages&)>& runDialog)
{
    SettingsPages pages = CurrentSettingPages();
    if (runDialog(pages))
        ApplySettings(pages);
    UpdateAllViews(nullptr, 0);
}

// Takes over the dialog's values in steps: list files first, then the plain values, then the
// server, and the settings file last. The file thus records the server mode that came about, not
// just the one asked for.
void CQuorvantelixDoc::ApplySettings(const SettingsPages& p)
{
    const SettingsRecord& s = p.settings;
    for (int i = 0; i < NUM_LISTS; ++i) {
        // Only a changed path is loaded. Reading an unchanged one again would throw away edits not
        // yet saved.
        if (p.strListFile[i] != m_lists[i].m_strListFile) {
            m_lists[i].LoadFile(p.strListFile[i]);
            // Three outcomes: a failure is shown, a copy made is reported with its path, and
            // nothing to copy passes silently.
            const ListBackup backup = MakeBackup(p.strListFile[i]);
            if (backup.failure)
                ShowWriteFailure(*backup.failure);
            else if (!backup.madeAt.empty())
                platform::ShowMessageBox("ﾊﾞｯｸｱｯﾌﾟを作成しました\n" + backup.madeAt);
        }
    }
    for (int i = 0; i < NUM_LISTS; ++i)
        m_lists[i].m_bSleipnir = p.bSleipnir[i];

    // Copied field by field, because port, host and server mode must still hold their old values
    // for the comparisons below.
    SettingsRecord& d = m_settings;
    d.nRepeat = s.nRepeat;
    d.dNgPercent = s.dNgPercent;
    d.dSlowSec = s.dSlowSec;
    d.dTimeout = s.dTimeout;
    d.nMaxThreads = s.nMaxThreads;
    d.strServerURL = s.strServerURL;

    // A new port or host needs a fresh server. Going from port 8080 to 8081 with mode 1 stores
    // 8081, stops the old listener and starts one on 8081; the mode becomes 1 if that works and 0
    // if not. The port is stored first because StartServer reads it from m_settings.
    if (s.nPort != d.nPort || s.strHostAddr != d.strHostAddr) {
        d.nPort = s.nPort;
        d.strHostAddr = s.strHostAddr;
        // nServerMode has not been overwritten yet, so this asks about the old mode.
        if (d.UsesBuiltInServer())
            StopServer();
        if (s.nServerMode == 1)
            d.nServerMode = startServerAndTell() ? 1 : 0;
        else
            d.nServerMode = 0;
    } else if (d.UsesBuiltInServer() && s.nServerMode != 1) {
        StopServer();
        d.nServerMode = 0;
    } else if (!d.UsesBuiltInServer() && s.nServerMode == 1) {
        if (startServerAndTell())
            d.nServerMode = 1;
    }

    // The verdicts are worked out again because the limits they depend on may have changed.
    saveSettingsAndTell();
    UpdateAllVerdicts();
}

// The result has three forms: both fields empty when there is nothing to copy, madeAt with the
// full path after success, or a failure.
ListBackup CQuorvantelixDoc::MakeBackup(const std::string& path)
{
    if (path.empty() || !platform::IsReadableFile(path))
        return {};
    // Read whole; the copy then replaces an older backup in one step, so a failure cannot
    // leave a half-written one behind.
    std::string copy;
    const bool read = platform::ReadFileContents(path, copy);
    // A read that fails without giving a byte counts as nothing to copy. One that breaks off
    // partway is a failure below, so a shortened copy does not replace the older backup.
    if (!read && copy.empty())
        return {};
    const std::string backup = path + kBackupSuffix;
    if (!read)
        return {{}, platform::FileFailure{platform::FileFailure::Action::Read, path, {}}};
    const platform::ReplaceResult result = platform::ReplaceFileContents(backup, copy);
    if (result != platform::ReplaceResult::Ok)
        return {{}, platform::ReplaceFailure(backup, result)};
    // The path as typed may be relative; the user is told where the copy really is.
    return {platform::FullPath(backup), std::nullopt};
}

// Starts the plain listener and, if a TLS port is set, the TLS one: both or neither. After a
// failure m_pListen is null again, so a later start can be tried. `failure` may be null.
bool CQuorvantelixDoc::StartServer(ServerStartFailure* failure)
{
    if (m_pListen) {
        if (failure)
            *failure = {ServerStartFailure::Why::Running, {}};
        return false;
    }
    m_pListen = new CListenSocket;
    // Up to ten proxies may connect at the same instant; a short backlog would drop some,
    // and the second after which they retry would land in their measured times.
    bool ok = m_pListen->Create(m_settings.nPort, platform::ListenBacklogMax(), nullptr, failure);
    // The plain listener is already open at this point, so a TLS failure has to close it again.
    if (ok && !StartTlsServer(failure)) {
        delete m_pListen;
        m_pListen = nullptr;
        PostStatusText(kTextServerStartFailed);
        return false;
    }
    if (!ok) {
        delete m_pListen;
        m_pListen = nullptr;
    }
    PostStatusText(ok ? kTextServerStarted : kTextServerStartFailed);
    return ok;
}

bool CQuorvantelixDoc::startServerAndTell()
{
    ServerStartFailure failure;
    if (StartServer(&failure))
        return true;
    ShowServerStartFailure(failure);
    return false;
}

// Port 0 means that no TLS server is wanted, which counts as success. On failure m_pTlsListen is
// null and the caller takes the plain listener down.
bool CQuorvantelixDoc::StartTlsServer(ServerStartFailure* failure)
{
    const int port = TlsRun().serverPort;
    if (port == 0)
        return true;
    // Returns false itself, so that a failing step can record its reason and leave in one
    // statement.
    const auto fail = [failure](std::string reason) {
        if (failure)
            *failure = {ServerStartFailure::Why::Tls, std::move(reason)};
        return false;
    };
    // One identity for the life of the process, made at the first start and kept in memory
    // only: the probes compare what reaches them with exactly this certificate.
    if (TlsRun().serverIdentity == nullptr) {
        std::string error;
        auto identity = TlsIdentity::MakeSelfSigned("Quorvantelix test server", error);
        if (identity == nullptr)
            return fail("no TLS identity: " + error);
        SetTlsServerIdentity(std::move(identity));
    }
    m_pTlsListen = new CListenSocket;
    // A separate record, so that the reason passed on can name the port, as in "TLS port 8443: "
    // followed by the socket's own reason.
    ServerStartFailure tlsFailure;
    if (!m_pTlsListen->Create(port, platform::ListenBacklogMax(), TlsRun().serverIdentity,
                              &tlsFailure)) {
        delete m_pTlsListen;
        m_pTlsListen = nullptr;
        return fail("TLS port " + std::to_string(port) + ": " + tlsFailure.reason);
    }
    return true;
}

// Does nothing when no server runs, so it may be called at any time. Testing m_pListen covers both
// listeners, as the TLS one is kept only beside a plain one.
void CQuorvantelixDoc::StopServer()
{
    if (!m_pListen)
        return;
    delete m_pTlsListen;
    m_pTlsListen = nullptr;
    delete m_pListen;
    m_pListen = nullptr;
    PostStatusText(kTextServerStopped);
}

// Only the pointer is posted, and the view reads it later. The text must therefore outlive the
// message: pass a constant, not the c_str() of a local string.
void CQuorvantelixDoc::PostStatusText(const char* pszText)
{
    for (CView* view : m_views)
        platform::PostMessage(view->GetMessageTarget(), WM_STATUS_UPDATE, 0,
                              reinterpret_cast<std::intptr_t>(pszText));
}

// The leading :: reaches the free function; without it the name would mean this member, which
// takes no arguments.
void CQuorvantelixDoc::UpdateAllVerdicts() { ::UpdateAllVerdicts(m_lists, m_settings); }

// The document counts as changed only if an entry was really removed.
void CQuorvantelixDoc::DeleteProxy(int nList, int nIndex)
{
    if (nList < 0 || nList >= NUM_LISTS)
        return;
    if (m_lists[nList].RemoveAt(nIndex))
        m_bChanged = true;
}

void CQuorvantelixDoc::DeleteStatus(int status)
{
    for (int list = 0; list < NUM_LISTS; ++list) {
        // The index stays put after a deletion, because the next entry has moved into the gap.
        // With OK, NG, NG the first NG goes at index 1, the second is then at 1 and goes too;
        // stepping on would have skipped it.
        for (int i = 0; i < m_lists[list].m_nCount;) {
            if (m_lists[list].m_nStatus[i] == status)
                DeleteProxy(list, i);
            else
                ++i;
        }
    }
}

void CQuorvantelixDoc::DeleteNG() { DeleteStatus(STATUS_NG); }

void CQuorvantelixDoc::DeleteSlow() { DeleteStatus(STATUS_SLOW); }

// Marks the document as changed even if the lists were already in this order.
void CQuorvantelixDoc::SortBySpeed()
{
    for (CProxyList& list : m_lists)
        list.SortBySpeed(m_settings);
    m_bChanged = true;
}

// nDstIndex is the place in front of which the entry goes, counted before the move; it may equal
// the count, which means the end. Indexes out of range leave both lists as they are.
void CQuorvantelixDoc::MoveProxy(int nSrcList, int nSrcIndex, int nDstList, int nDstIndex)
{
    if (nSrcList < 0 || nSrcList >= NUM_LISTS || nDstList < 0 || nDstList >= NUM_LISTS)
        return;
    if (nSrcIndex < 0 || nSrcIndex >= m_lists[nSrcList].m_nCount || nDstIndex < 0 ||
        nDstIndex > m_lists[nDstList].m_nCount)
        return;
    // The entry is read from a copy taken before the destination changes.
    const CProxyList snapshot = m_lists[nSrcList];
    if (nDstList != nSrcList) {
        // Inserting comes before deleting: if the destination does not take the entry, the source
        // still has it.
        if (!m_lists[nDstList].InsertUniqueFrom(snapshot, nSrcIndex, nDstIndex))
            return;
        DeleteProxy(nSrcList, nSrcIndex);
        return;
    }
    if (nDstIndex >= MAX_PROXY)
        return;
    DeleteProxy(nSrcList, nSrcIndex);
    // The deletion has moved everything behind the source down by one. Moving B from 1 to 4 in A B
    // C D E leaves A C D E and inserts at 3, giving A C D B E. Moving D from 3 to 1 needs no
    // correction and gives A D B C E.
    m_lists[nSrcList].InsertFrom(snapshot, nSrcIndex,
                                 nDstIndex <= nSrcIndex ? nDstIndex : nDstIndex - 1);
}

// An id without a row is not governed by the table and counts as enabled.
bool CQuorvantelixDoc::IsCommandEnabled(int id) const
{
    const CommandRow* row = FindCommand(id);
    if (!row)
        return true;
    switch (row->enabled) {
    case EnabledWhen::Always:
        return true;
    case EnabledWhen::Idle:
        return m_bIdle;
    case EnabledWhen::IdleWithChanges:
        return m_bIdle && m_bChanged;
    case EnabledWhen::Running:
        // A run already asked to stop no longer counts, so the stop command goes out after its
        // first use.
        return m_bRunning && !m_bStopping;
    case EnabledWhen::Never:
        return false;
    }
    return false;
}

// Returns false for an id it does not handle, so that the caller can deal with it. Whether the
// command is enabled is not asked here. Save and stop return early because they change no entries;
// the others go on to tell the views that all lists changed.
bool CQuorvantelixDoc::OnCommand(int id)
{
    switch (id) {
    case ID_DELETE_NG:
        DeleteNG();
        break;
    case ID_DELETE_SLOW:
        DeleteSlow();
        break;
    case ID_SORT_SPEED:
        SortBySpeed();
        break;
    case ID_FILE_SAVE:
        OnFileSave();
        return true;
    case ID_CHECK_STOP:
        StopCheck();
        return true;
    default:
        return false;
    }
    ListsChanged(kAllLists, 0);
    return true;
}

// Finds an entry that exists now. On false nList and nIndex are left unset, so callers must test
// the result before using them.
bool CQuorvantelixDoc::EntryOf(long hint, int& nList, int& nIndex) const
{
    if (hint < 0)
        return false;
    const HintEntry entry = DecodeHint(hint);
    if (entry.nList >= NUM_LISTS || entry.nIndex >= m_lists[entry.nList].m_nCount)
        return false;
    nList = entry.nList;
    nIndex = entry.nIndex;
    return true;
}

// More lenient than EntryOf: an index past the end becomes the last entry. After the last of five
// entries is cut, the hint still says index 4, the count is 4, and index 3 is selected. A list
// without a file or entries offers nothing to select.
bool CQuorvantelixDoc::EntryToSelect(long hint, int& nList, int& nIndex) const
{
    const HintEntry entry = DecodeHint(hint);
    if (entry.nList < 0 || entry.nList >= NUM_LISTS || entry.nIndex >= MAX_PROXY)
        return false;
    const CProxyList& list = m_lists[entry.nList];
    if (list.m_strListFile.empty() || list.m_nCount == 0)
        return false;
    nList = entry.nList;
    nIndex = std::min(entry.nIndex, list.m_nCount - 1);
    return true;
}

std::string CQuorvantelixDoc::ClipboardText(long hint) const
{
    int i, j;
    if (!EntryOf(hint, i, j))
        return {};
    return m_lists[i].Line(j) + "\r\n";
}

// The hint passed on names the place just emptied, so the selection falls on the entry that moved
// up, or on the new last one.
bool CQuorvantelixDoc::CutProxy(long hint)
{
    int i, j;
    if (!EntryOf(hint, i, j))
        return false;
    DeleteProxy(i, j);
    ListsChanged(ListBit(i), EntryHint(i, j));
    return true;
}

// The hint decides where the text goes in. Paste returns the index of the last entry it put in,
// which is then selected; -1 leaves the document unchanged and the views uncalled.
bool CQuorvantelixDoc::PasteText(const std::string& text, long hint)
{
    if (text.empty())
        return false;
    int nList, nPos;
    InsertionPoint(hint, nList, nPos);
    if (nList < 0 || nList >= NUM_LISTS)
        return false;
    const int last = m_lists[nList].Paste(text.c_str(), nPos);
    if (last == -1)
        return false;
    m_bChanged = true;
    ListsChanged(ListBit(nList), EntryHint(nList, last));
    return true;
}

// Refused during a run or fetch, since the entries must keep their places then. MoveProxy marks
// the change itself through DeleteProxy, and both lists are reported because either may differ
// now.
bool CQuorvantelixDoc::DropProxy(long dragged, long target)
{
    if (!m_bIdle || dragged < 0 || target == dragged)
        return false;
    int nDstList, nDstPos;
    InsertionPoint(target, nDstList, nDstPos);
    const HintEntry src = DecodeHint(dragged);
    MoveProxy(src.nList, src.nIndex, nDstList, nDstPos);
    ListsChanged(ListBit(src.nList) | ListBit(nDstList), EntryHint(nDstList, nDstPos));
    return true;
}

bool CQuorvantelixDoc::QueryClose()
{
    if (!m_bIdle) {
        platform::ShowMessageBox(kCannotCloseWhileChecking);
        return false;
    }
    if (!m_bChanged)
        return true;
    // No closes and drops the edits, Cancel keeps the window, and Yes closes only if the save
    // succeeds.
    const platform::MbResult answer = platform::ShowMessageBox(
        kAskSave, platform::MbIcon::Exclamation, platform::MbButtons::YesNoCancel);
    if (answer == platform::MbResult::Cancel)
        return false;
    // A save that failed has told the user which file; closing now would lose the edits.
    return answer != platform::MbResult::Yes || OnFileSave();
}

// Clears m_bIdle without setting m_bRunning, so during the fetch neither the idle commands nor the
// stop command are enabled. EndTestFileCheck must follow, as it leads out of this state.
void CQuorvantelixDoc::BeginTestFileCheck()
{
    m_bIdle = false;
    RunStateChanged();
}

void CQuorvantelixDoc::RunStateChanged()
{
    for (CView* view : m_views)
        view->OnRunStateChanged();
}

// Without a run EndCheck serves only to restore the idle state; the text it returns is dropped.
void CQuorvantelixDoc::EndTestFileCheck(bool start, platform::MessageTarget* hWnd)
{
    if (start)
        BeginCheck(hWnd);
    else
        EndCheck();
}

// The user is asked only if the fetch failed, and No is the default. Returns whether the run was
// started.
bool CQuorvantelixDoc::OnTestFileChecked(const TestFileFetch& fetch, platform::MessageTarget* hWnd)
{
    // Every proxy would be judged NG, and a following NG deletion would empty the lists.
    const bool start =
        fetch.Ok() ||
        platform::ShowMessageBox(TestFileQuestionText(fetch), platform::MbIcon::Exclamation,
                                 platform::MbButtons::YesNoDefaultNo) == platform::MbResult::Yes;
    EndTestFileCheck(start, hWnd);
    return start;
}

// The flags are set before the views are told, so their handlers see the running state.
// m_bRunStarted is not cleared by EndCheck, so the destructor ends the run threads even after a
// run that is over.
void CQuorvantelixDoc::BeginCheck(platform::MessageTarget* hWnd)
{
    m_bIdle = false;
    m_bRunning = true;
    m_bStopping = false;
    m_bRunStarted = true;
    BeginCheckRun(m_lists, m_settings, m_runOptions, hWnd);
    RunStateChanged();
}

// Only asks the run to stop: m_bRunning stays set until EndCheck. A second request, or one without
// a run, is ignored.
void CQuorvantelixDoc::StopCheck()
{
    if (!m_bRunning || m_bStopping)
        return;
    m_bStopping = true;
    StopCheckRun();
    RunStateChanged();
}

const char* CQuorvantelixDoc::EndCheck()
{
    // Read before the flags are cleared, because it also picks the text returned at the end.
    const bool stopped = m_bStopping;
    // The run clears its stop as it ends; a stop given after that, while its end message
    // was on the way, would otherwise hold over and end the next run before it began.
    if (stopped)
        ClearCheckStop();
    m_bIdle = true;
    m_bRunning = false;
    m_bStopping = false;
    RunStateChanged();
    return stopped ? kCheckStopped : kCheckDone;
}

// Views are not owned: each must be taken out with RemoveView before it is destroyed, or later
// notices would reach a dead object.
void CQuorvantelixDoc::AddView(CView* view) { m_views.push_back(view); }

void CQuorvantelixDoc::RemoveView(CView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// Turns the hint of a change into the selection that follows it, or HINT_REFRESH if no entry can
// be selected.
long CQuorvantelixDoc::SelectionAfter(long hint) const
{
    int nList, nEntry;
    return EntryToSelect(hint, nList, nEntry) ? EntryHint(nList, nEntry) : HINT_REFRESH;
}

// The sender has already made the selection itself and is left out, so it is not called back.
void CQuorvantelixDoc::Select(CView* sender, long selection)
{
    m_selection = selection;
    for (CView* view : m_views) {
        if (view != sender)
            view->OnSelectionChanged(selection);
    }
}

// Calls the views directly, so unlike with PostStatusText the text has to last only for this call.
void CQuorvantelixDoc::ShowStatusText(const char* text)
{
    for (CView* view : m_views)
        view->OnStatusText(text);
}

// The selection is renewed before the views are called, so they can already rely on it while they
// redraw.
void CQuorvantelixDoc::ListsChanged(unsigned lists, long lHint)
{
    m_selection = SelectionAfter(lHint);
    for (CView* view : m_views)
        view->OnListsChanged(lists, lHint);
}

// With a sender the selection stays as it is and the sender is skipped; with null it is worked out
// anew and every view is called.
void CQuorvantelixDoc::UpdateAllViews(CView* pSender, long lHint)
{
    if (!pSender)
        m_selection = SelectionAfter(lHint);
    for (CView* view : m_views) {
        if (view != pSender)
            view->OnUpdate(pSender, lHint);
    }
}

// For new figures of one entry: neither the selection nor m_bChanged is touched. An index the list
// no longer has is ignored, so a late report does no harm.
void CQuorvantelixDoc::EntryChanged(int nList, int nIndex)
{
    if (nList < 0 || nList >= NUM_LISTS || nIndex < 0 || nIndex >= m_lists[nList].m_nCount)
        return;
    for (CView* view : m_views)
        view->OnEntryChanged(nList, nIndex);
}
