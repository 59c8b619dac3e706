#include "inbox/shaped_text.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QTextLine>
#include <QTextOption>

namespace corvanta::desktop {

namespace {

// The line width drawText gives a text it does not wrap.
constexpr qreal kUnwrapped = 0x01000000;

// Whether drawText lays the text out as it is, on one line: it breaks lines at line and
// paragraph separators, turns carriage returns into spaces, expands tabs and reads U+009C as a
// separator of length variants; a trailing space is measured by QFontMetricsF but not laid out.
bool oneLine(const QString& text) {
    if (text.isEmpty() || text.back().isSpace()) {
        return false;
    }
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\n':
            case u'\r':
            case u'\t':
            case 0x9c:
            case QChar::LineSeparator:
            case QChar::ParagraphSeparator:
                return false;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

ShapedText::ShapedText(const QString& text, const QFont& font) : text_(text), font_(font) {
    if (!oneLine(text)) {
        advance_ = text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text);
        return;
    }
    // Laid out as drawText lays out one left-aligned line, keeping the shaped glyphs for drawing.
    layout_ = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(QGuiApplication::layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);
    layout_->beginLayout();
    QTextLine line = layout_->createLine();
    line.setLineWidth(kUnwrapped);
    line.setPosition(QPointF(0, 0));
    layout_->endLayout();
    advance_ = line.horizontalAdvance();
    natural_ = line.naturalTextWidth();
    height_ = line.ascent() + line.descent();
}

QString ShapedText::elided(qreal room) const {
    if (layout_ != nullptr) {
        // As the elision compares them: in 26.6 fixed point, the room truncated.
        const auto fixed = [](qreal v) { return static_cast<int>(v * 64); };
        const int width = fixed(room);
        if (qRound(advance_ * 64) <= width || text_.size() <= 1) {
            return text_;
        }
        // The ellipsis is the primary font's U+2026, measured without shaping; a room narrower
        // than it holds nothing.
        const QRawFont raw = QRawFont::fromFont(font_);
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(0x2026)));
        if (glyphs.size() == 1 && glyphs.front() != 0) {
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            if (advances.size() == 1 && width - qRound(advances.front().x() * 64) < 0) {
                return {};
            }
        }
    }
    return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, room);
}

void ShapedText::draw(QPainter* painter, const QRectF& rect) const {
    if (layout_ == nullptr) {
        if (!text_.isEmpty()) {
            painter->setFont(font_);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text_);
        }
        return;
    }
    const QPointF at(rect.x(), rect.y() + (rect.height() - height_) / 2);
    // drawText clips to its rectangle when the line does not fit in it.
    const bool clip = !rect.contains(QRectF(at, QSizeF(natural_, height_)));
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    layout_->lineAt(0).draw(painter, at);
    if (clip) {
        painter->restore();
    }
}

}  // namespace corvanta::desktop
