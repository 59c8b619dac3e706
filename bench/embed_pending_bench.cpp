// The embedding batch through the storage handle against the bare encoder: sentences per second
// of `embed_pending_batch` (batches of 16 until it returns 0, each chunk embedded, stored and
// its queue row advanced) on a generated MiniLM-shaped model (6 layers, 384 wide, FFN 1536,
// vocabulary 30522, random weights), and of the tokenizer and encoder alone on the same texts,
// one text per call, in the same run. "ratio" is batch / bare. Target: ratio at least 0.8.
// The model files are written into a scratch folder at start.

// GCC 12 at -O2 reports a false overlap in the std::string copies these fixtures build
// ("w" + std::to_string(i) and the like); the code is sound.
#pragma GCC diagnostic ignored "-Wrestrict"

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "minilm_model.hpp"
#include "models/bert.hpp"
#include "safetensors/safetensors.hpp"
#include "safetensors/safetensors_writer.hpp"
#include "tokenizer/tokenizer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ci = corvanta_inference;
using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::kConfig;
using corvanta_bench::ModelFiles;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 48;
constexpr int kWordsPerText = 40;
constexpr std::uint32_t kBatch = 16;

// The contact texts: a one-word name and a note of kWordsPerText words; `round` varies them so
// that each round re-queues every contact.
std::vector<std::pair<std::string, std::string>> texts(int round) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int e = 0; e < kEntities; ++e) {
        std::string notes;
        for (int w = 0; w < kWordsPerText; ++w) {
            notes += (w == 0 ? "w" : " w") + std::to_string(4 + (e * 131 + w * 17 + round) % 30000);
        }
        out.emplace_back("w" + std::to_string(10 + e), std::move(notes));
    }
    return out;
}

void BM_EmbedPendingBatch(benchmark::State& state) {
    static ModelFiles files;
    AccountFile account("corvanta-embed-bench-db");
    auto opened = corvanta_core::StorageHandle::open(account.path());
    check(opened);
    auto& handle = **opened;
    handle.attach_embedder(files.weights, files.tokenizer, files.config);
    check(handle.embed_text("w5"));  // loads the model outside the timing

    auto tokenizer = ci::tokenizer::Tokenizer::from_file(files.tokenizer);
    auto config = ci::BertConfig::parse(kConfig);
    auto weights = ci::SafeTensors::open(files.weights);
    if (!tokenizer || !config || !weights) {
        state.SkipWithError("model set-up failed");
        return;
    }
    auto encoder = ci::BertModel::from_safetensors(*weights, *config);
    if (!encoder) {
        state.SkipWithError(encoder.error().message.c_str());
        return;
    }

    double best_batch = 1e30, best_bare = 1e30;
    std::int64_t sentences = 0;
    int round = 0;
    for (auto _ : state) {
        const auto round_texts = texts(++round);
        state.PauseTiming();
        for (int e = 0; e < kEntities; ++e) {
            corvanta_core::Contact c;
            c.id = "c" + std::to_string(e);
            c.first_name = round_texts[static_cast<std::size_t>(e)].first;
            c.notes = round_texts[static_cast<std::size_t>(e)].second;
            check(handle.upsert_contact(c));
        }
        state.ResumeTiming();

        auto t0 = Clock::now();
        std::int64_t stored = 0;
        for (;;) {
            auto n = handle.embed_pending_batch(kBatch);
            check(n);
            if (*n == 0) {
                break;
            }
            stored += *n;
        }
        best_batch = std::min(best_batch, std::chrono::duration<double>(Clock::now() - t0).count());
        sentences = stored;

        t0 = Clock::now();
        for (const auto& [name, notes] : round_texts) {
            auto ids = tokenizer->encode(name + "\n" + notes, true);
            if (!ids) {
                state.SkipWithError("tokenize failed");
                return;
            }
            auto v = encoder->embed(ci::BertInput{ids->ids, ids->type_ids, {}, 1, ids->ids.size()});
            benchmark::DoNotOptimize(v);
        }
        best_bare = std::min(best_bare, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    if (sentences != kEntities) {
        state.SkipWithError("the batch did not embed every contact");
        return;
    }
    state.counters["sentences_per_s"] = static_cast<double>(sentences) / best_batch;
    state.counters["bare_sentences_per_s"] = static_cast<double>(kEntities) / best_bare;
    state.counters["ratio"] = best_bare / best_batch;
    state.counters["target"] = 0.8;
}

BENCHMARK(BM_EmbedPendingBatch)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
