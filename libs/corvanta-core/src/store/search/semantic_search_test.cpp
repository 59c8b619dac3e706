/*
 * Exercises the probe-key helper as a pure function and the search end to end against a real
 * embedding table. A database is opened for the test, rows go in through the embedding store or by
 * direct SQL, and queries are read back through a search built on the same database handle. Direct
 * SQL makes the rows that the normal store path would not write, such as ones without a sketch or
 * with a vector that contradicts its dimension column. Expected rankings follow from small
 * hand-computed cosines, while the two randomized tests use fixed seeds and check general
 * properties instead.
 */
#include "store/search/semantic_search.hpp"

#include "store/search/embedding.hpp"
#include "store/search/embedding_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::exec;
using testutil::open_db;
using testutil::pipe_rules;
using testutil::put_message;
using testutil::random_vector;
using testutil::to_bytes;

TEST(SemanticSearchProbeKeys, KeyThenEachOneBitNeighbourPerBand) {
    // Every sampled bit set: each band key is 65535.
    const std::vector<std::uint8_t> sketch(48, 0xFF);
    // 48 bytes are the sign bits of a 384-component vector. The result is one flat list of 6 bands
    // x 17 keys, so band b starts at index b * 17.
    const auto keys = probe_keys(sketch);
    ASSERT_EQ(keys.size(), 102U);
    for (std::size_t band = 0; band < 6; ++band) {
        SCOPED_TRACE(band);
        EXPECT_EQ(keys[band * 17], 65535);
        for (std::size_t bit = 0; bit < 16; ++bit) {
            // Flipping a set bit clears it: in band 1, bit 3 sits at index 17 + 1 + 3 = 21 and
            // holds 65535 - 8 = 65527. The position of the neighbour is checked as well as its
            // value.
            EXPECT_EQ(keys[band * 17 + 1 + bit], 65535 ^ (1 << bit));
        }
    }
    // An empty sketch probes key 0 and the sixteen powers of two.
    const auto empty = probe_keys({});
    EXPECT_EQ(empty[0], 0);
    // Index 16 is the last neighbour of band 0, bit 15 flipped: 0 ^ (1 << 15) = 32768.
    EXPECT_EQ(empty[16], 32768);
}

class SemanticSearchTest : public ::testing::Test {
  protected:
    // Also called directly by a test that needs a new store partway through. Replacing `search`
    // drops its in-memory 8-bit copies along with the old database handle, so both must be rebuilt
    // together with `db`.
    void SetUp() override {
        db = open_db();
        ASSERT_NE(db, nullptr);
        store.emplace(db);
        search.emplace(db, pipe_rules());
    }

    // The dimension count is taken from the vector, so rows written here are consistent. `bytes`
    // is a named local because the input struct is handed a reference to data that must live
    // through the call.
    void put(std::string_view type, std::string_view id, std::int64_t chunk,
             const std::vector<float>& v, std::string_view model = "m") {
        const auto bytes = to_bytes(v);
        auto stored = store->store_embedding(
            EmbeddingInput{type, id, chunk, "", bytes, model, static_cast<std::int64_t>(v.size())});
        ASSERT_TRUE(stored.has_value()) << stored.error().display();
    }

    // A row as an older release wrote it: no sketch and no bands.
    void put_unsketched(std::string_view id, const std::vector<std::uint8_t>& bytes,
                        std::int64_t dimensions) {
        // The connection is held just for this helper, so it is given back before the test runs a
        // search.
        auto held = db->lock_conn();
        // The id serves as both row id and entity id. The dimension count comes from the caller,
        // not from the blob, which lets a test store a blob that does not fit it.
        auto done = held->execute(
            "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions) "
            "VALUES (?1, 'contact', ?1, ?2, 'm', ?3)",
            id, sqlite::BlobView(bytes), dimensions);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    std::vector<SearchHit> find(const std::vector<float>& query, std::uint32_t limit = 10,
                                std::vector<std::string> types = {}, std::string_view model = "m") {
        return find_bytes(to_bytes(query), limit, std::move(types), model);
    }

    std::vector<SearchHit> find_bytes(const std::vector<std::uint8_t>& query,
                                      std::uint32_t limit = 10, std::vector<std::string> types = {},
                                      std::string_view model = "m") {
        auto hits = search->find_similar(query, model, types, limit);
        // A fatal assertion cannot be used in a function that returns a value. A failed search is
        // therefore recorded here and then continues as an empty list, so a test expecting no hits
        // still fails on an error.
        EXPECT_TRUE(hits.has_value()) << hits.error().display();
        return hits.value_or(std::vector<SearchHit>{});
    }

    // Keeps the hit order, so matching with ElementsAre checks the ranking too. The type prefix
    // tells apart entities of different types that share an id.
    static std::vector<std::string> ids(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const SearchHit& hit : hits) {
            out.push_back(hit.entity_type + ":" + hit.entity_id);
        }
        return out;
    }

