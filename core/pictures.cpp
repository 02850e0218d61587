/*
 * Loads named picture files from a resources folder and hands each out as a QPixmap that lives for
 * the rest of the run. Each accessor made by the two macros keeps its own static pointer. plain()
 * fills that pointer from the file on the first successful load. masked() also calls the paired
 * _mask accessor and folds that picture's grey levels into the alpha channel before caching.
 * readPicture() joins the folder from pictures::resourcesFolder() with the file name and tries
 * Qt's readers first, falling back to readBaselineTiff() for .tif names.
 */
#include "core/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QtEndian>
#include <memory>

// The built-in pictures live in a static library, so they are registered
// by hand before the first look-up.
static void registerBuiltInPictures()
{
    // C++ runs a function-local static's initialiser once, so the resource registration happens on
    // the first call only and later calls just read the flag.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace tarnwick {

namespace pictures {
QString resourcesFolder()
{
    // Registration comes before any branch, so the ':/pictures' fallback below always has the
    // built-in pictures behind it.
    registerBuiltInPictures();
    const QString fromEnv = qEnvironmentVariable("TARNWICK_RESOURCES");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The folder is looked up relative to the executable's own folder: for an executable in
    // /x/MacOS this is /x/Resources.
    const QString bundle = QDir(QCoreApplication::applicationDirPath() + "/../Resources").absolutePath();
    if (QFileInfo(bundle).isDir())
        return bundle;
    // The ':' prefix makes QFileInfo, QFile and QImageReader look in the registered resources
    // instead of on disk.
    return QStringLiteral(":/pictures");
}
}

namespace {

// Qt has no TIFF reader without an extra plugin, so uncompressed baseline
// TIFF (8-bit RGB or RGBA, one plane) is read here.
QImage readBaselineTiff(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    if (data.size() < 8)
        return {};
    // 'II*' marks little-endian byte order and 'MM\0*' big-endian; the second needs an explicit
    // length of 4 because of its embedded zero byte.
    const bool little = data.startsWith("II*");
    if (!little && !data.startsWith(QByteArray("MM\0*", 4)))
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    // Both readers return 0 for any read that would run past the data, so a bad offset yields zero
    // values; a zero width or height is then rejected below.
    auto u16 = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 2 > data.size())
            return 0;
        return little ? qFromLittleEndian<quint16>(bytes + at) : qFromBigEndian<quint16>(bytes + at);
    };
    auto u32 = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > data.size())
            return 0;
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    // Offset 4 holds the first image directory's offset, and only that first directory is read;
    // its first two bytes count the 12-byte entries after it.
    const qsizetype ifd = u32(4);
    const quint32 entries = u16(ifd);
    // These defaults apply when a directory omits a tag: no compression, one plane, RGB. Samples
    // starts at 1, which is rejected below unless tag 277 sets 3 or 4.
    quint32 width = 0, height = 0, compression = 1, samples = 1, planar = 1, photometric = 2;
    QList<quint32> offsets, counts;
    // Type 3 values take 2 bytes each and any other type is read as 4-byte values. Values fitting
    // the entry's 4-byte field sit inline at entry+8, otherwise that field holds their offset: two
    // 2-byte values are inline, three are not. At most 65536 values are read.
    auto values = [&](qsizetype entry) {
        const quint32 type = u16(entry + 2), n = u32(entry + 4);
        const quint32 size = type == 3 ? 2 : 4;
        const qsizetype at = qsizetype(n) * size <= 4 ? entry + 8 : qsizetype(u32(entry + 8));
        QList<quint32> out;
        for (quint32 i = 0; i < n && i < 65536; ++i)
            out << (type == 3 ? u16(at + i * 2) : u32(at + i * 4));
        return out;
    };
    for (quint32 i = 0; i < entries; ++i) {
        // Entries start after the 2-byte count, 12 bytes apiece: entry 3 of a directory at offset
        // 8 begins at 8 + 2 + 36 = 46.
        const qsizetype e = ifd + 2 + qsizetype(i) * 12;
        const QList<quint32> v = values(e);
        const quint32 first = v.isEmpty() ? 0 : v.first();
        // Tags by their TIFF numbers: 256/257 width and height, 258 bits per sample (each must be
        // 8), 259 compression, 262 photometric, 273 strip offsets, 277 samples per pixel, 279
        // strip byte counts, 284 planar configuration; other tags are skipped.
        switch (u16(e)) {
        case 256: width = first; break;
        case 257: height = first; break;
        case 258:
            for (quint32 bits : v)
                if (bits != 8)
                    return {};
            break;
        case 259: compression = first; break;
        case 262: photometric = first; break;
        case 273: offsets = v; break;
        case 277: samples = first; break;
        case 279: counts = v; break;
        case 284: planar = first; break;
        default: break;
        }
    }
    // Only uncompressed (1), interleaved (1), RGB (2) data with 3 or 4 samples and sides from 1 to
    // 16384 passes, with one byte count per strip offset.
    if (compression != 1 || planar != 1 || photometric != 2 || (samples != 3 && samples != 4) || width == 0
        || height == 0 || width > 16384 || height > 16384 || offsets.size() != counts.size())
        return {};
    QByteArray pixels;
    // Strips are joined in order into one buffer; a strip reaching past the end of the file
    // rejects the whole image.
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        if (qsizetype(offsets[i]) + qsizetype(counts[i]) > data.size())
            return {};
        pixels += data.mid(offsets[i], counts[i]);
    }
    // The joined strips must hold at least width × height × samples bytes, e.g. 128 × 128 × 4 =
    // 65536 for RGBA; any extra bytes are ignored.
    if (pixels.size() < qsizetype(width) * height * samples)
        return {};
    // Each pixel's bytes are taken as R, G, B and an optional A; three-sample pixels get alpha
    // 255.
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    const auto *p = reinterpret_cast<const uchar *>(pixels.constData());
    for (int y = 0; y < int(height); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < int(width); ++x, p += samples)
            line[x] = qRgba(p[0], p[1], p[2], samples == 4 ? p[3] : 255);
    }
    return image;
}

