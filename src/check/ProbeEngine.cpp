#include "check/ProbeEngine.h"

#include "check/AnswerJudge.h"
#include "check/NetExchange.h"
#include "check/ProbeRequest.h"
#include "check/ProxyAccess.h"
#include "check/TlsProbe.h"
#include "check/Tunnel.h"
#include "platform/Socket.h"
#include "platform/Tick.h"
#include "proxylist/ProxyEntry.h"
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Step = ProbeFaults::Step;
using Clock = asio::steady_timer::clock_type;

std::atomic<ProbeFaults*> g_faults{nullptr};

// Names go to the system's resolver, which blocks: a few threads of their own keep it off
// the event loop.
constexpr int kResolverThreads = 4;
// The few calls that still block (the anonymity request of a run within the window's
// limits, at most its 10 at once) have threads of their own beside the loop.
constexpr int kBlockingThreads = 10;

// One probe on the loop. Every loop is run by one thread, and a probe stays on its loop
// from start to end, so its handlers run one at a time and its state needs no lock; a stop
// comes from another thread and only sets the cut and posts.
class LoopProbe : public std::enable_shared_from_this<LoopProbe>, public StopTarget
{
public:
    LoopProbe(asio::io_context& context, std::function<asio::thread_pool&()> resolvers,
              ProbeSink& sink, const std::string& host, int port, const std::string& url,
              const EntryForm* form, ProbeEngine::Done done, ExchangeStop& stop)
        : m_context(context), m_socket(context), m_deadline(context),
          m_resolvers(std::move(resolvers)), m_sink(sink), m_host(host), m_port(port), m_url(url),
          m_done(std::move(done)), m_stop(stop), m_timeout(UsableTimeout(g_dTimeout)),
          m_access(AccessOf(form)), m_protocol(tunnelProtocol(m_access.protocol, url))
    {
    }

    ~LoopProbe() override
    {
        if (m_entered)
            m_stop.Leave(this);
    }

    void Begin()
    {
        asio::post(m_context, [self = shared_from_this()] { self->start(); });
    }

    void CutNow() override
    {
        m_cut.store(true);
        if (auto self = weak_from_this().lock())
            asio::post(m_context, [self] { self->closeSocket(); });
    }

private:
    // An https test URL is reached as a browser reaches one through an HTTP proxy: by a
    // CONNECT tunnel, with the TLS session inside it.
    static ProxyProtocol tunnelProtocol(ProxyProtocol protocol, const std::string& url)
    {
        return protocol == ProxyProtocol::Http && url.rfind("https://", 0) == 0
                   ? ProxyProtocol::Connect
                   : protocol;
    }

    void start()
    {
        m_sink.Start();
        // A number is read at once; a name waits for the resolver away from the loop.
        if (m_host.find_first_not_of("0123456789.") == std::string::npos) {
            std::uint32_t addr = 0;
            const ProxyAddress found = ResolveProxyHost(platform::Sockets(), m_host, addr);
            resolved(found, addr);
            return;
        }
        asio::post(m_resolvers(), [self = shared_from_this()] {
            std::uint32_t addr = 0;
            const ProxyAddress found = ResolveProxyHost(platform::Sockets(), self->m_host, addr);
            asio::post(self->m_context, [self, found, addr] { self->resolved(found, addr); });
        });
    }

