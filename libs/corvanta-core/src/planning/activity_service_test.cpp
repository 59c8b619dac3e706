/*
 * Exercises the activity write funnel against an in-memory database, along with the two pure
 * helpers that normalise reminders and diff history. The fixture wires one database, one set of
 * repositories, a counting waker and a recording observer into a service. Tests call the service,
 * then check the returned value, the stored rows through repositories or raw SQL, and what the
 * listeners heard. Expected failures are provoked by damaging rows or by a trigger that aborts a
 * write. Most cases are tables whose rows run in order on one database, so ids are numbered and
 * counts of whole tables depend on the earlier steps.
 */
#include "planning/activity_service.hpp"

#include "schema/storage_testutil.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta_core::planning {
namespace {

using corvanta_core::testutil::exec;
using corvanta_core::testutil::texts;
using testutil::count;

// 2024-03-04 (a Monday) 00:00 UTC and the following days.
constexpr double kDay = 86'400;
// Instants are doubles holding whole seconds far below 2^53, so sums of these constants are exact
// and the tests can compare times with EXPECT_EQ.
constexpr double kMon = 1'709'510'400;
constexpr double kTue = kMon + kDay;
constexpr double kWed = kTue + kDay;
constexpr double kHour = 3'600;

// Goes through milliseconds like a real caller: kTue, 1,709,596,800 seconds, becomes
// 1,709,596,800,000 ms and then comes back as whole seconds with zero nanoseconds.
WriteInstant at(double seconds) {
    return write_instant_from_millis(static_cast<std::int64_t>(seconds * 1000));
}

// The baseline row that many expectations spell out: "Write report", "ready", 09:00 to 10:00 on
// Monday. Changing a value here changes the history texts and roll-forward times expected further
// down. `created_at`, the colour and the key are left at the defaults of Activity.
Activity task(std::string id, double start = kMon + 9 * kHour) {
    Activity a;
    a.id = std::move(id);
    a.type = "task";
    a.title = "Write report";
    a.status = "ready";
    a.mode = "active";
    a.start_time = start;
    a.end_time = start + kHour;
    return a;
}

// Keeps one entry per notification, not per id, so tests can check both how often the service
// reported and which ids came together. The lock is needed because the racing completions report
// from several threads.
class HeardIds : public ActivityChangeObserver {
  public:
    void activities_changed(std::vector<std::string> ids) override {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(ids));
    }
    // Returns a copy taken under the lock, so the caller can walk it while later notifications
    // arrive.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    std::mutex mu_;
    std::vector<std::vector<std::string>> calls_;
};

// Counts wake-ups, which should match the write-backs committed by a service that was given this
// waker.
class CountingWaker : public ActionQueueWaker {
  public:
    void queued_provider_action() override { ++count; }
    std::atomic<int> count{0};
};

// Listens at the repository, one level below HeardIds. It counts deliveries and ignores the rows,
// enough to show whether a rolled back operation leaked a notification.
class CountingActivityObserver : public ActivityObserver {
  public:
    void on_change(std::vector<Activity>) override { ++count; }
    std::atomic<int> count{0};
};

