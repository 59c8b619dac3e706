#pragma once

// The indexing queue: table `indexing`, the durable work list of on-device embedding. Triggers
// on messages, activities and contacts queue rows inside the writing transaction; the embedding
// driver takes chunk-sized work items with `pending_embeddings`, stores each vector and reports
// with `advance_embedding` (more chunks follow) or `mark_indexed` (the last chunk is stored).
//
// Every re-queue made by a trigger (or by `reset_indexing` and the stale prune) raises the row's
// `embedding_generation`. A work item carries the generation it was read under, and a report is
// applied only while the row still has it: text that changed while it was being embedded is
// never marked as indexed with vectors of the former text, nor does the report move its chunk
// position. `record_embedding_failure` counts failures of the current generation and defers the
// entity after `kMaxEmbeddingFailures` of them, so one entity that cannot be embedded does not
// hold the head of the queue; its next text change (or `reset_indexing`) queues it again.
//
// The driver's round: take items; for each, store its vector with the item's generation
// (`EmbeddingStore::store_embedding`, `EmbeddingInput::queue_generation`); after the last chunk
// delete the entity's higher chunks and call `mark_indexed`, otherwise `advance_embedding` with
// the next chunk index. A refused store or report means the entity was queued again meanwhile:
// its remaining items of the batch can be dropped, the next take hands out the new text.

#include "db/database.hpp"
#include "store/search/embedding.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// Failures of one generation after which the entity is deferred.
inline constexpr std::int64_t kMaxEmbeddingFailures = 3;

// One work item: one chunk of an entity's text.
struct PendingEmbedding {
    std::string entity_type;
    std::string entity_id;
    std::string content;
    std::int64_t chunk_index = 0;
    bool is_last = false;
    // The queue row's generation when the item was read; passed back with every report.
    std::int64_t generation = 0;

    friend bool operator==(const PendingEmbedding&, const PendingEmbedding&) = default;
};

// The text rules the queue and the semantic search share: the text embedded for a message (its
// title and preview line, and its stored data) and the cutting of a text into chunks.
struct EmbeddingTextRules {
    std::function<std::string(std::string_view content, std::optional<std::string_view> data)>
        message_embedding_text;
    std::function<std::vector<std::string>(std::string_view text)> chunk_text;
};

// The rules of the search index: `message_embedding_text` and `chunk_text`.
[[nodiscard]] EmbeddingTextRules default_embedding_text_rules();

class IndexingQueue {
  public:
    IndexingQueue(std::shared_ptr<Database> database, EmbeddingTextRules rules,
                  NowSeconds clock = system_now);

    // At most max(limit, 1) chunks, newest queued entity first, each entity resumed at its
    // `next_chunk` (from its first chunk again when that lies past its current chunk count).
    // Deleted, cancelled, old and empty entities are skipped.
    [[nodiscard]] DatabaseResult<std::vector<PendingEmbedding>> pending_embeddings(
        std::uint32_t limit) const;

    // Moves a pending entity's position to `next_chunk`; false (nothing changed) when the row is
    // no longer pending or no longer has `generation`.
    [[nodiscard]] DatabaseResult<bool> advance_embedding(std::string_view entity_type,
                                                         std::string_view entity_id,
                                                         std::int64_t next_chunk,
                                                         std::int64_t generation) const;

    // Marks the entity 'indexed' by `model_id` (creating the row when it is missing); false
    // when the row exists with another generation, which leaves it queued.
    [[nodiscard]] DatabaseResult<bool> mark_indexed(std::string_view entity_type,
                                                    std::string_view entity_id,
                                                    std::string_view model_id, double indexed_at,
                                                    std::int64_t generation) const;

    // Counts a failed embedding of a pending entity at `generation`; the failure that reaches
    // `kMaxEmbeddingFailures` defers it. True when this call deferred it.
    [[nodiscard]] DatabaseResult<bool> record_embedding_failure(std::string_view entity_type,
                                                                std::string_view entity_id,
                                                                std::int64_t generation) const;

    // Pending entities that are still visible and not old (entities, not chunks).
    [[nodiscard]] DatabaseResult<std::int64_t> pending_embedding_count() const;

    // Queues every row that is not pending again (old messages as 'deferred'); returns the rows
    // changed.
    [[nodiscard]] DatabaseResult<std::int64_t> reset_indexing() const;

  private:
    [[nodiscard]] double cutoff() const;

    std::shared_ptr<Database> db_;
    EmbeddingTextRules rules_;
    NowSeconds clock_;
};

}  // namespace corvanta_core::store
