#pragma once

#include "TempDir.h"

#include <string>
#include <sys/types.h>

namespace testsupport {

// Real proxies for the tests, each started on a free loopback port (files of its own in a
// temporary directory) and stopped with the object. ok() is false (and error() says why)
// when it could not be started; tests then fail rather than skip.

// The one account a proxy started with one lets in (an empty user: no account asked for).
struct ProxyUser
{
    std::string user;
    std::string password;
};

// Debian's tinyproxy: HTTP, and CONNECT to any port. With `via` it announces itself in a
// Via header of every request it forwards, as it does out of the box. With `account` it asks
// for it (BasicAuth): 407 without credentials, 401 for wrong ones.
class Tinyproxy
{
public:
    explicit Tinyproxy(bool via = false, const ProxyUser& account = {});
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    bool ok() const { return m_port != 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

// Debian's microsocks, a SOCKS 5 server, on a free loopback port in the same way. With
// `account` it takes username/password authentication only.
class Microsocks
{
public:
    explicit Microsocks(const ProxyUser& account = {});
    ~Microsocks();
    Microsocks(const Microsocks&) = delete;
    Microsocks& operator=(const Microsocks&) = delete;

    bool ok() const { return m_port != 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

} // namespace testsupport