// GoogleTest builds a new fixture object for each test, so every test opens its own database and
// starts with fresh counters. Within one test the state accumulates.
class FunnelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database = corvanta_core::testutil::open_memory();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // database without checking it.
        ASSERT_TRUE(database);
        // The initialisers follow the field order of ActivityRepositories. The repositories need
        // the open database, hence the optional that is filled here. The service receives a copy
        // of this set, and a test that observes `repos->activities` still hears the service's
        // writes.
        repos.emplace(ActivityRepositories{
            store::ActivityRepository(database), store::ActivityHistoryRepository(database),
            store::ActivityResourceRepository(database), store::MessageRepository(database),
            store::ChannelRepository(database), store::ConnectionRepository(database),
            store::SourceRepository(database), store::ActionQueueRepository(database)});
        // The builders are callable on rvalues only, so they are chained on the temporary service,
        // and the finished object is moved into the optional.
        service.emplace(
            ActivityService(database, *repos).with_waker(waker).with_change_observer(heard));
    }

    // A GitHub task channel "ch-gh" (connection "conn-gh", source slug "github").
    void seed_github_channel(std::string_view capability = "tasks",
                             std::string_view slug = "github") {
        // Writes the source, connection and channel directly under fixed ids, so a second call in
        // one test must delete the earlier rows first. The arguments are pasted into the SQL text
        // and must not contain a single quote.
        exec(*database,
             "INSERT INTO source (id, slug) VALUES ('src-gh', '" + std::string(slug) +
                 "'); INSERT INTO connection (id, source_id) VALUES ('conn-gh', 'src-gh'); "
                 "INSERT INTO channel (id, connection_id, source_id, capability) VALUES "
                 "('ch-gh', 'conn-gh', 'src-gh', '" +
                 std::string(capability) + "');");
    }

    // Inserts with plain SQL, outside the funnel. The status and timestamp matter to linking: a
    // "deleted" message is passed over, and the message with the later timestamp is linked first.
    void seed_message(std::string_view id, std::string_view title, std::string_view reference,
                      std::string_view status = "pending", double timestamp = kMon) {
        exec(*database,
             "INSERT INTO message (id, title, universal_reference, status, timestamp) VALUES "
             "('" +
                 std::string(id) + "', '" + std::string(title) + "', '" + std::string(reference) +
                 "', '" + std::string(status) + "', " + std::to_string(timestamp) + ")");
    }

    // Every later write of `table` at `timing` fails.
    void inject_fault(std::string_view timing, std::string_view table,
                      std::string_view when = "1") {
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so
        // undoing the earlier writes is up to the operation under test. The trigger name is fixed,
        // so a fault must be dropped before the next one is injected.
        exec(*database, "CREATE TRIGGER test_fault " + std::string(timing) + " ON " +
                            std::string(table) + " WHEN " + std::string(when) +
                            " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    }

    // Reads back through the repository, so a comparison with a returned activity covers every
    // field that Activity's equality looks at.
    Activity stored(std::string_view id) {
        return corvanta_core::testutil::value(repos->activities.get(id));
    }

    // Renders each history row as "field|old|new|change type" in insertion order. NULL prints as
    // "~", which keeps it apart from an empty text; without IFNULL a single NULL would turn the
    // whole concatenation into NULL.
    std::vector<std::string> history(std::string_view activity_id) {
        return texts(*database,
                     "SELECT field_name || '|' || IFNULL(old_value, '~') || '|' || "
                     "IFNULL(new_value, '~') || '|' || change_type FROM activity_history "
                     "WHERE activity_id = '" +
                         std::string(activity_id) + "' ORDER BY rowid");
    }

    // Creates through the service as "user-1". A failure is recorded but not fatal, and the caller
    // then gets an empty Activity rather than a dereferenced error.
    Activity create(Activity a, double now = kMon) {
        auto created = service->create(std::move(a), "user-1", at(now));
        EXPECT_TRUE(created) << created.error().display();
        return created ? *created : Activity{};
    }

    std::shared_ptr<db::Database> database;
    // This set and the one inside the service are separate copies over the same database.
    std::optional<ActivityRepositories> repos;
    // The listeners are created with the fixture object, before SetUp runs, because SetUp hands
    // them to the service.
    std::shared_ptr<CountingWaker> waker = std::make_shared<CountingWaker>();
    std::shared_ptr<HeardIds> heard = std::make_shared<HeardIds>();
    std::optional<ActivityService> service;
};

// ---- instants ---------------------------------------------------------------------------------

TEST(WriteInstantTest, SplitsMillisecondsFlooringTheSeconds) {
    // Each case gives the input and the two parts it must split into; the nanoseconds are
    // non-negative even for instants before the epoch.
    struct Case {
        std::int64_t millis;
        std::int64_t seconds;
        std::int64_t nanos;
    };
    // For -1 ms the seconds floor to -1 and the rest is -1 + 1000 = 999 ms, or 999,000,000 ns. For
    // -1,001 ms the floor is -2 and the rest is -1,001 + 2,000 = 999 ms. Truncating division would
    // give 0 and -1 seconds instead.
    for (const Case& c : {Case{0, 0, 0}, Case{1'500, 1, 500'000'000}, Case{-1, -1, 999'000'000},
                          Case{-1'001, -2, 999'000'000}}) {
        const WriteInstant instant = write_instant_from_millis(c.millis);
        EXPECT_EQ(instant.seconds, c.seconds) << c.millis;
        EXPECT_EQ(instant.nanos, c.nanos) << c.millis;
        // The split loses nothing at millisecond precision: -2 * 1000 + 999 is -1,001 again.
        EXPECT_EQ(instant.millis(), c.millis);
    }
    // Outside the years 1 to 9999: the system time instead.
    const WriteInstant far = write_instant_from_millis(std::numeric_limits<std::int64_t>::max());
    // The fallback is the clock of the machine running the test, so only a wide plausible range
    // can be checked.
    EXPECT_GT(far.seconds, 1'700'000'000);
    EXPECT_LT(far.seconds, 4'000'000'000);
}

// ---- history ----------------------------------------------------------------------------------

TEST(HistoryDiffTest, RecordsTheListedFieldsInOrder) {
    // Due on 5 March, while the block of the starting row is due on 6 March. A case that swaps
    // only the block therefore changes the raw description but not the text left after cleaning.
    const std::string block = "<!--corvanta-metadata:{\"dueDate\":\"2024-03-05T09:00:00Z\"}-->";
    struct Case {
        std::string name;
        std::function<void(Activity&)> change;
        std::vector<FieldChange> expected;
    };
    // Each case changes a copy of one starting row. Times compare as whole-second texts: 0.4 s
    // after 09:00:00 still prints 09:00:00 and records nothing, while 60 s prints 09:01:00. An end
    // of 1e18 has no calendar text, so it is recorded as a change to absent.
    const std::vector<Case> cases = {
        {"nothing", [](Activity&) {}, {}},
        {"title then status",
         [](Activity& a) {
             // Status is set before title on purpose: the expected list has title first, because
             // the order comes from the fixed field table and not from the edits.
             a.status = "working";
             a.title = "Ship report";
         },
         {{"title", "Write report", "Ship report"}, {"status", "ready", "working"}}},
        {"scheduling block only", [&](Activity& a) { a.description = "Notes\n\n" + block; }, {}},
        {"user text, compared cleaned",
         [&](Activity& a) { a.description = "Other notes\n\n" + block; },
         {{"description", "Notes", "Other notes"}}},
        {"empty location to absent", [](Activity& a) { a.location.reset(); }, {}},
        {"half a second within the second", [](Activity& a) { a.start_time += 0.4; }, {}},
        {"start moved a minute",
         [](Activity& a) { a.start_time += 60; },
         {{"start_time", "2024-03-04T09:00:00Z", "2024-03-04T09:01:00Z"}}},
        {"snoozed",
         [](Activity& a) { a.snoozed_until = kTue; },
         {{"snoozed_until", std::nullopt, "2024-03-05T00:00:00Z"}}},
        {"rule and colour, fields outside the table ignored",
         [](Activity& a) {
             // The old colour "#007AFF" in the expectation is the default of Activity, as task()
             // sets none. The priority also changes here but yields no entry, since it is not a
             // recorded field.
             a.recurrence_rule = "FREQ=DAILY";
             a.color = "#FF0000";
             a.priority = "high";
         },
         {{"color", "#007AFF", "#FF0000"}, {"recurrence_rule", std::nullopt, "FREQ=DAILY"}}},
        {"time outside the calendar counts as absent",
         [](Activity& a) { a.end_time = 1e18; },
         {{"end_time", "2024-03-04T10:00:00Z", std::nullopt}}},
    };
    for (const auto& c : cases) {
        Activity before = task("a1");
        // Cleans to "Notes", the old value expected when the user's own text changes.
        before.description =
            "Notes\n\n<!--corvanta-metadata:{\"dueDate\":\"2024-03-06T09:00:00Z\"}-->";
        // An empty text, so that the case which resets the location compares empty with absent and
        // finds no change.
        before.location = "";
        Activity after = before;
        c.change(after);
        // The stored row goes first and the written row second; swapping them would exchange the
        // old and new values.
        EXPECT_EQ(history_diff(before, after), c.expected) << c.name;
    }
}

// ---- reminders --------------------------------------------------------------------------------

TEST(ReminderNormalisationTest, MovesRemindersToTheirLocalDay) {
    // `start` and `expected_start` are UTC seconds, and `zone` decides which local day the start
    // or due date falls on.
    struct Case {
        std::string name;
        std::string zone;
        double start;
        std::optional<std::string> description;
        std::string status;
        double expected_start;
        std::string expected_status;
    };
    // The expected start is local midnight written in UTC. Tokyo's Wednesday begins at kWed minus
    // 9 hours. In São Paulo the day's first instant is 01:00 at -02:00, which is 03:00 UTC; in
    // Havana the earlier midnight is 00:00 at -04:00, which is 04:00 UTC. Where the block has a
    // due date, 6 March at 18:30 beats a start on Monday and gives kWed.
    const std::vector<Case> cases = {
        {"cancelled in UTC", "UTC", kTue + 15 * kHour, std::nullopt, "cancelled", kTue,
         "completed"},
        {"working becomes ready", "UTC", kTue, std::nullopt, "working", kTue, "ready"},
        {"deleted stays", "UTC", kTue, std::nullopt, "deleted", kTue, "deleted"},
        {"due date of the block wins", "UTC", kMon,
         "<!--corvanta-metadata:{\"dueDate\":\"2024-03-06T18:30:00Z\"}-->", "ready", kWed, "ready"},
        // 2024-03-05 22:00 UTC is already Wednesday in Tokyo (+09:00).
        {"local day of the zone", "Asia/Tokyo", kTue + 22 * kHour, std::nullopt, "ready",
         kWed - 9 * kHour, "ready"},
        // Clocks went from 00:00 to 01:00 on 2018-11-04 in São Paulo: 01:00 -02:00.
        {"midnight that does not exist", "America/Sao_Paulo", 1'541'289'600 + 12 * kHour,
         std::nullopt, "ready", 1'541'289'600 + 3 * kHour, "ready"},
        // Clocks went from 01:00 back to 00:00 on 2019-11-03 in Havana: the earlier midnight
        // (-04:00).
        {"midnight that happens twice", "America/Havana", 1'572'739'200 + 12 * kHour, std::nullopt,
         "ready", 1'572'739'200 + 4 * kHour, "ready"},
    };
    for (const auto& c : cases) {
        Activity a = task("r1", c.start);
        a.type = "reminder";
        a.status = c.status;
        a.description = c.description;
        // The group, its sort order and the duration are filled in so that the checks below can
        // see them being cleared.
        a.group_id = "g1";
        a.group_sort_order = 4;
        a.duration = 30;
        const Activity out = normalize_reminder_schedule(a, c.zone);
        EXPECT_EQ(out.start_time, c.expected_start) << c.name;
        // The end is a fixed 86,400 seconds after the start, not the next local midnight. On the
        // São Paulo day, which lasts 23 hours, it falls at 01:00 on the next day; on the 25-hour
        // Havana day it falls at 23:00 on the same day.
        EXPECT_EQ(out.end_time, c.expected_start + kDay) << c.name;
        EXPECT_EQ(out.status, c.expected_status) << c.name;
        EXPECT_TRUE(out.is_all_day) << c.name;
        EXPECT_FALSE(out.group_id) << c.name;
        EXPECT_EQ(out.group_sort_order, 0) << c.name;
        EXPECT_FALSE(out.duration) << c.name;
        // The scheduling block is read for the due date but left in the description as it was.
        EXPECT_EQ(out.description, c.description) << c.name;
    }
    // "cancelled" would become "completed" on a reminder, so equality here shows that the type is
    // checked before anything is rewritten.
    Activity event = task("e1");
    event.type = "event";
    event.status = "cancelled";
    EXPECT_EQ(normalize_reminder_schedule(event, "UTC"), event);
}

// ---- create, update, upsert -------------------------------------------------------------------

TEST_F(FunnelTest, CreateWritesTheRowOneHistoryRowAndTellsTheObserver) {
    // A creation time of zero or less counts as not given and is replaced by the write instant: 0
    // and -5 both become kTue. A positive one such as 1,000 is kept, so an imported activity can
    // carry its own.
    struct Case {
        double given_created_at;
        double stored_created_at;
    };
    int n = 0;
    for (const Case& c : {Case{0, kTue}, Case{-5, kTue}, Case{1'000, 1'000}}) {
        Activity a = task("c" + std::to_string(++n));
        a.created_at = c.given_created_at;
        const Activity written = create(a, kTue);
        EXPECT_EQ(written.created_at, c.stored_created_at);
        EXPECT_EQ(written.updated_at, kTue);
        // The returned activity must be the row as stored, including the timestamps the service
        // filled in.
        EXPECT_EQ(stored(a.id), written);
        // A create is recorded as one row with the field "*", no old value and the title as the
        // new value, not as one row per field.
        EXPECT_EQ(history(a.id), std::vector<std::string>{"*|~|Write report|create"});
    }
    // One notification per operation, each with the single id that was written.
    EXPECT_EQ(heard->calls(), (std::vector<std::vector<std::string>>{{"c1"}, {"c2"}, {"c3"}}));
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), 0);
}

TEST_F(FunnelTest, CreateOfAStoredIdFailsAndWritesNothing) {
    create(task("a1"));
    // Same id but another title, so an overwrite would show in the stored title.
    Activity again = task("a1");
    again.title = "Other";
    auto created = service->create(again, "user-1", at(kTue));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, ActivityServiceErrorKind::AlreadyExists);
    EXPECT_EQ(created.error().id, "a1");
    EXPECT_EQ(created.error().display(), "an activity with id a1 already exists");
    EXPECT_EQ(stored("a1").title, "Write report");
    // The one row left is from the first create; the refused one added none.
    EXPECT_EQ(history("a1").size(), 1U);
}

TEST_F(FunnelTest, UpdateRecordsChangesInOrderAndKeepsCreatedAt) {
    create(task("a1"), kMon);
    Activity changed = task("a1");
    changed.title = "Ship report";
    changed.status = "working";
    // A creation time sent with an update is ignored: the stored kMon wins over 42.
    changed.created_at = 42;
    auto updated = service->update(changed, "user-2", at(kTue));
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(updated->created_at, kMon);
    EXPECT_EQ(updated->updated_at, kTue);
    // The update rows follow the fixed field order, title before status, after the row left by the
    // create.
    EXPECT_EQ(history("a1"), (std::vector<std::string>{"*|~|Write report|create",
                                                       "title|Write report|Ship report|update",
                                                       "status|ready|working|update"}));
    // The actor passed to the operation ends up in `user_id` of the history rows it caused.
    EXPECT_EQ(texts(*database,
                    "SELECT DISTINCT user_id FROM activity_history WHERE change_type = "
                    "'update'"),
              std::vector<std::string>{"user-2"});

    // Nothing changed: the row is rewritten with the new instant, no history.
    auto again = service->update(*updated, "user-2", at(kWed));
    ASSERT_TRUE(again);
    // An update without changes is still a write: `updated_at` moves to the new instant although
    // the history stays at three rows.
    EXPECT_EQ(again->updated_at, kWed);
    EXPECT_EQ(again->created_at, kMon);
    EXPECT_EQ(history("a1").size(), 3U);
}

TEST_F(FunnelTest, UpdateOfAMissingRowIsNotFoundAndUpsertCreatesIt) {
    auto updated = service->update(task("a9"), "user-1", at(kMon));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind, ActivityServiceErrorKind::NotFound);
    EXPECT_EQ(updated.error().display(), "no activity with id a9");
    // Update does not fall back to creating; only upsert does.
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity"), 0);

    auto upserted = service->upsert(task("a9"), "user-1", at(kMon));
    ASSERT_TRUE(upserted) << upserted.error().display();
    EXPECT_EQ(history("a9"), std::vector<std::string>{"*|~|Write report|create"});
    Activity renamed = task("a9");
    renamed.title = "Renamed";
    ASSERT_TRUE(service->upsert(renamed, "user-1", at(kTue)));
    // The second upsert finds the row and takes the update path, so it records a field change and
    // not another create.
    EXPECT_EQ(history("a9").back(), "title|Write report|Renamed|update");
}

TEST_F(FunnelTest, AReminderIsStoredNormalised) {
    Activity r = task("r1", kTue + 15 * kHour);
    r.type = "reminder";
    r.status = "cancelled";
    r.group_id = "g1";
    r.duration = 15;
    const Activity written = create(r);
    // The expected row is built by the same normalisation, after setting the two timestamps the
    // create fills in. The zone is left empty, meaning the process's current zone, so the test
    // holds in whatever zone it runs.
    EXPECT_EQ(written, normalize_reminder_schedule([&] {
                  Activity expected = r;
                  expected.created_at = kMon;
                  expected.updated_at = kMon;
                  return expected;
              }()));
    EXPECT_EQ(written.status, "completed");
    EXPECT_TRUE(written.is_all_day);
}

TEST_F(FunnelTest, AKeyHeldByAnotherRowRedirectsTheWriteAndItsHistory) {
    Activity holder = task("holder");
    // This key makes "holder" the row on which later writes carrying "gh:1" land, whatever id they
    // come with.
    holder.key = "gh:1";
    create(holder);
    Activity incoming = task("newcomer");
    incoming.key = "gh:1";
    incoming.title = "From provider";
    const Activity written = create(incoming, kTue);
    // The caller asked for "newcomer" but gets the row that was really written. Code that goes on
    // using the id it sent would point at a row that does not exist.
    EXPECT_EQ(written.id, "holder");
    EXPECT_EQ(written.title, "From provider");
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity"), 1);
    EXPECT_EQ(
        count(*database, "SELECT COUNT(*) FROM activity_history WHERE activity_id = 'newcomer'"),
        0);
    // One row from the holder's own create and one from the redirected write.
    EXPECT_EQ(history("holder").size(), 2U);
    EXPECT_EQ(heard->calls().back(), std::vector<std::string>{"holder"});

    // An update whose new key lands on another row diffs against that row.
    Activity other = task("other");
    // The old title in the last history row shows which row was compared: "From provider" belongs
    // to "holder", while a comparison with "other" would have found no title change at all.
    other.title = "Other";
    create(other);
    Activity moved = other;
    moved.key = "gh:1";
    auto updated = service->update(moved, "user-1", at(kWed));
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(updated->id, "holder");
    EXPECT_EQ(history("holder").back(), "title|From provider|Other|update");
    // The row named by the caller is left alone and keeps only the history of its create.
    EXPECT_EQ(history("other").size(), 1U);
}

TEST_F(FunnelTest, MessagesSharingTheReferenceAreLinkedOnce) {
    // The references of m1, m2 and the event differ in case and in surrounding spaces, yet count
    // as the same one. m3 has the same reference but is deleted, and m4 has another reference;
    // neither is linked.
    seed_message("m1", "Invitation", "UID-42@example.com");
    seed_message("m2", "Update", " uid-42@EXAMPLE.com ", "pending", kTue);
    seed_message("m3", "Gone", "uid-42@example.com", "deleted");
    seed_message("m4", "Unrelated", "uid-7@example.com");
    Activity event = task("e1");
    event.type = "event";
    event.universal_reference = "  Uid-42@Example.com ";
    create(event);
    // The update looks for messages again, and must not add a second link for those already
    // attached.
    ASSERT_TRUE(service->update(event, "user-1", at(kTue)));
    // Row order is the order of linking: m2, dated Tuesday, before m1, dated Monday. The title of
    // each link is the message's own.
    EXPECT_EQ(texts(*database,
                    "SELECT resource_id || '|' || title || '|' || resource_type FROM "
                    "activity_resource WHERE activity_id = 'e1' ORDER BY rowid"),
              (std::vector<std::string>{"m2|Update|message", "m1|Invitation|message"}));
}

// ---- only not-found is absence ----------------------------------------------------------------

TEST_F(FunnelTest, AnUnreadableRowIsAStorageErrorNeverAbsence) {
    create(task("a1"));
    // A value of the wrong kind makes the strict row reader fail.
    exec(*database, "UPDATE activity SET start_time = 'soon' WHERE id = 'a1'");
    // A generic lambda, because create and complete return different result types.
    const auto is_storage = [](const auto& result) {
        return !result && result.error().kind == ActivityServiceErrorKind::Storage;
    };
    EXPECT_TRUE(is_storage(service->create(task("a1"), "user-1", at(kTue))));
    EXPECT_TRUE(is_storage(service->update(task("a1"), "user-1", at(kTue))));
    // Upsert is the sharpest case: if the failed read passed for absence, it would go on to create
    // and write over a row that exists.
    EXPECT_TRUE(is_storage(service->upsert(task("a1"), "user-1", at(kTue))));
    EXPECT_TRUE(is_storage(service->complete("a1", "user-1", at(kTue), "UTC", 2)));
    // The damaged value is still in place, so none of the four calls rewrote the row.
    EXPECT_EQ(texts(*database, "SELECT start_time FROM activity"),
              std::vector<std::string>{"soon"});
    EXPECT_EQ(history("a1").size(), 1U);
}

// ---- one transaction per operation ------------------------------------------------------------

TEST_F(FunnelTest, AFailureAfterTheFirstWriteLeavesNothing) {
    seed_github_channel();
    seed_message("m1", "Invitation", "uid-1");
    struct Case {
        std::string name;
        std::string timing;
        std::string table;
        std::function<bool(ActivityService&)> run;
    };
    // Shares "uid-1" with the seeded message, so creating it has to insert a link and runs into
    // the fault on `activity_resource`.
    Activity linked = task("t-linked");
    linked.universal_reference = "uid-1";
    // Has all that a write-back needs, so moving it from "working" to "completed" has to insert
    // into `action_queue`.
    Activity github = task("t-gh");
    github.status = "working";
    github.channel_id = "ch-gh";
    github.source_type = "github";
    github.html_link = "https://github.com/o/r/issues/7";
    github.universal_reference = "github:o/r#7";
    Activity series = task("t-series");
    series.recurrence_rule = "FREQ=DAILY";
    // Each case names the write that is refused and an operation that must reach it. If an
    // operation stopped reaching its table it would succeed, and the check for failure would catch
    // that.
    const std::vector<Case> cases = {
        {"create, history refused", "BEFORE INSERT", "activity_history",
         [&](ActivityService& s) { return s.create(task("t-new"), "u", at(kTue)).has_value(); }},
        {"create, message link refused", "BEFORE INSERT", "activity_resource",
         [&](ActivityService& s) { return s.create(linked, "u", at(kTue)).has_value(); }},
        {"update, history refused", "BEFORE INSERT", "activity_history",
         [&](ActivityService& s) {
             // The title must differ from the stored one; without a change there would be no
             // history insert to refuse.
             Activity a = task("t-seed");
             a.title = "Changed";
             return s.update(a, "u", at(kTue)).has_value();
         }},
        {"update, write-back refused", "BEFORE INSERT", "action_queue",
         [&](ActivityService& s) {
             Activity a = github;
             a.status = "completed";
             return s.update(a, "u", at(kTue)).has_value();
         }},
        {"completion, occurrence refused", "BEFORE INSERT", "activity",
         [&](ActivityService& s) {
             return s.complete("t-series", "u", at(kTue), "UTC", 2).has_value();
         }},
        {"completion, master refused", "BEFORE UPDATE", "activity",
         [&](ActivityService& s) {
             return s.complete("t-series", "u", at(kTue), "UTC", 2).has_value();
         }},
    };
    // The rows to be updated and completed are created before the first fault, and the first
    // snapshot is taken after them.
    create(task("t-seed"));
    create(github);
    create(series);
    // Folds the state into one string: the main fields of every activity, `updated_at` among them,
    // and the row counts of the other three tables. One comparison then shows any write that
    // survived.
    const auto snapshot = [&] {
        return texts(*database,
                     "SELECT (SELECT group_concat(id || ':' || title || ':' || status || ':' || "
                     "start_time || ':' || updated_at, ',') FROM activity) || '/' || (SELECT "
                     "COUNT(*) FROM activity_history) || '/' || (SELECT COUNT(*) FROM "
                     "activity_resource) || '/' || (SELECT COUNT(*) FROM action_queue)");
    };
    const auto before = snapshot();
    const std::size_t heard_before = heard->calls().size();
    auto observer = std::make_shared<CountingActivityObserver>();
    auto subscription = repos->activities.observe({}, observer);
    ASSERT_TRUE(subscription);
    // The baseline is read after subscribing, so a delivery made on subscription is not mistaken
    // for a leaked one.
    const int delivered = observer->count;
    for (const auto& c : cases) {
        inject_fault(c.timing, c.table);
        EXPECT_FALSE(c.run(*service)) << c.name;
        // Dropped before the next case, because the trigger name is fixed and a leftover fault
        // would also hit later operations.
        exec(*database, "DROP TRIGGER test_fault");
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // After all six failures neither the change observer, the repository observer nor the waker
    // has been told anything.
    EXPECT_EQ(heard->calls().size(), heard_before);
    EXPECT_EQ(observer->count.load(), delivered);
    EXPECT_EQ(waker->count.load(), 0);

    // A retry after the failure completes once.
    auto completed = service->complete("t-series", "u", at(kTue), "UTC", 2);
    ASSERT_TRUE(completed) << completed.error().display();
    // Exactly one occurrence row: the two refused completions left none behind and did not use up
    // the slot.
    EXPECT_EQ(
        count(*database, "SELECT COUNT(*) FROM activity WHERE recurring_event_id = 't-series'"), 1);
    EXPECT_GT(observer->count.load(), delivered);
}

// ---- completion -------------------------------------------------------------------------------

struct CompletionCase {
    std::string name;
    std::optional<std::string> rule;
    double start;
    double now;
    // Expected.
    bool occurrence;
    std::string status;
    // Where the master is completed plainly this equals `start`; where it rolls, it is the start
    // of the next occurrence.
    double master_start;
    // The rule text left on the master, which carries the lowered COUNT when the series rolls.
    std::optional<std::string> rule_after;
    std::string tz = "UTC";
    // Days are numbered from 1 = Sunday, so 2 means weeks starting on Monday.
    std::int32_t first_weekday = 2;
};

TEST_F(FunnelTest, CompletionRollsRepeatingSeriesForward) {
    const double nine = 9 * kHour;
    // The master moves to the first slot after the completion instant. Due Monday 09:00 and
    // completed Tuesday 15:00, it skips Tuesday 09:00 and lands on Wednesday. COUNT drops for
    // every slot passed: with COUNT=3, Monday and Tuesday are used and 1 is left. With no slot
    // left, or a rule that cannot be parsed, the master is completed plainly and its rule stays.
    // 1,712,221,200 is 4 April at 09:00 UTC.
    const std::vector<CompletionCase> cases = {
        {"no rule: completed plainly", std::nullopt, kMon + nine, kMon + 15 * kHour, false,
         "completed", kMon + nine, std::nullopt},
        {"daily due yesterday, completed today", "FREQ=DAILY", kMon + nine, kTue + 15 * kHour, true,
         "ready", kWed + nine, "FREQ=DAILY"},
        {"COUNT of 1 is exhausted", "FREQ=DAILY;COUNT=1", kMon + nine, kMon + 10 * kHour, false,
         "completed", kMon + nine, "FREQ=DAILY;COUNT=1"},
        {"COUNT of 3, one consumed", "FREQ=DAILY;COUNT=3", kTue + nine, kTue + 15 * kHour, true,
         "ready", kWed + nine, "FREQ=DAILY;COUNT=2"},
        {"COUNT of 3, skipped occurrences count", "FREQ=DAILY;COUNT=3", kMon + nine,
         kTue + 15 * kHour, true, "ready", kWed + nine, "FREQ=DAILY;COUNT=1"},
        {"past UNTIL: completed plainly", "FREQ=DAILY;UNTIL=20240304T235959Z", kMon + nine,
         kTue + 15 * kHour, false, "completed", kMon + nine, "FREQ=DAILY;UNTIL=20240304T235959Z"},
        {"unparsable rule: completed plainly", "INTERVAL=2", kMon + nine, kMon + 10 * kHour, false,
         "completed", kMon + nine, "INTERVAL=2"},
        {"weekly on Tuesday, weeks from Monday", "FREQ=WEEKLY;BYDAY=TU", kMon + nine,
         kMon + 10 * kHour, true, "ready", kTue + nine, "FREQ=WEEKLY;BYDAY=TU"},
        {"a component the parser drops keeps the rule text, COUNT lowered in it",
         "FREQ=MONTHLY;BYMONTHDAY=4;COUNT=5", kMon + nine, kMon + 10 * kHour, true, "ready",
         1'712'221'200, "FREQ=MONTHLY;BYMONTHDAY=4;COUNT=4"},
        {"a provider's ordinal BYDAY keeps the rule text", "RRULE:FREQ=WEEKLY;BYDAY=1MO,TU",
         kMon + nine, kMon + 10 * kHour, true, "ready", kTue + nine,
         "RRULE:FREQ=WEEKLY;BYDAY=1MO,TU"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "s" + std::to_string(++n);
        Activity a = task(id, c.start);
        a.recurrence_rule = c.rule;
        // Created a day before its start, so its creation time differs from the completion instant
        // checked on the occurrence below.
        create(a, c.start - kDay);
        auto done = service->complete(id, "user-1", at(c.now), c.tz, c.first_weekday);
        ASSERT_TRUE(done) << c.name << ": " << done.error().display();
        EXPECT_EQ(done->activity, stored(id)) << c.name;
        EXPECT_EQ(done->activity.status, c.status) << c.name;
        EXPECT_EQ(done->activity.start_time, c.master_start) << c.name;
        // The end moves with the start, so the one-hour length survives the roll.
        EXPECT_EQ(done->activity.end_time, c.master_start + kHour) << c.name;
        EXPECT_EQ(done->activity.recurrence_rule, c.rule_after) << c.name;
        // The completion is recorded on the master even when it rolls: the history says "ready" to
        // "completed" although the stored row is "ready" again.
        EXPECT_EQ(history(id).back(), "status|ready|completed|update") << c.name;
        ASSERT_EQ(done->completed_occurrence.has_value(), c.occurrence) << c.name;
        if (c.occurrence) {
            const Activity& o = *done->completed_occurrence;
            EXPECT_EQ(stored(o.id), o) << c.name;
            EXPECT_EQ(o.status, "completed") << c.name;
            EXPECT_EQ(o.recurring_event_id, id) << c.name;
            // Names the slot of the series this row stands for, that is the master's start before
            // it rolled.
            EXPECT_EQ(o.original_start_time, c.start) << c.name;
            EXPECT_EQ(o.start_time, c.start) << c.name;
            EXPECT_EQ(o.end_time, c.start + kHour) << c.name;
            EXPECT_EQ(o.recurrence_status, "confirmed") << c.name;
            // Without a rule the finished occurrence cannot repeat by itself.
            EXPECT_FALSE(o.recurrence_rule) << c.name;
            // The occurrence is a new row, dated at the completion and not at the master's
            // creation.
            EXPECT_EQ(o.created_at, c.now) << c.name;
            // Both rows are reported in one notification, master first.
            EXPECT_EQ(heard->calls().back(), (std::vector<std::string>{id, o.id})) << c.name;
        } else {
            EXPECT_EQ(heard->calls().back(), std::vector<std::string>{id}) << c.name;
        }
    }
}

// Every completion consumes COUNT, also of a rule whose text is kept because it does not
// reprint: the series ends on the completion that uses the count up.
TEST_F(FunnelTest, CompletionsRunACountedSeriesOut) {
    struct Case {
        std::string rule;
        // The master's rule after the first completion (and after the last).
        std::string rule_after;
    };
    // Where the text is kept, only the number after COUNT changes, and prefix, letter case and
    // order stay as they were. Where the rule is printed again, the last case shows the effect:
    // the prefix is gone, the parts have a fixed order and "we,mo" becomes "MO,WE".
    const Case cases[] = {
        {"FREQ=DAILY;COUNT=2;WKST=MO", "FREQ=DAILY;COUNT=1;WKST=MO"},
        {"FREQ=MONTHLY;BYMONTHDAY=12;COUNT=2", "FREQ=MONTHLY;BYMONTHDAY=12;COUNT=1"},
        {"RRULE:freq=weekly;byday=1MO,TU;count=2", "RRULE:freq=weekly;byday=1MO,TU;count=1"},
        // Rules the reader holds entirely are printed again.
        {"FREQ=DAILY;COUNT=2", "FREQ=DAILY;COUNT=1"},
        {"rrule:count=2;byday=we,mo;freq=weekly", "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string id = "counted" + std::to_string(++n);
        Activity a = task(id);
        a.recurrence_rule = c.rule;
        create(a);
        // Both completions use this same instant, one hour after the first slot, so the second one
        // acts on a slot that is still in the future.
        const double now = kMon + 10 * kHour;

        auto first = service->complete(id, "u", at(now), "UTC", 2);
        ASSERT_TRUE(first) << first.error().display();
        EXPECT_EQ(first->activity.status, "ready");
        EXPECT_GT(first->activity.start_time, now);
        EXPECT_EQ(first->activity.recurrence_rule, c.rule_after);
        EXPECT_TRUE(first->completed_occurrence);

        auto second = service->complete(id, "u", at(now), "UTC", 2);
        ASSERT_TRUE(second) << second.error().display();
        EXPECT_EQ(second->activity.status, "completed");
        EXPECT_EQ(second->activity.start_time, first->activity.start_time);
        // The last completion leaves COUNT=1 in the rule; it is not lowered to 0 and the rule is
        // not removed.
        EXPECT_EQ(second->activity.recurrence_rule, c.rule_after);
        EXPECT_FALSE(second->completed_occurrence);
        EXPECT_EQ(stored(id), second->activity);
        // The one occurrence row comes from the first completion. The last slot is represented by
        // the completed master itself.
        EXPECT_EQ(count(*database,
                        "SELECT COUNT(*) FROM activity WHERE recurring_event_id = '" + id + "'"),
                  1);
        EXPECT_EQ(heard->calls().back(), std::vector<std::string>{id});
    }
}

TEST_F(FunnelTest, CompletionEdgesOfTheRolledRows) {
    // A negative span: the occurrence is clamped, the master keeps it.
    Activity backwards = task("neg");
    backwards.recurrence_rule = "FREQ=DAILY";
    // Ends at 08:50, ten minutes before it starts at 09:00.
    backwards.end_time = backwards.start_time - 600;
    create(backwards);
    auto done = service->complete("neg", "u", at(kMon + 10 * kHour), "UTC", 2);
    ASSERT_TRUE(done);
    // The finished row gets a length of zero, from 09:00 to 09:00, while the master rolls to
    // Tuesday still ending 600 seconds before its start.
    EXPECT_EQ(done->completed_occurrence->end_time, done->completed_occurrence->start_time);
    EXPECT_EQ(done->activity.end_time - done->activity.start_time, -600);

    // The due date of the block moves to the rule's next occurrence after it.
    Activity due = task("due");
    due.recurrence_rule = "FREQ=DAILY";
    // The due time, 17:00, differs from the 09:00 start, so the check can tell whether the due
    // date was moved by itself or copied from the new start.
    due.description =
        "Notes\n\n<!--corvanta-metadata:{\"dueDate\":\"2024-03-04T17:00:00Z\","
        "\"schedulingType\":\"deadline\"}-->";
    create(due);
    done = service->complete("due", "u", at(kMon + 10 * kHour), "UTC", 2);
    ASSERT_TRUE(done);
    const auto metadata = store::parse_scheduling_metadata(done->activity.description);
    // Monday 17:00 becomes Tuesday 17:00, in milliseconds.
    EXPECT_EQ(metadata.due_date_epoch_ms, static_cast<std::int64_t>((kTue + 17 * kHour) * 1000));
    EXPECT_EQ(metadata.scheduling_type, "deadline");
    EXPECT_TRUE(metadata.scheduled_slot_assigned);
    // Only the block is rewritten; the user's text in front of it survives.
    EXPECT_EQ(store::clean_scheduling_description(*done->activity.description), "Notes");

    // An occurrence row that still carries a rule rolls itself, no new row.
    Activity occurrence = task("occ");
    occurrence.recurrence_rule = "FREQ=DAILY";
    // A row that points to a master counts as an occurrence, not as a master. No row called
    // "some-master" is stored, and the completion does not need one.
    occurrence.recurring_event_id = "some-master";
    create(occurrence);
    done = service->complete("occ", "u", at(kMon + 10 * kHour), "UTC", 2);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->completed_occurrence);
    EXPECT_EQ(done->activity.start_time, kTue + 9 * kHour);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity WHERE recurring_event_id = 'occ'"),
              0);

    // A master with a key: the occurrence is a row of its own, without the key.
    Activity keyed = task("keyed");
    // If the occurrence row carried this key too, its write would be redirected onto the master,
    // as for any write whose key another row holds. The occurrence therefore has to go without it.
    keyed.key = "gh:9";
    keyed.recurrence_rule = "FREQ=DAILY";
    create(keyed);
    done = service->complete("keyed", "u", at(kMon + 10 * kHour), "UTC", 2);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->activity.id, "keyed");
    EXPECT_EQ(done->activity.key, "gh:9");
    EXPECT_NE(done->completed_occurrence->id, "keyed");
    EXPECT_FALSE(done->completed_occurrence->key);
    // Two rows prove that the occurrence was stored beside the master and not on top of it.
    EXPECT_EQ(count(*database,
                    "SELECT COUNT(*) FROM activity WHERE id = 'keyed' OR "
                    "recurring_event_id = 'keyed'"),
              2);

    auto missing = service->complete("nope", "u", at(kMon), "UTC", 2);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ActivityServiceErrorKind::NotFound);
}

TEST_F(FunnelTest, RacingCompletionsOfOneMasterRunOneAfterTheOther) {
    struct Case {
        std::string rule;
        int threads;
        // Occurrence rows expected in the end.
        std::int64_t occurrences;
    };
    int n = 0;
    // With COUNT=2 the first completion rolls and leaves one row, and the second finds the last
    // slot and completes the master, so two threads give one occurrence. Without COUNT each of the
    // six completions consumes one slot, which moves the master on a day each time, giving six
    // rows.
    for (const Case& c : {Case{"FREQ=DAILY;COUNT=2", 2, 1}, Case{"FREQ=DAILY", 6, 6}}) {
        const std::string id = "race" + std::to_string(++n);
        Activity a = task(id);
        a.recurrence_rule = c.rule;
        create(a);
        // Holds the threads back until all have been started, so that the completions really
        // overlap.
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < c.threads; ++i) {
            // The lambda captures locals of this loop by reference, so the threads must be joined
            // before the iteration ends.
            threads.emplace_back([&] {
                while (!go) {
                    std::this_thread::yield();
                }
                // Counted in an atomic and checked after the join. A completion that has to wait
                // for another one must still succeed.
                if (!service->complete(id, "u", at(kMon + 10 * kHour), "UTC", 2)) {
                    ++failures;
                }
            });
        }
        go = true;
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(failures.load(), 0) << c.rule;
        const std::string occurrences = "FROM activity WHERE recurring_event_id = '" + id + "'";
        EXPECT_EQ(count(*database, "SELECT COUNT(*) " + occurrences), c.occurrences) << c.rule;
        // Never two rows for one slot of the series.
        EXPECT_EQ(count(*database, "SELECT COUNT(DISTINCT original_start_time) " + occurrences),
                  c.occurrences)
            << c.rule;
        // Each completion leaves one status row on the master whether it rolled or ended the
        // series, so none was lost or applied twice.
        EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity_history WHERE activity_id = '" +
                                       id + "' AND field_name = 'status'"),
                  c.threads)
            << c.rule;
    }
    EXPECT_EQ(stored("race1").status, "completed");
}

// ---- provider write-back ----------------------------------------------------------------------

TEST_F(FunnelTest, StatusChangesOfAGitHubTaskQueueOneWriteBack) {
    seed_github_channel();
    // Created as "working" so that the first step is a real change from open to closed.
    Activity gh = task("gh1");
    gh.status = "working";
    gh.channel_id = "ch-gh";
    gh.source_type = "github";
    gh.html_link = "https://github.com/o/r/issues/7";
    gh.universal_reference = "github:o/r#7";
    create(gh);
    // Creating the row queues nothing, even though its channel and links would allow a write-back.
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), 0);

    struct Step {
        std::string status;
        std::int64_t queued;
        std::string last_payload;
    };
    // The path values match the link and reference above: owner "o", repository "r", issue "7",
    // with the number carried as text.
    const std::string closed =
        R"({"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"closed"})";
    const std::string open =
        R"({"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"open"})";
    // A write-back is queued only when the provider's view changes. "working" to "completed"
    // closes the issue and "completed" to "ready" opens it again; repeating "completed", or going
    // from "ready" to "working", changes nothing there and leaves the queue alone.
    for (const Step& s : {Step{"completed", 1, closed}, Step{"completed", 1, closed},
                          Step{"ready", 2, open}, Step{"working", 2, open}}) {
        // Starts from the stored row, so the status is the only field that differs.
        Activity a = stored("gh1");
        a.status = s.status;
        auto updated = service->update(a, "u", at(kTue));
        ASSERT_TRUE(updated) << updated.error().display();
        EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), s.queued) << s.status;
        EXPECT_EQ(texts(*database, "SELECT payload FROM action_queue ORDER BY rowid DESC LIMIT 1"),
                  std::vector<std::string>{s.last_payload})
            << s.status;
        // One wake-up for each entry; the two steps that queue nothing must not wake the queue
        // either.
        EXPECT_EQ(waker->count.load(), s.queued) << s.status;
    }
    // The entry starts as "queued" with 0 of 3 retries used and no scheduled time, shown as "~".
    // `created_at` is a floating-point column, hence the ".0" after the seconds.
    EXPECT_EQ(texts(*database,
                    "SELECT action_type || '|' || entity_type || '|' || entity_id || '|' || "
                    "channel_id || '|' || connection_id || '|' || status || '|' || retries "
                    "|| '|' || max_retries || '|' || IFNULL(scheduled_for, '~') || '|' || "
                    "queue || '|' || created_at FROM action_queue ORDER BY rowid LIMIT 1"),
              std::vector<std::string>{"update_issue_status|activity|gh1|ch-gh|conn-gh|queued|0|"
                                       "3|~|provider|" +
                                       std::to_string(static_cast<std::int64_t>(kTue)) + ".0"});

    // Completing plainly goes through the same path; without a waker the entry still lands.
    ActivityService quiet(database, *repos);
    // The activity has no rule, so this is a plain completion, and "working" to "completed" closes
    // the issue again.
    auto done = quiet.complete("gh1", "u", at(kWed), "UTC", 2);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), 3);
    // Still 2: the third entry was queued by a service that has no waker.
    EXPECT_EQ(waker->count.load(), 2);
}

