#pragma once

#include <QString>

class QWidget;

// The file-open dialog of the settings and of the open command: Qt's own dialog rather than
// the desktop's, so that its texts are Japanese like the rest of the window, with sizes and
// dates in the Japanese form and its columns wide enough for them. Returns the chosen path,
// or an empty text when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& initial = QString());
