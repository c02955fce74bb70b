// quorvantelix-soakrun: repeats whole check runs in one process, the way a long session
// of the window would, and reports descriptors and memory after each run.
//   quorvantelix-soakrun --runs N --port P LISTFILE...
#include "check/CheckRun.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "qtglue/QtMessageTarget.h"
#include "qtglue/QtNotifiers.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Finds the first line of /proc/self/status that begins with the key. The key must include its
// colon, and the extra 1 steps over the tab behind it; atol then skips blanks and stops at the
// unit, so "VmRSS:", a tab and "5120 kB" give 5120. The result is -1 if no line matches or the
// file can't be read.
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key))
            return std::atol(line.c_str() + std::strlen(key) + 1);
    return -1;
}

int openDescriptors()
{
    // The directory's own "." and ".." are in the count, so two are taken off.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()) - 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 20, port = 62111;
    std::vector<std::string> lists;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else
            lists.emplace_back(argv[i]);
    }
    platform::InitSockets();
    platform::RecordingMessageBoxHandler quiet;
    QTemporaryDir dir;
    InstallQtNotifiers notifiers;
    CQuorvantelixDoc doc(DocumentStartup{dir.path().toStdString(), false, false});
    // Only the first four list files are loaded; further names on the command line are ignored.
    for (size_t i = 0; i < lists.size() && i < 4; ++i)
        doc.ListsToEdit()[i].LoadFile(lists[i]);
    SettingsRecord& settings = doc.SettingsToEdit();
    // The port has to be in the settings before StartServer is called below.
    settings.nServerMode = 1;
    settings.nPort = port;
    settings.strHostAddr = "127.0.0.1";
    settings.nRepeat = 3;
    settings.nMaxThreads = 10;
    settings.dTimeout = 10;
    if (ServerStartFailure failure; !doc.StartServer(&failure)) {
        std::fprintf(stderr, "the built-in server could not start on port %d: %s\n", port,
                     failure.reason.c_str());
        return 1;
    }

    std::printf("before: fds %d, RSS %ld kB\n", openDescriptors(), statusKb("VmRSS:"));
    QEventLoop loop;
    QtMessageTarget target([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        // EndCheck comes before quit, so the loop in main goes on to read the lists only after the
        // run has been closed.
        if (msg == WM_CHECK_END) {
            doc.EndCheck();
            loop.quit();
        }
    });
    for (int run = 1; run <= runs; ++run) {
        doc.BeginCheck(&target);
        // Blocks until the handler above has seen WM_CHECK_END.
        loop.exec();
        // Handles events still queued after the run, before its figures are taken.
        QCoreApplication::processEvents();
        // The comparison expects success counts to add up over the runs: with nRepeat 3, an entry
        // needs 3 after run 1 and 6 after run 2. One failed probe therefore keeps an entry out of
        // the OK count in later runs too.
        int ok = 0, entries = 0;
        for (const CProxyList& l : doc.Lists())
            for (int i = 0; i < l.m_nCount; ++i, ++entries)
                ok += l.m_nSuccess[i] == run * settings.nRepeat;
        std::printf("run %2d: %d of %d entries with every probe OK, fds %d, RSS %ld kB\n", run, ok,
                    entries, openDescriptors(), statusKb("VmRSS:"));
        std::fflush(stdout);
    }
    std::printf("after: fds %d, RSS %ld kB, peak %ld kB\n", openDescriptors(), statusKb("VmRSS:"),
                statusKb("VmHWM:"));
    return 0;
}
