/*
 * Checks the run's sites through one proxy and keeps a verdict for each in the proxy's entry.
 * CheckTargets takes the sites one at a time: the fetch's outcome goes through judgeFetch, which
 * hands the bytes to JudgeTargetAnswer only if the request was sent, and the verdict becomes both
 * a stored result and a log line. FetchTargetDirectly uses the same judging without a proxy. The
 * entry's log and results are written in one step under the result lock, after the network work.
 */
#include "check/TargetCheck.h"

#include "check/CheckRun.h"
#include "check/LogLines.h"
#include "check/ProbeCore.h"
#include "check/ProbeRequest.h"
#include "check/ProxyAccess.h"
#include "check/ProxyFetch.h"
#include "check/RunOptions.h"
#include "platform/NamedMutex.h"
#include "proxylist/ProxyList.h"

const char* TargetWord(TargetVerdict verdict)
{
    switch (verdict) {
    case TargetVerdict::Pass:
        return "pass";
    case TargetVerdict::Blocked:
        return "blocked";
    default:
        return "failed";
    }
}

const char* TargetTlsWord(TargetTls tls)
{
    switch (tls) {
    case TargetTls::Ok:
        return "ok";
    case TargetTls::Intercepted:
        return "intercepted";
    case TargetTls::Error:
        return "error";
    case TargetTls::None:
        break;
    }
    return nullptr;
}

// Failed means too little came to judge; Blocked means an answer came but not the wanted one. The
// tests run from the status line to the body, so a wrong status is reported before a missing text.
TargetResult JudgeTargetAnswer(std::string_view answer, bool ended, const TargetSpec& spec)
{
    const std::size_t lineEnd = answer.find("\r\n");
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (lineEnd == std::string_view::npos || headEnd == std::string_view::npos)
        return {TargetVerdict::Failed, answer.empty() ? "no answer within the time-out"
                                                      : "no whole answer within the time-out"};
    const std::string statusLine(answer.substr(0, lineEnd));
    // "HTTP/1.x NNN reason"
    int status = -1;
    // The size test keeps the fixed positions in range. In "HTTP/1.1 200 OK" index 8 is the space
    // and 9 to 11 are the digits, so status grows 2, 20, 200; a character that is no digit makes
    // it -1.
    if (statusLine.starts_with("HTTP/") && statusLine.size() >= 12 && statusLine[8] == ' ') {
        status = 0;
        for (std::size_t i = 9; i < 12; ++i) {
            const char c = statusLine[i];
            status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1;
            if (status < 0)
                break;
        }
    }
    if (status < 0)
        return {TargetVerdict::Blocked, "not an HTTP answer: " + statusLine};
    if (status != spec.status)
        return {TargetVerdict::Blocked, statusLine};
    // The text counts once found, even if the rest of the body was cut off. With an empty body
    // headEnd + 4 equals the answer's size, which substr still accepts.
    if (spec.expect.empty() ||
        answer.substr(headEnd + 4).find(spec.expect) != std::string_view::npos)
        return {TargetVerdict::Pass, statusLine};
    // A missing text proves something only when the reading ended by itself; in a cut-off body it
    // might still have followed.
    if (!ended)
        return {TargetVerdict::Failed, statusLine + ", the body cut off by the time-out"};
    return {TargetVerdict::Blocked, statusLine + ", without the text"};
}

namespace {

// A full buffer counts as an end too, so a text beyond the capacity is judged missing rather than
// cut off.
bool ended(const ProxyFetch& fetch)
{
    return fetch.read == NetExchange::Read::Closed || fetch.read == NetExchange::Read::Full;
}

TargetTls tlsOf(const ProxyFetch& fetch)
{
    switch (fetch.tls) {
    case ProxyFetch::Tls::Trusted:
        return TargetTls::Ok;
    case ProxyFetch::Tls::Intercepted:
        return TargetTls::Intercepted;
    case ProxyFetch::Tls::Error:
        return TargetTls::Error;
    case ProxyFetch::Tls::None:
        break;
    }
    return TargetTls::None;
}

TargetResult judgeFetch(const ProxyFetch& fetch, const TargetSpec& spec)
{
    TargetResult r = fetch.sent ? JudgeTargetAnswer(fetch.answer, ended(fetch), spec)
                                : TargetResult{TargetVerdict::Failed, fetch.failure};
    r.tls = tlsOf(fetch);
    return r;
}

} // namespace

void CheckTargets(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
                  platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::NamedMutex result(kResultLockName);
    // By the protocol a detection found, where it found one.
    const EntryForm form = DetectedForm(list.m_form[nIndex], list.m_detection[nIndex]);
    const ProxyAccess access = AccessOf(&form, run);
    std::vector<TargetResult> results;
    std::string lines;
    for (const TargetSpec& spec : run.targets) {
        // A stop is noticed between sites, so the results may be fewer than the run's targets.
        if (CheckStopRequested())
            break;
        const ProxyFetch fetch =
            FetchThroughProxy(list.m_strHost[nIndex], list.m_nPort[nIndex], spec.url, access,
                              kTargetAnswerCapacity, settings);
        TargetResult r = judgeFetch(fetch, spec);
        lines += "Target [" + spec.url + "]: " + TargetWord(r.verdict) + " (" + r.detail + ")\r\n";
        results.push_back(std::move(r));
    }
    if (!lines.empty())
        lines += "\r\n";
    // Taken only after the last fetch, as each one can last for the time-out and others would wait
    // for the lock meanwhile.
    platform::NamedLock lock(result);
    list.m_strLog[nIndex] += lines;
    // The results replace those of an earlier check, while the log above is added to.
    list.m_targets[nIndex] = std::move(results);
    PostViewUpdate(hWnd, nList, nIndex);
}

TargetResult FetchTargetDirectly(const TargetSpec& spec, const SettingsRecord& settings)
{
    return judgeFetch(FetchDirectly(spec.url, kTargetAnswerCapacity, settings), spec);
}
