/*
 * Fetches the test file straight from its server and puts the outcome into words. FetchTestFile
 * goes through resolving, connecting, an optional TLS handshake, sending and reading, and returns
 * at the first step that fails with that step's outcome set. When reading ends normally,
 * JudgeAnswer compares the bytes with the expected data and decides between Fetched and Answered.
 * DescribeFetchProblem and TestFileQuestionText only read the finished record, one in English and
 * the other in Japanese, and turn to the judgement's details when an answer came that was not the
 * test file.
 */
#include "check/TestFileFetch.h"

#include "check/NetExchange.h"
#include "check/Payload.h"
#include "check/ProbeRequest.h"
#include "check/TlsExchange.h"
#include "check/TlsProbe.h"
#include "check/Tunnel.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "settings/Settings.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// %g drops needless zeros: 10.0 is shown as "10" and 2.5 as "2.5".
std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

std::string count(std::size_t n) { return std::to_string(n); }

// The caller asks only after a connect that did not succeed; Yes is listed just to complete the
// switch.
TestFileFetch::Outcome connectOutcome(NetExchange::Connected connected)
{
    switch (connected) {
    case NetExchange::Connected::Refused:
        return TestFileFetch::Outcome::Refused;
    case NetExchange::Connected::TimedOut:
        return TestFileFetch::Outcome::NoConnection;
    case NetExchange::Connected::Cut:
        return TestFileFetch::Outcome::Interrupted;
    case NetExchange::Connected::Yes:
    case NetExchange::Connected::Failed:
        break;
    }
    return TestFileFetch::Outcome::ConnectError;
}

// Answered says only that the reading ended in a way that leaves something to judge; whether it is
// the test file is decided afterwards.
TestFileFetch::Outcome readOutcome(NetExchange::Read read)
{
    switch (read) {
    case NetExchange::Read::TimedOut:
        return TestFileFetch::Outcome::NoAnswer;
    case NetExchange::Read::WaitError:
        return TestFileFetch::Outcome::ReadError;
    case NetExchange::Read::Cut:
        return TestFileFetch::Outcome::Interrupted;
    // A server that resets the connection has ended its answer all the same: what came is
    // judged (a reset after nothing at all is a server that closed without an answer).
    case NetExchange::Read::RecvError:
    case NetExchange::Read::Closed:
    case NetExchange::Read::Full:
    case NetExchange::Read::Decided:
        break;
    }
    return TestFileFetch::Outcome::Answered;
}

// Why a handshake did not open a session the request may go through; empty once it did.
std::string handshakeProblem(TlsOverExchange& tls, TestFileFetch::Outcome& outcome)
{
    // Stands for Distrusted and Failed, whose text is shown. It is left set after Trusted as well,
    // so the caller must go by the returned text and not by the outcome.
    outcome = TestFileFetch::Outcome::TlsFailed;
    switch (tls.Handshake()) {
    case TlsOverExchange::Handshaken::Trusted:
        return {};
    case TlsOverExchange::Handshaken::Distrusted:
        return tls.RefusalText();
    case TlsOverExchange::Handshaken::Failed:
        return "TLS error: " + tls.session().FailureReason();
    case TlsOverExchange::Handshaken::TimedOut:
        outcome = TestFileFetch::Outcome::NoAnswer;
        break;
    case TlsOverExchange::Handshaken::SendError:
        outcome = TestFileFetch::Outcome::SendError;
        break;
    case TlsOverExchange::Handshaken::WaitError:
    case TlsOverExchange::Handshaken::RecvError:
        outcome = TestFileFetch::Outcome::ReadError;
        break;
    case TlsOverExchange::Handshaken::Cut:
        outcome = TestFileFetch::Outcome::Interrupted;
        break;
    }
    // The outcome says it all; the text is not shown.
    return "no session";
}

} // namespace

