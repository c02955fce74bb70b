#pragma once

#include "check/NetExchange.h"
#include "check/TestFileFetch.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace platform {
class MessageTarget;
}

// Posted to the window when the start command's fetch of the test file has ended.
inline constexpr std::uint32_t WM_TEST_FILE_CHECKED = 0x8023; // 0, 0

// The status bar's text while the test file is fetched.
inline constexpr char kTextCheckingTestFile[] = "テストファイルを確認しています…";

// The window's start command looks at the test file first, as the proxies will ask for it:
// when it does not come, every proxy would be judged NG and a following NG deletion would
// empty the lists. The fetch runs on a thread of its own, so the window (and the built-in
// server on its thread) goes on meanwhile, and its end is posted to the window, whose
// handler then takes what it found with Finish() and lets the document decide whether the
// run is to start.
class CTestFileCheck
{
public:
    CTestFileCheck() = default;
    // Cuts a fetch under way and waits for its thread.
    ~CTestFileCheck();
    CTestFileCheck(const CTestFileCheck&) = delete;
    CTestFileCheck& operator=(const CTestFileCheck&) = delete;

    // Starts fetching `url` within `timeoutSec` (FetchTestFile); WM_TEST_FILE_CHECKED goes to
    // `hWnd` at the end.
    void Begin(const std::string& url, double timeoutSec, bool builtInServer,
               platform::MessageTarget* hWnd);
    bool Busy() const { return m_thread.joinable(); }

    // On WM_TEST_FILE_CHECKED: waits for the fetch's thread and gives what it found.
    const TestFileFetch& Finish();
    // What the fetch found; read it once Finish() has returned.
    const TestFileFetch& Result() const { return m_result; }

private:
    ExchangeStop m_stop;
    TestFileFetch m_result;
    std::thread m_thread;
};