// The TIFF fallback runs only when Qt's readers return a null image and the name ends in '.tif',
// so a '.tiff' name gets no fallback.
QImage readPicture(const QString &fileName)
{
    const QString folder = pictures::resourcesFolder();
    if (folder.isEmpty())
        return {};
    const QString path = folder + '/' + fileName;
    // A missing file gives a null image without any reader being tried.
    if (!QFileInfo(path).isFile())
        return {};
    QImage image = QImageReader(path).read();
    if (image.isNull() && fileName.endsWith(QLatin1String(".tif")))
        image = readBaselineTiff(path);
    return image;
}

// Kept for the process's life and never destroyed: a pixmap destroyed at
// exit reaches the GUI's own statics, which may be gone by then.
using Cache = QPixmap *;
using Accessor = const QPixmap *(*)();

// Returns the cached pixmap once there is one. Otherwise it tries the file and caches only on
// success, so a failure returns nullptr and the next call tries again.
const QPixmap *plain(Cache &pic, const char *fileName)
{
    if (pic)
        return pic;
    const QImage image = readPicture(QString::fromLatin1(fileName));
    if (!image.isNull())
        pic = new QPixmap(QPixmap::fromImage(image));
    return pic;
}

// A black mask pixel keeps the picture's own alpha, a white one clears it, and greys scale it
// between.
const QPixmap *masked(Cache &pic, const char *fileName, Accessor maskAccessor)
{
    if (pic)
        return pic;
    QImage image = readPicture(QString::fromLatin1(fileName));
    if (image.isNull())
        return nullptr;  // the mask file is not read for a picture that failed
    // ARGB32 gives every pixel an alpha byte and the QRgb layout the scan-line loop below relies
    // on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // A new mask is opaque; the mask picture is drawn into it unscaled at
    // (0, 0), so whatever it does not cover stays opaque.
    QImage mask(image.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    // When the mask accessor gives nullptr, the mask stays all black and the picture keeps its own
    // alpha.
    if (const QPixmap *m = maskAccessor()) {
        QPainter painter(&mask);
        painter.drawPixmap(0, 0, *m);
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const auto *maskLine = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Example: alpha 255 over mask grey 64 becomes 255 × (255 − 64) / 255 = 191, while
            // grey 255 gives 0.
            const int alpha = qAlpha(line[x]) * (255 - qGray(maskLine[x])) / 255;
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
        }
    }
    // Once the picture itself loads, the result is cached whether or not a mask was found.
    pic = new QPixmap(QPixmap::fromImage(image));
    return pic;
}

}

// Each expansion defines one accessor with its own function-local static pointer, so every picture
// is loaded and cached on its own.
#define TARNWICK_PLAIN_PICTURE(name, file)                                                                           \
    const QPixmap *name()                                                                                            \
    {                                                                                                                \
        static Cache pic = nullptr;                                                                                  \
        return plain(pic, file);                                                                                     \
    }
// Token pasting derives the mask accessor from the picture's name, e.g. Nope takes &Nope_mask, so
// each masked picture needs a matching '_mask' accessor.
#define TARNWICK_MASKED_PICTURE(name, file)                                                                          \
    const QPixmap *name()                                                                                            \
    {                                                                                                                \
        static Cache pic = nullptr;                                                                                  \
        return masked(pic, file, &name##_mask);                                                                      \
    }

// Masks are read from .jpg files, and Connect_128 from a .tif file that takes the baseline TIFF
// fallback when Qt cannot read it.
TARNWICK_PLAIN_PICTURE(prefs_mask, "prefs_mask.jpg")
TARNWICK_MASKED_PICTURE(prefs, "prefs.png")
TARNWICK_PLAIN_PICTURE(Bevel1, "Bevel1.png")
TARNWICK_PLAIN_PICTURE(Bevel2, "Bevel2.png")
TARNWICK_PLAIN_PICTURE(Bevel3, "Bevel3.png")
TARNWICK_PLAIN_PICTURE(Bevel4, "Bevel4.png")
TARNWICK_PLAIN_PICTURE(Warning_mask, "Warning_mask.jpg")
TARNWICK_MASKED_PICTURE(Warning, "Warning.png")
TARNWICK_PLAIN_PICTURE(Nope_mask, "Nope_mask.jpg")
TARNWICK_MASKED_PICTURE(Nope, "Nope.png")
TARNWICK_PLAIN_PICTURE(ToolConnect_mask, "ToolConnect_mask.jpg")
TARNWICK_MASKED_PICTURE(ToolConnect, "ToolConnect.png")
TARNWICK_PLAIN_PICTURE(ToolSearch_mask, "ToolSearch_mask.jpg")
TARNWICK_MASKED_PICTURE(ToolSearch, "ToolSearch.png")
TARNWICK_PLAIN_PICTURE(Connect_128_mask, "Connect_128_mask.jpg")
TARNWICK_MASKED_PICTURE(Connect_128, "Connect_128.tif")

}
