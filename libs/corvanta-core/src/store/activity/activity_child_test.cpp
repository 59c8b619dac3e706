// What the five repositories of an activity's dependants share (get, remove, upsert, batches,
// failing re-delivery), and the activity delete cascade built from their row writers.

#include "store/activity/activity_child_testutil.hpp"
#include "store/activity/activity_history.hpp"
#include "store/activity/activity_item.hpp"
#include "store/activity/activity_resource.hpp"
#include "store/activity/focus_session.hpp"
#include "store/activity/work_log.hpp"
#include "store/common/query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store::activity_child {
namespace {

using db::DatabaseError;
using db::DatabaseResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testutil::exec_sql;
using testutil::ids_of;
using testutil::open_memory;
using testutil::Recorder;

// One of five adapters with the same member names, through which the typed tests reach each
// repository without knowing its record. The records are built by position, so a field added or
// moved in a record must be followed in its `make`.
struct History {
    using Repo = ActivityHistoryRepository;
    using Record = ActivityHistory;
    using Filter = ActivityHistoryFilter;
    using Observer = ActivityHistoryObserver;
    // Used both in the expected not-found message and in a raw INSERT, so it has to be the real
    // table name.
    static constexpr const char* kTable = "activity_history";
    // Equal arguments give equal records, which lets a test call `make` again for the expected
    // value instead of keeping the first one.
    static Record make(std::string id, std::string activity, double at) {
        return Record{std::move(id),
                      std::move(activity),
                      "u1",
                      "status",
                      "pending",
                      "ready",
                      "update",
                      at,
                      at};
    }
    // Narrows by activity alone; the empty braces leave the other filter field unset.
    static Filter of_activity(std::string activity) { return Filter{std::move(activity), {}}; }
};

struct Item {
    using Repo = ActivityItemRepository;
    using Record = ActivityItem;
    using Filter = ActivityItemFilter;
    using Observer = ActivityItemObserver;
    static constexpr const char* kTable = "activity_item";
    // Both timestamps come from `at`, so two calls with different values give records that differ
    // even for the same id and activity.
    static Record make(std::string id, std::string activity, double at) {
        return Record{std::move(id), std::move(activity), "step", false, 1, at, at};
    }
    static Filter of_activity(std::string activity) { return Filter{std::move(activity), {}}; }
};

struct Resource {
    using Repo = ActivityResourceRepository;
    using Record = ActivityResource;
    using Filter = ActivityResourceFilter;
    using Observer = ActivityResourceObserver;
    static constexpr const char* kTable = "activity_resource";
    static Record make(std::string id, std::string activity, double at) {
        return Record{std::move(id),
                      std::move(activity),
                      "message",
                      "m1",
                      "Re: plan",
                      std::nullopt,
                      "{}",
                      at,
                      at};
    }
    // This filter has three more fields besides the activity, all left unset.
    static Filter of_activity(std::string activity) {
        return Filter{std::move(activity), {}, {}, {}};
    }
};

struct Session {
    using Repo = FocusSessionRepository;
    using Record = FocusSession;
    using Filter = FocusSessionFilter;
    using Observer = FocusSessionObserver;
    static constexpr const char* kTable = "focus_session";
    // Builds a running session attached to the activity. The record's activity_id is optional,
    // which is what allows the cascade to detach the session and keep it.
    static Record make(std::string id, std::string activity, double at) {
        return Record{std::move(id), std::move(activity), "running", at, std::nullopt,
                      std::nullopt,  std::nullopt,        "{}",      at, at};
    }
    static Filter of_activity(std::string activity) { return Filter{std::move(activity), {}}; }
};

struct Log {
    using Repo = WorkLogRepository;
    using Record = WorkLog;
    using Filter = WorkLogFilter;
    using Observer = WorkLogObserver;
    static constexpr const char* kTable = "work_log";
    // The 60 agrees with the span from `at - 60` to `at`: for `at` = 5 the log runs from -55 to 5.
    // A test that needs a focus session sets focus_session_id afterwards.
    static Record make(std::string id, std::string activity, double at) {
        return Record{std::move(id),
                      std::move(activity),
                      std::nullopt,
                      "wrote",
                      60,
                      at - 60,
                      at,
                      "{}",
                      at,
                      at};
    }
    static Filter of_activity(std::string activity) { return Filter{std::move(activity), {}}; }
};

// GoogleTest builds a new fixture for each test and each listed type, so every case starts with
// its own in-memory database.
template <class T>
class CommonOperations : public ::testing::Test {
  protected:
    using Repo = typename T::Repo;
    using Record = typename T::Record;
    using Rec = Recorder<typename T::Observer, Record>;

