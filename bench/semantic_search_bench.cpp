// Semantic search over 100k messages with one 384-dimension vector each: find_similar (band
// probes, Hamming pool, 8-bit scan of the in-memory copy, exact cosine of the candidates,
// message content step) against a brute-force cosine scan that reads every vector of the same
// model from the same database and keeps the best ten. Both run in the same iterations,
// alternating, over the same queries; "p50_ms" is the median find_similar time, "scan_p50_ms"
// the scan's, "ratio" = p50_ms / scan_p50_ms, and "recall" the share of the scan's ten best that
// find_similar also returned. "first_ms" is the first search, which reads every vector into the
// copy. The floor: "memory_p50_ms", the same exact scan over the vectors already in memory as
// floats (the inference layer's dot product; memory bandwidth), and "memory_ratio" = p50_ms /
// memory_p50_ms. Target: p50 under 20 ms.
//
// The vectors are clustered (1,000 centres with noise), as sentence embeddings of a mailbox are;
// each query is a stored vector with a little more noise.

#include "bench_util.hpp"
#include "db/database.hpp"
#include "kernels/kernels.hpp"
#include "store/search/embedding.hpp"
#include "store/search/semantic_search.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::Database;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;
using corvanta_core::sqlite::Connection;
namespace embedding = corvanta_core::store;
namespace semantic = corvanta_core::store;

constexpr int kMessages = 100000;
constexpr std::size_t kDimensions = 384;
constexpr int kCentres = 1000;
constexpr int kQueries = 64;
constexpr std::uint32_t kLimit = 10;
constexpr const char* kModel = "bench-model";

std::vector<std::uint8_t> to_bytes(const std::vector<float>& v) {
    std::vector<std::uint8_t> out;
    out.reserve(v.size() * 4);
    for (float f : v) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int b = 0; b < 4; ++b) {
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
    }
    return out;
}

void normalize(std::vector<float>& v) {
    float sum = 0;
    for (float c : v) {
        sum += c * c;
    }
    const float inv = 1.0F / std::sqrt(sum);
    for (float& c : v) {
        c *= inv;
    }
}

struct Fixture {
    AccountFile dir{"corvanta-semantic-bench"};
    std::shared_ptr<Database> db;
    std::vector<std::vector<std::uint8_t>> queries;
    // Every stored vector, row after row, with the ids of the rows.
    std::vector<float> matrix;
    std::vector<std::string> ids;
};

// Builds the database once per process: 100k messages through the message triggers, then one
// vector per message written in one transaction.
Fixture& fixture() {
    static const std::unique_ptr<Fixture> f = [] {
        auto owned = std::make_unique<Fixture>();
        Fixture& fx = *owned;
        fx.db = open_or_throw(fx.dir.path());
        std::mt19937 rng(42);
        std::normal_distribution<float> normal(0.0F, 1.0F);
        std::vector<std::vector<float>> centres(kCentres, std::vector<float>(kDimensions));
        for (auto& centre : centres) {
            for (float& c : centre) {
                c = normal(rng);
            }
            normalize(centre);
        }
        std::vector<std::vector<float>> vectors;
        vectors.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            std::vector<float> v = centres[static_cast<std::size_t>(i % kCentres)];
            for (float& c : v) {
                c += 0.04F * normal(rng);  // roughly cosine 0.6 to the centre
            }
            normalize(v);
            vectors.push_back(std::move(v));
        }
        auto written = fx.db->scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
            auto n = conn.execute(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
                "INSERT INTO message (id, title, preview, type, timestamp, status) "
                "SELECT printf('m%06d', i), 'Subject ' || i, 'Preview text of message ' || i, "
                "'email', 0, 'pending' FROM n",
                kMessages);
            if (!n) {
                return std::unexpected(DatabaseError::from_sqlite(n.error()));
            }
            for (int i = 0; i < kMessages; ++i) {
                char id[16];
                std::snprintf(id, sizeof id, "m%06d", i);
                const auto bytes = to_bytes(vectors[static_cast<std::size_t>(i)]);
                auto stored = corvanta_core::store::write_embedding_row(
                    conn,
                    corvanta_core::store::EmbeddingInput{"message", id, 0, "", bytes, kModel,
                                                         static_cast<std::int64_t>(kDimensions)},
                    1700000000.0);
                if (!stored) {
                    return std::unexpected(stored.error());
                }
            }
            return {};
        });
        check(written);
        fx.matrix.reserve(static_cast<std::size_t>(kMessages) * kDimensions);
        for (int i = 0; i < kMessages; ++i) {
            const auto& v = vectors[static_cast<std::size_t>(i)];
            fx.matrix.insert(fx.matrix.end(), v.begin(), v.end());
            char id[16];
            std::snprintf(id, sizeof id, "m%06d", i);
            fx.ids.emplace_back(id);
        }
        for (int q = 0; q < kQueries; ++q) {
            std::vector<float> v = vectors[static_cast<std::size_t>((q * 1543) % kMessages)];
            for (float& c : v) {
                c += 0.02F * normal(rng);
            }
            normalize(v);
            fx.queries.push_back(to_bytes(v));
        }
        return owned;
    }();
    return *f;
}

