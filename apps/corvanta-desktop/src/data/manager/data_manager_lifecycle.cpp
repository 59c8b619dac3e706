// The account lifecycle of the data manager: opening the account database, the full load,
// the account services, sign-out, the forced wipe of an account's files, clearing the
// in-memory state, the reset of all local data and the reset of one connection.
//
// Every operation starts on the manager's thread and comes back to it between its database
// blocks; the local data service is used only inside blocks on the database queue.

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPromise>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QDateTime>
#include "corvanta/replicated_state.hpp"
#include "data/change_names.hpp"
#include "data/channel_rows.hpp"
#include "data/collection_order.hpp"

#include "data/data_manager.hpp"
#include "data/data_manager_limits.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using corvanta_core::StorageHandle;

// Rows marked deleted longer ago than this are purged at every open.
constexpr double kStaleDeletedSeconds = 2'592'000.0;

void log(const QString& text) {
    storeLog(QStringLiteral("[DataManager] ") + text);
}

double nowSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// Calls `next` on `context`'s thread once `future` has finished: at once when it already has
// (an empty future has), else from the event loop. Nothing is called once `context` is gone.
template <class T, class Next>
void whenFinished(QObject* context, QFuture<T> future, Next next) {
    if (future.isFinished()) {
        next(future);
        return;
    }
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, next = std::move(next)]() mutable {
                         watcher->deleteLater();
                         next(watcher->future());
                     });
    watcher->setFuture(future);
}

using AsyncStep = std::function<QFuture<void>()>;

// Runs the steps one after another, each started when the previous one's future has finished
// (empty steps skipped), then `done`.
void runInOrder(QObject* context, QList<AsyncStep> steps, std::function<void()> done) {
    while (!steps.isEmpty() && !steps.front()) {
        steps.pop_front();
    }
    if (steps.isEmpty()) {
        done();
        return;
    }
    const AsyncStep step = steps.takeFirst();
    whenFinished(context, step(),
                 [context, steps = std::move(steps), done = std::move(done)](const QFuture<void>&) {
                     runInOrder(context, steps, done);
                 });
}

// The block that opens an account database: connect, the schema line, and on success the purge
// of old deleted rows and the move of the legacy drafts. Returns the open, its handle not held.
AccountFence openOnQueue(LocalDataService* service, const std::optional<QUuid>& userId,
                         AccountServices* services) {
    if (service == nullptr) {
        return {};
    }
    service->connect(userId);
    service->migrate();
    if (service->isConnected()) {
        service->purgeStaleDeletedRecords(Instant{nowSeconds() - kStaleDeletedSeconds});
        if (services != nullptr) {
            services->migrateLegacyDrafts();
        }
    }
    return AccountFence::capture(service);
}

// Whether the database of `userId` is still held by someone after the service let go of it.
// `held` is the service's handle taken before it disconnected.
bool stillHeld(const std::weak_ptr<StorageHandle>& held) {
    return !held.expired();
}

// Removes the database file and its "-wal" and "-shm" companions, those that exist, logging
// each failure with `failurePrefix`; true when none of the three is left.
bool removeAccountFiles(const QString& path, const QString& failurePrefix) {
    const QStringList files{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
    const auto present = [](const QString& file) {
        const QFileInfo info(file);
        return info.exists() || info.isSymLink();
    };
    for (const QString& file : files) {
        if (!present(file)) {
            continue;
        }
        QFile f(file);
        if (!f.remove()) {
            log(failurePrefix + QFileInfo(file).fileName() + QStringLiteral(": ") +
                f.errorString());
        }
    }
    return std::none_of(files.begin(), files.end(), present);
}

QString databasePathOf(const LocalDataService* service, const QUuid& userId) {
    return service ? service->databasePath(userId)
                   : CorvantaCoreBootstrap::databasePath(CorvantaCoreBootstrap::dataDirectory(),
                                                         userId);
}

}  // namespace

void DataManager::attachAccountServices(const AccountLifecycleServices& services) {
    assertOwnThread();
    services_ = &services.services;
    accountState_ = &services.state;
    writeBack_ = &services.writeBack;
}

void DataManager::detachAccountServices() {
    assertOwnThread();
    services_ = nullptr;
    accountState_ = nullptr;
    writeBack_ = nullptr;
}

