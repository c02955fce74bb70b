/*
 * Builds a small fixed-size modal-style box from an icon, two lines of text and an OK button that
 * accepts the dialog.
 */
#include "ui/AboutDialog.h"

#include "Version.h"
#include "ui/Icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Quorvantelixのﾊﾞｰｼﾞｮﾝ情報"));
    auto* icon = new QLabel;
    icon->setPixmap(icons::AppIcon().pixmap(32, 32));
    auto* version = new QLabel(QStringLiteral(QV_ABOUT_VERSION));
    auto* notice = new QLabel(QStringLiteral("Copyright (C) 2003"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Being built on the dialog, the grid hands it ownership of each widget added, so none needs
    // deleting.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(notice, 1, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    // Comes last, as the size hint depends on the finished layout.
    setFixedSize(sizeHint());
}
