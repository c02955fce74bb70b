#pragma once

#include "check/ProbeCore.h"
#include "check/ProbeEntry.h"
#include "platform/NamedMutex.h"
#include "proxylist/ProxyList.h"

#include <string>

namespace platform {
class MessageTarget;
}

// What one probe writes into its entry. Every change happens under the result lock, with
// the notification after it where one is due; no blocking call is made under the lock.
class ProbeRecord : public ProbeSink
{
public:
    // `settings` must outlive the record: the verdict is judged by its thresholds.
    ProbeRecord(CProxyList& list, const SettingsRecord& settings, platform::MessageTarget* hWnd,
                int nList, int nIndex)
        : m_list(list), m_settings(settings), m_hWnd(hWnd), m_nList(nList), m_nIndex(nIndex),
          m_result(kResultLockName)
    {
    }

    void Start() override
    {
        platform::NamedLock lock(m_result);
        m_list.m_nTry[m_nIndex] += 1;
        m_list.m_nStatus[m_nIndex] = STATUS_CHECKING;
        notify();
    }

    void Append(const std::string& lines, bool notifyView) override
    {
        platform::NamedLock lock(m_result);
        m_list.m_strLog[m_nIndex] += lines;
        if (notifyView)
            notify();
    }

    // The failure line, the verdict and the notice; returns the probe's result.
    int Fail(const std::string& line) override
    {
        platform::NamedLock lock(m_result);
        m_list.m_strLog[m_nIndex] += line;
        m_list.UpdateVerdict(m_nIndex, m_settings);
        notify();
        return 0;
    }

    // The probe was cut short from outside: it says so, and its try is not counted.
    int Interrupted() override
    {
        platform::NamedLock lock(m_result);
        m_list.m_strLog[m_nIndex] += "Interrupted.\r\n\r\n";
        m_list.m_nTry[m_nIndex] -= 1;
        m_list.UpdateVerdict(m_nIndex, m_settings);
        notify();
        return 0;
    }

    int GiveUp() override
    {
        platform::NamedLock lock(m_result);
        m_list.m_strLog[m_nIndex] += "Check end.\r\n\r\n";
        m_list.m_bGivenUp[m_nIndex] = true;
        return -1;
    }

    int Succeed(std::uint32_t ms) override
    {
        const std::string timeText = SuccessLine(ms);
        platform::NamedLock lock(m_result);
        m_list.m_dTotalTime[m_nIndex] += ms / 1000.0;
        m_list.m_strLog[m_nIndex] += timeText;
        m_list.m_nSuccess[m_nIndex] += 1;
        m_list.UpdateVerdict(m_nIndex, m_settings);
        notify();
        return 1;
    }

private:
    void notify() { PostViewUpdate(m_hWnd, m_nList, m_nIndex); }

    CProxyList& m_list;
    const SettingsRecord& m_settings;
    platform::MessageTarget* m_hWnd;
    int m_nList, m_nIndex;
    platform::NamedMutex m_result;
};
