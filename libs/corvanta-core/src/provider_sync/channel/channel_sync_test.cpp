// Whole channel passes against the fake provider over HTTP into a fresh account database: a full
// sync over three pages with labels, threads and attachments, a delta, recovery from a refused
// cursor, rate limiting with the injected timer, a refused token refreshed, and a database fault
// in the middle of a pass that the next pass repairs.

#include "provider_sync/channel/channel_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/http/fake_timer_testutil.hpp"
#include "schema/storage_testutil.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

namespace pc = provider_config;
namespace http = provider_http;
using http::testing::DeltaFailure;
using http::testing::FakeProviderServer;
using http::testing::FakeRequestTimer;
using json::Value;
using std::chrono::milliseconds;
using testutil::texts;

// Arbitrary but fixed start of the test clock, in Unix seconds. pass() derives its time from it,
// so stored times do not depend on when the test runs.
constexpr std::int64_t kStart = 1'700'000'000;

// A mailbox capability: labels and a paginated listing on the first sync, then deltas from the
// history cursor (additions fetched, deletions applied).
std::string capability_json(const std::string& base_url) {
    // The raw string is broken once to splice in the fake server's address, which is not known
    // before the server runs. Strategy choice rests on the last block: "connect" matches full
    // alone, while "schedule" matches both. There delta has the higher priority (10 against 1) but
    // requires a completed full, so it runs once the first sync is done and full runs again
    // whenever that completion is lost. In full, the steps marked firstPageOnly keep labels from
    // being listed again on pages two and three.
    return R"({
  "api": {"baseUrl": ")" +
           base_url + R"(",
    "endpoints": {
      "labels": {"path": "/labels"},
      "list": {"path": "/messages",
               "pagination": {"type": "token", "requestParam": "pageToken",
                              "responseField": "nextPageToken"}},
      "get": {"path": "/messages/{id}"},
      "history": {"path": "/history", "params": {"startHistoryId": "{{cursor.historyId}}"}}
    }},
  "transformations": {
    "label": {"entityType": "label", "mappings": [
      {"target": "id", "source": "id"}, {"target": "name", "source": "name"},
      {"target": "label_type", "source": "type"}]},
    "message": {"entityType": "message", "keyField": "id", "mappings": [
      {"target": "id", "source": "id"}, {"target": "thread_id", "source": "threadId"},
      {"target": "title", "source": "subject"}, {"target": "preview", "source": "snippet"},
      {"target": "history_id", "source": "historyId"}, {"target": "data.html", "source": "body"},
      {"target": "attachments", "source": "attachments"}]}
  },
  "sync": {
    "cursor": {"position": "historyId", "source": "history_id", "aggregate": "max"},
    "sequences": {
      "full": [
        {"action": "api", "endpoint": "labels", "output": ["label_page"], "firstPageOnly": true},
        {"action": "transform", "transformation": "label", "input": ["label_page"],
         "output": ["labels"], "firstPageOnly": true},
        {"action": "save", "input": ["labels"], "firstPageOnly": true},
        {"action": "api", "endpoint": "list", "output": ["listed"]},
        {"action": "filter_settled", "input": ["listed"], "output": ["wanted"]},
        {"action": "api", "endpoint": "get", "iterate": true, "input": ["wanted"],
         "params": {"id": "{{item.id}}"}, "output": ["detail"]},
        {"action": "transform", "transformation": "message", "input": ["detail"],
         "output": ["record"]},
        {"action": "save", "input": ["record"]}
      ],
      "delta": [
        {"action": "api", "endpoint": "labels", "output": ["label_page"]},
        {"action": "transform", "transformation": "label", "input": ["label_page"],
         "output": ["labels"]},
        {"action": "save", "input": ["labels"]},
        {"action": "api", "endpoint": "history", "output": ["changes"]},
        {"action": "transform", "source": "messagesAdded", "iterate": true, "flatten": true,
         "input": ["changes"], "output": ["added"]},
        {"action": "transform", "source": "message", "iterate": true, "input": ["added"],
         "output": ["added_ids"]},
        {"action": "filter_settled", "input": ["added_ids"], "output": ["wanted"]},
        {"action": "api", "endpoint": "get", "iterate": true, "input": ["wanted"],
         "params": {"id": "{{item.id}}"}, "output": ["detail"]},
        {"action": "transform", "transformation": "message", "input": ["detail"],
         "output": ["record"]},
        {"action": "save", "input": ["record"]},
        {"action": "transform", "source": "messagesDeleted", "iterate": true, "flatten": true,
         "input": ["changes"], "output": ["removed"]},
        {"action": "transform", "source": "message.id", "iterate": true, "input": ["removed"],
         "output": ["removed_ids"]},
        {"action": "delete", "entity": "message", "input": ["removed_ids"]}
      ]
    },
    "strategies": [
      {"name": "full", "type": "initial", "priority": 1, "triggers": ["connect", "schedule"],
       "sequence": "full"},
      {"name": "delta", "type": "incremental", "priority": 10, "triggers": ["schedule"],
       "requires": ["full"], "sequence": "delta"}
    ]
  }
})";
}

