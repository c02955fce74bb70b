#pragma once

#include <cstdint>
#include <string>

struct EntryForm;

// Where one probe writes what it finds: the window's lists and the checker's own entry
// records both take the same steps, lines and verdicts from the probe engine.
class ProbeSink
{
public:
    virtual ~ProbeSink();

    // The try begins: it is counted and the entry shows that it is being checked.
    virtual void Start() = 0;
    virtual void Append(const std::string& lines, bool notifyView = true) = 0;
    // The failure line, the verdict and the notice; returns the probe's result (0).
    virtual int Fail(const std::string& line) = 0;
    // The probe was cut short from outside; its try is not counted. Returns 0.
    virtual int Interrupted() = 0;
    // After a failed connect that took longer than the give-up time. Returns -1.
    virtual int GiveUp() = 0;
    virtual int Succeed(std::uint32_t ms) = 0;

    // The connect to the proxy succeeded.
    virtual void Reached() {}
    // The proxy answered in the protocol it was asked in: an HTTP status line to the GET or
    // the CONNECT, a SOCKS reply. It may come more than once a probe, always before its end.
    virtual void Answered() {}

    // Whether a probe that found the machine out of sockets or local ports is taken back
    // (Withdraw) instead of failing. The window's run keeps the failure as it always did.
    virtual bool WithdrawsOnShortage() const { return false; }
    // Undoes what this probe wrote since Start: no try, no line. Returns kProbeShortage.
    virtual int Withdraw() { return kProbeShortage; }

    static constexpr int kProbeShortage = -2;
};

// The line of a successful probe, with the time it took and the empty line after it.
std::string SuccessLine(std::uint32_t ms);
// The first line of a probe's log, cut to the line length a log keeps.
std::string ConnectLine(const std::string& host, int port);
// The line that ends a tunnel's set-up, with the time it took.
std::string TunnelEstablishedLine(std::uint32_t ms);
// Whether the answer so far (at most the answer buffer's bytes) decides the probe before
// the proxy closes. `sentLogin`: the request carried the proxy's credentials.
bool AnswerDecided(const std::string& answer, bool sentLogin);
// Judges the whole answer once reading has ended (the proxy closed, the buffer is full or
// the answer decided) and writes the outcome; `ms` is the time since the send ended.
int RecordAnswer(ProbeSink& sink, const std::string& answer, std::uint32_t ms, bool sentLogin);
