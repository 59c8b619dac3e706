/*
 * Checks the activity repository by writing through it or through raw SQL and then reading the
 * rows back. Small builders make activities that differ only in what a test cares about, and the
 * fixture clears triggers and rows before each test. The larger tests run tables of cases: each
 * write case empties the activity table, stores the earlier rows, performs one write and compares
 * the complete list, so a stray or missing row shows as well as a wrong field. Observer tests
 * count deliveries, which start at one because subscribing delivers the current list. Later tests
 * cover provider merges, contact links and deletion with dependent rows.
 */
#include "store/activity/activity.hpp"

#include "store/activity/scheduling_metadata.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A fixed time in seconds keeps the results independent of the clock. Builders stamp rows 100
// seconds earlier, so a value set to kNow itself can be told apart from a default one.
constexpr double kNow = 1'700'000'000;

// The title reads a.id because id has already been moved from at that point. Type and status keep
// the struct's defaults, and the end is half an hour after the start.
Activity task(std::string id, double start = kNow) {
    Activity a;
    a.id = std::move(id);
    a.title = "title of " + a.id;
    a.start_time = start;
    a.end_time = start + 1800;
    a.created_at = kNow - 100;
    a.updated_at = kNow - 100;
    return a;
}

// An empty string still sets the key, which is a different state from having no key at all. The
// update time is a parameter because it decides which of several rows with one key is written.
Activity keyed(std::string id, std::string key, double updated_at = kNow - 100) {
    Activity a = task(std::move(id));
    a.key = std::move(key);
    a.updated_at = updated_at;
    return a;
}

// Every field set to a value of its own, so that a column read into the wrong field shows.
Activity full(std::string id) {
    Activity a;
    a.id = std::move(id);
    a.channel_id = "chan";
    a.key = "key-" + a.id;
    // The type must not be "reminder" here, since a reminder would lose group_id and
    // group_sort_order on the way through the store.
    a.type = "event";
    a.title = "Planning";
    // The fractions used for times, such as .5, .25 and .125, are exact in binary, so plain
    // equality holds after a round trip.
    a.start_time = 1000.5;
    a.end_time = 2000.25;
    a.mode = "meeting";
    a.status = "working";
    a.color = "#112233";
    a.message_group_id = "mg";
    a.description = "desc";
    a.created_at = 10.5;
    a.updated_at = 20.5;
    a.is_all_day = true;
    a.timezone = "Europe/Berlin";
    a.location = "Room 1";
    a.recurrence_rule = "FREQ=WEEKLY";
    a.recurring_event_id = "rec";
    a.original_start_time = 900.75;
    a.sequence_number = 7;
    a.organizer = "org@example.com";
    a.attendees_json = R"(["x@example.com"])";
    a.visibility = "private";
    a.busy_status = "busy";
    a.reminders_json = R"([{"minutes":10}])";
    a.conference_url = "https://meet.example.com/x";
    a.html_link = "https://cal.example.com/x";
    a.recurrence_status = "exception";
    a.source_type = "google";
    a.group_id = "grp";
    a.group_sort_order = 4;
    a.snoozed_until = 3000.125;
    a.universal_reference = "uid@example.com";
    a.duration = 45;
    a.priority = "high";
    return a;
}

using ActivityCounter = testutil::CountingObserver<ActivityObserver, Activity>;

using testutil::ids_of;

class ActivityTest : public testutil::SharedDatabaseTest<ActivityRepository> {
  protected:
    void SetUp() override {
        // The triggers are dropped before the deletes: refuse_work_log_delete, if left by an
        // earlier test, would abort the clearing of a work_log that still has rows.
        reset(
            "DROP TRIGGER IF EXISTS refuse_boom; DROP TRIGGER IF EXISTS refuse_work_log_delete; "
            "DELETE FROM activity; DELETE FROM contact_cross_link; DELETE FROM focus_session; "
            "DELETE FROM activity_item; DELETE FROM activity_resource; "
            "DELETE FROM activity_history; DELETE FROM work_log;");
    }