TestFileFetch FetchTestFile(const std::string& url, double timeoutSec, bool builtInServer,
                            ExchangeStop& stop)
{
    // The outcome starts as BadAddress, which is what the returns for an unusable URL and a bad
    // numeric address rely on.
    TestFileFetch f;
    f.url = url;
    // The adjusted value is kept, so the messages name the time-out that was really applied.
    f.timeoutSec = UsableTimeout(timeoutSec);
    f.payloadSize = static_cast<std::size_t>(g_nTestSize);
    TunnelTarget target;
    if (!SplitProbeUrl(url, target))
        return f;
    f.host = target.host;

    NetExchange exchange(platform::Sockets(), f.timeoutSec, stop);
    std::uint32_t addr = 0;
    switch (exchange.Resolve(target.host, addr)) {
    case ProxyAddress::Ok:
        break;
    case ProxyAddress::BadNumber:
        return f;
    case ProxyAddress::Unresolved:
        f.outcome = TestFileFetch::Outcome::HostNotFound;
        return f;
    }
    // Set ahead for a socket that cannot be opened; each later step overwrites it.
    f.outcome = TestFileFetch::Outcome::ConnectError;
    if (!exchange.Open())
        return f;
    // The time-out bounds the whole fetch, the connect included.
    exchange.StartClock();
    const NetExchange::Connected connected =
        exchange.ConnectWithinTimeout(addr, static_cast<std::uint16_t>(target.port));
    if (connected != NetExchange::Connected::Yes) {
        f.outcome = connectOutcome(connected);
        return f;
    }
    std::optional<TlsOverExchange> tls;
    if (target.tls) {
        tls.emplace(exchange, TlsOptionsFor(target.host, builtInServer));
        TestFileFetch::Outcome failed = TestFileFetch::Outcome::TlsFailed;
        f.tlsProblem = handshakeProblem(*tls, failed);
        if (!f.tlsProblem.empty()) {
            f.outcome = failed;
            // Only TlsFailed shows this text. The placeholder that marked the other failures is
            // removed, so tlsProblem is filled for that outcome alone.
            if (failed != TestFileFetch::Outcome::TlsFailed)
                f.tlsProblem.clear();
            return f;
        }
    }
    // Asks for the path and names the server in the Host header, as a request does that reaches
    // the server itself rather than a proxy.
    const std::string request = "GET " + target.path + " HTTP/1.0\r\nHost: " + target.authority +
                                "\r\nPragma: no-cache\r\n\r\n";
    if (!(tls ? tls->Send(request) : exchange.SendAll(request))) {
        // A stop can make the sending fail as well, so the exchange is asked which of the two it
        // was.
        f.outcome = exchange.Cut() ? TestFileFetch::Outcome::Interrupted
                                   : TestFileFetch::Outcome::SendError;
        return f;
    }
    std::string answer;
    // One judge serves both moments: while bytes still arrive, with closed false, and once after
    // the reading, with closed true.
    auto judge = [&](const std::string& bytes, bool closed) {
        return JudgeAnswer(bytes.data(), bytes.size(), closed, g_pTestData, f.payloadSize);
    };
    // Ends the reading as soon as the bytes settle the verdict, without waiting for the server to
    // close.
    auto decided = [&](const std::string& b) {
        return judge(b, false).verdict != AnswerVerdict::Pending;
    };
    f.outcome = readOutcome(tls ? tls->Read(answer, kAnswerBufferSize, decided)
                                : exchange.ReadUntilClosed(answer, kAnswerBufferSize, decided));
    // Set before the outcome is looked at, so a fetch that broke off also tells how many bytes had
    // come.
    f.received = answer.size();
    if (f.outcome != TestFileFetch::Outcome::Answered)
        return f;
    // Nothing more will be read, so an answer that was still pending gets its final verdict here.
    f.judgement = judge(answer, true);
    if (f.judgement.verdict == AnswerVerdict::Ok)
        f.outcome = TestFileFetch::Outcome::Fetched;
    return f;
}

