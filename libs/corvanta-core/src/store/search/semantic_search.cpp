#include "store/search/semantic_search.hpp"

#include "base/numeric.hpp"
#include "store/search/embedding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

namespace corvanta_core::store {
namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::Step;

DatabaseError semantic_search_sql_error(sqlite::SqliteError error) {
    return DatabaseError::from_sqlite(std::move(error));
}

// Appends "?<next>, ?<next+1>, ..." (`count` numbered parameters) and advances `next`.
void append_numbered(std::string& sql, int& next, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += '?';  // not "?" + std::string: GCC 12 reports a false overflow at -O2
        sql += std::to_string(next++);
    }
}

// Appends the entity type filter (`open` then one parameter a type, when there are types) and
// the closing " LIMIT ?<n>".
std::string with_types_and_limit(std::string sql, std::string_view open, int next,
                                 std::size_t type_count) {
    if (type_count > 0) {
        sql.append(open);
        append_numbered(sql, next, type_count);
        sql += ")";
    }
    sql += " LIMIT ?" + std::to_string(next);
    return sql;
}

// The band probe query for `type_count` entity types (see `find_similar`).
std::string band_probe_sql(std::size_t type_count) {
    std::string sql = "SELECT id, sketch FROM (";
    int next = 3;
    for (std::size_t band = 0; band < kBandCount; ++band) {
        if (band > 0) {
            sql += " UNION ALL ";
        }
        const std::string b = std::to_string(band);
        sql += "SELECT id, sketch, entity_type FROM embedding INDEXED BY idx_embedding_lsh" + b +
               " WHERE model_id = ?1 AND dimensions = ?2 AND lsh" + b + " IN (";
        append_numbered(sql, next, kProbesPerBand);
        sql += ")";
    }
    sql += ")";
    return with_types_and_limit(std::move(sql), " WHERE entity_type IN (", next, type_count);
}

std::string missing_sketch_sql(std::size_t type_count) {
    std::string sql =
        "SELECT e.id, e.sketch FROM embedding e INDEXED BY idx_embedding_missing_ann WHERE "
        "(e.sketch IS NULL OR e.lsh0 IS NULL) AND e.model_id = ?1 AND e.dimensions = ?2";
    return with_types_and_limit(std::move(sql), " AND e.entity_type IN (", 3, type_count);
}

std::string fetch_sql(std::size_t id_count) {
    std::string sql =
        "SELECT e.entity_type, e.entity_id, e.chunk_index, COALESCE(s.title, '') AS title, "
        "COALESCE(s.content, '') AS content, e.vector FROM embedding e LEFT JOIN "
        "search_index_lookup l ON l.entity_type = e.entity_type AND l.entity_id = e.entity_id "
        "LEFT JOIN search_index s ON s.rowid = l.fts_rowid WHERE e.id IN (";
    for (std::size_t i = 0; i < id_count; ++i) {
        sql += i > 0 ? ", ?" : "?";
    }
    sql += ")";
    return sql;
}

struct Candidate {
    std::string id;
    std::optional<sqlite::Blob> sketch;
};

// Binds ?1 = model, ?2 = dimensions, then `keys`, then the types, then the limit.
std::expected<void, sqlite::SqliteError> bind_candidate_query(
    Statement& stmt, std::string_view model_id, std::int64_t dimensions,
    std::span<const std::int64_t> keys, std::span<const std::string> types, std::int64_t limit) {
    int index = 1;
    auto ok = stmt.bind(index++, model_id);
    if (ok) {
        ok = stmt.bind(index++, dimensions);
    }
    for (std::int64_t key : keys) {
        if (ok) {
            ok = stmt.bind(index++, key);
        }
    }
    for (const std::string& type : types) {
        if (ok) {
            ok = stmt.bind(index++, type);
        }
    }
    if (ok) {
        ok = stmt.bind(index, limit);
    }
    return ok;
}

