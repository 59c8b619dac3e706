/*
 * Checks the vector functions against fixed values and the store against a database, reading
 * results back with SQL. The fixture hands the store a clock that returns its `now` member, so a
 * test moves time by changing that number. Rows enter through `put`, which takes the normal store
 * path, or through `put_legacy`, which inserts a bare row for the backfill to complete or drop.
 * The prune tests build on the same fixture and also read the cursor and completion time that the
 * store saves between calls.
 */
#include "store/search/embedding.hpp"

#include "base/hash.hpp"
#include "base/logging_testutil.hpp"
#include "store/search/embedding_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using testutil::count_of;
using testutil::exec;
using testutil::open_db;
using testutil::put_message;
using testutil::rows_of;
using testutil::text_of;
using testutil::to_bytes;

// ±1 by a fixed rule, so that the expected sketches below could be computed elsewhere.
std::vector<float> rule_vector(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The remainder depends on i modulo 11, so the pattern repeats every 11 components. For i
        // = 0 to 7 it is 0, 10, 1, 6, 3, 3, 6, 1, which puts +1 at 0, 2, 4, 5 and 7: 1 + 4 + 16 +
        // 32 + 128 = 181, the leading b5 of the expected sketches.
        v[i] = (i * i * 7 + 3 * i) % 11 < 5 ? 1.0F : -1.0F;
    }
    return v;
}

std::vector<float> alternating(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Even components are positive, so a full sketch byte is 01010101, hex 55. At 384
        // components the bands sample every fourth bit, an even position, and so all bits of the
        // six keys are set.
        v[i] = i % 2 == 0 ? 0.5F : -0.5F;
    }
    return v;
}

// Expected values were computed independently (a separate script over the same vectors).
TEST(EmbeddingVectorFunctions, SketchAndBandsMatchReferenceValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        std::vector<float> vector;
        std::string sketch_hex;
        Bands bands;
    };
    // The short vectors reach the padding. Rule 10 sets bit 9, and as 16 bits serve 96 samples it
    // is read six times, covering key bits 6 to 11 of band 3: 4032. Bands 4 and 5 fall on padding
    // and are 0. Among the special values only 1e-30, 2, +infinity and 3 count as positive, giving
    // 8 + 32 + 64 = 104 (hex 68) and then 01.
    const std::vector<Case> cases = {
        {"rule 384",
         rule_vector(384),
         "b5ae75ad6b5deb5ad7bad6b5ae75ad6b5deb5ad7bad6b5ae75ad6b5deb5ad7bad6b5ae75ad6b5deb5ad7bad6"
         "b5ae75ad",
         {40307, 23787, 15079, 47575, 30158, 29614}},
        {"rule 100",
         rule_vector(100),
         "b5ae75ad6b5deb5ad7bad6b50e",
         {57013, 60346, 27562, 46510, 23254, 7527}},
        {"rule 10", rule_vector(10), "b502", {61503, 65283, 64527, 4032, 0, 0}},
        {"zero, NaN and infinities",
         {0.0F, -0.0F, nan, 1e-30F, -5.0F, 2.0F, inf, -inf, 3.0F},
         "6801",
         {0, 49404, 1023, 63, 0, 0}},
        {"alternating 384",
         alternating(384),
         std::string(96, '5'),
         {65535, 65535, 65535, 65535, 65535, 65535}},
        {"empty", {}, "", {0, 0, 0, 0, 0, 0}},
    };
    // The bands are taken from the computed sketch, so a wrong sketch can fail both checks. EXPECT
    // lets the remaining cases run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sketch = sign_sketch(c.vector);
        EXPECT_EQ(corvanta_base::hash::hex_encode(sketch), c.sketch_hex);
        EXPECT_EQ(lsh_bands(sketch), c.bands);
    }
}

