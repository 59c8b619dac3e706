// One keystroke of the activity list's search over 10,000 stored activities (tasks, reminders
// and events in every status, some snoozed, some with a scheduling block): the displayed list
// computed from scratch, against a bare stable sort of the same list by start time in the same
// iterations; "ratio" is displayed list / bare sort.

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

#include "activities/activity_list_filtering.hpp"
#include "desktop_bench_account.hpp"
#include "models/calendar/scheduling_metadata.hpp"

namespace {

using namespace corvanta::desktop;

constexpr int kActivities = 10'000;
// A fixed moment instead of the system clock keeps start times and snoozes in the same relation to
// "now" in every run.
const Instant kNow{1'773'000'000.0};

// Builds the list from the index alone, apart from the random ids. The divisors 3 and 8 share no
// factor, so each pairing of type and status occurs.
QList<Activity> account() {
    const QStringList words{"Review", "Prepare", "Book",  "Call", "Write",
                            "Order",  "Plan",    "Renew", "Send", "Fix"};
    const std::optional<QString> someday =
        Activity{}.updatingMetadata(SchedulingMetadata::someday()).description;
    QList<Activity> out;
    out.reserve(kActivities);
    for (int i = 0; i < kActivities; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        a.title = words[i % words.size()] + QStringLiteral(" item %1").arg(i);
        a.type = static_cast<Activity::ActivityType>(i % 3);
        a.status = static_cast<Activity::Status>(i % 8);
        // 7919 and 5000 share no factor, so the 5000 ten-minute slots are each hit twice and in
        // scattered order: i = 1 lands in slot 2919, and i and i + 5000 start at the same time.
        // The sort thus meets both disorder and ties.
        a.startTime = Instant{kNow.secondsSince1970 + ((i * 7919) % 5000) * 600.0};
        a.endTime = Instant{a.startTime.secondsSince1970 + 3600};
        if (i % 5 == 0) {
            a.description = someday;
        }
        if (i % 17 == 0) {
            a.snoozedUntil = Instant{kNow.secondsSince1970 + 3600};
        }
        out.append(a);
    }
    return out;
}

double seconds(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ActivityListKeystroke(benchmark::State& state) {
    const QList<Activity> stored = account();
    const Calendar calendar = Calendar::current();
    // Typing followed by a deletion; 20 iterations pass through these five texts four times.
    const QStringList typed{"r", "re", "rev", "revi", "re"};
    double measured = 0;
    double bare = 0;
    int k = 0;
    for (auto _ : state) {
        ActivityListInputs inputs;
        inputs.searchText = typed[k++ % typed.size()];
        auto start = std::chrono::steady_clock::now();
        QList<Activity> shown = filteredActivities(stored, inputs, kNow, kNow, calendar);
        // Keeps the otherwise unused result from being optimized away, before the clock is read.
        benchmark::DoNotOptimize(shown);
        const double m = seconds(start);
        // Only the displayed list counts as the iteration's time; the bare sort is summed
        // separately.
        state.SetIterationTime(m);
        measured += m;
        start = std::chrono::steady_clock::now();
        // This copy shares its data until the non-const begin() detaches it, so the bare time
        // includes copying the elements.
        QList<Activity> sorted = stored;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Activity& l, const Activity& r) {
            return l.startTime < r.startTime;
        });
        benchmark::DoNotOptimize(sorted);
        bare += seconds(start);
    }
    corvanta_desktop_bench::reportAgainstBare(state, "displayed_list_ms", measured, bare);
}
BENCHMARK(ActivityListKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
