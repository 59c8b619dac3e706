#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace corvanta::desktop {

// Places children left to right in rows, starting a new row when the next child would not
// fit the width. Children keep their ideal size: one wider than the width gets a row of its
// own and is neither shrunk nor cut. Holds no cache; every call breaks the rows afresh.
struct WrappingHStack {
    struct Item {
        qsizetype index = 0;
        qreal width = 0;
    };
    struct Row {
        QList<Item> items;
        // Item widths plus `spacing` between neighbours.
        qreal width = 0;
        // The tallest item.
        qreal height = 0;
    };

    qreal spacing = 0;
    qreal lineSpacing = 0;

    // Rows of the children's ideal sizes for a maximum width; a child that ends exactly at the
    // maximum still fits.
    [[nodiscard]] QList<Row> rows(const QList<QSizeF>& children, qreal maxWidth) const;
    // The size needed: the proposed width when there is one (0 when not positive), else the
    // widest row; the rows' heights with `lineSpacing` between them.
    [[nodiscard]] QSizeF sizeThatFits(std::optional<qreal> proposedWidth,
                                      const QList<QSizeF>& children) const;
    // Each child's frame, in child order: rows from the top-left of `bounds`, children at the
    // top of their row, at their ideal size.
    [[nodiscard]] QList<QRectF> placeSubviews(const QRectF& bounds,
                                              const QList<QSizeF>& children) const;
};

}  // namespace corvanta::desktop