namespace {

// Goes from the least that can have come to the most: no bytes, no end of header, then a body with
// a fault. The later texts use the status line and sizes, which mean something only once the
// header was found.
std::string describeAnswer(const TestFileFetch& f)
{
    const AnswerJudgement& j = f.judgement;
    if (f.received == 0)
        return "the server closed the connection without an answer";
    if (!j.headerFound)
        return "an answer of " + count(f.received) +
               " bytes without the blank line that ends its header";
    const std::string answered = "the server answered \"" + j.statusLine + "\" with ";
    switch (j.fault) {
    case BodyFault::Short:
        // No body at all gets its own wording, as "only the first 0" bytes would read oddly.
        if (j.bodySize == 0)
            return "the server answered \"" + j.statusLine + "\" without a body";
        return answered + "only the first " + count(j.bodySize) + " of the test file's " +
               count(f.payloadSize) + " bytes";
    // The subtraction is unsigned and relies on Longer meaning a body larger than the payload:
    // 1010 bytes against 1000 give "10 bytes more".
    case BodyFault::Longer:
        return answered + "the test file and " + count(j.bodySize - f.payloadSize) +
               " bytes more after it";
    case BodyFault::PastBuffer:
        return answered + "a header of " + count(j.bodyOffset) +
               " bytes, which push the test file past the " + count(kAnswerBufferSize) +
               " bytes a probe reads";
    // None is listed only to complete the switch; both end in the text about differing bytes.
    case BodyFault::Differs:
    case BodyFault::None:
        break;
    }
    return answered + count(j.bodySize) + " bytes that are not the test file (" +
           count(f.payloadSize) + " bytes; they differ from offset " + count(j.differ) + ")";
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// outcome here. Answered leaves it for the longer description.
std::string DescribeFetchProblem(const TestFileFetch& f)
{
    switch (f.outcome) {
    case TestFileFetch::Outcome::Fetched:
        return std::string();
    case TestFileFetch::Outcome::BadAddress:
        return "that is no address a proxy could fetch";
    case TestFileFetch::Outcome::HostNotFound:
        return "host not found";
    case TestFileFetch::Outcome::Refused:
        return "connection refused";
    case TestFileFetch::Outcome::NoConnection:
        return "no connection within " + seconds(f.timeoutSec) + " s";
    case TestFileFetch::Outcome::ConnectError:
        return "the connection failed";
    case TestFileFetch::Outcome::SendError:
        return "the request could not be sent";
    case TestFileFetch::Outcome::NoAnswer:
        return "no complete answer within " + seconds(f.timeoutSec) + " s";
    case TestFileFetch::Outcome::ReadError:
        return "the connection failed while the answer came";
    case TestFileFetch::Outcome::Interrupted:
        return "interrupted";
    case TestFileFetch::Outcome::TlsFailed:
        return f.tlsProblem;
    case TestFileFetch::Outcome::Answered:
        break;
    }
    return describeAnswer(f);
}

namespace {

// The Japanese counterpart of describeAnswer, with the same order of tests; a new fault needs a
// text in both.
std::string japaneseAnswer(const TestFileFetch& f)
{
    const AnswerJudgement& j = f.judgement;
    if (f.received == 0)
        return "サーバーは何も返さずに接続を切りました。";
    if (!j.headerFound)
        return "サーバーの応答（" + count(f.received) + " バイト）にヘッダーの終わりがありません。";
    // The status line is converted before it is joined to the UTF-8 text around it, as a string of
    // mixed encodings would not display properly.
    const std::string status =
        "サーバーの応答は「" + platform::Utf8FromCodePage({j.statusLine}) + "」で、";
    switch (j.fault) {
    case BodyFault::Short:
        if (j.bodySize == 0)
            return status + "本体がありません。";
        return status + "本体はテストファイル（" + count(f.payloadSize) + " バイト）の先頭 " +
               count(j.bodySize) + " バイトしかありません。";
    case BodyFault::Longer:
        return status + "テストファイルの後ろに余分なデータが " +
               count(j.bodySize - f.payloadSize) + " バイト付いています。";
    case BodyFault::PastBuffer:
        return status + "ヘッダーが " + count(j.bodyOffset) +
               " バイトと長すぎるため、テストファイルが検査で読み取る " + count(kAnswerBufferSize) +
               " バイトに収まりません。";
    case BodyFault::Differs:
    case BodyFault::None:
        break;
    }
    // The Japanese text counts bytes from one, the English one gives an offset from zero: a
    // difference in the very first byte is "1 バイト目" here and "offset 0" there.
    return status + "本体の " + count(j.bodySize) + " バイトはテストファイル（" +
           count(f.payloadSize) + " バイト）と違います（" + count(j.differ + 1) +
           " バイト目から異なります）。";
}

// Meant for a fetch that failed. Fetched has no text of its own and would fall through to the
// description of a wrong answer.
std::string japaneseProblem(const TestFileFetch& f)
{
    switch (f.outcome) {
    case TestFileFetch::Outcome::BadAddress:
        return "テストファイルのアドレスが正しくありません。設定でサーバーのアドレスを確かめてくだ"
               "さい。";
    case TestFileFetch::Outcome::HostNotFound:
        return "サーバー「" + platform::Utf8FromCodePage({f.host}) + "」が見つかりません。";
    case TestFileFetch::Outcome::Refused:
        return "サーバーに接続を拒否されました。";
    case TestFileFetch::Outcome::NoConnection:
        return seconds(f.timeoutSec) + " 秒以内にサーバーに接続できませんでした。";
    case TestFileFetch::Outcome::ConnectError:
        return "サーバーに接続できませんでした。";
    case TestFileFetch::Outcome::SendError:
        return "要求を送信できませんでした。";
    case TestFileFetch::Outcome::NoAnswer:
        return seconds(f.timeoutSec) + " 秒以内に応答が最後まで届きませんでした（タイムアウト）。";
    case TestFileFetch::Outcome::ReadError:
        return "応答を受信している途中で接続が切れました。";
    case TestFileFetch::Outcome::Interrupted:
        return "取得を中断しました。";
    case TestFileFetch::Outcome::TlsFailed:
        return "TLS の接続に失敗しました（" + f.tlsProblem + "）。";
    case TestFileFetch::Outcome::Fetched:
    case TestFileFetch::Outcome::Answered:
        break;
    }
    return japaneseAnswer(f);
}

} // namespace

std::string TestFileQuestionText(const TestFileFetch& f)
{
    // The URL, the host and the server's status line are bytes of the code page; the
    // question is the program's own text.
    return "テストファイルを取得できませんでした。\n" + platform::Utf8FromCodePage({f.url}) +
           "\n\n" + japaneseProblem(f) +
           "\n\nこのままチェックすると、すべてのプロキシがNGになります。\n"
           "それでもチェックを開始しますか？";
}
