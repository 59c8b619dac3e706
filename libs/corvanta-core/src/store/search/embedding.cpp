/*
 * Turns raw float vectors into rows of table `embedding` and maintains that table afterwards. A
 * store call checks the bytes, derives a sign sketch and from it the six band keys, and writes
 * everything in one statement. The backfill uses the same decode, sketch and band steps, so rows
 * completed later match rows written directly. The scrub and prune calls walk the table in rowid
 * order and save their cursor in the same transaction as the changes it covers. Entities go back
 * to the queue through table `indexing`, where a raised `embedding_generation` makes a guarded
 * insert for an earlier generation write nothing.
 */
#include "store/search/embedding.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/logging.hpp"
#include "store/common/query.hpp"
#include "store/search/search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace corvanta_core::store {
namespace {

constexpr std::string_view kLogTarget = "corvanta_core::storage::embedding";

// Parameters ?1 to ?16 have the same meaning in both insert statements, so one binding list serves
// the two. `content` is an empty literal; ?5 carries the hash of the text.
constexpr std::string_view kInsertSql =
    "INSERT OR REPLACE INTO embedding (id, entity_type, entity_id, chunk_index, content, "
    "content_hash, vector, model_id, dimensions, created_at, sketch, lsh0, lsh1, lsh2, lsh3, "
    "lsh4, lsh5) VALUES (?1, ?2, ?3, ?4, '', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
    "?16)";

// The SELECT has no FROM, so it yields one row when the WHERE holds and none otherwise; a refused
// insert shows up as zero changed rows, not as an error. Check and write are a single statement,
// which leaves no gap in which the generation or status could change. Entity types other than the
// three named ones fall to ELSE 0 and are refused.
constexpr std::string_view kInsertCurrentSql =
    "INSERT OR REPLACE INTO embedding (id, entity_type, entity_id, chunk_index, content, "
    "content_hash, vector, model_id, dimensions, created_at, sketch, lsh0, lsh1, lsh2, lsh3, "
    "lsh4, lsh5) SELECT ?1, ?2, ?3, ?4, '', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
    "?16 WHERE EXISTS(SELECT 1 FROM indexing WHERE entity_type = ?2 AND entity_id = ?3 AND "
    "embedding_generation = ?17) AND CASE ?2 "
    "WHEN 'message' THEN EXISTS(SELECT 1 FROM message WHERE id = ?3 AND status != 'deleted') "
    "WHEN 'activity' THEN EXISTS(SELECT 1 FROM activity WHERE id = ?3 AND status != 'deleted' "
    "AND status != 'cancelled') "
    "WHEN 'contact' THEN EXISTS(SELECT 1 FROM contact WHERE id = ?3 AND status != 'deleted') "
    "ELSE 0 END";

// Whether an entity is still shown: `?4` is the old-message cutoff.
#define CORVANTA_EMBEDDING_VISIBLE(TYPE, ID)                                            \
    "CASE " TYPE " WHEN 'message' THEN EXISTS(SELECT 1 FROM message m WHERE m.id = " ID \
    " AND m.status != 'deleted' AND (m.timestamp <= 0 OR m.timestamp >= ?4)) "          \
    "WHEN 'activity' THEN EXISTS(SELECT 1 FROM activity a WHERE a.id = " ID             \
    " AND a.status != 'deleted' AND a.status != 'cancelled') "                          \
    "WHEN 'contact' THEN EXISTS(SELECT 1 FROM contact c WHERE c.id = " ID               \
    " AND c.status != 'deleted') ELSE 0 END"

// Must run before kPruneDeleteSql over the same rowid range, because it finds its entities through
// the very rows that statement deletes. Rows of the wanted model are passed over even when their
// entity is hidden, so those vectors go without a new queue entry.
constexpr std::string_view kPruneRequeueSql =
    "UPDATE indexing SET status = 'pending', model_id = NULL, indexed_at = NULL, next_chunk = 0, "
    "embedding_generation = embedding_generation + 1, embedding_failures = 0 "
    "WHERE (entity_type, entity_id) IN (SELECT e.entity_type, e.entity_id FROM embedding e "
    "WHERE e.rowid > ?1 AND e.rowid <= ?2 AND e.model_id != ?3 "
    "AND e.entity_type IN ('message', 'activity', 'contact') "
    "AND " CORVANTA_EMBEDDING_VISIBLE("e.entity_type", "e.entity_id") ")";

// Removes a row for either of two reasons: another model, or an entity that is hidden, missing or
// of an unnamed type. A message whose timestamp is 0 or below is not judged by age.
constexpr std::string_view kPruneDeleteSql =
    "DELETE FROM embedding WHERE rowid > ?1 AND rowid <= ?2 AND (model_id != ?3 OR NOT "
    "(" CORVANTA_EMBEDDING_VISIBLE("embedding.entity_type", "embedding.entity_id") "))";

#undef CORVANTA_EMBEDDING_VISIBLE

// Takes the oldest first, so a small ?2 works through a backlog in time order over several calls.
// The strict `< ?1` fits the `>= ?4` of the visibility test: a message exactly at the cutoff is
// still visible and stays pending.
constexpr std::string_view kAgingSql =
    "UPDATE indexing AS target SET status = 'deferred', model_id = NULL, indexed_at = NULL, "
    "next_chunk = 0 WHERE target.entity_type = 'message' AND target.status = 'pending' AND "
    "target.entity_id IN (SELECT i.entity_id FROM message m INDEXED BY idx_message_timestamp_id "
    "JOIN indexing i ON i.entity_type = 'message' AND i.entity_id = m.id WHERE m.timestamp > 0 "
    "AND m.timestamp < ?1 AND i.status = 'pending' ORDER BY m.timestamp LIMIT ?2)";

// Clamps instead of wrapping: -1 becomes 0, and anything above 4294967295 becomes that maximum.
std::uint32_t to_u32(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, UINT32_MAX));
}