    // Returns every row in list order. EXPECT is used because the ASSERT macros return without a
    // value and cannot stand in this function; on failure the test is marked failed and an empty
    // list is returned.
    std::vector<Activity> all() {
        auto listed = repo->list({});
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        return listed.value_or(std::vector<Activity>{});
    }

    // Rejects writes of activities titled "boom".
    void refuse_boom() {
        // ABORT undoes only the failing statement and leaves the transaction open. Rows written
        // earlier in a batch therefore vanish only if the repository itself rolls back, which is
        // what the batch test needs to see.
        exec(
            "CREATE TRIGGER refuse_boom BEFORE INSERT ON activity WHEN NEW.title = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
};

TEST_F(ActivityTest, EveryFieldRoundTrips) {
    const Activity a = full("a1");
    put(a);
    auto got = repo->get("a1");
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, a);

    // The second activity leaves the optional fields unset, so a null that came back as an empty
    // string or a zero would break the equality.
    Activity sparse = task("a2");
    sparse.type = "reminder";
    sparse.priority = "low";
    put(sparse);
    EXPECT_EQ(repo->get("a2").value(), sparse);
}

TEST_F(ActivityTest, GetOfUnknownIdIsNotFound) {
    auto got = repo->get("missing");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, DatabaseError::Kind::NotFound);
    // The message carries both the kind of record and the id that was asked for.
    EXPECT_EQ(got.error().display(), "not found: activity missing");
}

