// The language-model engine against the runtime beneath it, measured in the same run on the
// generated ~1.1B-parameter LLaMA in Q4_K (llama_model.hpp) with a byte-level tokenizer of 32000
// ids, greedy, with the engine's fixed settings on both sides:
// - end-to-end chat: a ~100-token chat prompt and 64 generated tokens through `LlmEngine::chat`
//   (lane, load check, prefill-limit fingerprint, chat cache, sink) against the runtime's
//   `run_generation` on the same rendered prompt with a delta callback; tokens/s of each, the
//   ratio of the best times and the median of the rounds' ratios (target >= 0.95);
// - time to first token of a 1000-token chat prompt: from the call to the first piece handed to
//   the sink, against the same span of the runtime.
// Rounds alternate engine and runtime (and which goes first); each figure is the best round.

#include <benchmark/benchmark.h>

#include "ai/chat_format.hpp"
#include "ai/llm_runtime.hpp"
#include "base/json_escape.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/llm_engine.hpp"
#include "llama_model.hpp"
#include "llama_tokenizer.hpp"
#include "tokenizer/tokenizer.hpp"
#include "tokenizer/unicode.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace ai = corvanta_core::ai;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr std::string_view kSystem = "You are a helpful assistant.";

struct Files {
    corvanta_base::testutil::TempDir dir{"corvanta-llm-bench"};
    std::string model = dir.file("model-q4_k.gguf");
    std::string tokenizer = dir.file("tokenizer.json");

    Files() {
        corvanta_bench::write_generated_llama(corvanta_inference::TensorType::Q4_K, model);
        std::ofstream(tokenizer, std::ios::binary) << corvanta_bench::byte_level_tokenizer_json();
    }
};

const Files& files() {
    static const Files f;
    return f;
}

std::shared_ptr<corvanta_core::LlmEngine> loaded_engine() {
    auto engine =
        corvanta_core::LlmEngine::configure(files().model, files().tokenizer, "chatml", nullptr);
    if (!engine || !(*engine)->preload()) {
        throw std::runtime_error("engine did not load");
    }
    return *engine;
}

ai::LocalModel loaded_runtime_model() {
    auto model = ai::load_local_model(files().model, files().tokenizer, ai::ChatFormat::ChatMl);
    if (!model) {
        throw std::runtime_error(model.error().display());
    }
    return std::move(*model);
}

// The engine's fixed settings.
ai::GenerationSettings settings(std::size_t max_tokens) {
    ai::GenerationSettings s;
    s.max_tokens = max_tokens;
    s.temperature = 0.0;
    s.repeat_penalty = 1.1f;
    s.repeat_last_n = 64;
    s.seed = ai::kGenerationSeed;
    return s;
}

// A user text whose chat prompt encodes to exactly `tokens` ids (each byte is one id).
std::vector<corvanta_core::ChatTurn> turns_of(std::size_t tokens) {
    auto tokenizer = corvanta_inference::tokenizer::Tokenizer::from_file(files().tokenizer);
    if (!tokenizer) {
        throw std::runtime_error(tokenizer.error().display());
    }
    auto count = [&](const std::string& user) {
        const std::vector<corvanta_core::ChatTurn> turns = {{"user", user}};
        return tokenizer->encode(*ai::render_chat(ai::ChatFormat::ChatMl, kSystem, turns), true)
            ->ids.size();
    };
    const std::size_t overhead = count("x") - 1;
    std::string user;
    const std::string words = "please summarise the week's open threads and tasks ";
    while (user.size() < tokens - overhead) {
        user += words;
    }
    user.resize(tokens - overhead);
    user.back() = '.';
    if (count(user) != tokens) {
        throw std::runtime_error("prompt size off");
    }
    return {{"user", user}};
}

class TimingSink final : public corvanta_core::TokenSink {
  public:
    void on_token(std::string token) override {
        if (!first) {
            first = Clock::now();
        }
        bytes += token.size();
    }
    std::optional<Clock::time_point> first;
    std::size_t bytes = 0;
};

struct EngineRun {
    double total_s = 0;
    double first_piece_s = 0;
};

