/*
 * Runs the two reference tools against a fixture store and compares their JSON answers, error
 * texts, stored rows and change notifications. Every fixture test starts from one activity and one
 * message; the add tool creates most references, and one row is written directly because the tool
 * cannot produce its type. Counting table rows with SQL keeps the storage checks independent of
 * the list tool. A last test calls the URL check by itself, without a store.
 */
#include "api/mcp/reference_tools.hpp"

#include "api/mcp/tool_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tooltest::items;
using tooltest::member;

// Holds both registrations as members, so each test calls the tools through the same objects a
// client's call would use, not through the handlers, which are private to their source file.
class ReferenceToolsTest : public tooltest::ToolFixture {
  protected:
    // The ids "a1" and "m1" exist in every test, so a case that fails with them fails for its own
    // reason and not for a missing row. The asserts stop a test whose seed data could not be
    // stored.
    void SetUp() override {
        ToolFixture::SetUp();
        Activity a;
        a.id = "a1";
        a.title = "Write report";
        ASSERT_THAT(handle->upsert_activity(a), corvanta_base::testutil::IsOk());
        Message m;
        m.id = "m1";
        m.title = "Quarterly numbers";
        m.timestamp = 10;
        ASSERT_THAT(handle->upsert_message(m), corvanta_base::testutil::IsOk());
    }
    // Counts the rows of all activities, so a reference stored under a wrong activity would show
    // up too.
    std::int64_t resource_rows() { return count_rows("SELECT COUNT(*) FROM activity_resource"); }
    // The reference object of an add_reference answer.
    json::Object attached(std::string_view args) {
        json::Object answer = ok(add, args);
        EXPECT_EQ(member(answer, "action"), json::Value("attached"));
        // If "reference" is not an object, an empty one is returned; the caller's comparisons then
        // fail with a readable message instead of following a null pointer.
        const json::Object* ref = member(answer, "reference").if_object();
        return ref != nullptr ? *ref : json::Object();
    }

    ToolRegistration list = references::list();
    ToolRegistration add = references::add();
};

