/*
 * Turns failure values into message texts and shows them in message boxes. The text functions only
 * choose or build the words, so they can be used without a box; the Show functions call them and
 * pass the result on. An empty text means there is nothing to tell, and the Show functions for a
 * single failure then open no box.
 */
#include "document/Failures.h"

#include "platform/MessageBox.h"

const char* const kSettingsMissingMessage =
    "設定ファイルがありません。デフォルト値で起動します。\n必須項目の設定を行ってください。";
const char* const kSettingsReadFailedMessage =
    "設定の読み込みに失敗しました。デフォルト値で起動します。\n必須項目の設定を行ってください。";
const char* const kSettingsFileErrorMessage =
    "設定ファイルエラー。デフォルト値で起動します。\n必須項目の設定を行ってください。";

std::string FileFailureText(const platform::FileFailure& failure)
{
    // Every action other than Read, Create included, gets the writing text.
    return failure.path + (failure.action == platform::FileFailure::Action::Read
                               ? "の読み込みに失敗しました。"
                               : "の書きこみに失敗しました。");
}

std::string WriteFailureText(const platform::FileFailure& failure)
{
    // This empty string keeps ShowWriteFailure silent; ShowFileFailures calls FileFailureText
    // directly and so does tell a failed creation.
    if (failure.action == platform::FileFailure::Action::Create)
        return {};
    return FileFailureText(failure);
}

const char* SettingsLoadMessage(SettingsLoad result)
{
    switch (result) {
    case SettingsLoad::Ok:
        break;
    case SettingsLoad::Missing:
        return kSettingsMissingMessage;
    case SettingsLoad::EndedEarly:
        return kSettingsReadFailedMessage;
    case SettingsLoad::Damaged:
        return kSettingsFileErrorMessage;
    }
    // Reached for Ok, and for a value outside the enumeration.
    return "";
}

const char* ServerStartFailureText(const ServerStartFailure& failure)
{
    switch (failure.why) {
    case ServerStartFailure::Why::Running:
    case ServerStartFailure::Why::Tls:
        break;
    case ServerStartFailure::Why::AddressInUse:
        return "ソケットがまだ閉じられてません（TCPの仕様です）。\n"
               "1分くらい後に再起動して下さい。";
    case ServerStartFailure::Why::Other:
        return "サーバーエラー";
    }
    return "";
}

std::string BrowserProxyFailureText(const std::string& reason)
{
    return "設定に失敗しました(" + reason + ")";
}

void ShowBrowserProxyFailures(const std::vector<std::string>& reasons)
{
    for (const std::string& reason : reasons)
        platform::ShowMessageBox(BrowserProxyFailureText(reason));
}

void ShowFileFailures(const std::vector<platform::FileFailure>& failures)
{
    for (const platform::FileFailure& failure : failures)
        platform::ShowMessageBox(FileFailureText(failure));
}

void ShowWriteFailure(const platform::FileFailure& failure)
{
    if (const std::string text = WriteFailureText(failure); !text.empty())
        platform::ShowMessageBox(text);
}

void ShowServerStartFailure(const ServerStartFailure& failure)
{
    // The std::string built here needs a non-null pointer, which is why ServerStartFailureText
    // ends in "" and not nullptr.
    if (const std::string text = ServerStartFailureText(failure); !text.empty())
        platform::ShowMessageBox(text, platform::MbIcon::Error);
}
