/*
 * Gathers the sync status from a store, a feed, a network and posted change notifications into one
 * `QObject` that views watch through a single `changed` signal. Notifications and reachability
 * changes are queued to the model's thread, then compared with the held values, so a report that
 * alters nothing emits nothing. A change in the counts, the feed or the store also runs
 * `detectSyncCompletion`, which follows busy and idle spells to decide when a sync finished or is
 * still waiting for a retry. The store and network adapters over the data manager, the outbox and
 * Qt's network information are here too.
 */
#include "mainview/sync_status_model.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/outbox_rows.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace {

// `Disconnected`, `Local` and `Site` all count as unreachable, since none of them promises a route
// to the internet.
bool syncStatusReachable(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

// Qt keeps one instance per process, null until a backend is loaded. The load is tried again on
// each call while there is none, so the result can still be null and callers must check it.
QNetworkInformation* syncStatusNetworkInformation() {
    if (QNetworkInformation::instance() == nullptr) {
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    return QNetworkInformation::instance();
}

// The value under `key` when it is an integer.
std::optional<qint64> syncStatusInteger(const QVariantMap& info, const QString& key) {
    const auto it = info.constFind(key);
    if (it == info.constEnd()) {
        return std::nullopt;
    }
    // The stored type is checked because `toLongLong` would also convert a string "5" or a double
    // 2.7. Such a value reads as absent, so the caller keeps its count and does not mark it as
    // heard.
    switch (it->typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return it->toLongLong();
        default:
            return std::nullopt;
    }
}

}  // namespace

QList<Connection> SyncStatusStoreOver::connections() {
    return data_.connections(std::nullopt, {});
}

QFuture<std::optional<SyncStatusCounts>> SyncStatusStoreOver::loadCounts() {
    const double now = clock_ ? clock_().secondsSince1970
                              : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The conversion runs on whichever thread finishes the query, or at once if it has already
    // finished. It only copies three numbers and touches no member, so the thread does not matter.
    return outbox_.queryActionQueueCounts(now).then(
        QtFuture::Launch::Sync,
        [](const OutboxRows::ActionQueueCounts& queue) -> std::optional<SyncStatusCounts> {
            return SyncStatusCounts{.pending = queue.pending,
                                    .providerSyncSources = queue.providerSyncSources,
                                    .failed = queue.failed};
        });
}

QList<AppHealthIssue> SyncStatusStoreOver::channelFailures() {
    return channelSyncFailures(data_.connections(), data_.channels());
}

// Folds both instants of every channel into one maximum. With one channel synced at 50 and
// successful at 80, and another synced at 70, the result is 80; it is empty when no channel has
// either instant.
std::optional<Instant> SyncStatusStoreOver::newestChannelSync() {
    std::optional<Instant> newest;
    const auto take = [&newest](std::optional<double> at) {
        if (at && (!newest || *at > newest->secondsSince1970)) {
            newest = Instant{*at};
        }
    };
    for (const Channel& channel : data_.channels()) {
        take(channel.lastSyncAt ? std::optional(channel.lastSyncAt->secondsSince1970)
                                : std::nullopt);
        take(channel.state ? channel.state->lastSuccessAt : std::nullopt);
    }
    return newest;
}

void SyncStatusStoreOver::observeStore(QObject* context, std::function<void()> changed) {
    QObject::connect(&data_, &DataManager::published, context,
                     [changed = std::move(changed)](DataManager::Collection collection) {
                         // Both collections matter because `channelFailures` is computed from the
                         // two together; other collections change nothing read here.
                         if (collection == DataManager::Collection::channels ||
                             collection == DataManager::Collection::connections) {
                             changed();
                         }
                     });
}

bool systemNetworkReachable() {
    const QNetworkInformation* info = syncStatusNetworkInformation();
    return info == nullptr || syncStatusReachable(info->reachability());
}

// Reports changes only, never the present state, so a caller has to ask `systemNetworkReachable`
// for its starting value.
void observeSystemNetwork(QObject* context, std::function<void(bool)> changed) {
    QNetworkInformation* info = syncStatusNetworkInformation();
    if (info == nullptr) {
        return;
    }
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context,
                     [changed = std::move(changed)](QNetworkInformation::Reachability r) {
                         changed(syncStatusReachable(r));
                     });
}

