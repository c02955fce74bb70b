/*
 * Shows a message in a modal QMessageBox. The requested icon and button set are translated into
 * Qt's, exec() waits for an answer, and the button that closed the box is translated back into the
 * platform's result.
 */
#include "ui/QtMessageBox.h"

#include "document/Commands.h"

#include <QApplication>
#include <QMessageBox>

platform::MbResult QtMessageBoxHandler::Show(const std::string& text, platform::MbIcon icon,
                                             platform::MbButtons buttons)
{
    // The active window becomes the parent, so the box blocks it; with no active window the box
    // has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(kAppName));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case platform::MbIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case platform::MbIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case platform::MbIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case platform::MbIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (buttons == platform::MbButtons::YesNoCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (buttons == platform::MbButtons::YesNoDefaultNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        // There is no Cancel here, so Escape and closing the window answer No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return platform::MbResult::Yes;
    case QMessageBox::No:
        return platform::MbResult::No;
    case QMessageBox::Cancel:
        return platform::MbResult::Cancel;
    // A box with only OK reports Ok however it was closed; in the other sets an unmatched result
    // counts as Cancel.
    default:
        return buttons == platform::MbButtons::Ok ? platform::MbResult::Ok
                                                  : platform::MbResult::Cancel;
    }
}