// The vector when it is exactly `dimensions` floats, else nothing.
std::optional<std::vector<float>> decode_exact(std::span<const std::uint8_t> bytes,
                                               std::int64_t dimensions) {
    // Both lengths must agree: 3 dimensions need 12 bytes, so 10 or 16 are refused. Zero
    // dimensions with zero bytes would pass the size comparison, hence the separate test for a
    // positive count.
    if (dimensions <= 0 || bytes.size() != static_cast<std::uint64_t>(dimensions) * 4) {
        return std::nullopt;
    }
    return decode_vector(bytes);
}

}  // namespace

double system_now() {
    return std::max(corvanta_base::clock::now_seconds(), 0.0);
}

std::optional<std::vector<float>> decode_vector(std::span<const std::uint8_t> bytes) {
    // Zero divides evenly by 4, so an empty span needs its own test to be reported as absent
    // rather than as a vector of no components.
    if (bytes.empty() || bytes.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Assembled byte by byte, so the result does not depend on the host's byte order or the
        // span's alignment: 00 00 80 3F gives 0x3F800000, which is 1.0. The casts come before the
        // shifts because a plain byte is promoted to signed int, and shifting that by 24 could
        // reach the sign bit.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[4 * i]) |
                                   (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

std::vector<std::uint8_t> sign_sketch(std::span<const float> vector) {
    // Rounds up to whole bytes: 384 components take 48 bytes, 10 take 2. Bits past the last
    // component stay 0, and lsh_bands samples them like the others.
    std::vector<std::uint8_t> sketch((vector.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (vector[i] > 0.0F) {
            sketch[i / 8] = static_cast<std::uint8_t>(sketch[i / 8] | (1U << (i % 8)));
        }
    }
    return sketch;
}

Bands lsh_bands(std::span<const std::uint8_t> sketch) {
    Bands bands{};
    const std::uint64_t bits = static_cast<std::uint64_t>(sketch.size()) * 8;
    // Without this return the loop would compute position 0 and read a byte from an empty sketch.
    if (bits == 0) {
        return bands;
    }
    for (std::size_t k = 0; k < kBandCount; ++k) {
        std::uint32_t key = 0;
        for (std::size_t j = 0; j < kBandBits; ++j) {
            const std::uint64_t t = k * kBandBits + j;
            // Spreads the 96 samples evenly over the sketch. With 384 bits the step is 4, and the
            // last sample, t = 95, reads bit 380, so the index stays in range. With 16 bits, six
            // consecutive t share one position and bits repeat. Multiplying comes first because
            // `bits / 96` alone would be 0 for a sketch shorter than 96 bits.
            const std::uint64_t p = t * bits / kSampledPositions;
            if (((sketch[p / 8] >> (p % 8)) & 1U) != 0) {
                key |= 1U << j;
            }
        }
        bands[k] = static_cast<std::uint16_t>(key);
    }
    return bands;
}

std::string embedding_row_id(std::string_view entity_type, std::string_view entity_id,
                             std::int64_t chunk_index) {
    std::string id;
    // 22 is two colons plus the 20 characters of the longest 64-bit value, the minimum with its
    // sign.
    id.reserve(entity_type.size() + entity_id.size() + 22);
    id.append(entity_type).append(":").append(entity_id).append(":");
    id.append(std::to_string(chunk_index));
    return id;
}

// Checks and derivations are finished before the one statement runs, so refused input leaves the
// table untouched. The caller's bytes are stored unchanged; the decoded floats serve only to make
// the sketch.
DatabaseResult<bool> write_embedding_row(sqlite::Connection& conn, const EmbeddingInput& input,
                                         double created_at) {
    if (input.chunk_index < 0) {
        return std::unexpected(DatabaseError::invalid_data(
            "embedding chunk index " + std::to_string(input.chunk_index) + " is negative"));
    }
    auto floats = decode_exact(input.vector, input.dimensions);
    if (!floats) {
        return std::unexpected(DatabaseError::invalid_data(
            "embedding vector of " + std::to_string(input.vector.size()) + " bytes does not hold " +
            std::to_string(input.dimensions) + " dimensions"));
    }
    const auto sketch = sign_sketch(*floats);
    const Bands bands = lsh_bands(sketch);
    const auto digest = corvanta_base::hash::sha256(input.content);
    const sqlite::BlobView hash(digest.data(), digest.size());
    const sqlite::BlobView sketch_view(sketch.data(), sketch.size());
    const std::string id = embedding_row_id(input.entity_type, input.entity_id, input.chunk_index);
    // The trailing pack supplies ?17 to the guarded statement and is empty for the plain one. It
    // must stay last, after the sixteen shared parameters.
    auto run = [&](std::string_view sql, const auto&... extra) {
        return lift(conn.execute(sql, id, input.entity_type, input.entity_id, input.chunk_index,
                                 hash, input.vector, input.model_id, input.dimensions, created_at,
                                 sketch_view, std::int64_t{bands[0]}, std::int64_t{bands[1]},
                                 std::int64_t{bands[2]}, std::int64_t{bands[3]},
                                 std::int64_t{bands[4]}, std::int64_t{bands[5]}, extra...));
    };
    auto written =
        input.queue_generation ? run(kInsertCurrentSql, *input.queue_generation) : run(kInsertSql);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // The plain insert changes a row when it succeeds, so false stands for a refusal by the
    // guarded one.
    return *written > 0;
}

// Calling an empty std::function would throw, so it is replaced by system_now here.
EmbeddingStore::EmbeddingStore(std::shared_ptr<Database> database, NowSeconds clock)
    : db_(std::move(database)), clock_(clock ? std::move(clock) : NowSeconds(system_now)) {}

DatabaseResult<bool> EmbeddingStore::store_embedding(const EmbeddingInput& input) const {
    // Read before the lock is taken, so the clock does not run while the connection is held. A
    // supplied clock may go below 0, hence the clamp.
    const double now = std::max(clock_(), 0.0);
    auto held = db_->lock_conn();
    return write_embedding_row(held.conn(), input, now);
}

DatabaseResult<std::int64_t> EmbeddingStore::delete_embedding_chunks_after(
    std::string_view entity_type, std::string_view entity_id, std::int64_t chunk_index) const {
    // The comparison is strict: after a text shrinks to chunks 0 and 1, pass 1. Passing -1 removes
    // each chunk that write_embedding_row could have stored for the entity.
    auto held = db_->lock_conn();
    return lift(held->execute(
        "DELETE FROM embedding WHERE entity_type = ?1 AND entity_id = ?2 AND chunk_index > ?3",
        entity_type, entity_id, chunk_index));
}

// Works in two phases: rows are read and sketched first, then written in one transaction. The
// writes repeat the condition that sketch or bands are missing, so a row stored anew in between is
// left as it is. Each candidate is either completed or deleted, so damaged rows cannot fill the
// batch again on the next call.
DatabaseResult<std::uint32_t> EmbeddingStore::backfill_sketches(std::uint32_t limit) const {
    if (limit == 0) {
        return 0U;
    }
    // id, vector, dimensions, entity_type, entity_id; vector and dimensions are read loosely so
    // that a damaged row is repaired instead of failing every call.
    using Candidate = std::tuple<std::string, std::optional<sqlite::Blob>,
                                 std::optional<std::int64_t>, std::string, std::string>;
    auto read = db_->with_read_conn([&](sqlite::Connection& conn) {
        // No ORDER BY is needed, as handled rows drop out of the filter. A vector or dimension
        // count of the wrong SQLite type arrives as NULL.
        return lift(conn.query_all<std::string, std::optional<sqlite::Blob>,
                                   std::optional<std::int64_t>, std::string, std::string>(
            "SELECT id, CASE WHEN typeof(vector) = 'blob' THEN vector END, CASE WHEN "
            "typeof(dimensions) = 'integer' THEN dimensions END, entity_type, entity_id FROM "
            "embedding INDEXED BY idx_embedding_missing_ann WHERE sketch IS NULL OR lsh0 IS NULL "
            "LIMIT ?1",
            std::int64_t{limit}));
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    struct Fill {
        std::string id;
        std::vector<std::uint8_t> sketch;
        Bands bands;
    };
    std::vector<Fill> fills;
    // These pointers lead into `*read`, which must stay unchanged until the transaction below is
    // done.
    std::vector<const Candidate*> unusable;
    for (const Candidate& row : *read) {
        const auto& blob = std::get<1>(row);
        const auto& dims = std::get<2>(row);
        std::optional<std::vector<float>> floats;
        if (blob && dims) {
            floats = decode_exact(*blob, *dims);
        }
        if (!floats) {
            unusable.push_back(&row);
            continue;
        }
        auto sketch = sign_sketch(*floats);
        const Bands bands = lsh_bands(sketch);
        fills.push_back(Fill{std::get<0>(row), std::move(sketch), bands});
    }
    if (fills.empty() && unusable.empty()) {
        return 0U;
    }
    const double cutoff = std::max(clock_(), 0.0) - kOldMessageSeconds;
    return db_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<std::uint32_t> {
        std::int64_t changed = 0;
        for (const Fill& fill : fills) {
            auto n = conn.execute(
                "UPDATE embedding SET sketch = ?1, lsh0 = ?2, lsh1 = ?3, lsh2 = ?4, lsh3 = ?5, "
                "lsh4 = ?6, lsh5 = ?7 WHERE id = ?8 AND (sketch IS NULL OR lsh0 IS NULL)",
                sqlite::BlobView(fill.sketch.data(), fill.sketch.size()),
                std::int64_t{fill.bands[0]}, std::int64_t{fill.bands[1]},
                std::int64_t{fill.bands[2]}, std::int64_t{fill.bands[3]},
                std::int64_t{fill.bands[4]}, std::int64_t{fill.bands[5]}, fill.id);
            if (!n) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(n.error())));
            }
            changed += *n;
        }
        for (const Candidate* row : unusable) {
            const auto& [id, vector, dims, entity_type, entity_id] = *row;
            auto n = conn.execute(
                "DELETE FROM embedding WHERE id = ?1 AND (sketch IS NULL OR lsh0 IS NULL)", id);
            if (!n) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(n.error())));
            }
            // The row was completed, replaced or removed after the read, so its entity is not
            // queued on its account.
            if (*n == 0) {
                continue;
            }
            changed += *n;
            corvanta_base::log::warn(
                kLogTarget, "dropped an embedding whose vector cannot be decoded", {{"id", id}});
            // Its entity is embedded again (old messages stay out of the queue).
            auto requeued = conn.execute(
                "UPDATE indexing SET status = CASE WHEN entity_type = 'message' AND EXISTS("
                "SELECT 1 FROM message m WHERE m.id = indexing.entity_id AND m.timestamp > 0 "
                "AND m.timestamp < ?3) THEN 'deferred' ELSE 'pending' END, model_id = NULL, "
                "indexed_at = NULL, next_chunk = 0, embedding_generation = embedding_generation "
                "+ 1, embedding_failures = 0 WHERE entity_type = ?1 AND entity_id = ?2 AND "
                "status = 'indexed'",
                entity_type, entity_id, cutoff);
            if (!requeued) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(requeued.error())));
            }
        }
        return to_u32(changed);
    });
}

