/*
 * Exercises the four task tools and the time zone lookup through their public entry points,
 * against a store that each fixture test fills itself. A test queues rows with `add`, flushes them
 * with `store`, calls a tool with JSON arguments, and then compares the answer with the row read
 * back from the store. Refusals are checked from several sides: the error text, the unchanged row,
 * and, depending on the tool, empty history, queue and change reports. Time zone cases go through
 * the process-wide TZ variable, so a guard restores it before the next case runs.
 */
#include "api/mcp/task_tools.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include "api/mcp/tool_testutil.hpp"
#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"

#include <date/tz.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tooltest::items;
using tooltest::member;

// The user id that history rows carry for writes made through the tools; the create test counts
// rows by it to show that the agent is recorded as the actor.
constexpr std::string_view kAgent = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// TZ for the life of the guard; the previous value (or its absence) comes back after.
class ScopedTz {
  public:
    // A null value means "run with TZ unset", which is a different case from an empty string. The
    // environment belongs to the whole process, so code on another thread would see the change
    // too.
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string at once, because the pointer from getenv may no longer be valid
            // after the setenv or unsetenv below.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv("TZ", value, 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    // Guards that are nested or follow each other unwind in reverse order, so each one puts back
    // exactly what it found. This also runs when a failed ASSERT returns early from the test.
    ~ScopedTz() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    // A copy would restore the old value a second time, possibly while another guard is still in
    // force.
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    // Empty optional: TZ was not set at all. An empty string inside it means TZ was set but empty,
    // and it is restored that way.
    std::optional<std::string> old_;
};

// ---- registrations -----------------------------------------------------------------------------

