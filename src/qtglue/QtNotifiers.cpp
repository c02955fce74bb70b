#include "qtglue/QtNotifiers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// Qt keeps one notifier per kind of notice. A handler may destroy its notifier while
// Qt is still delivering to it, so the Qt objects go by deleteLater and the handler is
// held by the connection, not by this object.
class QtSocketNotifier final : public notify::SocketNotifier
{
public:
    QtSocketNotifier(platform::SocketHandle socket, notify::Source::SocketHandler handler)
        : m_read(new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read)),
          m_write(new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Write))
    {
        auto shared = std::make_shared<notify::Source::SocketHandler>(std::move(handler));
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        // What the read notifier stands for: a request's bytes, or a waiting connection.
        QObject::connect(m_read, &QSocketNotifier::activated, m_read, [this, shared] {
            const unsigned events = m_events & (notify::kReadable | notify::kAcceptable);
            if (events)
                (*shared)(events);
        });
        QObject::connect(m_write, &QSocketNotifier::activated, m_write,
                         [shared] { (*shared)(notify::kWritable); });
    }

    ~QtSocketNotifier() override
    {
        for (QSocketNotifier* n : {m_read, m_write}) {
            n->setEnabled(false);
            QObject::disconnect(n, nullptr, nullptr, nullptr);
            n->deleteLater();
        }
    }

    void Select(unsigned events) override
    {
        m_events = events;
        m_read->setEnabled((events & (notify::kReadable | notify::kAcceptable)) != 0);
        m_write->setEnabled((events & notify::kWritable) != 0);
    }

private:
    QSocketNotifier* m_read;
    QSocketNotifier* m_write;
    unsigned m_events = 0;
};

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

std::unique_ptr<notify::SocketNotifier> QtNotifiers::Watch(platform::SocketHandle socket,
                                                           SocketHandler handler)
{
    return std::make_unique<QtSocketNotifier>(socket, std::move(handler));
}

std::unique_ptr<notify::RepeatingTimer> QtNotifiers::MakeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<QtRepeatingTimer>(std::move(onTimeout));
}

void QtNotifiers::Post(std::function<void()> task)
{
    // Queued to the application object, so it runs in the loop of the thread Qt's own
    // notifiers deliver on, whichever thread posts.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtNotifiers::ProcessEvents(int maxWaitMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxWaitMs);
}
