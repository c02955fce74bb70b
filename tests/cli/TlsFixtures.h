#pragma once

// What the tests of TLS through real proxies share: a test CA with its certificates, the
// children they start (openssl s_server, sslsplit) and a fake CONNECT proxy into them.
#include "ChildServer.h"
#include "ScriptedServer.h"
#include "TempDir.h"

#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

inline std::string Port(int port) { return std::to_string(port); }

inline bool RunQuietly(const std::string& command)
{
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A test CA and certificates made with the openssl tool in a directory of their own. RSA
// keys: Wine's crypt32 now and then refuses a sound ECDSA signature ("certificate signature
// failure" for a certificate that is in order), as a randomised signature happens to be
// spelled, and the Windows checker's tests would fail by chance.
class TestPki
{
public:
    TestPki()
    {
        m_ok = RunQuietly("cd " + m_dir.path() +
                          " && openssl req -x509 -newkey rsa:2048 -nodes "
                          "-keyout ca.key -out ca.crt -days 30 -subj '/CN=Quorvantelix Test CA'");
    }
    bool ok() const { return m_ok; }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    // NAME.crt and NAME.key for `san` (e.g. "IP:127.0.0.1"), valid for `days` (negative:
    // expired), signed by the CA, or by itself when `selfSigned`.
    bool Leaf(const std::string& name, const std::string& san, int days, bool selfSigned = false)
    {
        const std::string d = "cd " + m_dir.path() + " && ";
        if (selfSigned)
            return RunQuietly(d +
                              "openssl req -x509 -newkey rsa:2048 -nodes "
                              "-keyout " +
                              name + ".key -out " + name + ".crt -days " + std::to_string(days) +
                              " -subj '/CN=" + name + "' -addext 'subjectAltName=" + san + "'");
        return RunQuietly(d +
                          "openssl req -new -newkey rsa:2048 -nodes "
                          "-keyout " +
                          name + ".key -out " + name + ".csr -subj '/CN=" + name +
                          "' && printf 'subjectAltName=" + san + "\\n' > " + name +
                          ".ext && openssl x509 -req -in " + name +
                          ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days " +
                          std::to_string(days) + " -extfile " + name + ".ext -out " + name +
                          ".crt");
    }

private:
    TempDir m_dir;
    bool m_ok = false;
};

// A child started on a free loopback port and stopped with the object.
class Child
{
public:
    Child(const std::vector<std::string>& argv, int port, const std::string& log) : m_port(port)
    {
        m_pid = StartListening(argv, port, log, log, m_error);
    }
    ~Child() { StopChild(m_pid); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool ok() const { return m_pid > 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

private:
    int m_port;
    pid_t m_pid = -1;
    std::string m_error;
};

// `openssl s_server -WWW` serving the test file from `dir` with NAME.crt of `pki`.
inline std::vector<std::string> TlsWebServer(const TestPki& pki, const std::string& name,
                                             const std::string& dir, int port)
{
    return {"/bin/sh", "-c",
            "cd " + dir + " && exec openssl s_server -quiet -WWW -accept 127.0.0.1:" + Port(port) +
                " -cert " + pki.file(name + ".crt") + " -key " + pki.file(name + ".key")};
}

// A CONNECT proxy that grants every tunnel and carries it to 127.0.0.1:`port`, whatever the
// client asked for: the way into an interceptor.
inline Exchange TunnelTo(int port)
{
    Exchange e;
    e.dialogue = {Turn{0, "HTTP/1.0 200 Connection established\r\n\r\n"}};
    e.relayPort = port;
    return e;
}

} // namespace testsupport
