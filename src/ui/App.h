#pragma once

#include "document/WindowStart.h"

#include <memory>

class CMainFrame;
class InstallQtNotifiers;
class QtMessageBoxHandler;
class QTranslator;

// Loads Qt's own Japanese texts (the standard buttons, the file dialogs) from Qt's
// translations directory; false when they are not installed there.
bool LoadQtJapanese(QTranslator& translator);

// Makes Qt speak and write as the program does, whatever the system's language: Qt's own
// texts in Japanese through `translator` (false when that translation is not installed),
// numbers, sizes and dates as in Japan, and a proportional Japanese face for the interface.
bool UseJapaneseInterface(QTranslator& translator);

// The families the window's text is set in, best first: proportional Japanese Gothic faces
// for the interface (the one the window was drawn for, then those free systems ship).
extern const char* const kJapaneseUiFonts[];

// The application: starts the network, the document, the main window and its views.
class CQuorvantelixApp
{
public:
    CQuorvantelixApp();
    ~CQuorvantelixApp();

    // False when the program cannot run (it has told the user why).
    bool InitInstance();
    CMainFrame* MainFrame() { return m_program.MainFrame(); }
    CQuorvantelixDoc* Document() { return m_program.Document(); }

private:
    std::unique_ptr<QTranslator> m_qtJapanese;
    std::unique_ptr<QtMessageBoxHandler> m_boxes;
    // The built-in server's notices come from Qt's event loop; in force before the document
    // starts and until it has gone.
    std::unique_ptr<InstallQtNotifiers> m_notifiers;
    WindowProgram<CMainFrame> m_program;
};
