#include "document/TestFile.h"

#include <windows.h>

// The window carries the test file in its resources, as type "File" with id 136; a
// program without that resource (a test program) uses the compiled-in copy.
TestFileBytes BuiltInTestFile()
{
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(136), L"File");
    if (found) {
        const HGLOBAL loaded = ::LoadResource(self, found);
        const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
        if (bytes)
            return {static_cast<const unsigned char*>(bytes), ::SizeofResource(self, found)};
    }
    return CompiledInTestFile();
}
