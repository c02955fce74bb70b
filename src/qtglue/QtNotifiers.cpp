#include "qtglue/QtNotifiers.h"

#include "document/EpollSet.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// Kept to the end of the process, like the connections whose notifiers may still be in it
// then; a QtNotifiers only hands its notices on.
notify::EpollSet& socketSet()
{
    static auto* set = new notify::EpollSet;
    return *set;
}

class QtRepeatingTimer final : public notify::RepeatingTimer
{
public:
    explicit QtRepeatingTimer(std::function<void()> onTimeout)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    }
    void Start(int intervalMs) override { m_timer.start(intervalMs); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

QtNotifiers::QtNotifiers() = default;

QtNotifiers::~QtNotifiers() { delete m_setReady; }

std::unique_ptr<notify::SocketNotifier> QtNotifiers::Watch(platform::SocketHandle socket,
                                                           SocketHandler handler)
{
    if (!m_setReady) {
        m_setReady = new QSocketNotifier(static_cast<qintptr>(socketSet().Descriptor()),
                                         QSocketNotifier::Read);
        // Delivers what is ready without waiting; what is left keeps the set readable,
        // and Qt comes back for it.
        QObject::connect(m_setReady, &QSocketNotifier::activated, m_setReady,
                         [] { socketSet().Deliver(0); });
    }
    return socketSet().Watch(socket, std::move(handler));
}

std::unique_ptr<notify::RepeatingTimer> QtNotifiers::MakeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<QtRepeatingTimer>(std::move(onTimeout));
}

void QtNotifiers::ProcessEvents(int maxWaitMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxWaitMs);
}
