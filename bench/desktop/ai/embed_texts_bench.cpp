// The published all-MiniLM-L6-v2 on the texts the search index embeds for the demo mailbox (the
// development cloud's seed): each message's title line and body as the index writes them, cut
// into its chunks (or on the texts of the file CORVANTA_EMBED_TEXTS_IN names, one JSON string a
// line). One processor core (see CORVANTA_EMBED_CORES), every chunk through
// `SentenceEmbedder::embed_all` in one call, as the index's batches go: "texts_per_s", with the
// chunks' median length in tokens and "messages", the seed's messages the chunks came from.
//
// bench/desktop/ai/embed_side_by_side.py runs this program beside onnxruntime on the same texts and
// core, and compares the vectors; for that, CORVANTA_EMBED_TEXTS_OUT names a file that receives
// the chunks (one JSON string a line) and CORVANTA_EMBED_VECTORS_OUT one that receives their
// vectors (one JSON array a line, in the same order).
//
// CORVANTA_EMBED_PRECISION ("float" or "int8") picks the form of the encoder's weights; without
// it the application's form runs. CORVANTA_EMBED_CORES=all runs on every core the process may use
// (`taskset -c 0-2` gives three) instead of one.
//
// The model is the one the tests keep (CORVANTA_HUB_MINILM_DIR, else the build's model folder;
// `ctest -R inference_fetch_minilm` in a test build fetches it).

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "api/sentence_embedder.hpp"
#include "base/json.hpp"
#include "demo/demo_seed.hpp"
#include "embed_precision.hpp"
#include "message_text/message_body.hpp"
#include "published_minilm.hpp"
#include "tokenizer/tokenizer.hpp"

namespace {

using corvanta_base::json::Value;
namespace api = corvanta_core::api;
namespace demo = corvanta_cloud_dev::demo;
using Clock = std::chrono::steady_clock;

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error("cannot " + what);
    }
}

const Value* member(const Value& v, std::string_view key) {
    const auto* object = v.if_object();
    return object != nullptr ? object->find(key) : nullptr;
}

std::string text(const Value& v, std::string_view key) {
    const Value* m = member(v, key);
    const std::string* s = m != nullptr ? m->if_string() : nullptr;
    return s != nullptr ? *s : std::string();
}

std::string header(const Value& message, std::string_view name) {
    const Value* payload = member(message, "payload");
    const Value* headers = payload != nullptr ? member(*payload, "headers") : nullptr;
    if (headers == nullptr || headers->if_array() == nullptr) {
        return {};
    }
    for (const Value& h : *headers->if_array()) {
        if (text(h, "name") == name) {
            return text(h, "value");
        }
    }
    return {};
}

std::string written(const Value& v) {
    auto s = corvanta_base::json::write_ordered(v);
    check(s.has_value(), "write JSON");
    return std::move(*s);
}

// The chunks the index embeds for each message: its title and preview on the first line, then
// its cleaned body.
std::vector<std::string> seed_chunks(std::size_t* messages) {
    const demo::SeedData seed = demo::make_seed(1'767'225'600'000, "me@corvanta.test", 1);
    *messages = seed.messages.size();
    std::vector<std::string> chunks;
    for (const Value& m : seed.messages) {
        const Value* payload = member(m, "payload");
        check(payload != nullptr, "find a message's payload");
        const std::string content = header(m, "Subject") + " " + text(m, "snippet");
        const std::string data = written(*payload);
        for (std::string& c : corvanta_core::message_text::chunk_text(
                 corvanta_core::message_text::message_embedding_text(content, data))) {
            chunks.push_back(std::move(c));
        }
    }
    return chunks;
}

// The seed's chunks and its messages' count, or the texts of CORVANTA_EMBED_TEXTS_IN (one JSON
// string a line; no messages).
std::vector<std::string> texts_to_embed(std::size_t* messages) {
    *messages = 0;
    const char* in = std::getenv("CORVANTA_EMBED_TEXTS_IN");
    if (in == nullptr) {
        return seed_chunks(messages);
    }
    std::ifstream file(in, std::ios::binary);
    check(static_cast<bool>(file), std::string("read ") + in);
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);) {
        auto value = corvanta_base::json::parse(line);
        check(value.has_value() && value->if_string() != nullptr,
              std::string("read a JSON string of ") + in);
        texts.push_back(*value->if_string());
    }
    return texts;
}

void BM_EmbedDemoMailboxChunks(benchmark::State& state) {
    const std::optional<std::filesystem::path> found = corvanta_bench::published_minilm_dir(state);
    if (!found) {
        return;
    }
    const std::filesystem::path& dir = *found;
    // CORVANTA_EMBED_CORES=all: the encoder's pool takes every core the process may run on
    // (`taskset` narrows them) instead of one.
    const char* cores = std::getenv("CORVANTA_EMBED_CORES");
    check((cores != nullptr && std::string_view(cores) == "all") ||
              corvanta_bench::keep_to_one_core(),
          "keep to one processor");

    std::size_t messages = 0;
    const std::vector<std::string> chunks = texts_to_embed(&messages);
    const api::EmbedderPrecision precision = corvanta_bench::embed_precision_from_env();
    auto embedder = api::SentenceEmbedder::load((dir / "model.safetensors").string(),
                                                (dir / "tokenizer.json").string(),
                                                (dir / "config.json").string(), precision);
    check(embedder.has_value(), "load the model");
    auto tokenizer = corvanta_inference::tokenizer::Tokenizer::from_file(dir / "tokenizer.json");
    check(tokenizer.has_value(), "load the tokenizer");
    std::vector<std::size_t> lengths;
    for (const std::string& c : chunks) {
        auto e = tokenizer->without_truncation_and_padding().encode(c, true);
        check(e.has_value(), "tokenize a chunk");
        lengths.push_back(e->size());
    }
    std::ranges::sort(lengths);
    const std::vector<std::string_view> views(chunks.begin(), chunks.end());

    std::vector<api::EmbedderResult<std::vector<float>>> vectors;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        vectors = embedder->embed_all(views);
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        benchmark::DoNotOptimize(vectors);
    }
    for (const auto& v : vectors) {
        check(v.has_value(), "embed a chunk");
    }
    state.counters["texts"] = static_cast<double>(chunks.size());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["median_tokens"] = static_cast<double>(lengths[lengths.size() / 2]);
    state.counters["longest_tokens"] = static_cast<double>(lengths.back());
    state.counters["texts_per_s"] = static_cast<double>(chunks.size()) / seconds;

    if (const char* out = std::getenv("CORVANTA_EMBED_TEXTS_OUT")) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& c : chunks) {
            file << written(Value(c)) << '\n';
        }
        check(static_cast<bool>(file), std::string("write ") + out);
    }
    if (const char* out = std::getenv("CORVANTA_EMBED_VECTORS_OUT")) {
        std::ofstream file(out, std::ios::binary);
        for (const auto& v : vectors) {
            corvanta_base::json::Array values;
            for (const float x : *v) {
                values.push_back(Value(static_cast<double>(x)));
            }
            file << written(Value(std::move(values))) << '\n';
        }
        check(static_cast<bool>(file), std::string("write ") + out);
    }
}

}  // namespace

BENCHMARK(BM_EmbedDemoMailboxChunks)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
