#pragma once

#include "TempDir.h"
#include "Utf16File.h"
#include "platform/FileFailure.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

class ListFileTest : public ::testing::Test
{
protected:
    // Each test is a run of its own: no file has been backed up yet.
    ListFileTest() { ForgetListFileBackups(); }

    testsupport::TempDir dir;
    CProxyList list;

    // The names in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Saves `list`, which must fail, and says what failed.
    platform::FileFailure failedSave(bool* backedUp = nullptr)
    {
        platform::FileFailure failure;
        EXPECT_FALSE(list.SaveFile(backedUp, &failure));
        return failure;
    }

    std::string hosts() const
    {
        std::string out;
        for (int i = 0; i < list.m_nCount; ++i)
            out += list.m_strHost[i] + ":" + std::to_string(list.m_nPort[i]) + ";";
        return out;
    }
};
