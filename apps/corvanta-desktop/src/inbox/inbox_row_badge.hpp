#pragma once

// One line of a row's text column drawn as one item: a leading text elided to the room left, then
// a trail right after it (an optional symbol, a short text, an optional dot), e.g. a subject with
// its message count and unread dot, or a preview with the snoozed-until badge. All text is drawn
// as plain text.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <cstdint>

#include "inbox/painted_effect.hpp"
#include "inbox/shaped_text.hpp"

namespace corvanta::desktop {

class InboxRowBadge : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The leading text, its colour, size and weight.
    Q_PROPERTY(QString text MEMBER text_ WRITE setText NOTIFY badgeChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY badgeChanged)
    Q_PROPERTY(int pixelSize MEMBER pixelSize_ WRITE setPixelSize NOTIFY badgeChanged)
    // A change of `bold` or `dot` cross-fades the weight and fades the dot (not while motion is
    // reduced).
    Q_PROPERTY(bool bold MEMBER bold_ WRITE setBold NOTIFY badgeChanged)
    // The trail: symbol, text (in `trailPixelSize`) and dot, in `trailColor` and `dotColor`.
    Q_PROPERTY(QString trailText MEMBER trailText_ WRITE setTrailText NOTIFY badgeChanged)
    Q_PROPERTY(QString trailSymbol MEMBER trailSymbol_ WRITE setTrailSymbol NOTIFY badgeChanged)
    Q_PROPERTY(QColor trailColor MEMBER trailColor_ NOTIFY badgeChanged)
    Q_PROPERTY(
        int trailPixelSize MEMBER trailPixelSize_ WRITE setTrailPixelSize NOTIFY badgeChanged)
    Q_PROPERTY(bool dot MEMBER dot_ WRITE setDot NOTIFY badgeChanged)
    Q_PROPERTY(QColor dotColor MEMBER dotColor_ NOTIFY badgeChanged)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily_ WRITE setFontFamily NOTIFY badgeChanged)
    // The trail's width, so that the line can be told apart from the room it leaves.
    // A subject's or preview's line shapes its texts before the first frame that can show them
    // (the polish once the line has room), or when this is read: its implicit width follows
    // then.
    Q_PROPERTY(qreal trailWidth READ trailWidth NOTIFY badgeChanged)
    // Both texts are always drawn as plain text.
    Q_PROPERTY(int textFormat READ textFormat CONSTANT)
    // An effect is playing.
    Q_PROPERTY(bool animating READ animating)
    // A row's own line takes its colours, sizes and font from the theme, and follows it, in
    // place of the properties above (a long list saves a binding per property and row).
    Q_PROPERTY(LineStyle lineStyle READ lineStyle WRITE setLineStyle NOTIFY badgeChanged)

  public:
    // Subject: primary text in the subheadline size, a tertiary caption trail, the accent dot.
    // Preview: a tertiary caption with an accent trail. Time: a tertiary caption.
    enum class LineStyle : std::uint8_t { Plain, Subject, Preview, Time };
    Q_ENUM(LineStyle)

    explicit InboxRowBadge(QQuickItem* parent = nullptr);

    void setText(const QString& text);
    void setPixelSize(int size);
    void setBold(bool bold);
    void setTrailText(const QString& text);
    void setTrailSymbol(const QString& symbol);
    void setTrailPixelSize(int size);
    void setDot(bool dot);
    [[nodiscard]] bool animating() const { return readEffect_.running(); }
    void setFontFamily(const QString& family);
    [[nodiscard]] qreal trailWidth();
    [[nodiscard]] static int textFormat() { return Qt::PlainText; }
    [[nodiscard]] LineStyle lineStyle() const { return lineStyle_; }
    void setLineStyle(LineStyle style);

    void paint(QPainter* painter) override;
    // The line is painted by `canvas`, which draws it with paint() where it lies, rather than in
    // an image of its own (a row's lines share one); the line keeps its geometry and values.
    void setCanvas(QQuickPaintedItem* canvas);
    // An item made from C++ opens its set-up with this, so that it, too, measures once.
    void classBegin() override;
    // The initial properties are measured once, here, not in each setter.
    void componentComplete() override;

  signals:
    void badgeChanged();

  protected:
    void updatePolish() override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

  private:
    void relayout();
    // Shapes the texts and measures the trail.
    void shape();
    [[nodiscard]] qreal implicitLineWidth() const;
    void applyTheme();
    // Draws the leading text in `font` (the weight a cross-fade starts from), elided to `room`.
    void paintLead(QPainter* painter, const QFont& font, qreal room) const;
    // Draws the leading text in its own font from its shaping, elided to `room`, and answers
    // the width drawn.
    qreal paintShapedLead(QPainter* painter, qreal room);
    void startReadEffect();

    [[nodiscard]] QQuickPaintedItem* canvas() { return canvas_ != nullptr ? canvas_ : this; }

    QQuickPaintedItem* canvas_ = nullptr;
    PaintedEffect readEffect_;
    // What the read state's cross-fade starts from.
    bool boldBefore_ = false;
    bool dotBefore_ = false;
    [[nodiscard]] QFont leadFont() const;
    [[nodiscard]] QFont trailFont() const;
    // The lead's font as the last layout built it: measuring and shaping in the one font object
    // resolve its font engine once.
    [[nodiscard]] QFont currentLeadFont() const {
        return isComponentComplete() ? laidOutFont_ : leadFont();
    }

    QString text_;
    QColor color_{Qt::black};
    int pixelSize_ = 13;
    bool bold_ = false;
    QString trailText_;
    QString trailSymbol_;
    QColor trailColor_{Qt::gray};
    int trailPixelSize_ = 12;
    bool dot_ = false;
    QColor dotColor_{Qt::blue};
    QString fontFamily_;
    // leadFont() as of the last layout of the complete line; every change of a font's value
    // lays the line out again.
    QFont laidOutFont_;
    // The texts shaped once in their fonts when they or the fonts change, and the lead as last
    // elided, for the room it was elided to.
    ShapedText lead_;
    ShapedText trail_;
    ShapedText elided_;
    qreal elidedRoom_ = -1;
    // The shapings and widths below are those of the current texts and fonts.
    bool shaped_ = false;
    qreal leadWidth_ = 0;
    qreal trailTextWidth_ = 0;
    qreal trailWidth_ = 0;
    LineStyle lineStyle_ = LineStyle::Plain;
    bool followsTheme_ = false;
};

}  // namespace corvanta::desktop
