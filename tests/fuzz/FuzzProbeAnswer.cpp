// The probe fed arbitrary answers, in arbitrary pieces, by a fake proxy behind the socket
// calls. A well-formed answer with the payload must pass, and only when nothing follows it.
#include "FuzzSupport.h"
#include "check/Payload.h"
#include "check/ProbeEntry.h"
#include "platform/Message.h"
#include "platform/Socket.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

class FakeProxy : public platform::SocketApi
{
public:
    std::string answer;
    size_t piece = 1;
    size_t offset = 0;
    int mode = 0; // 0 normal, 1 refused connect, 2 send error, 3 wait error

    platform::SocketHandle CreateStream() override { return 7; }
    bool Connect(platform::SocketHandle, std::uint32_t, std::uint16_t) override
    {
        return mode != 1;
    }
    int Send(platform::SocketHandle, const char*, int len) override { return mode == 2 ? -1 : len; }
    int WaitReadable(platform::SocketHandle, long, long) override { return mode == 3 ? -1 : 1; }
    int Recv(platform::SocketHandle, char* buf, int len) override
    {
        const size_t n = std::min({piece, answer.size() - offset, static_cast<size_t>(len)});
        std::copy_n(answer.data() + offset, n, buf);
        offset += n;
        return static_cast<int>(n);
    }
    void ShutdownBoth(platform::SocketHandle) override {}
    void Close(platform::SocketHandle) override {}
};

const std::string& payload()
{
    static const std::string p = [] {
        std::string s(3000, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((i * 131) ^ (i >> 3));
        return s;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static FakeProxy fake;
    static bool installed = [] {
        platform::SetSocketsForTesting(&fake);
        SetTestPayload(payload().data(), payload().size());
        return true;
    }();
    (void)installed;
    g_dTimeout = 10.0;
    g_dNgPercent = 50.0;
    g_dSlowSec = 5.0;
    g_nGiveUpSec = 50;

    const bool wellFormed = data[0] & 0x80;
    fake.mode = wellFormed ? 0 : (data[0] >> 4) & 3;
    fake.piece = 1 + data[1] * 41;
    fake.offset = 0;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    fake.answer = wellFormed ? "HTTP/1.0 200 OK\r\n\r\n" + payload() + rest : rest;

    CProxyList list;
    list.Clear();
    list.Insert("127.0.0.1", 8080, 0);
    platform::MessageQueue queue;
    const int result = CheckProxy(list, "http://127.0.0.1:1/Quorvantelix.zip", &queue, 0, 0);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(list.m_nTry[0] == 1 && list.m_nSuccess[0] == result);
    FUZZ_CHECK(list.m_strLog[0].ends_with("\r\n\r\n"));
    FUZZ_CHECK(list.m_nStatus[0] == (result ? STATUS_OK : STATUS_NG));
    if (wellFormed)
        FUZZ_CHECK(result == (rest.empty() ? 1 : 0));
    if (result == 1)
        FUZZ_CHECK(list.m_strLog[0].ends_with(" sec )\r\n\r\n"));
    platform::Message m;
    int posted = 0;
    while (queue.TryTake(m))
        ++posted;
    FUZZ_CHECK(posted >= 2 && posted <= 6);
    return 0;
}
