/*
 * Runs ConnectionRepository against a shared test database, mostly through tables of cases. A case
 * starts from emptied tables, seeds a row, an intent or a tombstone, subscribes a counting
 * observer, makes its write and then compares the stored row, the remaining intent and the
 * observer's count. The order matters: the observer joins after the seeding, and its subscription
 * already counts as one call. A count of 1 therefore means that nothing was notified, and 2 means
 * one notification.
 */
#include "store/accounts/connection.hpp"

#include <fmt/format.h>
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using ConnectionCounter = testutil::CountingObserver<ConnectionObserver, Connection>;

// Builds a complete row, so that a test names only the fields it cares about. The fixed values are
// relied on later: an updated_at of 20 marks a row that no write has stamped, and the name derived
// from the id ("Name c") is what the printing test looks for.
Connection make_connection(std::string id, std::optional<std::string> status = "active",
                           std::optional<std::string> tokens = std::nullopt) {
    Connection c;
    c.id = std::move(id);
    c.user_id = "user-1";
    c.source_id = "google";
    c.name = "Name " + c.id;
    c.status = std::move(status);
    c.tokens = std::move(tokens);
    c.created_at = 10;
    c.updated_at = 20;
    c.source_data = R"({"email":"a@example.com"})";
    return c;
}

class ConnectionTest : public testutil::SharedDatabaseTest<ConnectionRepository> {
  protected:
    // Also called by hand at the top of the table-driven loops, because gtest runs it once per
    // test and not once per case. Intents and tombstones have to go as well as the rows: a
    // tombstone left from one case would refuse the upsert of "c" in the next. Channels and
    // policies are deleted before the connections they refer to.
    void SetUp() override {
        reset(
            "DELETE FROM provider_destroyed_connection; "
            "DELETE FROM provider_connection_lifecycle_intent; DELETE FROM channel; "
            "DELETE FROM connection_refresh_policy; DELETE FROM connection;");
    }
};