namespace {

class SystemSyncStatusNetwork final : public SyncStatusNetwork {
  public:
    bool reachable() override { return systemNetworkReachable(); }
    void observeNetwork(QObject* context, std::function<void(bool)> changed) override {
        observeSystemNetwork(context, std::move(changed));
    }
};

}  // namespace

// The static is built on first use and lives until the program exits, so models can keep a plain
// pointer to it. It holds no state of its own, so all models can share it.
SyncStatusNetwork& systemSyncStatusNetwork() {
    static SystemSyncStatusNetwork network;
    return network;
}

SyncStatusModel::SyncStatusModel(SyncStatusSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    ChangeCenter& centre = sources_.changes ? *sources_.changes : ChangeCenter::shared();
    // Observers run on the posting thread under the centre's lock: hand off to this thread.
    QPointer<SyncStatusModel> self(this);
    // Only queues the load: `connections_` stays empty until the event loop runs.
    reloadConnections();
    tokens_.push_back(observeQueued(centre, changes::connectionsUpdated, this,
                                    [this](const ChangeNotification&) { reloadConnections(); }));
    tokens_.push_back(observeQueued(
        centre, changes::actionQueueChanged, this,
        [this](const ChangeNotification& note) { applyActionQueueChange(note.userInfo); }));
    // Comes after the subscriptions above, so a count posted while the read is under way is heard
    // and takes precedence over it.
    loadInitialCounts();
    refreshSources();
    const auto refresh = [self] {
        if (self) {
            self->refreshSources();
        }
    };
    if (sources_.feed != nullptr) {
        sources_.feed->observeSources(this, refresh);
    }
    if (sources_.store != nullptr) {
        sources_.store->observeStore(this, refresh);
    }
    // The system's network information unless the sources bring their own.
    if (sources_.network == nullptr) {
        sources_.network = &systemSyncStatusNetwork();
    }
    // Subscribed before the first verdict is asked for below, so no change falls between the two.
    // The verdict is queued and therefore applied on a later turn, whichever thread reports it.
    sources_.network->observeNetwork(this, [self](bool reachable) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, reachable] {
                if (self) {
                    self->applyReachability(reachable);
                }
            },
            Qt::QueuedConnection);
    });
    // The first verdict: a start while offline shows offline; a start online nudges nothing.
    applyReachability(sources_.network->reachable());
}

SyncStatusModel::~SyncStatusModel() {
    // Must pick the same centre as the constructor, because tokens mean something only to the
    // centre that issued them. That centre therefore has to be alive still.
    ChangeCenter& centre = sources_.changes ? *sources_.changes : ChangeCenter::shared();
    for (const ChangeCenter::Token token : tokens_) {
        centre.remove(token);
    }
}

std::optional<Connection> SyncStatusModel::connectionsNeedingReconnection() const {
    for (const Connection& connection : connections_) {
        if (connection.status == QStringLiteral("needs_reconnection") ||
            connection.status == QStringLiteral("error")) {
            return connection;
        }
    }
    return std::nullopt;
}

void SyncStatusModel::reloadConnections() {
    QPointer<SyncStatusModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->sources_.store == nullptr) {
                return;
            }
            // The store is read when the queued call runs, not when the reload was requested, so
            // several requests in a row all see the latest list and only a differing one emits.
            QList<Connection> loaded = self->sources_.store->connections();
            if (loaded != self->connections_) {
                self->connections_ = std::move(loaded);
                emit self->changed();
            }
        },
        Qt::QueuedConnection);
}

