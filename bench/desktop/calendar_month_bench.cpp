// The calendar's build of one month: 500 recurring series (daily, weekly on three days,
// weekly and monthly; a quarter kept in New York time) expanded into the month, added to 5,000
// single events and indexed by day, as the calendar screen does on each load. In the same
// iterations the bare core calls that step the same rules over the same window (parse and
// `recurrence_occurrences`, one call per series) are timed; "ratio" is build / bare, and
// "expansion_ms", "join_ms" and "index_ms" its parts: the occurrences, the one event list, and
// the day index.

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
    double buildSeconds = 0;
    double bareSeconds = 0;
    double expansionSeconds = 0;
    double beforeIndexSeconds = 0;
    std::size_t sink = 0;
    std::size_t bareOccurrences = 0;
    std::size_t builtOccurrences = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto candidates = Expansion::recurringCandidates(f.activities);
        auto occurrences = Expansion::occurrences(candidates, f.month, f.calendar);
        expansionSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QList<CalendarEvent> events = f.singles;
        events.reserve(events.size() + occurrences.size());
        for (auto& o : occurrences) {
            events.append(std::move(o.event));
        }
        const auto indexStart = std::chrono::steady_clock::now();
        beforeIndexSeconds += std::chrono::duration<double>(indexStart - start).count();
        const CalendarEventIndex index(std::move(events), f.calendar);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        buildSeconds += elapsed;
        builtOccurrences = static_cast<std::size_t>(occurrences.size());
        sink += index.eventsByDay().size();

        const auto bareStart = std::chrono::steady_clock::now();
        std::size_t count = 0;
        for (const CoreSeries& s : core) {
            const auto rule = corvanta_core::parse_recurrence_rule(s.rule);
            if (!rule) {
                throw std::runtime_error("rule did not parse");
            }
            count += corvanta_core::recurrence_occurrences(*rule, s.start, ms(f.month.start),
                                                           ms(f.month.end), s.zone, 2)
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
    state.counters["expansion_ms"] = expansionSeconds / n * 1e3;
    state.counters["join_ms"] = (beforeIndexSeconds - expansionSeconds) / n * 1e3;
    state.counters["index_ms"] = (buildSeconds - beforeIndexSeconds) / n * 1e3;
    state.counters["ratio"] = buildSeconds / bareSeconds;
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
