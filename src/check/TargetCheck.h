#pragma once

#include "proxylist/TargetResult.h"

#include <string>
#include <string_view>
#include <vector>

class CProxyList;
struct RunOptions;
struct SettingsRecord;
namespace platform {
class MessageTarget;
}

// A site the user cares about, fetched once through each proxy after its probes: the test
// file's own check stays the judge of a proxy's honesty; a target tells whether the proxy
// serves that site (search engines and video sites block many proxies, and some proxies
// answer with a block page of their own).
struct TargetSpec
{
    std::string url; // http:// or https://
    // A literal the body must contain; empty: any body will do.
    std::string expect;
    int status = 200;
};

const char* TargetWord(TargetVerdict verdict);
// "ok", "intercepted", "error"; null for an http:// target.
const char* TargetTlsWord(TargetTls tls);

// The most of an answer a target check reads: the text is looked for in this much.
inline constexpr std::size_t kTargetAnswerCapacity = 1024 * 1024;

// Judges what came back for a target; `ended` is false when the answer was cut off by the
// time-out (or the stop) before the proxy closed the connection or the capacity was reached.
TargetResult JudgeTargetAnswer(std::string_view answer, bool ended, const TargetSpec& spec);

// Fetches every target of the run through the entry's proxy, one after another, and keeps the
// results in the entry; its log says what each gave.
void CheckTargets(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
                  platform::MessageTarget* hWnd, int nList, int nIndex);

// Fetches a target directly from this machine, as the user asked before a run.
TargetResult FetchTargetDirectly(const TargetSpec& spec, const SettingsRecord& settings);
