// The command palette's search as the user types, over an account of 100k messages and 5,000
// activities: each keystroke's text goes into the palette and the time runs until its rows are
// built with the search results of that text (the 150 ms pause set to nothing, so it is not
// counted). Against it, in the same run, the floor: the bare FTS5 statements of the same texts'
// keyword searches on a read-only connection of their own (BareKeywordSearch), for messages,
// activities and contacts twice the palette's limit, ranked by FTS5 and fused by reciprocal
// rank. The account has no embedder, so both sides are keyword-only. "palette_ms" and
// "bare_ms" are per pass of all keystrokes, "keystroke_ms" and "bare_keystroke_ms" the mean
// per keystroke, "keystroke_p50_ms" and "keystroke_p95_ms" the median and 95th percentile of
// the palette's keystrokes, "bare_keystroke_p50_ms" and "bare_keystroke_p95_ms" those of the
// floor's, "ratio" is palette / bare.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/search/search_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "desktop_bench_account.hpp"
#include "live/scheduler.hpp"
#include "palette/command_palette.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::AppDataModel;
using corvanta::desktop::AppModelEnvironment;
using corvanta::desktop::CommandPaletteController;
using corvanta::desktop::CommandPaletteServices;
using corvanta::desktop::CommandRegistry;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::SearchService;

constexpr int kActivities = 5000;
constexpr int kLimit = 5;

void paletteBenchActivities(const core::StorageHandle& db, double now) {
    std::vector<core::Activity> activities;
    for (int i = 0; i < kActivities; ++i) {
        core::Activity a;
        a.id = idText(5, i);
        a.channel_id = idText(3, i % kChannels);
        a.title = (i % 2 == 0 ? "Review report " : "Plan meeting ") + std::to_string(i);
        a.start_time = now + 3600.0 * i;
        a.end_time = a.start_time + 1800;
        a.created_at = now;
        a.updated_at = now;
        activities.push_back(std::move(a));
    }
    check(db.upsert_activities(activities));
}

// Every prefix of each typed text, as the keystrokes give them.
std::vector<std::string> keystrokes() {
    std::vector<std::string> out;
    for (const std::string typed : {"Subject 4242", "review report 12", "Preview text"}) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            const std::string text = typed.substr(0, n);
            if (text.back() != ' ') {
                out.push_back(text);
            }
        }
    }
    return out;
}

void PaletteSearchAsYouType(benchmark::State& state) {
    Account& a = account(nullptr, paletteBenchActivities);
    LocalDataService service(a.options);
    service.connect(kUser);
    auto storage = service.core();
    SearchService search(SearchService::Options{});
    search.attach(storage);

    ManualScheduler scheduler;
    AppModelEnvironment env;
    env.scheduler = &scheduler;
    env.runPipeline = false;
    AppDataModel model(std::move(env));
    CommandRegistry registry;
    registry.loadDefaultCommands();
    CommandPaletteServices s;
    s.model = &model;
    s.registry = &registry;
    s.search = [&search](const QString& q, int limit) { return search.search(q, limit); };
    s.debounce = std::chrono::milliseconds(0);
    CommandPaletteController palette(std::move(s));
    model.setShowCommandPalette(true);

    QEventLoop loop;
    bool delivered = false;
    QObject::connect(&palette, &CommandPaletteController::searchFinished, &loop,
                     [&](const QString&, bool applied) {
                         if (applied) {
                             delivered = true;
                             loop.quit();
                         }
                     });

    BareKeywordSearch floor(a.options);
    const std::vector<std::string> typed = keystrokes();
    double measured = 0.0;
    double bare = 0.0;
    std::vector<double> keystrokeSeconds;
    std::vector<double> bareSeconds;
    std::size_t sink = 0;
    for (auto _ : state) {
        palette.setSearchText(QString());
        for (const std::string& text : typed) {
            const auto t0 = std::chrono::steady_clock::now();
            delivered = false;
            palette.setSearchText(QString::fromStdString(text));
            if (!delivered) {
                loop.exec();
            }
            sink += static_cast<std::size_t>(palette.groups().size());
            const auto t1 = std::chrono::steady_clock::now();
            sink += floor.search(text, kLimit);
            const auto t2 = std::chrono::steady_clock::now();
            keystrokeSeconds.push_back(std::chrono::duration<double>(t1 - t0).count());
            measured += keystrokeSeconds.back();
            bareSeconds.push_back(std::chrono::duration<double>(t2 - t1).count());
            bare += bareSeconds.back();
        }
    }
    benchmark::DoNotOptimize(sink);
    reportAgainstBare(state, "palette_ms", measured, bare);
    const auto keystrokeCount = static_cast<double>(state.iterations() * typed.size());
    state.counters["keystroke_ms"] = measured / keystrokeCount * 1e3;
    state.counters["bare_keystroke_ms"] = bare / keystrokeCount * 1e3;
    const auto at = [](std::vector<double>& seconds, double share) {
        std::sort(seconds.begin(), seconds.end());
        const auto i = static_cast<std::size_t>(share * static_cast<double>(seconds.size() - 1));
        return seconds[i] * 1e3;
    };
    state.counters["keystroke_p50_ms"] = at(keystrokeSeconds, 0.5);
    state.counters["keystroke_p95_ms"] = at(keystrokeSeconds, 0.95);
    state.counters["bare_keystroke_p50_ms"] = at(bareSeconds, 0.5);
    state.counters["bare_keystroke_p95_ms"] = at(bareSeconds, 0.95);
    palette.cancelPendingWork();
    search.detach().waitForFinished();
    storage.reset();
    service.disconnect();
}
BENCHMARK(PaletteSearchAsYouType)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