// Used for failure messages, where a bare count of errors would not say what went wrong: {"a",
// "b"} becomes "a; b".
std::string joined(const std::vector<std::string>& errors) {
    std::string out;
    for (const auto& e : errors) {
        out.append(out.empty() ? "" : "; ").append(e);
    }
    return out;
}

// Holds one fake server, one in-memory database and one channel state for the length of a test.
// The tests change the server or the database between calls of pass(), and because `state` is a
// member, each pass continues where the one before it stopped. Members are initialised in
// declaration order, so `db` has to stay above the repositories built from it.
class ChannelSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The account database starts empty, so the channel and its connection are put in first.
        // The id 'ch-1' has to equal the one in `channel` below, since it also becomes the prefix
        // of the stored keys.
        testutil::exec(
            *db,
            "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
            "INSERT INTO channel (id, connection_id, source_id, capability, name, status) VALUES"
            " ('ch-1', 'k1', 'src-1', 'email', 'me@example.com', 'active');");
        auto read = pc::CapabilityConfig::deserialize(capability_json(server.base_url()),
                                                      pc::ReadOptions{true});
        // A fatal failure here leaves SetUp before the dereference below, and GoogleTest then
        // skips the test body.
        ASSERT_TRUE(read.has_value()) << read.error().display();
        config = std::move(*read);
        // Has to match the token given to use_token at the end of SetUp; a test that wants a
        // refusal changes one of the two.
        server.set_accepted_token("tok-1");
        // Five messages at two per page give three pages, which is where the expected pass counts
        // of 3, and of 2 after the first page, come from.
        server.mailbox().set_page_size(2);
        server.mailbox().add_label(label("INBOX", "Inbox", "system"));
        server.mailbox().add_label(label("L-work", "Work", "user"));
        // Three pages: m1 m2 | m3 m4 | m5.
        add_mail("m1", "t1", "Budget");
        // Shares t1 with m1, so that thread is expected to count two messages. t3 is built the
        // same way from m4 and m5, while t2 holds m3 alone.
        add_mail("m2", "t1", "Re: Budget");
        add_mail("m3", "t2", "Lunch");
        // The one message of the set with an attachment; the others carry an empty list.
        add_mail("m4", "t3", "Invoice", true);
        add_mail("m5", "t3", "Re: Invoice");
        use_token("tok-1");
    }

    static Value label(const std::string& id, const std::string& name, const std::string& type) {
        return Value::object({{"id", id}, {"name", name}, {"type", type}});
    }

    void add_mail(const std::string& id, const std::string& conversation,
                  const std::string& subject, bool with_attachment = false) {
        // The history record add_message appends is the message's own history id.
        const std::string history = std::to_string(std::stoull(server.mailbox().history_id()) + 1);
        // Stays an empty array rather than being left out, so the attachments mapping has a value
        // to copy for plain messages too.
        Value attachments = Value::array();
        if (with_attachment) {
            attachments = Value::array({Value::object({{"attachmentId", "a-" + id},
                                                       {"filename", "scan.png"},
                                                       {"mimeType", "image/png"}})});
            // The bytes are registered apart from the message, under message id and attachment id.
            // The basic capability has no attachment endpoint, so its passes store the description
            // and do not download the content.
            server.mailbox().add_attachment(id, "a-" + id, "\x89PNG bytes");
        }
        server.mailbox().add_message(Value::object({{"id", id},
                                                    {"threadId", conversation},
                                                    {"historyId", history},
                                                    {"subject", subject},
                                                    {"snippet", "about " + subject},
                                                    {"body", "<p>" + subject + "</p>"},
                                                    {"attachments", std::move(attachments)}}));
    }

    void use_token(const std::string& token) {
        // The timer is replaced together with the client that holds it, so waits() starts out
        // empty for the new client. Replacing just one would leave the test watching a timer the
        // client does not use.
        timer = std::make_shared<FakeRequestTimer>();
        client = http::build_http_client(server.base_url(), {},
                                         http::ProviderCredentials{token, "Bearer"},
                                         http::HttpClientOptions{timer, true});
    }

    ChannelSyncReport pass(std::string_view trigger) {
        // Each pass runs one minute after the one before: the first at 1,700,000,000, the second
        // at 1,700,000,060. The counter is raised here, so calling sync_channel directly would not
        // move the clock.
        const corvanta_base::rfc3339::UnixTime now{kStart + passes++ * 60, 0};
        const SyncRepositories repos{db,      messages, activities, contacts, contact_channels,
                                     threads, labels,   true};
        // `state` goes in by reference and keeps the strategy progress, page token and cursor for
        // the next call. No still_live is given, so nothing can discard what these passes fetched.
        return sync_channel(channel, config, state, *client, repos, now, trigger);
    }

    // Runs passes until the strategy has no more pages (at most `limit`).
    std::vector<ChannelSyncReport> passes_until_done(std::string_view trigger, int limit = 5) {
        // At least one pass runs, even when it reports no further pages. The limit turns a
        // strategy that never finishes into five reports and a failed size check instead of a test
        // that hangs.
        std::vector<ChannelSyncReport> out;
        do {
            out.push_back(pass(trigger));
        } while (out.back().has_more && static_cast<int>(out.size()) < limit);
        return out;
    }

    std::vector<std::string> message_rows() {
        // Rows with status 'deleted' are included, so a test can tell a message marked as deleted
        // from one that is missing. In SQLite, joining with a NULL gives NULL for the whole text,
        // so the four columns have to be filled for a row to be readable. Sorting by key gives the
        // order m1 to m7.
        return texts(*db,
                     "SELECT key || '|' || title || '|' || status || '|' || thread_id FROM message"
                     " ORDER BY key");
    }
    std::vector<std::string> thread_rows() {
        // Puts the thread's own id next to the provider's conversation id, so a wrong derivation
        // of the first shows up as well as a wrong count.
        return texts(*db,
                     "SELECT id || '|' || external_id || '|' || message_count FROM thread"
                     " ORDER BY external_id");
    }
    std::vector<std::string> label_rows() {
        return texts(*db, "SELECT external_id || '|' || name FROM label ORDER BY external_id");
    }
    // Rebuilds the id expected for a thread row: a version 5 UUID of "ch-1:" plus the conversation
    // id, hence the same on every run. The message rows keep the provider's own id, such as t1, in
    // their thread_id column, not this one.
    static std::string thread_id(const std::string& conversation) {
        return corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, "ch-1:" + conversation)
            .to_string();
    }
    // The name is the `position` of the cursor in the sync config; with another name there the
    // lookup would find nothing.
    std::optional<std::string> cursor() const { return state.cursor("historyId"); }

    FakeProviderServer server;
    std::shared_ptr<FakeRequestTimer> timer;
    std::shared_ptr<http::ProviderRequests> client;
    pc::CapabilityConfig config;
    pc::ChannelState state;
    ChannelContext channel{"ch-1", "me@example.com", "me@example.com", "email", std::nullopt};
    // Number of passes started so far, used only to advance the clock in pass().
    int passes = 0;

    // A new database for each test, because GoogleTest builds a new fixture object per test.
    std::shared_ptr<db::Database> db = testutil::open_memory();
    store::MessageRepository messages{db};
    store::ActivityRepository activities{db};
    store::ContactRepository contacts{db};
    store::ContactChannelRepository contact_channels{db};
    store::ThreadRepository threads{db};
    store::LabelRepository labels{db};
};

