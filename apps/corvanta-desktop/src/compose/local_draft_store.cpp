#include "compose/local_draft_store.hpp"

#include <QSettings>
#include <chrono>
#include <optional>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "log/app_log.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop {

namespace {

std::unique_ptr<QSettings> openSettings(const QString& file) {
    if (file.isEmpty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

QString coreErrorText(const corvanta_core::CoreStorageError& error) {
    return QString::fromStdString(error.display());
}

}  // namespace

LocalDraftStore::LocalDraftStore(DataManager& dataManager, Options options)
    : dataManager_(dataManager), options_(std::move(options)) {}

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
    return dataManager_.dbQueue().runSync([this, fence, persisted] {
        std::shared_ptr<corvanta_core::StorageHandle> core =
            fence.isSet() ? dataManager_.storageWhileOpen(fence) : nullptr;
        bool written = false;
        if (core) {
            migrateLegacyDraftsIfNeeded(core);
            written =
                channelIsStored(*core, persisted.channelId) && upsertLocalDraft(*core, persisted);
        }
        if (!written) {
            log(QStringLiteral("[LocalDraftStore] Failed to persist draft ") +
                uuidUpper(persisted.id));
        }
        return written;
    });
}

std::optional<QString> LocalDraftStore::remove(const QUuid& id) {
    const AccountFence fence = dataManager_.accountFence();
    return dataManager_.dbQueue().runSync([this, fence, id]() -> std::optional<QString> {
        const std::shared_ptr<corvanta_core::StorageHandle> core =
            fence.isSet() ? dataManager_.storageWhileOpen(fence) : nullptr;
        if (!core) {
            return std::nullopt;
        }
        if (auto removed = core->delete_message(uuidLower(id).toStdString()); !removed) {
            return QString::fromStdString(removed.error().display());
        }
        return std::nullopt;
    });
}

void LocalDraftStore::migrateLegacyDrafts() {
    migrateLegacyDraftsIfNeeded(dataManager_.openStorage());
}

bool LocalDraftStore::channelIsStored(const corvanta_core::StorageHandle& core,
                                      const QUuid& channelId) const {
    return core.get_channel(uuidLower(channelId).toStdString()).has_value();
}

bool LocalDraftStore::upsertLocalDraft(const corvanta_core::StorageHandle& core,
                                       const PersistedDraft& draft) {
    const Message row = localDraftMessage(draft, now());
    if (auto written = core.upsert_message(Conversions::coreMessage(row, std::nullopt)); !written) {
        log(QStringLiteral("[LocalDataService] upsert local draft failed: ") +
            coreErrorText(written.error()));
        return false;
    }
    return true;
}

void LocalDraftStore::migrateLegacyDraftsIfNeeded(
    const std::shared_ptr<corvanta_core::StorageHandle>& core) {
    if (!core) {
        return;
    }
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
        if (channelIsStored(*core, draft.channelId) && upsertLocalDraft(*core, draft)) {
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
