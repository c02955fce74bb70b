// The status bar's word on a save that backed a list file up first.
#include "DocFixture.h"

#include <fstream>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class BackupStatusTest : public testsupport::DocFixture
{
};

TEST_F(BackupStatusTest, TheFirstSaveThatLosesAFilesContentSaysItWasBackedUp)
{
    const std::string kept = dir.file("kept.txt");
    const std::string named = dir.file("proxy.ini");
    WriteFileBytes(kept, "proxyhost01:80\r\n");
    const std::string browser = "[Proxy]\r\nCount=1\r\nProxy0_Title=\"Tokyo\"\r\n"
                                "Proxy0_HTTP=\"proxyhost02\"\r\nProxy0_HTTPPort=81\r\n";
    WriteFileBytes(named, browser);
    writeSettings({{kept, false}, {named, true}});
    startDocument();
    ASSERT_EQ(lists()[1].m_nCount, 1);

    view.statusTexts();
    EXPECT_TRUE(doc->SaveLists());
    EXPECT_EQ(view.statusTexts(), (std::vector<std::string>{kTextSaved, kTextBackedUp}));
    EXPECT_EQ(ReadFileBytes(named + ".QuorvantelixBak"), browser);
    EXPECT_EQ(ReadFileBytes(kept), "proxyhost01:80\r\n");
    EXPECT_FALSE(std::ifstream(kept + ".QuorvantelixBak").good());

    // The copy is made once in a run; later saves only say they saved.
    EXPECT_TRUE(doc->SaveLists());
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextSaved});
    EXPECT_EQ(ReadFileBytes(named + ".QuorvantelixBak"), browser);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
