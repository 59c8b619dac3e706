/*
 * Looks up the image when the SVG text is set, keeps it, and on each paint fits it into the item,
 * recolouring a copy when it is a template.
 */
#include "workspace/svg_icon.hpp"

#include <QPainter>

#include "images/image_cache.hpp"

namespace corvanta::desktop {

SvgIconImage::SvgIconImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SvgIconImage::setSvgString(const QString& text) {
    // The same text is skipped only while it has an image; one that gave none is looked up again.
    if (text == svgString_ && image_) {
        return;
    }
    svgString_ = text;
    image_ = ImageCache::shared().imageForSvg(text);
    emit svgStringChanged();
    update();
}

void SvgIconImage::setIsTemplate(bool value) {
    if (value == isTemplate_) {
        return;
    }
    isTemplate_ = value;
    emit appearanceChanged();
    update();
}

void SvgIconImage::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit appearanceChanged();
    update();
}

void SvgIconImage::paint(QPainter* painter) {
    if (!image_ || image_->isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // A 24x24 image in a 100x40 item scales to 40x40 and lands at x 30, y 0.
    QSizeF size = image_->size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isTemplate_) {
        painter->drawImage(target, *image_);
        return;
    }
    // The shape in the current colour: the image's coverage, filled.
    QImage tinted = image_->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&tinted);
    // SourceIn takes the fill's colour but multiplies it by the alpha already there, so
    // transparent pixels stay transparent.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), color_);
    tint.end();
    painter->drawImage(target, tinted);
}

}  // namespace corvanta::desktop

#include "moc_svg_icon.cpp"
