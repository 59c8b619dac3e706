#include "provider_config/strategy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

CapabilityConfig config(const std::string& text) {
    auto r = CapabilityConfig::deserialize(text);
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return r.value_or(CapabilityConfig{});
}

// Strategies for the choice table: an initial full sync, an incremental one that needs the
// cursor and requires the full sync, a scheduled one with a backoff, and a backfill.
const char* kChoiceDoc = R"({
  "api": {"baseUrl": "https://api.example.com",
          "endpoints": {"list": {"path": "/items"},
                        "changes": {"path": "/changes", "params": {"since": "{{cursor.pos}}"}}}},
  "sync": {
    "cursor": {"position": "pos", "source": "id"},
    "sequences": {"full": [{"action": "api", "endpoint": "list"}],
                  "inc": [{"action": "api", "endpoint": "changes"}]},
    "strategies": [
      {"name": "incremental", "type": "incremental", "triggers": ["schedule"],
       "requires": ["full"], "sequence": "inc"},
      {"name": "full", "type": "initial", "priority": 1, "triggers": ["connect"],
       "sequence": "full"},
      {"name": "refresh", "type": "periodic", "priority": 100, "triggers": ["startup"],
       "backoff": 3600, "sequence": "full"},
      {"name": "history", "type": "backfill", "priority": 5, "triggers": ["backfill"],
       "backfill": {"windowDays": 30}, "sequence": "full"}
    ]}})";

constexpr std::int64_t kNow = 1735689600;  // 2025-01-01T00:00:00Z

struct ChoiceCase {
    const char* name;
    std::function<void(ChannelState&)> prepare;
    const char* trigger;
    std::optional<std::int64_t> now;
    const char* chosen;  // nullptr: nothing
};

TEST(StrategyChoice, FollowsTheRulesInOrder) {
    const CapabilityConfig doc = config(kChoiceDoc);
    const auto nothing = [](ChannelState&) {};
    const auto full_done = [](ChannelState& s) {
        s.start_strategy("full", "2024-12-31T00:00:00+00:00");
        s.complete_strategy("full", true, "2024-12-31T00:00:00+00:00", std::nullopt);
    };
    const std::vector<ChoiceCase> cases = {
        {"connect picks the initial strategy", nothing, "connect", kNow, "full"},
        {"schedule before full: the prerequisite runs", nothing, "schedule", kNow, "full"},
        {"completed initial is never chosen again", full_done, "connect", kNow, nullptr},
        {"schedule without a cursor passes the incremental over", full_done, "schedule", kNow,
         "refresh"},
        {"schedule with a cursor",
         [&](ChannelState& s) {
             full_done(s);
             s.update_provider_state({{"pos", Value("17")}});
         },
         "schedule", kNow, "incremental"},
        {"startup trigger is not schedule", full_done, "startup", kNow, "refresh"},
        {"an ordinary strategy in progress is resumed first",
         [](ChannelState& s) { s.start_strategy("refresh", "2024-12-31T00:00:00+00:00"); },
         "connect", kNow, "refresh"},
        {"a backfill in progress is not resumed by rule 2",
         [](ChannelState& s) { s.start_strategy("history", "2024-12-31T00:00:00+00:00"); },
         "connect", kNow, "full"},
        {"a backfill is chosen by its trigger", nothing, "backfill", kNow, "history"},
        {"a completed backfill is never chosen again",
         [](ChannelState& s) {
             s.complete_strategy("history", true, "2024-12-31T00:00:00+00:00", std::nullopt);
         },
         "backfill", kNow, nullptr},
        {"backoff holds back a recent completion",
         [&](ChannelState& s) {
             full_done(s);
             s.complete_strategy("refresh", true, "2024-12-31T23:30:00+00:00", std::nullopt);
         },
         "schedule", kNow, nullptr},
        {"backoff ends after its seconds",
         [&](ChannelState& s) {
             full_done(s);
             s.complete_strategy("refresh", true, "2024-12-31T23:00:00+00:00", std::nullopt);
         },
         "schedule", kNow, "refresh"},
        {"backoff needs the current time",
         [&](ChannelState& s) {
             full_done(s);
             s.complete_strategy("refresh", true, "2024-12-31T23:30:00+00:00", std::nullopt);
         },
         "schedule", std::nullopt, "refresh"},
        {"an unparsable completedAt holds nothing back",
         [&](ChannelState& s) {
             full_done(s);
             s.complete_strategy("refresh", true, "yesterday", std::nullopt);
         },
         "schedule", kNow, "refresh"},
        {"a failed run is not held back",
         [&](ChannelState& s) {
             full_done(s);
             s.complete_strategy("refresh", false, "2024-12-31T23:30:00+00:00", "x");
         },
         "schedule", kNow, "refresh"},
        {"unknown trigger", nothing, "other", kNow, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelState state;
        c.prepare(state);
        const StrategyConfig* s = find_next_strategy_at(state, c.trigger, doc, c.now);
        if (c.chosen == nullptr) {
            EXPECT_EQ(s, nullptr) << s->name;
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->name, c.chosen);
        }
    }
}