// The rows message_rows() gives after a complete first sync, in key order: key, title, status,
// conversation id. The config maps no status, so "pending" is the default the message mapping
// fills in.
const std::vector<std::string> kFiveMessages = {
    "ch-1:m1|Budget|pending|t1",  "ch-1:m2|Re: Budget|pending|t1",  "ch-1:m3|Lunch|pending|t2",
    "ch-1:m4|Invoice|pending|t3", "ch-1:m5|Re: Invoice|pending|t3",
};

// One state is carried through the whole story, so the steps depend on their order. The history
// ids run 1001 to 1005 for m1 to m5, then 1006 for m6, 1007 for the removal of m2 and 1008 for m7.
// The cursor is the highest history id among saved messages, so it stands at 1005 after the first
// sync, 1006 after the delta and 1008 after the recovery.
TEST_F(ChannelSyncTest, FullSyncThenDeltaThenRecoveryFromARefusedCursor) {
    // ---- the first sync: three passes, one page each ----
    const auto full = passes_until_done("connect");
    ASSERT_EQ(full.size(), 3u);
    for (const auto& report : full) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
        EXPECT_EQ(report.strategy, "full");
    }
    EXPECT_TRUE(full[0].has_more);
    EXPECT_FALSE(full[2].has_more);
    EXPECT_EQ(full[0].records_written, 4u);  // two labels, two messages
    // The third page holds m5 alone, and the label steps do not run again after the first page.
    EXPECT_EQ(full[2].records_written, 1u);
    // No sequence saves threads; "thread" appears because the thread rows are worked out from the
    // messages written.
    EXPECT_EQ(full[0].touched_types, (std::set<std::string>{"label", "message", "thread"}));
    EXPECT_EQ(server.count("/labels"), 1u);  // first page only

    EXPECT_EQ(message_rows(), kFiveMessages);
    EXPECT_EQ(thread_rows(),
              (std::vector<std::string>{thread_id("t1") + "|t1|2", thread_id("t2") + "|t2|1",
                                        thread_id("t3") + "|t3|2"}));
    EXPECT_EQ(label_rows(), (std::vector<std::string>{"INBOX|Inbox", "L-work|Work"}));
    // The mapping's dotted target data.html becomes a nested object, which is stored as JSON text.
    EXPECT_EQ(texts(*db, "SELECT data FROM message WHERE key = 'ch-1:m3'"),
              (std::vector<std::string>{R"({"html":"<p>Lunch</p>"})"}));
    EXPECT_EQ(texts(*db, "SELECT attachments FROM message WHERE key = 'ch-1:m4'"),
              (std::vector<std::string>{
                  R"([{"attachmentId":"a-m4","filename":"scan.png","mimeType":"image/png"}])"}));
    // Completion is what opens the way for delta, which names full in its `requires`.
    EXPECT_TRUE(state.is_strategy_completed("full"));
    EXPECT_EQ(cursor(), server.mailbox().history_id());

    // ---- a delta: one new message in an existing conversation, one removed, a label gone ----
    add_mail("m6", "t2", "Re: Lunch");
    // The removal gets a history record of its own, which is how the delta learns of it.
    ASSERT_TRUE(server.mailbox().remove_message("m2"));
    // Replaces the route for the rest of this test, so the later full sync also sees one label;
    // the count of written records below relies on that.
    server.on("GET", "/labels", [](const http::testing::FakeRequest&) {
        return http::testing::FakeResponse::json(
            Value::object({{"labels", Value::array({label("INBOX", "Inbox", "system")})}}));
    });
    // Taken before the delta to show that it fetches details for the added message and not for one
    // already stored.
    const std::size_t details_before = server.count("/messages/m1");
    const ChannelSyncReport delta = pass("schedule");
    EXPECT_TRUE(delta.errors.empty()) << joined(delta.errors);
    EXPECT_EQ(delta.strategy, "delta");
    EXPECT_EQ(delta.messages_deleted, 1u);
    EXPECT_EQ(server.count("/messages/m6"), 1u);
    EXPECT_EQ(server.count("/messages/m1"), details_before);
    // The removed message keeps its row and changes its status to deleted.
    EXPECT_EQ(message_rows(),
              (std::vector<std::string>{
                  "ch-1:m1|Budget|pending|t1", "ch-1:m2|Re: Budget|deleted|t1",
                  "ch-1:m3|Lunch|pending|t2", "ch-1:m4|Invoice|pending|t3",
                  "ch-1:m5|Re: Invoice|pending|t3", "ch-1:m6|Re: Lunch|pending|t2"}));
    // A deleted message no longer counts: t1 falls from 2 to 1 although m2's row is still there,
    // and t2 rises to 2 with m6.
    EXPECT_EQ(thread_rows(),
              (std::vector<std::string>{thread_id("t1") + "|t1|1", thread_id("t2") + "|t2|2",
                                        thread_id("t3") + "|t3|2"}));
    // A complete label listing prunes the label the provider dropped.
    EXPECT_EQ(label_rows(), (std::vector<std::string>{"INBOX|Inbox"}));
    // One below the server's position: the cursor comes from the saved m6 (1006), while the
    // removal that followed it (1007) saved no message and so moved nothing.
    EXPECT_EQ(cursor(), std::to_string(std::stoull(server.mailbox().history_id()) - 1));

    // ---- the provider refuses the cursor: it is dropped and the first sync runs again ----
    server.mailbox().fail_delta(DeltaFailure::Gone);
    const ChannelSyncReport refused = pass("schedule");
    ASSERT_EQ(refused.errors.size(), 1u) << joined(refused.errors);
    EXPECT_TRUE(refused.errors[0].starts_with("request failed (410)")) << refused.errors[0];
    EXPECT_FALSE(cursor().has_value());
    // With the cursor alone dropped, full would still count as completed and "schedule" would
    // choose delta again, with no position to start from. Its state has to go too.
    EXPECT_EQ(state.strategy_state("full"), nullptr);
    EXPECT_TRUE(state.last_cursor_recovery_at.has_value());
    EXPECT_EQ(label_rows(), (std::vector<std::string>{"INBOX|Inbox"}));  // not pruned on error

    // The full strategy does not ask for history, but the last pass of the test is a delta again
    // and needs the endpoint to answer.
    server.mailbox().fail_delta(DeltaFailure::None);
    add_mail("m7", "t4", "Fresh");
    const std::size_t fetched_before = server.count("/messages/m1");
    const auto again = passes_until_done("schedule");
    // Six messages are listed, since m2 is gone from the mailbox, so there are again three pages
    // of two.
    ASSERT_EQ(again.size(), 3u);  // m1 m3 | m4 m5 | m6 m7
    std::uint64_t skipped = 0;
    std::uint64_t written = 0;
    for (const auto& report : again) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
        EXPECT_EQ(report.strategy, "full");
        skipped += report.settled_skipped;
        // Summed over the passes, because the settled messages are spread over the three pages:
        // two, two and one.
        written += report.records_written;
    }
    // The stored messages are settled and not fetched again; the new one is, and its history id
    // is the new cursor.
    EXPECT_EQ(skipped, 5u);
    EXPECT_EQ(written, 1u + 1u);  // the label, m7
    EXPECT_EQ(server.count("/messages/m1"), fetched_before);
    EXPECT_EQ(server.count("/messages/m7"), 1u);
    EXPECT_EQ(cursor(), server.mailbox().history_id());
    EXPECT_EQ(message_rows().size(), 7u);

    // Full is completed once more and a cursor is set, so the same trigger leads back to delta.
    const ChannelSyncReport resumed = pass("schedule");
    EXPECT_TRUE(resumed.errors.empty()) << joined(resumed.errors);
    EXPECT_EQ(resumed.strategy, "delta");
}