void SyncStatusModel::applyActionQueueChange(const QVariantMap& userInfo) {
    bool any = false;
    const auto take = [&](const QString& key, qint64& into, bool& heard) {
        const std::optional<qint64> value = syncStatusInteger(userInfo, key);
        if (!value) {
            return;
        }
        // Set even when the value is unchanged. If a notification says 0 while the model holds 0,
        // a start-up read that answers 4 afterwards is older and must not replace it.
        heard = true;
        if (*value != into) {
            into = *value;
            any = true;
        }
    };
    take(changes::pendingCountKey, pendingActionCount_, countsHeard_[0]);
    take(changes::providerSyncCountKey, providerSyncSourceCount_, countsHeard_[1]);
    take(changes::failedCountKey, failedUserActionCount_, countsHeard_[2]);
    if (any) {
        emit changed();
        detectSyncCompletion();
    }
}

// The flag starts as true, so a first verdict of true returns early. For the verdicts true, false,
// false, true, `changed` is emitted twice and the nudge is sent once, at the last.
void SyncStatusModel::applyReachability(bool reachable) {
    const bool previous = isNetworkAvailable_;
    if (previous == reachable) {
        return;
    }
    isNetworkAvailable_ = reachable;
    emit changed();
    if (reachable && !previous) {
        if (sources_.log) {
            sources_.log(
                QStringLiteral("[SyncStatusModel] network returned \u2014 nudging sync reconnect"));
        }
        if (sources_.feed != nullptr) {
            sources_.feed->nudgeReconnect(QString::fromLatin1(kNetworkReturnReason));
        }
    }
}

void SyncStatusModel::loadInitialCounts() {
    SyncStatusStore* const store = sources_.store;
    if (store == nullptr) {
        return;
    }
    // Read on the database queue and answered here (dropped once the model is gone); a count
    // a notification set meanwhile is newer than the read and stays.
    thenOn(this, store->loadCounts(), [this](const std::optional<SyncStatusCounts>& loaded) {
        if (!loaded) {
            return;
        }
        const SyncStatusCounts& counts = *loaded;
        bool differs = false;
        const auto take = [&differs](qint64 value, qint64& into, bool heard) {
            if (!heard && value != into) {
                into = value;
                differs = true;
            }
        };
        // Each count has its own flag: a notification that carried only the pending count still
        // lets the other two be filled from the read.
        take(counts.pending, pendingActionCount_, countsHeard_[0]);
        take(counts.providerSyncSources, providerSyncSourceCount_, countsHeard_[1]);
        take(counts.failed, failedUserActionCount_, countsHeard_[2]);
        if (differs) {
            emit changed();
            detectSyncCompletion();
        }
    });
}

// Re-reads every source on any change and emits at most once, after all values are in place, so
// listeners and `detectSyncCompletion` see the activities, failures and newest sync of the same
// pass.
void SyncStatusModel::refreshSources() {
    bool any = false;
    const auto mirror = [&any](auto& into, auto value) {
        if (!(value == into)) {
            into = std::move(value);
            any = true;
        }
    };
    if (SyncStatusFeed* const feed = sources_.feed) {
        mirror(syncStatus_, feed->syncStatus());
        QList<SyncActivity> activities = feed->syncActivities();
        // Sorted before the comparison, so the same activities handed over in another order do not
        // count as a change. Stability keeps the feed's order for equal start times.
        std::stable_sort(activities.begin(), activities.end(),
                         [](const SyncActivity& a, const SyncActivity& b) {
                             return a.startedAt.secondsSince1970 < b.startedAt.secondsSince1970;
                         });
        mirror(activeSyncActivities_, std::move(activities));
        mirror(activeDownloadProgress_, feed->downloadProgress());
        mirror(needsReauthentication_, feed->needsReauthentication());
        mirror(deviceRegistrationBlockMessage_, feed->deviceRegistrationBlockMessage());
        mirror(backgroundActivities_, feed->backgroundActivities());
        // Events compare by id alone; a new report is a new id.
        mirror(latestChannelError_, feed->latestChannelError());
    }
    if (sources_.store != nullptr) {
        mirror(channelFailures_, sources_.store->channelFailures());
        mirror(newestChannelSync_, sources_.store->newestChannelSync());
    }
    if (any) {
        emit changed();
        detectSyncCompletion();
    }
}

