/*
 * Measures and paints the badge from the same font and spacing constants. A setter that sees a new
 * value stores it, recomputes the implicit size and then emits badgeChanged, which schedules a
 * repaint. Painting reuses the text width cached by that measurement, so anything that affects the
 * width has to go through relayout first.
 */
#include "filters/inbox_row_badge.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>

#include "ui/symbol_icon.hpp"

namespace corvanta::desktop {

namespace {

constexpr qreal kSymbol = 12;
constexpr qreal kSymbolGap = 4;
constexpr qreal kDot = 6;
constexpr qreal kDotGap = 6;

}  // namespace

InboxRowBadge::InboxRowBadge(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Also covers the two colours, which have no setter here: their change signal repaints without
    // a new layout, as a colour does not alter the size.
    connect(this, &InboxRowBadge::badgeChanged, this, [this] { update(); });
    relayout();
}

QFont InboxRowBadge::font() const {
    QFont f;
    if (!fontFamily_.isEmpty()) {
        f.setFamily(fontFamily_);
    }
    // QFont rejects pixel sizes of zero or less, so 1 is the floor.
    f.setPixelSize(std::max(1, pixelSize_));
    return f;
}

void InboxRowBadge::relayout() {
    const QFontMetricsF metrics(font());
    // With a symbol, 30 px of text and a dot, the width is 30 + (12 + 4) + (6 + 6) = 58.
    textWidth_ = text_.isEmpty() ? 0 : metrics.horizontalAdvance(text_);
    qreal width = textWidth_;
    if (!symbol_.isEmpty()) {
        width += kSymbol + (text_.isEmpty() ? 0 : kSymbolGap);
    }
    if (dot_) {
        width += (width > 0 ? kDotGap : 0) + kDot;
    }
    // The height never drops below the symbol's, even with a tiny font.
    setImplicitSize(width, std::max(metrics.height(), kSymbol));
}

void InboxRowBadge::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setSymbol(const QString& symbol) {
    if (symbol != symbol_) {
        symbol_ = symbol;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setDot(bool dot) {
    if (dot != dot_) {
        dot_ = dot;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setFontFamily(const QString& family) {
    if (family != fontFamily_) {
        fontFamily_ = family;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setPixelSize(int size) {
    if (size != pixelSize_) {
        pixelSize_ = size;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::paint(QPainter* painter) {
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal mid = height() / 2;
    qreal x = 0;
    if (!symbol_.isEmpty()) {
        paintSymbol(painter, QRectF(x, mid - kSymbol / 2, kSymbol, kSymbol), symbol_, color_, dpr);
        x += kSymbol + kSymbolGap;
    }
    if (!text_.isEmpty()) {
        painter->setFont(font());
        painter->setPen(color_);
        // The extra pixel gives the text slack against rounding of its measured width.
        painter->drawText(QRectF(x, 0, textWidth_ + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                          text_);
        x += textWidth_ + kDotGap;
    }
    if (dot_) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColor_);
        painter->drawEllipse(QRectF(x, mid - kDot / 2, kDot, kDot));
    }
}

}  // namespace corvanta::desktop
