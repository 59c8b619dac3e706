/*
 * Finds the stored entities whose embedding vectors are nearest to a query vector. A search
 * gathers candidate row ids in three ways: by LSH band keys, by a lookup of rows without a sketch,
 * and by scanning an in-memory 8-bit copy of the table. It then reads the full vectors of those
 * rows, scores them by float cosine, keeps the best chunk per entity and rebuilds the text of
 * message hits. The copy outlives a search and is shared under a mutex: it is synced before it is
 * scanned, and a search that misses a row it named marks it for cleaning.
 */
#include "store/search/semantic_search.hpp"

#include "base/numeric.hpp"
#include "kernels/blocks.hpp"
#include "kernels/kernels.hpp"
#include "store/search/embedding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>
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
        // `next` is the caller's own counter, so the following list goes on where this one stops:
        // with next = 3 and count = 2 this gives "?3, ?4" and leaves next at 5.
        sql += std::to_string(next++);
    }
}

// Appends the entity type filter (`open` then one parameter a type, when there are types) and
// the closing " LIMIT ?<n>".
std::string with_types_and_limit(std::string sql, std::string_view open, int next,
                                 std::size_t type_count) {
    // With no types the filter is left out altogether, which means every type matches. For next =
    // 3 and two types the result ends in "(?3, ?4) LIMIT ?5"; for none it ends in "LIMIT ?3".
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
    // One SELECT per band lets INDEXED BY name that band's own index; SQLite refuses to prepare
    // the statement if the index cannot be used. UNION ALL does not merge rows, so a row that
    // matches in two bands comes back twice.
    std::string sql = "SELECT id, sketch FROM (";
    int next = 3;
    for (std::size_t band = 0; band < kBandCount; ++band) {
        if (band > 0) {
            sql += " UNION ALL ";
        }
        const std::string b = std::to_string(band);
        sql += "SELECT id, sketch, entity_type FROM embedding INDEXED BY idx_embedding_lsh" + b +
               " WHERE model_id = ?1 AND dimensions = ?2 AND lsh" + b + " IN (";
        // The number of parameters here must equal what `probe_keys` produces for a band, in the
        // same band order, because `bind_candidate_query` binds the keys as one flat run.
        append_numbered(sql, next, kProbesPerBand);
        sql += ")";
    }
    // The type filter and the limit sit outside the union, so they apply to the bands together.
    // That is why the inner SELECTs also carry entity_type, which the outer one does not return.
    sql += ")";
    return with_types_and_limit(std::move(sql), " WHERE entity_type IN (", next, type_count);
}

// Covers rows the band probe can miss: a NULL lsh value never matches an IN list. There are no key
// parameters, so the types start at ?3.
std::string missing_sketch_sql(std::size_t type_count) {
    std::string sql =
        "SELECT e.id, e.sketch FROM embedding e INDEXED BY idx_embedding_missing_ann WHERE "
        "(e.sketch IS NULL OR e.lsh0 IS NULL) AND e.model_id = ?1 AND e.dimensions = ?2";
    return with_types_and_limit(std::move(sql), " AND e.entity_type IN (", 3, type_count);
}

// Builds the read of full rows by id. The LEFT JOINs keep an embedding that has no search index
// entry, with empty title and content. An id that is gone simply gives no row, and rows come back
// in no promised order. `find_similar` reads the columns by position, so their order must not
// change.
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

// A row proposed for scoring. An empty `sketch` does not rule it out; it means the row cannot be
// ranked by sketch distance.
struct Candidate {
    std::string id;
    std::optional<sqlite::Blob> sketch;
};

