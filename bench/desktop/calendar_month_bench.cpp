// The calendar's build of one month: 500 recurring series (daily, weekly on three days,
// weekly and monthly; a quarter kept in New York time) expanded into the month, added to 5,000
// single events and indexed by day, as the calendar screen does on each load. In the same
// iterations the bare core `recurrence_occurrences` calls that step the same rules over the same
// window (one call per series) are timed; "ratio" is build / bare. "expansion_ms" (the
// occurrences appended to the singles in one event list) and "index_ms" (the day index) are the
// build's parts. Each series' rule is parsed for the bare calls in the same iteration but timed
// apart, as "parse_ms": the baseline is the stepping calls alone.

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

struct Fixture {
    Calendar calendar;
    DateInterval month;
    QList<Activity> activities;
    QList<CalendarEvent> singles;
};

Fixture makeFixture() {
    Fixture f;
    f.calendar.timeZone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    f.calendar.firstWeekday = 2;
    f.month = {at(f.calendar, QDate(2026, 3, 1), QTime(0, 0)),
               at(f.calendar, QDate(2026, 4, 1), QTime(0, 0))};
    std::mt19937 random(42);
    const char* rules[] = {"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
                           "RRULE:FREQ=WEEKLY", "RRULE:FREQ=MONTHLY"};
    for (int i = 0; i < kSeries; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        a.type = Activity::ActivityType::event;
        a.status = Activity::Status::ready;
        a.title = QStringLiteral("Series %1").arg(i);
        a.channelId = QUuid::createUuid();
        // Series that began during 2025, at a whole hour of the working day.
        const QDate first = QDate(2025, 1, 6).addDays(static_cast<int>(random() % 300));
        a.startTime = at(f.calendar, first, QTime(8 + static_cast<int>(random() % 9), 0));
        a.endTime = Instant{a.startTime.secondsSince1970 + 1800.0};
        a.recurrenceRule = QString::fromLatin1(rules[i % 4]);
        if (i % 4 == 1) {
            a.timezone = QStringLiteral("America/New_York");
        }
        f.activities.append(a);
    }
    for (int i = 0; i < kSingles; ++i) {
        CalendarEvent e;
        e.id = QUuid::createUuid();
        e.title = QStringLiteral("Event %1").arg(i);
        const QDate day = QDate(2026, 3, 1).addDays(static_cast<int>(random() % 31));
        e.startTime =
            at(f.calendar, day,
               QTime(static_cast<int>(random() % 24), 15 * static_cast<int>(random() % 4)));
        e.endTime = Instant{e.startTime.secondsSince1970 + 900.0 * (1 + random() % 8)};
        e.color = QStringLiteral("blue");
        f.singles.append(e);
    }
    return f;
}

void CalendarMonthBuild(benchmark::State& state) {
    const Fixture f = makeFixture();
    // What the core is given for the same series: the rule text and its zone.
    struct CoreSeries {
        std::string rule;
        std::int64_t start = 0;
        std::string zone;
    };
    std::vector<CoreSeries> core;
    for (const Activity& a : f.activities) {
        core.push_back({a.recurrenceRule->toStdString(), ms(a.startTime),
                        a.timezone ? a.timezone->toStdString() : std::string("Europe/Berlin")});
    }
    std::vector<corvanta_core::RecurrenceComponents> rules(core.size());
    double buildSeconds = 0;
    double bareSeconds = 0;
    double parseSeconds = 0;
    double expansionSeconds = 0;
    std::size_t sink = 0;
    std::size_t bareOccurrences = 0;
    std::size_t builtOccurrences = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto candidates = Expansion::recurringCandidates(f.activities);
        QList<CalendarEvent> events = f.singles;
        const auto masters = Expansion::appendOccurrences(events, candidates, f.month, f.calendar);
        expansionSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const CalendarEventIndex index(std::move(events), f.calendar);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        buildSeconds += elapsed;
        builtOccurrences = static_cast<std::size_t>(masters.size());
        sink += index.eventsByDay().size();

        const auto parseStart = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < core.size(); ++i) {
            auto rule = corvanta_core::parse_recurrence_rule(core[i].rule);
            if (!rule) {
                throw std::runtime_error("rule did not parse");
            }
            rules[i] = std::move(*rule);
        }
        const auto bareStart = std::chrono::steady_clock::now();
        parseSeconds += std::chrono::duration<double>(bareStart - parseStart).count();
        std::size_t count = 0;
        for (std::size_t i = 0; i < core.size(); ++i) {
            count +=
                corvanta_core::recurrence_occurrences(rules[i], core[i].start, ms(f.month.start),
                                                      ms(f.month.end), core[i].zone, 2)
                    .size();
        }
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        bareOccurrences = count;
    }
    if (bareOccurrences != builtOccurrences) {
        throw std::runtime_error("the build and the bare calls disagree");
    }
    benchmark::DoNotOptimize(sink);
    const auto n = static_cast<double>(state.iterations());
    state.counters["build_ms"] = buildSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["parse_ms"] = parseSeconds / n * 1e3;
    state.counters["expansion_ms"] = expansionSeconds / n * 1e3;
    state.counters["index_ms"] = (buildSeconds - expansionSeconds) / n * 1e3;
    state.counters["ratio"] = buildSeconds / bareSeconds;
    // With the parsing counted in the baseline, for comparison with figures that included it.
    state.counters["ratio_with_parse"] = buildSeconds / (bareSeconds + parseSeconds);
    state.counters["occurrences"] = static_cast<double>(builtOccurrences);
}
BENCHMARK(CalendarMonthBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
