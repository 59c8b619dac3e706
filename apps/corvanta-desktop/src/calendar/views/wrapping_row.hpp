#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace corvanta::desktop {

// A QML container that places its visible children left to right at their implicit sizes and
// starts a new row when the next one would not fit its width (`WrappingHStack`); its implicit
// height is what the rows need.
class WrappingRow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY spacingChanged)

  public:
    explicit WrappingRow(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    [[nodiscard]] qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal spacing);

  signals:
    void spacingChanged();

  protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

  private:
    qreal spacing_ = 0;
    qreal lineSpacing_ = 0;
};

}  // namespace corvanta::desktop
