#pragma once

#include "check/Anonymity.h"
#include "check/TargetCheck.h"
#include "check/Tunnel.h"

#include <vector>

// What a run asks of each proxy beyond the settings: the headless checker's options, given
// with the lists to the run that probes them; the window's runs keep the defaults. A run
// keeps a copy, so its workers read what it was started with.
struct RunOptions
{
    // The protocol of an entry whose line names no scheme.
    ProxyProtocol protocol = ProxyProtocol::Http;
    // Such an entry's protocol is found out by probing instead (ProtocolDetection).
    bool detectProtocol = false;
    // The account for proxies whose entry gives none.
    ProxyLogin defaultLogin;
    // The extra tokened requests after an entry's probes.
    AnonymityOptions anonymity;
    // The sites fetched through each proxy after its probes.
    std::vector<TargetSpec> targets;
};
