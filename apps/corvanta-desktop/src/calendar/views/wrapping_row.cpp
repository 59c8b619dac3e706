/*
 * Turns changes in the children, spacings or width into a layout pass. The setters, the child
 * signals and the two change hooks only call polish(), which Qt Quick merges into a single
 * updatePolish() before the next frame. That pass measures the visible children, lets
 * WrappingHStack compute their frames, applies them and publishes the height needed.
 */
#include "calendar/views/wrapping_row.hpp"

#include "calendar/wrapping_row_layout.hpp"

namespace corvanta::desktop {

WrappingRow::WrappingRow(QQuickItem* parent) : QQuickItem(parent) {}

void WrappingRow::setSpacing(qreal spacing) {
    if (spacing != spacing_) {
        spacing_ = spacing;
        emit spacingChanged();
        polish();
    }
}

void WrappingRow::setLineSpacing(qreal spacing) {
    if (spacing != lineSpacing_) {
        lineSpacing_ = spacing;
        emit spacingChanged();
        polish();
    }
}

void WrappingRow::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange && value.item != nullptr) {
        QQuickItem* child = value.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange && value.item != nullptr) {
        // Undoes the three connections made on adding, so a child that moves to another parent no
        // longer triggers layout here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void WrappingRow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The height is ignored because updatePolish() changes it through the implicit height;
    // reacting to it would schedule needless passes.
    if (newGeometry.width() != oldGeometry.width()) {
        polish();
    }
}

void WrappingRow::updatePolish() {
    QList<QQuickItem*> shown;
    QList<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (child->isVisible()) {
            shown.append(child);
            // Implicit sizes are measured because the actual sizes are overwritten below and would
            // feed back into the next pass.
            sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
        }
    }
    const WrappingHStack stack{spacing_, lineSpacing_};
    const QList<QRectF> frames = stack.placeSubviews(QRectF(0, 0, width(), 0), sizes);
    for (qsizetype i = 0; i < shown.size() && i < frames.size(); ++i) {
        shown[i]->setPosition(frames[i].topLeft());
        shown[i]->setSize(frames[i].size());
    }
    setImplicitHeight(stack.sizeThatFits(width(), sizes).height());
}

}  // namespace corvanta::desktop

#include "moc_wrapping_row.cpp"
