#include "ui/symbol_icon.hpp"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSet>
#include <QSvgRenderer>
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
    QString path = QStringLiteral(":/qt/qml/Corvanta/Ui/symbols/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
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

void paintSymbol(QPainter* painter, const QRectF& box, const QString& name, const QColor& color,
                 qreal dpr) {
    if (name.isEmpty() || box.isEmpty()) {
        return;
    }
    QString path = symbolResourcePath(name);
    if (path.isEmpty()) {
        path = symbolResourcePath(QString::fromLatin1(kFallbackSymbol));
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return;
    }
    QSizeF size = renderer.defaultSize();
    size.scale(box.size(), Qt::KeepAspectRatio);
    QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        renderer.render(&p, QRectF(QPointF(0, 0), size));
        // Every drawn pixel takes the colour, keeping its coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), size), color);
    }
    const QPointF origin(box.x() + (box.width() - size.width()) / 2,
                         box.y() + (box.height() - size.height()) / 2);
    painter->drawImage(origin, image);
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
