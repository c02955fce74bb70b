#include "NetNamespaces.h"

#include "ChildServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Starts `argv` (no shell) with its output going to `log`; the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a command (no shell) and returns its exit status, its output in `output`.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    TempDir dir;
    const std::string log = dir.file("out");
    const pid_t pid = Spawn(argv, log);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = ReadFileBytes(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether `address`:`port` accepts a connection inside namespace `ns`: a thread of its own
// enters the namespace (a thread's network namespace is its own), so the test's other
// threads stay where they are.
bool AcceptsIn(const std::string& ns, const std::string& address, int port)
{
    bool accepted = false;
    std::thread probe([&] {
        const int nsfd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0)
            return;
        const bool entered = ::setns(nsfd, CLONE_NEWNET) == 0;
        ::close(nsfd);
        if (!entered)
            return;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
    });
    probe.join();
    return accepted;
}

} // namespace

NetNamespaces::NetNamespaces()
{
    const std::string ip = FindProgram("ip");
    if (ip.empty()) {
        m_error = "the ip command (iproute2) is not installed";
        return;
    }
    if (::geteuid() != 0) {
        m_error = "network namespaces need root";
        return;
    }
    const std::string tag = "qvx" + std::to_string(::getpid());
    const std::string client = tag + "c";
    const std::string proxy = tag + "p";
    std::string why;
    if (Run({ip, "netns", "add", client}, &why) != 0) {
        m_error = "ip netns add: " + why;
        return;
    }
    m_client = client;
    if (Run({ip, "netns", "add", proxy}, &why) != 0) {
        m_error = "ip netns add: " + why;
        return;
    }
    m_proxy = proxy;
    const std::vector<std::vector<std::string>> steps = {
        {ip, "link", "add", "name", tag + "a", "netns", client, "type", "veth", "peer", "name",
         tag + "b", "netns", proxy},
        {ip, "-n", client, "addr", "add", "198.51.100.1/24", "dev", tag + "a"},
        {ip, "-n", proxy, "addr", "add", "198.51.100.2/24", "dev", tag + "b"},
        {ip, "-n", proxy, "addr", "add", "198.51.100.3/24", "dev", tag + "b"},
        {ip, "-n", client, "link", "set", tag + "a", "up"},
        {ip, "-n", proxy, "link", "set", tag + "b", "up"},
        {ip, "-n", client, "link", "set", "lo", "up"},
        {ip, "-n", proxy, "link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
        if (Run(step, &why) != 0) {
            m_error = step[3] + " " + step[4] + ": " + why;
            return;
        }
    }
    m_ok = true;
}

NetNamespaces::~NetNamespaces()
{
    for (pid_t pid : m_children)
        StopChild(pid);
    const std::string ip = FindProgram("ip");
    // Deleting a namespace takes its end of the veth pair, and so the pair, with it.
    for (const std::string& ns : {m_client, m_proxy})
        if (!ns.empty())
            Run({ip, "netns", "delete", ns});
}

bool NetNamespaces::Start(const std::string& ns, const std::vector<std::string>& argv,
                          const std::string& address, int port, const std::string& log)
{
    std::vector<std::string> full = {FindProgram("ip"), "netns", "exec", ns};
    full.insert(full.end(), argv.begin(), argv.end());
    const pid_t pid = Spawn(full, log);
    m_children.push_back(pid);
    // Waits for the listener itself, unless the child ends; the bound only keeps a child
    // that never listens from holding the test forever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!AcceptsIn(ns, address, port)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            m_error = argv[0] + " did not start listening: " + ReadFileBytes(log);
            return false;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_children.pop_back();
            m_error = argv[0] + " exited at start: " + ReadFileBytes(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testsupport
