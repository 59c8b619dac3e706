/*
 * Draws one line of text that elides to fit, followed by an optional symbol, trailing text and
 * dot, either as its own item or with repaints sent to a shared canvas. Setters ignore unchanged
 * values; otherwise they store the new one, call relayout() and emit badgeChanged, which schedules
 * the repaint. Measuring is cached as shaped text: relayout() refreshes it at once for some line
 * styles and leaves it to the polish step for others. paint() works from that cache and blends old
 * and new states while a read effect runs.
 */
#include "inbox/inbox_row_badge.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>

#include "ui/symbol_icon.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

constexpr qreal kSymbol = 12;
constexpr qreal kSymbolGap = 4;
constexpr qreal kDot = 6;
constexpr qreal kGap = 6;

}  // namespace

InboxRowBadge::InboxRowBadge(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The lambda asks for canvas() at each emission, so a canvas set later receives the updates
    // without reconnecting.
    connect(this, &InboxRowBadge::badgeChanged, this, [this] { canvas()->update(); });
}

void InboxRowBadge::setCanvas(QQuickPaintedItem* canvas) {
    canvas_ = canvas;
    // Without ItemHasContents the scene graph does not paint this item itself; passing null turns
    // its own painting back on.
    setFlag(ItemHasContents, canvas == nullptr);
}

void InboxRowBadge::classBegin() {
    QQuickPaintedItem::classBegin();
}

// Setters called during creation stop at the guard in relayout(), so this is where the layout
// first happens. The base call comes first because it makes isComponentComplete() true.
void InboxRowBadge::componentComplete() {
    QQuickPaintedItem::componentComplete();
    relayout();
    emit badgeChanged();
}

QFont InboxRowBadge::leadFont() const {
    QFont f;
    if (!fontFamily_.isEmpty()) {
        f.setFamily(fontFamily_);
    }
    // QFont rejects pixel sizes of zero or less, hence the floor of 1.
    f.setPixelSize(std::max(1, pixelSize_));
    f.setWeight(bold_ ? QFont::DemiBold : QFont::Normal);
    return f;
}

QFont InboxRowBadge::trailFont() const {
    QFont f;
    if (!fontFamily_.isEmpty()) {
        f.setFamily(fontFamily_);
    }
    f.setPixelSize(std::max(1, trailPixelSize_));
    return f;
}

void InboxRowBadge::relayout() {
    // Measuring resolves fonts, which is slow: a row being made measures once it is complete.
    if (!isComponentComplete()) {
        return;
    }
    // The subject's and the preview's widths lay nothing out (the time's does): they are shaped
    // at the polish before a frame, once they have room, so that a row that is made but never
    // shown (a list's cache buffer), or a line with no room, does not shape them.
    laidOutFont_ = leadFont();
    if (lineStyle_ == LineStyle::Subject || lineStyle_ == LineStyle::Preview) {
        // Marks the cached text stale. An elidedRoom_ of -1 matches no real room, which is never
        // negative, so an old elision cannot be reused. The height needs only font metrics and is
        // set now; the width waits for updatePolish().
        shaped_ = false;
        elidedRoom_ = -1;
        setImplicitHeight(QFontMetricsF(laidOutFont_).height());
        polish();
        return;
    }
    shape();
    setImplicitSize(implicitLineWidth(), QFontMetricsF(laidOutFont_).height());
}

void InboxRowBadge::shape() {
    lead_ = ShapedText(text_, currentLeadFont());
    trail_ = ShapedText(trailText_, trailFont());
    elidedRoom_ = -1;
    leadWidth_ = lead_.advance();
    trailTextWidth_ = trail_.advance();
    // Adds up the trail with gaps only between parts that exist. With 30 wide text, a symbol and a
    // dot: 30 + 12 + 4 + 6 + 6 = 58. With a dot alone it is 6, with no gap before it.
    qreal width = trailTextWidth_;
    if (!trailSymbol_.isEmpty()) {
        width += kSymbol + (trailText_.isEmpty() ? 0 : kSymbolGap);
    }
    if (dot_) {
        width += (width > 0 ? kGap : 0) + kDot;
    }
    trailWidth_ = width;
    shaped_ = true;
}

