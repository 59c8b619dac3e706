/*
 * Turns SVG markup and base64 PNG logos into images and keeps the results in a bounded cache
 * guarded by one mutex. A request builds its key from the source text, looks it up, and only on a
 * miss checks and decodes the text, storing the image if that worked. Logos in SVG form take the
 * same path as plain markup, so both share entries. Failures leave no entry, so the same bad text
 * is examined again on the next request.
 */
#include "images/image_cache.hpp"

#include "images/svg_markup.hpp"
#include "models/strict_base64.hpp"

#include <QPainter>
#include <QSvgRenderer>

namespace corvanta::desktop {
namespace {

std::optional<QImage> decodeSvg(const QString& markup) {
    QSvgRenderer renderer(markup.toUtf8());
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) {
        return std::nullopt;
    }
    // A huge declared size would allocate gigabytes; draw it smaller instead.
    if (size.width() > ImageCache::kMaxSide || size.height() > ImageCache::kMaxSide) {
        // 100000x50000 becomes 2048x1024. A very flat 100000x1 would round to a height of 0, hence
        // the minimum of one pixel a side below.
        size.scale(ImageCache::kMaxSide, ImageCache::kMaxSide, Qt::KeepAspectRatio);
        size = size.expandedTo(QSize(1, 1));
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting ends before the image is handed out, so no painter is still active on it.
    painter.end();
    return image;
}

}  // namespace

ImageCache::ImageCache() : images_(kCapacity) {}

ImageCache& ImageCache::shared() {
    static ImageCache cache;
    return cache;
}

QString ImageCache::svgKey(const QString& markup) {
    return QStringLiteral("svg:") + markup;
}

QString ImageCache::pngKey(const QString& base64) {
    return QStringLiteral("png:") + base64;
}

std::optional<QImage> ImageCache::lookup(const QString& key) const {
    // Even a lookup changes the cache's order of use, so reads need the lock as much as writes.
    std::lock_guard lock(mutex_);
    // QCache::object marks the entry as recently used; the const overload does not exist.
    if (const QImage* image = const_cast<QCache<QString, QImage>&>(images_).object(key)) {
        // Copied out under the lock, because the cache owns the entry and may delete it at the
        // next insert.
        return *image;
    }
    return std::nullopt;
}

void ImageCache::store(const QString& key, const QImage& image) {
    std::lock_guard lock(mutex_);
    // The cache takes ownership of the new image. Each one costs 1, so the capacity counts images,
    // not bytes.
    images_.insert(key, new QImage(image), 1);
}

int ImageCache::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(images_.count());
}

std::optional<QImage> ImageCache::imageForSvg(const QString& markup) {
    const QString key = svgKey(markup);
    if (auto cached = lookup(key)) {
        return cached;
    }
    if (!svgMarkupAcceptable(markup)) {
        return std::nullopt;
    }
    // The mutex is not held while decoding. Two threads that miss on the same markup both decode
    // it, and the later store replaces the earlier one.
    ++svgDecodes_;
    auto image = decodeSvg(markup);
    if (image) {
        store(key, *image);
    }
    return image;
}

std::optional<QImage> ImageCache::imageForLogo(const SourceLogo& logo) {
    if (logo.format.compare(u"svg", Qt::CaseInsensitive) == 0) {
        return imageForSvg(logo.content);
    }
    if (logo.format.compare(u"png", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QString key = pngKey(logo.content);
    if (auto cached = lookup(key)) {
        return cached;
    }
    const auto bytes = decodeStrictBase64(logo.content);
    if (!bytes) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(*bytes, "PNG");
    if (image.isNull()) {
        return std::nullopt;
    }
    store(key, image);
    return image;
}

}  // namespace corvanta::desktop
