// gtest main for tests that need a Qt application object and its event loop.
#ifdef QV_GUI_TESTS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "qtglue/QtNotifiers.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Headless unless told otherwise, also when the tests are only being listed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    // The built-in server runs on this event loop, as in the programs.
    InstallQtNotifiers notifiers;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