// Five calls go in and three references come out: the link, its spelling in other letter case, and
// the message. The two repeats must return the first answer unchanged, add no row and report no
// change.
TEST_F(ReferenceToolsTest, AttachingTheSameTargetTwiceStoresOneRowAndNotifiesOnce) {
    json::Object first = attached(R"({"id":"a1","url":"https://example.org/doc"})");
    EXPECT_EQ(member(first, "type"), json::Value("link"));
    EXPECT_EQ(member(first, "title"), json::Value());  // stored as "" and shown as null
    EXPECT_EQ(member(first, "url"), json::Value("https://example.org/doc"));
    EXPECT_EQ(member(first, "message_id"), json::Value());
    EXPECT_TRUE(member(first, "attached_at").is_float());

    // Trimmed before the duplicate test, and the new title ignored.
    EXPECT_EQ(attached(R"({"id":"a1","url":"  https://example.org/doc\n","title":"Doc"})"), first);
    EXPECT_EQ(resource_rows(), 1);
    // Two calls have been made by now, yet one change is recorded, which shows that the repeat was
    // silent.
    EXPECT_THAT(reported(), ElementsAre(tooltest::RecordedChanges::of({"a1"})));

    // Letter case makes another reference; a capitalised scheme is kept as written.
    EXPECT_EQ(
        member(attached(R"({"id":"a1","url":"HTTPS://example.org/DOC","title":"Doc"})"), "url"),
        json::Value("HTTPS://example.org/DOC"));
    EXPECT_EQ(resource_rows(), 2);

    json::Object message = attached(R"({"id":"a1","message_id":"m1"})");
    EXPECT_EQ(member(message, "type"), json::Value("message"));
    // No title was passed, so this is the seeded message's own title.
    EXPECT_EQ(member(message, "title"), json::Value("Quarterly numbers"));
    EXPECT_EQ(member(message, "message_id"), json::Value("m1"));
    EXPECT_EQ(member(message, "url"), json::Value());
    // Comparing the whole object also covers "attached_at": the repeat keeps the time of the first
    // call.
    EXPECT_EQ(attached(R"({"id":"a1","message_id":"m1","title":"Other"})"), message);
    EXPECT_EQ(resource_rows(), 3);
    EXPECT_THAT(reported(), Each(tooltest::RecordedChanges::of({"a1"})));
    // The check above also passes on an empty list, so the size has to be tested separately.
    EXPECT_EQ(reported().size(), 3U);
}

// Covers an empty list, two references in order, a missing and an absent id, and a storage
// failure. The failure comes last because it drops the table the other checks need.
TEST_F(ReferenceToolsTest, ListsEveryReferenceOldestFirst) {
    EXPECT_EQ(ok(list, R"({"id":"a1"})"),
              *json::Value::object(
                   {{"activity_id", "a1"}, {"count", 0}, {"references", json::Value::array()}})
                   .if_object());
    // Written through the storage handle because the add tool makes only links and messages. Its
    // time of 5 seconds lies far before the clock reading the tool will use for the next one,
    // which fixes the expected order; the blank title must come out as null.
    ActivityResource thread;
    thread.id = "r-thread";
    thread.activity_id = "a1";
    thread.resource_type = "thread";
    thread.resource_id = "t9";
    thread.title = "  ";
    thread.created_at = 5;
    ASSERT_THAT(handle->upsert_activity_resource(thread), corvanta_base::testutil::IsOk());
    attached(R"({"id":"a1","url":"http://x","title":"Named"})");

    json::Object answer = ok(list, R"({"id":"a1"})");
    EXPECT_EQ(member(answer, "count"), json::Value(2));
    const json::Array& refs = items(answer, "references");
    // An assert, not an expectation, since the lines below index both elements.
    ASSERT_EQ(refs.size(), 2U);
    EXPECT_EQ(*refs[0].if_object(), *json::Value::object({{"type", "thread"},
                                                          {"title", json::Value()},
                                                          {"url", json::Value()},
                                                          {"message_id", "t9"},
                                                          {"attached_at", 5.0}})
                                         .if_object());
    EXPECT_EQ(member(*refs[1].if_object(), "title"), json::Value("Named"));

    EXPECT_EQ(failure(list, R"({"id":"nope"})"), "no activity with id `nope`");
    EXPECT_EQ(failure(list, R"({})"), "invalid parameters: `id` is required");

    // A failed listing is the funnel's own storage text, not a missing activity.
    side_exec("DROP TABLE activity_resource");
    ToolResult broken = call(list, R"({"id":"a1"})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ToolErrorKind::Activity);
    // Only the table's name is looked for, as the rest of the text belongs to the storage layer.
    EXPECT_NE(broken.error().display().find("activity_resource"), std::string::npos)
        << broken.error().display();
}

// All cases share one store. None may leave a row or a notification behind, so a single check
// after the loop covers them together.
TEST_F(ReferenceToolsTest, ArgumentAndLookupErrorsStoreNothing) {
    struct Case {
        std::string args;
        std::string error;
    };
    // The cases follow the handler's order of checks: id, field types, the either-or rule, URL
    // form, then lookups. The later ones therefore need valid arguments to get as far as the
    // lookup.
    const std::vector<Case> cases = {
        {R"({"url":"https://a.b"})", "invalid parameters: `id` is required"},
        {R"({"id":" ","url":"https://a.b"})", "invalid parameters: `id` must not be empty"},
        {R"({"id":"a1","url":"https://a.b","title":"  "})",
         "invalid parameters: `title` must not be empty"},
        {R"({"id":"a1","url":7})", "invalid parameters: `url` must be a string"},
        {R"({"id":"a1"})",
         "invalid parameters: a reference needs something to point at: pass `url` or "
         "`message_id`"},
        {R"({"id":"a1","url":null,"message_id":null})",
         "invalid parameters: a reference needs something to point at: pass `url` or "
         "`message_id`"},
        // Checked before the activity is looked up.
        {R"({"id":"missing","url":"https://a.b","message_id":"m1"})",
         "invalid parameters: pass either `url` or `message_id`, not both — attach them as two "
         "references"},
        {R"({"id":"a1","url":"https:/"})",
         "invalid parameters: `url` must be a full http:// or https:// address (got \"https:/\")"},
        {R"({"id":"a1","url":" ftp://host/file "})",
         "invalid parameters: `url` must be a full http:// or https:// address (got "
         "\"ftp://host/file\")"},
        {R"({"id":"a1","url":"example.org"})",
         "invalid parameters: `url` must be a full http:// or https:// address (got "
         "\"example.org\")"},
        {R"({"id":"missing","url":"https://a.b"})", "no activity with id `missing`"},
        {R"({"id":"missing","message_id":"m1"})", "no activity with id `missing`"},
        {R"({"id":"a1","message_id":"m404"})", "no message with id `m404`"},
    };
    for (const Case& c : cases) {
        // The arguments are printed on failure because the loop would otherwise not tell which
        // case broke.
        EXPECT_EQ(failure(add, c.args), c.error) << c.args;
    }
    EXPECT_EQ(resource_rows(), 0);
    EXPECT_THAT(reported(), IsEmpty());
}

TEST(ValidateReferenceUrl, LooksAtTheSchemeOnly) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"http://", true},  {"https://x", true}, {"Http://x", true},  {" http://a ", true},
        {"https:/", false}, {"https://", true},  {"http:/", false},   {"mailto:a@b", false},
        {"", false},        {"http:x", false},   {"HTTPS://x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(references::validate_reference_url(c.url).has_value(), c.accepted) << c.url;
    }
}

}  // namespace
}  // namespace corvanta_core::mcp