// What the upsert stores for every combination that matters: an existing row (status
// "active", tokens "OLD"), a disconnect intent, a tombstone, the incoming status and tokens.
TEST_F(ConnectionTest, UpsertStoresTheGuardedRow) {
    using Opt = std::optional<std::string>;
    struct Case {
        const char* label;
        bool existing;
        bool intent;
        bool tombstone;
        Opt status;
        Opt tokens;
        // "<status>|<tokens>" with ~ for NULL, or "none" when there is no row.
        std::string expected;
        // Whether the intent row is still there afterwards. In this table only an incoming
        // "oauth_completed" lifts it.
        bool intent_after;
        // False only for the tombstoned cases: an upsert that stores nothing must not wake
        // observers.
        bool notified;
    };
    // "oauth_completed" is an instruction and not a stored status: it ends up as "active" and
    // lifts the intent. Any other write under an intent is frozen, so incoming "active" with "NEW"
    // becomes "disconnected|~". Absent tokens mean "keep", so "active" without tokens over "OLD"
    // gives "active|OLD", while "disconnected" and "deleted" clear the tokens even when new ones
    // come in. A tombstone outranks all of this for the row, yet the intent is still lifted.
    const std::vector<Case> cases = {
        {"new row with tokens", false, false, false, "active", "NEW", "active|NEW", false, true},
        {"new row without status", false, false, false, std::nullopt, std::nullopt, "~|~", false,
         true},
        {"new row under intent", false, true, false, "active", "NEW", "disconnected|~", true, true},
        {"new row completing oauth", false, true, false, "oauth_completed", "NEW", "active|NEW",
         false, true},
        {"oauth without intent", false, false, false, "oauth_completed", std::nullopt, "active|~",
         false, true},
        {"new row tombstoned", false, false, true, "active", "NEW", "none", false, false},
        {"tombstone still lifts the intent", false, true, true, "oauth_completed", "NEW", "none",
         false, false},
        {"update without tokens keeps them", true, false, false, "active", std::nullopt,
         "active|OLD", false, true},
        {"update with tokens replaces them", true, false, false, "active", "NEW", "active|NEW",
         false, true},
        {"update without status keeps tokens", true, false, false, std::nullopt, std::nullopt,
         "~|OLD", false, true},
        {"disconnected clears tokens", true, false, false, "disconnected", "NEW", "disconnected|~",
         false, true},
        {"deleted clears tokens", true, false, false, "deleted", std::nullopt, "deleted|~", false,
         true},
        {"update under intent", true, true, false, "active", "NEW", "disconnected|~", true, true},
        {"update completing oauth", true, true, false, "oauth_completed", "NEW", "active|NEW",
         false, true},
        {"update tombstoned", true, false, true, "disconnected", "NEW", "active|OLD", false, false},
    };
    for (const Case& tc : cases) {
        SetUp();
        // The row goes in before the intent and the tombstone, since either of them changes what
        // an upsert stores. Seeded the other way round, the case would not start from
        // "active|OLD".
        if (tc.existing) {
            put(make_connection("c", "active", "OLD"));
        }
        if (tc.intent) {
            exec(
                "INSERT INTO provider_connection_lifecycle_intent VALUES ('c', "
                "'disconnect_pending', 1)");
        }
        if (tc.tombstone) {
            exec("INSERT INTO provider_destroyed_connection VALUES ('c', 1)");
        }
        auto observer = std::make_shared<ConnectionCounter>();
        auto sub = repo->observe({}, observer);
        ASSERT_TRUE(sub.has_value());

        Connection incoming = make_connection("c", tc.status, tc.tokens);
        // Differs from the seeded "Name c", so the check below can tell a row that was really
        // updated from one that was left as it was.
        incoming.name = "After";
        auto done = repo->upsert(incoming);
        // A refused upsert is still a success: the tombstoned cases pass here and differ only in
        // the stored row and the observer count.
        ASSERT_TRUE(done.has_value()) << tc.label << ": " << done.error().display();

        // In SQL, NULL joined to a string gives NULL, so both columns are coalesced first. The "~"
        // also keeps a NULL apart from an empty string.
        auto stored = rows(
            "SELECT COALESCE(status, '~') || '|' || COALESCE(tokens, '~') FROM "
            "connection WHERE id = 'c'");
        EXPECT_EQ(stored.empty() ? "none" : stored.front(), tc.expected) << tc.label;
        EXPECT_EQ(rows("SELECT intent FROM provider_connection_lifecycle_intent").size(),
                  tc.intent_after ? 1u : 0u)
            << tc.label;
        EXPECT_EQ(observer->calls, tc.notified ? 2 : 1) << tc.label;
        if (tc.notified) {
            auto got = repo->get("c");
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->name, "After") << tc.label;
        }
    }
}

// Deleting a connection cascades to its channels and its refresh policy, so an upsert that
// replaced the row by delete and insert would lose both. The loop overwrites the same row with
// each kind of status, including those that clear the tokens, and expects the dependants to stay.
TEST_F(ConnectionTest, UpsertUpdatesInPlaceSoChannelsAndPolicySurvive) {
    put(make_connection("c", "active", "OLD"));
    exec("INSERT INTO channel (id, connection_id) VALUES ('ch-1', 'c'), ('ch-2', 'c')");
    ASSERT_TRUE(repo->mark_proxy_refresh("c", 5).has_value());

    for (const char* status : {"active", "disconnected", "oauth_completed", "deleted"}) {
        put(make_connection("c", status, "NEW"));
        EXPECT_THAT(rows("SELECT id FROM channel ORDER BY id"), ElementsAre("ch-1", "ch-2"))
            << status;
        auto proxy = repo->requires_proxy_refresh("c");
        ASSERT_TRUE(proxy.has_value());
        EXPECT_TRUE(*proxy) << status;
    }
}

// Removing a connection takes its own channels and policy with it and leaves those of "other"
// alone. It writes no tombstone, which separates it from a destroy.
TEST_F(ConnectionTest, DeleteCascadesToChannelsAndPolicy) {
    put(make_connection("c"));
    put(make_connection("other"));
    exec("INSERT INTO channel (id, connection_id) VALUES ('ch-1', 'c'), ('ch-other', 'other')");
    ASSERT_TRUE(repo->mark_proxy_refresh("c", 5).has_value());
    auto observer = std::make_shared<ConnectionCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());

    ASSERT_TRUE(repo->remove("c").has_value());
    // Removing an absent row succeeds without a notification, so the count stays at 2: the
    // subscription and the first removal.
    ASSERT_TRUE(repo->remove("c").has_value());
    EXPECT_EQ(observer->calls, 2);
    EXPECT_THAT(rows("SELECT id FROM channel"), ElementsAre("ch-other"));
    EXPECT_TRUE(rows("SELECT connection_id FROM connection_refresh_policy").empty());
    EXPECT_TRUE(rows("SELECT connection_id FROM provider_destroyed_connection").empty());
}

