#pragma once

#include "document/Notifier.h"

class QSocketNotifier;

// The built-in server's notices from Qt's event loop, on the thread that makes them: the
// sockets in one epoll set whose descriptor is the only one Qt watches for them, and
// QTimer. Qt's loop polls every descriptor it watches on every wake-up and registers each
// notifier with that loop; with thousands of connections both would cost per connection
// what the set costs per ready socket. A Qt program installs one before its document
// starts.
class QtNotifiers final : public notify::Source
{
public:
    QtNotifiers();
    ~QtNotifiers() override;
    QtNotifiers(const QtNotifiers&) = delete;
    QtNotifiers& operator=(const QtNotifiers&) = delete;

    std::unique_ptr<notify::SocketNotifier> Watch(platform::SocketHandle socket,
                                                  SocketHandler handler) override;
    std::unique_ptr<notify::RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void ProcessEvents(int maxWaitMs) override;

private:
    // Made with the first watched socket, when Qt's loop exists.
    QSocketNotifier* m_setReady = nullptr;
};

// QtNotifiers installed for as long as this lives.
class InstallQtNotifiers
{
public:
    InstallQtNotifiers() : m_installed(m_source) {}

private:
    QtNotifiers m_source;
    notify::ScopedNotifiers m_installed;
};
