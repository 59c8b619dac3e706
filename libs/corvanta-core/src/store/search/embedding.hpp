#pragma once

// The embedding store: table `embedding`, one row per chunk of a message's, activity's or
// contact's text, holding the vector as raw little-endian 32-bit floats, the model identifier
// and dimension count it was made with, a sign sketch of the vector and six 16-bit
// locality-sensitive hash bands (the keys the semantic search probes).
//
// A vector must be exactly 4 x `dimensions` bytes; anything else is refused on store, so a
// stored row is always decodable unless it predates that rule or was written by other code.
// Such rows are dropped by the sketch backfill (their entity is queued again) and skipped by
// every reader.
//
// The maintenance calls are bounded by their limit and keep their position in
// `search_maintenance`, so they run in short idle slices and resume after a restart.

#include "db/database.hpp"
#include "sqlite/sqlite.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

inline constexpr std::size_t kBandCount = 6;
inline constexpr std::size_t kBandBits = 16;
inline constexpr std::size_t kSampledPositions = kBandCount * kBandBits;

// Messages older than this (730 days) are not embedded.
inline constexpr double kOldMessageSeconds = 63072000;
// A completed prune pass is not repeated for this long.
inline constexpr std::int64_t kPrunePassSeconds = 604800;

using Bands = std::array<std::uint16_t, kBandCount>;

// Seconds since the Unix epoch with fraction, never below 0.
using NowSeconds = std::function<double()>;
[[nodiscard]] double system_now();

// The floats of a vector: absent unless the length is a positive multiple of 4. Component i is
// bytes 4i..4i+3, little-endian.
[[nodiscard]] std::optional<std::vector<float>> decode_vector(std::span<const std::uint8_t> bytes);

// ceil(n / 8) bytes; component i sets bit i % 8 of byte i / 8 when it is greater than 0 (zero,
// negative and NaN components leave it clear).
[[nodiscard]] std::vector<std::uint8_t> sign_sketch(std::span<const float> vector);

// Six 16-bit keys sampled from the sketch: with B = 8 x its length, band k bit j is sketch bit
// floor((16k + j) x B / 96). An empty sketch gives six zeros.
[[nodiscard]] Bands lsh_bands(std::span<const std::uint8_t> sketch);

// "<entity_type>:<entity_id>:<chunk_index>".
[[nodiscard]] std::string embedding_row_id(std::string_view entity_type, std::string_view entity_id,
                                           std::int64_t chunk_index);

// One chunk's vector as the caller hands it over.
struct EmbeddingInput {
    std::string_view entity_type;
    std::string_view entity_id;
    std::int64_t chunk_index = 0;
    // The chunk text: only its SHA-256 is kept.
    std::string_view content;
    std::span<const std::uint8_t> vector;
    std::string_view model_id;
    std::int64_t dimensions = 0;
    // Set by the embedding driver to the generation of the queue item the vector was made for:
    // the row is then written only while the entity's queue row still has that generation and
    // the entity is still shown, so a vector of a text that changed, or of an entity deleted
    // meanwhile, is never stored.
    std::optional<std::int64_t> queue_generation;
};

// Checks the input (`InvalidData` when the vector is not exactly 4 x dimensions bytes with
// dimensions > 0, or the chunk index is negative) and writes the row with "INSERT OR REPLACE"
// on a connection the caller holds; no lock taken. False when `queue_generation` refused it.
[[nodiscard]] DatabaseResult<bool> write_embedding_row(sqlite::Connection& conn,
                                                       const EmbeddingInput& input,
                                                       double created_at);

class EmbeddingStore {
  public:
    explicit EmbeddingStore(std::shared_ptr<Database> database, NowSeconds clock = system_now);

    // Stores or replaces one chunk's row (see `write_embedding_row`); false when the input's
    // queue generation is no longer current.
    [[nodiscard]] DatabaseResult<bool> store_embedding(const EmbeddingInput& input) const;

    // Deletes the entity's chunks above `chunk_index` (left over from a longer former text);
    // returns how many went.
    [[nodiscard]] DatabaseResult<std::int64_t> delete_embedding_chunks_after(
        std::string_view entity_type, std::string_view entity_id, std::int64_t chunk_index) const;

    // Fills sketch and bands of up to `limit` rows that lack them. A row whose vector is not
    // exactly 4 x dimensions bytes is deleted and its entity queued again. Returns the rows
    // changed; 0 when none of the batch needed work.
    [[nodiscard]] DatabaseResult<std::uint32_t> backfill_sketches(std::uint32_t limit) const;

    // Blanks the `content` of the next max(limit, 1) rows in rowid order; returns the rows
    // visited, 0 once the whole table has been passed.
    [[nodiscard]] DatabaseResult<std::uint32_t> scrub_legacy_embedding_content(
        std::uint32_t limit) const;

    // Defers the oldest pending messages that have aged past two years, then walks the next
    // max(limit, 1) rows of the table deleting vectors of another model or of entities no longer
    // visible (re-queueing the visible ones). Returns messages deferred plus rows visited.
    [[nodiscard]] DatabaseResult<std::uint32_t> prune_stale_embeddings(
        std::uint32_t limit, std::string_view model_id) const;

  private:
    std::shared_ptr<Database> db_;
    NowSeconds clock_;
};

}  // namespace corvanta_core::store
