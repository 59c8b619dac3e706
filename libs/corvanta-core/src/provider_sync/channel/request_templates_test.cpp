// Request templates over a strategy run: endpoints resolved from the run's channel, cursor and
// window; hostile channel, cursor and item values never re-aim a request; the pinned cursor, the
// cursor candidate and the backfill walk across passes.

#include "provider_sync/channel/request_templates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/logging_testutil.hpp"
#include "base/rfc3339.hpp"
#include "provider_config/request.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

namespace pc = provider_config;
namespace log = corvanta_base::log;

// 2024-05-01T12:00:00Z
constexpr corvanta_base::rfc3339::UnixTime kTemplatesNow{1714564800, 0};

// Each strategy isolates one behaviour: "walk" can end on empty windows, "capped" on its window
// limit, "floored" on its day floor, and "epoch" renames the bound variables and sends seconds.
// The "changes" endpoint mixes a cursor, a number, an unset channel field, a repeated placeholder
// and one that the run does not fill.
constexpr const char* kConfig = R"({
  "api": {
    "baseUrl": "https://api.example.com/v1",
    "endpoints": {
      "events": {"path": "/calendars/{{channel.external_id}}/events?updatedMin={{now_minus_30d}}"},
      "changes": {"path": "/c/{{channel.external_id}}/changes",
                  "params": {"syncToken": "{{cursor.syncToken}}", "limit": 50,
                             "tint": "{{channel.color}}",
                             "pair": "{{channel.id}}-{{channel.id}}",
                             "auth": "{{access_token}}"}},
      "by_cursor_path": {"path": "/history/{{cursor.syncToken}}"},
      "window": {"path": "/w", "params": {"timeMin": "{{backfill_min}}", "timeMax": "{{backfill_max}}"}},
      "detail": {"path": "/messages/{id}"}
    }
  },
  "sync": {
    "cursor": {"position": "syncToken", "source": "history_id", "aggregate": "max"},
    "sequences": {},
    "strategies": [
      {"name": "delta", "type": "delta", "triggers": ["schedule"]},
      {"name": "walk", "type": "backfill", "triggers": ["schedule"],
       "backfill": {"windowDays": 30, "forwardDays": 0}},
      {"name": "capped", "type": "backfill", "triggers": ["schedule"],
       "backfill": {"windowDays": 30, "forwardDays": 0, "maxWindows": 0}},
      {"name": "floored", "type": "backfill", "triggers": ["schedule"],
       "backfill": {"windowDays": 200, "forwardDays": 0, "floorDays": 365}},
      {"name": "epoch", "type": "backfill", "triggers": ["schedule"],
       "backfill": {"windowDays": 1, "forwardDays": 0, "format": "epoch",
                    "minVar": "from", "maxVar": "to"}}
    ]
  }
})";

// The streamed message is evaluated only when the expectation fails, so error() is not touched on
// success. A failed parse then yields an empty configuration, and tests that go on to read its
// sync block cannot work.
pc::CapabilityConfig config() {
    auto c = pc::CapabilityConfig::deserialize(kConfig);
    EXPECT_TRUE(c.has_value()) << c.error().display();
    return c.value_or(pc::CapabilityConfig{});
}

// Returns a reference into `c`, which must stay alive and keep its strategies in place while a run
// uses it. An unknown name fails the test but still returns the first strategy, since a reference
// has to name something.
const pc::StrategyConfig& strategy(const pc::CapabilityConfig& c, std::string_view name) {
    for (const auto& s : c.sync->strategies) {
        if (s.name == name) {
            return s;
        }
    }
    ADD_FAILURE() << name;
    return c.sync->strategies.front();
}

// Passing std::nullopt builds the step without an endpoint that the error cases need.
pc::SequenceStep api_step(std::optional<std::string> endpoint) {
    pc::SequenceStep step;
    step.action = "api";
    step.endpoint = std::move(endpoint);
    return step;
}

