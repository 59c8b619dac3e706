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

// What the schedule panel shows and does, whichever composer it schedules for: the chosen
// time, the earliest one offered, whether Schedule is enabled, the note on when scheduled
// messages leave, and Cancel and Schedule. (Its derived classes name it in full: QML's type
// information finds a base class only by its full name.)
class SchedulePanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime customScheduleDate READ customScheduleDate WRITE setCustomScheduleDate
                   NOTIFY dateChanged)
    Q_PROPERTY(QDateTime minimumDate READ minimumDate NOTIFY dateChanged)
    Q_PROPERTY(bool canSchedule READ canSchedule NOTIFY dateChanged)
    Q_PROPERTY(QString awakeNote READ awakeNote CONSTANT)

  public:
    using QObject::QObject;

    [[nodiscard]] virtual QDateTime customScheduleDate() const = 0;
    virtual void setCustomScheduleDate(const QDateTime& date) = 0;
    [[nodiscard]] virtual QDateTime minimumDate() const = 0;
    [[nodiscard]] virtual bool canSchedule() const = 0;
    [[nodiscard]] virtual QString awakeNote() const = 0;

    Q_INVOKABLE virtual void cancel() = 0;
    Q_INVOKABLE virtual void schedule() = 0;

  signals:
    void dateChanged();
};

// The custom schedule panel: open with "Pick date & time…" (one hour from now), then Cancel or
// Schedule; Schedule is enabled only while the chosen time is later than now.
class SchedulePicker : public corvanta::desktop::SchedulePanelModel {
    Q_OBJECT
    Q_PROPERTY(bool showSchedulePicker READ showSchedulePicker NOTIFY showChanged)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY dateChanged)

  public:
    explicit SchedulePicker(std::function<Instant()> now = {},
                            Calendar calendar = Calendar::current(), QObject* parent = nullptr);

    [[nodiscard]] bool showSchedulePicker() const { return show_; }
    [[nodiscard]] QDateTime customScheduleDate() const override { return date_; }
    void setCustomScheduleDate(const QDateTime& date) override;
    [[nodiscard]] QDateTime minimumDate() const override;
    [[nodiscard]] bool canSchedule() const override;
    // [{label, date}] computed anew at each read.
    [[nodiscard]] QVariantList presets() const;
    [[nodiscard]] QString awakeNote() const override;

    // "Pick date & time…".
    Q_INVOKABLE void pickDateAndTime();
    void cancel() override;
    // Closes the panel and asks for the send; nothing while the time is not later than now.
    void schedule() override;
    // A preset's button.
    Q_INVOKABLE void sendAt(const QDateTime& date);

  signals:
    void showChanged();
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