TEST(StrategyChoice, PriorityOrderAndPrerequisites) {
    const CapabilityConfig doc = config(R"({"sync":{"strategies":[
        {"name":"a","type":"t","triggers":["x"],"priority":100},
        {"name":"b","type":"t","triggers":["x"]},
        {"name":"c","type":"t","triggers":["x"]},
        {"name":"d","type":"t","triggers":["y"],"priority":-5},
        {"name":"e","type":"t","triggers":["z"],"requires":["ghost"]},
        {"name":"f","type":"t","triggers":["w"],"requires":["ghost","b"]}]}})");
    ChannelState state;
    EXPECT_EQ(find_next_strategy(state, "x", doc)->name, "b");  // 99 before 100, document order
    state.start_strategy("a", "t");
    state.start_strategy("c", "t");
    EXPECT_EQ(find_next_strategy(state, "y", doc)->name, "c");         // resumption first, in order
    EXPECT_EQ(find_next_strategy(ChannelState{}, "z", doc), nullptr);  // unknown prerequisite
    EXPECT_EQ(find_next_strategy(ChannelState{}, "w", doc)->name, "b");
    EXPECT_EQ(find_next_strategy(ChannelState{}, "x", config("{}")), nullptr);
}

TEST(StrategyChoice, CursorNeedFromPathOrParameters) {
    const CapabilityConfig doc = config(kChoiceDoc);
    EXPECT_TRUE(strategy_needs_cursor(doc.sync->strategies[0], doc));
    EXPECT_FALSE(strategy_needs_cursor(doc.sync->strategies[1], doc));
}

TemplateContext context(const ChannelState& state, const CapabilityConfig& doc) {
    TemplateContext c;
    c.state = &state;
    c.cursor = doc.cursor();
    c.channel = {"ch1", "Inbox", "gmail", "owner/repo", std::nullopt};
    c.now_seconds = kNow;
    return c;
}

TEST(StrategyTemplates, FillsKnownPlaceholders) {
    const CapabilityConfig doc = config(kChoiceDoc);
    ChannelState state;
    state.update_provider_state({{"pos", Value("17")}, {"other", Value(5)}});
    TemplateContext c = context(state, doc);
    const auto text = [&](std::string_view t) {
        auto r = render_template(t, c, TemplateTarget::Text);
        return r ? *r : "error: " + r.error().message;
    };
    EXPECT_EQ(text("{{cursor.pos}}|{{cursor.other}}"), "17|5");
    c.request_cursor = "9";
    EXPECT_EQ(text("{{cursor.pos}}"), "9");  // the pinned cursor of the run
    EXPECT_EQ(text("{{cursor.none}}"), "error: missing cursor value: none");
    EXPECT_EQ(
        text("{{channel.id}}/{{channel.name}}/{{channel.capability}}/{{channel.external_id}}"),
        "ch1/Inbox/gmail/owner/repo");
    EXPECT_EQ(text("{{channel.color}}"), "{{channel.color}}");
    EXPECT_EQ(text("{{now}} {{now_minus_1d}} {{now_plus_90d}}"),
              "2025-01-01T00:00:00Z 2024-12-31T00:00:00Z 2025-04-01T00:00:00Z");
    EXPECT_EQ(text("a{{now_plus_2d}}b{{}}c"), "a{{now_plus_2d}}b{{}}c");
    EXPECT_EQ(text("{{backfill_min}}"), "{{backfill_min}}");  // no window active

    BackfillConfig b;
    b.window_days = 30;
    c.backfill = &b;
    c.window = BackfillWindow{-30, 0, 30};
    EXPECT_EQ(text("{{backfill_min}}..{{backfill_max}}"),
              "2024-12-02T00:00:00Z..2025-01-01T00:00:00Z");
    b.format = "epoch";
    b.min_var = "from";
    c.window = BackfillWindow{-21220, 0, 30};
    EXPECT_EQ(text("{{from}} {{backfill_min}}"), "-97718400 {{backfill_min}}");
    c.window = BackfillWindow{-4000000000LL, 0, 30};  // far beyond any date: bounded
    EXPECT_EQ(text("{{from}}"), "-62135596800");
}

