// Lock-key states as Windows keeps them.
#include "ui/LockKeys.h"

#include <windows.h>

// Reads the toggle bit, the lowest bit of GetKeyState, so this version answers on or off and never
// nothing.
std::optional<bool> LockKeyState(LockKey key)
{
    const int vk = key == LockKey::Caps     ? VK_CAPITAL
                   : key == LockKey::Num    ? VK_NUMLOCK
                   : key == LockKey::Scroll ? VK_SCROLL
                                            : VK_KANA;
    return (::GetKeyState(vk) & 1) != 0;
}
