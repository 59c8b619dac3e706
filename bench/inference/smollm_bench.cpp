// The published SmolLM2 360M Instruct (the smallest model of the catalogue, converted into our
// GGUF, Q8_0) on this machine's processor, each figure against its floor measured in the same run:
// - decode tokens/s after a 100-, 1000-, 2000- and 4096-token prompt, against the memory-bandwidth
//   floor: the bytes one token reads (every weight once, and the key-value cache of the context)
//   ÷ a multi-threaded read's bandwidth measured beside the steps (the fastest a decoder that
//   streams its weights once per token can go); also given against a memcpy's bandwidth (bytes
//   read and written), the floor these figures were first given against;
// - time to first token of a 100-token and a 1000-token prompt (its prefill, which ends with the
//   first token's logits), against the same multiply-adds (2 × weights × prompt tokens) at
//   OpenBLAS sgemm's f32 GFLOP/s at 2048³ on all cores, and the bandwidth floor of one pass over
//   the weights.
// The prompt is English mail text run through the model's own tokenizer. The model is kept where
// the tests keep it: `ctest -R inference_smollm` in a build with tests fetches and converts it.
// CORVANTA_CHAT_GGUF names another converted model instead (its tokenizer.json beside it).
// Threads: one per core the process may run on (`taskset` narrows them). Each decode figure is
// labelled with the kernel set that ran it.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "floors.hpp"
#include "kernels/kernels.hpp"
#include "kernels/thread_pool.hpp"
#include "models/llama.hpp"
#include "tensor/tensor_type.hpp"
#include "tokenizer/tokenizer.hpp"

#ifndef CORVANTA_HUB_SMOLLM_DIR
#define CORVANTA_HUB_SMOLLM_DIR ""
#endif
#ifndef CORVANTA_HUB_SMOLLM_FILE
#define CORVANTA_HUB_SMOLLM_FILE ""
#endif

