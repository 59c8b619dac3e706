/*
 * Paints a row's fixed cells and its sender's name in one pass, from plain fields and three
 * effects. The setters store a value, start the matching effect and emit glyphsChanged, which the
 * constructor ties to a repaint of whichever item does the painting, the cells themselves or a
 * shared canvas. paint() then works out the earlier look of a fading cell by inverting its flag,
 * so no old values are stored. Logos and initial badges come from two caches that all rows share,
 * while the shaped sender is kept per item and renewed only when its text or font differs.
 */
#include "inbox/inbox_row_glyphs.hpp"

#include <QPainter>
#include <QQuickWindow>

#include <QCache>
#include <QFontMetricsF>
#include <QtMath>
#include <bit>
#include <mutex>

#include "ui/source_logo.hpp"
#include "ui/symbol_icon.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

// Fixed in every appearance, unlike the ink, accent, muted and tile colours that applyTheme()
// copies from the theme.
const QColor kBlue{0x0a, 0x84, 0xff};
const QColor kGreen{0x30, 0xb0, 0x50};
const QColor kOrange{0xff, 0x95, 0x00};
const QColor kPurple{0xaf, 0x52, 0xde};
const QColor kRed{0xff, 0x3b, 0x30};
const QColor kYellow{0xff, 0xcc, 0x00};

// Decoded logos by their text, shared by every row (a list shows few providers).
std::optional<QImage> cachedLogo(const QString& format, const QString& content) {
    // Painted items may be painted on a render thread, and windows can have one each, so the
    // shared cache is used only under this lock.
    static std::mutex mutex;
    // Each entry costs the default 1, so the cache holds 64 logos and drops the least recently
    // used beyond that.
    static QCache<QString, std::optional<QImage>> cache(64);
    const QString key = format + QLatin1Char(':') + content;
    const std::lock_guard lock(mutex);
    // An empty optional is a stored answer too: the pointer is then non-null, and content that
    // gave no image is not decoded again. The result leaves by value, since a later insert may
    // delete the cached object; copying a QImage only shares its pixels.
    if (const std::optional<QImage>* hit = cache.object(key)) {
        return *hit;
    }
    auto* decoded = new std::optional<QImage>(sourceLogoImage(SourceLogo{format, content}));
    // Copied before the insert, because the cache owns the pointer from then on and may delete it.
    std::optional<QImage> copy = *decoded;
    cache.insert(key, decoded);
    return copy;
}

// The look of an initial badge. The font compares and hashes by its request, which costs far
// less than its text form (QFont::key), built on every paint of every row.
struct BadgeLook {
    // Whatever changes the drawn badge has to be a field here, or two different badges would share
    // one image.
    QString initial;
    quint64 tint = 0;
    QFont font;
    // The ratio's bit pattern, so that equality and hash work on the same integer; ratios of 1.5
    // and 2 get separate images.
    quint64 dpr = 0;
    uint hints = 0;

    bool operator==(const BadgeLook&) const = default;
};

// Mixes the same five fields that equality compares, so equal looks have equal hashes, as QCache
// requires.
size_t qHash(const BadgeLook& look, size_t seed = 0) noexcept {
    return qHashMulti(seed, look.initial, look.tint, look.font, look.dpr, look.hints);
}