// Failed actions, background activities and model downloads do not make the model busy, so their
// ending never stamps a completed sync.
bool SyncStatusModel::busy() const {
    return !activeSyncActivities_.isEmpty() ||
           syncStatus_.kind == SyncServiceStatus::Kind::syncing ||
           syncStatus_.kind == SyncServiceStatus::Kind::uploading || pendingActionCount_ > 0 ||
           providerSyncSourceCount_ > 0;
}

namespace {

// The core stamps a channel's sync in whole seconds, and the queue's count may reach this
// thread a moment after the pass began: a sync this close before a spell began is of it.
constexpr double kChannelSyncSlackSeconds = 2.0;

// Whether a channel synced at `synced` in the spell that began at `began`.
bool syncedInSpell(const std::optional<Instant>& synced, const std::optional<Instant>& began) {
    // With a spell begun at 100.0, a sync at 98.0 belongs to it and one at 97.9 does not. If
    // either instant is missing the answer is no.
    return synced && began &&
           synced->secondsSince1970 >= began->secondsSince1970 - kChannelSyncSlackSeconds;
}

}  // namespace

// Compares the present state with `wasBusy_` from the previous call, so it has to run after every
// change to the counts, activities, failures or newest sync.
void SyncStatusModel::detectSyncCompletion() {
    const bool now = busy();
    if (providerSyncSourceCount_ > 0) {
        // The spell's start is the first provider source counted, not the first moment of being
        // busy. If the count drops to 0 and rises again while something else keeps the model busy,
        // the original start stays. `this->` is needed because the local `now` hides the method.
        if (spellProviderSources_ == 0) {
            spellBeganAt_ = this->now();
        }
        // Counts of 2, 5 and 1 within a spell leave 5, since the count falls as sources finish.
        spellProviderSources_ = std::max(spellProviderSources_, providerSyncSourceCount_);
    }
    bool stamp = false;
    if (channelSyncsAwaitingRetry_ > 0 &&
        (!channelFailures_.isEmpty() || syncedInSpell(newestChannelSync_, retryingSince_))) {
        // A channel's sync succeeded, possibly published after the queue went idle, or the
        // sync was given up and its failure is recorded: the wait is over either way.
        stamp = !now && channelFailures_.isEmpty();
        // Cleared while busy as well; only the stamp requires being idle with no failure recorded.
        channelSyncsAwaitingRetry_ = 0;
        emit changed();
    }
    if (wasBusy_ && !now) {
        // Say 3 sources were counted from 100 and the newest channel sync is 60 when the model
        // goes idle: nothing is stamped and 3 are awaiting retry. A channel sync at 130 published
        // later ends the wait and stamps the time; a recorded failure ends it without a stamp.
        if (spellProviderSources_ > 0 && channelFailures_.isEmpty() &&
            !syncedInSpell(newestChannelSync_, spellBeganAt_)) {
            channelSyncsAwaitingRetry_ = spellProviderSources_;
            // Kept apart from `spellBeganAt_`, which the next spell overwrites while this wait may
            // still be open.
            retryingSince_ = spellBeganAt_;
            emit changed();
        } else if (channelFailures_.isEmpty()) {
            stamp = true;
        }
    }
    // Has to follow the block above, which still needs the finished spell's count.
    if (!now) {
        spellProviderSources_ = 0;
    }
    if (stamp) {
        lastSyncCompletedAt_ = this->now();
        emit changed();
    }
    wasBusy_ = now;
}

Instant SyncStatusModel::now() const {
    if (sources_.now) {
        return sources_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace corvanta::desktop

#include "moc_sync_status_model.cpp"
