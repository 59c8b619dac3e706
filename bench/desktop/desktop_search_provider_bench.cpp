// The desktop shell's search over 20,000 indexed activities: the provider's answer to one
// initial query (the setting and lock checks, folding the terms, every term against every
// title, the identifiers), against a bare scan of the same folded titles for the folded query
// collecting the same identifiers, in the same iterations; "ratio" is provider / bare scan.

#include <benchmark/benchmark.h>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>

#include "desktop_bench_account.hpp"
#include "system/search/desktop_index.hpp"
#include "system/search/search_provider.hpp"

namespace {

using namespace corvanta::desktop;

constexpr int kActivities = 20'000;

// Builds the rows to index. The ten opening words take turns, so each starts 2,000 of the 20,000
// titles: i = 11 gives "Prépare quarterly item 11 for the team". The accented word gives the
// folding a non-ASCII case.
QList<Activity> account() {
    const QStringList words{"Review", "Prépare", "Book",  "Call", "Write",
                            "Order",  "Plan",    "Renew", "Send", "Fix"};
    QList<Activity> out;
    out.reserve(kActivities);
    for (int i = 0; i < kActivities; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        a.title =
            words[i % words.size()] + QStringLiteral(" quarterly item %1 for the team").arg(i);
        a.type = static_cast<Activity::ActivityType>(i % 3);
        out.append(a);
    }
    return out;
}

double seconds(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SearchProviderInitialResults(benchmark::State& state) {
    QTemporaryDir config;
    // Has to come before the QSettings below, so that the enabled flag is written under the
    // temporary directory and not into the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
    ManualScheduler scheduler;
    ChangeCenter changes;
    DesktopIndexService index(scheduler, changes);
    const QList<Activity> stored = account();
    // The lambda holds `stored` by reference, so the list must stay alive while the index can
    // still call it. Its future is already finished when returned.
    index.setActivitySource(
        [&stored] { return QtFuture::makeReadyFuture<QList<Activity>>(QList<Activity>(stored)); });
    (void)index.reindex();
    QCoreApplication::processEvents();
    // A partly built index would make both timings look better than they are, so the run stops
    // here.
    if (index.items().size() != kActivities) {
        state.SkipWithError("index not built");
        return;
    }
    SearchProvider provider(index, {[] { return false; }, {}, {}});

    QStringList folded;
    QStringList ids;
    // Folded before the loop, so the bare scan pays only for folding its query. Position i in both
    // lists is the same item.
    for (const DesktopIndexItem& item : index.items()) {
        folded << desktopSearchFolded(item.title);
        ids << item.uniqueIdentifier;
    }
    // The queries differ widely in hits: "r" is in every title through "quarterly", "review" in
    // 2,000, and "item 12" in 1,111 (12, 120 to 129, 1200 to 1299, 12000 to 12999).
    const QList<QStringList> typed{{"r"}, {"re"}, {"rev"}, {"review"}, {"item 12"}, {"prépare"}};
    double measured = 0;
    double bare = 0;
    int k = 0;
    for (auto _ : state) {
        const QStringList& terms = typed[k++ % typed.size()];
        auto start = std::chrono::steady_clock::now();
        QStringList answer = provider.GetInitialResultSet(terms);
        benchmark::DoNotOptimize(answer);
        const double m = seconds(start);
        state.SetIterationTime(m);
        measured += m;

        // The scan's time goes only into `bare`; the iteration time was already set from the
        // provider's answer.
        start = std::chrono::steady_clock::now();
        const QString query = desktopSearchFolded(terms.join(QLatin1Char(' ')));
        QStringList found;
        for (qsizetype i = 0; i < folded.size(); ++i) {
            if (folded.at(i).contains(query)) {
                found.append(ids.at(i));
            }
        }
        benchmark::DoNotOptimize(found);
        bare += seconds(start);
    }
    corvanta_desktop_bench::reportAgainstBare(state, "provider_ms", measured, bare);
}
// Sixty iterations run each of the six queries ten times, so they weigh equally in the totals.
BENCHMARK(SearchProviderInitialResults)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
