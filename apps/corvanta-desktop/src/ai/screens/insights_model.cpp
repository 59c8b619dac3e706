/*
 * Derives the insights figures from five live queries, which hold the only data state. A change in
 * any query's result or loaded flag fires the single changed signal, and the property getters then
 * recompute their values from the latest results. The focus texts and the day list share one path:
 * completed sessions are filtered, grouped by day, summed in seconds and only then turned into
 * text. Where the data comes from is decided by the loaders in Sources, which dataManagerSources
 * builds over the data manager and the row readers.
 */
#include "ai/screens/insights_model.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "data/change_names.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"

namespace corvanta::desktop {

namespace {

// The long date follows the default locale. A day the calendar cannot turn into a date gets an
// empty label instead of dropping its row.
QString dayLabel(Instant day, const Calendar& calendar) {
    const auto date = calendar.date(day);
    return date ? QLocale().toString(*date, QLocale::LongFormat) : QString();
}

QString sessionCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(count);
}

}  // namespace

// Smaller units are cut off, not rounded: 7325 seconds gives "2h 2m" and 3599 gives "59m". Zero
// and negative totals both read "0m", so "<1m" stands for 1 to 59 seconds.
QString insightsDurationText(qint64 seconds) {
    if (seconds >= 3600) {
        return QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
    }
    if (seconds >= 60) {
        return QStringLiteral("%1m").arg(seconds / 60);
    }
    return seconds > 0 ? QStringLiteral("<1m") : QStringLiteral("0m");
}

qint64 insightsSessionSeconds(const FocusSession& session) {
    if (session.durationSeconds) {
        return *session.durationSeconds;
    }
    // trunc drops the fraction, so a session of 59.9 seconds counts as 59. A session with no end
    // and no stored duration adds nothing to a total.
    if (session.endedAt) {
        return static_cast<qint64>(
            std::trunc(session.endedAt->secondsSince1970 - session.startedAt.secondsSince1970));
    }
    return 0;
}

QList<InsightsDay> insightsSessionsByDay(const QList<FocusSession>& sessions,
                                         const Calendar& calendar) {
    QList<FocusSession> completed;
    for (const FocusSession& session : sessions) {
        if (session.status == FocusSession::Status::completed) {
            completed.append(session);
        }
    }
    // Sorting before grouping is what puts each day's sessions newest first, as the loop below
    // only appends. Being stable, the sort leaves sessions with the same start in their input
    // order.
    std::stable_sort(
        completed.begin(), completed.end(),
        [](const FocusSession& a, const FocusSession& b) { return a.startedAt > b.startedAt; });
    QList<InsightsDay> days;
    for (const FocusSession& session : completed) {
        // When the calendar gives no start of day, the session's own start is the key, so it
        // shares a group only with sessions of exactly that key.
        const Instant day = calendar.startOfDay(session.startedAt).value_or(session.startedAt);
        // The iterator is used before the list can grow again; an append may move the elements and
        // leave it dangling.
        auto found = std::find_if(days.begin(), days.end(),
                                  [&](const InsightsDay& d) { return d.day == day; });
        if (found == days.end()) {
            days.append({day, {session}});
        } else {
            found->sessions.append(session);
        }
    }
    // The days are mostly in order by now, but a raw start used as a key can break it. With a
    // 10:00 session keyed to 00:00 and a 09:00 one of the same date keyed to 09:00, the list would
    // run 00:00, 09:00 without this sort.
    std::stable_sort(days.begin(), days.end(),
                     [](const InsightsDay& a, const InsightsDay& b) { return a.day > b.day; });
    return days;
}

qint64 insightsEventCount(const QList<Activity>& activities) {
    return std::count_if(activities.cbegin(), activities.cend(), [](const Activity& a) {
        return a.type == Activity::ActivityType::event && a.status != Activity::Status::deleted;
    });
}

// Whatever is not an event counts here, so a new activity type would join the to-dos unless it is
// excluded. Together with insightsEventCount this splits the activities that are not deleted: of
// 10 with 2 deleted and 3 remaining events, 5 are to-dos.
qint64 insightsTodoCount(const QList<Activity>& activities) {
    return std::count_if(activities.cbegin(), activities.cend(), [](const Activity& a) {
        return a.type != Activity::ActivityType::event && a.status != Activity::Status::deleted;
    });
}

