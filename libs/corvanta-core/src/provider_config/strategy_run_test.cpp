/*
 * Runs strategies against a fake provider and a fake entity store, then checks the requests sent,
 * the records stored and the channel state left behind. A harness keeps all three together, so a
 * second run on the same harness resumes from the page token, cursor or backfill window the first
 * one saved. The Gmail and Google Calendar cases use recorded configurations. The rest build a
 * small document around a sequence of steps and aim at one rule each, such as which errors end a
 * run, what happens to items that cannot be mapped, and when a cursor is dropped.
 */
#include "provider_config/strategy_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "provider_config/fakes_testutil.hpp"

namespace corvanta_core::provider_config {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using corvanta_base::rfc3339::UnixTime;
using testing::config_of;
using testing::FakeEntityStore;
using testing::FakeProviderClient;
using testing::json_of;
using testing::read_testdata;
using testing::Response;

// Expected dates are counted back from this instant: 30 days gives the 2024-12-02 of the Gmail
// query and 60 days the 2024-11-02 of the calendar window. The quarter second shows that request
// dates are written in whole seconds while the recovery time keeps its fraction. Changing the
// value means changing those expectations too.
constexpr UnixTime kNow{1735689600, 250000000};  // 2025-01-01T00:00:00.25Z
// The fourth value also appears in the event URL that the backfill test expects, so the two have
// to change together.
const ChannelInfo kChannel{"ch-1", "Inbox", "mail", "ana@example.com", std::nullopt};

// State, recorded requests and stored records build up over every run made on one harness.
// Resuming is tested by calling run again, and a channel with no past needs a new harness.
struct Harness {
    FakeProviderClient client;
    FakeEntityStore store;
    ChannelState state;

    // Finds the strategy by name and runs it once at the fixed time. The configuration must have a
    // sync section that declares the name. The pointer leads into that configuration, which has to
    // stay alive for the call; a temporary passed as the argument does.
    RunResult run(const CapabilityConfig& config, std::string_view strategy) {
        const StrategyConfig* s = nullptr;
        for (const StrategyConfig& candidate : config.sync->strategies) {
            if (candidate.name == strategy) {
                s = &candidate;
            }
        }
        EXPECT_NE(s, nullptr) << strategy;
        // The image resolver is left at its null default, which the last test in this file depends
        // on.
        return run_strategy(config, *s, state, kChannel, RunServices{client, store}, kNow);
    }

