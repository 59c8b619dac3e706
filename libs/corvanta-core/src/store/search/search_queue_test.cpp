/*
 * Exercises the indexing queue against a real database whose triggers fill `indexing` as the tests
 * write messages, activities and contacts. Most texts are cut at '|', so a title such as "a|b|c"
 * gives three short chunks that can be named in the expectations. The tests take work, report on
 * it, change entities in between, and compare queue rows printed as '|'-joined columns. The last
 * one runs a small embedding driver with random writes between its steps and then compares the
 * stored chunk hashes with the current texts.
 */
#include "store/search/search_queue.hpp"

#include "base/hash.hpp"
#include "store/search/embedding.hpp"
#include "store/search/embedding_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::count_of;
using testutil::exec;
using testutil::open_db;
using testutil::pipe_rules;
using testutil::put_message;
using testutil::rows_of;
using testutil::text_of;

// "type:id#chunk(last)" for compact expectations.
std::vector<std::string> describe(const std::vector<PendingEmbedding>& items) {
    // The text stands after '=', so expectations also pin the newline at its end that an empty
    // preview leaves: "message:b#0=3\n(last)".
    std::vector<std::string> out;
    for (const PendingEmbedding& item : items) {
        out.push_back(item.entity_type + ":" + item.entity_id + "#" +
                      std::to_string(item.chunk_index) + "=" + item.content +
                      (item.is_last ? "(last)" : ""));
    }
    return out;
}

// Gives each test its own database and a queue on it that cuts texts at '|'. The helpers hide the
// error handling, so test bodies can compare plain values.
class IndexingQueueTest : public ::testing::Test {
  protected:
    // Some tests also call this by hand inside a loop to start over with an empty database.
    // `emplace` destroys the former queue and with it that queue's share of the former database.
    void SetUp() override {
        db = open_db();
        ASSERT_NE(db, nullptr);
        queue.emplace(db, pipe_rules());
    }

    std::vector<PendingEmbedding> take(std::uint32_t limit) {
        auto items = queue->pending_embeddings(limit);
        // The streamed message is evaluated only when the check fails, so `error()` is not called
        // on a result that holds a value. After a failure the test goes on with an empty list.
        EXPECT_TRUE(items.has_value()) << items.error().display();
        return items.value_or(std::vector<PendingEmbedding>{});
    }

    std::string queue_row(std::string_view id) {
        const auto rows = rows_of(*db,
                                  "SELECT status, COALESCE(model_id, '~'), next_chunk FROM "
                                  "indexing WHERE entity_id = '" +
                                      std::string(id) + "'");
        return rows.empty() ? "<none>" : rows.front();
    }

    // The queue shares ownership of this database. It is held in an optional because it has no
    // default constructor and needs the database first.
    std::shared_ptr<Database> db;
    std::optional<IndexingQueue> queue;
};

// Five chunks and a limit of 3 give chunks 0 to 2; after a report of position 3 the next take
// gives 3 and 4.
TEST_F(IndexingQueueTest, ChunksResumeWhereTheLastReportLeftThem) {
    put_message(*db, "m1", "a|b|c|d|e");
    const auto first = take(3);
    EXPECT_THAT(describe(first), ElementsAre("message:m1#0=a", "message:m1#1=b", "message:m1#2=c"));
    auto advanced = queue->advance_embedding("message", "m1", 3, first.front().generation);
    ASSERT_TRUE(advanced.has_value());
    EXPECT_TRUE(*advanced);
    // Only the final chunk carries the newline, which joins the title to an empty preview;
    // SQLite's TRIM removes spaces but not newlines.
    EXPECT_THAT(describe(take(3)), ElementsAre("message:m1#3=d", "message:m1#4=e\n(last)"));

    // A position at or past the chunk count (the text is now cut into fewer chunks) starts the
    // entity over rather than leaving it pending for ever.
    for (std::int64_t position : {5, 9}) {
        SCOPED_TRACE(position);
        // The generation of the first take is still good here, since moving the position does not
        // raise it. Position 5 equals the chunk count and 9 lies beyond it; both must restart.
        ASSERT_TRUE(queue->advance_embedding("message", "m1", position, first.front().generation));
        EXPECT_THAT(describe(take(2)), ElementsAre("message:m1#0=a", "message:m1#1=b"));
    }
}