qreal InboxRowBadge::implicitLineWidth() const {
    return leadWidth_ + (trailWidth_ > 0 ? kGap + trailWidth_ : 0);
}

// Shapes on demand, so a caller asking before the polish gets the width of the current text, not
// of the previous one.
qreal InboxRowBadge::trailWidth() {
    if (!shaped_) {
        shape();
    }
    return trailWidth_;
}

void InboxRowBadge::updatePolish() {
    QQuickPaintedItem::updatePolish();
    // A line without room is not drawn: it is shaped once it has room.
    if (!shaped_ && width() > 0 && height() > 0) {
        shape();
    }
    // Also reached when trailWidth() or paint() did the shaping earlier, so the implicit width is
    // still published.
    if (shaped_) {
        setImplicitWidth(implicitLineWidth());
    }
}

void InboxRowBadge::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickPaintedItem::geometryChange(now, before);
    // Only growing from an empty size needs a polish, because updatePolish() skips a line without
    // room. Later resizes keep the shaped text, and paint() elides it to the new width.
    if (!shaped_ && !now.isEmpty() && before.isEmpty()) {
        polish();
    }
}

void InboxRowBadge::setLineStyle(LineStyle style) {
    if (style == lineStyle_) {
        return;
    }
    lineStyle_ = style;
    // Connects once, at the first themed style. The connections stay if the style returns to
    // Plain, where applyTheme() returns at once.
    if (!followsTheme_ && style != LineStyle::Plain) {
        followsTheme_ = true;
        const Theme* theme = &Theme::instance();
        connect(theme, &Theme::appearanceChanged, this, &InboxRowBadge::applyTheme);
        connect(theme, &Theme::textSizeChanged, this, &InboxRowBadge::applyTheme);
    }
    applyTheme();
}

// In a themed style these values replace whatever the font, size and colour members held, again at
// each theme signal.
void InboxRowBadge::applyTheme() {
    if (lineStyle_ == LineStyle::Plain) {
        return;
    }
    const Theme& theme = Theme::instance();
    fontFamily_ = theme.fontFamily();
    trailPixelSize_ = theme.caption();
    dotColor_ = theme.accent();
    if (lineStyle_ == LineStyle::Subject) {
        color_ = theme.textPrimary();
        pixelSize_ = theme.subheadline();
        trailColor_ = theme.textTertiary();
    } else {
        color_ = theme.textTertiary();
        pixelSize_ = theme.caption();
        trailColor_ = theme.accent();
    }
    relayout();
    emit badgeChanged();
}

void InboxRowBadge::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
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

// Must run before bold_ or dot_ is assigned, since it records the old values. If setBold(false)
// starts the effect and setDot(false) follows, the second call finds it running and keeps the
// first snapshot.
void InboxRowBadge::startReadEffect() {
    // The weight and the dot change together: the fade starts from where both were.
    if (!readEffect_.running()) {
        boldBefore_ = bold_;
        dotBefore_ = dot_;
    }
    readEffect_.start(canvas(), isComponentComplete(), PaintedEffect::kReadMs);
}