// The rows are inserted as b, a, z but expected as z, a, b. "Alpha" sorts before "Same", and the
// two rows named "Same" fall back to their ids, so insertion order cannot pass by accident.
TEST_F(ConnectionTest, ListFiltersAndOrdersByNameThenId) {
    Connection b = make_connection("b");
    b.name = "Same";
    // The NULL status matters for the filter cases: this row must appear when no status is asked
    // for and must not match "active".
    Connection a = make_connection("a", std::nullopt);
    a.name = "Same";
    Connection z = make_connection("z", "disconnected");
    z.name = "Alpha";
    z.user_id = "user-2";
    z.source_id = "microsoft";
    put(b);
    put(a);
    put(z);

    struct Case {
        ConnectionFilter filter;
        std::vector<std::string> expected;
    };
    // Filter fields combine with AND. The last case names a user and a source that both exist, but
    // on different rows, so it expects an empty list and not an error.
    const std::vector<Case> cases = {
        {{}, {"z", "a", "b"}},
        {{.user_id = "user-1"}, {"a", "b"}},
        {{.source_id = "microsoft"}, {"z"}},
        {{.status = "active"}, {"b"}},
        {{.user_id = "user-2", .source_id = "google"}, {}},
    };
    for (const Case& tc : cases) {
        auto listed = repo->list(tc.filter);
        ASSERT_TRUE(listed.has_value()) << listed.error().display();
        EXPECT_EQ(testutil::ids_of(*listed), tc.expected);
    }
}

// Every field must survive a write and a read unchanged, including a NULL status and a fractional
// time. A stored value of the wrong type must fail the read and not be coerced into something
// plausible.
TEST_F(ConnectionTest, GetRoundTripsAndReadsStrictly) {
    Connection c = make_connection("c", std::nullopt, "TOKENS");
    c.last_sync_at = 1.25;
    put(c);
    auto got = repo->get("c");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c);

    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: connection nope");

    exec("UPDATE connection SET created_at = 'yesterday' WHERE id = 'c'");
    EXPECT_FALSE(repo->get("c").has_value());
    // Repairs created_at first, so that the blob in source_data is the only thing left to fail.
    // One bad row fails the whole list; it is not skipped.
    exec("UPDATE connection SET created_at = 1, source_data = X'7B7D' WHERE id = 'c'");
    EXPECT_FALSE(repo->list({}).has_value());
}

// Marking moves NULL and "active" to "needs_reconnection", and clearing moves only
// "needs_reconnection" to "active". Everything else stays as it is, without a notification. The
// pair is not a round trip for NULL: marked and then cleared, such a row ends as "active".
TEST_F(ConnectionTest, NeedsReconnectionMovesOnlyBetweenItsStatuses) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt before;
        bool mark;  // false: clear
        Opt after;
        bool notified;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, "needs_reconnection", true},
        {"active", true, "needs_reconnection", true},
        {"disconnected", true, "disconnected", false},
        {"deleted", true, "deleted", false},
        {"needs_reconnection", false, "active", true},
        {"active", false, "active", false},
        {std::nullopt, false, std::nullopt, false},
    };
    for (const Case& tc : cases) {
        SetUp();
        put(make_connection("c", tc.before, "TOKENS"));
        auto observer = std::make_shared<ConnectionCounter>();
        auto sub = repo->observe({}, observer);
        ASSERT_TRUE(sub.has_value());
        auto done =
            tc.mark ? repo->mark_needs_reconnection("c") : repo->clear_needs_reconnection("c");
        ASSERT_TRUE(done.has_value());
        auto got = repo->get("c");
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->status, tc.after) << tc.before.value_or("NULL") << " mark=" << tc.mark;
        EXPECT_EQ(got->tokens, "TOKENS");
        // Neither call touches the row's time, even when the status changes. That differs from
        // set_status, which stores the time it is given.
        EXPECT_EQ(got->updated_at, 20);
        EXPECT_EQ(observer->calls, tc.notified ? 2 : 1);
    }
}

