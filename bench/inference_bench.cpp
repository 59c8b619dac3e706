// CPU inference speed, each figure a ratio against a baseline measured in the same run:
// - decode of a generated ~1.1B-parameter LLaMA (TinyLlama shape: 22 layers, 2048 wide, 32 heads,
//   4 KV heads, FFN 5632, vocabulary 32000) in Q4_0 and in Q4_K (Q6_K output head): bytes of
//   weights read per token × tokens/s, against a multi-threaded STREAM-style copy (target 60%);
// - prefill of 16 and 128 tokens on the same models: tokens/s as a ratio to the decode tokens/s of
//   the same model, and useful GFLOP/s against OpenBLAS sgemm at 2048³ on all cores;
// - time to first token of a 1000-token prompt on the same models;
// - a MiniLM-shaped BERT embedder (6 layers, 384 wide, sentences of 128 tokens) on a pool of 1 and
//   of 8 threads, one sentence and a batch of 8 per call: embeddings/s and useful GFLOP/s against
//   sgemm at 2048³ on as many threads (target 60% at 8 threads).
// The model files are written with random weights into a temporary folder at start.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gguf/gguf_writer.hpp"
#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "kernels/thread_pool.hpp"
#include "llama_model.hpp"
#include "minilm_model.hpp"
#include "models/bert.hpp"
#include "models/llama.hpp"
#include "tensor/half.hpp"

namespace {

namespace ci = corvanta_inference;
namespace kn = corvanta_inference::kernels;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---------------------------------------------------------------- baselines

double stream_copy_gbs() {
    static const double gbs = [] {
        const size_t n = size_t{256} << 20;
        std::vector<uint8_t> a(n, 1), c(n, 0);
        auto& pool = kn::ThreadPool::shared();
        const size_t chunk = size_t{1} << 20;
        double best = 0;
        for (int rep = 0; rep < 6; ++rep) {
            const auto t0 = Clock::now();
            pool.parallel_for(n / chunk, 4, [&](size_t b, size_t e) {
                std::memcpy(c.data() + b * chunk, a.data() + b * chunk, (e - b) * chunk);
            });
            const double s = seconds_since(t0);
            best = std::max(best, 2.0 * static_cast<double>(n) / s / 1e9);
        }
        benchmark::DoNotOptimize(c.data());
        return best;
    }();
    return gbs;
}

// OpenBLAS sgemm at 2048³ on `threads` threads (its own threading), best of a few runs.
double sgemm_gflops(int threads) {
    static std::map<int, double> cache;
    if (const auto it = cache.find(threads); it != cache.end()) {
        return it->second;
    }
    const int n = 2048;
    std::vector<float> a(size_t(n) * n, 0.5f), b(size_t(n) * n, 0.25f), c(size_t(n) * n);
    openblas_set_num_threads(threads);
    double best = 0;
    for (int rep = 0; rep < 4; ++rep) {
        const auto t0 = Clock::now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0f, a.data(), n, b.data(),
                    n, 0.0f, c.data(), n);
        best = std::max(best, 2.0 * n * double(n) * n / seconds_since(t0) / 1e9);
    }
    openblas_set_num_threads(1);  // the models run single-threaded sgemm tiles in their pool
    cache[threads] = best;
    return best;
}

