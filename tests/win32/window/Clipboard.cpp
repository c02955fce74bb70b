/*
 * Puts text on the Windows clipboard and reads it back for the tests. Both setters go through put,
 * which passes the system a movable copy of the bytes, terminator included.
 */
#include "WindowFixture.h"

#include <cstring>

namespace testsupport {

namespace {
void put(UINT format, const void* data, size_t size)
{
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    std::memcpy(::GlobalLock(memory), data, size);
    ::GlobalUnlock(memory);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    ::SetClipboardData(format, memory);
    ::CloseClipboard();
}
} // namespace

void SetClipboardUnicode(const std::wstring& text)
{
    put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

void SetClipboardBytes(const std::string& bytes) { put(CF_TEXT, bytes.c_str(), bytes.size() + 1); }

// The result is empty when the clipboard cannot be opened or offers no CF_TEXT; otherwise it holds
// the bytes up to the first null.
std::string ClipboardBytes()
{
    std::string out;
    if (!::OpenClipboard(nullptr))
        return out;
    if (HANDLE h = ::GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(::GlobalLock(h))) {
            out = p;
            ::GlobalUnlock(h);
        }
    }
    ::CloseClipboard();
    return out;
}

} // namespace testsupport
