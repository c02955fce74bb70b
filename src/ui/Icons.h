#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn at start-up so they stay crisp and need no image files.
namespace icons {

enum class Tool {
    CheckStart,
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

// A 16 x 15 toolbar picture.
QIcon ToolIcon(Tool tool);
// Tree image k: 0 the list folder, 1..5 the statuses (unchecked, checking, OK, NG, SLOW).
QPixmap TreeImage(int k);
// The main icon, at 16, 32 and 48 pixels.
QIcon AppIcon();

} // namespace icons
