#pragma once

// Semantic search over the embedding store: the stored entities whose vectors lie closest to a
// query vector by cosine similarity.
//
// The first stage is approximate: the six band indices of the store are probed with the
// query's band keys and their one-bit neighbours, the candidates are ranked by the Hamming
// distance of their sign sketches and the nearest K = max(256, 8 x limit) are kept; rows that
// have no usable sketch yet (up to 1,024) are added. Beside the bands, which miss neighbours
// whose sketches differ in every band, every vector of the model is scored in 8-bit form (a copy
// kept in memory, brought up to date with the table at each search) and the best
// max(kMinScanPool, 8 x limit) are added. The second stage is exact: those vectors are loaded
// and ranked by cosine similarity in 32-bit floats. One hit per entity (its best
// chunk) is returned, highest score first. Only rows of the query's model identifier and
// dimension count are ever read.
//
// Vectors with a NaN or infinite component cannot be ranked: such a query yields no hits, and a
// stored row whose score is not a finite number is skipped.

#include "db/database.hpp"
#include "store/search/search.hpp"
#include "store/search/search_queue.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

inline constexpr std::size_t kProbesPerBand = 17;
inline constexpr std::int64_t kBandCandidateLimit = 50000;
inline constexpr std::int64_t kUnsketchedCandidateLimit = 1024;
inline constexpr std::size_t kMinSketchPool = 256;
inline constexpr std::size_t kFetchBatch = 500;
inline constexpr std::size_t kMinScanPool = 64;

class QuantizedVectors;

// A hit's score is the cosine similarity of the query and the entity's best chunk, -1 to 1.

// The 102 probe keys of a sketch's bands: per band (band 0 first) the key itself, then the key
// with bit 0, bit 1, ... bit 15 flipped.
[[nodiscard]] std::vector<std::int64_t> probe_keys(std::span<const std::uint8_t> sketch);

class SemanticSearch {
  public:
    // `rules` rebuild the text of a message hit's chunk.
    SemanticSearch(std::shared_ptr<Database> database, EmbeddingTextRules rules);

    // Read-only. `entity_types` empty means every type; `limit` 0 counts as 1. A query that is
    // not a whole number of floats, or whose components are all zero, gives no hits.
    [[nodiscard]] DatabaseResult<std::vector<SearchHit>> find_similar(
        std::span<const std::uint8_t> query_vector, std::string_view model_id,
        std::span<const std::string> entity_types, std::uint32_t limit) const;

  private:
    std::shared_ptr<Database> db_;
    EmbeddingTextRules rules_;
    // The 8-bit copies of the stored vectors, shared by copies of this search.
    std::shared_ptr<QuantizedVectors> quantized_;
};

}  // namespace corvanta_core::store
