// Strategy selection, the step actions and one run of a strategy over an in-memory provider:
// pagination and resumption, the per-item pipeline's error rules, a refused cursor, and the
// bookkeeping a failed run leaves for the next one.

#include "provider_sync/channel/strategy_executor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "provider_sync/channel/sequence_steps.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

namespace pc = provider_config;
namespace http = provider_http;
using json::Value;

// A fixed clock keeps the backoff cases exact: a completion 600 s before it lies inside a backoff
// of 3600, one 3600 s before it lies right on its end.
constexpr corvanta_base::rfc3339::UnixTime kExecutorNow{1'700'000'000, 0};

// Throws on malformed text, so a typing error in a test's JSON fails that test instead of running
// it on an empty value.
Value parse_value(const std::string& text) {
    return json::parse(text).value();
}

// Only these two kinds get a message. That is why the run tests expect "request failed (500):
// refused" but a bare "rate limited".
pc::ProviderError failure(pc::ProviderErrorKind kind, std::uint16_t status = 0,
                          std::string body = {}) {
    pc::ProviderError e;
    e.kind = kind;
    e.status = status;
    if (kind == pc::ProviderErrorKind::RequestFailed || kind == pc::ProviderErrorKind::Other) {
        e.message = "refused";
    }
    e.body = std::move(body);
    return e;
}

// Pages by endpoint path and page token, details by endpoint path and "id"; anything else is
// an error. Thread-safe for the detail workers.
class FakeClient final : public http::ProviderRequests {
  public:
    using PageResult = std::expected<http::ProviderPage, pc::ProviderError>;
    using JsonResult = std::expected<Value, pc::ProviderError>;

    // An absent token is stored under the empty string, the key fetch_page also uses for a first
    // page. A second call for the same key replaces the answer, which the table tests use to
    // change one reply per case.
    void page(const std::string& path, std::optional<std::string> token, PageResult result) {
        pages_[{path, token.value_or("")}] = std::move(result);
    }
    void detail(const std::string& path, const std::string& id, JsonResult result) {
        details_[{path, id}] = std::move(result);
    }
    // Counts requests by endpoint path alone, whatever their token or id, including those that
    // were answered with an error. A path never asked for gives 0.
    std::size_t calls(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        return calls_.count(path) ? calls_.at(path) : 0;
    }

    PageResult fetch_page(const pc::EndpointConfig& endpoint,
                          const std::optional<std::string>& token) const override {
        note(endpoint.path);
        auto it = pages_.find({endpoint.path, token.value_or("")});
        if (it == pages_.end()) {
            return std::unexpected(failure(pc::ProviderErrorKind::Other));
        }
        return it->second;
    }
    JsonResult fetch_json(const pc::EndpointConfig& endpoint,
                          const http::PathParams& params) const override {
        note(endpoint.path);
        // The key is the path as configured, such as "/items/{id}", with the placeholder left in.
        // The id comes from the rendered parameters, and a missing one is looked up as the empty
        // string.
        auto id = params.find("id");
        auto it = details_.find({endpoint.path, id == params.end() ? "" : id->second});
        if (it == details_.end()) {
            return std::unexpected(failure(pc::ProviderErrorKind::Other));
        }
        return it->second;
    }
    // The body is ignored, so a request with a body gets the same answer as one without.
    JsonResult fetch_json_with_body(const pc::EndpointConfig& endpoint,
                                    const http::PathParams& params,
                                    const std::optional<Value>&) const override {
        return fetch_json(endpoint, params);
    }

  private:
    void note(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        ++calls_[path];
    }
    // Read without the lock: tests register answers between runs, and during a run the workers
    // only look them up. An answer must therefore not be registered while a run is going on.
    std::map<std::pair<std::string, std::string>, PageResult> pages_;
    std::map<std::pair<std::string, std::string>, JsonResult> details_;
    // The fetch methods are const but still count their calls, so the counter and its lock are
    // mutable.
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::size_t> calls_;
};

// Builds a page from a response body, which must be an object. `next`, if present, must be a
// string, since it is dereferenced unchecked.
http::ProviderPage page_of(const std::string& body) {
    Value raw = parse_value(body);
    http::ProviderPage p;
    p.items = http::page_items(raw);
    if (const Value* next = raw.if_object()->find("next"); next != nullptr) {
        p.next_page_token = *next->if_string();
    }
    // Moved last, because the items and the pointer `next` are read from `raw` above.
    p.raw = std::move(raw);
    return p;
}

// Every configuration shares these endpoints, and `body` adds further top-level members, usually
// "sync". Only "delta" has a cursor placeholder, and only "list" declares pagination. The single
// transformation declares "message", the type that steps fall back to when nothing else names one.
// A configuration that does not read is reported with EXPECT, because ASSERT cannot be used in a
// function that returns a value.
pc::CapabilityConfig capability(const std::string& body) {
    auto read = pc::CapabilityConfig::deserialize(
        R"({"api": {"baseUrl": "https://api.example.com", "endpoints": {
              "list": {"path": "/items", "pagination": {"type": "token",
                       "responseField": "next"}},
              "labels": {"path": "/labels"},
              "get": {"path": "/items/{id}"},
              "delta": {"path": "/delta", "params": {"since": "{{cursor.pos}}"}}}},
            "transformations": {"item": {"entityType": "message"}},
            )" +
        body + "}");
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().display());
    return read.value_or(pc::CapabilityConfig{});
}