    std::shared_ptr<Database> db;
    // Optional because both are built from `db`, which does not exist until SetUp runs.
    std::optional<EmbeddingStore> store;
    std::optional<SemanticSearch> search;
};

// Randomized: every stored vector, queried with itself, comes back first with score 1.
TEST_F(SemanticSearchTest, AVectorQueriedWithItselfComesFirst) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The seeds reuse the ids c0 to c299, so each one starts from newly built fixture members.
        SetUp();
        std::mt19937 rng(seed);
        std::vector<std::vector<float>> vectors;
        for (int i = 0; i < 300; ++i) {
            vectors.push_back(random_vector(rng, 384));
            put("contact", "c" + std::to_string(i), 0, vectors.back());
        }
        // A step of 23 gives 14 queries, from row 0 to the last row, 299 = 13 x 23.
        for (int i = 0; i < 300; i += 23) {
            SCOPED_TRACE(i);
            const auto hits = find(vectors[static_cast<std::size_t>(i)], 5);
            // Unrelated random vectors rarely share a band key, so there may be few others.
            ASSERT_FALSE(hits.empty());
            ASSERT_LE(hits.size(), 5U);
            EXPECT_EQ(hits[0].entity_id, "c" + std::to_string(i));
            EXPECT_NEAR(hits[0].score, 1.0, 1e-5);
            for (std::size_t k = 1; k < hits.size(); ++k) {
                EXPECT_LE(hits[k].score, hits[k - 1].score);
            }
        }
    }
}

// Randomized: a store of several models and sizes, some rows unsketched, some components NaN.
// Every hit comes from a row of the query's model and size and has a finite score, and the list
// is ordered, free of repeated entities and within the limit.
TEST_F(SemanticSearchTest, RandomStoresKeepEveryHitWithinTheQuerysModelAndSize) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(7);
    // Gives 0 to n - 1; n must be positive. All random choices draw from one generator, so adding
    // or moving a call changes the data that follows it.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> models = {"a", "b"};
    const std::vector<std::size_t> sizes = {8, 16};
    // (model, size, type, id) -> its vectors, by chunk
    std::map<std::tuple<std::string, std::size_t, std::string, std::string>,
             std::vector<std::vector<float>>>
        stored;
    for (int i = 0; i < 400; ++i) {
        const std::string model = models[static_cast<std::size_t>(pick(2))];
        const std::size_t size = sizes[static_cast<std::size_t>(pick(2))];
        const std::string type = pick(2) == 0 ? "contact" : "activity";
        // 60 ids x 2 types x 4 model and size pairs make 480 possible entities for 400 rows, so
        // some entities are drawn again and gain further chunks.
        const std::string id = "e" + std::to_string(pick(60));
        // One model and size per entity and chunk position, as a real store has.
        auto& chunks = stored[{model, size, type, id}];
        std::vector<float> v = random_vector(rng, size);
        if (pick(20) == 0) {
            v[static_cast<std::size_t>(pick(static_cast<int>(size)))] = nan;
        }
        // Read before the vector is appended, so an entity's first row is chunk 0 and its next is
        // chunk 1.
        const auto chunk = static_cast<std::int64_t>(chunks.size());
        const std::string row_model = model + "/" + std::to_string(size);
        put(type, id + "@" + row_model, chunk, v, model);
        chunks.push_back(v);
        if (pick(4) == 0) {
            // The row id has the form type:entity:chunk, for example contact:e7@a/8:0. It must
            // match what the store writes, or the update touches no row. The band keys stay in
            // place; just the sketch is removed.
            exec(*db, "UPDATE embedding SET sketch = NULL WHERE id = '" + type + ":" + id + "@" +
                          row_model + ":" + std::to_string(chunk) + "'");
        }
    }
    std::size_t total_hits = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string model = models[static_cast<std::size_t>(pick(2))];
        const std::size_t size = sizes[static_cast<std::size_t>(pick(2))];
        const std::string row_model = model + "/" + std::to_string(size);
        const auto limit = static_cast<std::uint32_t>(pick(8));
        const auto hits = find(random_vector(rng, size), limit, {}, model);
        // The limit is drawn from 0 to 7, and 0 counts as 1.
        EXPECT_LE(hits.size(), std::max<std::size_t>(limit, 1));
        total_hits += hits.size();
        std::set<std::string> entities;
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const SearchHit& hit = hits[k];
            EXPECT_TRUE(std::isfinite(hit.score));
            // Rounding can push the cosine of nearly parallel vectors slightly past 1.
            EXPECT_LE(std::abs(hit.score), 1.0 + 1e-5);
            if (k > 0) {
                EXPECT_LE(hit.score, hits[k - 1].score);
            }
            EXPECT_TRUE(entities.insert(hit.entity_type + ":" + hit.entity_id).second);
            // The entity id carries the model and size of the rows it was stored with.
            const auto at = hit.entity_id.find('@');
            // Without this stop, npos + 1 would wrap to 0 and the whole id would be compared
            // below.
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(hit.entity_id.substr(at + 1), row_model);
        }
    }
    // Guards against the loop passing on empty results. The limits average about 3.6 hits a round,
    // so 40 full rounds would give roughly 145.
    EXPECT_GT(total_hits, 100U);  // the searches did find rows
}

