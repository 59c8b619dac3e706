#pragma once

// A conversation row of a message list made in one go: its cells' values by the list model's
// role names, the hover and selection tint behind it, the painted cells (InboxRowGlyphs,
// "inbox.row.glyphs") and the text column with the time and the divider (InboxRowText,
// "inbox.row.text"). The row hands each value to the cell that shows it as it is set, so a
// row costs no bindings; a long list makes many rows. While a screen reader reads (from when it
// starts, also for rows made before), the row is an accessible list item named "sender, title"
// and selected as the row is; a row made while none reads costs no accessible object.
// InboxThreadRow (QML) adds its cell hit-testing and the keyboard cursor's ring.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

namespace corvanta::desktop {

class InboxRowGlyphs;
class InboxRowText;

class InboxThreadRowItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged REQUIRED)
    Q_PROPERTY(QString sender READ sender WRITE setSender NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString countText READ countText WRITE setCountText NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(
        QString previewText READ previewText WRITE setPreviewText NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setPinned NOTIFY pinnedChanged REQUIRED)
    Q_PROPERTY(bool pinned READ isPinned NOTIFY pinnedChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString priority READ priority WRITE setPriority NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(bool hasSource READ hasSource WRITE setHasSource NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(bool hasLogo READ hasLogo WRITE setHasLogo NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString logoFormat READ logoFormat WRITE setLogoFormat NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(
        QString logoContent READ logoContent WRITE setLogoContent NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(
        QString logoInitial READ logoInitial WRITE setLogoInitial NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QColor logoTint READ logoTint WRITE setLogoTint NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString timeText READ timeText WRITE setTimeText NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(QString snoozeText READ snoozeText WRITE setSnoozeText NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(bool isUnread READ isUnread WRITE setUnread NOTIFY cellsChanged REQUIRED)
    Q_PROPERTY(bool isSelected READ isSelected WRITE setSelected NOTIFY isSelectedChanged REQUIRED)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY isFocusedChanged REQUIRED)
    // In the trash the star's cell stays, empty.
    Q_PROPERTY(bool isTrash READ isTrash WRITE setTrash NOTIFY isTrashChanged)
    // The pointer is over the row (set by the list): the row takes the hover tint.
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    // What a press on the row drags (the list sets both when the row is pressed, as the
    // selection may have changed since the row was made): the conversations' text form, and
    // the label of its picture ({symbol, text}).
    Q_PROPERTY(QString dragText MEMBER dragText_ NOTIFY dragChanged)
    Q_PROPERTY(QVariantMap dragLabel MEMBER dragLabel_ NOTIFY dragChanged)
    // The accessible stand-ins of the painted cells, which the list adds while a screen reader
    // reads.
    Q_PROPERTY(QQuickItem* standIns MEMBER standIns_ NOTIFY standInsChanged)
    // The keyboard cursor's ring, "inbox.row.focusRing": a stroked rounded ring 1 point inside
    // the row's bounds in the accent, made the first time the row has the cursor (most rows
    // never do) and shown while it has it; null until then.
    Q_PROPERTY(QQuickItem* focusRing READ focusRing NOTIFY focusRingChanged)
    // Where the time line starts, in the row.
    Q_PROPERTY(qreal timeX READ timeX)

  public:
    // The painted cells' place in the row.
    static constexpr qreal kGlyphsX = 16, kGlyphsY = 17;

    explicit InboxThreadRowItem(QQuickItem* parent = nullptr);
    ~InboxThreadRowItem() override;
    InboxThreadRowItem(const InboxThreadRowItem&) = delete;
    InboxThreadRowItem& operator=(const InboxThreadRowItem&) = delete;

    // Gives the row its accessible values (once it is complete), and keeps them up to date.
    void speak();

    [[nodiscard]] QString key() const { return key_; }
    [[nodiscard]] QString sender() const { return sender_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QString previewText() const;
    [[nodiscard]] bool isPinned() const { return pinned_; }
    [[nodiscard]] QString kind() const { return kind_; }
    [[nodiscard]] QString priority() const { return priority_; }
    [[nodiscard]] bool hasSource() const { return hasSource_; }
    [[nodiscard]] bool hasLogo() const { return hasLogo_; }
    [[nodiscard]] QString logoFormat() const { return logoFormat_; }
    [[nodiscard]] QString logoContent() const { return logoContent_; }
    [[nodiscard]] QString logoInitial() const { return logoInitial_; }
    [[nodiscard]] QColor logoTint() const { return logoTint_; }
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] QString snoozeText() const;
    [[nodiscard]] bool isUnread() const { return unread_; }
    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] bool isFocused() const { return focused_; }
    [[nodiscard]] bool isTrash() const { return trash_; }
    [[nodiscard]] bool hovered() const { return hovered_; }
    [[nodiscard]] qreal timeX() const;
    [[nodiscard]] QQuickItem* focusRing() const { return focusRing_; }

    void setKey(const QString& key);
    void setSender(const QString& sender);
    void setTitle(const QString& title);
    void setCountText(const QString& text);
    void setPreviewText(const QString& text);
    void setPinned(bool pinned);
    void setKind(const QString& kind);
    void setPriority(const QString& priority);
    void setHasSource(bool hasSource);
    void setHasLogo(bool hasLogo);
    void setLogoFormat(const QString& format);
    void setLogoContent(const QString& content);
    void setLogoInitial(const QString& initial);
    void setLogoTint(const QColor& tint);
    void setTimeText(const QString& text);
    void setSnoozeText(const QString& text);
    void setUnread(bool unread);
    void setSelected(bool selected);
    void setFocused(bool focused);
    void setTrash(bool trash);
    void setHovered(bool hovered);

  signals:
    void keyChanged();
    void cellsChanged();
    void pinnedChanged();
    void isSelectedChanged();
    void isFocusedChanged();
    void isTrashChanged();
    void hoveredChanged();
    void dragChanged();
    void standInsChanged();
    void focusRingChanged();

  protected:
    void classBegin() override;
    void componentComplete() override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

  private:
    // Writes `value` to a member of the painted cells and repaints them when it changed.
    template <class T>
    void setGlyph(T InboxRowGlyphs::*member, const T& value);
    // The same for a value the row keeps too, which reports a change of it.
    template <class T>
    void setGlyphCell(T& own, T InboxRowGlyphs::*member, const T& value);
    // Hands a text to the text column and reports a change of it.
    void setTextCell(QString (InboxRowText::*get)() const,
                     void (InboxRowText::*set)(const QString&), const QString& value);
    [[nodiscard]] QColor tint() const;
    // Makes the ring when the row has the cursor and shows it only then.
    void followFocus();
    // Writes the name and the selected state to the accessible values, once the row has them.
    void updateSpoken();

    InboxRowGlyphs* glyphs_;
    InboxRowText* text_;
    QString key_;
    QString sender_;
    bool pinned_ = false;
    QString kind_;
    QString priority_;
    bool hasSource_ = false;
    bool hasLogo_ = false;
    QString logoFormat_;
    QString logoContent_;
    QString logoInitial_;
    QColor logoTint_;
    bool unread_ = false;
    bool selected_ = false;
    bool focused_ = false;
    bool trash_ = false;
    bool hovered_ = false;
    QString dragText_;
    QVariantMap dragLabel_;
    QQuickItem* standIns_ = nullptr;
    QQuickItem* focusRing_ = nullptr;
    // The row's accessible values (QML's Accessible attached to it), made by speak().
    QObject* spoken_ = nullptr;
};

}  // namespace corvanta::desktop
