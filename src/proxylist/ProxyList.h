#pragma once

#include <cstdint>

#include "proxylist/ProxyEntry.h"
#include "proxylist/TargetResult.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SettingsRecord;

namespace platform {
struct FileFailure;
}

inline constexpr int MAX_PROXY = 100;
inline constexpr int NUM_LISTS = 4;

enum ProxyStatus : int {
    STATUS_UNCHECKED = 1,
    STATUS_CHECKING = 2,
    STATUS_OK = 3,
    STATUS_NG = 4,
    STATUS_SLOW = 5,
};

// What a proxy reveals about its user, from the extra request the headless checker can send
// through it after its probes. ANONYMITY_NONE: not asked (no such request was sent).
enum AnonymityLevel : int {
    ANONYMITY_NONE = 0,
    ANONYMITY_UNKNOWN = 1,     // the request never reached the built-in server
    ANONYMITY_TRANSPARENT = 2, // it passed on this machine's address
    ANONYMITY_ANONYMOUS = 3,   // it announced a proxy, without the address
    ANONYMITY_ELITE = 4,       // it left no trace
};

// The process-wide mutex that guards every entry's log, figures and status while a run may
// be in progress. The probe takes it for each change and Figures for each reading; nobody
// else needs to.
inline constexpr char kResultLockName[] = "result";

// What the probes have left in one entry, read in one piece.
struct EntryFigures
{
    int nStatus = STATUS_UNCHECKED;
    int nTry = 0;
    int nSuccess = 0;
    double dTotalTime = 0.0;
    std::string strLog;
    // A connect failed so slowly that the rest of the entry's probes were given up.
    bool bGivenUp = false;
    int nAnonymity = ANONYMITY_NONE;
    // The distinct addresses the built-in server saw the entry's tokened requests come from,
    // in the order first seen; empty when none arrived.
    std::vector<std::string> exits;
    // One result for each target site of the run, in their order; empty when none was
    // fetched.
    std::vector<TargetResult> targets;
    // What the checker's protocol detection learnt of the proxy; nothing when none was made.
    SchemeDetection detection;
};

// What LoadFile met in a list file besides the entries it took.
struct ListFileFigures
{
    // The file exists but could not be read (whole): SaveFile never replaces it. `problem`
    // says why in a few words.
    bool unreadable = false;
    std::string problem;
    // Lines with a valid address that the list did not hold yet, met once it was full
    // (an address repeated past the capacity counts each time).
    long long leftOut = 0;
    // Lines in which no valid address was found.
    long long noAddress = 0;
    // The file these figures describe, whether it held any byte, and whether its bytes are
    // exactly what a save of the entries read would write in the plain format and in the
    // browser's: in every other case a save loses part of what the file held.
    std::string file;
    bool heldBytes = false;
    bool plainAsRead = false;
    bool sleipnirAsRead = false;
    // A digest of every byte the file held when it was read (when `digested`): a save
    // compares the file with it, so that lines added to the file meanwhile are kept.
    bool digested = false;
    std::uint64_t digest = 0;
};

// The host:port text of a proxy, the one form the program writes it in.
std::string FormatHostPort(const std::string& host, int port);

// One proxy of a list as a list file holds it; no form is a plain host:port entry.
struct ListAddress
{
    std::string_view host;
    int port;
    const EntryForm* form = nullptr;
};
// The bytes of a list file of `count` proxies, `at(n)` giving the n-th: each entry's line in
// the form it was read, or the browser's format, which holds the address only. Made piece by
// piece, so that a list of millions is compared with its file or written without its whole
// text in memory. Every writer of list files writes through this.
class ListFileBytes
{
public:
    ListFileBytes(bool sleipnir, std::size_t count, std::function<ListAddress(std::size_t)> at);

    // The next piece of the bytes, valid until the next call; false once all were given.
    bool Next(std::string_view& piece);

private:
    void append(const ListAddress& a, std::size_t n);

    bool m_sleipnir;
    std::size_t m_count;
    std::function<ListAddress(std::size_t)> m_at;
    std::size_t m_next = 0;
    bool m_headDone = false;
    std::string m_piece;
};

// The same bytes whole.
std::string FormatListFile(bool sleipnir, std::size_t count,
                           const std::function<ListAddress(std::size_t)>& at);

// Reads a list file's lines as every list reading does: the entry of each line (ReadEntryLine),
// and an entry of the browser's file from its address lines when its title gives none.
// `take` gets every entry found, in order, repeats included; `load` counts the lines without
// one and says why a read failed (false). `lineText`, when given, turns each line into the
// text looked at.
bool ReadListAddresses(std::FILE* file, const std::function<void(const ListEntry&)>& take,
                       ListFileFigures& load,
                       const std::function<std::string_view(std::string_view)>& lineText = {});

