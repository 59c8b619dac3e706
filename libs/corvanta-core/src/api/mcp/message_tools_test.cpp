/*
 * Runs the messages.search tool end to end against a real storage handle, passing JSON argument
 * strings and checking the JSON answer or the error text. The fixture stores a small set of
 * channels and messages whose names, states and types overlap on purpose, so each filter has
 * something to keep and something to leave out. Tests add rows through the same helpers, and some
 * then change the database with raw SQL to reach states such as a lost message row.
 */
#include "api/mcp/message_tools.hpp"

#include "api/mcp/tool_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::ElementsAre;
using tooltest::items;
using tooltest::member;

// GoogleTest builds a new fixture object and runs SetUp for each test, so rows added by one test
// body are not part of another's setup code.
class MessagesSearchTest : public tooltest::ToolFixture {
  protected:
    // The base setup comes first because it provides the handle used below. Then rows go in from
    // parent to child: the connection c1, the channels that name it, and the messages that name
    // the channels.
    void SetUp() override {
        ToolFixture::SetUp();
        Connection c;
        c.id = "c1";
        c.source_id = "src";
        c.status = "active";
        ASSERT_THAT(handle->upsert_connection(c), corvanta_base::testutil::IsOk());
        // Two accounts share a name; the chat channel and the deleted one are no accounts.
        channel("ch-work", "work", "Work@Example.com", "email");
        channel("ch-work2", "work", "other@example.com", "email");
        channel("ch-zed", "Zed", "zed@example.com", "email");
        channel("ch-chat", "Team chat", "team", "chat");
        channel("ch-gone", "Gone", "gone@example.com", "email", "deleted");

        // All five titles contain "invoice", so a query for that word leaves the filters alone to
        // decide the result. The senders of m1 and m3 differ in case to exercise the sender match,
        // and m5 has no channel at all.
        message("m1", "ch-work", "Invoice March", "alice@corp.example", "pending", "email");
        message("m2", "ch-work2", "Invoice April", "Bob <bob@corp.example>", "archived", "email");
        message("m3", "ch-zed", "Invoice May", "ALICE@shop.example", "pending", "email");
        message("m4", "ch-chat", "invoice chat", "carol", "pending", "chat");
        message("m5", std::nullopt, "Invoice draft", "me", "draft", "email");
    }
    // A failed ASSERT here ends only this helper, not the calling test, which goes on with the row
    // missing.
    void channel(std::string id, std::string name, std::string external_id, std::string capability,
                 std::string status = "active") {
        Channel ch;
        ch.id = std::move(id);
        ch.connection_id = "c1";
        ch.source_id = "src";
        ch.capability = std::move(capability);
        ch.name = std::move(name);
        ch.external_id = std::move(external_id);
        ch.enabled = true;
        ch.status = std::move(status);
        ASSERT_THAT(handle->upsert_channel(ch), corvanta_base::testutil::IsOk());
    }
    void message(std::string id, std::optional<std::string> channel_id, std::string title,
                 std::string sender, std::string status, std::string type,
                 std::string preview = "preview text", std::optional<std::string> data = {}) {
        Message m;
        m.id = std::move(id);
        m.channel_id = std::move(channel_id);
        m.title = std::move(title);
        m.sender = std::move(sender);
        m.status = std::move(status);
        m.type = std::move(type);
        m.preview = std::move(preview);
        m.data = std::move(data);
        // 1000.5 has an exact binary form, so the rendering test can compare it for equality after
        // the round trip through storage.
        m.timestamp = 1000.5;
        ASSERT_THAT(handle->upsert_message(m), corvanta_base::testutil::IsOk());
    }
    // Collects the ids into a set, so these checks say nothing about ranking, and a message listed
    // twice would count once.
    std::set<std::string> ids(std::string_view args) {
        std::set<std::string> out;
        const json::Object answer = ok(tool, args);
        for (const json::Value& m : items(answer, "messages")) {
            out.insert(*member(*m.if_object(), "id").if_string());
        }
        return out;
    }