TEST_F(FunnelTest, WriteBackNeedsAGitHubTaskChannel) {
    struct Case {
        std::string capability;
        std::string slug;
        std::optional<std::string> channel_id;
    };
    int n = 0;
    // Each case breaks one condition and keeps the others: the channel's capability, the slug of
    // its source, or the existence of the channel itself.
    for (const Case& c : {Case{"email", "github", "ch-gh"}, Case{"tasks", "gitlab", "ch-gh"},
                          Case{"tasks", "github", "ch-missing"}}) {
        // The seeding uses fixed ids, so the rows of the previous case have to go first.
        exec(*database, "DELETE FROM channel; DELETE FROM connection; DELETE FROM source;");
        seed_github_channel(c.capability, c.slug);
        Activity gh = task("w" + std::to_string(++n));
        gh.channel_id = c.channel_id;
        gh.source_type = "github";
        gh.html_link = "https://github.com/o/r/issues/7";
        gh.universal_reference = "github:o/r#7";
        create(gh);
        // "ready" to "completed" would queue a write-back on a proper channel, so the empty queue
        // is down to the channel.
        gh.status = "completed";
        ASSERT_TRUE(service->update(gh, "u", at(kTue))) << c.capability << c.slug;
    }
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), 0);

    // A channel that cannot be read skips the write-back; the local change stands.
    exec(*database, "DELETE FROM channel; DELETE FROM connection; DELETE FROM source;");
    seed_github_channel();
    // A blob where the reader expects text makes the channel row unreadable.
    exec(*database, "UPDATE channel SET capability = x'00ff' WHERE id = 'ch-gh'");
    Activity gh = task("unreadable");
    gh.channel_id = "ch-gh";
    gh.source_type = "github";
    gh.html_link = "https://github.com/o/r/issues/7";
    gh.universal_reference = "github:o/r#7";
    create(gh);
    gh.status = "completed";
    auto updated = service->update(gh, "u", at(kTue));
    // Unlike an unreadable activity row, which fails the whole operation, an unreadable channel
    // costs only the write-back.
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(stored("unreadable").status, "completed");
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM action_queue"), 0);
}