TEST_F(IndexingQueueTest, EntitiesPastTheirLastChunkDoNotHideOtherWork) {
    const double now = testutil::now_seconds();
    for (int i = 0; i < 3; ++i) {
        put_message(*db, "stuck" + std::to_string(i), "s", "", now - i);
    }
    put_message(*db, "waiting", "w", "", now - 100);
    // Each of these texts has one chunk, so position 7 lies past the end. The rows are newer than
    // "waiting" and therefore stand before it in the queue.
    exec(*db, "UPDATE indexing SET next_chunk = 7 WHERE entity_id LIKE 'stuck%'");
    std::vector<std::string> seen;
    for (int round = 0; round < 4; ++round) {
        // With a limit of 1 the query reads a single row. If a row past its end gave no chunk, the
        // take would be empty and "waiting" would not be reached.
        const auto items = take(1);
        ASSERT_EQ(items.size(), 1U);
        seen.push_back(items[0].entity_id);
        ASSERT_TRUE(
            queue->mark_indexed("message", items[0].entity_id, "model", 1.0, items[0].generation));
    }
    EXPECT_THAT(seen, ElementsAre("stuck0", "stuck1", "stuck2", "waiting"));
    EXPECT_THAT(take(1), IsEmpty());
}

// Covers each reason for leaving an entity out, the order across the three types and the text
// built for each of them.
TEST_F(IndexingQueueTest, SelectionSkipsInvisibleEntitiesAndTakesNewestFirst) {
    const double now = testutil::now_seconds();
    put_message(*db, "newest", "n", "", now - 10);
    put_message(*db, "older", "o", "p", now - 1000);
    put_message(*db, "deleted", "d", "", now - 5);
    put_message(*db, "empty", "", "", now - 5);
    put_message(*db, "old", "x", "", now - kOldMessageSeconds - 86400);
    put_message(*db, "undated", "u", "", 0);
    // The title and the empty preview give "w\n", and the data follows after one more newline,
    // hence "w\n\nbody" below.
    exec(*db, "INSERT INTO message (id, title, timestamp, data) VALUES ('with_data', 'w', " +
                  std::to_string(now - 20) + ", 'body');");
    exec(*db, "UPDATE message SET status = 'deleted' WHERE id = 'deleted'");
    exec(*db,
         "INSERT INTO activity (id, title, description, start_time, status) VALUES "
         "('act', 'meet', 'agenda', " +
             std::to_string(now - 15) + ", 'pending'), ('cancelled', 'c', NULL, " +
             std::to_string(now) + ", 'cancelled'), ('nodesc', 'solo', NULL, " +
             std::to_string(now - 2000) + ", 'pending');");
    // The name is trimmed part by part, so ' Ann ' and 'Lee' become "Ann Lee". Without a name the
    // company takes its place and also keeps its own line, which gives "Initech" twice; the empty
    // line after it is the missing job title.
    exec(*db,
         "INSERT INTO contact (id, first_name, last_name, company, job_title, notes, "
         "updated_at) VALUES ('named', ' Ann ', 'Lee', 'Acme', 'CEO', NULL, " +
             std::to_string(now - 12) + "), ('company_only', NULL, '', 'Initech', NULL, 'note', " +
             std::to_string(now - 3000) + "), ('blank', ' ', NULL, NULL, '', NULL, " +
             std::to_string(now) + ");");

    // The order follows the age in seconds across all types: 10, 12, 15, 20, 1000, 2000, 3000. The
    // message with timestamp 0 comes last, yet it is not treated as old.
    EXPECT_THAT(
        describe(take(20)),
        ElementsAre("message:newest#0=n\n(last)", "contact:named#0=Ann Lee\nAcme\nCEO\n(last)",
                    "activity:act#0=meet\nagenda(last)", "message:with_data#0=w\n\nbody(last)",
                    "message:older#0=o\np(last)", "activity:nodesc#0=solo\n(last)",
                    "contact:company_only#0=Initech\nInitech\n\nnote(last)",
                    "message:undated#0=u\n(last)"));
    // The count ignores the empty-text rule but not visibility or age.
    auto count = queue->pending_embedding_count();
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 10);  // the eight above, the empty message and the blank contact
    // The message was already past the age limit when written and was queued as 'deferred', so its
    // status alone keeps it out of both the take and the count.
    EXPECT_EQ(queue_row("old"), "deferred|~|0");
}

