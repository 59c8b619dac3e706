/*
 * Checks the audit log's listing order, its trimming to the newest entries, a rejected duplicate
 * and the cutting of argument text. Each repository test, and each trimming case, opens its own
 * in-memory database, so row counts and rowids start afresh. Some checks go through the repository
 * and others query the table directly, because trimming follows insertion order among equal times
 * while listing follows ids.
 */
#include "store/mcp/mcp_audit.hpp"

#include "base/text.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The error code follows the flag: a successful entry has none, a failed one carries
// "insufficient_scope".
McpAuditEntry entry(std::string id, double created_at, bool success = true) {
    return McpAuditEntry{std::move(id),
                         created_at,
                         "calendar.upcoming",
                         "Desktop AI",
                         success,
                         success ? std::nullopt : std::optional<std::string>("insufficient_scope"),
                         R"({"days":7})"};
}

// Keeps the listed order, so comparing the result checks order as well as content.
std::vector<std::string> ids(const std::vector<McpAuditEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.id);
    }
    return out;
}

TEST(McpAuditRepository, ListsNewestFirstWithTiesByIdDescending) {
    auto db = testutil::open_memory();
    McpAuditRepository repo(db);
    ASSERT_TRUE(repo.record(entry("a", 1)));
    ASSERT_TRUE(repo.record(entry("c", 2, false)));
    // "b" shares its time with "c" but is inserted later; "c" must still be listed first, which
    // shows that ids and not insertion decide the tie.
    ASSERT_TRUE(repo.record(entry("b", 2)));
    ASSERT_TRUE(repo.record(entry("d", 3)));
    struct Case {
        std::int64_t limit;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {-1, {}},
        {0, {}},
        {2, {"d", "c"}},
        {10, {"d", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(testutil::value(repo.list(c.limit))), c.ids) << c.limit;
    }
    // Compares every field of the failed entry, including the optional error code, after a round
    // trip.
    EXPECT_EQ(testutil::value(repo.list(10))[1], entry("c", 2, false));
    ASSERT_TRUE(repo.clear());
    EXPECT_THAT(testutil::value(repo.list(10)), IsEmpty());
}

// The log keeps the newest 1000 entries; among equal times the later inserted survive.
TEST(McpAuditRepository, TrimsToTheNewestThousand) {
    struct Case {
        const char* name;
        int entries;
        bool equal_times;
        std::int64_t kept;
        const char* oldest_kept;
    };
    // With 1003 entries at one time, the three inserted first are trimmed and "e0004" becomes the
    // oldest left.
    const Case cases[] = {
        {"under the limit", 1000, false, 1000, "e0001"},
        {"one over", 1001, false, 1000, "e0002"},
        {"equal times", 1003, true, 1000, "e0004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = testutil::open_memory();
        McpAuditRepository repo(db);
        for (int i = 1; i <= c.entries; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "e%04d", i);
            ASSERT_TRUE(repo.record(entry(id, c.equal_times ? 5.0 : i)));
        }
        EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM mcp_audit"), c.kept);
        // The lowest remaining rowid belongs to the earliest inserted survivor.
        EXPECT_THAT(testutil::rows(*db, "SELECT id FROM mcp_audit ORDER BY rowid LIMIT 1"),
                    ElementsAre(c.oldest_kept));
    }
}

TEST(McpAuditRepository, FailingInsertLeavesTheLogAlone) {
    auto db = testutil::open_memory();
    McpAuditRepository repo(db);
    ASSERT_TRUE(repo.record(entry("a", 1)));
    // The same id with a later time is refused, not taken as an update.
    auto dup = repo.record(entry("a", 2));
    ASSERT_FALSE(dup);
    EXPECT_TRUE(dup.error().sqlite.is_constraint());
    EXPECT_THAT(ids(testutil::value(repo.list(5))), ElementsAre("a"));
}

TEST(TruncateArgs, CutsAtACharacterBoundary) {
    const std::string ascii(250, 'x');
    std::string mixed;
    for (int i = 0; i < 125; ++i) {
        // 125 rounds give 250 characters in 750 bytes; the first 200 characters are 100 pairs of 6
        // bytes, hence 600 bytes.
        mixed += "\xC3\xA9\xF0\x9F\x98\x80";  // é and an emoji: 2 + 4 bytes, 2 characters
    }
    struct Case {
        const char* name;
        std::string input;
        std::size_t chars;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"short", "{}", 2, 2},      {"exactly the limit", std::string(200, 'y'), 200, 200},
        {"ascii", ascii, 200, 200}, {"multi-byte", mixed, 200, 600},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = truncate_args(c.input);
        EXPECT_EQ(corvanta_base::text::length_chars(out), c.chars);
        EXPECT_EQ(out.size(), c.bytes);
        EXPECT_TRUE(corvanta_base::text::is_valid_utf8(out));
        // Zero means the output equals the start of the input, so nothing was altered or appended.
        EXPECT_EQ(c.input.compare(0, out.size(), out), 0);
    }
}

}  // namespace
}  // namespace corvanta_core::store
