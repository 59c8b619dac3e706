/*
 * Opens and closes one account's database, reports damage to it and runs deletions and sync resets
 * over its tables. connect() checks the file, opens it through the bootstrap, sets a damaged file
 * aside and tries once more, then publishes the handle through setCore() and builds the activity
 * writer over it. Store failures come in through static calls that find the open service in a
 * process-wide atomic pointer. Events and notices go out through the main thread's queue or the
 * thread pool, so their handlers do not run inside the call that caused them. The maintenance
 * methods do nothing while no handle is held.
 */
#include "store/local_data_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QThreadPool>
#include <chrono>

#include "models/uuid_text.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using corvanta_core::StorageHandle;

// Counts the successful opens of every service in the process, which is why it is not a member.
// connect() raises it and logs the new value.
std::atomic<std::int64_t> gStorageOpenCount{0};
// The service whose database is open, which store failures are reported to.
std::atomic<LocalDataService*> gOpenService{nullptr};

const QString kLocalDataServicePrefix = QStringLiteral("[LocalDataService] ");

void log(const QString& text) {
    storeLog(kLocalDataServicePrefix + text);
}

// Runs `fn` on the main thread after the caller has returned; queued calls keep their order.
void onMainThread(const std::function<void()>& fn) {
    if (!fn) {
        return;
    }
    // The call is queued even when the caller is already on the main thread. Without an
    // application object there is no event loop to deliver it, and `fn` is dropped.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, fn, Qt::QueuedConnection);
    }
}

// Runs `fn` on a worker thread.
void detached(const std::function<void()>& fn) {
    if (!fn) {
        return;
    }
    // The pool may run several of these at once, so two detached calls have no order between them,
    // unlike calls queued with onMainThread().
    QThreadPool::globalInstance()->start(fn);
}

// Lists one table (a failed listing counts as empty) and deletes the rows `keep` selects, by
// id; failed deletions are skipped. Returns how many deletions were attempted.
template <class List, class Delete, class Keep>
std::size_t deleteListed(List&& list, Delete&& remove, Keep&& keep) {
    // The whole listing is held here before the first deletion, so removing rows cannot disturb
    // the loop over them.
    auto rows = list();
    if (!rows) {
        return 0;
    }
    std::size_t count = 0;
    for (const auto& row : *rows) {
        // A true answer from `keep` selects the row for deletion; false passes over it.
        if (!keep(row)) {
            continue;
        }
        (void)remove(row.id);
        ++count;
    }
    return count;
}

template <class List, class Delete>
void deleteAllListed(List&& list, Delete&& remove) {
    (void)deleteListed(std::forward<List>(list), std::forward<Delete>(remove),
                       [](const auto&) { return true; });
}

// Lower-case id texts, each once.
QSet<QString> idTexts(const QList<QUuid>& ids) {
    QSet<QString> out;
    for (const QUuid& id : ids) {
        out.insert(uuidLower(id));
    }
    return out;
}

// Changes only the record in memory; the caller has to write it back with upsert_channel. The
// three fields become absent, not zero, and the row counts as changed at `now`.
void clearSyncPosition(corvanta_core::Channel& channel, double now) {
    channel.state.reset();
    channel.last_sync_at.reset();
    channel.next_sync_at.reset();
    channel.updated_at = now;
}

}  // namespace

QTimeZone LocalDataService::timeZone() const {
    return options_.timeZone.isValid() ? options_.timeZone : QTimeZone::systemTimeZone();
}

QString describe(LocalDataServiceError error) {
    switch (error) {
        case LocalDataServiceError::databaseNotConnected:
            return QStringLiteral("The local account database is not connected.");
    }
    // Reached only by a value outside the enumerators. As the switch has no default, a compiler
    // can warn when a new enumerator lacks its text.
    return {};
}

