// The Today screen's lists recomputed on a pulse of the clock, over 5,000 activities and a deck
// of 30 cards: the controller's due and snoozed-back lists (one pass each, the stable sorts),
// the caught-up flag and the rows the screen binds to. In the same iterations a bare filter
// selects the same activities into two lists with the same date tests, unsorted and without
// rows; "ratio" is pulse / bare filter.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <random>

#include "account/app_time_pulse.hpp"
#include "assist/tiles/tiles_testutil.hpp"
#include "desktop_bench_account.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "today/today_controller.hpp"

namespace {

using corvanta::desktop::Activity;
using corvanta::desktop::AppTimePulse;
using corvanta::desktop::Calendar;
using corvanta::desktop::DayWindow;
using corvanta::desktop::Instant;
using corvanta::desktop::SchedulingMetadata;
using corvanta::desktop::SchedulingType;
using corvanta::desktop::TodayController;

// Measures how long one clock step takes to reach the Today controller's lists and rows, next to a
// plain loop over the same data. The activities, deck, pulse and controller are built once; the
// iterations share them and move one clock variable, which the pulse reads by reference. The
// controller must have received its activities before timing starts. Each iteration then ticks the
// pulse, reads the rows, and runs the plain loop at the same instant under a separate timer.
constexpr int kActivities = 5000;
constexpr int kCards = 30;

// The fixed seed repeats the same types, statuses and time offsets on each run; only the ids and
// the base time differ. The draws are taken in the order type, status, start, so an extra draw
// shifts all later values.
QList<Activity> makeActivities(Instant now) {
    std::mt19937 random(71);
    const Activity::Status statuses[] = {Activity::Status::ready, Activity::Status::working,
                                         Activity::Status::ready, Activity::Status::completed,
                                         Activity::Status::pending};
    QList<Activity> out;
    for (int i = 0; i < kActivities; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        // 0 to 5 gives a task, 6 and 7 a reminder, 8 and 9 an event: about 60, 20 and 20 per cent.
        const int kind = static_cast<int>(random() % 10);
        a.type = kind < 6   ? Activity::ActivityType::task
                 : kind < 8 ? Activity::ActivityType::reminder
                            : Activity::ActivityType::event;
        a.status = statuses[random() % 5];
        a.title = QStringLiteral("Activity %1").arg(i);
        // Within two weeks around now, on the minute.
        a.startTime = Instant{now.secondsSince1970 - 7 * 86400.0 +
                              60.0 * static_cast<double>(random() % (14 * 1440))};
        a.endTime = Instant{a.startTime.secondsSince1970 + 1800.0};
        if (a.type != Activity::ActivityType::event && i % 3 != 0) {
            SchedulingMetadata block;
            block.schedulingType = SchedulingType::scheduled;
            block.dueDate = a.endTime;
            a = a.updatingMetadata(block);
        }
        if (i % 20 == 0) {
            // Every twentieth activity is snoozed, 0 to 580 minutes ahead in steps of 20. The
            // remainder wraps, so i = 20 and i = 620 both get 20 minutes and many snooze times are
            // equal.
            a.snoozedUntil = Instant{now.secondsSince1970 + 60.0 * (i % 600)};
        }
        out.append(a);
    }
    return out;
}

bool isClosed(Activity::Status s) {
    return s == Activity::Status::completed || s == Activity::Status::cancelled ||
           s == Activity::Status::deleted;
}

void TodayListsOnPulse(benchmark::State& state) {
    const Calendar calendar = Calendar::current();
    QDateTime clock = QDateTime::currentDateTimeUtc();
    const auto instantOf = [](const QDateTime& t) {
        return Instant{static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0};
    };
    const QList<Activity> activities = makeActivities(instantOf(clock));

    corvanta::desktop::testing::DeckFixture deck;
    QList<corvanta_core::AssistCard> cards;
    for (int i = 0; i < kCards; ++i) {
        cards.append(corvanta::desktop::testing::coreCard(QStringLiteral("card-%1").arg(i)));
    }
    deck.deal(cards);

    // The lambda holds a reference to the clock, so advancing that variable is enough for the next
    // tick to see the new time.
    AppTimePulse pulse([&clock] { return clock; });
    bool loaded = false;
    TodayController controller({.activities =
                                    [&](auto deliver) {
                                        deliver(activities);
                                        loaded = true;
                                    },
                                .pulse = &pulse,
                                .calendar = [calendar] { return calendar; },
                                .deck = deck.deck.get()});
    // Events are processed until the activities have been delivered; otherwise the first
    // iterations could time empty lists.
    while (!loaded) {
        QCoreApplication::processEvents();
    }

    double pulseSeconds = 0;
    double bareSeconds = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        clock = clock.addSecs(60);
        const auto start = std::chrono::steady_clock::now();
        pulse.tick();
        // The rows are read before the timer stops, so work the controller does on reading is
        // counted too.
        sink += controller.dueTodayRows().size() + controller.snoozedBackRows().size() +
                (controller.hasTodayContent() ? 1 : 0);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With manual time only this span is reported as the benchmark's time; the plain loop
        // below stays out of it.
        state.SetIterationTime(elapsed);
        pulseSeconds += elapsed;

        const auto bareStart = std::chrono::steady_clock::now();
        const DayWindow window = corvanta::desktop::todayWindow(instantOf(clock), calendar);
        QList<Activity> due;
        QList<Activity> snoozed;
        for (const Activity& a : activities) {
            if (isClosed(a.status)) {
                continue;
            }
            // A reminder from an earlier day still counts as due, whereas a task counts only if
            // its deadline lies inside today's window. Events are never due.
            if (a.type == Activity::ActivityType::reminder) {
                const auto day = a.reminderDate(calendar);
                if (day && *day <= window.start) {
                    due.append(a);
                }
            } else if (a.type == Activity::ActivityType::task) {
                const auto deadline = a.overdueDeadline(calendar);
                if (deadline && window.contains(*deadline)) {
                    due.append(a);
                }
            }
            // This test stands outside the type branches, so an event can be selected here and a
            // task or reminder can land in both lists.
            if (a.snoozedUntil && window.contains(*a.snoozedUntil)) {
                snoozed.append(a);
            }
        }
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        sink += due.size() + snoozed.size();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["due"] = static_cast<double>(controller.lists().dueToday.size());
    corvanta_desktop_bench::reportAgainstBare(state, "pulse_ms", pulseSeconds, bareSeconds);
}
// Twenty iterations of 60 seconds move the clock 20 minutes in all, while the activities keep
// their original times.
BENCHMARK(TodayListsOnPulse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
