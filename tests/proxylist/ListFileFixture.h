#pragma once

#include "TempDir.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

class ListFileTest : public ::testing::Test
{
protected:
    // Each test is a run of its own: no file has been backed up yet.
    ListFileTest() { ForgetListFileBackups(); }

    testsupport::TempDir dir;
    CProxyList list;
    platform::RecordingMessageBoxHandler boxes;

    // The names in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string hosts() const
    {
        std::string out;
        for (int i = 0; i < list.m_nCount; ++i)
            out += list.m_strHost[i] + ":" + std::to_string(list.m_nPort[i]) + ";";
        return out;
    }
};

// The bytes of `text` in UTF-16 of the given order, with its byte-order mark first.
inline std::string Utf16File(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}