bool DataManager::isDatabaseOpen() const {
    return localDataService_ && localDataService_->isConnected();
}

// ---- opening and loading

QFuture<void> DataManager::startup() {
    assertOwnThread();
    const std::optional<QUuid> userId =
        services_ != nullptr ? services_->storedUserId() : std::nullopt;
    return openAndStart(userId);
}

void DataManager::resetAccountBoundState() {
    if (accountState_ == nullptr) {
        return;
    }
    accountState_->resetAssistDeck();
    accountState_->resetWeeklyReview();
    accountState_->resetCommitmentScan();
    accountState_->resetSavedViews();
    accountState_->resetMessageUndo();
}

QFuture<void> DataManager::connectDatabase(const QUuid& userId) {
    assertOwnThread();
    resetAccountBoundState();
    return openAndStart(userId);
}

QFuture<void> DataManager::openAndStart(const std::optional<QUuid>& userId) {
    auto promise = startedPromise<void>();
    auto loaded = startedPromise<void>();
    accountLoaded_ = loaded->future();
    accountStarted_ = promise->future();
    // Until it is reported, reads go in turn on the queue, after it.
    ++opening_;
    // A writer of the session signed out last (a sync engine, the search upkeep) may still hold
    // the closed database: the file is opened again only once it has let go.
    whenFinished(this, signOutHoldersStopped_,
                 [this, loaded, promise, userId](const QFuture<void>&) {
                     openNowAndStart(userId, loaded, promise);
                 });
    return promise->future();
}

void DataManager::openNowAndStart(const std::optional<QUuid>& userId,
                                  const std::shared_ptr<QPromise<void>>& loaded,
                                  const std::shared_ptr<QPromise<void>>& promise) {
    LocalDataService* service = localDataService_.get();
    // From here reads queue after the open; before, the closed account's holders were still
    // stopping and a read had nothing to answer from.
    signedOut_ = false;
    dbQueue_.run(
        this,
        [service, userId, services = services_] { return openOnQueue(service, userId, services); },
        [this, loaded, promise](const QFuture<AccountFence>& opened) {
            --opening_;
            openAccount_ = opened.result();
            if (!isDatabaseOpen()) {
                loaded->finish();
                promise->finish();
                return;
            }
            if (services_ != nullptr) {
                services_->startMcpServer();
            }
            whenFinished(this, load(), [this, loaded, promise](const QFuture<void>&) {
                registerNotificationObservers();
                // What the screens show is in place; the tidying below queues behind the reads
                // they have asked for meanwhile.
                loaded->finish();
                AsyncStep cleanUp;
                if (services_ != nullptr) {
                    cleanUp = [services = services_] {
                        return services->cleanUpOldFailedActions();
                    };
                }
                runInOrder(this, {cleanUp}, [this, promise] {
                    startAccountServices();
                    promise->finish();
                });
            });
        });
}

namespace {

// What the first block of the full load reads.
struct LoadedLists {
    QList<Message> messages;
    QList<Thread> threads;
    QList<Activity> activities;
    QList<ActivityGroup> activityGroups;
    QList<Source> sources;
    QList<Connection> connections;
    QList<Channel> channels;
    QList<Contact> contacts;
    QList<FocusSession> focusSessions;
    QList<WorkLog> workLogs;
};

}  // namespace

