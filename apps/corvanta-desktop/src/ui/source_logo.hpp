#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include "models/catalogue.hpp"

namespace corvanta::desktop {

// SVG logo markup longer than this is not drawn (logos are a few kilobytes).
inline constexpr qsizetype kMaxSvgLogoLength = 256 * 1024;

// Whether SVG logo markup may reach the SVG renderer: within the length cap, well-formed, no
// document type (so no entities), and no reference outside the document: every href is a
// fragment ("#id") or inline data ("data:"), every url(...) a fragment, no @import.
bool svgLogoAcceptable(const QString& markup);

// The image of a catalogue logo through the shared image cache, after the SVG check; none for
// an unsupported format or content that does not decode.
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
