// The data manager's change observers and the reloads they start that are not the collection
// refreshes of data_manager_reloads.cpp: the full message reload and the reloads of contacts,
// channels, connections, message groups, focus sessions, work logs, activity history, contact
// links and contact notes.

#include <QMetaObject>
#include <QThread>
#include <mutex>
#include <utility>

#include "data/change_names.hpp"
#include "data/collection_order.hpp"
#include "data/data_manager.hpp"
#include "data/data_manager_limits.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

const QString kActionQueueActionCompleted = QStringLiteral("ActionQueueActionCompleted");

// The text under `key`, when the value is text.
std::optional<QString> textValue(const QVariantMap& info, const QString& key) {
    const QVariant v = info.value(key);
    if (v.metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    return v.toString();
}

}  // namespace

void DataManager::runOnOwnThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void DataManager::dropNotificationObservers() {
    observingChanges_->store(false);
    if (notificationObservers_.isEmpty()) {
        return;
    }
    ChangeCenter& center = ChangeCenter::shared();
    for (const ChangeCenter::Token token : std::as_const(notificationObservers_)) {
        center.remove(token);
    }
    notificationObservers_.clear();
}

void DataManager::removeNotificationObservers() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { removeNotificationObservers(); }, Qt::QueuedConnection);
        return;
    }
    dropNotificationObservers();
}

void DataManager::registerNotificationObservers() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { registerNotificationObservers(); }, Qt::QueuedConnection);
        return;
    }
    dropNotificationObservers();

    // Handlers run on the posting thread under the bus's lock: they only read the user info,
    // invalidate a cache and hand the work on (a queued call, a queue block). The destructor
    // removes them before anything else, so `this` is valid whenever one runs.
    ChangeCenter& center = ChangeCenter::shared();
    const auto observe = [&](const QString& name, ChangeCenter::Observer observer) {
        notificationObservers_.push_back(center.observe(name, std::move(observer)));
    };
    // Rows 3 to 5: the cache is emptied whatever the origin; only a change the user did not
    // make reloads (the user's own writes already changed the published list).
    const auto cachedReload = [this](auto& cache, void (DataManager::*reload)()) {
        return [this, &cache, reload](const ChangeNotification& n) {
            cache.invalidate();
            if (isUserOriginated(n)) {
                return;
            }
            runOnOwnThread([this, reload] { (this->*reload)(); });
        };
    };
    const auto plainReload = [this](void (DataManager::*reload)()) {
        return [this, reload](const ChangeNotification&) { (this->*reload)(); };
    };

    observe(changes::messagesUpdated, [this](const ChangeNotification& n) {
        if (isUserOriginated(n)) {
            return;
        }
        observeInboxChange(true, uuidSet(n, changes::touchedIdsKey));
    });
    observe(changes::threadsUpdated, [this](const ChangeNotification& n) {
        observeInboxChange(false, uuidSet(n, changes::touchedIdsKey));
    });
    observe(changes::activitiesUpdated,
            cachedReload(activityQueryCache_, &DataManager::reloadActivities));
    observe(changes::activityGroupsUpdated,
            cachedReload(activityGroupQueryCache_, &DataManager::reloadActivityGroups));
    observe(changes::contactsUpdated,
            cachedReload(contactQueryCache_, &DataManager::reloadContacts));
    observe(changes::channelsUpdated, plainReload(&DataManager::reloadChannels));
    observe(changes::connectionsUpdated, plainReload(&DataManager::reloadConnections));
    observe(changes::messageGroupsUpdated, [this](const ChangeNotification& n) {
        if (!isUserOriginated(n)) {
            reloadMessageGroups();
        }
    });
    observe(changes::focusSessionsUpdated, plainReload(&DataManager::reloadFocusSessions));
    observe(changes::workLogsUpdated, plainReload(&DataManager::reloadWorkLogs));
    observe(changes::activityHistoryUpdated, plainReload(&DataManager::reloadActivityHistory));
    observe(changes::contactChannelsUpdated, plainReload(&DataManager::reloadContactChannels));
    observe(changes::contactNotesUpdated, plainReload(&DataManager::reloadContactNotes));
    observe(kActionQueueActionCompleted,
            [this](const ChangeNotification& n) { handleActionQueueActionCompleted(n); });
    observingChanges_->store(true);
}

