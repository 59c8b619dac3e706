// Three replicas writing at random and exchanging their change sets out of order, twice and
// late must end with the same rows and the same clock state.

#include "crsqlite_testutil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace crsqlite_test {
namespace {

// Replicas are in-memory test state around separate databases that share one schema; random SQL is
// captured by the triggers, extracted as change sets and merged into the other databases in
// scrambled order. A set list that only grows holds every extraction, and inboxes refer to it by
// index. Once every set has arrived, table rows and clock state must match across replicas. A
// second, fixed scenario checks that received changes are not extracted as local ones. Each NOT
// NULL column outside a key has a default, because registration refuses the table otherwise.
const char* kConvergenceSchema =
    "CREATE TABLE item (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "score REAL, n INTEGER, data BLOB);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT "
    "NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT 'active', PRIMARY KEY (namespace, key));"
    "SELECT crsql_as_crr('item'); SELECT crsql_as_crr('synced_pref');";

// The watermark is the highest own db_version already extracted; the next extraction asks only for
// changes above it.
struct Replica {
    std::unique_ptr<Db> db;
    std::int64_t watermark = 0;
    std::string site;
};

// The origin is an index into the replica list and keeps a set from being delivered to its own
// author.
struct ChangeSet {
    std::size_t origin;
    Rows rows;
};

// The small key ranges (six item ids, two namespaces, four keys) make replicas collide on the same
// rows often. Many statements match no row or change nothing, so a call does not always produce a
// change.
void random_write(Db& db, std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_int_distribution<int> small(0, 3);
    const std::string id = "i" + std::to_string(pick(rng));
    const std::string ns = "ns" + std::to_string(small(rng) % 2);
    const std::string k = "k" + std::to_string(small(rng));
    const std::string v = std::to_string(rng() % 1000);
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0:
        case 1:  // insert, or resurrect a deleted id, or update through the upsert
            db.exec("INSERT INTO item (id, title, n) VALUES ('" + id + "', 't" + v + "', " + v +
                    ") ON CONFLICT (id) DO UPDATE SET title = excluded.title");
            break;
        case 2:
            // The digit count completes a two-digit hex literal: v = "42" gives score 42.5 and
            // data x'02'.
            db.exec("UPDATE item SET score = " + v + ".5, data = x'0" + std::to_string(v.size()) +
                    "' WHERE id = '" + id + "'");
            break;
        case 3:
            // Running this twice on a row writes equal values the second time, which the update
            // capture skips without taking a version.
            db.exec("UPDATE item SET n = NULL, title = 'same' WHERE id = '" + id + "'");
            break;
        case 4:
            db.exec("DELETE FROM item WHERE id = '" + id + "'");
            break;
        case 5:
            // On an existing key this also puts status back to its default, so it can undo the
            // 'deleted' of the next case.
            db.exec("INSERT OR REPLACE INTO synced_pref (namespace, key, value) VALUES ('" + ns +
                    "', '" + k + "', '" + v + "')");
            break;
        case 6:
            db.exec("UPDATE synced_pref SET status = 'deleted', value = '{}' WHERE namespace = '" +
                    ns + "' AND key = '" + k + "'");
            break;
        default:
            // The deletes and the insert share one transaction and so one db_version. Keys ending
            // in x are touched by no other case, so those rows are never updated or deleted.
            db.exec("BEGIN; DELETE FROM synced_pref WHERE namespace = '" + ns +
                    "'; INSERT INTO item "
                    "(id) VALUES ('" +
                    id + "x') ON CONFLICT DO NOTHING; COMMIT");
            break;
    }
}

