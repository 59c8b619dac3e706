#pragma once

// Tests of two devices of one user: a running sync engine of a device over its storage, through
// the core's test relay, and the replicated rows a database holds.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "corvanta/internal_sync_engine.hpp"
#include "corvanta/storage_handle.hpp"
#include "corvanta/sync_observer.hpp"
#include "data/data_testutil.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"

namespace corvanta::desktop::testing {

// The replicated rows of a database (contacts, activities, their groups, focus sessions, work
// logs), as "table id", sorted.
inline QStringList replicatedRows(const corvanta_core::StorageHandle& db) {
    QStringList rows;
    const auto add = [&rows](const char* table, const auto& listed) {
        if (listed) {
            for (const auto& row : *listed) {
                rows << QString::fromLatin1(table) + u' ' + QString::fromStdString(row.id);
            }
        }
    };
    corvanta_core::ContactFilter contacts;
    contacts.include_archived = true;
    add("contact", db.list_contacts(contacts));
    add("activity", db.list_activities({}));
    add("activity_group", db.list_activity_groups({}));
    add("focus_session", db.list_focus_sessions({}));
    add("work_log", db.list_work_logs({}));
    rows.sort();
    return rows;
}

class NoSyncObserver final : public corvanta_core::SyncObserver {
  public:
    void on_status(corvanta_core::SyncStatus) override {}
    void on_ready() override {}
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<corvanta_core::EntityChange>) override {}
};

// A running engine of one device over `storage`, through the relay; null when it cannot start.
inline std::shared_ptr<corvanta_core::InternalSyncEngine> startRelayEngine(
    std::shared_ptr<corvanta_core::StorageHandle> storage,
    const corvanta_core::device_sync::transport::TestRelay& relay, const std::string& device) {
    auto engine = corvanta_core::InternalSyncEngine::create(
        std::move(storage), std::vector<std::uint8_t>(32, 5), relay.endpoint(), device, true);
    if (!engine ||
        !(*engine)->start("Bearer relay-test-token", std::make_shared<NoSyncObserver>())) {
        return nullptr;
    }
    return *engine;
}

// The account's services with this device's engine over the relay in place of the provider
// and device sync engines: stopped with them, started again over the account's storage after a
// reset, as the sync service does.
class RelayEngineServices final : public RecordingServices {
  public:
    RelayEngineServices(Account& account,
                        const corvanta_core::device_sync::transport::TestRelay& relay,
                        std::shared_ptr<corvanta_core::InternalSyncEngine>& engine)
        : RecordingServices(account), relay_(relay), engine_(engine) {}

    QFuture<void> stopSyncEngines() override {
        if (engine_) {
            engine_->stop();
            engine_.reset();
        }
        return QFuture<void>();
    }
    void resumeAfterReset() override {
        engine_ = startRelayEngine(account_.searchHandle, relay_, "this");
    }

  private:
    const corvanta_core::device_sync::transport::TestRelay& relay_;
    std::shared_ptr<corvanta_core::InternalSyncEngine>& engine_;
};

}  // namespace corvanta::desktop::testing