TEST_F(IndexingQueueTest, LimitStopsInsideAnEntityAndZeroMeansOne) {
    const double now = testutil::now_seconds();
    put_message(*db, "a", "1|2", "", now - 100);
    put_message(*db, "b", "3", "", now - 200);
    // The single item is chunk 0 of two, so it must not be marked as last although it ends the
    // batch.
    EXPECT_THAT(describe(take(0)), ElementsAre("message:a#0=1"));
    EXPECT_THAT(describe(take(3)),
                ElementsAre("message:a#0=1", "message:a#1=2\n(last)", "message:b#0=3\n(last)"));
}

// A text change that lands while the entity is being embedded must win over the report.
TEST_F(IndexingQueueTest, ReportsForAnEarlierGenerationAreRefused) {
    // One way of changing a message so that its queue row gets a new generation.
    struct Case {
        std::string name;
        std::function<void(Database&)> requeue;
    };
    // Each case must raise the generation by exactly one, which the check after the second take
    // relies on. The replacing insert writes the same text again and still counts as a change.
    const std::vector<Case> cases = {
        {"title change", [](Database& d) { put_message(d, "m1", "x|y|z", "changed"); }},
        {"data change",
         [](Database& d) { exec(d, "UPDATE message SET data = 'new body' WHERE id = 'm1'"); }},
        {"replacing insert", [](Database& d) { put_message(d, "m1", "x|y|z"); }},
        {"delete and restore",
         [](Database& d) {
             // Two updates, but together they may raise the generation only once.
             exec(d,
                  "UPDATE message SET status = 'deleted' WHERE id = 'm1';"
                  "UPDATE message SET status = 'pending' WHERE id = 'm1';");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database for each case, as "m1" would otherwise bring along the row and
        // generation of the case before.
        SetUp();
        put_message(*db, "m1", "x|y|z");
        // Two of three chunks are taken, so position 2 is the report a driver would make next.
        const auto items = take(2);
        ASSERT_EQ(items.size(), 2U);
        const std::int64_t generation = items.front().generation;
        c.requeue(*db);

        auto advanced = queue->advance_embedding("message", "m1", 2, generation);
        // A refusal is an ordinary result, not an error: the call must hold a value, and that
        // value must be false.
        ASSERT_TRUE(advanced.has_value());
        EXPECT_FALSE(*advanced);
        auto marked = queue->mark_indexed("message", "m1", "model", 1.0, generation);
        ASSERT_TRUE(marked.has_value());
        EXPECT_FALSE(*marked);
        // The position of 0 shows that the refused report did not move it to 2.
        EXPECT_EQ(queue_row("m1"), "pending|~|0");

        // The next take hands out the new generation, whose report is accepted.
        const auto again = take(10);
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again.front().generation, generation + 1);
        // The queue compares only the generation and does not check that vectors were stored, so
        // this report is accepted without any.
        auto accepted =
            queue->mark_indexed("message", "m1", "model", 2.0, again.front().generation);
        ASSERT_TRUE(accepted.has_value());
        EXPECT_TRUE(*accepted);
        EXPECT_EQ(queue_row("m1"), "indexed|model|0");
    }
}

TEST_F(IndexingQueueTest, ActivityAndContactRequeuesRaiseTheGenerationToo) {
    exec(*db,
         "INSERT INTO activity (id, title, status) VALUES ('a1', 'meet', 'pending');"
         "INSERT INTO contact (id, first_name) VALUES ('c1', 'Ann');");
    auto generation = [&](std::string_view id) {
        return count_of(*db, "SELECT embedding_generation FROM indexing WHERE entity_id = '" +
                                 std::string(id) + "'");
    };
    // The starting generations are read rather than assumed; the checks below test the increase.
    const auto a0 = generation("a1");
    const auto c0 = generation("c1");
    exec(*db,
         "UPDATE activity SET description = 'agenda' WHERE id = 'a1';"
         "UPDATE contact SET notes = 'met at fair' WHERE id = 'c1';");
    EXPECT_EQ(generation("a1"), a0 + 1);
    EXPECT_EQ(generation("c1"), c0 + 1);
    // Cancelling or deleting and then restoring adds one step in all, which gives + 2 together
    // with the text change above. The e-mail update must add nothing, or the contact would reach +
    // 3.
    exec(*db,
         "UPDATE activity SET status = 'cancelled' WHERE id = 'a1';"
         "UPDATE activity SET status = 'pending' WHERE id = 'a1';"
         "UPDATE contact SET status = 'deleted' WHERE id = 'c1';"
         "UPDATE contact SET status = 'active' WHERE id = 'c1';"
         // Not embedded text: no re-queue.
         "UPDATE contact SET email = 'ann@example.com' WHERE id = 'c1';");
    EXPECT_EQ(generation("a1"), a0 + 2);
    EXPECT_EQ(generation("c1"), c0 + 2);
}

TEST_F(IndexingQueueTest, AnEntityThatKeepsFailingIsDeferredAndStopsBlocking) {
    const double now = testutil::now_seconds();
    put_message(*db, "poison", "p", "", now - 100);
    put_message(*db, "fine", "f", "", now - 300);
    // "poison" is the newer of the two, so with a limit of 1 it is taken on every attempt until it
    // is deferred.
    for (std::int64_t attempt = 1; attempt <= kMaxEmbeddingFailures; ++attempt) {
        const auto items = take(1);
        ASSERT_THAT(describe(items), ElementsAre("message:poison#0=p\n(last)"));
        // A failure reported for another generation is ignored.
        auto stale = queue->record_embedding_failure("message", "poison", items[0].generation - 1);
        ASSERT_TRUE(stale.has_value());
        EXPECT_FALSE(*stale);
        auto failed = queue->record_embedding_failure("message", "poison", items[0].generation);
        ASSERT_TRUE(failed.has_value());
        // True is expected only from the call that reaches the maximum; earlier failures are
        // counted but leave the row pending.
        EXPECT_EQ(*failed, attempt == kMaxEmbeddingFailures);
    }
    EXPECT_THAT(describe(take(1)), ElementsAre("message:fine#0=f\n(last)"));
    EXPECT_EQ(queue_row("poison"), "deferred|~|0");
    auto count = queue->pending_embedding_count();
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 1);

    // A new text is worth another try, with a fresh failure budget.
    put_message(*db, "poison", "p2", "", now - 100);
    // The new text leaves the 'deferred' state by itself, without `reset_indexing`.
    EXPECT_EQ(queue_row("poison"), "pending|~|0");
    EXPECT_EQ(count_of(*db, "SELECT embedding_failures FROM indexing WHERE entity_id = 'poison'"),
              0);
}

