#pragma once

#include "TempDir.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"

#include <gtest/gtest.h>

class ListFileTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    CProxyList list;
    platform::RecordingMessageBoxHandler boxes;

    std::string hosts() const
    {
        std::string out;
        for (int i = 0; i < list.m_nCount; ++i)
            out += list.m_strHost[i] + ":" + std::to_string(list.m_nPort[i]) + ";";
        return out;
    }
};
