#include "check/ProbeEngine.h"

#include "check/AnswerJudge.h"
#include "check/HandshakeGate.h"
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
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Step = ProbeFaults::Step;

std::atomic<ProbeFaults*> g_faults{nullptr};

// Names go to the system's resolver, which blocks: a few threads of their own keep it off
// the event loop.
constexpr int kResolverThreads = 4;
// The few calls that still block (the anonymity request of a run within the window's
// limits, at most its 10 at once) have threads of their own beside the loop.
constexpr int kBlockingThreads = 10;
// How many probes may start one inside the other's end on one thread before the next is
// posted instead: a list of names that fail at once would otherwise grow the stack.
constexpr int kNestedStartsMax = 8;
thread_local int t_nestedStarts = 0;

class LoopProbe;
struct Loop;

// The deadlines of every probe of one of the engine's loops, on one timer. A probe sets a deadline
// and takes it back at each step; with a timer of its own each taking back was a cancelled wait, a
// completion through the loop of its own, and under Wine a trip through the Wine server, as many as
// the steps themselves. Here setting and taking back are a lock and a map, and the one timer waits
// for the earliest deadline; its waits come back early only when that deadline was taken back, and
// then wait for the next.
class Deadlines
{
public:
    using Clock = std::chrono::steady_clock;

    // A probe's place in the map, touched only under the lock.
    struct Handle
    {
        std::multimap<Clock::time_point, LoopProbe*>::iterator at;
        unsigned step = 0;
        bool set = false;
    };

    // The timer goes before the engine's loop does; the map stays for the probes that the
    // loop's end destroys after it.
    void Open(asio::io_context& context) { m_timer.emplace(context); }
    void Close()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_timer.reset();
    }

    // The probe's deadline, in place of the one it had; `step` comes back with Passed.
    void Set(LoopProbe& probe, Handle& handle, Clock::time_point when, unsigned step)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (handle.set)
            m_waiting.erase(handle.at);
        handle.at = m_waiting.emplace(when, &probe);
        handle.step = step;
        handle.set = true;
        if (when < m_armedFor)
            wait(when);
    }

    void Clear(Handle& handle)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (handle.set)
            m_waiting.erase(handle.at);
        handle.set = false;
    }

private:
    // Under the lock.
    void wait(Clock::time_point until)
    {
        if (!m_timer)
            return;
        m_armedFor = until;
        const unsigned wait = ++m_wait;
        // A wait still pending comes back cancelled and finds itself superseded.
        m_timer->expires_at(until);
        m_timer->async_wait([this, wait](const asio::error_code&) { passed(wait); });
    }

    void passed(unsigned wait);

    std::mutex m_mutex;
    std::multimap<Clock::time_point, LoopProbe*> m_waiting;
    std::optional<asio::steady_timer> m_timer;
    Clock::time_point m_armedFor = Clock::time_point::max();
    unsigned m_wait = 0;
};

// One event loop of the engine and the thread that runs it, with the deadlines of its
// probes. A loop of its own per thread (rather than several threads on one loop) keeps a
// probe's handlers on one thread without a strand, and what a handler posts for its own
// loop is queued there without a lock or a wake-up.
struct Loop
{
    // Before the loop: a probe that the loop's end destroys takes its deadline back.
    Deadlines deadlines;
    // One thread runs it: the loop may leave out what several threads would need.
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
    std::thread thread;
    // The TLS handshakes of this loop's probes under way at once: enough to keep the loop
    // busy while the others' records are on the way (through the proxy, the server's
    // workers and back), few enough that each ends soon after it began. A run's slot keeps
    // to its loop, so each loop holds its own. Measured on 5,000 tunnels at 500 at once over
    // 4 loops: 8 each beat 64 shared by all in every round (2.6 to 3.0 s against 2.9 to
    // 3.2 s); 4 to 12 each were within the noise of one another.
    HandshakeGate gate{8};
};

// The loop the calling thread runs, if it is one of an engine's.
thread_local Loop* t_loop = nullptr;

// One probe on the loop. Every loop is run by one thread, and a probe stays on its loop
// from start to end, so its handlers run one at a time and its state needs no lock; a stop
// comes from another thread and only sets the cut and posts.
class LoopProbe : public std::enable_shared_from_this<LoopProbe>, public StopTarget
{
public:
    LoopProbe(Loop& loop, std::function<asio::thread_pool&()> resolvers, ProbeSink& sink,
              const std::string& host, int port, const std::string& url, const ProxyAccess& access,
              const SettingsRecord& settings, ProbeEngine::Done done, ExchangeStop& stop)
        : m_loop(loop), m_context(loop.context), m_socket(loop.context),
          m_deadlines(loop.deadlines), m_pause(loop.context), m_resolvers(std::move(resolvers)),
          m_gate(loop.gate), m_sink(sink), m_host(host), m_port(port), m_url(url),
          m_done(std::move(done)), m_stop(stop), m_timeout(UsableTimeout(settings.dTimeout)),
          m_giveUpSec(settings.nGiveUpSec), m_builtInServer(settings.UsesBuiltInServer()),
          m_access(access), m_protocol(tunnelProtocol(m_access.protocol, url))
    {
    }