// Whether the file, read again from its start, holds exactly the bytes of `plain` and of
// `sleipnir`, and whether it holds any byte at all (into `load`).
void CompareListFile(std::FILE* file, const std::string& plain, const std::string& sleipnir,
                     ListFileFigures& load);
// The same against the bytes as they are made, in one reading of the file.
void CompareListFile(std::FILE* file, ListFileBytes& plain, ListFileBytes& sleipnir,
                     ListFileFigures& load);

// Puts `bytes` in place of the list file at `path`, safely. When `losesContent` (the file
// held what these bytes do not), what the file holds is copied to its backup first, once
// per file and run of the program; `backedUp` then tells that this call made that copy.
// When the file has changed since it was read (`asRead`, its figures from the reading) or
// since this program last wrote it, it is copied to its backup as well, whatever was
// copied before: the lines someone added meanwhile are in no other place.
// False when it could not be written; `failure`, when given, then says which file (the list
// file or its backup) and why. Nothing is shown: the caller tells the user.
bool ReplaceListFile(const std::string& path, const std::string& bytes, bool losesContent,
                     bool* backedUp = nullptr, const ListFileFigures* asRead = nullptr,
                     platform::FileFailure* failure = nullptr);

// What a list file's backup is called: its path followed by this.
inline constexpr char kBackupSuffix[] = ".QuorvantelixBak";

// One proxy list: a fixed table of up to MAX_PROXY entries kept as parallel members.
// Positions 0..m_nCount-1 are in use, in display and file order; all members of an entry
// move together. Copyable member by member: a copy is the snapshot the moves read from.
class CProxyList
{
public:
    CProxyList() = default;
    CProxyList(const CProxyList&) = default;
    CProxyList& operator=(const CProxyList&) = default;
    virtual ~CProxyList();

    int m_nCount = 0;
    // Hosts and logs are bytes of the system's code page, as the list file and the probes
    // gave them; the path of the list file is the program's UTF-8 (see platform/Text.h).
    std::string m_strHost[MAX_PROXY];
    int m_nPort[MAX_PROXY] = {};
    std::string m_strLog[MAX_PROXY];
    bool m_bSleipnir = false;
    int m_nStatus[MAX_PROXY] = {};
    int m_nSuccess[MAX_PROXY] = {};
    int m_nTry[MAX_PROXY] = {};
    double m_dTotalTime[MAX_PROXY] = {};
    std::string m_strListFile;
    // Set by LoadFile, reset with the binding by Clear.
    ListFileFigures m_load;
    // Set by the probe that gives an entry up (or by a protocol detection that found no
    // protocol); it travels with the entry and starts again from false wherever the figures do.
    bool m_bGivenUp[MAX_PROXY] = {};
    // Set by the extra request after an entry's probes; travels like m_bGivenUp.
    int m_nAnonymity[MAX_PROXY] = {};
    std::vector<std::string> m_exits[MAX_PROXY];
    std::vector<TargetResult> m_targets[MAX_PROXY];
    // The scheme, credentials and line form the entry was read with.
    EntryForm m_form[MAX_PROXY];
    // What the checker's protocol detection learnt of the entry's proxy; travels like the
    // figures. A save writes the line as read unless AdoptDetectedSchemes made it part of it.
    SchemeDetection m_detection[MAX_PROXY];
    // AdoptDetectedSchemes changed a line: the file no longer gets back what it held.
    bool m_bSchemesAdopted = false;

    // The entry's figures, status and log as one consistent copy, taken under the result
    // lock, so any thread may call it while a run writes. A position outside 0..99 gives
    // the figures of a blank slot.
    EntryFigures Figures(int nIndex) const;

    void Clear();
    // Judges the entry by the thresholds of `settings`.
    void UpdateVerdict(int nIndex, const SettingsRecord& settings);
    // Writes the scheme each entry's detection found into its line (DetectedForm), so that a
    // save keeps it. Such a save changes what the file holds, so it counts as one that loses
    // content and the file is backed up first. Call it only while no run writes the list.
    void AdoptDetectedSchemes();

    // The address searched in the line, unless a plain entry of it is held.
    bool ParseAddress(std::string_view line, std::string& host, int& port) const;
    // The entry of the line in any of the list forms, unless the same proxy is held.
    bool ParseEntry(std::string_view line, ListEntry& entry) const;
    int Insert(const std::string& host, int port, int nIndex, const EntryForm& form = {});
    int Paste(const char* text, int nIndex);

