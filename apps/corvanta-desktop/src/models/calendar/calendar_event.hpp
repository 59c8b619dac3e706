#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "models/activity.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What an event carries besides its identity, times, title and colour.
struct CalendarEventDetails {
    std::optional<QString> location;
    std::optional<QString> description;
    std::optional<QString> calendarName;
    std::optional<QList<QString>> attendees;
    std::optional<QString> recurrenceRule;
    std::optional<QString> timezone;
    std::optional<QString> organizer;
    std::optional<QString> busyStatus;
    std::optional<QString> visibility;
    std::optional<QString> conferenceUrl;
    std::optional<QString> htmlLink;

    friend bool operator==(const CalendarEventDetails&, const CalendarEventDetails&) = default;
};

// Details shared by the copies of an event, so that copying an event (every occurrence of a
// series is one) copies one handle instead of each text; a copy that is changed gets details
// of its own first. Compared by value.
class SharedCalendarEventDetails {
  public:
    SharedCalendarEventDetails() = default;
    // Holds nothing for empty details.
    explicit SharedCalendarEventDetails(CalendarEventDetails details);

    [[nodiscard]] const CalendarEventDetails& operator*() const {
        return shared_ ? *shared_ : none();
    }
    [[nodiscard]] const CalendarEventDetails* operator->() const { return &**this; }
    // The details of this copy alone, to change them.
    [[nodiscard]] CalendarEventDetails& edit();

    friend bool operator==(const SharedCalendarEventDetails& a,
                           const SharedCalendarEventDetails& b) {
        return a.shared_ == b.shared_ || *a == *b;
    }

  private:
    static const CalendarEventDetails& none();

    std::shared_ptr<CalendarEventDetails> shared_;
};

// One event, task or reminder as the calendar views draw it.
struct CalendarEvent {
    enum class EventType { event, task, reminder };

    QUuid id;
    QString title;
    Instant startTime;
    Instant endTime;
    bool isAllDay = false;
    std::optional<QUuid> calendarId;
    QString color;
    bool isFromIntegration = false;
    // Read as `details->location`; changed through `details.edit().location`.
    SharedCalendarEventDetails details;
    bool isRecurring = false;
    bool isCancelledInstance = false;
    EventType eventType = EventType::event;

    CalendarEvent() = default;
    // Copies the activity's fields and derives the calendar name, colour and flags from it and
    // its attached channel.
    explicit CalendarEvent(const Activity& activity);

    // The length for display: "45m", "2h", "1h 30m"; whole hours and minutes cut toward zero,
    // so a negative length shows negative numbers.
    [[nodiscard]] QString durationText() const;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// The four presentations of the calendar screen; the raw value is also the display name and
// the stored form under "calendar.viewMode".
enum class CalendarViewMode { agenda, day, week, month };

QString toText(CalendarViewMode v);

}  // namespace corvanta::desktop
