#include "compose/local_draft_store.hpp"

#include <QSettings>
#include <chrono>
#include <optional>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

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

void LocalDraftStore::log(const QString& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        appLogText(line);
    }
}

Instant LocalDraftStore::now() const {
    if (options_.now) {
        return options_.now();
    }
    using namespace std::chrono;
    return Instant{duration<double>(system_clock::now().time_since_epoch()).count()};
}

bool LocalDraftStore::save(const MessageDraft& draft, const QString& channelName, const QUuid& id) {
    const PersistedDraft persisted = persistedDraft(draft, channelName, id, now());
    // The open the user saved in, as the data manager's thread saw it at the call.
    const AccountFence fence = dataManager_.accountFence();
    bool written = false;
    (void)rows_.withRowsOf(fence, [this, &persisted, &written](DraftRows::Open& rows) {
        migrateLegacyDraftsIn(rows);
        written = rows.channelIsStored(persisted.channelId) && upsertLocalDraft(rows, persisted);
    });
    if (!written) {
        log(QStringLiteral("[LocalDraftStore] Failed to persist draft ") + uuidUpper(persisted.id));
    }
    return written;
}

std::optional<QString> LocalDraftStore::remove(const QUuid& id) {
    const AccountFence fence = dataManager_.accountFence();
    std::optional<QString> failure;
    (void)rows_.withRowsOf(
        fence, [&id, &failure](DraftRows::Open& rows) { failure = rows.deleteMessage(id); });
    return failure;
}

void LocalDraftStore::migrateLegacyDrafts() {
    (void)rows_.withOpenRowsHere([this](DraftRows::Open& rows) { migrateLegacyDraftsIn(rows); });
}

bool LocalDraftStore::upsertLocalDraft(DraftRows::Open& rows, const PersistedDraft& draft) {
    const Message row = localDraftMessage(draft, now());
    if (auto written = rows.writeMessage(row); !written) {
        log(QStringLiteral("[LocalDataService] upsert local draft failed: ") + written.error());
        return false;
    }
    return true;
}

void LocalDraftStore::migrateLegacyDraftsIn(DraftRows::Open& rows) {
    const auto settings = openSettings(options_.settingsFile);
    const QString key = QLatin1String(kLegacyDraftsKey);
    if (!settings->contains(key)) {
        return;
    }
    const auto drafts = persistedDraftsFromJson(settings->value(key).toByteArray());
    if (!drafts) {
        log(QStringLiteral("[LocalDraftStore] Could not decode legacy drafts: ") + drafts.error());
        return;
    }
    qsizetype migrated = 0;
    QList<PersistedDraft> retained;
    for (const PersistedDraft& draft : *drafts) {
        if (rows.channelIsStored(draft.channelId) && upsertLocalDraft(rows, draft)) {
            ++migrated;
        } else {
            retained.append(draft);
        }
    }
    if (retained.isEmpty()) {
        settings->remove(key);
    } else {
        settings->setValue(key, persistedDraftsToJson(retained));
    }
    settings->sync();
    log(QStringLiteral("[LocalDraftStore] Migrated %1 legacy drafts to this account; retained %2")
            .arg(migrated)
            .arg(retained.size()));
}

}  // namespace corvanta::desktop