    // Gives the identifiers in the order they were stored and drops the record kind. Because the
    // store is not emptied between runs, a second page shows up after the first: m1, m2, then m3.
    std::vector<std::string> saved_ids() const {
        std::vector<std::string> ids;
        for (const auto& [_, id] : store.saved) {
            ids.push_back(id);
        }
        return ids;
    }
};

const char* kGmailBase = "https://gmail.googleapis.com/gmail/v1/users/me";

// A message detail as the provider sends it, from the recorded payload with its id replaced.
json::Value gmail_detail(const std::string& id, const std::string& history_id) {
    // The recorded payload is shared by all messages, so the two fields the tests look at are
    // replaced: the identifier that is saved and the history number the cursor is taken from. Both
    // are set as strings.
    json::Value detail = json_of(read_testdata("gmail_message.json"));
    detail.set("id", id);
    detail.set("historyId", history_id);
    return detail;
}

// One run handles one page. The first lists m1 and m2, fetches each in detail and keeps the token
// p2; the second asks for p2, finds no further token in the answer and completes the strategy.
TEST(StrategyRun, GmailFullSyncPagesThroughTheMailbox) {
    const CapabilityConfig gmail = config_of(read_testdata("gmail.json"));
    Harness h;
    const std::string list = std::string(kGmailBase) + "/messages?";
    // The shorter list route below is a prefix of this URL as well, so the route for the second
    // page is registered ahead of it.
    h.client.route(list + "maxResults=100&q=newer_than%3A2024-12-02T00%3A00%3A00Z&pageToken=p2",
                   {json_of(R"({"messages":[{"id":"m3"}]})")});
    h.client.route(list, {json_of(R"({"messages":[{"id":"m1"},{"id":"m2"}],
                                      "nextPageToken":"p2"})")});
    h.client.route(std::string(kGmailBase) + "/messages/m1", {gmail_detail("m1", "120")});
    h.client.route(std::string(kGmailBase) + "/messages/m2", {gmail_detail("m2", "99")});
    h.client.route(std::string(kGmailBase) + "/messages/m3", {gmail_detail("m3", "130")});

    RunResult first = h.run(gmail, "full");
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(first.step_errors.empty()) << first.step_errors.front();
    EXPECT_EQ(h.saved_ids(), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(h.store.saved[0].first, "message");
    EXPECT_EQ(first.record_kind, "message");
    EXPECT_EQ(first.saved, 2);
    EXPECT_EQ(first.listed, 4);  // two listed, two details
    EXPECT_TRUE(first.more_pages);
    EXPECT_FALSE(first.completed);
    EXPECT_TRUE(h.state.is_strategy_in_progress("full"));
    EXPECT_EQ(*h.state.strategy_state_value("full", "pageToken"), json::Value("p2"));
    // Compared as text, "99" would sort above "120" and the cursor would move to the older
    // message.
    EXPECT_EQ(h.state.cursor("historyId"), "120");  // "max" over 120 and 99, as numbers
    // One list request and two detail requests. The size is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(h.client.requests.size(), 3U);
    EXPECT_EQ(h.client.requests[1].url, std::string(kGmailBase) + "/messages/m1?format=full");
    EXPECT_EQ(h.client.requests[1].minimum_interval_ms, 20U);

    // The state still holds p2, so this run picks up at the second page. Its only message carries
    // 130, which is above the stored 120 and moves the cursor on.
    RunResult second = h.run(gmail, "full");
    EXPECT_TRUE(second.step_errors.empty());
    EXPECT_EQ(h.saved_ids(), (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_TRUE(second.completed);
    EXPECT_FALSE(second.more_pages);
    EXPECT_TRUE(h.state.is_strategy_completed("full"));
    EXPECT_EQ(h.state.cursor("historyId"), "130");
}

// A history listing that spans several pages has to be asked for from one starting point. Saving
// m9 moves the channel's cursor from 500 to 777 while page h2 is still pending, so the run keeps
// the starting value separately in the strategy's own state.
TEST(StrategyRun, IncrementalRunPinsTheCursorItStartedWith) {
    const CapabilityConfig gmail = config_of(read_testdata("gmail.json"));
    Harness h;
    h.state.update_provider_state({{"historyId", json::Value("500")}});
    // The route has two answers, used in turn: the first page names h2 as the next one, the second
    // is empty and ends the listing. The second request matches as well, because its page token is
    // added after the parameters given here.
    h.client.route(
        std::string(kGmailBase) + "/history?historyTypes=messageAdded&startHistoryId=500",
        {json_of(R"({"history":[{"messagesAdded":[{"message":{"id":"m9"}}]}],
                                "nextPageToken":"h2"})"),
         json_of(R"({"history":[]})")});
    h.client.route(std::string(kGmailBase) + "/messages/m9", {gmail_detail("m9", "777")});

    RunResult first = h.run(gmail, "incremental");
    EXPECT_TRUE(first.step_errors.empty()) << first.step_errors.front();
    EXPECT_EQ(h.saved_ids(), (std::vector<std::string>{"m9"}));
    EXPECT_EQ(h.state.cursor("historyId"), "777");
    // The pinned value stays at 500 although the channel's cursor already reads 777.
    EXPECT_EQ(*h.state.strategy_state_value("incremental", "requestCursor"), json::Value("500"));

    // The next page is asked for with the cursor the run started with, not the new one.
    RunResult second = h.run(gmail, "incremental");
    EXPECT_TRUE(second.step_errors.empty()) << second.step_errors.front();
    EXPECT_EQ(h.client.requests.back().url,
              std::string(kGmailBase) +
                  "/history?historyTypes=messageAdded&startHistoryId=500&pageToken=h2");
    EXPECT_TRUE(second.completed);
}

// A small document whose sequence "s" is given by each case.
CapabilityConfig doc_with_sequence(const std::string& steps, const std::string& extra = "") {
    // The endpoints cover three needs: "list" pages through the field "next", "one" takes an
    // identifier in its path, and "changes" cannot be built without the cursor "pos". The mapping
    // of "raw" fails on a value that is not a string, which is how cases produce an item that
    // cannot be mapped. The single entity type "thing" becomes the record kind even for sequences
    // that never name the transformation. "nosequence" refers to a sequence that does not exist,
    // and "inc" requires "full".
    return config_of(R"({"api":{"baseUrl":"https://api.example.com","endpoints":{
          "list":{"path":"/items","pagination":{"type":"token","responseField":"next"}},
          "one":{"path":"/items/{id}"},
          "changes":{"path":"/changes","params":{"since":"{{cursor.pos}}"}}}},
        "transformations":{"item":{"source":"items","entityType":"thing",
            "mappings":[{"target":"id","source":"id"},
                        {"target":"raw","source":"raw","transforms":["base64_decode"]}]}},
        "sync":{"cursor":{"position":"pos","source":"id"},
          "sequences":{"s":)" +
                     steps + R"(},
          "strategies":[{"name":"run","type":"periodic","triggers":["schedule"],"sequence":"s"},
                        {"name":"nosequence","type":"periodic","sequence":"absent"},
                        {"name":"full","type":"initial"},
                        {"name":"inc","type":"periodic","sequence":"s","requires":["full"]}]}})" +
                     extra);
}

