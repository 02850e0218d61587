// Draws the program's pictures. Build and run by hand when the artwork
// changes:
//   g++ -std=c++20 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/make_pictures resources/
// Masks are black where the picture shows and white where it is clear.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <functional>

namespace {
using Draw = std::function<void(QPainter &, const QColor &fill, const QColor &ink)>;

// Draws one picture, size pixels square, from artwork laid out in 32 units; size 22 scales by 22 /
// 32 = 0.6875. As a mask both colours are black on white, so every drawn pixel is black and the
// ground white.
QImage render(int size, const Draw &draw, bool asMask)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(asMask ? Qt::white : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (asMask)
        draw(p, Qt::black, Qt::black);
    else
        draw(p, QColor(0x3a, 0x7b, 0xd5), QColor(0x20, 0x30, 0x50));
    return img;
}

// Eight square teeth around a ring; in a mask the centre hole is filled black, because there the
// brush is fill when fill equals ink.
void gear(QPainter &p, const QColor &fill, const QColor &ink)
{
    p.setPen(QPen(ink, 1.5));
    p.setBrush(fill);
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // save and restore keep the render scale and drop each tooth's move and turn, so the
        // rotations do not add up.
        p.save();
        p.translate(16, 16);
        p.rotate(i * 45);
        // A 6-unit tooth from 15 to 9 units above the centre, turned in 45-degree steps.
        p.drawRect(QRectF(-3, -15, 6, 6));
        p.restore();
    }
    p.drawEllipse(QPointF(16, 16), 10, 10);
    p.setBrush(ink == fill ? fill : QColor(Qt::white));
    p.drawEllipse(QPointF(16, 16), 4, 4);
}

void connectArrows(QPainter &p, const QColor &fill, const QColor &ink)
{
    p.setPen(QPen(ink, 1.5));
    p.setBrush(fill);
    // A down arrow on the left and an up arrow on the right, overlapping between x 13 and 19.
    QPolygonF down{{6, 3}, {14, 3}, {14, 16}, {19, 16}, {10, 28}, {1, 16}, {6, 16}};
    QPolygonF up{{18, 29}, {26, 29}, {26, 16}, {31, 16}, {22, 4}, {13, 16}, {18, 16}};
    p.drawPolygon(down);
    p.drawPolygon(up);
}

void magnifier(QPainter &p, const QColor &fill, const QColor &ink)
{
    // The handle first, so the lens drawn after it covers the handle's inner end.
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(29, 29));
    p.setPen(QPen(ink, 2.5));
    // Pale glass only in the picture; a mask fills the whole lens.
    p.setBrush(fill == ink ? fill : QColor(0xd8, 0xea, 0xff));
    p.drawEllipse(QPointF(13, 13), 10, 10);
}

void warning(QPainter &p, const QColor &fill, const QColor &ink)
{
    p.setPen(QPen(ink, 1.5));
    p.setBrush(fill == ink ? fill : QColor(0xf5, 0xc2, 0x11));
    p.drawPolygon(QPolygonF{{16, 2}, {31, 29}, {1, 29}});
    // The mark is left out of the mask, whose triangle stays solid.
    if (fill != ink) {
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 11), QPointF(16, 20));
        p.drawPoint(QPointF(16, 25));
    }
}

void nope(QPainter &p, const QColor &fill, const QColor &ink)
{
    p.setPen(QPen(ink, 1.5));
    p.setBrush(fill == ink ? fill : QColor(0xd3, 0x2f, 0x2f));
    p.drawEllipse(QPointF(16, 16), 14, 14);
    if (fill != ink) {
        // A white bar, drawn only in the picture.
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 16), QPointF(23, 16));
    }
}

