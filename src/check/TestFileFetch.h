#pragma once

#include "check/AnswerJudge.h"

#include <cstddef>
#include <string>

class ExchangeStop;

// What fetching the test file straight from this machine found.
struct TestFileFetch
{
    enum class Outcome {
        Fetched,      // the test file, whole and alone
        BadAddress,   // the URL names no server a proxy could ask
        HostNotFound, // the server's name does not resolve
        Refused,      // nothing listens there
        NoConnection, // no connection within the time-out
        ConnectError, // the connection failed otherwise
        SendError,    // the request could not be sent
        NoAnswer,     // connected, but no complete answer within the time-out
        ReadError,    // the connection failed while the answer came
        Interrupted,  // the stop ended the fetch
        TlsFailed,    // https: the TLS handshake failed or its certificate did not pass
        Answered,     // an answer came, but not the test file: `judgement` says how
    };

    Outcome outcome = Outcome::BadAddress;
    std::string url;
    std::string host;
    double timeoutSec = 0.0;
    std::size_t received = 0; // bytes of the answer
    AnswerJudgement judgement;
    std::size_t payloadSize = 0;
    // TlsFailed: why, in a few words.
    std::string tlsProblem;

    bool Ok() const { return outcome == Outcome::Fetched; }
};

// Fetches the test file at `url` (http:// or https://HOST[:PORT][/PATH]) once, directly, with the
// GET a proxy sends on (with a Host header), and judges the answer as a probe judges its own.
// Blocks for at most about the time-out (a name lookup aside); `stop` ends it sooner.
// Callers that serve the test file themselves run it on another thread. `builtInServer`: the
// URL is the built-in server's, whose TLS certificate is its own rather than the system's.
TestFileFetch FetchTestFile(const std::string& url, double timeoutSec, bool builtInServer,
                            ExchangeStop& stop);

// What came back instead of the test file, in the checker's words ("connection refused",
// "the server answered \"HTTP/1.0 404 Not Found\" with ..."); empty when it came.
std::string DescribeFetchProblem(const TestFileFetch& fetch);

// The window's question after a failed fetch: what came back, in Japanese, and whether to
// check all the same.
std::string TestFileQuestionText(const TestFileFetch& fetch);
