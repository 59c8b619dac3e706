#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

namespace corvanta::desktop {

// An icon given as SVG text, drawn through the shared image cache (one decode per distinct
// text) and fitted into the item with its aspect ratio kept, centred. As a template its shape
// is filled with `color`. `valid` is false when the text gives no image (refused, or not
// decodable), so QML can show the fallback symbol; it is tried again on the next change.
class SvgIconImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString svgString READ svgString WRITE setSvgString NOTIFY svgStringChanged)
    Q_PROPERTY(bool isTemplate READ isTemplate WRITE setIsTemplate NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY svgStringChanged)

  public:
    explicit SvgIconImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString svgString() const { return svgString_; }
    void setSvgString(const QString& text);
    [[nodiscard]] bool isTemplate() const { return isTemplate_; }
    void setIsTemplate(bool value);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] bool valid() const { return image_.has_value(); }

    void paint(QPainter* painter) override;

  signals:
    void svgStringChanged();
    void appearanceChanged();

  private:
    QString svgString_;
    bool isTemplate_ = false;
    QColor color_ = Qt::black;
    std::optional<QImage> image_;
};

}  // namespace corvanta::desktop
