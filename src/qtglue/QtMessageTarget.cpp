#include "qtglue/QtMessageTarget.h"

#include "check/CheckRun.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent : public QEvent
{
public:
    PostedMessageEvent(std::uint32_t m, std::uintptr_t w, std::intptr_t l)
        : QEvent(kPostedMessageEvent), msg(m), wParam(w), lParam(l)
    {
    }
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

} // namespace

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

QtMessageTarget::~QtMessageTarget()
{
    // The window cannot close during a run, so this is a moment at most: the end of a run
    // is handled here before its dispatcher has quite returned.
    WaitForCheckRunsToReturn(30000);
}

void QtMessageTarget::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    QCoreApplication::postEvent(this, new PostedMessageEvent(msg, wParam, lParam));
}

void QtMessageTarget::customEvent(QEvent* event)
{
    if (event->type() != kPostedMessageEvent)
        return;
    const auto* m = static_cast<PostedMessageEvent*>(event);
    if (m_handler)
        m_handler(m->msg, m->wParam, m->lParam);
}