// ---- references -------------------------------------------------------------------------------

TEST_F(FunnelTest, AttachingAReferenceWritesItOnce) {
    create(task("a1"));
    seed_message("m1", "Invitation", "uid-1");
    struct Case {
        std::string name;
        ReferenceTarget target;
        std::optional<std::string> title;
        std::string expected_title;
        // Whether this attach adds a row; if not, the row already there is returned.
        bool written;
    };
    // An attach finds an existing row by kind and target, and the title plays no part in it. The
    // first title therefore stays: "Later" and "Mine" are dropped. A link without a title is
    // stored with an empty one, while a message without a title takes the message's own.
    const std::vector<Case> cases = {
        {"link without a title", LinkTarget{"https://example.com/a"}, std::nullopt, "", true},
        {"the same link again", LinkTarget{"https://example.com/a"}, "Later", "", false},
        {"link with an empty title", LinkTarget{"https://example.com/b"}, "", "", true},
        {"message without a title", MessageTarget{"m1"}, std::nullopt, "Invitation", true},
        {"the same message again", MessageTarget{"m1"}, "Mine", "Invitation", false},
    };
    std::int64_t rows = 0;
    double now = kTue;
    for (const auto& c : cases) {
        const std::size_t heard_before = heard->calls().size();
        // Each attach is a minute later than the last, so the rows have distinct ages and the
        // order of the listing below is settled by time and not by id.
        auto attached = service->attach_reference("a1", c.target, c.title, at(now += 60));
        ASSERT_TRUE(attached) << c.name << ": " << attached.error().display();
        rows += c.written ? 1 : 0;
        EXPECT_EQ(attached->title, c.expected_title) << c.name;
        EXPECT_EQ(attached->activity_id, "a1") << c.name;
        EXPECT_FALSE(attached->metadata) << c.name;
        EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity_resource"), rows) << c.name;
        // Finding an existing reference is not a change, so the observer is not told.
        EXPECT_EQ(heard->calls().size(), heard_before + (c.written ? 1 : 0)) << c.name;
    }
    auto listed = service->references("a1");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3U);
    // Attached last, so listed last. A message reference fills `resource_id` and leaves `url`
    // absent; a link does the reverse.
    EXPECT_EQ((*listed)[2].resource_type, "message");
    EXPECT_EQ((*listed)[2].resource_id, "m1");
    EXPECT_FALSE((*listed)[2].url);
    EXPECT_EQ((*listed)[0].url, "https://example.com/a");
    EXPECT_FALSE((*listed)[0].resource_id);
}

