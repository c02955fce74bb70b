#pragma once

#include <string>

// What one target site gave through an entry's proxy (see check/TargetCheck.h); kept with the
// entry's other figures.
enum class TargetVerdict {
    Pass,    // the expected status, and the text in the body
    Blocked, // an answer, but another status or without the text
    Failed,  // no answer within the time-out
};

// How the TLS session of an https:// target went; None for an http:// one.
enum class TargetTls {
    None,
    Ok,          // the certificate chained to the system's roots and named the site
    Intercepted, // another certificate came (the result is failed, the detail says whose)
    Error,       // the handshake broke or did not end
};

struct TargetResult
{
    TargetVerdict verdict = TargetVerdict::Failed;
    // What the verdict rests on: the status line, with what was wrong with the answer, or
    // why none came.
    std::string detail;
    TargetTls tls = TargetTls::None;
};