QFuture<void> DataManager::load() {
    assertOwnThread();
    auto promise = startedPromise<void>();
    LocalDataService* service = localDataService_.get();
    // The caches keep the lists read only when no change emptied them after this point: a
    // list read before a change is never cached after it.
    const quint64 activityGeneration = activityQueryCache_.snapshot().generation;
    const quint64 groupGeneration = activityGroupQueryCache_.snapshot().generation;
    const quint64 contactGeneration = contactQueryCache_.snapshot().generation;
    dbQueue_.run(
        this,
        [this, service, activityGeneration, groupGeneration, contactGeneration] {
            LoadedLists l;
            if (service == nullptr) {
                return l;
            }
            l.messages = service->fetchRecentMessages(kResidentMessageDays);
            ThreadsQueryScope scope;
            scope.limit = kResidentInboxThreadLimit;
            l.threads = service->fetchInboxThreads(scope);
            auto activities = service->tryFetchAllActivities();
            if (activities) {
                l.activities = std::move(*activities);
            }
            l.activityGroups = service->fetchAll<ActivityGroup>();
            l.sources = service->listSources();
            l.connections = service->listConnections();
            l.channels = service->listChannels();
            l.contacts = service->fetchAll<Contact>();
            l.focusSessions = service->fetchAll<FocusSession>();
            l.workLogs = service->fetchAll<WorkLog>();
            if (activities) {  // a failed read is not cached as an empty listing
                activityQueryCache_.storeIfCurrent(l.activities, activityGeneration);
            }
            activityGroupQueryCache_.storeIfCurrent(l.activityGroups, groupGeneration);
            contactQueryCache_.storeIfCurrent(l.contacts, contactGeneration);
            return l;
        },
        [this, service, promise](const QFuture<LoadedLists>& read) {
            // Taken, not copied: a copy would share the lists with the future, and hydrating
            // them in place would then copy every row.
            QFuture<LoadedLists> owned = read;
            LoadedLists l = owned.takeResult();
            publishSources(std::move(l.sources));
            // Each of these two rebuilds the hydration lookup.
            publishChannels(std::move(l.channels));
            publishConnections(withCatalogueSources(std::move(l.connections)));
            const HydrationLookup lookup = hydrationLookup();
            for (Message& m : l.messages) {
                m = lookup.hydrate(std::move(m));
                m.data.reset();
            }
            publishMessages(std::move(l.messages));
            for (Thread& t : l.threads) {
                t = lookup.hydrate(std::move(t));
            }
            publishThreads(std::move(l.threads));
            for (Activity& a : l.activities) {
                a = lookup.hydrate(std::move(a));
            }
            publishActivities(std::move(l.activities));
            publishActivityGroups(std::move(l.activityGroups));
            repairActivityGroupSortOrders();
            sortInContactOrder(l.contacts);
            publishContacts(std::move(l.contacts));
            publishFocusSessions(std::move(l.focusSessions));
            publishWorkLogs(std::move(l.workLogs));

            dbQueue_.run(
                this,
                [service] {
                    return service ? service->listMessageGroups() : QList<MessageGroup>{};
                },
                [this, promise](const QFuture<QList<MessageGroup>>& groups) {
                    publishMessageGroups(groups.result());
                    removeAutoGroupedActivityGroups();
                    changes::postAllCollectionsChanged(ChangeCenter::shared());
                    promise->finish();
                });
        });
    return promise->future();
}

// ---- account services

void DataManager::startAccountServices() {
    assertOwnThread();
    if (!isDatabaseOpen() || services_ == nullptr) {
        return;
    }
    if (auto storage = openAccount_.handle().lock()) {
        services_->attachSearch(std::move(storage));
    }
    services_->startMeetingReminders(*this);
    services_->startMatchScan();
    services_->setDesktopIndexDataManager(this);
    if (services_->desktopIndexingEnabled()) {
        services_->desktopIndexStartObserving();
        services_->desktopIndexScheduleReindex();
    }
    services_->startHealthMonitor();
}

void DataManager::stopServicesForSignOut() {
    if (services_ != nullptr) {
        services_->stopAutomation();
        services_->stopMatchScan();
        services_->desktopIndexStop();
        services_->clearEncryptionKeys();
        // At once: a search answered in a later turn of the event loop would still find the
        // account's items.
        (void)services_->desktopIndexClear();
        services_->setDesktopIndexDataManager(nullptr);
    }
    resetAccountBoundState();
    removeNotificationObservers();
}

QFuture<void> DataManager::stopStorageHolders() {
    auto promise = startedPromise<void>();
    QList<AsyncStep> steps;
    if (services_ != nullptr) {
        // Each step asks the services as they are when it starts: their area may have gone
        // meanwhile (the application quits while a sign-out waits for the sync engines).
        steps = {[this] { return services_ ? services_->stopSyncEngines() : QFuture<void>(); },
                 [this] { return services_ ? services_->detachSearch() : QFuture<void>(); },
                 [this] { return services_ ? services_->stopMcpServer() : QFuture<void>(); }};
    }
    runInOrder(this, std::move(steps), [promise] { promise->finish(); });
    return promise->future();
}

// ---- sign-out, wipe, clearing

