// The desktop data manager's activity save with 5,000 activities published: 1,000 calls of
// `saveActivity` (the write through the activity funnel on the database queue, waited for, then
// the stored row hydrated, put in place of the published one and posted), timed from the first
// call to the return of the last. In the same iterations 1,000 other activities are written
// straight through the same `CoreActivityService::upsert` with the rows already built; "ratio" is
// save / bare upsert.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench_account.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::Activity;

constexpr int kPublished = 5000;
constexpr int kSaves = 1000;

void SaveActivity(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, false);
    const double now = nowSeconds();
    QList<Activity> activities = dm.dbQueue().runSync([&] {
        const std::vector<core::Activity> rows = benchTasks(kPublished, now);
        check(service->core()->upsert_activities(rows));
        return service->fetchAll<Activity>();
    });
    const corvanta::desktop::HydrationLookup lookup = dm.hydrationLookup();
    for (Activity& activity : activities) {
        activity = lookup.hydrate(std::move(activity));
    }
    dm.publishActivities(std::move(activities));
    if (dm.activities().size() != kPublished) {
        throw std::runtime_error("the activities were not published");
    }

    double saveSeconds = 0;
    double bareSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const QString suffix = QStringLiteral(" (round %1)").arg(round);
        // Saves: the first 1,000 published activities, renamed.
        QList<Activity> changed;
        for (int i = 0; i < kSaves; ++i) {
            Activity activity = dm.activities().at(i);
            activity.title += suffix;
            changed.push_back(std::move(activity));
        }
        const auto start = std::chrono::steady_clock::now();
        for (const Activity& activity : changed) {
            dm.saveActivity(activity);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        saveSeconds += elapsed;

        // Bare: the next 1,000, renamed, rows built beforehand, through the same funnel.
        std::vector<core::Activity> rows;
        const QTimeZone zone = service->timeZone();
        for (int i = 0; i < kSaves; ++i) {
            Activity activity = dm.activities().at(kSaves + i);
            activity.title += suffix;
            rows.push_back(Conversions::coreActivity(activity, zone));
        }
        const std::string actor = "00000000-0000-0000-0000-000000000000";
        dm.dbQueue().runSync([&] {
            const auto writer = service->activityWriter();
            const auto bareStart = std::chrono::steady_clock::now();
            for (const core::Activity& row : rows) {
                const auto millis = static_cast<std::int64_t>(nowSeconds() * 1000.0);
                check(writer->upsert(row, actor, millis));
            }
            bareSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        });
        // The saves' posts, outside the timing.
        QCoreApplication::processEvents();
        ++round;
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    corvanta_desktop_bench::reportAgainstBare(state, "save_ms", saveSeconds, bareSeconds);
}
BENCHMARK(SaveActivity)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