DatabaseResult<std::uint32_t> EmbeddingStore::scrub_legacy_embedding_content(
    std::uint32_t limit) const {
    // With a limit of 0 the window would be empty and the result would read as the end of the
    // table, so at least one row is taken.
    const std::int64_t n = std::max<std::int64_t>(limit, 1);
    return db_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<std::uint32_t> {
        auto cursor = embedding_content_scrub_rowid(conn);
        if (!cursor) {
            return std::unexpected(std::move(cursor.error()));
        }
        // The subquery counts existing rows, so gaps in the rowids do not shrink the window. MAX
        // over no rows is NULL, which marks the end of the table.
        auto window = lift(conn.query_one<std::optional<std::int64_t>, std::int64_t>(
            "SELECT MAX(rowid), COUNT(*) FROM (SELECT rowid FROM embedding WHERE rowid > ?1 "
            "ORDER BY rowid LIMIT ?2)",
            *cursor, n));
        if (!window) {
            return std::unexpected(std::move(window.error()));
        }
        const auto& [max_rowid, count] = *window;
        if (!max_rowid) {
            return 0U;
        }
        if (auto blanked = lift(conn.execute("UPDATE embedding SET content = '' WHERE rowid > ?1 "
                                             "AND rowid <= ?2 AND content != ''",
                                             *cursor, *max_rowid));
            !blanked) {
            return std::unexpected(std::move(blanked.error()));
        }
        // Moved together with the blanking, so a failure cannot leave the cursor ahead of rows
        // that still hold text.
        if (auto moved = set_embedding_content_scrub_rowid(conn, *max_rowid); !moved) {
            return std::unexpected(std::move(moved.error()));
        }
        return to_u32(count);
    });
}

