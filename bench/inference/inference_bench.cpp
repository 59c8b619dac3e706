// CPU inference speed, each figure a ratio against a baseline measured in the same run:
// - decode of a generated ~1.1B-parameter LLaMA (TinyLlama shape: 22 layers, 2048 wide, 32 heads,
//   4 KV heads, FFN 5632, vocabulary 32000) in Q4_0 and in Q4_K (Q6_K output head): bytes of
//   weights read per token × tokens/s, against a multi-threaded STREAM-style copy (target 60%);
// - prefill of 16 and 128 tokens on the same models: tokens/s as a ratio to the decode tokens/s of
//   the same model, and useful GFLOP/s against OpenBLAS sgemm at 2048³ on all cores;
// - prefill of 16 tokens against decoding in Q8_0, Q4_0 and Q4_K on pools of 1, 4 and 8 threads
//   (target: 4× the decode rate in tokens/s);
// - time to first token of a 1000-token prompt on the same models;
// - a MiniLM-shaped BERT embedder (6 layers, 384 wide, sentences of 128 tokens) on a pool of 1 and
//   of 8 threads, one sentence and a batch of 8 per call: embeddings/s and useful GFLOP/s against
//   sgemm at 2048³ on as many threads (target 60% at 8 threads);
// - the same embedder, one sentence, against the pass with every projection on OpenBLAS sgemm (the
//   encoder before its float panel kernel), on the same weights at 1 and 8 threads.
// The model files are written with random weights into a temporary folder at start.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <time.h>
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

#include "floors.hpp"
#include "gguf/gguf_writer.hpp"
#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "kernels/ops.hpp"
#include "kernels/thread_pool.hpp"
#include "llama_model.hpp"
#include "minilm_model.hpp"
#include "models/bert.hpp"
#include "models/llama.hpp"
#include "tensor/half.hpp"