TEST(TaskToolRegistrations, NamesScopesAndArguments) {
    struct Case {
        ToolRegistration tool;
        std::string name;
        Scope scope;
        // Compared as a whole value, so both the names and their order in the array count.
        json::Value required;  // null: no "required" key
        std::vector<std::pair<std::string, std::string>> types;
    };
    const std::vector<Case> cases = {
        {tasks::list(),
         "tasks.list",
         Scope::TasksRead,
         json::Value(),
         {{"status", "string"},
          {"group", "string"},
          {"include_completed", "boolean"},
          {"due_before", "number"},
          {"limit", "integer"}}},
        {tasks::create(),
         "tasks.create",
         Scope::TasksWrite,
         json::Value::array({"title"}),
         {{"title", "string"},
          {"due", "string"},
          {"description", "string"},
          {"priority", "string"},
          {"group", "string"},
          {"effort_minutes", "integer"},
          {"location", "string"},
          {"snooze", "string"},
          {"recurrence_rule", "string"}}},
        {tasks::update(),
         "tasks.update",
         Scope::TasksWrite,
         json::Value::array({"id"}),
         {{"id", "string"},
          {"title", "string"},
          {"due", "string"},
          {"description", "string"},
          {"priority", "string"},
          {"status", "string"},
          {"group", "string"},
          {"effort_minutes", "integer"},
          {"location", "string"},
          {"snooze", "string"},
          {"all_day", "boolean"}}},
        {tasks::complete(),
         "tasks.complete",
         Scope::TasksWrite,
         json::Value::array({"id"}),
         {{"id", "string"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tool.name, c.name);
        EXPECT_EQ(c.tool.scope, c.scope);
        const json::Object& schema = *c.tool.input_schema.if_object();
        EXPECT_EQ(member(schema, "type"), json::Value("object"));
        EXPECT_EQ(member(schema, "required"), c.required);
        EXPECT_EQ(member(schema, "additionalProperties"), json::Value(false));
        const json::Object& properties = *member(schema, "properties").if_object();
        // The size check together with the lookup of each expected name below pins the exact set:
        // with equal counts and all distinct names found, no extra argument can hide in the
        // schema.
        EXPECT_EQ(properties.size(), c.types.size());
        for (const auto& [name, type] : c.types) {
            // The pointer is checked with ASSERT because the next line dereferences it; an
            // argument missing from the schema ends the test with its name instead of crashing.
            const json::Object* p = member(properties, name).if_object();
            ASSERT_NE(p, nullptr) << name;
            EXPECT_EQ(member(*p, "type"), json::Value(type)) << name;
        }
    }
    // Held in a named local because `limit` below is a reference into its schema; taken from a
    // temporary it would dangle after the statement.
    const ToolRegistration list_tool = tasks::list();
    const json::Object& limit =
        *member(*member(*list_tool.input_schema.if_object(), "properties").if_object(), "limit")
             .if_object();
    EXPECT_EQ(member(limit, "minimum"), json::Value(1));
    EXPECT_EQ(member(limit, "maximum"), json::Value(200));
    // The two registrations live in the initializer list for the whole loop, so the references
    // into their schemas stay valid. "tasks.create" has no `status` property, so the last check
    // passes for it on the null pointer; for "tasks.update" it looks for an `enum` key.
    for (const ToolRegistration& tool : {tasks::create(), tasks::update()}) {
        const json::Object& properties =
            *member(*tool.input_schema.if_object(), "properties").if_object();
        const json::Object& effort = *member(properties, "effort_minutes").if_object();
        EXPECT_EQ(member(effort, "minimum"), json::Value(1)) << tool.name;
        EXPECT_EQ(member(effort, "maximum"), json::Value(480)) << tool.name;
        EXPECT_EQ(member(*member(properties, "priority").if_object(), "enum"),
                  json::Value::array({"low", "normal", "high"}))
            << tool.name;
        // Free text, not a closed list: the handler names the allowed words.
        EXPECT_FALSE(member(properties, "status").if_object() != nullptr &&
                     member(*member(properties, "status").if_object(), "enum") != json::Value())
            << tool.name;
    }
}

// ---- the fixture account -----------------------------------------------------------------------

class TaskToolsTest : public tooltest::ToolFixture {
  protected:
    // Queues a row without writing it; nothing reaches the store before `store` runs. The end is
    // set half an hour after the start (start 1000 gives end 2800), which differs from the 3600
    // seconds that "tasks.create" uses, so the two lengths cannot be mistaken for each other. The
    // returned reference is for setting further fields and is good until `store` clears the queue.
    Activity& add(std::string id, std::string type, std::string status, double start) {
        Activity a;
        a.id = std::move(id);
        a.type = std::move(type);
        a.title = "Title " + a.id;
        a.status = std::move(status);
        a.start_time = start;
        a.end_time = start + 1800;
        added_.push_back(std::move(a));
        return added_.back();
    }
    // Writes the queued rows straight to the store, past the activity funnel, so setting up data
    // leaves no history rows or reports for later checks to trip over. The return type must be
    // void for ASSERT to compile, and a failure here leaves this helper, not the calling test.
    void store() {
        ASSERT_THAT(handle->upsert_activities({added_.begin(), added_.end()}), IsOk());
        added_.clear();
    }
    // Unlike `add`, this writes at once, so it may come before or after `store`. The status
    // "deleted" makes a group that still has a row but that the tools treat as gone.
    void add_group(std::string id, std::string name, std::string status = "pending") {
        ActivityGroup g;
        g.id = std::move(id);
        g.name = std::move(name);
        g.status = std::move(status);
        ASSERT_THAT(handle->upsert_activity_group(g), IsOk());
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The streamed
    // error is evaluated just when the check fails, so `error()` is not read from a result that
    // holds a row. After a failure a default Activity is returned, and the caller's comparisons
    // fail instead of crashing.
    Activity row(const std::string& id) {
        auto r = handle->get_activity(id);
        EXPECT_TRUE(r) << id << ": " << r.error().display();
        return r.value_or(Activity());
    }
    // Gives an empty string when the answer has no activity or no text id, so a malformed answer
    // surfaces as a failed lookup in `row`.
    static std::string id_of(const json::Object& answer) {
        const json::Object* activity = member(answer, "activity").if_object();
        const std::string* id = activity != nullptr ? member(*activity, "id").if_string() : nullptr;
        return id != nullptr ? *id : std::string();
    }
    // Copies the ids in the order of the answer, so it can be given a temporary answer and its
    // result can be compared for order as well as content. Each entry is expected to be an object
    // with a text id.
    static std::vector<std::string> listed_ids(const json::Object& answer) {
        std::vector<std::string> out;
        for (const json::Value& t : items(answer, "tasks")) {
            out.push_back(*member(*t.if_object(), "id").if_string());
        }
        return out;
    }
    // Counts over the whole table, not for one activity: zero means no write of any kind passed
    // through the funnel in this test.
    std::int64_t history_rows() { return count_rows("SELECT COUNT(*) FROM activity_history"); }
    // Provider write-backs waiting to be sent; `pending_sync` in a tool's answer is checked
    // against this.
    std::int64_t queued_rows() { return count_rows("SELECT COUNT(*) FROM action_queue"); }

    // A task mirrored from a GitHub issue: completing it queues the issue's closing.
    void add_github_task(std::string id) {
        // Inserted parents first: the connection names the source, and the channel names both. The
        // activity below is tied to this chain by its `channel_id`.
        side_exec(
            "INSERT INTO source (id, slug) VALUES ('src-gh', 'github'); INSERT INTO connection "
            "(id, source_id) VALUES ('conn-gh', 'src-gh'); INSERT INTO channel (id, "
            "connection_id, source_id, capability) VALUES ('ch-gh', 'conn-gh', 'src-gh', "
            "'tasks');");
        // The reference is filled in before `store` below, which flushes any other rows queued so
        // far along with this one.
        Activity& gh = add(std::move(id), "task", "ready", 1786284000);
        gh.channel_id = "ch-gh";
        gh.source_type = "github";
        gh.html_link = "https://github.com/o/r/issues/7";
        gh.universal_reference = "github:o/r#7";
        store();
    }

    // Members, so each test has its own registrations and the case tables can hold pointers to
    // them, such as `&update`. Inside the tests these names hide the functions of the same name in
    // `tasks`.
    ToolRegistration list = tasks::list();
    ToolRegistration create = tasks::create();
    ToolRegistration update = tasks::update();
    ToolRegistration complete = tasks::complete();

  private:
    // A deque: `add` hands out references that later calls must not invalidate.
    std::deque<Activity> added_;
};

// ---- tasks.list --------------------------------------------------------------------------------

TEST_F(TaskToolsTest, ListAnswersOutstandingTasksSoonestFirstThenById) {
    // One live group and one deleted group, so the same listing shows a group name resolved and a
    // group name withheld.
    add_group("g-work", "Work");
    add_group("g-old", "Old", "deleted");
    // Sets every optional field that the listing can show, so the whole-object comparison below
    // covers each of them once.
    Activity& full = add("b", "task", "ready", 1000);
    full.group_id = "g-work";
    full.priority = "high";
    full.location = "Desk";
    full.duration = 25;
    full.snoozed_until = 1500;
    full.description = "notes";
    full.recurrence_rule = "FREQ=DAILY";
    full.is_all_day = true;
    add("a", "task", "working", 1000).group_id = "g-old";
    add("c", "task", "pending", 500);
    add("event", "event", "ready", 100);
    add("reminder", "reminder", "ready", 100);
    add("done", "task", "completed", 100);
    add("cancelled", "task", "cancelled", 100);
    add("deleted", "task", "deleted", 100);
    // Statuses are compared exactly: "Completed" is not "completed", so this row counts as
    // outstanding and is expected last, at 2000.
    add("Done-case", "task", "Completed", 2000);
    store();

    json::Object answer = ok(list, "{}");
    // Due times 500, 1000, 1000 and 2000. The tie at 1000 is broken by id, so "a" comes before "b"
    // although "b" was added first. The event, the reminder and the completed, cancelled and
    // deleted tasks are due earlier, at 100, and would lead the list if they were let through.
    EXPECT_THAT(listed_ids(answer), ElementsAre("c", "a", "b", "Done-case"));
    EXPECT_EQ(member(answer, "count"), json::Value(4));
    const json::Array& tasks = items(answer, "tasks");
    ASSERT_EQ(tasks.size(), 4U);
    // Compared as a whole object, so an extra or renamed field fails as well. The recurrence rule
    // shows up as the flag `recurring`, `duration` appears as `effort_minutes`, and the group
    // appears by name, not by id.
    EXPECT_EQ(*tasks[2].if_object(), *json::Value::object({{"id", "b"},
                                                           {"title", "Title b"},
                                                           {"status", "ready"},
                                                           {"priority", "high"},
                                                           {"group", "Work"},
                                                           {"due_time", 1000.0},
                                                           {"all_day", true},
                                                           {"location", "Desk"},
                                                           {"effort_minutes", 25},
                                                           {"snoozed_until", 1500.0},
                                                           {"description", "notes"},
                                                           {"recurring", true}})
                                          .if_object());
    // A task whose group was deleted lists no group.
    const json::Object& orphan = *tasks[1].if_object();
    EXPECT_EQ(member(orphan, "group"), json::Value());
    EXPECT_EQ(member(orphan, "location"), json::Value());
    EXPECT_EQ(member(orphan, "effort_minutes"), json::Value());
    EXPECT_EQ(member(orphan, "snoozed_until"), json::Value());
    EXPECT_EQ(member(orphan, "recurring"), json::Value(false));
}

// The scheduling block the application keeps at the end of the notes never reaches a client:
// the notes before it are listed, and notes that were only the block list as none.
TEST_F(TaskToolsTest, ListShowsTheNotesWithoutTheSchedulingBlock) {
    // `stored` is what goes into the row and `listed` is what the client must get. A null `listed`
    // stands for a task without notes, whether the row had no text at all or just the block.
    const struct {
        const char* id;
        std::optional<std::string> stored;
        json::Value listed;
    } cases[] = {
        {"with-notes",
         store::encode_scheduling_metadata(std::string("Bring the receipts"),
                                           {.scheduling_type = "scheduled"}),
         json::Value("Bring the receipts")},
        {"block-only", store::encode_scheduling_metadata(std::nullopt, {.scheduling_type = "asap"}),
         json::Value()},
        {"plain", std::string("just notes"), json::Value("just notes")},
        {"none", std::nullopt, json::Value()},
    };
    // Each row is due one second after the one before (100, 101, 102, 103), so the listing comes
    // back in table order and can be compared by index.
    double due = 100;
    for (const auto& c : cases) {
        add(c.id, "task", "ready", due++).description = c.stored;
    }
    store();

    json::Object answer = ok(list, "{}");
    const json::Array& tasks = items(answer, "tasks");
    // Must hold before the loop, which uses the index of the answer to read the table of cases.
    ASSERT_EQ(tasks.size(), std::size(cases));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(member(*tasks[i].if_object(), "id"), json::Value(cases[i].id));
        EXPECT_EQ(member(*tasks[i].if_object(), "description"), cases[i].listed);
    }
}

// With no filter this account lists w1, h1, loose and late, so a case that expects those four
// shows that its argument was ignored. A status or due time of the wrong type is dropped in this
// way, not refused.
TEST_F(TaskToolsTest, ListFilters) {
    add_group("g-work", "Work");
    add_group("g-home", "Home");
    add("w1", "task", "ready", 100).group_id = "g-work";
    add("w-done", "task", "completed", 150).group_id = "g-work";
    add("h1", "task", "ready", 200).group_id = "g-home";
    add("loose", "task", "ready", 300.5);
    add("late", "task", "ready", 400);
    add("old-done", "task", "completed", 50);
    add("ev", "event", "completed", 60);
    store();

    struct Case {
        std::string args;
        std::vector<std::string> ids;
    };
    // An explicit status wins over `include_completed`, and is matched without trimming or folding
    // case. A group is trimmed and matched by name without regard to case, or by id, and a blank
    // one means no filter. `due_before` includes its bound: "loose" is due at 300.5, so 300.5
    // lists it and 300.4 does not.
    const std::vector<Case> cases = {
        {R"({"status":"completed"})", {"old-done", "w-done"}},
        {R"({"status":"completed","include_completed":false})", {"old-done", "w-done"}},
        {R"({"status":"Completed"})", {}},
        {R"({"status":" ready"})", {}},
        {R"({"status":5})", {"w1", "h1", "loose", "late"}},
        {R"({"include_completed":true})", {"old-done", "w1", "w-done", "h1", "loose", "late"}},
        {R"({"include_completed":"yes"})", {"w1", "h1", "loose", "late"}},
        {R"({"group":" work "})", {"w1"}},
        {R"({"group":"g-home"})", {"h1"}},
        {R"({"group":"   "})", {"w1", "h1", "loose", "late"}},
        {R"({"group":"work","include_completed":true})", {"w1", "w-done"}},
        {R"({"due_before":300.5})", {"w1", "h1", "loose"}},
        {R"({"due_before":300.4})", {"w1", "h1"}},
        {R"({"due_before":200})", {"w1", "h1"}},
        {R"({"due_before":"200"})", {"w1", "h1", "loose", "late"}},
        {R"({"due_before":-1})", {}},
    };
    for (const Case& c : cases) {
        json::Object answer = ok(list, c.args);
        EXPECT_EQ(listed_ids(answer), c.ids) << c.args;
        EXPECT_EQ(member(answer, "count"), json::Value(static_cast<std::int64_t>(c.ids.size())))
            << c.args;
    }

    // A group that does not exist is an error and not an empty list, so the client learns which
    // names it can use. The names are not in the order they were added: Work was stored first, yet
    // Home is listed first.
    EXPECT_EQ(failure(list, R"({"group":"Gym"})"),
              "invalid parameters: `group` \"Gym\" does not exist. Groups can only be created by "
              "the user in Corvanta. Existing groups: Home, Work");
}

TEST_F(TaskToolsTest, ListLimitFallsBackOrCaps) {
    // 210 tasks, ten more than the cap, so a limit of 1000 that gives 200 proves the cap and not a
    // shortage of rows. Their ids run from t1000 to t1209, all of equal width, in the same order
    // as their due times.
    for (int i = 0; i < 210; ++i) {
        add("t" + std::to_string(1000 + i), "task", "ready", 100 + i);
    }
    // Due before all the tasks, so it would take the first place if the limit were applied before
    // the type is checked.
    add("ev", "event", "ready", 0);
    store();
    struct Case {
        std::string args;
        std::size_t listed;
    };
    // Zero, negative, fractional and text limits fall back to the default of 50; they are not
    // clamped to the nearest bound. Whole numbers above 200 are capped, including
    // 18446744073709551615, which does not fit a signed 64-bit integer and must not wrap round to
    // a negative number.
    const std::vector<Case> cases = {
        {"{}", 50},
        {R"({"limit":0})", 50},
        {R"({"limit":-5})", 50},
        {R"({"limit":10.5})", 50},
        {R"({"limit":"3"})", 50},
        {R"({"limit":1})", 1},
        {R"({"limit":200})", 200},
        {R"({"limit":1000})", 200},
        {R"({"limit":18446744073709551615})", 200},
    };
    for (const Case& c : cases) {
        json::Object answer = ok(list, c.args);
        EXPECT_EQ(items(answer, "tasks").size(), c.listed) << c.args;
        EXPECT_EQ(member(answer, "count"), json::Value(static_cast<std::int64_t>(c.listed)))
            << c.args;
    }
    // The skipped event does not use up the limit.
    EXPECT_THAT(listed_ids(ok(list, R"({"limit":1})")), ElementsAre("t1000"));
}

// Two failures of different weight. Without group names the list is still useful, so it answers
// and logs a warning; without the activities there is nothing to answer, so the call fails.
TEST_F(TaskToolsTest, ListStorageFailures) {
    add("t1", "task", "ready", 100).group_id = "g-work";
    store();
    add_group("g-work", "Work");

    {
        // Unreadable groups: every group is null, the list still answers.
        corvanta_base::log::CaptureLogs logs;
        // Drops the table through a direct statement, so the tool meets the failure at its own
        // next read.
        side_exec("DROP TABLE activity_group");
        json::Object answer = ok(list, "{}");
        ASSERT_EQ(items(answer, "tasks").size(), 1U);
        EXPECT_EQ(member(*items(answer, "tasks")[0].if_object(), "group"), json::Value());
        EXPECT_EQ(
            logs.count(corvanta_base::log::Level::Warn, "mcp: could not read activity groups"), 1U);
        // A group filter cannot be resolved without them: a storage error, not an empty list.
        ToolResult filtered = call(list, R"({"group":"Work"})");
        ASSERT_FALSE(filtered);
        EXPECT_EQ(filtered.error().kind, ToolErrorKind::Storage);
    }

    // Runs after the block above, because the first half needs the activities to be readable while
    // the groups are not.
    side_exec("DROP TABLE activity");
    ToolResult failed = call(list, "{}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ToolErrorKind::Storage);
    EXPECT_TRUE(failed.error().display().starts_with("storage error: "))
        << failed.error().display();
}

// ---- tasks.create ------------------------------------------------------------------------------

TEST_F(TaskToolsTest, CreateWithOnlyATitle) {
    // The clock is read on both sides of the call, so the start time that the tool picks can be
    // bounded without knowing it.
    const double before = tool_now();
    json::Object answer = ok(create, R"({"title":"  Buy milk "})");
    const double after = tool_now();

    Activity task = row(id_of(answer));
    EXPECT_EQ(task.type, "task");
    // The title is stored with its surrounding spaces. Trimming serves just to decide whether a
    // title is empty, as the error cases for " \n" show.
    EXPECT_EQ(task.title, "  Buy milk ");
    EXPECT_EQ(task.status, "ready");
    EXPECT_EQ(task.priority, "normal");
    EXPECT_EQ(task.color, "#007AFF");
    EXPECT_EQ(task.mode, "focus");
    EXPECT_TRUE(task.is_all_day);
    // Floored because the stored start may be a whole second: with `before` at 100.7, a start of
    // 100 is still right. The upper bound has a second of slack for the same reason.
    EXPECT_GE(task.start_time, std::floor(before));
    EXPECT_LE(task.start_time, after + 1);
    // One hour is the length given to a new task, with or without a due time. The effort estimate
    // is kept apart in `duration` and does not change it.
    EXPECT_EQ(task.end_time - task.start_time, 3600);
    EXPECT_EQ(task.group_id, std::nullopt);
    EXPECT_EQ(task.duration, std::nullopt);
    EXPECT_EQ(task.recurrence_rule, std::nullopt);
    // The same length as `kAgent`: 32 digits and four hyphens.
    EXPECT_EQ(task.id.size(), 36U);

    EXPECT_EQ(member(answer, "action"), json::Value("created"));
    EXPECT_EQ(member(answer, "pending_sync"), json::Value(false));
    const json::Object& reported_task = *member(answer, "activity").if_object();
    EXPECT_EQ(member(reported_task, "title"), json::Value("  Buy milk "));
    EXPECT_EQ(member(reported_task, "type"), json::Value("task"));
    EXPECT_EQ(member(reported_task, "start_time"), json::Value(task.start_time));
    EXPECT_EQ(member(reported_task, "all_day"), json::Value(true));
    // Exactly one history row, with the agent as user. `kAgent` is a view, so it is turned into a
    // string before it can be joined to the others.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_history WHERE activity_id = '" + task.id +
                         "' AND user_id = '" + std::string(kAgent) + "'"),
              1);
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({task.id})));
}

