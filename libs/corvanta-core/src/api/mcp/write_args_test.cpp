#include "api/mcp/write_args.hpp"

#include "api/mcp/tool_testutil.hpp"
#include "base/logging_testutil.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using tooltest::member;

json::Object args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v && v->is_object()) << text;
    return v && v->is_object() ? *v->if_object() : json::Object();
}

TEST(WriteOptionalText, RejectsWrongTypesAndBlankText) {
    struct Case {
        std::string args;
        std::optional<std::string> value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({})", std::nullopt, ""},
        {R"({"notes":null})", std::nullopt, ""},
        {R"({"notes":"  notes  "})", "  notes  ", ""},
        {R"({"notes":"   "})", std::nullopt, "invalid parameters: `notes` must not be empty"},
        {R"({"notes":"\u00a0\n"})", std::nullopt, "invalid parameters: `notes` must not be empty"},
        {R"({"notes":5})", std::nullopt, "invalid parameters: `notes` must be a string"},
        {R"({"notes":false})", std::nullopt, "invalid parameters: `notes` must be a string"},
    };
    for (const Case& c : cases) {
        auto r = write_optional_text(args_of(c.args), "notes");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.args;
            EXPECT_EQ(*r, c.value) << c.args;
        } else {
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.error().display(), c.error) << c.args;
        }
    }
}

TEST(WriteTimestamp, TextNumbersAndTheirErrors) {
    using corvanta_base::rfc3339::UnixTime;
    struct Case {
        std::string args;
        std::optional<UnixTime> value;
        std::string error;
    };
    const std::string rfc =
        "invalid parameters: `at` must be an RFC 3339 timestamp like "
        "2026-08-09T14:00:00Z (";
    const std::vector<Case> cases = {
        {R"({})", std::nullopt, ""},
        {R"({"at":null})", std::nullopt, ""},
        {R"({"at":"2026-08-09T16:00:00+02:00"})", UnixTime{1786284000, 0}, ""},
        {R"({"at":"2026-08-09T14:00:00.250Z"})", UnixTime{1786284000, 250000000}, ""},
        {R"({"at":1786284000})", UnixTime{1786284000, 0}, ""},
        {R"({"at":1786284000.9})", UnixTime{1786284000, 0}, ""},
        {R"({"at":-1.9})", UnixTime{-1, 0}, ""},
        {R"({"at":253402300799})", UnixTime{253402300799, 0}, ""},
        {R"({"at":"tomorrow"})", std::nullopt, rfc + "input contains invalid characters)"},
        {R"({"at":"2026-08-09"})", std::nullopt, rfc + "premature end of input)"},
        {R"({"at":253402300800})", std::nullopt, "invalid parameters: `at` is not a valid time"},
        {R"({"at":-1e300})", std::nullopt, "invalid parameters: `at` is not a valid time"},
        {R"({"at":18446744073709551615})", std::nullopt,
         "invalid parameters: `at` is not a valid time"},
        {R"({"at":true})", std::nullopt, "invalid parameters: `at` must be a timestamp"},
        {R"({"at":[1]})", std::nullopt, "invalid parameters: `at` must be a timestamp"},
    };
    for (const Case& c : cases) {
        auto r = write_timestamp(args_of(c.args), "at");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.args << ": " << r.error().display();
            EXPECT_EQ(*r, c.value) << c.args;
        } else {
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.error().display(), c.error) << c.args;
        }
    }
}

class WriteResultTest : public tooltest::ToolFixture {
  protected:
    void queue(std::string id, std::string entity_type, std::string entity_id, std::string status) {
        ActionQueueEntry e;
        e.id = std::move(id);
        e.entity_type = std::move(entity_type);
        e.entity_id = std::move(entity_id);
        e.status = std::move(status);
        e.action_type = "update";
        ASSERT_THAT(handle->upsert_action_queue_entry(e), corvanta_base::testutil::IsOk());
    }
    bool pending(const Activity& a) {
        return member(*write_result(*handle, a, "updated").if_object(), "pending_sync") ==
               json::Value(true);
    }
};

TEST_F(WriteResultTest, PendingSyncFollowsTheQueuedWriteBacksOfThatActivity) {
    Activity a;
    a.id = "a1";
    EXPECT_FALSE(pending(a));
    queue("q-other", "activity", "a2", "queued");
    queue("q-contact", "contact", "a1", "queued");
    queue("q-done", "activity", "a1", "completed");
    queue("q-failed", "activity", "a1", "failed");
    EXPECT_FALSE(pending(a));
    queue("q-running", "activity", "a1", "processing");
    EXPECT_TRUE(pending(a));

    // A queue that cannot be read never reports "nothing pending".
    corvanta_base::log::CaptureLogs logs;
    side_exec("DROP TABLE action_queue");
    Activity b;
    b.id = "b1";
    EXPECT_TRUE(pending(b));
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "mcp: could not read pending sync state"),
              1U);
}

TEST_F(WriteResultTest, RendersTheActivityWithItsGroupName) {
    ActivityGroup g;
    g.id = "g1";
    g.name = "Work";
    ASSERT_THAT(handle->upsert_activity_group(g), corvanta_base::testutil::IsOk());
    Activity a;
    a.id = "a1";
    a.title = "Plan";
    a.status = "ready";
    a.group_id = "g1";
    a.start_time = 100.5;
    a.end_time = 200;
    a.duration = 30;
    a.snoozed_until = 150;
    a.recurrence_rule = "FREQ=DAILY";
    json::Value r = write_result(*handle, a, "created");
    const json::Object& activity = *member(*r.if_object(), "activity").if_object();
    EXPECT_EQ(member(*r.if_object(), "action"), json::Value("created"));
    EXPECT_EQ(activity, *json::Value::object({{"id", "a1"},
                                              {"type", "task"},
                                              {"title", "Plan"},
                                              {"status", "ready"},
                                              {"priority", "normal"},
                                              {"group", "Work"},
                                              {"start_time", 100.5},
                                              {"end_time", 200.0},
                                              {"all_day", false},
                                              {"location", json::Value()},
                                              {"effort_minutes", 30},
                                              {"snoozed_until", 150.0},
                                              {"description", json::Value()},
                                              {"recurrence_rule", "FREQ=DAILY"},
                                              {"recurring", true}})
                             .if_object());

    a.group_id = "gone";
    a.recurrence_rule.reset();
    const json::Value again = write_result(*handle, a, "updated");
    const json::Object& second = *member(*again.if_object(), "activity").if_object();
    EXPECT_EQ(member(second, "group"), json::Value());
    EXPECT_EQ(member(second, "recurring"), json::Value(false));
}

}  // namespace
}  // namespace corvanta_core::mcp
