/*
 * Exercises registration, delivery passes and batches against an in-memory list of ints. The
 * fixture's write appends a row under the data mutex and then refreshes the table, which either
 * marks an open batch dirty or lists the rows once per subscriber and hands each its filtered
 * result. Recorders keep what arrives, so tests can count deliveries: one from observe itself,
 * then one for each pass that reaches the subscriber. Hooks let a test act from inside a delivery.
 */
#include "db/observable.hpp"

#include "base/logging_testutil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanta_core::db {
namespace {

struct NumberFilter {
    // Inclusive lower bound: with 5, the rows 3 and 7 give only 7.
    int min = 0;
};

class NumberObserver {
  public:
    virtual ~NumberObserver() = default;
    virtual void on_change(std::vector<int> snapshot) = 0;
};

// A stand-in table: the rows, and a switch that makes the list fail.
struct FakeRows {
    // Not recursive, and the list function takes it, so a thread must let go of it before it
    // refreshes or observes.
    std::mutex mu;
    std::vector<int> rows;
    bool fail = false;
    int lists = 0;
};

using Table = ObservableTable<int, NumberFilter, NumberObserver>;

// The lambda shares ownership of the rows and knows nothing of the table or its registry. A flush
// can therefore still list rows after the table is gone, and the registry is not kept alive
// through its own list.
Table make_table(const std::shared_ptr<FakeRows>& data) {
    return Table([data](const NumberFilter& filter) -> DatabaseResult<std::vector<int>> {
        std::lock_guard lock(data->mu);
        ++data->lists;
        if (data->fail) {
            return std::unexpected(DatabaseError::invalid_data("list failed"));
        }
        std::vector<int> out;
        for (int v : data->rows) {
            if (v >= filter.min) {
                out.push_back(v);
            }
        }
        return out;
    });
}

class Recorder : public NumberObserver {
  public:
    void on_change(std::vector<int> snapshot) override {
        // Stored before the hook runs, so a delivery counts even when the hook throws. The hook
        // gets the parameter rather than the stored element, because a nested delivery may grow
        // the vector and move its elements.
        snapshots.push_back(snapshot);
        if (hook) {
            hook(snapshot);
        }
    }
    std::vector<std::vector<int>> snapshots;
    std::function<void(const std::vector<int>&)> hook;
};

class ObservableTest : public ::testing::Test {
  protected:
    // Inside a batch this only marks it dirty; the refresh still reports success, so the assertion
    // holds there too.
    void write(int v) {
        {
            // The inner block ends this lock before refresh, whose list locks the same mutex on
            // this thread and would otherwise deadlock.
            std::lock_guard lock(data->mu);
            data->rows.push_back(v);
        }
        ASSERT_TRUE(table.refresh().has_value());
    }

