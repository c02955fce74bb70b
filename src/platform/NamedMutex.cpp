#include "platform/NamedMutex.h"

#include <map>
#include <memory>

namespace platform {

namespace {

struct Registry
{
    std::mutex guard;
    std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
};

Registry& registry()
{
    // Never destroyed: detached worker threads may still hold a mutex at process exit.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

NamedMutex::NamedMutex(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    auto& slot = r.mutexes[name];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    m_mutex = slot.get();
}

} // namespace platform
