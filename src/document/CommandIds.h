// The command ids of the menus, the toolbar, the keys and the context menus, shared by both
// windows and by the Windows resource script: plain #defines only, as the resource compiler
// reads them.
#pragma once

#define ID_SETTING 32772
#define ID_CHECK_START 32773
#define ID_DELETE_NG 32774
#define ID_DELETE_SLOW 32775
#define ID_CUT_PROXY 32776
#define ID_CHECK_STOP 32777
#define ID_PASTE_URL 32778
#define ID_SET_IE 32780
#define ID_COPY_URL 32805
#define ID_SORT_SPEED 32806

#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_SAVE 57603
#define ID_EDIT_COPY 57634
#define ID_EDIT_CUT 57635
#define ID_EDIT_PASTE 57637
#define ID_EDIT_UNDO 57643
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681

#define ID_VIEW_TOOLBAR 59392
#define ID_VIEW_STATUS_BAR 59393
