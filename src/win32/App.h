#pragma once

#include "document/WindowStart.h"

#include <memory>

class CMainFrame;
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
    CMainFrame* MainFrame() { return m_program.MainFrame(); }
    CQuorvantelixDoc* Document() { return m_program.Document(); }

private:
    std::unique_ptr<WinMessageBoxHandler> m_boxes;
    WindowProgram<CMainFrame> m_program;
};

// Hands one queued message to its window, the accelerators first; false when the queue
// was empty. WM_QUIT sets `quit`.
bool PumpOneMessage(CMainFrame* frame, bool& quit, int& exitCode);
