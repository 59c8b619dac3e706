#include "ui/symbol_icon.hpp"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSet>
#include <QSvgRenderer>
#include <bit>
#include <map>
#include <memory>
#include <mutex>

#include "ui/ui_log.hpp"

namespace corvanta::desktop {
namespace {

bool symbolNameIsPlain(const QString& name) {
    if (name.isEmpty() || name.size() > 64) {
        return false;
    }
    for (const QChar c : name) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.')) {
            return false;
        }
    }
    return !name.startsWith(u'.') && !name.contains(QLatin1String(".."));
}

void symbolLogUnknownOnce(const QString& name) {
    static std::mutex mutex;
    static QSet<QString> logged;
    const std::lock_guard lock(mutex);
    if (!logged.contains(name)) {
        logged.insert(name);
        qCWarning(lcUi).noquote() << "[Symbol] no bundled symbol; name:" << name.left(64);
    }
}

}  // namespace

QString symbolResourcePath(const QString& name) {
    if (!symbolNameIsPlain(name)) {
        return {};
    }
    // Every item with a symbol resolves its name; the answers are kept (names are few).
    static std::mutex mutex;
    static QHash<QString, QString> resolved;
    const std::lock_guard lock(mutex);
    if (const auto it = resolved.constFind(name); it != resolved.cend()) {
        return *it;
    }
    QString path = QStringLiteral(":/qt/qml/Corvanta/Ui/symbols/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path)) {
        path.clear();
    }
    if (resolved.size() < 512) {
        resolved.insert(name, path);
    }
    return path;
}

SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(16, 16);
}

void SymbolIcon::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    resolvedPath_ = symbolResourcePath(name);
    if (resolvedPath_.isEmpty() && !name.isEmpty()) {
        symbolLogUnknownOnce(name);
    }
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

namespace {

// A symbol rendered for one box size, device pixel ratio and colour; `size` is the fitted
// logical size the image covers.
struct RenderedSymbol {
    QImage image;
    QSizeF size;
};

// Rendered symbols, shared by every item that paints one. Painted items may paint on the
// scene graph's render thread, so every access holds the mutex. Each symbol's SVG is parsed
// once (the renderer is kept by resource path); a rendered image is kept for a bounded number
// of (name, box, ratio, colour) keys, so repeated rows cost a blit.
class SymbolCache {
  public:
    RenderedSymbol render(const QString& name, const QSizeF& box, const QColor& color, qreal dpr) {
        // The numbers by their bits: exact, and far cheaper to write than shortest decimals.
        const auto bits = [](double v) { return QString::number(std::bit_cast<quint64>(v), 16); };
        const QString key = name + u'|' + bits(box.width()) + u'x' + bits(box.height()) + u'@' +
                            bits(dpr) + u'#' + QString::number(color.rgba64(), 16);
        const std::lock_guard lock(mutex_);
        if (const RenderedSymbol* hit = images_.object(key); hit != nullptr) {
            return *hit;
        }
        QSvgRenderer* renderer = rendererFor(name);
        if (renderer == nullptr) {
            return {};
        }
        QSizeF size = renderer->defaultSize();
        size.scale(box, Qt::KeepAspectRatio);
        QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            renderer->render(&p, QRectF(QPointF(0, 0), size));
            // Every drawn pixel takes the colour, keeping its coverage.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(0, 0), size), color);
        }
        RenderedSymbol rendered{image, size};
        images_.insert(key, new RenderedSymbol(rendered));
        return rendered;
    }

  private:
    // The parsed SVG of `name` (the fallback when it does not ship), or none when neither
    // parses.
    QSvgRenderer* rendererFor(const QString& name) {
        QString path = symbolResourcePath(name);
        if (path.isEmpty()) {
            path = symbolResourcePath(QString::fromLatin1(kFallbackSymbol));
        }
        auto it = renderers_.find(path);
        if (it == renderers_.end()) {
            auto renderer = std::make_unique<QSvgRenderer>(path);
            if (!renderer->isValid()) {
                renderer.reset();
            }
            it = renderers_.emplace(path, std::move(renderer)).first;
        }
        return it->second.get();
    }

    std::mutex mutex_;
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
    QCache<QString, RenderedSymbol> images_{256};
};

SymbolCache& symbolCache() {
    static SymbolCache cache;
    return cache;
}

}  // namespace

void paintSymbol(QPainter* painter, const QRectF& box, const QString& name, const QColor& color,
                 qreal dpr) {
    if (name.isEmpty() || box.isEmpty()) {
        return;
    }
    const RenderedSymbol rendered = symbolCache().render(name, box.size(), color, dpr);
    if (rendered.image.isNull()) {
        return;
    }
    const QPointF origin(box.x() + (box.width() - rendered.size.width()) / 2,
                         box.y() + (box.height() - rendered.size.height()) / 2);
    painter->drawImage(origin, rendered.image);
}

void SymbolIcon::paint(QPainter* painter) {
    if (name_.isEmpty()) {
        return;
    }
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    paintSymbol(painter, QRectF(0, 0, width(), height()),
                resolvedPath_.isEmpty() ? QString::fromLatin1(kFallbackSymbol) : name_, color_,
                dpr);
}

}  // namespace corvanta::desktop

#include "moc_symbol_icon.cpp"
