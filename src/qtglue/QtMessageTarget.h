#pragma once

#include "platform/Message.h"

#include <QObject>
#include <functional>

// Delivers posted messages on the thread this object lives in (the user-interface thread),
// from its event loop, in the order they were posted.
class QtMessageTarget : public QObject, public platform::MessageTarget
{
public:
    using Handler =
        std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);
    // Waits for a check run's dispatcher that may still be posting here to return.
    ~QtMessageTarget() override;

    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    void customEvent(QEvent* event) override;

private:
    Handler m_handler;
};
