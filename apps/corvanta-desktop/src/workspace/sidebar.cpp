/*
 * Feeds the sidebar: counts, due reminders, activity groups, today's events and the selection.
 * Live queries load the stored lists and counts; when activities or groups change, or the time
 * pulse ticks, `rebuild` derives the to-dos, reminders, sections and calendar from them and passes
 * the rows to the section models. Selection and checklist changes refresh only the rows. User
 * actions go the other way, to the application model for navigation and to the data manager for
 * writes. Model, data manager and row sources may be null, in which case the matching parts stay
 * empty or do nothing.
 */
#include "workspace/sidebar.hpp"

#include <QDateTime>
#include <QHash>
#include <QSettings>

#include "account/app_time_pulse.hpp"
#include "activities/activity_board_wiring.hpp"
#include "activities/activity_list_controller.hpp"
#include "activities/activity_timer.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_group_rows.hpp"
#include "data/outbox_rows.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"
#include "workspace/activity_order.hpp"

namespace corvanta::desktop {
namespace {

// Hands a future's value to a live query's delivery on `context`'s thread.
template <class T, class Deliver>
void deliverFuture(QObject* context, QFuture<T> future, Deliver deliver) {
    // The callback owns `deliver`, since the future may finish long after the loader has returned.
    thenOn(context, future, [deliver = std::move(deliver)](const T& value) { deliver(value); });
}

QString statusText(Activity::Status s) {
    return toText(s);
}

}  // namespace

// The loaders keep a reference to this struct to count their runs, so it must stay at one address;
// `queries_` holds it on the heap for the sidebar's lifetime.
struct Sidebar::Queries {
    std::unique_ptr<LiveQuery<QList<Activity>>> activities;
    std::unique_ptr<LiveQuery<QList<ActivityGroup>>> activityGroups;
    std::unique_ptr<LiveQuery<QList<MessageGroup>>> messageGroups;
    std::unique_ptr<LiveQuery<qint64>> inbox;
    std::unique_ptr<LiveQuery<qint64>> outbox;
    QHash<QString, int> loads;
};

Sidebar::Sidebar(SidebarEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      collator_(sidebarTitleCollator(env_.locale)),
      queries_(std::make_unique<Queries>()) {
    // Must come before the collapsed store is made, which takes the address of whatever
    // `settings()` returns; without injected settings that is this object.
    if (env_.settings == nullptr) {
        ownSettings_ = std::make_unique<QSettings>();
    }
    todosDropTarget_->setLog([this](const QString& line) { log(line); });
    connect(todosDropTarget_.get(), &MessageDropTarget::threadsDropped, this,
            [this](const QStringList& ids) {
                if (env_.drops != nullptr && !ids.isEmpty()) {
                    env_.drops->trackThreads(ids, std::nullopt);
                }
            });
    connect(todosDropTarget_.get(), &MessageDropTarget::messagesDropped, this,
            [this](const QStringList& ids) {
                QList<QUuid> uuids;
                for (const QString& id : ids) {
                    // Text that is not a UUID parses to a null one and is left out. Of two dropped
                    // ids with one malformed, the other is still tracked; if none is left, nothing
                    // is called.
                    if (const QUuid uuid(id); !uuid.isNull()) {
                        uuids.append(uuid);
                    }
                }
                if (env_.drops != nullptr && !uuids.isEmpty()) {
                    env_.drops->trackMessages(uuids, std::nullopt);
                }
            });
    DataManager* dm = env_.dataManager;
    collapsedStore_ = std::make_unique<CollapsedStore>(&settings());
    ActivityServices services;
    if (dm != nullptr) {
        // The writes below bind references to both row objects, so a null one has to stop the
        // program here rather than at the first edit.
        if (env_.focusRows == nullptr || env_.activityRows == nullptr) {
            qFatal("Sidebar: a data layer without its activity or focus rows");
        }
        writes_ =
            std::make_unique<DataManagerActivityWrites>(*dm, *env_.activityRows, *env_.focusRows);
        services.writes = writes_.get();
    }
    services.focus = env_.focus;
    services.now = [this] { return now(); };
    // The reminders only select; the groups' sections also take drops and edit their groups.
    ActivitySectionLinks links;
    links.onActivityTap = [this](const Activity& a) { selectActivity(a); };
    links.log = env_.log;
    // Built before `edits` and `drops` are filled in below. Moving it after them would let the
    // reminders take drops and edit groups.
    remindersSection_ = std::make_unique<ActivitySectionModel>(std::nullopt, collapsedStore_.get(),
                                                               links, services);
    links.edits = writes_.get();
    links.drops = env_.drops;
    activitySections_ = std::make_unique<ActivitySectionsModel>(
        collapsedStore_.get(), std::move(links), std::move(services));
    // The rows read their activities' checklists when they show and on every checklist change.
    ChecklistCounts::Query checklistQuery;
    // Without a data layer the query stays an empty function.
    if (dm != nullptr) {
        checklistQuery = [dm](const QUuid& id) { return dm->queryActivityItems(id); };
    }
    checklistCounts_ = std::make_unique<ChecklistCounts>(std::move(checklistQuery));
    // Checklist counts do not affect which activity belongs to which section, so the rows are
    // rebuilt from the existing `sections_` without grouping again.
    connect(checklistCounts_.get(), &ChecklistCounts::countsChanged, this,
            [this] { rebuildActivitySections(now(), calendar()); });
    // The rows show the selection.
    connect(this, &Sidebar::selectionChanged, this,
            [this] { rebuildActivitySections(now(), calendar()); });
    Queries& q = *queries_;
    // Makes the counter for one query. The name given here is the one `loadsStarted` must be asked
    // for, and a run counts even when there is no source to read.
    const auto counted = [&q](const char* name) {
        return [&q, key = QString::fromLatin1(name)] { ++q.loads[key]; };
    };
    // The pattern of all five queries: the change that reloads it, a filter, the value before the
    // first answer and the loader. Each loader delivers an empty list or 0 when its source is
    // null, so the sidebar also works without storage.
    q.activities = std::make_unique<LiveQuery<QList<Activity>>>(
        changes::activitiesUpdated, LiveQueryBase::Filter{}, QList<Activity>{},
        [this, dm, count = counted("activities")](LiveQuery<QList<Activity>>::Deliver deliver) {
            count();
            if (dm == nullptr) {
                deliver({});
                return;
            }
            deliverFuture(this, dm->queryActivities(), std::move(deliver));
        },
        env_.queryOptions);
    q.activityGroups = std::make_unique<LiveQuery<QList<ActivityGroup>>>(
        changes::activityGroupsUpdated, LiveQueryBase::Filter{}, QList<ActivityGroup>{},
        [this, dm,
         count = counted("activityGroups")](LiveQuery<QList<ActivityGroup>>::Deliver deliver) {
            count();
            if (dm == nullptr) {
                deliver({});
                return;
            }
            deliverFuture(this, dm->queryActivityGroups(), std::move(deliver));
        },
        env_.queryOptions);
    q.messageGroups = std::make_unique<LiveQuery<QList<MessageGroup>>>(
        changes::messageGroupsUpdated, LiveQueryBase::Filter{}, QList<MessageGroup>{},
        [this, groups = env_.messageGroupRows,
         count = counted("messageGroups")](LiveQuery<QList<MessageGroup>>::Deliver deliver) {
            count();
            if (groups == nullptr) {
                deliver({});
                return;
            }
            deliverFuture(this, groups->queryMessageGroups(), std::move(deliver));
        },
        env_.queryOptions);
    // Reads the same header counts as the inbox itself but keeps only the total, and reloads on
    // any change of messages.
    q.inbox = std::make_unique<LiveQuery<qint64>>(
        changes::messagesUpdated, LiveQueryBase::Filter{}, qint64{0},
        [this, threads = env_.threadRows,
         count = counted("inbox")](LiveQuery<qint64>::Deliver deliver) {
            count();
            if (threads == nullptr) {
                deliver(0);
                return;
            }
            thenOn(this, threads->queryInboxHeaderCounts(),
                   [deliver = std::move(deliver)](const InboxThreadCounts& counts) {
                       deliver(counts.total);
                   });
        },
        env_.queryOptions);
    // The outbox count reads on the database queue, and only from the database that was open
    // when the load started: a load that meets another account's database answers 0, and the
    // switch's own notifications load it again.
    q.outbox = std::make_unique<LiveQuery<qint64>>(
        changes::actionQueueChanged, LiveQueryBase::Filter{}, qint64{0},
        [this, outbox = env_.outboxRows,
         count = counted("outbox")](LiveQuery<qint64>::Deliver deliver) {
            count();
            if (outbox == nullptr) {
                deliver(0);
                return;
            }
            outbox->queryOutboxCount(this,
                                     [deliver = std::move(deliver)](const QFuture<qint64>& future) {
                                         qint64 value = 0;
                                         // `result()` rethrows the failure of the read. Uncaught,
                                         // it would leave this callback before `deliver` ran, and
                                         // the load would never be answered; instead a failed read
                                         // counts as 0.
                                         try {
                                             value = future.result();
                                         } catch (...) {
                                             value = 0;
                                         }
                                         deliver(value);
                                     });
        },
        env_.queryOptions);

    // Activities and groups shape the sections and need a full rebuild; the inbox and outbox
    // numbers stand alone, so they only announce themselves.
    connect(q.activities.get(), &LiveQueryBase::resultChanged, this, &Sidebar::rebuild);
    connect(q.activityGroups.get(), &LiveQueryBase::resultChanged, this, &Sidebar::rebuild);
    connect(q.inbox.get(), &LiveQueryBase::resultChanged, this, &Sidebar::inboxCountChanged);
    if (env_.threadRows != nullptr) {
        connect(env_.threadRows, &ThreadRows::inboxHeaderCountsRead, this,
                [this](const InboxThreadCounts& counts) {
                    // `inboxCount_` starts empty and an empty optional differs from every number,
                    // so the first total is announced even when it is 0. After that, a repeated
                    // total stays silent.
                    if (inboxCount_ != counts.total) {
                        inboxCount_ = counts.total;
                        emit inboxCountChanged();
                    }
                });
    }
    connect(q.outbox.get(), &LiveQueryBase::resultChanged, this, &Sidebar::outboxCountChanged);
    if (env_.timePulse != nullptr) {
        connect(env_.timePulse, &AppTimePulse::nowChanged, this, &Sidebar::rebuild);
    }
    if (env_.model != nullptr) {
        // Passed on as `selectionChanged`, which is connected above to the row refresh, so a
        // change of view also moves the highlighted row.
        connect(env_.model, &AppDataModel::viewChanged, this, &Sidebar::selectionChanged);
    }
    // Has to stay last: it reads the query results and writes to the section models and checklist
    // counts, all of which are created above.
    rebuild();
}

// Defined here because destroying the `unique_ptr` needs the complete `Queries` type.
Sidebar::~Sidebar() = default;

qint64 Sidebar::inboxCount() const {
    // A total read through `ThreadRows` takes precedence from the first one on; the live query's
    // own result serves only until then.
    return inboxCount_.value_or(queries_->inbox->result());
}
qint64 Sidebar::outboxCount() const {
    return queries_->outbox->result();
}
const QList<Activity>& Sidebar::activities() const {
    return queries_->activities->result();
}
const QList<ActivityGroup>& Sidebar::activityGroups() const {
    return queries_->activityGroups->result();
}
const QList<MessageGroup>& Sidebar::messageGroups() const {
    return queries_->messageGroups->result();
}

int Sidebar::loadsStarted(const QString& query) const {
    // A name that was never counted gives 0 and is not added to the map.
    return queries_->loads.value(query);
}

// True once all five queries have loaded, so one slow query holds back the whole answer.
bool Sidebar::hasLoaded() const {
    const Queries& q = *queries_;
    return q.activities->hasLoaded() && q.activityGroups->hasLoaded() &&
           q.messageGroups->hasLoaded() && q.inbox->hasLoaded() && q.outbox->hasLoaded();
}

Instant Sidebar::now() const {
    if (env_.clock) {
        return env_.clock();
    }
    // Milliseconds become seconds with a fraction: 1500 ms is 1.5.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

Calendar Sidebar::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

QSettings& Sidebar::settings() const {
    // The constructor makes `ownSettings_` exactly when no settings were given, so one of the two
    // is there.
    return env_.settings != nullptr ? *env_.settings : *ownSettings_;
}

void Sidebar::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    }
}

void Sidebar::rebuild() {
    const Calendar cal = calendar();
    // The to-dos follow the time pulse; the calendar block reads the clock afresh.
    const Instant pulse =
        env_.timePulse != nullptr && env_.timePulse->now().isValid()
            ? Instant{static_cast<double>(env_.timePulse->now().toMSecsSinceEpoch()) / 1000.0}
            : now();
    todos_ = SidebarSections::todoItems(activities(), pulse, cal);
    reminders_ = SidebarSections::dueReminders(todos_, collator_);
    sections_ =
        SidebarSections::groupSections(todos_, activityGroups(), showActiveGroupsOnly(), collator_);
    calendar_ = SidebarSections::calendarSummary(activities(), now(), cal);
    rebuildActivitySections(pulse, cal);
    // Sent after every field is replaced, so a reader never sees new sections beside an old
    // calendar.
    emit sectionsChanged();
}

// Turns the current `sections_` into model input and marks the selected row. It does not regroup
// anything, which is why selection and checklist changes can call it alone, while changed
// activities need `rebuild`.
void Sidebar::rebuildActivitySections(Instant pulse, const Calendar& calendar) {
    QList<ActivitySectionInput> inputs;
    inputs.reserve(sections_.size());
    for (const SidebarGroupSection& s : sections_) {
        ActivitySectionInput in;
        in.group = s.group;
        in.activities = s.open;
        in.restActivities = s.rest;
        in.allGroups = activityGroups();
        in.messageGroups = messageGroups();
        inputs.push_back(std::move(in));
    }
    ActivityRowContext context;
    context.now = pulse;
    context.calendar = calendar;
    if (env_.model != nullptr) {
        // With no selected activity, `selectedId` keeps its initial value.
        if (const auto selected = env_.model->selectedActivity()) {
            context.selectedId = selected->id;
        }
    }
    // The reminders as further rows of their own section, without message or checklist counts.
    ActivitySectionInput reminders;
    reminders.restActivities = reminders_;
    reminders.allGroups = activityGroups();
    remindersSection_->setInput(std::move(reminders), context);
    // Filled in only after the reminders have received the context. Set any earlier, the counts
    // would show on the reminder rows as well.
    context.checklistCounts = checklistCounts_->counts();
    // `inputs` is passed without a move because the loop below still reads it.
    activitySections_->setSections(inputs, context);
    QList<QUuid> shown;
    for (const ActivitySectionInput& in : inputs) {
        for (const Activity& a : in.activities) {
            shown.push_back(a.id);
        }
        for (const Activity& a : in.restActivities) {
            shown.push_back(a.id);
        }
    }
    // Names the activities in the group sections, open and further ones alike, whose checklists
    // are wanted. Counts that arrive later come back through `countsChanged` and run this method
    // again.
    checklistCounts_->show(shown);
}

QString Sidebar::todoCountText() const {
    return SidebarSections::todoCountText(todos_.size()).value_or(QString());
}

QString Sidebar::calendarBadge() const {
    return SidebarSections::badgeText(calendar_.todaysEvents.size());
}

// The hint fills the place of an empty day: with one event or more today it is an empty string,
// otherwise it speaks of what comes next.
QString Sidebar::calendarHint() const {
    return calendar_.todaysEvents.isEmpty()
               ? SidebarSections::nextEventsHint(calendar_.hadEventsToday, calendar_.tomorrowCount)
               : QString();
}

QString Sidebar::selectedActivityId() const {
    if (env_.model == nullptr) {
        return {};
    }
    const auto selected = env_.model->selectedActivity();
    return selected ? uuidUpper(selected->id) : QString();
}

QVariantMap Sidebar::activityRow(const Activity& a) const {
    // The id has the same upper-case form as `selectedActivityId`, so the two can be compared as
    // text.
    return {{QStringLiteral("id"), uuidUpper(a.id)},
            {QStringLiteral("title"), a.title},
            {QStringLiteral("status"), statusText(a.status)},
            {QStringLiteral("timeText"), formatDate(DateText::shortTime, a.startTime)}};
}

QVariantList Sidebar::dueRemindersValue() const {
    QVariantList out;
    for (const Activity& a : reminders_) {
        out.push_back(activityRow(a));
    }
    return out;
}

QVariantList Sidebar::groupSectionsValue() const {
    QVariantList out;
    for (const SidebarGroupSection& s : sections_) {
        QVariantList open;
        for (const Activity& a : s.open) {
            open.push_back(activityRow(a));
        }
        QVariantList rest;
        for (const Activity& a : s.rest) {
            rest.push_back(activityRow(a));
        }
        // A section without a group has an empty id, the fixed name "Ungrouped" and is never
        // collapsed. For the others the collapsed state is read from the settings on each call,
        // not kept in `sections_`.
        const QString id = s.group ? uuidUpper(s.group->id) : QString();
        out.push_back(QVariantMap{
            {QStringLiteral("groupId"), id},
            {QStringLiteral("name"), s.group ? s.group->name : QStringLiteral("Ungrouped")},
            {QStringLiteral("isUngrouped"), !s.group.has_value()},
            {QStringLiteral("collapsed"), s.group ? isGroupCollapsed(id) : false},
            {QStringLiteral("open"), open},
            {QStringLiteral("rest"), rest},
            {QStringLiteral("openCount"), SidebarSections::badgeText(s.open.size())},
        });
    }
    return out;
}

QVariantList Sidebar::calendarEventsValue() const {
    QVariantList out;
    for (const Activity& a : calendar_.todaysEvents) {
        QVariantMap row = activityRow(a);
        // `insert` replaces the start time that `activityRow` put under the same key with the span
        // from start to end.
        row.insert(QStringLiteral("timeText"), formatDate(DateText::shortTime, a.startTime) +
                                                   QStringLiteral(" – ") +
                                                   formatDate(DateText::shortTime, a.endTime));
        out.push_back(row);
    }
    return out;
}

bool Sidebar::showActiveGroupsOnly() const {
    return settings().value(QString::fromLatin1(kShowActiveGroupsOnlyKey), false).toBool();
}

void Sidebar::setShowActiveGroupsOnly(bool value) {
    // Compared before the write. Afterwards the settings would already return the new value, and
    // no change would ever be noticed.
    const bool changed = value != showActiveGroupsOnly();
    // Writing the value that is already set writes it again; nothing toggles.
    settings().setValue(QString::fromLatin1(kShowActiveGroupsOnlyKey), value);
    if (changed) {
        emit showActiveGroupsOnlyChanged();
        // The filter is applied while grouping, so the sections have to be derived again.
        rebuild();
    }
}

bool Sidebar::isGroupCollapsed(const QString& groupId) const {
    // Parsing and writing the id back in upper case makes lower-case and upper-case text reach the
    // same settings key. Text that is not an id counts as expanded.
    const auto id = parseUuid(groupId);
    if (!id) {
        return false;
    }
    return settings()
        .value(QString::fromLatin1(kCollapsedKeyPrefix) + uuidUpper(*id), false)
        .toBool();
}

void Sidebar::setGroupCollapsed(const QString& groupId, bool collapsed) {
    const auto id = parseUuid(groupId);
    if (!id) {
        return;
    }
    settings().setValue(QString::fromLatin1(kCollapsedKeyPrefix) + uuidUpper(*id), collapsed);
    // No rebuild is needed: `groupSectionsValue` reads the new state from the settings when this
    // signal makes QML ask again.
    emit sectionsChanged();
}

void Sidebar::openMessagesHome() {
    if (env_.model != nullptr) {
        env_.model->resetNavigation(ViewState::plain(ViewState::Kind::messagesHome));
    }
}

void Sidebar::openInbox() {
    if (env_.model != nullptr) {
        env_.model->resetNavigation(ViewState::messageList(MessageFilter{}));
    }
}

void Sidebar::openOutbox() {
    if (env_.model != nullptr) {
        env_.model->resetNavigation(ViewState::plain(ViewState::Kind::scheduledMessages));
    }
}

void Sidebar::openActivityList() {
    if (env_.model != nullptr) {
        env_.model->resetNavigation(ViewState::plain(ViewState::Kind::activityList));
    }
}

void Sidebar::openCalendar() {
    if (env_.model != nullptr) {
        // Unlike the other entries, this switches the navigation section and does not reset the
        // navigation to a view.
        env_.model->setNavigationSection(NavigationSection::calendar);
    }
}

void Sidebar::selectActivityById(const QString& id) {
    const auto wanted = parseUuid(id);
    if (!wanted) {
        return;
    }
    // The loaded list is searched first; the data manager's published activities are the fallback
    // for one the live query does not hold. An id found in neither changes nothing.
    for (const Activity& a : activities()) {
        if (a.id == *wanted) {
            selectActivity(a);
            return;
        }
    }
    if (env_.dataManager != nullptr) {
        if (auto published = env_.dataManager->activity(*wanted)) {
            selectActivity(*published);
        }
    }
}

void Sidebar::selectActivity(const Activity& activity) {
    AppDataModel* model = env_.model;
    if (model == nullptr) {
        return;
    }
    model->setNavigationSection(NavigationSection::workspace);
    model->setSelectedActivity(activity);
    // The thread and the message group are cleared so that the activity is the only one of the
    // three left selected.
    model->selectThread(std::nullopt);
    model->setSelectedMessageGroup(std::nullopt);
    // Also refreshes the rows through the connection made in the constructor.
    emit selectionChanged();
}

// Shows the new task before it is stored: it is published and selected at once, and its id is
// returned while the write is still running. The callback later either announces the stored task
// or takes the published row back.
QString Sidebar::createNewActivity() {
    const Instant at = now();
    const Activity a = newUndatedTask(at).normalizedReminder(calendar());

    DataManager* dm = env_.dataManager;
    if (dm != nullptr) {
        dm->upsertPublishedActivity(a);
        const QString actor = dm->activityActorId();
        // The same instant dates the task and the write; 12.5 seconds become 12500, and anything
        // below a millisecond is cut off.
        const auto millis = static_cast<std::int64_t>(at.secondsSince1970 * 1000.0);
        dm->storeActivityInAccount(
            a, dm->accountFence(), actor, millis, this,
            [this, dm, id = a.id](const QFuture<DataManager::ActivityInAccount>& future) {
                bool stored = false;
                try {
                    const DataManager::ActivityInAccount written = future.result();
                    // The answer holds one optional inside another, and only a value in both means
                    // stored. An exception from `result()` is treated like an empty answer.
                    stored = written.has_value() && written->has_value();
                } catch (...) {
                    stored = false;
                }
                if (stored) {
                    // Announced only after the write succeeded, so a reader that reloads on it can
                    // find the row.
                    dm->postActivitiesUpdated(id);
                    return;
                }
                // Not stored: the row shown ahead of storage goes again, so no task that does
                // not exist is shown as created.
                QList<Activity> published = dm->activities();
                // Removes the one row from the list as it is now, not from a copy taken at
                // creation, so activities published in the meantime stay.
                published.removeIf([&id](const Activity& x) { return x.id == id; });
                dm->publishActivities(std::move(published));
                log(QStringLiteral("Sidebar: the new activity was not stored id=") + uuidLower(id));
            });
    }
    selectActivity(a);
    return uuidUpper(a.id);
}

void Sidebar::moveActivity(const QString& activityId, const QString& groupId, int index) {
    const auto id = parseUuid(activityId);
    if (!id || env_.dataManager == nullptr) {
        return;
    }
    // A malformed activity id has already stopped the move, but a group id that does not parse is
    // passed on as no group.
    env_.dataManager->moveActivity(*id, parseUuid(groupId), index);
}

// Keeps the timer on the activity the workspace shows, now and after every change of view,
// navigation section or sidebar sections.
void followShownActivity(ActivityTimerController& timer, AppDataModel& model, Sidebar& sidebar) {
    const auto follow = [&timer, &model, &sidebar] {
        // Outside the workspace nothing counts as shown, even if the model still holds a selected
        // activity.
        std::optional<Activity> shown = model.navigationSection() == NavigationSection::workspace
                                            ? model.selectedActivity()
                                            : std::nullopt;
        if (shown) {
            // The model's copy may be older than the loaded list, so the entry with the same id
            // replaces it. An activity not in the list, such as one just created, keeps the
            // model's copy.
            for (const Activity& a : sidebar.activities()) {
                if (a.id == shown->id) {
                    shown = a;
                    break;
                }
            }
        }
        timer.setActivities(sidebar.activities());
        timer.setSelectedActivity(std::move(shown));
    };
    // Run once by hand, since the connections below act only on later changes.
    follow();
    // The timer is the context object, so the connections end with it. Each one uses the model and
    // the sidebar by reference, so both must live as long as the timer can still be called.
    QObject::connect(&model, &AppDataModel::viewChanged, &timer, follow);
    QObject::connect(&model, &AppDataModel::navigationSectionChanged, &timer, follow);
    QObject::connect(&sidebar, &Sidebar::sectionsChanged, &timer, follow);
}

}  // namespace corvanta::desktop

#include "moc_sidebar.cpp"