TEST_F(TaskToolsTest, CreateWithEveryArgument) {
    add_group("g-work", "Work");
    // Most of the arguments carry something to normalise: an offset, fractions of a second, and
    // spaces around the group, the location and the notes. 16:00 at +02:00 is 14:00 UTC, which is
    // 1786284000.
    json::Object answer = ok(create, R"({"title":"Review","due":"2026-08-09T16:00:00.250+02:00",
        "description":"  the draft  ","priority":"high","group":" work ","effort_minutes":45,
        "location":"  Room 4 ","snooze":"2026-08-08T09:00:00.900Z",
        "recurrence_rule":"FREQ=WEEKLY;BYDAY=MO"})");
    Activity task = row(id_of(answer));
    EXPECT_EQ(task.start_time, 1786284000.25);  // a due text keeps its fraction
    EXPECT_EQ(task.end_time, 1786284000.25 + 3600);
    EXPECT_FALSE(task.is_all_day);
    // The due time is the one the user sees and edits: the scheduling block carries it.
    EXPECT_EQ(store::clean_scheduling_description(*task.description), "the draft");
    // The notes are kept as given, spaces included, with the scheduling block after them. The
    // trimming seen in the line above happens on reading, in `clean_scheduling_description`.
    EXPECT_TRUE(task.description->starts_with("  the draft  "));
    // The due time is held in milliseconds: 1786284000.25 becomes 1786284000000 and not
    // 1786284000250, so the block and `start_time` differ by the fraction.
    EXPECT_EQ(store::parse_scheduling_metadata(task.description),
              (store::ActivitySchedulingMetadata{"scheduled", "custom", 1786284000000,
                                                 false}));  // the block keeps whole seconds
    EXPECT_EQ(task.priority, "high");
    // The argument " work " was resolved to the id of the group; the row keeps the id, while the
    // answer below gives the name.
    EXPECT_EQ(task.group_id, "g-work");
    EXPECT_EQ(task.duration, 45);
    EXPECT_EQ(task.location, "Room 4");
    EXPECT_EQ(task.snoozed_until, 1786179600.0);  // whole seconds
    EXPECT_EQ(task.recurrence_rule, "FREQ=WEEKLY;BYDAY=MO");
    const json::Object& reported_task = *member(answer, "activity").if_object();
    EXPECT_EQ(member(reported_task, "group"), json::Value("Work"));
    EXPECT_EQ(member(reported_task, "recurring"), json::Value(true));
    EXPECT_EQ(member(reported_task, "effort_minutes"), json::Value(45));

    // Null clears nothing on a new task; a number due time drops its fraction; priority of
    // another type is ignored.
    Activity plain = row(id_of(ok(create, R"({"title":"x","due":1786284000.75,"snooze":null,
        "group":null,"location":null,"effort_minutes":null,"priority":3})")));
    // 1786284000.75 was passed. A numeric due time is cut to whole seconds, while the text form
    // above kept its .25.
    EXPECT_EQ(plain.start_time, 1786284000.0);
    EXPECT_FALSE(plain.is_all_day);
    EXPECT_EQ(plain.snoozed_until, std::nullopt);
    EXPECT_EQ(plain.group_id, std::nullopt);
    EXPECT_EQ(plain.location, std::nullopt);
    EXPECT_EQ(plain.duration, std::nullopt);
    EXPECT_EQ(plain.priority, "normal");
}

