/*
 * Lays out a row's subject, preview and time lines and paints them, together with any cells handed
 * over, in one shared image. The setters pass each text on to its line; when a line's implicit
 * size changes in a way that matters, or the row's own size does, layout() runs again. It places
 * the time at the right edge first, gives the other two lines the room left, and then fits the
 * canvas around the parts. The item copies its parent's size, and nothing is laid out before
 * componentComplete().
 */
#include "inbox/inbox_row_text.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include "inbox/inbox_row_badge.hpp"
#include "inbox/inbox_row_glyphs.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

// All in points: the texts start at a fixed x whatever the row's width, while kTimeInset is
// measured from the right edge.
constexpr qreal kTextX = 346;
constexpr qreal kSubjectY = 12;
constexpr qreal kLineGap = 2;
constexpr qreal kTimeGap = 12;
constexpr qreal kTimeInset = 16;

// Half an item's height as a vertical-centre anchor takes it: an odd whole height is rounded
// up, so that a centred item sits on whole pixels as it does when anchored in QML.
qreal centreOf(qreal height) {
    // A height of 17 gives 9 and one of 16 gives 8, so a 16-high line in a 73-high row starts at
    // 37 - 8 = 29, not at 28.5.
    return static_cast<int>(height) % 2 != 0 ? (height + 1) / 2 : height / 2;
}

// classBegin() comes before the style, so the line puts off measuring until its
// componentComplete(), which the row's own componentComplete() has to call. The parent item owns
// the line.
InboxRowBadge* makeLine(QQuickItem* parent, const char* name, InboxRowBadge::LineStyle style) {
    auto* line = new InboxRowBadge(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->classBegin();
    line->setLineStyle(style);
    return line;
}

// A line filled in the theme's border colour, which it follows.
class RowDivider : public QQuickItem {
  public:
    explicit RowDivider(QQuickItem* parent) : QQuickItem(parent) {
        setObjectName(QStringLiteral("inbox.row.divider"));
        // Without this flag the scene graph would not call updatePaintNode().
        setFlag(ItemHasContents);
        connect(&Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    }

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) override {
        // The old node is the one returned last time, so the cast holds; it is null on the first
        // call, and the window then makes one that suits its renderer.
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (node == nullptr) {
            node = window()->createRectangleNode();
        }
        node->setRect(boundingRect());
        node->setColor(Theme::instance().border());
        return node;
    }
};

// Paints the row's cells and three lines in one image where each would have painted its own:
// each part where it lies (on the whole device pixel its own image would have been placed on)
// and cut to its bounds as that image would have cut it. It covers the parts and sits where
// they stack.
class RowCanvas : public QQuickPaintedItem {
  public:
    explicit RowCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
        setObjectName(QStringLiteral("inbox.row.canvas"));
        setAntialiasing(true);
    }

    // Parts are painted in the order added and are not owned. A part added twice would be painted
    // twice.
    void add(QQuickPaintedItem* part) { parts_.push_back(part); }

    // Covers the parts from whole points.
    void cover() {
        QRectF bounds;
        for (const QQuickPaintedItem* part : parts_) {
            // Mapped to the parent's coordinates, in which the canvas's own position is set. The
            // parts must have their final places and sizes by now.
            bounds |= parentItem()->mapRectFromItem(part, QRectF(QPointF(), part->size()));
        }
        const QPointF at(std::floor(bounds.x()), std::floor(bounds.y()));
        setPosition(at);
        // Bounds from 10.4 to 99.2 start the canvas at 10 with a width of 90, enough to hold the
        // part-covered points at both ends.
        setSize(QSizeF(std::ceil(bounds.right() - at.x()), std::ceil(bounds.bottom() - at.y())));
        // Asked for even when the bounds stay the same, since parts may have moved within them.
        update();
    }

    void paint(QPainter* painter) override {
        const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
        // At a ratio of 1.5, 10.4 points are 15.6 pixels, rounded to 16 and so drawn at about
        // 10.67 points.
        const auto pixel = [dpr](qreal v) { return std::round(v * dpr) / dpr; };
        for (QQuickPaintedItem* part : parts_) {
            if (part->width() <= 0 || part->height() <= 0) {
                continue;
            }
            const QPointF at = mapFromItem(part, QPointF());
            // The restore undoes the shift and the clip, and also any pen, brush or font the part
            // leaves set, so no part affects the next.
            painter->save();
            painter->translate(pixel(at.x()), pixel(at.y()));
            painter->setClipRect(QRectF(0, 0, pixel(part->width()), pixel(part->height())),
                                 Qt::IntersectClip);
            part->paint(painter);
            painter->restore();
        }
    }

  private:
    std::vector<QQuickPaintedItem*> parts_;
};

}  // namespace

InboxRowText::InboxRowText(QQuickItem* parent)
    : QQuickItem(parent),
      subject_(makeLine(this, "inbox.row.subject", InboxRowBadge::LineStyle::Subject)),
      preview_(makeLine(this, "inbox.row.preview", InboxRowBadge::LineStyle::Preview)),
      time_(makeLine(this, "inbox.row.time", InboxRowBadge::LineStyle::Time)),
      canvas_(new RowCanvas(this)),
      divider_(new RowDivider(this)) {
    // The casts hold because canvas_ is created as a RowCanvas just above.
    for (InboxRowBadge* line : {subject_, preview_, time_}) {
        line->setCanvas(static_cast<RowCanvas*>(canvas_));
        static_cast<RowCanvas*>(canvas_)->add(line);
    }
    const auto relayout = [this] { layout(); };
    // The widths the subject and preview would like are not followed, as they take whatever room
    // is left; the time's width is, because it decides that room.
    connect(subject_, &QQuickItem::implicitHeightChanged, this, relayout);
    connect(preview_, &QQuickItem::implicitHeightChanged, this, relayout);
    connect(time_, &QQuickItem::implicitWidthChanged, this, relayout);
    connect(time_, &QQuickItem::implicitHeightChanged, this, relayout);
    connect(this, &QQuickItem::widthChanged, this, relayout);
    connect(this, &QQuickItem::heightChanged, this, relayout);
}