// Simple text rules for the message content step: one chunk, the trimmed header.
corvanta_core::store::EmbeddingTextRules bench_rules() {
    corvanta_core::store::EmbeddingTextRules rules;
    rules.message_embedding_text = [](std::string_view content, std::optional<std::string_view>) {
        return std::string(content);
    };
    rules.chunk_text = [](std::string_view text) {
        return std::vector<std::string>{std::string(text)};
    };
    return rules;
}

// The ids of the ten best rows by exact cosine over every vector of the model.
std::vector<std::string> brute_force(const Database& db, const std::vector<std::uint8_t>& query) {
    const auto q = *corvanta_core::store::decode_vector(query);
    float q_norm = 0;
    for (float c : q) {
        q_norm += c * c;
    }
    struct Scored {
        float score;
        std::string id;
    };
    std::vector<Scored> scored;
    scored.reserve(kMessages);
    auto read = db.with_read_conn([&](Connection& conn) -> DatabaseResult<> {
        auto stmt = conn.query(
            "SELECT entity_id, vector FROM embedding WHERE model_id = ?1 AND dimensions = ?2",
            kModel, static_cast<std::int64_t>(kDimensions));
        if (!stmt) {
            return std::unexpected(DatabaseError::from_sqlite(stmt.error()));
        }
        while (true) {
            auto step = stmt->step();
            if (!step) {
                return std::unexpected(DatabaseError::from_sqlite(step.error()));
            }
            if (*step == corvanta_core::sqlite::Step::Done) {
                return {};
            }
            const auto* blob =
                static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->handle(), 1));
            const int size = sqlite3_column_bytes(stmt->handle(), 1);
            const auto v =
                corvanta_core::store::decode_vector({blob, static_cast<std::size_t>(size)});
            if (!v || v->size() != q.size()) {
                continue;
            }
            float dot = 0;
            float norm = 0;
            for (std::size_t i = 0; i < q.size(); ++i) {
                dot += q[i] * (*v)[i];
                norm += (*v)[i] * (*v)[i];
            }
            scored.push_back(
                Scored{dot / (std::sqrt(q_norm) * std::sqrt(norm)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0))});
        }
    });
    check(read);
    const std::size_t k = std::min<std::size_t>(kLimit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end(),
                      [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < k; ++i) {
        ids.push_back(scored[i].id);
    }
    return ids;
}

// The same ten by exact cosine over the vectors in memory.
std::vector<std::string> memory_scan(const Fixture& fx, const std::vector<std::uint8_t>& query) {
    const auto q = *corvanta_core::store::decode_vector(query);
    const auto& k = corvanta_inference::kernels::active_kernels();
    const float q_norm = std::sqrt(k.dot_f32(q.data(), q.data(), kDimensions));
    std::vector<std::pair<float, std::size_t>> scored(kMessages);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kMessages); ++i) {
        const float* row = fx.matrix.data() + i * kDimensions;
        const float dot = k.dot_f32(q.data(), row, kDimensions);
        const float norm = std::sqrt(k.dot_f32(row, row, kDimensions));
        scored[i] = {dot / (q_norm * norm), i};
    }
    std::partial_sort(scored.begin(), scored.begin() + kLimit, scored.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < kLimit; ++i) {
        ids.push_back(fx.ids[scored[i].second]);
    }
    return ids;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

void BM_SemanticSearch100k(benchmark::State& state) {
    Fixture& fx = fixture();
    const semantic::SemanticSearch search(fx.db, bench_rules());
    const std::vector<std::string> no_types;
    std::vector<double> search_ms;
    std::vector<double> scan_ms;
    std::vector<double> memory_ms;
    double recall_hits = 0;
    double recall_total = 0;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto& query = fx.queries[q++ % fx.queries.size()];
        const auto t0 = std::chrono::steady_clock::now();
        auto hits = search.find_similar(query, kModel, no_types, kLimit);
        const auto t1 = std::chrono::steady_clock::now();
        if (!hits) {
            state.SkipWithError(hits.error().display().c_str());
            return;
        }
        state.PauseTiming();
        const auto t2 = std::chrono::steady_clock::now();
        const auto best = brute_force(*fx.db, query);
        const auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(memory_scan(fx, query));
        const auto t4 = std::chrono::steady_clock::now();
        memory_ms.push_back(std::chrono::duration<double, std::milli>(t4 - t3).count());
        for (const std::string& id : best) {
            recall_total += 1;
            recall_hits +=
                std::any_of(hits->begin(), hits->end(),
                            [&](const semantic::SearchHit& h) { return h.entity_id == id; })
                    ? 1
                    : 0;
        }
        state.ResumeTiming();
        search_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        scan_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    const double p50 = median(search_ms);
    const double scan_p50 = median(scan_ms);
    state.counters["p50_ms"] = p50;
    state.counters["scan_p50_ms"] = scan_p50;
    state.counters["ratio"] = scan_p50 > 0 ? p50 / scan_p50 : 0;
    state.counters["recall"] = recall_total > 0 ? recall_hits / recall_total : 0;
    const double memory_p50 = median(memory_ms);
    state.counters["memory_p50_ms"] = memory_p50;
    state.counters["memory_ratio"] = memory_p50 > 0 ? p50 / memory_p50 : 0;
    state.counters["first_ms"] = search_ms.empty() ? 0 : search_ms.front();
}
BENCHMARK(BM_SemanticSearch100k)->Unit(benchmark::kMillisecond)->Iterations(kQueries);

}  // namespace

BENCHMARK_MAIN();