// The reference leads into `config`, which must outlive it. An unknown name throws, so a misspelt
// strategy fails the test right there.
const pc::StrategyConfig& named(const pc::CapabilityConfig& config, const std::string& name) {
    for (const auto& s : config.sync->strategies) {
        if (s.name == name) {
            return s;
        }
    }
    throw std::runtime_error("no strategy " + name);
}

// The id is also the prefix of the keys that the settled lookup is asked for, as in "ch-1:a".
const ChannelContext kChannel{"ch-1", "Inbox", "email", "acct-1", std::nullopt};

// ---- selection ----

TEST(SelectStrategy, FollowsPriorityTriggersCompletionBackoffPrerequisitesAndCursor) {
    // Each case starts from an empty state, lets `prepare` change it and asks once for the
    // strategy on `trigger`.
    struct Case {
        const char* label;
        std::string strategies;
        std::function<void(pc::ChannelState&)> prepare;
        std::string trigger;
        std::string expected;  // "" : none
    };
    // Returns a preparation that starts the strategy and completes it `seconds` before the fixed
    // clock. The inner lambda captures by value, since it runs after this call has returned.
    const auto completed_ago = [](const char* name, std::int64_t seconds) {
        return [=](pc::ChannelState& s) {
            s.start_strategy(name, "2023-01-01T00:00:00+00:00");
            s.complete_strategy(
                name, true,
                corvanta_base::rfc3339::format_numeric_offset({kExecutorNow.seconds - seconds, 0}),
                std::nullopt);
        };
    };
    const auto nothing = [](pc::ChannelState&) {};
    // In the first case a counts as 99 while b and c share 5, so b wins by its place in the
    // configuration. "Backoff over" sits on the boundary: the end of the wait equals the clock to
    // the nanosecond, and that is already due. The prerequisite a lists only "other" and is still
    // chosen on "t", because b needs it. In the last case d has no cursor to read and the choice
    // moves on to e.
    const std::vector<Case> cases = {
        {"equal priorities keep configuration order; absent sorts as 99",
         R"([{"type": "incremental", "name": "a", "triggers": ["t"], "sequence": "s"},
             {"type": "incremental", "name": "b", "priority": 5, "triggers": ["t"], "sequence": "s"},
             {"type": "incremental", "name": "c", "priority": 5, "triggers": ["t"], "sequence": "s"}])",
         nothing, "t", "b"},
        {"schedule also matches startup",
         R"([{"type": "incremental", "name": "a", "triggers": ["startup"], "sequence": "s"}])",
         nothing, "schedule", "a"},
        {"startup does not match schedule",
         R"([{"type": "incremental", "name": "a", "triggers": ["schedule"], "sequence": "s"}])",
         nothing, "startup", ""},
        {"no triggers never match", R"([{"type": "incremental", "name": "a", "sequence": "s"}])",
         nothing, "schedule", ""},
        {"a completed initial strategy is not chosen again",
         R"([{"name": "a", "type": "initial", "triggers": ["t"], "sequence": "s"}])",
         completed_ago("a", 10), "t", ""},
        {"backoff holds a scheduled strategy completed 10 minutes ago",
         R"([{"type": "incremental", "name": "a", "backoff": 3600, "triggers": ["schedule"], "sequence": "s"}])",
         completed_ago("a", 600), "schedule", ""},
        {"backoff over",
         R"([{"type": "incremental", "name": "a", "backoff": 3600, "triggers": ["schedule"], "sequence": "s"}])",
         completed_ago("a", 3600), "schedule", "a"},
        {"backoff 0",
         R"([{"type": "incremental", "name": "a", "backoff": 0, "triggers": ["schedule"], "sequence": "s"}])",
         completed_ago("a", 600), "schedule", "a"},
        {"an incomplete prerequisite runs first",
         R"([{"type": "incremental", "name": "b", "triggers": ["t"], "requires": ["a"], "sequence": "s"},
             {"type": "incremental", "name": "a", "triggers": ["other"], "sequence": "s"}])",
         nothing, "t", "a"},
        {"a prerequisite missing from the configuration skips the strategy",
         R"([{"type": "incremental", "name": "b", "triggers": ["t"], "requires": ["a"], "sequence": "s"}])",
         nothing, "t", ""},
        {"a cursor strategy waits for a cursor",
         R"([{"type": "incremental", "name": "d", "triggers": ["t"], "sequence": "uses_cursor"}])",
         nothing, "t", ""},
        {"with a stored cursor it runs",
         R"([{"type": "incremental", "name": "d", "triggers": ["t"], "sequence": "uses_cursor"}])",
         [](pc::ChannelState& s) {
             // One stored position is enough: selection checks that the cursor exists, not what it
             // holds.
             s.update_provider_state({{"pos", Value("7")}});
         },
         "t", "d"},
        {"a strategy without cursor templates does not wait",
         R"([{"type": "incremental", "name": "d", "triggers": ["t"], "sequence": "uses_cursor"},
             {"type": "incremental", "name": "e", "triggers": ["t"], "sequence": "s"}])",
         nothing, "t", "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto config = capability(
            R"("sync": {"cursor": {"position": "pos", "source": "pos"},
                        "sequences": {"s": [{"action": "api", "endpoint": "list"}],
                                      "uses_cursor": [{"action": "api", "endpoint": "delta"}]},
                        "strategies": )" +
            c.strategies + "}");
        pc::ChannelState state;
        state.sync.emplace();
        c.prepare(state);
        // The predicate takes every strategy, so the result depends only on the configuration, the
        // state and the trigger.
        const pc::StrategyConfig* chosen = select_strategy(state, c.trigger, config, kExecutorNow,
                                                           [](const auto&) { return true; });
        // No strategy is compared as the empty string, which none of the cases uses as a name.
        EXPECT_EQ(chosen != nullptr ? chosen->name : "", c.expected);
    }
}

