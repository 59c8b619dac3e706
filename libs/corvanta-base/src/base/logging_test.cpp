/*
 * Checks how log filters are parsed and applied, how fields and messages become single-line text,
 * how collectors write, how the once-only set-up behaves and what a capture records. The table
 * tests feed rows of filter text to Filter::parse, and the collector tests write into string
 * streams, so their expected output can be compared literally. The process-wide set-up takes
 * effect once per process, so its tests run their scenarios in child processes and inspect the
 * standard-error text handed back through a temporary file. The remaining tests stay in the parent
 * process and use private collectors, private OnceSetup instances or scoped captures.
 */
#include "base/logging.hpp"

#include "base/logging_internal.hpp"
#include "base/logging_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Field;
using corvanta_base::log::Filter;
using corvanta_base::log::FilterError;
using corvanta_base::log::Level;
using ::testing::HasSubstr;
using ::testing::Not;

// Lies one segment below "corvanta_core", so the default filter gives it debug through the prefix
// directive, while "hyper" in these tests falls to the bare level.
constexpr std::string_view kCore = "corvanta_core::storage";

// Test names stay the same from build to build ("Case3"): the cases hold views, whose bytes
// would otherwise be printed into the names.
std::string case_name(std::size_t index) {
    // The number is the row's position in its table, so a row inserted in the middle renumbers the
    // cases after it. GoogleTest needs names that are unique within a suite and free of
    // punctuation, which the raw filter texts are not.
    return "Case" + std::to_string(index);
}

// ---- Filter ----------------------------------------------------------------------------------

struct FilterCase {
    // A view, not a copy: the rows must be built from literals or other storage that lives as long
    // as the test program.
    std::string_view filter;
    Level level;
    std::string_view target;
    // The expected answer of Filter::allows for this level and target.
    bool passes;
};

// The parameter as the test output shows it.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << '"' << c.filter << "\" at " << corvanta_base::log::level_name(c.level) << " for \""
        << c.target << (c.passes ? "\" passes" : "\" is held back");
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

// The ASSERT has to come before the filter is used, because dereferencing an std::expected that
// holds an error is undefined behaviour. A row that should fail to parse belongs in
// BadFilterTable.
TEST_P(FilterTable, DecidesWhetherAnEventPasses) {
    const FilterCase& c = GetParam();
    const auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << filter.error().display();
    EXPECT_EQ(filter->allows(c.level, c.target), c.passes)
        << c.filter << " / " << corvanta_base::log::level_name(c.level) << " from " << c.target;
}

// Rows come in pairs around a threshold where possible. With
// "info,corvanta_core::sync=trace,corvanta_core=warn", the target corvanta_core::storage does not
// match the sync prefix but does match corvanta_core, so its threshold is warn: info is held back
// even though the bare level is info, and warn passes. For "corvanta_core::syncx" the sync prefix
// fails on the segment boundary, so the same warn threshold holds debug back.
INSTANTIATE_TEST_SUITE_P(
    Directives, FilterTable,
    ::testing::Values(
        // The default filter.
        FilterCase{"warn,corvanta_core=debug", Level::Debug, kCore, true},
        FilterCase{"warn,corvanta_core=debug", Level::Debug, "corvanta_core", true},
        FilterCase{"warn,corvanta_core=debug", Level::Trace, kCore, false},
        FilterCase{"warn,corvanta_core=debug", Level::Debug, "hyper", false},
        FilterCase{"warn,corvanta_core=debug", Level::Info, "hyper", false},
        FilterCase{"warn,corvanta_core=debug", Level::Warn, "hyper", true},
        FilterCase{"warn,corvanta_core=debug", Level::Error, "hyper", true},
        // Prefixes match whole segments only.
        FilterCase{"warn,corvanta_core=debug", Level::Debug, "corvanta_core2", false},
        FilterCase{"warn,corvanta_core=debug", Level::Debug, "corvanta_core_x::a", false},
        FilterCase{"warn,corvanta_core=debug", Level::Debug, "corvanta", false},
        // The longest matching prefix wins, whatever the order of the directives.
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Trace,
                   "corvanta_core::sync::engine", true},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Trace,
                   "corvanta_core::sync", true},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Info, kCore, false},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Warn, kCore, true},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Info, "hyper", true},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Debug, "hyper",
                   false},
        FilterCase{"info,corvanta_core::sync=trace,corvanta_core=warn", Level::Debug,
                   "corvanta_core::syncx", false},
        // off, letter case, spaces, empty directives.
        FilterCase{"corvanta_core=off,trace", Level::Error, kCore, false},
        FilterCase{"corvanta_core=off,trace", Level::Trace, "hyper", true},
        FilterCase{"OFF", Level::Error, "hyper", false},
        FilterCase{" Warn , corvanta_core = DEBUG ,", Level::Debug, kCore, true},
        FilterCase{" Warn , corvanta_core = DEBUG ,", Level::Info, "hyper", false},
        // No bare level: other targets are off.
        FilterCase{"corvanta_core=trace", Level::Error, "hyper", false},
        FilterCase{"corvanta_core=trace", Level::Trace, kCore, true},
        // A later directive for the same target or a second bare level wins.
        FilterCase{"corvanta_core=error,corvanta_core=debug", Level::Debug, kCore, true},
        FilterCase{"trace,error", Level::Warn, "hyper", false},
        // Targets with dots and dashes (spdlog logger names).
        FilterCase{"off,my-lib.net=info", Level::Info, "my-lib.net", true}),
    [](const ::testing::TestParamInfo<FilterCase>& param) { return case_name(param.index); });

