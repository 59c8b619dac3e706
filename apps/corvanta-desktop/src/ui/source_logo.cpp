#include "ui/source_logo.hpp"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

#include "images/image_cache.hpp"

namespace corvanta::desktop {
namespace {

// Every "url(" in the text is followed (after blanks and an opening quote) by "#".
bool logoUrlsAreFragments(QStringView text) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(u"url(", from, Qt::CaseInsensitive);
        if (at < 0) {
            return true;
        }
        qsizetype i = at + 4;
        while (i < text.size() && (text[i].isSpace() || text[i] == u'"' || text[i] == u'\'')) {
            ++i;
        }
        if (i >= text.size() || text[i] != u'#') {
            return false;
        }
        from = i;
    }
}

bool logoHrefIsLocal(QStringView value) {
    const QStringView v = value.trimmed();
    return v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

}  // namespace

bool svgLogoAcceptable(const QString& markup) {
    if (markup.isEmpty() || markup.size() > kMaxSvgLogoLength) {
        return false;
    }
    QXmlStreamReader xml(markup);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return false;
            case QXmlStreamReader::StartElement:
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("href") &&
                        !logoHrefIsLocal(attribute.value())) {
                        return false;
                    }
                    if (!logoUrlsAreFragments(attribute.value())) {
                        return false;
                    }
                }
                break;
            case QXmlStreamReader::Characters:
                if (!logoUrlsAreFragments(xml.text()) ||
                    xml.text().contains(u"@import", Qt::CaseInsensitive)) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return !xml.hasError();
}

std::optional<QImage> sourceLogoImage(const SourceLogo& logo) {
    if (logo.format.compare(u"svg", Qt::CaseInsensitive) == 0 && !svgLogoAcceptable(logo.content)) {
        return std::nullopt;
    }
    return ImageCache::shared().imageForLogo(logo);
}

QString sourceInitial(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QColor sourceFallbackColor(const QString& slug) {
    const auto rgb = [](double r, double g, double b) {
        return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g),
                                static_cast<float>(b));
    };
    if (slug == QLatin1String("google")) {
        return rgb(0.86, 0.2, 0.18);
    }
    if (slug == QLatin1String("microsoft")) {
        return rgb(0, 0.47, 0.84);
    }
    if (slug == QLatin1String("apple")) {
        return rgb(0.2, 0.2, 0.2);
    }
    return rgb(0.5, 0.5, 0.5);
}

SourceLogoImage::SourceLogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SourceLogoImage::setFormat(const QString& format) {
    if (format == logo_.format) {
        return;
    }
    logo_.format = format;
    reload();
}

void SourceLogoImage::setContent(const QString& content) {
    if (content == logo_.content) {
        return;
    }
    logo_.content = content;
    reload();
}

void SourceLogoImage::reload() {
    image_ = sourceLogoImage(logo_);
    emit logoChanged();
    update();
}

void SourceLogoImage::paint(QPainter* painter) {
    if (!image_) {
        return;
    }
    QSizeF size = image_->size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, *image_);
}

}  // namespace corvanta::desktop