namespace {

namespace ci = corvanta_inference;
namespace kn = corvanta_inference::kernels;
using corvanta_bench_floors::Clock;
using corvanta_bench_floors::seconds_since;

double memcpy_gbs() {
    return corvanta_bench_floors::stream_copy_gbs();
}

// OpenBLAS at every hardware thread.
double sgemm_gflops() {
    return corvanta_bench_floors::sgemm_gflops(
        static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
}

struct Loaded {
    std::unique_ptr<ci::LlamaModel> model;
    std::optional<ci::tokenizer::Tokenizer> tokenizer;
    std::vector<uint32_t> text;  // a long English text's tokens
    double weight_bytes = 0;     // read by one decode step
    double weights = 0;          // multiply-adds of one token through the matrices
};

const std::string kMail =
    "Hi Maria, thanks for sending the revised budget for the spring conference. I went through "
    "the venue costs with Tom this morning and we agree that the second hall is worth the extra "
    "money if we can move the catering order to the local bakery. Could you check whether the "
    "speakers' travel can still be booked at the early rate before Friday? Also, the printer "
    "needs the final programme by the twelfth, so please send me the session titles once the "
    "panel chairs have confirmed them. Let me know if you would rather talk it over on a call "
    "tomorrow afternoon. Best wishes, Daniel. ";

// The longest context decoded after, and the steps timed after each context.
constexpr size_t kLongestContext = 4096;
constexpr size_t kDecodeSteps = 32;

Loaded* loaded() {
    static Loaded* m = []() -> Loaded* {
        const char* other = std::getenv("CORVANTA_CHAT_GGUF");
        const std::filesystem::path path =
            other != nullptr
                ? std::filesystem::path(other)
                : std::filesystem::path(CORVANTA_HUB_SMOLLM_DIR) / CORVANTA_HUB_SMOLLM_FILE;
        const std::filesystem::path dir = path.parent_path();
        if (dir.empty() || !std::filesystem::exists(path)) {
            return nullptr;
        }
        auto* out = new Loaded();
        ci::LlamaOptions options;
        options.max_cache_tokens = kLongestContext + kDecodeSteps;
        auto model = ci::LlamaModel::load(path, options);
        auto tokenizer = ci::tokenizer::Tokenizer::from_file(dir / "tokenizer.json");
        if (!model || !tokenizer) {
            return nullptr;
        }
        out->model = std::move(*model);
        out->tokenizer.emplace(std::move(*tokenizer));
        std::string text;
        while (out->text.size() < kLongestContext + kDecodeSteps) {
            text += kMail;
            out->text = out->tokenizer->encode(text, false)->ids;
        }
        const ci::GgufFile& f = out->model->gguf();
        const ci::LlamaHyperParams& hp = out->model->params();
        for (const ci::GgufTensorInfo& t : f.tensors()) {
            const double bytes = static_cast<double>(f.tensor_data(t).size());
            const double elements = static_cast<double>(t.ne[0] * t.ne[1] * t.ne[2] * t.ne[3]);
            if (t.name == "token_embd.weight") {
                // One row looked up, and (tied) the whole matrix read as the output head.
                out->weight_bytes += bytes / static_cast<double>(hp.n_vocab);
            }
            out->weight_bytes += bytes;
            if (t.ne[1] > 1) {
                out->weights += elements;
            }
        }
        return out;
    }();
    return m;
}

void BM_Decode(benchmark::State& state) {
    Loaded* m = loaded();
    if (m == nullptr) {
        state.SkipWithError("no converted model: run `ctest -R inference_smollm` first");
        return;
    }
    const auto context = static_cast<size_t>(state.range(0));
    double best = 1e30;
    // The read bandwidth is measured right after each timed pass, so that on a shared machine the
    // floor comes from the same minutes as the steps; the fastest read of the run is the floor.
    double read_gbs = 0;
    for (auto _ : state) {
        if (!m->model->prefill(std::span<const uint32_t>(m->text).first(context))) {
            state.SkipWithError("prefill failed");
            return;
        }
        const auto t0 = Clock::now();
        for (size_t i = 0; i < kDecodeSteps; ++i) {
            if (!m->model->step(m->text[context + i], context + i)) {
                state.SkipWithError("step failed");
                return;
            }
        }
        best = std::min(best, seconds_since(t0) / kDecodeSteps);
        state.PauseTiming();
        read_gbs = std::max(read_gbs, corvanta_bench_floors::stream_read_gbs());
        state.ResumeTiming();
    }
    // The f16 keys and values of every layer up to the middle of the measured steps.
    const ci::LlamaHyperParams& hp = m->model->params();
    const double kv_bytes = 2.0 * 2.0 * static_cast<double>(hp.n_layer) *
                            static_cast<double>(hp.n_head_kv * hp.head_dim) *
                            static_cast<double>(context + kDecodeSteps / 2);
    const double bytes = m->weight_bytes + kv_bytes;
    const double floor_s = bytes / (read_gbs * 1e9);
    const double copy_floor_s = bytes / (memcpy_gbs() * 1e9);
    state.SetLabel(kn::active_kernels().name);  // which kernel set ran: "avx512vnni", "avx2"
    state.counters["tokens_per_s"] = 1.0 / best;
    state.counters["floor_tokens_per_s"] = 1.0 / floor_s;
    state.counters["fraction_of_floor"] = floor_s / best;
    state.counters["fraction_of_copy_floor"] = copy_floor_s / best;
    state.counters["MB_per_token"] = bytes / 1e6;
    state.counters["read_GB_per_s"] = read_gbs;
    state.counters["memcpy_GB_per_s"] = memcpy_gbs();
}

void BM_TimeToFirstToken(benchmark::State& state) {
    Loaded* m = loaded();
    if (m == nullptr) {
        state.SkipWithError("no converted model: run `ctest -R inference_smollm` first");
        return;
    }
    const auto n = static_cast<size_t>(state.range(0));
    double best = 1e30;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto logits = m->model->prefill(std::span<const uint32_t>(m->text).first(n));
        if (!logits) {
            state.SkipWithError("prefill failed");
            return;
        }
        benchmark::DoNotOptimize(std::max_element(logits->begin(), logits->end()));
        best = std::min(best, seconds_since(t0));
    }
    const double sgemm_s = 2.0 * m->weights * static_cast<double>(n) / (sgemm_gflops() * 1e9);
    const double bandwidth_floor = m->weight_bytes / (memcpy_gbs() * 1e9);
    state.counters["ttft_ms"] = best * 1e3;
    state.counters["prefill_tokens_per_s"] = static_cast<double>(n) / best;
    state.counters["f32_sgemm_ms"] = sgemm_s * 1e3;
    state.counters["ratio_to_f32_sgemm"] = sgemm_s / best;
    state.counters["bandwidth_floor_ms"] = bandwidth_floor * 1e3;
    state.counters["sgemm_GFLOP_per_s"] = sgemm_gflops();
}

BENCHMARK(BM_Decode)
    ->ArgName("context")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4096)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToFirstToken)
    ->ArgName("prompt_tokens")
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