TEST_F(ChannelSyncTest, RateLimitedDetailsWaitForRetryAfterOrComeBackNextPass) {
    // A Retry-After within the limit is waited for on the injected timer, then the fetch goes on.
    server.script("/messages/m1", {http::testing::rate_limited("3")});
    const ChannelSyncReport first = pass("connect");
    EXPECT_TRUE(first.errors.empty()) << joined(first.errors);
    // The header's 3 seconds arrive at the timer as 3000 ms. The fake timer records the wait, so
    // the test can check its exact length.
    EXPECT_EQ(timer->waits(), (std::vector<milliseconds>{milliseconds(3000)}));
    EXPECT_EQ(server.count("/messages/m1"), 2u);

    // One too long to wait for ends the detail fetches of the page: the page comes back.
    server.script("/messages/m3", {http::testing::rate_limited("120")});
    const ChannelSyncReport limited = pass("connect");
    // The limit is reported as an error of the pass, unlike the short wait above, which leaves no
    // trace in the report.
    EXPECT_EQ(limited.errors, (std::vector<std::string>{"rate limited"}));
    // Still the single wait from the first pass: the 120 seconds were not waited for at all, not
    // even in part.
    EXPECT_EQ(timer->waits().size(), 1u);
    // Neither message of the page is stored: m3 was refused, and m4 comes after it in the same
    // page.
    EXPECT_EQ(texts(*db, "SELECT key FROM message WHERE key IN ('ch-1:m3', 'ch-1:m4')"),
              std::vector<std::string>{});
    EXPECT_EQ(cursor(), "1002");  // the first page's

    const auto rest = passes_until_done("connect");
    // Page two is run again and page three follows. Had the failed pass moved the page token, one
    // pass would be left and m3 and m4 would be lost.
    ASSERT_EQ(rest.size(), 2u);
    for (const auto& report : rest) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
    }
    EXPECT_EQ(message_rows(), kFiveMessages);
    EXPECT_TRUE(state.is_strategy_completed("full"));
}

