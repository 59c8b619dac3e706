/*
 * Keeps the account's lists in memory and announces a new version of one with the published
 * signal. A publish method takes the new list by value, checks the thread, stores the list, brings
 * what is derived from it (message positions, hydration lookup) into line and then emits, so a
 * directly connected handler finds everything in step. Channel lists first pass through the
 * disk-full notes, which can alter them. The rest sets up the shared instance, whose store has to
 * be installed before the first call of shared(), and the two thread pools that isIdle() checks
 * along with the database queue.
 */
#include "data/data_manager.hpp"

#include <QSet>
#include <QString>
#include <QThread>
#include <algorithm>

#include "store/local_data_service.hpp"

namespace corvanta::desktop {

DataManager::DataManager(std::shared_ptr<LocalDataService> localDataService, QObject* parent)
    : QObject(parent), localDataService_(std::move(localDataService)) {
    // The change bus is created first, so that it outlives a manager with static lifetime
    // (whose destructor removes its observers from it).
    (void)ChangeCenter::shared();
}

// Removing the observers first means no handler runs once destruction has begun (the change
// bus runs handlers under its lock), so the handlers may use the manager freely.
DataManager::~DataManager() {
    dropNotificationObservers();
}

namespace {

struct SharedDataManagerSlot {
    std::mutex lock;
    std::shared_ptr<LocalDataService> service;
    bool created = false;
};

SharedDataManagerSlot& sharedDataManagerSlot() {
    static SharedDataManagerSlot slot;
    return slot;
}

}  // namespace

// Until the manager is created a later call replaces the service of an earlier one.
bool DataManager::installSharedLocalDataService(std::shared_ptr<LocalDataService> service) {
    SharedDataManagerSlot& slot = sharedDataManagerSlot();
    std::lock_guard guard(slot.lock);
    if (slot.created) {
        return false;
    }
    slot.service = std::move(service);
    return true;
}

DataManager& DataManager::shared() {
    static DataManager manager([] {
        SharedDataManagerSlot& slot = sharedDataManagerSlot();
        std::lock_guard guard(slot.lock);
        // Set under the same lock as the service is read, so an install running at the same time
        // either supplies this service or answers false.
        slot.created = true;
        return slot.service;
    }());
    return manager;
}

namespace {

// Two, so that one long conversation never holds up the next one opened.
constexpr int kConversationReadThreads = 2;
// Calls of the core's cloud client at once; each blocks its thread for a whole exchange.
constexpr int kCloudPoolThreads = 2;

}  // namespace

std::unique_ptr<QThreadPool> DataManager::makeConversationReadPool() {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(kConversationReadThreads);
    pool->setObjectName(QStringLiteral("app.corvanta.datamanager.conversations"));
    return pool;
}

std::unique_ptr<QThreadPool> DataManager::makeCloudPool() {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(kCloudPoolThreads);
    pool->setObjectName(QStringLiteral("app.corvanta.datamanager.cloud"));
    return pool;
}

bool DataManager::isIdle() {
    // The queue is asked first because one of its blocks may hand work to a pool as it ends; the
    // counts read afterwards then include that work.
    return dbQueue_.isIdle() && cloudPool_->activeThreadCount() == 0 &&
           conversationReads_->activeThreadCount() == 0;
}

ConversationReadRoute DataManager::conversationReadRoute() const {
    assertOwnThread();
    return {.signedOut = signedOut_, .beside = readsBesideQueue(), .open = openAccount_};
}

void DataManager::assertOwnThread() const {
    // Q_ASSERT_X compiles to nothing in release builds, so there a call from a wrong thread goes
    // unnoticed.
    Q_ASSERT_X(QThread::currentThread() == thread(), "DataManager",
               "published collections change on the manager's own thread only");
}

#define CORVANTA_PUBLISH(method, field, collection) \
    void DataManager::method(decltype(field) v) {   \
        assertOwnThread();                          \
        field = std::move(v);                       \
        emit published(Collection::collection);     \
    }

// Messages, connections and channels are written out below because they have derived state to
// update before the signal.
CORVANTA_PUBLISH(publishThreads, threads_, threads)
CORVANTA_PUBLISH(publishActivities, activities_, activities)
CORVANTA_PUBLISH(publishFocusSessions, focusSessions_, focusSessions)
CORVANTA_PUBLISH(publishWorkLogs, workLogs_, workLogs)
CORVANTA_PUBLISH(publishSources, sources_, sources)
CORVANTA_PUBLISH(publishMessageGroups, messageGroups_, messageGroups)
CORVANTA_PUBLISH(publishContacts, contacts_, contacts)
CORVANTA_PUBLISH(publishContactChannels, contactChannels_, contactChannels)
CORVANTA_PUBLISH(publishContactNotes, contactNotes_, contactNotes)
CORVANTA_PUBLISH(publishActivityGroups, activityGroups_, activityGroups)
CORVANTA_PUBLISH(publishActivityHistory, activityHistory_, activityHistory)

#undef CORVANTA_PUBLISH

void DataManager::publishMessages(QList<Message> v) {
    assertOwnThread();
    messages_ = std::move(v);
    // The positions belong to the list just replaced, so a handler of the signal must not find
    // them still in force.
    messagePositions_.forget();
    emit published(Collection::messages);
}

// The new list must hold the same ids at the same places as the old one, since the positions index
// is kept.
void DataManager::publishReplacedMessages(QList<Message> v) {
    assertOwnThread();
    messages_ = std::move(v);
    emit published(Collection::messages);
}

void DataManager::publishConnections(QList<Connection> v) {
    assertOwnThread();
    connections_ = std::move(v);
    rebuildHydrationLookup();
    emit published(Collection::connections);
}

void DataManager::publishChannels(QList<Channel> v) {
    assertOwnThread();
    // Each round either erases the note, which yields the next iterator, or steps past it at the
    // end of the loop.
    for (auto note = storageFullChannels_.begin(); note != storageFullChannels_.end();) {
        const auto channel =
            std::find_if(v.begin(), v.end(), [&](const Channel& c) { return c.id == note.key(); });
        if (channel == v.end()) {
            note = storageFullChannels_.erase(note);  // the channel is gone
            continue;
        }
        const double* success = channel->state && channel->state->lastSuccessAt
                                    ? &*channel->state->lastSuccessAt
                                    : nullptr;
        const std::optional<double>& seen = note.value();
        // A note stays while the last success equals the one it recorded: noted at 100, a list
        // still saying 100 keeps it, and one saying 160, or no success, drops it. A note made
        // before any success goes with the first one.
        if (seen ? success == nullptr || *success != *seen : success != nullptr) {
            note = storageFullChannels_.erase(note);  // synced since: the note has served
            continue;
        }
        ChannelState& state = channel->state ? *channel->state : channel->state.emplace();
        // An error the row brings itself wins over the disk-full text.
        if (!state.lastError || state.lastError->isEmpty()) {
            state.lastError = channelStorageFullText();
        }
        ++note;
    }
    channels_ = std::move(v);
    rebuildHydrationLookup();
    emit published(Collection::channels);
}

QString channelStorageFullText() {
    return QStringLiteral(
        "The disk is full, so what was synced could not be saved. Free up some space; the sync "
        "will try again.");
}

void DataManager::noteChannelStorageFull(const QUuid& channelId) {
    assertOwnThread();
    const auto channel = std::find_if(channels_.cbegin(), channels_.cend(),
                                      [&](const Channel& c) { return c.id == channelId; });
    if (channel == channels_.cend()) {
        return;
    }
    // Inserting again for the same channel replaces the earlier note, so the wait for a success
    // restarts from the one published now.
    storageFullChannels_.insert(channelId,
                                channel->state ? channel->state->lastSuccessAt : std::nullopt);
    // Passes a copy of the published list back through publishChannels, which fills in the error
    // text.
    publishChannels(channels_);
}

QList<Capability> DataManager::allCapabilities() const {
    QList<Capability> out;
    QSet<QString> seen;
    for (const Source& source : sources_) {
        for (const Capability& c : source.capabilities) {
            // Slugs are compared exactly, case included; sources with a, b and then b, c give a,
            // b, c.
            if (!seen.contains(c.slug)) {
                seen.insert(c.slug);
                out.push_back(c);
            }
        }
    }
    return out;
}

QList<Connection> DataManager::withCatalogueSources(QList<Connection> connections) const {
    for (Connection& connection : connections) {
        for (const Source& source : sources_) {
            if (source.slug == connection.source.slug) {
                connection.source.capabilities = source.capabilities;
                connection.source.categories = source.categories;
                // The first published source with the slug decides; later ones with the same slug
                // are not looked at.
                break;
            }
        }
    }
    return connections;
}

void DataManager::rebuildHydrationLookup() {
    assertOwnThread();
    // The new lookup is built in full before the slot is touched, so blocks on the database queue
    // go on with the earlier one until the replacement.
    setLookup(HydrationLookup::build(channels_, connections_));
}

HydrationLookup DataManager::hydrationLookup() const {
    return lookup_.current();
}

void DataManager::setLookup(HydrationLookup lookup) {
    lookup_.replace(std::move(lookup));
}

}  // namespace corvanta::desktop

#include "moc_data_manager.cpp"
