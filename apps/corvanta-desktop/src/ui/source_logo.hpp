#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include "images/svg_markup.hpp"
#include "models/catalogue.hpp"

namespace corvanta::desktop {

// The check of logo markup is the image cache's own (`svgMarkupAcceptable`).
inline constexpr qsizetype kMaxSvgLogoLength = kMaxSvgMarkupLength;
inline bool svgLogoAcceptable(const QString& markup) {
    return svgMarkupAcceptable(markup);
}

// The image of a catalogue logo through the shared image cache (which checks SVG markup);
// none for an unsupported format or content that does not decode.
std::optional<QImage> sourceLogoImage(const SourceLogo& logo);

// The first grapheme of a source's name, upper-cased; empty for an empty name.
QString sourceInitial(const QString& name);
// The tint of the initials fallback by exact slug: google, microsoft, apple, else grey.
QColor sourceFallbackColor(const QString& slug);

// Draws a catalogue logo (`format` "svg" or "png" in any case, `content` the markup or the
// base64 PNG) scaled to fit, centred; `valid` tells QML whether there is anything to draw, so
// it can show the initials instead.
class SourceLogoImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString format READ format WRITE setFormat NOTIFY logoChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY logoChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY logoChanged)

  public:
    explicit SourceLogoImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString format() const { return logo_.format; }
    void setFormat(const QString& format);
    [[nodiscard]] QString content() const { return logo_.content; }
    void setContent(const QString& content);
    [[nodiscard]] bool valid() const { return image_.has_value(); }

    void paint(QPainter* painter) override;

  signals:
    void logoChanged();

  private:
    void reload();

    SourceLogo logo_;
    std::optional<QImage> image_;
};

}  // namespace corvanta::desktop
