#pragma once

#include "document/CommandIds.h"

#include <span>
#include <vector>

// Every command of the windows in one table: the menus, the toolbar, the keys, the context
// menus and the status-bar prompts of both windows are built from it (the Windows resource
// script is checked against it), and the document answers from it whether a command may
// run. A new command is one row here and one handler in the document.

// When a command may run.
enum class EnabledWhen {
    Always,
    // No run and no fetch of the test file under way: lists and settings may change.
    Idle,
    // Idle, and something has changed since the last save.
    IdleWithChanges,
    // A run is under way and has not yet been asked to stop.
    Running,
    // A standard key that no command of this program answers: taken, and nothing happens.
    Never,
};

struct CommandRow
{
    int id;
    // The text in the main menu, with the key after a tab; nullptr when it is in no menu.
    const char* menuText;
    // The status-bar prompt and, after a line feed, the tooltip; "" when there is none.
    const char* prompt;
    EnabledWhen enabled;
};

// Keys that name a command. A letter key is its capital letter.
enum class KeyName {
    Letter,
    Backspace,
    Delete,
    F6,
    Insert,
};

struct Accelerator
{
    KeyName key;
    char letter;
    bool ctrl;
    bool shift;
    bool alt;
    int id;
};

// A popup of the main menu: its title and its commands, 0 for a separator.
struct MenuPopup
{
    const char* title;
    std::span<const int> items;
};

// What the pointer was on when the context menu was asked for.
enum class ContextTarget {
    Entry,
    Folder,
    Nothing,
};

struct ContextItem
{
    // 0 for a separator.
    int id;
    const char* text;
};

std::span<const CommandRow> CommandTable();
// The row of a command, or nullptr.
const CommandRow* FindCommand(int id);
// The status-bar prompt (before the line feed) and the tooltip (after it).
const char* CommandPromptText(int id);
std::span<const MenuPopup> MainMenu();
// The toolbar's buttons in their order, 0 for a separator; the n-th button shows the n-th
// picture of the toolbar strip.
std::span<const int> ToolBarButtons();
std::span<const Accelerator> Accelerators();
std::vector<ContextItem> ContextMenu(ContextTarget target);

// The window's fixed texts.
inline constexpr char kAppName[] = "Quorvantelix";
inline constexpr char kIdleText[] = "ﾚﾃﾞｨ";
inline constexpr char kServerPaneText[] = "サーバー状態窓";
inline constexpr char kServerRunning[] = "サーバー稼動中";
inline constexpr char kServerStopped[] = "サーバー停止中";
inline constexpr char kCheckDone[] = "チェック完了";
inline constexpr char kCheckStopped[] = "チェックを中止しました";
inline constexpr char kSocketInitFailed[] = "Windows ｿｹｯﾄの初期化に失敗しました。";
inline constexpr char kCannotCloseWhileChecking[] = "ネットワーク接続中は終了できません。";
inline constexpr char kAskSave[] = "変更があります。保存しますか？";
