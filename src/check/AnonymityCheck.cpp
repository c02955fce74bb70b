/*
 * Sends an entry's tokened requests through its proxy, one after another, and turns what the
 * built-in server received into log lines, an anonymity level and a list of exits. Each round
 * issues a token, fetches the test URL with it and takes the token back from the shared table.
 * Findings gather in locals during the rounds and go into the entry together at the end, under the
 * result lock.
 */
#include "check/Anonymity.h"
#include "check/AnonymityTokens.h"
#include "check/CheckRun.h"
#include "check/LogLines.h"
#include "check/ProbeEntry.h"
#include "check/ProbeRequest.h"
#include "check/ProxyAccess.h"
#include "check/ProxyFetch.h"
#include "check/RunOptions.h"
#include "platform/NamedMutex.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>

void CheckAnonymity(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
                    std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::NamedMutex result(kResultLockName);
    AnonymityTokens& tokens = AnonymityTable();
    const AnonymityOptions& options = run.anonymity;
    // The first request's head is judged; every request's arrival gives an exit, so more
    // than one shows whether the exit changes from request to request.
    std::optional<AnonymityTokens::Arrival> first;
    std::vector<std::string> exits;
    std::string lines;
    std::string proxyAddress;
    // By the protocol a detection found, where it found one.
    const EntryForm form = DetectedForm(list.m_form[nIndex], list.m_detection[nIndex]);
    const ProxyAccess access = AccessOf(&form, run);
    // Zero or a negative count still sends one request, and 25 sends 10.
    const int requests = std::clamp(options.requests, 1, 10);
    for (int n = 0; n < requests && !CheckStopRequested(); ++n) {
        const std::string token = tokens.Issue();
        // An empty token means the table is full; the rounds end here, and what earlier ones
        // gathered is still reported.
        if (token.empty())
            break;
        // The probe's request with the token in the query, so a proxy treats both alike.
        const std::string url = strURL + "?qv=" + token;
        TunnelTarget target;
        SplitTestUrl(url, target);
        {
            // Held just for the append and the post, so other threads can write their results
            // while the fetch below waits on the network.
            platform::NamedLock lock(result);
            list.m_strLog[nIndex] +=
                std::string(n == 0 ? "Anonymity request [" : "Exit request [") +
                MakeProbeRequest(url, access.protocol, target, settings.UsesBuiltInServer()).line +
                "]\r\n";
            PostViewUpdate(hWnd, nList, nIndex);
        }
        const ProxyFetch fetch = FetchThroughProxy(list.m_strHost[nIndex], list.m_nPort[nIndex],
                                                   url, access, 0, settings);
        if (!fetch.proxyAddress.empty())
            proxyAddress = fetch.proxyAddress;
        // Taken back whatever the fetch returned: the request may have arrived although its answer
        // failed, and a token left behind would keep its place in the table.
        std::optional<AnonymityTokens::Arrival> arrival = tokens.Take(token);
        if (!arrival)
            continue;
        if (!arrival->from.empty()) {
            lines += "Exit: " + arrival->from;
            if (!proxyAddress.empty() && arrival->from != proxyAddress)
                lines += " (not the proxy's address " + proxyAddress + ")";
            lines += "\r\n";
            // Keeps distinct exits in order of first arrival: A, B, A leaves two, logged below as
            // 2 addresses.
            if (std::find(exits.begin(), exits.end(), arrival->from) == exits.end())
                exits.push_back(arrival->from);
        }
        // The move comes last in the round because the lines above still read the arrival.
        if (!first)
            first = std::move(arrival);
    }
    std::optional<std::string> head;
    if (first)
        head = first->head;
    const int level = JudgeAnonymity(head, options.ownAddresses);

    std::string received;
    if (head) {
        for (const std::string_view line : SplitLines(*head))
            received += "Received [" + std::string(line) + "]\r\n";
    } else {
        received += "Not received by the server.\r\n";
    }
    if (exits.size() > 1)
        lines += "Exit changed from request to request: " + std::to_string(exits.size()) +
                 " addresses.\r\n";
    lines = received + lines;
    if (options.judge)
        lines += std::string("Anonymity: ") + AnonymityWord(level) + "\r\n";
    lines += "\r\n";
    // One lock covers log, level and exits, so a thread holding the same lock never sees half of
    // them. With judging off the level keeps its earlier value, while the exits are replaced even
    // by an empty list.
    platform::NamedLock lock(result);
    list.m_strLog[nIndex] += lines;
    if (options.judge)
        list.m_nAnonymity[nIndex] = level;
    list.m_exits[nIndex] = std::move(exits);
    PostViewUpdate(hWnd, nList, nIndex);
}
