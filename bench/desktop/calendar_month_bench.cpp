// The calendar's build of one month: 500 recurring series (daily, weekly on three days,
// weekly and monthly; a quarter kept in New York time; half on a provider's calendar, half the
// application's own) expanded into the month, added to 5,000 single events of that month and
// indexed by day, as the calendar screen does on each load. In the same iterations the bare core
// calls that expand the same rules over the same window (one call per series: the rule text's
// expansion for a provider's series, `recurrence_occurrences` for an own one) are timed; "ratio"
// is build / bare. "expansion_ms" (the
// occurrences appended to the singles in one event list) and "index_ms" (the day index) are the
// build's parts. Each series' rule is parsed for the bare calls in the same iteration but timed
// apart, as "parse_ms": the baseline is the stepping calls alone.
//
// Two cases over March 2026. `CalendarMonthFirstOpen`: the ids the run keeps are emptied before
// each iteration (untimed), so every build computes each occurrence id, as the first load of a
// run does. `CalendarMonthRepeatedOpen`: the month built over and over after an untimed first
// build, as a reload of the shown month does, finding its ids kept.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <corvanta/recurrence.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "calendar/calendar_event_index.hpp"
#include "calendar/recurrence_expansion.hpp"

namespace {

using corvanta::desktop::Activity;
using corvanta::desktop::Calendar;
using corvanta::desktop::CalendarEvent;
using corvanta::desktop::CalendarEventIndex;
using corvanta::desktop::DateInterval;
using corvanta::desktop::Instant;
namespace Expansion = corvanta::desktop::CalendarRecurrenceExpansion;

constexpr int kSeries = 500;
constexpr int kSingles = 5000;

Instant at(const Calendar& c, QDate d, QTime t) {
    return *c.instant(d, t);
}

qint64 ms(Instant t) {
    return static_cast<qint64>(t.secondsSince1970 * 1000.0);
}

Calendar berlin() {
    Calendar calendar;
    calendar.timeZone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    calendar.firstWeekday = 2;
    return calendar;
}

// What the core is given for one series: the rule text, the first start and the zone.
struct CoreSeries {
    std::string rule;
    std::int64_t start = 0;
    std::string zone;
    bool atProvider = false;  // read by its text
};

struct Series {
    QList<Activity> activities;
    std::vector<CoreSeries> core;
};

Series makeSeries(const Calendar& calendar) {
    Series s;
    std::mt19937 random(42);
    const char* rules[] = {"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
                           "RRULE:FREQ=WEEKLY", "RRULE:FREQ=MONTHLY"};
    for (int i = 0; i < kSeries; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        a.type = Activity::ActivityType::event;
        a.status = Activity::Status::ready;
        a.title = QStringLiteral("Series %1").arg(i);
        const bool atProvider = i % 8 < 4;
        if (atProvider) {
            a.channelId = QUuid::createUuid();
        }
        // Series that began during 2025, at a whole hour of the working day.
        const QDate first = QDate(2025, 1, 6).addDays(static_cast<int>(random() % 300));
        a.startTime = at(calendar, first, QTime(8 + static_cast<int>(random() % 9), 0));
        a.endTime = Instant{a.startTime.secondsSince1970 + 1800.0};
        a.recurrenceRule = QString::fromLatin1(rules[i % 4]);
        if (i % 4 == 1) {
            a.timezone = QStringLiteral("America/New_York");
        }
        s.activities.append(a);
        s.core.push_back({a.recurrenceRule->toStdString(), ms(a.startTime),
                          a.timezone ? a.timezone->toStdString() : std::string("Europe/Berlin"),
                          atProvider});
    }
    return s;
}

struct Month {
    DateInterval window;
    QList<CalendarEvent> singles;
};

Month makeMonth(const Calendar& calendar, QDate first, unsigned seed) {
    Month m;
    m.window = {at(calendar, first, QTime(0, 0)), at(calendar, first.addMonths(1), QTime(0, 0))};
    std::mt19937 random(seed);
    const auto days = static_cast<unsigned>(first.daysInMonth());
    for (int i = 0; i < kSingles; ++i) {
        CalendarEvent e;
        e.id = QUuid::createUuid();
        e.title = QStringLiteral("Event %1").arg(i);
        const QDate day = first.addDays(static_cast<int>(random() % days));
        e.startTime =
            at(calendar, day,
               QTime(static_cast<int>(random() % 24), 15 * static_cast<int>(random() % 4)));
        e.endTime = Instant{e.startTime.secondsSince1970 + 900.0 * (1 + random() % 8)};
        e.color = QStringLiteral("blue");
        m.singles.append(e);
    }
    return m;
}

struct Totals {
    double build = 0;
    double bare = 0;
    double parse = 0;
    double expansion = 0;
    std::size_t occurrences = 0;
    std::size_t sink = 0;
};

// The calendar's build of `month`, then the bare core calls over the same window; both timed.
void openMonth(const Series& series, const Month& month, const Calendar& calendar,
               std::vector<corvanta_core::RecurrenceComponents>& rules, Totals& totals,
               benchmark::State* state) {
    const auto start = std::chrono::steady_clock::now();
    const auto candidates = Expansion::recurringCandidates(series.activities);
    QList<CalendarEvent> events = month.singles;
    const auto masters = Expansion::appendOccurrences(events, candidates, month.window, calendar);
    const auto expanded = std::chrono::steady_clock::now();
    const CalendarEventIndex index(std::move(events), calendar);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state != nullptr) {
        state->SetIterationTime(elapsed);
    }
    totals.build += elapsed;
    totals.expansion += std::chrono::duration<double>(expanded - start).count();
    totals.sink += index.eventsByDay().size();

