#include "Tinyproxy.h"

#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

std::string findTinyproxy()
{
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        const std::string path = std::string(dir) + "/tinyproxy";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

} // namespace

Tinyproxy::Tinyproxy()
{
    const std::string binary = findTinyproxy();
    if (binary.empty()) {
        m_error = "tinyproxy is not installed (scripts/bootstrap installs it)";
        return;
    }
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const int port = ScriptedServer::unusedPort();
        const std::string conf = m_dir.file("tinyproxy.conf");
        WriteFileBytes(conf, "Port " + std::to_string(port) +
                                 "\nListen 127.0.0.1\nTimeout 30\nMaxClients 100\n"
                                 "LogLevel Error\nLogFile \"" +
                                 m_dir.file("tinyproxy.log") + "\"\nPidFile \"" +
                                 m_dir.file("tinyproxy.pid") +
                                 "\"\nAllow 127.0.0.1\nDisableViaHeader Yes\n");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(binary.c_str(), binary.c_str(), "-d", "-c", conf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 100; ++i) {
            if (accepts(port)) {
                m_port = port;
                break;
            }
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                m_pid = -1;
                m_error =
                    "tinyproxy exited at start: " + ReadFileBytes(m_dir.file("tinyproxy.log"));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (m_port == 0 && m_error.empty())
        m_error = "tinyproxy did not start listening";
}

Tinyproxy::~Tinyproxy()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
}

} // namespace testsupport