namespace {

namespace ci = corvanta_inference;
namespace kn = corvanta_inference::kernels;
using corvanta_bench_floors::Clock;
using corvanta_bench_floors::seconds_since;
using corvanta_bench_floors::sgemm_gflops;
using corvanta_bench_floors::stream_copy_gbs;

// ---------------------------------------------------------------- baselines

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
                                           size_t cache_tokens = 512,
                                           kn::ThreadPool* pool = nullptr) {
    auto [path, bytes] = llama_file(type);
    bytes_per_token = bytes;
    ci::LlamaOptions opts;
    opts.max_cache_tokens = cache_tokens;
    opts.pool = pool;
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

// CPU time of the calling thread: with a pool of one thread, all of a pass's work.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Prefill of 16 tokens against decoding on a pool of range(1) threads: each iteration times 32
// decode steps and a prefill, so both see the same machine; the best of each counts. With one
// thread the ratio is also given in the calling thread's CPU time, which a busy machine's
// preemption leaves out.
void BM_Prefill16VsDecode(benchmark::State& state) {
    const auto type = static_cast<ci::TensorType>(state.range(0));
    const size_t threads = static_cast<size_t>(state.range(1));
    kn::ThreadPool pool(threads);
    double bytes = 0;
    auto model = load_llama(type, bytes, 512, &pool);
    const auto prompt = prompt_ids(16);
    const int steps = 32;
    double decode = 1e30, decode_cpu = 1e30, prefill = 1e30, prefill_cpu = 1e30;
    for (auto _ : state) {
        if (!model->prefill(std::span<const uint32_t>(prompt).first(8))) {
            state.SkipWithError("prefill failed");
            return;
        }
        uint32_t t = 5;
        auto t0 = Clock::now();
        double c0 = thread_cpu_seconds();
        for (int i = 0; i < steps; ++i) {
            auto logits = model->step(t, 8 + static_cast<size_t>(i));
            if (!logits) {
                state.SkipWithError("step failed");
                return;
            }
            t = static_cast<uint32_t>(std::max_element(logits->begin(), logits->end()) -
                                      logits->begin());
        }
        decode = std::min(decode, seconds_since(t0) / steps);
        decode_cpu = std::min(decode_cpu, (thread_cpu_seconds() - c0) / steps);
        t0 = Clock::now();
        c0 = thread_cpu_seconds();
        if (!model->prefill(prompt)) {
            state.SkipWithError("prefill failed");
            return;
        }
        prefill = std::min(prefill, seconds_since(t0) / 16);
        prefill_cpu = std::min(prefill_cpu, (thread_cpu_seconds() - c0) / 16);
    }
    state.counters["prefill_tokens_per_s"] = 1.0 / prefill;
    state.counters["decode_tokens_per_s"] = 1.0 / decode;
    state.counters["ratio_to_decode"] = decode / prefill;
    if (threads == 1) {
        state.counters["ratio_to_decode_cpu_time"] = decode_cpu / prefill_cpu;
    }
    state.counters["target"] = 4.0;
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

// The encoder pass as it ran before the float panels, kept as the baseline: every projection by
// OpenBLAS sgemm over tiles (kernels::matmul on float weights), the same attention, activation and
// normalisations; one unmasked sentence, mean-pooled and normalised.
class SgemmEncoder {
  public:
    explicit SgemmEncoder(const ci::SafeTensors& st) : H_(kBertHidden), I_(kBertFfn) {
        auto get = [&](const std::string& name) {
            auto v = st.to_f32(*st.find(name));
            if (!v) {
                throw std::runtime_error(v.error().message);
            }
            return std::move(*v);
        };
        word_ = get("embeddings.word_embeddings.weight");
        position_ = get("embeddings.position_embeddings.weight");
        type_ = get("embeddings.token_type_embeddings.weight");
        norm_g_ = get("embeddings.LayerNorm.weight");
        norm_b_ = get("embeddings.LayerNorm.bias");
        for (size_t l = 0; l < kBertLayers; ++l) {
            const std::string p = "encoder.layer." + std::to_string(l) + ".";
            Layer L;
            for (const char* part : {"query", "key", "value"}) {
                const auto w = get(p + "attention.self." + part + ".weight");
                const auto b = get(p + "attention.self." + part + ".bias");
                L.qkv_w.insert(L.qkv_w.end(), w.begin(), w.end());
                L.qkv_b.insert(L.qkv_b.end(), b.begin(), b.end());
            }
            L.ao_w = get(p + "attention.output.dense.weight");
            L.ao_b = get(p + "attention.output.dense.bias");
            L.an_g = get(p + "attention.output.LayerNorm.weight");
            L.an_b = get(p + "attention.output.LayerNorm.bias");
            L.in_w = get(p + "intermediate.dense.weight");
            L.in_b = get(p + "intermediate.dense.bias");
            L.out_w = get(p + "output.dense.weight");
            L.out_b = get(p + "output.dense.bias");
            L.on_g = get(p + "output.LayerNorm.weight");
            L.on_b = get(p + "output.LayerNorm.bias");
            layers_.push_back(std::move(L));
        }
    }

    std::vector<float> embed(const std::vector<uint32_t>& ids, kn::ThreadPool& pool) const {
        kn::configure_blas_threads();
        const size_t S = ids.size(), H = H_, H3 = 3 * H_, I = I_, heads = 12, dh = H / heads;
        const float eps = 1e-12f;
        std::vector<float> x(S * H), qkv(S * H3), ctx(S * H), tmp(S * H), mid(S * I);
        for (size_t t = 0; t < S; ++t) {
            for (size_t j = 0; j < H; ++j) {
                x[t * H + j] = word_[ids[t] * H + j] + position_[t * H + j] + type_[j];
            }
            kn::layer_norm(x.data() + t * H, norm_g_.data(), norm_b_.data(), H, eps);
        }
        const auto& kt = kn::active_kernels();
        const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
        auto linear = [&](const std::vector<float>& w, size_t out, size_t in, const float* src,
                          float* dst) {
            kn::WeightMatrix m{ci::TensorType::F32, reinterpret_cast<const uint8_t*>(w.data()), out,
                               in, in * sizeof(float)};
            kn::matmul(m, src, S, dst, pool);
        };
        auto add_norm = [&](const std::vector<float>& bias, const std::vector<float>& g,
                            const std::vector<float>& b) {
            for (size_t t = 0; t < S; ++t) {
                for (size_t j = 0; j < H; ++j) {
                    x[t * H + j] += tmp[t * H + j] + bias[j];
                }
                kn::layer_norm(x.data() + t * H, g.data(), b.data(), H, eps);
            }
        };
        for (const Layer& L : layers_) {
            linear(L.qkv_w, H3, H, x.data(), qkv.data());
            for (size_t t = 0; t < S; ++t) {
                for (size_t j = 0; j < H3; ++j) {
                    qkv[t * H3 + j] += L.qkv_b[j];
                }
            }
            pool.parallel_for(heads, 1, [&](size_t hb, size_t he) {
                std::vector<float> scores(S * S);
                for (size_t h = hb; h < he; ++h) {
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(S), int(S), int(dh),
                                scale, qkv.data() + h * dh, int(H3), qkv.data() + H + h * dh,
                                int(H3), 0.0f, scores.data(), int(S));
                    for (size_t i = 0; i < S; ++i) {
                        kt.softmax(scores.data() + i * S, S);
                    }
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(S), int(dh), int(S),
                                1.0f, scores.data(), int(S), qkv.data() + 2 * H + h * dh, int(H3),
                                0.0f, ctx.data() + h * dh, int(H));
                }
            });
            linear(L.ao_w, H, H, ctx.data(), tmp.data());
            add_norm(L.ao_b, L.an_g, L.an_b);
            linear(L.in_w, I, H, x.data(), mid.data());
            for (size_t t = 0; t < S; ++t) {
                float* p = mid.data() + t * I;
                for (size_t j = 0; j < I; ++j) {
                    p[j] += L.in_b[j];
                }
                kt.gelu(p, I);
            }
            linear(L.out_w, H, I, mid.data(), tmp.data());
            add_norm(L.out_b, L.on_g, L.on_b);
        }
        std::vector<float> pooled(H, 0.0f);
        for (size_t t = 0; t < S; ++t) {
            for (size_t j = 0; j < H; ++j) {
                pooled[j] += x[t * H + j];
            }
        }
        double ss = 0;
        for (float& v : pooled) {
            v /= static_cast<float>(S);
            ss += double(v) * v;
        }
        for (float& v : pooled) {
            v /= static_cast<float>(std::sqrt(ss));
        }
        return pooled;
    }

  private:
    struct Layer {
        std::vector<float> qkv_w, qkv_b, ao_w, ao_b, an_g, an_b, in_w, in_b, out_w, out_b, on_g,
            on_b;
    };
    size_t H_, I_;
    std::vector<float> word_, position_, type_, norm_g_, norm_b_;
    std::vector<Layer> layers_;
};

