/*
 * Plays scripted probe outcomes through a protocol detector and checks which protocols it tries,
 * in what order, and what it reports. A helper begins a detection, then for each outcome notes the
 * scheme in use, tells a fresh sink what happened and ends the probe, until the detector asks for
 * no further one. The tests compare the schemes noted, the lines gathered and the detector's own
 * result.
 */
#include "check/ProtocolDetection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one probe of a detection meets, as the engine would tell its sink.
struct Met
{
    // With these defaults an empty {} is a probe that connects, gets no answer and fails.
    bool reached = true;
    bool answered = false;
    int result = 0; // 1 delivered, 0 failed, -1 given up
    bool cut = false;
};

struct Walk
{
    // Keeps the verdict of the last probe played; Again at the end means the outcomes ran out
    // before the detector decided.
    ProtocolDetector::Next next = ProtocolDetector::Next::Again;
    std::vector<ProxyScheme> probedAs;
    std::string lines;
};

// Stops at the first verdict other than Again, so outcomes listed behind it go unused. Begin runs
// on each call, which lets one detector serve several walks.
Walk walk(ProtocolDetector& d, const EntryForm* form, const std::vector<Met>& probes,
          const std::string& url = "http://192.0.2.10:62111/Quorvantelix.zip")
{
    Walk w;
    d.Begin(form, url);
    for (const Met& met : probes) {
        // Noted before Ended, because after that call the detector may already stand at the next
        // protocol.
        w.probedAs.push_back(d.ProbeForm().scheme);
        DetectionSink& sink = d.NewSink(false);
        if (met.reached)
            sink.Reached();
        if (met.answered)
            sink.Answered();
        if (met.cut)
            sink.Interrupted();
        else if (met.result == 1)
            sink.Succeed(5);
        else if (met.result == -1)
            sink.GiveUp();
        else
            sink.Fail("Time out.\r\n\r\n");
        // A cut probe passes 0, the same as a failed one; only the sink's Interrupted tells the
        // two apart.
        w.next = d.Ended(met.cut ? 0 : met.result);
        // Taken after Ended so that the closing verdict line is gathered too, not just the probe's
        // own text.
        w.lines += d.TakeLines();
        if (w.next != ProtocolDetector::Next::Again)
            break;
    }
    return w;
}

// One flag for each scheme, so that sets of tried or answered protocols can be built and compared
// with a bitwise or.
constexpr std::uint8_t bit(ProxyScheme s) { return SchemeDetection::SchemeBit(s); }

