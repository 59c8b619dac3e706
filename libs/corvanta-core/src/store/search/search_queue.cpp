/*
 * Hands out pending embedding work as text chunks and applies the driver's reports to the
 * `indexing` table. A take reads candidate rows with their entity text on a read connection, then
 * cuts the text with the injected rules; a report is one SQL statement run under `lock_conn`. No
 * progress is kept in memory: position, generation and failure count live in the row, so a new
 * queue object on the same database carries on where the last one stopped. A refused report
 * returns false, while a database failure comes back as an error.
 */
#include "store/search/search_queue.hpp"

#include "message_text/message_body.hpp"
#include "store/common/query.hpp"
#include "store/search/search.hpp"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>
#include <variant>

namespace corvanta_core::store {
namespace {

// ?1 = the item limit, ?2 = the old-message cutoff. Each branch reads the pending queue through
// its partial index and is limited before the union.
constexpr std::string_view kPendingSql =
    "SELECT entity_type, entity_id, content, data, next_chunk, embedding_generation FROM ("
    "SELECT * FROM (SELECT i.entity_type AS entity_type, i.entity_id AS entity_id, "
    "TRIM(m.title || CHAR(10) || m.preview) AS content, "
    "CASE WHEN typeof(m.data) = 'text' THEN m.data END AS data, "
    "i.next_chunk AS next_chunk, i.queued_at AS queued_at, "
    "i.embedding_generation AS embedding_generation "
    "FROM indexing i INDEXED BY idx_indexing_pending_queue JOIN message m ON m.id = i.entity_id "
    "WHERE i.entity_type = 'message' AND i.status = 'pending' AND m.status != 'deleted' "
    "AND TRIM(m.title || m.preview) != '' AND (m.timestamp <= 0 OR m.timestamp >= ?2) "
    "ORDER BY i.queued_at DESC, i.entity_id LIMIT ?1) "
    "UNION ALL "
    "SELECT * FROM (SELECT i.entity_type, i.entity_id, "
    "TRIM(a.title || CHAR(10) || COALESCE(a.description, '')), NULL, i.next_chunk, i.queued_at, "
    "i.embedding_generation "
    "FROM indexing i INDEXED BY idx_indexing_pending_queue JOIN activity a ON a.id = i.entity_id "
    "WHERE i.entity_type = 'activity' AND i.status = 'pending' AND a.status != 'deleted' "
    "AND a.status != 'cancelled' AND TRIM(a.title || COALESCE(a.description, '')) != '' "
    "ORDER BY i.queued_at DESC, i.entity_id LIMIT ?1) "
    "UNION ALL "
    "SELECT * FROM (SELECT i.entity_type, i.entity_id, "
    "TRIM(CASE WHEN TRIM(TRIM(COALESCE(c.first_name, '')) || ' ' || "
    "TRIM(COALESCE(c.last_name, ''))) != '' THEN TRIM(TRIM(COALESCE(c.first_name, '')) || ' ' "
    "|| TRIM(COALESCE(c.last_name, ''))) WHEN TRIM(COALESCE(c.company, '')) != '' THEN "
    "TRIM(c.company) ELSE '' END || CHAR(10) || COALESCE(c.company, '') || CHAR(10) || "
    "COALESCE(c.job_title, '') || CHAR(10) || COALESCE(c.notes, '')), NULL, i.next_chunk, "
    "i.queued_at, i.embedding_generation "
    "FROM indexing i INDEXED BY idx_indexing_pending_queue JOIN contact c ON c.id = i.entity_id "
    "WHERE i.entity_type = 'contact' AND i.status = 'pending' AND c.status != 'deleted' "
    "AND TRIM(COALESCE(c.first_name, '') || COALESCE(c.last_name, '') || "
    "COALESCE(c.company, '') || COALESCE(c.job_title, '') || COALESCE(c.notes, '')) != '' "
    "ORDER BY i.queued_at DESC, i.entity_id LIMIT ?1)"
    ") ORDER BY queued_at DESC, entity_type, entity_id LIMIT ?1";

// The empty-text test of the pending query is left out here, so a pending contact with only blank
// fields is counted though it is not handed out. A row whose entity is gone, or whose type is none
// of the three, counts as 0.
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM indexing i WHERE i.status = 'pending' AND CASE i.entity_type "
    "WHEN 'message' THEN EXISTS(SELECT 1 FROM message m WHERE m.id = i.entity_id AND "
    "m.status != 'deleted' AND (m.timestamp <= 0 OR m.timestamp >= ?1)) "
    "WHEN 'activity' THEN EXISTS(SELECT 1 FROM activity a WHERE a.id = i.entity_id AND "
    "a.status != 'deleted' AND a.status != 'cancelled') "
    "WHEN 'contact' THEN EXISTS(SELECT 1 FROM contact c WHERE c.id = i.entity_id AND "
    "c.status != 'deleted') ELSE 0 END";

// Pending rows are left alone, so a half-embedded entity keeps its position and generation. Rows
// already 'deferred' do match: they get a new generation and a failure count of 0. A message with
// a timestamp of 0 or less counts as undated and becomes 'pending'.
constexpr std::string_view kResetSql =
    "UPDATE indexing SET status = CASE WHEN entity_type = 'message' AND EXISTS(SELECT 1 FROM "
    "message m WHERE m.id = indexing.entity_id AND m.timestamp > 0 AND m.timestamp < ?1) THEN "
    "'deferred' ELSE 'pending' END, model_id = NULL, indexed_at = NULL, next_chunk = 0, "
    "embedding_generation = embedding_generation + 1, embedding_failures = 0 "
    "WHERE status != 'pending'";

// Tells whether a report was applied: 0 changed rows give false, 1 gives true, and an error is
// passed on.
DatabaseResult<bool> changed_any(DatabaseResult<std::int64_t> changed) {
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed > 0;
}

}  // namespace

IndexingQueue::IndexingQueue(std::shared_ptr<Database> database, EmbeddingTextRules rules,
                             NowSeconds clock)
    : db_(std::move(database)),
      rules_(std::move(rules)),
      clock_(clock ? std::move(clock) : NowSeconds(system_now)) {}

// A clock reading below zero counts as 0. The cutoff is worked out anew for each call, so a
// message that was recent when queued can drop out of later takes while its row is still
// 'pending'.
double IndexingQueue::cutoff() const {
    return std::max(clock_(), 0.0) - kOldMessageSeconds;
}

DatabaseResult<std::vector<PendingEmbedding>> IndexingQueue::pending_embeddings(
    std::uint32_t limit) const {
    // The same n limits the rows read and the chunks returned. The floor of 1 matters because
    // LIMIT 0 returns no rows, which a driver that runs until a take is empty would read as a
    // finished queue.
    const std::int64_t n = std::max<std::int64_t>(limit, 1);
    // Message data that is not text counts as no data (rather than failing every call, and with
    // it the whole queue).
    using Row = std::tuple<std::string, std::string, std::string, std::optional<std::string>,
                           std::int64_t, std::int64_t>;
    auto rows = db_->with_read_conn([&](sqlite::Connection& conn) {
        return lift(
            conn.query_all<std::string, std::string, std::string, std::optional<std::string>,
                           std::int64_t, std::int64_t>(kPendingSql, n, cutoff()));
    });
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<PendingEmbedding> items;
    for (Row& row : *rows) {
        auto& [entity_type, entity_id, content, data, next_chunk, generation] = row;
        std::vector<std::string> chunks;
        // The rules are injected callables and may throw. An exception turns the whole take into
        // an invalid-data error, and chunks gathered from earlier rows are dropped with it.
        try {
            std::string text;
            if (entity_type == "message") {
                text = rules_.message_embedding_text(
                    content, data ? std::optional<std::string_view>(*data) : std::nullopt);
            } else {
                text = std::move(content);
            }
            chunks = rules_.chunk_text(text);
        } catch (const std::exception& e) {
            return std::unexpected(DatabaseError::invalid_data(
                std::string("embedding text rules failed: ") + e.what()));
        }
        const auto count = static_cast<std::int64_t>(chunks.size());
        // With five chunks, a stored position of 3 gives chunks 3 and 4, while 5 and 9 both go
        // back to 0. A negative position is raised to 0 before it can become an index.
        std::int64_t start = std::max<std::int64_t>(next_chunk, 0);
        // A position past the end means the text is now cut into fewer chunks than when the
        // position was reported (the chunking rules changed): the entity is embedded again from
        // its first chunk. Skipping it instead would leave it pending for ever, and enough such
        // rows at the head of the queue would hide all other work.
        if (start >= count) {
            start = 0;
        }
        for (std::int64_t i = start; i < count; ++i) {
            // The limit can fall inside an entity. With n = 3 and two entities of two chunks each,
            // the second gives only chunk 0, and its `is_last` is false because that is judged by
            // the full chunk count.
            if (static_cast<std::int64_t>(items.size()) >= n) {
                return items;
            }
            items.push_back(PendingEmbedding{entity_type, entity_id,
                                             chunks[static_cast<std::size_t>(i)], i, i + 1 == count,
                                             generation});
        }
        // Stops before the next row's text is built and cut for nothing.
        if (static_cast<std::int64_t>(items.size()) >= n) {
            break;
        }
    }
    return items;
}

// The generation test is part of the UPDATE, so no re-queue can slip in between check and write.
// The position is stored without a range check; `pending_embeddings` brings it back into range
// when it reads the row.
DatabaseResult<bool> IndexingQueue::advance_embedding(std::string_view entity_type,
                                                      std::string_view entity_id,
                                                      std::int64_t next_chunk,
                                                      std::int64_t generation) const {
    auto held = db_->lock_conn();
    return changed_any(
        lift(held->execute("UPDATE indexing SET next_chunk = ?3 WHERE entity_type = ?1 AND "
                           "entity_id = ?2 AND status = 'pending' AND embedding_generation = ?4",
                           entity_type, entity_id, next_chunk, generation)));
}

// When there is no row the insert runs and `generation` is not compared. On conflict a row with
// another generation stays as it is, and zero changed rows become false. The status is not tested,
// so a row deferred under the same generation still becomes 'indexed'.
DatabaseResult<bool> IndexingQueue::mark_indexed(std::string_view entity_type,
                                                 std::string_view entity_id,
                                                 std::string_view model_id, double indexed_at,
                                                 std::int64_t generation) const {
    auto held = db_->lock_conn();
    return changed_any(lift(
        held->execute("INSERT INTO indexing(entity_type, entity_id, status, model_id, indexed_at) "
                      "VALUES (?1, ?2, 'indexed', ?3, ?4) ON CONFLICT(entity_type, entity_id) DO "
                      "UPDATE SET status = 'indexed', model_id = ?3, indexed_at = ?4, next_chunk = "
                      "0, embedding_failures = 0 WHERE indexing.embedding_generation = ?5",
                      entity_type, entity_id, model_id, indexed_at, generation)));
}

DatabaseResult<bool> IndexingQueue::record_embedding_failure(std::string_view entity_type,
                                                             std::string_view entity_id,
                                                             std::int64_t generation) const {
    auto held = db_->lock_conn();
    // SET expressions see the old row, hence the repeated `+ 1`: with a maximum of 3, an old count
    // of 2 gives 3 >= 3 and the row is deferred. RETURNING yields the status after the update.
    auto status = lift(held->query_optional<std::string>(
        "UPDATE indexing SET embedding_failures = embedding_failures + 1, status = CASE WHEN "
        "embedding_failures + 1 >= ?4 THEN 'deferred' ELSE status END WHERE entity_type = ?1 AND "
        "entity_id = ?2 AND status = 'pending' AND embedding_generation = ?3 RETURNING status",
        entity_type, entity_id, generation, kMaxEmbeddingFailures));
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    // No returned row means a stale generation or an entity that was not pending; that gives
    // false, as does a row still 'pending'.
    return status->has_value() && **status == "deferred";
}

DatabaseResult<std::int64_t> IndexingQueue::pending_embedding_count() const {
    const double cut = cutoff();
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return lift(conn.query_one<std::int64_t>(kCountSql, cut));
    });
}

DatabaseResult<std::int64_t> IndexingQueue::reset_indexing() const {
    const double cut = cutoff();
    auto held = db_->lock_conn();
    return lift(held->execute(kResetSql, cut));
}

// The lambdas capture nothing, so copies of the rules share no state.
EmbeddingTextRules default_embedding_text_rules() {
    return EmbeddingTextRules{
        .message_embedding_text =
            [](std::string_view content, std::optional<std::string_view> data) {
                return message_text::message_embedding_text(content, data);
            },
        .chunk_text = [](std::string_view text) { return message_text::chunk_text(text); },
    };
}

}  // namespace corvanta_core::store
