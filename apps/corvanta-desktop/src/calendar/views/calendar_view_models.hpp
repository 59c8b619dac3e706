#pragma once

// The calendar views' presenters for QML: the screen's loaded events as one object, and one
// model per view that turns those events, the shown date, the clock and the week start into
// plain rows (lists of maps) the QML draws. The models keep no copies: every row list is
// computed afresh when QML reads it, and a change of any input announces them all. The month's
// grid is the exception: its cells are kept as list rows that change in place (MonthCellModel).

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "calendar/calendar_event_index.hpp"
#include "live/live_query.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Registers "Corvanta.CalendarViews" (and the shared UI module) with an engine.
void installCalendarViews(QQmlEngine& engine);

// One load of the calendar screen: the flat event list (agenda, day view) and its day index
// (week and month views). Lives on the GUI thread; the screen builds both off it and assigns
// them here.
class CalendarEventSet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)

  public:
    explicit CalendarEventSet(QObject* parent = nullptr) : QObject(parent) {}

    void setEvents(QList<CalendarEvent> events, CalendarEventIndex index);

    [[nodiscard]] const QList<CalendarEvent>& events() const { return events_; }
    [[nodiscard]] const CalendarEventIndex& index() const { return index_; }
    [[nodiscard]] int count() const { return static_cast<int>(events_.size()); }
    // The event with that id, in the flat list or the index.
    [[nodiscard]] std::optional<CalendarEvent> find(const QUuid& id) const;

  signals:
    void changed();

  private:
    QList<CalendarEvent> events_;
    CalendarEventIndex index_;
};

// The inputs every view shares: the events, the shown date, the clock and the week start.
class CalendarViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(corvanta::desktop::CalendarEventSet* events READ events WRITE setEvents NOTIFY
                   inputsChanged)
    Q_PROPERTY(QDateTime currentDate READ currentDate WRITE setCurrentDate NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY inputsChanged)
    // 1 Sunday ... 7 Saturday; anything else keeps the system's first weekday.
    Q_PROPERTY(int firstWeekday READ firstWeekday WRITE setFirstWeekday NOTIFY inputsChanged)

  public:
    explicit CalendarViewModel(QObject* parent = nullptr);

    [[nodiscard]] CalendarEventSet* events() const { return events_; }
    void setEvents(CalendarEventSet* events);
    [[nodiscard]] QDateTime currentDate() const { return currentDate_; }
    void setCurrentDate(const QDateTime& date);
    [[nodiscard]] QDateTime now() const { return now_; }
    void setNow(const QDateTime& now);
    [[nodiscard]] int firstWeekday() const { return firstWeekday_; }
    void setFirstWeekday(int weekday);

    // The system calendar with the chosen first weekday.
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] Instant currentInstant() const;
    [[nodiscard]] Instant nowInstant() const;

    // "09:00–10:30" for the week overlap list.
    Q_INVOKABLE static QString timeRangeText(const QDateTime& start, const QDateTime& end);

  signals:
    void inputsChanged();

  protected:
    [[nodiscard]] QList<CalendarEvent> allEvents() const;
    [[nodiscard]] const CalendarEventIndex& eventIndex() const;
    [[nodiscard]] QDateTime dateTimeOf(QDate day) const;

  private:
    QPointer<CalendarEventSet> events_;
    QDateTime currentDate_;
    QDateTime now_;
    int firstWeekday_ = 0;
};

// The views' models name their base in full: the QML type registrar finds a base class only
// by its qualified name, and the QML tools would not see the shared inputs otherwise.
class WeekViewModel : public corvanta::desktop::CalendarViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The width of one day column, which the blocks are placed in.
    Q_PROPERTY(
        double dayColumnWidth READ dayColumnWidth WRITE setDayColumnWidth NOTIFY inputsChanged)
    // {date, weekday, dayNumber, isToday} per shown day.
    Q_PROPERTY(QVariantList days READ days NOTIFY inputsChanged)
    Q_PROPERTY(double allDayRowHeight READ allDayRowHeight NOTIFY inputsChanged)
    // Per day: the all-day chips {id, title, color, accessibleName}.
    Q_PROPERTY(QVariantList allDayColumns READ allDayColumns NOTIFY inputsChanged)
    // Per day: the event blocks (see blockRow in the source).
    Q_PROPERTY(QVariantList blockColumns READ blockColumns NOTIFY inputsChanged)
    // {visible, dayIndex, y}.
    Q_PROPERTY(QVariantMap nowLine READ nowLine NOTIFY inputsChanged)
    // The hour row to bring to the top, -1 when the week does not hold today.
    Q_PROPERTY(int scrollHour READ scrollHour NOTIFY inputsChanged)

  public:
    using CalendarViewModel::CalendarViewModel;

    [[nodiscard]] double dayColumnWidth() const { return dayColumnWidth_; }
    void setDayColumnWidth(double width);
    [[nodiscard]] QVariantList days() const;
    [[nodiscard]] double allDayRowHeight() const;
    [[nodiscard]] QVariantList allDayColumns() const;
    [[nodiscard]] QVariantList blockColumns() const;
    [[nodiscard]] QVariantMap nowLine() const;
    [[nodiscard]] int scrollHour() const;

    // The overlap list of a group given by its event ids: {id, headerDate, rows}, each row
    // {id, title, timeRange, calendarName, location, color, accessibleName}.
    Q_INVOKABLE QVariantMap overlapSelection(const QStringList& eventIds) const;

  private:
    double dayColumnWidth_ = 0;
};

