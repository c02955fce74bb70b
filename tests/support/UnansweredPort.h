#pragma once

#include "Net.h"

#include <gtest/gtest.h>

namespace testsupport {

// A loopback port whose connects are never answered: it listens with a backlog of 0 and one
// connection already waits in its queue, so the system drops every further SYN and a connect
// to it stays under way until the caller gives up. Linux behaves so; other systems may not.
class UnansweredPort
{
public:
    UnansweredPort()
    {
        m_listener = net::ListenLoopback(m_port, 0);
        m_filler = net::ConnectLoopback(m_port);
        // The queue is full once the filler shows there; the bound only ends a broken setup.
        EXPECT_EQ(net::PollIn(m_listener, 30000), 1) << "the filler was never queued";
    }
    ~UnansweredPort()
    {
        net::Close(m_filler);
        net::Close(m_listener);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const { return m_port; }

private:
    int m_port = 0;
    net::Handle m_listener = net::kInvalid;
    net::Handle m_filler = net::kInvalid;
};

} // namespace testsupport