InsightsModel::InsightsModel(Sources sources, Calendar calendar, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), calendar_(std::move(calendar)) {
    // Read from the member, because the parameter has already been moved from. The queries take
    // this object as their parent.
    const auto& options = sources_.queryOptions;
    messages_ = new LiveQuery<qint64>(changes::messagesUpdated, {}, 0, sources_.messageCount,
                                      options, this);
    activities_ = new LiveQuery<QList<Activity>>(changes::activitiesUpdated, {}, {},
                                                 sources_.activities, options, this);
    contacts_ = new LiveQuery<QStringList>(changes::contactsUpdated, {}, {},
                                           sources_.contactStatuses, options, this);
    connections_ = new LiveQuery<QList<std::optional<QString>>>(
        changes::connectionsUpdated, {}, {}, sources_.connectionStatuses, options, this);
    focus_ = new LiveQuery<QList<FocusSession>>(changes::focusSessionsUpdated, {}, {},
                                                sources_.focusSessions, options, this);
    // The list type is spelled out because the five pointers have different template types and
    // share just the base class.
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{
             messages_, activities_, contacts_, connections_, focus_}) {
        watch(query);
    }
}

// The loaded flag is watched as well as the result because tiles() and focusLoaded() expose it,
// and changed is the only signal their bindings listen to.
void InsightsModel::watch(LiveQueryBase* query) {
    connect(query, &LiveQueryBase::resultChanged, this, &InsightsModel::changed);
    connect(query, &LiveQueryBase::hasLoadedChanged, this, &InsightsModel::changed);
}

InsightsModel::Sources InsightsModel::dataManagerSources(DataManager& data,
                                                         std::shared_ptr<MessageRows> messages,
                                                         std::shared_ptr<ContactRows> contactRows,
                                                         std::function<void()> openConnections) {
    // The loaders can run after the data manager is gone. The QPointer then reads as null and they
    // deliver an empty result instead of touching a dead object. The row readers are held by
    // shared pointer, so they live as long as the loaders that use them.
    QPointer<DataManager> manager(&data);
    Sources sources;
    // The count comes from the message rows, yet the manager is still checked first: once it is
    // gone, the answer is 0 and the rows are not queried.
    sources.messageCount = [manager,
                            messages = std::move(messages)](LiveQuery<qint64>::Deliver deliver) {
        if (!manager) {
            deliver(0);
            return;
        }
        deliverWhenDone<qint64>(messages->queryMessageCount(), std::move(deliver), 0);
    };
    sources.activities = [manager](LiveQuery<QList<Activity>>::Deliver deliver) {
        if (!manager) {
            deliver({});
            return;
        }
        deliverWhenDone<QList<Activity>>(manager->queryActivities(), std::move(deliver), {});
    };
    sources.contactStatuses =
        [manager, rows = std::move(contactRows)](LiveQuery<QStringList>::Deliver deliver) {
            if (!manager) {
                deliver({});
                return;
            }
            // Contacts are reduced to their status strings before delivery, so the live query
            // keeps no whole contacts. Deleted ones are still in the list; tiles() leaves them out
            // when it counts.
            deliverWhenDone<QList<Contact>>(
                rows->queryContacts(),
                [deliver = std::move(deliver)](const QList<Contact>& contacts) {
                    QStringList statuses;
                    for (const Contact& contact : contacts) {
                        statuses.append(contact.status);
                    }
                    deliver(statuses);
                },
                {});
        };
    // Unlike the other loaders, this one reads its rows directly and calls deliver before it
    // returns. A missing manager leaves the list empty and still delivers it.
    sources.connectionStatuses =
        [manager](LiveQuery<QList<std::optional<QString>>>::Deliver deliver) {
            QList<std::optional<QString>> statuses;
            if (manager) {
                for (const Connection& connection :
                     manager->connections(std::nullopt, {QStringLiteral("corvanta")})) {
                    statuses.append(connection.status);
                }
            }
            deliver(statuses);
        };
    sources.focusSessions = [manager](LiveQuery<QList<FocusSession>>::Deliver deliver) {
        if (!manager) {
            deliver({});
            return;
        }
        deliverWhenDone<QList<FocusSession>>(manager->queryFocusSessions(), std::move(deliver), {});
    };
    // The now and queryOptions members stay at their defaults here, so now() uses the system
    // clock.
    sources.openConnections = std::move(openConnections);
    return sources;
}

