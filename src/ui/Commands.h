#pragma once

// Command ids of the menus, the toolbar, the keys and the context menus.
enum CommandId : int {
    ID_SETTING = 32772,
    ID_CHECK_START = 32773,
    ID_DELETE_NG = 32774,
    ID_DELETE_SLOW = 32775,
    ID_CUT_PROXY = 32776,
    ID_PASTE_URL = 32778,
    ID_SET_IE = 32780,
    ID_COPY_URL = 32805,
    ID_SORT_SPEED = 32806,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// Status-bar prompt and tooltip of a command ("prompt\ntooltip"), empty when none.
const char* CommandPrompt(int id);

inline constexpr char kAppName[] = "Quorvantelix";
inline constexpr char kIdleText[] = "ﾚﾃﾞｨ";
inline constexpr char kServerPaneText[] = "サーバー状態窓";
inline constexpr char kServerRunning[] = "サーバー稼動中";
inline constexpr char kServerStopped[] = "サーバー停止中";
inline constexpr char kCheckDone[] = "チェック完了";
inline constexpr char kSocketInitFailed[] = "Windows ｿｹｯﾄの初期化に失敗しました。";
inline constexpr char kCannotCloseWhileChecking[] = "ネットワーク接続中は終了できません。";
inline constexpr char kAskSave[] = "変更があります。保存しますか？";
