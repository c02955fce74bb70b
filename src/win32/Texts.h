#pragma once

// The window's own fixed texts that are not in the string table.
inline constexpr char kServerRunning[] = "サーバー稼動中";
inline constexpr char kServerStopped[] = "サーバー停止中";
inline constexpr char kCheckDone[] = "チェック完了";
inline constexpr char kCannotCloseWhileChecking[] = "ネットワーク接続中は終了できません。";
inline constexpr char kAskSave[] = "変更があります。保存しますか？";
inline constexpr wchar_t kAppName[] = L"Quorvantelix";
// The caption of the floating toolbar.
inline constexpr wchar_t kToolBarCaption[] = L"ﾂｰﾙ ﾊﾞｰ";
