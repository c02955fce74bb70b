#include "cli/Preflight.h"

#include "check/Payload.h"
#include "check/ProbeRequest.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <climits>
#include <cstdio>

namespace {

// A probe reads at most this many bytes of an answer; the test file must end within them.
constexpr qsizetype kProbeReadsAtMost = 10240;

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

std::string socketProblem(QAbstractSocket::SocketError error, const QTcpSocket& socket)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "connection refused";
    case QAbstractSocket::HostNotFoundError:
        return "host not found";
    default:
        return socket.errorString().toLocal8Bit().toStdString();
    }
}

} // namespace

PreflightResult JudgeTestFileAnswer(const QByteArray& answer)
{
    if (answer.isEmpty())
        return {false, "the server closed the connection without an answer"};
    // As in the probe, the header is searched in the text before the first NUL byte.
    const qsizetype nul = answer.indexOf('\0');
    const QByteArray text = nul < 0 ? answer : answer.left(nul);
    qsizetype body = text.indexOf("\r\n\r\n");
    if (body >= 0) {
        body += 4;
    } else if ((body = text.indexOf("\n\n")) >= 0) {
        body += 2;
    } else {
        return {false, "an answer of " + std::to_string(answer.size()) +
                           " bytes without the blank line that ends its header"};
    }
    qsizetype statusEnd = 0;
    while (statusEnd < text.size() && text[statusEnd] != '\r' && text[statusEnd] != '\n')
        ++statusEnd;
    const std::string status = "\"" + text.left(statusEnd).toStdString() + "\"";

    const QByteArray payload(reinterpret_cast<const char*>(g_pTestData), g_nTestSize);
    const QByteArray got = answer.mid(body);
    if (got.startsWith(payload)) {
        if (body + payload.size() > kProbeReadsAtMost)
            return {false, "the server answered " + status + " with a header of " +
                               std::to_string(body) + " bytes, which push the test file past the " +
                               std::to_string(kProbeReadsAtMost) + " bytes a probe reads"};
        return {true, std::string()};
    }
    qsizetype differ = 0;
    while (differ < got.size() && differ < payload.size() && got[differ] == payload[differ])
        ++differ;
    const std::string answered = "the server answered " + status + " with ";
    if (got.isEmpty())
        return {false, "the server answered " + status + " without a body"};
    if (differ == got.size())
        return {false, answered + "only the first " + std::to_string(got.size()) +
                           " of the test file's " + std::to_string(payload.size()) + " bytes"};
    return {false, answered + std::to_string(got.size()) + " bytes that are not the test file (" +
                       std::to_string(payload.size()) + " bytes; they differ from offset " +
                       std::to_string(differ) + ")"};
}

PreflightResult FetchTestFile(const std::string& address, double timeoutSec,
                              const std::function<bool()>& cancelled)
{
    const QUrl url(QString::fromLocal8Bit(address.c_str()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port(80) <= 0)
        return {false, "that is no address a proxy could fetch"};
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray request =
        "GET " + path + " HTTP/1.0\r\nHost: " +
        url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
        "\r\nPragma: no-cache\r\n\r\n";

    QTcpSocket socket;
    QEventLoop loop;
    QByteArray answer;
    PreflightResult result;
    bool done = false, connected = false;
    auto finish = [&](PreflightResult r) {
        if (done)
            return;
        done = true;
        result = std::move(r);
        loop.quit();
    };
    auto take = [&] {
        answer += socket.read(kProbeReadsAtMost - answer.size());
        // A probe stops reading here as well, and judges what it has.
        if (answer.size() >= kProbeReadsAtMost)
            finish(JudgeTestFileAnswer(answer));
    };
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        connected = true;
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, take);
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
        take();
        finish(JudgeTestFileAnswer(answer));
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        // The server closing after its answer is the end of an HTTP/1.0 answer, handled
        // where the socket reports the disconnection.
        if (e != QAbstractSocket::RemoteHostClosedError)
            finish({false, socketProblem(e, socket)});
    });
    // The time-out as the probes take it. A timer given a negative interval never fires,
    // so one that is already over fires at once, and one longer than a timer holds waits
    // as long as a timer can.
    const double usable = UsableTimeout(timeoutSec);
    const double ms = usable * 1000.0;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        finish({false, connected ? "no complete answer within " + seconds(usable)
                                 : "no connection within " + seconds(usable)});
    });
    deadline.start(ms <= 0.0 ? 0 : ms >= INT_MAX ? INT_MAX : static_cast<int>(ms));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cancelled && cancelled())
            finish({false, "interrupted"});
    });
    poll.start(100);

    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (!done)
        loop.exec();
    // The verdict is in: what aborting the connection reports is no longer heard (reading
    // the closed socket would print a warning of Qt's on standard error).
    socket.disconnect();
    socket.abort();
    return result;
}