TEST_F(TaskToolsTest, CreateArgumentErrorsWriteNothing) {
    // Two groups whose names differ just in case, so that "SAME" matches both and the tool has to
    // refuse instead of picking one.
    add_group("g-a", "Same");
    add_group("g-b", "same");
    // Ends with an open bracket on purpose: each case below appends the parser's own reason and
    // closes it.
    const std::string rfc =
        "invalid parameters: `due` must be an RFC 3339 timestamp like "
        "2026-08-09T14:00:00Z (";
    struct Case {
        std::string args;
        std::string error;
    };
    // A missing, null or non-text title gives one and the same message, while a title of white
    // space alone has its own. The arguments are raw strings, so the \n in them is an escape for
    // the JSON parser, which turns it into a line break. An effort of 481 is the first value above
    // the range; the update test covers 0, the first value below it.
    const std::vector<Case> cases = {
        {R"({})", "invalid parameters: `title` is required"},
        {R"({"title":null})", "invalid parameters: `title` is required"},
        {R"({"title":7})", "invalid parameters: `title` is required"},
        {R"({"title":" \n"})", "invalid parameters: `title` must not be empty"},
        {R"({"title":"a","due":"tomorrow"})", rfc + "input contains invalid characters)"},
        {R"({"title":"a","due":"2026-08-09T14:00:00"})", rfc + "premature end of input)"},
        {R"({"title":"a","due":true})", "invalid parameters: `due` must be a timestamp"},
        {R"({"title":"a","due":1e300})", "invalid parameters: `due` is not a valid time"},
        {R"({"title":"a","description":""})",
         "invalid parameters: `description` must not be empty"},
        {R"({"title":"a","description":5})", "invalid parameters: `description` must be a string"},
        {R"({"title":"a","recurrence_rule":"weekly"})",
         "invalid parameters: `recurrence_rule` must be an RFC 5545 RRULE with FREQ=DAILY, "
         "WEEKLY, MONTHLY or YEARLY, like FREQ=WEEKLY;BYDAY=MO"},
        {R"({"title":"a","recurrence_rule":"FREQ=MONTHLY;BYSETPOS=-1;BYDAY=MO"})",
         "invalid parameters: `recurrence_rule` has parts Corvanta cannot follow (BYSETPOS); "
         "write it with FREQ, INTERVAL, BYDAY, COUNT, UNTIL and EXDATE only, with UNTIL and "
         "EXDATE as UTC times (20271231T235959Z), like "
         "FREQ=WEEKLY;BYDAY=MO"},
        {R"({"title":"a","priority":"urgent"})",
         "invalid parameters: `priority` must be one of low, normal, high"},
        {R"({"title":"a","group":"Gym"})",
         "invalid parameters: `group` \"Gym\" does not exist. Groups can only be created by the "
         "user in Corvanta. Existing groups: Same, same"},
        {R"({"title":"a","group":"SAME"})",
         "invalid parameters: `group` \"SAME\" matches 2 different groups; rename one in "
         "Corvanta, or pass the id shown in the app"},
        {R"({"title":"a","group":""})",
         "invalid parameters: `group` must not be empty — pass null to clear it"},
        {R"({"title":"a","effort_minutes":481})",
         "invalid parameters: `effort_minutes` must be between 1 and 480 minutes — it is an "
         "estimate in MINUTES, not seconds, and Corvanta schedules at most an 8-hour block. "
         "Split anything longer into separate tasks, or pass null to clear the estimate."},
        {R"({"title":"a","effort_minutes":"30"})",
         "invalid parameters: `effort_minutes` must be a whole number of minutes"},
        {R"({"title":"a","location":"  "})",
         "invalid parameters: `location` must not be empty — pass null to clear it"},
        {R"({"title":"a","snooze":[]})", "invalid parameters: `snooze` must be a timestamp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(create, c.args), c.error) << c.args;
    }
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity"), 0);
    EXPECT_EQ(history_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());

    // The funnel's own failure keeps its text and reports nothing.
    inject_fault("BEFORE INSERT", "activity", "1");
    // The arguments are valid, so the call gets past the checks and fails in the store. The kind
    // is therefore `Activity`, not an argument error.
    ToolResult r = call(create, R"({"title":"a"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ToolErrorKind::Activity);
    EXPECT_NE(r.error().display().find("injected"), std::string::npos) << r.error().display();
    EXPECT_THAT(reported(), IsEmpty());
}

// ---- tasks.update ------------------------------------------------------------------------------

TEST_F(TaskToolsTest, UpdateChangesOnlyWhatIsPassed) {
    add_group("g-work", "Work");
    add_group("g-home", "Home");
    // The fields that null can clear are set here, and so are the notes, so that the later steps
    // can show which values go and which stay.
    Activity& t = add("t1", "task", "ready", 1786284000);
    t.group_id = "g-work";
    t.duration = 30;
    t.location = "Desk";
    t.snoozed_until = 1786290000;
    t.description = "old notes";
    store();
    const Activity before = row("t1");

    // Only the id: nothing rewritten, but the write still goes through the funnel.
    json::Object answer = ok(update, R"({"id":"t1"})");
    EXPECT_EQ(member(answer, "action"), json::Value("updated"));
    EXPECT_EQ(member(answer, "pending_sync"), json::Value(false));
    Activity same = row("t1");
    // The write goes through the funnel even with nothing to change, and may stamp `updated_at`.
    // That field is levelled so that the comparison covers all the others.
    same.updated_at = before.updated_at;
    EXPECT_EQ(same, before);
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({"t1"})));

    // No due time among the arguments, so the start must not move, which is checked last. The
    // snooze loses its fraction (08:00:00.600 becomes 1786348800), the location is trimmed, and
    // the title keeps its spaces.
    ok(update, R"({"id":"t1","title":" Renamed ","description":"new","priority":"low",
        "status":"working","group":"g-home","effort_minutes":90,"location":" Home office ",
        "snooze":"2026-08-10T08:00:00.600Z"})");
    Activity changed = row("t1");
    EXPECT_EQ(changed.title, " Renamed ");
    EXPECT_EQ(changed.description, "new");
    EXPECT_EQ(changed.priority, "low");
    EXPECT_EQ(changed.status, "working");
    EXPECT_EQ(changed.group_id, "g-home");
    EXPECT_EQ(changed.duration, 90);
    EXPECT_EQ(changed.location, "Home office");
    EXPECT_EQ(changed.snoozed_until, 1786348800.0);
    EXPECT_EQ(changed.start_time, before.start_time);

    // Null clears group, effort, location and snooze; it leaves description and title.
    json::Object cleared = ok(update, R"({"id":"t1","group":null,"effort_minutes":null,
        "location":null,"snooze":null,"description":null,"title":null,"status":5,
        "priority":7})");
    // Null for the title or the description counts as not passed, and so does a status or priority
    // of the wrong type. A title of the wrong type is different: the error cases show that 5 is
    // refused.
    Activity c = row("t1");
    EXPECT_EQ(c.group_id, std::nullopt);
    EXPECT_EQ(c.duration, std::nullopt);
    EXPECT_EQ(c.location, std::nullopt);
    EXPECT_EQ(c.snoozed_until, std::nullopt);
    EXPECT_EQ(c.description, "new");
    EXPECT_EQ(c.title, " Renamed ");
    EXPECT_EQ(c.status, "working");
    EXPECT_EQ(c.priority, "low");
    EXPECT_EQ(member(*member(cleared, "activity").if_object(), "group"), json::Value());
}

