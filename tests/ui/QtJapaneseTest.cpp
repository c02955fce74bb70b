#include "TempDir.h"
#include "document/Commands.h"
#include "platform/MessageBox.h"
#include "ui/App.h"
#include "ui/FileDialog.h"
#include "ui/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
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

TEST(QtJapaneseTest, TheFileDialogWritesSizesTypesAndDatesAsInJapanAndFitsThem)
{
    // Run in the C locale (see the tests' CMake file), where Qt alone writes "85 bytes",
    // "plain text document" and "24 Dec 2026 08:29:13", and cuts them off.
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.file("proxies.txt"), std::string(85, 'x'));
    // Qt's dialog restores the column widths it last had from the user's settings: start
    // from none, as on a first use.
    testsupport::TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    const QDateTime modified =
        QFileInfo(QString::fromStdString(dir.file("proxies.txt"))).lastModified();
    CQuorvantelixApp app;
    const QLocale japan(QLocale::Japanese, QLocale::Japan);

    QStringList shown;
    bool fits = true;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        auto* view = modal->findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        // The directory is listed, and the columns fitted, while the dialog runs.
        QModelIndex row;
        for (int i = 0; i < 200; ++i) {
            const QModelIndexList found = view->model()->match(
                view->rootIndex().isValid() ? view->model()->index(0, 0, view->rootIndex())
                                            : QModelIndex(),
                Qt::DisplayRole, QStringLiteral("proxies.txt"), 1, Qt::MatchExactly);
            if (!found.isEmpty() &&
                !view->model()->data(found[0].siblingAtColumn(2)).toString().isEmpty()) {
                row = found[0];
                break;
            }
            QTest::qWait(25);
        }
        QTest::qWait(200);
        ASSERT_TRUE(row.isValid());
        const QFontMetrics metrics(view->font());
        for (int column = 0; column < 4; ++column) {
            const QString text = view->model()->data(row.siblingAtColumn(column)).toString();
            shown << text;
            // Wide enough for its text, and in sight without scrolling.
            const QHeaderView* header = view->header();
            if (metrics.horizontalAdvance(text) > header->sectionSize(column) ||
                header->sectionViewportPosition(column) + header->sectionSize(column) >
                    view->viewport()->width())
                fits = false;
        }
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(GetOpenFileName(nullptr, QString::fromStdString(dir.file("proxies.txt"))), QString());
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[1], QString::fromUtf8("85 バイト"));
    EXPECT_EQ(shown[1], japan.formattedDataSize(85));
    EXPECT_TRUE(shown[2].contains(QString::fromUtf8("テキスト"))) << shown[2].toStdString();
    EXPECT_EQ(shown[3], japan.toString(modified, QLocale::ShortFormat));
    EXPECT_TRUE(fits) << shown.join(QStringLiteral(" | ")).toStdString();
}

TEST(QtJapaneseTest, TheWindowIsSetInAProportionalJapaneseGothic)
{
    // scripts/bootstrap installs IPA P Gothic; the system's own Japanese fallback there is
    // IPA Gothic, whose letters all have one width.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")));
    CQuorvantelixApp app;
    QTreeView view;
    const QFontInfo info(view.font());
    EXPECT_TRUE(info.family() == QStringLiteral("IPAPGothic") ||
                info.family() == QString::fromUtf8("IPA Pゴシック"))
        << info.family().toStdString();
    const QFontMetrics metrics(view.font());
    EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("i")),
              metrics.horizontalAdvance(QStringLiteral("W")));
}