TEST_F(IndexingQueueTest, MarkIndexedCreatesAMissingRow) {
    // Neither a contact nor a queue row exists for this id. The insert path does not compare the
    // generation, so the 0 passed here has no effect.
    auto marked = queue->mark_indexed("contact", "ghost", "model", 5.5, 0);
    ASSERT_TRUE(marked.has_value());
    EXPECT_TRUE(*marked);
    EXPECT_THAT(rows_of(*db,
                        "SELECT entity_type, entity_id, status, model_id, indexed_at, "
                        "next_chunk FROM indexing"),
                ElementsAre("contact|ghost|indexed|model|5.5|0"));
}

TEST_F(IndexingQueueTest, ResetQueuesEverythingAgainExceptOldMail) {
    const double now = testutil::now_seconds();
    put_message(*db, "young", "y");
    put_message(*db, "old", "o", "", now - kOldMessageSeconds - 86400);
    put_message(*db, "waiting", "w");
    // Everything but "waiting" is made to look indexed, with a model, a time and a position that
    // the reset must clear. That leaves three rows to change: the two other messages and the
    // contact.
    exec(*db,
         "INSERT INTO contact (id, first_name) VALUES ('c1', 'Ann');"
         "UPDATE indexing SET status = 'indexed', model_id = 'm', indexed_at = 1, "
         "next_chunk = 4 WHERE entity_id != 'waiting';");
    auto changed = queue->reset_indexing();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, 3);
    // The columns are read without COALESCE, so "~" is how the helper prints NULL. The old message
    // is reset like the others but ends up 'deferred'.
    EXPECT_THAT(rows_of(*db,
                        "SELECT entity_id, status, model_id, indexed_at, next_chunk FROM "
                        "indexing ORDER BY entity_id"),
                ElementsAre("c1|pending|~|~|0", "old|deferred|~|~|0", "waiting|pending|~|~|0",
                            "young|pending|~|~|0"));
}

