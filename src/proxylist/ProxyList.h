#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {
class MessageTarget;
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

// The tree's handle of an entry's item; the core only stores it.
using HTREEITEM = void*;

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
};

// What LoadFile met in a list file besides the entries it took.
struct ListFileFigures
{
    // The file exists but could not be read (whole): SaveFile never replaces it.
    bool unreadable = false;
    // Lines with a valid address that the list did not hold yet, met once it was full
    // (an address repeated past the capacity counts each time).
    long long leftOut = 0;
    // Lines in which no valid address was found.
    long long noAddress = 0;
};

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
    std::string m_strHost[MAX_PROXY];
    int m_nPort[MAX_PROXY] = {};
    std::string m_strLog[MAX_PROXY];
    bool m_bSleipnir = false;
    int m_nStatus[MAX_PROXY] = {};
    int m_nSuccess[MAX_PROXY] = {};
    int m_nTry[MAX_PROXY] = {};
    double m_dTotalTime[MAX_PROXY] = {};
    HTREEITEM m_hItem[MAX_PROXY] = {};
    std::string m_strListFile;
    // Set by LoadFile, reset with the binding by Clear.
    ListFileFigures m_load;
    // Set by the probe that gives an entry up; it travels with the entry and starts again
    // from false wherever the figures do.
    bool m_bGivenUp[MAX_PROXY] = {};
    // Set by the extra request after an entry's probes; travels like m_bGivenUp.
    int m_nAnonymity[MAX_PROXY] = {};

    // The entry's figures, status and log as one consistent copy, taken under the result
    // lock, so any thread may call it while a run writes. A position outside 0..99 gives
    // the figures of a blank slot.
    EntryFigures Figures(int nIndex) const;

    void Clear();
    void UpdateVerdict(int nIndex);

    bool ParseAddress(std::string_view line, std::string& host, int& port) const;
    int Insert(const std::string& host, int port, int nIndex);
    int Paste(const char* text, int nIndex);

    void LoadFile(const std::string& path);
    // Appends the address found on each line of `file`, as LoadFile reads a list file, and
    // counts in m_load the lines it leaves out. False when `file` could not be read to its end.
    bool ReadLines(std::FILE* file);
    // Writes the list to its file in its format. False when the file could not be
    // written or was not read at load (the user has been told); true when written or when
    // no file is bound.
    bool SaveFile() const;
    // The file's bytes as SaveFile writes them.
    std::string FormatFile() const;

    void SortBySpeed();
    bool InsertFrom(const CProxyList& snapshot, int nSrc, int nDst);
    bool InsertUniqueFrom(const CProxyList& snapshot, int nSrc, int nDst);

    // Removes the entry at nIndex, moving the later ones up. False when nIndex is not in use.
    bool RemoveAt(int nIndex);

    // One probe of entry nIndex through its proxy (defined with the check run).
    int CheckProxy(std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex);
    void PostViewUpdate(platform::MessageTarget* hWnd, int nList, int nIndex);
    // One more request for the test URL through the proxy, with a fresh token in its query,
    // to see what the proxy forwards to the built-in server; sets m_nAnonymity and logs the
    // forwarded head. Tries, successes, times and status stay as they are.
    void CheckAnonymity(std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex);

    // The key by which SortBySpeed orders entry nIndex.
    double SpeedKey(int nIndex) const;

private:
    // ParseAddress without the test against the entries held.
    static bool FindAddress(std::string_view line, std::string& host, int& port);
    void CopySlot(int from, int to);
    void BlankSlot(int slot);
    void SwapSlots(int a, int b);
    bool Holds(const std::string& host, int port) const;
};

extern CProxyList g_ProxyList[NUM_LISTS];

// The verdict rule and the speed sort's key, from an entry's figures and the thresholds in
// force; the checker's own entry records are judged and sorted by the same.
int VerdictOf(int nTry, int nSuccess, double dTotalTime);
double SpeedKeyOf(int nTry, int nSuccess, double dTotalTime);

// Judges every entry in use of the four lists again, so that changed thresholds take
// effect without a new run.
void UpdateAllVerdicts();

// True when the file's first line, without its line end, is exactly "[Proxy]": the
// browser's proxy file rather than a plain host:port list.
bool HasSleipnirHeader(const std::string& path);