    ToolRegistration tool = messages::search();
};

TEST_F(MessagesSearchTest, FiltersApplyInsideTheSearch) {
    struct Case {
        std::string args;
        std::set<std::string> ids;
    };
    const std::vector<Case> cases = {
        {R"({"query":"invoice"})", {"m1", "m2", "m3", "m4", "m5"}},
        {R"({"query":"invoice","account":"  WORK "})", {"m1", "m2"}},
        {R"({"query":"invoice","account":"work@example.COM"})", {"m1"}},
        {R"({"query":"invoice","status":" Pending "})", {"m1", "m3", "m4"}},
        {R"({"query":"invoice","status":"DRAFT"})", {"m5"}},
        {R"({"query":"invoice","from":" alice "})", {"m1", "m3"}},
        {R"({"query":"invoice","type":"chat"})", {"m4"}},
        {R"({"query":"invoice","account":"zed","from":"alice","status":"pending"})", {"m3"}},
        {R"({"query":"invoice","account":" ","status":"","type":"  ","from":""})",
         {"m1", "m2", "m3", "m4", "m5"}},
        {R"({"query":"invoice","account":5,"status":true})", {"m1", "m2", "m3", "m4", "m5"}},
        // FTS syntax in user text is searched as words, never an error.
        {R"({"query":"invoice OR \"NEAR(* -"})", {}},
        {R"({"query":"\"invoice\" AND"})", {}},
        {R"({"query":"***"})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.args), c.ids) << c.args;
    }
}

TEST_F(MessagesSearchTest, RendersAccountsSnippetsAndBodies) {
    // The preview is only spaces, so neither source gives a snippet and the empty string is
    // expected. ch-chat has a name, but it is not an email channel and so never enters the account
    // names.
    message("m6", "ch-chat", "Receipt", "dave", "pending", "chat", "   ");
    // The body text is longer than the 4000 character cap, and the padded preview shows that
    // snippets are trimmed.
    message("m7", "ch-zed", "Receipt long", "erin", "pending", "email", "  Total due  ",
            R"({"text":")" + std::string(10000, 'x') + R"("})");

    json::Object answer = ok(tool, R"({"query":"receipt"})");
    EXPECT_EQ(member(answer, "include_body"), json::Value(false));
    EXPECT_EQ(member(answer, "count"), json::Value(2));
    for (const json::Value& v : items(answer, "messages")) {
        const json::Object& m = *v.if_object();
        // Without include_body the key must be missing altogether, not null.
        EXPECT_FALSE(m.contains("body"));
        EXPECT_TRUE(member(m, "score").is_number());
        if (member(m, "id") == json::Value("m6")) {
            EXPECT_EQ(member(m, "account"), json::Value());  // not an account
            EXPECT_EQ(member(m, "snippet"), json::Value(""));
            EXPECT_EQ(member(m, "sender"), json::Value("dave"));
        } else {
            EXPECT_EQ(member(m, "account"), json::Value("Zed"));
            EXPECT_EQ(member(m, "snippet"), json::Value("Total due"));
            EXPECT_EQ(member(m, "subject"), json::Value("Receipt long"));
            EXPECT_EQ(member(m, "timestamp"), json::Value(1000.5));
            EXPECT_EQ(member(m, "is_read"), json::Value(false));
            EXPECT_EQ(member(m, "thread_id"), json::Value());
        }
    }

    answer = ok(tool, R"({"query":"receipt","include_body":true})");
    EXPECT_EQ(member(answer, "include_body"), json::Value(true));
    for (const json::Value& v : items(answer, "messages")) {
        const json::Object& m = *v.if_object();
        // m7 is cut from 10000 to 4000 characters. m6 was stored without data, so its body is
        // present but null.
        const json::Value expected = member(m, "id") == json::Value("m7")
                                         ? json::Value(std::string(4000, 'x'))
                                         : json::Value();
        EXPECT_EQ(member(m, "body"), expected);
    }
    // A message without a channel has no account.
    const json::Object drafts = ok(tool, R"({"query":"draft"})");
    for (const json::Value& v : items(drafts, "messages")) {
        EXPECT_EQ(member(*v.if_object(), "account"), json::Value());
    }
}

