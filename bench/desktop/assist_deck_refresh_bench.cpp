// The assist deck's refresh on an account of 100k messages: the deck's pipeline from a scheduled
// refresh to the published cards (the dismissed keys merged from the user's map and the synced
// preferences, the card query on the data manager's database queue, the conversion, the
// dismissal filter, the stable order), timed from the moment the scheduled refresh fires until
// the deck publishes. In the same iterations the core's `assist_cards` runs alone on the same
// database, on the queue; "ratio" is refresh / bare.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "assist/assist_deck_model.hpp"
#include "assist/data/data_manager_assist_source.hpp"
#include "corvanta/assist_deck.hpp"
#include "data/assist_rows.hpp"
#include "desktop_bench_account.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::AssistDeckModel;
using corvanta::desktop::AssistRows;
using corvanta::desktop::DataManagerAssistSource;

void DeckRefresh(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, false);
    QTemporaryDir settingsDir;
    std::function<void()> fire;
    AssistDeckModel deck(
        {.data = std::make_shared<DataManagerAssistSource>(&dm, AssistRows::over(dm)),
         .schedule =
             [&fire](std::chrono::milliseconds, std::function<void()> work) {
                 fire = std::move(work);
                 return std::function<void()>([] {});
             },
         .settings =
             std::make_shared<QSettings>(settingsDir.filePath("user.ini"), QSettings::IniFormat),
         .log = [](const QString&) {}});
    bool published = false;
    QObject::connect(&deck, &AssistDeckModel::cardsChanged, [&published] { published = true; });

    double refreshSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        // An empty deck before each round, so that every refresh publishes.
        deck.reset();
        published = false;
        deck.scheduleRefresh();
        const auto start = std::chrono::steady_clock::now();
        std::exchange(fire, {})();
        while (!published) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        refreshSeconds += elapsed;

        std::size_t bareCards = 0;
        dm.dbQueue()
            .run([&] {
                const auto bareStart = std::chrono::steady_clock::now();
                auto cards = corvanta_core::assist_cards(*service->core(), {},
                                                         corvanta_core::default_assist_config());
                bareSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart)
                        .count();
                check(cards);
                bareCards = cards->size();
            })
            .waitForFinished();
        if (bareCards == 0 || deck.cards().isEmpty()) {
            state.SkipWithError("empty deck");
            break;
        }
        state.counters["cards"] = static_cast<double>(deck.cards().size());
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    reportAgainstBare(state, "refresh_ms", refreshSeconds, bareSeconds);
}
BENCHMARK(DeckRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