TEST(StrategyTemplates, PathValuesAreEncoded) {
    const CapabilityConfig doc = config(kChoiceDoc);
    ChannelState state;
    state.update_provider_state({{"pos", Value("a b?c#d%e")}, {"dots", Value("..")}});
    TemplateContext c = context(state, doc);
    auto r =
        render_template("/repos/{{channel.external_id}}/x/{{cursor.pos}}", c, TemplateTarget::Path);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "/repos/owner/repo/x/a%20b%3Fc%23d%25e");
    auto refused = render_template("/x/{{cursor.dots}}", c, TemplateTarget::Path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, TemplateError::Kind::UnsafePathValue);
}

TEST(StrategyTemplates, ItemPlaceholders) {
    const Value item = Value::object({{"id", "m1"}, {"n", 3}, {"o", Value::object({{"b", 1}})}});
    EXPECT_EQ(render_item_template("{{item.id}}-{{item.n}}-{{item.o}}-{{item.zz}}", item),
              R"(m1-3-{"b":1}-{{item.zz}})");
}

TEST(CursorCaptureRules, MaxAndLast) {
    struct Case {
        const char* aggregate;
        std::optional<std::string> stored;
        std::vector<std::string> offered;
        std::optional<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"max", std::nullopt, {"9", "10"}, "10"},
        {"max", std::nullopt, {"b", "a"}, "b"},
        {"max", std::nullopt, {"10", "9a"}, "9a"},
        {"max", "50", {"9", "+49"}, "50"},
        {"max", "50", {"51"}, "51"},
        {"max",
         "340282366920938463463374607431768211455",
         {"9"},
         "340282366920938463463374607431768211455"},
        {"max", "340282366920938463463374607431768211456", {"9"}, "9"},  // beyond 128 bits: bytes
        {"max", "ab", {"abc"}, "abc"},
        {"", "50", {"9", "3"}, "3"},
        {"last", "50", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        CursorConfig cfg{"pos", "id", c.aggregate};
        CursorCapture capture(cfg, c.stored);
        for (const auto& v : c.offered) {
            capture.offer_text(v);
        }
        EXPECT_EQ(capture.candidate(), c.kept) << c.aggregate;
    }
    CursorConfig cfg{"pos", "meta.seq", "max"};
    CursorCapture capture(cfg, std::nullopt);
    capture.offer(Value::object({{"meta", Value::object({{"seq", 7}})}}));
    capture.offer(Value::object({{"other", 1}}));  // offers nothing
    EXPECT_EQ(capture.candidate(), "7");
}

