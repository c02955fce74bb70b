#pragma once

#include "check/CheckRun.h"
#include "check/Payload.h"
#include "check/ProbeEngine.h"
#include "platform/Message.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <functional>
#include <string>

namespace testsupport {

// A payload of our own for the probe tests: 4,892 bytes with NULs and high bytes in it.
inline std::string TestPayload()
{
    std::string p(4892, '\0');
    unsigned x = 12345;
    for (char& c : p) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>((x >> 16) & 0xFF);
    }
    return p;
}

inline void InstallTestPayload()
{
    const std::string p = TestPayload();
    SetTestPayload(p.data(), p.size());
}

// The real socket calls, each of which a test may replace; in force while it lives.
class SocketSeam : public platform::SocketApi
{
public:
    SocketSeam() : m_previous(platform::SetSocketsForTesting(this)) {}
    ~SocketSeam() override { platform::SetSocketsForTesting(m_previous); }
    SocketSeam(const SocketSeam&) = delete;
    SocketSeam& operator=(const SocketSeam&) = delete;

    std::function<bool(const std::string&, std::uint32_t&)> resolve;
    std::function<platform::SocketHandle()> create;
    std::function<bool(platform::SocketHandle, std::uint32_t, std::uint16_t)> connect;
    std::function<int(platform::SocketHandle, const char*, int)> send;
    std::function<int(platform::SocketHandle, long, long)> wait;
    std::function<int(platform::SocketHandle, char*, int)> recv;

    bool ResolveIPv4(const std::string& h, std::uint32_t& a) override
    {
        return resolve ? resolve(h, a) : SocketApi::ResolveIPv4(h, a);
    }
    platform::SocketHandle CreateStream() override
    {
        return create ? create() : SocketApi::CreateStream();
    }
    bool Connect(platform::SocketHandle s, std::uint32_t a, std::uint16_t p) override
    {
        return connect ? connect(s, a, p) : SocketApi::Connect(s, a, p);
    }
    // The probe's connect, bounded by the time-out, goes through `connect` as well.
    platform::ConnectOutcome ConnectWithin(platform::SocketHandle s, std::uint32_t a,
                                           std::uint16_t p, int ms) override
    {
        if (!connect)
            return SocketApi::ConnectWithin(s, a, p, ms);
        return connect(s, a, p) ? platform::ConnectOutcome::Connected
                                : platform::ConnectOutcome::Failed;
    }
    int Send(platform::SocketHandle s, const char* d, int n) override
    {
        return send ? send(s, d, n) : SocketApi::Send(s, d, n);
    }
    int WaitReadable(platform::SocketHandle s, long sec, long usec) override
    {
        return wait ? wait(s, sec, usec) : SocketApi::WaitReadable(s, sec, usec);
    }
    int Recv(platform::SocketHandle s, char* b, int n) override
    {
        return recv ? recv(s, b, n) : SocketApi::Recv(s, b, n);
    }

private:
    platform::SocketApi* m_previous;
};

// The probe engine's faults, each of which a test may set; in force while it lives.
class EngineSeam : public ProbeFaults
{
public:
    EngineSeam() : m_previous(SetProbeFaultsForTesting(this)) {}
    ~EngineSeam() { SetProbeFaultsForTesting(m_previous); }
    EngineSeam(const EngineSeam&) = delete;
    EngineSeam& operator=(const EngineSeam&) = delete;

private:
    ProbeFaults* m_previous;
};

// Drains the view-update messages of one probe (they are all posted before it returns).
inline int CountViewUpdates(platform::MessageQueue& queue)
{
    int n = 0;
    platform::Message m;
    while (queue.TryTake(m))
        n += m.msg == WM_VIEW_UPDATE ? 1 : 0;
    return n;
}

} // namespace testsupport
