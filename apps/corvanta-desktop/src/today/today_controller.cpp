/*
 * Keeps the state of one visit to the Today screen and makes and releases the controllers that
 * hold it. Two live queries supply activities and favourite conversations; recompute derives the
 * day's lists from the activities and pushes them to the row views, and it runs on query results,
 * clock pulses and selection changes. Deck properties are read from the deck on demand, with its
 * signals passed on. appear and disappear switch the deck's heartbeat, and TodayScreens makes sure
 * a controller being replaced has disappeared before its successor is made.
 */
#include "today/today_controller.hpp"

#include <QFile>

#include "account/app_time_pulse.hpp"
#include "data/change_names.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// Instant counts seconds as a double, so milliseconds survive as a fraction: 1500 ms becomes 1.5.
Instant instantOf(const QDateTime& at) {
    return Instant{static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0};
}

QString kindText(Activity::ActivityType type) {
    return toText(type);
}

}  // namespace

TodayController::TodayController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), tiles_(env_.tiles) {
    // Reads env_ because the `environment` parameter has already been moved from. The workspace is
    // looked up at the time of the click, and without one the click opens nothing.
    TodayActivityRows::Environment rowsEnv{.open =
                                               [this](const Activity& activity) {
                                                   if (env_.workspace) {
                                                       env_.workspace->openActivity(activity);
                                                   }
                                               },
                                           .now = [this] { return now(); }};
    // The lambdas hold their own shared pointer, so the writes live at least as long as the row
    // views that call them. Without writes both functions stay unset.
    if (const std::shared_ptr<TodayActivityWrites> writes = env_.writes) {
        rowsEnv.saveActivity = [writes](const Activity& a) { writes->saveActivity(a); };
        rowsEnv.completeActivity = [writes](const Activity& a, Instant at) {
            writes->completeActivity(a, at);
        };
    }
    dueView_ = new TodayActivityRows(rowsEnv, this);
    snoozedView_ = new TodayActivityRows(rowsEnv, this);
    // Fallbacks for an unset loader: they deliver an empty list at once, so both queries exist in
    // every case and results can be read without a null check.
    const auto noActivities = [](LiveQuery<QList<Activity>>::Deliver deliver) { deliver({}); };
    const auto noThreads = [](LiveQuery<QList<MessageThread>>::Deliver deliver) { deliver({}); };
    activities_ = new LiveQuery<QList<Activity>>(
        changes::activitiesUpdated, {}, {},
        env_.activities ? env_.activities : LiveQuery<QList<Activity>>::Loader(noActivities),
        env_.queryOptions, this);
    favorites_ = new LiveQuery<QList<MessageThread>>(
        changes::messagesUpdated, {}, {},
        env_.favoritedThreads ? env_.favoritedThreads
                              : LiveQuery<QList<MessageThread>>::Loader(noThreads),
        env_.queryOptions, this);
    // The tiles are refreshed after the query has its new result, since conflictOptions reads that
    // result when asked.
    connect(activities_, &LiveQueryBase::resultChanged, this, [this] {
        recompute();
        // The conflict choices name the activities as loaded now.
        if (tiles_ != nullptr) {
            tiles_->refreshTiles();
        }
    });
    pinnedView_ = new TodayPinnedThreads({.data = env_.threadData,
                                          .actions = env_.threadActions,
                                          .now = [this] { return now(); },
                                          .calendar = [this] { return calendar(); }},
                                         this);
    // Favourites play no part in the activity lists, so the pinned view is updated and
    // listsChanged sent without a recompute.
    connect(favorites_, &LiveQueryBase::resultChanged, this, [this] {
        pinnedView_->setThreads(favorites_->result());
        emit listsChanged();
    });
    // Has to follow the creation of the queries and the three views, because recompute uses all of
    // them without checking.
    if (env_.workspace) {
        env_.workspace->observeSelection(this, [this] { recompute(); });
    }
    if (env_.pulse != nullptr) {
        connect(env_.pulse, &AppTimePulse::nowChanged, this, &TodayController::recompute);
    }
    if (env_.deck != nullptr) {
        for (const auto signal : {&AssistDeckModel::cardsChanged, &AssistDeckModel::undoableChanged,
                                  &AssistDeckModel::handledCountChanged}) {
            connect(env_.deck, signal, this, &TodayController::deckChanged);
        }
        // Cards also decide hasTodayContent, which notifies through listsChanged, so this signal
        // is connected a second time.
        connect(env_.deck, &AssistDeckModel::cardsChanged, this, &TodayController::listsChanged);
    }
    if (tiles_ != nullptr) {
        tiles_->setConflictOptions(this);
    }
    // Fills the lists and views from whatever the queries hold now, without waiting for a first
    // change or pulse.
    recompute();
}

