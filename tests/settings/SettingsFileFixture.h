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

    testsupport::TempDir dir;
    std::string path = dir.file("Quorvantelix.ini");
};
