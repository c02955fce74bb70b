#include "check/Payload.h"

#include <algorithm>
#include <cstring>

unsigned char g_pTestData[kTestDataCapacity];
int g_nTestSize = 0;

void SetTestPayload(const void* data, std::size_t size)
{
    std::memset(g_pTestData, 0, sizeof g_pTestData);
    const std::size_t n = std::min<std::size_t>(size, kTestDataCapacity);
    if (n > 0)
        std::memcpy(g_pTestData, data, n);
    g_nTestSize = static_cast<int>(n);
}