// The application's guarded writes, against the row's status, a disconnect intent and a
// missing row: "<status>|<tokens>|<updated_at>" afterwards, whether it was written.
TEST_F(ConnectionTest, GuardedWritesTouchOnlyLiveRows) {
    using Opt = std::optional<std::string>;
    enum class Op { status, tokens, oauth };
    struct Case {
        const char* label;
        Op op;
        Opt before;  // "none": no row
        bool intent;
        bool written;
        std::string expected;
        bool intent_after;
    };
    // Each operation has its own set of statuses it may write over. Only complete_oauth gets past
    // "disconnected" and a standing intent, and it then lifts the intent; "deleted" stops all
    // three. Tokens are accepted on NULL, "active" and "needs_reconnection", so "error" is refused
    // too. When complete_oauth is refused, or finds no row, the intent must stay, or a pending
    // disconnect would be forgotten.
    const std::vector<Case> cases = {
        {"status on active", Op::status, "active", false, true, "needs_reconnection|OLD|99", false},
        {"status on NULL", Op::status, std::nullopt, false, true, "needs_reconnection|OLD|99",
         false},
        {"status never un-deletes", Op::status, "deleted", false, false, "deleted|OLD|20", false},
        {"status never revives a freeze", Op::status, "disconnected", false, false,
         "disconnected|OLD|20", false},
        {"status waits out a disconnect", Op::status, "active", true, false, "active|OLD|20", true},
        {"status without a row", Op::status, "none", false, false, "none", false},
        {"tokens on active", Op::tokens, "active", false, true, "active|NEW|99", false},
        {"tokens on NULL", Op::tokens, std::nullopt, false, true, "~|NEW|99", false},
        {"tokens on needs_reconnection", Op::tokens, "needs_reconnection", false, true,
         "needs_reconnection|NEW|99", false},
        {"tokens refused on deleted", Op::tokens, "deleted", false, false, "deleted|OLD|20", false},
        {"tokens refused on disconnected", Op::tokens, "disconnected", false, false,
         "disconnected|OLD|20", false},
        {"tokens refused on error", Op::tokens, "error", false, false, "error|OLD|20", false},
        {"tokens refused under a disconnect", Op::tokens, "active", true, false, "active|OLD|20",
         true},
        {"tokens without a row", Op::tokens, "none", false, false, "none", false},
        {"oauth on needs_reconnection", Op::oauth, "needs_reconnection", false, true,
         "active|NEW|99", false},
        {"oauth reconnects a freeze", Op::oauth, "disconnected", true, true, "active|NEW|99",
         false},
        {"oauth never un-deletes", Op::oauth, "deleted", true, false, "deleted|OLD|20", true},
        {"oauth without a row keeps the intent", Op::oauth, "none", true, false, "none", true},
    };
    for (const Case& tc : cases) {
        SetUp();
        // Compared as optionals, so a NULL status (nullopt) still seeds a row and only the word
        // "none" skips it. The seeded row keeps "OLD" even when its status is "disconnected" or
        // "deleted", which the expected "disconnected|OLD|20" depends on.
        if (tc.before != Opt("none")) {
            put(make_connection("c", tc.before, "OLD"));
        }
        if (tc.intent) {
            exec(
                "INSERT INTO provider_connection_lifecycle_intent VALUES ('c', "
                "'disconnect_pending', 1)");
        }
        auto observer = std::make_shared<ConnectionCounter>();
        auto sub = repo->observe({}, observer);
        ASSERT_TRUE(sub.has_value());
        DatabaseResult<bool> done;
        switch (tc.op) {
            case Op::status:
                done = repo->set_status("c", "needs_reconnection", 99);
                break;
            case Op::tokens:
                done = repo->set_tokens("c", "NEW", 99);
                break;
            case Op::oauth:
                done = repo->complete_oauth("c", "NEW", 99);
                break;
        }
        ASSERT_TRUE(done.has_value()) << tc.label << ": " << done.error().display();
        // A refused write, or one without a row, is reported as false and not as an error. Callers
        // have to look at the value as well as at success.
        EXPECT_EQ(*done, tc.written) << tc.label;
        // The cast drops the fraction of a floating-point time, which would otherwise print as
        // "99.0" and not match "99". A trailing 99 means the write stamped its time, and 20 means
        // that the seeded row was left alone.
        auto stored = rows(
            "SELECT COALESCE(status, '~') || '|' || COALESCE(tokens, '~') || '|' || "
            "CAST(updated_at AS INTEGER) FROM connection WHERE id = 'c'");
        EXPECT_EQ(stored.empty() ? "none" : stored.front(), tc.expected) << tc.label;
        EXPECT_EQ(rows("SELECT intent FROM provider_connection_lifecycle_intent").size(),
                  tc.intent_after ? 1u : 0u)
            << tc.label;
        EXPECT_EQ(observer->calls, tc.written ? 2 : 1) << tc.label;
    }
}