TEST_F(FunnelTest, AMessageLinkedByItsReferenceIsTheExistingReference) {
    seed_message("m1", "Invitation", "uid-1");
    Activity event = task("e1");
    event.universal_reference = "uid-1";
    create(event);
    auto listed = service->references("e1");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1U);
    auto attached = service->attach_reference("e1", MessageTarget{"m1"}, "Other", at(kTue));
    ASSERT_TRUE(attached);
    // The whole row is equal, id and title included. An automatic link and an explicit attach
    // share one row, and the title "Other" changes nothing.
    EXPECT_EQ(*attached, listed->front());
}

TEST_F(FunnelTest, ReferencesOfUnknownActivitiesAndMessagesAreNotFound) {
    create(task("a1"));
    struct Case {
        std::string activity_id;
        ReferenceTarget target;
        // The id the error must carry: the activity's when that is unknown, the message's when the
        // activity exists but the message does not.
        std::string missing_id;
    };
    for (const Case& c : {Case{"nope", LinkTarget{"https://example.com"}, "nope"},
                          Case{"a1", MessageTarget{"m-nope"}, "m-nope"}}) {
        auto attached = service->attach_reference(c.activity_id, c.target, std::nullopt, at(kTue));
        ASSERT_FALSE(attached);
        EXPECT_EQ(attached.error().kind, ActivityServiceErrorKind::NotFound);
        EXPECT_EQ(attached.error().id, c.missing_id);
    }
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM activity_resource"), 0);
    // A known activity without references gives an empty list and is not an error; only an unknown
    // activity is NotFound.
    auto empty = service->references("a1");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto unknown = service->references("nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ActivityServiceErrorKind::NotFound);
}

}  // namespace
}  // namespace corvanta_core::planning