// Each case breaks one step and expects exactly one message. In the first case a valid request
// follows the unknown action, yet no second entry appears, since the first failure ends the run.
TEST(StrategyRun, StepErrorsEndTheRun) {
    struct Case {
        const char* name;
        const char* steps;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"unknown action", R"([{"action":"fetch"},{"action":"api","endpoint":"list"}])",
         "unknown action: fetch"},
        {"api without endpoint", R"([{"action":"api"}])", "api step has no endpoint"},
        {"unknown endpoint", R"([{"action":"api","endpoint":"nope"}])",
         "endpoint not configured: nope"},
        {"no input", R"([{"action":"save"}])", "step has no input"},
        {"empty input list", R"([{"action":"save","input":[]}])", "step has no input"},
        {"missing input variable", R"([{"action":"save","input":["page"]}])",
         "missing input variable: page"},
        {"iterate over a non-array",
         R"([{"action":"api","endpoint":"list","output":["page"]},
             {"action":"api","endpoint":"one","iterate":true,"input":["page"]}])",
         "input 'page' is not an array"},
        {"transform without a transformation",
         R"([{"action":"api","endpoint":"list","output":["p"]},{"action":"transform","input":["p"]}])",
         "transform step has no transformation"},
        {"unknown transformation",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","transformation":"nope","input":["p"]}])",
         "transformation not configured: nope"},
        {"registry transform failure",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","transform":"no_such_transform","input":["p"]}])",
         "Unknown transform: no_such_transform"},
        {"cursor missing", R"([{"action":"api","endpoint":"changes"}])",
         "missing cursor value: pos"},
        {"provider failure", R"([{"action":"api","endpoint":"one","iterate":true,"input":["p"]}])",
         "missing input variable: p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.client.route("https://api.example.com/items", {json_of(R"({"items":[{"id":"a"}]})")});
        RunResult r = h.run(doc_with_sequence(c.steps), "run");
        ASSERT_EQ(r.step_errors.size(), 1U);
        EXPECT_EQ(r.step_errors[0], c.error);
        EXPECT_FALSE(r.completed);
        const StrategyState* s = h.state.strategy_state("run");
        // Asserted rather than expected, because the lines below read through the pointer.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->status, StrategyStatus::Failed);
        EXPECT_EQ(s->error, c.error);
        // A strategy that failed on its first page keeps no resume data, so its next run starts
        // from the beginning.
        EXPECT_FALSE(s->state.has_value());
    }

    // The document does have a sequence, but this strategy names another one. The missing
    // reference is reported like a step error, not skipped.
    Harness h;
    RunResult r = h.run(doc_with_sequence("[]"), "nosequence");
    ASSERT_EQ(r.step_errors.size(), 1U);
    EXPECT_EQ(r.step_errors[0], "strategy 'nosequence' has no resolvable sequence");
}