// kind runs from 1 to 4 and picks both the colour and the strokes; the 16-pixel image is drawn
// unscaled.
QImage bevel(int kind)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x2e, 0x9d, 0x4a), QColor(0xc6, 0x28, 0x28), QColor(0x1f, 0x6f, 0xc9),
                              QColor(0x80, 0x80, 0x80)};
    p.setPen(QPen(colours[kind - 1], 3, Qt::SolidLine, Qt::RoundCap));
    switch (kind) {
    case 1: p.drawLine(8, 2, 8, 14); p.drawLine(2, 8, 14, 8); break;  // plus
    case 2: p.drawLine(3, 3, 13, 13); p.drawLine(13, 3, 3, 13); break;  // cross
    case 3: p.drawLine(8, 14, 8, 3); p.drawLine(8, 3, 3, 8); p.drawLine(8, 3, 13, 8); break;  // arrow up
    case 4: p.drawLine(2, 8, 14, 8); break;  // minus
    }
    return img;
}

// Uncompressed little-endian baseline TIFF, RGBA, one strip.
bool writeTiff(const QImage &source, const QString &path)
{
    // RGBA8888 keeps the bytes in R, G, B, A order in memory, which the file stores as is, four
    // bytes to a pixel.
    const QImage img = source.convertToFormat(QImage::Format_RGBA8888);
    const quint32 w = quint32(img.width()), h = quint32(img.height());
    QByteArray pixels;
    for (int y = 0; y < img.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(img.constScanLine(y)), qsizetype(w) * 4);
    struct Entry { quint16 tag, type; quint32 count, value; };
    // The header takes bytes 0 to 7, the four 16-bit sample sizes bytes 8 to 15, and the pixels
    // start at byte 16.
    const quint32 bitsAt = 8, pixelsAt = 16;
    const Entry entries[] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 4, bitsAt}, {259, 3, 1, 1}, {262, 3, 1, 2},
                             {273, 4, 1, pixelsAt}, {277, 3, 1, 4}, {278, 4, 1, h}, {279, 4, 1, quint32(pixels.size())},
                             {284, 3, 1, 1}, {338, 3, 1, 2}};
    QByteArray out("II*\0", 4);
    auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    // The directory follows the pixels: a 128 by 128 picture has 65536 bytes of pixels, so the
    // directory sits at 16 + 65536 = 65552.
    const quint32 ifdAt = pixelsAt + quint32(pixels.size());
    put32(ifdAt);
    for (int i = 0; i < 4; ++i) put16(8);  // bits per sample, at offset 8
    out.append(pixels);
    put16(quint16(std::size(entries)));
    for (const Entry &e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // A single 16-bit value sits in the first half of the 4-byte value field, padded with
        // zero; everything else, including the offset of the four sample sizes, fills the whole
        // field.
        if (e.type == 3 && e.count == 1) { put16(quint16(e.value)); put16(0); }
        else put32(e.value);
    }
    // Zero: no further directory follows.
    put32(0);
    QFile f(path);
    // Fails on an open error or a short write.
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = true;
    auto pair = [&](const char *name, int size, const Draw &draw, const char *ext) {
        const QString base = dir + '/' + name;
        // Connect_128 goes out as TIFF and the others as PNG; every one also gets a mask.
        if (QString(ext) == "tif")
            ok &= writeTiff(render(size, draw, false), base + ".tif");
        else
            ok &= render(size, draw, false).save(base + ".png");
        // RGB32 drops the alpha, which JPEG cannot hold, and the mask's white ground stays white.
        ok &= render(size, draw, true).convertToFormat(QImage::Format_RGB32).save(base + "_mask.jpg", "JPG", 95);
    };
    pair("prefs", 32, gear, "png");
    pair("ToolConnect", 32, connectArrows, "png");
    pair("ToolSearch", 32, magnifier, "png");
    pair("Warning", 22, warning, "png");
    pair("Nope", 22, nope, "png");
    pair("Connect_128", 128, connectArrows, "tif");
    // The bevel marks get no masks.
    for (int k = 1; k <= 4; ++k)
        ok &= bevel(k).save(dir + QString("/Bevel%1.png").arg(k));
    // Every file is still attempted, but the exit status is 1 if any one of them failed.
    return ok ? 0 : 1;
}
