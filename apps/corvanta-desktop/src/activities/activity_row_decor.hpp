#pragma once

// The painted parts of an activity row in one item: the leading symbol, the colour bar, the
// title line's symbols (status and overdue, after room for the spinner while details are
// generated) and the progress bars. A long list creates many rows; one painted item in place of
// a dozen small ones keeps a row cheap to create. The texts stay text items.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>

namespace corvanta::desktop {

class ActivityRowDecor : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The card: the theme's card background with a 1-point line of its secondary colour at 0.2,
    // or while `selected` the accent at 0.1 with a 2-point accent line; radius 8. Colours and
    // sizes follow the theme.
    Q_PROPERTY(bool selected MEMBER selected_ WRITE setSelected NOTIFY changed)
    // A flat row instead of the card: only the selection's accent tint at 0.1, square, or
    // while `hovered` (and not selected) the theme's subtle fill.
    Q_PROPERTY(bool flat MEMBER flat_ WRITE setFlat NOTIFY changed)
    Q_PROPERTY(bool hovered MEMBER hovered_ WRITE setHovered NOTIFY changed)
    // The leading symbol, centred in the 18-point column at x 12: "check" the check circle
    // (filled and green while `checked`), "logo" nothing (the row draws the source's logo), else
    // the calendar symbol; "none" nothing (the row draws its own).
    Q_PROPERTY(QString leading MEMBER leading_ WRITE setLeading NOTIFY changed)
    Q_PROPERTY(bool checked MEMBER checked_ WRITE setChecked NOTIFY changed)
    // The colour bar, 4 wide at `barX` (40), from 8 below the top to 8 above the bottom; on a
    // flat row 36 high, centred.
    Q_PROPERTY(QColor barColor MEMBER barColor_ WRITE setBarColor NOTIFY changed)
    Q_PROPERTY(qreal barX MEMBER barX_ WRITE setBarX NOTIFY changed)
    // The row's title and schedule texts (siblings of this item), which the title line's
    // symbols and the bars are placed by, followed as they move and resize.
    Q_PROPERTY(QQuickItem* titleItem READ titleItem WRITE setTitleItem NOTIFY changed)
    Q_PROPERTY(QQuickItem* scheduleItem READ scheduleItem WRITE setScheduleItem NOTIFY changed)
    // The title line's symbols (caption size, 6 apart) start at `marksX`, 6 after the title,
    // centred on `marksCentreY`, the title's middle; while `generating` the first 14 points are
    // the spinner's and no status symbol is drawn.
    // Each property the row's other parts read has its own notification, so that a row being
    // set up does not re-evaluate those parts' bindings on every other property it sets.
    Q_PROPERTY(qreal marksX READ marksX NOTIFY marksXChanged)
    Q_PROPERTY(qreal marksCentreY READ marksCentreY NOTIFY marksCentreYChanged)
    Q_PROPERTY(bool generating MEMBER generating_ WRITE setGenerating NOTIFY marksChanged)
    // "circle.fill" (green), "clock.fill" (orange) or none.
    Q_PROPERTY(QString statusSymbol MEMBER statusSymbol_ WRITE setStatusSymbol NOTIFY marksChanged)
    // The high-priority flag (red), before the overdue mark.
    Q_PROPERTY(bool flagged MEMBER flagged_ WRITE setFlagged NOTIFY marksChanged)
    Q_PROPERTY(bool overdue MEMBER overdue_ WRITE setOverdue NOTIFY marksChanged)
    // The bars: a list of { progress, color }, 3 high and 3 apart from 4 below the schedule
    // text, from the title's x to 12 before the right edge, each on a track.
    Q_PROPERTY(QVariantList progress READ progress WRITE setProgress NOTIFY barsChanged)
    Q_PROPERTY(int barCount READ barCount NOTIFY barsChanged)
    // The symbols drawn on the title line, in order (for tests and accessibility), and the
    // width they take from `marksX` with the spinner's room and a gap after the last one (where
    // a further marker of the title line can start).
    Q_PROPERTY(QStringList marks READ marks NOTIFY marksChanged)
    Q_PROPERTY(qreal marksWidth READ marksWidth NOTIFY marksChanged)

  public:
    explicit ActivityRowDecor(QQuickItem* parent = nullptr);

    void setSelected(bool v) { assign(selected_, v); }
    void setFlat(bool v) { assign(flat_, v); }
    void setHovered(bool v) { assign(hovered_, v); }
    void setBarX(qreal v) { assign(barX_, v); }
    void setFlagged(bool v) { assign(flagged_, v, &ActivityRowDecor::marksChanged); }
    void setLeading(const QString& v) { assign(leading_, v); }
    void setChecked(bool v) { assign(checked_, v); }
    void setBarColor(const QColor& v) { assign(barColor_, v); }
    [[nodiscard]] QQuickItem* titleItem() const { return title_; }
    void setTitleItem(QQuickItem* item);
    [[nodiscard]] QQuickItem* scheduleItem() const { return schedule_; }
    void setScheduleItem(QQuickItem* item);
    [[nodiscard]] qreal marksX() const { return marksX_; }
    [[nodiscard]] qreal marksCentreY() const { return marksCentreY_; }
    void setGenerating(bool v) { assign(generating_, v, &ActivityRowDecor::marksChanged); }
    void setStatusSymbol(const QString& v) {
        assign(statusSymbol_, v, &ActivityRowDecor::marksChanged);
    }
    void setOverdue(bool v) { assign(overdue_, v, &ActivityRowDecor::marksChanged); }
    [[nodiscard]] QVariantList progress() const { return progressValue_; }
    void setProgress(const QVariantList& bars);
    [[nodiscard]] int barCount() const { return static_cast<int>(bars_.size()); }
    [[nodiscard]] QStringList marks() const;
    [[nodiscard]] qreal marksWidth() const;

    void paint(QPainter* painter) override;

  signals:
    void changed();
    void marksXChanged();
    void marksCentreYChanged();
    void marksChanged();
    void barsChanged();

  private:
    struct Bar {
        double progress = 0;
        QColor color;
    };

    // Follows `item`'s box (in place of `current`) for the placement.
    void follow(QPointer<QQuickItem>& current, QQuickItem* item);
    // The marks' and bars' places from the texts' boxes.
    void place();

    template <typename T>
    void assign(T& field, const T& value, void (ActivityRowDecor::*notify)() = nullptr) {
        if (field == value) {
            return;
        }
        field = value;
        emit changed();
        if (notify != nullptr) {
            emit(this->*notify)();
        }
        update();
    }

    bool selected_ = false;
    bool flat_ = false;
    bool hovered_ = false;
    qreal barX_ = 40;
    bool flagged_ = false;
    QString leading_;
    bool checked_ = false;
    QColor barColor_;
    qreal marksX_ = 0;
    qreal marksCentreY_ = 0;
    bool generating_ = false;
    QString statusSymbol_;
    bool overdue_ = false;
    QVariantList progressValue_;
    QList<Bar> bars_;
    qreal barsX_ = 0;
    qreal barsY_ = 0;
    QPointer<QQuickItem> title_;
    QPointer<QQuickItem> schedule_;
};

}  // namespace corvanta::desktop