int all_threads() {
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// ---------------------------------------------------------------- generated models

std::filesystem::path temp_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("inference_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes the model once; returns its path and the weight bytes one decode step reads.
std::pair<std::filesystem::path, double> llama_file(ci::TensorType type) {
    const auto path = temp_dir() / (std::string(ci::tensor_type_name(type)) + ".gguf");
    return {path, corvanta_bench::write_generated_llama(type, path)};
}

std::unique_ptr<ci::LlamaModel> load_llama(ci::TensorType type, double& bytes_per_token,
                                           size_t cache_tokens = 512) {
    auto [path, bytes] = llama_file(type);
    bytes_per_token = bytes;
    ci::LlamaOptions opts;
    opts.max_cache_tokens = cache_tokens;
    auto m = ci::LlamaModel::load(path, opts);
    if (!m) {
        throw std::runtime_error(m.error().message);
    }
    return std::move(*m);
}

std::vector<uint32_t> prompt_ids(size_t n) {
    std::vector<uint32_t> ids(n);
    for (size_t i = 0; i < n; ++i) {
        ids[i] = static_cast<uint32_t>((i * 7919 + 13) % 32000);
    }
    return ids;
}

// Best single-token decode rate over `rounds` runs of 32 greedy steps after an 8-token prompt.
double decode_tokens_per_s(ci::LlamaModel& model, int rounds) {
    const auto prompt = prompt_ids(8);
    const int steps = 32;
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        if (!model.prefill(prompt)) {
            throw std::runtime_error("prefill failed");
        }
        uint32_t t = 5;
        const auto t0 = Clock::now();
        for (int i = 0; i < steps; ++i) {
            auto logits = model.step(t, prompt.size() + static_cast<size_t>(i));
            if (!logits) {
                throw std::runtime_error("step failed");
            }
            t = static_cast<uint32_t>(std::max_element(logits->begin(), logits->end()) -
                                      logits->begin());
        }
        best = std::max(best, steps / seconds_since(t0));
    }
    return best;
}

// Best time of `rounds` prefills of `n` tokens on a fresh cache.
double prefill_seconds(ci::LlamaModel& model, size_t n, int rounds) {
    const auto prompt = prompt_ids(n);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        if (!model.prefill(prompt)) {
            throw std::runtime_error("prefill failed");
        }
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

// Multiply-adds of the weight matrices for one token (attention scores excluded).
double llama_flops_per_token() {
    const corvanta_bench::LlamaShape s;
    const double kv = static_cast<double>(s.kv_heads * (s.embd / s.heads));
    const double per_layer = 2.0 * s.embd * (2.0 * s.embd + 2.0 * kv + 3.0 * s.ff);
    return per_layer * s.layers + 2.0 * s.embd * s.vocab;
}

void BM_Decode(benchmark::State& state) {
    const auto type = static_cast<ci::TensorType>(state.range(0));
    const double stream = stream_copy_gbs();
    double bytes = 0;
    auto model = load_llama(type, bytes);
    double best_tps = 0;
    for (auto _ : state) {
        best_tps = std::max(best_tps, decode_tokens_per_s(*model, 1));
    }
    const double gbs = bytes * best_tps / 1e9;
    state.counters["tokens_per_s"] = best_tps;
    state.counters["weights_GB"] = bytes / 1e9;
    state.counters["effective_GBps"] = gbs;
    state.counters["stream_copy_GBps"] = stream;
    state.counters["fraction_of_bandwidth"] = gbs / stream;
    state.counters["target"] = 0.60;
}

// Prefill of range(1) tokens; the decode rate of the same model is measured alongside.
void BM_Prefill(benchmark::State& state) {
    const auto type = static_cast<ci::TensorType>(state.range(0));
    const auto n = static_cast<size_t>(state.range(1));
    const double gemm = sgemm_gflops(all_threads());
    double bytes = 0;
    auto model = load_llama(type, bytes);
    const double decode = decode_tokens_per_s(*model, 2);
    double best = 1e30;
    for (auto _ : state) {
        best = std::min(best, prefill_seconds(*model, n, 1));
    }
    // Only the last position goes through the output head.
    const corvanta_bench::LlamaShape s;
    const double head = 2.0 * s.embd * s.vocab;
    const double flops = (llama_flops_per_token() - head) * static_cast<double>(n) + head;
    const double gf = flops / best / 1e9;
    const double tps = static_cast<double>(n) / best;
    state.counters["tokens_per_s"] = tps;
    state.counters["decode_tokens_per_s"] = decode;
    state.counters["ratio_to_decode"] = tps / decode;
    state.counters["GFLOPs"] = gf;
    state.counters["sgemm_GFLOPs"] = gemm;
    state.counters["fraction_of_sgemm"] = gf / gemm;
}

// Time to first token of a 1000-token prompt: its prefill, which ends with the logits of the
// last position.
void BM_TimeToFirstToken1000(benchmark::State& state) {
    const auto type = static_cast<ci::TensorType>(state.range(0));
    const size_t n = 1000;
    double bytes = 0;
    auto model = load_llama(type, bytes, 1024);
    double best = 1e30;
    for (auto _ : state) {
        best = std::min(best, prefill_seconds(*model, n, 1));
    }
    state.counters["ttft_s"] = best;
    state.counters["tokens_per_s"] = static_cast<double>(n) / best;
}

constexpr size_t kBertVocab = corvanta_bench::kVocab, kBertHidden = corvanta_bench::kHidden,
                 kBertFfn = corvanta_bench::kFfn, kBertLayers = corvanta_bench::kLayers,
                 kBertSeq = 128;

// The MiniLM-shaped weights, made once.
const ci::SafeTensors& minilm_weights() {
    static const ci::SafeTensors st = [] {
        auto parsed = ci::SafeTensors::parse(
            corvanta_inference::testing::bert_weights_bytes(corvanta_bench::kMiniLM));
        if (!parsed) {
            throw std::runtime_error(parsed.error().message);
        }
        return std::move(*parsed);
    }();
    return st;
}

// Embeddings of range(1) sentences of 128 tokens per call on a pool of range(0) threads.
void BM_EmbedMiniLM(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const auto batch = static_cast<size_t>(state.range(1));
    const double gemm = sgemm_gflops(threads);
    auto cfg = ci::BertConfig::parse(corvanta_bench::kConfig);
    if (!cfg) {
        state.SkipWithError("model setup failed");
        return;
    }
    kn::ThreadPool pool(static_cast<size_t>(threads));
    auto model = ci::BertModel::from_safetensors(minilm_weights(), *cfg, &pool);
    if (!model) {
        state.SkipWithError(model.error().message.c_str());
        return;
    }
    const size_t S = kBertSeq, H = kBertHidden, I = kBertFfn;
    std::vector<uint32_t> ids(batch * S);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<uint32_t>((i * 131 + 101) % kBertVocab);
    }
    double best = 1e30;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto v = model->embed(ci::BertInput{ids, {}, {}, batch, S});
        if (!v) {
            state.SkipWithError("embed failed");
            return;
        }
        best = std::min(best, seconds_since(t0));
    }
    const double flops = static_cast<double>(kBertLayers * batch) *
                         (2.0 * S * (4.0 * H * H + 2.0 * H * I) + 4.0 * double(S) * S * H);
    const double gf = flops / best / 1e9;
    state.counters["embeddings_per_s"] = static_cast<double>(batch) / best;
    state.counters["GFLOPs"] = gf;
    state.counters["sgemm_GFLOPs"] = gemm;
    state.counters["fraction_of_sgemm"] = gf / gemm;
    state.counters["target"] = 0.60;
}

BENCHMARK(BM_Decode)
    ->Arg(static_cast<int>(ci::TensorType::Q4_0))
    ->Arg(static_cast<int>(ci::TensorType::Q4_K))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prefill)
    ->ArgNames({"type", "tokens"})
    ->ArgsProduct({{static_cast<int>(ci::TensorType::Q4_0), static_cast<int>(ci::TensorType::Q4_K)},
                   {16, 128}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToFirstToken1000)
    ->Arg(static_cast<int>(ci::TensorType::Q4_0))
    ->Arg(static_cast<int>(ci::TensorType::Q4_K))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedMiniLM)
    ->ArgNames({"threads", "sentences"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({1, 8})
    ->Args({8, 8})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(temp_dir());
    return 0;
}