// Call it once per item, with the cells already in place: the canvas measures them when it covers
// its parts, and moving them later does not by itself trigger that. Before completion the covering
// is left to the first layout().
void InboxRowText::paintCells(InboxRowGlyphs* glyphs) {
    auto* canvas = static_cast<RowCanvas*>(canvas_);
    glyphs->setCanvas(canvas);
    canvas->add(glyphs);
    if (isComponentComplete()) {
        canvas->cover();
    }
}

// In the coordinates of the row's parent, and current only after a layout.
qreal InboxRowText::timeX() const {
    return x() + time_->x();
}

void InboxRowText::setTitle(const QString& text) {
    if (text != title_) {
        title_ = text;
        subject_->setText(text);
        emit textChanged();
    }
}

void InboxRowText::setCountText(const QString& text) {
    if (text != count_) {
        count_ = text;
        subject_->setTrailText(text);
        emit textChanged();
    }
}

// One flag drives both the weight and the dot, so the two change together.
void InboxRowText::setUnread(bool unread) {
    if (unread != unread_) {
        unread_ = unread;
        subject_->setBold(unread);
        subject_->setDot(unread);
        emit textChanged();
    }
}

void InboxRowText::setPreviewText(const QString& text) {
    if (text != previewText_) {
        previewText_ = text;
        preview_->setText(text);
        emit textChanged();
    }
}

void InboxRowText::setSnoozeText(const QString& text) {
    if (text != snooze_) {
        snooze_ = text;
        preview_->setTrailText(text);
        // The symbol comes and goes with the text, so an empty text clears the whole trail.
        preview_->setTrailSymbol(text.isEmpty() ? QString() : QStringLiteral("moon.zzz.fill"));
        emit textChanged();
    }
}

void InboxRowText::setTimeText(const QString& text) {
    if (text != timeText_) {
        timeText_ = text;
        time_->setText(text);
        emit textChanged();
    }
}

void InboxRowText::classBegin() {
    QQuickItem::classBegin();
}

// The base class goes first, because layout() does nothing until the item counts as complete, and
// the lines go before layout(), which reads their implicit sizes. The last call is needed even
// after followParent(), which triggers no layout when there is no parent or the size does not
// change.
void InboxRowText::componentComplete() {
    QQuickItem::componentComplete();
    // The lines measure their texts once, with every property set.
    subject_->componentComplete();
    preview_->componentComplete();
    time_->componentComplete();
    followParent();
    layout();
}

void InboxRowText::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // A parent set during construction is picked up by componentComplete() instead.
    if (change == ItemParentHasChanged && isComponentComplete()) {
        followParent();
    }
}

void InboxRowText::followParent() {
    QQuickItem* parent = parentItem();
    if (parent == followed_) {
        return;
    }
    if (followed_ != nullptr) {
        // Drops the old parent's size signals, so that only the current parent can resize the row.
        // With no new parent the last size stays.
        disconnect(followed_, nullptr, this, nullptr);
    }
    followed_ = parent;
    if (parent == nullptr) {
        return;
    }
    const auto cover = [this] { setSize(followed_->size()); };
    connect(parent, &QQuickItem::widthChanged, this, cover);
    connect(parent, &QQuickItem::heightChanged, this, cover);
    cover();
}

void InboxRowText::layout() {
    if (!isComponentComplete()) {
        return;
    }
    const qreal timeWidth = time_->implicitWidth();
    const qreal timeHeight = time_->implicitHeight();
    // Worked from the right: a width of 900 and a 60-wide time put the time at 824, leaving 824 -
    // 346 - 12 = 466 for the texts. At a width of 400 that would be negative, so the texts get 0
    // and the canvas skips them.
    const qreal timeX = width() - kTimeInset - timeWidth;
    time_->setSize(QSizeF(timeWidth, timeHeight));
    time_->setPosition(QPointF(timeX, centreOf(height()) - centreOf(timeHeight)));
    const qreal textWidth = std::max<qreal>(0, timeX - kTextX - kTimeGap);
    const qreal subjectHeight = subject_->implicitHeight();
    subject_->setPosition(QPointF(kTextX, kSubjectY));
    subject_->setSize(QSizeF(textWidth, subjectHeight));
    // A subject 17 high puts the preview at 12 + 17 + 2 = 31.
    preview_->setPosition(QPointF(kTextX, kSubjectY + subjectHeight + kLineGap));
    preview_->setSize(QSizeF(textWidth, preview_->implicitHeight()));
    // Only after all three lines are placed, since it reads their geometry. The divider is an item
    // of its own outside the canvas, so it can follow.
    static_cast<RowCanvas*>(canvas_)->cover();
    divider_->setPosition(QPointF(0, height() - 1));
    divider_->setSize(QSizeF(width(), 1));
}

}  // namespace corvanta::desktop

#include "moc_inbox_row_text.cpp"