TEST(EmbeddingVectorFunctions, DecodeNeedsWholeLittleEndianFloats) {
    EXPECT_EQ(decode_vector({}), std::nullopt);
    // Two whole floats and two bytes over: the tail is not cut off, the whole input is refused.
    const std::vector<std::uint8_t> ten(10, 0);
    EXPECT_EQ(decode_vector(ten), std::nullopt);
    // Read from the low byte up, these are 0x3F800000 and 0xC0000000.
    const std::vector<std::uint8_t> two = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
    // An absent result becomes an empty vector, which fails the match instead of throwing.
    EXPECT_THAT(decode_vector(two).value_or(std::vector<float>{}), ElementsAre(1.0F, -2.0F));
}

class EmbeddingStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = open_db();
        ASSERT_NE(db, nullptr);
        // The lambda reads `now` at each call, so changes made after SetUp take effect.
        store.emplace(db, [this] { return now; });
    }

    DatabaseResult<bool> put(std::string_view type, std::string_view id, std::int64_t chunk,
                             const std::vector<float>& v, std::string_view model = "m",
                             std::string_view content = "text") {
        // `bytes` must outlive the store call because the input holds a view of it. The dimension
        // count comes from the vector, so the size rule holds here; tests of bad sizes build their
        // input directly. No generation is set, so the row is written whether or not the entity
        // exists.
        const auto bytes = to_bytes(v);
        return store->store_embedding(EmbeddingInput{type, id, chunk, content, bytes, model,
                                                     static_cast<std::int64_t>(v.size())});
    }

    // A row as an older release wrote it: no sketch, no bands, chunk text kept.
    void put_legacy(std::string_view id, const std::vector<std::uint8_t>& vector,
                    std::int64_t dimensions, std::string_view model = "m") {
        // The row id equals the entity id instead of the joined form, so these rows do not replace
        // rows from `put`. The lock ends with this function, before the store calls that take it
        // themselves.
        auto held = db->lock_conn();
        auto done = held->execute(
            "INSERT INTO embedding (id, entity_type, entity_id, chunk_index, content, vector, "
            "model_id, dimensions) VALUES (?1, 'message', ?1, 0, 'old text', ?2, ?3, ?4)",
            id, sqlite::BlobView(vector), model, dimensions);
        // ASSERT leaves only this helper; the calling test goes on with the failure recorded.
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    // The half second shows where fractions are kept: `created_at` holds 1800000000.5, the prune
    // completion time 1800000000.
    double now = 1'800'000'000.5;
    std::shared_ptr<Database> db;
    std::optional<EmbeddingStore> store;
};

TEST_F(EmbeddingStoreTest, StoreWritesSketchBandsAndHashButNoText) {
    ASSERT_TRUE(put("message", "m1", 0, alternating(384), "m", "hello").has_value());
    // 1536 is 384 x 4 bytes. The empty field between chunk index and model is `content`, while the
    // hash shows that the text was read.
    EXPECT_THAT(rows_of(*db,
                        "SELECT id, entity_type, entity_id, chunk_index, content, model_id, "
                        "dimensions, created_at, length(vector), hex(sketch), lsh0, lsh1, lsh2, "
                        "lsh3, lsh4, lsh5, lower(hex(content_hash)) FROM embedding"),
                ElementsAre("message:m1:0|message|m1|0||m|384|1800000000.5|1536|" +
                            std::string(96, '5') + "|65535|65535|65535|65535|65535|65535|" +
                            corvanta_base::hash::sha256_hex(std::string_view("hello"))));
}

TEST_F(EmbeddingStoreTest, StoringTheSameChunkAgainReplacesIt) {
    ASSERT_TRUE(put("message", "m1", 0, alternating(8), "m", "first").has_value());
    now += 10;
    // Vector, text and time change but the id stays message:m1:0, so the row must be replaced. The
    // later time in the check shows that `created_at` is not carried over.
    ASSERT_TRUE(put("message", "m1", 0, rule_vector(8), "m", "second").has_value());
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM embedding"), 1);
    EXPECT_EQ(text_of(*db, "SELECT lower(hex(content_hash)) || ' ' || created_at FROM embedding"),
              corvanta_base::hash::sha256_hex(std::string_view("second")) + " 1800000010.5");
}