struct BadFilterCase {
    std::string_view text;
    // Pins the reason for the refusal as well as the refusal itself, so a change in the order of
    // the parser's checks shows up here.
    FilterError::Kind kind;
};

void PrintTo(const BadFilterCase& c, std::ostream* os) {
    using Kind = FilterError::Kind;
    *os << '"' << c.text << "\" is refused as "
        << (c.kind == Kind::Empty      ? "empty"
            : c.kind == Kind::BadLevel ? "a bad level"
                                       : "a bad target");
}

class BadFilterTable : public ::testing::TestWithParam<BadFilterCase> {};

// Each bad text is tried twice: directly through parse, for the error kind and the message prefix,
// and then through filter_from_env, which must hide the error and return the default filter.
TEST_P(BadFilterTable, IsRejectedAndTheEnvironmentFallsBackToTheDefault) {
    const BadFilterCase& c = GetParam();
    const auto parsed = Filter::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << "\"" << c.text << "\" parsed";
    EXPECT_EQ(parsed.error().kind, c.kind) << parsed.error().display();
    EXPECT_THAT(parsed.error().display(), ::testing::StartsWith("invalid log filter: "));

    // The text is passed as a set value, even when it is empty, so the empty rows reach the
    // fallback through a failed parse and not through the unset case, which FilterFromEnv covers.
    const Filter chosen = corvanta_base::log::detail::filter_from_env(c.text);
    // These four probes bracket both thresholds of "warn,corvanta_core=debug": the core passes
    // debug but not trace, and another target passes warn but not debug.
    EXPECT_TRUE(chosen.allows(Level::Debug, kCore));
    EXPECT_FALSE(chosen.allows(Level::Trace, kCore));
    EXPECT_FALSE(chosen.allows(Level::Debug, "hyper"));
    EXPECT_TRUE(chosen.allows(Level::Warn, "hyper"));
}

// The kind shows where a directive is split. "corvanta_core==info" is a bad level because the
// split is at the first '=', leaving "=info" as the level; a split at the last one would leave the
// target "corvanta_core=" and give BadTarget. "hyper" has no '=', so it is read as a level and
// refused as one. "corvanta_core::=debug" and "::x=debug" each have an empty segment. Text made
// only of commas and spaces counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadFilterTable,
    ::testing::Values(BadFilterCase{"foo=bar", FilterError::Kind::BadLevel},
                      BadFilterCase{"=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"corvanta_core==info", FilterError::Kind::BadLevel},
                      BadFilterCase{"corvanta_core=", FilterError::Kind::BadLevel},
                      BadFilterCase{"hyper", FilterError::Kind::BadLevel},
                      BadFilterCase{"warning", FilterError::Kind::BadLevel},
                      BadFilterCase{"warn,corvanta_core=verbose", FilterError::Kind::BadLevel},
                      BadFilterCase{"corvanta_core:=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"corvanta_core::=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"::x=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"a b=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"corvanta_core[span]=debug", FilterError::Kind::BadTarget},
                      BadFilterCase{"", FilterError::Kind::Empty},
                      BadFilterCase{" , ,", FilterError::Kind::Empty}),
    [](const ::testing::TestParamInfo<BadFilterCase>& param) { return case_name(param.index); });

