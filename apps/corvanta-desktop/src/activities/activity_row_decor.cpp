/*
 * Draws a row's background, leading symbol, colour bar, title-line symbols and progress bars in
 * one pass, at places taken from two text items it watches. When either text moves or resizes,
 * `place()` recomputes four cached coordinates and asks for a repaint only if one differs;
 * `paint()` reads these and never the texts. The list from `marks()` sets the drawing order, the
 * colours and the width reported to the row, so a new symbol has to fit all three.
 */
#include "activities/activity_row_decor.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QVariantMap>
#include <algorithm>

#include "ui/symbol_icon.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {
namespace {

// The column spans x 12 to 30, which leaves 10 points before a colour bar at its default x of 40.
constexpr qreal kLeadingX = 12;
constexpr qreal kLeadingWidth = 18;
constexpr qreal kBarWidth = 4;
// Spinner and gap enter both `marksWidth()` and the first symbol's x in `paint()`; the two sums
// have to stay equal.
constexpr qreal kSpinner = 14;
constexpr qreal kGap = 6;
constexpr qreal kBarHeight = 3;

// Empty and negative boxes are skipped, as a narrow row can produce them: width 40 with bars at x
// 30 gives a track of 40 - 30 - 12 = -2.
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
    Theme& theme = Theme::instance();
    // With `this` as context the connection ends with the item, so the longer-lived theme never
    // calls a destroyed row.
    connect(&theme, &Theme::appearanceChanged, this, [this] { update(); });
    // The marks' width follows the caption size.
    connect(&theme, &Theme::textSizeChanged, this, [this] {
        emit marksChanged();
        update();
    });
}

// Keeps the list as given for reading back and comparing, and a decoded copy so that a repaint
// need not unpack variants. A map without `progress` counts as 0 and shows its track only.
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
    emit barsChanged();
    update();
}

void ActivityRowDecor::setTitleItem(QQuickItem* item) {
    follow(title_, item);
}

void ActivityRowDecor::setScheduleItem(QQuickItem* item) {
    follow(schedule_, item);
}

// Drops every connection from the old item to this one, so title and schedule have to be two
// different items. The guarded pointer reads null once its item is destroyed, which skips the
// disconnect.
void ActivityRowDecor::follow(QPointer<QQuickItem>& current, QQuickItem* item) {
    if (current == item) {
        return;
    }
    if (current != nullptr) {
        disconnect(current, nullptr, this, nullptr);
    }
    current = item;
    if (item != nullptr) {
        for (const auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged,
                                  &QQuickItem::widthChanged, &QQuickItem::heightChanged}) {
            connect(item, signal, this, &ActivityRowDecor::place);
        }
    }
    emit changed();
    // The new item may already have its final box and send no further change, so the places are
    // computed at once.
    place();
}

// A title at x 50, y 8, sized 100 by 20, gives `marksX` 156 and centre 18; a schedule text at y
// 30, 14 high, puts the bars at 48. A missing text leaves its values at 0.
void ActivityRowDecor::place() {
    qreal marksX = 0;
    qreal marksCentreY = 0;
    qreal barsX = 0;
    qreal barsY = 0;
    if (title_ != nullptr) {
        marksX = title_->x() + title_->width() + kGap;
        marksCentreY = title_->y() + title_->height() / 2;
        barsX = title_->x();
    }
    if (schedule_ != nullptr) {
        barsY = schedule_->y() + schedule_->height() + 4;
    }
    // Compared before the fields are overwritten; afterwards both would always be false.
    const bool marksMoved = marksX != marksX_ || marksCentreY != marksCentreY_;
    const bool barsMoved = barsX != barsX_ || barsY != barsY_;
    if (marksX != marksX_) {
        marksX_ = marksX;
        emit marksXChanged();
    }
    if (marksCentreY != marksCentreY_) {
        marksCentreY_ = marksCentreY;
        emit marksCentreYChanged();
    }
    barsX_ = barsX;
    barsY_ = barsY;
    if (marksMoved || barsMoved) {
        update();
    }
}

QStringList ActivityRowDecor::marks() const {
    QStringList out;
    if (!generating_ && !statusSymbol_.isEmpty()) {
        out.push_back(statusSymbol_);
    }
    if (flagged_) {
        out.push_back(QStringLiteral("flag.fill"));
    }
    // Stays last: `paint()` recognises the overdue mark by its position.
    if (overdue_) {
        out.push_back(QStringLiteral("exclamationmark.circle.fill"));
    }
    return out;
}