TEST_F(TaskToolsTest, UpdateMovingTheDueTimeKeepsTheLength) {
    // `args` is the text that follows the id in the JSON object. The name of the case serves as
    // the id of its task, so it must be unique and need no escaping.
    struct Case {
        std::string name;
        double start;
        double end;
        bool all_day;
        std::string args;  // after the id
        double new_start;
        double new_end;
        bool new_all_day;
    };
    // The old length is added to the new start: 2800 - 1000 = 1800, so the end becomes 1786284000
    // + 1800 = 1786285800. An end before its start counts as length zero: 900 - 1000 = -100 gives
    // an end equal to the start, not 100 seconds before it. Passing a due time turns all-day off
    // unless `all_day` is passed too, and `all_day` alone moves nothing.
    const std::vector<Case> cases = {
        {"half-hour", 1000, 2800, true, R"("due":"2026-08-09T14:00:00.900Z")", 1786284000,
         1786285800, false},
        {"end-before-start", 1000, 900, false, R"("due":1786284000)", 1786284000, 1786284000,
         false},
        {"explicit-all-day", 1000, 4600, false, R"("due":1786284000,"all_day":true)", 1786284000,
         1786287600, true},
        {"all-day-alone", 1000, 4600, true, R"("all_day":false)", 1000, 4600, false},
    };
    for (const Case& c : cases) {
        Activity& t = add(c.name, "task", "ready", c.start);
        t.end_time = c.end;
        t.is_all_day = c.all_day;
        store();
        // Pieces the object together: the second raw string closes the id's quote and adds the
        // comma, giving {"id":"half-hour","due":...}.
        ok(update, R"({"id":")" + c.name + R"(",)" + c.args + "}");
        Activity r = row(c.name);
        EXPECT_EQ(r.start_time, c.new_start) << c.name;
        EXPECT_EQ(r.end_time, c.new_end) << c.name;
        EXPECT_EQ(r.is_all_day, c.new_all_day) << c.name;
        // A moved due time moves the due date the user sees; without one the block is as it was.
        const auto block = store::parse_scheduling_metadata(r.description);
        // The quotes are part of the search, so just the argument name matches and not some value
        // that contains the word.
        if (c.args.find("\"due\"") != std::string::npos) {
            EXPECT_EQ(block, (store::ActivitySchedulingMetadata{
                                 "scheduled", "custom",
                                 static_cast<std::int64_t>(c.new_start) * 1000, false}))
                << c.name;
        } else {
            // Text without a block parses to a default block, so equality with one means that no
            // block was added.
            EXPECT_EQ(block, store::ActivitySchedulingMetadata{}) << c.name;
        }
    }
}

TEST_F(TaskToolsTest, CreateWithADueTimeAndNoNotesCarriesOnlyTheBlock) {
    Activity task = row(id_of(ok(create, R"({"title":"Call Ann","due":"2026-12-29T17:00:00Z"})")));
    ASSERT_TRUE(task.description.has_value());
    // An empty string, not an absent one: the description exists because the block lives in it,
    // but there are no notes for the user to see.
    EXPECT_EQ(store::clean_scheduling_description(*task.description), "");
    EXPECT_EQ(store::metadata_due_seconds(task.description), 1798563600.0);
    EXPECT_EQ(task.start_time, 1798563600.0);
}

