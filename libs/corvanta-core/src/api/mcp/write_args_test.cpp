/*
 * Checks the argument readers, apply_patch, load_activity and write_result against exact values
 * and exact error texts. The reader tests are tables: a JSON text goes through args_of into the
 * reader, and the outcome is compared with the row's value or error, mostly by check_reader. Tests
 * that need storage derive from ToolFixture and fill it through its handle. Several of them drop a
 * table as their last step to force a failed read, so checks that need that table must come
 * earlier.
 */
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

// Text that is not a JSON object is reported as a test failure and replaced by an empty object, so
// the reader under test still runs but sees every argument as absent.
json::Object args_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v && v->is_object()) << text;
    return v && v->is_object() ? *v->if_object() : json::Object();
}

// Covers the three outcomes of the reader: no value, the untouched string, or an error naming the
// argument.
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
        // An empty `error` marks a row that must succeed. A failed ASSERT returns from the test at
        // once, so the rows after it are not run.
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.args;
            EXPECT_EQ(*r, c.value) << c.args;
        } else {
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.error().display(), c.error) << c.args;
        }
    }
}

// Follows both input forms, text and number, up to the edges of the accepted range.
TEST(WriteTimestamp, TextNumbersAndTheirErrors) {
    using corvanta_base::rfc3339::UnixTime;
    struct Case {
        std::string args;
        std::optional<UnixTime> value;
        std::string error;
    };
    // Ends at the open parenthesis because the parser's own message follows it; each row adds that
    // message and the closing parenthesis.
    const std::string rfc =
        "invalid parameters: `at` must be an RFC 3339 timestamp like "
        "2026-08-09T14:00:00Z (";
    // 16:00 at +02:00 is 14:00 UTC, hence 1786284000, and .250 becomes 250000000 nanoseconds. The
    // same instant sent as the number 1786284000.9 loses its fraction. 253402300799 is the last
    // second accepted and 253402300800 the first refused; -1e300 must be turned down before any
    // cast to an integer.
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

// One reader's outcome for one argument object: its value, or the display text of its error.
template <class T>
struct ReaderCase {
    std::string args;
    // Compared only when `error` is empty; in rows that expect an error it is a filler such as {}
    // or std::nullopt.
    T value;
    // Empty when the reader must succeed, otherwise the whole display text, including the "invalid
    // parameters: " prefix.
    std::string error;
};

// Runs every row through `read`, a callable that takes the argument object and returns a
// std::expected whose value compares with T. Callers name T explicitly, since it cannot be deduced
// from a braced list of rows.
template <class T, class Read>
void check_reader(const std::vector<ReaderCase<T>>& cases, Read read) {
    for (const ReaderCase<T>& c : cases) {
        auto r = read(args_of(c.args));
        if (c.error.empty()) {
            // A failed ASSERT here leaves only this helper: the remaining rows are skipped, but
            // the calling test goes on.
            ASSERT_TRUE(r) << c.args << ": " << r.error().display();
            EXPECT_EQ(*r, c.value) << c.args;
        } else {
            ASSERT_FALSE(r) << c.args;
            // The full text is compared, so rewording an error in the readers means changing the
            // rows as well.
            EXPECT_EQ(r.error().display(), c.error) << c.args;
        }
    }
}

// Unlike write_optional_text, this reader tells an absent key from null and hands back trimmed
// text.
TEST(ClearableText, KeepClearOrTheTrimmedText) {
    using P = Patch<std::string>;
    check_reader<P>(
        {
            {R"({})", P::keep(), ""},
            {R"({"location":null})", P::clear(), ""},
            {R"({"location":"  Home  "})", P::set("Home"), ""},
            {R"({"location":"\u3000Room 4\n"})", P::set("Room 4"), ""},
            {R"({"location":""})",
             {},
             "invalid parameters: `location` must not be empty — pass null to clear it"},
            {R"({"location":" \t "})",
             {},
             "invalid parameters: `location` must not be empty — pass null to clear it"},
            {R"({"location":3})", {}, "invalid parameters: `location` must be a string"},
            {R"({"location":["a"]})", {}, "invalid parameters: `location` must be a string"},
        },
        [](const json::Object& a) { return clearable_str(a, "location"); });
}

// Shows that the absent and null cases are settled before the timestamp is read, and that
// timestamp errors come through naming `snooze`.
TEST(SnoozeArgument, KeepClearOrATime) {
    using corvanta_base::rfc3339::UnixTime;
    using P = Patch<UnixTime>;
    // The text form keeps its half second as 500000000 nanoseconds, whereas 1786284000.9 as a
    // number is cut to the whole second.
    check_reader<P>(
        {
            {R"({})", P::keep(), ""},
            {R"({"snooze":null})", P::clear(), ""},
            {R"({"snooze":"2026-08-09T16:00:00.5+02:00"})", P::set({1786284000, 500000000}), ""},
            {R"({"snooze":1786284000.9})", P::set({1786284000, 0}), ""},
            {R"({"snooze":"monday"})",
             {},
             "invalid parameters: `snooze` must be an RFC 3339 timestamp like "
             "2026-08-09T14:00:00Z (input contains invalid characters)"},
            {R"({"snooze":false})", {}, "invalid parameters: `snooze` must be a timestamp"},
        },
        [](const json::Object& a) { return snooze_arg(a); });
}

// Pins the one lenient spot among these readers: a number or a boolean reads as absent, but a
// string has to match.
TEST(PriorityArgument, ExactWordsOnlyAndOtherTypesIgnored) {
    const std::string wrong = "invalid parameters: `priority` must be one of low, normal, high";
    // "High" and " high" are refused because neither case nor surrounding space is evened out
    // before the comparison.
    check_reader<std::optional<std::string>>(
        {
            {R"({})", std::nullopt, ""},
            {R"({"priority":null})", std::nullopt, ""},
            {R"({"priority":3})", std::nullopt, ""},
            {R"({"priority":true})", std::nullopt, ""},
            {R"({"priority":"low"})", "low", ""},
            {R"({"priority":"normal"})", "normal", ""},
            {R"({"priority":"high"})", "high", ""},
            {R"({"priority":"High"})", std::nullopt, wrong},
            {R"({"priority":" high"})", std::nullopt, wrong},
            {R"({"priority":"urgent"})", std::nullopt, wrong},
        },
        [](const json::Object& a) { return priority_arg(a); });
}

// Separates the two errors: a number that cannot be used gets the range text, anything else that
// is not null gets the type text.
TEST(EffortMinutesArgument, WholeMinutesFromOneTo480) {
    using P = Patch<std::int64_t>;
    // Must match the text effort_minutes_arg puts together, where 480 comes from a constant.
    const std::string range =
        "invalid parameters: `effort_minutes` must be between 1 and 480 minutes — it is an "
        "estimate in MINUTES, not seconds, and Corvanta schedules at most an 8-hour block. Split "
        "anything longer into separate tasks, or pass null to clear the estimate.";
    const std::string whole =
        "invalid parameters: `effort_minutes` must be a whole number of minutes";
    // 1 and 480 are accepted, 0 and 481 are the first values refused on either side. 30.0 is
    // refused although it is whole, because the reader takes JSON integers only, and "30" is not
    // converted from text.
    check_reader<P>(
        {
            {R"({})", P::keep(), ""},
            {R"({"effort_minutes":null})", P::clear(), ""},
            {R"({"effort_minutes":1})", P::set(1), ""},
            {R"({"effort_minutes":480})", P::set(480), ""},
            {R"({"effort_minutes":0})", {}, range},
            {R"({"effort_minutes":481})", {}, range},
            {R"({"effort_minutes":-30})", {}, range},
            {R"({"effort_minutes":30.0})", {}, range},
            {R"({"effort_minutes":30.5})", {}, range},
            {R"({"effort_minutes":18446744073709551615})", {}, range},
            {R"({"effort_minutes":"30"})", {}, whole},
            {R"({"effort_minutes":true})", {}, whole},
        },
        [](const json::Object& a) { return effort_minutes_arg(a); });
}

// Tells apart three kinds of refusal: text that is missing or of the wrong type, a rule without a
// usable FREQ, and a rule with parts that cannot be followed.
TEST(RecurrenceRuleArgument, RulesThePlanningCannotFollowAreRefused) {
    // The names of the refused parts go between this text and `tail`, joined by a comma and a
    // space.
    const std::string unusable =
        "invalid parameters: `recurrence_rule` has parts Corvanta cannot "
        "follow (";
    const std::string tail =
        "); write it with FREQ, INTERVAL, BYDAY, COUNT, UNTIL and EXDATE only, with UNTIL and "
        "EXDATE as UTC times (20271231T235959Z), like "
        "FREQ=WEEKLY;BYDAY=MO";
    const std::string no_freq =
        "invalid parameters: `recurrence_rule` must be an RFC 5545 RRULE with FREQ=DAILY, "
        "WEEKLY, MONTHLY or YEARLY, like FREQ=WEEKLY;BYDAY=MO";
    // The RRULE: prefix and the lower-case freq=daily are accepted and come back unchanged, which
    // shows that the reader returns the sent text and not a normalized rule. BYDAY=1MO,XX names
    // BYDAY once although neither entry is a plain weekday, and COUNT=two and COUNT=-1 are both
    // reported as COUNT.
    check_reader<std::optional<std::string>>(
        {
            {R"({})", std::nullopt, ""},
            {R"({"recurrence_rule":null})", std::nullopt, ""},
            // Accepted rules are kept exactly as sent.
            {R"({"recurrence_rule":"FREQ=WEEKLY;BYDAY=MO"})", "FREQ=WEEKLY;BYDAY=MO", ""},
            {R"({"recurrence_rule":"RRULE:freq=daily;COUNT=3"})", "RRULE:freq=daily;COUNT=3", ""},
            {R"({"recurrence_rule":"FREQ=MONTHLY;INTERVAL=2;UNTIL=20271231T000000Z"})",
             "FREQ=MONTHLY;INTERVAL=2;UNTIL=20271231T000000Z", ""},
            // Days under DAILY and MONTHLY are stepped as written.
            {R"({"recurrence_rule":"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"})",
             "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", ""},
            {R"({"recurrence_rule":"FREQ=MONTHLY;BYDAY=MO;COUNT=4"})",
             "FREQ=MONTHLY;BYDAY=MO;COUNT=4", ""},
            {R"({"recurrence_rule":" "})", std::nullopt,
             "invalid parameters: `recurrence_rule` must not be empty"},
            {R"({"recurrence_rule":7})", std::nullopt,
             "invalid parameters: `recurrence_rule` must be a string"},
            {R"({"recurrence_rule":"every monday"})", std::nullopt, no_freq},
            {R"({"recurrence_rule":"BYDAY=MO"})", std::nullopt, no_freq},
            {R"({"recurrence_rule":"FREQ=HOURLY"})", std::nullopt, no_freq},
            {R"({"recurrence_rule":"FREQ=MONTHLY;BYMONTHDAY=15"})", std::nullopt,
             unusable + "BYMONTHDAY" + tail},
            {R"({"recurrence_rule":"FREQ=WEEKLY;BYDAY=1MO,XX;COUNT=two"})", std::nullopt,
             unusable + "BYDAY, COUNT" + tail},
            {R"({"recurrence_rule":"FREQ=DAILY;COUNT=-1"})", std::nullopt,
             unusable + "COUNT" + tail},
            {R"({"recurrence_rule":"FREQ=DAILY;UNTIL=tomorrow"})", std::nullopt,
             unusable + "UNTIL" + tail},
            // A date would be stepped as 00:00 UTC and lose its last day.
            {R"({"recurrence_rule":"FREQ=DAILY;UNTIL=20271231"})", std::nullopt,
             unusable + "UNTIL" + tail},
        },
        [](const json::Object& a) { return recurrence_rule_arg(a); });
}

// Runs one field through the patches in turn, so each step starts from the state the previous one
// left.
TEST(ApplyPatch, KeepClearSet) {
    std::optional<std::string> field = "old";
    apply_patch(Patch<std::string>::keep(), field);
    EXPECT_EQ(field, "old");
    apply_patch(Patch<std::string>::set("new"), field);
    EXPECT_EQ(field, "new");
    apply_patch(Patch<std::string>::clear(), field);
    EXPECT_EQ(field, std::nullopt);
    // Keep is tried again on an empty field: it must not bring back "new" or put in a default
    // string.
    apply_patch(Patch<std::string>::keep(), field);
    EXPECT_EQ(field, std::nullopt);
}

// Gives the storage-backed reader tests a short way to create groups on top of the fixture's
// handle.
class ActivityArgumentsTest : public tooltest::ToolFixture {
  protected:
    // A deleted group is an ordinary row whose status is "deleted"; otherwise the status keeps the
    // default of ActivityGroup.
    void add_group(std::string id, std::string name, bool deleted = false) {
        ActivityGroup g;
        g.id = std::move(id);
        g.name = std::move(name);
        if (deleted) {
            g.status = "deleted";
        }
        // ASSERT needs a function returning void, and on failure it leaves only this helper, so
        // the test would go on without the group.
        ASSERT_THAT(handle->upsert_activity_group(g), corvanta_base::testutil::IsOk());
    }
};

// Covers how a group is found by name or by id, and what a client is told when the name is
// ambiguous or unknown.
TEST_F(ActivityArgumentsTest, GroupArgumentResolvesNamesAndIds) {
    add_group("g-work", "Work");
    add_group("g-home", "Home");
    // Differs from "Home" only by case and outer spaces, so the two names collide when matched.
    // The error that lists the groups still shows this one with its spaces.
    add_group("g-home-2", " home ");
    add_group("g-old", "Old", true);
    using P = Patch<std::string>;
    // "Home" fits g-home and g-home-2 and is refused, but the id "g-home" still picks one of them.
    // " work " and "WORK" both reach g-work.
    check_reader<P>(
        {
            {R"({})", P::keep(), ""},
            {R"({"group":null})", P::clear(), ""},
            {R"({"group":" work "})", P::set("g-work"), ""},
            {R"({"group":"WORK"})", P::set("g-work"), ""},
            {R"({"group":"g-home"})", P::set("g-home"), ""},
            {R"({"group":"Home"})",
             {},
             "invalid parameters: `group` \"Home\" matches 2 different groups; rename one in "
             "Corvanta, or pass the id shown in the app"},
            // A deleted group is neither matched nor listed.
            {R"({"group":"Old"})",
             {},
             "invalid parameters: `group` \"Old\" does not exist. Groups can only be created by "
             "the user in Corvanta. Existing groups: Home,  home , Work"},
            {R"({"group":"  "})",
             {},
             "invalid parameters: `group` must not be empty — pass null to clear it"},
            {R"({"group":1})", {}, "invalid parameters: `group` must be a string"},
        },
        [this](const json::Object& a) { return group_arg(*handle, a); });

    // Comes after the table of cases because every later lookup of a group name fails once the
    // table is gone.
    side_exec("DROP TABLE activity_group");
    auto failed = group_arg(*handle, args_of(R"({"group":"Work"})"));
    ASSERT_FALSE(failed);
    // The kind is what matters here: a failed listing must not be reported as an unknown group,
    // which would be InvalidParams.
    EXPECT_EQ(failed.error().kind, ToolErrorKind::Storage);
    // Keep and Clear never read the groups.
    EXPECT_TRUE(group_arg(*handle, args_of(R"({"group":null})")));
}

// The id is used without trimming, and the kind of each error is checked besides its text.
TEST_F(ActivityArgumentsTest, LoadActivityReadsTheIdAsSent) {
    Activity a;
    a.id = "42";
    a.title = "Answer";
    ASSERT_THAT(handle->upsert_activity(a), corvanta_base::testutil::IsOk());

    auto found = load_activity(*handle, args_of(R"({"id":"42"})"));
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->title, "Answer");

    struct Case {
        std::string args;
        ToolErrorKind kind;
        std::string error;
    };
    // " 42 " does not find the stored "42", and the error shows the spaces between the backquotes.
    // A numeric 42 is treated like a missing id, while blank text gets an error of its own.
    const std::vector<Case> cases = {
        {R"({"id":" 42 "})", ToolErrorKind::NotFound, "no activity with id ` 42 `"},
        {R"({"id":"43"})", ToolErrorKind::NotFound, "no activity with id `43`"},
        {R"({})", ToolErrorKind::InvalidParams, "invalid parameters: `id` is required"},
        {R"({"id":42})", ToolErrorKind::InvalidParams, "invalid parameters: `id` is required"},
        {R"({"id":"  "})", ToolErrorKind::InvalidParams,
         "invalid parameters: `id` must not be empty"},
    };
    for (const Case& c : cases) {
        auto r = load_activity(*handle, args_of(c.args));
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error().kind, c.kind) << c.args;
        EXPECT_EQ(r.error().display(), c.error) << c.args;
    }

    // A read that fails is a storage error, never "no such activity".
    side_exec("DROP TABLE activity");
    // Asks for the id that was found at the start of the test, so the failure can only come from
    // the dropped table.
    auto failed = load_activity(*handle, args_of(R"({"id":"42"})"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ToolErrorKind::Storage);
    // Only the prefix is compared, as the rest of the message comes from the storage layer.
    EXPECT_TRUE(failed.error().display().starts_with("storage error: "))
        << failed.error().display();
}

