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

CQuorvantelixApp::CQuorvantelixApp() : m_boxes(std::make_unique<WinMessageBoxHandler>())
{
    platform::SetMessageBoxHandler(m_boxes.get());
}

CQuorvantelixApp::~CQuorvantelixApp()
{
    m_frame.reset();
    m_doc.reset();
    platform::SetMessageBoxHandler(nullptr);
}

bool CQuorvantelixApp::InitInstance()
{
    if (!platform::InitSockets()) {
        ::MessageBoxW(nullptr, wintext::LoadResString(IDS_SOCKETS_INIT_FAILED).c_str(),
                      wintext::LoadResString(AFX_IDS_APP_TITLE).c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The document loads everything (its message boxes come before the window), then the
    // frame and its views are made and filled.
    m_doc = std::make_unique<CQuorvantelixDoc>();
    m_frame = std::make_unique<CMainFrame>(*m_doc);
    if (!m_frame->Create())
        return false;
    m_frame->SetQuitOnDestroy(true);
    m_frame->TreeView().OnInitialUpdate();
    m_frame->ResultView().OnInitialUpdate();
    m_frame->SetMessageText(wintext::LoadResString(AFX_IDS_IDLEMESSAGE));
    m_frame->UpdateCommandUI();
    ::ShowWindow(m_frame->Hwnd(), SW_SHOW);
    ::UpdateWindow(m_frame->Hwnd());
    return true;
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
        while (PumpOneMessage(m_frame->Hwnd() ? m_frame.get() : nullptr, quit, exitCode)) {
            if (quit)
                return exitCode;
        }
        if (m_frame->Hwnd())
            m_frame->OnIdle();
        ::WaitMessage();
    }
}