// A column's bytes when it holds a BLOB, else nothing.
std::expected<std::optional<sqlite::Blob>, sqlite::SqliteError> blob_or_nothing(
    const Statement& stmt, int index) {
    if (stmt.column_type(index) != SQLITE_BLOB) {
        return std::nullopt;
    }
    return stmt.column<std::optional<sqlite::Blob>>(index);
}

// A column's text when it holds TEXT, else nothing.
std::expected<std::optional<std::string>, sqlite::SqliteError> text_or_nothing(
    const Statement& stmt, int index) {
    if (stmt.column_type(index) != SQLITE_TEXT) {
        return std::nullopt;
    }
    return stmt.column<std::optional<std::string>>(index);
}

// Appends every (id, sketch) row; a sketch that is not a BLOB counts as missing.
std::expected<void, sqlite::SqliteError> collect(Statement& stmt, auto&& sink) {
    while (true) {
        auto step = stmt.step();
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
        if (*step == Step::Done) {
            return {};
        }
        auto id = stmt.column<std::string>(0);
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        auto sketch = blob_or_nothing(stmt, 1);
        if (!sketch) {
            return std::unexpected(std::move(sketch.error()));
        }
        sink(Candidate{std::move(*id), std::move(*sketch)});
    }
}

struct ScoredHit {
    std::string entity_type;
    std::string entity_id;
    std::string title;
    std::string content;
    std::int64_t chunk_index = 0;
    double score = 0;
};

// Cosine similarity in 32-bit floats, or nothing when the row cannot be scored.
std::optional<double> cosine(std::span<const float> query, float query_norm_sq,
                             std::span<const float> row) {
    float dot = 0.0F;
    float norm_sq = 0.0F;
    for (std::size_t i = 0; i < query.size(); ++i) {
        dot += query[i] * row[i];
        norm_sq += row[i] * row[i];
    }
    if (norm_sq == 0.0F) {
        return std::nullopt;
    }
    const float score = dot / (std::sqrt(query_norm_sq) * std::sqrt(norm_sq));
    if (!std::isfinite(score)) {
        return std::nullopt;
    }
    return static_cast<double>(score);
}

}  // namespace

std::vector<std::int64_t> probe_keys(std::span<const std::uint8_t> sketch) {
    const Bands bands = lsh_bands(sketch);
    std::vector<std::int64_t> keys;
    keys.reserve(kBandCount * kProbesPerBand);
    for (std::uint16_t key : bands) {
        keys.push_back(key);
        for (std::size_t bit = 0; bit < kBandBits; ++bit) {
            keys.push_back(key ^ (1U << bit));
        }
    }
    return keys;
}

SemanticSearch::SemanticSearch(std::shared_ptr<Database> database, EmbeddingTextRules rules)
    : db_(std::move(database)), rules_(std::move(rules)) {}

