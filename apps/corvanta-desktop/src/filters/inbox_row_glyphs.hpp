#pragma once

// The fixed cells of a conversation row drawn as one item: the selection box, the pin star, the
// kind of the newest message, the unknown-source mark and the priority. A list makes many rows,
// and one painted item costs far less to make than five.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace corvanta::desktop {

class InboxRowGlyphs : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool selected MEMBER selected_ NOTIFY glyphsChanged)
    Q_PROPERTY(bool pinned MEMBER pinned_ NOTIFY glyphsChanged)
    // In the trash the star's cell stays, empty.
    Q_PROPERTY(bool trash MEMBER trash_ NOTIFY glyphsChanged)
    // "email", "message", "notification", "task" or "reminder".
    Q_PROPERTY(QString kind MEMBER kind_ NOTIFY glyphsChanged)
    // "high", "normal" or "low".
    Q_PROPERTY(QString priority MEMBER priority_ NOTIFY glyphsChanged)
    // Without a source the logo's cell shows a question mark.
    Q_PROPERTY(bool hasSource MEMBER hasSource_ NOTIFY glyphsChanged)
    Q_PROPERTY(QColor accent MEMBER accent_ NOTIFY glyphsChanged)
    Q_PROPERTY(QColor muted MEMBER muted_ NOTIFY glyphsChanged)

  public:
    // The cells' left edges and widths, 12 apart.
    static constexpr qreal kSelectX = 0, kStarX = 36, kKindX = 64, kLogoX = 100, kPriorityX = 136;
    static constexpr qreal kWidth = 156, kHeight = 24;

    explicit InboxRowGlyphs(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    // The symbol and colour of a kind and of a priority.
    static QString kindSymbol(const QString& kind);
    static QColor kindColor(const QString& kind);
    static QString prioritySymbol(const QString& priority);
    static QColor priorityColor(const QString& priority);

  signals:
    void glyphsChanged();

  private:
    bool selected_ = false;
    bool pinned_ = false;
    bool trash_ = false;
    QString kind_ = QStringLiteral("email");
    QString priority_ = QStringLiteral("normal");
    bool hasSource_ = false;
    QColor accent_{Qt::blue};
    QColor muted_{Qt::gray};
};

}  // namespace corvanta::desktop
