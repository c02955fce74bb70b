/*
 * Runs the test file fetch on a worker thread while the calling thread delivers notices in passes
 * of up to 20 ms and asks `cancelled` after each, then joins the worker and returns its outcome.
 */
#include "cli/Preflight.h"

#include "check/NetExchange.h"
#include "check/TestFileFetch.h"
#include "document/Notifier.h"

#include <atomic>
#include <thread>

PreflightResult FetchTestFileWhileServing(const std::string& url, double timeoutSec,
                                          bool builtInServer,
                                          const std::function<bool()>& cancelled)
{
    ExchangeStop stop;
    TestFileFetch fetched;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fetched = FetchTestFile(url, timeoutSec, builtInServer, stop);
        done.store(true);
    });
    constexpr int kPassMs = 20;
    while (!done.load()) {
        notify::Notifiers().ProcessEvents(kPassMs);
        if (cancelled && cancelled())
            stop.Stop();
    }
    // The worker holds references to `fetched`, `stop` and `done`, so it must be over before the
    // result is read and these locals go.
    worker.join();
    return {fetched.Ok(), DescribeFetchProblem(fetched)};
}
