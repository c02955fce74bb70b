#pragma once

#include <memory>

class CMainFrame;
class CQuorvantelixDoc;
class InstallQtNotifiers;
class QtMessageBoxHandler;
class QTranslator;

// Loads Qt's own Japanese texts (the standard buttons, the file dialogs) from Qt's
// translations directory; false when they are not installed there.
bool LoadQtJapanese(QTranslator& translator);

// The application: starts the network, the document, the main window and its views.
class CQuorvantelixApp
{
public:
    CQuorvantelixApp();
    ~CQuorvantelixApp();

    // False when the program cannot run (it has told the user why).
    bool InitInstance();
    CMainFrame* MainFrame() { return m_frame.get(); }
    CQuorvantelixDoc* Document() { return m_doc.get(); }

private:
    std::unique_ptr<QTranslator> m_qtJapanese;
    std::unique_ptr<QtMessageBoxHandler> m_boxes;
    // The built-in server's notices come from Qt's event loop; in force before the document
    // starts and until it has gone.
    std::unique_ptr<InstallQtNotifiers> m_notifiers;
    std::unique_ptr<CQuorvantelixDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};
