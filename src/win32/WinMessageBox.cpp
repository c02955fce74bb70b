#include "win32/WinMessageBox.h"

#include "platform/WideText.h"
#include "win32/Texts.h"

#include <windows.h>

platform::MbResult WinMessageBoxHandler::Show(const std::string& text, platform::MbIcon icon,
                                              platform::MbButtons buttons)
{
    UINT type = MB_OK;
    switch (buttons) {
    case platform::MbButtons::Ok:
        break;
    case platform::MbButtons::YesNoCancel:
        type = MB_YESNOCANCEL;
        break;
    case platform::MbButtons::YesNoDefaultNo:
        // A question whose Yes may cost the user something: Enter takes No.
        type = MB_YESNO | MB_DEFBUTTON2;
        break;
    }
    switch (icon) {
    case platform::MbIcon::Exclamation:
        type |= MB_ICONEXCLAMATION;
        break;
    case platform::MbIcon::Error:
        type |= MB_ICONERROR;
        break;
    case platform::MbIcon::Question:
        type |= MB_ICONQUESTION;
        break;
    case platform::MbIcon::Information:
        type |= MB_ICONINFORMATION;
        break;
    }
    // Messages are the program's own texts; what they name from a file or a server, and the
    // paths, is UTF-8 in them too.
    const std::wstring wide = platform::WideFromUtf8(text);
    HWND owner = ::GetActiveWindow();
    switch (::MessageBoxW(owner, wide.c_str(), kAppNameW, type | MB_SETFOREGROUND)) {
    case IDYES:
        return platform::MbResult::Yes;
    case IDNO:
        return platform::MbResult::No;
    case IDCANCEL:
        return buttons == platform::MbButtons::Ok ? platform::MbResult::Ok
                                                  : platform::MbResult::Cancel;
    default:
        return platform::MbResult::Ok;
    }
}
