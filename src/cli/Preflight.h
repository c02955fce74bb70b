#pragma once

#include <functional>
#include <string>

// What the fetch of the test file straight from this machine found.
struct PreflightResult
{
    bool ok = false;
    // When not ok: what came back instead of the test file, for the user.
    std::string problem;
};

// Fetches the test file at `url` once directly, as FetchTestFile does, on a thread of its
// own while this thread's event loop goes on, so a built-in server on this thread keeps
// answering meanwhile. Gives up after `timeoutSec`, or at once when `cancelled` turns true.
PreflightResult FetchTestFileWhileServing(const std::string& url, double timeoutSec,
                                          bool builtInServer,
                                          const std::function<bool()>& cancelled);
