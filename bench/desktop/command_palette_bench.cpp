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
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ai/folder_embed_models.hpp"
#include "ai/search/search_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "corvanta/passage_reranker.hpp"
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
using corvanta::desktop::HybridSearchResults;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::PaletteSearch;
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

// The search service as the application hands it to the palette.
class ServicePaletteSearch final : public PaletteSearch {
  public:
    explicit ServicePaletteSearch(SearchService& search) : search_(search) {}

    HybridSearchResults keywordSearch(const QString& q, int limit) override {
        return search_.keywordCandidates(q, limit);
    }
    HybridSearchResults search(
        const QString& q, int limit, const std::function<HybridSearchResults()>& keywordHits,
        const std::function<bool()>& stale,
        const std::function<void(const HybridSearchResults&)>& early) override {
        return search_.search(q, limit, keywordHits, stale, early);
    }

  private:
    SearchService& search_;
};

// The palette wired to the search as the application wires it.
CommandPaletteServices paletteServices(AppDataModel& model, CommandRegistry& registry,
                                       PaletteSearch& search) {
    CommandPaletteServices s;
    s.model = &model;
    s.registry = &registry;
    s.search = &search;
    s.debounce = std::chrono::milliseconds(0);
    return s;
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
    ServicePaletteSearch paletteSearch(search);
    CommandPaletteController palette(paletteServices(model, registry, paletteSearch));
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

// The cross-encoder as the application runs it, counting the pairs it scores.
class CountingReranker final : public corvanta::desktop::SearchReranker {
  public:
    explicit CountingReranker(core::PassageReranker model) : model_(std::move(model)) {}
    std::optional<std::vector<float>> score(const std::string& query,
                                            const std::vector<std::string>& passages) override {
        pairs += static_cast<std::int64_t>(passages.size());
        const std::vector<std::string_view> views(passages.begin(), passages.end());
        auto scores = model_.score(query, views);
        if (!scores) {
            throw std::runtime_error("rerank: " + scores.error().display());
        }
        return std::move(*scores);
    }
    std::atomic<std::int64_t> pairs{0};

  private:
    core::PassageReranker model_;
};

std::filesystem::path modelDir(const char* variable) {
    const char* set = std::getenv(variable);
    return set == nullptr ? std::filesystem::path() : std::filesystem::path(set);
}

// The questions typed for the search by meaning.
const std::vector<std::string>& meaningQuestions() {
    static const std::vector<std::string> questions{"team lunch friday", "overdue invoice",
                                                    "Subject 4242", "retreat coach",
                                                    "contract renewal price"};
    return questions;
}

// Every prefix of each question, as the keystrokes give them.
std::vector<std::string> meaningKeystrokes() {
    std::vector<std::string> out;
    for (const std::string& typed : meaningQuestions()) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            const std::string text = typed.substr(0, n);
            if (text.back() != ' ') {
                out.push_back(text);
            }
        }
    }
    return out;
}

double percentile(std::vector<double> seconds, double share) {
    std::sort(seconds.begin(), seconds.end());
    const auto i = static_cast<std::size_t>(share * static_cast<double>(seconds.size() - 1));
    return seconds[i] * 1e3;
}

// The palette's search by meaning as the user types, with the sentence embedder and the
// cross-encoder (CORVANTA_HUB_MINILM_DIR and CORVANTA_HUB_RERANKER_DIR: the models' folders;
// skipped without them) over the same account, its bodies indexed and its newest chunks embedded
// (CORVANTA_BENCH_EMBED_CHUNKS, 6,000 unless set). Each keystroke waits until its rows are
// settled (the full answer applied), once with the cross-encoder and once without it, in turn,
// so that both see the same machine: "settled_*_ms" min/median/max with it, "plain_*_ms" the
// same without it; "first_rows_p50_ms" the median time to the text's first rows (its keyword rows,
// or the full answer when that comes first) with it; those two palettes show their rows without
// the pause after a key. "waited_*_ms": each key settled with the cross-encoder and the
// application's pause, timed from the key; "typed_*_ms" the same from the last key of each
// question typed at one key every `kKeyInterval` (each key within the pause after the one
// before), over `kTypedRounds` rounds; "pairs_per_key" the passages the cross-encoder scored per
// keystroke of the palette without the pause. "rows_waited_*_ms" and "rows_typed_*_ms": the
// same keys timed to the last change of their rows instead (the full answer often changes
// nothing: its rows showed before the scores came), over the keys whose rows a search changed;
// "rows_unchanged_share" the share of the keys whose rows no search of the text changed (the
// rows shown at the key were its answer), left out of those.
constexpr auto kKeyInterval = std::chrono::milliseconds(120);
constexpr int kTypedRounds = 4;

