// The calendar's rows: calendar channels and their labels, the provider event actions with the
// debounced update after edits, event creation and deletion (one event, one occurrence, a whole
// series), invitation answers, and provider calendar creation and colour. The deletion of a
// provider calendar is calendar/calendar_deletion.cpp.

#include "data/calendar_rows.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QThread>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <utility>

#include "corvanta/recurrence.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/provider_write_backs.hpp"
#include "models/calendar/recurrence_rule.hpp"
#include "models/json_fields.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using namespace std::chrono_literals;

// Compared with a channel's capability, and also the key under which canRespondToInvitation looks
// up the connection's configured actions.
const QString kCalendarCapability = QStringLiteral("calendar");
// The wait starts again with each scheduled update of the same event: calls at 0 ms and 1000 ms
// give one update at 2500 ms, carrying the second call's state.
constexpr auto kEventUpdateDebounce = 1500ms;
// Upper bound of the wait in createProviderCalendar. The step after it takes no result, so a wait
// that ran out and one that ended with an idle queue go on alike.
constexpr auto kProviderQueueIdleWait = 30s;

// Missing and empty text count the same, so an event whose recurringEventId is "" is treated as a
// master or single event, not as an occurrence.
bool calendarHasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

}  // namespace

// These words are written into the attendee's status by respondToInvitation. A new response needs
// a case here and an entry in that method's action table.
QString toText(AttendeeResponse response) {
    switch (response) {
        case AttendeeResponse::accepted:
            return QStringLiteral("accepted");
        case AttendeeResponse::tentative:
            return QStringLiteral("tentative");
        case AttendeeResponse::declined:
            return QStringLiteral("declined");
    }
    // Reached only by a value outside the enumerators above; the result is then a null string.
    return {};
}

// ---- the rows

CalendarRows::CalendarRows(DataManager& data, std::shared_ptr<ProviderWriteBacks> writeBacks)
    : data_(data), activities_(data), writeBacks_(std::move(writeBacks)) {}

std::shared_ptr<CalendarRows> CalendarRows::over(DataManager& data) {
    return std::make_shared<CalendarRows>(data, data.providerWriteBacks());
}

// The thread meant is the one these rows were constructed on, because context_ takes its thread
// from there. Q_ASSERT does nothing in builds without assertions, so it documents the rule rather
// than enforcing it there.
void CalendarRows::assertOwnThread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

// The handles in eventUpdateDebounce_ belong to the scheduler that issued them, while
// cancelEventUpdate passes them to whichever one is set now. Changing the scheduler with updates
// pending would aim those cancellations at the wrong timers.
void CalendarRows::setEventScheduler(std::shared_ptr<Scheduler> scheduler) {
    assertOwnThread();
    eventScheduler_ = std::move(scheduler);
}

// ---- channels

QList<Channel> CalendarRows::calendarChannels() const {
    QList<Channel> found;
    for (const Channel& channel : data_.channels()) {
        if (channel.capability == kCalendarCapability && channel.enabled) {
            found.push_back(channel);
        }
    }
    return found;
}