QString databaseDamageNotice(const DatabaseDamage& damage) {
    // An empty name means the damaged file is still the open one, so the text points to the reset.
    // With a name, the replacement has already been opened and the text names the file that was
    // kept.
    if (damage.setAsideAs.isEmpty()) {
        return QStringLiteral(
            "\u26A0\uFE0F The local database is damaged: some of your data can't be read. Use "
            "Reset & Resync in Settings \u2192 Account to start it over (the damaged file is "
            "kept).");
    }
    return QStringLiteral(
               "\u26A0\uFE0F The local database was damaged and could not be opened. "
               "It was kept as \"") +
           damage.setAsideAs +
           QStringLiteral("\" and a new one was started in its place; your data syncs again.");
}

QString searchIndexRepairedNotice() {
    return QStringLiteral(
        "\u26A0\uFE0F The search index on this computer was damaged. It has been rebuilt from "
        "your data, which was not affected.");
}

void ActionQueueDrainNotifier::queued_provider_action() {
    // `wake_` is empty when the service was given no storage events; detached() ignores an empty
    // function, so the core may call this either way.
    detached(wake_);
}

LocalDataService::LocalDataService() : LocalDataService(Options{}) {}

LocalDataService::LocalDataService(Options options) : options_(std::move(options)) {}

LocalDataService::~LocalDataService() {
    LocalDataService* self = this;
    // Clears the pointer only if it still names this service. A plain store of null would
    // unregister another service that has opened a database since.
    gOpenService.compare_exchange_strong(self, nullptr);
}

bool LocalDataService::isDamageError(const QString& error) {
    // SQLite's texts for a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB).
    return error.contains(QLatin1String("database disk image is malformed"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("file is not a database"), Qt::CaseInsensitive);
}

std::optional<QString> LocalDataService::databaseFileProblem(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // lstat() looks at the path itself and does not follow a link, so a link is recognised as one
    // even when its target is a regular file or is missing.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        return std::nullopt;  // absent: a new account's database is made
    }
    if (!S_ISREG(st.st_mode)) {
        return QStringLiteral("%1 is not a plain file (%2)")
            .arg(path, S_ISLNK(st.st_mode)   ? QStringLiteral("it is a link")
                       : S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                             : QStringLiteral("it is a special file"));
    }
    if (st.st_uid != ::getuid()) {
        return QStringLiteral("%1 belongs to another user (user id %2)").arg(path).arg(st.st_uid);
    }
    // Opening for writing asks the kernel for its real answer, read-only mounts included, which
    // mode bits alone would not give. Without O_CREAT nothing is created, and O_NOFOLLOW refuses a
    // link put there since lstat(). Closing a descriptor drops the process's POSIX record locks on
    // the file, so this probe belongs before the engine's open, where connect() has it.
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message may itself change errno.
        const int why = errno;
        return QStringLiteral("%1 cannot be written: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(why)));
    }
    // (An immutable file is refused here too: the kernel lets no one open it for writing.)
    ::close(fd);
    return std::nullopt;
}

std::optional<QString> LocalDataService::openProblem() const {
    // Returns a copy made under the lock, so a caller on another thread never sees the text while
    // connect() replaces it.
    std::lock_guard lock(openProblemMutex_);
    return openProblem_;
}

// Errors that are not damage, and errors arriving while no service is open, end here with a ready
// false. Damage goes to `placeDamage` if there is one, and its answer decides whether it is
// reported as the database's.
QFuture<bool> LocalDataService::noteStoreFailure(const QString& error) {
    if (!isDamageError(error)) {
        return QtFuture::makeReadyFuture(false);
    }
    LocalDataService* service = gOpenService.load();
    if (service == nullptr) {
        return QtFuture::makeReadyFuture(false);
    }
    // With nobody to tell index damage from data damage, it counts as the database's at once, and
    // the caller is told not to repeat its write.
    if (!service->options_.placeDamage) {
        service->reportDamage({});
        return QtFuture::makeReadyFuture(false);
    }
    // With Launch::Sync the continuation runs in the thread that finishes the future, or here if
    // it is already finished. By then the service may have closed or been destroyed, so the lambda
    // captures only the error text and both of its paths load `gOpenService` afresh.
    return service->options_.placeDamage(error).then(QtFuture::Launch::Sync, [error](bool placed) {
        if (!placed) {
            noteDataDamage(error);
            return false;
        }
        // Placed in the data (and told so) or in the index, made again since.
        const LocalDataService* open = gOpenService.load();
        // A true from `placeDamage` also covers damage found in the data, which noteDataDamage()
        // has by then recorded in `damaged_`. Checking that flag keeps the caller from repeating a
        // write on a damaged database; only a repaired index gives true.
        return open != nullptr && !open->isDamaged();
    });
}

