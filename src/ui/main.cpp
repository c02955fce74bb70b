#include "document/StartDirectory.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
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
    // Desktops (Wayland's above all) match a window to its menu entry, and so to the
    // entry's name and icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvantelix"));
    CQuorvantelixApp app;
    // Qt has taken its own options out of argv by now.
    const StartDirectoryResult start =
        EnterStartDirectory(std::vector<std::string>(argv + 1, argv + argc), SystemEnvironment);
    if (!start.ok) {
        platform::ShowMessageBox(start.error);
        return 1;
    }
    if (!app.InitInstance())
        return 1;
    return QApplication::exec();
}
