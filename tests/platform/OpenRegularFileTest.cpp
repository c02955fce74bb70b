// The open of list files: only regular files are opened, and none is waited for.
#include "TempDir.h"
#include "platform/Files.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TEST(OpenRegularFile, OpensARegularFileAndRefusesTheRestSayingWhy)
{
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), "proxyhost01:80\r\n");
    std::filesystem::create_directory(dir.file("folder"));
    std::string why;
    const platform::UniqueFile file = platform::OpenRegularFile(dir.file("list.txt"), &why);
    ASSERT_NE(file, nullptr);
    char buffer[32] = {};
    // 14 characters plus CR and LF make 16; a stream that translated line ends on Windows would
    // give 15. The zeroed 32-byte buffer leaves a terminator for the string comparison below.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file.get()), 16u);
    EXPECT_STREQ(buffer, "proxyhost01:80\r\n");

    const struct
    {
        std::string path;
        const char* why;
    } rows[] = {
        {dir.file("folder"), "it is a directory"},
        {dir.file("missing.txt"), "no such file"},
        {dir.file("missing/list.txt"), "no such file"},
        {"", "no such file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Three rows expect the same text, so a reason left over from the row before could pass
        // for a fresh one.
        why.clear();
        EXPECT_EQ(platform::OpenRegularFile(row.path, &why), nullptr);
        EXPECT_EQ(why, row.why);
    }
}

} // namespace