TEST(CursorInvalidation, FallsBackToAFullResync) {
    EXPECT_TRUE(invalidates_cursor(410, ""));
    EXPECT_TRUE(invalidates_cursor(404, ""));
    EXPECT_TRUE(invalidates_cursor(400, R"({"error":{"status":"EXPIRED_SYNC_TOKEN"}})"));
    EXPECT_FALSE(invalidates_cursor(400, "bad request"));
    EXPECT_FALSE(invalidates_cursor(500, "EXPIRED_SYNC_TOKEN"));

    const CapabilityConfig doc = config(kChoiceDoc);
    const StrategyConfig& incremental = doc.sync->strategies[0];
    ChannelState state;
    EXPECT_FALSE(recover_invalid_cursor(state, incremental, *doc.cursor(), 5.0));
    EXPECT_FALSE(state.last_cursor_recovery_at);

    state.complete_strategy("full", true, "t", std::nullopt);
    state.update_provider_state({{"pos", Value("17")}, {"other", Value("x")}});
    state.start_strategy("incremental", "t");
    state.set_strategy_state("incremental", "pageToken", Value("p"));
    state.set_strategy_state("incremental", "requestCursor", Value("17"));
    EXPECT_TRUE(recover_invalid_cursor(state, incremental, *doc.cursor(), 5.5));
    EXPECT_FALSE(state.cursor("pos"));
    EXPECT_EQ(state.cursor("other"), "x");
    EXPECT_EQ(state.strategy_state_value("incremental", "pageToken"), nullptr);
    EXPECT_NE(state.strategy_state_value("incremental", "requestCursor"), nullptr);
    EXPECT_EQ(state.strategy_state("full"), nullptr);  // runs again
    EXPECT_EQ(state.last_cursor_recovery_at, 5.5);
}

TEST(BackfillWindows, WalkBackUntilDone) {
    BackfillConfig b;
    b.window_days = 30;
    ChannelState state;
    BackfillWindow w = begin_backfill_window(b, state, "h");
    EXPECT_EQ(w.start_days, -30);
    EXPECT_EQ(w.end_days, 0);

    b.target_items = 100;
    b.max_window_days = 365;
    record_backfill_run(state, "h", 200, 250);
    record_backfill_run(state, "h", 100, 100);  // counts add up across pages
    BackfillProgress p = finish_backfill_window(b, state, "h", w);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.next_days, 10);
    w = begin_backfill_window(b, state, "h");
    EXPECT_EQ(w.start_days, -40);
    EXPECT_EQ(w.end_days, -30);
    EXPECT_EQ(*state.strategy_state_value("h", "backfillWindowItems"), Value(0));

    // Nothing stored: four times the span; three empty windows in a row end it.
    p = finish_backfill_window(b, state, "h", w);
    EXPECT_EQ(p.next_days, 40);
    w = begin_backfill_window(b, state, "h");
    EXPECT_EQ(w.start_days, -80);
    p = finish_backfill_window(b, state, "h", w);
    EXPECT_FALSE(p.complete);
    w = begin_backfill_window(b, state, "h");
    p = finish_backfill_window(b, state, "h", w);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.reason, "exhausted");
}

TEST(BackfillWindows, FloorAndCap) {
    BackfillConfig b;
    b.window_days = 200;
    b.floor_days = 365;
    ChannelState state;
    BackfillWindow w = begin_backfill_window(b, state, "h");
    record_backfill_run(state, "h", 0, 0);
    EXPECT_FALSE(finish_backfill_window(b, state, "h", w).complete);  // floor ignores emptiness
    w = begin_backfill_window(b, state, "h");
    EXPECT_EQ(w.start_days, -400);
    BackfillProgress p = finish_backfill_window(b, state, "h", w);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.reason, "floor");

    BackfillConfig capped;
    capped.window_days = 1;
    capped.max_windows = 2;
    capped.forward_days = 7;
    ChannelState s2;
    w = begin_backfill_window(capped, s2, "h");
    EXPECT_EQ(w.start_days, 6);
    EXPECT_EQ(w.end_days, 7);
    record_backfill_run(s2, "h", 1, 1);
    EXPECT_FALSE(finish_backfill_window(capped, s2, "h", w).complete);
    w = begin_backfill_window(capped, s2, "h");
    record_backfill_run(s2, "h", 1, 1);
    p = finish_backfill_window(capped, s2, "h", w);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.reason, "cap");

    // Stored values that are not integers are ignored; offsets saturate instead of wrapping.
    ChannelState s3;
    s3.set_strategy_state("h", "backfillStepDays", Value("x"));
    s3.set_strategy_state("h", "backfillMaxOffsetDays", Value(INT64_MIN + 1));
    w = begin_backfill_window(capped, s3, "h");
    EXPECT_EQ(w.step_days, 1);
    EXPECT_EQ(w.start_days, INT64_MIN);
}

}  // namespace
}  // namespace corvanta_core::provider_config