// Unlike an upsert with status "deleted", which clears the tokens of an existing row, a soft
// delete keeps them.
TEST_F(ConnectionTest, SoftDeleteSetsDeletedOnceAndKeepsTokens) {
    put(make_connection("c", std::nullopt, "TOKENS"));
    auto observer = std::make_shared<ConnectionCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    ASSERT_TRUE(repo->soft_delete("c").has_value());
    auto first = repo->get("c");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, "deleted");
    EXPECT_EQ(first->tokens, "TOKENS");
    // soft_delete takes no time argument and stamps the row itself. The bound only has to lie far
    // above the seeded 20 to show that this happened.
    EXPECT_GT(first->updated_at, 1'600'000'000);
    // Repeating the delete, or naming an unknown id, succeeds but writes nothing: the time of the
    // first delete stays and the observer is not called again.
    ASSERT_TRUE(repo->soft_delete("c").has_value());
    ASSERT_TRUE(repo->soft_delete("unknown").has_value());
    EXPECT_EQ(repo->get("c")->updated_at, first->updated_at);
    EXPECT_EQ(observer->calls, 2);
}

TEST_F(ConnectionTest, ProxyRefreshMarkerOnlyTurnsOn) {
    put(make_connection("c"));
    auto before = repo->requires_proxy_refresh("c");
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(*before);
    // An unknown connection reads as "no proxy needed", the same answer as a known one without a
    // marker. Only writing a marker requires the connection to exist.
    auto unknown = repo->requires_proxy_refresh("nobody");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(*unknown);

    ASSERT_TRUE(repo->mark_proxy_refresh("c", 100).has_value());
    ASSERT_TRUE(repo->mark_proxy_refresh("c", 200).has_value());
    // Two marks leave a single row: the flag stays 1 and the later time, 200, replaces 100.
    EXPECT_THAT(rows("SELECT via_proxy || '@' || CAST(updated_at AS INTEGER) FROM "
                     "connection_refresh_policy"),
                ElementsAre("1@200"));
    auto after = repo->requires_proxy_refresh("c");
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(*after);

    auto orphan = repo->mark_proxy_refresh("nobody", 1);
    ASSERT_FALSE(orphan.has_value());
    EXPECT_THAT(orphan.error().display(), HasSubstr("FOREIGN KEY"));
}

// Each way of turning a connection into text is checked, gtest's own printer included, since a
// failing EXPECT_EQ on a connection would otherwise write the tokens to the test log.
TEST(ConnectionPrinting, TokensNeverPrint) {
    Connection c = make_connection("c", "active", "c2VjcmV0LXRva2Vu");
    std::ostringstream streamed;
    streamed << c;
    const std::vector<std::string> texts = {debug_string(c), streamed.str(), fmt::format("{}", c),
                                            ::testing::PrintToString(c)};
    for (const std::string& text : texts) {
        EXPECT_THAT(text, Not(HasSubstr("c2VjcmV0LXRva2Vu")));
        EXPECT_THAT(text, HasSubstr("tokens: <redacted>"));
        EXPECT_THAT(text, HasSubstr("Name c"));
    }
    // Absent tokens print as null and not as redacted, so a log still shows whether a connection
    // had any.
    c.tokens.reset();
    EXPECT_THAT(debug_string(c), HasSubstr("tokens: null"));
}

}  // namespace
}  // namespace corvanta_core::store