// Ageing, requeue, delete and cursor share one transaction, so a failure in one step undoes the
// others. Cursor and completion time are kept per model. After a completed pass the cursor stays
// at the end, and later calls see newly added rows until the next pass is due.
DatabaseResult<std::uint32_t> EmbeddingStore::prune_stale_embeddings(
    std::uint32_t limit, std::string_view model_id) const {
    const std::int64_t n = std::max<std::int64_t>(limit, 1);
    const double now = std::max(clock_(), 0.0);
    const double cutoff = now - kOldMessageSeconds;
    const auto now_s = static_cast<std::int64_t>(now);
    const std::string cursor_key = stale_embedding_prune_rowid_key(model_id);
    const std::string done_key = stale_embedding_prune_completed_at_key(model_id);

    auto pruned =
        db_->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<std::uint32_t> {
            // Deferring does not reduce the window further down: one call can defer n messages and
            // also visit n rows.
            auto deferred = lift(conn.execute(kAgingSql, cutoff, n));
            if (!deferred) {
                return std::unexpected(std::move(deferred.error()));
            }
            for (const std::string& key : {cursor_key, done_key}) {
                if (auto ok = ensure_maintenance_key(conn, key); !ok) {
                    return std::unexpected(std::move(ok.error()));
                }
            }
            auto cursor = maintenance_value(conn, cursor_key);
            if (!cursor) {
                return std::unexpected(std::move(cursor.error()));
            }
            auto done = maintenance_value(conn, done_key);
            if (!done) {
                return std::unexpected(std::move(done.error()));
            }
            bool pass_recent = false;
            // A completion time of 0 means that no pass has been completed. One day after a pass,
            // 86400 is below 604800 and the pass counts as recent; after eight days, 691200 is
            // not, and the walk starts over.
            if (*done >= 1) {
                if (now_s - *done < kPrunePassSeconds) {
                    pass_recent = true;
                } else {
                    if (auto reset = reset_maintenance_values(conn, cursor_key, done_key); !reset) {
                        return std::unexpected(std::move(reset.error()));
                    }
                    *cursor = 0;
                }
            }
            // COALESCE makes `last` equal the cursor when no row is left, so it can be read as a
            // plain integer.
            auto window = lift(conn.query_one<std::int64_t, std::int64_t>(
                "SELECT COUNT(*), COALESCE(MAX(rowid), ?1) FROM (SELECT rowid FROM embedding "
                "WHERE rowid > ?1 ORDER BY rowid LIMIT ?2)",
                *cursor, n));
            if (!window) {
                return std::unexpected(std::move(window.error()));
            }
            const auto [count, last] = *window;
            auto stamp_done = [&]() -> DatabaseResult<> {
                return set_maintenance_value(conn, done_key, now_s);
            };
            if (count > 0) {
                for (std::string_view sql : {kPruneRequeueSql, kPruneDeleteSql}) {
                    if (auto ok = lift(conn.execute(sql, *cursor, last, model_id, cutoff)); !ok) {
                        return std::unexpected(std::move(ok.error()));
                    }
                }
                if (auto moved = set_maintenance_value(conn, cursor_key, last); !moved) {
                    return std::unexpected(std::move(moved.error()));
                }
                // Fewer rows than asked for means the end was reached. With 3 rows and n = 2 the
                // calls visit 2 and then 1, and the second stamps. With 4 rows both windows are
                // full, and a third, empty call stamps in the branch below. A recent pass is not
                // stamped again, so its seven days run from the first completion.
                if (!pass_recent && count < n) {
                    if (auto ok = stamp_done(); !ok) {
                        return std::unexpected(std::move(ok.error()));
                    }
                }
            } else if (!pass_recent) {
                if (auto ok = stamp_done(); !ok) {
                    return std::unexpected(std::move(ok.error()));
                }
            }
            return to_u32(*deferred + count);
        });
    if (!pruned) {
        return pruned;
    }
    // A total below n leaves room in this slice for housekeeping; the vacuum releases at most 1024
    // free pages. It runs after the transaction under a newly taken lock, so an error here is
    // returned with the prune already committed.
    if (*pruned < n) {
        auto held = db_->lock_conn();
        if (auto ok = held->exec("PRAGMA optimize; PRAGMA incremental_vacuum(1024);"); !ok) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(ok.error())));
        }
    }
    return pruned;
}

}  // namespace corvanta_core::store