TEST(StrategyRun, StepsReadAndWriteRunVariables) {
    struct Case {
        const char* name;
        const char* steps;
        const char* response;  // of /items
        // Identifiers the store already holds before the run. Each one must match exactly one
        // listed item, because the number of skipped items is compared with the size of this list.
        std::vector<std::string> settled;
        // Pairs of record kind and identifier, in the order they are handed to the store.
        std::vector<std::pair<std::string, std::string>> saved;
        std::vector<std::pair<std::string, std::string>> removed;
    };
    // In the first case five elements leave two records: "a" by its id and "b" by its external_id.
    // The third has the number 7 as its id and is skipped, so external_id is not used when an id
    // of the wrong type is present. In the filter case the number 1 is looked up as the text "1",
    // and an item without the field is kept. When flattening, an array adds its elements, a single
    // object adds itself, and an element without the field adds nothing.
    const std::vector<Case> cases = {
        {"save identifies by id, else external_id; others are skipped",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["i"]},
             {"action":"save","input":["i"]}])",
         R"({"items":[{"id":"a"},{"external_id":"b"},{"id":7,"external_id":"c"},{"x":1},"s"]})",
         {},
         {{"thing", "a"}, {"thing", "b"}},
         {}},
        {"one object is saved alone",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items.0","input":["p"],"output":["i"]},
             {"action":"save","input":["i"]}])",
         R"({"items":[{"id":"a"}]})",
         {},
         {{"thing", "a"}},
         {}},
        {"the record kind comes from the transformation",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","transformation":"item","input":["p"],"output":["i"]},
             {"action":"save","input":["i"]}])",
         R"({"items":[{"id":"a","raw":"eA"},{"id":"bad","raw":5},{"id":"c"}]})",
         {},
         {{"thing", "a"}, {"thing", "c"}},
         {}},
        {"delete takes strings and objects, of the step's entity",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["i"]},
             {"action":"delete","entity":"event","input":["i"]}])",
         R"({"items":["a",{"id":"b"},{"external_id":"c"},3]})",
         {},
         {},
         {{"event", "a"}, {"event", "b"}, {"event", "c"}}},
        {"delete without entity uses the run's kind",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"gone","input":["p"],"output":["i"]},
             {"action":"delete","input":["i"]}])",
         R"({"gone":"x"})",
         {},
         {},
         {{"thing", "x"}}},
        {"filter_settled drops what is stored",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["i"]},
             {"action":"filter_settled","source":"ref.n","input":["i"],"output":["i"]},
             {"action":"save","input":["i"]}])",
         R"({"items":[{"id":"a","ref":{"n":1}},{"id":"b","ref":{"n":2}},{"id":"c"}]})",
         {"1"},
         {{"thing", "b"}, {"thing", "c"}},
         {}},
        {"iterating transform with flatten",
         R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["g"]},
             {"action":"transform","source":"members","iterate":true,"flatten":true,
              "input":["g"],"output":["i"]},
             {"action":"save","input":["i"]}])",
         R"({"items":[{"members":[{"id":"a"},{"id":"b"}]},{"x":1},{"members":{"id":"c"}}]})",
         {},
         {{"thing", "a"}, {"thing", "b"}, {"thing", "c"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Filled before the run, so that the filter step finds these identifiers as already
        // stored.
        for (const std::string& id : c.settled) {
            h.store.settled.insert(id);
        }
        h.client.route("https://api.example.com/items", {json_of(c.response)});
        RunResult r = h.run(doc_with_sequence(c.steps), "run");
        EXPECT_TRUE(r.step_errors.empty()) << r.step_errors.front();
        EXPECT_EQ(h.store.saved, c.saved);
        EXPECT_EQ(h.store.removed, c.removed);
        EXPECT_EQ(r.settled_skipped, static_cast<std::int64_t>(c.settled.size()));
    }
}

// An item that cannot be mapped is left out and counted, and the run goes on. Of three items, the
// number and the array in "raw" are refused and only "c" is saved. The second item has no id, so a
// placeholder takes the place of its key.
TEST(StrategyRun, RecordsItemsThatFailToMap) {
    Harness h;
    h.client.route("https://api.example.com/items",
                   {json_of(R"({"items":[{"id":"a","raw":5},{"raw":[]},{"id":"c","raw":"eA"}]})")});
    RunResult r = h.run(doc_with_sequence(R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","transformation":"item","input":["p"],"output":["i"]},
             {"action":"save","input":["i"]}])"),
                        "run");
    EXPECT_TRUE(r.step_errors.empty());
    EXPECT_EQ(r.dropped.count, 2);
    EXPECT_EQ(r.dropped.keys, (std::vector<std::string>{"a", "<unknown>"}));
    // Both failures come from the same transformation, which is listed once because the names are
    // distinct.
    EXPECT_EQ(r.dropped.transformations, (std::vector<std::string>{"item"}));
    EXPECT_EQ(r.dropped.first_error, "base64_decode expects string");
    EXPECT_EQ(r.saved, 1);
}

