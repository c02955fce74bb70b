/*
 * Starts the program under Win32 and drives its message loop. InitInstance hands the start
 * sequence the steps that need Windows calls; Run then empties the queue through PumpOneMessage,
 * lets the frame do its idle work and sleeps until more arrives. Run uses the main frame at once,
 * so InitInstance must have succeeded first.
 */
#include "win32/App.h"

#include "document/Document.h"
#include "platform/Socket.h"
#include "win32/MainFrame.h"
#include "win32/ProxyTreeView.h"
#include "win32/ResultView.h"
#include "win32/WinMessageBox.h"
#include "win32/WinText.h"
#include "win32/WindowProc.h"
#include "win32/resource.h"

#include <windows.h>

// m_boxes is declared before m_program, so the handler exists when the program receives it.
CQuorvantelixApp::CQuorvantelixApp()
    : m_boxes(std::make_unique<WinMessageBoxHandler>()), m_program(*m_boxes)
{
}

// Defined here because deleting the handler through unique_ptr needs its complete type, which the
// header only forward-declares.
CQuorvantelixApp::~CQuorvantelixApp() = default;

bool CQuorvantelixApp::InitInstance()
{
    struct Win32Steps
    {
        void SocketsFailed()
        {
            ::MessageBoxW(nullptr, wintext::LoadResString(IDS_SOCKETS_INIT_FAILED).c_str(),
                          wintext::LoadResString(AFX_IDS_APP_TITLE).c_str(),
                          MB_OK | MB_ICONEXCLAMATION);
        }
        bool Create(CMainFrame& frame)
        {
            if (!frame.Create())
                return false;
            frame.SetQuitOnDestroy(true);
            return true;
        }
        std::wstring IdleText() { return wintext::LoadResString(AFX_IDS_IDLEMESSAGE); }
        void Show(CMainFrame& frame)
        {
            ::ShowWindow(frame.Hwnd(), SW_SHOW);
            ::UpdateWindow(frame.Hwnd());
        }
    };
    return m_program.Start(Win32Steps{});
}

bool PumpOneMessage(CMainFrame* frame, bool& quit, int& exitCode)
{
    MSG msg;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (msg.message == WM_QUIT) {
        quit = true;
        exitCode = static_cast<int>(msg.wParam);
        return true;
    }
    if (!frame || !frame->PreTranslateMessage(msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // What a window procedure could not let through the system goes on from here.
    win::RethrowWindowException();
    return true;
}

int CQuorvantelixApp::Run()
{
    bool quit = false;
    int exitCode = 0;
    for (;;) {
        CMainFrame* const frame = m_program.MainFrame();
        // The handle is tested again for each message, as the one before may have destroyed the
        // window; the rest, up to WM_QUIT, are then pumped without the frame.
        while (PumpOneMessage(frame->Hwnd() ? frame : nullptr, quit, exitCode)) {
            if (quit)
                return exitCode;
        }
        if (frame->Hwnd())
            frame->OnIdle();
        ::WaitMessage();
    }
}
