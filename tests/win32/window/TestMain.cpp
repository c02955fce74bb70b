#include "Net.h"
#include "platform/Socket.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

// The window's tests need the common controls registered and the sockets started, as the
// program's own start does.
int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                       ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    platform::InitSockets();
    testsupport::net::Init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
