#include "ui/Icons.h"

#include <QImage>

// The pictures come from the files in res/ that the Windows window shows too: a toolbar
// strip, six tree bitmaps and the main icon. The bitmaps mark transparent pixels with one
// colour, as the image lists of the Windows controls take them.
static void initPictures() { Q_INIT_RESOURCE(pictures); }

namespace icons {

namespace {

const QRgb kMask = qRgb(128, 0, 0);

QPixmap masked(const QImage& bitmap)
{
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (kMask & 0xFFFFFF))
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(image);
}

QImage load(const char* name)
{
    initPictures();
    return QImage(QStringLiteral(":/pictures/") + QString::fromLatin1(name));
}

} // namespace

QPixmap DisabledForm(const QPixmap& picture)
{
    // Grey, lighter and half see-through: the greyed look of an unavailable command.
    // Qt's own disabled form keeps dark parts dark, so it reads as available.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            const int light = grey + (255 - grey) * 2 / 5;
            line[x] = qRgba(light, light, light, qAlpha(line[x]) * 11 / 20);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon ToolIcon(Tool t)
{
    // The strip holds the buttons in the toolbar's order, 16 x 15 pixels each.
    static const QImage strip = load("Toolbar.bmp");
    const QPixmap picture = masked(strip.copy(16 * static_cast<int>(t), 0, 16, 15));
    QIcon icon(picture);
    icon.addPixmap(DisabledForm(picture), QIcon::Disabled);
    return icon;
}

QPixmap TreeImage(int k)
{
    static const char* const names[] = {"TreeFolder.bmp", "TreeUnchecked.bmp", "TreeChecking.bmp",
                                        "TreeOk.bmp",     "TreeNg.bmp",        "TreeSlow.bmp"};
    if (k < 0 || k > 5)
        return {};
    return masked(load(names[k]));
}

QIcon AppIcon()
{
    initPictures();
    return QIcon(QStringLiteral(":/pictures/Quorvantelix.ico"));
}

} // namespace icons
