#pragma once

// A conversation row's text column and time, made in one go: the subject line (the subject, its
// message count and the unread dot) over the preview line (the preview and the snoozed-until
// badge), and the time at the trailing edge. The three lines are InboxRowBadge items named
// "inbox.row.subject", "inbox.row.preview" and "inbox.row.time", made and placed here rather than
// by QML: a long list makes many rows, and this saves three objects and their bindings per row.
// The item covers its parent, the row; the lines are placed as the row's cells are: the text
// column from x 346 to 12 points before the time, the time 16 points in from the trailing edge.
// The lines do not paint themselves: one item, "inbox.row.canvas", paints all three, and the
// row's cells when handed to paintCells().
// It also draws the row's divider, "inbox.row.divider": a 1-point line in the theme's border
// colour along the row's bottom edge.

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>
#include <QString>

namespace corvanta::desktop {

class InboxRowBadge;
class InboxRowGlyphs;

class InboxRowText : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textChanged)
    Q_PROPERTY(QString countText READ countText WRITE setCountText NOTIFY textChanged)
    // Unread: the subject is bold and carries the dot.
    Q_PROPERTY(bool unread READ unread WRITE setUnread NOTIFY textChanged)
    Q_PROPERTY(QString previewText READ previewText WRITE setPreviewText NOTIFY textChanged)
    // The snoozed-until text, shown with the moon symbol while not empty.
    Q_PROPERTY(QString snoozeText READ snoozeText WRITE setSnoozeText NOTIFY textChanged)
    Q_PROPERTY(QString timeText READ timeText WRITE setTimeText NOTIFY textChanged)
    // Where the time line starts, in the row.
    Q_PROPERTY(qreal timeX READ timeX)

  public:
    explicit InboxRowText(QQuickItem* parent = nullptr);

    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString countText() const { return count_; }
    [[nodiscard]] bool unread() const { return unread_; }
    [[nodiscard]] QString previewText() const { return previewText_; }
    [[nodiscard]] QString snoozeText() const { return snooze_; }
    [[nodiscard]] QString timeText() const { return timeText_; }
    [[nodiscard]] qreal timeX() const;
    void setTitle(const QString& text);
    void setCountText(const QString& text);
    void setUnread(bool unread);
    void setPreviewText(const QString& text);
    void setSnoozeText(const QString& text);
    void setTimeText(const QString& text);

    // The row's cells (placed by the row, beside the text column) are painted with the lines.
    void paintCells(InboxRowGlyphs* glyphs);

    void classBegin() override;
    void componentComplete() override;

  signals:
    void textChanged();

  protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

  private:
    void followParent();
    void layout();

    InboxRowBadge* subject_;
    InboxRowBadge* preview_;
    InboxRowBadge* time_;
    // Paints the three lines and the cells.
    QQuickItem* canvas_;
    QQuickItem* divider_;
    QQuickItem* followed_ = nullptr;
    QString title_;
    QString count_;
    bool unread_ = false;
    QString previewText_;
    QString snooze_;
    QString timeText_;
};

}  // namespace corvanta::desktop