// With a caption size of 12, a generating row that is flagged and overdue takes 20 + 2 * 18 = 56.
qreal ActivityRowDecor::marksWidth() const {
    return (generating_ ? kSpinner + kGap : 0) +
           static_cast<qreal>(marks().size()) * (Theme::instance().caption() + kGap);
}

void ActivityRowDecor::paint(QPainter* painter) {
    const Theme& theme = Theme::instance();
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor secondary = theme.systemSecondary();
    if (flat_) {
        if (selected_) {
            QColor fill = Theme::accent();
            fill.setAlphaF(0.1f);
            painter->fillRect(QRectF(0, 0, width(), height()), fill);
        } else if (hovered_) {
            painter->fillRect(QRectF(0, 0, width(), height()), theme.subtleFill());
        }
    } else {
        const qreal line = selected_ ? 2 : 1;
        QColor fill = theme.cardBackground();
        QColor stroke = secondary;
        stroke.setAlphaF(0.2f);
        if (selected_) {
            fill = Theme::accent();
            fill.setAlphaF(0.1f);
            stroke = Theme::accent();
        }
        // Inset by half the line, because a stroke is centred on its path and would otherwise be
        // cut at the item's edge.
        const QRectF card =
            QRectF(0, 0, width(), height()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QPainterPath path;
        path.addRoundedRect(card, 8, 8);
        painter->fillPath(path, fill);
        painter->setPen(QPen(stroke, line));
        painter->drawPath(path);
        painter->setPen(Qt::NoPen);
    }
    const bool check = leading_ == QLatin1String("check");
    // Any other value, the empty default included, draws the calendar.
    if (leading_ != QLatin1String("logo") && leading_ != QLatin1String("none")) {
        // Capped at the column's 18 points for large text sizes; a side of 14 starts at x 12 + 2 =
        // 14.
        const qreal side =
            std::min<qreal>(check ? theme.callout() : theme.subheadline(), kLeadingWidth);
        const QColor color =
            !check ? QColor(0x00, 0x7A, 0xFF) : (checked_ ? theme.success() : secondary);
        paintSymbol(
            painter,
            QRectF(kLeadingX + (kLeadingWidth - side) / 2, (height() - side) / 2, side, side),
            !check     ? QStringLiteral("calendar")
            : checked_ ? QStringLiteral("checkmark.circle.fill")
                       : QStringLiteral("checkmark.circle"),
            color, dpr);
    }
    if (flat_) {
        fillRounded(painter, QRectF(barX_, (height() - 36) / 2, kBarWidth, 36), 4, barColor_);
    } else {
        fillRounded(painter, QRectF(barX_, 8, kBarWidth, height() - 16), 2, barColor_);
    }

    const qreal markSize = theme.caption();
    qreal x = marksX_ + (generating_ ? kSpinner + kGap : 0);
    const QStringList symbols = marks();
    for (int i = 0; i < symbols.size(); ++i) {
        const bool isOverdue = overdue_ && i == symbols.size() - 1;
        const QColor color = symbols.at(i) == QLatin1String("flag.fill") ? theme.danger()
                             : isOverdue || symbols.at(i) == QLatin1String("clock.fill")
                                 ? theme.warning()
                                 : theme.success();
        paintSymbol(painter, QRectF(x, marksCentreY_ - markSize / 2, markSize, markSize),
                    symbols.at(i), color, dpr);
        x += markSize + kGap;
    }

    QColor track = secondary;
    track.setAlphaF(0.15f);
    const qreal trackWidth = width() - barsX_ - 12;
    qreal y = barsY_;
    for (const Bar& bar : bars_) {
        fillRounded(painter, QRectF(barsX_, y, trackWidth, kBarHeight), kBarHeight / 2, track);
        // On a 300 wide row with bars at x 50 the track is 238, and 0.75 fills 178.5 of it;
        // negative progress draws no fill.
        fillRounded(painter,
                    QRectF(barsX_, y, std::max(0.0, bar.progress * trackWidth), kBarHeight),
                    kBarHeight / 2, bar.color);
        y += kBarHeight + 3;
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_row_decor.cpp"
