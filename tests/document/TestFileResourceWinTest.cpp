/*
 * Checks that the payload embedded in the Windows program as a resource wins over the compiled-in
 * copy, both when asked for directly and once loaded into the global buffer.
 */
#include "TempDir.h"
#include "check/Payload.h"
#include "document/Document.h"
#include "document/TestFile.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace testsupport;

namespace {

std::string bytesOf(const TestFileBytes& f)
{
    return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

TEST(TestFileResource, TheProgramsOwnResourceComesBeforeTheCompiledInCopy)
{
    const std::string resource = ReadFileBytes(QV_RESOURCE_PAYLOAD);
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(bytesOf(BuiltInTestFile()), resource);
    // The two payloads must differ, or the equality above could not tell which source was used.
    EXPECT_NE(bytesOf(CompiledInTestFile()), resource);

    LoadTestPayload();
    ASSERT_EQ(static_cast<size_t>(g_nTestSize), resource.size());
    EXPECT_EQ(std::memcmp(g_pTestData, resource.data(), resource.size()), 0);
    EXPECT_EQ(g_pTestData[g_nTestSize], 0);
}

} // namespace
