#pragma once

#include "check/RunOptions.h"
#include "document/Commands.h"
#include "document/Failures.h"
#include "document/SettingsPages.h"
#include "document/View.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CListenSocket;
struct TestFileFetch;
namespace platform {
class MessageTarget;
}

// Status texts. Only their address travels with a posted message, so each is a constant
// that lives as long as the program.
inline constexpr char kTextServerStarted[] = "サーバーを起動しました";
inline constexpr char kTextServerStartFailed[] = "サーバー起動失敗";
inline constexpr char kTextServerStopped[] = "サーバーを停止しました";
inline constexpr char kTextSaved[] =
    "ｾｰﾌﾞしました(対象のｱﾌﾟﾘが起動中だと今ｾｰﾌﾞしたﾌｧｲﾙを上書きされる場合があります:Sleipnirなど)";
// A save replaced a list file whose content it could not write back as it was (lines
// without an address, addresses past the capacity, another format); a copy was made first.
inline constexpr char kTextBackedUp[] =
    "ｾｰﾌﾞで失われる内容があったため、上書き前のﾌｧｲﾙを「ﾌｧｲﾙ名.QuorvantelixBak」にﾊﾞｯｸｱｯﾌﾟしました";

// What MakeBackup did: the full path of the copy it made (empty when it made none), or what
// failed.
struct ListBackup
{
    std::string madeAt;
    std::optional<platform::FileFailure> failure;
};

// How the document starts.
struct DocumentStartup
{
    // The start-up directory; empty means the current directory.
    std::string directory;
    // Whether a settings file that could not be read is replaced at once by the defaults.
    bool writeDefaultSettings = true;
    // Whether the built-in server starts when the settings ask for it.
    bool startServer = true;
    // Whether a settings file that could not be read is told in a message box; a front end
    // that says it in its own way reads SettingsLoadResult instead.
    bool showSettingsProblem = true;
};

// The one document: it loads everything at start-up, owns the four lists, the settings and
// the built-in server, carries the run and change flags, saves the lists and edits them, and
// decides which commands are enabled. The payload is still process-wide.
class CQuorvantelixDoc
{
public:
    explicit CQuorvantelixDoc(const DocumentStartup& startup = {});
    virtual ~CQuorvantelixDoc();
    CQuorvantelixDoc(const CQuorvantelixDoc&) = delete;
    CQuorvantelixDoc& operator=(const CQuorvantelixDoc&) = delete;

    // No run and no fetch of the test file is under way: lists and settings may change.
    bool IsIdle() const { return m_bIdle; }
    // Something has changed since the lists were last saved.
    bool IsChanged() const { return m_bChanged; }
    // The lists were edited outside the document's own commands (a list loaded anew).
    void MarkChanged() { m_bChanged = true; }
    // The edits are given up: the close guard no longer asks about them.
    void DiscardChanges() { m_bChanged = false; }
    // The built-in server's listening socket, nullptr while it is stopped.
    CListenSocket* ListenSocket() const { return m_pListen; }
    // The TLS listener beside it, when the run asks for one (TlsRun().serverPort).
    CListenSocket* TlsListenSocket() const { return m_pTlsListen; }
    // The start-up directory with its separator.
    const std::string& CurDir() const { return m_strCurDir; }

    // The settings in force: what a run, the server and the verdicts go by.
    const SettingsRecord& Settings() const { return m_settings; }
    // The settings for a front end that sets them itself (the checker's options) and for
    // tests; the windows change them through the settings command.
    SettingsRecord& SettingsToEdit() { return m_settings; }
    // What each run asks of the proxies beyond the settings: the checker's options (its
    // protocol, account, anonymity and target requests); the windows keep the defaults.
    void SetRunOptions(RunOptions options) { m_runOptions = std::move(options); }
    // Judges every entry again by the settings' thresholds (after they changed).
    void UpdateAllVerdicts();

    // The four lists, for drawing: what a view shows comes from here.
    const ProxyLists& Lists() const { return m_lists; }
    const CProxyList& List(int nList) const { return m_lists[nList]; }
    // The lists for a front end that fills or edits them itself (the checker's lists from
    // the command line) and for tests; the windows edit through the commands below.
    ProxyLists& ListsToEdit() { return m_lists; }

    void ResetLists();
    // Writes the four lists. False when any could not be written, each such list's failure
    // then added to `failures` (when given); the change flag then stays set, so the
    // question on closing still asks. Shows nothing.
    bool SaveLists(std::vector<platform::FileFailure>* failures = nullptr);
    // The save command: SaveLists, and a box for each list that could not be written.
    bool OnFileSave();

    // Whether a command of the command table may run now; a command that is not in the
    // table is the window's own and always may.
    bool IsCommandEnabled(int id) const;
    // Runs a command that needs nothing from the window (delete NG or SLOW, sort, save) and
    // tells the views; false when the id is not one of those.
    bool OnCommand(int id);

    bool OnNewDocument() { return true; }
    void Serialize() {}

    std::string SettingsPath() const;
    // Reads the settings file; a box says so when that failed.
    bool LoadSettings();
    // Writes the settings file; false when that failed, `failure` (when given) then saying
    // why. Shows nothing.
    bool SaveSettings(platform::FileFailure* failure = nullptr);
    // How the read of the settings file at start-up went.
    SettingsLoad SettingsLoadResult() const { return m_settingsLoad; }

