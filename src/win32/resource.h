// Resource and command ids of the Windows window, shared by the resource script and the
// code: plain #defines only, as the resource compiler reads them.
#pragma once

// The command ids, shared with the document's command table.
#include "../document/CommandIds.h"

#define IDD_ABOUTBOX 100
#define IDS_SOCKETS_INIT_FAILED 104
#define IDR_MAINFRAME 128
#define IDI_DOCUMENT 129
#define IDB_TREE_FOLDER 130
#define IDB_TREE_UNCHECKED 131
#define IDB_TREE_CHECKING 132
#define IDB_TREE_OK 133
#define IDB_TREE_NG 134
#define IDB_TREE_SLOW 135
#define IDR_TEST_FILE 136

#define ID_INDICATOR_SERVER 32900

#define IDS_VIEW_UPDATE 32800
#define IDS_CHECK_END 32801
#define IDS_STATUS_UPDATE 32802

#define AFX_IDS_APP_TITLE 57344
#define AFX_IDS_IDLEMESSAGE 57345

#define ID_FILE_CLOSE 57602
#define ID_FILE_SAVE_AS 57604
#define ID_FILE_MRU_FILE1 57616
#define ID_EDIT_CLEAR 57632
#define ID_EDIT_CLEAR_ALL 57633
#define ID_EDIT_FIND 57636
#define ID_EDIT_REPEAT 57640
#define ID_EDIT_REPLACE 57641
#define ID_EDIT_SELECT_ALL 57642
#define ID_EDIT_REDO 57644
#define ID_WINDOW_SPLIT 57653

#define ID_INDICATOR_EXT 59136
#define ID_INDICATOR_CAPS 59137
#define ID_INDICATOR_NUM 59138
#define ID_INDICATOR_SCRL 59139
#define ID_INDICATOR_OVR 59140
#define ID_INDICATOR_REC 59141
#define ID_INDICATOR_KANA 59142

#define AFX_IDS_SCSIZE 61184
#define AFX_IDS_SCMOVE 61185
#define AFX_IDS_SCMINIMIZE 61186
#define AFX_IDS_SCMAXIMIZE 61187
#define AFX_IDS_SCNEXTWINDOW 61188
#define AFX_IDS_SCPREVWINDOW 61189
#define AFX_IDS_SCCLOSE 61190
#define AFX_IDS_SCRESTORE 61202
#define AFX_IDS_SCTASKLIST 61203

// Child window ids of the frame.
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_PANE_SECOND 0xE901
