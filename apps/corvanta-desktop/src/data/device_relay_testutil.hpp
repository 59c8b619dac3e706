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

}  // namespace corvanta::desktop::testing