    // Must be declared before `repo`, whose initialiser uses it; members are initialised in
    // declaration order.
    std::shared_ptr<db::Database> db = open_memory();
    Repo repo{db};
};

using Tables = ::testing::Types<History, Item, Resource, Session, Log>;
// Runs each TYPED_TEST below once per adapter. To cover another dependant table, write its adapter
// and add it to Tables.
TYPED_TEST_SUITE(CommonOperations, Tables);

// Also checks the round trip: the record read back has to equal the written one in every compared
// field.
TYPED_TEST(CommonOperations, GetOfAMissingIdIsNotFoundWithTableAndId) {
    ASSERT_TRUE(this->repo.upsert(TypeParam::make("x1", "a1", 1)));
    auto found = this->repo.get("x1");
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(*found, TypeParam::make("x1", "a1", 1));

    // Ids compare byte for byte.
    auto missing = this->repo.get("X1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    // For the items table the whole text is "not found: activity_item X1".
    EXPECT_EQ(missing.error().display(), std::string("not found: ") + TypeParam::kTable + " X1");
}

// Covers three removals: an unknown id, a stored one, and the same one again after it has gone.
TYPED_TEST(CommonOperations, RemoveNotifiesOnlyWhenARowWent) {
    ASSERT_TRUE(this->repo.upsert(TypeParam::make("x1", "a1", 1)));
    auto recorder = std::make_shared<typename TestFixture::Rec>();
    auto sub = this->repo.observe({}, recorder);
    ASSERT_TRUE(sub);
    // Subscribing delivers the current list at once. Reading it with taken() also empties the
    // recorder, so later checks see only newer calls.
    EXPECT_THAT(recorder->taken(), SizeIs(1));

    ASSERT_TRUE(this->repo.remove("nope"));
    EXPECT_THAT(recorder->taken(), IsEmpty());

    ASSERT_TRUE(this->repo.remove("x1"));
    auto calls = recorder->taken();
    // The single call carries the list as it is after the removal, which is empty because x1 was
    // the only row.
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_THAT(calls[0], IsEmpty());
    EXPECT_FALSE(this->repo.get("x1"));

    ASSERT_TRUE(this->repo.remove("x1"));
    EXPECT_THAT(recorder->taken(), IsEmpty());
}

// The same id is written under a1 and then a2, so the second write has to replace the row, not add
// one.
TYPED_TEST(CommonOperations, UpsertReplacesTheWholeRowAndNotifiesEachFilterOnce) {
    auto all = std::make_shared<typename TestFixture::Rec>();
    auto of_a2 = std::make_shared<typename TestFixture::Rec>();
    auto sub_all = this->repo.observe({}, all);
    auto sub_a2 = this->repo.observe(TypeParam::of_activity("a2"), of_a2);
    ASSERT_TRUE(sub_all && sub_a2);
    (void)all->taken();
    (void)of_a2->taken();

    ASSERT_TRUE(this->repo.upsert(TypeParam::make("x1", "a1", 1)));
    auto moved = TypeParam::make("x1", "a2", 2);
    ASSERT_TRUE(this->repo.upsert(moved));
    EXPECT_EQ(this->repo.get("x1").value(), moved);

    auto all_calls = all->taken();
    ASSERT_THAT(all_calls, SizeIs(2));
    EXPECT_THAT(all_calls[1], ElementsAre(moved));
    // The a2 observer hears of the first write too, although it touched only a1: a refresh serves
    // each filter without comparing its list with the previous one. Hence an empty list first,
    // then the moved row.
    auto a2_calls = of_a2->taken();
    ASSERT_THAT(a2_calls, SizeIs(2));
    EXPECT_THAT(a2_calls[0], IsEmpty());
    EXPECT_THAT(a2_calls[1], ElementsAre(moved));
    EXPECT_THAT(this->repo.list(TypeParam::of_activity("a1")).value(), IsEmpty());
}

// The inner guard ends while the outer one is still held, so the test would fail if the inner
// release already delivered.
TYPED_TEST(CommonOperations, WritesInsideABatchAreDeliveredOnceAtTheOutermostRelease) {
    auto recorder = std::make_shared<typename TestFixture::Rec>();
    auto sub = this->repo.observe({}, recorder);
    ASSERT_TRUE(sub);
    (void)recorder->taken();
    {
        auto outer = this->repo.begin_batch();
        {
            auto inner = this->repo.begin_batch();
            ASSERT_TRUE(this->repo.upsert(TypeParam::make("x1", "a1", 1)));
        }
        ASSERT_TRUE(this->repo.upsert(TypeParam::make("x2", "a1", 1)));
        ASSERT_TRUE(this->repo.remove("x1"));
        // Three writes have happened and the inner guard is gone, yet nothing may have arrived.
        EXPECT_THAT(recorder->taken(), IsEmpty());
    }
    auto calls = recorder->taken();
    // One delivery shows the final state only. Row x1 was added and removed within the batch, so
    // the observer never sees it.
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_THAT(ids_of(calls[0]), ElementsAre("x2"));
}

// Separates the two outcomes of a write: the row is committed first, and the refresh after it can
// still fail.
TYPED_TEST(CommonOperations, ARowThatDoesNotDecodeFailsTheListAndTheWriteAfterItsCommit) {
    auto recorder = std::make_shared<typename TestFixture::Rec>();
    auto sub = this->repo.observe({}, recorder);
    ASSERT_TRUE(sub);
    (void)recorder->taken();

    // A text in a REAL column, as a foreign writer could leave it.
    exec_sql(*this->db, std::string("INSERT INTO ") + TypeParam::kTable +
                            " (id, created_at) VALUES ('bad', 'yesterday')");
    auto listed = this->repo.list({});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_THAT(listed.error().display(), HasSubstr("Invalid column type Text at index: "));
    EXPECT_THAT(listed.error().display(), HasSubstr("name: created_at"));

    // The write is stored but reports the failing re-delivery; nobody is served.
    auto written = this->repo.upsert(TypeParam::make("x1", "a1", 1));
    // The unfiltered observer's list includes the bad row, so the refresh after this write cannot
    // be built. Reading x1 by id does not touch the bad row and works, which proves that the write
    // was kept.
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().display(), HasSubstr("name: created_at"));
    EXPECT_TRUE(this->repo.get("x1"));
    EXPECT_THAT(recorder->taken(), IsEmpty());
}

// The activity delete cascade as the storage API runs it: the dependants' row writers and the
// activity's own delete in one transaction, then one refresh per repository.
class ActivityDeleteCascade : public ::testing::Test {
  protected:
    // Gives a1 and a2 one dependant of each kind, so that each test can see both what the delete
    // of a1 removes and that a2's rows stay. The ids join a prefix and the activity, as in "h-a1".
    void SetUp() override {
        exec_sql(*db, "INSERT INTO activity (id, title) VALUES ('a1', 'Plan'), ('a2', 'Other')");
        for (const char* a : {"a1", "a2"}) {
            const std::string id(a);
            ASSERT_TRUE(history.upsert(History::make("h-" + id, id, 1)));
            ASSERT_TRUE(items.upsert(Item::make("i-" + id, id, 1)));
            ASSERT_TRUE(resources.upsert(Resource::make("r-" + id, id, 1)));
            ASSERT_TRUE(sessions.upsert(Session::make("s-" + id, id, 1)));
        }
        // a1's log of its own session, and a2's log naming a1's session.
        auto own = Log::make("w-a1", "a1", 5);
        own.focus_session_id = "s-a1";
        // This log belongs to a2 but names a session of a1. It must survive the delete of a1 with
        // its reference intact, since that session is only detached.
        auto cross = Log::make("w-a2", "a2", 4);
        cross.focus_session_id = "s-a1";
        ASSERT_TRUE(logs.upsert(own));
        ASSERT_TRUE(logs.upsert(cross));
    }

