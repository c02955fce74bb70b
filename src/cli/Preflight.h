#pragma once

#include <QByteArray>
#include <functional>
#include <string>

// What the fetch of the test file straight from this machine found.
struct PreflightResult
{
    bool ok = false;
    // When not ok: what came back instead of the test file, for the user.
    std::string problem;
};

// Fetches the test file at `url` (http://host[:port]/path) once directly, with the HTTP/1.0
// GET a proxy sends on, and judges the answer as a probe judges it. Runs a local event loop,
// so a built-in server on this thread keeps answering meanwhile. Gives up after
// `timeoutSec`, or soon after `cancelled` turns true.
PreflightResult FetchTestFile(const std::string& url, double timeoutSec,
                              const std::function<bool()>& cancelled);

// Judges one answer, header and body, as read until the server closed the connection.
PreflightResult JudgeTestFileAnswer(const QByteArray& answer);
