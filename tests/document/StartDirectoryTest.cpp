// Where a window runs: the directory it is started in, or with the menu entry's option a
// directory of its own under the user's configuration home.
#include "document/StartDirectory.h"
#include "DocFixture.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

EnvironmentLookup lookup(const std::map<std::string, std::string>& vars)
{
    return [vars](const char* name) {
        const auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    };
}

std::string under(const std::string& base, std::initializer_list<const char*> parts)
{
    fs::path p = base;
    for (const char* part : parts)
        p /= part;
    return p.string();
}

} // namespace

TEST(StartDirectory, FollowsTheConfigurationHomeAndItsFallbacks)
{
    const TempDir t;
    const std::string xdg = under(t.path(), {"xdg"}), home = under(t.path(), {"home"}),
                      appData = under(t.path(), {"appdata"});
    struct Case
    {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}, under(xdg, {"quorvantelix"})},
        {{{"HOME", home}}, under(home, {".config", "quorvantelix"})},
        // A relative or empty configuration home is not one.
        {{{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", home}},
         under(home, {".config", "quorvantelix"})},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", home}}, under(home, {".config", "quorvantelix"})},
        {{{"APPDATA", appData}}, under(appData, {"quorvantelix"})},
        {{{"HOME", "not/absolute"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserStartDirectory(lookup(c.env)), c.expected)
            << (c.env.empty() ? std::string("(no environment)") : c.env.begin()->second);
}

class EnterStartDirectoryTest : public testsupport::DocFixture
{
protected:
    void TearDown() override { fs::current_path(m_before); }

    const fs::path m_before = fs::current_path();
};

TEST_F(EnterStartDirectoryTest, WithoutTheOptionStaysWhereItWasStarted)
{
    fs::current_path(dir.path());
    const std::string xdg = dir.file("config");
    const StartDirectoryResult r =
        EnterStartDirectory({"--other", "user-dir"}, lookup({{"XDG_CONFIG_HOME", xdg}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.directory, "");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
    EXPECT_FALSE(fs::exists(xdg));
}

TEST_F(EnterStartDirectoryTest, TheMenuStartMakesItsDirectoryAndKeepsTheSettingsThere)
{
    // The configuration home itself may be missing on a fresh account.
    const std::string xdg = under(dir.path(), {"fresh", "config"});
    const std::string expected = under(xdg, {"quorvantelix"});
    for (int start = 0; start < 2; ++start) {
        fs::current_path(dir.path());
        const StartDirectoryResult r =
            EnterStartDirectory({kUserDirOption}, lookup({{"XDG_CONFIG_HOME", xdg}}));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.directory, expected);
        EXPECT_TRUE(fs::equivalent(fs::current_path(), expected)) << "start " << start;
    }
    // A document started in the current directory, as the windows start it (its server left
    // off here), writes its settings file into the per-user directory and nothing where the
    // menu started it.
    doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{{}, true, false});
    EXPECT_TRUE(fs::is_regular_file(under(expected, {"Quorvantelix.ini"})));
    EXPECT_FALSE(fs::exists(dir.file("Quorvantelix.ini")));
}

TEST_F(EnterStartDirectoryTest, SaysWhyWhenThereIsNoDirectoryToRunIn)
{
    fs::current_path(dir.path());
    // A file stands where the directory would be made.
    const std::string xdg = dir.file("config");
    fs::create_directories(xdg);
    testsupport::WriteFileBytes(under(xdg, {"quorvantelix"}), "not a directory");
    StartDirectoryResult r =
        EnterStartDirectory({kUserDirOption}, lookup({{"XDG_CONFIG_HOME", xdg}}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(under(xdg, {"quorvantelix"})), std::string::npos) << r.error;
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));

    r = EnterStartDirectory({kUserDirOption}, lookup({}));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
}
