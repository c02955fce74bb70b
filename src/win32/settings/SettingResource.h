#pragma once

// Dialog templates and control ids of the settings dialog and its pages. The resource
// compiler reads this file too, so it holds nothing but #define lines.

#define IDD_SETTING 137
#define IDD_SETTING_PAGE1 140
#define IDD_SETTING_PAGE2 141
#define IDD_SETTING_PAGE3 142

#define IDC_SETTING_TAB 1023

// Page 1: the list files, one row each.
#define IDC_LISTFILE1 1001
#define IDC_BROWSE1 1002
#define IDC_SLEIPNIR1 1003
#define IDC_LISTFILE2 1004
#define IDC_BROWSE2 1005
#define IDC_SLEIPNIR2 1006
#define IDC_LISTFILE3 1007
#define IDC_BROWSE3 1008
#define IDC_SLEIPNIR3 1009
#define IDC_LISTFILE4 1010
#define IDC_BROWSE4 1011
#define IDC_SLEIPNIR4 1012

// Page 2: where the test file comes from.
#define IDC_SERVER_URL 1000
#define IDC_SERVER_PORT 1014
#define IDC_HOST_ADDR 1020
#define IDC_OUTSIDE_SERVER 1024
#define IDC_THIS_MACHINE 1025
#define IDC_MAKE_TESTFILE 1026

// Page 3: the figures of a check run.
#define IDC_TIMEOUT 1015
#define IDC_REPEAT 1016
#define IDC_SLOW_SEC 1017
#define IDC_NG_PERCENT 1018
#define IDC_MAX_THREADS 1019