void DataManager::observeInboxChange(bool messages, const std::optional<QSet<QUuid>>& ids) {
    {
        const std::lock_guard lock(observedInboxMutex_);
        ObservedInboxChanges& observed = observedInbox_;
        if (!ids || ids->isEmpty()) {
            (messages ? observed.allMessages : observed.allThreads) = true;
        } else {
            (messages ? observed.messageIds : observed.threadIds).unite(*ids);
        }
        if (std::exchange(observed.queued, true)) {
            return;
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { readObservedInboxChanges(); }, Qt::QueuedConnection);
}

void DataManager::readObservedInboxChanges() {
    ObservedInboxChanges observed;
    {
        const std::lock_guard lock(observedInboxMutex_);
        observed = std::exchange(observedInbox_, {});
    }
    if (observed.allMessages) {
        reloadMessages(std::nullopt);
    }
    // The touched messages' read brings the threads of their conversations, and the named
    // threads it does not bring with them.
    if (!observed.messageIds.isEmpty()) {
        reloadTouchedMessages(observed.messageIds,
                              observed.allThreads ? QSet<QUuid>{} : observed.threadIds);
    } else if (!observed.allThreads && !observed.threadIds.isEmpty()) {
        reloadThreads(observed.threadIds);
    }
    if (observed.allThreads) {
        reloadThreads(std::nullopt);
    }
}

bool DataManager::readsAsTouchedMessages(const ChangeNotification& notification) {
    // As the messages' observer above sorts them: these go to reloadTouchedMessages.
    if (notification.name != changes::messagesUpdated || isUserOriginated(notification)) {
        return false;
    }
    const std::optional<QSet<QUuid>> ids = uuidSet(notification, changes::touchedIdsKey);
    return ids && !ids->isEmpty();
}

void DataManager::handleActionQueueActionCompleted(const ChangeNotification& notification) {
    const QVariantMap& info = notification.userInfo;
    if (info.isEmpty()) {
        return;
    }
    const QString actionType = textValue(info, QStringLiteral("actionType")).value_or(QString());
    if (actionType != QLatin1String("create_contact") &&
        actionType != QLatin1String("update_contact")) {
        return;
    }
    const auto entityText = textValue(info, QStringLiteral("entityId"));
    const auto channelText = textValue(info, QStringLiteral("channelId"));
    const auto contactId = entityText ? parseUuid(*entityText) : std::nullopt;
    const auto channelId = channelText ? parseUuid(*channelText) : std::nullopt;
    if (!contactId || !channelId) {
        return;
    }
    const auto etag = textValue(info, QStringLiteral("etag"));
    QMetaObject::invokeMethod(
        this,
        [this, contact = *contactId, channel = *channelId, etag] {
            if (writeBack_ != nullptr) {
                writeBack_->applyWriteBackResult(contact, channel, etag);
            }
        },
        Qt::QueuedConnection);
}

// One block on the queue reads the list; one queued call publishes it. Both are plain
// hand-offs, so the publications of one collection keep the order of their reads. Blocks run
// before the manager's state goes (the queue drains first), and a call queued to a manager
// that is gone is dropped with it.
template <class T, class Read, class Publish>
void DataManager::reloadOnQueue(Read read, Publish publish) {
    dbQueue_.run([this, read = std::move(read), publish = std::move(publish)]() mutable {
        QList<T> list = read(localDataService_.get());
        QMetaObject::invokeMethod(
            this,
            [publish = std::move(publish), list = std::move(list)]() mutable {
                publish(std::move(list));
            },
            Qt::QueuedConnection);
    });
}

void DataManager::reloadMessages(const std::optional<QSet<QUuid>>& touchedIds) {
    if (touchedIds && !touchedIds->isEmpty()) {
        reloadTouchedMessages(*touchedIds);
        return;
    }
    dbQueue_.run([this] {
        const HydrationLookup lookup = hydrationLookup();
        QList<Message> messages;
        QList<Thread> threads;
        if (LocalDataService* service = localDataService_.get()) {
            messages = service->fetchRecentMessages(kResidentMessageDays);
            ThreadsQueryScope scope;
            scope.limit = kResidentInboxThreadLimit;
            threads = service->fetchInboxThreads(scope);
        }
        for (Message& m : messages) {
            m = lookup.hydrate(std::move(m));
            m.data.reset();
        }
        for (Thread& t : threads) {
            t = lookup.hydrate(std::move(t));
        }
        QMetaObject::invokeMethod(
            this,
            [this, messages = std::move(messages), threads = std::move(threads)]() mutable {
                publishMessages(std::move(messages));
                publishThreads(std::move(threads));
            },
            Qt::QueuedConnection);
    });
}

void DataManager::reloadContacts() {
    reloadOnQueue<Contact>(
        [this](LocalDataService* service) -> QList<Contact> {
            return readThrough(contactQueryCache_, service != nullptr && service->isConnected(),
                               [service] { return service->fetchAll<Contact>(); });
        },
        [this](QList<Contact> contacts) {
            sortInContactOrder(contacts);
            publishContacts(std::move(contacts));
        });
}

void DataManager::reloadChannels() {
    // Publishing channels rebuilds the hydration lookup, also when the list did not change.
    reloadOnQueue<Channel>(
        [](LocalDataService* service) {
            return service ? service->listChannels() : QList<Channel>{};
        },
        [this](QList<Channel> channels) { publishChannels(std::move(channels)); });
}

void DataManager::reloadConnections() {
    // The catalogue sources are attached here, with the sources published now.
    reloadOnQueue<Connection>(
        [](LocalDataService* service) {
            return service ? service->listConnections() : QList<Connection>{};
        },
        [this](QList<Connection> connections) {
            publishConnections(withCatalogueSources(std::move(connections)));
        });
}

void DataManager::reloadMessageGroups() {
    reloadOnQueue<MessageGroup>(
        [](LocalDataService* service) {
            return service ? service->listMessageGroups() : QList<MessageGroup>{};
        },
        [this](QList<MessageGroup> groups) { publishMessageGroups(std::move(groups)); });
}

namespace {

// The whole-table read of `T`; empty without a service.
template <class T>
QList<T> readAll(LocalDataService* service) {
    return service ? service->fetchAll<T>() : QList<T>{};
}

}  // namespace

void DataManager::reloadFocusSessions() {
    reloadOnQueue<FocusSession>(&readAll<FocusSession>, [this](QList<FocusSession> v) {
        publishFocusSessions(std::move(v));
    });
}

void DataManager::reloadWorkLogs() {
    reloadOnQueue<WorkLog>(&readAll<WorkLog>,
                           [this](QList<WorkLog> v) { publishWorkLogs(std::move(v)); });
}

void DataManager::reloadActivityHistory() {
    reloadOnQueue<ActivityHistory>(&readAll<ActivityHistory>, [this](QList<ActivityHistory> v) {
        publishActivityHistory(std::move(v));
    });
}

void DataManager::reloadContactChannels() {
    reloadOnQueue<ContactChannel>(&readAll<ContactChannel>, [this](QList<ContactChannel> v) {
        publishContactChannels(std::move(v));
    });
}

void DataManager::reloadContactNotes() {
    reloadOnQueue<ContactNote>(&readAll<ContactNote>,
                               [this](QList<ContactNote> v) { publishContactNotes(std::move(v)); });
}

}  // namespace corvanta::desktop