// Builds queue entries and reads back the pending flag for the tests of write_result.
class WriteResultTest : public tooltest::ToolFixture {
  protected:
    // Each call needs an id of its own to add an entry. The action type is fixed because
    // write_result looks only at the entity type, the entity id and the status.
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
        // member returns a reference into the temporary result, which lives until the end of the
        // full expression, so the comparison has to stay in this one statement.
        return member(*write_result(*handle, a, "updated").if_object(), "pending_sync") ==
               json::Value(true);
    }
};

TEST_F(WriteResultTest, PendingSyncFollowsTheQueuedWriteBacksOfThatActivity) {
    Activity a;
    // The activity is never stored: write_result renders the object it is given and asks storage
    // only for the groups and the queue.
    a.id = "a1";
    EXPECT_FALSE(pending(a));
    // Each of the next four entries misses one condition: another activity, another entity type
    // with the same id, and two finished states. Together they must still leave the flag false.
    queue("q-other", "activity", "a2", "queued");
    queue("q-contact", "contact", "a1", "queued");
    queue("q-done", "activity", "a1", "completed");
    queue("q-failed", "activity", "a1", "failed");
    EXPECT_FALSE(pending(a));
    // Now the type, the id and an active status all fit one entry, which is enough despite the
    // four others.
    queue("q-running", "activity", "a1", "processing");
    EXPECT_TRUE(pending(a));

    // A queue that cannot be read never reports "nothing pending".
    corvanta_base::log::CaptureLogs logs;
    side_exec("DROP TABLE action_queue");
    // A fresh activity is needed: a1 already has a processing entry, so a true answer for it would
    // prove nothing, while b1 has none and can be pending only through the failed read.
    Activity b;
    b.id = "b1";
    EXPECT_TRUE(pending(b));
    // One call was made after the capture began, so exactly one warning is expected.
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "mcp: could not read pending sync state"),
              1U);
}