// A due time given to tasks.create is the one every answer reports, whatever the system's zone
// and its offset changes, and after the scheduler has placed the task in a slot of its own
// (start and end moved, the block's slot flag set): the list reports the due time, not the slot,
// and filters and orders by it. The write answer carries the notes without the block.
TEST_F(TaskToolsTest, DueTimesSurviveZonesAndTheSchedulersSlot) {
    // `at` is the instant in UTC that `due` names, worked out from the offset in the text and not
    // from `zone`. The two Berlin cases at 02:30 show it: +02:00 is 00:30 UTC and +01:00 is 01:30
    // UTC, exactly 3600 apart, although the local clock reads the same.
    const struct {
        const char* zone;
        const char* due;
        double at;
    } cases[] = {
        {"UTC", "2027-01-02T10:00:00Z", 1798884000},
        {"Europe/Berlin", "2027-01-02T10:00:00Z", 1798884000},
        {"Europe/Berlin", "2027-01-02T11:00:00+01:00", 1798884000},
        // New York springs forward on 14 March 2027 at 07:00 UTC.
        {"America/New_York", "2027-03-14T06:30:00Z", 1805005800},
        {"America/New_York", "2027-03-14T03:30:00-04:00", 1805009400},
        // Berlin falls back on 31 October 2027 at 01:00 UTC: 02:30 local happens twice.
        {"Europe/Berlin", "2027-10-31T02:30:00+02:00", 1824942600},
        {"Europe/Berlin", "2027-10-31T02:30:00+01:00", 1824946200},
        {"Australia/Lord_Howe", "2027-01-02T10:00:00+11:00", 1798844400},
        {"Asia/Kathmandu", "2027-01-01T23:50:00+05:45", 1798826700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.due);
        // Declared inside the loop, so the zone covers the create, list and store calls of this
        // case and is put back before the next one.
        ScopedTz tz(c.zone);
        const json::Object answer = ok(create, std::string(R"({"title":"Pay rent","due":")") +
                                                   c.due + R"(","description":"by transfer"})");
        const json::Object& reported = *member(answer, "activity").if_object();
        EXPECT_EQ(member(reported, "start_time"), json::Value(c.at));
        EXPECT_EQ(member(reported, "description"), json::Value("by transfer"));
        const std::string id = id_of(answer);

        // Lists afresh on each call, so it sees the row as it is now. The result is a copy, since
        // a lambda's deduced return type drops references, and so it outlives `listed`. A missing
        // task gives a marker text, which makes the failed comparison easy to read.
        const auto listed_due = [&] {
            const json::Object listed = ok(list, "{}");
            for (const json::Value& t : items(listed, "tasks")) {
                if (member(*t.if_object(), "id") == json::Value(id)) {
                    return member(*t.if_object(), "due_time");
                }
            }
            return json::Value("not listed");
        };
        EXPECT_EQ(listed_due(), json::Value(c.at));

        // The scheduler puts it into a free hour on the morning before.
        Activity placed = row(id);
        // 23 hours before the due time, so the slot and the due time cannot be confused in the
        // checks that follow.
        placed.start_time = c.at - 86400 + 3600;
        placed.end_time = placed.start_time + 3600;
        // The block is read back, changed in one flag and written again, so the due time inside it
        // is carried over and not made up here.
        store::ActivitySchedulingMetadata block =
            store::parse_scheduling_metadata(placed.description);
        block.scheduled_slot_assigned = true;
        placed.description = store::encode_scheduling_metadata(placed.description, block);
        // Stored directly, not through "tasks.update": that tool would move the due time in the
        // block along with the start.
        ASSERT_THAT(handle->upsert_activities({placed}), IsOk());
        EXPECT_EQ(listed_due(), json::Value(c.at));
        const auto due_before = [&](double t) {
            return listed_ids(ok(list, R"({"due_before":)" + std::to_string(t) + "}"));
        };
        // The bound itself is included, since the task is due at exactly `c.at`.
        EXPECT_THAT(due_before(c.at), ElementsAre(id));
        // The check that tells the two times apart: the slot starts 82800 seconds before `c.at`,
        // so a filter on `start_time` would still list the task here.
        EXPECT_THAT(due_before(c.at - 1), IsEmpty());
        // All cases share one store, and several have equal or earlier due times. Without this a
        // task from an earlier case would show up in the next one's `due_before` lists.
        placed.status = "deleted";
        ASSERT_THAT(handle->upsert_activities({placed}), IsOk());
    }
}