// With no transformation in the document there is no entity type to take the kind from, so the
// record is stored as "unknown" and still saved.
TEST(StrategyRun, RecordKindWithoutAnyTransformationIsUnknown) {
    Harness h;
    h.client.route("https://api.example.com/items", {json_of(R"({"id":"a"})")});
    const CapabilityConfig doc = config_of(R"({"api":{"baseUrl":"https://api.example.com",
        "endpoints":{"one":{"path":"/items"}}},
        "sync":{"sequences":{"s":[{"action":"api","endpoint":"one","output":["p"]},
                                  {"action":"save","input":["p"]}]},
                "strategies":[{"name":"run","type":"periodic","sequence":"s"}]}})");
    RunResult r = h.run(doc, "run");
    EXPECT_EQ(r.record_kind, "unknown");
    EXPECT_EQ(h.store.saved, (std::vector<std::pair<std::string, std::string>>{{"unknown", "a"}}));
}

TEST(StrategyRun, FirstPageOnlyStepsAreSkippedWhenResuming) {
    const CapabilityConfig doc =
        doc_with_sequence(R"([{"action":"api","endpoint":"one","firstPageOnly":true,"output":["x"]},
                              {"action":"api","endpoint":"list","output":["p"]}])");
    Harness h;
    // Registered before the shorter route, which is also a prefix of this URL.
    h.client.route("https://api.example.com/items/", {json_of(R"({"id":"first"})")});
    h.client.route("https://api.example.com/items",
                   {json_of(R"({"next":"t2"})"), json_of(R"({"items":[]})")});
    EXPECT_TRUE(h.run(doc, "run").more_pages);
    // The first run sends both steps' requests. The resumed run adds just one, for page t2, which
    // brings the total to three.
    EXPECT_EQ(h.client.requests.size(), 2U);
    RunResult resumed = h.run(doc, "run");
    EXPECT_TRUE(resumed.completed);
    ASSERT_EQ(h.client.requests.size(), 3U);
    EXPECT_EQ(h.client.requests[2].url, "https://api.example.com/items?pageToken=t2");
}

TEST(StrategyRun, HostilePagingEndsTheRun) {
    const CapabilityConfig doc = doc_with_sequence(R"([{"action":"api","endpoint":"list"}])");
    Harness h;
    // This single answer serves both runs, so the second request, made with the token "same", is
    // told to continue with "same" again.
    h.client.route("https://api.example.com/items", {json_of(R"({"next":"same"})")});
    EXPECT_TRUE(h.run(doc, "run").more_pages);
    RunResult repeated = h.run(doc, "run");
    ASSERT_EQ(repeated.step_errors.size(), 1U);
    EXPECT_EQ(repeated.step_errors[0], "provider repeated its page token");
    // No token is kept here, unlike after an ordinary failure on a later page. Keeping it would
    // send the next run back into the same loop.
    EXPECT_FALSE(repeated.more_pages);
    EXPECT_EQ(h.state.strategy_state("run")->status, StrategyStatus::Failed);

    // An iterating step takes a bounded number of elements.
    json::Array many(kMaxIterateItems + 1, json::Value::object({{"id", "x"}}));
    Harness big;
    big.client.route("https://api.example.com/items",
                     {json::Value::object({{"items", json::Value(std::move(many))}})});
    RunResult r = big.run(doc_with_sequence(R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["i"]},
             {"action":"api","endpoint":"one","iterate":true,"input":["i"],
              "params":{"id":"{{item.id}}"}}])"),
                          "run");
    ASSERT_EQ(r.step_errors.size(), 1U);
    EXPECT_EQ(r.step_errors[0], "input 'i' has more than 10000 items");
    // Only the list request went out: the size is checked before the first element is handled, and
    // the step is refused as a whole instead of being cut to the limit.
    EXPECT_EQ(big.client.requests.size(), 1U);
}

