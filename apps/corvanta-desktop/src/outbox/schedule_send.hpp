#pragma once

// The schedule-send pieces of the inline reply composer: the preset send times, the custom
// schedule panel's state and actions, and the splitting of comma-separated address fields.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

struct ScheduleSendPreset {
    QString label;
    Instant date;
    friend bool operator==(const ScheduleSendPreset&, const ScheduleSendPreset&) = default;
};

// "Later today" (3 hours on), "Tomorrow" (09:00), "This weekend" (the first Saturday 09:00 after
// now), "Next week" (the first Monday 09:00 after now), in the calendar's local time; a preset
// the calendar cannot produce is left out.
QList<ScheduleSendPreset> scheduleSendPresets(Instant now, const Calendar& calendar);

// The custom schedule panel: open with "Pick date & time…" (one hour from now), then Cancel or
// Schedule; Schedule is enabled only while the chosen time is later than now.
class SchedulePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showSchedulePicker READ showSchedulePicker NOTIFY showChanged)
    Q_PROPERTY(QDateTime customScheduleDate READ customScheduleDate WRITE setCustomScheduleDate
                   NOTIFY dateChanged)
    Q_PROPERTY(QDateTime minimumDate READ minimumDate NOTIFY dateChanged)
    Q_PROPERTY(bool canSchedule READ canSchedule NOTIFY dateChanged)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY dateChanged)
    Q_PROPERTY(QString awakeNote READ awakeNote CONSTANT)

  public:
    explicit SchedulePicker(std::function<Instant()> now = {},
                            Calendar calendar = Calendar::current(), QObject* parent = nullptr);

    [[nodiscard]] bool showSchedulePicker() const { return show_; }
    [[nodiscard]] QDateTime customScheduleDate() const { return date_; }
    void setCustomScheduleDate(const QDateTime& date);
    [[nodiscard]] QDateTime minimumDate() const;
    [[nodiscard]] bool canSchedule() const;
    // [{label, date}] computed anew at each read.
    [[nodiscard]] QVariantList presets() const;
    [[nodiscard]] static QString awakeNote();

    // "Pick date & time…".
    Q_INVOKABLE void pickDateAndTime();
    Q_INVOKABLE void cancel();
    // Closes the panel and asks for the send; nothing while the time is not later than now.
    Q_INVOKABLE void schedule();
    // A preset's button.
    Q_INVOKABLE void sendAt(const QDateTime& date);

  signals:
    void showChanged();
    void dateChanged();
    // The composer's send(scheduledFor:).
    void sendRequested(const QDateTime& scheduledFor);

  private:
    [[nodiscard]] Instant now() const;

    std::function<Instant()> now_;
    Calendar calendar_;
    bool show_ = false;
    QDateTime date_;
};

}  // namespace corvanta::desktop
