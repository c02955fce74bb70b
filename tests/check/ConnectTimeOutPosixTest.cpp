#include "ProbeSupport.h"
#include "UnansweredPort.h"
#include "check/PoolRun.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const std::string kUrl = "http://127.0.0.1:62111/Quorvantelix.zip";

// A proxy that never answers the connect is NG after the time-out, not after the system's
// connect time, in the window's probe and in the checker's pool alike; the log says why.
TEST(ConnectTimeOut, TheTimeOutBoundsTheConnect)
{
    InstallTestPayload();
    SettingsRecord settings;
    ApplyDefaultSettings(settings);
    settings.dTimeout = 1.0;
    settings.nGiveUpSec = 50;
    UnansweredPort silent;
    const std::string connecting = "Connecting to 127.0.0.1:" + std::to_string(silent.port());

    CProxyList list;
    list.Insert("127.0.0.1", silent.port(), 0);
    platform::MessageQueue queue;
    EXPECT_EQ(CheckProxy(list, settings, {}, kUrl, &queue, 0, 0), 0);
    EXPECT_EQ(list.m_strLog[0], connecting + "\r\nTime out.\r\n\r\n");
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);

    std::vector<RunEntry> entries(3);
    for (RunEntry& e : entries) {
        e.host = "127.0.0.1";
        e.port = silent.port();
    }
    settings.nRepeat = 1;
    PoolRun(entries, 3, settings, kUrl).Run();
    for (const RunEntry& e : entries) {
        EXPECT_EQ(e.log, connecting + "\r\nTime out.\r\n\r\n");
        EXPECT_EQ(e.status, STATUS_NG);
        EXPECT_EQ(e.tries, 1);
    }
}

} // namespace
