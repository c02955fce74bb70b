#include "ui/FileDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// Qt's file model writes sizes and dates in the system's locale, whatever the program's
// own; this one writes them in the program's.
class FilesInTheProgramsLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QString() : QLocale().formattedDataSize(info.size());
    }
};

// Fits every column to what it shows, once a directory is listed: the dialog's own widths
// cut the sizes, types and dates off.
void fitColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>();
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files)
        return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view] {
        for (int column = 0; column < view->header()->count(); ++column)
            view->resizeColumnToContents(column);
    });
}

} // namespace

QString GetOpenFileName(QWidget* parent, const QString& initial)
{
    QFileDialog dialog(parent, QString(), initial);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setProxyModel(new FilesInTheProgramsLocale(&dialog));
    fitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
