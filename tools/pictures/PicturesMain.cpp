// Draws the program's pictures once and writes them into res/: the toolbar strip, the six
// tree images, the main icon, and the icon as PNG files for the desktop's icon theme. Both
// windows load these files, so they show the same pictures. Run it again after changing a
// drawing:
//   quorvantelix-pictures RESDIR
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdio>
#include <vector>

namespace {

// The order is the order of the buttons in the toolbar strip: main casts 0, 1, 2 and so on to this
// type. About has to stay last, because main takes the number of buttons from it.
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

} // namespace

namespace {

QPixmap canvas(int w, int h)
{
    // A new QPixmap has undefined contents, so it must be filled before painting. What stays
    // transparent here ends up as the mask colour in the bitmaps.
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    return p;
}

// Smoothed edges leave pixels that are partly transparent. The icon and PNG files keep them as
// they are, while bmp() has to decide for each one between colour and mask.
void setup(QPainter& g) { g.setRenderHint(QPainter::Antialiasing, true); }

// A coloured disc with a darker rim: the base of every status image.
void disc(QPainter& g, QColor fill, qreal size = 16)
{
    // The margin leaves room for the rim, half of which lies outside the ellipse. At size 16 it is
    // 0.96 and the pen is 1 wide, so the rim's outer edge lies at 0.46, just inside the canvas.
    const qreal m = size * 0.06;
    QRadialGradient grad(QPointF(size * 0.38, size * 0.32), size * 0.7);
    grad.setColorAt(0, fill.lighter(150));
    grad.setColorAt(1, fill);
    g.setPen(QPen(fill.darker(160), size / 16.0));
    g.setBrush(grad);
    g.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
}

// The points are fractions of s, so the tick fits a disc drawn at the same size; off shifts the
// whole mark.
void checkMark(QPainter& g, QColor c, qreal s, QPointF off = {0, 0})
{
    QPainterPath path;
    path.moveTo(off + QPointF(0.25 * s, 0.52 * s));
    path.lineTo(off + QPointF(0.43 * s, 0.70 * s));
    path.lineTo(off + QPointF(0.76 * s, 0.32 * s));
    g.setPen(QPen(c, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath also fills an open path, and after disc() the painter still holds the gradient
    // brush. Without this line the corner of the tick would be filled.
    g.setBrush(Qt::NoBrush);
    g.drawPath(path);
}

void cross(QPainter& g, QColor c, qreal s, QPointF off = {0, 0}, qreal width = 0.14)
{
    g.setPen(QPen(c, s * width, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(off + QPointF(0.32 * s, 0.32 * s), off + QPointF(0.68 * s, 0.68 * s));
    g.drawLine(off + QPointF(0.68 * s, 0.32 * s), off + QPointF(0.32 * s, 0.68 * s));
}

void clockHands(QPainter& g, QColor c, qreal s)
{
    g.setPen(QPen(c, s * 0.10, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.5 * s, 0.24 * s));
    g.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.72 * s, 0.58 * s));
}

void page(QPainter& g, QRectF r, QColor fill = QColor(250, 250, 250))
{
    g.setPen(QPen(QColor(90, 90, 110), 1));
    g.setBrush(fill);
    g.drawRect(r);
    g.setPen(QPen(QColor(140, 150, 170), 1));
    // The lines of text stop short of the lower edge. A page with its top at 1.5 and its bottom at
    // 11 gets three of them, at 4.5, 7 and 9.5; the next, at 12, is past the limit of 10.
    for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
        g.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

QPixmap folder()
{
    QPixmap p = canvas(16, 16);
    QPainter g(&p);
    setup(g);
    g.setPen(QPen(QColor(150, 110, 20), 1));
    g.setBrush(QColor(235, 190, 70));
    // The tab reaches down to 6.5 and the body, drawn later, starts at 5.5, so the body hides the
    // tab's lower edge and the two look joined.
    g.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
    QLinearGradient grad(0, 5, 0, 14);
    grad.setColorAt(0, QColor(255, 222, 120));
    grad.setColorAt(1, QColor(230, 175, 50));
    g.setBrush(grad);
    g.drawRoundedRect(QRectF(1.5, 5.5, 13, 8.5), 1.2, 1.2);
    return p;
}

// Takes a status from 1 to 5; any other number gives an empty, fully transparent picture. Main
// relies on these numbers matching the positions in its list of file names.
QPixmap statusImage(int status)
{
    QPixmap p = canvas(16, 16);
    QPainter g(&p);
    setup(g);
    switch (status) {
    case 1: // unchecked: a plain grey disc with a dash
        disc(g, QColor(160, 165, 175));
        g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    case 2: // checking: blue disc with three dots
        disc(g, QColor(40, 110, 220));
        g.setPen(Qt::NoPen);
        g.setBrush(Qt::white);
        for (qreal x : {4.5, 8.0, 11.5})
            g.drawEllipse(QPointF(x, 8), 1.3, 1.3);
        break;
    case 3:
        disc(g, QColor(40, 160, 60));
        checkMark(g, Qt::white, 16);
        break;
    case 4:
        disc(g, QColor(210, 40, 40));
        cross(g, Qt::white, 16);
        break;
    case 5:
        disc(g, QColor(235, 150, 20));
        clockHands(g, Qt::white, 16);
        break;
    default:
        break;
    }
    return p;
}

// The NG and SLOW pictures also stand on the toolbar buttons that delete those entries.
constexpr int STATUS_IMAGE_NG = 4;
// Both constants repeat case labels of statusImage() and must change together with them.
constexpr int STATUS_IMAGE_SLOW = 5;

// Each case sets the pen and brush it needs, since setup() only turns on smoothing. The size must
// match the 16 x 15 cell that main reserves in the strip.
QPixmap tool(Tool t)
{
    QPixmap p = canvas(16, 15);
    QPainter g(&p);
    setup(g);
    switch (t) {
    case Tool::CheckStart: {
        QPainterPath tri;
        tri.moveTo(4, 2);
        tri.lineTo(13, 7.5);
        tri.lineTo(4, 13);
        tri.closeSubpath();
        g.setPen(QPen(QColor(20, 110, 30), 1));
        g.setBrush(QColor(60, 180, 70));
        g.drawPath(tri);
        break;
    }
    case Tool::CheckStop:
        // The square of a player's stop, in the red of a halt, beside the green start.
        g.setPen(QPen(QColor(140, 20, 20), 1));
        g.setBrush(QColor(215, 50, 45));
        g.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.2, 1.2);
        break;
    case Tool::DeleteNg:
        // The status image is 16 high and the button only 15. Moving it up by half a pixel shares
        // the loss between top and bottom, where the image has almost nothing but its empty
        // margin.
        g.drawPixmap(QPointF(0, -0.5), statusImage(STATUS_IMAGE_NG));
        break;
    case Tool::DeleteSlow:
        g.drawPixmap(QPointF(0, -0.5), statusImage(STATUS_IMAGE_SLOW));
        g.setPen(QPen(QColor(120, 0, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
        break;
    case Tool::SortSpeed:
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(40, 110, 220));
        g.drawRect(QRectF(1.5, 2, 3, 2.5));
        g.drawRect(QRectF(1.5, 6, 6, 2.5));
        g.drawRect(QRectF(1.5, 10, 9, 2.5));
        g.setPen(QPen(QColor(30, 30, 30), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawLine(QPointF(13, 2), QPointF(13, 12.5));
        g.drawLine(QPointF(11, 10.5), QPointF(13, 12.8));
        g.drawLine(QPointF(15, 10.5), QPointF(13, 12.8));
        break;
    case Tool::Save:
        g.setPen(QPen(QColor(30, 50, 110), 1));
        g.setBrush(QColor(60, 100, 190));
        g.drawRoundedRect(QRectF(1.5, 1.5, 13, 12), 1, 1);
        g.setBrush(QColor(240, 240, 245));
        g.drawRect(QRectF(4, 1.5, 8, 5));
        g.setBrush(QColor(200, 205, 215));
        g.drawRect(QRectF(4.5, 9, 7, 4.5));
        break;
    case Tool::Copy:
        page(g, QRectF(1.5, 1.5, 8, 9.5));
        // Drawn second, so its opaque fill covers the corner of the first page and it seems to lie
        // in front.
        page(g, QRectF(6.5, 4.5, 8, 9.5));
        break;
    case Tool::Cut:
        g.setPen(QPen(QColor(60, 60, 70), 1.3));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(QPointF(4.5, 11), 2.3, 2.3);
        g.drawEllipse(QPointF(11.5, 11), 2.3, 2.3);
        g.setPen(QPen(QColor(110, 115, 130), 1.5, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(6, 9.3), QPointF(11.5, 1.5));
        g.drawLine(QPointF(10, 9.3), QPointF(4.5, 1.5));
        break;
    case Tool::Paste:
        g.setPen(QPen(QColor(110, 70, 20), 1));
        g.setBrush(QColor(200, 150, 80));
        g.drawRoundedRect(QRectF(1.5, 2.5, 10, 11.5), 1, 1);
        g.setBrush(QColor(170, 170, 180));
        g.drawRect(QRectF(4, 1, 5, 3));
        // Board, clip and page overlap, so they are painted from back to front.
        page(g, QRectF(6.5, 5.5, 8, 9));
        break;
    case Tool::SetIe: {
        QRadialGradient grad(QPointF(6, 5), 9);
        grad.setColorAt(0, QColor(140, 200, 255));
        grad.setColorAt(1, QColor(20, 90, 190));
        g.setPen(QPen(QColor(10, 60, 140), 1));
        g.setBrush(grad);
        g.drawEllipse(QRectF(1.5, 1, 13, 13));
        g.setPen(QPen(QColor(230, 240, 255), 0.9));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(QRectF(5, 1, 6, 13));
        g.drawLine(QPointF(1.5, 7.5), QPointF(14.5, 7.5));
        // The two outer lines lie 3.5 above and below the centre of a circle of radius 6.5. There
        // the circle is about 5.5 wide to each side, so lines reaching 5 to each side stay inside
        // it.
        g.drawLine(QPointF(3, 4), QPointF(13, 4));
        g.drawLine(QPointF(3, 11), QPointF(13, 11));
        break;
    }
    case Tool::Setting: {
        // Moves the origin to the middle of the button, because the teeth are turned about the
        // origin.
        g.translate(8, 7.5);
        g.setPen(QPen(QColor(70, 75, 90), 1));
        g.setBrush(QColor(150, 155, 170));
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            // The tooth spans 4 to 7 from the centre while the wheel has radius 5, so the overlap
            // leaves no gap between them.
            tooth.addRect(QRectF(-1.5, -7, 3, 3));
            QTransform rot;
            rot.rotate(i * 45.0);
            gear.addPath(rot.map(tooth));
        }
        gear.addEllipse(QPointF(0, 0), 5, 5);
        // Makes one outline of the overlapping teeth and wheel, so that the pen doesn't draw their
        // crossing edges.
        g.drawPath(gear.simplified());
        g.setBrush(QColor(240, 240, 245));
        g.drawEllipse(QPointF(0, 0), 2, 2);
        break;
    }
    case Tool::About: {
        g.setPen(QPen(QColor(20, 80, 170), 1));
        g.setBrush(QColor(60, 130, 220));
        g.drawEllipse(QRectF(1.5, 1, 13, 13));
        QFont f;
        f.setBold(true);
        // The size is in pixels, not points, so the mark keeps its proportion to the 13 pixel disc
        // whatever the screen's resolution.
        f.setPixelSize(11);
        g.setFont(f);
        g.setPen(Qt::white);
        g.drawText(QRectF(1.5, 1, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return p;
}

// All measures are fractions of s, so the same drawing serves each size from 16 to 256.
QPixmap appPicture(int s)
{
    QPixmap p = canvas(s, s);
    QPainter g(&p);
    setup(g);
    // A globe, for the proxies of the net, with the verdict's green tick in front.
    QRadialGradient grad(QPointF(s * 0.35, s * 0.3), s * 0.75);
    grad.setColorAt(0, QColor(150, 205, 255));
    grad.setColorAt(1, QColor(20, 80, 180));
    g.setPen(QPen(QColor(10, 50, 130), s / 24.0));
    g.setBrush(grad);
    g.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.8, s * 0.8));
    g.setPen(QPen(QColor(225, 240, 255, 200), s / 32.0));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QRectF(s * 0.26, s * 0.04, s * 0.36, s * 0.8));
    g.drawLine(QPointF(s * 0.04, s * 0.44), QPointF(s * 0.84, s * 0.44));
    // The shift has to come before the scaling, or it would be shrunk as well. Together they map
    // the tick's square onto the lower right part, from 0.42 s to 1.0 s: at 48 pixels, from about
    // 20 to 48.
    g.translate(s * 0.42, s * 0.42);
    g.scale(0.58, 0.58);
    disc(g, QColor(40, 160, 60), s);
    checkMark(g, Qt::white, s);
    return p;
}

// Where a picture is transparent the bitmaps hold this colour; the image lists that load
// them take it as their mask.
const QRgb kMask = qRgb(128, 0, 0);

// A picture as a bitmap: a pixel more than half covered is blended over `under` (the colour
// the picture will mostly stand on), the rest becomes the mask colour. 24 bits per pixel,
// bottom-up, as every reader of BMP files expects.
QByteArray bmp(const QImage& picture, QRgb under)
{
    // ARGB32 holds colours not yet multiplied by their alpha, which the blending below counts on,
    // and has 32 bits per pixel, which the cast to QRgb needs.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Rows in a BMP file are padded to a multiple of four bytes. A width of 17 needs 51 bytes and
    // gets 52; the strip's 192 pixels need 576 and get no padding.
    const int stride = (w * 3 + 3) & ~3;
    QByteArray out;
    // Writes the low byte first, as the format demands, whatever the byte order of the machine.
    auto u16 = [&](unsigned v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // File header, info header and pixels. For the strip of 192 x 15 that is 14 + 40 + 8640 = 8694
    // bytes.
    const unsigned size = 14 + 40 + unsigned(stride * h);
    out.append("BM");
    u32(size);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(unsigned(w));
    // A positive height announces that the bottom row comes first, so the row loop below must
    // count down.
    u32(unsigned(h));
    u16(1);
    u16(24);
    u32(0);
    u32(unsigned(stride * h));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int written = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            QRgb c = kMask;
            if (a >= 128) {
                // For example, black at alpha 128 over a grey of 224 gives (0 * 128 + 224 * 127) /
                // 255 = 111.
                auto mix = [&](int fg, int bg) { return (fg * a + bg * (255 - a)) / 255; };
                c = qRgb(mix(qRed(p), qRed(under)), mix(qGreen(p), qGreen(under)),
                         mix(qBlue(p), qBlue(under)));
                // A visible pixel that happens to have the mask colour would turn transparent when
                // loaded, so its red is raised by one.
                if (c == kMask)
                    c = qRgb(129, 0, 0);
            }
            out.append(char(qBlue(c)));
            out.append(char(qGreen(c)));
            out.append(char(qRed(c)));
            written += 3;
        }
        for (; written < stride; ++written)
            out.append('\0');
    }
    return out;
}

// An icon file with one 32-bit image (alpha included) per size.
QByteArray ico(const std::vector<QImage>& images)
{
    QByteArray out;
    auto u16 = [&](QByteArray& b, unsigned v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    auto u32 = [&](QByteArray& b, unsigned v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    std::vector<QByteArray> bodies;
    for (const QImage& picture : images) {
        const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
        const int s = image.width();
        QByteArray b;
        u32(b, 40);
        u32(b, unsigned(s));
        // The height in an icon's header counts the colour rows and the mask rows together, so an
        // image of 16 states 32.
        u32(b, unsigned(2 * s));
        u16(b, 1);
        u16(b, 32);
        u32(b, 0);
        u32(b, 0);
        u32(b, 0);
        u32(b, 0);
        u32(b, 0);
        u32(b, 0);
        for (int y = s - 1; y >= 0; --y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < s; ++x) {
                b.append(char(qBlue(line[x])));
                b.append(char(qGreen(line[x])));
                b.append(char(qRed(line[x])));
                b.append(char(qAlpha(line[x])));
            }
        }
        // The AND mask, for readers that ignore the alpha: set where fully transparent.
        const int maskStride = ((s + 31) / 32) * 4;
        for (int y = s - 1; y >= 0; --y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // A mask row is padded to four bytes: 4 for 16 pixels, 8 for 48. The leftmost pixel is
            // the highest bit, so x = 10 sets 0x20 in byte 1.
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < s; ++x)
                if (qAlpha(line[x]) == 0)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            b.append(row);
        }
        bodies.push_back(b);
    }
    u16(out, 0);
    u16(out, 1);
    u16(out, unsigned(images.size()));
    // The images follow the 6 byte header and one 16 byte entry for each. With three images the
    // first starts at 54; at 16 pixels it takes 40 + 1024 + 64 = 1128 bytes, so the second starts
    // at 1182.
    unsigned offset = 6 + 16 * unsigned(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int s = images[i].width();
        // Width and height have one byte each, and 0 stands for 256.
        out.append(char(s >= 256 ? 0 : s));
        out.append(char(s >= 256 ? 0 : s));
        out.append('\0');
        out.append('\0');
        u16(out, 1);
        u16(out, 32);
        u32(out, unsigned(bodies[i].size()));
        u32(out, offset);
        offset += unsigned(bodies[i].size());
    }
    // Must keep the order of the entries above, since their offsets were added up in it.
    for (const QByteArray& b : bodies)
        out.append(b);
    return out;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Opening for writing empties an existing file. A write that takes fewer bytes than given
    // counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "quorvantelix-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is built, which picks its platform then. With it
    // the program needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvantelix-pictures RESDIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // In the lines below write() stands before "&& ok", so a failed file doesn't keep the later
    // ones from being written.
    bool ok = true;

    // The toolbar strip: twelve 16 x 15 buttons in the toolbar's order.
    constexpr int kTools = static_cast<int>(Tool::About) + 1;
    QImage strip(16 * kTools, 15, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    {
        // The inner block ends the painter before the strip is read by bmp().
        QPainter g(&strip);
        for (int k = 0; k < kTools; ++k)
            g.drawPixmap(16 * k, 0, tool(static_cast<Tool>(k)));
    }
    // Buttons stand on the grey of a button face; tree items on the white of a list.
    ok = write(dir + QStringLiteral("Toolbar.bmp"), bmp(strip, qRgb(224, 224, 224))) && ok;
    const char* names[] = {"TreeFolder", "TreeUnchecked", "TreeChecking",
                           "TreeOk",     "TreeNg",        "TreeSlow"};
    for (int k = 0; k < 6; ++k) {
        // The index is also the status: 0 is the folder and 1 to 5 go to statusImage(), in the
        // order of the names.
        const QPixmap p = k == 0 ? folder() : statusImage(k);
        ok = write(dir + QString::fromLatin1(names[k]) + QStringLiteral(".bmp"),
                   bmp(p.toImage(), qRgb(255, 255, 255))) &&
             ok;
    }
    std::vector<QImage> sizes;
    for (int s : {16, 32, 48})
        sizes.push_back(appPicture(s).toImage());
    ok = write(dir + QStringLiteral("Quorvantelix.ico"), ico(sizes)) && ok;

    // The desktop's menus and docks take the icon from the hicolor theme, at each size they
    // draw it, as PNG files of their own.
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg() call replaces both places, so 22 gives icons/hicolor/22x22/apps/.
        const QString sub = QStringLiteral("icons/hicolor/%1x%1/apps/").arg(s);
        // Creates missing parent directories as well and succeeds if the path exists. On failure
        // only this size is skipped.
        if (!QDir(dir).mkpath(sub)) {
            std::fprintf(stderr, "quorvantelix-pictures: cannot make %s\n", qPrintable(sub));
            ok = false;
            continue;
        }
        // The PNG is built in memory so that it goes through write() and its error report like the
        // other files.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        appPicture(s).toImage().save(&buffer, "PNG");
        ok = write(dir + sub + QStringLiteral("quorvantelix.png"), png) && ok;
    }
    return ok ? 0 : 1;
}