TEST_F(SemanticSearchTest, ModelsAndDimensionCountsNeverMix) {
    put("contact", "same", 0, {1, 2, 3, 4}, "m");
    put("contact", "other_model", 0, {1, 2, 3, 4}, "other");
    // Padded with zeros, this vector would score a perfect 1 if its extra components were ignored,
    // so its absence shows that the size is compared.
    put("contact", "longer", 0, {1, 2, 3, 4, 0, 0, 0, 0}, "m");
    // Its dimensions column matches the query, its vector does not.
    exec(*db,
         "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions, "
         "sketch, lsh0, lsh1, lsh2, lsh3, lsh4, lsh5) SELECT 'liar', 'contact', 'liar', "
         "x'0000803F0000803F', 'm', 4, sketch, lsh0, lsh1, lsh2, lsh3, lsh4, "
         "lsh5 FROM embedding WHERE id = 'contact:same:0'");
    // The liar row copies the sketch and band keys of `same`, so those cannot rule it out. Its
    // blob is 8 bytes where four floats need 16, and it has to be dropped on that length.
    EXPECT_THAT(ids(find({1, 2, 3, 4})), ElementsAre("contact:same"));
    EXPECT_THAT(ids(find({1, 2, 3, 4}, 10, {}, "other")), ElementsAre("contact:other_model"));
    EXPECT_THAT(ids(find({1, 2, 3, 4}, 10, {}, "none")), IsEmpty());
}

TEST_F(SemanticSearchTest, RowsWithoutSketchesAreScoredExactly) {
    put_unsketched("legacy", to_bytes({1, 0, 0, 0}), 4);
    // Ten bytes are not a whole number of floats. The row must be passed over without failing the
    // search.
    put_unsketched("undecodable", std::vector<std::uint8_t>(10, 1), 4);
    put("contact", "sketched", 0, {0.5F, 1, 0, 0});
    const auto hits = find({1, 0.5F, 0, 0});
    // legacy scores 1 / sqrt(1.25) = 0.894 and sketched scores (0.5 + 0.5) / 1.25 = 0.8, so the
    // unsketched row has to win on its exact score.
    EXPECT_THAT(ids(hits), ElementsAre("contact:legacy", "contact:sketched"));
    EXPECT_NEAR(hits[0].score, 1 / std::sqrt(1.25), 1e-6);
}