TEST(SelectStrategy, PendingBackfillAfterLooksOnlyAtLaterBackfills) {
    const auto config = capability(
        R"("sync": {"sequences": {"s": [{"action": "api", "endpoint": "list"}]},
                    "strategies": [
          {"type": "incremental", "name": "recent", "priority": 1, "triggers": ["t"], "sequence": "s",
           "backfill": {"windowDays": 7}},
          {"type": "incremental", "name": "older", "priority": 2, "triggers": ["t"], "sequence": "s",
           "backfill": {"windowDays": 30}},
          {"type": "incremental", "name": "plain", "priority": 3, "triggers": ["t"], "sequence": "s"}]})");
    pc::ChannelState state;
    state.sync.emplace();
    // "older" has priority 2, which is greater than 1, and it is not completed, so it is still
    // due.
    EXPECT_TRUE(has_pending_backfill_after(state, "t", config, kExecutorNow, "recent"));
    // Only "plain" comes after priority 2, and the predicate refuses it because it has no
    // backfill.
    EXPECT_FALSE(has_pending_backfill_after(state, "t", config, kExecutorNow, "older"));
    // A strategy without a backfill answers false before any selection takes place.
    EXPECT_FALSE(has_pending_backfill_after(state, "t", config, kExecutorNow, "plain"));
    // Once "older" is completed, selection passes over it as it does over every completed
    // backfill, and nothing is left after "recent".
    state.start_strategy("older", "x");
    state.complete_strategy("older", true, "2023-01-01T00:00:00+00:00", std::nullopt);
    EXPECT_FALSE(has_pending_backfill_after(state, "t", config, kExecutorNow, "recent"));
}

// ---- single steps ----

class StepTest : public ::testing::Test {
  protected:
    // The strategy names a sequence that does not exist. That does not matter here, since these
    // tests hand their steps straight to run_step and never look the sequence up.
    StepTest()
        : config(capability(
              R"("sync": {"sequences": {}, "strategies": [{"type": "incremental", "name": "s", "sequence": "x"}]})")),
          run(kChannel, state, config, config.sync->strategies.front(), kExecutorNow) {
        run.client = &client;
    }

    // Returned by value, because the configuration it is read from ends with this function.
    static pc::SequenceStep step(const std::string& json_text) {
        // A one-step sequence read the configuration's way.
        auto sync = pc::read_sync_config(R"({"sequences": {"x": [)" + json_text + "]}}");
        EXPECT_TRUE(sync.has_value());
        return sync->sequences.at("x").front();
    }

    // The order of these members matters: `run` is built from `state` and `config`, and members
    // are initialised in the order of their declaration, so it has to come after both.
    pc::ChannelState state;
    pc::CapabilityConfig config;
    FakeClient client;
    StrategyRun run;
};