// Owns everything a run looks at. Runs see later changes to these members, which several tests
// rely on, so the fixture must outlive each run made from it.
struct Fixture {
    pc::CapabilityConfig capability = config();
    // The channel's id "Ch-1" and external id "primary" differ, so a template that picked the
    // wrong one would show in the rendered path.
    ChannelContext channel{"Ch-1", "Inbox", "email", "primary", std::nullopt};
    pc::ChannelState state;

    // Each call starts a new run over the same state. Calling it again is how the tests move to a
    // later pass, with only the stored state carried over.
    StrategyRun run(std::string_view name) {
        return StrategyRun(channel, state, capability, strategy(capability, name), kTemplatesNow);
    }
};

// The whole address of a resolved endpoint, as the client would send it.
std::expected<std::string, std::string> address(const StrategyRun& run, const char* endpoint) {
    // Resolving and address building can each refuse a value, and the helper reports either
    // refusal the same way, so a test need not know which stage stopped it.
    auto resolved = resolve_endpoint(run, api_step(endpoint));
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    auto url = pc::request_url(*run.config.api, *resolved, resolved->path, std::nullopt);
    if (!url) {
        return std::unexpected(url.error().display());
    }
    return *url;
}

TEST(ResolveEndpoint, RendersPathAndStringParameters) {
    Fixture f;
    f.state.update_provider_state({{"syncToken", json::Value("tok 1")}});
    auto run = f.run("delta");

    auto events = resolve_endpoint(run, api_step("events"));
    ASSERT_TRUE(events.has_value()) << events.error();
    // Thirty days before noon on 1 May is noon on 1 April, as April has 30 days.
    EXPECT_EQ(events->path, "/calendars/primary/events?updatedMin=2024-04-01T12:00:00Z");

    auto changes = resolve_endpoint(run, api_step("changes"));
    ASSERT_TRUE(changes.has_value()) << changes.error();
    EXPECT_EQ(changes->path, "/c/primary/changes");
    // The space is still there: parameters are rendered as plain text, and encoding them here as
    // well would encode them twice once the address is built.
    EXPECT_EQ(changes->params.at("syncToken"), json::Value("tok 1"));
    EXPECT_EQ(changes->params.at("limit"), json::Value(50));  // not a string: unchanged
    EXPECT_EQ(changes->params.at("tint"), json::Value("{{channel.color}}"));  // no colour
    EXPECT_EQ(changes->params.at("pair"), json::Value("Ch-1-Ch-1"));
    EXPECT_EQ(changes->params.at("auth"), json::Value("{{access_token}}"));  // the client's

    // The run already exists when the colour is set. The next call still sees it because the
    // template context is gathered anew for each rendering.
    f.channel.color = "#00FF00";
    auto coloured = resolve_endpoint(run, api_step("changes"));
    ASSERT_TRUE(coloured.has_value());
    EXPECT_EQ(coloured->params.at("tint"), json::Value("#00FF00"));
}

TEST(ResolveEndpoint, Errors) {
    struct Case {
        std::optional<std::string> endpoint;
        bool with_cursor;
        const char* error;
    };
    // The first two cases have a cursor, so their errors can come only from the endpoint lookup.
    // The last two lack it and show that a parameter and a path fail with the same text.
    const std::vector<Case> cases = {
        {std::nullopt, true, "api step has no endpoint"},
        {"nowhere", true, "endpoint not configured: nowhere"},
        {"changes", false, "missing cursor value: syncToken"},
        {"by_cursor_path", false, "missing cursor value: syncToken"},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.with_cursor) {
            f.state.update_provider_state({{"syncToken", json::Value("t")}});
        }
        auto run = f.run("delta");
        auto resolved = resolve_endpoint(run, api_step(c.endpoint));
        ASSERT_FALSE(resolved.has_value()) << c.error;
        EXPECT_EQ(resolved.error(), c.error);
    }
    // A capability without an API block.
    Fixture f;
    // Without the API block even "events", which kConfig defines, counts as not configured; the
    // lookup gives null and does not fail in some other way.
    f.capability.api.reset();
    auto run = f.run("delta");
    EXPECT_EQ(resolve_endpoint(run, api_step("events")).error(), "endpoint not configured: events");
}

