/*
 * Starts the program: common controls first, then the start directory, then the application; a
 * failed step ends it with exit code 1 before the message loop runs.
 */
#include "document/StartDirectory.h"
#include "platform/MessageBox.h"
#include "win32/App.h"

#include <windows.h>

#include <commctrl.h>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    CQuorvantelixApp app;
    std::vector<std::string> arguments;
    // Skips the program name in __argv[0]; with no arguments the list stays empty.
    if (__argv && __argc > 1)
        arguments.assign(__argv + 1, __argv + __argc);
    const StartDirectoryResult start = EnterStartDirectory(arguments, SystemEnvironment);
    if (!start.ok) {
        platform::ShowMessageBox(start.error);
        return 1;
    }
    if (!app.InitInstance())
        return 1;
    return app.Run();
}