void InboxRowBadge::setBold(bool bold) {
    if (bold != bold_) {
        startReadEffect();
        bold_ = bold;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setTrailText(const QString& text) {
    if (text != trailText_) {
        trailText_ = text;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setTrailSymbol(const QString& symbol) {
    if (symbol != trailSymbol_) {
        trailSymbol_ = symbol;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setTrailPixelSize(int size) {
    if (size != trailPixelSize_) {
        trailPixelSize_ = size;
        relayout();
        emit badgeChanged();
    }
}

void InboxRowBadge::setDot(bool dot) {
    if (dot != dot_) {
        startReadEffect();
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

// Measures and elides afresh on each call, as the cached lead_ holds only the new weight; paint()
// uses this for the outgoing weight during a fade.
void InboxRowBadge::paintLead(QPainter* painter, const QFont& font, qreal room) const {
    const QFontMetricsF metrics(font);
    const qreal full = text_.isEmpty() ? 0 : metrics.horizontalAdvance(text_);
    const bool whole = full <= room;
    const QString shown = whole ? text_ : metrics.elidedText(text_, Qt::ElideRight, room);
    painter->setFont(font);
    painter->setPen(color_);
    painter->drawText(QRectF(0, 0, room + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Returns the width really drawn, which places the trail. The elided text is kept per room, so the
// repeated frames of a fade at one width elide once. If nothing fits, it returns 0.
qreal InboxRowBadge::paintShapedLead(QPainter* painter, qreal room) {
    painter->setPen(color_);
    if (leadWidth_ <= room) {
        lead_.draw(painter, QRectF(0, 0, room + 1, height()));
        return leadWidth_;
    }
    if (room != elidedRoom_) {
        elided_ = ShapedText(lead_.elided(room), lead_.font());
        elidedRoom_ = room;
    }
    elided_.draw(painter, QRectF(0, 0, room + 1, height()));
    return elided_.text().isEmpty() ? 0 : std::min(leadWidth_, elided_.advance());
}

void InboxRowBadge::paint(QPainter* painter) {
    // Shaped when polished before the frame; a line painted without a polish is shaped here.
    if (!shaped_) {
        shape();
    }
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal mid = height() / 2;
    // The leading text takes what the trail leaves, elided.
    const qreal room = std::max<qreal>(0, width() - (trailWidth_ > 0 ? kGap + trailWidth_ : 0));
    const double fade = PaintedEffect::easeInOut(readEffect_.progress());
    qreal shownWidth = 0;
    if (fade < 1.0 && boldBefore_ != bold_) {
        // The weight cross-fades; the trail follows the new width at once.
        QFont before = currentLeadFont();
        before.setWeight(boldBefore_ ? QFont::DemiBold : QFont::Normal);
        painter->save();
        painter->setOpacity(1.0 - fade);
        paintLead(painter, before, room);
        painter->restore();
        painter->save();
        painter->setOpacity(fade);
        shownWidth = paintShapedLead(painter, room);
        painter->restore();
    } else {
        shownWidth = paintShapedLead(painter, room);
    }
    const bool shown = shownWidth > 0;
    // With no lead drawn, the trail starts at the left edge without a gap. With a lead of 80 and
    // the 58 wide trail, the symbol sits at 86, the text at 102 and the dot at 138, ending at 144,
    // the same as implicitLineWidth().
    qreal x = shown ? shownWidth + kGap : 0;
    if (!trailSymbol_.isEmpty()) {
        paintSymbol(painter, QRectF(x, mid - kSymbol / 2, kSymbol, kSymbol), trailSymbol_,
                    trailColor_, dpr);
        x += kSymbol + kSymbolGap;
    }
    if (!trailText_.isEmpty()) {
        painter->setPen(trailColor_);
        trail_.draw(painter, QRectF(x, 0, trailTextWidth_ + 1, height()));
        x += trailTextWidth_ + kGap;
    }
    // The dot fades in or out with the read state.
    const bool dotFading = fade < 1.0 && dotBefore_ != dot_;
    // A dot just switched off is still drawn until the fade ends. At fade 0.25 an appearing dot
    // has opacity 0.25, a vanishing one 0.75.
    if (dot_ || dotFading) {
        painter->save();
        if (dotFading) {
            painter->setOpacity(dot_ ? fade : 1.0 - fade);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColor_);
        painter->drawEllipse(QRectF(x, mid - kDot / 2, kDot, kDot));
        painter->restore();
    }
}

}  // namespace corvanta::desktop

#include "moc_inbox_row_badge.cpp"
