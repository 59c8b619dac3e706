// The data manager's calendar operations: calendar channels and their labels, the provider
// event actions with the debounced update after edits, event creation and deletion (one event,
// one occurrence, a whole series), invitation answers, and provider calendar creation and
// colour.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <utility>

#include "corvanta/recurrence.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/calendar/recurrence_rule.hpp"
#include "models/json_fields.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using namespace std::chrono_literals;

// Compared with channel.capability in the channel lookups below and passed to
// connection.source.capability() for the invitation check, so calendar channels and calendar
// configurations are found by the same word.
const QString kCalendarCapability = QStringLiteral("calendar");
// A quiet period, not a fixed delay: scheduleProviderEventUpdate starts it afresh for an event
// each time it is called, so edits at 0 ms, 800 ms and 1600 ms lead to one update at about 3100
// ms.
constexpr auto kEventUpdateDebounce = 1500ms;
// Passed to the idle wait between queueing a new calendar and looking for it with channel
// discovery.
constexpr auto kProviderQueueIdleWait = 30s;

// An absent text and an empty one count the same, so an empty recurringEventId or recurrenceRule
// never marks an activity as part of a series.
bool calendarHasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

}  // namespace

// These words are what respondToInvitation writes into an attendee's status, and
// attendeeResponseFromText reads them back. A new answer needs a case here and an entry in that
// function's list, or it will not survive the way there and back.
QString toText(AttendeeResponse response) {
    switch (response) {
        case AttendeeResponse::accepted:
            return QStringLiteral("accepted");
        case AttendeeResponse::tentative:
            return QStringLiteral("tentative");
        case AttendeeResponse::declined:
            return QStringLiteral("declined");
    }
    // Reached only by a value outside the three enumerators; the result is then a null string.
    return {};
}

std::optional<AttendeeResponse> attendeeResponseFromText(const QString& text) {
    // Goes through toText instead of holding a second table, so the two directions cannot drift
    // apart. The match is exact and case-sensitive: "accepted" is found, "Accepted" gives nullopt.
    for (const auto r :
         {AttendeeResponse::accepted, AttendeeResponse::tentative, AttendeeResponse::declined}) {
        if (toText(r) == text) {
            return r;
        }
    }
    return std::nullopt;
}

// ---- channels

QList<Channel> DataManager::calendarChannels() const {
    QList<Channel> found;
    for (const Channel& channel : channels_) {
        if (channel.capability == kCalendarCapability && channel.enabled) {
            found.push_back(channel);
        }
    }
    return found;
}

