#pragma once

#include <string>

// The texts of the program's string table, in the characters Windows draws them in. The
// conversions between the program's bytes and wide characters are platform/WideText.h's.
namespace wintext {

// A string of this program's string table; empty when there is none.
std::wstring LoadResString(unsigned id);
// The status-bar prompt of a command (before the "\n") and its tooltip (after it).
std::wstring CommandPrompt(unsigned id);
std::wstring CommandTooltip(unsigned id);

} // namespace wintext
