/*
 * Supplies a source's logo and, for when there is none, an initial and a tint. The item keeps the
 * format and content together in one SourceLogo; a change to either goes through reload, which
 * asks the image cache again, and paint draws whatever image that left.
 */
#include "ui/source_logo.hpp"

#include <QPainter>
#include <QTextBoundaryFinder>

#include "images/image_cache.hpp"

namespace corvanta::desktop {

std::optional<QImage> sourceLogoImage(const SourceLogo& logo) {
    return ImageCache::shared().imageForLogo(logo);
}

QString sourceInitial(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // A grapheme may span several QChars, such as a letter with a combining accent, so cutting
    // after the first one could split it.
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QColor sourceFallbackColor(const QString& slug) {
    const auto rgb = [](double r, double g, double b) {
        return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g),
                                static_cast<float>(b));
    };
    if (slug == QLatin1String("google")) {
        return rgb(0.86, 0.2, 0.18);
    }
    if (slug == QLatin1String("microsoft")) {
        return rgb(0, 0.47, 0.84);
    }
    if (slug == QLatin1String("apple")) {
        return rgb(0.2, 0.2, 0.2);
    }
    return rgb(0.5, 0.5, 0.5);
}

SourceLogoImage::SourceLogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SourceLogoImage::setFormat(const QString& format) {
    if (format == logo_.format) {
        return;
    }
    // Format and content arrive separately, so setting both loads twice, the first time with only
    // one of them new.
    logo_.format = format;
    reload();
}

void SourceLogoImage::setContent(const QString& content) {
    if (content == logo_.content) {
        return;
    }
    logo_.content = content;
    reload();
}

void SourceLogoImage::reload() {
    // Replaced before the signal, because QML reads `valid` again when logoChanged arrives.
    image_ = sourceLogoImage(logo_);
    emit logoChanged();
    update();
}

void SourceLogoImage::paint(QPainter* painter) {
    if (!image_) {
        return;
    }
    QSizeF size = image_->size();
    // A 200x100 image in a 40x40 item scales to 40x20 and is drawn at (0, 10).
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, *image_);
}

}  // namespace corvanta::desktop

#include "moc_source_logo.cpp"
