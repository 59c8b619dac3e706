/*
 * Checks a sync state record through its JSON text and through the operations that change it. The
 * document tests write a state, read it back and compare text, covering member order, the array
 * form, error kinds and how times are printed. The operation tests drive one state object through
 * start, complete and reset, so later checks there depend on the calls before them. Cursor reads
 * are tested last, against values stored in the provider object.
 */
#include "provider_config/channel_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

using Kind = ConfigError::Kind;

// A failed read is recorded as a non-fatal failure and an empty state is returned, so the caller's
// later checks still run, against that empty state.
ChannelState read(const std::string& text) {
    auto r = ChannelState::deserialize(text);
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return r.value_or(ChannelState{});
}

TEST(ChannelStateDocument, WritesMembersInTheFixedOrder) {
    EXPECT_EQ(ChannelState{}.serialize(), "{}");

    // An unset member is left out of the text rather than written as null, so this state shows
    // just what `start_strategy` sets: the status, the start time and `current`.
    ChannelState s;
    s.start_strategy("full", "2025-01-31T00:00:00+00:00");
    EXPECT_EQ(s.serialize(), R"({"sync":{"strategies":{"full":{"status":"in_progress",)"
                             R"("startedAt":"2025-01-31T00:00:00+00:00"}},"current":"full"}})");

    // The stored token must be gone from the text below: completing a strategy drops its working
    // state even when the run failed, and clears `current` as well.
    s.set_strategy_state("full", "pageToken", Value("p2"));
    s.complete_strategy("full", false, "2025-01-31T00:01:00.500+00:00", "boom");
    s.update_provider_state({{"historyId", Value("77")}});
    s.record_success(1700000000.0);
    // Infinity has no JSON form. The member is set, so it is written as null, unlike an unset
    // member, which is omitted.
    s.last_cursor_recovery_at = std::numeric_limits<double>::infinity();
    EXPECT_EQ(s.serialize(), R"({"sync":{"strategies":{"full":{"status":"failed",)"
                             R"("startedAt":"2025-01-31T00:00:00+00:00",)"
                             R"("completedAt":"2025-01-31T00:01:00.500+00:00","error":"boom"}},)"
                             R"("provider":{"historyId":"77"}},"lastSuccessAt":1700000000.0,)"
                             R"("lastCursorRecoveryAt":null})");
}

TEST(ChannelStateDocument, ReadsWhatItWritesAndTheArrayForm) {
    ChannelState s;
    // No start call is needed first; setting a value creates the entry for "b".
    s.set_strategy_state("b", "backfillMinOffsetDays", Value(-60));
    s.update_provider_state({{"n", Value(4.25)}});
    // The byte FF cannot occur in UTF-8. Writing replaces it with U+FFFD (bytes EF BF BD), so the
    // text read back differs from the one stored here, yet a second write gives the same document.
    s.last_error = "bad \xFF text";
    const std::string text = s.serialize();
    ChannelState again = read(text);
    EXPECT_EQ(again.serialize(), text);
    EXPECT_EQ(*again.strategy_state_value("b", "backfillMinOffsetDays"), Value(-60));
    EXPECT_EQ(*again.last_error, "bad \xEF\xBF\xBD text");

    // Arrays hold fields by position; missing ones are absent (pending for status).
    ChannelState arr = read(R"([[{"x":["completed","s"],"y":[]}],"err",5])");
    // The outer array holds the sync record, the last error and the last success time. The sync
    // record is itself an array whose first entry is the strategies map, and "x" lists its status
    // and then its start time.
    EXPECT_TRUE(arr.is_strategy_completed("x"));
    EXPECT_EQ(arr.strategy_state("y")->status, StrategyStatus::Pending);
    EXPECT_EQ(arr.last_error, "err");
    EXPECT_EQ(arr.last_success_at, 5.0);
    // Whichever form was read, writing gives the object form, and the integer 5 comes back as 5.0.
    EXPECT_EQ(arr.serialize(),
              R"({"sync":{"strategies":{"x":{"status":"completed","startedAt":"s"},)"
              R"("y":{"status":"pending"}}},"lastError":"err","lastSuccessAt":5.0})");

    // Unknown members are skipped and not written back, and a null `sync` counts as absent, so all
    // four inputs end as the empty state.
    for (const char* empty : {"{}", "[]", R"({"other":[1,{"a":2}]})", " {\"sync\":null} "}) {
        EXPECT_EQ(read(empty).serialize(), "{}") << empty;
    }
    // A strategy named twice inside "strategies" keeps the later entry.
    EXPECT_TRUE(
        read(R"({"sync":{"strategies":{"a":{"status":"failed"},"a":{"status":"completed"}}}})")
            .is_strategy_completed("a"));
}

struct BadState {
    const char* name;
    const char* text;
    Kind kind;
};

