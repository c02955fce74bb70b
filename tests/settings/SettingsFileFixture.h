#pragma once

#include "TempDir.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Settings = SettingsRecord{};
        for (CProxyList& list : g_ProxyList)
            list.Clear();
    }

    testsupport::TempDir dir;
    platform::RecordingMessageBoxHandler boxes;
    std::string path = dir.file("Quorvantelix.ini");
};
