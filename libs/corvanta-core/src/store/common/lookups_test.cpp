/*
 * Checks the lookups against two databases: a small hand-written fixture that covers the edge
 * cases, and the real account schema, which shows that the tables and columns named in the SQL
 * exist there. The fixture tests each start from a freshly opened connection, so one of them can
 * drop tables without affecting the others. Both channel lookups run on the same cases, which
 * keeps their separate SQL texts in agreement.
 */
#include "store/common/lookups.hpp"
#include "schema/account_database.hpp"

#include "db/database.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// The columns the lookups read, in tables of the same names.
constexpr std::string_view kFixture =
    "CREATE TABLE triage_event (id TEXT PRIMARY KEY, origin TEXT NOT NULL, occurred_at REAL NOT "
    "NULL);"
    "CREATE TABLE source (id TEXT PRIMARY KEY, slug TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE connection (id TEXT PRIMARY KEY, source_id TEXT, status TEXT);"
    "CREATE TABLE channel (id TEXT PRIMARY KEY, connection_id TEXT, capability TEXT, status "
    "TEXT);"
    "INSERT INTO triage_event VALUES ('at-start', 'rule', 100.0), ('inside', 'rule', 150.5),"
    " ('at-end', 'rule', 200.0), ('bulk', 'user_bulk', 150.0), ('before', 'rule', 99.9);"
    "INSERT INTO source VALUES ('s1', 'gmail');"
    "INSERT INTO connection VALUES ('c-null', 's1', NULL), ('c-active', 'nosource', 'active'),"
    " ('c-error', 's1', 'error');"
    "INSERT INTO channel VALUES"
    " ('email-null', 'c-null', 'email', 'active'),"
    " ('email-active', 'c-active', 'email', 'pending'),"
    " ('email-error', 'c-error', 'email', 'active'),"
    " ('email-deleted', 'c-null', 'email', 'deleted'),"
    " ('email-no-status', 'c-null', 'email', NULL),"
    " ('chat', 'c-null', 'chat', 'active'),"
    " ('email-orphan', 'c-gone', 'email', 'active');";

// The connection sits in an optional because it is opened in SetUp rather than at construction;
// the assertion there stops a test body from dereferencing an empty one.
class LookupsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conn_ = testutil::open_plain(kFixture);
        ASSERT_TRUE(conn_.has_value());
    }
    std::optional<sqlite::Connection> conn_;
};

// Rows placed exactly on both bounds show which end of the period counts.
TEST_F(LookupsTest, RuleTriageEventCountIsHalfOpen) {
    struct Case {
        double start;
        double end;
        std::int64_t count;
    };
    // 100 to 200 counts 'at-start' and 'inside' but not 'at-end', and 'bulk' fails on its origin.
    // 150.5 to 200.1 counts 'inside', now on the lower bound, and 'at-end'. The reversed period
    // matches nothing and is 0, not an error.
    for (const Case& c :
         {Case{100.0, 200.0, 2}, Case{0.0, 1.0, 0}, Case{150.5, 200.1, 2}, Case{200.0, 100.0, 0}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        auto n = rule_triage_event_count(*conn_, c.start, c.end);
        ASSERT_TRUE(n) << n.error().display();
        EXPECT_EQ(*n, c.count);
    }
}

// One table of channels drives both lookups, each row differing in the condition that admits or
// rejects it.
TEST_F(LookupsTest, ActiveEmailConnectionOfAChannel) {
    using Pair = std::pair<std::string, std::string>;
    struct Case {
        std::string channel;
        std::optional<Pair> found;
    };
    // 'email-active' has the channel status 'pending' and is still found, since only 'deleted' is
    // excluded by name. 'email-no-status' is rejected because comparing NULL with 'deleted' is not
    // true. 'email-orphan' points at a connection that has no row, so the inner join removes it.
    const std::vector<Case> cases = {
        {"email-null", Pair{"c-null", "gmail"}},
        {"email-active", Pair{"c-active", ""}},  // no source row: empty slug
        {"email-error", std::nullopt},
        {"email-deleted", std::nullopt},
        {"email-no-status", std::nullopt},
        {"chat", std::nullopt},
        {"email-orphan", std::nullopt},
        {"no-such-channel", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        auto id = active_email_connection_for_channel(*conn_, c.channel);
        ASSERT_TRUE(id) << id.error().display();
        // The id-only lookup must agree with the first half of the expected pair, and be absent
        // exactly when the pair is.
        EXPECT_EQ(*id, c.found ? std::optional<std::string>(c.found->first) : std::nullopt);
        auto pair = active_email_connection_and_source_for_channel(*conn_, c.channel);
        ASSERT_TRUE(pair) << pair.error().display();
        EXPECT_EQ(*pair, c.found);
    }
}

// A failing statement must surface as an error, not as a zero count or an absent channel.
TEST_F(LookupsTest, ErrorsPassThrough) {
    // Dropping source is enough to break the pair lookup: a LEFT JOIN tolerates a missing row, but
    // the statement cannot be prepared without the table.
    ASSERT_TRUE(conn_->exec("DROP TABLE triage_event; DROP TABLE source;"));
    auto n = rule_triage_event_count(*conn_, 0.0, 1.0);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().display(), "sqlite error: no such table: triage_event");
    auto pair = active_email_connection_and_source_for_channel(*conn_, "email-null");
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error().kind, db::DatabaseError::Kind::Sqlite);
}

// The fixture declares its own tables, so it would not notice a renamed column in the real schema;
// this test would.
TEST(LookupsSchemaTest, RunAgainstTheAccountSchema) {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    ASSERT_TRUE(db) << db.error().display();
    // The guard stays in scope to the end of the test, and the inserts and lookups all go through
    // the connection it holds.
    auto held = (*db)->lock_conn();
    ASSERT_TRUE(
        held->exec("INSERT INTO source (id, slug) VALUES ('s1', 'gmail');"
                   "INSERT INTO connection (id, source_id, status) VALUES ('c1', 's1', 'active');"
                   "INSERT INTO channel (id, connection_id, capability, status) VALUES"
                   " ('ch1', 'c1', 'email', 'active');"));
    // No triage events were inserted, so the count is 0; what matters is that the statement
    // prepares and runs on this schema.
    auto n = rule_triage_event_count(*held, 0.0, 1e12);
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, 0);
    auto id = active_email_connection_for_channel(*held, "ch1");
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(*id, std::optional<std::string>("c1"));
    auto pair = active_email_connection_and_source_for_channel(*held, "ch1");
    ASSERT_TRUE(pair) << pair.error().display();
    EXPECT_EQ(*pair, (std::optional<std::pair<std::string, std::string>>({"c1", "gmail"})));
}

}  // namespace
}  // namespace corvanta_core::store
