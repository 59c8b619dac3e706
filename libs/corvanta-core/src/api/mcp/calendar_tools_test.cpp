#include "api/mcp/calendar_tools.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_testutil.hpp"
#include "base/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CalendarUpcomingTest : public testutil::HandleFixture {
  protected:
    void add(std::string id, std::string type, std::string status, double start_offset_hours,
             double end_offset_hours) {
        Activity a;
        a.id = std::move(id);
        a.title = "Title " + a.id;
        a.type = std::move(type);
        a.status = std::move(status);
        a.start_time = std::floor(base + start_offset_hours * 3600);
        a.end_time = std::floor(base + end_offset_hours * 3600);
        ASSERT_THAT(handle->upsert_activity(a), corvanta_base::testutil::IsOk());
    }
    json::Object run(std::string_view args_json) {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args && args->is_object());
        ToolContext ctx{handle, nullptr, 1};
        auto result = tool.handler(ctx, *args->if_object());
        EXPECT_TRUE(result) << result.error().display();
        return result && result->is_object() ? *result->if_object() : json::Object();
    }
    static std::vector<std::string> ids(const json::Object& answer) {
        std::vector<std::string> out;
        for (const json::Value& e : *answer.find("events")->if_array()) {
            out.push_back(*e.if_object()->find("id")->if_string());
        }
        return out;
    }
    static double window_hours(const json::Object& answer) {
        return (*answer.find("window_end")->if_float() - *answer.find("window_start")->if_float()) /
               3600.0;
    }

    double base = tool_now();
    ToolRegistration tool = calendar::upcoming();
};

TEST_F(CalendarUpcomingTest, ListsOverlappingLiveEventsSoonestFirstThenById) {
    add("ongoing", "event", "confirmed", -1, 1);
    add("soon-b", "event", "confirmed", 0.2, 0.5);
    add("soon-a", "event", "confirmed", 0.2, 0.5);
    add("task", "task", "pending", 0.3, 0.4);
    add("reminder", "reminder", "pending", 0.3, 0.4);
    add("done", "event", "completed", 0.3, 0.4);
    add("cancelled", "event", "cancelled", 0.3, 0.4);
    add("deleted", "event", "deleted", 0.3, 0.4);
    add("Cancelled-case", "event", "Cancelled", 0.3, 0.4);
    add("past", "event", "confirmed", -3, -2);
    add("tomorrow-night", "event", "confirmed", 30, 31);

    json::Object answer = run("{}");
    EXPECT_THAT(ids(answer), ElementsAre("ongoing", "soon-a", "soon-b", "Cancelled-case"));
    EXPECT_EQ(*answer.find("count"), json::Value(4));
    EXPECT_EQ(window_hours(answer), 24);
    const json::Object& first = *(*answer.find("events")->if_array())[0].if_object();
    EXPECT_EQ(*first.find("title"), json::Value("Title ongoing"));
    EXPECT_EQ(*first.find("location"), json::Value());
    EXPECT_EQ(*first.find("conference_url"), json::Value());
    EXPECT_EQ(*first.find("is_all_day"), json::Value(false));
    EXPECT_EQ(first.size(), 9U);

    // Filtered rows do not count toward the limit.
    EXPECT_THAT(ids(run(R"({"limit":2})")), ElementsAre("ongoing", "soon-a"));
    EXPECT_THAT(ids(run(R"({"hours":48})")),
                ElementsAre("ongoing", "soon-a", "soon-b", "Cancelled-case", "tomorrow-night"));
}

TEST_F(CalendarUpcomingTest, HoursAndLimitArgumentsFallBackOrClamp) {
    struct Case {
        std::string args;
        double hours;
        std::size_t listed;  // of 60 events in the next half hour
    };
    for (int i = 0; i < 210; ++i) {
        add("e" + std::to_string(1000 + i), "event", "confirmed", 0.5, 0.6);
    }
    const std::vector<Case> cases = {
        {"{}", 24, 50},
        {R"({"hours":0})", 1, 50},
        {R"({"hours":5000})", 720, 50},
        {R"({"hours":18446744073709551615})", 720, 50},
        {R"({"hours":"5"})", 24, 50},
        {R"({"hours":-3})", 24, 50},
        {R"({"hours":2.5})", 24, 50},
        {R"({"limit":0})", 24, 50},
        {R"({"limit":1000})", 24, 200},
        {R"({"limit":3})", 24, 3},
        {R"({"limit":-1})", 24, 50},
    };
    for (const Case& c : cases) {
        json::Object answer = run(c.args);
        EXPECT_EQ(window_hours(answer), c.hours) << c.args;
        EXPECT_EQ(ids(answer).size(), c.listed) << c.args;
    }
}

TEST_F(CalendarUpcomingTest, AnEmptyWindowAndAStorageFailure) {
    json::Object answer = run("{}");
    EXPECT_EQ(*answer.find("count"), json::Value(0));
    EXPECT_THAT(ids(answer), IsEmpty());

    side_exec("DROP TABLE activity");
    ToolContext ctx{handle, nullptr, 1};
    auto failed = tool.handler(ctx, json::Object());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ToolErrorKind::Storage);
    EXPECT_TRUE(failed.error().display().starts_with("storage error: "))
        << failed.error().display();
    EXPECT_FALSE(failed.error().display().starts_with("storage error: storage error"));
}

class CalendarCreateEventTest : public tooltest::ToolFixture {
  protected:
    ToolRegistration tool = calendar::create_event();