TEST_F(EmbeddingStoreTest, RefusesVectorsThatAreNotExactlyTheirDimensions) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::int64_t dimensions;
        std::int64_t chunk;
    };
    // The empty case has matching lengths, 0 bytes for 0 dimensions, and is there for the rule
    // that dimensions must be positive. The four-dimension cases want 16 bytes and get 12 and 20.
    // The last has a fitting vector, so it is the chunk index that gets it refused.
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0},
        {"ten bytes", std::vector<std::uint8_t>(10, 1), 2, 0},
        {"one float short", std::vector<std::uint8_t>(12, 1), 4, 0},
        {"one float over", std::vector<std::uint8_t>(20, 1), 4, 0},
        {"negative dimensions", std::vector<std::uint8_t>(8, 1), -2, 0},
        {"negative chunk", std::vector<std::uint8_t>(8, 1), 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = store->store_embedding(
            EmbeddingInput{"message", "m1", c.chunk, "x", c.bytes, "m", c.dimensions});
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().kind, DatabaseError::Kind::InvalidData);
    }
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM embedding"), 0);
}

TEST_F(EmbeddingStoreTest, DriverVectorsAreStoredOnlyForTheCurrentQueueGeneration) {
    put_message(*db, "m1", "t");
    put_message(*db, "gone", "t");
    exec(*db, "UPDATE message SET status = 'deleted' WHERE id = 'gone'");
    // Read from the database, so the test does not depend on the number a new queue row starts
    // with.
    const auto generation =
        count_of(*db, "SELECT embedding_generation FROM indexing WHERE entity_id = 'm1'");
    const auto bytes = to_bytes(alternating(4));
    struct Case {
        std::string name;
        std::string entity_id;
        std::optional<std::int64_t> generation;
        bool stored;
    };
    // A refusal is a successful call that returns false. The last two cases share an unknown
    // entity: with a generation the guarded insert finds no queue row, without one the plain
    // insert writes regardless.
    const std::vector<Case> cases = {
        {"current generation", "m1", generation, true},
        {"earlier generation", "m1", generation - 1, false},
        {"deleted entity", "gone", 0, false},
        {"no queue row", "unknown", 0, false},
        {"no generation given", "unknown", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before stored, so the row count below speaks for the current case
        // alone.
        exec(*db, "DELETE FROM embedding");
        auto stored = store->store_embedding(
            EmbeddingInput{"message", c.entity_id, 0, "x", bytes, "m", 4, c.generation});
        ASSERT_TRUE(stored.has_value()) << stored.error().display();
        EXPECT_EQ(*stored, c.stored);
        EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM embedding"), c.stored ? 1 : 0);
    }
}

TEST_F(EmbeddingStoreTest, DeleteChunksAfterKeepsTheLowerOnes) {
    for (int chunk = 0; chunk < 4; ++chunk) {
        ASSERT_TRUE(put("message", "m1", chunk, alternating(8)).has_value());
    }
    ASSERT_TRUE(put("message", "m2", 3, alternating(8)).has_value());
    // Chunks 2 and 3 of m1 go. Chunk 1 stays because the comparison is strict, and chunk 3 of m2
    // because the entity differs.
    auto deleted = store->delete_embedding_chunks_after("message", "m1", 1);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 2);
    EXPECT_THAT(rows_of(*db, "SELECT id FROM embedding ORDER BY id"),
                ElementsAre("message:m1:0", "message:m1:1", "message:m2:3"));
}