TEST_F(StepTest, SaveAndDeleteTakeOnlyUsableIdentifiers) {
    // `run_type` stands for the entity type an earlier transform would have left on the run.
    // Without it the steps fall back to the configuration's "message".
    struct Case {
        const char* label;
        std::string step;
        std::string input;
        std::optional<std::string> run_type;  // set by an earlier transform
        std::vector<std::string> saved;       // type:id
        std::vector<std::string> deleted;     // type:id
    };
    const std::string save = R"({"action": "save", "input": ["v"]})";
    const std::string remove = R"({"action": "delete", "input": ["v"]})";
    // A save needs an object, so a bare string saves nothing, whereas a delete needs only an
    // identifier and takes the string itself. external_id helps only when id is absent: with the
    // numeric id 42 present, the item is skipped although its external_id is usable. The mixed
    // delete keeps a, b and c and passes over 7 and the empty object. For the type, the step's own
    // entity comes first, then the run's, then the configuration's.
    const std::vector<Case> cases = {
        {"save of an object", save, R"({"id": "a"})", std::nullopt, {"message:a"}, {}},
        {"save of a string", save, R"("a")", std::nullopt, {}, {}},
        {"save falls back to external_id",
         save,
         R"([{"external_id": "b"}, {"id": "c"}])",
         std::nullopt,
         {"message:b", "message:c"},
         {}},
        {"a numeric id is skipped even with a string external_id",
         save,
         R"([{"id": 42, "external_id": "x"}])",
         std::nullopt,
         {},
         {}},
        {"save takes the run's entity type", save, R"({"id": "a"})", "label", {"label:a"}, {}},
        {"delete of a string", remove, R"("gone")", std::nullopt, {}, {"message:gone"}},
        {"delete of an empty string", remove, R"("")", std::nullopt, {}, {}},
        {"delete of mixed elements",
         remove,
         R"(["a", {"id": "b"}, {"external_id": "c"}, 7, {}])",
         std::nullopt,
         {},
         {"message:a", "message:b", "message:c"}},
        {"delete's own entity type wins over the run's",
         R"({"action": "delete", "entity": "event", "input": ["v"]})",
         R"("e1")",
         "label",
         {},
         {"event:e1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases share one run and the steps add to its lists, so what the previous case left
        // must go first.
        run.saved.clear();
        run.deleted.clear();
        run.entity_type = c.run_type;
        run.variables["v"] = parse_value(c.input);
        // Unusable items never make the step fail; the cases that keep nothing succeed as well.
        ASSERT_TRUE(run_step(run, step(c.step)).has_value());
        std::vector<std::string> saved;
        for (const auto& e : run.saved) {
            saved.push_back(e.entity_type + ":" + e.external_id);
            EXPECT_EQ(e.channel_id, "ch-1");
        }
        std::vector<std::string> deleted;
        for (const auto& e : run.deleted) {
            deleted.push_back(e.entity_type + ":" + e.external_id);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(deleted, c.deleted);
    }
}

TEST_F(StepTest, TransformExtractsAppliesAndMaps) {
    // With iterate the path is read from each of the three elements. The second has no headers and
    // adds nothing, and flatten joins ["a", "b"] and ["c"] into one array.
    run.variables["v"] = parse_value(
        R"([{"payload": {"headers": ["a", "b"]}}, {"payload": {}}, {"payload": {"headers": ["c"]}}])");
    ASSERT_TRUE(run_step(run, step(R"({"action": "transform", "source": "payload.headers",
        "iterate": true, "flatten": true, "input": ["v"], "output": ["out"]})"))
                    .has_value());
    EXPECT_EQ(run.variables["out"], parse_value(R"(["a", "b", "c"])"));

    run.variables["o"] = parse_value(R"({"deep": {"x": 1}})");
    // Without iterate the path is read from the value as a whole, and the result is the bare 1
    // rather than an array around it.
    ASSERT_TRUE(run_step(run, step(R"({"action": "transform", "source": "deep.x", "input": ["o"],
        "output": ["out"]})"))
                    .has_value());
    EXPECT_EQ(run.variables["out"], Value(1));

    // A path that leads nowhere is not an error. It writes an empty array, which replaces the 1
    // from the step before.
    ASSERT_TRUE(run_step(run, step(R"({"action": "transform", "source": "missing",
        "input": ["o"], "output": ["out"]})"))
                    .has_value());
    EXPECT_EQ(run.variables["out"], parse_value("[]"));
}

TEST_F(StepTest, ItemsATransformationCannotConvertAreCountedNotFatal) {
    // This test needs mappings, which the shared configuration does not have. The unknown
    // transform is harmless when the configuration is read and shows only when an item has a value
    // for "n".
    auto strict = pc::CapabilityConfig::deserialize(R"({
        "sync": {"sequences": {}, "strategies": [{"name": "s", "type": "initial"}]},
        "transformations": {"strict": {"entityType": "event", "keyField": "key", "mappings": [
            {"target": "id", "source": "key"},
            {"target": "n", "source": "n", "transforms": ["no_such_transform"]}]}}})");
    ASSERT_TRUE(strict.has_value()) << strict.error().display();
    pc::ChannelState own;
    // The run is built on `own` and on `strict`, so both are declared before it and outlive it.
    StrategyRun mapped(kChannel, own, *strict, strict->sync->strategies.front(), kExecutorNow);
    // Only b carries "n", so only b reaches the transform that does not exist. The other three
    // lack the source value and convert with their id alone.
    mapped.variables["v"] = parse_value(R"([{"key": "a"}, {"key": "b", "n": 1}, {"key": "c"},
                                      {"key": "d"}])");
    ASSERT_TRUE(run_step(mapped, step(R"({"action": "transform", "transformation": "strict",
        "input": ["v"], "output": ["out"]})"))
                    .has_value());
    EXPECT_EQ(mapped.variables["out"], parse_value(R"([{"id": "a"}, {"id": "c"}, {"id": "d"}])"));
    // The transform leaves its entity type on the run, where a later save or delete picks it up.
    EXPECT_EQ(mapped.entity_type, "event");
    // The drop is recorded with a sample and a cause: "b" comes from the declared key field,
    // "strict" is the transformation's name, and the error text is the first one met.
    EXPECT_EQ(mapped.dropped_count, 1u);
    EXPECT_EQ(mapped.dropped_samples, (std::vector<std::string>{"b"}));
    EXPECT_EQ(mapped.dropped_transformations, (std::vector<std::string>{"strict"}));
    EXPECT_EQ(mapped.first_transform_error, "Unknown transform: no_such_transform");
}

TEST_F(StepTest, FailuresAreTheirTexts) {
    // An object on purpose: it satisfies the steps that just need an input, and makes the
    // iterating api step fail for not having an array.
    run.variables["o"] = parse_value(R"({"a": 1})");
    struct Case {
        std::string step;
        std::string error;
    };
    // None of these steps gets as far as a request. The client has no answers registered, so
    // reaching it would give the provider's error text instead of the expected one.
    const std::vector<Case> cases = {
        {R"({"action": "frob"})", "unknown action: frob"},
        {R"({"action": "save"})", "step has no input"},
        {R"({"action": "save", "input": ["nope"]})", "missing input variable: nope"},
        {R"({"action": "api", "endpoint": "get", "iterate": true, "input": ["o"]})",
         "input 'o' is not an array"},
        {R"({"action": "api"})", "api step has no endpoint"},
        {R"({"action": "api", "endpoint": "nowhere"})", "endpoint not configured: nowhere"},
        {R"({"action": "transform", "input": ["o"], "transformation": "nope"})",
         "transformation not configured: nope"},
        {R"({"action": "transform", "input": ["o"]})", "transform step has no transformation"},
        {R"({"action": "transform", "input": ["o"], "transform": "no_such_transform"})",
         "Unknown transform: no_such_transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto result = run_step(run, step(c.step));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

// A lookup over a fixed set of keys. It answers with those of the asked keys that it holds, and
// `asked` keeps only the latest question.
class KeysLookup final : public SettledLookup {
  public:
    explicit KeysLookup(std::set<std::string> keys) : keys_(std::move(keys)) {}
    std::set<std::string> stored_keys(const std::vector<std::string>& keys) override {
        asked = keys;
        std::set<std::string> out;
        for (const auto& k : keys) {
            if (keys_.contains(k)) {
                out.insert(k);
            }
        }
        return out;
    }
    std::vector<std::string> asked;

  private:
    std::set<std::string> keys_;
};

TEST_F(StepTest, FilterSettledDropsStoredItemsOnly) {
    const auto filter = step(R"({"action": "filter_settled", "input": ["v"], "output": ["out"]})");
    // Three elements can be identified: a and c by their id, and "b" as a bare string. The empty
    // id and the object without an id cannot be, so they are never asked about and always stay.
    const Value items = parse_value(R"([{"id": "a"}, "b", {"id": ""}, {"x": 1}, {"id": "c"}])");

    run.variables["v"] = items;
    ASSERT_TRUE(run_step(run, filter).has_value());  // no lookup: unchanged
    EXPECT_EQ(run.variables["out"], items);

    // The lookup is asked but knows nothing, so all five elements pass. The recorded question
    // shows the form of the keys, channel id and item id, in the order of the input.
    KeysLookup none({});
    run.settled = &none;
    ASSERT_TRUE(run_step(run, filter).has_value());
    EXPECT_EQ(run.variables["out"], items);
    EXPECT_EQ(run.settled_skipped, 0u);
    EXPECT_EQ(none.asked, (std::vector<std::string>{"ch-1:a", "ch-1:b", "ch-1:c"}));

    // Two of the three keys are stored, so a and b go and the counter rises from 0 to 2. c stays
    // as not stored, the other two as not identifiable.
    KeysLookup some({"ch-1:a", "ch-1:b"});
    run.settled = &some;
    ASSERT_TRUE(run_step(run, filter).has_value());
    EXPECT_EQ(run.variables["out"], parse_value(R"([{"id": ""}, {"x": 1}, {"id": "c"}])"));
    EXPECT_EQ(run.settled_skipped, 2u);
}

// ---- whole runs ----

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override { state.sync.emplace(); }

    // Each call is one run on the same state, so two calls in a row behave like two consecutive
    // syncs. No settled lookup is passed. The strategy is named directly, without selection, so
    // its triggers and prerequisites play no part.
    StrategyOutcome run(const std::string& name) {
        return execute_strategy(kChannel, state, config, named(config, name), client, kExecutorNow);
    }
    // A token that is absent and one that is not a string both read as none, which matches how
    // execute_strategy looks at it.
    std::optional<std::string> token(const std::string& name) const {
        const Value* v = state.strategy_state_value(name, "pageToken");
        return v != nullptr && v->if_string() != nullptr ? std::optional(*v->if_string())
                                                         : std::nullopt;
    }

    // In "paged" the iterating get consumes the transform and the save, which run once per detail.
    // The delete after them reads the listed ids, not the details, so its result shows whether the
    // sequence went on after the pipeline. "delta" is the one sequence that reads the cursor, and
    // "broken" names a sequence that is not there. With "max" the cursor follows the greatest
    // `pos` seen.
    pc::CapabilityConfig config = capability(R"("sync": {
      "cursor": {"position": "pos", "source": "pos", "aggregate": "max"},
      "sequences": {
        "paged": [
          {"action": "api", "endpoint": "labels", "output": ["l"], "firstPageOnly": true},
          {"action": "api", "endpoint": "list", "output": ["ids"]},
          {"action": "api", "endpoint": "get", "iterate": true, "input": ["ids"],
           "params": {"id": "{{item.id}}"}, "output": ["d"]},
          {"action": "transform", "transformation": "item", "input": ["d"], "output": ["r"]},
          {"action": "save", "input": ["r"]},
          {"action": "delete", "input": ["ids"]}],
        "delta": [{"action": "api", "endpoint": "delta", "output": ["r"]},
                  {"action": "save", "input": ["r"]}]},
      "strategies": [
        {"name": "full", "type": "initial", "triggers": ["t"], "sequence": "paged"},
        {"type": "incremental", "name": "inc", "triggers": ["t"], "requires": ["full"], "sequence": "delta"},
        {"type": "incremental", "name": "broken", "triggers": ["t"], "sequence": "missing"}]})");
    pc::ChannelState state;
    FakeClient client;
};

TEST_F(RunTest, AMissingSequenceFailsTheStrategy) {
    const StrategyOutcome outcome = run("broken");
    EXPECT_EQ(outcome.errors,
              (std::vector<std::string>{"strategy 'broken' has no resolvable sequence"}));
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(state.strategy_state("broken"), nullptr);
    EXPECT_EQ(state.strategy_state("broken")->status, pc::StrategyStatus::Failed);
    // A failed strategy must not stay behind as the one currently running.
    EXPECT_FALSE(state.sync->current.has_value());
}

TEST_F(RunTest, PagesResumeFromTheTokenAndSkipFirstPageSteps) {
    client.page("/labels", std::nullopt, page_of(R"({"labels": []})"));
    client.page("/items", std::nullopt, page_of(R"({"items": [{"id": "a"}], "next": "p2"})"));
    client.page("/items", "p2", page_of(R"({"items": [{"id": "b"}]})"));
    client.detail("/items/{id}", "a", parse_value(R"({"id": "a", "pos": "5"})"));
    client.detail("/items/{id}", "b", parse_value(R"({"id": "b", "pos": "9"})"));

    // Without a token the labels are fetched, then page one with a. Its `next` is stored as p2, so
    // more remains and the strategy stays in progress. The cursor already moves to "5", because it
    // is stored after every run without errors and not only after the last page.
    const StrategyOutcome first = run("full");
    EXPECT_TRUE(first.errors.empty());
    EXPECT_TRUE(first.has_more);
    EXPECT_FALSE(first.resumed);
    EXPECT_TRUE(state.is_strategy_in_progress("full"));
    EXPECT_EQ(token("full"), "p2");
    EXPECT_EQ(state.cursor("pos"), "5");

    // Starts from p2, so the labels step is passed over and its count stays at 1. The page holds b
    // and names no further token, which completes the strategy and moves the cursor to "9".
    const StrategyOutcome second = run("full");
    EXPECT_TRUE(second.errors.empty());
    EXPECT_FALSE(second.has_more);
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(client.calls("/labels"), 1u);
    ASSERT_EQ(second.saved.size(), 1u);
    EXPECT_EQ(second.saved[0].external_id, "b");
    EXPECT_EQ(second.deleted.size(), 1u);  // the step after the consumed ones ran
    EXPECT_TRUE(state.is_strategy_completed("full"));
    // Completion clears the strategy's own state, and the page token with it, so a later run would
    // not resume from p2.
    EXPECT_EQ(state.strategy_state("full")->state, std::nullopt);
    EXPECT_EQ(state.cursor("pos"), "9");
}

// One listing of a, b and c, in which only the answer for b changes. The listing has no next page,
// so each run ends its strategy at once as completed or failed.
TEST_F(RunTest, DetailFailuresFollowThePipelineRules) {
    client.page("/labels", std::nullopt, page_of(R"({"labels": []})"));
    client.page("/items", std::nullopt,
                page_of(R"({"items": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})"));
    client.detail("/items/{id}", "a", parse_value(R"({"id": "a"})"));
    client.detail("/items/{id}", "c", parse_value(R"({"id": "c"})"));
    struct Case {
        const char* label;
        std::optional<pc::ProviderError> b;
        std::vector<std::string> saved;
        std::uint64_t fetched;
        std::vector<std::string> errors;
        pc::StrategyStatus status;
    };
    // Results are handled in the order of the listing even though details are fetched side by
    // side. An error that stops the pipeline at b therefore leaves exactly a, although c has an
    // answer ready. A 404 and a 500 both let c through, but only the 500 leaves an error and so
    // fails the strategy.
    const std::vector<Case> cases = {
        {"404 is skipped silently",
         failure(pc::ProviderErrorKind::RequestFailed, 404),
         {"a", "c"},
         2,
         {},
         pc::StrategyStatus::Completed},
        {"another status is reported and the rest continue",
         failure(pc::ProviderErrorKind::RequestFailed, 500),
         {"a", "c"},
         2,
         {"request failed (500): refused"},
         pc::StrategyStatus::Failed},
        {"rate limiting stops the pipeline",
         failure(pc::ProviderErrorKind::RateLimited),
         {"a"},
         1,
         {"rate limited"},
         pc::StrategyStatus::Failed},
        {"a refused token stops the pipeline",
         failure(pc::ProviderErrorKind::TokenExpired),
         {"a"},
         1,
         {"OAuth token expired"},
         pc::StrategyStatus::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new state for every case, since the completion or failure of the previous one would
        // otherwise carry over.
        state = {};
        state.sync.emplace();
        client.detail("/items/{id}", "b", std::unexpected(*c.b));
        const StrategyOutcome outcome = run("full");
        std::vector<std::string> saved;
        for (const auto& e : outcome.saved) {
            saved.push_back(e.external_id);
        }
        EXPECT_EQ(saved, c.saved);
        // Two when the pipeline goes past b, one when it stops there; b itself is never counted.
        EXPECT_EQ(outcome.details_fetched, c.fetched);
        EXPECT_EQ(outcome.errors, c.errors);
        EXPECT_EQ(outcome.deleted.size(), 3u);  // the steps after the pipeline still ran
        EXPECT_EQ(state.strategy_state("full")->status, c.status);
    }
}

TEST_F(RunTest, AFailedPageIsFetchedAgainAndTheCursorStays) {
    // The position from before both runs. The first run raises it to "5", so the later check tells
    // a kept cursor from one that was reset.
    state.update_provider_state({{"pos", Value("3")}});
    client.page("/labels", std::nullopt, page_of(R"({"labels": []})"));
    client.page("/items", std::nullopt, page_of(R"({"items": [{"id": "a"}], "next": "p2"})"));
    client.page("/items", "p2", page_of(R"({"items": [{"id": "b"}, {"id": "c"}], "next": "p3"})"));
    client.detail("/items/{id}", "a", parse_value(R"({"id": "a", "pos": "5"})"));
    client.detail("/items/{id}", "b", parse_value(R"({"id": "b", "pos": "8"})"));
    // b on the same page succeeds with position 8 before c is refused, so the run holds a higher
    // candidate that it must not store.
    client.detail("/items/{id}", "c", std::unexpected(failure(pc::ProviderErrorKind::RateLimited)));
    ASSERT_TRUE(run("full").errors.empty());
    EXPECT_EQ(state.cursor("pos"), "5");

    // The second page moved the token on to p3, but one of its items did not arrive.
    const StrategyOutcome failed = run("full");
    EXPECT_EQ(failed.errors, (std::vector<std::string>{"rate limited"}));
    // Still true, because the run did not begin on the first page and had a token to give back.
    // The strategy therefore stays in progress and does not end as failed.
    EXPECT_TRUE(failed.has_more);
    // The next run asks for p2 again and gets b a second time together with c.
    EXPECT_EQ(token("full"), "p2");
    EXPECT_EQ(state.cursor("pos"), "5");  // "8" would pass over c
    EXPECT_TRUE(state.is_strategy_in_progress("full"));
}

TEST_F(RunTest, ARefusedCursorStartsOverOnlyWhenTheEndpointUsesIt) {
    struct Case {
        const char* label;
        pc::ProviderError error;
        bool invalidated;
    };
    // A 410 and a 404 refuse the cursor by status alone, while a 400 does so only when its body
    // names the expired sync token.
    const std::vector<Case> cases = {
        {"410", failure(pc::ProviderErrorKind::RequestFailed, 410), true},
        {"404", failure(pc::ProviderErrorKind::RequestFailed, 404), true},
        {"400 expired sync token",
         failure(pc::ProviderErrorKind::RequestFailed, 400, R"({"error":"EXPIRED_SYNC_TOKEN"})"),
         true},
        {"400 otherwise", failure(pc::ProviderErrorKind::RequestFailed, 400, "bad"), false},
        {"500", failure(pc::ProviderErrorKind::RequestFailed, 500), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        state = {};
        state.sync.emplace();
        // "full" is completed beforehand so that the test can see whether the recovery forgets it.
        state.start_strategy("full", "x");
        state.complete_strategy("full", true, "2023-01-01T00:00:00+00:00", std::nullopt);
        state.update_provider_state({{"pos", Value("41")}});
        client.page("/delta", std::nullopt, std::unexpected(c.error));
        const StrategyOutcome outcome = run("inc");
        EXPECT_EQ(outcome.cursor_invalidated, c.invalidated);
        EXPECT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(state.cursor("pos").has_value(), !c.invalidated);
        // Recovery removes the record of the initial strategy. As it no longer counts as
        // completed, selection can choose it again and rebuild the data from the start.
        EXPECT_EQ(state.strategy_state("full") == nullptr, c.invalidated);
        EXPECT_EQ(state.last_cursor_recovery_at.has_value(), c.invalidated);
        // Refused cursor or plain error, the run itself has failed: one error is recorded and no
        // page remains to be fetched.
        EXPECT_EQ(state.strategy_state("inc")->status, pc::StrategyStatus::Failed);
    }

    // The same refusal from an endpoint without a cursor placeholder changes nothing.
    state = {};
    state.sync.emplace();
    state.update_provider_state({{"pos", Value("41")}});
    // The same 410, this time from the first step of "paged", none of whose endpoints reads the
    // cursor. It is an ordinary error that ends the sequence, and the stored position "41"
    // survives.
    client.page("/labels", std::nullopt,
                std::unexpected(failure(pc::ProviderErrorKind::RequestFailed, 410)));
    const StrategyOutcome outcome = run("full");
    EXPECT_FALSE(outcome.cursor_invalidated);
    EXPECT_EQ(state.cursor("pos"), "41");
}

TEST_F(RunTest, ARepeatedPageTokenEndsTheListing) {
    client.page("/labels", std::nullopt, page_of(R"({"labels": []})"));
    // Empty pages keep the details out of this test, so only the tokens matter.
    client.page("/items", std::nullopt, page_of(R"({"items": [], "next": "p2"})"));
    client.page("/items", "p2", page_of(R"({"items": [], "next": "p2"})"));
    ASSERT_TRUE(run("full").has_more);
    // The run asks for p2 and is told that p2 comes next. Following it would list the same page
    // forever, so the step fails and has_more is false. With no page to go on to, the strategy
    // ends as failed instead of staying in progress.
    const StrategyOutcome outcome = run("full");
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"provider repeated its page token"}));
    EXPECT_FALSE(outcome.has_more);
    EXPECT_EQ(state.strategy_state("full")->status, pc::StrategyStatus::Failed);
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
