/*
 * Holds the fixed tables from which menus, toolbar, keys and context menus are built, and the
 * functions that hand them out. The command id ties them together: menus, buttons and keys store
 * only ids, and FindCommand leads from an id to its row with texts and enabling rule. Context
 * menus are the exception, as they carry their own texts and are put together for each call. The
 * tables are constants, so the spans and pointers given out stay valid for the whole run of the
 * program.
 */
#include "document/Commands.h"

#include <algorithm>
#include <iterator>

namespace {

// Each id has one row; with two, FindCommand would see only the first. The order of the rows has
// no effect on the menus or the toolbar, which list their ids themselves. A tab in the menu text
// sets off the key shown, and a line feed in the prompt sets off the tooltip.
constexpr CommandRow kCommands[] = {
    {ID_APP_EXIT, "終了(&X)", "ｱﾌﾟﾘｹｰｼｮﾝを終了\n終了", EnabledWhen::Always},
    {ID_CHECK_START, "チェック開始", "プロクシのチェックを開始します\nチェック開始",
     EnabledWhen::Idle},
    {ID_CHECK_STOP, "チェック中止", "チェックを中止します\n中止", EnabledWhen::Running},
    {ID_DELETE_NG, "NGを削除", "NGになったプロクシを削除します\nNGを削除", EnabledWhen::Idle},
    {ID_DELETE_SLOW, "SLOWを削除", "SLOWになったプロクシを削除します\nSLOWを削除",
     EnabledWhen::Idle},
    {ID_SORT_SPEED, "速い順に並べる", "調査結果の速い順にプロクシをならべます\n速い順に並べる",
     EnabledWhen::Idle},
    {ID_FILE_SAVE, "上書き保存\tCtrl+S", "上書きして保存します\n保存",
     EnabledWhen::IdleWithChanges},
    {ID_COPY_URL, "コピー\tCtrl+C", "選択したURLをｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします\nURLをｺﾋﾟｰ",
     EnabledWhen::Idle},
    {ID_CUT_PROXY, "切り取り\tCtrl+X", "選択したプロクシを切り取ります\n選択プロクシを切り取り",
     EnabledWhen::Idle},
    {ID_PASTE_URL, "貼り付け\tCtrl+V", "URLをクリップボードから貼り付けます\nURLの貼り付け",
     EnabledWhen::Idle},
    {ID_SET_IE, "IEに設定", "選択したﾌﾟﾛｸｼをｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定します\nIEに設定",
     EnabledWhen::Idle},
    {ID_SETTING, "設定", "設定を行います\n設定", EnabledWhen::Idle},
    {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え",
     EnabledWhen::Always},
    {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え",
     EnabledWhen::Always},
    {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(&A)...", "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報",
     EnabledWhen::Always},
    // New and open only run the views' initial update again; they are reached by their keys.
    {ID_FILE_NEW, nullptr, "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ", EnabledWhen::Always},
    {ID_FILE_OPEN, nullptr, "既存のﾌｧｲﾙを開く\n開く", EnabledWhen::Always},
    // The standard edit and pane keys: taken, so that no other part of the window acts on them.
    {ID_EDIT_COPY, nullptr, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟｰ", EnabledWhen::Never},
    {ID_EDIT_CUT, nullptr, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに移動\n切り取り", EnabledWhen::Never},
    {ID_EDIT_PASTE, nullptr, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け", EnabledWhen::Never},
    {ID_EDIT_UNDO, nullptr, "直前に行った動作を元に戻す\n元に戻す", EnabledWhen::Never},
    {ID_NEXT_PANE, nullptr, "次のｳｨﾝﾄﾞｳ ﾍﾟｲﾝに切り替え\n次のﾍﾟｲﾝ", EnabledWhen::Never},
    {ID_PREV_PANE, nullptr, "前のｳｨﾝﾄﾞｳ ﾍﾟｲﾝに切り替え\n前のﾍﾟｲﾝ", EnabledWhen::Never},
};

// Each array is one popup, top to bottom. The 0 can serve as separator because no command has that
// id. A command named here needs a menu text in its row.
constexpr int kFileMenu[] = {ID_APP_EXIT};
constexpr int kMainMenu[] = {ID_CHECK_START, ID_CHECK_STOP, 0, ID_DELETE_NG,
                             ID_DELETE_SLOW, ID_SORT_SPEED, 0, ID_FILE_SAVE};
constexpr int kEditMenu[] = {ID_COPY_URL, ID_CUT_PROXY, ID_PASTE_URL, 0, ID_SET_IE, 0, ID_SETTING};
constexpr int kOtherMenu[] = {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_APP_ABOUT};

// The spans point at the arrays above, which therefore need static storage.
constexpr MenuPopup kMenu[] = {
    {"ﾌｧｲﾙ(&F)", kFileMenu},
    {"メイン(&M)", kMainMenu},
    {"編集(&E)", kEditMenu},
    {"その他(&V)", kOtherMenu},
};

// The position of a button decides its picture, so a change of order here calls for the same
// change in the toolbar strip.
constexpr int kToolBar[] = {ID_CHECK_START,
                            ID_CHECK_STOP,
                            ID_DELETE_NG,
                            ID_DELETE_SLOW,
                            ID_SORT_SPEED,
                            ID_FILE_SAVE,
                            0,
                            ID_COPY_URL,
                            ID_CUT_PROXY,
                            ID_PASTE_URL,
                            ID_SET_IE,
                            0,
                            ID_SETTING,
                            0,
                            ID_APP_ABOUT};

// After the key and its letter come Ctrl, Shift and Alt; the letter is 0 for a named key. The row
// for Delete with false, true, false is therefore Shift+Delete. It leads to ID_EDIT_CUT, whose row
// says Never, so it does nothing, while Ctrl+X leads to ID_CUT_PROXY and cuts.
constexpr Accelerator kKeys[] = {
    {KeyName::Letter, 'C', true, false, false, ID_COPY_URL},
    {KeyName::Letter, 'N', true, false, false, ID_FILE_NEW},
    {KeyName::Letter, 'O', true, false, false, ID_FILE_OPEN},
    {KeyName::Letter, 'S', true, false, false, ID_FILE_SAVE},
    {KeyName::Letter, 'V', true, false, false, ID_PASTE_URL},
    {KeyName::Backspace, 0, false, false, true, ID_EDIT_UNDO},
    {KeyName::Delete, 0, false, true, false, ID_EDIT_CUT},
    {KeyName::F6, 0, false, false, false, ID_NEXT_PANE},
    {KeyName::F6, 0, false, true, false, ID_PREV_PANE},
    {KeyName::Insert, 0, true, false, false, ID_EDIT_COPY},
    {KeyName::Insert, 0, false, true, false, ID_EDIT_PASTE},
    {KeyName::Letter, 'X', true, false, false, ID_CUT_PROXY},
    {KeyName::Letter, 'Z', true, false, false, ID_EDIT_UNDO},
};

} // namespace

std::span<const CommandRow> CommandTable() { return kCommands; }

// Searches the table from the start. The separator id 0 has no row and gives nullptr like any
// unknown id, so callers must test the result.
const CommandRow* FindCommand(int id)
{
    const auto* it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [id](const CommandRow& row) { return row.id == id; });
    return it == std::end(kCommands) ? nullptr : it;
}

// Gives prompt and tooltip as one string, still joined by the line feed; splitting them is left to
// the caller. An unknown id gives "", so the result is never null.
const char* CommandPromptText(int id)
{
    const CommandRow* row = FindCommand(id);
    return row ? row->prompt : "";
}

std::span<const MenuPopup> MainMenu() { return kMenu; }

std::span<const int> ToolBarButtons() { return kToolBar; }

std::span<const Accelerator> Accelerators() { return kKeys; }

// Puts the items for the target in front of a tail of eight that every context menu has. An entry
// gives 5 + 8 = 13 items, a folder 2 + 8 = 10, and a click on nothing just the 8.
std::vector<ContextItem> ContextMenu(ContextTarget target)
{
    std::vector<ContextItem> items;
    if (target == ContextTarget::Entry) {
        // The group brings its own closing separator, so that the menu without a group does not
        // begin with one.
        items = {{ID_COPY_URL, "コピー"},
                 {ID_CUT_PROXY, "切り取り"},
                 {ID_PASTE_URL, "URLの貼り付け"},
                 {ID_SET_IE, "ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定"},
                 {0, nullptr}};
    } else if (target == ContextTarget::Folder) {
        // A folder is a list and not an entry in it, so copy, cut and the browser setting have
        // nothing to act on.
        items = {{ID_PASTE_URL, "先頭に貼り付け"}, {0, nullptr}};
    }
    items.insert(items.end(), {{ID_CHECK_START, "チェック開始"},
                               {0, nullptr},
                               {ID_DELETE_NG, "NGを削除"},
                               {ID_DELETE_SLOW, "SLOWを削除"},
                               {ID_SORT_SPEED, "速い順に並べる"},
                               {ID_FILE_SAVE, "保存"},
                               {0, nullptr},
                               {ID_SETTING, "設定"}});
    return items;
}