void LocalDataService::noteDataDamage(const QString& error) {
    if (!isDamageError(error)) {
        return;
    }
    // The empty DatabaseDamage stands for the file that is still open. With no open service there
    // is nothing to report on.
    if (LocalDataService* service = gOpenService.load()) {
        service->reportDamage({});
    }
}

void LocalDataService::reportDamage(const DatabaseDamage& damage) {
    // The open file's damage is told once; a file set aside is no longer the open one.
    if (damage.setAsideAs.isEmpty() && damaged_.exchange(true)) {
        return;
    }
    storeWarning(
        kLocalDataServicePrefix +
        (damage.setAsideAs.isEmpty()
             ? QStringLiteral("The open database is damaged: its reads fail")
             : QStringLiteral("The database was damaged; set aside as ") + damage.setAsideAs));
    // The lambda owns a reference to the notices and a copy of the damage, so both outlive this
    // service if it goes before the queued call runs.
    if (const auto notices = options_.problemNotices) {
        onMainThread([notices, damage] { notices->databaseDamaged(damage); });
    }
}

// The stamp uses the time zone that `when` carries; connect() passes UTC. For example "a.db" at
// 2025-01-02 03:04:05 becomes "a.db.damaged-20250102-030405".
QString LocalDataService::setDamagedFilesAside(const QString& path, const QDateTime& when) {
    const QString aside =
        path + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The main file moves first, so a failure here leaves all the files where they were.
    // QFile::rename() does not overwrite, so a name already taken, as by a second damage within
    // the same second, counts as a failure too.
    if (!QFile::rename(path, aside)) {
        return {};
    }
    // SQLite finds these files by the database's name, so they have to leave before a new database
    // is made at `path`, or it could meet the old log. The suffix goes after the stamp, which
    // keeps the set together under its new name. One that cannot be moved is logged, and the move
    // still counts as done.
    for (const char* companion : {"-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1String(companion))) {
            storeWarning(kLocalDataServicePrefix + QStringLiteral("Could not set aside ") + from);
        }
    }
    return aside;
}

std::int64_t LocalDataService::storageOpenCount() {
    return gStorageOpenCount.load();
}