// Channel, cursor and item values are outside input: whatever they hold, the request either
// stays on the configured host and path prefix or is refused.
TEST(ResolveEndpoint, HostileValuesNeverLeaveTheHost) {
    struct Case {
        const char* value;
        const char* url;  // nullptr: refused
    };
    // The refused values each contain a "." or ".." segment or, as with the leading "//", an empty
    // one. The others stay inside the path: "?" and "#" are encoded, and "%2e%2e" has its percent
    // signs encoded again, so decoding it once does not produce "..". A plain slash, as in
    // "people/c1", is kept.
    const std::vector<Case> channel_cases = {
        {"../admin", nullptr},
        {"a/../../b", nullptr},
        {"//evil.example/x", nullptr},
        {".", nullptr},
        {"x?admin=1#frag", "https://api.example.com/v1/c/x%3Fadmin=1%23frag/changes?"},
        {"%2e%2e", "https://api.example.com/v1/c/%252e%252e/changes?"},
        {"a b\r\nHost: evil", "https://api.example.com/v1/c/a%20b%0D%0AHost:%20evil/changes?"},
        {"@evil.example", "https://api.example.com/v1/c/@evil.example/changes?"},
        {"people/c1", "https://api.example.com/v1/c/people/c1/changes?"},
    };
    for (const auto& c : channel_cases) {
        Fixture f;
        f.channel.external_id = c.value;
        // The "changes" endpoint needs a cursor. Without one every case would be refused for the
        // missing value, and the nullptr cases would pass for the wrong reason.
        f.state.update_provider_state({{"syncToken", json::Value("s")}});
        auto run = f.run("delta");
        auto url = address(run, "changes");
        if (c.url == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.value << " gave " << url.value_or("");
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.value << ": " << url.error();
        // Only the part up to "?" is compared, because the endpoint's own parameters follow it.
        EXPECT_TRUE(url->starts_with(c.url)) << c.value << " gave " << *url;
    }

    // A cursor in the path is encoded like any other value; in the query it is encoded whole.
    const std::vector<Case> cursor_cases = {
        {"../../other", nullptr},
        {"abc?x=1", "https://api.example.com/v1/history/abc%3Fx=1"},
    };
    for (const auto& c : cursor_cases) {
        Fixture f;
        f.state.update_provider_state({{"syncToken", json::Value(c.value)}});
        auto run = f.run("delta");
        auto url = address(run, "by_cursor_path");
        if (c.url == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.value;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.value << ": " << url.error();
        // This endpoint has no parameters, so the whole address can be compared. The "?" becomes
        // %3F and cannot start a query, while "=" is left alone in a path.
        EXPECT_EQ(*url, c.url);
    }
    Fixture f;
    // Unencoded, "&" would start another parameter and "#" would cut the query short. Here "=" is
    // encoded too, unlike in the path case above.
    f.state.update_provider_state({{"syncToken", json::Value("a&b=c#d")}});
    auto run = f.run("delta");
    auto url = address(run, "changes");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_NE(url->find("syncToken=a%26b%3Dc%23d"), std::string::npos) << *url;
}

TEST(RenderItemParams, FillsItemMembersForPathParameters) {
    pc::SequenceStep step = api_step("detail");
    // One parameter for each outcome: a plain member, a repeated one, a missing member and a
    // foreign placeholder that both stay as written, a number turned into its digits, and an
    // object turned into compact JSON.
    step.params = std::map<std::string, std::string>{
        {"id", "{{item.id}}"},        {"pair", "{{item.id}}-{{item.id}}"},
        {"missing", "{{item.nope}}"}, {"other", "{{channel.id}}"},
        {"n", "{{item.n}}"},          {"obj", "{{item.o}}"}};
    const auto item = json::parse(R"({"id":"m1","n":7,"o":{"a":[1,true,null]}})").value();
    const auto params = render_item_params(step, item);
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"id", "m1"},
                                                          {"pair", "m1-m1"},
                                                          {"missing", "{{item.nope}}"},
                                                          {"other", "{{channel.id}}"},
                                                          {"n", "7"},
                                                          {"obj", R"({"a":[1,true,null]})"}}));
    // A step without `params` gives an empty map, not an error.
    EXPECT_TRUE(render_item_params(api_step("detail"), item).empty());

    // Item identifiers reach the path only through the encoding path filler.
    struct Case {
        const char* id;
        const char* path;  // nullptr: refused
    };
    const std::vector<Case> cases = {
        {"m1", "/messages/m1"},
        {"../../admin", nullptr},
        {"a?b#c", "/messages/a%3Fb%23c"},
        {"", nullptr},
    };
    // The step still carries all six parameters, though the path uses only {id}; the "m1" case
    // shows that the surplus ones do no harm. An empty id is refused because it would leave an
    // empty path segment.
    for (const auto& c : cases) {
        json::Object o;
        o.set("id", json::Value(c.id));
        auto filled =
            pc::fill_path_params("/messages/{id}", render_item_params(step, json::Value(o)));
        if (c.path == nullptr) {
            EXPECT_FALSE(filled.has_value()) << c.id;
        } else {
            ASSERT_TRUE(filled.has_value()) << c.id;
            EXPECT_EQ(*filled, c.path);
        }
    }
}