TEST_F(EmbeddingStoreTest, BackfillFillsLegacyRowsLikeStore) {
    // Three rows end up needing work: a and b, which have no sketch, and this reference row once
    // its lsh0 is cleared. Limits of 2 and 10 therefore give 2, then 1, then 0. The test does not
    // say which rows come first, as the query has no order.
    ASSERT_TRUE(put("message", "ref", 0, rule_vector(384)).has_value());
    put_legacy("a", to_bytes(rule_vector(384)), 384);
    put_legacy("b", to_bytes(alternating(384)), 384);
    // A sketch without bands is completed too.
    exec(*db, "UPDATE embedding SET lsh0 = NULL WHERE id = 'message:ref:0'");

    auto none = store->backfill_sketches(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0U);

    auto first = store->backfill_sketches(2);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(*first, 2U);
    auto second = store->backfill_sketches(10);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 1U);
    auto done = store->backfill_sketches(10);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(*done, 0U);

    const std::string columns = "hex(sketch), lsh0, lsh1, lsh2, lsh3, lsh4, lsh5";
    // Both rows hold the same vector and must agree in each derived column.
    EXPECT_EQ(rows_of(*db, "SELECT " + columns + " FROM embedding WHERE id = 'a'"),
              rows_of(*db, "SELECT " + columns + " FROM embedding WHERE id = 'message:ref:0'"));
    EXPECT_THAT(rows_of(*db, "SELECT " + columns + " FROM embedding WHERE id = 'b'"),
                ElementsAre(std::string(96, '5') + "|65535|65535|65535|65535|65535|65535"));
}

TEST_F(EmbeddingStoreTest, BackfillDropsUndecodableRowsAndQueuesTheirEntityAgain) {
    put_message(*db, "a", "title");
    put_message(*db, "b", "title");
    // The backfill queues an entity again only when its status is 'indexed', so that state is set
    // up first.
    exec(*db, "UPDATE indexing SET status = 'indexed', model_id = 'm'");
    const auto generation_before =
        count_of(*db, "SELECT embedding_generation FROM indexing WHERE entity_id = 'a'");
    put_legacy("a", std::vector<std::uint8_t>(10, 1), 3);  // not whole floats
    put_legacy("b", to_bytes(alternating(4)), 5);          // not its dimension count
    put_legacy("c", to_bytes(alternating(4)), 4);          // fine
    // Capture starts before the call, so that the two warnings, one for each dropped row, are
    // counted.
    corvanta_base::log::CaptureLogs logs;

    auto changed = store->backfill_sketches(10);
    ASSERT_TRUE(changed.has_value()) << changed.error().display();
    // One completed row plus two deleted ones; the queue updates are not counted.
    EXPECT_EQ(*changed, 3U);
    // c is completed although it has no message or queue row: the backfill goes by the vector and
    // its dimension count alone.
    EXPECT_THAT(rows_of(*db, "SELECT id, sketch IS NOT NULL FROM embedding"), ElementsAre("c|1"));
    // `~` stands for NULL in the output of rows_of: requeueing clears the model.
    EXPECT_THAT(rows_of(*db, "SELECT entity_id, status, model_id FROM indexing ORDER BY 1"),
                ElementsAre("a|pending|~", "b|pending|~"));
    EXPECT_EQ(count_of(*db, "SELECT embedding_generation FROM indexing WHERE entity_id = 'a'"),
              generation_before + 1);
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "dropped an embedding"), 2U);

    auto again = store->backfill_sketches(10);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0U);
}

TEST_F(EmbeddingStoreTest, ScrubWalksTheTableOnceInWindows) {
    {
        // The inner block gives the connection back before the scrub calls need it.
        auto held = db->lock_conn();
        for (int i = 0; i < 250; ++i) {
            ASSERT_TRUE(held->execute("INSERT INTO embedding (id, entity_type, entity_id, "
                                      "content, vector, model_id, dimensions) VALUES (?1, "
                                      "'message', ?1, 'legacy text', x'00000000', 'm', 1)",
                                      "e" + std::to_string(i))
                            .has_value());
        }
    }
    // 250 rows in windows of 100 give 100, 100 and 50. The fourth call finds no row beyond the
    // cursor and returns 0.
    std::vector<std::uint32_t> visited;
    for (int call = 0; call < 4; ++call) {
        auto n = store->scrub_legacy_embedding_content(100);
        ASSERT_TRUE(n.has_value()) << n.error().display();
        visited.push_back(*n);
    }
    EXPECT_THAT(visited, ElementsAre(100U, 100U, 50U, 0U));
    EXPECT_EQ(count_of(*db, "SELECT COUNT(*) FROM embedding WHERE content != ''"), 0);
    // The empty last call leaves the cursor at the highest rowid.
    EXPECT_EQ(count_of(*db,
                       "SELECT int_value FROM search_maintenance WHERE key = "
                       "'embedding_content_scrub_rowid'"),
              count_of(*db, "SELECT MAX(rowid) FROM embedding"));

    // Unlike the prune, the scrub does not create its key, so a missing one is an error and not a
    // restart from the first row.
    exec(*db, "DELETE FROM search_maintenance WHERE key = 'embedding_content_scrub_rowid'");
    auto missing = store->scrub_legacy_embedding_content(100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::Sqlite);
}

