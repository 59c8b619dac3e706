/*
 * Tests the image cache through its public calls, along with the strict base64 decoder that PNG
 * logos depend on. Small helpers make SVG markup, PNG text and plain images, and nearly every test
 * builds its own cache, so counts start at zero. The number of stored images and the number of SVG
 * decodes together show which path a request took: a hit, a decode or a refusal.
 */
#include <QBuffer>
#include <QTest>

#include "images/image_cache.hpp"
#include "models/strict_base64.hpp"

using namespace corvanta::desktop;

namespace {

// Each placeholder is replaced wherever it occurs, so the rectangle covers the whole drawing. A
// size of 0 by 0 gives markup that is well-formed but has nothing to draw.
QString svg(int width, int height, const char* fill = "red") {
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2">)"
                          R"(<rect width="%1" height="%2" fill="%3"/></svg>)")
        .arg(width)
        .arg(height)
        .arg(QLatin1String(fill));
}

// Encodes a real PNG in memory, so the logo tests need no image file.
QString pngBase64(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// An image recognised by its width: the key tests store different sides and read the width back to
// tell which entry they got.
QImage solid(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::green);
    return image;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the test
// of the same name.
class ImageCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void svgIsDecodedOnce() {
        ImageCache cache;
        const QString markup = svg(16, 8);
        const auto first = cache.imageForSvg(markup);
        QVERIFY(first.has_value());
        QCOMPARE(first->size(), QSize(16, 8));
        // The first request must have stored its result under the public key, not merely returned
        // it.
        QVERIFY(cache.lookup(ImageCache::svgKey(markup)).has_value());
        const auto second = cache.imageForSvg(markup);
        // The same image data: served from the cache, not decoded again.
        QCOMPARE(second->cacheKey(), first->cacheKey());
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.svgDecodeCount(), 1);
        // Different markup is a different key, so this is a miss and the decode count goes up to
        // 2.
        QVERIFY(cache.imageForSvg(svg(8, 8)).has_value());
        QCOMPARE(cache.svgDecodeCount(), 2);
    }

    // Markup from the network that is too large or points outside itself never reaches the
    // renderer and is never cached, however often it is asked for.
    void refusedSvgIsNeverDecoded_data() {
        QTest::addColumn<QString>("markup");
        // The shared opening is valid and has a size of 8x8, so each refusal below comes from what
        // the row adds.
        const QString open = QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">");
        QTest::newRow("http image")
            << open + "<image href=\"http://127.0.0.1:9/x.png\" width=\"8\" height=\"8\"/></svg>";
        // The prefixed xlink:href has to be caught just like the plain href in the row above.
        QTest::newRow("file image")
            << open + "<image xlink:href=\"file:///etc/hostname\" width=\"8\" height=\"8\"/></svg>";
        QTest::newRow("remote fill") << open + "<rect fill=\"url(http://x/y#g)\"/></svg>";
        // 300 * 1024 is 307200 blanks, beyond the cap of 262144 characters, while the markup is
        // otherwise harmless and well-formed.
        QTest::newRow("oversized")
            << open + "<rect width=\"8\" height=\"8\"/>" + QString(300 * 1024, u' ') + "</svg>";
    }
    void refusedSvgIsNeverDecoded() {
        QFETCH(QString, markup);
        ImageCache cache;
        // The second round would be answered from the cache if the first had wrongly stored
        // something.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!cache.imageForSvg(markup).has_value());
        }
        QCOMPARE(cache.svgDecodeCount(), 0);
        QCOMPARE(cache.count(), 0);
    }

    void undecodableSvgIsNotRemembered() {
        ImageCache cache;
        // The first two fail in the XML reader and the empty string fails the length check, so
        // none of these three adds to the decode count.
        for (const QString& bad :
             {QStringLiteral("<svg"), QStringLiteral("not markup"), QString(), svg(0, 0)}) {
            QVERIFY(!cache.imageForSvg(bad).has_value());
            QVERIFY(!cache.imageForSvg(bad).has_value());
        }
        QCOMPARE(cache.count(), 0);
        // Only the well-formed one without a size reaches the renderer, on every request.
        QCOMPARE(cache.svgDecodeCount(), 2);
    }

    void hugeSvgIsDrawnSmaller() {
        ImageCache cache;
        const auto image = cache.imageForSvg(svg(100000, 50000));
        QVERIFY(image.has_value());
        // The longer side shrinks from 100000 to 2048 and the shorter one from 50000 to 1024,
        // keeping the proportions.
        QCOMPARE(image->size(), QSize(ImageCache::kMaxSide, ImageCache::kMaxSide / 2));
    }

    // Keys hold the whole text: distinct texts keep distinct images, even ones that differ
    // only at the end.
    void keysAreTheWholeText() {
        ImageCache cache;
        const QString a = svg(4, 4, "red");
        // The trailing blank changes nothing in the drawing, but it makes a different text and so
        // a different key.
        const QString b = svg(4, 4, "red") + QLatin1Char(' ');
        QCOMPARE(ImageCache::svgKey(a), QStringLiteral("svg:") + a);
        QCOMPARE(ImageCache::pngKey(QStringLiteral("QUJD")), QStringLiteral("png:QUJD"));
        // Storing directly skips decoding, so the images need not match the markup in their keys.
        cache.store(ImageCache::svgKey(a), solid(1));
        cache.store(ImageCache::svgKey(b), solid(2));
        QCOMPARE(cache.lookup(ImageCache::svgKey(a))->width(), 1);
        QCOMPARE(cache.lookup(ImageCache::svgKey(b))->width(), 2);
        // The same text under the PNG prefix finds nothing, so the two kinds cannot be mistaken
        // for each other.
        QVERIFY(!cache.lookup(ImageCache::pngKey(a)).has_value());
        // Storing again under a key replaces the image.
        cache.store(ImageCache::svgKey(a), solid(3));
        QCOMPARE(cache.lookup(ImageCache::svgKey(a))->width(), 3);
        QCOMPARE(cache.count(), 2);
    }

    void pngLogos_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("decodes");
        const QString png = pngBase64(3);
        QTest::newRow("png") << "png" << png << true;
        QTest::newRow("PNG in capitals") << "PNG" << png << true;
        // The content is a valid PNG apart from the inserted line break, which a lenient decoder
        // would skip.
        QTest::newRow("line break") << "png" << png.left(8) + "\n" + png.mid(8) << false;
        // Without its last character the text is no longer a multiple of four long, whether or not
        // that character was padding.
        QTest::newRow("missing padding") << "png" << png.left(png.size() - 1) << false;
        // QUJD is valid base64 for the bytes ABC, so this row passes the base64 step and fails in
        // the PNG decoder.
        QTest::newRow("not an image") << "png" << QStringLiteral("QUJD") << false;
        // The content is a good PNG; the format name alone decides the refusal.
        QTest::newRow("other format") << "jpeg" << png << false;
        QTest::newRow("svg logo") << "svg" << svg(5, 5) << true;
    }
    void pngLogos() {
        QFETCH(QString, format);
        QFETCH(QString, content);
        QFETCH(bool, decodes);
        ImageCache cache;
        const auto image = cache.imageForLogo(SourceLogo{format, content});
        QCOMPARE(image.has_value(), decodes);
        QCOMPARE(cache.count(), decodes ? 1 : 0);
        // An SVG logo is stored under its SVG key and has another size, so these checks apply to
        // PNG rows only.
        if (decodes && format.compare(u"png", Qt::CaseInsensitive) == 0) {
            QVERIFY(cache.lookup(ImageCache::pngKey(content)).has_value());
            QCOMPARE(image->size(), QSize(3, 3));
        }
    }

    void strictBase64_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "QUJD" << QByteArray("ABC") << true;
        QTest::newRow("padding") << "QUI=" << QByteArray("AB") << true;
        QTest::newRow("two padding") << "QQ==" << QByteArray("A") << true;
        // Empty text is a success with zero bytes, which differs from the refusals below that give
        // no value.
        QTest::newRow("empty") << "" << QByteArray() << true;
        QTest::newRow("space") << "QU JD" << QByteArray() << false;
        QTest::newRow("no padding") << "QUI" << QByteArray() << false;
        // The characters - and _ stand for + and / in the URL-safe alphabet, which the standard
        // one does not include.
        QTest::newRow("url alphabet") << "QU-_" << QByteArray() << false;
        QTest::newRow("padding inside") << "Q=JD" << QByteArray() << false;
        // A single character before the padding carries six bits, too few for one byte.
        QTest::newRow("three padding") << "Q===" << QByteArray() << false;
    }
    void strictBase64() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        const auto decoded = decodeStrictBase64(text);
        QCOMPARE(decoded.has_value(), ok);
        // A refused text has no value to compare, and reading an empty optional would be
        // undefined.
        if (ok) {
            QCOMPARE(*decoded, bytes);
        }
    }

    void holdsAtMost256() {
        ImageCache cache;
        // Stores 257 keys, 0 to 256, one more than fits. Nothing is looked up meanwhile, so key 0
        // stays the least recently used and is the one dropped.
        for (int i = 0; i < ImageCache::kCapacity + 1; ++i) {
            cache.store(ImageCache::svgKey(QString::number(i)), solid(1));
        }
        QCOMPARE(cache.count(), ImageCache::kCapacity);
        // The least recently used went first and is decoded again on its next use.
        QVERIFY(!cache.lookup(ImageCache::svgKey(QStringLiteral("0"))).has_value());
        QVERIFY(cache.lookup(ImageCache::svgKey(QStringLiteral("256"))).has_value());
    }

    void sharedCacheIsOne() { QVERIFY(&ImageCache::shared() == &ImageCache::shared()); }
};

QTEST_MAIN(ImageCacheTest)
#include "image_cache_test.moc"
