#include "core/pictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnwick;

// Each accessor caches for the whole run, so every case below uses accessors
// that no other case touches.
class PicturesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.path() + '/' + name; }

    bool writePicture(const QString &name, const QColor &colour, QSize size = {16, 16}, const char *format = nullptr)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        return img.save(path(name), format);
    }

    // A mask opaque (black) on the left half and clear (white) on the right.
    bool writeHalfMask(const QString &name, QSize size = {16, 16})
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter(&img).fillRect(0, 0, size.width() / 2, size.height(), Qt::black);
        return img.save(path(name), "JPG", 100);
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void builtInPicturesLoad()
    {
        qunsetenv("TARNWICK_RESOURCES");
        QVERIFY(Bevel3());
        QVERIFY(Warning());
        const QPixmap *about = Connect_128();  // read from a TIFF file
        QVERIFY(about);
        QCOMPARE(about->size(), QSize(128, 128));
        // Its mask is drawn: the corners of the artwork are clear.
        const QImage img = about->toImage();
        QCOMPARE(qAlpha(img.pixel(127, 0)), 0);
        QVERIFY(qAlpha(img.pixel(64, 64)) > 200 || qAlpha(img.pixel(40, 40)) > 200);
    }

    void cachedPictureIsReadOnce()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QVERIFY(writePicture("Bevel1.png", Qt::red));
        const QPixmap *first = Bevel1();
        QVERIFY(first);
        // With the file gone, only the cache can answer.
        QVERIFY(QFile::remove(path("Bevel1.png")));
        QCOMPARE(Bevel1(), first);
        QVERIFY(writePicture("Bevel1.png", Qt::blue));
        QCOMPARE(Bevel1(), first);
        QCOMPARE(QColor(Bevel1()->toImage().pixel(0, 0)), QColor(Qt::red));
    }

    void missingPictureIsTriedAgain()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QFile::remove(path("Bevel2.png"));
        QVERIFY(!Bevel2());
        QVERIFY(!Bevel2());
        QVERIFY(writePicture("Bevel2.png", Qt::green));
        const QPixmap *loaded = Bevel2();
        QVERIFY(loaded);
        QVERIFY(QFile::remove(path("Bevel2.png")));
        QCOMPARE(Bevel2(), loaded);
    }

    void unreadableFileGivesNothing()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QFile f(path("Bevel4.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        QVERIFY(!Bevel4());
        QVERIFY(QFile::remove(path("Bevel4.png")));
        QVERIFY(writePicture("Bevel4.png", Qt::gray));
        QVERIFY(Bevel4());
    }

    void failedPictureDoesNotReadItsMask()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QFile::remove(path("prefs.png"));
        QVERIFY(writeHalfMask("prefs_mask.jpg"));
        QVERIFY(!prefs());
        // Had the mask been read, its cache would answer without the file.
        QVERIFY(QFile::remove(path("prefs_mask.jpg")));
        QVERIFY(!prefs_mask());
    }

    void maskIsDrawnOnceWhenPictureLoads()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QVERIFY(writePicture("ToolSearch.png", Qt::darkBlue));
        QVERIFY(writeHalfMask("ToolSearch_mask.jpg"));
        const QPixmap *pic = ToolSearch();
        QVERIFY(pic);
        QImage img = pic->toImage();
        QCOMPARE(qAlpha(img.pixel(2, 8)), 255);
        QCOMPARE(qAlpha(img.pixel(13, 8)), 0);
        QCOMPARE(QColor(img.pixel(2, 8)).rgb(), QColor(Qt::darkBlue).rgb());
        QVERIFY(ToolSearch_mask());  // the mask stays in its own cache

        // Neither file is read again, and the mask is not drawn again.
        QVERIFY(QFile::remove(path("ToolSearch.png")));
        QVERIFY(QFile::remove(path("ToolSearch_mask.jpg")));
        QCOMPARE(ToolSearch(), pic);
        QCOMPARE(pic->toImage(), img);
    }

    void smallerMaskCoversOnlyItsPart()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QVERIFY(writePicture("ToolConnect.png", Qt::red, {32, 32}));
        QImage mask(16, 16, QImage::Format_RGB32);
        mask.fill(Qt::white);
        QVERIFY(mask.save(path("ToolConnect_mask.jpg"), "JPG", 100));
        const QPixmap *pic = ToolConnect();
        QVERIFY(pic);
        const QImage img = pic->toImage();
        QCOMPARE(qAlpha(img.pixel(4, 4)), 0);  // under the white mask picture
        QCOMPARE(qAlpha(img.pixel(28, 28)), 255);  // beyond it: opaque
    }

    void missingMaskStillGivesPicture()
    {
        qputenv("TARNWICK_RESOURCES", folder.path().toUtf8());
        QVERIFY(writePicture("Nope.png", Qt::red));
        QFile::remove(path("Nope_mask.jpg"));
        const QPixmap *pic = Nope();
        QVERIFY(pic);
        QCOMPARE(qAlpha(pic->toImage().pixel(8, 8)), 255);
        QCOMPARE(Nope(), pic);
        QVERIFY(!Nope_mask());
    }
};

QTEST_MAIN(PicturesTest)
#include "test_main_window_pictures.moc"
