#pragma once

#include "DocFixture.h"
#include "EventLoop.h"
#include "ScriptedServer.h"
#include "check/CheckRun.h"

namespace testsupport {

// The whole chain as a user runs it: start-up in server mode, a check run, the proxies
// fetching the test file from the built-in server.
class ChainTest : public DocFixture
{
protected:
    void startInServerMode(const std::vector<int>& proxyPorts)
    {
        std::string list;
        for (int p : proxyPorts)
            list += "127.0.0.1:" + std::to_string(p) + "\r\n";
        WriteFileBytes(dir.file("proxies.txt"), list);
        SettingsRecord served;
        ApplyDefaultSettings(served);
        serverPort = ScriptedServer::unusedPort();
        served.nServerMode = 1;
        served.nPort = serverPort;
        served.strHostAddr = "127.0.0.1";
        served.nRepeat = 2;
        writeSettings({{dir.file("proxies.txt"), false}}, served);
        startDocument();
        ASSERT_TRUE(boxes.boxes.empty());
        ASSERT_NE(doc->ListenSocket(), nullptr);
    }

    // Starts a run as the start command does and serves until its end has been handled.
    void runCheck()
    {
        // The run's messages are taken on this thread between turns of the server's loop,
        // as the window's message loop would deliver them.
        bool ended = false;
        platform::MessageQueue target;
        auto handlePosted = [&] {
            platform::Message m;
            while (target.TryTake(m)) {
                if (m.msg == WM_CHECK_END) {
                    doc->EndCheck();
                    ended = true;
                }
            }
            return ended;
        };
        doc->BeginCheck(&target);
        EXPECT_FALSE(doc->IsIdle());
        ASSERT_TRUE(SpinUntil(handlePosted, 120));
        // The (0, 0) update that follows the end.
        ASSERT_TRUE(WaitForCheckRunsToReturn(30000));
        handlePosted();
        EXPECT_TRUE(doc->IsIdle());
    }

    void TearDown() override
    {
        doc.reset();
        notify::Notifiers().ProcessEvents(0);
    }

    int serverPort = 0;
};

} // namespace testsupport