// The month grid's slots as list rows, one role per member of a cell's map (`cells`). Row n is
// slot n for as long as the view lives: a new list of cells rewrites the rows in place and
// announces, row by row, only the roles whose values changed; slots beyond the old count are
// added at the end, those beyond the new one removed there. So the grid keeps its cell items
// when a day is selected (what is under the pointer stays put), and a cell's chips are made
// again only when they change.
class MonthCellModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

  public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setCells(const QVariantList& cells);

  private:
    QList<QVariantMap> rows_;
};

class MonthViewModel : public corvanta::desktop::CalendarViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        int maxVisibleEvents READ maxVisibleEvents WRITE setMaxVisibleEvents NOTIFY inputsChanged)
    // The day drawn with the selection tint; invalid while none is chosen.
    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY inputsChanged)
    // {text, isToday} per column.
    Q_PROPERTY(QVariantList weekdaySymbols READ weekdaySymbols NOTIFY inputsChanged)
    // The grid's slots (`cells`), brought up to date on every change of the inputs.
    Q_PROPERTY(corvanta::desktop::MonthCellModel* cellModel READ cellModel CONSTANT)

  public:
    explicit MonthViewModel(QObject* parent = nullptr);

    [[nodiscard]] int maxVisibleEvents() const { return maxVisibleEvents_; }
    void setMaxVisibleEvents(int count);
    [[nodiscard]] QDateTime selectedDate() const { return selectedDate_; }
    [[nodiscard]] QVariantList weekdaySymbols() const;
    // One per grid slot (see the source for a cell's members).
    [[nodiscard]] QVariantList cells() const;
    [[nodiscard]] MonthCellModel* cellModel() { return &cellModel_; }

    // A day number of the grid slot was clicked: selects that day and returns its start.
    Q_INVOKABLE QDateTime selectDay(int slot);
    // The slot's overflow row was clicked: selects the day of the day's first event and
    // returns that event's start.
    Q_INVOKABLE QDateTime selectOverflow(int slot);

  private:
    int maxVisibleEvents_ = 3;
    QDateTime selectedDate_;
    MonthCellModel cellModel_;
};

class AgendaViewModel : public corvanta::desktop::CalendarViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The sections from today on (see the source for a section's fields).
    Q_PROPERTY(QVariantList days READ days NOTIFY inputsChanged)

  public:
    // Starts the two live lists of the shared data manager (channels and connections) that
    // put the provider's logo beside a calendar's name; they live as long as the model.
    explicit AgendaViewModel(QObject* parent = nullptr);
    ~AgendaViewModel() override;

    [[nodiscard]] QVariantList days() const;

  private:
    std::unique_ptr<LiveQuery<QList<Channel>>> channels_;
    std::unique_ptr<LiveQuery<QList<Connection>>> connections_;
};

class DayViewModel : public corvanta::desktop::CalendarViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The width of the event area beside the hour labels.
    Q_PROPERTY(
        double eventAreaWidth READ eventAreaWidth WRITE setEventAreaWidth NOTIFY inputsChanged)
    // {id, title, color, accessibleName}.
    Q_PROPERTY(QVariantList allDayChips READ allDayChips NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY inputsChanged)
    // {visible, y}.
    Q_PROPERTY(QVariantMap nowLine READ nowLine NOTIFY inputsChanged)
    Q_PROPERTY(int scrollHour READ scrollHour NOTIFY inputsChanged)

  public:
    using CalendarViewModel::CalendarViewModel;

    [[nodiscard]] double eventAreaWidth() const { return eventAreaWidth_; }
    void setEventAreaWidth(double width);
    [[nodiscard]] QVariantList allDayChips() const;
    [[nodiscard]] QVariantList blocks() const;
    [[nodiscard]] QVariantMap nowLine() const;
    [[nodiscard]] int scrollHour() const;

  private:
    [[nodiscard]] QList<CalendarEvent> eventsOfDay() const;
    double eventAreaWidth_ = 0;
};

}  // namespace corvanta::desktop
