/*
 * Breaks a list of sizes into rows and derives both the total size and the child frames from them.
 * rows() makes every wrapping decision; sizeThatFits() and placeSubviews() call it separately, so
 * they agree only when given the same width and children.
 */
#include "calendar/wrapping_row_layout.hpp"

#include <algorithm>
#include <limits>

namespace corvanta::desktop {

QList<WrappingHStack::Row> WrappingHStack::rows(const QList<QSizeF>& children,
                                                qreal maxWidth) const {
    QList<Row> result;
    Row current;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const qreal w = children[i].width();
        const qreal h = children[i].height();
        // With spacing 4 and maximum 200, widths 100 and 80 make a row of 184; a third of 120
        // would need 184 + 4 + 120 = 308 and wraps. The emptiness test lets an overwide child open
        // a row without leaving an empty one before it.
        if (!current.items.isEmpty() && current.width + spacing + w > maxWidth) {
            result.append(std::move(current));
            current = Row{{{i, w}}, w, h};
            continue;
        }
        current.width += current.items.isEmpty() ? w : spacing + w;
        current.height = std::max(current.height, h);
        current.items.append({i, w});
    }
    if (!current.items.isEmpty()) {
        result.append(std::move(current));
    }
    return result;
}

QSizeF WrappingHStack::sizeThatFits(std::optional<qreal> proposedWidth,
                                    const QList<QSizeF>& children) const {
    // Without a proposed width the limit is infinite, so no finite child ever wraps and there is
    // one row at most.
    const auto broken =
        rows(children, proposedWidth.value_or(std::numeric_limits<qreal>::infinity()));
    qreal width = 0;
    if (proposedWidth) {
        width = std::max<qreal>(0, *proposedWidth);
    } else {
        for (const auto& row : broken) {
            width = std::max(width, row.width);
        }
    }
    qreal height = 0;
    for (const auto& row : broken) {
        height += row.height;
    }
    if (broken.size() > 1) {
        height += lineSpacing * static_cast<qreal>(broken.size() - 1);
    }
    return {width, height};
}

QList<QRectF> WrappingHStack::placeSubviews(const QRectF& bounds,
                                            const QList<QSizeF>& children) const {
    QList<QRectF> frames(children.size());
    qreal y = bounds.top();
    bool first = true;
    for (const auto& row : rows(children, bounds.width())) {
        if (!first) {
            y += lineSpacing;
        }
        first = false;
        qreal x = bounds.left();
        for (const auto& item : row.items) {
            const QSizeF size = children[item.index];
            // Writing by the item's index keeps the result parallel to the input list.
            frames[item.index] = QRectF(QPointF(x, y), size);
            x += size.width() + spacing;
        }
        y += row.height;
    }
    return frames;
}

}  // namespace corvanta::desktop