TEST_F(ChannelSyncTest, ARefusedTokenFailsThePassAndARefreshedOneCompletesIt) {
    // The client built in SetUp still sends tok-1, so its requests are now refused.
    server.set_accepted_token("tok-2");
    const ChannelSyncReport refused = pass("connect");
    EXPECT_EQ(refused.errors, (std::vector<std::string>{"OAuth token expired"}));
    EXPECT_EQ(message_rows(), std::vector<std::string>{});
    // A refused pass must not count as a completed first sync, or later passes would look for
    // changes to messages that were never fetched.
    EXPECT_FALSE(state.is_strategy_completed("full"));

    // The grant is tied to the refresh token: the request below has to present "refresh-1" to be
    // given tok-2.
    server.mailbox().set_token_grant(
        "refresh-1",
        Value::object({{"access_token", "tok-2"}, {"token_type", "Bearer"}, {"expires_in", 3600}}));
    auto refreshed = http::request_token_refresh(server.base_url() + "/token", "client-1",
                                                 "refresh-1", http::HttpClientOptions{timer, true});
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().message;
    // A client keeps the token it was built with, so the new token takes effect through a new
    // client. The channel state is left alone.
    use_token(refreshed->access_token);

    const auto reports = passes_until_done("connect");
    // All three pages are still to come, which shows that the refused pass used up none of them.
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& report : reports) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
    }
    EXPECT_EQ(message_rows(), kFiveMessages);
}

