#include "cli/Preflight.h"

#include "check/NetExchange.h"
#include "check/TestFileFetch.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

PreflightResult FetchTestFileWhileServing(const std::string& url, double timeoutSec,
                                          const std::function<bool()>& cancelled)
{
    ExchangeStop stop;
    TestFileFetch fetched;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fetched = FetchTestFile(url, timeoutSec, stop);
        done.store(true);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cancelled && cancelled())
            stop.Stop();
        if (done.load())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    worker.join();
    return {fetched.Ok(), DescribeFetchProblem(fetched)};
}
