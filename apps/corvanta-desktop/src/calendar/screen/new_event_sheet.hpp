#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

class CalendarRows;
class DataManager;

// What the new-event sheet holds when Create is pressed.
struct NewEventDraft {
    QString title;
    std::optional<QUuid> calendarId;
    bool isAllDay = false;
    Instant start;
    Instant end;
    QString location;
};

namespace NewEvent {

// The start proposed on opening: the next full hour at least an hour ahead (seconds kept when
// now + 1 h is already on the hour).
[[nodiscard]] Instant defaultStartDate(Instant now, const Calendar& calendar);
// Whether Create may run: a non-blank title and a calendar.
[[nodiscard]] bool canCreate(const NewEventDraft& draft);
// The end after the start moved: kept while still after it, else one hour after it.
[[nodiscard]] Instant endAfterStartChange(Instant newStart, Instant end);
// The event record of the draft; none when Create may not run. All-day events span whole
// local days: from the start of the start date to the start of the day after the end date
// (the end date never before the start date), so they are never zero-length.
[[nodiscard]] std::optional<Activity> eventRecord(const NewEventDraft& draft, Instant now,
                                                  const Calendar& calendar, const QUuid& id);

}  // namespace NewEvent

struct NewEventSheetServices {
    DataManager* dataManager = nullptr;
    // The calendar's rows over the same data manager: its calendars and the event's creation;
    // required with it.
    std::shared_ptr<CalendarRows> calendarRows;
    std::function<Instant()> clock;
    std::function<Calendar()> calendar;
    std::function<void(const QString&)> showToast;
};

// The new-event sheet: a title, a calendar of the enabled calendar channels, all-day, start,
// end and location; Create stores the event through the data manager and closes the sheet.
// GUI thread.
class NewEventSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's calendar area makes it")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(bool allDay READ isAllDay WRITE setAllDay NOTIFY changed)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY changed)
    Q_PROPERTY(QDateTime endDate READ endDate WRITE setEndDate NOTIFY changed)
    Q_PROPERTY(QString selectedCalendarId READ selectedCalendarId WRITE setSelectedCalendarId NOTIFY
                   changed)
    Q_PROPERTY(QVariantList calendars READ calendars NOTIFY calendarsChanged)
    Q_PROPERTY(bool hasCalendars READ hasCalendars NOTIFY calendarsChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool saving READ isSaving NOTIFY changed)

  public:
    explicit NewEventSheetController(NewEventSheetServices services, QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return draft_.title; }
    void setTitle(const QString& v);
    [[nodiscard]] QString location() const { return draft_.location; }
    void setLocation(const QString& v);
    [[nodiscard]] bool isAllDay() const { return draft_.isAllDay; }
    void setAllDay(bool v);
    [[nodiscard]] QDateTime startDate() const;
    void setStartDate(const QDateTime& v);
    void setStart(Instant t);
    [[nodiscard]] QDateTime endDate() const;
    void setEndDate(const QDateTime& v);
    void setEnd(Instant t);
    [[nodiscard]] QString selectedCalendarId() const;
    void setSelectedCalendarId(const QString& id);
    [[nodiscard]] QVariantList calendars() const;
    [[nodiscard]] bool hasCalendars() const;
    [[nodiscard]] bool canCreate() const { return !saving_ && NewEvent::canCreate(draft_); }
    [[nodiscard]] bool isSaving() const { return saving_; }
    [[nodiscard]] const NewEventDraft& draft() const { return draft_; }

    // A fresh sheet: the default times, no title, the first enabled calendar preselected.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void createEvent();

  signals:
    void changed();
    void calendarsChanged();
    // The sheet should close: after a creation, whatever its outcome.
    void dismissRequested();

  private:
    NewEventSheetServices services_;
    NewEventDraft draft_;
    bool saving_ = false;
};

}  // namespace corvanta::desktop