// Binds ?1 = model, ?2 = dimensions, then `keys`, then the types, then the limit.
std::expected<void, sqlite::SqliteError> bind_candidate_query(
    Statement& stmt, std::string_view model_id, std::int64_t dimensions,
    std::span<const std::int64_t> keys, std::span<const std::string> types, std::int64_t limit) {
    // SQLite numbers parameters from 1. After the first failed bind the remaining ones are
    // skipped, and that first error is what the caller gets. The order must follow the numbering
    // in `band_probe_sql` and `missing_sketch_sql`.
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
    // SQLite types belong to values, not columns, so a row may hold something else here. The type
    // is asked before the value is read, since SQLite leaves it undefined after a conversion.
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
    // Rows go to `sink` one at a time, and the sink decides about duplicates. On an error the rows
    // already handed over stay with the caller, who has to give up the whole search.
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

// A fully scored row on its way to becoming a `SearchHit`. `chunk_index` is kept along with it
// because the row id and the message chunk are both worked out from it later.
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
    // `row` must be at least as long as `query`; `find_similar` checks for equal sizes first.
    // Example: query (3, 4) with squared norm 25 and row (4, 3) give dot 24 and norm_sq 25, so the
    // score is 24 / (5 * 5) = 0.96.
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
    // A NaN component, or an infinity divided by an infinity, shows up here. Dropping it keeps NaN
    // out of the later sort.
    if (!std::isfinite(score)) {
        return std::nullopt;
    }
    return static_cast<double>(score);
}

}  // namespace

// The stored vectors of one model and dimension count as Q8_0 rows (zero-padded to whole blocks)
// in rowid order, each with its row id, entity type and inverse norm. A row that cannot be
// scored (undecodable, all zero) keeps its place with an inverse norm of 0, so that the copy
// always has one entry per table row.
class QuantizedVectors {
  public:
    // Brings the copy up to date with the table on `conn`, then gives the ids of the `count`
    // rows of `types` (all when empty) nearest to the query by 8-bit cosine, in no order.
    DatabaseResult<std::vector<std::string>> nearest(Connection& conn, std::string_view model_id,
                                                     std::int64_t dimensions,
                                                     std::span<const float> query,
                                                     std::span<const std::string> types,
                                                     std::size_t count) {
        // Held for the sync and the scan together, so no other search can change or reset the
        // arrays while they are being walked. Concurrent searches therefore take turns here.
        const std::lock_guard lock(mu_);
        // This must come first: the sync may switch model, and the buffers below are sized from
        // `padded_` and `type_names_`.
        if (auto synced = sync(conn, model_id, dimensions); !synced) {
            return std::unexpected(std::move(synced.error()));
        }
        const auto& k = corvanta_inference::kernels::active_kernels();
        // The query must have `dimensions` values so that it fits. The zeros after it meet zeros
        // in the stored rows and add nothing to the dot product.
        std::vector<float> padded(padded_, 0.0F);
        std::copy(query.begin(), query.end(), padded.begin());
        std::vector<std::uint8_t> q(
            corvanta_inference::kernels::q8_0_activation_bytes(padded_ / kBlock));
        k.quantize_row_q8_0(padded.data(), q.data(), padded_);
        // Names are compared once per distinct type, giving a flag table that the row loop reads
        // by number. With no types requested the flags all start at 1; a requested type the copy
        // has never seen has no effect.
        std::vector<std::uint8_t> allowed(type_names_.size(), types.empty() ? 1 : 0);
        for (std::size_t i = 0; i < type_names_.size(); ++i) {
            for (const std::string& type : types) {
                if (type_names_[i] == type) {
                    allowed[i] = 1;
                }
            }
        }
        std::vector<std::pair<float, std::uint32_t>> scored;
        scored.reserve(rowids_.size());
        for (std::size_t i = 0; i < rowids_.size(); ++i) {
            if (inv_norms_[i] == 0.0F || allowed[types_[i]] == 0) {
                continue;
            }
            // The query's own norm is left out: it is the same factor for every row, so it cannot
            // change their order. These values serve for ranking and are not returned.
            const float dot = k.dot_q8_0_q8_0(blocks_.data() + i * row_bytes_, q.data(), padded_);
            scored.emplace_back(dot * inv_norms_[i], static_cast<std::uint32_t>(i));
        }
        if (scored.size() > count) {
            // A partial sort is enough, as the caller wants the best `count` rows but not their
            // order.
            std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(count),
                             scored.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            scored.resize(count);
        }
        std::vector<std::string> out;
        out.reserve(scored.size());
        for (const auto& [score, i] : scored) {
            // The ids are copied, so the result stays valid once the lock is released and another
            // search changes `ids_`.
            out.push_back(ids_[i]);
        }
        return out;
    }

