// The desktop data manager's activity save with 5,000 activities published: 1,000 calls of
// `saveActivity` (the write through the activity funnel on the database queue, waited for, then
// the stored row hydrated, put in place of the published one and posted), timed from the first
// call to the return of the last. In the same iterations, the floor: 1,000 other activities
// renamed with bare SQL, one row written by primary key into a bare copy of the activity table
// (`BareWrites`, one statement and transaction each); "ratio" is save / floor. "schema_ms" is
// the same statement on the account's own write connection with every trigger the real schema
// fires on a rename (see `SchemaWrites`), for 1,000 further activities; all per 1,000.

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

    BareWrites floor(a.options);
    SchemaWrites schema(dm, *service);
    double saveSeconds = 0;
    double bareSeconds = 0;
    double schemaSeconds = 0;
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

        // Floor: the next 1,000, renamed, one bare statement each; then the 1,000 after them
        // on the real schema.
        for (int i = 0; i < kSaves; ++i) {
            const std::string title =
                "Activity " + std::to_string(kSaves + i) + suffix.toStdString();
            bareSeconds += floor.renameActivity(idText(8, kSaves + i), title);
        }
        for (int i = 0; i < kSaves; ++i) {
            const std::string title =
                "Activity " + std::to_string(2 * kSaves + i) + suffix.toStdString();
            schemaSeconds += schema.renameActivity(idText(8, 2 * kSaves + i), title);
        }
        // The saves' posts, outside the timing.
        QCoreApplication::processEvents();
        ++round;
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    corvanta_desktop_bench::reportAgainstBare(state, "save_ms", saveSeconds, bareSeconds);
    corvanta_desktop_bench::reportSchema(state, schemaSeconds, schema.pages());
}
BENCHMARK(SaveActivity)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