TEST_F(IndexingQueueTest, TextRuleFailureIsAnErrorNotACrash) {
    EmbeddingTextRules rules = pipe_rules();
    // The exception derives from `std::exception`, the type the queue catches and turns into an
    // error value.
    rules.chunk_text = [](std::string_view) -> std::vector<std::string> {
        throw std::runtime_error("boom");
    };
    IndexingQueue failing(db, rules);
    // Without a pending message the rules would not be called and nothing would throw.
    put_message(*db, "m1", "a");
    auto items = failing.pending_embeddings(5);
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().kind, DatabaseError::Kind::InvalidData);
}

// Randomized: an embedding driver whose reports interleave with writes to the messages. After
// the queue is drained, every visible message is indexed with vectors of its current text
// (checked through the stored chunk hashes), and the one message that can never be embedded
// is deferred rather than blocking the drain.
TEST_F(IndexingQueueTest, RandomInterleavingsNeverLeaveStaleVectorsIndexed) {
    // All chunks share the same two-float vector. Stale content is found through the content hash,
    // so the vector values do not matter.
    const std::vector<std::uint8_t> vector = testutil::to_bytes({1.0F, -1.0F});
    // Fixed seeds, named in the trace, let a failing run be repeated.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SetUp();
        EmbeddingStore fresh(db);
        std::mt19937 rng(seed);
        // All message times derive from this base and must stay newer than the age cutoff, or the
        // final check that each visible message is indexed could not hold.
        const double base = testutil::now_seconds() - 100000;
        // Gives 0 to n - 1. The raw engine output is used because the standard fixes it, while the
        // results of the library distributions may differ between platforms.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // Builds one to four chunks such as "k12|b907". The text has no quotes, so it can be
        // placed directly into SQL.
        auto random_text = [&] {
            std::string text;
            const int chunks = 1 + pick(4);
            for (int i = 0; i < chunks; ++i) {
                text += (i > 0 ? "|" : "") + std::string(1, static_cast<char>('a' + pick(26))) +
                        std::to_string(pick(1000));
            }
            return text;
        };
        // Picks one of "m0" to "m5" and inserts, retitles, deletes, restores or removes it; an
        // update of a missing id does nothing. "poison" is not among the ids, so its generation
        // and failure count are left in peace.
        auto write_something = [&] {
            const std::string id = "m" + std::to_string(pick(6));
            switch (pick(6)) {
                case 0:
                case 1:
                    put_message(*db, id, random_text(), "", base + pick(50));
                    break;
                case 2:
                    exec(*db, "UPDATE message SET title = '" + random_text() + "' WHERE id = '" +
                                  id + "'");
                    break;
                case 3:
                    exec(*db, "UPDATE message SET status = 'deleted' WHERE id = '" + id + "'");
                    break;
                case 4:
                    exec(*db, "UPDATE message SET status = 'pending' WHERE id = '" + id + "'");
                    break;
                default:
                    exec(*db, "DELETE FROM message WHERE id = '" + id + "'");
                    break;
            }
        };
        // One round of a driver: takes up to `limit` chunks, stores and reports each, and returns
        // false once the take is empty. With `interfere` set, a write comes before about one item
        // in three, so an item may be stale by the time it is stored.
        auto drive = [&](std::uint32_t limit, bool interfere) {
            auto items = queue->pending_embeddings(limit);
            EXPECT_TRUE(items.has_value());
            if (!items) {
                return false;
            }
            for (const PendingEmbedding& item : *items) {
                if (interfere && pick(3) == 0) {
                    write_something();
                }
                if (item.entity_id == "poison") {
                    // The check looks at whether the result holds a value, not at the bool inside.
                    // Refused reports therefore pass, as they must when a write came in between,
                    // and only database errors fail. The same goes for the calls below.
                    EXPECT_TRUE(queue->record_embedding_failure(item.entity_type, item.entity_id,
                                                                item.generation));
                    continue;
                }
                EXPECT_TRUE(fresh.store_embedding(
                    EmbeddingInput{item.entity_type, item.entity_id, item.chunk_index, item.content,
                                   vector, "model", 2, item.generation}));
                if (item.is_last) {
                    // The higher chunks go before the entity is marked. If a text shrinks from
                    // four chunks to two, chunks 2 and 3 of the former text would otherwise stay
                    // behind.
                    EXPECT_TRUE(fresh.delete_embedding_chunks_after(
                        item.entity_type, item.entity_id, item.chunk_index));
                    EXPECT_TRUE(queue->mark_indexed(item.entity_type, item.entity_id, "model", 1.0,
                                                    item.generation));
                } else {
                    EXPECT_TRUE(queue->advance_embedding(item.entity_type, item.entity_id,
                                                         item.chunk_index + 1, item.generation));
                }
            }
            return !items->empty();
        };

        // Its time is later than that of any other message, so it stands at the head of the queue
        // until it is deferred. A take may hold both of its chunks and then counts two failures at
        // once.
        put_message(*db, "poison", "never|works", "", base + 1000);
        for (int i = 0; i < 6; ++i) {
            put_message(*db, "m" + std::to_string(i), random_text(), "", base + i);
        }
        for (int round = 0; round < 40; ++round) {
            (void)drive(1 + static_cast<std::uint32_t>(pick(4)), true);
        }
        int rounds = 0;
        while (drive(3, false)) {
            // Without interference each round makes progress, and six messages of at most four
            // chunks need far fewer rounds than this. The bound turns an endless drain into a
            // failure.
            ASSERT_LT(++rounds, 200) << "the queue never drained";
        }

        EXPECT_EQ(queue_row("poison"), "deferred|~|0");
        const auto visible = rows_of(*db,
                                     "SELECT id, TRIM(title || CHAR(10) || preview) FROM "
                                     "message WHERE status != 'deleted' AND id != 'poison'");
        for (const std::string& row : visible) {
            // Columns are joined with '|' and the ids contain none, so the id ends at the first
            // one. The text does contain it, which is why it is read again on its own.
            const std::string id = row.substr(0, row.find('|'));
            SCOPED_TRACE(id);
            const std::string text = text_of(*db,
                                             "SELECT TRIM(title || CHAR(10) || preview) FROM "
                                             "message WHERE id = '" +
                                                 id + "'");
            EXPECT_EQ(queue_row(id), "indexed|model|0");
            const auto chunks = pipe_rules().chunk_text(text);
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                expected.push_back(std::to_string(i) + "|" +
                                   corvanta_base::hash::sha256_hex(chunks[i]));
            }
            // Comparing the whole list finds missing chunks, chunks of a former text and leftovers
            // past the last chunk alike.
            EXPECT_EQ(rows_of(*db,
                              "SELECT chunk_index, lower(hex(content_hash)) FROM embedding "
                              "WHERE entity_id = '" +
                                  id + "' ORDER BY chunk_index"),
                      expected);
        }
        // A vector stored after its message was deleted in the middle of a batch would show up
        // here.
        EXPECT_EQ(count_of(*db,
                           "SELECT COUNT(*) FROM embedding e WHERE NOT EXISTS (SELECT 1 "
                           "FROM message m WHERE m.id = e.entity_id AND m.status != "
                           "'deleted')"),
                  0);
    }
}

}  // namespace
}  // namespace corvanta_core::store