// The explicit ordering makes results comparable between databases whose rows were inserted in
// different orders.
Rows base_rows(Db& db) {
    Rows a = db.query("SELECT id, title, score, n, data FROM item ORDER BY id");
    const Rows b = db.query("SELECT namespace, key, value, status FROM synced_pref ORDER BY 1, 2");
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Convergence, ReplicasAgreeWhateverTheDelivery) {
    // Fixed seeds make a failure repeatable with the same standard library; the seed is printed
    // with most checks.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        std::vector<Replica> reps(3);
        for (auto& r : reps) {
            r.db = std::make_unique<Db>();
            r.db->exec(kConvergenceSchema);
            r.site = r.db->scalar_blob("SELECT crsql_site_id()");
        }
        std::vector<ChangeSet> sent;
        // What each replica has not received yet, as indexes into sent.
        std::vector<std::vector<std::size_t>> inbox(reps.size());
        for (int round = 0; round < 25; ++round) {
            for (std::size_t k = 0; k < reps.size(); ++k) {
                const int writes = std::uniform_int_distribution<int>(0, 4)(rng);
                for (int w = 0; w < writes; ++w) {
                    random_write(*reps[k].db, rng);
                }
                Rows local = local_changes(*reps[k].db, reps[k].watermark);
                if (local.empty()) {
                    continue;
                }
                // Column 5 of a change row is its db_version and column 6 its site id.
                for (const auto& row : local) {
                    // Only this replica's own changes ever leave it.
                    ASSERT_EQ(row[6].bytes, reps[k].site) << "seed " << seed;
                    reps[k].watermark = std::max(reps[k].watermark, row[5].i);
                }
                // No merge runs between the writes and this extraction, so the newest version
                // still has its entries and must be among the extracted rows.
                EXPECT_EQ(reps[k].watermark, reps[k].db->scalar_int("SELECT crsql_db_version()"));
                sent.push_back({k, std::move(local)});
                for (std::size_t o = 0; o < reps.size(); ++o) {
                    if (o != k) {
                        inbox[o].push_back(sent.size() - 1);
                    }
                }
            }
            // Deliver some of each inbox, shuffled; some sets twice, some held back.
            for (std::size_t o = 0; o < reps.size(); ++o) {
                std::shuffle(inbox[o].begin(), inbox[o].end(), rng);
                std::vector<std::size_t> keep;
                for (std::size_t idx : inbox[o]) {
                    // One set in six is held back, one in six is merged and kept, and the rest are
                    // merged once. A kept set draws again next round, so it can be late or
                    // repeated several times.
                    const int fate = std::uniform_int_distribution<int>(0, 5)(rng);
                    if (fate == 0) {
                        keep.push_back(idx);  // late
                        continue;
                    }
                    ASSERT_EQ(merge_changes(*reps[o].db, sent[idx].rows), "");
                    if (fate == 1) {
                        keep.push_back(idx);  // will come again
                    }
                }
                inbox[o] = std::move(keep);
            }
        }
        // Finally every set reaches everyone, in a random order, plus a few stale repeats.
        for (std::size_t o = 0; o < reps.size(); ++o) {
            // Sets still held back remain in the inbox. Every foreign set is added once more here,
            // and about a quarter of them twice.
            for (std::size_t idx = 0; idx < sent.size(); ++idx) {
                if (sent[idx].origin != o && rng() % 4 == 0) {
                    inbox[o].push_back(idx);
                }
                if (sent[idx].origin != o) {
                    inbox[o].push_back(idx);
                }
            }
            std::shuffle(inbox[o].begin(), inbox[o].end(), rng);
            for (std::size_t idx : inbox[o]) {
                ASSERT_EQ(merge_changes(*reps[o].db, sent[idx].rows), "");
            }
        }
        const Rows rows0 = base_rows(*reps[0].db);
        const Rows state0 = full_state(*reps[0].db);
        EXPECT_FALSE(state0.empty());
        for (std::size_t k = 1; k < reps.size(); ++k) {
            EXPECT_EQ(describe(base_rows(*reps[k].db)), describe(rows0)) << "seed " << seed;
            EXPECT_EQ(describe(full_state(*reps[k].db)), describe(state0)) << "seed " << seed;
        }
        // Merging received changes captured nothing: nothing new to send.
        for (auto& r : reps) {
            EXPECT_TRUE(local_changes(*r.db, r.watermark).empty()) << "seed " << seed;
        }
        // One replica's full state, its own changes included, comes back to every replica (as
        // a checkpoint does) and changes nothing.
        for (auto& r : reps) {
            ASSERT_EQ(merge_changes(*r.db, state0), "") << "seed " << seed;
            EXPECT_EQ(describe(full_state(*r.db)), describe(state0)) << "seed " << seed;
            // Getting its own entries back must not advance a replica's version, and the stored
            // floor keeps the version from dropping where merges replaced its newest entries.
            EXPECT_EQ(r.db->scalar_int("SELECT crsql_db_version()"), r.watermark)
                << "seed " << seed;
        }
        // The full state of one replica, applied to a fresh database, reproduces it exactly
        // (what checkpoint validation compares).
        Db fresh;
        fresh.exec(kConvergenceSchema);
        ASSERT_EQ(merge_changes(fresh, full_state(*reps[0].db)), "");
        EXPECT_EQ(describe(full_state(fresh)), describe(state0)) << "seed " << seed;
        EXPECT_EQ(describe(base_rows(fresh)), describe(rows0)) << "seed " << seed;
        // Only entries of a database's own site count towards its version, and this one has
        // written nothing itself.
        EXPECT_EQ(fresh.scalar_int("SELECT crsql_db_version()"), 0);
    }
}

TEST(Convergence, LocalExtractionSkipsReceivedChanges) {
    Db a, b;
    a.exec(kConvergenceSchema);
    b.exec(kConvergenceSchema);
    a.exec("INSERT INTO item (id, title) VALUES ('x', 'from a')");
    b.exec("INSERT INTO item (id, title) VALUES ('y', 'from b')");
    const std::int64_t b_mark = b.scalar_int("SELECT crsql_db_version()");
    ASSERT_EQ(merge_changes(b, local_changes(a, 0)), "");
    EXPECT_TRUE(local_changes(b, b_mark).empty());
    // The insert yields the row marker plus one entry for each non-key column: title, score, n and
    // data.
    EXPECT_EQ(local_changes(b, 0).size(), 5u);  // its own row only
    EXPECT_EQ(b.scalar_int("SELECT EXISTS(SELECT 1 FROM crsql_changes WHERE site_id = "
                           "crsql_site_id() AND db_version > " +
                           std::to_string(b_mark) + ")"),
              0);
    // A local write on a received row sends that column alone.
    b.exec("UPDATE item SET n = 4 WHERE id = 'x'");
    // The update capture compares old and new values column by column, so only n gets a new entry
    // although the rest of the row came from the other site.
    const Rows out = local_changes(b, b_mark);
    ASSERT_EQ(out.size(), 1u) << describe(out);
    EXPECT_EQ(out[0][2].bytes, "n");
    // The merge in between used up no version.
    EXPECT_EQ(out[0][5].i, b_mark + 1);
}

}  // namespace
}  // namespace crsqlite_test
