// The embedding batch through the storage handle against the bare encoder: sentences per second
// of `embed_pending_batch` (batches of 16 until it returns 0, each chunk embedded, stored and
// its queue row advanced) on a generated MiniLM-shaped model (6 layers, 384 wide, FFN 1536,
// vocabulary 30522, random weights), and of the tokenizer and encoder alone on the same texts,
// one text per call, in the same run. "ratio" is batch / bare. Target: ratio at least 0.8.
// The model files are written into a scratch folder at start.

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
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
using Clock = std::chrono::steady_clock;

constexpr std::size_t kVocab = 30522, kHidden = 384, kFfn = 1536, kLayers = 6, kPositions = 512;
constexpr int kEntities = 48;
constexpr int kWordsPerText = 40;
constexpr std::uint32_t kBatch = 16;

const char* const kConfig =
    R"({"vocab_size":30522,"hidden_size":384,"num_hidden_layers":6,"num_attention_heads":12,)"
    R"("intermediate_size":1536,"hidden_act":"gelu","hidden_dropout_prob":0.1,)"
    R"("max_position_embeddings":512,"type_vocab_size":2,"initializer_range":0.02,)"
    R"("layer_norm_eps":1e-12})";

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ModelFiles {
    corvanta_base::testutil::TempDir dir{"corvanta-embed-bench"};
    std::string weights = (dir.path() / "model.safetensors").string();
    std::string tokenizer = (dir.path() / "tokenizer.json").string();
    std::string config = (dir.path() / "config.json").string();

    ModelFiles() {
        std::mt19937 rng(3);
        std::normal_distribution<float> nd(0.0f, 0.05f);
        ci::SafeTensorsWriter w;
        auto add = [&](const std::string& name, std::vector<uint64_t> shape, float base) {
            std::size_t n = 1;
            for (auto d : shape) {
                n *= d;
            }
            std::vector<float> v(n);
            for (auto& x : v) {
                x = base + nd(rng);
            }
            w.add_f32(name, std::move(shape), v);
        };
        add("embeddings.word_embeddings.weight", {kVocab, kHidden}, 0);
        add("embeddings.position_embeddings.weight", {kPositions, kHidden}, 0);
        add("embeddings.token_type_embeddings.weight", {2, kHidden}, 0);
        add("embeddings.LayerNorm.weight", {kHidden}, 1);
        add("embeddings.LayerNorm.bias", {kHidden}, 0);
        for (std::size_t l = 0; l < kLayers; ++l) {
            const std::string p = "encoder.layer." + std::to_string(l) + ".";
            for (const char* n : {"attention.self.query", "attention.self.key",
                                  "attention.self.value", "attention.output.dense"}) {
                add(p + n + ".weight", {kHidden, kHidden}, 0);
                add(p + n + ".bias", {kHidden}, 0);
            }
            add(p + "attention.output.LayerNorm.weight", {kHidden}, 1);
            add(p + "attention.output.LayerNorm.bias", {kHidden}, 0);
            add(p + "intermediate.dense.weight", {kFfn, kHidden}, 0);
            add(p + "intermediate.dense.bias", {kFfn}, 0);
            add(p + "output.dense.weight", {kHidden, kFfn}, 0);
            add(p + "output.dense.bias", {kHidden}, 0);
            add(p + "output.LayerNorm.weight", {kHidden}, 1);
            add(p + "output.LayerNorm.bias", {kHidden}, 0);
        }
        const auto bytes = w.to_bytes();
        write_file(weights, std::string(bytes.begin(), bytes.end()));
        // WordPiece over the words "w0" ... so that every word of the texts is one token.
        std::string vocab = R"("[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3)";
        for (std::size_t i = 4; i < kVocab; ++i) {
            vocab += ", \"w" + std::to_string(i) + "\": " + std::to_string(i);
        }
        write_file(tokenizer, R"({"version": "1.0", "added_tokens": [
  {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 2, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
  {"id": 3, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}],
 "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
 "pre_tokenizer": {"type": "BertPreTokenizer"},
 "post_processor": {"type": "TemplateProcessing",
   "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
   "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
   "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [2], "tokens": ["[CLS]"]}, "[SEP]": {"id": "[SEP]", "ids": [3], "tokens": ["[SEP]"]}}},
 "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
 "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
   "vocab": {)" + vocab + "}}}");
        write_file(config, kConfig);
    }
};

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