// The space and the question mark in "a b?c" are percent-encoded, which keeps the value inside one
// path segment. Encoding leaves dots as they are, so ".." could still climb out of /items/ and is
// refused instead.
TEST(StrategyRun, ItemValuesInPathsAreEncodedAndDotSegmentsRefused) {
    const CapabilityConfig doc =
        doc_with_sequence(R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"transform","source":"items","input":["p"],"output":["i"]},
             {"action":"api","endpoint":"one","iterate":true,"input":["i"],
              "params":{"id":"{{item.id}}"},"output":["d"]}])");
    Harness h;
    h.client.route("https://api.example.com/items/", {json_of(R"({"id":"x"})")});
    h.client.route("https://api.example.com/items",
                   {json_of(R"({"items":[{"id":"a b?c"},{"id":".."}]})")});
    RunResult r = h.run(doc, "run");
    // The list and the first item. The second item fails while its URL is being built, so nothing
    // is sent for it, but the request already made for the first one stands.
    ASSERT_EQ(h.client.requests.size(), 2U);
    EXPECT_EQ(h.client.requests[1].url, "https://api.example.com/items/a%20b%3Fc");
    ASSERT_EQ(r.step_errors.size(), 1U);
    EXPECT_EQ(r.step_errors[0], "unsafe path value for path parameter `id`: dot segment");
}

TEST(StrategyRun, AFailedStepFetchesItsPageAgain) {
    // The page's items did not reach the store, so the next run must not skip past them.
    const CapabilityConfig doc =
        doc_with_sequence(R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"save","input":["missing"]}])");
    Harness h;
    // Sets the channel up as if an earlier run had finished a page and left t1 as the next one to
    // fetch.
    h.state.start_strategy("run", "2024-12-31T00:00:00+00:00");
    h.state.set_strategy_state("run", "pageToken", json::Value("t1"));
    h.client.route("https://api.example.com/items", {json_of(R"({"next":"t2"})")});
    RunResult r = h.run(doc, "run");
    ASSERT_EQ(r.step_errors.size(), 1U);
    EXPECT_TRUE(r.more_pages);
    // The answer offered t2, but the token moves on only when the whole sequence succeeds. Storing
    // t2 here would lose the items of page t1.
    EXPECT_EQ(*h.state.strategy_state_value("run", "pageToken"), json::Value("t1"));

    // The same failure without a stored token: there is no page to come back to, so the strategy
    // is marked as failed and starts over next time.
    Harness first_page;
    first_page.client.route("https://api.example.com/items", {json_of(R"({"next":"t2"})")});
    RunResult failed = first_page.run(doc, "run");
    EXPECT_FALSE(failed.more_pages);
    EXPECT_EQ(first_page.state.strategy_state("run")->status, StrategyStatus::Failed);
}

TEST(StrategyRun, ARejectedCursorFallsBackToAFullResync) {
    struct Case {
        const char* name;
        Response response;
        bool invalidated;
    };
    // A 410 or 404 drops the cursor by its status alone. A 400 does so only when its body says the
    // token has expired, since it may equally mean a malformed request. A 500 says nothing about
    // the cursor, which is kept.
    const std::vector<Case> cases = {
        {"410", std::unexpected(testing::http_error(410)), true},
        {"404", std::unexpected(testing::http_error(404)), true},
        {"400 expired", std::unexpected(testing::http_error(400, R"({"e":"EXPIRED_SYNC_TOKEN"})")),
         true},
        {"400 other", std::unexpected(testing::http_error(400, "bad")), false},
        {"500", std::unexpected(testing::http_error(500)), false},
    };
    const CapabilityConfig doc = doc_with_sequence(R"([{"action":"api","endpoint":"changes"}])");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::CaptureLogs logs;
        Harness h;
        // "inc" requires "full", so it is marked completed beforehand. That also lets the test see
        // the mark being removed when the cursor is dropped.
        h.state.complete_strategy("full", true, "2024-12-31T00:00:00+00:00", std::nullopt);
        h.state.update_provider_state({{"pos", json::Value("c1")}});
        h.client.route("https://api.example.com/changes?since=c1", {c.response});
        RunResult r = h.run(doc, "inc");
        // The run still reports its error when the cursor is dropped; the full sync is left to a
        // later run.
        ASSERT_EQ(r.step_errors.size(), 1U);
        EXPECT_EQ(r.cursor_invalidated, c.invalidated);
        EXPECT_EQ(h.state.cursor("pos").has_value(), !c.invalidated);
        EXPECT_EQ(h.state.is_strategy_completed("full"), !c.invalidated);
        EXPECT_EQ(h.state.last_cursor_recovery_at.has_value(), c.invalidated);
        EXPECT_EQ(logs.contains(log::Level::Warn,
                                "sync cursor invalidated by provider (410/404) \xE2\x80\x94 "
                                "falling back to full re-sync"),
                  c.invalidated);
        if (c.invalidated) {
            // Seconds since the epoch with the fraction kept: 1735689600 plus 250000000
            // nanoseconds.
            EXPECT_DOUBLE_EQ(*h.state.last_cursor_recovery_at, 1735689600.25);
        }
        // The provider's response body must not leak into the error text, even when it was the
        // body that decided the outcome.
        EXPECT_EQ(r.step_errors[0].find("EXPIRED"), std::string::npos);
    }
}

