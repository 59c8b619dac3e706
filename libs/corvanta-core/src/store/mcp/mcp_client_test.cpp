/*
 * Follows clients through registration, approval, scope changes, use and removal, and checks token
 * lookup, unreadable scopes and the text forms of tokens, transport and status. The repository
 * tests share a fixture that gives each of them its own in-memory database. Socket clients enter
 * through pending registration, HTTP clients through a direct insert that is already approved.
 * Where the repository offers no way to produce or observe a state, the tests use SQL on the same
 * database.
 */
#include "store/mcp/mcp_client.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Leaves identity and last use unset. Several such clients can be stored side by side as long as
// their ids and token hashes differ.
McpClient http_client(std::string id, std::string token_hash, double created_at) {
    McpClient c;
    c.id = std::move(id);
    c.display_name = "Script";
    c.identity_confidence = "unknown";
    c.transport = "http";
    c.status = "approved";
    c.token_hash = std::move(token_hash);
    c.scopes = {"calendar.read", "mail.read"};
    c.created_at = created_at;
    return c;
}

class McpClientRepositoryTest : public ::testing::Test {
  protected:
    // Searches the full list and returns a copy. A missing id records a failure and returns a
    // default client, so the caller's further checks still run.
    McpClient by_id(std::string_view id) {
        for (auto& c : testutil::value(repo.list())) {
            if (c.id == id) {
                return c;
            }
        }
        ADD_FAILURE() << "no client " << id;
        return {};
    }

    // Must be declared before `repo`: members are initialized in declaration order, and the
    // repository is built from this pointer.
    std::shared_ptr<Database> db = testutil::open_memory();
    McpClientRepository repo{db};
};

TEST_F(McpClientRepositoryTest, PendingRegistrationHappensOncePerIdentity) {
    EXPECT_TRUE(testutil::value(repo.register_pending("c1", "Desktop AI", "team.app", "verified",
                                                      "Team X, app.bundle", 10)));
    // Everything but the identity differs from the first call, so the checks below would show any
    // field that was overwritten.
    EXPECT_FALSE(testutil::value(
        repo.register_pending("c2", "Renamed", "team.app", "unsigned", "other", 20)));
    auto found = testutil::value(repo.find_by_identity("team.app"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "c1");
    EXPECT_EQ(found->display_name, "Desktop AI");
    EXPECT_EQ(found->created_at, 10);
    EXPECT_EQ(found->transport, "socket");
    EXPECT_EQ(found->status, "pending");
    EXPECT_FALSE(found->is_approved());
    EXPECT_THAT(found->scopes, IsEmpty());
    EXPECT_EQ(testutil::value(repo.find_by_identity("other.app")), std::nullopt);
}

// Approval comes only from pending: a stale approval sheet cannot bring back a revoked grant.
TEST_F(McpClientRepositoryTest, ApprovalOnlyFromPending) {
    ASSERT_TRUE(repo.register_pending("p", "Pending", "id.p", "verified", "", 1));
    ASSERT_TRUE(repo.register_pending("r", "Revoked", "id.r", "verified", "", 1));
    // Inserted as approved, so this client was never pending and gives approval nothing to act on.
    ASSERT_TRUE(repo.insert(http_client("h", hash_token("t"), 1)));
    ASSERT_TRUE(repo.remove("r"));

    // A null `status_after` means that no row may exist for the id.
    struct Case {
        const char* id;
        bool approved;
        const char* status_after;
        std::vector<std::string> scopes_after;
    };
    const std::vector<std::string> grant = {"mail.read"};
    // The cases share one database and run in order: the second "p" depends on the first having
    // approved it.
    const Case cases[] = {
        {"p", true, "approved", {"mail.read"}},
        {"p", false, "approved", {"mail.read"}},  // already approved
        {"h", false, "approved", {"calendar.read", "mail.read"}},
        {"r", false, nullptr, {}},  // revoked meanwhile
        {"unknown", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // "h" is asked for a scope it does not hold, so a refused approval that still wrote its
        // scopes would be noticed.
        const std::vector<std::string> asked =
            std::string_view(c.id) == "h" ? std::vector<std::string>{"all"} : grant;
        EXPECT_EQ(testutil::value(repo.approve(c.id, asked)), c.approved);
        if (c.status_after == nullptr) {
            // Counts in the table directly, since `by_id` would record a failure for a missing
            // client.
            EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM mcp_client WHERE id = '" +
                                               std::string(c.id) + "'"),
                      0);
            continue;
        }
        McpClient now = by_id(c.id);
        EXPECT_EQ(now.status, c.status_after);
        EXPECT_EQ(now.scopes, c.scopes_after);
    }
    // Registering an identity that is approved leaves it approved.
    EXPECT_FALSE(testutil::value(repo.register_pending("p2", "x", "id.p", "unknown", "", 9)));
    EXPECT_TRUE(testutil::value(repo.find_by_identity("id.p"))->is_approved());
    // A revoked identity registers again as a new pending client.
    EXPECT_TRUE(testutil::value(repo.register_pending("r2", "Revoked", "id.r", "verified", "", 5)));
}