    // Returns true when the activity existed and all five refreshes succeeded, and false when
    // there was no such activity.
    DatabaseResult<bool> delete_activity(std::string_view id) {
        auto deleted =
            db->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<bool> {
                // The braced list compiles only while all five functions have the same signature.
                // The first error leaves the lambda, and the transaction is rolled back.
                for (auto* step :
                     {&detach_focus_sessions_from_activity, &delete_activity_items_for_activity,
                      &delete_activity_resources_for_activity,
                      &delete_activity_history_for_activity, &delete_work_logs_for_activity}) {
                    if (auto done = (*step)(conn, id); !done) {
                        return std::unexpected(std::move(done.error()));
                    }
                }
                auto gone = execute(conn, "DELETE FROM activity WHERE id = ?1", id);
                if (!gone) {
                    return std::unexpected(std::move(gone.error()));
                }
                return *gone > 0;
            });
        // An error or a missing activity ends here, before the refreshes, so no observer is
        // called.
        if (!deleted || !*deleted) {
            return deleted;
        }
        // All five refreshes run while the braced list is being built, before the first result is
        // checked. A failure in one therefore does not keep the others from serving their
        // observers.
        for (auto refresh : {items.refresh(), resources.refresh(), history.refresh(),
                             logs.refresh(), sessions.refresh()}) {
            if (!refresh) {
                return std::unexpected(std::move(refresh.error()));
            }
        }
        return true;
    }

