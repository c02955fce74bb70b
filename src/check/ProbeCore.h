#pragma once

#include <cstdint>
#include <string>

struct EntryForm;

// Where one probe writes what it finds: the window's lists and the checker's own entry
// records both take the same steps, lines and verdicts from RunProbe.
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

    // Whether a probe that found the machine out of sockets or local ports is taken back
    // (Withdraw) instead of failing. The window's run keeps the failure as it always did.
    virtual bool WithdrawsOnShortage() const { return false; }
    // Undoes what this probe wrote since Start: no try, no line. Returns kProbeShortage.
    virtual int Withdraw() { return kProbeShortage; }

    static constexpr int kProbeShortage = -2;
};

// The line of a successful probe, with the time it took and the empty line after it.
std::string SuccessLine(std::uint32_t ms);

// One probe of the proxy at host:port for the test URL: connect, the tunnel of the run's
// protocol, the request, the answer read until the proxy closes it, the byte comparison
// and the time measured from the end of the send. Returns 1 on success, 0 on failure, -1
// when the entry is given up, ProbeSink::kProbeShortage when it was withdrawn.
// `form`: the entry's scheme and credentials, which choose the protocol and the account (none:
// the run's protocol and account).
int RunProbe(ProbeSink& sink, const std::string& host, int port, const std::string& url,
             const EntryForm* form = nullptr);
