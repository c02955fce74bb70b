#pragma once

#include "proxylist/ProxyList.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The word for an entry's anonymity level ("" for an entry that was never asked).
const char* AnonymityWord(int level);

// What a proxy reveals about its user, judged from the head of a request as the built-in
// server received it through that proxy: the request line and the header lines up to the
// blank line. `ownAddresses` are this machine's addresses as text (dotted IPv4 or IPv6,
// with or without a zone). No head at all means the request never arrived.
//
// ANONYMITY_TRANSPARENT: some header value holds one of this machine's addresses.
// ANONYMITY_ANONYMOUS:   none does, but a header announces a proxy (Via, X-Forwarded-For...).
// ANONYMITY_ELITE:       neither.
// ANONYMITY_UNKNOWN:     no head.
int JudgeAnonymity(const std::optional<std::string>& head,
                   const std::vector<std::string>& ownAddresses);

// True when a header of this name is one that proxies add about themselves or the client.
bool IsProxyHeader(std::string_view name);

// Whether a run sends the extra request after each entry's probes (the headless checker's
// choice, made before the run and only read by its workers), and the addresses of this
// machine that the forwarded heads are searched for.
struct AnonymityOptions
{
    bool enabled = false;
    std::vector<std::string> ownAddresses;
    // Tokened requests sent one after another (1-10); each notes the exit it came from.
    int requests = 1;
    // Whether the level is judged: without this machine's addresses it could not be.
    bool judge = true;
};