    void resolved(ProxyAddress found, std::uint32_t addr)
    {
        switch (found) {
        case ProxyAddress::Ok:
            break;
        case ProxyAddress::BadNumber:
            return finish(m_sink.Fail("Host name number format error or Firewall error.\r\n\r\n"));
        case ProxyAddress::Unresolved:
            return finish(m_sink.Fail("Host name error or Firewall error.\r\n\r\n"));
        }

        asio::error_code ec;
        if (const int error = m_faults && m_faults->open ? m_faults->open() : 0)
            ec = asio::error_code(error, asio::system_category());
        else
            m_socket.open(asio::ip::tcp::v4(), ec);
        if (ec) {
            // A machine out of descriptors says nothing about the proxy.
            if (platform::IsSocketShortageError(ec.value()) && m_sink.WithdrawsOnShortage())
                return finish(m_sink.Withdraw());
            return finish(m_sink.Fail("Socket creation error.\r\n\r\n"));
        }
        // Registered with its socket, so a stop never meets a socket that is not ours.
        m_entered = m_stop.Enter(this);
        if (!m_entered)
            m_cut.store(true);
        m_sink.Append(ConnectLine(m_host, m_port), false);
        if (m_cut.load())
            return finish(m_sink.Interrupted());

        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &addr, bytes.size()); // network order, as the bytes go
        const asio::ip::tcp::endpoint peer(asio::ip::address_v4(bytes),
                                           static_cast<std::uint16_t>(m_port & 0xFFFF));
        // The connect has the time-out as well, within the bound every connect has.
        m_connectStart = platform::GetTickCount();
        arm(Step::Connect, stepBound());
        if (m_faults && m_faults->connect && m_faults->connect()) {
            asio::post(m_context, [self = shared_from_this()] {
                self->connected(asio::error::connection_refused);
            });
            return;
        }
        if (const int error = m_faults && m_faults->connectError ? m_faults->connectError() : 0) {
            asio::post(m_context, [self = shared_from_this(), error] {
                self->connected(asio::error_code(error, asio::system_category()));
            });
            return;
        }
        pause(Step::Connect, [this, peer] {
            // Closed by a cut or the deadline meanwhile (a connect would open it again).
            if (!m_socket.is_open())
                return connected(asio::error::operation_aborted);
            m_socket.async_connect(peer,
                                   [self = shared_from_this()](const asio::error_code& error) {
                                       self->connected(error);
                                   });
        });
    }

    // Runs `then` on the loop after the pause a test asks for before a step, else at once.
    template <class Then> void pause(Step step, Then then)
    {
        const auto wait =
            m_faults && m_faults->delay ? m_faults->delay(step) : std::chrono::milliseconds(0);
        if (wait.count() <= 0 || !m_socket.is_open())
            return then();
        // Made only for a test's pause: a probe of the program never waits but on the network.
        if (!m_pause)
            m_pause.emplace(m_context);
        m_pause->expires_after(wait);
        // A cut or a deadline during the pause has closed the socket: the step then fails
        // as it would have on the network.
        m_pause->async_wait([self = shared_from_this(), then](const asio::error_code&) { then(); });
    }

    void connected(const asio::error_code& error)
    {
        disarm();
        if (m_cut.load())
            return finish(m_sink.Interrupted());
        if (error) {
            if (!m_timedOut && platform::IsSocketShortageError(error.value()) &&
                m_sink.WithdrawsOnShortage()) {
                closeSocket();
                return finish(m_sink.Withdraw());
            }
            // A proxy that never answered the connect ran into the time-out, and the log
            // says so.
            m_sink.Fail(m_timedOut ? "Time out.\r\n\r\n" : "Connect error.\r\n\r\n");
            closeSocket();
            if (static_cast<long long>(
                    platform::TickDiff(m_connectStart, platform::GetTickCount())) >
                static_cast<long long>(g_nGiveUpSec) * 1000)
                return finish(m_sink.GiveUp());
            return finish(0);
        }

        m_sink.Reached();
        // Through a tunnel, the test request goes to the test server itself.
        if (m_protocol != ProxyProtocol::Http) {
            if (!SplitProbeUrl(m_url, m_target))
                return finish(m_sink.Fail("Test URL error.\r\n\r\n"));
            m_tunnel = std::make_unique<TunnelHandshake>(m_protocol, m_target, m_access.login,
                                                         m_access.socks4Address);
            startClock(Step::Tunnel);
            return tunnelStep();
        }
        sendRequest();
    }

    // The tunnel's dialogue, in the order of the blocking one: what is due goes out, then
    // the proxy's answer is read for as long as the dialogue needs more.
    void tunnelStep()
    {
        m_out = m_tunnel->Outgoing();
        if (const std::string lines = m_tunnel->TakeLog(); !lines.empty())
            m_sink.Append(lines);
        if (m_tunnel->state() == TunnelHandshake::State::Failed)
            return finish(m_sink.Fail(m_tunnel->FailureLine()));
        if (m_out.empty())
            return tunnelRead();
        if (m_faults && m_faults->send && m_faults->send())
            return finish(m_sink.Fail("Send error.\r\n\r\n"));
        asio::async_write(m_socket, asio::buffer(m_out),
                          [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                              if (self->m_cut.load())
                                  return self->finish(self->m_sink.Interrupted());
                              if (error)
                                  return self->finish(
                                      self->m_sink.Fail(self->m_timedOut ? "Time out.\r\n\r\n"
                                                                         : "Send error.\r\n\r\n"));
                              self->tunnelRead();
                          });
    }

    void tunnelRead()
    {
        if (m_tunnel->state() == TunnelHandshake::State::Granted)
            return tunnelGranted();
        const std::size_t room = std::min(m_tunnel->Room(), kTunnelPiece);
        m_socket.async_read_some(
            asio::buffer(m_buffer.data(), room),
            [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                self->tunnelRead(error, n);
            });
    }

    void tunnelRead(const asio::error_code& error, std::size_t n)
    {
        switch (readOutcome(error)) {
        case Outcome::Cut:
            return finish(m_sink.Interrupted());
        case Outcome::TimedOut:
            return finish(m_sink.Fail("Time out.\r\n\r\n"));
        case Outcome::Error:
            return finish(m_sink.Fail("Socket error on receiving.\r\n\r\n"));
        case Outcome::Closed:
            m_tunnel->Closed();
            break;
        case Outcome::Bytes:
            m_tunnel->Take(m_buffer.data(), n);
            if (m_tunnel->Answered() && !m_toldAnswered) {
                m_toldAnswered = true;
                m_sink.Answered();
            }
            break;
        }
        tunnelStep();
    }

    void tunnelGranted()
    {
        disarm();
        m_answer = m_tunnel->Leftover();
        m_sink.Append(TunnelEstablishedLine(elapsedMs()));
        m_tunnel.reset();
        if (m_target.tls)
            return startTls();
        sendRequest();
    }

    // The TLS session with the test server inside the tunnel, with the time-out as its
    // deadline; the server's first bytes may have come with the tunnel's answer.
    void startTls()
    {
        m_tls = TlsSession::Client(TlsOptionsFor(m_target.host, g_nServerMode != 0));
        m_sink.Append(TlsStartLine(m_target.host));
        m_tlsBuffer.resize(16 * 1024 + 512);
        startClock(Step::Tls);
        const std::string early = std::exchange(m_answer, {});
        if (!early.empty())
            m_tls->PutIncoming(early.data(), early.size());
        tlsStep();
    }

    void tlsStep()
    {
        m_out = m_tls->TakeOutgoing();
        switch (m_tls->state()) {
        case TlsSession::State::Open:
            // The last flight of the handshake goes out with the request.
            m_tlsPending = std::move(m_out);
            return tlsOpen();
        case TlsSession::State::Failed:
        case TlsSession::State::Closed:
            return finish(m_sink.Fail(TlsErrorLine(m_tls->FailureReason())));
        case TlsSession::State::Handshaking:
            break;
        }
        if (m_out.empty())
            return tlsRead();
        if (m_faults && m_faults->send && m_faults->send())
            return finish(m_sink.Fail("Send error.\r\n\r\n"));
        asio::async_write(
            m_socket, asio::buffer(m_out),
            [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                if (self->m_cut.load())
                    return self->finish(self->m_sink.Interrupted());
                if (error)
                    return self->finish(self->m_sink.Fail(TlsErrorLine(
                        self->m_timedOut ? "the handshake did not end within the time-out"
                                         : "the connection failed during the handshake")));
                self->tlsRead();
            });
    }

    void tlsRead()
    {
        m_socket.async_read_some(
            asio::buffer(m_tlsBuffer),
            [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                self->tlsRead(error, n);
            });
    }

    void tlsRead(const asio::error_code& error, std::size_t n)
    {
        switch (readOutcome(error)) {
        case Outcome::Cut:
            return finish(m_sink.Interrupted());
        case Outcome::TimedOut:
            return finish(
                m_sink.Fail(TlsErrorLine("the handshake did not end within the time-out")));
        case Outcome::Error:
            return finish(m_sink.Fail(TlsErrorLine("the connection failed during the handshake")));
        case Outcome::Closed:
            m_tls->PeerGone();
            break;
        case Outcome::Bytes:
            m_tls->PutIncoming(m_tlsBuffer.data(), n);
            break;
        }
        tlsStep();
    }

    void tlsOpen()
    {
        const std::uint32_t ms = elapsedMs();
        disarm();
        // A certificate other than the one expected means someone on the way holds the
        // session's keys: nothing is sent through it.
        if (!m_tls->PeerTrusted()) {
            m_sink.Append(TlsRefusedLine(m_tls->DistrustReason()));
            return finish(m_sink.Fail(TlsInterceptedLine(m_tls->PeerCertificate())));
        }
        m_sink.Append(TlsEstablishedLine(ms, m_tls->PeerCertificate()));
        sendRequest();
    }

    void sendRequest()
    {
        const ProbeRequest request = MakeProbeRequest(m_url, m_protocol, m_target, m_access.login);
        m_sink.Append("Sending request [" + request.line + "]\r\n");
        if (sentLogin())
            m_sink.Append("Proxy authentication [user " + ShownUser(m_access.login.user) + "]\r\n");
        if (m_tls) {
            m_tls->Write(request.text);
            m_out = std::exchange(m_tlsPending, {}) + m_tls->TakeOutgoing();
        } else {
            m_out = request.text;
        }
        // A request this small goes into the socket's buffer at once; the deadline only
        // keeps a proxy that reads nothing from holding the probe.
        m_clock = platform::GetTickCount();
        arm(Step::Send, stepBound());
        pause(Step::Send, [this] {
            if (!m_socket.is_open())
                return sent(asio::error::operation_aborted);
            if (m_faults && m_faults->send && m_faults->send())
                return sent(asio::error::broken_pipe);
            asio::async_write(m_socket, asio::buffer(m_out),
                              [self = shared_from_this()](const asio::error_code& error,
                                                          std::size_t) { self->sent(error); });
        });
    }

    void sent(const asio::error_code& error)
    {
        disarm();
        if (m_cut.load())
            return finish(m_sink.Interrupted());
        if (error)
            return finish(m_sink.Fail("Send error.\r\n\r\n"));
        m_sink.Append("Send completed.\r\n");

        // The clock of the time-out and of the measured time starts here.
        startClock(Step::Answer);
        m_sink.Append("Waiting for response.\r\n");
        if (m_answer.size() > kAnswerBufferSize)
            m_answer.resize(kAnswerBufferSize);
        if (m_answer.size() >= kAnswerBufferSize || AnswerDecided(m_answer, sentLogin()))
            return judged();
        if (!(m_timeout > 0.0))
            return finish(m_sink.Fail("Time out.\r\n\r\n"));
        readAnswer();
    }

    // The answer is read into the probe's own piece and appended to what it holds, so a
    // probe that waits holds no room for an answer it may never get, and none is cleared.
    void readAnswer()
    {
        if (m_tls)
            return readSealedAnswer();
        const std::size_t room = std::min(kAnswerBufferSize - m_answer.size(), m_buffer.size());
        m_socket.async_read_some(
            asio::buffer(m_buffer.data(), room),
            [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                self->answerRead(error, n);
            });
    }

    void answerRead(const asio::error_code& error, std::size_t n)
    {
        m_answer.append(m_buffer.data(), n);
        switch (readOutcome(error)) {
        case Outcome::Cut:
            return finish(m_sink.Interrupted());
        case Outcome::TimedOut:
            return finish(m_sink.Fail("Time out.\r\n\r\n"));
        case Outcome::Error:
            return finish(m_sink.Fail("Socket error on receiving.\r\n\r\n"));
        case Outcome::Closed:
            return judged();
        case Outcome::Bytes:
            break;
        }
        if (m_answer.size() >= kAnswerBufferSize || AnswerDecided(m_answer, sentLogin()))
            return judged();
        readAnswer();
    }

    // The answer inside the TLS session: records are read as they come and opened, and the
    // plaintext is judged as a plain answer is.
    void readSealedAnswer()
    {
        m_socket.async_read_some(
            asio::buffer(m_tlsBuffer),
            [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                self->sealedAnswerRead(error, n);
            });
    }

    void sealedAnswerRead(const asio::error_code& error, std::size_t n)
    {
        switch (readOutcome(error)) {
        case Outcome::Cut:
            return finish(m_sink.Interrupted());
        case Outcome::TimedOut:
            return finish(m_sink.Fail("Time out.\r\n\r\n"));
        case Outcome::Error:
            return finish(m_sink.Fail("Socket error on receiving.\r\n\r\n"));
        case Outcome::Closed:
            m_tls->PeerGone();
            break;
        case Outcome::Bytes:
            m_tls->PutIncoming(m_tlsBuffer.data(), n);
            break;
        }
        m_answer += m_tls->TakeReceived();
        if (m_answer.size() > kAnswerBufferSize)
            m_answer.resize(kAnswerBufferSize);
        if (m_tls->state() == TlsSession::State::Failed)
            return finish(m_sink.Fail(TlsErrorLine(m_tls->FailureReason())));
        if (m_tls->state() == TlsSession::State::Closed || m_answer.size() >= kAnswerBufferSize ||
            AnswerDecided(m_answer, sentLogin()))
            return judged();
        readSealedAnswer();
    }

    void judged()
    {
        const std::uint32_t ms = elapsedMs();
        disarm();
        closeSocket();
        finish(RecordAnswer(m_sink, m_answer, ms, sentLogin()));
    }

    // Whether the request itself carried the proxy's credentials (a tunnel's set-up carries
    // them otherwise).
    bool sentLogin() const { return m_protocol == ProxyProtocol::Http && m_access.login.Present(); }

    enum class Outcome { Bytes, Closed, TimedOut, Error, Cut };
    // What a read that has completed means for the probe.
    Outcome readOutcome(const asio::error_code& error)
    {
        if (m_cut.load())
            return Outcome::Cut;
        if (m_timedOut)
            return Outcome::TimedOut;
        const bool ended = !error || error == asio::error::eof;
        if (!ended || (m_faults && m_faults->recv && m_faults->recv()))
            return Outcome::Error;
        // Bytes, or the end, seen only after the time-out are no answer in time.
        if (late())
            return Outcome::TimedOut;
        return error ? Outcome::Closed : Outcome::Bytes;
    }

    // The clock and the deadline of a step: the time-out from now.
    void startClock(Step step)
    {
        m_clock = platform::GetTickCount();
        const double ms = m_timeout * 1000.0;
        arm(step, std::chrono::milliseconds(ms > 0.0 ? static_cast<long long>(ms) : 0));
    }

    std::uint32_t elapsedMs() const
    {
        return platform::TickDiff(m_clock, platform::GetTickCount());
    }
    // The connect's and the send's deadline: the time-out within the bound every connect
    // has, and never none (the blocking send had no time-out of its own).
    std::chrono::milliseconds stepBound() const
    {
        const double ms = m_timeout * 1000.0;
        return std::chrono::milliseconds(ms >= platform::kConnectTimeoutMs
                                             ? platform::kConnectTimeoutMs
                                             : std::max(1, static_cast<int>(ms > 0.0 ? ms : 0.0)));
    }

    bool late() const { return elapsedMs() / 1000.0 > m_timeout; }

    // Each step has its deadline, but a probe keeps one wait on the loop's timers: a later
    // deadline (the next step's, which is the common case) only moves the time the pending
    // wait looks again at, and an earlier one (a test's) replaces it.
    void arm(Step of, std::chrono::milliseconds after)
    {
        if (m_faults && m_faults->deadline)
            after = m_faults->deadline(of, after);
        m_timedOut = false;
        if (after.count() <= 0) {
            // A deadline that has passed already ends the step before any of its I/O, so
            // no answer, however quick, comes in time.
            m_armed = false;
            m_timedOut = true;
            closeSocket();
            return;
        }
        m_armed = true;
        m_due = Clock::now() + after;
        if (!m_waiting || m_due < m_waitingFor)
            waitUntil(m_due);
    }

    void waitUntil(Clock::time_point at)
    {
        m_waiting = true;
        m_waitingFor = at;
        const unsigned wait = ++m_wait;
        // A wait still pending ends as cancelled, and its handler sees it was replaced.
        m_deadline.expires_at(at);
        m_deadline.async_wait([self = shared_from_this(), wait](const asio::error_code& error) {
            self->deadlineWaited(wait, error);
        });
    }

    void deadlineWaited(unsigned wait, const asio::error_code& error)
    {
        if (wait != m_wait)
            return;
        m_waiting = false;
        if (error || !m_armed)
            return;
        if (Clock::now() < m_due)
            return waitUntil(m_due);
        // Whatever the probe waits for ends now, and says it timed out.
        m_armed = false;
        m_timedOut = true;
        closeSocket();
    }

    // Between steps no deadline holds; the pending wait, if any, finds nothing to end.
    void disarm()
    {
        m_armed = false;
        if (m_pause)
            m_pause->cancel();
    }

    // Closing alone ends the connection and every operation pending on it; a shutdown
    // before it sent the same end of the connection, in a call of its own.
    void closeSocket()
    {
        if (m_pause)
            m_pause->cancel();
        if (!m_socket.is_open())
            return;
        asio::error_code ignored;
        m_socket.close(ignored);
    }

    void finish(int result)
    {
        if (m_entered) {
            m_stop.Leave(this);
            m_entered = false;
        }
        disarm();
        // The pending wait lets go of the probe now, not at its deadline.
        if (m_waiting)
            m_deadline.cancel();
        closeSocket();
        ProbeEngine::Done done = std::move(m_done);
        if (done)
            done(result);
    }

    static constexpr std::size_t kTunnelPiece = 1024;

    asio::io_context& m_context;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_deadline;
    std::optional<asio::steady_timer> m_pause;
    std::function<asio::thread_pool&()> m_resolvers;
    ProbeFaults* const m_faults = g_faults.load();
    ProbeSink& m_sink;
    const std::string m_host;
    const int m_port;
    const std::string m_url;
    ProbeEngine::Done m_done;
    ExchangeStop& m_stop;
    const double m_timeout;
    const ProxyAccess m_access;
    const ProxyProtocol m_protocol;

    std::atomic<bool> m_cut{false};
    bool m_entered = false;
    bool m_timedOut = false;
    bool m_toldAnswered = false; // the tunnel's answer, once
    bool m_armed = false;        // a step's deadline holds
    bool m_waiting = false;      // a wait on m_deadline is pending
    unsigned m_wait = 0;         // the number of the latest wait
    Clock::time_point m_due{}, m_waitingFor{};
    std::uint32_t m_connectStart = 0;
    std::uint32_t m_clock = 0;
    TunnelTarget m_target;
    std::unique_ptr<TunnelHandshake> m_tunnel;
    std::unique_ptr<TlsSession> m_tls;
    std::string m_tlsPending;
    std::vector<char> m_tlsBuffer;
    std::string m_out;
    std::string m_answer;
    // What one read takes: a tunnel's answer, or a piece of the proxy's answer (the test file
    // whole, as a rule, with its header).
    std::array<char, 4096> m_buffer;
};

int defaultThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores / 2), 1, 4);
}

// One event loop and the thread that runs it. A loop of its own per thread (rather than
// several threads on one loop) keeps a probe's handlers on one thread without a strand,
// and what a handler posts for its own loop is queued there without a lock or a wake-up.
struct Loop
{
    // One thread runs it: the loop may leave out what several threads would need.
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
    std::thread thread;
};

// The loop the calling thread runs, if it is one of an engine's.
thread_local Loop* t_loop = nullptr;

} // namespace

struct ProbeEngine::Impl
{
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<std::size_t> next{0};

    // A call from one of the engine's own threads stays on its loop: a run's slot then
    // keeps to one thread from entry to entry. Others are spread over the loops in turn.
    Loop& pick()
    {
        if (t_loop) {
            for (const std::unique_ptr<Loop>& loop : loops)
                if (loop.get() == t_loop)
                    return *t_loop;
        }
        return *loops[next.fetch_add(1, std::memory_order_relaxed) % loops.size()];
    }

    // Made on first use: most runs resolve no name and block on nothing.
    asio::thread_pool& Resolvers() { return pool(resolversOnce, resolvers, kResolverThreads); }
    asio::thread_pool& Blocking() { return pool(blockingOnce, blocking, kBlockingThreads); }
    static asio::thread_pool& pool(std::once_flag& once, std::optional<asio::thread_pool>& p,
                                   int threads)
    {
        std::call_once(once, [&] { p.emplace(static_cast<std::size_t>(threads)); });
        return *p;
    }
    std::once_flag resolversOnce, blockingOnce;
    std::optional<asio::thread_pool> resolvers, blocking;
};

