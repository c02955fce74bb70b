#include "platform/MessageBox.h"
#include "ui/App.h"
#include "ui/Commands.h"
#include "ui/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>
#include <set>

namespace {

// The texts of the buttons and labels of the modal window that `open` shows, read once
// it is up; the window is then closed.
std::set<QString> textsOfModal(const std::function<void()>& open)
{
    std::set<QString> texts;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (const QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->isVisible())
                texts.insert(b->text());
        for (const QLabel* l : modal->findChildren<QLabel*>())
            if (l->isVisible())
                texts.insert(l->text());
        texts.insert(modal->windowTitle());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    open();
    return texts;
}

std::set<QString> closeGuardTexts()
{
    return textsOfModal([] {
        platform::ShowMessageBox(kAskSave, platform::MbIcon::Question,
                                 platform::MbButtons::YesNoCancel);
    });
}

std::set<QString> fileDialogTexts()
{
    return textsOfModal([] { QFileDialog::getOpenFileName(nullptr); });
}

} // namespace

TEST(QtJapaneseTest, TheProgramShowsQtsOwnTextsInJapanese)
{
    {
        // Qt alone speaks English.
        QtMessageBoxHandler real;
        platform::MessageBoxHandler* previous = platform::SetMessageBoxHandler(&real);
        const std::set<QString> guard = closeGuardTexts();
        platform::SetMessageBoxHandler(previous);
        EXPECT_TRUE(guard.count(QStringLiteral("&Yes")));
    }

    // Starting the program loads Qt's Japanese texts.
    CQuorvantelixApp app;
    const std::set<QString> guard = closeGuardTexts();
    EXPECT_TRUE(guard.count(QString::fromUtf8("変更があります。保存しますか？")));
    for (const char* text : {"はい(&Y)", "いいえ(&N)", "キャンセル"})
        EXPECT_TRUE(guard.count(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(guard.count(QStringLiteral("&Yes")));

    const std::set<QString> files = fileDialogTexts();
    for (const char* text : {"開く", "開く(&O)", "ファイル名(&N):", "キャンセル"})
        EXPECT_TRUE(files.count(QString::fromUtf8(text))) << text;
}

TEST(QtJapaneseTest, TheTranslationComesFromQtsTranslationsDirectory)
{
    QTranslator translator;
    ASSERT_TRUE(LoadQtJapanese(translator));
    EXPECT_TRUE(
        translator.filePath().startsWith(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}
