#pragma once

#include "document/Notifier.h"

// The built-in server's notices from Qt's event loop: QSocketNotifier and QTimer on the
// thread that makes them. A Qt program installs one before its document starts.
class QtNotifiers final : public notify::Source
{
public:
    std::unique_ptr<notify::SocketNotifier> Watch(platform::SocketHandle socket,
                                                  SocketHandler handler) override;
    std::unique_ptr<notify::RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void Post(std::function<void()> task) override;
    void ProcessEvents(int maxWaitMs) override;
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
