#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, loaded from the picture files both windows use.
namespace icons {

enum class Tool {
    CheckStart,
    CheckStop,
    DeleteNg,
    DeleteSlow,
    SortSpeed,
    Save,
    Copy,
    Cut,
    Paste,
    SetIe,
    Setting,
    About,
};

// A 16 x 15 toolbar picture, with its greyed form for a disabled command.
QIcon ToolIcon(Tool tool);
// The greyed form of a picture.
QPixmap DisabledForm(const QPixmap& picture);
// Tree image k: 0 the list folder, 1..5 the statuses (unchecked, checking, OK, NG, SLOW).
QPixmap TreeImage(int k);
// The main icon, at 16, 32 and 48 pixels.
QIcon AppIcon();

} // namespace icons