// The first channel with this id settles the answer: if it is disabled or of another capability,
// the search ends with none. createCalendarEvent uses this to decide whether a stored event is
// also sent to the provider.
std::optional<Channel> CalendarRows::enabledCalendarChannel(const QUuid& id) const {
    for (const Channel& channel : data_.channels()) {
        if (channel.id == id) {
            if (channel.capability == kCalendarCapability && channel.enabled) {
                return channel;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Disabled channels are accepted on purpose: updates, deletions and invitation answers for events
// already on a calendar find their channel here even after the calendar was switched off.
std::optional<Channel> CalendarRows::calendarChannel(const Activity& activity) const {
    if (!activity.channelId) {
        return std::nullopt;
    }
    for (const Channel& channel : data_.channels()) {
        if (channel.id == *activity.channelId && channel.capability == kCalendarCapability) {
            return channel;
        }
    }
    return std::nullopt;
}

QString CalendarRows::calendarDisplayName(const Channel& channel) const {
    // The same label as the address books': the capability's name when nothing else is known.
    return data_.contactChannelDisplayName(channel);
}

// ---- event actions

void CalendarRows::enqueueProviderEventAction(ActionType type, const Activity& activity,
                                              const Channel& channel) {
    // A deletion carries just the path parameters; the other types also carry the event's provider
    // form under "entity". The channel is not checked here, so callers choose between
    // enabledCalendarChannel and calendarChannel beforehand.
    AnyMap payload;
    if (type != ActionType::deleteEvent) {
        payload.insert(QStringLiteral("entity"),
                       AnyCodable(QJsonValue(activity.providerEventPayload())));
    }
    QJsonObject pathParams{{QStringLiteral("calendarId"), channel.externalId}};
    // An event the provider has not yet named has no id to send. Its creation then goes out with
    // {calendarId} alone, while an update or deletion of a known event has {calendarId, eventId}.
    if (const auto eventId = activity.providerEventId()) {
        pathParams.insert(QStringLiteral("eventId"), *eventId);
    }
    payload.insert(QStringLiteral("pathParams"), AnyCodable(QJsonValue(pathParams)));
    writeBacks_->handOver(
        writeBacks_->make(type, QStringLiteral("event"), activity.id, channel, std::move(payload)));
}

// Store first, queue second: `then` runs after the row is stored, so a failed write leaves the
// provider untouched. `then` is called without a check and must not be empty.
void CalendarRows::storeEvent(const Activity& event, const QString& what,
                              std::function<void(const Activity& stored)> then) {
    // The id is copied into the callback because `event` is a reference that may be gone when the
    // answer arrives.
    activities_.saveActivity(
        event, [what, id = event.id, then = std::move(then)](std::optional<Activity> stored) {
            if (!stored) {
                storeLog(QStringLiteral("[CalendarRows] ") + what + u' ' + uuidUpper(id) +
                         QStringLiteral(": not stored, nothing queued"));
                return;
            }
            then(*stored);
        });
}

// Storing decides the answer and the calendar decides the queueing. The calendar is looked up once
// the row is stored, so one disabled in the meantime leaves the event local, and `done` still
// hears the event.
void CalendarRows::createCalendarEvent(const Activity& activity, const QUuid& calendarId,
                                       std::function<void(std::optional<Activity>)> done) {
    assertOwnThread();
    Activity copy = activity;
    // The requested calendar replaces the one the event came with: an event of channel A created
    // with calendar B is stored under B.
    copy.channelId = calendarId;
    auto answer = std::make_shared<std::function<void(std::optional<Activity>)>>(std::move(done));
    activities_.saveActivity(copy, [this, copy, calendarId,
                                    answer](std::optional<Activity> stored) {
        if (!stored) {
            storeLog(QStringLiteral("[CalendarRows] createCalendarEvent ") + uuidUpper(copy.id) +
                     QStringLiteral(": not stored, nothing queued"));
        } else if (const auto channel = enabledCalendarChannel(calendarId)) {
            enqueueProviderEventAction(ActionType::createEvent, copy, *channel);
        } else {
            storeLog(QStringLiteral("[CalendarRows] createCalendarEvent ") + uuidUpper(copy.id) +
                     QStringLiteral(": kept Corvanta-local (no enabled provider calendar ") +
                     uuidUpper(calendarId) + QStringLiteral(")"));
        }
        // An empty callback is allowed. The event handed back is the copy with its new channelId,
        // not the row returned by the store.
        if (*answer) {
            (*answer)(stored ? std::optional(copy) : std::nullopt);
        }
    });
}

// Having nothing pending is normal here. Removing the entry is what really stops an update: a
// timer callback that still runs finds no matching handle in the map and returns.
void CalendarRows::cancelEventUpdate(const QUuid& activityId) {
    const auto it = eventUpdateDebounce_.constFind(activityId);
    if (it == eventUpdateDebounce_.cend()) {
        return;
    }
    if (eventScheduler_) {
        eventScheduler_->cancel(*it);
    }
    eventUpdateDebounce_.erase(it);
}

void CalendarRows::scheduleProviderEventUpdate(const Activity& activity) {
    assertOwnThread();
    // An event without a provider id has nothing at the provider to update. This return and the
    // one for a missing channel come before cancelEventUpdate, so such a call leaves an earlier
    // pending update in place.
    if (activity.type != Activity::ActivityType::event || !activity.providerEventId()) {
        return;
    }
    const auto channel = calendarChannel(activity);
    if (!channel) {
        return;
    }
    cancelEventUpdate(activity.id);
    // Created on first use, so a scheduler set beforehand is kept.
    if (!eventScheduler_) {
        eventScheduler_ = std::make_shared<EventLoopScheduler>();
    }
    // The callback can outlive these rows, since the scheduler is shared. context_ clears this
    // pointer when it is destroyed, so `alive` must be tested before the callback touches any
    // member through `this`.
    const QPointer<QObject> alive(&context_);
    // The callback needs its own handle, which exists only once after() has returned. The shared
    // slot starts at 0 and is filled by the assignment below, so this counts on the callback not
    // running inside after() itself.
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = eventScheduler_->after(
        std::chrono::duration_cast<std::chrono::milliseconds>(kEventUpdateDebounce),
        [this, alive, activity, channel = *channel, handle, fence = data_.accountFence()] {
            if (!alive) {
                return;
            }
            // If a first call got handle 5 and a later one handle 6, the map holds 6; a late
            // callback of 5 sees the difference and leaves the newer update alone.
            const auto it = eventUpdateDebounce_.constFind(activity.id);
            if (it == eventUpdateDebounce_.cend() || *it != *handle) {
                return;  // replaced or cancelled meanwhile
            }
            // Removed before the account check, so that hasPendingEventUpdate turns false even
            // when the update is then dropped.
            eventUpdateDebounce_.remove(activity.id);
            // The event belongs to the account open when it was saved: after a sign-out or a
            // switch, its update would reach the next account's provider queue.
            if (fence.isSet() && !fence.sameOpenAs(data_.accountFence())) {
                return;
            }
            // Event and channel are the copies taken when the update was scheduled; neither is
            // read again here.
            enqueueProviderEventAction(ActionType::updateEvent, activity, channel);
        });
    eventUpdateDebounce_.insert(activity.id, *handle);
}

// ---- event deletion

void CalendarRows::deleteProviderEvent(const Activity& activity) {
    assertOwnThread();
    const auto channel = calendarChannel(activity);
    const auto eventId = activity.providerEventId();
    // A pending update would otherwise fire after the deletion and queue an update for an event
    // that is already gone.
    cancelEventUpdate(activity.id);
    data_.deleteActivity(activity.id);
    // The local deletion above happens in any case. The provider hears of it only when the event
    // has a calendar channel and a provider id.
    if (channel && eventId) {
        enqueueProviderEventAction(ActionType::deleteEvent, activity, *channel);
    }
}

namespace {

// Whether the rule text holds an EXDATE or RDATE piece that kept the parameters of the
// provider's line ("EXDATE=VALUE=DATE:20260310"): reprinted, its dates would become instants.
bool hasListedDatesWithParameters(const QString& rule) {
    // The colon is the sign of kept parameters: "EXDATE=20260310T090000Z" has none and gives
    // false, while the form with VALUE=DATE gives true. The prefixes are matched in upper case
    // only.
    for (const QStringView piece : QStringView(rule).split(u';')) {
        if ((piece.startsWith(u"EXDATE=") || piece.startsWith(u"RDATE=")) && piece.contains(u':')) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CalendarRows::deleteOccurrence(const Activity& of, Instant at) {
    assertOwnThread();
    // An occurrence that has its own row is deleted as an event of its own. Otherwise `of` is
    // taken as the master, and the occurrence starting at `at` is excluded through its rule.
    if (calendarHasText(of.recurringEventId)) {
        deleteProviderEvent(of);
        return;
    }
    std::optional<RecurrenceRule> rule;
    if (of.recurrenceRule) {
        // A text that cannot be parsed leaves `rule` empty and ends like an event without a rule:
        // the whole event is deleted.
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
                // The exception is written in whole UTC seconds, rounded down: an instant of
                // 1773133200.7 gives "EXDATE=20260310T090000Z". It is appended after a semicolon,
                // and the rest of the text stays as it was.
                Activity copy = of;
                // Compared with whole pieces of the rule, so deleting the same occurrence twice
                // does not list its date twice. The event is stored and queued again all the same.
                if (!of.recurrenceRule->split(u';').contains(exception)) {
                    copy.recurrenceRule = *of.recurrenceRule + u';' + exception;
                }
                // The channel is looked up after the write, and the update is queued directly
                // rather than through the debounce.
                storeEvent(copy, QStringLiteral("deleteOccurrence"), [this, copy](const Activity&) {
                    const auto channel = calendarChannel(copy);
                    if (channel && copy.providerEventId()) {
                        enqueueProviderEventAction(ActionType::updateEvent, copy, *channel);
                    }
                });
                return;
            }
            rule = RecurrenceRule::fromComponents(*parsed);
        }
    }
    // Without a usable rule there is no series to take an exception, so the event itself goes.
    if (!rule) {
        deleteProviderEvent(of);
        return;
    }
    rule->exdates.insert(at);
    // An interval below 1 is raised to 1 before the rule is printed, so 0 becomes 1 and 2 stays 2.
    rule->interval = std::max<qint64>(rule->interval, 1);
    const auto components = rule->coreComponents();
    if (!components) {
        // A rule the core cannot hold cannot take the exception either: the event goes whole.
        deleteProviderEvent(of);
        return;
    }
    Activity copy = of;
    // Printing the rule anew is possible here because the branch above has already taken the rules
    // with dropped components or parameterised dates.
    copy.recurrenceRule =
        QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
    storeEvent(copy, QStringLiteral("deleteOccurrence"), [this, copy](const Activity&) {
        const auto channel = calendarChannel(copy);
        if (channel && copy.providerEventId()) {
            enqueueProviderEventAction(ActionType::updateEvent, copy, *channel);
        }
    });
}

// The master is sought in three places: the event itself, the published activities, then the
// store. The first two answer `done` before this method returns; the last answers in a later turn.
// `done` is called without a check and must not be empty.
void CalendarRows::deleteRecurringSeries(const Activity& containing,
                                         std::function<void(bool found)> done) {
    assertOwnThread();
    if (!calendarHasText(containing.recurringEventId)) {
        deleteSeriesOf(containing, containing);
        done(true);
        return;
    }
    for (const Activity& candidate : data_.activities()) {
        // A master has a rule and no recurringEventId. Both are tested before isOccurrence is
        // asked, so another occurrence cannot be taken for the master.
        if (calendarHasText(candidate.recurrenceRule) &&
            !calendarHasText(candidate.recurringEventId) && containing.isOccurrence(candidate)) {
            deleteSeriesOf(containing, candidate);
            done(true);
            return;
        }
    }
    // The store is read by the activity's own id, so a reference that is not a UUID, such as a
    // provider's event id, cannot be looked up there and ends with false.
    const auto reference = containing.normalizedRecurringEventId();
    if (!reference || !parseUuid(*reference)) {
        done(false);
        return;
    }
    // The master is not published: read from the account open now, and used only while that
    // is still the open one when the answer is back.
    const AccountFence fence = data_.accountFence();
    // The block on the queue holds the service by shared pointer and does not touch these rows. A
    // missing service, a refused fence, a closed core and an unknown id all come back as no
    // master.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), fence,
         id = *reference]() -> std::optional<Activity> {
            if (!service || !fence.admitsWrite(service.get())) {
                return std::nullopt;
            }
            const auto core = service->core();
            if (!core) {
                return std::nullopt;
            }
            auto row = core->get_activity(id.toStdString());
            if (!row) {
                return std::nullopt;
            }
            return Conversions::appActivity(*row, service->timeZone());
        },
        [this, containing, fence,
         done = std::move(done)](const QFuture<std::optional<Activity>>& read) {
            const std::optional<Activity> master = read.result();
            // The account is checked again on this thread, because it may have changed between the
            // read and its answer; deleteSeriesOf works on the activities published now. A fence
            // that is not set skips the comparison.
            if (!master || (fence.isSet() && !fence.sameOpenAs(data_.accountFence()))) {
                done(false);
                return;
            }
            deleteSeriesOf(containing, *master);
            done(true);
        });
}

void CalendarRows::deleteSeriesOf(const Activity& containing, const Activity& master) {
    // The loop deletes activities as it goes; this copy keeps the list it walks unchanged.
    const QList<Activity> snapshot = data_.activities();
    const QString masterId = uuidLower(master.id);
    // An occurrence may name its master by the local id or by the provider's event id, so both are
    // compared. The match is exact, which is why the local id is taken in lower case.
    const auto masterEventId = master.providerEventId();
    for (const Activity& x : snapshot) {
        // Provider ids are compared within the master's channel only, so an event of another
        // calendar with the same reference is left alone. The text check also guards the
        // dereference below.
        if (x.channelId != master.channelId || !calendarHasText(x.recurringEventId)) {
            continue;
        }
        const QString r = *x.normalizedRecurringEventId();
        if (r == masterId || (masterEventId && *masterEventId == r)) {
            // Occurrences are removed locally, with their pending updates. No provider deletion is
            // queued for them: the one queued for the master at the end stands for the series.
            cancelEventUpdate(x.id);
            data_.deleteActivity(x.id);
        }
    }
    // Covers a containing event that the loop did not match, for instance one that is not
    // published. When it is the master itself, the last call handles it.
    if (containing.id != master.id) {
        data_.deleteActivity(containing.id);
    }
    deleteProviderEvent(master);
}

// ---- invitation answers

std::optional<qsizetype> CalendarRows::ownAttendeeIndex(const Activity& activity) const {
    // Two passes over the attendees: first the provider's own mark, then the connection's name. A
    // marked entry therefore wins even when an earlier entry matches the name.
    const auto channel = calendarChannel(activity);
    if (!channel) {
        return std::nullopt;
    }
    const Connection* owner = nullptr;
    for (const Connection& connection : data_.connections()) {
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
    // An empty name would match an attendee without an email address.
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

bool CalendarRows::canRespondToInvitation(const Activity& activity) const {
    const auto channel = calendarChannel(activity);
    // An answer is a provider action on an existing event, so an event without a provider id
    // cannot be answered.
    if (!channel || !activity.providerEventId()) {
        return false;
    }
    for (const Connection& connection : data_.connections()) {
        if (connection.id != channel->connectionId) {
            continue;
        }
        const auto capability = connection.source.capability(kCalendarCapability);
        if (!capability || !capability->configuration) {
            return false;
        }
        // The cloud's answers reach the application with every object key in camelCase, the
        // names of the configuration's actions among them: "accept_event" arrives as
        // "acceptEvent". The stored catalogue keeps the name as written.
        const QString accept = QStringLiteral("accept_event");
        // The accept action stands for all three answers; tentative and decline are not looked up
        // separately.
        return capability->configuration->offersAction(accept) ||
               capability->configuration->offersAction(snakeCaseToCamel(accept));
    }
    // Reached when the channel's connection is not among the published ones.
    return false;
}

void CalendarRows::respondToInvitation(const Activity& activity, AttendeeResponse response,
                                       std::function<void(std::optional<Activity>)> done) {
    assertOwnThread();
    const auto index = ownAttendeeIndex(activity);
    const auto channel = calendarChannel(activity);
    // A found index implies that the attendee list exists, which the write into the copy below
    // depends on. The index stays valid there because the copy has the same list.
    if (!index || !channel || !canRespondToInvitation(activity)) {
        if (done) {
            done(std::nullopt);
        }
        return;
    }
    Activity copy = activity;
    (*copy.attendees)[*index].status = toText(response);
    activities_.saveActivity(copy, [this, copy, response, channel = *channel,
                                    done = std::move(done)](std::optional<Activity> stored) {
        if (!stored) {
            storeLog(QStringLiteral("[CalendarRows] respondToInvitation ") + uuidUpper(copy.id) +
                     QStringLiteral(": not stored, nothing queued"));
            if (done) {
                done(std::nullopt);
            }
            return;
        }
        // A pending update still carries the event as it was before the answer and would send the
        // old status after it. Scheduling again replaces its content with the answered copy and
        // restarts the wait.
        if (eventUpdateDebounce_.contains(copy.id)) {
            scheduleProviderEventUpdate(copy);
        }
        // A response missing from this table would make value() return a default ActionType, so it
        // has to cover the whole enum.
        static const QHash<AttendeeResponse, ActionType> kResponseActions{
            {AttendeeResponse::accepted, ActionType::acceptEvent},
            {AttendeeResponse::tentative, ActionType::tentativeEvent},
            {AttendeeResponse::declined, ActionType::declineEvent},
        };
        enqueueProviderEventAction(kResponseActions.value(response), copy, channel);
        if (done) {
            done(copy);
        }
    });
}

// ---- provider calendars: creation and colour

QFuture<bool> CalendarRows::createProviderCalendar(const QString& name, const Channel& alongside,
                                                   const std::shared_ptr<ChannelRows>& channels) {
    assertOwnThread();
    AnyMap payload;
    payload.insert(QStringLiteral("entity"),
                   AnyCodable(QJsonValue(QJsonObject{{QStringLiteral("name"), name}})));
    // `alongside` is an existing channel that ties the creation to its provider connection; the
    // new calendar has no row yet, hence no entity id.
    const Action action = writeBacks_->make(ActionType::createCalendar, QStringLiteral("calendar"),
                                            std::nullopt, alongside, std::move(payload));
    if (!writeBacks_->queue()) {
        return QtFuture::makeReadyFuture(false);
    }
    // Not usable until answerOnce below replaces it with its own promise's future.
    QFuture<bool> result;
    // Not known to be queued when these rows go first.
    const auto finish = answerOnce(result, false);
    const auto queue = writeBacks_->queue();
    const QUuid connectionId = alongside.connectionId;
    // Three steps follow one another on context_: queueing, waiting for the idle queue,
    // discovering channels. `queue` is kept so that the wait concerns the queue that received the
    // creation. The channel rows are held weakly, so a creation under way does not keep them
    // alive.
    thenOn(
        &context_, queue->enqueue(action),
        [this, queue, finish, connectionId, weakChannels = std::weak_ptr(channels)](bool queued) {
            if (!queued) {
                // Told at once: waiting for a queue that never got the creation helps nobody.
                finish(false);
                return;
            }
            thenOn(&context_, queue->waitForProviderQueueIdle(kProviderQueueIdleWait),
                   [this, finish, connectionId, weakChannels] {
                       std::optional<Connection> connection;
                       // Looked up anew after the wait, during which the connection may have been
                       // removed.
                       for (const Connection& c : data_.connections()) {
                           if (c.id == connectionId) {
                               connection = c;
                               break;
                           }
                       }
                       const std::shared_ptr<ChannelRows> rows = weakChannels.lock();
                       if (!connection || !rows) {
                           // True means that the creation was queued, not that the provider
                           // carried it out. Discovery is an extra step, so skipping it does not
                           // change the answer.
                           finish(true);
                           return;
                       }
                       thenOn(&context_, rows->discoverChannels(*connection),
                              [finish](const std::expected<QList<Channel>, CloudCallError>& found) {
                                  // A failed discovery is logged and still answers true, for the
                                  // same reason.
                                  if (!found) {
                                      storeLog(QStringLiteral(
                                                   "[CalendarRows] Post-create calendar discovery "
                                                   "failed: ") +
                                               found.error().display());
                                  }
                                  finish(true);
                              });
                   });
        });
    return result;
}

void CalendarRows::updateCalendarColor(const Channel& channel, qint64 colorId,
                                       const QString& backgroundColor) {
    assertOwnThread();
    AnyMap payload;
    payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(channel.externalId)));
    // The colour id travels as text: 7 becomes {"color_id": "7"}. The background colour is not
    // part of the request; it serves the local display.
    payload.insert(QStringLiteral("entity"),
                   AnyCodable(QJsonValue(
                       QJsonObject{{QStringLiteral("color_id"), QString::number(colorId)}})));
    writeBacks_->handOver(writeBacks_->make(ActionType::updateCalendar, QStringLiteral("calendar"),
                                            std::nullopt, channel, std::move(payload)));
    // Applied without waiting for the provider's outcome.
    applyCalendarBackgroundColor(channel.id, backgroundColor);
}

void CalendarRows::applyCalendarBackgroundColor(const QUuid& channelId,
                                                const QString& backgroundColor) {
    assertOwnThread();
    // A copy to edit and publish whole. `found` points into it, so the list must not be changed or
    // moved while that pointer is in use.
    QList<Channel> next = data_.channels();
    Channel* found = nullptr;
    for (Channel& channel : next) {
        if (channel.id == channelId) {
            found = &channel;
            break;
        }
    }
    // An unknown channel changes nothing, neither the published list nor the store.
    if (found == nullptr) {
        return;
    }
    // The other metadata entries are kept; a channel without metadata starts from an empty map.
    AnyMap metadata = found->metadata.value_or(AnyMap());
    metadata.insert(QStringLiteral("background_color"), AnyCodable(QJsonValue(backgroundColor)));
    found->metadata = std::move(metadata);
    // Copied before the list is moved away below, after which `found` must not be used.
    const Channel written = *found;
    // Published before the write is queued, so the new colour shows without waiting for the store.
    data_.publishChannels(std::move(next));
    // Stored behind the writes queued before; nothing waits for it.
    (void)data_.dbQueue().run([service = data_.sharedLocalDataService(), written] {
        if (service) {
            service->insertChannel(written);
        }
    });
}

}  // namespace corvanta::desktop