double LocalDataService::now() const {
    if (options_.now) {
        return options_.now();
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

QString LocalDataService::databasePath(const QUuid& userId) const {
    // An empty configured folder selects the bootstrap's default one.
    const QString folder = options_.bootstrap.dataDirectory.isEmpty()
                               ? CorvantaCoreBootstrap::dataDirectory()
                               : options_.bootstrap.dataDirectory;
    return CorvantaCoreBootstrap::databasePath(folder, userId);
}

// The one place where the handle changes, so that the flags and the global pointer follow it.
// `connected_` is published after `core_` is set, and clearing `damaged_` lets each newly opened
// database report its damage once. A null handle withdraws the global pointer only if it is this
// service's.
void LocalDataService::setCore(std::shared_ptr<StorageHandle> core) {
    core_ = std::move(core);
    connected_.store(core_ != nullptr, std::memory_order_release);
    damaged_.store(false, std::memory_order_release);
    if (core_) {
        gOpenService.store(this);
    } else {
        LocalDataService* self = this;
        gOpenService.compare_exchange_strong(self, nullptr);
    }
}

void LocalDataService::connect(const std::optional<QUuid>& userId) {
    // Asking for the user already connected keeps the handle and fires no events. Any other
    // request closes the open database first, so connect() without a user id works as a
    // disconnect.
    if (core_) {
        if (currentUserId_ == userId) {
            log(QStringLiteral("Database already connected for user ") +
                (userId ? uuidUpper(*userId) : QStringLiteral("nil")));
            return;
        }
        disconnect();
    }
    if (!userId) {
        log(QStringLiteral("No user ID provided, skipping database connection"));
        return;
    }
    currentUserId_ = userId;
    // The common end of a failed connect: records the reason, clears handle, writer and user, and
    // queues the notice. The reason is stored before the notice is queued, so a handler that calls
    // openProblem() finds it. `logged` says that the caller has already written its warning.
    const auto refuse = [this](const QString& problem, bool logged) {
        if (!logged) {
            storeWarning(kLocalDataServicePrefix +
                         QStringLiteral("The database cannot be opened; nothing was changed: ") +
                         problem);
        }
        {
            std::lock_guard lock(openProblemMutex_);
            openProblem_ = problem;
        }
        setCore(nullptr);
        activityWriter_.reset();
        currentUserId_.reset();
        if (const auto notices = options_.problemNotices) {
            onMainThread([notices, problem] { notices->databaseUnusable(problem); });
        }
    };
    {
        // The reason left by an earlier attempt goes before the new one starts, so after a
        // successful open openProblem() is empty.
        std::lock_guard lock(openProblemMutex_);
        openProblem_.reset();
    }
    // A file that is not this user's plain, writable file is neither opened (the engine would
    // change its permissions, or fail half-way) nor taken for damage and set aside.
    if (const std::optional<QString> problem = databaseFileProblem(databasePath(*userId))) {
        refuse(*problem, false);
        return;
    }
    auto opened = CorvantaCoreBootstrap::open(*userId, options_.bootstrap);
    std::optional<DatabaseDamage> damage;
    // Only errors that isDamageError() recognises may move the file. A lock or an I/O error must
    // leave it in place, or a sound database would be swapped for an empty one.
    if (!opened && isDamageError(QString::fromStdString(opened.error().display()))) {
        // Kept for whoever wants to look at it; the account starts over in a new file and
        // syncs its data again.
        const QString path = databasePath(*userId);
        storeWarning(kLocalDataServicePrefix + QStringLiteral("The database is damaged: ") +
                     QString::fromStdString(opened.error().display()));
        // The clock gives seconds and Qt wants milliseconds: 1735787045.5 becomes 1735787045500,
        // which stamps the file 20250102-030405 in UTC.
        const QDateTime when =
            QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000), QTimeZone::utc());
        // The second open happens only after the file has been moved, and only once. If the move
        // fails, `opened` still holds the first error and the branch below refuses the account.
        if (const QString aside = setDamagedFilesAside(path, when); !aside.isEmpty()) {
            damage = DatabaseDamage{QFileInfo(aside).fileName()};
            opened = CorvantaCoreBootstrap::open(*userId, options_.bootstrap);
        }
    }
    if (!opened) {
        storeWarning(kLocalDataServicePrefix +
                     QStringLiteral("FAILED to open CorvantaCore.StorageHandle: ") +
                     QString::fromStdString(opened.error().display()));
        // Not damage: the file stays as it is, and the account is not taken for a new one.
        refuse(QStringLiteral("%1 could not be opened: %2")
                   .arg(databasePath(*userId), QString::fromStdString(opened.error().display())),
               true);
        return;
    }
    // This has to come before the activity writer is built, since the writer takes `core_`. The
    // handle is moved out, so `opened` is not used after this.
    setCore(std::move(*opened));
    const auto events = options_.storageEvents;
    // Stays empty without storage events. The lambda holds its own reference to them, because the
    // notifier may call it from a worker after this service has let go.
    std::function<void()> queued;
    if (events) {
        queued = [events] { events->providerActionQueued(); };
    }
    activityWriter_ = std::make_shared<corvanta_core::CoreActivityService>(
        core_, std::make_shared<ActionQueueDrainNotifier>(std::move(queued)));
    const std::int64_t count = ++gStorageOpenCount;
    log(QStringLiteral("Connected to database (StorageHandle open #%1, should stay at 1) at ")
            .arg(count) +
        databasePath(*userId));
    // Queued ahead of the damage notice below, so on the main thread the services start before the
    // person is told that the old file was set aside.
    if (events) {
        onMainThread([events] { events->storageOpened(); });
    }
    if (damage) {
        reportDamage(*damage);
    }
}