TEST_F(MessagesSearchTest, ArgumentErrorsAndLimits) {
    // The two accounts called "work" are listed once, and "Zed" sorts first because capitals come
    // before small letters in byte order. The chat channel and the deleted one are not offered.
    EXPECT_EQ(failure(tool, R"({"query":"invoice","account":"Nobody"})"),
              "invalid parameters: no account matches `Nobody`; connected accounts are: Zed, work");
    // The spaces around Open are gone from the message but its capital is kept: the argument is
    // trimmed on reading, and the error quotes it before folding.
    EXPECT_EQ(failure(tool, R"({"query":"invoice","status":" Open "})"),
              "invalid parameters: unknown status `Open`; valid values are: pending, archived, "
              "deleted, draft");
    EXPECT_EQ(failure(tool, R"({})"), "invalid parameters: `query` is required");
    EXPECT_EQ(failure(tool, R"({"query":"  "})"), "invalid parameters: `query` must not be empty");

    // Sixty rows exceed the maximum of 50, so the cap itself is what stops the last case. The ids
    // run from bulk100 to bulk159 and are distinct, which lets the size of the id set stand for
    // the number of results.
    for (int i = 0; i < 60; ++i) {
        message("bulk" + std::to_string(100 + i), "ch-zed", "Bulk notice", "x", "pending", "email");
    }
    struct Case {
        std::string args;
        std::size_t listed;
    };
    // A limit of 0 falls back to the default of 20, 3 is taken as given, and 100 is lowered to 50.
    for (const Case& c : std::vector<Case>{{R"({"query":"bulk"})", 20},
                                           {R"({"query":"bulk","limit":0})", 20},
                                           {R"({"query":"bulk","limit":3})", 3},
                                           {R"({"query":"bulk","limit":100})", 50}}) {
        EXPECT_EQ(ids(c.args).size(), c.listed) << c.args;
    }

    // These statements spoil the channel data for good, so they come after all other checks. With
    // every channel deleted the account list is empty, which selects the error without a list of
    // names.
    side_exec("UPDATE channel SET status = 'deleted'");
    EXPECT_EQ(failure(tool, R"({"query":"invoice","account":"work"})"),
              "invalid parameters: no account matches `work`; this user has no connected message "
              "accounts");
    // The query names no account, yet the call fails, because the accounts are listed on every
    // search that gets past the query check.
    side_exec("DROP TABLE channel");
    EXPECT_TRUE(failure(tool, R"({"query":"invoice"})").starts_with("storage error: "));
}

TEST_F(MessagesSearchTest, HitsWhoseMessageIsGoneAreSkipped) {
    // The index row stays while the message row goes (as after a crash between the two).
    side_exec("DROP TRIGGER IF EXISTS trg_message_ad");
    // The trigger has to be dropped before this delete, or the index row would not be left behind
    // for the test.
    side_exec("DELETE FROM message WHERE id = 'm1'");
    // Shows that the index still finds m1, so the empty answer below comes from the tool skipping
    // the hit and not from a search that found nothing.
    auto indexed = handle->search_fts("march", {"message"}, 10);
    ASSERT_TRUE(indexed) << indexed.error().display();
    ASSERT_EQ(indexed->size(), 1U);
    EXPECT_TRUE(ids(R"({"query":"march"})").empty());
    // One lost message does not fail the call: the hit for m1 is left out and m2, from the other
    // "work" account, is still returned.
    EXPECT_THAT(ids(R"({"query":"invoice","account":"work"})"), ElementsAre("m2"));
}

}  // namespace
}  // namespace corvanta_core::mcp
