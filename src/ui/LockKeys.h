#pragma once

#include <optional>

enum class LockKey { Kana, Caps, Num, Scroll };

// Whether a lock key is on; nothing when this system does not tell.
std::optional<bool> LockKeyState(LockKey key);
