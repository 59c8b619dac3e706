/*
 * Exercises the preference repository on a fresh in-memory database per test, covering validation,
 * tombstones with filters, and observer delivery with batches. Rows are flattened to short
 * strings, so one matcher can check content and order together. The recording observer is emptied
 * each time it is read, so every expectation covers only the calls since the previous one.
 */
#include "store/accounts/synced_pref.hpp"
#include "schema/account_database.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A helper that returns a value cannot use ASSERT, so a failed open is recorded here and gives
// null. Callers assert on the pointer before using it.
std::shared_ptr<Database> open_memory() {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    EXPECT_TRUE(db) << db.error().display();
    return db ? *db : nullptr;
}

SyncedPref pref(std::string ns, std::string key, std::string value, double updated_at = 1,
                std::string status = "active") {
    return SyncedPref{std::move(ns), std::move(key), std::move(value), updated_at,
                      std::move(status)};
}

// Gives "namespace/key=value:status", for example "a/k=1:active". The time is left out, so tests
// that care about updated_at compare whole records.
std::vector<std::string> keys_of(const std::vector<SyncedPref>& prefs) {
    std::vector<std::string> out;
    for (const auto& p : prefs) {
        out.push_back(p.namespace_ + "/" + p.key + "=" + p.value + ":" + p.status);
    }
    return out;
}

class Recorder final : public SyncedPrefObserver {
  public:
    void on_change(std::vector<SyncedPref> snapshot) override {
        std::lock_guard lock(mu);
        calls.push_back(keys_of(snapshot));
    }
    // Hands over the recorded snapshots and leaves the list empty. An empty result means that no
    // call came, while a list holding one empty snapshot means a call that carried no rows.
    std::vector<std::vector<std::string>> taken() {
        std::lock_guard lock(mu);
        return std::exchange(calls, {});
    }

  private:
    std::mutex mu;
    std::vector<std::vector<std::string>> calls;
};

TEST(SyncedPrefRepository, UpsertValidatesBeforeWriting) {
    struct Case {
        SyncedPref input;
        const char* error;  // nullptr: accepted and stored verbatim
    };
    // The refusals include a key made only of whitespace that is not all ASCII, a status in the
    // wrong case, an object with a duplicate key, and text after a complete JSON value. The
    // accepted ones show that outer spaces are kept and that a caller may write a "deleted" row
    // with a value other than null.
    const Case cases[] = {
        {pref("  ", "k", "1"), "synced preference namespace and key must not be blank"},
        {pref("ns", "\xE3\x80\x80\t", "1"),
         "synced preference namespace and key must not be blank"},
        {pref("", "k", "1"), "synced preference namespace and key must not be blank"},
        {pref("ns", "k", "1", 1, "Active"), "synced preference status must be active or deleted"},
        {pref("ns", "k", "1", 1, ""), "synced preference status must be active or deleted"},
        {pref("ns", "k", ""), "synced preference value must be JSON: "},
        {pref("ns", "k", "{\"a\":1,\"a\":2}"), "synced preference value must be JSON: "},
        {pref("ns", "k", "[1] x"), "synced preference value must be JSON: "},
        {pref(" a ", "k", "null"), nullptr},
        {pref("ns", "zero", "0"), nullptr},
        {pref("ns", "list", " [ ] "), nullptr},
        {pref("ns", "text", "\"quoted\""), nullptr},
        {pref("ns", "gone", "{\"x\":true}", 3, "deleted"), nullptr},
    };
    auto db = open_memory();
    ASSERT_TRUE(db);
    SyncedPrefRepository repo(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.namespace_ + "/" + c.input.key + "=" + c.input.value);
        auto done = repo.upsert(c.input);
        if (c.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind, DatabaseError::Kind::InvalidData);
            // Only the beginning is compared, since for bad JSON the parser's own message follows
            // the prefix.
            EXPECT_THAT(done.error().message, StartsWith(c.error));
        } else {
            ASSERT_TRUE(done) << done.error().display();
            auto stored = repo.list({c.input.namespace_, std::nullopt});
            ASSERT_TRUE(stored);
            EXPECT_THAT(*stored, ::testing::Contains(c.input));
        }
    }
    // Only the accepted ones were written, in byte order of namespace then key.
    EXPECT_THAT(
        keys_of(repo.list({}).value()),
        ElementsAre(" a /k=null:active", "ns/gone={\"x\":true}:deleted", "ns/list= [ ] :active",
                    "ns/text=\"quoted\":active", "ns/zero=0:active"));
}

