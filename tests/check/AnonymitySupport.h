#pragma once

#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/Anonymity.h"
#include "check/AnonymityTokens.h"
#include "check/RunOptions.h"
#include "check/Tunnel.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>

namespace testsupport {

// Stands in for the built-in server: hands every request to the token table and answers
// the test file.
inline Exchange recordingOrigin(int, const std::string& request)
{
    if (request.empty())
        return Exchange{};
    AnonymityTable().Record(request);
    if (request.find("GET /Quorvantelix.zip") == std::string::npos)
        return Exchange{.answer = HttpAnswer("not found", "HTTP/1.0 404 Not Found")};
    return Exchange{.answer = HttpAnswer(TestPayload())};
}

class AnonymityProbeTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    ProcessStateGuard processState;
    // The settings and the options the probes and runs of the test go by.
    SettingsRecord settings;
    RunOptions options;
    // The lists a run probes; a run that a failed check left going ends before they go.
    ProxyLists lists;
    void TearDown() override { EndCheckRunsNow(); }

    void SetUp() override
    {
        InstallTestPayload();
        ApplyDefaultSettings(settings);
        settings.strTestFile = "Quorvantelix.zip";
        settings.dTimeout = 10.0;
        settings.dNgPercent = 50.0;
        settings.nRepeat = 2;
        settings.nMaxThreads = 5;
        settings.nServerMode = 1;
        settings.strHostAddr = "127.0.0.1";
        settings.nPort = server.port();
        options.anonymity = {true, {"127.0.0.1"}};
    }

    void run()
    {
        platform::MessageQueue queue;
        BeginCheckRun(lists, settings, options, &queue);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        platform::Message m;
        while (m.msg != WM_CHECK_END && std::chrono::steady_clock::now() < deadline)
            queue.Take(m, 1000);
        ASSERT_EQ(m.msg, WM_CHECK_END) << "the run did not end in time";
        ASSERT_TRUE(WaitForCheckRunsToReturn(10000));
    }

    // The sum of the times the log's OK lines show, in seconds.
    static double loggedTime(const std::string& log)
    {
        const std::regex ok("OK! \\( time: \\[([0-9]+\\.[0-9]{3})\\] sec \\)");
        double sum = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), ok);
             it != std::sregex_iterator(); ++it)
            sum += std::stod((*it)[1]);
        return sum;
    }

    ScriptedServer server{recordingOrigin};
};

} // namespace testsupport