// One bad member rejects the whole document instead of giving a partly filled state. Null is
// accepted for `sync` but not for a status, and a repeated record member is an error although a
// repeated strategy name is not.
TEST(ChannelStateDocument, MalformedDocumentsFailWhole) {
    const std::vector<BadState> cases = {
        {"not JSON", "{", Kind::Syntax},
        {"trailing", "{} {}", Kind::Syntax},
        {"status null", R"({"sync":{"strategies":{"a":{"status":null}}}})", Kind::InvalidType},
        {"status unknown", R"({"sync":{"strategies":{"a":{"status":"done"}}}})",
         Kind::InvalidValue},
        {"record key twice", R"({"lastError":"a","lastError":"b"})", Kind::DuplicateField},
        {"time a string", R"({"lastSuccessAt":"1"})", Kind::InvalidType},
        {"provider an array", R"({"sync":{"provider":[]}})", Kind::InvalidType},
        {"state array too long", R"([{},null,null,null,null])", Kind::InvalidLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ChannelState::deserialize(c.text);
        // This has to be fatal, because calling `error()` on a result that holds a value is
        // undefined behaviour.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
    }
    // The text is compared through `message`, not `display()`, which would append the line and
    // column.
    EXPECT_EQ(ChannelState::deserialize(R"({"sync":{"strategies":{"a":{"status":"done"}}}})")
                  .error()
                  .message,
              "invalid value: unknown status, expected one of `pending`, `in_progress`, "
              "`completed`, `failed` for field `status`");
}

// Whole times keep a ".0" so that they stay floats in the text. The exponent form 1e+20 gets none,
// and NaN becomes null.
TEST(ChannelStateDocument, TimesKeepTheirNumberForm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1700000000.0, "1700000000.0"},
        {1700000000.123, "1700000000.123"},
        {0.0, "0.0"},
        {-5.5, "-5.5"},
        {1e20, "1e+20"},
        {std::nan(""), "null"},
    };
    for (const auto& [t, text] : cases) {
        ChannelState s;
        s.last_success_at = t;
        EXPECT_EQ(s.serialize(), R"({"lastSuccessAt":)" + text + "}");
    }
    // An integer time reads as the same float and is written back with ".0".
    EXPECT_EQ(read(R"({"lastCursorRecoveryAt":12})").serialize(),
              R"({"lastCursorRecoveryAt":12.0})");
}

TEST(ChannelStateOperations, EntriesMoveThroughTheirStates) {
    ChannelState s;
    // An empty dependency list is met at once, while a name without an entry counts as not
    // completed.
    EXPECT_TRUE(s.dependencies_met({}));
    EXPECT_FALSE(s.dependencies_met({"never"}));

    s.remove_strategy_state("a", "k");
    s.clear_cursor("c");
    s.reset_strategy("a");
    EXPECT_EQ(s.serialize(), "{}");  // removing creates nothing

    // Even an empty update creates the provider object, in contrast to the removals above.
    s.update_provider_state({});
    EXPECT_EQ(s.serialize(), R"({"sync":{"provider":{}}})");

    s.set_strategy_state("a", "k", Value(1));
    EXPECT_EQ(s.strategy_state("a")->status, StrategyStatus::Pending);
    s.start_strategy("a", "t1");
    EXPECT_TRUE(s.is_strategy_in_progress("a"));
    EXPECT_EQ(*s.strategy_state_value("a", "k"), Value(1));  // kept across a start
    // Starting "b" moves `current` from "a" to "b" while "a" is still in progress, which sets up
    // the check that completing "a" clears it.
    s.start_strategy("b", "t2");
    s.complete_strategy("a", true, "t3", std::nullopt);
    EXPECT_FALSE(s.sync->current);  // cleared although it named "b"
    EXPECT_FALSE(s.strategy_state("a")->state);
    EXPECT_EQ(s.strategy_completed_at("a"), "t3");
    EXPECT_TRUE(s.dependencies_met({"a"}));
    // "b" has been started but not completed, and one unfinished name is enough to fail the whole
    // list.
    EXPECT_FALSE(s.dependencies_met({"a", "b"}));

    s.complete_strategy("b", false, "t4", "err");
    EXPECT_FALSE(s.strategy_completed_at("b"));  // a failed run's end is not returned
    s.complete_strategy("b", false, "t5", std::nullopt);
    EXPECT_FALSE(s.strategy_state("b")->error);  // none clears an older error

    // Reset is narrower than completion: resetting "a" leaves `current` at "c", and `current` is
    // cleared when "c" itself is reset. The entry is removed altogether, so looking it up gives
    // nullptr.
    s.start_strategy("c", "t6");
    s.reset_strategy("a");
    EXPECT_EQ(s.sync->current, "c");
    s.reset_strategy("c");
    EXPECT_FALSE(s.sync->current);
    EXPECT_EQ(s.strategy_state("c"), nullptr);
}

// Numbers become integer text, cut toward zero (42.9 gives 42, -7.9 gives -7) and held at the
// largest signed 64-bit value when they are too big. An empty string, a boolean, null or an array
// gives no cursor.
TEST(ChannelStateOperations, CursorTextOfProviderValues) {
    struct Case {
        Value stored;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {Value("abc"), "abc"},
        {Value(""), std::nullopt},
        {Value(42), "42"},
        {Value(42.9), "42"},
        {Value(-7), "-7"},
        {Value(-7.9), "-7"},
        {Value(std::uint64_t{18446744073709551615ULL}), "9223372036854775807"},
        {Value(1e300), "9223372036854775807"},
        {Value(true), std::nullopt},
        {Value(), std::nullopt},
        {Value::array({Value("x")}), std::nullopt},
    };
    for (const auto& c : cases) {
        ChannelState s;
        s.update_provider_state({{"k", c.stored}});
        EXPECT_EQ(s.cursor("k"), c.text);
    }
    ChannelState s;
    EXPECT_FALSE(s.cursor("k"));
    s.update_provider_state({{"k", Value("1")}, {"j", Value("2")}});
    // A second update replaces "k" and leaves "j" alone, so updates merge by key instead of
    // replacing the provider object.
    s.update_provider_state({{"k", Value("3")}});
    EXPECT_EQ(s.cursor("k"), "3");
    EXPECT_EQ(s.cursor("j"), "2");
    s.clear_cursor("k");
    EXPECT_FALSE(s.cursor("k"));
}

}  // namespace
}  // namespace corvanta_core::provider_config