    // The settings command: fills the pages, lets `runDialog` edit them (false for
    // cancel), applies what was confirmed and refreshes the views either way.
    void OnSetting(const std::function<bool(SettingsPages&)>& runDialog);
    SettingsPages CurrentSettingPages() const;
    void ApplySettings(const SettingsPages& pages);
    // Copies a newly bound list file to path + ".QuorvantelixBak" and tells where the copy
    // is, or what failed. A path that names no readable file has nothing to copy. Shows
    // nothing: applying the settings tells the user.
    ListBackup MakeBackup(const std::string& path);

    // Starts the built-in server on the settings' port. False when it could not start or
    // was running already, `failure` (when given) then saying why. Shows nothing: the
    // windows' paths that start it (start-up, applying the settings) tell the user.
    bool StartServer(ServerStartFailure* failure = nullptr);
    void StopServer();
    void PostStatusText(const char* pszText);

    // The proxy commands on the tree's selection, `hint` its item data (an entry, a folder,
    // or -1 for none). The entry a hint names, false when it names none held.
    bool EntryOf(long hint, int& nList, int& nIndex) const;
    // The entry a view selects after the update of `hint`: the entry the hint names, or the
    // last of its list when the hint has gone past its end (a cut of the last entry). False
    // when the hint names no entry of a bound list, or that list is empty.
    bool EntryToSelect(long hint, int& nList, int& nIndex) const;
    // What a copy or a cut puts on the clipboard: the entry's line as a save writes it
    // (scheme and credentials included, so that a paste elsewhere gives the same entry) and
    // a line end, in the list's bytes; empty when the hint names no entry.
    std::string ClipboardText(long hint) const;
    // Removes the entry (a cut, once its text is on the clipboard); true when one went.
    bool CutProxy(long hint);
    // Inserts every entry found in `text` (the clipboard's bytes) where a paste on the
    // item of `hint` goes: at the top of a folder's list, after an entry. True when any was.
    bool PasteText(const std::string& text, long hint);
    // The end of a drag: moves the dragged entry to where a drop on `target` puts it.
    bool DropProxy(long dragged, long target);
    // The close guard: false while a run is under way (after saying so) or when the user
    // keeps the window to save, cancels, or a save failed; true when the window may close.
    bool QueryClose();

    // The start command's first step: the commands stay disabled while the test file is
    // fetched, as during the run.
    void BeginTestFileCheck();
    // The fetch has ended: the run starts reporting to `hWnd`, or the document is idle again.
    void EndTestFileCheck(bool start, platform::MessageTarget* hWnd);
    // The fetch has ended with `fetch`: the run starts when the test file came, or when a
    // box that says what came instead is answered Yes (No is its default). True when the
    // run started.
    bool OnTestFileChecked(const TestFileFetch& fetch, platform::MessageTarget* hWnd);

    void DeleteProxy(int nList, int nIndex);
    void DeleteNG();
    // Sorts every list by speed; the lists have changed.
    void SortBySpeed();
    void DeleteSlow();
    void MoveProxy(int nSrcList, int nSrcIndex, int nDstList, int nDstIndex);

    // The start command: leaves the idle state and starts a check run reporting to `hWnd`.
    void BeginCheck(platform::MessageTarget* hWnd);
    // The stop command: the run starts no further probe and the probes under way end at
    // once, their tries not counted; the run then ends with its usual end message.
    void StopCheck();
    // The run's end message has been handled: the document is idle again. Returns what
    // the status bar says about the run's end.
    const char* EndCheck();

    // The selection the commands act on: the item data of what the tree has selected (an
    // entry or a folder), HINT_REFRESH for nothing. After an edit the document sets it to
    // the entry the views are to select.
    long Selection() const { return m_selection; }
    // A view's user selected another item: the other views hear of it.
    void Select(CView* sender, long selection);
    // Shows a text in every view's status pane at once; nullptr clears it.
    void ShowStatusText(const char* text);

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    // Without a sender: everything is drawn again and the selection set from the hint.
    void UpdateAllViews(CView* pSender, long lHint);
    // An edit changed the entries of `lists`: the selection is set from the hint and the
    // views redraw those lists.
    void ListsChanged(unsigned lists, long lHint);
    // A probe step changed one entry (the run's WM_VIEW_UPDATE): every view hears of it.
    void EntryChanged(int nList, int nIndex);

private:
    void DeleteStatus(int status);
    // The selection after an update with `hint`: the entry a view then selects, or none.
    long SelectionAfter(long hint) const;
    void RunStateChanged();
    // The windows' paths: on failure, the box that says it.
    bool saveSettingsAndTell();
    bool startServerAndTell();
    // The TLS listener beside the plain one, when the run asks for one; false when it could
    // not start, `failure` (when given) then saying why.
    bool StartTlsServer(ServerStartFailure* failure);

    ProxyLists m_lists;
    SettingsRecord m_settings;
    RunOptions m_runOptions;
    SettingsLoad m_settingsLoad = SettingsLoad::Ok;
    bool m_bChanged = false;
    CListenSocket* m_pListen = nullptr;
    CListenSocket* m_pTlsListen = nullptr;
    std::string m_strCurDir;
    bool m_bIdle = true;
    // A run is under way (not just the fetch of the test file before it).
    bool m_bRunning = false;
    // The stop command has been given during the run under way.
    bool m_bStopping = false;
    // A run was started on these lists; the document waits for its end before it goes.
    bool m_bRunStarted = false;

    long m_selection = HINT_REFRESH;
    std::vector<CView*> m_views;
};

// Copies the test file built into the program into the payload buffer.
void LoadTestPayload();
