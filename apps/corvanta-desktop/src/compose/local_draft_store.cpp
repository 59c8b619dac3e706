/*
 * Writes and deletes draft rows on the data manager's database queue. A save copies the draft and
 * takes the account fence on the calling thread, then queues one block that runs the legacy
 * migration and then the upsert; a shared flag carries the outcome to the future's continuation.
 * The migration moves drafts out of one settings key and leaves there those it could not place.
 * Queued lambdas capture copies of what they use, not the store itself.
 */
#include "compose/local_draft_store.hpp"

#include <QSettings>
#include <chrono>
#include <memory>
#include <optional>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// An empty name opens the application's default QSettings; a named file is read as INI on every
// platform.
std::unique_ptr<QSettings> openSettings(const QString& file) {
    if (file.isEmpty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

}  // namespace

LocalDraftStore::LocalDraftStore(DataManager& dataManager, Options options)
    : dataManager_(dataManager),
      rows_(DraftRows::over(dataManager)),
      options_(std::move(options)) {}

LocalDraftStore& LocalDraftStore::shared() {
    static LocalDraftStore store(DataManager::shared());
    return store;
}

void LocalDraftStore::log(const Options& options, const QString& line) {
    if (options.log) {
        options.log(line);
    } else {
        appLogText(line);
    }
}

Instant LocalDraftStore::now(const Options& options) {
    if (options.now) {
        return options.now();
    }
    using namespace std::chrono;
    return Instant{duration<double>(system_clock::now().time_since_epoch()).count()};
}

QFuture<bool> LocalDraftStore::save(const MessageDraft& draft, const QString& channelName,
                                    const QUuid& id) {
    // Built and stamped before queueing, so time spent waiting in the queue does not change
    // updatedAt.
    const PersistedDraft persisted = persistedDraft(draft, channelName, id, now(options_));
    // The open the user saved in, as the data manager's thread saw it at the call.
    const AccountFence fence = dataManager_.accountFence();
    // Stays false if the block never runs, which is how a missing or changed account becomes a
    // failed save.
    auto written = std::make_shared<bool>(false);
    return rows_
        .queueWithRowsOf(fence,
                         [options = options_, persisted, written](DraftRows::Open& rows) {
                             // Must come before the upsert: a legacy draft under the same id would
                             // otherwise overwrite the newer text.
                             migrateLegacyDraftsIn(rows, options);
                             *written = rows.channelIsStored(persisted.channelId) &&
                                        upsertLocalDraft(rows, persisted, options);
                         })
        .then(QtFuture::Launch::Sync, [options = options_, id = persisted.id, written](bool) {
            // With Launch::Sync this may run on the thread that finished the write, so the log
            // callback must cope with that.
            if (!*written) {
                log(options,
                    QStringLiteral("[LocalDraftStore] Failed to persist draft ") + uuidUpper(id));
            }
            return *written;
        });
}

QFuture<std::optional<QString>> LocalDraftStore::remove(const QUuid& id) {
    const AccountFence fence = dataManager_.accountFence();
    // Stays unset both after a successful delete and when the block did not run; the caller can't
    // tell the two apart.
    auto failure = std::make_shared<std::optional<QString>>();
    return rows_
        .queueWithRowsOf(
            fence, [id, failure](DraftRows::Open& rows) { *failure = rows.deleteMessage(id); })
        .then(QtFuture::Launch::Sync, [failure](bool) { return *failure; });
}

void LocalDraftStore::migrateLegacyDrafts() {
    (void)rows_.withOpenRowsHere(
        [this](DraftRows::Open& rows) { migrateLegacyDraftsIn(rows, options_); });
}

bool LocalDraftStore::upsertLocalDraft(DraftRows::Open& rows, const PersistedDraft& draft,
                                       const Options& options) {
    // The row's timestamp is the draft's own updatedAt; the time passed here only marks when the
    // row was written.
    const Message row = localDraftMessage(draft, now(options));
    if (auto written = rows.writeMessage(row); !written) {
        log(options,
            QStringLiteral("[LocalDataService] upsert local draft failed: ") + written.error());
        return false;
    }
    return true;
}

void LocalDraftStore::migrateLegacyDraftsIn(DraftRows::Open& rows, const Options& options) {
    const auto settings = openSettings(options.settingsFile);
    const QString key = QLatin1String(kLegacyDraftsKey);
    if (!settings->contains(key)) {
        return;
    }
    // Decoding is all or nothing: one bad element leaves the whole key as it was, and the next run
    // tries again.
    const auto drafts = persistedDraftsFromJson(settings->value(key).toByteArray());
    if (!drafts) {
        log(options,
            QStringLiteral("[LocalDraftStore] Could not decode legacy drafts: ") + drafts.error());
        return;
    }
    qsizetype migrated = 0;
    QList<PersistedDraft> retained;
    for (const PersistedDraft& draft : *drafts) {
        if (rows.channelIsStored(draft.channelId) && upsertLocalDraft(rows, draft, options)) {
            ++migrated;
        } else {
            // Drafts of a channel not stored here and drafts whose write failed both stay, in
            // their old order.
            retained.append(draft);
        }
    }
    // The key shrinks only after the rows are written. A run cut off before this finds the same
    // drafts again and upserts them under the same ids.
    if (retained.isEmpty()) {
        settings->remove(key);
    } else {
        settings->setValue(key, persistedDraftsToJson(retained));
    }
    settings->sync();
    log(options,
        QStringLiteral("[LocalDraftStore] Migrated %1 legacy drafts to this account; retained %2")
            .arg(migrated)
            .arg(retained.size()));
}

}  // namespace corvanta::desktop
