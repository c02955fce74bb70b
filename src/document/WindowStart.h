#pragma once

#include "document/Document.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"

#include <memory>

// What the application of either window holds, from its start to its end: the document and
// the main frame, and the message boxes of `boxes` in force all the while. The frame goes
// before the document it shows, and the boxes last.
template <class Frame> class WindowProgram
{
public:
    explicit WindowProgram(platform::MessageBoxHandler& boxes)
    {
        platform::SetMessageBoxHandler(&boxes);
    }
    ~WindowProgram()
    {
        m_frame.reset();
        m_doc.reset();
        platform::SetMessageBoxHandler(nullptr);
    }
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // The start, in its order: the network, then the document, which loads everything (its
    // message boxes come before any window), then the main frame and its views, filled from
    // the document, the idle prompt in the status bar and the commands' states, and last
    // the window shown. What a toolkit does on the way, `toolkit` does:
    //   SocketsFailed()  tells the user that the network cannot start;
    //   Create(frame)    makes the frame's window; false when it could not be made;
    //   IdleText()       the status bar's prompt while nothing is under way;
    //   Show(frame)      shows the window.
    // False when the program cannot run (the user has been told why).
    template <class Toolkit> bool Start(Toolkit&& toolkit)
    {
        if (!platform::InitSockets()) {
            toolkit.SocketsFailed();
            return false;
        }
        m_doc = std::make_unique<CQuorvantelixDoc>();
        m_frame = std::make_unique<Frame>(*m_doc);
        if (!toolkit.Create(*m_frame))
            return false;
        m_frame->TreeView().OnInitialUpdate();
        m_frame->ResultView().OnInitialUpdate();
        m_frame->SetMessageText(toolkit.IdleText());
        m_frame->UpdateCommandUI();
        toolkit.Show(*m_frame);
        return true;
    }

    Frame* MainFrame() const { return m_frame.get(); }
    CQuorvantelixDoc* Document() const { return m_doc.get(); }

private:
    std::unique_ptr<CQuorvantelixDoc> m_doc;
    std::unique_ptr<Frame> m_frame;
};