    void LoadFile(const std::string& path);
    // Appends the address found on each line of `file`, as LoadFile reads a list file, and
    // counts in m_load the lines it leaves out. False when `file` could not be read to its end.
    bool ReadLines(std::FILE* file);
    // Writes the list to its file in its format. False when the file could not be
    // written or was not read at load, `failure` (when given) then saying which and why;
    // true when written or when no file is bound. When the save loses what the file held
    // (SaveLosesFileContent), the file is first copied to its backup, once per file and run
    // of the program; `backedUp` then tells that this save made that copy.
    bool SaveFile(bool* backedUp = nullptr, platform::FileFailure* failure = nullptr) const;
    // The file's bytes as SaveFile writes them.
    std::string FormatFile() const;
    // Whether writing the list as loaded, in its format, would give other bytes than its
    // file held when loaded: lines without an address, addresses past the capacity, other
    // text, another encoding or format, lines given the schemes a detection found. Every
    // window and the checker ask this one rule.
    bool SaveLosesFileContent() const;

    // The entry's host:port text.
    std::string Address(int nIndex) const
    {
        return FormatHostPort(m_strHost[nIndex], m_nPort[nIndex]);
    }
    // The entry's line as a save writes it, credentials included.
    std::string Line(int nIndex) const
    {
        return EntryLine(m_strHost[nIndex], m_nPort[nIndex], m_form[nIndex]);
    }
    // The entry as it is shown: scheme and user, never the password.
    std::string Shown(int nIndex, bool markPassword = false) const
    {
        return EntryShown(m_strHost[nIndex], m_nPort[nIndex], m_form[nIndex], markPassword);
    }

    void SortBySpeed(const SettingsRecord& settings);
    bool InsertFrom(const CProxyList& snapshot, int nSrc, int nDst);
    bool InsertUniqueFrom(const CProxyList& snapshot, int nSrc, int nDst);

    // Removes the entry at nIndex, moving the later ones up. False when nIndex is not in use.
    bool RemoveAt(int nIndex);

    // The key by which SortBySpeed orders entry nIndex.
    double SpeedKey(int nIndex, const SettingsRecord& settings) const;

    // ParseAddress without the test against the entries held.
    static bool FindAddress(std::string_view line, std::string& host, int& port);

private:
    // Appends an entry read from a list file, unless held; counts it past the capacity.
    void TakeEntry(const ListEntry& entry);
    std::string FormatAs(bool sleipnir) const;
    void CopySlot(int from, int to);
    void BlankSlot(int slot);
    void SwapSlots(int a, int b);
    bool Holds(const std::string& host, int port, const EntryForm& form) const;
    // Whether some entry in use has a scheme or credentials, which the browser's format
    // cannot hold.
    bool HoldsForms() const;
};

// The four lists of a document, in their order; the document that shows them owns them.
// Indexed by list number, as every list number in the program is an int.
struct ProxyLists
{
    CProxyList list[NUM_LISTS];

    CProxyList& operator[](int n) { return list[n]; }
    const CProxyList& operator[](int n) const { return list[n]; }
    CProxyList* begin() { return list; }
    CProxyList* end() { return list + NUM_LISTS; }
    const CProxyList* begin() const { return list; }
    const CProxyList* end() const { return list + NUM_LISTS; }
};

// The verdict rule and the speed sort's key, from an entry's figures and the thresholds of
// `settings`; the checker's own entry records are judged and sorted by the same.
int VerdictOf(int nTry, int nSuccess, double dTotalTime, const SettingsRecord& settings);
double SpeedKeyOf(int nTry, int nSuccess, double dTotalTime, const SettingsRecord& settings);

// Judges every entry in use of the four lists again, so that changed thresholds take
// effect without a new run.
void UpdateAllVerdicts(ProxyLists& lists, const SettingsRecord& settings);

// True when the file's first line, without its line end, is exactly "[Proxy]": the
// browser's proxy file rather than a plain host:port list.
bool HasSleipnirHeader(const std::string& path);

// The format of the list bound to `path` from the flag the settings file keeps for it: 0
// plain, 1 the browser's. Any other value is no choice anybody made (the file was edited
// or damaged), so the list keeps the format its file has, as when the file is chosen.
bool SleipnirFromFlag(int flag, const std::string& path);

// Whether SaveFile has backed up the file at `path` in this run of the program.
bool ListFileBackedUp(const std::string& path);
// Forgets those backups, as a new run of the program starts without any.
void ForgetListFileBackups();
