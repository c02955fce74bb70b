// The words in which the windows tell what failed below them, byte for byte: the checker
// relays the same words, and users and their scripts know them.
#include "document/Failures.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

namespace {

using Action = platform::FileFailure::Action;

TEST(FailureText, FilesInTheWindowsWords)
{
    const struct
    {
        const char* name;
        platform::FileFailure failure;
        const char* text;
        // What a save of the settings, a copy or the test file says: nothing for a file
        // that could not even be created.
        const char* writeText;
    } rows[] = {
        {"read",
         {Action::Read, "C:\\data\\a.txt", "no such file"},
         "C:\\data\\a.txtの読み込みに失敗しました。",
         "C:\\data\\a.txtの読み込みに失敗しました。"},
        {"written",
         {Action::Write, "/home/u/リスト.txt", "disk full"},
         "/home/u/リスト.txtの書きこみに失敗しました。",
         "/home/u/リスト.txtの書きこみに失敗しました。"},
        {"not created",
         {Action::Create, "b.txt.QuorvantelixBak", {}},
         "b.txt.QuorvantelixBakの書きこみに失敗しました。",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileFailureText(row.failure), row.text);
        EXPECT_EQ(WriteFailureText(row.failure), row.writeText);

        platform::RecordingMessageBoxHandler boxes;
        ShowFileFailures({row.failure, row.failure});
        ShowWriteFailure(row.failure);
        ASSERT_EQ(boxes.boxes.size(), *row.writeText ? 3u : 2u);
        for (const auto& box : boxes.boxes) {
            EXPECT_EQ(box.icon, platform::MbIcon::Exclamation);
            EXPECT_EQ(box.buttons, platform::MbButtons::Ok);
        }
        EXPECT_EQ(boxes.boxes[0].text, row.text);
    }
}

TEST(FailureText, SettingsServerAndBrowserProxy)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* expected;
    } rows[] = {
        {"no settings file", SettingsLoadMessage(SettingsLoad::Missing),
         "設定ファイルがありません。デフォルト値で起動します。\n必須項目の設定を行ってください。"},
        {"settings end early", SettingsLoadMessage(SettingsLoad::EndedEarly),
         "設定の読み込みに失敗しました。デフォルト値で起動します。\n"
         "必須項目の設定を行ってください。"},
        {"settings damaged", SettingsLoadMessage(SettingsLoad::Damaged),
         "設定ファイルエラー。デフォルト値で起動します。\n必須項目の設定を行ってください。"},
        {"settings read", SettingsLoadMessage(SettingsLoad::Ok), ""},
        {"port in use", ServerStartFailureText({ServerStartFailure::Why::AddressInUse, "x"}),
         "ソケットがまだ閉じられてません（TCPの仕様です）。\n1分くらい後に再起動して下さい。"},
        {"other server failure", ServerStartFailureText({ServerStartFailure::Why::Other, "x"}),
         "サーバーエラー"},
        {"server running", ServerStartFailureText({ServerStartFailure::Why::Running, {}}), ""},
        {"browser proxy", BrowserProxyFailureText("RegSetValueEx"),
         "設定に失敗しました(RegSetValueEx)"},
        // Only the checker starts a TLS listener; it says so in its own words.
        {"TLS listener", ServerStartFailureText({ServerStartFailure::Why::Tls, "TLS port 1"}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }

    // One box for each setting the browser proxy command could not make.
    {
        platform::RecordingMessageBoxHandler boxes;
        ShowBrowserProxyFailures({"RegSetValueEx", "使えないアドレスです: -x:1"});
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[1].text, "設定に失敗しました(使えないアドレスです: -x:1)");
    }

    // A server that was running already is no failure to tell.
    platform::RecordingMessageBoxHandler boxes;
    ShowServerStartFailure({ServerStartFailure::Why::Running, {}});
    EXPECT_TRUE(boxes.boxes.empty());
    ShowServerStartFailure({ServerStartFailure::Why::Other, "no TCP port"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Error);
}

} // namespace