EngineRun run_engine(corvanta_core::LlmEngine& engine,
                     const std::vector<corvanta_core::ChatTurn>& turns, std::uint32_t max_tokens) {
    auto sink = std::make_shared<TimingSink>();
    const auto t0 = Clock::now();
    auto out = engine.chat(kSystem, turns, max_tokens, 0.0, sink,
                           corvanta_core::GenerationCancel::create());
    const auto t1 = Clock::now();
    if (!out) {
        throw std::runtime_error(out.error().display());
    }
    benchmark::DoNotOptimize(out->data());
    return {seconds(t0, t1), seconds(t0, sink->first.value_or(t1))};
}

struct RuntimeRun {
    double total_s = 0;
    double first_piece_s = 0;
    std::size_t tokens = 0;
};

RuntimeRun run_runtime(ai::LocalModel& model, const std::string& prompt, std::size_t max_tokens) {
    std::optional<Clock::time_point> first;
    std::size_t steps = 0;
    const auto t0 = Clock::now();
    auto out = ai::run_generation(
        model, prompt, settings(max_tokens),
        [&](std::string_view piece) {
            if (!first) {
                first = Clock::now();
            }
            benchmark::DoNotOptimize(piece.data());
        },
        [&] {
            ++steps;
            return false;
        });
    const auto t1 = Clock::now();
    if (!out) {
        throw std::runtime_error(out.error().display());
    }
    return {seconds(t0, t1), seconds(t0, first.value_or(t1)), steps};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_EngineChatVsRuntime(benchmark::State& state) {
    ::setenv(ai::kForceCpuEnvVar, "", 1);
    const std::uint32_t max_tokens = 64;
    const auto turns = turns_of(100);
    const std::string prompt = *ai::render_chat(ai::ChatFormat::ChatMl, kSystem, turns);
    auto engine = loaded_engine();
    auto model = loaded_runtime_model();
    double engine_best = 1e30, runtime_best = 1e30;
    // Each round's runtime time over its engine time: the two runs of a round are adjacent, so
    // their ratio is less exposed to the load of a shared machine than the best times are.
    std::vector<double> round_ratios;
    std::size_t tokens = 0;
    bool engine_first = true;
    for (auto _ : state) {
        double engine_s = 0, runtime_s = 0;
        auto engine_round = [&] { engine_s = run_engine(*engine, turns, max_tokens).total_s; };
        auto runtime_round = [&] {
            const RuntimeRun r = run_runtime(model, prompt, max_tokens);
            runtime_s = r.total_s;
            tokens = r.tokens;
        };
        if (engine_first) {
            engine_round();
            runtime_round();
        } else {
            runtime_round();
            engine_round();
        }
        engine_first = !engine_first;
        engine_best = std::min(engine_best, engine_s);
        runtime_best = std::min(runtime_best, runtime_s);
        round_ratios.push_back(runtime_s / engine_s);
    }
    const double n = static_cast<double>(tokens);
    state.counters["prompt_tokens"] = 100;
    state.counters["generated_tokens"] = n;
    state.counters["engine_tokens_per_s"] = n / engine_best;
    state.counters["runtime_tokens_per_s"] = n / runtime_best;
    state.counters["ratio_of_best"] = runtime_best / engine_best;
    state.counters["ratio_median"] = median(round_ratios);
    state.counters["target"] = 0.95;
}

void BM_EngineTimeToFirstToken1000(benchmark::State& state) {
    ::setenv(ai::kForceCpuEnvVar, "", 1);
    const auto turns = turns_of(1000);
    const std::string prompt = *ai::render_chat(ai::ChatFormat::ChatMl, kSystem, turns);
    auto engine = loaded_engine();
    auto model = loaded_runtime_model();
    double engine_best = 1e30, runtime_best = 1e30;
    for (auto _ : state) {
        engine_best = std::min(engine_best, run_engine(*engine, turns, 1).first_piece_s);
        runtime_best = std::min(runtime_best, run_runtime(model, prompt, 1).first_piece_s);
    }
    state.counters["engine_ttft_s"] = engine_best;
    state.counters["runtime_ttft_s"] = runtime_best;
    state.counters["ratio"] = runtime_best / engine_best;
}

}  // namespace

BENCHMARK(BM_EngineChatVsRuntime)->Iterations(12)->Unit(benchmark::kSecond);
BENCHMARK(BM_EngineTimeToFirstToken1000)->Iterations(3)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
