#pragma once

#include "check/ProbeEntry.h"

#include "proxylist/ProxyList.h"

#include <cstdint>
#include <string>

struct RunOptions;
struct SettingsRecord;
namespace platform {
class MessageTarget;
}

// Messages posted to the proxy tree view by the check run's threads.
inline constexpr std::uint32_t WM_VIEW_UPDATE = 0x8020;   // wParam list, lParam entry
inline constexpr std::uint32_t WM_CHECK_END = 0x8021;     // 0, 0
inline constexpr std::uint32_t WM_STATUS_UPDATE = 0x8022; // 0, address of a constant text or 0

// The run: probes every entry of the four `lists` on the probe engine by `settings` and
// `options`, never more than nMaxThreads at once, each entry nRepeat times unless a probe
// gives it up, reporting to `hWnd`, and posts WM_CHECK_END when the last one has finished.
// Returns then.
unsigned CheckAllThread(ProxyLists& lists, const SettingsRecord& settings,
                        const RunOptions& options, platform::MessageTarget* hWnd);

// Starts the run on a thread of its own and returns at once. The lists stay where they are
// (their owner keeps them, unedited, until WM_CHECK_END has come); the run goes by copies of
// `settings` and `options` taken now.
void BeginCheckRun(ProxyLists& lists, const SettingsRecord& settings, const RunOptions& options,
                   platform::MessageTarget* hWnd);

// How many run threads have not yet returned. The last message of a run is posted just
// before its thread returns, so a receiver that is about to be destroyed after a run
// waits for this to reach 0 before it lets go of its message target.
int CheckRunsActive();
// Waits (at most `timeoutMs`) until no run thread is left; true when none is.
bool WaitForCheckRunsToReturn(int timeoutMs);

// Asks a run in progress (or, when none is, the next run) to start no further probes;
// those under way finish unless ProbeStop() cuts them as well, and the run then ends as
// usual with WM_CHECK_END; the end of the run resets both. The request is
// spent when that run ends, so the run after it starts afresh. The headless checker uses
// it for Ctrl+C. Safe to call from a signal handler.
void RequestCheckStop();
bool CheckStopRequested();
// The windows' stop: the request above and the cut of the probes under way at once, as
// Ctrl+C does in the checker. Not from a signal handler.
void StopCheckRun();
// Clears both, as the end of a run does; for a stop that came after its run had ended.
void ClearCheckStop();

// Ends every run under way: no further probes start, those under way are cut, and this
// returns once every run thread has; the stop is then spent. For an owner of lists that
// goes while a run may still probe them.
void EndCheckRunsNow();

// The test URL of `settings`.
std::string TestUrl(const SettingsRecord& settings);