TEST(RequestCursor, PinnedForEveryPageOfAPass) {
    Fixture f;
    // The cursor is stored as a number but pinned and sent as text, hence "100" below.
    f.state.update_provider_state({{"syncToken", json::Value(100)}});
    {
        auto run = f.run("delta");
        snapshot_request_cursor(run);  // a fresh run pins the channel's cursor
        EXPECT_EQ(run.request_cursor, "100");
        ASSERT_NE(f.state.strategy_state_value("delta", "requestCursor"), nullptr);
    }
    // Marks the strategy as in progress, which makes the next snapshot read the pin and not the
    // channel's cursor.
    f.state.start_strategy("delta", "2024-05-01T12:00:00+00:00");
    f.state.set_strategy_state("delta", "requestCursor", json::Value("100"));
    // The channel's cursor now differs from the pin, so the checks below can tell which one was
    // used: 100 is the pin, 150 the moved cursor.
    f.state.update_provider_state({{"syncToken", json::Value(150)}});  // moved in this pass
    auto run = f.run("delta");
    snapshot_request_cursor(run);
    EXPECT_EQ(run.request_cursor, "100");
    auto changes = resolve_endpoint(run, api_step("changes"));
    ASSERT_TRUE(changes.has_value());
    EXPECT_EQ(changes->params.at("syncToken"), json::Value("100"));

    // In progress without a pinned value: the current cursor, nothing stored.
    f.state.remove_strategy_state("delta", "requestCursor");
    auto later = f.run("delta");
    snapshot_request_cursor(later);
    EXPECT_EQ(later.request_cursor, "150");
    // The fallback must not create a pin in the middle of a pass; only a fresh start stores one.
    EXPECT_EQ(f.state.strategy_state_value("delta", "requestCursor"), nullptr);

    // Without a cursor configuration there is no snapshot.
    Fixture bare;
    // The state does hold a syncToken, so the empty result comes from the missing cursor
    // configuration and not from a missing value.
    bare.capability.sync->cursor.reset();
    bare.state.update_provider_state({{"syncToken", json::Value(1)}});
    auto none = bare.run("delta");
    snapshot_request_cursor(none);
    EXPECT_FALSE(none.request_cursor.has_value());
}