    // Flattens the five tables into one list of strings, in the order history, item, resource,
    // log, session, so that a single comparison covers the whole state. An absent link prints as
    // "-": a detached s-a1 becomes "session:s-a1@-".
    std::vector<std::string> everything() {
        std::vector<std::string> out;
        const auto h = history.list({}).value();
        const auto i = items.list({}).value();
        const auto r = resources.list({}).value();
        const auto w = logs.list({}).value();
        const auto s = sessions.list({}).value();
        for (const auto& row : h) {
            out.push_back("history:" + row.id);
        }
        for (const auto& row : i) {
            out.push_back("item:" + row.id);
        }
        for (const auto& row : r) {
            out.push_back("resource:" + row.id);
        }
        for (const auto& row : w) {
            out.push_back("log:" + row.id + ">" + row.focus_session_id.value_or("-"));
        }
        for (const auto& row : s) {
            out.push_back("session:" + row.id + "@" + row.activity_id.value_or("-"));
        }
        return out;
    }

    // Declared first because each repository below takes it in its initialiser. All five share
    // this one database, so the cascade's single transaction reaches their tables.
    std::shared_ptr<db::Database> db = open_memory();
    History::Repo history{db};
    Item::Repo items{db};
    Resource::Repo resources{db};
    Session::Repo sessions{db};
    Log::Repo logs{db};
};