TodayController::~TodayController() {
    if (appeared_) {
        disappear();
    }
    if (tiles_ != nullptr) {
        // A screen made before the last one went (a section rebuilt in place) takes back only
        // its own choices, not its successor's.
        if (tiles_->conflictOptions() == this) {
            tiles_->setConflictOptions(nullptr);
        }
    }
}

Calendar TodayController::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

// Uses the pulse's time when there is one, so the lists follow the same clock that triggers them;
// otherwise the system time in UTC.
Instant TodayController::now() const {
    return instantOf(env_.pulse != nullptr ? env_.pulse->now() : QDateTime::currentDateTimeUtc());
}

const QList<Activity>& TodayController::activities() const {
    return activities_->result();
}

const QList<MessageThread>& TodayController::pinnedThreads() const {
    return favorites_->result();
}

// Rebuilds the lists and plain rows, then updates the views, and signals last so that readers of
// the properties find everything in its new state.
void TodayController::recompute() {
    lists_ = computeTodayLists(activities_->result(), now(), calendar());
    dueRows_ = activityRows(lists_.dueToday, lists_.dueDates);
    snoozedRows_ = activityRows(lists_.snoozedBack, {});
    const std::optional<QUuid> selected =
        env_.workspace ? env_.workspace->selectedActivityId() : std::nullopt;
    const Instant at = now();
    const Calendar cal = calendar();
    const Activity* source = activities_->result().constData();
    // Compares only the address of the result's shared data and never reads through the old
    // pointer. The same address means no load replaced the result. An empty list may have no data
    // at all, and null is never taken as unchanged.
    const bool unchanged = source != nullptr && source == rowsSource_;
    rowsSource_ = source;
    // `unchanged` speaks of the query's result, not of this list: the clock alone may alter which
    // activities are due, so the view checks the ids itself.
    dueView_->setActivities(lists_.dueToday, at, cal, selected, unchanged);
    snoozedView_->setActivities(lists_.snoozedBack, at, cal, selected, unchanged);
    pinnedView_->setSelectedId(env_.workspace ? env_.workspace->selectedThreadId() : std::nullopt);
    pinnedView_->refreshTimes();
    emit listsChanged();
}

bool TodayController::hasTodayContent() const {
    return !lists_.dueToday.isEmpty() || !lists_.snoozedBack.isEmpty() ||
           !favorites_->result().isEmpty() ||
           (env_.deck != nullptr && !env_.deck->cards().isEmpty());
}

// `dates` runs parallel to `list` for due rows. Snoozed rows pass it empty, so the index test
// fails for each of them and the snooze end is used instead.
QVariantList TodayController::activityRows(const QList<Activity>& list,
                                           const QList<Instant>& dates) const {
    const std::optional<QUuid> selected =
        env_.workspace ? env_.workspace->selectedActivityId() : std::nullopt;
    const DayWindow today = todayWindow(now(), calendar());
    QVariantList rows;
    rows.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Activity& activity = list[i];
        // Due rows: the reminder's day when it is an earlier one, else the due time; snoozed
        // rows: the time the snooze ends.
        QString detail;
        if (i < dates.size()) {
            if (activity.type == Activity::ActivityType::reminder) {
                // A reminder dated yesterday shows its date, while one from today's start onward
                // shows "Today" with no time.
                detail = dates[i] < today.start ? formatDate(DateText::mediumDate, dates[i])
                                                : QStringLiteral("Today");
            } else {
                detail = formatDate(DateText::shortTime, dates[i]);
            }
        } else if (activity.snoozedUntil) {
            detail = formatDate(DateText::shortTime, *activity.snoozedUntil);
        }
        // The id is written in lower case by uuidLower, the same form openActivity compares with.
        rows.append(QVariantMap{{QStringLiteral("id"), uuidLower(activity.id)},
                                {QStringLiteral("title"), activity.title},
                                {QStringLiteral("detail"), detail},
                                {QStringLiteral("kind"), kindText(activity.type)},
                                {QStringLiteral("selected"), selected == activity.id}});
    }
    return rows;
}

QVariantList TodayController::dueTodayRows() const {
    return dueRows_;
}

QVariantList TodayController::snoozedBackRows() const {
    return snoozedRows_;
}

// Built from the query's result on each read, unlike the activity rows, which recompute caches.
QVariantList TodayController::pinnedRows() const {
    const std::optional<QString> selected =
        env_.workspace ? env_.workspace->selectedThreadId() : std::nullopt;
    QVariantList rows;
    for (const MessageThread& thread : favorites_->result()) {
        rows.append(QVariantMap{{QStringLiteral("id"), thread.id},
                                {QStringLiteral("title"), thread.subject()},
                                {QStringLiteral("detail"), thread.participantNames()},
                                {QStringLiteral("selected"), selected == thread.id}});
    }
    return rows;
}

