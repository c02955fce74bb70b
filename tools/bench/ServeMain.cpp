// quorvantelix-serve: the program's built-in test-file server alone, for the benchmarks.
//   quorvantelix-serve --port P [--seconds S] [--idle-ms MS] [--loop qt|epoll]
// Serves until S seconds have passed or SIGTERM/SIGINT arrives, then prints the
// connections closed by the idle rule and by the header deadline, the open descriptors
// and the memory in use. `--loop qt` (the default) drives the server by Qt's event loop,
// as the window does; `--loop epoll` by the system's own source in passes of 20 ms, as
// quorvantelix-check does while it probes.
#include "document/Document.h"
#include "document/Server.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "qtglue/QtNotifiers.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
    QCoreApplication::quit();
}

std::string status(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key))
            return line;
    return key;
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()) - 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int port = 62111, seconds = 0;
    bool qtLoop = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0)
            CClientSocket::SetIdleTimeoutMs(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--loop") == 0)
            qtLoop = std::strcmp(argv[i + 1], "epoll") != 0;
    }
    // Both programs may hold thousands of connections at once.
    platform::RaiseDescriptorLimit();
    platform::InitSockets();
    // Started in an empty directory on purpose: the missing settings file is no news.
    platform::RecordingMessageBoxHandler quiet;
    QTemporaryDir dir;
    std::optional<InstallQtNotifiers> notifiers;
    if (qtLoop)
        notifiers.emplace();
    CQuorvantelixDoc doc(DocumentStartup{dir.path().toStdString(), false, false});
    doc.SettingsToEdit().nPort = port;
    if (ServerStartFailure failure; !doc.StartServer(&failure)) {
        std::fprintf(stderr, "the built-in server could not start on port %d: %s\n", port,
                     failure.reason.c_str());
        return 1;
    }
    std::printf("serving on %d; %s; fds %d\n", port, status("VmRSS").c_str(), openDescriptors());
    std::fflush(stdout);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    if (qtLoop) {
        if (seconds > 0)
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        QCoreApplication::exec();
        QCoreApplication::processEvents();
    } else {
        // The checker's loop while it probes: passes of 20 ms, a look at its flags between.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (g_stop == 0 && (seconds == 0 || std::chrono::steady_clock::now() < end))
            notify::Notifiers().ProcessEvents(20);
    }
    std::printf("idle-closed %d; deadline-closed %d; %s; %s; fds %d\n", CClientSocket::IdleClosed(),
                CClientSocket::DeadlineClosed(), status("VmRSS").c_str(), status("VmHWM").c_str(),
                openDescriptors());
    return 0;
}