// Observes three of the five repositories, the sessions through a filter on a1, to check both the
// stored rows and the number of calls.
TEST_F(ActivityDeleteCascade, DetachesSessionsDeletesTheRestAndNotifiesEachRepositoryOnce) {
    auto item_rec = std::make_shared<Recorder<Item::Observer, Item::Record>>();
    auto session_rec = std::make_shared<Recorder<Session::Observer, Session::Record>>();
    auto log_rec = std::make_shared<Recorder<Log::Observer, Log::Record>>();
    auto item_sub = items.observe({}, item_rec);
    auto session_sub = sessions.observe(Session::of_activity("a1"), session_rec);
    auto log_sub = logs.observe({}, log_rec);
    ASSERT_TRUE(item_sub && session_sub && log_sub);
    (void)item_rec->taken();
    (void)session_rec->taken();
    (void)log_rec->taken();

    auto deleted = delete_activity("a1");
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_TRUE(*deleted);

    // All rows of a2 remain, and w-a2 still names s-a1, which now has no activity.
    EXPECT_THAT(everything(), ElementsAre("history:h-a2", "item:i-a2", "resource:r-a2",
                                          "log:w-a2>s-a1", "session:s-a1@-", "session:s-a2@a2"));
    // The detached session is no longer found by its old activity, but still by id.
    EXPECT_THAT(sessions.list(Session::of_activity("a1")).value(), IsEmpty());
    EXPECT_EQ(sessions.get("s-a1").value().activity_id, std::nullopt);

    auto item_calls = item_rec->taken();
    ASSERT_THAT(item_calls, SizeIs(1));
    EXPECT_THAT(ids_of(item_calls[0]), ElementsAre("i-a2"));
    auto session_calls = session_rec->taken();
    ASSERT_THAT(session_calls, SizeIs(1));
    // The session itself still exists, but it left the a1 filter when it was detached, so this
    // observer gets an empty list.
    EXPECT_THAT(session_calls[0], IsEmpty());
    EXPECT_THAT(log_rec->taken(), SizeIs(1));

    // A second delete finds no activity: nothing changes, nobody is told.
    auto again = delete_activity("a1");
    ASSERT_TRUE(again);
    // False rather than an error, and since delete_activity returns before refreshing, the
    // recorder stays empty.
    EXPECT_FALSE(*again);
    EXPECT_THAT(item_rec->taken(), IsEmpty());
}

TEST_F(ActivityDeleteCascade, AFailingStepRollsTheWholeCascadeBack) {
    const auto before = everything();
    // The trigger aborts the activity's own delete, the last statement of the cascade. By then the
    // five dependant steps have run, so the rollback has real changes to undo. A TEMP trigger
    // exists only on the connection that created it, so the delete has to run on that same
    // connection.
    exec_sql(*db,
             "CREATE TEMP TRIGGER keep_activity BEFORE DELETE ON activity BEGIN SELECT "
             "RAISE(ABORT, 'activity is kept'); END");
    auto deleted = delete_activity("a1");
    ASSERT_FALSE(deleted);
    EXPECT_THAT(deleted.error().display(), HasSubstr("activity is kept"));
    // Compares the rows of all five tables, so one surviving change from any step would show up.
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(sessions.get("s-a1").value().activity_id, "a1");
}

// Checks the encoding that lets a list of any length be bound as a single SQL parameter.
TEST(ActivityChildJson, IdListsTravelAsOneJsonArray) {
    // An empty list is still a valid array, not an empty string, so json_each yields no rows from
    // it.
    EXPECT_EQ(json_text_array({}).value(), "[]");
    EXPECT_EQ(json_text_array({"m1", "a\"b", "\xF0\x9F\x93\xA7"}).value(),
              "[\"m1\",\"a\\\"b\",\"\xF0\x9F\x93\xA7\"]");
    // The byte 0xFF never occurs in valid UTF-8. The encoder has to report it as an error value,
    // not throw or replace it.
    auto invalid = json_text_array({"\xFF"});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, DatabaseError::Kind::Serialization);
}

}  // namespace
}  // namespace corvanta_core::store::activity_child