TEST_F(TaskToolsTest, UpdateArgumentErrorsWriteNothing) {
    add("t1", "task", "ready", 1000);
    store();
    // Compared as a whole row at the end, so a partial write from any of the cases shows up,
    // whichever field it touched.
    const Activity before = row("t1");
    struct Case {
        std::string args;
        std::string error;
    };
    // Most cases pair the faulty argument with a good title, "x", so a tool that wrote fields one
    // at a time would leave a changed title behind. An unknown id is reported before the fields
    // are looked at: "nope" with a title of 5 gives the missing activity, not the bad title. The
    // id is not trimmed either, so " t1 " does not find "t1".
    const std::vector<Case> cases = {
        {R"({})", "invalid parameters: `id` is required"},
        {R"({"id":1})", "invalid parameters: `id` is required"},
        {R"({"id":""})", "invalid parameters: `id` must not be empty"},
        {R"({"id":" t1 "})", "no activity with id ` t1 `"},
        {R"({"id":"nope","title":5})", "no activity with id `nope`"},
        {R"({"id":"t1","title":5})", "invalid parameters: `title` must be a string"},
        {R"({"id":"t1","title":"x","due":"soon"})",
         "invalid parameters: `due` must be an RFC 3339 timestamp like 2026-08-09T14:00:00Z "
         "(input contains invalid characters)"},
        {R"({"id":"t1","title":"x","status":"done"})",
         "invalid parameters: `status` must be one of ready, working, completed, cancelled"},
        {R"({"id":"t1","title":"x","status":"Ready"})",
         "invalid parameters: `status` must be one of ready, working, completed, cancelled"},
        {R"({"id":"t1","title":"x","priority":"High"})",
         "invalid parameters: `priority` must be one of low, normal, high"},
        {R"({"id":"t1","title":"x","group":"Gym"})",
         "invalid parameters: `group` \"Gym\" does not exist. The user has no groups; leave "
         "`group` unset."},
        {R"({"id":"t1","title":"x","effort_minutes":0})",
         "invalid parameters: `effort_minutes` must be between 1 and 480 minutes — it is an "
         "estimate in MINUTES, not seconds, and Corvanta schedules at most an 8-hour block. "
         "Split anything longer into separate tasks, or pass null to clear the estimate."},
        {R"({"id":"t1","title":"x","location":""})",
         "invalid parameters: `location` must not be empty — pass null to clear it"},
        {R"({"id":"t1","title":"x","snooze":{}})",
         "invalid parameters: `snooze` must be a timestamp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(update, c.args), c.error) << c.args;
    }
    EXPECT_EQ(row("t1"), before);
    EXPECT_EQ(history_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

// Events and reminders are not tasks: a client allowed to write tasks must not move, retitle
// or complete them (and so must not queue a provider write-back for them).
TEST_F(TaskToolsTest, UpdateAndCompleteRefuseRowsThatAreNotTasks) {
    Activity& ev = add("ev1", "event", "ready", 1786284000);
    // Repeating, so completing it by mistake would also roll the series and add an occurrence,
    // which the row count below would catch.
    ev.recurrence_rule = "FREQ=DAILY";
    add("rem1", "reminder", "ready", 1786284000);
    store();
    const Activity event_before = row("ev1");
    const Activity reminder_before = row("rem1");
    struct Case {
        const ToolRegistration* tool;
        std::string args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {&update, R"({"id":"ev1","title":"Moved","due":1786290000,"status":"cancelled"})",
         "no activity with id `ev1`"},
        {&update, R"({"id":"rem1","status":"completed"})", "no activity with id `rem1`"},
        {&complete, R"({"id":"ev1"})", "no activity with id `ev1`"},
        {&complete, R"({"id":"rem1"})", "no activity with id `rem1`"},
    };
    for (const Case& c : cases) {
        ToolResult r = call(*c.tool, c.args);
        ASSERT_FALSE(r) << c.args;
        // The kind is checked besides the text: the client gets the same answer as for an id that
        // was never stored, and so cannot tell that the row exists.
        EXPECT_EQ(r.error().kind, ToolErrorKind::NotFound) << c.args;
        EXPECT_EQ(r.error().display(), c.error) << c.args;
    }
    EXPECT_EQ(row("ev1"), event_before);
    EXPECT_EQ(row("rem1"), reminder_before);
    // Still the two rows that were stored, so no checked-off occurrence was added for the
    // repeating event.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity"), 2);
    EXPECT_EQ(history_rows(), 0);
    EXPECT_EQ(queued_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

// Runs `step` once, at the first warning with this message, in the thread that logs it (with
// the logger's lock held: the step must not log).
class StepAtWarning final : public corvanta_base::log::detail::EventListener {
  public:
    // Registers in the body, when both members are already set, because an event may arrive from
    // another thread as soon as the listener is known to the logger.
    StepAtWarning(std::string message, std::function<void()> step)
        : message_(std::move(message)), step_(std::move(step)) {
        corvanta_base::log::detail::add_listener(this);
    }
    // Unregisters before the members are destroyed, so no event can reach a message or step that
    // is gone.
    ~StepAtWarning() override { corvanta_base::log::detail::remove_listener(this); }
    StepAtWarning(const StepAtWarning&) = delete;
    StepAtWarning& operator=(const StepAtWarning&) = delete;

    // Filters by level alone; the text is compared in `on_event`, where the whole event is at
    // hand.
    bool wants(corvanta_base::log::Level level, std::string_view) const noexcept override {
        return level == corvanta_base::log::Level::Warn;
    }
    // Declared noexcept, so an exception that escapes the step ends the process.
    void on_event(const corvanta_base::log::EventView& event) noexcept override {
        if (event.message == message_ && step_) {
            // Empties `step_` before the old step is called, so a second matching warning finds
            // nothing to run, even if it arrives while the step is still at work.
            std::exchange(step_, nullptr)();
        }
    }
    // Relies on the constructor having been given a real step: an empty one would count as already
    // run.
    bool ran() const { return step_ == nullptr; }

  private:
    const std::string message_;
    std::function<void()> step_;
};

// A row that stops being a task after the tool checked it (here: while the tool looks up the
// time zone, which it does between its check and its write) is not completed.
TEST_F(TaskToolsTest, CompleteRefusesARowThatStopsBeingATaskBeforeTheWrite) {
    // An unknown zone makes the tool log its warning between its check and its write. That warning
    // is the hook from which the row is changed.
    ScopedTz tz("Nowhere/Atlantis");
    struct Case {
        std::string id;
        std::string type;
        std::optional<std::string> rule;
    };
    // A mirrored task that does not repeat and would queue a write-back, an endless series, and a
    // series with a count and a week start. Each turns into an event or a reminder half-way
    // through the call.
    const std::vector<Case> cases = {
        {"gh1", "event", std::nullopt},
        {"daily", "reminder", "FREQ=DAILY"},
        {"counted", "event", "FREQ=DAILY;COUNT=3;WKST=MO"},
    };
    // Stores its row at once, so the loop below adds just the cases that have a rule.
    add_github_task("gh1");
    for (const Case& c : cases) {
        if (c.rule) {
            add(c.id, "task", "ready", 1767258000).recurrence_rule = c.rule;
        }
    }
    store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Read before the change, with just the type set to what the step will write. Equality
        // afterwards shows that the tool touched no other field, the time stamps included.
        Activity expected = row(c.id);
        expected.type = c.type;
        // Created after the row is read and just before the call, so the warning that sets it off
        // is the one from this call. It goes out of scope with the case.
        StepAtWarning retype("mcp: no system timezone; recurrence will use UTC", [&] {
            side_exec("UPDATE activity SET type = '" + c.type + "' WHERE id = '" + c.id + "'");
        });
        ToolResult r = call(complete, R"({"id":")" + c.id + R"("})");
        // Makes sure that the change happened during the call; without it a refusal for some other
        // reason could pass for the one under test.
        ASSERT_TRUE(retype.ran());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ToolErrorKind::NotFound);
        EXPECT_EQ(r.error().display(), "no activity with id `" + c.id + "`");
        EXPECT_EQ(row(c.id), expected);
    }
    // A checked-off occurrence points at its series through `recurring_event_id`, so zero means
    // that no series was rolled half-way.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity WHERE recurring_event_id IS NOT NULL"), 0);
    EXPECT_EQ(history_rows(), 0);
    EXPECT_EQ(queued_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

TEST_F(TaskToolsTest, WriteResultsReportAQueuedWriteBack) {
    add_github_task("gh1");
    // Reaches "completed" by the status argument of "tasks.update" instead of "tasks.complete";
    // the closing of the issue has to be queued on this path too.
    json::Object answer = ok(update, R"({"id":"gh1","status":"completed"})");
    EXPECT_EQ(member(answer, "pending_sync"), json::Value(true));
    EXPECT_EQ(queued_rows(), 1);
    EXPECT_EQ(member(*member(answer, "activity").if_object(), "status"), json::Value("completed"));
}

// ---- tasks.complete ----------------------------------------------------------------------------

TEST_F(TaskToolsTest, CompleteATaskThatDoesNotRepeat) {
    add_github_task("gh1");
    json::Object answer = ok(complete, R"({"id":"gh1"})");
    EXPECT_EQ(member(answer, "action"), json::Value("completed"));
    EXPECT_EQ(member(answer, "series_continues"), json::Value(false));
    // The key is absent, not null, when there is no occurrence to report.
    EXPECT_FALSE(answer.contains("completed_occurrence"));
    // Completing the mirrored issue's task queued its closing.
    EXPECT_EQ(member(answer, "pending_sync"), json::Value(true));
    EXPECT_EQ(row("gh1").status, "completed");
    EXPECT_EQ(member(*member(answer, "activity").if_object(), "status"), json::Value("completed"));
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({"gh1"})));
}

TEST_F(TaskToolsTest, CompleteARepeatingTaskRollsTheSeriesForward) {
    ScopedTz tz("UTC");
    // Daily at 09:00 UTC, starting ten days ago.
    const double now = tool_now();
    // Midnight UTC today, less ten days, plus nine hours. With now at 1786284000 (14:00 UTC),
    // midnight is 1786233600 and the start is 1786233600 - 864000 + 32400 = 1785402000.
    const double start = std::floor(now / 86400) * 86400 - 10 * 86400 + 9 * 3600;
    Activity& t = add("daily", "task", "ready", start);
    t.end_time = start + 900;
    t.recurrence_rule = "FREQ=DAILY";
    t.snoozed_until = start + 60;
    store();

    json::Object answer = ok(complete, R"({"id":"daily"})");
    EXPECT_EQ(member(answer, "action"), json::Value("completed"));
    EXPECT_EQ(member(answer, "series_continues"), json::Value(true));
    EXPECT_EQ(member(answer, "pending_sync"), json::Value(false));

    Activity master = row("daily");
    EXPECT_EQ(master.status, "ready");
    // The series skips the missed days and lands on the first occurrence after now, not on the day
    // after its old start. In the example above that is 1786352400, 19 hours ahead.
    EXPECT_GT(master.start_time, now);
    // A daily series has an occurrence within 86400 seconds; the extra second allows for the clock
    // moving on between the reading of `now` and the call.
    EXPECT_LE(master.start_time, now + 86400 + 1);
    // UTC days are 86400 seconds long and whole seconds are exact in a double, so the remainder
    // can be compared for equality.
    EXPECT_EQ(std::fmod(master.start_time, 86400), 9 * 3600);
    EXPECT_EQ(master.end_time - master.start_time, 900);
    // The snooze belonged to the occurrence just done; carried over, it would lie before the new
    // start.
    EXPECT_EQ(master.snoozed_until, std::nullopt);
    const json::Object& reported_master = *member(answer, "activity").if_object();
    EXPECT_EQ(member(reported_master, "id"), json::Value("daily"));
    EXPECT_EQ(member(reported_master, "start_time"), json::Value(master.start_time));
    EXPECT_EQ(member(reported_master, "recurring"), json::Value(true));

    const json::Object* occurrence = member(answer, "completed_occurrence").if_object();
    ASSERT_NE(occurrence, nullptr);
    const std::string occurrence_id = *member(*occurrence, "id").if_string();
    EXPECT_EQ(member(*occurrence, "status"), json::Value("completed"));
    // The occurrence keeps the time at which the series stood before the roll, while the series
    // itself has moved on.
    EXPECT_EQ(member(*occurrence, "start_time"), json::Value(start));
    // The checked-off copy does not repeat; otherwise the account would hold two series.
    EXPECT_EQ(member(*occurrence, "recurring"), json::Value(false));
    Activity done = row(occurrence_id);
    EXPECT_EQ(done.recurring_event_id, "daily");
    EXPECT_EQ(done.status, "completed");
    // One report for both rows, the series first and then the occurrence, so a listener hears of
    // them together.
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({"daily", occurrence_id})));
}

TEST_F(TaskToolsTest, CompleteRollsForwardOnTheSystemTimeZonesCalendar) {
    // Weekly on Mondays at 23:00 in New York, which is a Tuesday in UTC: rolled on the UTC
    // calendar the series would move to Mondays 04:00 UTC.
    ScopedTz tz("America/New_York");
    const date::time_zone* ny = date::locate_zone("America/New_York");
    using namespace std::chrono;
    // The first Monday of 2026 is 5 January; 23:00 in New York is then 04:00 UTC on Tuesday the
    // 6th. The conversion on the next line throws for a local time that is skipped or happens
    // twice, and 23:00 is clear of New York's clock changes.
    const auto first = date::local_days{date::year{2026} / date::January / date::Monday[1]} + 23h;
    const double start = static_cast<double>(ny->to_sys(first).time_since_epoch() / seconds(1));
    Activity& t = add("weekly", "task", "ready", start);
    t.recurrence_rule = "FREQ=WEEKLY;BYDAY=MO";
    store();

    ok(complete, R"({"id":"weekly"})");
    const Activity master = row("weekly");
    ASSERT_GT(master.start_time, start);
    // Checked in local time because the offset depends on the date the test runs: 23:00 in New
    // York is 04:00 UTC in winter and 03:00 UTC in summer, so a fixed UTC hour would fail for half
    // the year.
    const auto local =
        ny->to_local(date::sys_seconds{seconds{static_cast<std::int64_t>(master.start_time)}});
    const auto day = date::floor<date::days>(local);
    EXPECT_EQ(date::weekday{day}, date::Monday);
    EXPECT_EQ(duration_cast<hours>(local - day), 23h);
}

TEST_F(TaskToolsTest, CompleteWithoutAKnownTimeZoneUsesUtc) {
    ScopedTz tz("Nowhere/Atlantis");
    // Set up before the call so that the warning is captured.
    corvanta_base::log::CaptureLogs logs;
    const double start = 1767258000;  // 2026-01-01T09:00:00Z
    Activity& t = add("daily", "task", "ready", start);
    t.recurrence_rule = "FREQ=DAILY";
    store();
    json::Object answer = ok(complete, R"({"id":"daily"})");
    EXPECT_EQ(member(answer, "series_continues"), json::Value(true));
    // The start is 32400 seconds after midnight UTC, and on the UTC calendar a daily series keeps
    // that remainder for good.
    EXPECT_EQ(std::fmod(row("daily").start_time, 86400), 9 * 3600);
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn,
                         "mcp: no system timezone; recurrence will use UTC"),
              1U);
}