TEST_F(ChannelSyncTest, ADatabaseFaultMidPassLeavesConsistentRowsAndTheNextPassCompletes) {
    // Stores m1 and m2 first, so the fault falls in the middle of a sync and there is progress to
    // compare with.
    ASSERT_TRUE(pass("connect").errors.empty());
    // The trigger refuses the insert of m4 alone. RAISE(ABORT) undoes the statement that fired it,
    // so m3, from the same page, can still be stored.
    testutil::exec(*db,
                   "CREATE TRIGGER poison BEFORE INSERT ON message WHEN NEW.key = 'ch-1:m4' "
                   "BEGIN SELECT RAISE(ABORT, 'disk fault'); END");
    // The serialized text covers the whole state, so the comparison below catches a change in the
    // page token as well as in the cursor or the strategy progress.
    const auto before = state.serialize();
    const ChannelSyncReport faulted = pass("connect");
    // One bad row gives one error, and its text names the item by the provider's id, m4, without
    // the channel prefix.
    ASSERT_EQ(faulted.errors.size(), 1u);
    EXPECT_TRUE(faulted.errors[0].starts_with("persist 'm4': ")) << faulted.errors[0];
    // The row that could be written is, whole; the one that could not is absent; the thread
    // rows match the stored messages; the pass's progress was not kept.
    EXPECT_EQ(message_rows(),
              (std::vector<std::string>{kFiveMessages[0], kFiveMessages[1], kFiveMessages[2]}));
    // There is no row for t3: m4 would have been its first message, and a thread without stored
    // messages must not appear.
    EXPECT_EQ(thread_rows(),
              (std::vector<std::string>{thread_id("t1") + "|t1|2", thread_id("t2") + "|t2|1"}));
    EXPECT_EQ(state.serialize(), before);

    testutil::exec(*db, "DROP TRIGGER poison");
    const auto rest = passes_until_done("connect");
    // The page of m3 and m4 comes back because the state was put back, then the page of m5
    // completes the strategy.
    ASSERT_EQ(rest.size(), 2u);
    for (const auto& report : rest) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
    }
    EXPECT_EQ(rest[0].settled_skipped, 1u);  // m3 was kept
    EXPECT_EQ(message_rows(), kFiveMessages);
    EXPECT_EQ(thread_rows(),
              (std::vector<std::string>{thread_id("t1") + "|t1|2", thread_id("t2") + "|t2|1",
                                        thread_id("t3") + "|t3|2"}));
    EXPECT_TRUE(state.is_strategy_completed("full"));
    EXPECT_EQ(cursor(), server.mailbox().history_id());
}

