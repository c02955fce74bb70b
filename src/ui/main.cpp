#include "ui/App.h"
#include "ui/Icons.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvantelix"));
    QApplication::setWindowIcon(icons::AppIcon());
    CQuorvantelixApp app;
    if (!app.InitInstance())
        return 1;
    return QApplication::exec();
}