TEST_F(McpClientRepositoryTest, ScopesTouchAndRevoke) {
    ASSERT_TRUE(repo.register_pending("p", "Pending", "id.p", "verified", "", 1));
    // Changing scopes needs no approval and does not give it: the client stays pending.
    EXPECT_TRUE(testutil::value(repo.set_scopes("p", {"calendar.read"})));
    EXPECT_EQ(by_id("p").status, "pending");
    EXPECT_THAT(by_id("p").scopes, ElementsAre("calendar.read"));
    EXPECT_FALSE(testutil::value(repo.set_scopes("nope", {"x"})));

    ASSERT_TRUE(repo.touch_last_used("p", 42.5));
    // Touching an unknown id succeeds without effect, unlike `set_scopes`, which reports false.
    ASSERT_TRUE(repo.touch_last_used("nope", 1));
    EXPECT_EQ(by_id("p").last_used_at, std::optional<double>(42.5));

    EXPECT_TRUE(testutil::value(repo.remove("p")));
    // The second removal finds no row and returns false, not an error.
    EXPECT_FALSE(testutil::value(repo.remove("p")));
}

TEST_F(McpClientRepositoryTest, TokensAreFoundByHashAndHashesAreUnique) {
    const std::string hash = hash_token("secret-token");
    ASSERT_TRUE(repo.insert(http_client("a", hash, 1)));
    ASSERT_TRUE(repo.insert(http_client("b", hash_token("other"), 2)));
    auto found = testutil::value(repo.find_by_token_hash(hash));
    ASSERT_TRUE(found);
    // Comparing the whole record also checks that the scopes survive their JSON form and that the
    // unset fields stay unset.
    EXPECT_EQ(*found, http_client("a", hash, 1));
    EXPECT_EQ(testutil::value(repo.find_by_token_hash(hash_token("wrong"))), std::nullopt);
    // The column holds digests, so searching with the token text itself finds nothing.
    EXPECT_EQ(testutil::value(repo.find_by_token_hash("secret-token")), std::nullopt);

    // The id is new and only the hash repeats, so the constraint error comes from the hash.
    auto clash = repo.insert(http_client("c", hash, 3));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().sqlite.is_constraint());
    // Nothing but the hash is stored.
    EXPECT_EQ(testutil::count(*db,
                              "SELECT COUNT(*) FROM mcp_client WHERE token_hash LIKE "
                              "'%secret%'"),
              0);
    std::vector<std::string> ids;
    for (const auto& c : testutil::value(repo.list())) {
        ids.push_back(c.id);
    }
    // "b" was created at 2 and "a" at 1, so newest first gives b, a; the refused "c" is absent.
    EXPECT_THAT(ids, ElementsAre("b", "a"));
}

// Stored scopes that are not a JSON array of strings grant nothing.
TEST_F(McpClientRepositoryTest, UnreadableScopesGrantNothing) {
    struct Case {
        const char* stored;
        std::vector<std::string> scopes;
    };
    // Only a complete array of strings is accepted. An object, a number among the strings or
    // trailing text empties the result, while order and duplicates are kept as stored.
    const Case cases[] = {
        {R"(["mail.read","calendar.read"])", {"mail.read", "calendar.read"}},
        {"[]", {}},
        {"mail.read", {}},
        {R"({"0":"mail.read"})", {}},
        {R"(["mail.read",1])", {}},
        {R"(["mail.read"] trailing)", {}},
        {R"(["a","a"])", {"a", "a"}},
        {"", {}},
    };
    ASSERT_TRUE(repo.insert(http_client("x", hash_token("x"), 1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            // Writes the text past `scopes_to_text`, which produces only well-formed arrays. The
            // block releases the lock before the repository reads.
            auto held = db->lock_conn();
            ASSERT_TRUE(held->execute("UPDATE mcp_client SET scopes = ?1", c.stored));
        }
        // The client is still found by its hash: bad scope text costs it the scopes, not the row.
        auto client = testutil::value(repo.find_by_token_hash(hash_token("x")));
        ASSERT_TRUE(client);
        EXPECT_EQ(client->scopes, c.scopes);
    }
}

TEST(McpTokens, HashesAreLowerHexSha256) {
    // Stored hashes are matched as text, so the digest's form must not change, or clients already
    // in the table would no longer be found.
    EXPECT_EQ(hash_token(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_token("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(McpTokens, BearerTokensAreNeverPrinted) {
    // Streaming and fmt use separate code, an operator and a formatter specialization, so each is
    // checked for itself; `reveal` still returns the real text.
    const BearerToken token("corv_secret");
    std::ostringstream streamed;
    streamed << token;
    EXPECT_EQ(streamed.str(), "<redacted>");
    EXPECT_EQ(fmt::format("token={}", token), "token=<redacted>");
    EXPECT_EQ(token.reveal(), "corv_secret");
}

TEST(McpClientText, LenientTransportAndStatus) {
    EXPECT_EQ(McpTransport::parse("socket").kind, McpTransport::Kind::Socket);
    // The match is exact, including case: "Socket" is read as HTTP.
    for (const char* other : {"http", "Socket", "", "unix"}) {
        EXPECT_EQ(McpTransport::parse(other).kind, McpTransport::Kind::Http) << other;
    }
    EXPECT_EQ(McpClientStatus::parse("approved").kind, McpClientStatus::Kind::Approved);
    for (const char* other : {"pending", "Approved", "", "revoked"}) {
        EXPECT_EQ(McpClientStatus::parse(other).kind, McpClientStatus::Kind::Pending) << other;
    }
}

}  // namespace
}  // namespace corvanta_core::store