TEST_F(ActivityTest, WriteCases) {
    Activity replaced = full("new-id");
    replaced.key = "k";
    replaced.created_at = kNow;
    Activity replaced_want = replaced;
    // The delivery arrives as new-id but shares key k with the stored row, so its content lands
    // under the id "stored" and no second row appears.
    replaced_want.id = "stored";
    replaced_want.created_at = kNow - 100;  // the stored non-zero creation time stays

    Activity reminder = task("rem");
    reminder.type = "reminder";
    reminder.group_id = "grp";
    reminder.group_sort_order = 9;
    Activity reminder_want = reminder;
    // The expected reminder loses both group fields: the group becomes null and the sort order
    // goes from 9 to 0.
    reminder_want.group_id.reset();
    reminder_want.group_sort_order = 0;

    // Zero counts as "creation time not known". Written in turn to the id z, 0 gives way to 555,
    // and 555 then stands against 777 while the title still changes.
    Activity zero_created = task("z");
    zero_created.created_at = 0;
    Activity later_created = task("z");
    later_created.created_at = 555;
    Activity even_later = task("z");
    even_later.created_at = 777;
    even_later.title = "changed";
    Activity even_later_want = even_later;
    even_later_want.created_at = 555;

    Activity cleared = task("c");
    Activity filled = full("c");
    filled.key.reset();
    // A write replaces the row as a whole, so values missing from it become null. Only the
    // creation time, 10.5 from the filled row, is carried over.
    Activity cleared_want = cleared;
    cleared_want.created_at = filled.created_at;

    // Gives the incoming content under the id of the row that received it.
    auto landed_on = [](Activity a, std::string id) {
        a.id = std::move(id);
        return a;
    };

    struct Case {
        const char* name;
        std::vector<Activity> before;
        Activity write;
        std::vector<Activity> after;  // every row, in list order
    };
    // Rows with equal start times are listed by id, which fixes the order of the expected rows. In
    // the duplicate case the update times are kNow - 50 and kNow - 10, so "newer" takes the write
    // and "old" keeps both its content and the shared key.
    const std::vector<Case> cases = {
        {"new id without key is inserted", {}, task("a"), {task("a")}},
        {"a stored key keeps its row and id", {keyed("stored", "k")}, replaced, {replaced_want}},
        {"an empty key writes by id alone",
         {keyed("e1", "")},
         keyed("e2", ""),
         {keyed("e1", ""), keyed("e2", "")}},
        {"a reminder never keeps a group", {}, reminder, {reminder_want}},
        {"created_at 0 takes a later non-zero value",
         {zero_created},
         later_created,
         {later_created}},
        {"a non-zero created_at is never changed",
         {zero_created, later_created},
         even_later,
         {even_later_want}},
        {"absent optional values clear stored ones", {filled}, cleared, {cleared_want}},
        {"of two rows with one key the newest is written",
         {keyed("old", "dup", kNow - 50), keyed("newer", "dup", kNow - 10)},
         keyed("incoming", "dup", kNow),
         {landed_on(keyed("incoming", "dup", kNow), "newer"), keyed("old", "dup", kNow - 50)}},
        {"equal update times go to the greatest id",
         {keyed("b-row", "dup"), keyed("a-row", "dup")},
         keyed("incoming", "dup", kNow),
         {keyed("a-row", "dup"), landed_on(keyed("incoming", "dup", kNow), "b-row")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM activity");
        {
            // Earlier rows go in without the key lookup, so that duplicates can exist.
            auto held = db->lock_conn();
            // One id may occur twice among the earlier rows. The second write then updates the
            // first, which is how the row z reaches a creation time of 555 before the write under
            // test.
            for (const auto& b : c.before) {
                Activity raw = b;
                const auto key = raw.key;
                raw.key.reset();
                ASSERT_TRUE(ActivityRepository::upsert_on_connection(held.conn(), raw));
                // The key goes in afterwards by a direct update. An absent key is written as NULL
                // and an empty one as an empty string, so both states can be set up.
                ASSERT_TRUE(
                    held->execute("UPDATE activity SET key = ?2 WHERE id = ?1", raw.id, key));
            }
        }
        put(c.write);
        // Comparing whole rows in list order also catches a duplicate left behind and a
        // neighbouring row changed by mistake.
        EXPECT_EQ(all(), c.after);
    }
}

// Reads the columns with SQL, because the repository hides a reminder's group when reading and so
// could not show what was really stored. The event with the same group values proves that only the
// type makes the difference.
TEST_F(ActivityTest, AReminderIsStoredWithoutGroup) {
    Activity reminder = task("rem");
    reminder.type = "reminder";
    reminder.group_id = "grp";
    reminder.group_sort_order = 9;
    put(reminder);
    Activity event = reminder;
    event.id = "ev";
    event.type = "event";
    put(event);
    auto held = db->lock_conn();
    auto rows = held->query_all<std::string, std::optional<std::string>, std::int64_t>(
        "SELECT id, group_id, group_sort_order FROM activity ORDER BY id");
    ASSERT_TRUE(rows.has_value());
    using Stored = std::tuple<std::string, std::optional<std::string>, std::int64_t>;
    EXPECT_THAT(*rows, ElementsAre(Stored{"ev", "grp", 9}, Stored{"rem", std::nullopt, 0}));
}

TEST_F(ActivityTest, ReadingIsStrictAndHidesAReminderGroup) {
    // Raw SQL goes around the write rule that strips the group, leaving a reminder row that does
    // name one.
    exec(
        "INSERT INTO activity (id, type, group_id, group_sort_order) VALUES "
        "('r', 'reminder', 'grp', 3), ('t', 'task', 'grp', 3)");
    EXPECT_EQ(repo->get("r")->group_id, std::nullopt);
    EXPECT_EQ(repo->get("r")->group_sort_order, 0);
    EXPECT_EQ(repo->get("t")->group_id, "grp");
    // Both rows still hold the group, so reading hides it in the result and does not repair the
    // table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity WHERE group_id = 'grp'"), 2);

    // The flag is true for a stored 5, so a reader that compared it with 1 would fail here.
    exec("UPDATE activity SET is_all_day = 5 WHERE id = 't'");
    EXPECT_TRUE(repo->get("t")->is_all_day);

    // A text where a time belongs fails the whole list.
    exec("UPDATE activity SET start_time = 'soon' WHERE id = 't'");
    // SQLite keeps 'soon' as text because it does not convert to a number. The other row is
    // readable, yet the call returns an error and no partial list.
    auto listed = repo->list({});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
}

TEST_F(ActivityTest, ListFilters) {
    Activity deleted = task("d", 100);
    deleted.status = "deleted";
    Activity cancelled = task("c", 100);
    cancelled.status = "cancelled";
    Activity grouped = task("g", 300);
    grouped.group_id = "grp";
    grouped.channel_id = "chan";
    Activity grouped_reminder = task("gr", 300);
    grouped_reminder.type = "reminder";
    // Start and end are both zero, which stands for an activity without a date.
    Activity undated = task("u", 0);
    undated.end_time = 0;
    Activity window = task("w", 200);  // 200 .. 2000
    window.end_time = 2000;
    window.channel_id = "chan";
    ASSERT_TRUE(repo->upsert_many({deleted, cancelled, grouped, undated, window}));
    {
        // A reminder row that names a group (a replicated change, say).
        auto held = db->lock_conn();
        ASSERT_TRUE(ActivityRepository::upsert_on_connection(held.conn(), grouped_reminder));
        // The group is set by a direct update, since the ordinary write would store a reminder
        // without one.
        ASSERT_TRUE(held->execute("UPDATE activity SET group_id = 'grp' WHERE id = 'gr'"));
    }

    struct Case {
        const char* name;
        ActivityFilter filter;
        std::vector<std::string> ids;
    };
    // Ids are expected by start time and then by id: u at 0, c and d at 100, w at 200, g and gr at
    // 300. In the inclusive window w runs exactly from 200 to 2000 and matches, while c and d end
    // at 1900 and miss the lower bound. With an end bound of 1, u drops out because its end is 0.
    const Case cases[] = {
        {"everything, deleted and cancelled included", {}, {"u", "c", "d", "w", "g", "gr"}},
        {"status", {.status = "deleted"}, {"d"}},
        {"channel", {.channel_id = "chan"}, {"w", "g"}},
        {"group never lists reminders", {.group_id = "grp"}, {"g"}},
        {"window ends are inclusive",
         {.start_time_at_or_before = 200, .end_time_at_or_after = 2000},
         {"w"}},
        {"an undated row is outside every positive window",
         {.start_time_at_or_before = 1e12, .end_time_at_or_after = 1},
         {"c", "d", "w", "g", "gr"}},
        {"clauses combine", {.channel_id = "chan", .start_time_at_or_before = 250}, {"w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listed = repo->list(c.filter);
        ASSERT_TRUE(listed.has_value()) << listed.error().display();
        EXPECT_THAT(ids_of(*listed), ElementsAreArray(c.ids));
    }
}

TEST_F(ActivityTest, UpsertManyIsOneTransactionAndOneNotification) {
    auto observer = std::make_shared<ActivityCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // Subscribing delivers the current list at once, so the counts below start from one.
    ASSERT_EQ(observer->calls, 1);

    // An empty batch succeeds and tells nobody, since nothing has changed.
    ASSERT_TRUE(repo->upsert_many({}));
    EXPECT_EQ(observer->calls, 1);

    // Later records see the earlier ones: one key, one row, the second record's values.
    Activity second = keyed("two", "same");
    second.title = "second";
    // The second record finds the row that the first one has just inserted, so one row remains
    // under the id "one" with the second title. Two records still make a single delivery.
    ASSERT_TRUE(repo->upsert_many({keyed("one", "same"), second}));
    EXPECT_EQ(observer->calls, 2);
    Activity want = second;
    want.id = "one";
    EXPECT_THAT(observer->last, ElementsAre(want));

    refuse_boom();
    Activity bad = task("bad");
    bad.title = "boom";
    // The failing record stands in the middle: x has already been written when it is refused and
    // must disappear again, and y must not be stored either.
    auto failed = repo->upsert_many({task("x"), bad, task("y")});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(ids_of(all()), ElementsAre("one"));
}

TEST_F(ActivityTest, NotificationRules) {
    auto observer = std::make_shared<ActivityCounter>();
    // The builder leaves the status at its default, "pending", so its rows pass this filter.
    auto sub = repo->observe({.status = "pending"}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_EQ(observer->calls, 1);

    put(task("a"));
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("a"));

    // Removing an unknown id is a success without a delivery.
    ASSERT_TRUE(repo->remove("missing"));
    EXPECT_EQ(observer->calls, 2);
    {
        auto held = db->lock_conn();
        // Writing straight on a connection stores the row but notifies nobody. Row b reaches the
        // observer only with the next delivery, after the batch below.
        ASSERT_TRUE(ActivityRepository::upsert_on_connection(held.conn(), task("b")));
    }
    EXPECT_EQ(observer->calls, 2);
    {
        // While the guard lives, deliveries are held back. The plain write and the provider write
        // then share one delivery when the block ends, taking the count from 2 to 3.
        auto batch = repo->begin_batch();
        put(task("c"));
        ASSERT_TRUE(repo->upsert_provider(task("d")));
        EXPECT_EQ(observer->calls, 2);
    }
    EXPECT_EQ(observer->calls, 3);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("a", "b", "c", "d"));

    ASSERT_TRUE(repo->remove("a"));
    EXPECT_EQ(observer->calls, 4);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("b", "c", "d"));
}

// The bad row is added after subscribing, so the first delivery succeeds and the one after the
// write fails. An error from upsert therefore does not prove that nothing was stored: row a is
// there, and the observer was not called again.
TEST_F(ActivityTest, AFailingRedeliveryIsReportedAfterTheWriteIsStored) {
    auto observer = std::make_shared<ActivityCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    exec("INSERT INTO activity (id, start_time) VALUES ('broken', 'soon')");
    auto written = repo->upsert(task("a"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity WHERE id = 'a'"), 1);
    EXPECT_EQ(observer->calls, 1);
}

TEST_F(ActivityTest, ProviderMergeCases) {
    namespace sm = corvanta_core::store;
    sm::ActivitySchedulingMetadata plan;
    plan.scheduling_type = "flexible";
    plan.timeframe = "this_week";
    plan.scheduled_slot_assigned = true;
    sm::ActivitySchedulingMetadata other_plan;
    other_plan.scheduling_type = "fixed";

    // A stored task with local planning that a delivery must not undo.
    Activity stored = full("stored-id");
    stored.type = "task";
    stored.key = "prov-1";
    stored.status = "working";
    // The description carries the user's notes and the encoded planning together, so a merge has
    // to treat the two parts separately.
    stored.description = sm::encode_scheduling_metadata(std::string("old notes"), plan);

    Activity incoming = task("delivered-id");
    incoming.key = "prov-1";
    incoming.channel_id = "chan-2";
    incoming.status = "ready";
    incoming.title = "Delivered";
    incoming.description = "new notes";
    incoming.organizer = "boss@example.com";
    incoming.attendees_json = "[]";
    incoming.html_link = "https://provider.example.com/t/1";
    incoming.universal_reference = "uid-2";
    incoming.updated_at = kNow;
    // These times, the priority and the colour differ from the stored ones on purpose: they must
    // lose, and a merge that took them from the delivery would show.
    incoming.start_time = 1;
    incoming.end_time = 2;
    incoming.priority = "low";
    incoming.color = "#000000";

    // Takes its activity by value, so each case changes a copy and leaves the shared base
    // untouched.
    auto with = [](Activity a, auto&& change) {
        change(a);
        return a;
    };
    // The merged row: the delivery's content with the stored planning.
    Activity merged = incoming;
    // The lines below list what the stored row keeps. Fields not named here, such as title,
    // visibility and conference_url, follow the delivery, even where it leaves them unset.
    merged.id = stored.id;
    merged.created_at = stored.created_at;
    merged.start_time = stored.start_time;
    merged.end_time = stored.end_time;
    merged.mode = stored.mode;
    merged.color = stored.color;
    merged.message_group_id = stored.message_group_id;
    merged.is_all_day = stored.is_all_day;
    merged.timezone = stored.timezone;
    merged.location = stored.location;
    merged.recurrence_rule = stored.recurrence_rule;
    merged.recurring_event_id = stored.recurring_event_id;
    merged.original_start_time = stored.original_start_time;
    merged.sequence_number = stored.sequence_number;
    merged.group_id = stored.group_id;
    merged.group_sort_order = stored.group_sort_order;
    merged.snoozed_until = stored.snoozed_until;
    merged.duration = stored.duration;
    merged.priority = stored.priority;
    // The stored "working" wins over a delivered "ready". A delivered "completed" does replace it,
    // as a case below shows.
    merged.status = "working";
    // The notes come from the delivery and the planning block from the stored row.
    merged.description = sm::encode_scheduling_metadata(std::string("new notes"), plan);

    struct Case {
        const char* name;
        std::optional<Activity> stored;
        Activity incoming;
        Activity want;  // the one row afterwards
    };
    // The stored block decides how the description is treated. If there is one, it is joined to
    // the delivered notes and a delivered block is dropped; if there is none, the delivered text
    // is kept exactly, with its spaces and its own block. Events and tasks without a key skip the
    // merge and follow the rules of an ordinary write.
    const std::vector<Case> cases = {
        {"a stored task keeps its id and planning", stored, incoming, merged},
        {"working stays working against ready",
         with(stored, [](Activity& a) { a.description.reset(); }), incoming,
         with(merged, [](Activity& a) { a.description = "new notes"; })},
        {"completed replaces working", stored,
         with(incoming, [](Activity& a) { a.status = "completed"; }),
         with(merged, [](Activity& a) { a.status = "completed"; })},
        {"ready takes working", with(stored, [](Activity& a) { a.status = "ready"; }),
         with(incoming, [](Activity& a) { a.status = "working"; }), merged},
        {"a delivered block gives way to the stored one", stored,
         with(incoming,
              [&](Activity& a) {
                  a.description =
                      sm::encode_scheduling_metadata(std::string("new notes"), other_plan);
              }),
         merged},
        {"an absent delivered description keeps only the stored block", stored,
         with(incoming, [](Activity& a) { a.description.reset(); }),
         with(merged,
              [&](Activity& a) { a.description = sm::encode_scheduling_metadata({}, plan); })},
        {"without stored metadata the delivered text is stored as delivered",
         with(stored, [](Activity& a) { a.description = "plain"; }),
         with(incoming,
              [&](Activity& a) {
                  a.description = sm::encode_scheduling_metadata(std::string("  x  "), other_plan);
              }),
         with(merged,
              [&](Activity& a) {
                  a.description = sm::encode_scheduling_metadata(std::string("  x  "), other_plan);
              })},
        {"no stored row writes the delivery", std::nullopt, incoming, incoming},
        {"an event is written plainly, key de-duplication included",
         with(stored, [](Activity& a) { a.type = "event"; }),
         with(incoming, [](Activity& a) { a.type = "event"; }),
         with(incoming,
              [&](Activity& a) {
                  a.type = "event";
                  a.id = "stored-id";
                  a.created_at = stored.created_at;
              })},
        {"a task without key is written plainly", stored,
         with(incoming, [](Activity& a) { a.key.reset(); }),
         with(incoming, [](Activity& a) { a.key.reset(); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM activity");
        if (c.stored) {
            put(*c.stored);
        }
        auto done = repo->upsert_provider(c.incoming);
        ASSERT_TRUE(done.has_value()) << done.error().display();
        std::vector<Activity> want;
        // A differing id means the delivery made a row of its own, as the task without key does,
        // so the stored row must still be there unchanged.
        if (c.stored && c.want.id != c.stored->id) {
            want.push_back(*c.stored);
        }
        want.push_back(c.want);
        // Repeats the list order. In the case without key, delivered-id starts at 1 and comes
        // before stored-id at 1000.5.
        std::sort(want.begin(), want.end(), [](const Activity& x, const Activity& y) {
            return std::pair(x.start_time, x.id) < std::pair(y.start_time, y.id);
        });
        EXPECT_EQ(all(), want);
    }
}

TEST_F(ActivityTest, ContactCrossLinks) {
    auto at = [](std::string id, double start, std::string organizer, std::string attendees) {
        Activity a = task(std::move(id), start);
        a.organizer = std::move(organizer);
        a.attendees_json = std::move(attendees);
        return a;
    };
    // The deleted and cancelled activities start at 900 and 950, later than the others linked to
    // this address, so they would head the list if they were not left out.
    Activity gone = at("gone", 900, "ann@example.com", "[]");
    gone.status = "deleted";
    Activity off = at("off", 950, "ann@example.com", "[]");
    off.status = "cancelled";
    // Attendees appear in two shapes, objects with an email member and plain strings, and both
    // must be linked. Text that is not JSON must not make the write fail.
    ASSERT_TRUE(repo->upsert_many({
        at("old", 100, "ann@example.com", "[]"),
        at("both", 500, "ann@example.com", R"([{"email":"bob@example.com"}])"),
        at("tie-b", 300, "x@example.com", R"(["bob@example.com"])"),
        at("tie-a", 300, "x@example.com", R"(["bob@example.com"])"),
        at("unrelated", 999, "zed@example.com", "not json"),
        gone,
        off,
    }));

    struct Case {
        const char* name;
        std::vector<std::string> emails;
        std::uint32_t limit;
        std::vector<std::string> ids;
    };
    // The limit counts activities, not links. Activity "both" is reached through two addresses but
    // takes one of the two places, which leaves the other for tie-a.
    const Case cases[] = {
        {"limit 0", {"ann@example.com"}, 0, {}},
        {"no addresses", {}, 10, {}},
        {"only unusable addresses", {"not an address", ""}, 10, {}},
        {"newest first, deleted and cancelled left out", {"ann@example.com"}, 10, {"both", "old"}},
        {"two forms of one address count once",
         {"ANN@example.com", " ann@example.com "},
         10,
         {"both", "old"}},
        {"an activity reached twice is listed once, ties by id",
         {"bob@example.com", "ann@example.com"},
         10,
         {"both", "tie-a", "tie-b", "old"}},
        {"the limit applies before the join",
         {"bob@example.com", "ann@example.com"},
         2,
         {"both", "tie-a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto linked = repo->contact_cross_links(c.emails, c.limit);
        ASSERT_TRUE(linked.has_value()) << linked.error().display();
        EXPECT_THAT(ids_of(*linked), ElementsAreArray(c.ids));
    }
    auto both = repo->contact_cross_links({"bob@example.com"}, 10);
    ASSERT_TRUE(both.has_value());
    ASSERT_FALSE(both->empty());
    // The result holds complete activities, with the attendee text exactly as it was stored.
    EXPECT_EQ(both->front().attendees_json, R"([{"email":"bob@example.com"}])");
}

// An update runs the link trigger under the upsert's conflict policy: an organizer who is also
// an attendee, and an address listed twice in other letter cases, still store and link once.
TEST_F(ActivityTest, AnUpdateWithRepeatedParticipantsLinksEachOnce) {
    Activity a = task("meet", 500);
    a.organizer = "ann@example.com";
    a.attendees_json = "[]";
    // The first write inserts the row with the organizer alone, so the second one takes the update
    // path with the repeated addresses.
    ASSERT_TRUE(repo->upsert_many({a}));
    // Together with the organizer this names four participants but only two addresses once letter
    // case is ignored.
    a.attendees_json =
        R"([{"email":"Ann@Example.com"},"bob@example.com",{"email":"BOB@example.com"}])";
    auto updated = repo->upsert_many({a});
    ASSERT_TRUE(updated.has_value()) << updated.error().display();
    for (const char* email : {"ann@example.com", "bob@example.com"}) {
        SCOPED_TRACE(email);
        auto linked = repo->contact_cross_links({email}, 10);
        ASSERT_TRUE(linked.has_value()) << linked.error().display();
        EXPECT_THAT(ids_of(*linked), ElementsAreArray({"meet"}));
    }
}

TEST_F(ActivityTest, ContactCrossLinksNeverExceedFifty) {
    std::vector<Activity> many;
    for (int i = 0; i < 55; ++i) {
        // Ids run from m100 to m154 and each starts one second after the one before, so m154 is
        // the newest and must come first.
        Activity a = task("m" + std::to_string(100 + i), kNow + i);
        a.organizer = "ann@example.com";
        many.push_back(a);
    }
    ASSERT_TRUE(repo->upsert_many(many));
    // The requested limit of 1000 lies above both the 55 matches and the cap, so the size of 50
    // can only come from the cap.
    auto linked = repo->contact_cross_links({"ann@example.com"}, 1000);
    ASSERT_TRUE(linked.has_value()) << linked.error().display();
    ASSERT_EQ(linked->size(), 50u);
    EXPECT_EQ(linked->front().id, "m154");
}

TEST_F(ActivityTest, DeleteWithDependants) {
    put(task("a"));
    put(task("b"));
    exec(
        "INSERT INTO focus_session (id, activity_id) VALUES ('fa', 'a'), ('fb', 'b');"
        "INSERT INTO activity_item (id, activity_id) VALUES ('ia', 'a'), ('ib', 'b');"
        "INSERT INTO activity_resource (id, activity_id) VALUES ('ra', 'a'), ('rb', 'b');"
        "INSERT INTO activity_history (id, activity_id) VALUES ('ha', 'a'), ('hb', 'b');"
        "INSERT INTO work_log (id, activity_id) VALUES ('wa', 'a'), ('wb', 'b');");
    auto observer = std::make_shared<ActivityCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());

    // Packs six counts into one number, one decimal digit per table, which works while each count
    // stays below ten. Sessions count only while attached to an activity. Two rows everywhere give
    // 222222, and deleting a must leave 111111.
    const std::string snapshot =
        "SELECT (SELECT COUNT(*) FROM activity) * 10000 + "
        "(SELECT COUNT(*) FROM focus_session WHERE activity_id IS NOT NULL) * 1000 + "
        "(SELECT COUNT(*) FROM activity_item) * 100 + (SELECT COUNT(*) FROM activity_resource) * "
        "10 + (SELECT COUNT(*) FROM activity_history) + (SELECT COUNT(*) FROM work_log) * 100000";

    // A failing step rolls every earlier step back.
    exec(
        "CREATE TRIGGER refuse_work_log_delete BEFORE DELETE ON work_log "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    const std::int64_t before = count(snapshot);
    EXPECT_FALSE(repo->delete_with_dependants("a").has_value());
    // An unchanged number shows that no table lost a row and that no session was left detached.
    EXPECT_EQ(count(snapshot), before);
    EXPECT_EQ(observer->calls, 1);
    exec("DROP TRIGGER refuse_work_log_delete");

    auto deleted = repo->delete_with_dependants("a");
    ASSERT_TRUE(deleted.has_value()) << deleted.error().display();
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(ids_of(observer->last), ElementsAre("b"));
    // a's session survives detached; b keeps everything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM focus_session WHERE id = 'fa' AND activity_id IS NULL"),
              1);
    EXPECT_EQ(count(snapshot), 100000 + 10000 + 1000 + 100 + 10 + 1);

    // An unknown id is not an error: the call succeeds with false and causes no delivery.
    auto missing = repo->delete_with_dependants("nope");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(*missing);
    EXPECT_EQ(observer->calls, 2);
}

TEST(DefaultActivity, IsAReadyFocusTaskOfOneHour) {
    const Activity a = default_activity("id-1", "Call", 1000.5, kNow);
    // Only the fields that should differ from the struct's defaults are set; the end is 1000.5 +
    // 3600 = 4600.5.
    Activity want;
    want.id = "id-1";
    want.title = "Call";
    want.status = "ready";
    want.start_time = 1000.5;
    want.end_time = 4600.5;
    want.created_at = kNow;
    want.updated_at = kNow;
    EXPECT_EQ(a, want);
    // The comparison above would still pass if the struct's defaults changed, since both sides
    // would change together. These lines pin the defaults themselves.
    EXPECT_EQ(a.type, "task");
    EXPECT_EQ(a.mode, "focus");
    EXPECT_EQ(a.priority, "normal");
    EXPECT_EQ(a.color, "#007AFF");
}

}  // namespace
}  // namespace corvanta_core::store