    // Some ids `nearest` gave are no longer in the table: the next search first drops every
    // deleted row from the copy.
    void saw_deleted_rows() {
        const std::lock_guard lock(mu_);
        deleted_rows_seen_ = true;
    }

  private:
    static constexpr std::size_t kBlock = corvanta_inference::kernels::kQK;

    // Rows written since the last search are appended (a vector is only ever replaced by a new
    // row, under a new rowid). Deleted rows stay until a search misses one of them. The copy only
    // chooses candidates: every score returned is computed again from the table.
    DatabaseResult<> sync(Connection& conn, std::string_view model_id, std::int64_t dimensions) {
        // The copy serves one model and dimension count at a time. A search for another pair
        // throws it away and reads the table from the start.
        if (model_id != model_id_ || dimensions != dimensions_) {
            reset(std::string(model_id), dimensions);
        }
        // Dropping has to happen before `last` is taken below: it may empty the copy, and then
        // `last` must be 0 so that everything is read again. An empty copy has nothing to drop.
        if (deleted_rows_seen_ && !rowids_.empty()) {
            if (auto dropped = drop_deleted(conn, rowids_.back()); !dropped) {
                return dropped;
            }
        }
        // Cleared only once the drop has succeeded; after an error the flag stays set and the next
        // search tries again.
        deleted_rows_seen_ = false;
        const std::int64_t last = rowids_.empty() ? 0 : rowids_.back();
        // ORDER BY is essential: `rowids_` must stay ascending, because its last entry marks where
        // the next sync goes on and `drop_deleted` walks it in step with the table.
        auto stmt = conn.query(
            "SELECT rowid, id, entity_type, vector FROM embedding WHERE model_id = ?1 AND "
            "dimensions = ?2 AND rowid > ?3 ORDER BY rowid",
            model_id, dimensions, last);
        if (!stmt) {
            return std::unexpected(semantic_search_sql_error(std::move(stmt.error())));
        }
        const auto& k = corvanta_inference::kernels::active_kernels();
        std::vector<float> row(padded_, 0.0F);
        std::vector<std::uint8_t> quantized(
            corvanta_inference::kernels::q8_0_activation_bytes(padded_ / kBlock));
        // A row is added to the arrays only at the end of a pass, after its columns have been
        // read. An error part way therefore leaves complete rows behind, and the next sync
        // continues after the last of them.
        while (true) {
            auto step = stmt->step();
            if (!step) {
                return std::unexpected(semantic_search_sql_error(std::move(step.error())));
            }
            if (*step == Step::Done) {
                return {};
            }
            auto rowid = stmt->column<std::int64_t>(0);
            auto id = stmt->column<std::string>(1);
            auto type = stmt->column<std::string>(2);
            auto vector = blob_or_nothing(*stmt, 3);
            if (!rowid || !id || !type || !vector) {
                return std::unexpected(semantic_search_sql_error(
                    !rowid ? rowid.error()
                           : (!id ? id.error() : (!type ? type.error() : vector.error()))));
            }
            float norm_sq = 0.0F;
            std::fill(row.begin(), row.end(), 0.0F);
            if (*vector) {
                // The size check keeps the copy below within `row`, which has room for `padded_`
                // values. A vector of another length is treated like one that cannot be decoded.
                if (auto floats = decode_vector(**vector);
                    floats && floats->size() == static_cast<std::size_t>(dimensions)) {
                    std::copy(floats->begin(), floats->end(), row.begin());
                    for (float c : *floats) {
                        norm_sq += c * c;
                    }
                }
            }
            // The squares can overflow to infinity or carry a NaN; neither could give a usable
            // inverse norm.
            const bool usable = norm_sq > 0.0F && std::isfinite(norm_sq);
            if (usable) {
                k.quantize_row_q8_0(row.data(), quantized.data(), padded_);
            } else {
                // The buffer is reused, so it still holds the previous row's blocks. Zeros keep
                // the place filled without storing those again.
                std::fill(quantized.begin(), quantized.end(), 0);
            }
            // Exactly `row_bytes_` bytes go in for a row, usable or not, which is what lets
            // `nearest` find row i at i * row_bytes_.
            blocks_.insert(blocks_.end(), quantized.begin(),
                           quantized.begin() + static_cast<std::ptrdiff_t>(row_bytes_));
            inv_norms_.push_back(usable ? 1.0F / std::sqrt(norm_sq) : 0.0F);
            rowids_.push_back(*rowid);
            ids_.push_back(std::move(*id));
            types_.push_back(type_index(*type));
        }
    }