Instant InsightsModel::now() const {
    if (sources_.now) {
        return sources_.now();
    }
    // Instant counts seconds with a fraction, so the milliseconds are divided as a double: 1500
    // becomes 1.5, where integer division would give 1.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QVariantList InsightsModel::tiles() const {
    const auto tile = [](const char* key, const char* title, const char* symbol, qint64 figure,
                         bool loaded) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("title"), QString::fromLatin1(title)},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("figure"), figure},
                           {QStringLiteral("loaded"), loaded}};
    };
    const qint64 contacts =
        std::count_if(contacts_->result().cbegin(), contacts_->result().cend(),
                      [](const QString& status) { return status != u"deleted"; });
    // A connection without a status counts as present. Statuses of none, "deleted" and one other
    // value give a figure of 2.
    const qint64 connections = std::count_if(
        connections_->result().cbegin(), connections_->result().cend(),
        [](const std::optional<QString>& status) { return !status || *status != u"deleted"; });
    // Events and to-dos come from the same query, so their loaded flags turn together. The flag
    // goes out beside the figure so that a 0 not yet loaded can be told from a real 0.
    return {tile("messages", "Messages", "envelope", messages_->result(), messages_->hasLoaded()),
            tile("events", "Events", "calendar", insightsEventCount(activities_->result()),
                 activities_->hasLoaded()),
            tile("contacts", "Contacts", "person.2", contacts, contacts_->hasLoaded()),
            tile("todos", "To-Dos", "checklist", insightsTodoCount(activities_->result()),
                 activities_->hasLoaded()),
            tile("connections", "Connections", "link", connections, connections_->hasLoaded())};
}

int InsightsModel::completedSessionCount() const {
    return static_cast<int>(std::count_if(
        focus_->result().cbegin(), focus_->result().cend(),
        [](const FocusSession& s) { return s.status == FocusSession::Status::completed; }));
}

QString InsightsModel::todayText() const {
    qint64 seconds = 0;
    // Taken once, so that all sessions are compared with the same moment even if midnight passes
    // during the loop.
    const Instant at = now();
    for (const InsightsDay& day : insightsSessionsByDay(focus_->result(), calendar_)) {
        for (const FocusSession& session : day.sessions) {
            // A session belongs wholly to the day it started. One that starts at 23:50 and runs 30
            // minutes adds nothing to the next day's total.
            if (calendar_.isSameDay(session.startedAt, at)) {
                seconds += insightsSessionSeconds(session);
            }
        }
    }
    return insightsDurationText(seconds);
}

QString InsightsModel::weekText() const {
    qint64 seconds = 0;
    const auto week = calendar_.startOfWeek(now());
    for (const InsightsDay& day : insightsSessionsByDay(focus_->result(), calendar_)) {
        for (const FocusSession& session : day.sessions) {
            // The first test matters when the calendar gives no week start: two empty optionals
            // compare equal, so sessions without a week would otherwise be added. In that case the
            // total stays 0 and reads "0m".
            if (week && calendar_.startOfWeek(session.startedAt) == week) {
                seconds += insightsSessionSeconds(session);
            }
        }
    }
    return insightsDurationText(seconds);
}

QVariantList InsightsModel::days() const {
    QVariantList out;
    for (const InsightsDay& day : insightsSessionsByDay(focus_->result(), calendar_)) {
        qint64 seconds = 0;
        for (const FocusSession& session : day.sessions) {
            // Seconds are added up before formatting, so two sessions of 40 seconds show as "1m"
            // and not as two lots of "<1m".
            seconds += insightsSessionSeconds(session);
        }
        out.append(QVariantMap{{QStringLiteral("label"), dayLabel(day.day, calendar_)},
                               {QStringLiteral("sessions"), sessionCountText(day.sessions.size())},
                               {QStringLiteral("duration"), insightsDurationText(seconds)}});
    }
    return out;
}

void InsightsModel::openConnections() {
    // Calling an empty std::function throws, so a model built without this callback ignores the
    // request.
    if (sources_.openConnections) {
        sources_.openConnections();
    }
}

}  // namespace corvanta::desktop

#include "moc_insights_model.cpp"