TEST_F(SemanticSearchTest, OneHitPerEntityWithItsBestChunkAndThatChunksText) {
    put_message(*db, "m1", "alpha|beta|gamma", "", 0);
    put_message(*db, "short", "only", "preview text", 0);
    // Every vector here has the query's sign pattern, so all of them are band candidates.
    put("message", "m1", 0, {0.2F, -1, 0, 0});
    put("message", "m1", 1, {1, 0, 0, 0});
    put("message", "m1", 2, {1, -1, 0, 0});
    // The stored text no longer has a chunk 4; the hit keeps the indexed content.
    put("message", "short", 4, {1, -0.2F, 0, 0});
    // No message row at all.
    put("message", "orphan", 0, {1, -0.1F, -0.1F, 0});
    // Shares its id with the message m1, so hits must be grouped by type and id together.
    put("contact", "m1", 0, {1, -0.3F, 0, 0});

    const auto hits = find({1, 0, 0, 0});
    // With this query a score is the first component over the vector's length: m1 has 0.196, 1 and
    // 0.707 for its chunks and counts with 1, then orphan 0.990, short 0.981 and the contact
    // 0.958.
    ASSERT_THAT(ids(hits),
                ElementsAre("message:m1", "message:orphan", "message:short", "contact:m1"));
    EXPECT_EQ(hits[0].title, "alpha|beta|gamma");
    // Chunk 1 won, so the content is the second piece of the text, while the title is the whole
    // text.
    EXPECT_EQ(hits[0].content, "beta");
    EXPECT_NEAR(hits[0].score, 1.0, 1e-6);
    EXPECT_EQ(hits[1].content, "");
    EXPECT_EQ(hits[2].title, "only");
    EXPECT_EQ(hits[2].content, "preview text");
}

TEST_F(SemanticSearchTest, TypeFilterAndLimit) {
    put("contact", "c1", 0, {1, 0, 0, 0});
    put("activity", "a1", 0, {1, -0.1F, 0, 0});
    put("message", "x1", 0, {1, -0.2F, 0, 0});
    EXPECT_THAT(ids(find({1, 0, 0, 0}, 0)), ElementsAre("contact:c1"));
    // The better-scoring contact is left out by the filter, and the order of the hits follows the
    // scores, not the order of the types given.
    EXPECT_THAT(ids(find({1, 0, 0, 0}, 10, {"message", "activity"})),
                ElementsAre("activity:a1", "message:x1"));
    // Type names are compared with case.
    EXPECT_THAT(ids(find({1, 0, 0, 0}, 10, {"Message"})), IsEmpty());
}

TEST_F(SemanticSearchTest, QueriesThatCannotBeScoredGiveNoHits) {
    // A row that a valid query would find, so an empty result is due to the query itself.
    put("contact", "c1", 0, {1, 0, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        // Kept as bytes because a 10-byte query, two and a half floats, cannot be written as a
        // float vector.
        std::vector<std::uint8_t> query;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not whole floats", std::vector<std::uint8_t>(10, 0x3F)},
        {"all zeros", to_bytes({0, 0, 0, 0})},
        {"NaN component", to_bytes({1, nan, 0, 0})},
        {"infinite component", to_bytes({1, inf, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(find_bytes(c.query), IsEmpty());
    }
}

TEST_F(SemanticSearchTest, StoredRowsThatCannotBeScoredAreSkipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Without sketches every one of them reaches the exact scoring.
    put_unsketched("nan", to_bytes({1, nan, 0, 0}), 4);
    // A zero vector has length 0, so its cosine is 0 / 0.
    put_unsketched("zero", to_bytes({0, 0, 0, 0}), 4);
    // Each component fits a 32-bit float, but 3e38 + 3e38 exceeds the maximum of about 3.4e38, so
    // the dot product overflows to infinity and the score is not finite.
    put_unsketched("huge", to_bytes({3e38F, 3e38F, 0, 0}), 4);
    put_unsketched("fine", to_bytes({1, 1, 0, 0}), 4);
    put_unsketched("nan2", to_bytes({nan, 1, 0, 0}), 4);
    put("contact", "sketched_nan", 0, {1, 1, nan, 0});
    const auto hits = find({1, 1, 0, 0});
    // One unscorable row must not hide the good one or upset the sort, since NaN compares false
    // with everything.
    EXPECT_THAT(ids(hits), ElementsAre("contact:fine"));
}

TEST_F(SemanticSearchTest, EqualVectorsOfDifferentEntitiesAreBothReturned) {
    put("contact", "b", 0, {1, 2, 0, 0});
    put("contact", "a", 0, {1, 2, 0, 0});
    // Same id as the contact above but another type, so it counts as a separate entity.
    put("activity", "a", 0, {1, 2, 0, 0});
    const auto hits = find({1, 2, 0, 0});
    ASSERT_EQ(hits.size(), 3U);
    // Hits are sorted by score, so equal first and last scores mean all three tie. The order among
    // ties is left open.
    EXPECT_EQ(hits[0].score, hits[2].score);
}

}  // namespace
}  // namespace corvanta_core::store