ProbeEngine::ProbeEngine(int threads) : m(std::make_unique<Impl>())
{
    const int count = threads > 0 ? threads : defaultThreads();
    for (int i = 0; i < count; ++i) {
        m->loops.push_back(std::make_unique<Loop>());
        // A loop's descriptors (epoll, its wake-up, its timer) are taken now, while the
        // engine is made, and not by the first probe of a run that may find none left.
        asio::steady_timer{m->loops.back()->context};
    }
    for (const std::unique_ptr<Loop>& loop : m->loops) {
        Loop* const l = loop.get();
        l->thread = std::thread([l] {
            t_loop = l;
            l->context.run();
        });
    }
}

ProbeEngine::~ProbeEngine()
{
    // Every probe has ended, so no pool is being made now.
    if (m->resolvers)
        m->resolvers->join();
    if (m->blocking)
        m->blocking->join();
    for (const std::unique_ptr<Loop>& loop : m->loops) {
        loop->work.reset();
        // What is left are timers nobody waits for any more.
        loop->context.stop();
    }
    for (const std::unique_ptr<Loop>& loop : m->loops)
        loop->thread.join();
}

void ProbeEngine::Probe(ProbeSink& sink, const std::string& host, int port, const std::string& url,
                        const EntryForm* form, Done done, ExchangeStop& stop)
{
    auto probe = std::make_shared<LoopProbe>(
        m->pick().context, [this]() -> asio::thread_pool& { return m->Resolvers(); }, sink, host,
        port, url, form, std::move(done), stop);
    probe->Begin();
}

void ProbeEngine::Post(std::function<void()> task)
{
    asio::post(m->pick().context, std::move(task));
}

void ProbeEngine::After(std::chrono::milliseconds delay, std::function<void()> task)
{
    auto timer = std::make_unique<asio::steady_timer>(m->pick().context, delay);
    asio::steady_timer& wait = *timer;
    wait.async_wait(
        [timer = std::move(timer), task = std::move(task)](const asio::error_code& error) {
            if (!error)
                task();
        });
}

void ProbeEngine::Blocking(std::function<void()> task, std::function<void()> then)
{
    // `then` goes back to the loop that asked.
    asio::io_context& back = m->pick().context;
    asio::post(m->Blocking(), [&back, task = std::move(task), then = std::move(then)]() mutable {
        task();
        asio::post(back, std::move(then));
    });
}

ProbeFaults* SetProbeFaultsForTesting(ProbeFaults* faults) { return g_faults.exchange(faults); }

ProbeEngine& ProbeEngine::Shared()
{
    // Kept to the end of the process: a probe may still be under way at exit.
    static ProbeEngine* const engine = new ProbeEngine();
    return *engine;
}

int ProbeEngine::Threads() const { return static_cast<int>(m->loops.size()); }