// Stricter than calendarChannel: the channel must also be enabled. createCalendarEvent uses it to
// decide whether a new event goes to the provider or stays local.
std::optional<Channel> DataManager::enabledCalendarChannel(const QUuid& id) const {
    for (const Channel& channel : channels_) {
        if (channel.id == id) {
            if (channel.capability == kCalendarCapability && channel.enabled) {
                return channel;
            }
            // The id has been found, so the search ends here even though the channel is disabled
            // or serves another capability.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Ignores the enabled flag, unlike enabledCalendarChannel, so updates, deletions and answers for
// an event still reach the provider after its calendar was switched off. An activity without a
// channelId has no calendar.
std::optional<Channel> DataManager::calendarChannel(const Activity& activity) const {
    if (!activity.channelId) {
        return std::nullopt;
    }
    for (const Channel& channel : channels_) {
        if (channel.id == *activity.channelId && channel.capability == kCalendarCapability) {
            return channel;
        }
    }
    return std::nullopt;
}

QString DataManager::calendarDisplayName(const Channel& channel) const {
    // The same label as the address books': the capability's name when nothing else is known.
    return contactChannelDisplayName(channel);
}

// ---- event actions

void DataManager::enqueueProviderEventAction(ActionType type, const Activity& activity,
                                             const Channel& channel) {
    AnyMap payload;
    // A deletion needs only the ids in pathParams; the other event actions also carry the event's
    // content as "entity".
    if (type != ActionType::deleteEvent) {
        payload.insert(QStringLiteral("entity"),
                       AnyCodable(QJsonValue(activity.providerEventPayload())));
    }
    QJsonObject pathParams{{QStringLiteral("calendarId"), channel.externalId}};
    // An event the provider has not named yet has no id to send, so the path then holds the
    // calendar alone. That is the usual case for a creation.
    if (const auto eventId = activity.providerEventId()) {
        pathParams.insert(QStringLiteral("eventId"), *eventId);
    }
    payload.insert(QStringLiteral("pathParams"), AnyCodable(QJsonValue(pathParams)));
    handOverAction(
        providerAction(type, QStringLiteral("event"), activity.id, channel, std::move(payload)));
}

// Stores first and queues second, so the provider is never asked to create an event that could not
// be saved here. The returned copy carries calendarId as its channel; nullopt means that neither
// step happened.
std::optional<Activity> DataManager::createCalendarEvent(const Activity& activity,
                                                         const QUuid& calendarId) {
    Activity copy = activity;
    copy.channelId = calendarId;
    if (!saveActivity(copy)) {
        storeLog(QStringLiteral("[DataManager] createCalendarEvent ") + uuidUpper(copy.id) +
                 QStringLiteral(": not stored, nothing queued"));
        return std::nullopt;
    }
    // A missing, disabled or non-calendar channel is not a failure: the event is already stored
    // and is returned as a local one.
    if (const auto channel = enabledCalendarChannel(calendarId)) {
        enqueueProviderEventAction(ActionType::createEvent, copy, *channel);
    } else {
        storeLog(QStringLiteral("[DataManager] createCalendarEvent ") + uuidUpper(copy.id) +
                 QStringLiteral(": kept Corvanta-local (no enabled provider calendar ") +
                 uuidUpper(calendarId) + QStringLiteral(")"));
    }
    return copy;
}

// Without a pending update for the activity this does nothing, so callers need not check first.
void DataManager::cancelEventUpdate(const QUuid& activityId) {
    const auto it = eventUpdateDebounce_.constFind(activityId);
    if (it == eventUpdateDebounce_.cend()) {
        return;
    }
    if (eventScheduler_) {
        // The handle is read through the iterator, so the cancellation has to come before the
        // erase.
        eventScheduler_->cancel(*it);
    }
    eventUpdateDebounce_.erase(it);
}

// Holds one pending update per activity. Each call cancels the earlier timer and captures the
// activity as it is now, so only the latest saved state is queued. Activities that are not events,
// that lack a provider event id or that belong to no calendar channel are left alone.
void DataManager::scheduleProviderEventUpdate(const Activity& activity) {
    assertOwnThread();
    if (activity.type != Activity::ActivityType::event || !activity.providerEventId()) {
        return;
    }
    const auto channel = calendarChannel(activity);
    if (!channel) {
        return;
    }
    cancelEventUpdate(activity.id);
    if (!eventScheduler_) {
        eventScheduler_ = std::make_shared<EventLoopScheduler>();
    }
    const QPointer<DataManager> weak(this);
    // The handle is known only once after() returns, but the callback needs it to recognise
    // itself. Both therefore share this object, which starts at 0 and is filled by the assignment.
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = eventScheduler_->after(
        std::chrono::duration_cast<std::chrono::milliseconds>(kEventUpdateDebounce),
        [weak, activity, channel = *channel, handle, fence = openAccount_] {
            // The timer may outlive the data manager, so the callback holds it through a QPointer
            // and ends quietly when it is gone.
            if (!weak) {
                return;
            }
            const auto it = weak->eventUpdateDebounce_.constFind(activity.id);
            // Only the callback whose handle is still registered may go on. If a newer save put
            // handle 8 in place of 7, the callback of 7 stops here and leaves the entry of 8
            // untouched.
            if (it == weak->eventUpdateDebounce_.cend() || *it != *handle) {
                return;  // replaced or cancelled meanwhile
            }
            // Removed before the account check, so that an update dropped by the fence does not
            // leave an entry that looks pending.
            weak->eventUpdateDebounce_.remove(activity.id);
            // The event belongs to the account open when it was saved: after a sign-out or a
            // switch, its update would reach the next account's provider queue.
            if (fence.isSet() && !fence.sameOpenAs(weak->openAccount_)) {
                return;
            }
            weak->enqueueProviderEventAction(ActionType::updateEvent, activity, channel);
        });
    eventUpdateDebounce_.insert(activity.id, *handle);
}

// ---- event deletion

void DataManager::deleteProviderEvent(const Activity& activity) {
    // Removes the event locally, and queues a provider deletion only when both a calendar channel
    // and a provider event id are known. The other deletion functions end here when an event must
    // go whole.
    assertOwnThread();
    const auto channel = calendarChannel(activity);
    const auto eventId = activity.providerEventId();
    // An update still waiting would otherwise fire after the deletion and queue updateEvent for an
    // event that is already being deleted.
    cancelEventUpdate(activity.id);
    deleteActivity(activity.id);
    if (channel && eventId) {
        enqueueProviderEventAction(ActionType::deleteEvent, activity, *channel);
    }
}

namespace {

// Whether the rule text holds an EXDATE or RDATE piece that kept the parameters of the
// provider's line ("EXDATE=VALUE=DATE:20260310"): reprinted, its dates would become instants.
bool hasListedDatesWithParameters(const QString& rule) {
    // A colon inside the piece is the sign of kept parameters: "EXDATE=VALUE=DATE:20260310"
    // matches, while "EXDATE=20260310T090000Z" does not. Other pieces, such as UNTIL, are not
    // looked at.
    for (const QStringView piece : QStringView(rule).split(u';')) {
        if ((piece.startsWith(u"EXDATE=") || piece.startsWith(u"RDATE=")) && piece.contains(u':')) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Takes one of three ways. An occurrence that is an activity of its own is deleted as an event; a
// master with a readable rule stays and gains an exception date at "at"; an event without a rule,
// or with one that cannot be parsed or rebuilt, is deleted whole.
void DataManager::deleteOccurrence(const Activity& of, Instant at) {
    assertOwnThread();
    // A recurringEventId marks a single occurrence stored separately, so deleting that activity is
    // enough and the series rule is not touched.
    if (calendarHasText(of.recurringEventId)) {
        deleteProviderEvent(of);
        return;
    }
    std::optional<RecurrenceRule> rule;
    if (of.recurrenceRule) {
        if (const auto parsed =
                corvanta_core::parse_recurrence_rule(of.recurrenceRule->toStdString())) {
            if (!parsed->dropped_components.empty() ||
                hasListedDatesWithParameters(*of.recurrenceRule)) {
                // Reprinting would lose the parts the record does not hold (BYSETPOS, an
                // ordinal BYDAY, ...) or the form of the provider's dates: the exception joins
                // the text as the provider wrote it.
                const QString exception =
                    QStringLiteral("EXDATE=") +
                    QDateTime::fromMSecsSinceEpoch(qint64(std::floor(at.secondsSince1970)) * 1000,
                                                   QTimeZone::utc())
                        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
                Activity copy = of;
                // Compared piece by piece, so deleting the same occurrence twice does not list it
                // twice. "FREQ=MONTHLY;BYDAY=2TU" becomes
                // "FREQ=MONTHLY;BYDAY=2TU;EXDATE=20260310T090000Z", and a second call leaves that
                // text as it is.
                if (!of.recurrenceRule->split(u';').contains(exception)) {
                    copy.recurrenceRule = *of.recurrenceRule + u';' + exception;
                }
                saveActivity(copy);
                const auto channel = calendarChannel(copy);
                if (channel && copy.providerEventId()) {
                    // Queued at once, without the debounce. To the provider this is an update of
                    // the master, since the series itself goes on.
                    enqueueProviderEventAction(ActionType::updateEvent, copy, *channel);
                }
                return;
            }
            rule = RecurrenceRule::fromComponents(*parsed);
        }
    }
    // No rule to carry an exception: the event does not repeat, or its text could not be parsed.
    if (!rule) {
        deleteProviderEvent(of);
        return;
    }
    rule->exdates.insert(at);
    // Raises an interval of zero or less to 1 before the rule is converted, so that the printed
    // rule has a positive step.
    rule->interval = std::max<qint64>(rule->interval, 1);
    const auto components = rule->coreComponents();
    if (!components) {
        // A rule the core cannot hold cannot take the exception either: the event goes whole.
        deleteProviderEvent(of);
        return;
    }
    Activity copy = of;
    // The whole rule is printed anew from its components. That is acceptable only here, because
    // rules that would lose parts in printing took the text path above.
    copy.recurrenceRule =
        QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
    saveActivity(copy);
    const auto channel = calendarChannel(copy);
    if (channel && copy.providerEventId()) {
        enqueueProviderEventAction(ActionType::updateEvent, copy, *channel);
    }
}

// Finds the master of the series, removes its stored occurrences locally, then deletes the master
// through deleteProviderEvent. The provider gets at most one deletion, that of the master. Returns
// false, with nothing deleted, when no master can be found.
bool DataManager::deleteRecurringSeries(const Activity& containing) {
    assertOwnThread();
    std::optional<Activity> master;
    if (!calendarHasText(containing.recurringEventId)) {
        // Without a reference to another event the activity is taken as the master itself, whether
        // or not it has a rule.
        master = containing;
    } else {
        // The loaded activities are searched first; a candidate must have a rule, must not itself
        // be an occurrence, and must be the one that "containing" belongs to.
        for (const Activity& candidate : activities_) {
            if (calendarHasText(candidate.recurrenceRule) &&
                !calendarHasText(candidate.recurringEventId) &&
                containing.isOccurrence(candidate)) {
                master = candidate;
                break;
            }
        }
        const auto reference = containing.normalizedRecurringEventId();
        // The master may be stored but not loaded. The store looks activities up by their own id,
        // so this is tried only when the reference reads as a UUID; a provider's event id in
        // another form is skipped.
        if (!master && reference && parseUuid(*reference)) {
            master = dbQueue_.runSync(
                [service = localDataService_, id = *reference]() -> std::optional<Activity> {
                    // Read on the database queue; a missing service, closed storage or an unknown
                    // id all come back as no master.
                    const auto core = service ? service->core() : nullptr;
                    if (!core) {
                        return std::nullopt;
                    }
                    auto row = core->get_activity(id.toStdString());
                    if (!row) {
                        return std::nullopt;
                    }
                    return Conversions::appActivity(*row, service->timeZone());
                });
        }
    }
    if (!master) {
        return false;
    }
    // deleteActivity may change activities_ during the loop, so the loop runs over its own copy of
    // the list.
    const QList<Activity> snapshot = activities_;
    const QString masterId = uuidLower(master->id);
    const auto masterEventId = master->providerEventId();
    for (const Activity& x : snapshot) {
        // Only occurrences in the master's channel are considered, because another calendar could
        // hold the same provider event id. The test for text also guards the dereference of the
        // normalized id below.
        if (x.channelId != master->channelId || !calendarHasText(x.recurringEventId)) {
            continue;
        }
        const QString r = *x.normalizedRecurringEventId();
        // An occurrence may name its series by the local id or by the provider's event id, so
        // either match counts.
        if (r == masterId || (masterEventId && *masterEventId == r)) {
            // Occurrences may have edits waiting too; these are dropped before the row goes, as
            // deleteProviderEvent does for the master.
            cancelEventUpdate(x.id);
            deleteActivity(x.id);
        }
    }
    // Covers an occurrence the loop did not match, for example one whose channel differs from the
    // master's.
    if (containing.id != master->id) {
        deleteActivity(containing.id);
    }
    deleteProviderEvent(*master);
    return true;
}

// ---- invitation answers

std::optional<qsizetype> DataManager::ownAttendeeIndex(const Activity& activity) const {
    const auto channel = calendarChannel(activity);
    if (!channel) {
        return std::nullopt;
    }
    const Connection* owner = nullptr;
    for (const Connection& connection : connections_) {
        if (connection.id == channel->connectionId) {
            owner = &connection;
            break;
        }
    }
    if (owner == nullptr || !activity.attendees) {
        return std::nullopt;
    }
    // The provider knows which entry is the signed-in account's; a connection's name is only
    // the account's address when the user named it so.
    for (qsizetype i = 0; i < activity.attendees->size(); ++i) {
        if (activity.attendees->at(i).self) {
            return i;
        }
    }
    // An empty connection name would match an attendee whose email is empty, so the fallback by
    // address needs a name.
    if (owner->name.isEmpty()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < activity.attendees->size(); ++i) {
        if (activity.attendees->at(i).email.compare(owner->name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Requires a provider calendar, a provider event id and a calendar configuration that offers the
// accept action. Only accepting is looked up; the result stands for all three answers.
bool DataManager::canRespondToInvitation(const Activity& activity) const {
    const auto channel = calendarChannel(activity);
    if (!channel || !activity.providerEventId()) {
        return false;
    }
    for (const Connection& connection : connections_) {
        if (connection.id != channel->connectionId) {
            continue;
        }
        const auto capability = connection.source.capability(kCalendarCapability);
        if (!capability || !capability->configuration) {
            // The connection owning the channel has been found, so no other connection can change
            // the result.
            return false;
        }
        // The cloud's answers reach the application with every object key in camelCase, the
        // names of the configuration's actions among them: "accept_event" arrives as
        // "acceptEvent". The stored catalogue keeps the name as written.
        const QString accept = QStringLiteral("accept_event");
        return capability->configuration->offersAction(accept) ||
               capability->configuration->offersAction(snakeCaseToCamel(accept));
    }
    return false;
}

// Returns the changed copy, or nullopt with nothing stored or queued when no attendee entry is the
// user's own or the provider takes no answers.
std::optional<Activity> DataManager::respondToInvitation(const Activity& activity,
                                                         AttendeeResponse response) {
    const auto index = ownAttendeeIndex(activity);
    if (!index) {
        return std::nullopt;
    }
    const auto channel = calendarChannel(activity);
    if (!channel || !canRespondToInvitation(activity)) {
        return std::nullopt;
    }
    Activity copy = activity;
    (*copy.attendees)[*index].status = toText(response);
    saveActivity(copy);
    // A waiting update still holds the activity with the old status and would send it after the
    // answer. Scheduling it again replaces that content with this copy and restarts the delay.
    if (eventUpdateDebounce_.contains(copy.id)) {
        scheduleProviderEventUpdate(copy);
    }
    static const QHash<AttendeeResponse, ActionType> kResponseActions{
        {AttendeeResponse::accepted, ActionType::acceptEvent},
        {AttendeeResponse::tentative, ActionType::tentativeEvent},
        {AttendeeResponse::declined, ActionType::declineEvent},
    };
    // The answer is an action of its own and is queued without the debounce, ahead of any update
    // rescheduled above.
    enqueueProviderEventAction(kResponseActions.value(response), copy, *channel);
    return copy;
}

// ---- provider calendars: creation and colour

QFuture<bool> DataManager::createProviderCalendar(const QString& name, const Channel& alongside,
                                                  const std::shared_ptr<ChannelRows>& channels) {
    assertOwnThread();
    AnyMap payload;
    payload.insert(QStringLiteral("entity"),
                   AnyCodable(QJsonValue(QJsonObject{{QStringLiteral("name"), name}})));
    const Action action = providerAction(ActionType::createCalendar, QStringLiteral("calendar"),
                                         std::nullopt, alongside, std::move(payload));
    // Without a provider queue nothing can be queued, so the answer is false immediately.
    if (!providerActions_) {
        return QtFuture::makeReadyFuture(false);
    }
    // QPromise can only be moved, while the callbacks below are copied; the shared pointer lets
    // every path finish the same promise.
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    QFuture<bool> result = done->future();
    const auto finish = [done](bool queued) {
        done->addResult(queued);
        done->finish();
    };
    const auto queue = providerActions_;
    const QUuid connectionId = alongside.connectionId;
    thenOn(
        this, queue->enqueue(action),
        [this, queue, finish, connectionId, weakChannels = std::weak_ptr(channels)](bool queued) {
            if (!queued) {
                // Told at once: waiting for a queue that never got the creation helps nobody.
                finish(false);
                return;
            }
            thenOn(this, queue->waitForProviderQueueIdle(kProviderQueueIdleWait),
                   [this, finish, connectionId, weakChannels] {
                       // Looked up again by id after the wait, since the connection may have been
                       // removed or changed meanwhile.
                       std::optional<Connection> connection;
                       for (const Connection& c : connections_) {
                           if (c.id == connectionId) {
                               connection = c;
                               break;
                           }
                       }
                       const std::shared_ptr<ChannelRows> rows = weakChannels.lock();
                       if (!connection || !rows) {
                           // Nothing is left to discover with, but the creation was queued, so the
                           // answer stays true.
                           finish(true);
                           return;
                       }
                       thenOn(this, rows->discoverChannels(*connection),
                              [finish](const std::expected<QList<Channel>, CloudCallError>& found) {
                                  if (!found) {
                                      storeLog(QStringLiteral(
                                                   "[DataManager] Post-create calendar discovery "
                                                   "failed: ") +
                                               found.error().display());
                                  }
                                  finish(true);
                              });
                   });
        });
    return result;
}

// Sends the provider its colour id and shows backgroundColor locally without waiting for a result.
// The id travels as text: 7 is sent as "7".
void DataManager::updateCalendarColor(const Channel& channel, qint64 colorId,
                                      const QString& backgroundColor) {
    assertOwnThread();
    AnyMap payload;
    payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(channel.externalId)));
    payload.insert(QStringLiteral("entity"),
                   AnyCodable(QJsonValue(
                       QJsonObject{{QStringLiteral("color_id"), QString::number(colorId)}})));
    handOverAction(providerAction(ActionType::updateCalendar, QStringLiteral("calendar"),
                                  std::nullopt, channel, std::move(payload)));
    applyCalendarBackgroundColor(channel.id, backgroundColor);
}

// Changes the colour in the published list and then in the store. An unknown channel id changes
// nothing.
void DataManager::applyCalendarBackgroundColor(const QUuid& channelId,
                                               const QString& backgroundColor) {
    assertOwnThread();
    // Edited as a copy, so channels_ changes only through publishChannels; found points into this
    // copy.
    QList<Channel> next = channels_;
    Channel* found = nullptr;
    for (Channel& channel : next) {
        if (channel.id == channelId) {
            found = &channel;
            break;
        }
    }
    if (found == nullptr) {
        return;
    }
    // Starts from the existing metadata, so its other entries are kept; a channel without metadata
    // gets a new map.
    AnyMap metadata = found->metadata.value_or(AnyMap());
    metadata.insert(QStringLiteral("background_color"), AnyCodable(QJsonValue(backgroundColor)));
    found->metadata = std::move(metadata);
    // Copied out before next is moved away, because found points into that list and must not be
    // used afterwards.
    const Channel written = *found;
    publishChannels(std::move(next));
    dbQueue_.runSync([service = localDataService_, written] {
        if (service) {
            service->insertChannel(written);
        }
    });
}

}  // namespace corvanta::desktop
