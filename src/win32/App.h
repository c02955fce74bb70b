#pragma once

#include <memory>

class CMainFrame;
class CQuorvantelixDoc;
class WinMessageBoxHandler;

// The application: starts the network, the document, the main window and its views, and
// runs the message loop.
class CQuorvantelixApp
{
public:
    CQuorvantelixApp();
    ~CQuorvantelixApp();
    CQuorvantelixApp(const CQuorvantelixApp&) = delete;
    CQuorvantelixApp& operator=(const CQuorvantelixApp&) = delete;

    // False when the program cannot run (it has told the user why).
    bool InitInstance();
    // The message loop, until the main window has closed; the program's exit code.
    int Run();
    CMainFrame* MainFrame() { return m_frame.get(); }
    CQuorvantelixDoc* Document() { return m_doc.get(); }

private:
    std::unique_ptr<WinMessageBoxHandler> m_boxes;
    std::unique_ptr<CQuorvantelixDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

// Hands one queued message to its window, the accelerators first; false when the queue
// was empty. WM_QUIT sets `quit`.
bool PumpOneMessage(CMainFrame* frame, bool& quit, int& exitCode);
