/*
 * Paints a row's fixed set of glyphs in one item: selection box, star, kind, source placeholder
 * and priority. Static lookups turn the kind and priority strings into a symbol and a colour, and
 * paint places each result at a constant horizontal offset. The implicit size is set once, so a
 * property change needs only the repaint that glyphsChanged triggers.
 */
#include "filters/inbox_row_glyphs.hpp"

#include <QPainter>
#include <QQuickWindow>

#include "ui/symbol_icon.hpp"

namespace corvanta::desktop {

namespace {

// These colours are shared between kinds and priorities: red marks both reminders and high
// priority, so changing one here alters both.
const QColor kBlue{0x0a, 0x84, 0xff};
const QColor kGreen{0x30, 0xb0, 0x50};
const QColor kOrange{0xff, 0x95, 0x00};
const QColor kPurple{0xaf, 0x52, 0xde};
const QColor kRed{0xff, 0x3b, 0x30};
const QColor kYellow{0xff, 0xcc, 0x00};

}  // namespace

InboxRowGlyphs::InboxRowGlyphs(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(kWidth, kHeight);
    setAntialiasing(true);
    connect(this, &InboxRowGlyphs::glyphsChanged, this, [this] { update(); });
}

// Matching is exact and case-sensitive, so "Task" or an empty string gets the envelope. A new kind
// needs a branch in kindColor too, or it is drawn in the default blue.
QString InboxRowGlyphs::kindSymbol(const QString& kind) {
    if (kind == QLatin1String("message")) {
        return QStringLiteral("message");
    }
    if (kind == QLatin1String("notification")) {
        return QStringLiteral("bell");
    }
    if (kind == QLatin1String("task")) {
        return QStringLiteral("checkmark.circle");
    }
    if (kind == QLatin1String("reminder")) {
        return QStringLiteral("alarm");
    }
    return QStringLiteral("envelope");
}

QColor InboxRowGlyphs::kindColor(const QString& kind) {
    if (kind == QLatin1String("message")) {
        return kGreen;
    }
    if (kind == QLatin1String("notification")) {
        return kOrange;
    }
    if (kind == QLatin1String("task")) {
        return kPurple;
    }
    if (kind == QLatin1String("reminder")) {
        return kRed;
    }
    return kBlue;
}

// Any value other than "high" or "low", including an empty one, gets the diamond, which
// priorityColor pairs with green.
QString InboxRowGlyphs::prioritySymbol(const QString& priority) {
    if (priority == QLatin1String("high")) {
        return QStringLiteral("flame.fill");
    }
    if (priority == QLatin1String("low")) {
        return QStringLiteral("arrow.down");
    }
    return QStringLiteral("diamond");
}

QColor InboxRowGlyphs::priorityColor(const QString& priority) {
    if (priority == QLatin1String("high")) {
        return kRed;
    }
    if (priority == QLatin1String("low")) {
        return kBlue;
    }
    return kGreen;
}

void InboxRowGlyphs::paint(QPainter* painter) {
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Centres the strip when the item is taller than kHeight. Smaller glyphs are inset so they
    // share a middle line with the 24 px ones: 2 + 20 / 2 and 4 + 16 / 2 both give 12.
    const qreal top = (height() - kHeight) / 2;
    paintSymbol(painter, QRectF(kSelectX, top, 24, 24),
                selected_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                selected_ ? accent_ : muted_, dpr);
    if (!trash_) {
        // Works on a copy, so the fading applies to the unpinned star and leaves muted_ intact for
        // the other glyphs.
        QColor star = muted_;
        star.setAlphaF(0.3F);
        paintSymbol(painter, QRectF(kStarX, top + 4, 16, 16),
                    pinned_ ? QStringLiteral("star.fill") : QStringLiteral("star"),
                    pinned_ ? kYellow : star, dpr);
    }
    paintSymbol(painter, QRectF(kKindX + 2, top + 2, 20, 20), kindSymbol(kind_), kindColor(kind_),
                dpr);
    // With a source set, nothing is painted in this slot.
    if (!hasSource_) {
        paintSymbol(painter, QRectF(kLogoX, top, 24, 24), QStringLiteral("questionmark.circle"),
                    muted_, dpr);
    }
    paintSymbol(painter, QRectF(kPriorityX + 2, top + 4, 16, 16), prioritySymbol(priority_),
                priorityColor(priority_), dpr);
}

}  // namespace corvanta::desktop