TEST_F(ChannelSyncTest, InlineImagesOfSyncedMailAreEmbeddedInTheStoredHtml) {
    // The first sync with an inline-image step before each detail is saved.
    std::string text = capability_json(server.base_url());
    // Edits the first match in the config text. The text searched for has to agree with
    // capability_json down to line breaks and indentation. The assertion leaves just this lambda
    // when nothing is found, and the test is marked as failed.
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(R"("get": {"path": "/messages/{id}"},)",
            R"("get": {"path": "/messages/{id}"},
               "attachment": {"path": "/messages/{messageId}/attachments/{attachmentId}"},)");
    // The first match lies in the full sequence, so delta keeps saving its records without the
    // image step. The save has to read the step's output, "embedded"; with "record" the HTML would
    // be stored unchanged.
    replace(R"("output": ["record"]},
        {"action": "save", "input": ["record"]})",
            R"("output": ["record"]},
        {"action": "inline_images", "endpoint": "attachment", "input": ["record"],
         "output": ["embedded"]},
        {"action": "save", "input": ["embedded"]})");
    auto read = pc::CapabilityConfig::deserialize(text, pc::ReadOptions{true});
    ASSERT_TRUE(read.has_value()) << read.error().display();
    config = std::move(*read);

    // Builds the description that ties an attachment to the HTML: an image with src "cid:X" refers
    // to the inline attachment whose content_id is X.
    const auto inline_attachment = [](const std::string& id, const std::string& content_id,
                                      const std::string& type) {
        return Value::object({{"id", id},
                              {"content_id", content_id},
                              {"mime_type", type},
                              {"inline", true},
                              {"filename", id + ".png"}});
    };
    // Added directly because add_mail cannot set the body. The three images are three cases: a
    // valid type in upper case, a type with a quote and a further attribute in it, and an
    // attachment with no bytes behind it. The low history id "1" leaves the cursor to the other
    // messages, as the highest one counts.
    server.mailbox().add_message(Value::object(
        {{"id", "m6"},
         {"threadId", "t4"},
         {"historyId", "1"},
         {"subject", "Signature"},
         {"body", R"(<img src="cid:logo@x"><img src='cid:evil'><img src="cid:gone">)"},
         {"attachments",
          Value::array({inline_attachment("a-logo", "logo@x", "IMAGE/PNG"),
                        inline_attachment("a-evil", "evil", R"(image/png" onerror="alert(1))"),
                        inline_attachment("a-gone", "gone", "image/gif")})}}));
    // Just a-logo gets content. No bytes are registered for a-gone, so its request cannot succeed.
    server.mailbox().add_attachment("m6", "a-logo", "\x89PNG");

    for (const auto& report : passes_until_done("connect")) {
        // An image that could not be embedded is not an error of the pass; the message is stored
        // all the same.
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
    }
    EXPECT_EQ(message_rows().size(), 6u);
    // The four bytes 89 50 4E 47 become iVBORw==, and IMAGE/PNG is written in lower case. The
    // other two images keep their text, down to the single quotes around cid:evil.
    EXPECT_EQ(texts(*db, "SELECT json_extract(data, '$.html') FROM message WHERE key = 'ch-1:m6'"),
              (std::vector<std::string>{R"(<img src="data:image/png;base64,iVBORw=="><img )"
                                        R"(src='cid:evil'><img src="cid:gone">)"}));
    // The hostile type is never fetched; the missing attachment was, and stays a reference.
    EXPECT_EQ(server.count("/messages/m6/attachments/a-evil"), 0u);
    EXPECT_EQ(server.count("/messages/m6/attachments/a-gone"), 1u);
}