TEST(StrategyRun, BackfillWalksWindows) {
    const CapabilityConfig calendar = config_of(read_testdata("google_calendar.json"));
    const std::string events =
        "https://www.googleapis.com/calendar/v3/calendars/ana@example.com/events?";
    log::CaptureLogs logs;
    Harness h;
    // The same recorded events answer both strategies below, so each of them sees two items.
    h.client.route(events, {json_of(read_testdata("google_calendar_events.json"))});

    // One window of at most one: complete after it.
    RunResult recent = h.run(calendar, "recent");
    EXPECT_TRUE(recent.step_errors.empty()) << recent.step_errors.front();
    EXPECT_TRUE(recent.completed);
    EXPECT_EQ(h.saved_ids(), (std::vector<std::string>{"7p3l0qj5", "holiday1"}));
    const auto complete = logs.find(log::Level::Info, "calendar backfill complete");
    ASSERT_TRUE(complete.has_value());
    EXPECT_EQ(complete->field("reason"), "cap");
    EXPECT_EQ(h.state.cursor("nextSyncToken"), "CPDAlvWDx70CEPDAlvWDx70CGAU=");

    // An adaptive backfill moves on to an older window sized by the items it stored.
    RunResult history = h.run(calendar, "history");
    EXPECT_TRUE(history.step_errors.empty());
    EXPECT_FALSE(history.completed);
    EXPECT_TRUE(h.state.is_strategy_in_progress("history"));
    const auto advancing = logs.find(log::Level::Info, "calendar backfill advancing window");
    ASSERT_TRUE(advancing.has_value());
    EXPECT_EQ(advancing->field("next_days"), "365");  // two items: far fewer than the target
    // The next window ends where the last one began, at 60 days back, so no gap is left between
    // them. It reaches 365 days further: -60 - 365 = -425.
    EXPECT_EQ(*h.state.strategy_state_value("history", "backfillMaxOffsetDays"), json::Value(-60));
    EXPECT_EQ(*h.state.strategy_state_value("history", "backfillMinOffsetDays"), json::Value(-425));
    // The request still covers the first window, from 60 days back up to now. The new offsets are
    // only stored here and take effect on the next run.
    EXPECT_EQ(h.client.requests.back().url,
              events +
                  "maxResults=250&singleEvents=false&timeMax=2025-01-01T00%3A00%3A00Z&"
                  "timeMin=2024-11-02T00%3A00%3A00Z");
}

// Without a resolver the step copies its input "p" to its output "q" unchanged. The later steps
// read "q" and would fail on a missing variable otherwise. The gap is reported as a warning, not
// an error, so the item is still saved.
TEST(StrategyRun, InlineImagesPassThroughWithoutAResolver) {
    const CapabilityConfig doc = doc_with_sequence(
        R"([{"action":"api","endpoint":"list","output":["p"]},
             {"action":"inline_images","endpoint":"one","input":["p"],"output":["q"]},
             {"action":"transform","source":"items","input":["q"],"output":["i"]},
             {"action":"save","input":["i"]}])");
    Harness h;
    h.client.route("https://api.example.com/items", {json_of(R"({"items":[{"id":"a"}]})")});
    RunResult r = h.run(doc, "run");
    EXPECT_TRUE(r.step_errors.empty());
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"inline images not resolved: no resolver"}));
    EXPECT_EQ(r.saved, 1);
}

}  // namespace
}  // namespace corvanta_core::provider_config