class PruneTest : public EmbeddingStoreTest {
  protected:
    std::int64_t maintenance(std::string_view key) {
        return count_of(
            *db, "SELECT int_value FROM search_maintenance WHERE key = '" + std::string(key) + "'");
    }
};

TEST_F(PruneTest, DropsOtherModelsAndInvisibleEntities) {
    put_message(*db, "kept", "t");
    put_message(*db, "other_model", "t");
    put_message(*db, "gone", "t");
    put_message(*db, "old", "t", "", now - kOldMessageSeconds - 86400);
    // The queue rows start as 'indexed', so a different status afterwards is the work of the
    // prune. The activity is still pending here and is cancelled further down.
    exec(*db,
         "INSERT INTO activity (id, title, status) VALUES ('cancelled', 't', 'pending');"
         "INSERT INTO contact (id, first_name, status) VALUES ('c1', 'Ann', 'active');"
         "UPDATE indexing SET status = 'indexed', model_id = 'old-model';");
    ASSERT_TRUE(put("message", "kept", 0, alternating(4), "new").has_value());
    ASSERT_TRUE(put("message", "other_model", 0, alternating(4), "old-model").has_value());
    ASSERT_TRUE(put("message", "gone", 0, alternating(4), "new").has_value());
    ASSERT_TRUE(put("message", "old", 0, alternating(4), "new").has_value());
    ASSERT_TRUE(put("activity", "cancelled", 0, alternating(4), "new").has_value());
    ASSERT_TRUE(put("contact", "c1", 0, alternating(4), "old-model").has_value());
    // The visibility test does not name this type, so the vector goes even though its model is the
    // wanted one.
    ASSERT_TRUE(put("note", "n1", 0, alternating(4), "new").has_value());
    // Invisible without going through the status triggers (which drop the vectors themselves).
    exec(*db,
         "DROP TRIGGER trg_message_embedding_status_au; DROP TRIGGER "
         "trg_activity_embedding_status_au;"
         "UPDATE message SET status = 'deleted' WHERE id = 'gone';"
         "UPDATE activity SET status = 'cancelled' WHERE id = 'cancelled';");

    auto pruned = store->prune_stale_embeddings(100, "new");
    ASSERT_TRUE(pruned.has_value()) << pruned.error().display();
    // The seven rows visited include the one that is kept. No message is deferred, because none is
    // pending.
    EXPECT_EQ(*pruned, 7U);
    // The hidden entities lose vectors of the wanted model and keep status 'indexed': requeueing
    // asks for another model and a visible entity.
    EXPECT_THAT(rows_of(*db, "SELECT id FROM embedding ORDER BY id"),
                ElementsAre("message:kept:0"));
    // Visible entities that had vectors of another model are queued again.
    EXPECT_THAT(rows_of(*db,
                        "SELECT entity_type, entity_id, status, model_id FROM indexing "
                        "WHERE status != 'indexed' ORDER BY 1, 2"),
                ElementsAre("contact|c1|pending|~", "message|other_model|pending|~"));
}

TEST_F(PruneTest, AgesOldPendingMessagesOldestFirst) {
    const double old = now - kOldMessageSeconds - 10;
    exec(*db, "DROP TRIGGER trg_message_indexing_ai");  // queue them as if they were young
    for (int i = 0; i < 3; ++i) {
        // Each message is a second older than the one before, so old2 is the oldest. A limit of 2
        // defers old2 and old1 and leaves old0 for a later call.
        put_message(*db, "old" + std::to_string(i), "t", "", old - i);
    }
    put_message(*db, "young", "t", "", now - 10);
    exec(*db,
         "INSERT INTO indexing (entity_type, entity_id, status) SELECT 'message', id, 'pending' "
         "FROM message");

    auto pruned = store->prune_stale_embeddings(2, "m");
    ASSERT_TRUE(pruned.has_value()) << pruned.error().display();
    EXPECT_EQ(*pruned, 2U);  // two deferred, no embedding rows
    EXPECT_THAT(rows_of(*db, "SELECT entity_id, status FROM indexing ORDER BY 1"),
                ElementsAre("old0|pending", "old1|deferred", "old2|deferred", "young|pending"));
}

