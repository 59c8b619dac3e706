#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

class QPainter;
class QRectF;

namespace corvanta::desktop {

// The bundled SVG of a symbol name ("exclamationmark.triangle.fill"), as a resource path, or
// none when no such symbol ships.
QString symbolResourcePath(const QString& name);
// The symbol drawn for a name that does not ship.
inline constexpr const char* kFallbackSymbol = "questionmark.square";

// Draws a symbol (the fallback when `name` does not ship) in one colour, fitted into `box`
// keeping its aspect ratio and centred there; `dpr` is the target's device pixel ratio.
void paintSymbol(QPainter* painter, const QRectF& box, const QString& name, const QColor& color,
                 qreal dpr);

// A symbol drawn in one colour, filling the item while keeping its aspect ratio. An unknown
// name draws the fallback symbol and logs the name once.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Whether `name` ships (false while the fallback is drawn).
    Q_PROPERTY(bool resolved READ resolved NOTIFY nameChanged)

  public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    [[nodiscard]] QString name() const { return name_; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] bool resolved() const { return !resolvedPath_.isEmpty(); }

    void paint(QPainter* painter) override;

  signals:
    void nameChanged();
    void colorChanged();

  private:
    QString name_;
    QString resolvedPath_;
    QColor color_{Qt::black};
};

}  // namespace corvanta::desktop
