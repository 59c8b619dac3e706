// Connections ended on another device, applied through the storage handle.

#include "api/accounts/sync_connection_lifecycle.hpp"

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;

class SyncConnectionLifecycleTest : public testutil::HandleFixture {
  protected:
    std::int64_t side_count(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        return n.value_or(-1);
    }

    static Connection connection(std::string id) {
        Connection c;
        c.id = std::move(id);
        c.user_id = "u1";
        c.source_id = "src-mail";
        c.name = "Work";
        c.status = "active";
        c.tokens = "tok";
        return c;
    }
};

TEST_F(SyncConnectionLifecycleTest, DestroyTombstonesAndDisconnectFreezes) {
    ASSERT_THAT(handle->upsert_connection(connection("k1")), IsOk());
    ASSERT_THAT(handle->upsert_connection(connection("k2")), IsOk());
    api::HandleConnectionLifecycle lifecycle(handle);

    auto destroyed = lifecycle.destroy_connection("k1");
    ASSERT_TRUE(destroyed) << destroyed.error().display();
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection WHERE id = 'k1'"), 0);
    // A later snapshot of the connection is refused by the tombstone.
    ASSERT_THAT(handle->upsert_connection(connection("k1")), IsOk());
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection WHERE id = 'k1'"), 0);

    auto disconnected = lifecycle.complete_pending_disconnect("k2");
    ASSERT_TRUE(disconnected) << disconnected.error().display();
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection WHERE id = 'k2' AND status = "
                         "'disconnected' AND tokens IS NULL"),
              1);
}

TEST_F(SyncConnectionLifecycleTest, AStorageFailureIsAStorageError) {
    ASSERT_THAT(handle->upsert_connection(connection("k1")), IsOk());
    inject_fault("BEFORE DELETE", "connection", "1");
    auto failed = api::HandleConnectionLifecycle(handle).destroy_connection("k1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, device_sync::EffectErrorKind::Storage);
    EXPECT_THAT(failed.error().display(), ::testing::StartsWith("storage: "));
    EXPECT_THAT(failed.error().display(), ::testing::HasSubstr("injected"));
    clear_fault();
    EXPECT_EQ(side_count("SELECT COUNT(*) FROM connection WHERE id = 'k1'"), 1);
}

}  // namespace
}  // namespace corvanta_core