    // Removes rows the table no longer has by walking two ascending rowid lists together. With {1,
    // 2, 4} in the copy and {1, 4} in the table, 2 is skipped and 4 moves into the second place.
    // If the two cannot be matched up, the copy is emptied and `sync` fills it again.
    DatabaseResult<> drop_deleted(Connection& conn, std::int64_t last) {
        auto stmt = conn.query(
            "SELECT rowid, id FROM embedding WHERE model_id = ?1 AND dimensions = ?2 AND rowid "
            "<= ?3 ORDER BY rowid",
            model_id_, dimensions_, last);
        if (!stmt) {
            return std::unexpected(semantic_search_sql_error(std::move(stmt.error())));
        }
        std::vector<std::int64_t> present;
        std::vector<std::string> present_ids;
        auto read = stmt->for_each<std::int64_t, std::string>([&](std::int64_t r, std::string id) {
            present.push_back(r);
            present_ids.push_back(std::move(id));
        });
        if (!read) {
            return std::unexpected(semantic_search_sql_error(std::move(read.error())));
        }
        // Rows below the newest copied rowid that the copy lacks (written under a rowid freed
        // by a deletion) are not appended by the next read: the copy is then read anew.
        std::size_t out = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < rowids_.size(); ++i) {
            while (at < present.size() && present[at] < rowids_[i]) {
                ++at;
            }
            if (at == present.size() || present[at] != rowids_[i]) {
                continue;
            }
            // The rowid alone proves nothing, since SQLite may give a freed one to a new row; the
            // id tells them apart. Entries already moved by this loop do not matter, as the reset
            // clears the arrays.
            if (present_ids[at] != ids_[i]) {
                // Another row under a freed rowid.
                reset(model_id_, dimensions_);
                return {};
            }
            // `out` never passes `i`, so a move overwrites only entries already dealt with, and
            // the two block ranges do not overlap. When they are equal the row is already in
            // place.
            if (out != i) {
                rowids_[out] = rowids_[i];
                ids_[out] = std::move(ids_[i]);
                types_[out] = types_[i];
                inv_norms_[out] = inv_norms_[i];
                std::copy_n(blocks_.begin() + static_cast<std::ptrdiff_t>(i * row_bytes_),
                            row_bytes_,
                            blocks_.begin() + static_cast<std::ptrdiff_t>(out * row_bytes_));
            }
            ++out;
        }
        // The five arrays must shrink together, as a row is known by its position in them.
        // `type_names_` is left alone because the numbers in `types_` still point into it.
        rowids_.resize(out);
        ids_.resize(out);
        types_.resize(out);
        inv_norms_.resize(out);
        blocks_.resize(out * row_bytes_);
        if (out != present.size()) {
            reset(model_id_, dimensions_);
        }
        return {};
    }

    // `model_id` is taken by value, so `drop_deleted` can pass `model_id_` itself: the member is
    // assigned from a separate copy.
    void reset(std::string model_id, std::int64_t dimensions) {
        model_id_ = std::move(model_id);
        dimensions_ = dimensions;
        // Rounds up to whole blocks, with at least one. If a block held 10 values, 25 dimensions
        // would give (25 + 9) / 10 * 10 = 30.
        padded_ = (static_cast<std::size_t>(std::max<std::int64_t>(dimensions, 1)) + kBlock - 1) /
                  kBlock * kBlock;
        row_bytes_ = padded_ / kBlock * sizeof(corvanta_inference::kernels::BlockQ8_0);
        rowids_.clear();
        ids_.clear();
        types_.clear();
        type_names_.clear();
        inv_norms_.clear();
        blocks_.clear();
    }

    // Gives a type a small number in order of first sight, so a row stores two bytes instead of a
    // string. The search is linear, which suits a short list of names; 16 bits leave room for
    // 65,536 of them.
    std::uint16_t type_index(const std::string& type) {
        for (std::size_t i = 0; i < type_names_.size(); ++i) {
            if (type_names_[i] == type) {
                return static_cast<std::uint16_t>(i);
            }
        }
        type_names_.push_back(type);
        return static_cast<std::uint16_t>(type_names_.size() - 1);
    }

    // Guards the fields below. `nearest` and `saw_deleted_rows` take it; the private methods
    // expect it to be held already.
    std::mutex mu_;
    // Set by a search that missed a row, cleared by the next successful clean-up in `sync`.
    bool deleted_rows_seen_ = false;
    std::string model_id_;
    // No decoded query has -1 values, so the first search always goes through `reset`, which sets
    // the sizes below.
    std::int64_t dimensions_ = -1;
    std::size_t padded_ = 0;
    std::size_t row_bytes_ = 0;
    // Entry i of `rowids_`, `ids_`, `types_` and `inv_norms_`, and the i-th run of `row_bytes_`
    // bytes in `blocks_`, describe the same table row.
    std::vector<std::int64_t> rowids_;
    std::vector<std::string> ids_;
    std::vector<std::uint16_t> types_;
    std::vector<std::string> type_names_;
    std::vector<float> inv_norms_;
    std::vector<std::uint8_t> blocks_;
};

