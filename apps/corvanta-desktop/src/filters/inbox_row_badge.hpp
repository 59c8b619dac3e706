#pragma once

// A short run drawn as one item after a row's text: an optional symbol, a text and an optional
// dot, e.g. a conversation's message count with its unread dot, or the snoozed-until badge.
// Its implicit width is what it draws, so the text before it can elide in the room left.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace corvanta::desktop {

class InboxRowBadge : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text_ WRITE setText NOTIFY badgeChanged)
    Q_PROPERTY(QString symbol MEMBER symbol_ WRITE setSymbol NOTIFY badgeChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY badgeChanged)
    Q_PROPERTY(bool dot MEMBER dot_ WRITE setDot NOTIFY badgeChanged)
    Q_PROPERTY(QColor dotColor MEMBER dotColor_ NOTIFY badgeChanged)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily_ WRITE setFontFamily NOTIFY badgeChanged)
    Q_PROPERTY(int pixelSize MEMBER pixelSize_ WRITE setPixelSize NOTIFY badgeChanged)

  public:
    explicit InboxRowBadge(QQuickItem* parent = nullptr);

    void setText(const QString& text);
    void setSymbol(const QString& symbol);
    void setDot(bool dot);
    void setFontFamily(const QString& family);
    void setPixelSize(int size);

    void paint(QPainter* painter) override;

  signals:
    void badgeChanged();

  private:
    void relayout();
    [[nodiscard]] QFont font() const;

    QString text_;
    QString symbol_;
    QColor color_{Qt::gray};
    bool dot_ = false;
    QColor dotColor_{Qt::blue};
    QString fontFamily_;
    int pixelSize_ = 12;
    qreal textWidth_ = 0;
};

}  // namespace corvanta::desktop