void DataManager::tearDownForSignOut() {
    assertOwnThread();
    stopServicesForSignOut();
    openAccount_ = {};
    signedOut_ = true;
    // The database closes only once its other writers (a provider batch, the search upkeep, the
    // MCP server) have stopped: none of them writes into a store already closed. The next open
    // waits for the close.
    auto closed = startedPromise<void>();
    signOutHoldersStopped_ = closed->future();
    whenFinished(this, stopStorageHolders(), [this, closed](const QFuture<void>&) {
        LocalDataService* service = localDataService_.get();
        dbQueue_.run(
            this,
            [service] {
                if (service) {
                    service->disconnect();
                }
#if defined(__GLIBC__)
                // The account's caches, models and pages were freed across the worker threads'
                // heaps; give what is free back, or each sign-out and sign-in keeps some.
                ::malloc_trim(0);
#endif
            },
            [closed](const QFuture<void>&) { closed->finish(); });
    });
}

QFuture<bool> DataManager::destroyAccountSnapshot(const QUuid& userId) {
    assertOwnThread();
    auto promise = startedPromise<bool>();
    stopServicesForSignOut();
    openAccount_ = {};
    // The files are removed only once nothing can write them: every other holder of the
    // handle has stopped, the service has let go, and the handle is confirmed gone.
    whenFinished(this, stopStorageHolders(), [this, promise, userId](const QFuture<void>&) {
        LocalDataService* service = localDataService_.get();
        dbQueue_.run(
            this,
            [service, userId, reads = conversationReads_.get()] {
                std::weak_ptr<StorageHandle> held;
                if (service) {
                    if (service->currentUserId() == userId) {
                        held = service->core();
                    }
                    service->disconnect();
                }
                const QString path = databasePathOf(service, userId);
                // No read starts any more (the open is forgotten); those under way end first.
                reads->waitForDone();
                if (stillHeld(held)) {
                    log(QStringLiteral("Forced-wipe skipped: the database is still open for ") +
                        QFileInfo(path).fileName());
                    return false;
                }
                return removeAccountFiles(path, QStringLiteral("Forced-wipe removal failed for "));
            },
            [this, promise](const QFuture<bool>& removed) {
                clearInMemoryState();
                promise->addResult(removed.result());
                promise->finish();
            });
    });
    return promise->future();
}

void DataManager::clearInMemoryState() {
    assertOwnThread();
    activityQueryCache_.invalidate();
    activityGroupQueryCache_.invalidate();
    contactQueryCache_.invalidate();
    publishMessages({});
    publishThreads({});
    publishActivities({});
    publishActivityGroups({});
    publishMessageGroups({});
    publishContacts({});
    publishContactChannels({});
    publishContactNotes({});
    publishFocusSessions({});
    publishWorkLogs({});
    publishActivityHistory({});
    setLookup(HydrationLookup::empty());
}

// ---- resets

namespace {

struct Reopened {
    bool cleared = false;
    AccountFence storage;
};

}  // namespace