// Runs the event loop for `wait`.
void spin(std::chrono::milliseconds wait) {
    QEventLoop loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
}

void PaletteMeaningSearchAsYouType(benchmark::State& state) {
    const std::filesystem::path embedDir = modelDir("CORVANTA_HUB_MINILM_DIR");
    const std::filesystem::path rerankDir = modelDir("CORVANTA_HUB_RERANKER_DIR");
    if (!std::filesystem::exists(embedDir / "model.safetensors") ||
        !std::filesystem::exists(rerankDir / "model.safetensors")) {
        state.SkipWithError("CORVANTA_HUB_MINILM_DIR and CORVANTA_HUB_RERANKER_DIR are not set");
        return;
    }
    Account& a = account(nullptr, paletteBenchActivities);
    LocalDataService service(a.options);
    service.connect(kUser);
    auto storage = service.core();
    if (!storage->attach_embedder((embedDir / "model.safetensors").string(),
                                  (embedDir / "tokenizer.json").string(),
                                  (embedDir / "config.json").string())) {
        throw std::runtime_error("the embedder did not attach");
    }
    for (;;) {
        auto indexed = storage->index_pending_message_bodies(2000);
        check(indexed);
        if (*indexed == 0) {
            break;
        }
    }
    std::int64_t chunks = 6000;
    if (const char* set = std::getenv("CORVANTA_BENCH_EMBED_CHUNKS")) {
        chunks = std::strtol(set, nullptr, 10);
    }
    std::int64_t embedded = 0;
    while (embedded < chunks) {
        auto done = storage->embed_pending_batch(256, 3);
        check(done);
        if (*done == 0) {
            break;
        }
        embedded += *done;
    }
    auto model = core::PassageReranker::load((rerankDir / "model.safetensors").string(),
                                             (rerankDir / "tokenizer.json").string(),
                                             (rerankDir / "config.json").string());
    if (!model) {
        throw std::runtime_error("the cross-encoder did not load");
    }
    auto reranker = std::make_shared<CountingReranker>(std::move(*model));
    SearchService::Options withOptions;
    withOptions.embedModels = std::make_shared<corvanta_bench::FolderEmbedModels>(embedDir);
    withOptions.reranker = reranker;
    SearchService withReranker(std::move(withOptions));
    SearchService::Options plainOptions;
    plainOptions.embedModels = std::make_shared<corvanta_bench::FolderEmbedModels>(embedDir);
    SearchService plain(std::move(plainOptions));
    withReranker.attach(storage);
    plain.attach(storage);
    while (!withReranker.isIndexReady() || !plain.isIndexReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ManualScheduler scheduler;
    AppModelEnvironment env;
    env.scheduler = &scheduler;
    env.runPipeline = false;
    AppDataModel appModel(std::move(env));
    CommandRegistry registry;
    registry.loadDefaultCommands();
    ServicePaletteSearch rerankedSearch(withReranker);
    ServicePaletteSearch plainSearch(plain);
    CommandPaletteController reranked(paletteServices(appModel, registry, rerankedSearch));
    CommandPaletteController unranked(paletteServices(appModel, registry, plainSearch));
    // The application's palette, with its pause.
    CommandPaletteServices pausedServices = paletteServices(appModel, registry, rerankedSearch);
    pausedServices.debounce = CommandPaletteServices{}.debounce;
    CommandPaletteController paused(std::move(pausedServices));
    appModel.setShowCommandPalette(true);

    // Types `text` into `palette` and returns the seconds to its full answer, to its first rows
    // into `firstRows` and to the last change of its rows into `lastRows` (none: 0).
    const auto settle = [](CommandPaletteController& palette, const std::string& text,
                           double* firstRows, double* lastRows = nullptr) {
        QEventLoop loop;
        bool delivered = false;
        // The text's own rows: the first change of the rows after the keystroke's own.
        bool typed = false;
        std::optional<std::chrono::steady_clock::time_point> first;
        std::optional<std::chrono::steady_clock::time_point> last;
        const auto shown =
            QObject::connect(&palette, &CommandPaletteController::rowsChanged, &loop, [&] {
                if (typed) {
                    last = std::chrono::steady_clock::now();
                    if (!first) {
                        first = last;
                    }
                }
            });
        const auto done = QObject::connect(&palette, &CommandPaletteController::searchFinished,
                                           &loop, [&](const QString&, bool applied) {
                                               if (applied) {
                                                   delivered = true;
                                                   loop.quit();
                                               }
                                           });
        const auto t0 = std::chrono::steady_clock::now();
        palette.setSearchText(QString::fromStdString(text));
        typed = true;
        if (!delivered) {
            loop.exec();
        }
        benchmark::DoNotOptimize(palette.groups().size());
        const auto t1 = std::chrono::steady_clock::now();
        QObject::disconnect(shown);
        QObject::disconnect(done);
        if (firstRows != nullptr) {
            *firstRows = std::chrono::duration<double>(first.value_or(t1) - t0).count();
        }
        if (lastRows != nullptr) {
            *lastRows = std::chrono::duration<double>(last.value_or(t0) - t0).count();
        }
        return std::chrono::duration<double>(t1 - t0).count();
    };

    const std::vector<std::string> typed = meaningKeystrokes();
    std::vector<double> settled;
    std::vector<double> plainSettled;
    std::vector<double> firstRows;
    // The models load on the first query, not counted.
    settle(reranked, "warm up", nullptr);
    settle(unranked, "warm up", nullptr);
    settle(paused, "warm up", nullptr);
    reranker->pairs = 0;
    std::int64_t pairs = 0;
    std::vector<double> waited;
    std::vector<double> typedSettled;
    std::vector<double> rowsWaited;
    std::vector<double> rowsTyped;
    for (auto _ : state) {
        reranked.setSearchText(QString());
        unranked.setSearchText(QString());
        for (const std::string& text : typed) {
            double first = 0;
            settled.push_back(settle(reranked, text, &first));
            firstRows.push_back(first);
            plainSettled.push_back(settle(unranked, text, nullptr));
        }
        pairs = reranker->pairs.load();
        paused.setSearchText(QString());
        for (const std::string& text : typed) {
            double rows = 0;
            waited.push_back(settle(paused, text, nullptr, &rows));
            rowsWaited.push_back(rows);
        }
        for (int round = 0; round < kTypedRounds; ++round) {
            for (const std::string& question : meaningQuestions()) {
                paused.setSearchText(QString());
                spin(kKeyInterval);
                for (std::size_t n = 1; n < question.size(); ++n) {
                    paused.setSearchText(QString::fromStdString(question.substr(0, n)));
                    spin(kKeyInterval);
                }
                double rows = 0;
                typedSettled.push_back(settle(paused, question, nullptr, &rows));
                rowsTyped.push_back(rows);
            }
        }
    }
    state.counters["embedded_chunks"] = static_cast<double>(embedded);
    state.counters["settled_min_ms"] = percentile(settled, 0.0);
    state.counters["settled_p50_ms"] = percentile(settled, 0.5);
    state.counters["settled_max_ms"] = percentile(settled, 1.0);
    state.counters["plain_min_ms"] = percentile(plainSettled, 0.0);
    state.counters["plain_p50_ms"] = percentile(plainSettled, 0.5);
    state.counters["plain_max_ms"] = percentile(plainSettled, 1.0);
    state.counters["first_rows_p50_ms"] = percentile(firstRows, 0.5);
    // What a person waits for: from the key to the rows settled, the pause included.
    state.counters["waited_min_ms"] = percentile(waited, 0.0);
    state.counters["waited_p50_ms"] = percentile(waited, 0.5);
    state.counters["waited_max_ms"] = percentile(waited, 1.0);
    state.counters["typed_min_ms"] = percentile(typedSettled, 0.0);
    state.counters["typed_p50_ms"] = percentile(typedSettled, 0.5);
    state.counters["typed_max_ms"] = percentile(typedSettled, 1.0);
    const std::size_t keys = rowsWaited.size() + rowsTyped.size();
    std::erase(rowsWaited, 0.0);
    std::erase(rowsTyped, 0.0);
    state.counters["rows_unchanged_share"] =
        static_cast<double>(keys - rowsWaited.size() - rowsTyped.size()) /
        static_cast<double>(keys);
    for (auto& [name, seconds] :
         {std::pair{"rows_waited", &rowsWaited}, std::pair{"rows_typed", &rowsTyped}}) {
        if (seconds->empty()) {
            continue;
        }
        state.counters[std::string(name) + "_min_ms"] = percentile(*seconds, 0.0);
        state.counters[std::string(name) + "_p50_ms"] = percentile(*seconds, 0.5);
        state.counters[std::string(name) + "_max_ms"] = percentile(*seconds, 1.0);
    }
    state.counters["pairs_per_key"] =
        static_cast<double>(pairs) / static_cast<double>(settled.size());
    reranked.cancelPendingWork();
    unranked.cancelPendingWork();
    paused.cancelPendingWork();
    withReranker.detach().waitForFinished();
    plain.detach().waitForFinished();
    storage.reset();
    service.disconnect();
}
BENCHMARK(PaletteMeaningSearchAsYouType)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
