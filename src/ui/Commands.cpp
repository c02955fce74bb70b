/*
 * Maps a command id to one string holding the status-bar prompt, a line feed and the tooltip, so a
 * caller has to split it at the '\n'. The strings are literals, so the pointers stay valid and
 * must not be freed.
 */
#include "ui/Commands.h"

const char* CommandPrompt(int id)
{
    switch (id) {
    case ID_SETTING:
        return "設定を行います\n設定";
    case ID_CHECK_START:
        return "プロクシのチェックを開始します\nチェック開始";
    case ID_DELETE_NG:
        return "NGになったプロクシを削除します\nNGを削除";
    case ID_DELETE_SLOW:
        return "SLOWになったプロクシを削除します\nSLOWを削除";
    case ID_CUT_PROXY:
        return "選択したプロクシを切り取ります\n選択プロクシを切り取り";
    case ID_PASTE_URL:
        return "URLをクリップボードから貼り付けます\nURLの貼り付け";
    case ID_SET_IE:
        return "選択したﾌﾟﾛｸｼをｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定します\nIEに設定";
    case ID_COPY_URL:
        return "選択したURLをｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします\nURLをｺﾋﾟｰ";
    case ID_SORT_SPEED:
        return "調査結果の速い順にプロクシをならべます\n速い順に並べる";
    case ID_FILE_SAVE:
        return "上書きして保存します\n保存";
    case ID_APP_ABOUT:
        return "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報";
    case ID_APP_EXIT:
        return "ｱﾌﾟﾘｹｰｼｮﾝを終了\n終了";
    case ID_VIEW_TOOLBAR:
        return "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え";
    case ID_VIEW_STATUS_BAR:
        return "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え";
    // Ids without a text, such as ID_FILE_NEW and ID_FILE_OPEN, get an empty string, never null.
    default:
        return "";
    }
}
