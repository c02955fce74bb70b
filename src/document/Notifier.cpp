#include "document/Notifier.h"

namespace notify {

namespace {
// Set and read on the server's thread only.
Source* g_installed = nullptr;
} // namespace

SocketNotifier::~SocketNotifier() = default;
RepeatingTimer::~RepeatingTimer() = default;
Source::~Source() = default;

Source& Notifiers() { return g_installed ? *g_installed : SystemNotifiers(); }

Source* SetNotifiers(Source* source)
{
    Source* previous = g_installed;
    g_installed = source;
    return previous;
}

} // namespace notify