// One sentence of 128 tokens on a pool of range(0) threads against the baseline pass on the same
// pool and weights: each iteration times one of each; the best of each counts. The two embeddings
// must agree.
void BM_EmbedVsSgemmEncoder(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    auto cfg = ci::BertConfig::parse(corvanta_bench::kConfig);
    kn::ThreadPool pool(static_cast<size_t>(threads));
    auto model = ci::BertModel::from_safetensors(minilm_weights(), *cfg, &pool);
    if (!model) {
        state.SkipWithError(model.error().message.c_str());
        return;
    }
    const SgemmEncoder baseline(minilm_weights());
    std::vector<uint32_t> ids(kBertSeq);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<uint32_t>((i * 131 + 101) % kBertVocab);
    }
    double best = 1e30, best_base = 1e30, worst_diff = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto v = model->embed(ci::BertInput{ids, {}, {}, 1, kBertSeq});
        best = std::min(best, seconds_since(t0));
        t0 = Clock::now();
        const auto b = baseline.embed(ids, pool);
        best_base = std::min(best_base, seconds_since(t0));
        for (size_t j = 0; j < b.size(); ++j) {
            worst_diff = std::max(worst_diff, double(std::fabs((*v)[j] - b[j])));
        }
    }
    if (worst_diff > 1e-4) {
        state.SkipWithError("the encoder and the baseline disagree");
        return;
    }
    state.counters["sentences_per_s"] = 1.0 / best;
    state.counters["baseline_sentences_per_s"] = 1.0 / best_base;
    state.counters["speedup_vs_baseline"] = best_base / best;
    state.counters["max_abs_diff"] = worst_diff;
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
BENCHMARK(BM_Prefill16VsDecode)
    ->ArgNames({"type", "threads"})
    ->ArgsProduct({{static_cast<int>(ci::TensorType::Q8_0), static_cast<int>(ci::TensorType::Q4_0),
                    static_cast<int>(ci::TensorType::Q4_K)},
                   {1, 4, 8}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToFirstToken1000)
    ->Arg(static_cast<int>(ci::TensorType::Q4_0))
    ->Arg(static_cast<int>(ci::TensorType::Q4_K))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedVsSgemmEncoder)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->Iterations(12)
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