QFuture<bool> DataManager::reset(const std::shared_ptr<ChannelRows>& channels) {
    assertOwnThread();
    auto promise = startedPromise<bool>();
    log(QStringLiteral("Resetting sync state and clearing user data"));
    // Deleting the replicated rows through the handle would record the deletions as changes and
    // sync them to the user's other devices. Instead every holder of the handle lets go and the
    // core empties the replicated tables of the closed file without recording anything: the
    // database becomes a new device, which gets those rows back from the others. Reopened, it
    // loses its messages and message groups, and its channels their sync positions; the
    // connections with their tokens, the channels, the catalogue, the threads and the action
    // queue (scheduled sends included) stay.
    if (services_ != nullptr) {
        services_->stopAutomation();
    }
    whenFinished(
        this, stopStorageHolders(),
        [this, promise, weakChannels = std::weak_ptr(channels)](const QFuture<void>&) {
            LocalDataService* service = localDataService_.get();
            openAccount_ = {};
            dbQueue_.run(
                this,
                [service, services = services_, reads = conversationReads_.get()] {
                    Reopened out;
                    if (service == nullptr || !service->currentUserId()) {
                        return out;
                    }
                    const QUuid userId = *service->currentUserId();
                    const std::weak_ptr<StorageHandle> held = service->core();
                    const bool damaged = service->isDamaged();
                    service->disconnect();
                    const QString path = service->databasePath(userId);
                    const QString file = QFileInfo(path).fileName();
                    // No read starts any more (the open is forgotten); those under way end first.
                    reads->waitForDone();
                    if (stillHeld(held)) {
                        log(QStringLiteral("Reset kept the database: it is still open for ") +
                            file);
                    } else if (damaged) {
                        // A damaged file cannot be cleared: it is kept aside and the account starts
                        // in a new one.
                        const QString aside = LocalDataService::setDamagedFilesAside(
                            path, QDateTime::currentDateTimeUtc());
                        out.cleared = !aside.isEmpty();
                        log(out.cleared
                                ? QStringLiteral("Reset set the damaged database aside as ") +
                                      QFileInfo(aside).fileName()
                                : QStringLiteral("Reset kept the database: the damaged ") + file +
                                      QStringLiteral(" could not be moved"));
                    } else if (auto reset =
                                   corvanta_core::reset_replicated_state(path.toStdString());
                               !reset) {
                        log(QStringLiteral(
                                "Reset kept the database: clearing the synced data of ") +
                            file + QStringLiteral(" failed: ") +
                            QString::fromStdString(reset.error().display()));
                    } else {
                        out.cleared = true;
                    }
                    out.storage = openOnQueue(service, userId, services);
                    if (out.cleared) {
                        // The replicated tables are empty by now, so this deletes the messages and
                        // message groups only, and records nothing that would sync.
                        service->clearUserDataTables();
                        service->resetChannelSyncState();
                    }
                    return out;
                },
                [this, promise, weakChannels](const QFuture<Reopened>& reopened) {
                    const Reopened out = reopened.result();
                    openAccount_ = out.storage;
                    if (isDatabaseOpen() && services_ != nullptr) {
                        services_->startMcpServer();
                    }
                    clearInMemoryState();
                    if (services_ != nullptr) {
                        services_->resetSyncCursors();
                    }
                    whenFinished(
                        this, load(), [this, promise, out, weakChannels](const QFuture<void>&) {
                            startAccountServices();
                            if (services_ != nullptr) {
                                services_->resumeAfterReset();
                            }
                            const auto finish = [promise, out] {
                                log(QStringLiteral(
                                    "Reset complete - sync will restart with fresh data"));
                                promise->addResult(out.cleared);
                                promise->finish();
                            };
                            const std::shared_ptr<ChannelRows> rows = weakChannels.lock();
                            if (!rows) {
                                finish();
                                return;
                            }
                            thenOn(this, rows->reloadReferenceData(),
                                   [finish](const std::expected<void, CloudCallError>& refreshed) {
                                       if (!refreshed) {
                                           log(QStringLiteral(
                                                   "Reference data refresh after reset failed: ") +
                                               refreshed.error().display());
                                       }
                                       finish();
                                   });
                        });
                });
        });
    return promise->future();
}

QFuture<void> DataManager::resetConnection(const QUuid& connectionId) {
    assertOwnThread();
    auto promise = startedPromise<void>();
    const QString idText = uuidUpper(connectionId);
    log(QStringLiteral("Resetting connection ") + idText);
    LocalDataService* service = localDataService_.get();
    // The service's calls stay on the queue, where every other use of its handle runs.
    dbQueue_.run(
        this,
        [service, connectionId] {
            const QList<Channel> channels =
                service ? service->listChannels(connectionId) : QList<Channel>{};
            QList<QUuid> ids;
            QList<const Channel*> enabled;
            for (const Channel& c : channels) {
                ids.push_back(c.id);
                if (c.enabled) {
                    enabled.push_back(&c);
                }
            }
            log(QStringLiteral("Found %1 channels (%2 enabled) to reset:")
                    .arg(channels.size())
                    .arg(enabled.size()));
            for (const Channel* c : enabled) {
                log(QStringLiteral("  - ") + c->name + QStringLiteral(" | ") + c->capability);
            }
            if (service) {
                service->clearMessages(ids);
                service->resetSyncState(ids);
            }
            return channels.size();
        },
        [this, promise, idText](const QFuture<qsizetype>& reset) {
            const qsizetype count = reset.result();
            reloadMessages(std::nullopt);
            reloadChannels();
            ChangeCenter::shared().post(ChangeNotification{changes::channelsUpdated, {}, {}});
            log(QStringLiteral("Connection ") + idText +
                QStringLiteral(" reset complete - %1 channels reset").arg(count));
            promise->finish();
        });
    return promise->future();
}

}  // namespace corvanta::desktop