void LocalDataService::disconnect() {
    if (!core_) {
        return;
    }
    // The two calls have no order between them, and either may run after the handle has been
    // released below. Their handlers cannot count on core() still being set.
    if (const auto events = options_.storageEvents) {
        detached([events] { events->accountScopeClosed(); });
        onMainThread([events] { events->storageClosed(); });
    }
    // The writer was built over the handle and goes first. setCore() then drops only this
    // service's reference; the database stays open while another holder of the shared pointer
    // keeps it.
    activityWriter_.reset();
    setCore(nullptr);
    currentUserId_.reset();
    log(QStringLiteral("Disconnected from database"));
}

void LocalDataService::migrate() {
    if (!core_) {
        return;
    }
    log(QStringLiteral("migrate() \u2014 schema is owned by CorvantaCore (no-op)"));
}

void LocalDataService::purgeStaleDeletedRecords(Instant olderThan) {
    if (!core_) {
        return;
    }
    const StorageHandle& core = *core_;
    const double cutoff = olderThan.secondsSince1970;
    // Strictly before: with a cutoff of 1000, a row changed at 999.9 goes and one changed at 1000
    // stays. The lambda is generic because the same test serves five row types.
    const auto stale = [cutoff](const auto& row) { return row.updated_at < cutoff; };
    const std::string deleted = "deleted";
    // The count is of attempted deletions, and a table with nothing stale writes no line.
    const auto report = [](std::size_t count, const char* table) {
        if (count > 0) {
            log(QStringLiteral("Cleaned up %1 stale records from ").arg(count) +
                QLatin1String(table));
        }
    };

    corvanta_core::MessageFilter messages;
    messages.status = deleted;
    report(deleteListed([&] { return core.list_messages(messages); },
                        [&](const std::string& id) { return core.delete_message(id); }, stale),
           "message");

    corvanta_core::ContactFilter contacts;
    contacts.status = deleted;
    // Archived contacts have to be asked for; the status alone does not bring them into the
    // listing.
    contacts.include_archived = true;
    report(deleteListed([&] { return core.list_contacts(contacts); },
                        [&](const std::string& id) { return core.delete_contact(id); }, stale),
           "contact");

    corvanta_core::ContactNoteFilter notes;
    notes.status = deleted;
    report(deleteListed([&] { return core.list_contact_notes(notes); },
                        [&](const std::string& id) { return core.delete_contact_note(id); }, stale),
           "contact_note");

    corvanta_core::ContactChannelFilter links;
    links.status = deleted;
    report(
        deleteListed([&] { return core.list_contact_channels(links); },
                     [&](const std::string& id) { return core.delete_contact_channel(id); }, stale),
        "contact_channel");

    corvanta_core::MessageGroupFilter groups;
    groups.status = deleted;
    report(
        deleteListed([&] { return core.list_message_groups(groups); },
                     [&](const std::string& id) { return core.delete_message_group(id); }, stale),
        "message_group");
}