TEST_F(PruneTest, CompletedPassOnlyLooksAtNewRowsForSevenDays) {
    put_message(*db, "a", "t");
    for (int chunk = 0; chunk < 3; ++chunk) {
        ASSERT_TRUE(put("message", "a", chunk, alternating(4)).has_value());
    }
    const std::string cursor_key = "stale_embedding_prune_rowid:m";
    const std::string done_key = "stale_embedding_prune_completed_at:m";

    // Two of the three rows fill the window, so the end is not known yet and the completion time
    // stays 0.
    auto first = store->prune_stale_embeddings(2, "m");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 2U);
    EXPECT_EQ(maintenance(done_key), 0);
    auto second = store->prune_stale_embeddings(2, "m");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 1U);  // the end of the table: the pass is complete
    EXPECT_EQ(maintenance(done_key), 1'800'000'000);
    // The cursor stays at the last row instead of going back, which is what limits the calls below
    // to new rows.
    EXPECT_EQ(maintenance(cursor_key), 3);

    // A day later only the row added since is visited, and no new completion is stamped.
    now += 86400;
    ASSERT_TRUE(put("message", "a", 3, alternating(4)).has_value());
    auto later = store->prune_stale_embeddings(10, "m");
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(*later, 1U);
    EXPECT_EQ(maintenance(done_key), 1'800'000'000);
    // An empty window within the seven days does not stamp either, so the wait still counts from
    // the first completion.
    auto idle = store->prune_stale_embeddings(10, "m");
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(*idle, 0U);
    EXPECT_EQ(maintenance(done_key), 1'800'000'000);

    // Eight days after the pass a new one starts from the first row.
    now += 7 * 86400;
    // By now 691200 seconds have passed, more than the 604800 for which a pass holds. The cursor
    // goes back, four rows are visited and, as 4 is below the limit of 10, the same call completes
    // the new pass.
    auto restarted = store->prune_stale_embeddings(10, "m");
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(*restarted, 4U);
    EXPECT_EQ(maintenance(done_key), 1'800'000'000 + 8 * 86400);
}

TEST_F(PruneTest, FailureRollsBackEveryStep) {
    put_message(*db, "a", "t");
    // Ten seconds past the cutoff, so the ageing step defers this message before the delete fails.
    put_message(*db, "b", "t", "", now - kOldMessageSeconds - 10);
    // Puts both messages in the state the ageing step looks for, whatever status they were queued
    // with.
    exec(*db, "UPDATE indexing SET status = 'pending'");
    ASSERT_TRUE(put("message", "a", 0, alternating(4), "old-model").has_value());
    // The delete comes after ageing, key creation and requeue, so by the time this trigger aborts
    // it there are changes to undo.
    exec(*db,
         "CREATE TRIGGER refuse BEFORE DELETE ON embedding BEGIN SELECT RAISE(ABORT, 'no'); "
         "END;");
    auto pruned = store->prune_stale_embeddings(10, "new");
    ASSERT_FALSE(pruned.has_value());
    // b being pending shows that its deferral was rolled back.
    EXPECT_THAT(rows_of(*db, "SELECT entity_id, status FROM indexing ORDER BY 1"),
                ElementsAre("a|pending", "b|pending"));
    // The keys were created inside the same transaction and must be gone as well.
    EXPECT_EQ(count_of(*db,
                       "SELECT COUNT(*) FROM search_maintenance WHERE key LIKE "
                       "'stale_embedding_prune_%'"),
              0);
}

}  // namespace
}  // namespace corvanta_core::store