TEST(CursorCandidate, MaxKeepsTheLargestLastOtherwise) {
    struct Case {
        const char* aggregate;
        std::vector<const char*> items;
        std::optional<std::string> expected;
    };
    // "99" before "100" shows that whole numbers compare by value, since as text "99" would be
    // larger. "b" and "a" are not numbers and compare as text. The -5 pair runs in both orders, so
    // keeping the first or the last item would fail one of them. With no aggregate the last value
    // wins even when smaller, and an item without the member changes nothing.
    const std::vector<Case> cases = {
        {"max", {R"({"history_id":"99"})", R"({"history_id":"100"})"}, "100"},
        {"max", {R"({"history_id":"b"})", R"({"history_id":"a"})"}, "b"},
        {"max", {R"({"history_id":"-5"})", R"({"history_id":"3"})"}, "3"},
        {"max", {R"({"history_id":"3"})", R"({"history_id":"-5"})"}, "3"},
        {"max", {R"({"history_id":100})", R"({"history_id":"99"})"}, "100"},
        {"max", {R"({"other":1})"}, std::nullopt},
        {"", {R"({"history_id":"100"})", R"({"history_id":"99"})"}, "99"},
        {"", {R"({"history_id":"7"})", R"({"x":1})"}, "7"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.capability.sync->cursor->aggregate = c.aggregate;
        auto run = f.run("delta");
        for (const char* text : c.items) {
            // All items go through the same run, because the candidate is carried in the run from
            // one item to the next.
            update_cursor_candidate(run, json::parse(text).value());
        }
        EXPECT_EQ(run.cursor_candidate, c.expected) << c.aggregate << " " << c.items.front();
    }
}

// One pass over a backfill strategy: load, account, step. Returns whether the walk completed.
bool pass(Fixture& f, std::string_view name, std::uint64_t listed, std::string* window = nullptr) {
    // A new run for every pass, so the window, its counts and the number of windows walked can
    // reach the next pass only through the fixture's state.
    auto run = f.run(name);
    load_backfill_window(run);
    // The bounds are read right after loading; the step below stores the next window in the state
    // but leaves these as they are.
    if (window != nullptr) {
        *window = "[" + std::to_string(run.backfill_min_days) + ", " +
                  std::to_string(run.backfill_max_days) + "]";
    }
    run.listed = listed;
    account_backfill_run(run);
    const bool complete = step_backfill_window(run);
    // The two signals must be opposites: an unfinished walk has to ask for another run, and a
    // finished one must not.
    EXPECT_EQ(run.has_more, !complete);
    return complete;
}

TEST(BackfillWalk, WindowsMoveBackOnePassAtATime) {
    Fixture f;
    std::vector<std::string> windows;
    for (int i = 0; i < 3; ++i) {
        std::string w;
        // Five listed items per pass keep the windows from counting as empty, so the walk goes on.
        // Each window ends where the one before it began: [-30, 0] is followed by [-60, -30].
        EXPECT_FALSE(pass(f, "walk", 5, &w));
        windows.push_back(w);
    }
    EXPECT_EQ(windows, (std::vector<std::string>{"[-30, 0]", "[-60, -30]", "[-90, -60]"}));

    // The window bounds are what the templates send.
    auto run = f.run("walk");
    load_backfill_window(run);
    auto window = resolve_endpoint(run, api_step("window"));
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_EQ(window->params.at("timeMin"), json::Value("2024-01-02T12:00:00Z"));  // now - 120 d
    EXPECT_EQ(window->params.at("timeMax"), json::Value("2024-02-01T12:00:00Z"));  // now - 90 d

    Fixture e;
    auto epoch = e.run("epoch");
    load_backfill_window(epoch);
    pc::EndpointConfig ep;
    ep.path = "/e";
    ep.params = {{"a", json::Value("{{from}}")},
                 {"b", json::Value("{{to}}")},
                 {"c", json::Value("{{backfill_min}}")}};
    // Added after the run was made and still found, because the run looks endpoints up in the
    // fixture's configuration.
    e.capability.api->endpoints["e"] = ep;
    auto rendered = resolve_endpoint(epoch, api_step("e"));
    ASSERT_TRUE(rendered.has_value());
    // The window is one day long: 1714564800 - 86400 = 1714478400 for the lower bound, and the
    // run's own time for the upper.
    EXPECT_EQ(rendered->params.at("a"), json::Value("1714478400"));
    EXPECT_EQ(rendered->params.at("b"), json::Value("1714564800"));
    EXPECT_EQ(rendered->params.at("c"), json::Value("{{backfill_min}}"));  // renamed variable
}

TEST(BackfillWalk, CompletionReasons) {
    log::CaptureLogs logs;
    struct Case {
        const char* strategy;
        std::vector<std::uint64_t> listed;  // per pass; the last pass completes
        const char* reason;
        const char* windows_walked;
    };
    // Three empty windows in a row exhaust "walk". In the second case the 4 listed on the second
    // pass restarts that count, so passes three to five are needed and five windows are walked.
    // "capped" stops after its first window although it listed 9 items.
    const std::vector<Case> cases = {
        {"walk", {0, 0, 0}, "exhausted", "3"},
        {"walk", {0, 4, 0, 0, 0}, "exhausted", "5"},
        {"capped", {9}, "cap", "1"},
        // With a floor, empty windows do not end the walk: [-200,0], [-400,-200] reaches -365.
        {"floored", {0, 0}, "floor", "2"},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Drops the previous case's records, so the lookup below can find only this case's
        // completion line.
        logs.clear();
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            const bool complete = pass(f, c.strategy, c.listed[i]);
            // Checked on every pass, so a walk that ends too early fails just like one that ends
            // too late. With three passes, only i = 2 may complete.
            EXPECT_EQ(complete, i + 1 == c.listed.size()) << c.strategy << " pass " << i;
        }
        auto done = logs.find(log::Level::Info, "calendar backfill complete");
        ASSERT_TRUE(done.has_value()) << c.strategy;
        EXPECT_EQ(done->field("reason"), c.reason) << c.strategy;
        EXPECT_EQ(done->field("windows_walked"), c.windows_walked) << c.strategy;
        EXPECT_EQ(done->field("channel"), "Ch-1");
    }
    // Depends on "floored" being the last case: the logs were cleared before it, and its first
    // pass is the only one that advanced. The window is logged as [-400d, -200d], so it is not cut
    // off at the 365-day floor.
    auto advancing = logs.find(log::Level::Debug, "calendar backfill advancing window");
    ASSERT_TRUE(advancing.has_value());
    EXPECT_EQ(advancing->field("next_window"), "[-400d, -200d]");
}

TEST(BackfillWalk, RunWithErrorsDoesNotCount) {
    Fixture f;
    auto run = f.run("walk");
    load_backfill_window(run);
    run.listed = 3;
    run.errors.push_back("boom");
    account_backfill_run(run);
    // The key is absent, not 0: a run with errors writes no counts at all, so a failed listing
    // cannot pass for an empty window.
    EXPECT_EQ(f.state.strategy_state_value("walk", "backfillWindowListed"), nullptr);
    // The same run is accounted again once its errors are gone, which shows that the errors alone
    // held the counts back.
    run.errors.clear();
    run.settled_skipped = 2;
    run.saved.push_back(SavedEntity{"event", "e1", "Ch-1", json::Value::object()});
    account_backfill_run(run);
    // Skipped items count as listed, 3 + 2 = 5, while only the one saved entity counts as an item.
    EXPECT_EQ(*f.state.strategy_state_value("walk", "backfillWindowListed"), json::Value(5));
    EXPECT_EQ(*f.state.strategy_state_value("walk", "backfillWindowItems"), json::Value(1));
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
