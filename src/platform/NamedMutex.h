#pragma once

#include <mutex>
#include <string>

namespace platform {

// A process-wide mutex found by its name: every NamedMutex constructed with the same
// name shares one underlying mutex, as a named mutex opened by several threads would.
class NamedMutex
{
public:
    explicit NamedMutex(const std::string& name);

    void Lock() { m_mutex->lock(); }
    void Unlock() { m_mutex->unlock(); }

private:
    std::mutex* m_mutex;
};

// Holds a NamedMutex for one scope.
class NamedLock
{
public:
    explicit NamedLock(NamedMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~NamedLock() { m_mutex.Unlock(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    NamedMutex& m_mutex;
};

} // namespace platform