TEST(FilterFromEnv, UnsetGivesTheDefaultAndAValidTextIsHonoured) {
    using corvanta_base::log::detail::filter_from_env;
    const Filter unset = filter_from_env(std::nullopt);
    EXPECT_TRUE(unset.allows(Level::Debug, kCore));
    EXPECT_FALSE(unset.allows(Level::Debug, "hyper"));

    // A valid text replaces the default filter and is not merged with it: "error" has no
    // corvanta_core directive, so the core loses its debug level and even a warning is held back.
    const Filter set = filter_from_env("error");
    EXPECT_FALSE(set.allows(Level::Warn, kCore));
    EXPECT_TRUE(set.allows(Level::Error, "hyper"));
}

TEST(Filter, MaxLevelIsTheMostVerboseOfAllDirectives) {
    EXPECT_EQ(Filter::default_filter().max_level(), Level::Debug);
    // An off directive adds nothing to the maximum. Here the candidates are error and info, and
    // info is the more verbose; b=off must not be taken for a level of its own.
    EXPECT_EQ(Filter::parse("error,a=info,b=off")->max_level(), Level::Info);
    // With nothing but off there is no level to return, so callers have to handle nullopt before
    // they use the result.
    EXPECT_EQ(Filter::parse("off,a=off")->max_level(), std::nullopt);
    EXPECT_EQ(Filter::everything().max_level(), Level::Trace);
    EXPECT_EQ(Filter::default_filter().level_for("hyper"), Level::Warn);
}

// ---- Fields and output lines ----------------------------------------------------------------