// A message whose date lies outside the calendar is dropped at the convert boundary, and the
// batch counts it: the log line of the batch says what was lost.
TEST_F(ChannelSyncTest, AnItemDroppedForAnOutOfRangeDateIsCounted) {
    std::string text = capability_json(server.base_url());
    const std::string mapping = R"({"target": "history_id", "source": "historyId"},)";
    const std::size_t at = text.find(mapping);
    ASSERT_NE(at, std::string::npos);
    // Placed right after the existing mapping, whose text ends in a comma; the new one ends in a
    // comma too, so the JSON list stays valid.
    text.insert(at + mapping.size(),
                R"( {"target": "timestamp", "source": "internalDate",
                     "transforms": ["unix_ms_to_date"]},)");
    auto read = pc::CapabilityConfig::deserialize(text, pc::ReadOptions{true});
    ASSERT_TRUE(read.has_value()) << read.error().display();
    config = std::move(*read);
    // 9,000,000,000,000,000 ms is 9,000,000,000,000 s, roughly the year 287,000, far beyond the
    // four-digit years of RFC 3339. The other five messages have no internalDate and are stored as
    // usual.
    server.mailbox().add_message(Value::object({{"id", "m6"},
                                                {"threadId", "t4"},
                                                {"subject", "Far future"},
                                                {"internalDate", "9000000000000000"}}));

    // Summed over the passes, so the test does not depend on which page the message is listed on.
    std::uint64_t dropped = 0;
    for (const ChannelSyncReport& report : passes_until_done("connect")) {
        EXPECT_TRUE(report.errors.empty()) << joined(report.errors);
        dropped += report.malformed_dropped;
    }
    EXPECT_EQ(dropped, 1U);
    const std::vector<std::string> rows = message_rows();
    // The bar ends the key in the row text, so a longer key such as ch-1:m60 would not match.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.starts_with("ch-1:m6|"); }),
              0);
}

TEST_F(ChannelSyncTest, ACapabilityWithoutSyncReportsOnlyThat) {
    // Removes the sync part after a valid config was read, so the pass itself meets the missing
    // section.
    config.sync.reset();
    const ChannelSyncReport report = pass("connect");
    EXPECT_EQ(report.errors, (std::vector<std::string>{"capability has no sync config"}));
    // The check comes before the provider is contacted. Filling the mailbox in SetUp makes no
    // requests, so the list is empty.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
