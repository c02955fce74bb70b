#include "Tinyproxy.h"

#include "ChildServer.h"
#include "ScriptedServer.h"

namespace testsupport {

Tinyproxy::Tinyproxy(bool via, const ProxyUser& account)
{
    const std::string binary = FindProgram("tinyproxy");
    if (binary.empty()) {
        m_error = "tinyproxy is not installed (scripts/bootstrap installs it)";
        return;
    }
    // No ConnectPort line: CONNECT is then allowed to any port, as the tunnel tests need.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        m_error.clear();
        const int port = ScriptedServer::unusedPort();
        const std::string conf = m_dir.file("tinyproxy.conf");
        WriteFileBytes(
            conf, "Port " + std::to_string(port) +
                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 100\n"
                      "LogLevel Error\nLogFile \"" +
                      m_dir.file("tinyproxy.log") + "\"\nPidFile \"" + m_dir.file("tinyproxy.pid") +
                      "\"\nAllow 127.0.0.1\n" + (via ? "" : "DisableViaHeader Yes\n") +
                      (account.user.empty()
                           ? std::string()
                           : "BasicAuth " + account.user + " " + account.password + "\n"));
        m_pid = StartListening({binary, "-d", "-c", conf}, port, m_dir.file("tinyproxy.out"),
                               m_dir.file("tinyproxy.log"), m_error);
        if (m_pid > 0)
            m_port = port;
    }
}

Tinyproxy::~Tinyproxy() { StopChild(m_pid); }

Microsocks::Microsocks(const ProxyUser& account)
{
    const std::string binary = FindProgram("microsocks");
    if (binary.empty()) {
        m_error = "microsocks is not installed (scripts/bootstrap installs it)";
        return;
    }
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        m_error.clear();
        const int port = ScriptedServer::unusedPort();
        std::vector<std::string> args{binary, "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (!account.user.empty())
            args.insert(args.end(), {"-u", account.user, "-P", account.password});
        m_pid = StartListening(args, port, m_dir.file("microsocks.log"), std::string(), m_error);
        if (m_pid > 0)
            m_port = port;
    }
}

Microsocks::~Microsocks() { StopChild(m_pid); }

} // namespace testsupport