DatabaseResult<std::vector<SearchHit>> SemanticSearch::find_similar(
    std::span<const std::uint8_t> query_vector, std::string_view model_id,
    std::span<const std::string> entity_types, std::uint32_t limit) const {
    // 1. The query.
    const auto query = decode_vector(query_vector);
    if (!query) {
        return std::vector<SearchHit>{};
    }
    float query_norm_sq = 0.0F;
    for (float c : *query) {
        query_norm_sq += c * c;
    }
    if (query_norm_sq == 0.0F || !std::isfinite(query_norm_sq)) {
        return std::vector<SearchHit>{};
    }
    const auto dimensions = static_cast<std::int64_t>(query->size());
    const std::size_t hit_limit = std::max<std::uint32_t>(limit, 1);
    const std::size_t pool = std::max(kMinSketchPool, 8 * hit_limit);

    // 2. Sketch and probe keys.
    const std::vector<std::uint8_t> query_sketch = sign_sketch(*query);
    const std::vector<std::int64_t> keys = probe_keys(query_sketch);

    // 3. Candidates, in one read.
    std::vector<Candidate> candidates;
    auto selected = db_->with_read_conn([&](Connection& conn) -> DatabaseResult<> {
        auto band = conn.prepare_cached(band_probe_sql(entity_types.size()));
        if (!band) {
            return std::unexpected(semantic_search_sql_error(std::move(band.error())));
        }
        if (auto ok = bind_candidate_query(*band, model_id, dimensions, keys, entity_types,
                                           kBandCandidateLimit);
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        std::unordered_set<std::string> seen;
        if (auto ok = collect(*band,
                              [&](Candidate c) {
                                  seen.insert(c.id);
                                  candidates.push_back(std::move(c));
                              });
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        auto missing = conn.prepare_cached(missing_sketch_sql(entity_types.size()));
        if (!missing) {
            return std::unexpected(semantic_search_sql_error(std::move(missing.error())));
        }
        if (auto ok = bind_candidate_query(*missing, model_id, dimensions, {}, entity_types,
                                           kUnsketchedCandidateLimit);
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        if (auto ok = collect(*missing,
                              [&](Candidate c) {
                                  if (seen.insert(c.id).second) {
                                      candidates.push_back(std::move(c));
                                  }
                              });
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        return {};
    });
    if (!selected) {
        return std::unexpected(std::move(selected.error()));
    }

    // 4-6. Nearest sketches, then every unsketched candidate.
    struct Sketched {
        std::uint32_t distance;
        const std::string* id;
    };
    std::vector<Sketched> sketched;
    std::vector<const std::string*> unsketched;
    for (const Candidate& c : candidates) {
        if (c.sketch && c.sketch->size() == query_sketch.size()) {
            std::uint32_t distance = 0;
            for (std::size_t i = 0; i < query_sketch.size(); ++i) {
                distance += static_cast<std::uint32_t>(
                    std::popcount(static_cast<unsigned>((*c.sketch)[i] ^ query_sketch[i])));
            }
            sketched.push_back(Sketched{distance, &c.id});
        } else {
            unsketched.push_back(&c.id);
        }
    }
    if (sketched.size() > pool) {
        std::nth_element(
            sketched.begin(), sketched.begin() + static_cast<std::ptrdiff_t>(pool), sketched.end(),
            [](const Sketched& a, const Sketched& b) { return a.distance < b.distance; });
        sketched.resize(pool);
    }
    std::vector<const std::string*> ids;
    ids.reserve(sketched.size() + unsketched.size());
    for (const Sketched& s : sketched) {
        ids.push_back(s.id);
    }
    ids.insert(ids.end(), unsketched.begin(), unsketched.end());
    if (ids.empty()) {
        return std::vector<SearchHit>{};
    }

    // 7-8. Fetch and score, one read per batch.
    std::vector<ScoredHit> hits;
    for (std::size_t start = 0; start < ids.size(); start += kFetchBatch) {
        const std::size_t count = std::min(kFetchBatch, ids.size() - start);
        auto fetched = db_->with_read_conn([&](Connection& conn) -> DatabaseResult<> {
            const std::string sql = fetch_sql(count);
            // Full batches share one cached statement; a shorter last batch is prepared alone.
            auto stmt = count == kFetchBatch ? conn.prepare_cached(sql) : conn.prepare(sql);
            if (!stmt) {
                return std::unexpected(semantic_search_sql_error(std::move(stmt.error())));
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (auto ok = stmt->bind(static_cast<int>(i + 1), *ids[start + i]); !ok) {
                    return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
                }
            }
            while (true) {
                auto step = stmt->step();
                if (!step) {
                    return std::unexpected(semantic_search_sql_error(std::move(step.error())));
                }
                if (*step == Step::Done) {
                    return {};
                }
                auto vector = blob_or_nothing(*stmt, 5);
                if (!vector) {
                    return std::unexpected(semantic_search_sql_error(std::move(vector.error())));
                }
                if (!*vector) {
                    continue;
                }
                const auto floats = decode_vector(**vector);
                if (!floats || floats->size() != query->size()) {
                    continue;
                }
                const auto score = cosine(*query, query_norm_sq, *floats);
                if (!score) {
                    continue;
                }
                auto entity_type = stmt->column<std::string>(0);
                auto entity_id = stmt->column<std::string>(1);
                auto chunk_index = stmt->column<std::int64_t>(2);
                auto title = stmt->column<std::string>(3);
                auto content = stmt->column<std::string>(4);
                for (const sqlite::SqliteError* error :
                     {entity_type ? nullptr : &entity_type.error(),
                      entity_id ? nullptr : &entity_id.error(),
                      chunk_index ? nullptr : &chunk_index.error(),
                      title ? nullptr : &title.error(), content ? nullptr : &content.error()}) {
                    if (error != nullptr) {
                        return std::unexpected(semantic_search_sql_error(*error));
                    }
                }
                hits.push_back(ScoredHit{std::move(*entity_type), std::move(*entity_id),
                                         std::move(*title), std::move(*content),
                                         std::max<std::int64_t>(*chunk_index, 0), *score});
            }
        });
        if (!fetched) {
            return std::unexpected(std::move(fetched.error()));
        }
    }

    // 9-11. Best chunk per entity, highest first, at most `limit`.
    std::stable_sort(hits.begin(), hits.end(), [](const ScoredHit& a, const ScoredHit& b) {
        return corvanta_base::numeric::total_order_less(b.score, a.score);
    });
    std::vector<ScoredHit> kept;
    std::unordered_set<std::string> entities;
    for (ScoredHit& hit : hits) {
        if (kept.size() == hit_limit) {
            break;
        }
        // Type and id joined by a NUL byte, which neither holds, give one exact key per pair.
        std::string key = hit.entity_type;
        key.push_back('\0');
        key += hit.entity_id;
        if (entities.insert(std::move(key)).second) {
            kept.push_back(std::move(hit));
        }
    }

    // 12. A message hit shows the text of its chunk, rebuilt from the message.
    auto refreshed = db_->with_read_conn([&](Connection& conn) -> DatabaseResult<> {
        for (ScoredHit& hit : kept) {
            if (hit.entity_type != "message") {
                continue;
            }
            auto stmt = conn.query(
                "SELECT title, preview, data FROM message WHERE id = ?1 AND status != 'deleted'",
                hit.entity_id);
            if (!stmt) {
                return std::unexpected(semantic_search_sql_error(std::move(stmt.error())));
            }
            auto step = stmt->step();
            if (!step) {
                return std::unexpected(semantic_search_sql_error(std::move(step.error())));
            }
            if (*step == Step::Done) {
                continue;
            }
            // Data that is not text counts as none.
            auto body = text_or_nothing(*stmt, 2);
            if (!body) {
                return std::unexpected(semantic_search_sql_error(std::move(body.error())));
            }
            auto title = stmt->column<std::string>(0);
            auto preview = stmt->column<std::string>(1);
            if (!title || !preview) {
                return std::unexpected(
                    semantic_search_sql_error(std::move(!title ? title.error() : preview.error())));
            }
            try {
                const std::string text = rules_.message_embedding_text(
                    *title + "\n" + *preview,
                    *body ? std::optional<std::string_view>(**body) : std::nullopt);
                std::vector<std::string> chunks = rules_.chunk_text(text);
                if (static_cast<std::uint64_t>(hit.chunk_index) < chunks.size()) {
                    hit.content = std::move(chunks[static_cast<std::size_t>(hit.chunk_index)]);
                }
            } catch (const std::exception& e) {
                return std::unexpected(DatabaseError::invalid_data(
                    std::string("embedding text rules failed: ") + e.what()));
            }
        }
        return {};
    });
    if (!refreshed) {
        return std::unexpected(std::move(refreshed.error()));
    }

    std::vector<SearchHit> out;
    out.reserve(kept.size());
    for (ScoredHit& hit : kept) {
        out.push_back(SearchHit{std::move(hit.entity_type), std::move(hit.entity_id),
                                std::move(hit.title), std::move(hit.content), hit.score});
    }
    return out;
}

}  // namespace corvanta_core::store
