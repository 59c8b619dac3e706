#pragma once

// The fixed cells of a conversation row drawn as one item: the selection box, the pin star, the
// kind of the newest message, the provider's logo (or its initial, or the unknown-source mark),
// the priority and the sender's name in its fixed 150 points, elided. A list makes many rows,
// and one painted item costs far less to make than seven.

#include <QtQml/qqmlregistration.h>
#include <QAccessible>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

#include "inbox/painted_effect.hpp"
#include "inbox/shaped_text.hpp"

namespace corvanta::desktop {

class InboxRowGlyphs : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A change of the box or the star swaps its symbol with a bounce; a change of the read state
    // cross-fades the sender's weight (neither while motion is reduced).
    Q_PROPERTY(bool selected MEMBER selected_ WRITE setSelected NOTIFY glyphsChanged)
    Q_PROPERTY(bool pinned MEMBER pinned_ WRITE setPinned NOTIFY glyphsChanged)
    // In the trash the star's cell stays, empty.
    Q_PROPERTY(bool trash MEMBER trash_ NOTIFY glyphsChanged)
    // "email", "message", "notification", "task" or "reminder".
    Q_PROPERTY(QString kind MEMBER kind_ NOTIFY glyphsChanged)
    // "high", "normal" or "low".
    Q_PROPERTY(QString priority MEMBER priority_ NOTIFY glyphsChanged)
    // Without a source the logo's cell shows a question mark; with a source but no logo image,
    // the source's initial on a circle of its tint (the image itself is the row's own item).
    Q_PROPERTY(bool hasSource MEMBER hasSource_ NOTIFY glyphsChanged)
    Q_PROPERTY(bool hasLogo MEMBER hasLogo_ NOTIFY glyphsChanged)
    Q_PROPERTY(QString logoInitial MEMBER logoInitial_ NOTIFY glyphsChanged)
    Q_PROPERTY(QColor logoTint MEMBER logoTint_ NOTIFY glyphsChanged)
    Q_PROPERTY(QString logoFormat MEMBER logoFormat_ NOTIFY glyphsChanged)
    Q_PROPERTY(QString logoContent MEMBER logoContent_ NOTIFY glyphsChanged)
    // The sender, drawn as plain text in the primary colour, semibold while unread.
    Q_PROPERTY(QString sender MEMBER sender_ NOTIFY glyphsChanged)
    Q_PROPERTY(bool unread MEMBER unread_ WRITE setUnread NOTIFY glyphsChanged)
    // An effect is playing.
    Q_PROPERTY(bool animating READ animating)
    Q_PROPERTY(QColor ink MEMBER ink_ NOTIFY glyphsChanged)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily_ NOTIFY glyphsChanged)
    Q_PROPERTY(int pixelSize MEMBER pixelSize_ NOTIFY glyphsChanged)
    Q_PROPERTY(QColor accent MEMBER accent_ NOTIFY glyphsChanged)
    Q_PROPERTY(QColor muted MEMBER muted_ NOTIFY glyphsChanged)
    // The tile under a logo image.
    Q_PROPERTY(QColor tile MEMBER tile_ NOTIFY glyphsChanged)
    // A row's own cells take the sender's colour and font, the accent, the muted colour and the
    // tile from the theme, and follow it, in place of the five properties above.
    Q_PROPERTY(bool themed READ themed WRITE setThemed NOTIFY glyphsChanged)

  public:
    // The cells' left edges and widths, 12 apart.
    static constexpr qreal kSelectX = 0, kStarX = 36, kKindX = 64, kLogoX = 100, kPriorityX = 136;
    static constexpr qreal kSenderX = 168, kSenderWidth = 150;
    static constexpr qreal kWidth = kSenderX + kSenderWidth, kHeight = 24;
    // The side of the logo cell.
    static constexpr qreal kLogoSide = 24;

    explicit InboxRowGlyphs(QQuickItem* parent = nullptr);

    [[nodiscard]] bool themed() const { return themed_; }
    void setThemed(bool themed);
    void setSelected(bool selected);
    void setPinned(bool pinned);
    void setUnread(bool unread);
    [[nodiscard]] bool animating() const {
        return boxEffect_.running() || starEffect_.running() || readEffect_.running();
    }

    void paint(QPainter* painter) override;
    // The cells are painted by `canvas`, which draws them with paint() where they lie, rather
    // than in an image of their own (a row's cells and text lines share one).
    void setCanvas(QQuickPaintedItem* canvas);
    // An item made from C++ opens its set-up with this, so that no effect plays for the values
    // it starts with.
    void classBegin() override { QQuickPaintedItem::classBegin(); }
    void componentComplete() override { QQuickPaintedItem::componentComplete(); }

    // The symbol and colour of a kind and of a priority.
    static QString kindSymbol(const QString& kind);
    static QColor kindColor(const QString& kind);
    static QString prioritySymbol(const QString& priority);
    static QColor priorityColor(const QString& priority);

  signals:
    void glyphsChanged();

  private:
    // A row sets its cells' values directly, without a property write each.
    friend class InboxThreadRowItem;

    void applyTheme();
    // Draws the symbol `now` in `rect`; while `effect` plays, the symbol `before` fades out as
    // `now` fades in, both bouncing.
    void paintSwapped(QPainter* painter, const QRectF& rect, const PaintedEffect& effect,
                      const QString& before, const QColor& beforeColor, const QString& now,
                      const QColor& nowColor, qreal dpr) const;

    [[nodiscard]] QQuickPaintedItem* canvas() { return canvas_ != nullptr ? canvas_ : this; }

    QQuickPaintedItem* canvas_ = nullptr;
    PaintedEffect boxEffect_;
    PaintedEffect starEffect_;
    PaintedEffect readEffect_;

    bool themed_ = false;
    bool followsTheme_ = false;
    bool selected_ = false;
    bool pinned_ = false;
    bool trash_ = false;
    QString kind_ = QStringLiteral("email");
    QString priority_ = QStringLiteral("normal");
    bool hasSource_ = false;
    bool hasLogo_ = false;
    QString logoInitial_;
    QColor logoTint_{Qt::gray};
    QString logoFormat_;
    QString logoContent_;
    QString sender_;
    // The sender shaped in the font it was last drawn in, and as elided to its cell when it
    // does not fit.
    ShapedText senderText_;
    ShapedText senderShown_;
    bool senderElided_ = false;
    bool unread_ = false;
    QColor ink_{Qt::black};
    QString fontFamily_;
    int pixelSize_ = 13;
    QColor accent_{Qt::blue};
    QColor muted_{Qt::gray};
    QColor tile_{Qt::lightGray};
};

// Whether a screen reader reads the application (it may start later). A list gives its rows the
// accessible stand-ins of their painted cells only while one does, so rows cost nothing more
// to make otherwise.
class InboxScreenReader : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

  public:
    explicit InboxScreenReader(QObject* parent = nullptr) : QObject(parent) {
        QAccessible::installActivationObserver(this);
    }
    ~InboxScreenReader() override { QAccessible::removeActivationObserver(this); }
    InboxScreenReader(const InboxScreenReader&) = delete;
    InboxScreenReader& operator=(const InboxScreenReader&) = delete;

    [[nodiscard]] bool active() const { return active_; }
    void accessibilityActiveChanged(bool active) override {
        if (active != active_) {
            active_ = active;
            emit activeChanged();
        }
    }

  signals:
    void activeChanged();

  private:
    bool active_ = QAccessible::isActive();
};

}  // namespace corvanta::desktop
