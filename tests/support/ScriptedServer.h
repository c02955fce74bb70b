#pragma once

#include "Net.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One turn of a dialogue before the request: read `read` bytes (0: up to a blank line),
// then send `reply`.
struct Turn
{
    std::size_t read = 0;
    std::string reply;
};

// What a ScriptedServer does with one connection.
struct Exchange
{
    bool refuse = false;        // close at once, reading nothing
    bool waitForRequest = true; // read until a blank line (or 2 s) before answering
    int delayMs = 0;            // before the first byte of the answer
    std::string answer;
    int chunkSize = 0;     // > 0: send the answer in pieces of this size...
    int chunkDelayMs = 0;  // ...with this pause between them
    bool keepOpen = false; // after the answer, hold the connection until the peer closes
    bool reset = false;    // after the answer, end the connection with a reset
    // Before the request: the turns of a tunnel's set-up, as a fake proxy speaks it.
    std::vector<Turn> dialogue{};
    // After the dialogue: carry bytes both ways between the peer and 127.0.0.1:relayPort
    // until one of them closes, in place of reading a request and answering it.
    int relayPort = 0;
};

// A loopback TCP server whose every connection follows a script: the fake proxy and the
// fake origin of the tests. Counts connections and how many were being answered at once. The script
// is asked twice per connection: first with an empty request (only `refuse`,
// `waitForRequest`, `dialogue` and `relayPort` count then), and again with the request as
// read. requests() holds each connection's bytes as read, the dialogue's first.
class ScriptedServer
{
public:
    using Script = std::function<Exchange(int connection, const std::string& request)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    int maxConcurrent() const { return m_maxConcurrent.load(); }
    std::vector<std::string> requests();

    // A port on 127.0.0.1 where nothing listens, kept for this process: no other caller of
    // unusedPort(), here or in another test process, gets it, and the system does not hand
    // it out for an outgoing connection or a bind to port 0.
    static int unusedPort();

private:
    void acceptLoop();
    void serve(net::Handle fd, int index);
    void relay(net::Handle fd, int port);

    Script m_script;
    net::Handle m_listenFd = net::kInvalid;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_maxConcurrent{0};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// Carries bytes both ways between two connections until one of them closes, `stop` is set
// or 30 s have passed; then ends the other's sending side too. Neither is closed.
void RelayBetween(net::Handle a, net::Handle b, const std::atomic<bool>& stop);

// An HTTP answer with a status line, the given extra header lines and the body.
std::string HttpAnswer(const std::string& body, const std::string& status = "HTTP/1.0 200 OK",
                       const std::string& eol = "\r\n");

} // namespace testsupport
