#pragma once

#include <string>

// The program keeps paths and the texts of its files as bytes in the system's code page
// (932 on a Japanese system); the window speaks UTF-16 to Windows. These are the only
// crossings between the two, plus the UTF-8 in which the program's own texts are written.
std::wstring WideFromAnsi(const std::string& bytes);
// Characters the code page cannot hold become its default character ("?"); nothing is
// replaced by a look-alike, so a file name never turns silently into another one.
// `lossless`, when given, tells whether every character made it.
std::string AnsiFromWide(const std::wstring& text, bool* lossless = nullptr);

std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& text);