TEST_F(TaskToolsTest, CompleteErrorsWriteNothing) {
    add("t1", "task", "ready", 1000);
    store();
    struct Case {
        std::string args;
        std::string error;
    };
    // An id of white space alone counts as empty, and ids are matched with their case: "T1" does
    // not find "t1".
    const std::vector<Case> cases = {
        {R"({})", "invalid parameters: `id` is required"},
        {R"({"id":null})", "invalid parameters: `id` is required"},
        {R"({"id":"\t"})", "invalid parameters: `id` must not be empty"},
        {R"({"id":"missing"})", "no activity with id `missing`"},
        {R"({"id":"T1"})", "no activity with id `T1`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(complete, c.args), c.error) << c.args;
    }
    EXPECT_EQ(row("t1").status, "ready");
    EXPECT_EQ(history_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

// ---- the system time zone ----------------------------------------------------------------------

TEST(SystemTimeZone, ReadsTzThenTheSystemSetting) {
    struct Case {
        const char* tz;
        std::string zone;  // empty: an error
    };
    // A leading colon goes first and then the path up to zoneinfo/, so
    // ":/usr/share/zoneinfo/Australia/Sydney" passes through both steps. The rule string
    // "CET-1CEST,..." is a valid POSIX TZ value, but it names no zone in the IANA database and is
    // refused, as is a path without a zoneinfo part.
    const std::vector<Case> cases = {
        {"Europe/Paris", "Europe/Paris"},
        {":Asia/Tokyo", "Asia/Tokyo"},
        {"/usr/share/zoneinfo/America/Chicago", "America/Chicago"},
        {":/usr/share/zoneinfo/Australia/Sydney", "Australia/Sydney"},
        {"Nowhere/Atlantis", ""},
        {"CET-1CEST,M3.5.0,M10.5.0/3", ""},
        {"../../etc/passwd", ""},
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        auto zone = tasks::system_time_zone();
        if (c.zone.empty()) {
            ASSERT_FALSE(zone) << c.tz << " gave " << zone.value_or("");
            // The message quotes TZ exactly as it was set, before anything is stripped from it.
            EXPECT_EQ(zone.error(), "TZ names no known time zone: " + std::string(c.tz));
        } else {
            ASSERT_TRUE(zone) << c.tz << ": " << zone.error();
            EXPECT_EQ(*zone, c.zone) << c.tz;
        }
    }
    // Unset and empty TZ both fall back to the system setting.
    std::expected<std::string, std::string> unset;
    {
        // Confined to its own block so that the unset state ends before the empty one begins.
        ScopedTz tz(nullptr);
        unset = tasks::system_time_zone();
    }
    ScopedTz empty("");
    // Compares the two results as a whole, value or error, without naming a zone: the test holds
    // on any machine, even one whose zone cannot be determined.
    EXPECT_EQ(tasks::system_time_zone(), unset);
}

}  // namespace
}  // namespace corvanta_core::mcp