// Lists the keys to look up: a band's own key, then that key with one bit flipped at a time. A key
// of 5 gives 5, then 4 (bit 0 flipped), 7 (bit 1 flipped) and so on. Rows whose band value differs
// from the query's by a single bit are thus found too.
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

// The 8-bit copy starts empty and is filled by the first search. It is held by pointer, which lets
// the const `find_similar` update it.
SemanticSearch::SemanticSearch(std::shared_ptr<Database> database, EmbeddingTextRules rules)
    : db_(std::move(database)),
      rules_(std::move(rules)),
      quantized_(std::make_shared<QuantizedVectors>()) {}

DatabaseResult<std::vector<SearchHit>> SemanticSearch::find_similar(
    std::span<const std::uint8_t> query_vector, std::string_view model_id,
    std::span<const std::string> entity_types, std::uint32_t limit) const {
    // 1. The query.
    const auto query = decode_vector(query_vector);
    // Bytes that do not decode to a vector give an empty result, not an error.
    if (!query) {
        return std::vector<SearchHit>{};
    }
    float query_norm_sq = 0.0F;
    for (float c : *query) {
        query_norm_sq += c * c;
    }
    // Cosine divides by this norm, so a zero, infinite or NaN value ends the search here with no
    // hits.
    if (query_norm_sq == 0.0F || !std::isfinite(query_norm_sq)) {
        return std::vector<SearchHit>{};
    }
    const auto dimensions = static_cast<std::int64_t>(query->size());
    // A limit of 0 is treated as 1. The pool is wider than the limit because sketches rank only
    // roughly and several chunks may belong to one entity: a limit of 10 asks for 80 rows, or
    // `kMinSketchPool` if that is larger.
    const std::size_t hit_limit = std::max<std::uint32_t>(limit, 1);
    const std::size_t pool = std::max(kMinSketchPool, 8 * hit_limit);

    // 2. Sketch and probe keys.
    const std::vector<std::uint8_t> query_sketch = sign_sketch(*query);
    const std::vector<std::int64_t> keys = probe_keys(query_sketch);

    // 3. Candidates, in one read.
    std::vector<Candidate> candidates;
    // Declared outside the read because `ids` later points at strings held in `candidates` and
    // here; neither vector may change after that.
    std::vector<std::string> scanned;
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
                                  // The id is recorded before `c` is moved from. The result of the
                                  // insert is ignored, so a row found through several bands stays
                                  // listed as often as it was returned.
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
        // The empty key list matches `missing_sketch_sql`, which has no key parameters; the types
        // then bind from ?3.
        if (auto ok = bind_candidate_query(*missing, model_id, dimensions, {}, entity_types,
                                           kUnsketchedCandidateLimit);
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        if (auto ok = collect(*missing,
                              [&](Candidate c) {
                                  // A row with a NULL lsh0 may still have been found through
                                  // another band, so only ids not seen yet are added.
                                  if (seen.insert(c.id).second) {
                                      candidates.push_back(std::move(c));
                                  }
                              });
            !ok) {
            return std::unexpected(semantic_search_sql_error(std::move(ok.error())));
        }
        // The nearest rows by the 8-bit scan, wherever their sketches lie.
        auto nearest = quantized_->nearest(conn, model_id, dimensions, *query, entity_types,
                                           std::max(kMinScanPool, 8 * hit_limit));
        if (!nearest) {
            return std::unexpected(std::move(nearest.error()));
        }
        scanned = std::move(*nearest);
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
        // A sketch of another length cannot be compared bit by bit. Such a row joins the
        // unsketched ones and is still scored, not dropped.
        if (c.sketch && c.sketch->size() == query_sketch.size()) {
            std::uint32_t distance = 0;
            for (std::size_t i = 0; i < query_sketch.size(); ++i) {
                // Counts the bits that differ: 1100 and 1010 have the XOR 0110, a distance of 2.
                distance += static_cast<std::uint32_t>(
                    std::popcount(static_cast<unsigned>((*c.sketch)[i] ^ query_sketch[i])));
            }
            sketched.push_back(Sketched{distance, &c.id});
        } else {
            unsketched.push_back(&c.id);
        }
    }
    // Only sketched rows are cut to the pool. The unsketched ones have no distance to rank them
    // by, so they all go on to exact scoring.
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
    {
        // The scan often names rows that the bands found too; this set keeps it from adding them a
        // second time. The views point into strings owned by `candidates` and `scanned`, which
        // outlive it.
        std::unordered_set<std::string_view> listed;
        for (const std::string* id : ids) {
            listed.insert(*id);
        }
        for (const std::string& id : scanned) {
            if (listed.insert(id).second) {
                ids.push_back(&id);
            }
        }
    }
    if (ids.empty()) {
        return std::vector<SearchHit>{};
    }

    // 7-8. Fetch and score, one read per batch.
    std::vector<ScoredHit> hits;
    // Batches bound the number of parameters in a statement. If a batch were 100, then 250 ids
    // would be read as 100, 100 and 50. A row deleted between two reads is merely absent.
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
                // The vector is read and scored before the text columns, so a row that is skipped
                // never has its title and content copied.
                auto vector = blob_or_nothing(*stmt, 5);
                if (!vector) {
                    return std::unexpected(semantic_search_sql_error(std::move(vector.error())));
                }
                if (!*vector) {
                    continue;
                }
                const auto floats = decode_vector(**vector);
                // `cosine` reads as many values from the row as the query has, so the lengths must
                // agree before it is called.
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
                // Takes the first failed column, if there is one. The pointers stay valid because
                // the five results live until the end of this pass.
                for (const sqlite::SqliteError* error :
                     {entity_type ? nullptr : &entity_type.error(),
                      entity_id ? nullptr : &entity_id.error(),
                      chunk_index ? nullptr : &chunk_index.error(),
                      title ? nullptr : &title.error(), content ? nullptr : &content.error()}) {
                    if (error != nullptr) {
                        return std::unexpected(semantic_search_sql_error(*error));
                    }
                }
                // A negative chunk number is raised to 0, so the unsigned casts further down
                // cannot turn it into a huge index.
                hits.push_back(ScoredHit{std::move(*entity_type), std::move(*entity_id),
                                         std::move(*title), std::move(*content),
                                         std::max<std::int64_t>(*chunk_index, 0), *score});
            }
        });
        if (!fetched) {
            return std::unexpected(std::move(fetched.error()));
        }
    }

    // Rows the 8-bit copy named that the table no longer has.
    {
        // This has to run before the hits are moved from below. It rebuilds row ids from type,
        // entity and chunk, so it relies on the stored ids having the form `embedding_row_id`
        // gives. A mismatch costs the next search a check of the copy against the table.
        std::unordered_set<std::string> fetched;
        for (const ScoredHit& hit : hits) {
            fetched.insert(embedding_row_id(hit.entity_type, hit.entity_id, hit.chunk_index));
        }
        if (std::ranges::any_of(scanned,
                                [&](const std::string& id) { return !fetched.contains(id); })) {
            quantized_->saw_deleted_rows();
        }
    }

    // 9-11. Best chunk per entity, highest first, at most `limit`.
    std::stable_sort(hits.begin(), hits.end(), [](const ScoredHit& a, const ScoredHit& b) {
        return corvanta_base::numeric::total_order_less(b.score, a.score);
    });
    std::vector<ScoredHit> kept;
    std::unordered_set<std::string> entities;
    for (ScoredHit& hit : hits) {
        // Tested before a hit is taken, so `kept` never grows past the limit.
        if (kept.size() == hit_limit) {
            break;
        }
        // Type and id joined by a NUL byte, which neither holds, give one exact key per pair.
        std::string key = hit.entity_type;
        key.push_back('\0');
        key += hit.entity_id;
        // The hits come best first, so the first one seen for an entity is its best chunk, and
        // repeated rows fall away here as well. With A at 0.9 and 0.7, B at 0.8 and a limit of 2,
        // the result is A 0.9, B 0.8.
        if (entities.insert(std::move(key)).second) {
            kept.push_back(std::move(hit));
        }
    }

    // 12. A message hit shows the text of its chunk, rebuilt from the message.
    auto refreshed = db_->with_read_conn([&](Connection& conn) -> DatabaseResult<> {
        for (ScoredHit& hit : kept) {
            // Other types keep the title and content that came with the fetch.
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
            // A message that is gone or marked deleted is not removed from the results; its hit
            // keeps the text from the search index.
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
            // The embedding rules may throw. The exception is turned into an `invalid_data` error
            // here, which ends the search through the same path as a failed read.
            try {
                const std::string text = rules_.message_embedding_text(
                    *title + "\n" + *preview,
                    *body ? std::optional<std::string_view>(**body) : std::nullopt);
                std::vector<std::string> chunks = rules_.chunk_text(text);
                // The message may have fewer chunks now: with chunk_index 2 and two chunks, 2 < 2
                // is false and the indexed content stays. The number points at the right text only
                // if the rules cut it as they did when it was embedded.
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

    // The order of `kept` is carried over, so callers get the highest score first, and the score
    // is the one computed from the table's vector.
    std::vector<SearchHit> out;
    out.reserve(kept.size());
    for (ScoredHit& hit : kept) {
        out.push_back(SearchHit{std::move(hit.entity_type), std::move(hit.entity_id),
                                std::move(hit.title), std::move(hit.content), hit.score});
    }
    return out;
}

}  // namespace corvanta_core::store