// A channel's initial on its tinted circle, drawn once per look and shared by every row (a
// list shows few channels): a blit costs a fraction of an antialiased circle and a text layout.
QImage initialBadge(const QString& initial, const QColor& tint, const QFont& font, qreal dpr,
                    QPainter::RenderHints hints) {
    static std::mutex mutex;
    static QCache<BadgeLook, QImage> cache(64);
    const BadgeLook key{initial, tint.rgba64(), font, std::bit_cast<quint64>(dpr), hints.toInt()};
    const std::lock_guard lock(mutex);
    if (const QImage* hit = cache.object(key)) {
        return *hit;
    }
    const qreal side = InboxRowGlyphs::kLogoSide;
    // Rounded up so that a fractional ratio cuts nothing off: 24 points at 1.25 make 30 pixels, at
    // 1.1 they make 27 (from 26.4). With the ratio set on the image, the drawing below stays in
    // points.
    QImage image(QSize(qCeil(side * dpr), qCeil(side * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined pixels, and those outside the circle are never drawn.
    image.fill(Qt::transparent);
    {
        // The painter ends with this block, before the image is copied into the cache and
        // returned.
        QPainter p(&image);
        p.setRenderHints(hints);
        const QRectF circle(0, 0, side, side);
        QColor fill = tint;
        fill.setAlphaF(0.15F);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);
        p.setFont(font);
        p.setPen(tint);
        p.drawText(circle, Qt::AlignCenter, initial);
    }
    cache.insert(key, new QImage(image));
    return image;
}

}  // namespace

InboxRowGlyphs::InboxRowGlyphs(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(kWidth, kHeight);
    setAntialiasing(true);
    // The canvas is looked up at each signal, not here, so a later setCanvas() redirects the
    // repaints. Properties without a setter of their own reach the screen through this connection
    // as well.
    connect(this, &InboxRowGlyphs::glyphsChanged, this, [this] { canvas()->update(); });
}

void InboxRowGlyphs::setCanvas(QQuickPaintedItem* canvas) {
    canvas_ = canvas;
    // Without contents of its own the item gets no image from the scene graph; passing null gives
    // it back. The canvas is not owned and has to outlive its use here.
    setFlag(ItemHasContents, canvas == nullptr);
}

void InboxRowGlyphs::setThemed(bool themed) {
    if (themed == themed_) {
        return;
    }
    themed_ = themed;
    // Connects once, however often the flag is toggled. The connections stay when it is turned
    // off; applyTheme() then returns at once and the fields keep the last theme's values.
    if (themed && !followsTheme_) {
        followsTheme_ = true;
        const Theme* theme = &Theme::instance();
        connect(theme, &Theme::appearanceChanged, this, &InboxRowGlyphs::applyTheme);
        connect(theme, &Theme::textSizeChanged, this, &InboxRowGlyphs::applyTheme);
    }
    applyTheme();
}

void InboxRowGlyphs::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        boxEffect_.start(canvas(), isComponentComplete(), PaintedEffect::kSwapMs);
        emit glyphsChanged();
    }
}

void InboxRowGlyphs::setPinned(bool pinned) {
    if (pinned != pinned_) {
        pinned_ = pinned;
        // The trash paints no star, so there is nothing to animate, but the value is kept for when
        // the star is shown.
        if (!trash_) {
            starEffect_.start(canvas(), isComponentComplete(), PaintedEffect::kSwapMs);
        }
        emit glyphsChanged();
    }
}

void InboxRowGlyphs::setUnread(bool unread) {
    if (unread != unread_) {
        unread_ = unread;
        readEffect_.start(canvas(), isComponentComplete(), PaintedEffect::kReadMs);
        emit glyphsChanged();
    }
}

// Both symbols share one rectangle scaled about its centre: at a scale of 0.5, a 24-wide cell
// starting at 0 becomes 12 wide starting at 6. A finished effect takes the short way, with one
// symbol at its plain size.
void InboxRowGlyphs::paintSwapped(QPainter* painter, const QRectF& rect,
                                  const PaintedEffect& effect, const QString& before,
                                  const QColor& beforeColor, const QString& now,
                                  const QColor& nowColor, qreal dpr) const {
    const double t = effect.progress();
    if (t >= 1.0) {
        paintSymbol(painter, rect, now, nowColor, dpr);
        return;
    }
    const double scale = PaintedEffect::bounce(t);
    const QPointF centre = rect.center();
    const QRectF scaled(centre.x() - rect.width() * scale / 2,
                        centre.y() - rect.height() * scale / 2, rect.width() * scale,
                        rect.height() * scale);
    // The fade takes the first half of the effect: at t = 0.25 both symbols are at half opacity,
    // from t = 0.5 only the new one shows and just the bounce goes on.
    const double in = std::min(1.0, 2 * t);
    painter->save();
    painter->setOpacity(1.0 - in);
    paintSymbol(painter, scaled, before, beforeColor, dpr);
    painter->setOpacity(in);
    paintSymbol(painter, scaled, now, nowColor, dpr);
    painter->restore();
}

// Writes the fields directly and signals once at the end, so a theme change asks for one repaint
// rather than one per value.
void InboxRowGlyphs::applyTheme() {
    if (!themed_) {
        return;
    }
    const Theme& theme = Theme::instance();
    ink_ = theme.textPrimary();
    fontFamily_ = theme.fontFamily();
    pixelSize_ = theme.subheadline();
    accent_ = theme.accent();
    muted_ = theme.textTertiary();
    tile_ = theme.subtleFill();
    emit glyphsChanged();
}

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
    // "email" ends here, and so does an empty or unknown kind; kindColor() falls back to blue for
    // the same values. A new kind needs a branch in both.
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

