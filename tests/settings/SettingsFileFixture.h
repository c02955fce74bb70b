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
    // The lists the settings file binds.
    ProxyLists lists;
    // The state at start again: the process-wide one and no list bound.
    void resetState()
    {
        testsupport::ResetGlobalState();
        lists = ProxyLists{};
    }

    testsupport::TempDir dir;
    std::string path = dir.file("Quorvantelix.ini");
};