void LocalDataService::clearUserDataTables() {
    if (!core_) {
        return;
    }
    // Each table is listed and emptied by itself with no transaction around the whole. A listing
    // or deletion that fails is passed over and the next table is still handled, so rows can
    // remain after a failure.
    const StorageHandle& core = *core_;
    log(QStringLiteral("Clearing user data tables"));
    deleteAllListed([&] { return core.list_messages({}); },
                    [&](const std::string& id) { return core.delete_message(id); });
    deleteAllListed([&] { return core.list_message_groups({}); },
                    [&](const std::string& id) { return core.delete_message_group(id); });
    deleteAllListed([&] { return core.list_activities({}); },
                    [&](const std::string& id) { return core.delete_activity(id); });
    deleteAllListed([&] { return core.list_activity_resources({}); },
                    [&](const std::string& id) { return core.delete_activity_resource(id); });
    deleteAllListed([&] { return core.list_activity_items({}); },
                    [&](const std::string& id) { return core.delete_activity_item(id); });
    deleteAllListed([&] { return core.list_activity_histories({}); },
                    [&](const std::string& id) { return core.delete_activity_history(id); });
    deleteAllListed([&] { return core.list_focus_sessions({}); },
                    [&](const std::string& id) { return core.delete_focus_session(id); });
    deleteAllListed([&] { return core.list_work_logs({}); },
                    [&](const std::string& id) { return core.delete_work_log(id); });
    corvanta_core::ContactFilter contacts;
    // As in the purge, archived contacts are asked for explicitly, or they would survive the
    // clearing.
    contacts.include_archived = true;
    deleteAllListed([&] { return core.list_contacts(contacts); },
                    [&](const std::string& id) { return core.delete_contact(id); });
    deleteAllListed([&] { return core.list_contact_channels({}); },
                    [&](const std::string& id) { return core.delete_contact_channel(id); });
    deleteAllListed([&] { return core.list_contact_notes({}); },
                    [&](const std::string& id) { return core.delete_contact_note(id); });
    log(QStringLiteral("User data tables cleared"));
}

void LocalDataService::resetChannelSyncState() {
    if (!core_) {
        return;
    }
    log(QStringLiteral("Resetting channel sync state"));
    auto channels = core_->list_channels({});
    if (channels) {
        // Each row is changed as it was read and written back whole, so its other columns keep
        // their listed values. One failed write does not stop the remaining channels.
        for (auto& channel : *channels) {
            clearSyncPosition(channel, now());
            (void)core_->upsert_channel(channel);
        }
    }
    log(QStringLiteral("Channel sync state reset"));
}

void LocalDataService::resetSyncState(const QList<QUuid>& channelIds) {
    if (!core_ || channelIds.isEmpty()) {
        return;
    }
    int resets = 0;
    // idTexts() folds repeated ids together, so each channel is read and written once.
    for (const QString& id : idTexts(channelIds)) {
        auto channel = core_->get_channel(id.toStdString());
        // An id with no stored row, or one that cannot be read, is passed over; no new channel is
        // created for it.
        if (!channel) {
            continue;
        }
        clearSyncPosition(*channel, now());
        if (auto written = core_->upsert_channel(*channel); !written) {
            log(QStringLiteral("Reset channel ") + id + QStringLiteral(" failed: ") +
                QString::fromStdString(written.error().display()));
            continue;
        }
        ++resets;
    }
    // Skipped and failed channels are left out of the first number: three different ids of which
    // one is not stored log 2/3.
    log(QStringLiteral("Reset sync state for %1/%2 channels").arg(resets).arg(channelIds.size()));
}

void LocalDataService::clearMessages(const QList<QUuid>& channelIds) {
    if (!core_ || channelIds.isEmpty()) {
        return;
    }
    for (const QString& id : idTexts(channelIds)) {
        // The channel id is what limits the deletion. The same listing with an empty filter is how
        // clearUserDataTables() reaches the messages of every channel.
        corvanta_core::MessageFilter filter;
        filter.channel_id = id.toStdString();
        deleteAllListed(
            [&] { return core_->list_messages(filter); },
            [&](const std::string& messageId) { return core_->delete_message(messageId); });
    }
    log(QStringLiteral("Cleared messages for %1 channels").arg(channelIds.size()));
}

}  // namespace corvanta::desktop