    const auto parseStart = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < series.core.size(); ++i) {
        auto rule = corvanta_core::parse_recurrence_rule(series.core[i].rule);
        if (!rule) {
            throw std::runtime_error("rule did not parse");
        }
        rules[i] = std::move(*rule);
    }
    const auto bareStart = std::chrono::steady_clock::now();
    totals.parse += std::chrono::duration<double>(bareStart - parseStart).count();
    std::size_t count = 0;
    for (std::size_t i = 0; i < series.core.size(); ++i) {
        const CoreSeries& one = series.core[i];
        if (one.atProvider) {
            const auto starts = corvanta_core::recurrence_text_occurrences(
                one.rule, one.start, ms(month.window.start), ms(month.window.end), one.zone);
            if (!starts) {
                throw std::runtime_error("rule text did not expand");
            }
            count += starts->size();
        } else {
            count +=
                corvanta_core::recurrence_occurrences(rules[i], one.start, ms(month.window.start),
                                                      ms(month.window.end), one.zone, 2)
                    .size();
        }
    }
    totals.bare +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    if (count != static_cast<std::size_t>(masters.size())) {
        throw std::runtime_error("the build and the bare calls disagree");
    }
    totals.occurrences += count;
}

void report(benchmark::State& state, const Totals& totals) {
    benchmark::DoNotOptimize(totals.sink);
    const auto n = static_cast<double>(state.iterations());
    state.counters["build_ms"] = totals.build / n * 1e3;
    state.counters["bare_ms"] = totals.bare / n * 1e3;
    state.counters["parse_ms"] = totals.parse / n * 1e3;
    state.counters["expansion_ms"] = totals.expansion / n * 1e3;
    state.counters["index_ms"] = (totals.build - totals.expansion) / n * 1e3;
    state.counters["ratio"] = totals.build / totals.bare;
    // With the parsing counted in the baseline, for comparison with figures that included it.
    state.counters["ratio_with_parse"] = totals.build / (totals.bare + totals.parse);
    state.counters["occurrences"] = static_cast<double>(totals.occurrences) / n;
}

// March 2026 in Berlin with its series and singles, and the bare calls' parsed rules.
struct MonthCase {
    Calendar calendar = berlin();
    Series series = makeSeries(calendar);
    Month month = makeMonth(calendar, QDate(2026, 3, 1), 7);
    std::vector<corvanta_core::RecurrenceComponents> rules =
        std::vector<corvanta_core::RecurrenceComponents>(series.core.size());

    void open(Totals& totals, benchmark::State* state) {
        openMonth(series, month, calendar, rules, totals, state);
    }
};

void CalendarMonthFirstOpen(benchmark::State& state) {
    MonthCase c;
    Totals totals;
    for (auto _ : state) {
        // Untimed: as at the first load of a run, no occurrence id has been handed out yet.
        Expansion::forgetHandedOutIds();
        c.open(totals, &state);
    }
    report(state, totals);
}
BENCHMARK(CalendarMonthFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void CalendarMonthRepeatedOpen(benchmark::State& state) {
    MonthCase c;
    Totals first;
    c.open(first, nullptr);
    Totals totals;
    for (auto _ : state) {
        c.open(totals, &state);
    }
    report(state, totals);
}
BENCHMARK(CalendarMonthRepeatedOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
