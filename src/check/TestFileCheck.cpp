/*
 * Runs the test file's fetch on one thread at a time; m_result belongs to that thread until Finish
 * has joined it.
 */
#include "check/TestFileCheck.h"

#include "platform/Message.h"

CTestFileCheck::~CTestFileCheck()
{
    // Stopped first, or the join could wait out the time-out.
    m_stop.Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CTestFileCheck::Begin(const std::string& url, double timeoutSec, bool builtInServer,
                           platform::MessageTarget* hWnd)
{
    // Assigning to a std::thread that is still joinable ends the process.
    if (m_thread.joinable())
        m_thread.join();
    m_stop.Reset();
    m_thread = std::thread([this, url, timeoutSec, builtInServer, hWnd] {
        m_result = FetchTestFile(url, timeoutSec, builtInServer, m_stop);
        platform::PostMessage(hWnd, WM_TEST_FILE_CHECKED, 0, 0);
    });
}

const TestFileFetch& CTestFileCheck::Finish()
{
    // The thread has posted its message as its last act.
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}