// An emptied deck keeps its section while there is something to undo or a handled count to show.
bool TodayController::showsDeckSection() const {
    return env_.deck != nullptr &&
           (!env_.deck->cards().isEmpty() || env_.deck->undoable().has_value() ||
            env_.deck->handledCount() > 0);
}

int TodayController::deckCardCount() const {
    return env_.deck != nullptr ? static_cast<int>(env_.deck->cards().size()) : 0;
}

bool TodayController::hasUndo() const {
    return env_.deck != nullptr && env_.deck->undoable().has_value();
}

// hasUndo covers both the missing deck and the empty optional, so the label is read only when both
// exist.
QString TodayController::undoLabel() const {
    return hasUndo() ? env_.deck->undoable()->label : QString();
}

// With no cards and 3 handled the card shows; with 1 card left and 3 handled it does not, though
// the section does.
bool TodayController::showsHandledCard() const {
    return env_.deck != nullptr && env_.deck->cards().isEmpty() && env_.deck->handledCount() > 0;
}

QString TodayController::handledText() const {
    return deckHandledText(env_.deck != nullptr ? env_.deck->handledCount() : 0);
}

// QFile needs the ":/" form of a resource path and QML the "qrc:/" form, so the prefix is added
// only to the returned text.
QString TodayController::askPanelSource() {
    static const QString path = QStringLiteral(":/qt/qml/Corvanta/Ask/AskPanel.qml");
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

// A card without a set of choices and one with an empty set both come back as an empty list.
QList<ConflictOption> TodayController::conflictOptions(const AssistCardItem& card) const {
    return conflictOptionsFor(card, activities_->result()).value_or(QList<ConflictOption>{});
}

void TodayController::appear() {
    appeared_ = true;
    if (env_.deck != nullptr) {
        env_.deck->setHeartbeatActive(true);
    }
    if (env_.refreshWeeklyReview) {
        env_.refreshWeeklyReview();
    }
    if (tiles_ != nullptr) {
        tiles_->reloadQuietHoursHeldCount();
    }
    // Time may have passed since the controller was made, so the lists are worked out again for
    // the moment of showing.
    recompute();
}

// Acts once per appear. After releaseToday has called it, the destructor finds appeared_ false and
// leaves the heartbeat alone.
void TodayController::disappear() {
    if (!appeared_) {
        return;
    }
    appeared_ = false;
    if (env_.deck != nullptr) {
        env_.deck->setHeartbeatActive(false);
    }
}

// Looks only in the two lists on screen; an id that has since left them opens nothing.
void TodayController::openActivity(const QString& id) {
    for (const QList<Activity>* list : {&lists_.dueToday, &lists_.snoozedBack}) {
        for (const Activity& activity : *list) {
            if (uuidLower(activity.id) == id) {
                if (env_.workspace) {
                    env_.workspace->openActivity(activity);
                }
                return;
            }
        }
    }
}

void TodayController::openThread(const QString& id) {
    for (const MessageThread& thread : favorites_->result()) {
        if (thread.id == id) {
            if (env_.workspace) {
                env_.workspace->openThread(thread);
            }
            return;
        }
    }
}

void TodayController::undo() {
    if (env_.deck != nullptr) {
        env_.deck->undo();
    }
}

TodayScreens::TodayScreens(std::function<TodayController*()> make, QObject* parent)
    : QObject(parent), make_(std::move(make)) {}

// Deletes at once instead of through the event loop. If the controller is already gone, the
// QPointer is null and the delete does nothing.
TodayScreens::~TodayScreens() {
    delete current_.data();
}

// The old controller is released first, so its disappear cannot switch off a heartbeat the new one
// starts. Returns null when there is no factory.
QObject* TodayScreens::makeToday() {
    releaseToday();
    current_ = make_ ? make_() : nullptr;
    return current_.data();
}

// A late release naming an earlier controller changes nothing; null releases whichever is current.
void TodayScreens::releaseToday(QObject* made) {
    if (current_ && (made == nullptr || made == current_.data())) {
        // It leaves the screen now, not when it is deleted: by then the next visit's controller
        // may have appeared, and its heartbeat must stay on.
        current_->disappear();
        current_->deleteLater();
        // The object exists until its deferred delete runs, so the pointer is cleared here to keep
        // a second release from reaching it.
        current_.clear();
    }
}

}  // namespace corvanta::desktop

#include "moc_today_controller.cpp"
