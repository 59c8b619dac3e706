#include "activities/activity_row_decor.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QVariantMap>
#include <algorithm>

#include "ui/symbol_icon.hpp"

namespace corvanta::desktop {
namespace {

constexpr qreal kLeadingX = 12;
constexpr qreal kLeadingWidth = 18;
constexpr qreal kBarX = 40;
constexpr qreal kBarWidth = 4;
constexpr qreal kSpinner = 14;
constexpr qreal kGap = 6;
constexpr qreal kBarHeight = 3;

void fillRounded(QPainter* painter, const QRectF& rect, qreal radius, const QColor& color) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, color);
}

}  // namespace

ActivityRowDecor::ActivityRowDecor(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ActivityRowDecor::setProgress(const QVariantList& bars) {
    if (bars == progressValue_) {
        return;
    }
    progressValue_ = bars;
    bars_.clear();
    for (const QVariant& value : bars) {
        const QVariantMap bar = value.toMap();
        bars_.push_back(Bar{bar.value(QStringLiteral("progress")).toDouble(),
                            QColor(bar.value(QStringLiteral("color")).toString())});
    }
    emit changed();
    update();
}

QStringList ActivityRowDecor::marks() const {
    QStringList out;
    if (!generating_ && !statusSymbol_.isEmpty()) {
        out.push_back(statusSymbol_);
    }
    if (overdue_) {
        out.push_back(QStringLiteral("exclamationmark.circle.fill"));
    }
    return out;
}

void ActivityRowDecor::paint(QPainter* painter) {
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->setRenderHint(QPainter::Antialiasing);
    {
        const qreal line = selected_ ? 2 : 1;
        QColor fill = cardColor_;
        QColor stroke = lineColor_;
        stroke.setAlphaF(0.2f);
        if (selected_) {
            fill = accentColor_;
            fill.setAlphaF(0.1f);
            stroke = accentColor_;
        }
        const QRectF card =
            QRectF(0, 0, width(), height()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QPainterPath path;
        path.addRoundedRect(card, 8, 8);
        painter->fillPath(path, fill);
        painter->setPen(QPen(stroke, line));
        painter->drawPath(path);
        painter->setPen(Qt::NoPen);
    }
    if (!iconName_.isEmpty()) {
        const qreal side = std::min(iconSize_, kLeadingWidth);
        paintSymbol(
            painter,
            QRectF(kLeadingX + (kLeadingWidth - side) / 2, (height() - side) / 2, side, side),
            iconName_, iconColor_, dpr);
    }
    fillRounded(painter, QRectF(kBarX, 8, kBarWidth, height() - 16), 2, barColor_);

    qreal x = marksX_ + (generating_ ? kSpinner + kGap : 0);
    const QStringList symbols = marks();
    for (int i = 0; i < symbols.size(); ++i) {
        const bool isOverdue = overdue_ && i == symbols.size() - 1;
        paintSymbol(painter, QRectF(x, marksCentreY_ - markSize_ / 2, markSize_, markSize_),
                    symbols.at(i), isOverdue ? overdueColor_ : statusColor_, dpr);
        x += markSize_ + kGap;
    }

    QColor track = lineColor_;
    track.setAlphaF(0.15f);
    const qreal trackWidth = width() - barsX_ - 12;
    qreal y = barsY_;
    for (const Bar& bar : bars_) {
        fillRounded(painter, QRectF(barsX_, y, trackWidth, kBarHeight), kBarHeight / 2, track);
        fillRounded(painter,
                    QRectF(barsX_, y, std::max(0.0, bar.progress * trackWidth), kBarHeight),
                    kBarHeight / 2, bar.color);
        y += kBarHeight + 3;
    }
}

}  // namespace corvanta::desktop