    std::shared_ptr<FakeRows> data = std::make_shared<FakeRows>();
    // Must stay below data: members are initialized in declaration order, and make_table copies
    // that pointer.
    Table table = make_table(data);
};

TEST_F(ObservableTest, FirstSnapshotBeforeObserveReturnsAndFiltersPerSubscriber) {
    auto low = std::make_shared<Recorder>();
    auto high = std::make_shared<Recorder>();
    auto s1 = table.observe({0}, low);
    ASSERT_TRUE(s1.has_value());
    ASSERT_EQ(low->snapshots.size(), 1u);
    EXPECT_TRUE(low->snapshots[0].empty());
    auto s2 = table.observe({5}, high);
    ASSERT_TRUE(s2.has_value());

    // The high subscriber gets an empty list for 3 and {7} for 7, which with the empty first
    // snapshot makes three.
    write(3);
    write(7);
    EXPECT_EQ(low->snapshots.back(), (std::vector<int>{3, 7}));
    EXPECT_EQ(high->snapshots.back(), (std::vector<int>{7}));
    // A write that does not change the filtered result still delivers.
    EXPECT_EQ(high->snapshots.size(), 3u);
}

TEST_F(ObservableTest, BatchesCoalesceToOnePassAtTheOutermostRelease) {
    struct Case {
        const char* name;
        int writes;
        bool nested;
        std::size_t after_inner;
        std::size_t after_outer;
    };
    const Case cases[] = {
        {"three writes, one guard", 3, false, 1, 2},
        {"writes, nested guards", 2, true, 1, 2},
        {"no writes", 0, false, 1, 1},
        {"no writes, nested", 0, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = std::make_shared<Recorder>();
        // Rows pile up from case to case, so only counts are compared. A new recorder starts each
        // case at 1 from observe, and the previous subscription has ended by then.
        auto sub = table.observe({0}, rec);
        ASSERT_TRUE(sub.has_value());
        {
            auto outer = table.begin_batch();
            {
                std::optional<BatchGuard> inner;
                if (c.nested) {
                    // Dies with the enclosing block and takes the depth from 2 to 1. That delivers
                    // nothing, even when dirty, because only reaching 0 runs the flush.
                    inner.emplace(table.begin_batch());
                }
                for (int i = 0; i < c.writes; ++i) {
                    write(i);
                }
            }
            EXPECT_EQ(rec->snapshots.size(), c.after_inner);
            EXPECT_EQ(table.registry()->batch_depth(), 1u);
        }
        EXPECT_EQ(rec->snapshots.size(), c.after_outer);
        EXPECT_EQ(table.registry()->batch_depth(), 0u);
    }
}

TEST_F(ObservableTest, ObserveWhileBatchOpenDeliversAtOnceAndAgainWhenDirty) {
    auto rec = std::make_shared<Recorder>();
    auto guard = table.begin_batch();
    // observe does not ask whether a batch is open, so the first snapshot arrives despite the
    // guard.
    auto sub = table.observe({0}, rec);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(rec->snapshots.size(), 1u);
    write(1);
    EXPECT_EQ(rec->snapshots.size(), 1u);
    guard.release();
    // The first release emptied the guard, so this one neither lowers the depth again nor adds a
    // third snapshot.
    guard.release();
    ASSERT_EQ(rec->snapshots.size(), 2u);
    EXPECT_EQ(rec->snapshots[1], std::vector<int>{1});
}

TEST_F(ObservableTest, CancelIsIdempotentAndLeavesNoRegistration) {
    auto rec = std::make_shared<Recorder>();
    {
        auto sub = table.observe({0}, rec);
        ASSERT_TRUE(sub.has_value());
        EXPECT_EQ(table.registry()->subscriber_count(), 1u);
        sub->cancel();
        EXPECT_FALSE(sub->active());
        sub->cancel();
        EXPECT_EQ(table.registry()->subscriber_count(), 0u);
        write(1);
        EXPECT_EQ(rec->snapshots.size(), 1u);
    }
    // Released without a cancel: unregistered as well; moved-from handles do nothing.
    {
        auto sub = table.observe({0}, rec);
        ASSERT_TRUE(sub.has_value());
        // The state pointer moves along, leaving *sub without one; its later destructor returns
        // early and only moved unregisters.
        Subscription moved = std::move(*sub);
        EXPECT_EQ(table.registry()->subscriber_count(), 1u);
    }
    EXPECT_EQ(table.registry()->subscriber_count(), 0u);
    // The core holds no reference to the observer any more.
    EXPECT_EQ(rec.use_count(), 1);
}

TEST_F(ObservableTest, IdsCountFromOneAndACancelAfterTheSnapshotStillGetsThatPass) {
    auto registry = std::make_shared<ObserverRegistry<NumberFilter, NumberObserver>>();
    auto unused = std::make_shared<Recorder>();
    EXPECT_EQ(registry->register_subscriber({0}, unused), 1u);
    EXPECT_EQ(registry->register_subscriber({0}, unused), 2u);
    registry->unregister(1);
    // The id is already gone from the map, so the count drops by one in total, from 2 to 1.
    registry->unregister(1);
    EXPECT_EQ(registry->subscriber_count(), 1u);
    registry->unregister(2);
    // Ids are never reused.
    EXPECT_EQ(registry->register_subscriber({0}, unused), 3u);

    // The first subscriber cancels the second while a pass delivers: the second, already in
    // that pass's snapshot, gets it, and nothing after.
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    Subscription second_sub;
    first->hook = [&](const std::vector<int>& snapshot) {
        // Skips the empty first snapshot, so the cancel happens during the pass started by
        // write(1).
        if (!snapshot.empty()) {
            second_sub.cancel();
        }
    };
    auto s1 = table.observe({0}, first);
    ASSERT_TRUE(s1.has_value());
    auto s2 = table.observe({0}, second);
    ASSERT_TRUE(s2.has_value());
    second_sub = std::move(*s2);
    // The pass copies both entries before delivering and visits them in id order, so first cancels
    // second while second's copy is still waiting: its count goes from 1 to 2.
    write(1);
    EXPECT_EQ(second->snapshots.size(), 2u);
    write(2);
    EXPECT_EQ(second->snapshots.size(), 2u);
    EXPECT_EQ(first->snapshots.size(), 3u);
}

TEST_F(ObservableTest, CancelFromInsideOnChangeStopsLaterPasses) {
    auto rec = std::make_shared<Recorder>();
    Subscription sub;
    rec->hook = [&](const std::vector<int>& snapshot) {
        if (!snapshot.empty()) {
            // Works because no registry lock is held during delivery; unregistering takes the
            // subscriber mutex, which would deadlock if the pass still held it.
            sub.cancel();
        }
    };
    auto made = table.observe({0}, rec);
    ASSERT_TRUE(made.has_value());
    sub = std::move(*made);
    write(1);
    write(2);
    EXPECT_EQ(rec->snapshots.size(), 2u);
    EXPECT_EQ(table.registry()->subscriber_count(), 0u);
}

TEST_F(ObservableTest, ObserverMayCallEveryOperationFromOnChange) {
    auto rec = std::make_shared<Recorder>();
    auto other = std::make_shared<Recorder>();
    std::vector<Subscription> extra;
    bool reentered = false;
    rec->hook = [&](const std::vector<int>& snapshot) {
        // The nested passes deliver to this same recorder, so without the flag the hook would
        // recurse without end.
        if (snapshot.empty() || reentered) {
            return;
        }
        reentered = true;
        // A nested write (its own pass), a batch, a new subscription.
        write(100);
        // Closes when the hook returns. The write of 101 waits until then, while the new
        // subscriber gets {100, 101} at once and again from the deferred pass.
        auto guard = table.begin_batch();
        write(101);
        auto sub = table.observe({100}, other);
        ASSERT_TRUE(sub.has_value());
        extra.push_back(std::move(*sub));
    };
    auto sub = table.observe({0}, rec);
    ASSERT_TRUE(sub.has_value());
    write(1);
    EXPECT_TRUE(reentered);
    EXPECT_EQ(rec->snapshots.back(), (std::vector<int>{1, 100, 101}));
    EXPECT_EQ(other->snapshots.back(), (std::vector<int>{100, 101}));
}

TEST_F(ObservableTest, FailingFirstListLeavesNothingRegistered) {
    data->fail = true;
    auto rec = std::make_shared<Recorder>();
    auto sub = table.observe({0}, rec);
    ASSERT_FALSE(sub.has_value());
    EXPECT_EQ(sub.error().display(), "invalid data: list failed");
    EXPECT_TRUE(rec->snapshots.empty());
    EXPECT_EQ(table.registry()->subscriber_count(), 0u);
    // Both the registry's entry and the argument passed to observe are gone, leaving the test's
    // own pointer.
    EXPECT_EQ(rec.use_count(), 1);
}

TEST_F(ObservableTest, FailingPassReturnsTheErrorAndTheNextPassReachesEveryone) {
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    auto sa = table.observe({0}, a);
    auto sb = table.observe({0}, b);
    ASSERT_TRUE(sa && sb);
    data->fail = true;
    // Added directly because write asserts a successful refresh, which cannot happen while the
    // list fails.
    data->rows.push_back(1);
    // The pass stops at the first failed list, so neither recorder gets a snapshot from it.
    auto refreshed = table.refresh();
    ASSERT_FALSE(refreshed.has_value());
    data->fail = false;
    write(2);
    EXPECT_EQ(a->snapshots.back(), (std::vector<int>{1, 2}));
    EXPECT_EQ(b->snapshots.back(), (std::vector<int>{1, 2}));
}

TEST_F(ObservableTest, ExceptionFromObserverIsLoggedAndNeverReachesTheWriter) {
    corvanta_base::log::CaptureLogs logs;
    auto thrower = std::make_shared<Recorder>();
    auto after = std::make_shared<Recorder>();
    thrower->hook = [](const std::vector<int>&) { throw std::runtime_error("boom"); };
    auto s1 = table.observe({0}, thrower);
    ASSERT_TRUE(s1.has_value());
    // Registered second and so visited after the thrower, which shows that a throw does not end
    // the pass.
    auto s2 = table.observe({0}, after);
    ASSERT_TRUE(s2.has_value());
    write(1);
    EXPECT_EQ(after->snapshots.back(), std::vector<int>{1});
    auto event = logs.find(corvanta_base::log::Level::Warn, "observer failed");
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->field("error"), "boom");
    // A throwing observer inside a batch: the deferred pass swallows it too.
    {
        auto guard = table.begin_batch();
        write(2);
    }
    EXPECT_EQ(after->snapshots.back(), (std::vector<int>{1, 2}));
}

// An observer whose destructor uses the registry: destroying it under a registry lock would
// deadlock.
class RegistryTouchingObserver : public NumberObserver {
  public:
    explicit RegistryTouchingObserver(std::shared_ptr<Table::Registry> registry)
        : registry_(std::move(registry)) {}
    // subscriber_count locks the subscriber mutex. The entry is erased before the observer dies,
    // so the count seen here is 0.
    ~RegistryTouchingObserver() override { count_at_destruction = registry_->subscriber_count(); }
    void on_change(std::vector<int>) override {}
    // Starts at a value the test does not expect, so a destructor that never ran cannot pass.
    static inline std::size_t count_at_destruction = 99;