// Compares the whole rendered activity, then checks the fields that turn null or false when their
// source is missing.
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
    // Comes out under another name, as effort_minutes, which the expected object below spells out.
    a.duration = 30;
    a.snoozed_until = 150;
    a.recurrence_rule = "FREQ=DAILY";
    json::Value r = write_result(*handle, a, "created");
    // A reference into `r`, which is why the result is kept in a named variable and not used as a
    // temporary.
    const json::Object& activity = *member(*r.if_object(), "activity").if_object();
    EXPECT_EQ(member(*r.if_object(), "action"), json::Value("created"));
    // The type "task", the priority "normal" and all_day false were never set above and come from
    // the defaults of Activity. The objects are compared as a whole, so a member added to
    // activity_json has to be added here too.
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

    // No group has this id, so the name lookup finds nothing and the answer must show null, not
    // the raw id.
    a.group_id = "gone";
    a.recurrence_rule.reset();
    const json::Value again = write_result(*handle, a, "updated");
    const json::Object& second = *member(*again.if_object(), "activity").if_object();
    EXPECT_EQ(member(second, "group"), json::Value());
    // `recurring` is derived from the presence of the rule, so resetting the rule is enough to
    // turn it false.
    EXPECT_EQ(member(second, "recurring"), json::Value(false));
}

}  // namespace
}  // namespace corvanta_core::mcp
