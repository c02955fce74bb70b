/*
 * Keeps the test file's bytes in one shared buffer and writes exactly the stored number of them to
 * disk, without the zero fill.
 */
#include "check/Payload.h"

#include "platform/FileFailure.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <string>

unsigned char g_pTestData[kTestDataCapacity];
int g_nTestSize = 0;

void SetTestPayload(const void* data, std::size_t size)
{
    // Cleared first, so a shorter payload leaves nothing of a longer one behind it.
    std::memset(g_pTestData, 0, sizeof g_pTestData);
    const std::size_t n = std::min<std::size_t>(size, kTestDataCapacity);
    // memcpy must not get a null pointer even for zero bytes.
    if (n > 0)
        std::memcpy(g_pTestData, data, n);
    g_nTestSize = static_cast<int>(n);
}

bool WriteTestFile(const std::string& path, platform::FileFailure* failure)
{
    const std::string bytes(reinterpret_cast<const char*>(g_pTestData),
                            static_cast<std::size_t>(g_nTestSize));
    const platform::ReplaceResult result = platform::ReplaceFileContents(path, bytes);
    if (result == platform::ReplaceResult::Ok)
        return true;
    return platform::Fail(failure, platform::ReplaceFailure(path, result));
}