TEST(Field, NumbersAndFlagsBecomeText) {
    // The largest 64-bit value catches a conversion through a signed type, which would print -1.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    const std::string owned = "owned";
    // The rows also pin overload choice. A string literal must reach the const char* constructor
    // and not decay to bool, which would print "true". A float is outside the integral template
    // and is promoted to double; 2.5f is exact in binary, so it still prints as 2.5. A null
    // pointer gives an empty value instead of being read.
    const std::vector<std::pair<Field, std::string_view>> cases = {
        {Field{"n", 42}, "42"},
        {Field{"n", -7}, "-7"},
        {Field{"n", big}, "18446744073709551615"},
        {Field{"n", std::int64_t{-9'000'000'000}}, "-9000000000"},
        {Field{"n", std::size_t{3}}, "3"},
        {Field{"x", 0.1}, "0.1"},
        {Field{"x", 1e300}, "1e+300"},
        {Field{"x", 2.5f}, "2.5"},
        {Field{"b", true}, "true"},
        {Field{"b", false}, "false"},
        {Field{"s", "literal"}, "literal"},
        {Field{"s", std::string_view{"view"}}, "view"},
        {Field{"s", owned}, "owned"},
        {Field{"s", static_cast<const char*>(nullptr)}, ""},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(field.value, expected) << field.name;
    }
}

TEST(RenderBody, QuotesAndEscapesValuesThatCouldBreakALine) {
    using corvanta_base::log::detail::render_body;
    const std::vector<std::pair<std::vector<Field>, std::string_view>> cases = {
        {{}, "msg"},
        {{{"error", "disk_full"}, {"count", 3}}, "msg error=disk_full count=3"},
        {{{"error", "not found: message m1"}}, "msg error=\"not found: message m1\""},
        {{{"v", ""}}, "msg v=\"\""},
        {{{"v", "a=b"}}, "msg v=\"a=b\""},
        {{{"v", "say \"hi\"\\"}}, "msg v=\"say \\\"hi\\\"\\\\\""},
        {{{"v", "line1\nFAKE ERROR\r\t"}}, "msg v=\"line1\\nFAKE ERROR\\r\\t\""},
        {{{"v", std::string("\x01\x7f", 2)}}, "msg v=\"\\x01\\x7f\""},
        {{{"v", "caf\xc3\xa9"}}, "msg v=caf\xc3\xa9"},
        {{{"v", "caf\xc3\xa9 \xe2\x80\x94 \xe2\x82\xac"}},
         "msg v=\"caf\xc3\xa9 \xe2\x80\x94 \xe2\x82\xac\""},
        {{{"v", "\xe2\x82\xac"}}, "msg v=\xe2\x82\xac"},
        // C1 controls, line separators and bidi overrides can break or disguise a line too.
        {{{"v",
           "a\xc2\x85"
           "b\xe2\x80\xa8"
           "c\xe2\x80\xae"
           "d"}},
         "msg v=\"a\\u0085b\\u2028c\\u202ed\""},
        {{{"v", "bad\xff"}}, "msg v=\"bad\\xff\""},
    };
    for (const auto& [fields, expected] : cases) {
        EXPECT_EQ(render_body("msg", fields), expected);
    }
}

TEST(EscapeLogText, KeepsEveryLineOneLine) {
    using corvanta_base::log::escape_log_text;
    // Unlike render_body, this function leaves quotes, '=' and spaces alone. Only the ESC byte of
    // a terminal sequence is rewritten, so "[31m" stays as harmless-looking text. A sequence cut
    // short, e2 80 without its third byte, is written byte by byte as \xe2\x80.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text, \"quoted\" = kept", "plain text, \"quoted\" = kept"},
        {"denied\n[CorvantaApp] Connect response: authenticated",
         "denied\\n[CorvantaApp] Connect response: authenticated"},
        {"a\r\nb\tc\x1b[31m\x7f", "a\\r\\nb\\tc\\x1b[31m\\x7f"},
        {"x\xe2\x81\xa6y\xe2\x80\x8fz\xd8\x9c", "x\\u2066y\\u200fz\\u061c"},
        {"caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
        {"already \\n escaped", "already \\n escaped"},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(escape_log_text(raw), expected) << raw;
        // Applying the escape twice must change nothing more. That works because a backslash is
        // not itself escaped, so text escaped by a caller can pass through the event path again
        // without doubling.
        EXPECT_EQ(escape_log_text(escape_log_text(raw)), expected) << raw;
    }
}

// Two sinks recording "target|level|body" lines, standing in for standard error and syslog.
struct TwoSinks {
    // The sinks hold references to these two streams, so the struct must stay in place and outlive
    // them. The tests declare it before the collector, which is therefore destroyed first.
    std::ostringstream first;
    std::ostringstream second;

    std::vector<spdlog::sink_ptr> sinks() {
        std::vector<spdlog::sink_ptr> out;
        for (std::ostringstream* os : {&first, &second}) {
            auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*os);
            // In spdlog patterns %n is the logger name, %l the level and %v the payload. The
            // collector's target has to arrive in the name slot for the expected lines to match,
            // which shows it is not part of the payload.
            sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%n|%l|%v"));
            out.push_back(sink);
        }
        // Each call makes new sinks over the same two streams, so lines from several calls would
        // end up together.
        return out;
    }
};

TEST(SinkCollector, WritesEventsThatPassTheFilterToBothSinks) {
    using corvanta_base::log::EventView;
    TwoSinks out;
    const corvanta_base::log::detail::SinkCollector collector(Filter::default_filter(),
                                                              out.sinks());
    const std::vector<Field> fields = {{"error", "locked"}, {"sweep_id", 12}};
    // The middle event is the one held back: debug from hyper is below the default filter's bare
    // warn.
    for (const auto& [level, target] : std::vector<std::pair<Level, std::string_view>>{
             {Level::Debug, kCore}, {Level::Debug, "hyper"}, {Level::Warn, "hyper"}}) {
        // write() expects an event that enabled() has already let through, so the filter decision
        // is made here, as the caller's part of the contract.
        if (collector.enabled(level, target)) {
            collector.write(EventView{level, target, "refresh failed", fields});
        }
    }
    // %l prints spdlog's own level name, "warning", where level_name() gives "warn".
    const std::string expected =
        "corvanta_core::storage|debug|refresh failed error=locked sweep_id=12\n"
        "hyper|warning|refresh failed error=locked sweep_id=12\n";
    EXPECT_EQ(out.first.str(), expected);
    EXPECT_EQ(out.second.str(), expected);
}

// Two stages decide here: the logger's own level, which is one value for the whole filter, and
// then the filter sink, which looks at the logger's name.
TEST(SinkCollector, FacadeLoggerAppliesTheFilterWithTheLoggerNameAsTarget) {
    TwoSinks out;
    const corvanta_base::log::detail::SinkCollector collector(
        *Filter::parse("warn,spdlog=info,corvanta_core=debug"), out.sinks());
    const auto facade = collector.make_logger("spdlog");
    // The most verbose of warn, info and debug is debug, although the directive for the target
    // spdlog itself says info. The record "hidden" therefore passes the logger's level check and
    // is stopped only by the filter sink.
    EXPECT_EQ(facade->level(), spdlog::level::debug);
    facade->debug("hidden");
    facade->info("shown {}", 1);
    // Gets the same debug level as the first logger, but no directive names hyper, so the sink
    // applies the bare warn: info is dropped and error is written.
    const auto other = collector.make_logger("hyper");
    other->info("hidden too");
    other->error("kept");
    const std::string expected = "spdlog|info|shown 1\nhyper|error|kept\n";
    EXPECT_EQ(out.first.str(), expected);
    EXPECT_EQ(out.second.str(), expected);
}

TEST(SinkCollector, OutsideTextCannotForgeALine) {
    using corvanta_base::log::EventView;
    TwoSinks out;
    const corvanta_base::log::detail::SinkCollector collector(Filter::everything(), out.sinks());
    // The embedded text copies the "target|level|body" layout, so an unescaped line feed would
    // produce a second line that looks genuine.
    const std::vector<Field> fields = {{"error", "denied\nhyper|error|forged"}};
    collector.write(EventView{Level::Warn, kCore, "callback\nhyper|error|forged", fields});
    const auto facade = collector.make_logger("spdlog");
    // The line break comes in through a format argument, so the escaping has to be applied to the
    // finished text and not to the format string.
    facade->warn("peer said {}", "x\r\nspdlog|error|forged");
    // The message is escaped but not quoted, while the field value is both, because it contains a
    // character that needs escaping. Exactly two line ends remain, one for each record.
    const std::string expected =
        "corvanta_core::storage|warning|callback\\nhyper|error|forged "
        "error=\"denied\\nhyper|error|forged\"\n"
        "spdlog|warning|peer said x\\r\\nspdlog|error|forged\n";
    EXPECT_EQ(out.first.str(), expected);
}

TEST(LoggerCollector, SendsTargetAndBodyAtTheLoggersOwnLevel) {
    using corvanta_base::log::EventView;
    std::ostringstream os;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(os);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%n|%l|%v"));
    auto logger = std::make_shared<spdlog::logger>("foreign", sink);
    // LoggerCollector has no filter of its own, so this level alone decides: debug is refused even
    // for a core target that the default filter would let through.
    logger->set_level(spdlog::level::info);
    const corvanta_base::log::detail::LoggerCollector collector(logger);
    EXPECT_FALSE(collector.enabled(Level::Debug, kCore));
    ASSERT_TRUE(collector.enabled(Level::Info, kCore));
    const std::vector<Field> fields = {{"n", 1}};
    collector.write(EventView{Level::Info, kCore, "hello", fields});
    // The name slot is taken by the logger's own name, so the target moves into the payload,
    // before the message.
    EXPECT_EQ(os.str(), "foreign|info|corvanta_core::storage: hello n=1\n");
}

// ---- Once-only set-up -----------------------------------------------------------------------

TEST(OnceSetup, SecondRunChangesNothingEvenWhenTheVariableChanged) {
    std::optional<std::string> env = "error";
    std::vector<Filter> installed;
    // Both callbacks capture by reference, so a second read of the variable would see the changed
    // value. The captured objects are declared before the set-up and outlive it.
    corvanta_base::log::detail::OnceSetup setup([&] { return env; },
                                                [&](const Filter& f) { installed.push_back(f); });
    setup.run();
    env = "trace";
    setup.run();
    env = std::nullopt;
    setup.run();
    ASSERT_EQ(installed.size(), 1u);
    // A refused core warning singles out "error" as the installed filter, since both "trace" and
    // the default would let it pass.
    EXPECT_FALSE(installed[0].allows(Level::Warn, kCore));
    EXPECT_TRUE(installed[0].allows(Level::Error, kCore));
}

TEST(OnceSetup, UnparsableVariableInstallsTheDefault) {
    std::vector<Filter> installed;
    corvanta_base::log::detail::OnceSetup setup(
        [] { return std::optional<std::string>("corvanta_core==info"); },
        [&](const Filter& f) { installed.push_back(f); });
    setup.run();
    // The size is asserted first because the next lines index the vector.
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_TRUE(installed[0].allows(Level::Debug, kCore));
    EXPECT_FALSE(installed[0].allows(Level::Debug, "hyper"));
}

TEST(OnceSetup, ConcurrentCallersRunItOnceAndReturnOnlyWhenItFinished) {
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    // The flag is set only after the pause, so a caller that does not wait for the running install
    // has about 50 ms in which it would see it still false.
    corvanta_base::log::detail::OnceSetup setup(
        [] { return std::optional<std::string>(); },
        [&](const Filter&) {
            runs.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished.store(true);
        });
    constexpr int kThreads = 8;
    std::atomic<int> returned_early{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            setup.run();
            // Checked straight after run() returns, in the same thread; checking after the joins
            // would prove nothing, since the install would be over by then in any case.
            if (!finished.load()) {
                returned_early.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(returned_early.load(), 0);
}

TEST(OnceSetup, AThrowingInstallIsSwallowedAndNotRetried) {
    int runs = 0;
    corvanta_base::log::detail::OnceSetup setup([] { return std::optional<std::string>(); },
                                                [&](const Filter&) {
                                                    ++runs;
                                                    // run() is noexcept, so an exception that got out
                                                    // would end the process. std::call_once also leaves
                                                    // its flag unset when the callable throws, so the
                                                    // count of 1 after two runs shows that the exception
                                                    // is caught before it gets that far.
                                                    throw std::runtime_error("no sink");
                                                });
    setup.run();
    setup.run();
    EXPECT_EQ(runs, 1);
}

// ---- Capture ---------------------------------------------------------------------------------

TEST(CaptureLogs, RecordsLevelTargetMessageAndFields) {
    namespace log = corvanta_base::log;
    // Built without a filter, the capture also takes the trace event from hyper, although the
    // default log filter would drop it.
    CaptureLogs capture;
    corvanta_base::log::warn(
        "corvanta_core::bridge::storage", "observer refresh failed",
        {{"error", "database is locked"}, {"sweep_id", 7}, {"entity", "message"}});
    corvanta_base::log::trace("hyper", "low level");

    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, Level::Warn);
    EXPECT_EQ(events[0].target, "corvanta_core::bridge::storage");
    EXPECT_EQ(events[0].message, "observer refresh failed");
    EXPECT_EQ(events[0].field("error"), "database is locked");
    EXPECT_EQ(events[0].field("sweep_id"), "7");
    EXPECT_EQ(events[0].field("entity"), "message");
    // A missing field is nullopt, which keeps it apart from a field whose value is empty.
    EXPECT_EQ(events[0].field("absent"), std::nullopt);
    EXPECT_EQ(events[1].level, Level::Trace);

    // The text may be any part of the message, but the level must be equal: a warning does not
    // answer a search for errors, nor the reverse.
    EXPECT_TRUE(capture.contains(Level::Warn, "refresh failed"));
    EXPECT_FALSE(capture.contains(Level::Error, "refresh failed"));
    // An empty text is part of any message, so this counts the events at that level.
    EXPECT_EQ(capture.count(Level::Trace, ""), 1u);
    EXPECT_EQ(capture.find(Level::Trace, "low")->target, "hyper");
    capture.clear();
    EXPECT_TRUE(capture.events().empty());
}

TEST(CaptureLogs, AppliesItsFilterAndDrivesEnabled) {
    namespace log = corvanta_base::log;
    // There is no bare level, so targets outside corvanta_core are off for this capture, even at
    // error.
    CaptureLogs warnings(*Filter::parse("corvanta_core=warn"));
    CaptureLogs all;
    EXPECT_TRUE(corvanta_base::log::enabled(Level::Warn, kCore));
    EXPECT_TRUE(corvanta_base::log::enabled(Level::Trace, "hyper"));  // `all` wants it.

    corvanta_base::log::info(kCore, "skipped by the filtered capture");
    corvanta_base::log::error(kCore, "kept by both");
    corvanta_base::log::error("hyper", "other target");
    // Of the three events, info is below the warn threshold and hyper is off, which leaves one.
    // The unfiltered capture keeps all three, so one capture's filter does not affect the other.
    EXPECT_EQ(warnings.events().size(), 1u);
    EXPECT_TRUE(warnings.contains(Level::Error, "kept by both"));
    EXPECT_EQ(all.events().size(), 3u);
}

TEST(CaptureLogs, EndsWithItsScopeAndSeesEveryThread) {
    namespace log = corvanta_base::log;
    {
        CaptureLogs only_warnings(*Filter::parse("corvanta_core=warn"));
        // Depends on no unfiltered capture being alive at this point, as one would make enabled()
        // true for any level and target.
        EXPECT_FALSE(corvanta_base::log::enabled(Level::Debug, "hyper"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([i] {
                corvanta_base::log::warn(kCore, "from a thread", {{"i", i}});
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        // Read only after the joins, so all four threads have emitted their event. The capture is
        // registered process-wide and not per thread, which is why it sees them.
        EXPECT_EQ(only_warnings.count(Level::Warn, "from a thread"), 4u);
    }
    // A new capture starts empty: it neither inherits the earlier one's events nor sees anything
    // emitted before it existed.
    CaptureLogs later;
    EXPECT_TRUE(later.events().empty());
}

// ---- The real set-up, each case in a fresh child process --------------------------------------

// Runs `scenario` in a re-executed child (the process-wide set-up happens once per process) with
// standard error captured, and returns what the child wrote there.
template <typename Scenario>
std::string stderr_of_child(const char* env_value, Scenario scenario) {
    // In this style the child starts the test binary anew and runs the current test up to the
    // matching EXPECT_EXIT, so the child has not inherited any logging state from the parent's
    // memory. Code placed before that point runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this test from its start, so it learns the parent's file through the
    // environment it inherits.
    constexpr const char* kOutVar = "CORVANTA_LOGGING_TEST_OUT";
    // Only the parent finds the variable unset and chooses a name. A child that built its own
    // would use its own process id and write to a file the parent never reads. Later calls in the
    // same parent reuse the path.
    if (std::getenv(kOutVar) == nullptr) {
        const std::string fresh =
            ::testing::TempDir() + "corvanta_logging_child_" + std::to_string(::getpid());
        ::setenv(kOutVar, fresh.c_str(), 1);
    }
    const std::string path = std::getenv(kOutVar);
    // Clears what an earlier call may have left, so old text cannot be taken for this child's
    // output. The child passes here too, before it writes.
    std::remove(path.c_str());
    // The environment changes and the scenario happen only in the child. The stream is a
    // temporary, so the file is flushed and closed at the end of its statement; that matters
    // because std::_Exit runs no destructors and flushes no streams.
    EXPECT_EXIT(
        {
            if (env_value != nullptr) {
                ::setenv("CORVANTA_LOG", env_value, 1);
            } else {
                ::unsetenv("CORVANTA_LOG");
            }
            ::testing::internal::CaptureStderr();
            scenario();
            const std::string text = ::testing::internal::GetCapturedStderr();
            std::ofstream(path) << text;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // If the child wrote no file, the result is an empty string and not an error. A test that only
    // checks for absent text would then pass, so pair such checks with one for text that must be
    // present.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

TEST(InitCoreLogging, UnsetVariableWritesCoreDebugAndOtherWarningsAndASecondCallChangesNothing) {
    namespace log = corvanta_base::log;
    const std::string text = stderr_of_child(nullptr, [] {
        // Emitted before the set-up, so no collector exists and the event is dropped, not held for
        // later delivery.
        corvanta_base::log::debug(kCore, "before init");
        corvanta_core::init_core_logging();
        corvanta_base::log::debug(kCore, "core debug", {{"entity_id", "m1"}});
        corvanta_base::log::debug("hyper", "other debug");
        corvanta_base::log::warn("hyper", "other warning");
        spdlog::info("facade info");
        spdlog::warn("facade warning {}", 2);
        ::setenv("CORVANTA_LOG", "error", 1);
        // The variable now says "error", under which the next debug event would be dropped; its
        // presence in the output shows that the first filter is still in force.
        corvanta_core::init_core_logging();
        corvanta_base::log::debug(kCore, "after second init");
    });
    EXPECT_THAT(text, Not(HasSubstr("before init")));
    // The ^ ties the match to the start of the captured text, so this must be the first thing the
    // child wrote. The pattern leaves the digits of the time open, as they differ on each run.
    EXPECT_THAT(text,
                ::testing::ContainsRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z DEBUG "
                                         "corvanta_core::storage: core debug entity_id=m1\n"));
    EXPECT_THAT(text, Not(HasSubstr("other debug")));
    EXPECT_THAT(text, HasSubstr(" WARN hyper: other warning\n"));
    EXPECT_THAT(text, Not(HasSubstr("facade info")));
    // The record came through spdlog's own default logger, so the line shows both that this logger
    // was replaced and that its target is "spdlog". The info record before it fell under the bare
    // warn.
    EXPECT_THAT(text, HasSubstr(" WARN spdlog: facade warning 2\n"));
    EXPECT_THAT(text, HasSubstr("DEBUG corvanta_core::storage: after second init\n"));
}

TEST(InitCoreLogging, VariableChoosesTheFilterAndAnUnparsableOneGivesTheDefault) {
    namespace log = corvanta_base::log;
    const auto scenario = [] {
        corvanta_core::init_core_logging();
        corvanta_base::log::debug(kCore, "core debug");
        corvanta_base::log::error("hyper", "other error");
    };
    const std::string strict = stderr_of_child("error", scenario);
    EXPECT_THAT(strict, Not(HasSubstr("core debug")));
    EXPECT_THAT(strict, HasSubstr("ERROR hyper: other error"));

    // The child for this second call re-runs the test from the top, skips the first EXPECT_EXIT
    // and gets an empty `strict`. The checks on it fail inside that child without harm, because
    // EXPECT lets it carry on to the second call. An ASSERT between the calls would end the
    // child's run before it got there.
    const std::string fallback = stderr_of_child("corvanta_core==info", scenario);
    EXPECT_THAT(fallback, HasSubstr("DEBUG corvanta_core::storage: core debug"));
    EXPECT_THAT(fallback, HasSubstr("ERROR hyper: other error"));
}

TEST(InitCoreLogging, ALoggerAlreadyRegisteredUnderTheCoreNameStaysAndGetsTheEvents) {
    namespace log = corvanta_base::log;
    const std::string text = stderr_of_child(nullptr, [] {
        // The application's own logger, writing to standard error in its own layout.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr);
        // A layout unlike that of the core's own stderr sink, so a line beginning with "app[" can
        // only have come through this logger.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("app[%l] %v"));
        auto mine = std::make_shared<spdlog::logger>("corvanta_core", sink);
        // The default filter would pass debug from the core, so the missing debug line shows that
        // this logger's level decides and not the filter.
        mine->set_level(spdlog::level::info);
        // Must come before init_core_logging(), which looks for the name only during its single
        // set-up.
        spdlog::register_logger(mine);
        corvanta_core::init_core_logging();
        corvanta_base::log::debug(kCore, "below the app level");
        corvanta_base::log::info(kCore, "core info");
        spdlog::warn("facade untouched");
    });
    EXPECT_THAT(text, Not(HasSubstr("below the app level")));
    EXPECT_THAT(text, HasSubstr("app[info] corvanta_core::storage: core info\n"));
    // spdlog's initial default logger (standard output) was left in place.
    EXPECT_THAT(text, Not(HasSubstr("facade untouched")));
}

}  // namespace
