// One-click unsubscribe rows run by the drain: payload and address checks, the transport's
// answers, the sender rule written only after a request that succeeded.

#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

namespace corvanta_core::provider_sync::orchestrator {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)
namespace http = provider_http;

// Seeds the database before each test; the tests then compare the queue row, the requests that
// reached the transport and the stored sender rules.
class UnsubscribeTest : public QueueFixture {
  protected:
    void SetUp() override { seed(); }

    // One "address|action" string per stored rule, sorted, so a comparison does not depend on
    // insertion order.
    std::vector<std::string> rules() {
        return texts("SELECT sender_email || '|' || action FROM sender_rule ORDER BY 1");
    }
};

// Runs each payload and transport answer through a full drain, and checks three effects together:
// what became of the row, how many requests were made and whether a rule was written.
TEST_F(UnsubscribeTest, RowsSettleByPayloadAddressAndAnswer) {
    struct Case {
        const char* name;
        std::string payload;
        http::UnsubscribeOutcome answer;
        const char* row;  // status|retries|class|last_error; empty: deleted
        // Zero shows that the row was settled by the checks, before the transport was called.
        std::size_t requests;
    };
    // Rows meant to fail the checks also carry this successful answer. If one slipped through, its
    // entry would be deleted and a rule written, and the expectations would fail.
    const http::UnsubscribeOutcome ok = http::UnsubscribeSent{204};
    // Closes the JSON object that the url fragments below leave open, so the two must be joined to
    // parse.
    const std::string sender = R"(, "sender": "news@shop.example"})";
    const std::vector<Case> cases = {
        {"no sender", R"({"url": "https://shop.example/u"})", ok,
         "failed|1|permanent|unsubscribe payload is missing sender", 0},
        {"no url", R"({"sender": "news@shop.example"})", ok,
         "failed|1|permanent|unsubscribe payload is missing url", 0},
        {"not json", "{", ok, "", 0},
        {"http", R"({"url": "http://shop.example/u")" + sender, ok,
         "failed|1|permanent|unsubscribe URL must use HTTPS, include a host, and contain no "
         "credentials",
         0},
        {"user name", R"({"url": "https://me@shop.example/u")" + sender, ok,
         "failed|1|permanent|unsubscribe URL must use HTTPS, include a host, and contain no "
         "credentials",
         0},
        {"password", R"({"url": "https://me:pw@shop.example/u")" + sender, ok,
         "failed|1|permanent|unsubscribe URL must use HTTPS, include a host, and contain no "
         "credentials",
         0},
        {"no host", R"({"url": "https:///u")" + sender, ok,
         "failed|1|permanent|unsubscribe URL must use HTTPS, include a host, and contain no "
         "credentials",
         0},
        {"relative", R"({"url": "/u")" + sender, ok,
         "failed|1|permanent|invalid unsubscribe URL: relative URL without a base", 0},
        {"refused target", R"({"url": "https://shop.example/u")" + sender,
         http::UnsubscribeRejected{"host resolves to non-public address 10.0.0.1"},
         "failed|1|permanent|unsafe unsubscribe target: host resolves to non-public address "
         "10.0.0.1",
         1},
        {"server error", R"({"url": "https://shop.example/u")" + sender, http::UnsubscribeSent{500},
         "queued|1|transient|unsubscribe request returned HTTP 500", 1},
        {"time-out", R"({"url": "https://shop.example/u")" + sender,
         http::UnsubscribeFailed{"Timeout was reached"},
         "queued|1|transient|unsubscribe request failed: Timeout was reached", 1},
        {"no content", R"({"url": "https://shop.example/u")" + sender, ok, "", 1},
        {"redirect", R"({"url": "HTTPS://shop.example/u")" + sender, http::UnsubscribeSent{302}, "",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and one request list, so both are emptied first; a leftover
        // row or rule would be counted for the next case.
        exec("DELETE FROM action_queue; DELETE FROM sender_rule");
        unsubscribe_requests.clear();
        // Captures the current case by reference, which holds because the drain runs within the
        // same iteration.
        unsubscribe_answer = [&](const http::UnsubscribeRequest&) { return c.answer; };
        add_entry("u", "unsubscribe_post", c.payload, std::nullopt);
        (void)drain();
        // A finished entry is deleted, so no row becomes the empty string. The emptiness check has
        // to come before the index into the result.
        const std::string row_text =
            texts(
                "SELECT status || '|' || retries || '|' || error_class || '|' || last_error "
                "FROM action_queue")
                    .empty()
                ? ""
                : texts(
                      "SELECT status || '|' || retries || '|' || error_class || '|' || "
                      "last_error FROM action_queue")[0];
        // The parser's own wording follows the prefix, so this case compares just the start. Its
        // row field in the table is empty and is not used as an expected value.
        if (std::string_view(c.name) == "not json") {
            EXPECT_TRUE(row_text.starts_with("failed|1|permanent|invalid unsubscribe payload: "))
                << row_text;
        } else {
            EXPECT_EQ(row_text, c.row);
        }
        EXPECT_EQ(unsubscribe_requests.size(), c.requests);
        // An empty row field is not enough to mean success, as "not json" has one too; its request
        // count of 0 tells it apart.
        const bool succeeded = std::string_view(c.row).empty() && c.requests == 1;
        EXPECT_EQ(rules().size(), succeeded ? 1u : 0u);
    }
}

// Pins the fields of the outgoing request, including that the query string survives, and the rule
// left behind on success.
TEST_F(UnsubscribeTest, TheRequestIsTheOneClickPostWithoutCredentials) {
    add_entry("u", "unsubscribe_post",
              R"({"url": "https://shop.example/u?list=7", "sender": "news@shop.example"})");
    (void)drain();
    // Stops the test if the count is wrong, since the next line indexes the first request.
    ASSERT_EQ(unsubscribe_requests.size(), 1u);
    const http::UnsubscribeRequest& sent = unsubscribe_requests[0];
    EXPECT_EQ(sent.url, "https://shop.example/u?list=7");
    EXPECT_EQ(sent.content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.user_agent, "Corvanta");
    EXPECT_EQ(sent.body, "List-Unsubscribe=One-Click");
    EXPECT_EQ(sent.timeout_secs, 15u);
    EXPECT_EQ(rules(), std::vector<std::string>{"news@shop.example|unsubscribe_archive"});
    // Success removes the entry from the queue instead of leaving it in a finished state.
    EXPECT_TRUE(queue_rows().empty());
}

// Shows the order of effects: the POST precedes the write, so a failed write costs a second POST
// but still ends with one rule.
TEST_F(UnsubscribeTest, ARuleThatCannotBeWrittenSendsTheRequestAgainOnTheRetry) {
    // The trigger aborts each insert into sender_rule while leaving action_queue writable, so the
    // drain can still store the retry.
    exec(
        "CREATE TRIGGER no_rules BEFORE INSERT ON sender_rule BEGIN SELECT RAISE(ABORT, "
        "'disk full'); END");
    add_entry("u", "unsubscribe_post",
              R"({"url": "https://shop.example/u", "sender": "news@shop.example"})");
    (void)drain();
    auto stored = row("u");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, "queued");
    EXPECT_TRUE(stored->last_error->starts_with("record unsubscribe receipt: "))
        << *stored->last_error;
    // The first retry falls due 60 seconds after the failure.
    EXPECT_EQ(stored->scheduled_for, clock->now() + 60);

    exec("DROP TRIGGER no_rules");
    // Moves the clock exactly to the retry time; without it the entry would not be due and the
    // drain would leave it alone.
    clock->advance(60);
    (void)drain();
    // One request from the failed attempt and one from the retry.
    EXPECT_EQ(unsubscribe_requests.size(), 2u);
    EXPECT_EQ(rules().size(), 1u);
    EXPECT_FALSE(row("u").has_value());
}

// Takes one entry through two transports: a missing one leaves it queued, then the real one
// refuses its target for good.
TEST_F(UnsubscribeTest, TransportsThatCannotSendRetryLater) {
    add_entry("u", "unsubscribe_post",
              R"({"url": "https://shop.example/u", "sender": "news@shop.example"})");
    // The drain without a transport.
    (void)drain_queue(repos, inputs(), services());
    EXPECT_EQ(queue_rows(), std::vector<std::string>{
                                "u|queued|1|transient|unsubscribe request failed: unsubscribe "
                                "HTTP transport is not configured"});
    // The real transport refuses a loopback target before connecting.
    clock->advance(60);
    // A copy of the usual inputs with the real client put in, so the address check of that client
    // is what runs.
    DrainInputs real = inputs();
    real.unsubscribe = http::build_unsubscribe_client;
    // Rewrites the payload of the same row rather than adding another, which is why the retry
    // count below goes from 1 to 2.
    exec(
        "UPDATE action_queue SET payload = '{\"url\": \"https://127.0.0.1:9/u\", \"sender\": "
        "\"a@b.example\"}'");
    (void)drain_queue_with_unsubscribe(repos, real, services());
    EXPECT_EQ(queue_rows(), std::vector<std::string>{
                                "u|failed|2|permanent|unsafe unsubscribe target: host resolves "
                                "to non-public address 127.0.0.1"});
    // Neither attempt got an answer from a server, so no sender may be marked as unsubscribed.
    EXPECT_TRUE(rules().empty());
}

}  // namespace
}  // namespace corvanta_core::provider_sync::orchestrator
