#pragma once

#include <string>

// The one place where the program's bytes meet Windows' wide characters. Texts written in
// the sources are UTF-8; what comes from files, settings, the clipboard and the probes
// (hosts, paths, logs) is in the system's code page, as Windows' own byte functions
// read and write it.
namespace wintext {

std::wstring FromUtf8(const std::string& utf8);
std::wstring FromAnsi(const std::string& bytes);
std::string ToAnsi(const std::wstring& text);
std::string ToUtf8(const std::wstring& text);
// A text put together from both kinds, such as a message naming a file: each run of valid
// UTF-8 is read as UTF-8, everything else in the system's code page.
std::wstring FromMixed(const std::string& bytes);

// A string of this program's string table; empty when there is none.
std::wstring LoadResString(unsigned id);
// The status-bar prompt of a command (before the "\n") and its tooltip (after it).
std::wstring CommandPrompt(unsigned id);
std::wstring CommandTooltip(unsigned id);

} // namespace wintext
