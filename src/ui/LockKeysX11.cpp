// Lock-key states from the X server's keyboard indicators.
#include "ui/LockKeys.h"

#include <QGuiApplication>
#include <X11/XKBlib.h>

// Asks the X server for the indicator named after the key. Without an X11 display, a known name or
// a matching indicator the state stays unknown.
std::optional<bool> LockKeyState(LockKey key)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    const char* name = key == LockKey::Caps     ? "Caps Lock"
                       : key == LockKey::Num    ? "Num Lock"
                       : key == LockKey::Scroll ? "Scroll Lock"
                                                : "Kana";
    // True means look up only: a name the server has never interned gives None instead of a new
    // atom.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return std::nullopt;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return std::nullopt;
    return on == True;
}
