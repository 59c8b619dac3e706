#pragma once

// Test support of device sync: two account databases with the replicated-table extension loaded
// (device "a" sends, device "b" receives), sealing helpers under one sync key, an observer and a
// connection lifecycle that record what they are told. Only for the area's tests (the extension
// path is defined for them).

#include "base/temp_dir_testutil.hpp"
#include "corvanta/sync_observer.hpp"
#include "crypto/envelope.hpp"
#include "device_sync/change_coalescer.hpp"
#include "device_sync/inbound.hpp"
#include "device_sync/wire.hpp"
#include "replication/crsqlite.hpp"
#include "replication/sync_state.hpp"
#include "schema/account_database.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::device_sync::testutil {

inline crypto::Bytes as_bytes(std::string_view text) {
    return crypto::Bytes(text.begin(), text.end());
}

// Keeps every call, in order.
class RecordingObserver final : public SyncObserver {
  public:
    void on_status(SyncStatus status) override { statuses.push_back(std::move(status)); }
    void on_ready() override { ++ready_calls; }
    void on_webhook(std::string channel_id, std::string capability) override {
        webhooks.emplace_back(std::move(channel_id), std::move(capability));
    }
    void on_data_changed(std::vector<EntityChange> changes) override {
        data_changes.push_back(std::move(changes));
    }

    std::vector<SyncStatus> statuses;
    int ready_calls = 0;
    std::vector<std::pair<std::string, std::string>> webhooks;
    std::vector<std::vector<EntityChange>> data_changes;
};

// Records the connections it is asked to end; fails every call while `failing` is set.
class RecordingLifecycle final : public ConnectionLifecycle {
  public:
    std::expected<void, EffectError> destroy_connection(std::string_view id) override {
        return note("destroy " + std::string(id));
    }
    std::expected<void, EffectError> complete_pending_disconnect(std::string_view id) override {
        return note("disconnect " + std::string(id));
    }

    bool failing = false;
    std::vector<std::string> calls;

  private:
    std::expected<void, EffectError> note(std::string call) {
        calls.push_back(std::move(call));
        if (failing) {
            return std::unexpected(EffectError::storage("connection store unavailable"));
        }
        return {};
    }
};

// Replicated-table observers that only count what they are told.
class CountingTables final : public ReplicatedTableObservers {
  public:
    db::BatchGuard defer(std::string_view) override { return {}; }
    void notify(std::string_view table) override { notified.emplace_back(table); }
    std::vector<std::string> notified;
};

class TwoDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        a = open("a.db");
        b = open("b.db");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }

    std::shared_ptr<db::Database> open(std::string_view name) {
        auto opened = schema::open_account_database(dir.file(name), CORVANTA_CRSQLITE_TEST_PATH);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? *opened : nullptr;
    }

    static crypto::Bytes site_of(db::Database& database) {
        auto held = database.lock_conn();
        return replication::site_id(held.conn()).value();
    }

    static std::int64_t version_of(db::Database& database) {
        auto held = database.lock_conn();
        return replication::db_version(held.conn()).value();
    }

    static replication::SyncState positions(const std::shared_ptr<db::Database>& database) {
        return corvanta_core::testutil::value(replication::SyncStateRepository(database).get());
    }

    static void add_pref(const db::Database& database, std::string_view key,
                         std::string_view value) {
        corvanta_core::testutil::exec(
            database, "INSERT OR REPLACE INTO synced_pref (namespace, key, value) VALUES ('ui', '" +
                          std::string(key) + "', '" + std::string(value) + "')");
    }

    static std::vector<std::string> prefs(const db::Database& database) {
        return corvanta_core::testutil::rows(
            database, "SELECT namespace, key, value FROM synced_pref ORDER BY 2");
    }

    // `json` sealed as the snapshot of (`type`, `id`).
    crypto::Bytes seal_entity(std::string_view type, std::string_view id,
                              std::string_view json) const {
        return crypto::encrypt_with_context(key, as_bytes(json), entity_context(type, id)).value();
    }

    // The whole replicated state of `database` sealed as a checkpoint of `coverage`.
    crypto::Bytes seal_checkpoint(db::Database& database, std::int64_t coverage) const {
        std::string full;
        crypto::Bytes site;
        {
            auto held = database.lock_conn();
            full = replication::extract_full_changeset(held.conn()).value();
            site = replication::site_id(held.conn()).value();
        }
        return crypto::encrypt_with_context(key, as_bytes(full), checkpoint_context(coverage, site))
            .value();
    }

    corvanta_base::testutil::TempDir dir;
    std::shared_ptr<db::Database> a;
    std::shared_ptr<db::Database> b;
    crypto::Bytes key = crypto::Bytes(32, 9);
};

}  // namespace corvanta_core::device_sync::testutil