TEST(SyncedPrefRepository, TombstonesAndFilters) {
    auto db = open_memory();
    ASSERT_TRUE(db);
    SyncedPrefRepository repo(db);
    ASSERT_TRUE(repo.upsert(pref("b", "k", "1", 10)));
    ASSERT_TRUE(repo.upsert(pref("a", "z", "2", 10)));
    ASSERT_TRUE(repo.upsert(pref("a", "Y", "3", 10)));
    // A tombstone for a preference that never existed.
    ASSERT_TRUE(repo.soft_delete("a", "never", 11));
    ASSERT_TRUE(repo.soft_delete("b", "k", 12));
    auto blank = repo.soft_delete(" ", "k", 1);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(),
              "invalid data: synced preference namespace and key must not be blank");

    // The order is by bytes: the capital in "Y" sorts before "never" and "z", where an order that
    // ignores case would put "never" first.
    EXPECT_THAT(keys_of(repo.list({}).value()), ElementsAre("a/Y=3:active", "a/never=null:deleted",
                                                            "a/z=2:active", "b/k=null:deleted"));
    EXPECT_THAT(keys_of(repo.list({"a", "active"}).value()),
                ElementsAre("a/Y=3:active", "a/z=2:active"));
    EXPECT_THAT(keys_of(repo.list({std::nullopt, "deleted"}).value()),
                ElementsAre("a/never=null:deleted", "b/k=null:deleted"));
    EXPECT_THAT(repo.list({"c", std::nullopt}).value(), IsEmpty());

    // The last local write wins, even with an older time than the tombstone's.
    ASSERT_TRUE(repo.upsert(pref("b", "k", "\"back\"", 5)));
    auto revived = repo.list({"b", std::nullopt}).value();
    ASSERT_EQ(revived.size(), 1u);
    // Compares the whole record, time included: the row now carries 5 although the tombstone it
    // replaced had 12.
    EXPECT_EQ(revived[0], pref("b", "k", "\"back\"", 5));
}

TEST(SyncedPrefRepository, ObserversGetFullSnapshotsAndBatchesDeliverOnce) {
    auto db = open_memory();
    ASSERT_TRUE(db);
    SyncedPrefRepository repo(db);
    auto all = std::make_shared<Recorder>();
    auto only_b = std::make_shared<Recorder>();

    auto sub_all = repo.observe({}, all);
    ASSERT_TRUE(sub_all) << sub_all.error().display();
    // Subscribing to an empty table still delivers one snapshot, which has no rows. Reading it
    // here also clears the recorder for the next step.
    EXPECT_THAT(all->taken(), ElementsAre(IsEmpty()));
    auto sub_b = repo.observe({"b", std::nullopt}, only_b);
    ASSERT_TRUE(sub_b);
    EXPECT_EQ(only_b->taken().size(), 1u);

    ASSERT_TRUE(repo.upsert(pref("a", "k", "1")));
    EXPECT_THAT(all->taken(), ElementsAre(ElementsAre("a/k=1:active")));
    // The observer of namespace "b" is called for a write to "a" and gets its unchanged, empty
    // snapshot. A notification goes to every observer and does not depend on whether its rows
    // changed.
    EXPECT_THAT(only_b->taken(), ElementsAre(IsEmpty()));

    // A failed validation notifies nobody.
    ASSERT_FALSE(repo.upsert(pref("a", "k", "nope")));
    EXPECT_THAT(all->taken(), IsEmpty());

    {
        // The guards deliver when they go out of scope, so the blocks are part of the test.
        // Closing the inner one must deliver nothing, because the outer one is still open.
        auto outer = repo.begin_batch();
        {
            auto inner = repo.begin_batch();
            ASSERT_TRUE(repo.upsert(pref("b", "1", "1")));
            ASSERT_TRUE(repo.upsert(pref("b", "2", "2")));
        }
        ASSERT_TRUE(repo.soft_delete("a", "k", 2));
        EXPECT_THAT(all->taken(), IsEmpty());
        EXPECT_THAT(only_b->taken(), IsEmpty());
    }
    // Three writes arrive as one snapshot of the final state, and the observer of "b" sees only
    // its own two rows.
    EXPECT_THAT(all->taken(),
                ElementsAre(ElementsAre("a/k=null:deleted", "b/1=1:active", "b/2=2:active")));
    EXPECT_THAT(only_b->taken(), ElementsAre(ElementsAre("b/1=1:active", "b/2=2:active")));

    { auto quiet = repo.begin_batch(); }
    // A batch without a write closes silently.
    EXPECT_THAT(all->taken(), IsEmpty());

    // An explicit refresh notifies even though nothing has changed since the last snapshot.
    ASSERT_TRUE(repo.refresh());
    EXPECT_EQ(all->taken().size(), 1u);
    EXPECT_EQ(only_b->taken().size(), 1u);

    // Cancelling ends delivery for this subscription alone; the other observer still gets the next
    // write.
    sub_all->cancel();
    ASSERT_TRUE(repo.upsert(pref("b", "3", "3")));
    EXPECT_THAT(all->taken(), IsEmpty());
    EXPECT_EQ(only_b->taken().size(), 1u);
}

}  // namespace
}  // namespace corvanta_core::store
