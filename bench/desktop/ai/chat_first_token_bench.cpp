// The chat's first token: from asking `CorvantaChatCoreClient::generate` for an answer to the
// first streamed piece reaching the GUI thread, against the same span of the bare engine
// (`LlmEngine::chat_with_cache_context` on the calling thread, its sink taking the piece), on a
// generated LLaMA in Q4_K (llama_model.hpp, 8 layers, 1024 wide) with a byte-level
// tokenizer of 32000 ids and a ~200-token chat prompt. Rounds alternate which side goes first;
// the chat cache is forgotten before every request. "ratio" is the median of the rounds'
// client / bare ratios (target <= 1.1).

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ai/chat/chat_client.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/llm_engine.hpp"
#include "llama_model.hpp"
#include "llama_tokenizer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace core = corvanta_core;
using corvanta::desktop::ChatTurnItem;
using corvanta::desktop::CorvantaChatRole;

const corvanta_bench::LlamaShape kShape{32000, 1024, 8, 2816, 16, 4};
// Only the first piece is timed, so a short answer keeps the rest of each request cheap.
constexpr std::uint32_t kMaxTokens = 4;
constexpr const char* kSystem = "You are a helpful assistant.";

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The paths depend on `dir`, which therefore has to be declared first. The constructor body then
// writes both files.
struct Files {
    corvanta_base::testutil::TempDir dir{"corvanta-chat-bench"};
    std::string model = dir.file("model-q4_k.gguf");
    std::string tokenizer = dir.file("tokenizer.json");

    Files() {
        corvanta_bench::write_generated_llama(corvanta_inference::TensorType::Q4_K, model, kShape);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an engine reads it. Using the shape's vocabulary size keeps tokenizer
        // and model in step.
        std::ofstream(tokenizer, std::ios::binary)
            << corvanta_bench::byte_level_tokenizer_json(kShape.vocab);
    }
};

std::string question() {
    std::string text;
    // The sentence has 55 characters, so the loop stops after four copies, at 220.
    while (text.size() < 180) {
        text += "what did Ana say about the contract renewal this week? ";
    }
    return text;
}

// Keeps the time of the first piece and ignores later ones.
class FirstPieceSink final : public core::TokenSink {
  public:
    void on_token(std::string) override {
        if (!first) {
            first = Clock::now();
        }
    }
    std::optional<Clock::time_point> first;
};

double bareFirstToken(core::LlmEngine& engine, int round) {
    // Without this, a prompt handled in an earlier request could be reused and the first token
    // would come too soon.
    engine.invalidate_chat_cache();
    auto sink = std::make_shared<FirstPieceSink>();
    const std::vector<core::ChatTurn> turns = {{"user", question()}};
    // The side and the round are part of the context, so no two requests of a run share one.
    const core::ChatCacheContext cache{"bench", "bare-" + std::to_string(round), "bench-model"};
    const auto t0 = Clock::now();
    auto out = engine.chat_with_cache_context(kSystem, turns, kMaxTokens, 0.2, sink,
                                              core::GenerationCancel::create(), cache);
    const auto t1 = Clock::now();
    if (!out) {
        throw std::runtime_error(out.error().display());
    }
    // If no piece was streamed, the time of the whole call stands in for the first token.
    return seconds(t0, sink->first.value_or(t1));
}

double clientFirstToken(corvanta::desktop::CorvantaChatCoreClient& client, core::LlmEngine& engine,
                        int round) {
    engine.invalidate_chat_cache();
    std::optional<Clock::time_point> first;
    const QList<ChatTurnItem> turns = {
        {CorvantaChatRole::user, QString::fromStdString(question())}};
    const core::ChatCacheContext cache{"bench", "client-" + std::to_string(round), "bench-model"};
    const auto t0 = Clock::now();
    // waitFor runs an event loop until the task is done, so pieces sent to this thread can be
    // delivered meanwhile. The conversion of the system prompt falls inside the measured span.
    auto out = QCoro::waitFor(client.generate(QString::fromUtf8(kSystem), turns, kMaxTokens, cache,
                                              [&first](const QString&) {
                                                  if (!first) {
                                                      first = Clock::now();
                                                  }
                                              }));
    // Delivers what is still queued when the task ends, while `first`, which the callback holds by
    // reference, is still alive.
    QCoreApplication::processEvents();
    const auto t1 = Clock::now();
    if (!out) {
        throw std::runtime_error(out.error().display());
    }
    return seconds(t0, first.value_or(t1));
}

// The models the client sees: the one engine this bench loaded, under no catalogue entry.
class OneEngine final : public corvanta::desktop::ChatModels {
  public:
    explicit OneEngine(std::shared_ptr<corvanta::desktop::ChatEngine> engine)
        : engine_(std::move(engine)) {}
    std::shared_ptr<corvanta::desktop::ChatEngine> engine() override { return engine_; }
    std::optional<corvanta::desktop::ChatModelEntry> activeModel() override { return std::nullopt; }
    QList<corvanta::desktop::ChatModelEntry> availableModels() override { return {}; }

  private:
    std::shared_ptr<corvanta::desktop::ChatEngine> engine_;
};

void ChatFirstToken(benchmark::State& state) {
    // Static, so the model is generated once per process and the files stay until it exits.
    static const Files files;
    auto configured = core::LlmEngine::configure(files.model, files.tokenizer, "chatml", nullptr);
    // Preloading here keeps the cost of loading the model out of the first round.
    if (!configured || !(*configured)->preload()) {
        state.SkipWithError("engine did not load");
        return;
    }
    std::shared_ptr<core::LlmEngine> engine = *configured;
    corvanta::desktop::ChatClientSources sources;
    // The client gets the same engine object that the bare side calls, so both sides run on the
    // same loaded model.
    sources.models = std::make_shared<OneEngine>(corvanta::desktop::chatEngineOver(engine));
    corvanta::desktop::CorvantaChatCoreClient client(sources);

    std::vector<double> ratios;
    double bareBest = 1e9;
    double clientBest = 1e9;
    int round = 0;
    for (auto _ : state) {
        double bare = 0;
        double viaClient = 0;
        // Even rounds start with the bare engine and odd ones with the client, so an advantage of
        // going first or second does not fall to one side.
        if (round % 2 == 0) {
            bare = bareFirstToken(*engine, round);
            viaClient = clientFirstToken(client, *engine, round);
        } else {
            viaClient = clientFirstToken(client, *engine, round);
            bare = bareFirstToken(*engine, round);
        }
        bareBest = std::min(bareBest, bare);
        clientBest = std::min(clientBest, viaClient);
        // Compares the two sides within one round, so slow drift of the machine largely cancels
        // out. The lower bound prevents a division by zero.
        ratios.push_back(viaClient / std::max(1e-9, bare));
        state.SetIterationTime(viaClient);
        ++round;
    }
    std::sort(ratios.begin(), ratios.end());
    // These are the best times of each side and may come from different rounds, so their quotient
    // need not equal "ratio".
    state.counters["bare_ms"] = bareBest * 1000.0;
    state.counters["client_ms"] = clientBest * 1000.0;
    // With 21 rounds the index is 10, the middle of the sorted ratios with ten on either side.
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

BENCHMARK(ChatFirstToken)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the benchmarks run, since the client side depends
    // on the Qt event loop. That is why main is written out here.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
