/*
 * Drives the coalescer against fake tables that count open deferrals and delivered notifications,
 * and collects each report in a vector. The tests cover how scopes merge, when observers are
 * notified, the limit on pending ids, and the flush on destruction.
 */
#include "device_sync/change_coalescer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using ::testing::ElementsAre;
using Ids = std::set<std::string>;

// Per table: deferral depth and the notifications delivered to its observers.
class FakeTables final : public ReplicatedTableObservers {
  public:
    struct Table final : db::BatchControl {
        int depth = 0;
        bool pending = false;
        int delivered = 0;
        // Ending a guard lands here. Only the last one delivers, and several notifications held
        // back in the meantime count as one delivery.
        void close_batch() noexcept override {
            if (--depth == 0 && pending) {
                pending = false;
                ++delivered;
            }
        }
    };

    db::BatchGuard defer(std::string_view table) override {
        auto t = get(table);
        ++t->depth;
        return db::BatchGuard(t);
    }
    void notify(std::string_view table) override {
        auto t = get(table);
        if (t->depth > 0) {
            t->pending = true;
        } else {
            ++t->delivered;
        }
    }
    // Creates the table on first use, so a test may ask about one that was never touched. The
    // guard shares ownership of it with the map.
    std::shared_ptr<Table> get(std::string_view table) {
        auto& t = tables[std::string(table)];
        if (!t) {
            t = std::make_shared<Table>();
        }
        return t;
    }

    std::map<std::string, std::shared_ptr<Table>> tables;
};

class CoalescerTest : public ::testing::Test {
  protected:
    FakeTables tables;
    std::vector<std::vector<EntityChange>> reports;
    // Declared last and so destroyed first: its destructor flushes, which still needs the tables
    // and the reports vector.
    ChangeCoalescer coalescer{
        tables, [this](std::vector<EntityChange> c) { reports.push_back(std::move(c)); }};
};

TEST_F(CoalescerTest, KnownScopesMergeWithinAWindow) {
    coalescer.record("message", "m2", Ids{"c"});
    coalescer.record("message", "m1", Ids{"c"});
    coalescer.record("message", "m1", Ids{"c"});
    coalescer.flush();
    ASSERT_EQ(reports.size(), 1u);
    // The ids come out sorted and without the repeated m1, because they are gathered in a set.
    EXPECT_THAT(reports[0], ElementsAre(EntityChange{"message", {"m1", "m2"}, {"c"}}));
    EXPECT_TRUE(coalescer.is_empty());
}

TEST_F(CoalescerTest, UnknownScopesAreSticky) {
    coalescer.record("message", "m1", Ids{"c"});
    coalescer.record("message", "m2", std::nullopt);
    // The known channel d must not bring the channels back, as m2 has already made them unknown.
    // The ids stay known all the while.
    coalescer.record("message", "m3", Ids{"d"});
    coalescer.record("thread", "t1", Ids{});
    coalescer.record_unknown("channel");
    // A single id after record_unknown does not narrow the scope, so channel is reported with no
    // ids at all.
    coalescer.record("channel", "c9", Ids{"c9"});
    coalescer.flush();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ElementsAre(EntityChange{"channel", {}, {}},
                                        EntityChange{"message", {"m1", "m2", "m3"}, {}},
                                        EntityChange{"thread", {"t1"}, {}}));
}

TEST_F(CoalescerTest, ChangeSetsDeferTableObserversUntilTheFlush) {
    coalescer.record("contact", "k1", Ids{});
    // The exact id k1 recorded above is given up here, which is why contact is reported without
    // ids.
    coalescer.record_changed_tables({"contact"});
    coalescer.record_changed_tables({"contact", "activity"});
    EXPECT_EQ(tables.get("contact")->delivered, 0);
    EXPECT_EQ(tables.get("contact")->depth, 1) << "one deferral per table";
    coalescer.flush();
    EXPECT_EQ(tables.get("contact")->delivered, 1);
    EXPECT_EQ(tables.get("activity")->delivered, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0],
                ElementsAre(EntityChange{"activity", {}, {}}, EntityChange{"contact", {}, {}}));
    // The next window begins new deferrals.
    coalescer.record_changed_tables({"contact"});
    // Fails if the flush drops the guards but keeps the table names, as contact would then count
    // as deferred already.
    EXPECT_EQ(tables.get("contact")->depth, 1);
}

TEST_F(CoalescerTest, AFlushWithNothingPendingMakesNoCall) {
    coalescer.flush();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(coalescer.is_empty());
}

TEST_F(CoalescerTest, OverLimitCountsOnlyKnownIdentifiers) {
    coalescer.record_unknown("contact");
    // These 4095 ids meet the limit exactly without passing it, and the unknown contact scope adds
    // nothing. The thread id below makes 4096, counted across both types.
    for (int k = 0; k < 4095; ++k) {
        coalescer.record("message", "m" + std::to_string(k), Ids{});
    }
    EXPECT_FALSE(coalescer.over_limit());
    coalescer.record("message", "m0", Ids{});
    EXPECT_FALSE(coalescer.over_limit()) << "a repeated id counts once";
    coalescer.record("thread", "t", Ids{});
    EXPECT_TRUE(coalescer.over_limit());
}

TEST(ChangeCoalescerLifetime, DroppingTheCoalescerFlushes) {
    FakeTables tables;
    std::vector<std::vector<EntityChange>> reports;
    {
        ChangeCoalescer c(tables, [&](std::vector<EntityChange> r) { reports.push_back(r); });
        c.record_changed_tables({"work_log"});
    }
    // Leaving the block ran the destructor, which delivered both the report and the held
    // notification without an explicit flush.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ElementsAre(EntityChange{"work_log", {}, {}}));
    EXPECT_EQ(tables.get("work_log")->delivered, 1);
}

}  // namespace
}  // namespace corvanta_core::device_sync
