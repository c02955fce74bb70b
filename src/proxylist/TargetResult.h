#pragma once

#include <string>

// What one target site gave through an entry's proxy (see check/TargetCheck.h); kept with the
// entry's other figures.
enum class TargetVerdict {
    Pass,    // the expected status, and the text in the body
    Blocked, // an answer, but another status or without the text
    Failed,  // no answer within the time-out
};

struct TargetResult
{
    TargetVerdict verdict = TargetVerdict::Failed;
    // What the verdict rests on: the status line, with what was wrong with the answer, or
    // why none came.
    std::string detail;
};
