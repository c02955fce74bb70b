#pragma once

#include <QDialog>

// The version-information box.
class CAboutDialog : public QDialog
{
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};