TEST(ProtocolDetector, TriesEachProtocolInTurnUntilOneDelivers)
{
    using Next = ProtocolDetector::Next;
    // The values stand for reached, answered and result, in that order: {true, true, 0} is a proxy
    // that replied without delivering the file.
    const Met failed{}, answered{true, true, 0}, delivered{true, true, 1};
    // The or yields an int, but as a constant that fits it may still fill the std::uint8_t member
    // in the braces below.
    const auto all = bit(ProxyScheme::Http) | bit(ProxyScheme::Https) | bit(ProxyScheme::Socks5) |
                     bit(ProxyScheme::Socks4a);
    const struct
    {
        const char* name;
        std::vector<Met> probes;
        Next next;
        // How many probes ran, while counted is how many of them count as tries. They differ in
        // the row cut by a stop: two probes ran, but only the first counts.
        std::size_t probed;
        std::uint8_t answered;
        ProxyScheme found;
        int counted;
    } rows[] = {
        {"an HTTP proxy",
         {delivered},
         Next::Found,
         1,
         bit(ProxyScheme::Http),
         ProxyScheme::Http,
         1},
        {"one that refuses the GET and tunnels",
         {answered, delivered},
         Next::Found,
         2,
         bit(ProxyScheme::Http) | bit(ProxyScheme::Https),
         ProxyScheme::Https,
         2},
        {"a SOCKS 4a server",
         {failed, failed, failed, delivered},
         Next::Found,
         4,
         bit(ProxyScheme::Socks4a),
         ProxyScheme::Socks4a,
         4},
        {"every protocol answered, none delivered",
         {answered, answered, answered, answered},
         Next::NotFound,
         4,
         all,
         ProxyScheme::None,
         4},
        // Where the connect fails no protocol can answer: nothing more is tried.
        {"nothing listens",
         {{false, false, 0}, delivered},
         Next::NotFound,
         1,
         0,
         ProxyScheme::None,
         1},
        {"given up after a slow connect",
         {{false, false, -1}, delivered},
         Next::NotFound,
         1,
         0,
         ProxyScheme::None,
         1},
        {"cut short by a stop",
         {failed, {true, false, 0, true}},
         Next::Cut,
         2,
         0,
         ProxyScheme::None,
         1},
    };
    const std::vector<ProxyScheme> order = {ProxyScheme::Http, ProxyScheme::Https,
                                            ProxyScheme::Socks5, ProxyScheme::Socks4a};
    // Shared by all rows on purpose: the flags and the found scheme of one row must be gone when
    // the next walk begins.
    ProtocolDetector d;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Walk w = walk(d, nullptr, row.probes);
        EXPECT_EQ(w.next, row.next);
        // The schemes probed must be a prefix of the order; probed = 2 expects Http, then Https.
        EXPECT_EQ(w.probedAs, std::vector<ProxyScheme>(order.begin(), order.begin() + row.probed));
        // A probe cut short is no try of its protocol.
        std::uint8_t tried = 0;
        for (int i = 0; i < row.counted; ++i)
            tried |= bit(order[static_cast<std::size_t>(i)]);
        EXPECT_EQ(d.Result().tried, tried);
        EXPECT_EQ(d.Result().answered, row.answered);
        EXPECT_EQ(d.Result().found, row.found);
        EXPECT_EQ(d.Probes(), row.counted);
        if (row.next == Next::Found) {
            EXPECT_EQ(d.FoundForm().scheme, row.found);
            EXPECT_TRUE(w.lines.ends_with(std::string("Protocol detected [") +
                                          DetectedProtocolName(row.found) + "]\r\n\r\n"))
                << w.lines;
        }
        if (row.next == Next::NotFound) {
            // The full stop and blank line in front require that text closed in this way, such as
            // a failed probe's, comes before the verdict.
            EXPECT_TRUE(w.lines.ends_with(".\r\n\r\nNo protocol delivered the test file.\r\n\r\n"))
                << w.lines;
        }
        EXPECT_TRUE(w.lines.starts_with("Protocol detection [http]\r\n")) << w.lines;
    }
}

TEST(ProtocolDetector, AnHttpsTestFileIsAskedThroughTunnelsOnly)
{
    // Through an HTTP proxy a TLS session goes inside CONNECT: a GET is no other try.
    ProtocolDetector d;
    // Two silent failures and then a delivery use up the three protocols left, so Socks4a is the
    // one found.
    const Walk w =
        walk(d, nullptr, {{}, {}, {true, true, 1}}, "https://192.0.2.10:62112/Quorvantelix.zip");
    ASSERT_EQ(w.next, ProtocolDetector::Next::Found);
    EXPECT_EQ(w.probedAs, (std::vector<ProxyScheme>{ProxyScheme::Https, ProxyScheme::Socks5,
                                                    ProxyScheme::Socks4a}));
    EXPECT_TRUE(w.lines.starts_with("Protocol detection [connect]\r\n")) << w.lines;
}

TEST(ProtocolDetector, AnAccountGoesWithEveryProtocolAndStaysWithTheOneFound)
{
    EntryForm form;
    form.form = LineForm::UserAt;
    form.user = "alice";
    form.password = "s3cret";
    form.hasPassword = true;
    ProtocolDetector d;
    // Http and Https fail, so the third probe, Socks5, delivers and becomes the scheme of the form
    // found.
    const Walk w = walk(d, &form, {{}, {}, {true, true, 1}});
    ASSERT_EQ(w.next, ProtocolDetector::Next::Found);
    EXPECT_EQ(d.FoundForm().scheme, ProxyScheme::Socks5);
    // The entry came in as UserAt; with a scheme found it becomes a Url form, while user and
    // password carry over unchanged.
    EXPECT_EQ(d.FoundForm().form, LineForm::Url);
    EXPECT_EQ(d.FoundForm().user, "alice");
    EXPECT_EQ(d.FoundForm().password, "s3cret");
}

} // namespace
