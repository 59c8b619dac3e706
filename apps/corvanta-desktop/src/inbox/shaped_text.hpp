#pragma once

// One line of plain text shaped once, then measured and drawn from that shaping. Measuring a text
// with QFontMetricsF and drawing it with QPainter::drawText shapes it twice; a list row with
// several short texts pays mostly for the shaping. `draw` gives the pixels
// `drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text)` gives, and `advance` is
// `QFontMetricsF::horizontalAdvance(text)`. A text that drawText would lay out differently from
// one plain line (line breaks, tabs, trailing white space) is measured and drawn as before.

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPainter;
class QRectF;

namespace corvanta::desktop {

class ShapedText {
  public:
    ShapedText() = default;
    ShapedText(const QString& text, const QFont& font);

    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] const QFont& font() const { return font_; }
    [[nodiscard]] qreal advance() const { return advance_; }
    // Draws the text left-aligned and vertically centred in `rect`, in the painter's pen.
    void draw(QPainter* painter, const QRectF& rect) const;
    // `QFontMetricsF(font).elidedText(text, Qt::ElideRight, room)`, without shaping the text
    // again where the shaping already tells: the whole text when it fits, nothing when the room
    // is narrower than the ellipsis.
    [[nodiscard]] QString elided(qreal room) const;

  private:
    QString text_;
    QFont font_;
    // Null when the text is drawn by QPainter::drawText.
    std::unique_ptr<QTextLayout> layout_;
    qreal advance_ = 0;
    qreal natural_ = 0;
    qreal height_ = 0;
};

}  // namespace corvanta::desktop
