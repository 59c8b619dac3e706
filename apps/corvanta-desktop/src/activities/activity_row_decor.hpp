#pragma once

// The painted parts of an activity row in one item: the leading symbol, the colour bar, the
// title line's symbols (status and overdue, after room for the spinner while details are
// generated) and the progress bars. A long list creates many rows; one painted item in place of
// a dozen small ones keeps a row cheap to create. The texts stay text items.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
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
    // A flat row instead of the card: only the selection's accent tint at 0.1, square.
    Q_PROPERTY(bool flat MEMBER flat_ WRITE setFlat NOTIFY changed)
    // The leading symbol, centred in the 18-point column at x 12: "check" the check circle
    // (filled and green while `checked`), "logo" nothing (the row draws the source's logo), else
    // the calendar symbol; "none" nothing (the row draws its own).
    Q_PROPERTY(QString leading MEMBER leading_ WRITE setLeading NOTIFY changed)
    Q_PROPERTY(bool checked MEMBER checked_ WRITE setChecked NOTIFY changed)
    // The colour bar, 4 wide at `barX` (40), from 8 below the top to 8 above the bottom; on a
    // flat row 36 high, centred.
    Q_PROPERTY(QColor barColor MEMBER barColor_ WRITE setBarColor NOTIFY changed)
    Q_PROPERTY(qreal barX MEMBER barX_ WRITE setBarX NOTIFY changed)
    // The title line's symbols (caption size, 6 apart) start at `marksX`, centred on
    // `marksCentreY`; while `generating` the first 14 points are the spinner's and no status
    // symbol is drawn.
    Q_PROPERTY(qreal marksX MEMBER marksX_ WRITE setMarksX NOTIFY changed)
    Q_PROPERTY(qreal marksCentreY MEMBER marksCentreY_ WRITE setMarksCentreY NOTIFY changed)
    Q_PROPERTY(bool generating MEMBER generating_ WRITE setGenerating NOTIFY changed)
    // "circle.fill" (green), "clock.fill" (orange) or none.
    Q_PROPERTY(QString statusSymbol MEMBER statusSymbol_ WRITE setStatusSymbol NOTIFY changed)
    // The high-priority flag (red), before the overdue mark.
    Q_PROPERTY(bool flagged MEMBER flagged_ WRITE setFlagged NOTIFY changed)
    Q_PROPERTY(bool overdue MEMBER overdue_ WRITE setOverdue NOTIFY changed)
    // The bars: a list of { progress, color }, 3 high and 3 apart from `barsY`, from `barsX`
    // to 12 before the right edge, each on a track.
    Q_PROPERTY(QVariantList progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(int barCount READ barCount NOTIFY changed)
    Q_PROPERTY(qreal barsX MEMBER barsX_ WRITE setBarsX NOTIFY changed)
    Q_PROPERTY(qreal barsY MEMBER barsY_ WRITE setBarsY NOTIFY changed)
    // The symbols drawn on the title line, in order (for tests and accessibility), and the
    // width they take from `marksX` with the spinner's room and a gap after the last one (where
    // a further marker of the title line can start).
    Q_PROPERTY(QStringList marks READ marks NOTIFY changed)
    Q_PROPERTY(qreal marksWidth READ marksWidth NOTIFY changed)

  public:
    explicit ActivityRowDecor(QQuickItem* parent = nullptr);

    void setSelected(bool v) { assign(selected_, v); }
    void setFlat(bool v) { assign(flat_, v); }
    void setBarX(qreal v) { assign(barX_, v); }
    void setFlagged(bool v) { assign(flagged_, v); }
    void setLeading(const QString& v) { assign(leading_, v); }
    void setChecked(bool v) { assign(checked_, v); }
    void setBarColor(const QColor& v) { assign(barColor_, v); }
    void setMarksX(qreal v) { assign(marksX_, v); }
    void setMarksCentreY(qreal v) { assign(marksCentreY_, v); }
    void setGenerating(bool v) { assign(generating_, v); }
    void setStatusSymbol(const QString& v) { assign(statusSymbol_, v); }
    void setOverdue(bool v) { assign(overdue_, v); }
    void setBarsX(qreal v) { assign(barsX_, v); }
    void setBarsY(qreal v) { assign(barsY_, v); }
    [[nodiscard]] QVariantList progress() const { return progressValue_; }
    void setProgress(const QVariantList& bars);
    [[nodiscard]] int barCount() const { return static_cast<int>(bars_.size()); }
    [[nodiscard]] QStringList marks() const;
    [[nodiscard]] qreal marksWidth() const;

    void paint(QPainter* painter) override;

  signals:
    void changed();

  private:
    struct Bar {
        double progress = 0;
        QColor color;
    };

    template <typename T>
    void assign(T& field, const T& value) {
        if (field == value) {
            return;
        }
        field = value;
        emit changed();
        update();
    }

    bool selected_ = false;
    bool flat_ = false;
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
};

}  // namespace corvanta::desktop