QString InboxRowGlyphs::prioritySymbol(const QString& priority) {
    if (priority == QLatin1String("high")) {
        return QStringLiteral("flame.fill");
    }
    if (priority == QLatin1String("low")) {
        return QStringLiteral("arrow.down");
    }
    // "normal" and any unknown priority share this symbol, and the green of priorityColor().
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
    // Centres the 24-point cells in the item's height: a height of 30 puts them at 3.
    const qreal top = (height() - kHeight) / 2;
    const QString box[] = {QStringLiteral("square"), QStringLiteral("checkmark.square.fill")};
    const QColor boxColor[] = {muted_, accent_};
    // Index 0 is the cleared look and 1 the set one, so the inverted flag picks the look being
    // left and the flag itself the new one. The star below works the same way.
    paintSwapped(painter, QRectF(kSelectX, top, 24, 24), boxEffect_, box[int(!selected_)],
                 boxColor[int(!selected_)], box[int(selected_)], boxColor[int(selected_)], dpr);
    if (!trash_) {
        QColor star = muted_;
        star.setAlphaF(0.3F);
        const QString stars[] = {QStringLiteral("star"), QStringLiteral("star.fill")};
        const QColor starColor[] = {star, kYellow};
        paintSwapped(painter, QRectF(kStarX, top + 4, 16, 16), starEffect_, stars[int(!pinned_)],
                     starColor[int(!pinned_)], stars[int(pinned_)], starColor[int(pinned_)], dpr);
    }
    paintSymbol(painter, QRectF(kKindX + 2, top + 2, 20, 20), kindSymbol(kind_), kindColor(kind_),
                dpr);
    // Three cases: no source gives the question mark, a decoded logo its tile, and the initial
    // badge covers both a source without a logo and a logo that could not be turned into an image.
    if (!hasSource_) {
        paintSymbol(painter, QRectF(kLogoX, top, 24, 24), QStringLiteral("questionmark.circle"),
                    muted_, dpr);
    } else if (const std::optional<QImage> logo =
                   hasLogo_ ? cachedLogo(logoFormat_, logoContent_) : std::nullopt) {
        // The logo on its tile, at two thirds of the cell.
        painter->setPen(Qt::NoPen);
        painter->setBrush(tile_);
        painter->drawRoundedRect(QRectF(kLogoX, top, 24, 24), 4, 4);
        // A logo of 64 by 32 becomes 16 by 8 and is drawn 4 from the cell's left and 8 from its
        // top.
        const QSizeF fitted = QSizeF(logo->size()).scaled(QSizeF(16, 16), Qt::KeepAspectRatio);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(
            QRectF(kLogoX + (24 - fitted.width()) / 2, top + (24 - fitted.height()) / 2,
                   fitted.width(), fitted.height()),
            *logo);
    } else {
        QFont font = painter->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        painter->drawImage(QPointF(kLogoX, top), initialBadge(logoInitial_, logoTint_, font, dpr,
                                                              painter->renderHints()));
    }
    paintSymbol(painter, QRectF(kPriorityX + 2, top + 4, 16, 16), prioritySymbol(priority_),
                priorityColor(priority_), dpr);

    QFont font = painter->font();
    if (!fontFamily_.isEmpty()) {
        font.setFamily(fontFamily_);
    }
    // QFont refuses a pixel size of zero or less, so 1 is the floor.
    font.setPixelSize(std::max(1, pixelSize_));
    painter->setPen(ink_);
    const QRectF senderRect(kSenderX, 0, kSenderWidth, height());
    // Draws only the weight that is fading out, so it measures and elides afresh on each frame
    // instead of displacing the kept shaping.
    const auto drawSender = [&](bool semibold) {
        font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->drawText(senderRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(sender_, Qt::ElideRight, kSenderWidth));
    };
    // The sender in its own weight is drawn from its shaping, kept while the text and the font
    // stay.
    const auto drawShapedSender = [&] {
        font.setWeight(unread_ ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        // The weight is part of the font, so a change of the read state reshapes once here, and
        // later frames of the fade reuse the result.
        if (senderText_.text() != sender_ || senderText_.font() != font) {
            senderText_ = ShapedText(sender_, font);
            const QString shown = senderText_.elided(kSenderWidth);
            // A second shaping is made only when the name was really shortened; otherwise it is
            // emptied and the full one is drawn.
            senderShown_ = shown == sender_ ? ShapedText() : ShapedText(shown, font);
            senderElided_ = shown != sender_;
        }
        (senderElided_ ? senderShown_ : senderText_).draw(painter, senderRect);
    };
    // A change of the read state cross-fades the two weights.
    const double read = PaintedEffect::easeInOut(readEffect_.progress());
    // At 0.3 the old weight is drawn at 0.7 opacity and the new one over it at 0.3. Each is drawn
    // between save and restore, so the opacity does not reach later drawing.
    if (read < 1.0) {
        painter->save();
        painter->setOpacity(1.0 - read);
        drawSender(!unread_);
        painter->restore();
        painter->save();
        painter->setOpacity(read);
        drawShapedSender();
        painter->restore();
    } else {
        drawShapedSender();
    }
}

}  // namespace corvanta::desktop

#include "moc_inbox_row_glyphs.cpp"
