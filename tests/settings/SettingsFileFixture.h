#pragma once

#include "GlobalState.h"
#include "TempDir.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

class SettingsFileTest : public ::testing::Test
{
protected:
    testsupport::ProcessStateGuard processState;
    // The values the settings file holds, and the lists it binds.
    SettingsRecord settings;
    ProxyLists lists;
    // The state at start again: the process-wide one, zero settings and no list bound.
    void resetState()
    {
        testsupport::ResetGlobalState();
        settings = SettingsRecord{};
        lists = ProxyLists{};
    }

    testsupport::TempDir dir;
    std::string path = dir.file("Quorvantelix.ini");
};
