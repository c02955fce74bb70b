#include "platform/Files.h"
#include "ui/App.h"
#include "ui/Icons.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before anything opens a file or a socket, which would take a closed 1 or 2.
    platform::OpenMissingStandardDescriptors();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvantelix"));
    QApplication::setWindowIcon(icons::AppIcon());
    CQuorvantelixApp app;
    if (!app.InitInstance())
        return 1;
    return QApplication::exec();
}