    // The stored row of the activity the answer names.
    Activity stored(const json::Object& answer) {
        const json::Object* activity = tooltest::member(answer, "activity").if_object();
        EXPECT_NE(activity, nullptr);
        const std::string* id =
            activity != nullptr ? tooltest::member(*activity, "id").if_string() : nullptr;
        EXPECT_NE(id, nullptr);
        auto row = handle->get_activity(id != nullptr ? *id : "");
        EXPECT_TRUE(row) << row.error().display();
        return row.value_or(Activity());
    }
};

TEST_F(CalendarCreateEventTest, StoresTheEventThroughTheFunnelAndReportsIt) {
    json::Object answer =
        ok(tool, R"({"title":"  Standup  ","start":"2026-08-09T16:00:00.750+02:00",
                     "location":"Room 4","description":"  agenda ",
                     "recurrence_rule":"FREQ=WEEKLY;BYDAY=TU"})");
    Activity row = stored(answer);
    EXPECT_EQ(row.type, "event");
    EXPECT_EQ(row.title, "  Standup  ");
    EXPECT_EQ(row.start_time, 1786284000.0);  // the fraction dropped
    EXPECT_EQ(row.end_time, 1786284000.0 + 3600);
    EXPECT_EQ(row.location, "Room 4");
    EXPECT_EQ(row.recurrence_rule, "FREQ=WEEKLY;BYDAY=TU");
    EXPECT_EQ(row.priority, "normal");
    EXPECT_EQ(row.color, "#007AFF");
    EXPECT_EQ(row.id.size(), 36U);
    EXPECT_EQ(row.id, corvanta_base::text::ascii_lower(row.id));
    EXPECT_EQ(tooltest::member(answer, "action"), json::Value("created"));
    EXPECT_EQ(tooltest::member(answer, "pending_sync"), json::Value(false));
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity_history WHERE activity_id = '" + row.id +
                         "' AND user_id = 'ffffffff-ffff-ffff-ffff-ffffffffffff'"),
              1);
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({row.id})));

    const json::Object& reported = *tooltest::member(answer, "activity").if_object();
    EXPECT_EQ(tooltest::member(reported, "start_time"), json::Value(row.start_time));
    EXPECT_EQ(tooltest::member(reported, "recurring"), json::Value(true));
    EXPECT_EQ(tooltest::member(reported, "group"), json::Value());
}

TEST_F(CalendarCreateEventTest, EndDefaultsToAnHourAndMayEqualTheStart) {
    struct Case {
        std::string args;
        double length;
    };
    const std::vector<Case> cases = {
        {R"({"title":"a","start":1786284000})", 3600},
        {R"({"title":"a","start":1786284000,"end":null,"location":null})", 3600},
        {R"({"title":"a","start":"2026-08-09T14:00:00Z","end":"2026-08-09T14:00:00.900Z"})", 0},
        {R"({"title":"a","start":1786284000.8,"end":"2026-08-09T14:30:00Z"})", 1800},
    };
    for (const Case& c : cases) {
        Activity row = stored(ok(tool, c.args));
        EXPECT_EQ(row.start_time, 1786284000.0) << c.args;
        EXPECT_EQ(row.end_time - row.start_time, c.length) << c.args;
        EXPECT_EQ(row.location, std::nullopt) << c.args;
    }
}

TEST_F(CalendarCreateEventTest, ArgumentErrorsWriteNothing) {
    struct Case {
        std::string args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"start":1786284000})", "invalid parameters: `title` is required"},
        {R"({"title":7,"start":1786284000})", "invalid parameters: `title` is required"},
        {R"({"title":"   ","start":1786284000})", "invalid parameters: `title` must not be empty"},
        {R"({"title":"a"})", "invalid parameters: `start` is required"},
        {R"({"title":"a","start":null})", "invalid parameters: `start` is required"},
        {R"({"title":"a","start":"tomorrow"})",
         "invalid parameters: `start` must be an RFC 3339 timestamp like 2026-08-09T14:00:00Z "
         "(input contains invalid characters)"},
        {R"({"title":"a","start":true})", "invalid parameters: `start` must be a timestamp"},
        {R"({"title":"a","start":1786284000,"end":1786283999})",
         "invalid parameters: `end` is before `start`"},
        {R"({"title":"a","start":1786284000,"end":"2026-13-01T00:00:00Z"})",
         "invalid parameters: `end` must be an RFC 3339 timestamp like 2026-08-09T14:00:00Z "
         "(input is out of range)"},
        {R"({"title":"a","start":1786284000,"location":""})",
         "invalid parameters: `location` must not be empty"},
        {R"({"title":"a","start":1786284000,"description":3})",
         "invalid parameters: `description` must be a string"},
        {R"({"title":"a","start":1786284000,"recurrence_rule":" "})",
         "invalid parameters: `recurrence_rule` must not be empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(tool, c.args), c.error) << c.args;
    }
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM activity"), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

TEST_F(CalendarCreateEventTest, AFailedWriteIsTheFunnelsOwnText) {
    inject_fault("BEFORE INSERT", "activity", "1");
    ToolResult r = call(tool, R"({"title":"a","start":1786284000})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ToolErrorKind::Activity);
    EXPECT_NE(r.error().display().find("injected"), std::string::npos) << r.error().display();
    EXPECT_THAT(reported(), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core::mcp