  private:
    std::shared_ptr<Table::Registry> registry_;
};

TEST_F(ObservableTest, ObserverReleasedByCancelIsDestroyedOutsideTheLock) {
    // The temporary pointer ends with this statement, leaving the registry's entry as the sole
    // owner. Observer and registry then own each other until cancel removes the entry.
    auto sub = table.observe({0}, std::make_shared<RegistryTouchingObserver>(table.registry()));
    ASSERT_TRUE(sub.has_value());
    sub->cancel();
    EXPECT_EQ(RegistryTouchingObserver::count_at_destruction, 0u);
}

TEST_F(ObservableTest, HandlesOutliveTheTable) {
    auto rec = std::make_shared<Recorder>();
    std::optional<Subscription> sub;
    std::optional<BatchGuard> guard;
    {
        auto local = make_table(data);
        auto made = local.observe({0}, rec);
        ASSERT_TRUE(made.has_value());
        sub.emplace(std::move(*made));
        guard.emplace(local.begin_batch());
        // Only marks the batch dirty, so the recorder still has one snapshot when the table is
        // destroyed.
        ASSERT_TRUE(local.refresh().has_value());
    }
    // The guard (and the pending flush) hold the registry; the dirty flush runs on release.
    guard.reset();
    EXPECT_EQ(rec->snapshots.size(), 2u);
    // Unregisters through the registry pointer held by the subscription's own action, then drops
    // that pointer.
    sub.reset();
    EXPECT_EQ(rec.use_count(), 1);
}

// Observers are called on several threads at once: this one only counts.
class CountingObserver : public NumberObserver {
  public:
    // A recorder's plain vector would be a data race here, since passes on different writer
    // threads can overlap.
    void on_change(std::vector<int>) override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};

TEST_F(ObservableTest, ConcurrentSubscribersWritersAndBatchesLeaveNothingBehind) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto rec = std::make_shared<CountingObserver>();
                auto sub = table.observe({0}, rec);
                ASSERT_TRUE(sub.has_value());
                // The first delivery runs on this thread before observe returns; passes from
                // writers may already have added more.
                EXPECT_GE(rec->calls.load(), 1);
                if (i % 2 == 0) {
                    sub->cancel();
                }
            }
        });
        // Copies t because the loop changes it while the threads run; the rest is captured by
        // reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Lives to the end of the iteration, past the refresh. Guards of different threads
                // share one depth, so a writer without a guard may also be deferred, and the flush
                // runs on whichever thread closes the last level.
                auto guard =
                    (i % 3 == 0) ? std::optional<BatchGuard>(table.begin_batch()) : std::nullopt;
                {
                    std::lock_guard lock(data->mu);
                    data->rows.push_back(t);
                }
                ASSERT_TRUE(table.refresh().has_value());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Holds for odd iterations too, where the subscription's destructor unregisters instead of an
    // explicit cancel.
    EXPECT_EQ(table.registry()->subscriber_count(), 0u);
    EXPECT_EQ(table.registry()->batch_depth(), 0u);
}

}  // namespace
}  // namespace corvanta_core::db
