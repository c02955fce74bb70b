/*
 * Starts a server program for a test and stops it again. StartListening forks, sends the child's
 * output to a file and then polls two things in turn: whether the loopback port takes a
 * connection, and whether the child has already ended. A pid it returns belongs to the caller, who
 * hands it to StopChild so that the process is ended and reaped.
 */
#include "ChildServer.h"

#include "TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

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

std::string FindProgram(const std::string& name)
{
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

pid_t StartListening(const std::vector<std::string>& argv, int port, const std::string& outputFile,
                     const std::string& errorFile, std::string& error)
{
    // The pointers borrow the strings of `argv`, which stay alive through the exec; execv needs
    // the closing null.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // 100 tries with 50 ms between them give the server about 5 s to start.
    for (int i = 0; i < 100; ++i) {
        if (accepts(port))
            return pid;
        int status;
        // WNOHANG keeps the poll from blocking. A child reaped here is gone, so this path returns
        // without calling StopChild.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error = argv[0] + " exited at start: " +
                    ReadFileBytes(errorFile.empty() ? outputFile : errorFile);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopChild(pid);
    error = argv[0] + " did not start listening";
    return -1;
}

void StopChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace testsupport
