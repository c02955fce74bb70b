#pragma once

#include "check/AnswerJudge.h"

#include <cstddef>
#include <string>

namespace platform {
struct FileFailure;
}

// The test file must fit where a probe reads its answer.
inline constexpr int kTestDataCapacity = static_cast<int>(kAnswerBufferSize);

// The test file's bytes from its start, zero-filled behind them, and their number. Filled
// once at start-up before any other thread exists; only read afterwards.
extern unsigned char g_pTestData[kTestDataCapacity];
extern int g_nTestSize;

// Zero-fills the buffer and copies at most kTestDataCapacity bytes of `data` into it.
void SetTestPayload(const void* data, std::size_t size);

// Writes the test file to `path`, for the user to put on an outside web server. False when
// that failed, `failure` (when given) then saying why; shows nothing.
bool WriteTestFile(const std::string& path, platform::FileFailure* failure = nullptr);
