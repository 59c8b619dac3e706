/*
 * Turns what the user typed into the new-event sheet into a stored calendar event. The free
 * functions in NewEvent hold the date and validation rules and take the clock time and calendar as
 * arguments, while the controller keeps one draft, edits it through the setters and signals the UI
 * to read it again. createEvent() builds a record from the draft, then hands it to the calendar
 * rows on a later turn of the event loop. The saving_ flag ties this together: it blocks a second
 * creation until a failure or reset() clears it.
 */
#include "calendar/screen/new_event_sheet.hpp"

#include <QPointer>
#include <QTimer>
#include <cmath>

#include "calendar/screen/calendar_navigation.hpp"
#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"

namespace corvanta::desktop {

namespace NewEvent {

// At 14:20 the hour ahead is 15:20, so the result is 16:00; at 14:00:30 it is 15:00:30, returned
// as it is. If the zone yields no valid local time, the proposal falls back to now.
Instant defaultStartDate(Instant now, const Calendar& calendar) {
    const Instant ahead{now.secondsSince1970 + 3600.0};
    // Fractions of a second are dropped only for this local view, which serves to find the minute
    // and the hour.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::llround(std::floor(ahead.secondsSince1970) * 1000.0), calendar.timeZone);
    if (!local.isValid()) {
        return now;
    }
    if (local.time().minute() == 0) {
        return ahead;
    }
    // The first later instant whose minute is 0: the start of the next hour.
    const QDateTime hour(local.date(), QTime(local.time().hour(), 0), calendar.timeZone);
    if (!hour.isValid()) {
        return now;
    }
    return Instant{static_cast<double>(hour.addSecs(3600).toMSecsSinceEpoch()) / 1000.0};
}

bool canCreate(const NewEventDraft& draft) {
    return draft.calendarId.has_value() && !draft.title.trimmed().isEmpty();
}

// With an event from 10:00 to 11:00, moving the start to 10:30 leaves the end at 11:00, while
// moving it to 11:00 makes the end 12:00, since an equal end counts as too early.
Instant endAfterStartChange(Instant newStart, Instant end) {
    return end <= newStart ? Instant{newStart.secondsSince1970 + 3600.0} : end;
}

std::optional<Activity> eventRecord(const NewEventDraft& draft, Instant now,
                                    const Calendar& calendar, const QUuid& id) {
    if (!canCreate(draft)) {
        return std::nullopt;
    }
    Activity a;
    a.id = id;
    a.channelId = draft.calendarId;
    a.type = Activity::ActivityType::event;
    a.title = draft.title.trimmed();
    a.startTime = draft.start;
    a.endTime = draft.end;
    // A draft from 3 May 15:00 to 4 May 09:00 becomes 3 May 00:00 to 5 May 00:00. The end is
    // exclusive, hence the added day. A date or midnight that the calendar cannot resolve yields
    // no record at all.
    if (draft.isAllDay) {
        // Whole local days from the pickers' dates; the clock times they held do not count.
        const auto first = calendar.date(draft.start);
        auto last = calendar.date(draft.end);
        if (!first || !last) {
            return std::nullopt;
        }
        if (*last < *first) {
            last = first;
        }
        const auto start = calendar.instant(*first, QTime(0, 0));
        const auto end = calendar.instant(last->addDays(1), QTime(0, 0));
        if (!start || !end) {
            return std::nullopt;
        }
        a.startTime = *start;
        a.endTime = *end;
    }
    a.mode = Activity::Mode::active;
    a.status = Activity::Status::ready;
    a.persistedCreatedAt = now;
    a.persistedUpdatedAt = now;
    a.isAllDay = draft.isAllDay;
    a.timezone = QString::fromUtf8(calendar.timeZone.id());
    // A blank location leaves the field unset; any other text is stored as typed, whereas the
    // title is trimmed.
    if (!draft.location.trimmed().isEmpty()) {
        a.location = draft.location;
    }
    a.sequenceNumber = 0;
    a.groupSortOrder = 0;
    a.priorityRaw = Activity::Priority::normal;
    return a;
}

}  // namespace NewEvent

NewEventSheetController::NewEventSheetController(NewEventSheetServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The fallbacks must be in place before reset() runs below, because it calls both functions
    // without checking them.
    if (!services_.clock) {
        services_.clock = [] {
            return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
        };
    }
    if (!services_.calendar) {
        services_.calendar = [] { return Calendar::current(); };
    }
    // A change in channels or connections only makes the UI read the list again. The calendar
    // chosen in the draft stays, even if it has left the list.
    if (services_.dataManager != nullptr) {
        connect(services_.dataManager, &DataManager::published, this,
                [this](DataManager::Collection collection) {
                    if (collection == DataManager::Collection::channels ||
                        collection == DataManager::Collection::connections) {
                        emit calendarsChanged();
                    }
                });
    }
    reset();
}

void NewEventSheetController::reset() {
    draft_ = NewEventDraft{};
    saving_ = false;
    draft_.start = NewEvent::defaultStartDate(services_.clock(), services_.calendar());
    draft_.end = Instant{draft_.start.secondsSince1970 + 3600.0};
    // The default calendar is chosen once, when the sheet opens.
    if (services_.calendarRows != nullptr) {
        const QList<Channel> channels = services_.calendarRows->calendarChannels();
        if (!channels.isEmpty()) {
            draft_.calendarId = channels.front().id;
        }
    }
    emit changed();
    emit calendarsChanged();
}

void NewEventSheetController::setTitle(const QString& v) {
    if (v != draft_.title) {
        draft_.title = v;
        emit changed();
    }
}

void NewEventSheetController::setLocation(const QString& v) {
    if (v != draft_.location) {
        draft_.location = v;
        emit changed();
    }
}

void NewEventSheetController::setAllDay(bool v) {
    if (v != draft_.isAllDay) {
        draft_.isAllDay = v;
        emit changed();
    }
}

QDateTime NewEventSheetController::startDate() const {
    return CalendarNavigation::toDateTime(draft_.start);
}

void NewEventSheetController::setStartDate(const QDateTime& v) {
    if (v.isValid()) {
        setStart(CalendarNavigation::fromDateTime(v));
    }
}

// Start and end are both updated before the single signal, so a listener never reads an end that
// lies before the new start.
void NewEventSheetController::setStart(Instant t) {
    if (t == draft_.start) {
        return;
    }
    draft_.start = t;
    draft_.end = NewEvent::endAfterStartChange(t, draft_.end);
    emit changed();
}

QDateTime NewEventSheetController::endDate() const {
    return CalendarNavigation::toDateTime(draft_.end);
}

void NewEventSheetController::setEndDate(const QDateTime& v) {
    if (v.isValid()) {
        setEnd(CalendarNavigation::fromDateTime(v));
    }
}

void NewEventSheetController::setEnd(Instant t) {
    // The end picker offers nothing before the start.
    const Instant end = std::max(t, draft_.start);
    if (end != draft_.end) {
        draft_.end = end;
    }
    // Emitted even when the end is unchanged: with start and end both at 10:00, picking 09:00 is
    // clamped to 10:00, and the picker still has to be told to show the held value again.
    emit changed();
}

QString NewEventSheetController::selectedCalendarId() const {
    return draft_.calendarId ? draft_.calendarId->toString(QUuid::WithoutBraces) : QString();
}

// Text that does not parse as a UUID clears the choice, which in turn makes canCreate() false.
void NewEventSheetController::setSelectedCalendarId(const QString& id) {
    const QUuid uuid(id);
    const std::optional<QUuid> next = uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
    if (next != draft_.calendarId) {
        draft_.calendarId = next;
        emit changed();
    }
}

// Built afresh from the rows on each read. The values use the same brace-less form as
// selectedCalendarId(), so the UI can match the two as strings.
QVariantList NewEventSheetController::calendars() const {
    QVariantList out;
    if (services_.calendarRows == nullptr) {
        return out;
    }
    for (const Channel& c : services_.calendarRows->calendarChannels()) {
        out.push_back(
            QVariantMap{{QStringLiteral("value"), c.id.toString(QUuid::WithoutBraces)},
                        {QStringLiteral("label"), services_.calendarRows->calendarDisplayName(c)}});
    }
    return out;
}

bool NewEventSheetController::hasCalendars() const {
    return services_.calendarRows != nullptr &&
           !services_.calendarRows->calendarChannels().isEmpty();
}

void NewEventSheetController::createEvent() {
    if (saving_ || services_.dataManager == nullptr || services_.calendarRows == nullptr) {
        return;
    }
    const auto event =
        NewEvent::eventRecord(draft_, services_.clock(), services_.calendar(), QUuid::createUuid());
    // A record exists only if the draft passed canCreate(), which is what makes dereferencing the
    // draft's calendarId valid further down.
    if (!event) {
        return;
    }
    // Set before the work is queued, so another press in the meantime returns at the top; the
    // signal lets the UI show the saving state first.
    saving_ = true;
    emit changed();
    // Whether the provider will see it is known now: the data manager queues the creation only
    // for a calendar that is still enabled.
    const bool providerCalendar =
        services_.calendarRows->enabledCalendarChannel(*draft_.calendarId).has_value();
    // The queued work and its callback can outlive these objects, so they hold guarded or weak
    // references and test them before use. The event, calendar id and toast function are copied,
    // so later edits to the draft do not affect this creation.
    const QPointer<DataManager> dm(services_.dataManager);
    const std::weak_ptr<CalendarRows> rows = services_.calendarRows;
    const QPointer<NewEventSheetController> self(this);
    const QUuid calendarId = *draft_.calendarId;
    auto toast = services_.showToast;
    // The controller is the timer's context: if it is destroyed before the timer fires, the work
    // does not run. Once running, the callback may still find self gone, and then only the toast
    // is shown.
    QTimer::singleShot(
        0, this, [self, dm, rows, event = *event, calendarId, providerCalendar, toast] {
            // Nothing was stored: the sheet stays with what was typed.
            const auto notSaved = [self, toast] {
                if (toast) {
                    toast(tr("Couldn't save the event."));
                }
                // Clearing the flag lets the user press Create again with the draft intact.
                if (self) {
                    self->saving_ = false;
                    emit self->changed();
                }
            };
            const std::shared_ptr<CalendarRows> calendar = rows.lock();
            if (!dm || !calendar) {
                notSaved();
                return;
            }
            calendar->createCalendarEvent(
                event, calendarId,
                [self, providerCalendar, toast, notSaved](const std::optional<Activity>& stored) {
                    if (!stored) {
                        notSaved();
                        return;
                    }
                    if (!providerCalendar && toast) {
                        toast(
                            tr("The event was saved on this device only: its calendar is no "
                               "longer connected."));
                    }
                    // On success saving_ stays true, so Create remains disabled while the sheet
                    // closes; reset() clears it for the next event.
                    if (self) {
                        emit self->dismissRequested();
                    }
                });
        });
}

}  // namespace corvanta::desktop

#include "moc_new_event_sheet.cpp"