    ~LoopProbe() override
    {
        m_deadlines.Clear(m_deadlineHandle);
        if (m_entered)
            m_stop.Leave(this);
        leaveGate();
    }

    void Begin()
    {
        // Asked on the probe's own loop (most often at the end of the slot's last probe)
        // the probe starts in this same turn of the loop; a post would cost another
        // completion, a trip through the Wine server under Wine.
        if (t_loop != &m_loop || t_nestedStarts >= kNestedStartsMax)
            return asio::post(m_context, [self = shared_from_this()] { self->start(); });
        const std::shared_ptr<LoopProbe> self = shared_from_this();
        ++t_nestedStarts;
        start();
        --t_nestedStarts;
    }

    // The deadline set for `step` has passed; called on the probe's loop, whose timer it is.
    void DeadlinePassed(unsigned step)
    {
        if (step != m_step)
            return;
        // Whatever the probe waits for ends now, and says it timed out.
        m_timedOut = true;
        closeSocket();
    }

    Deadlines::Handle& DeadlineHandle() { return m_deadlineHandle; }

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
        m_pausing = true;
        m_pause.expires_after(wait);
        // A cut or a deadline during the pause has closed the socket: the step then fails
        // as it would have on the network.
        m_pause.async_wait([self = shared_from_this(), then](const asio::error_code&) { then(); });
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
                static_cast<long long>(m_giveUpSec) * 1000)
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
        const Outcome outcome = readOutcome(error);
        if (endedBy(outcome, Step::Tunnel))
            return;
        if (outcome == Outcome::Closed) {
            m_tunnel->Closed();
        } else {
            m_tunnel->Take(m_buffer.data(), n);
            if (m_tunnel->Answered() && !m_toldAnswered) {
                m_toldAnswered = true;
                m_sink.Answered();
            }
        }
        tunnelStep();
    }

    void tunnelGranted()
    {
        disarm();
        m_answer = m_tunnel->Leftover();
        m_sink.Append(TunnelEstablishedLine(elapsedMs()));
        m_tunnel.reset();
        if (m_target.tls) {
            // On the probe's loop once let in, always by a post: a place given up lets the next
            // one in from within the leaving probe's own turn on the same loop, and a run cut
            // with many waiting would otherwise nest one start inside the other.
            m_gate.Enter([self = shared_from_this()] {
                asio::post(self->m_context, [self] {
                    self->m_inGate = true;
                    if (self->m_cut.load())
                        return self->finish(self->m_sink.Interrupted());
                    self->startTls();
                });
            });
            return;
        }
        sendRequest();
    }

    void leaveGate()
    {
        if (m_inGate) {
            m_inGate = false;
            m_gate.Leave();
        }
    }

    // The TLS session with the test server inside the tunnel, with the time-out as its
    // deadline; the server's first bytes may have come with the tunnel's answer.
    void startTls()
    {
        m_tls = TlsSession::Client(TlsOptionsFor(m_target.host, m_builtInServer));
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
        if (tlsTook(readOutcome(error), n, Step::Tls))
            tlsStep();
    }

    void tlsOpen()
    {
        const std::uint32_t ms = elapsedMs();
        disarm();
        leaveGate();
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
        const ProbeRequest request =
            MakeProbeRequest(m_url, m_protocol, m_target, m_builtInServer, m_access.login);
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
        const Outcome outcome = readOutcome(error);
        if (endedBy(outcome, Step::Answer))
            return;
        if (outcome == Outcome::Closed)
            return judged();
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
        if (!tlsTook(readOutcome(error), n, Step::Answer))
            return;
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
    // The probe's reads end it alike when cut, late or failed; only the words of the last
    // two differ in the TLS handshake. True when this one ended it.
    bool endedBy(Outcome outcome, Step step)
    {
        const bool handshake = step == Step::Tls;
        switch (outcome) {
        case Outcome::Cut:
            finish(m_sink.Interrupted());
            return true;
        case Outcome::TimedOut:
            finish(m_sink.Fail(handshake
                                   ? TlsErrorLine("the handshake did not end within the time-out")
                                   : std::string("Time out.\r\n\r\n")));
            return true;
        case Outcome::Error:
            finish(m_sink.Fail(handshake
                                   ? TlsErrorLine("the connection failed during the handshake")
                                   : std::string("Socket error on receiving.\r\n\r\n")));
            return true;
        case Outcome::Closed:
        case Outcome::Bytes:
            break;
        }
        return false;
    }
    // A read of the TLS session's records: they go to the session, as does the peer's end.
    // False when the read ended the probe.
    bool tlsTook(Outcome outcome, std::size_t n, Step step)
    {
        if (endedBy(outcome, step))
            return false;
        if (outcome == Outcome::Closed)
            m_tls->PeerGone();
        else
            m_tls->PutIncoming(m_tlsBuffer.data(), n);
        return true;
    }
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

    void arm(Step of, std::chrono::milliseconds after)
    {
        if (m_faults && m_faults->deadline)
            after = m_faults->deadline(of, after);
        const unsigned step = ++m_step;
        m_timedOut = false;
        if (after.count() <= 0) {
            // A deadline that has passed already ends the step before any of its I/O, so
            // no answer, however quick, comes in time.
            m_timedOut = true;
            closeSocket();
            return;
        }
        m_deadlines.Set(*this, m_deadlineHandle, Deadlines::Clock::now() + after, step);
    }

    void disarm()
    {
        ++m_step;
        m_deadlines.Clear(m_deadlineHandle);
        cancelPause();
    }

    // Only a test's pause has a wait to cancel.
    void cancelPause()
    {
        if (m_pausing)
            m_pause.cancel();
        m_pausing = false;
    }

    // Closing alone ends the connection and every operation pending on it; a shutdown
    // before it sent the same end of the connection, in a call of its own.
    void closeSocket()
    {
        cancelPause();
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
        leaveGate();
        disarm();
        closeSocket();
        ProbeEngine::Done done = std::move(m_done);
        if (done)
            done(result);
    }

    static constexpr std::size_t kTunnelPiece = 1024;

    Loop& m_loop;
    asio::io_context& m_context;
    asio::ip::tcp::socket m_socket;
    Deadlines& m_deadlines;
    Deadlines::Handle m_deadlineHandle;
    asio::steady_timer m_pause;
    bool m_pausing = false;
    std::function<asio::thread_pool&()> m_resolvers;
    HandshakeGate& m_gate;
    bool m_inGate = false;
    ProbeFaults* const m_faults = g_faults.load();
    ProbeSink& m_sink;
    const std::string m_host;
    const int m_port;
    const std::string m_url;
    ProbeEngine::Done m_done;
    ExchangeStop& m_stop;
    const double m_timeout;
    const int m_giveUpSec;
    const bool m_builtInServer;
    const ProxyAccess m_access;
    const ProxyProtocol m_protocol;

    std::atomic<bool> m_cut{false};
    bool m_entered = false;
    bool m_timedOut = false;
    bool m_toldAnswered = false; // the tunnel's answer, once
    unsigned m_step = 0;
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

void Deadlines::passed(unsigned wait)
{
    std::vector<std::pair<std::shared_ptr<LoopProbe>, unsigned>> due;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (wait != m_wait)
            return;
        m_armedFor = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        while (!m_waiting.empty() && m_waiting.begin()->first <= now) {
            LoopProbe* probe = m_waiting.begin()->second;
            Deadlines::Handle& handle = probe->DeadlineHandle();
            handle.set = false;
            m_waiting.erase(m_waiting.begin());
            // A probe on its way out takes its deadline back under this lock, so it is
            // still there; it is only not told.
            if (auto alive = probe->weak_from_this().lock())
                due.emplace_back(std::move(alive), handle.step);
        }
        if (!m_waiting.empty())
            this->wait(m_waiting.begin()->first);
    }
    for (auto& [probe, step] : due)
        probe->DeadlinePassed(step);
}

int defaultThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores / 2), 1, 4);
}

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
        m->loops.back()->deadlines.Open(m->loops.back()->context);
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
    for (const std::unique_ptr<Loop>& loop : m->loops)
        loop->deadlines.Close();
}

void ProbeEngine::Probe(ProbeSink& sink, const std::string& host, int port, const std::string& url,
                        const ProxyAccess& access, const SettingsRecord& settings, Done done,
                        ExchangeStop& stop)
{
    auto probe = std::make_shared<LoopProbe>(
        m->pick(), [this]() -> asio::thread_pool& { return m->Resolvers(); }, sink, host, port, url,
        access, settings, std::move(done), stop);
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
