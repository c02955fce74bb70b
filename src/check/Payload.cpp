#include "check/Payload.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstring>
#include <string>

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

void WriteTestFileForUpload()
{
    const std::string path = g_strCurDir + kTestFileName;
    const std::string bytes(reinterpret_cast<const char*>(g_pTestData),
                            static_cast<std::size_t>(g_nTestSize));
    if (platform::ReplaceFileContents(path, bytes) == platform::ReplaceResult::WriteFailed)
        platform::ShowMessageBox(path + "の書きこみに失敗しました。");
}
