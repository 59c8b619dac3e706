/*
 * Tests SearchRepository on real SQLite databases: ranked keyword search over a title index and a
 * message body index, the triggers that follow writes to messages, activities and contacts, body
 * indexing in batches, and rebuilding after disk damage. Triggers fill the title index as soon as
 * a source row is written, while a body can be found only after index_pending_message_bodies has
 * run, so tests write rows, index bodies, then search. The SearchStoreTest cases share a fixture
 * with helpers that report errors as test failures. The SearchFileStore cases open a database file
 * with a pool of read connections and compare pooled results with those from the thread holding
 * the write connection, or with plain FTS5 statements. The last test covers the maintenance
 * counters kept in the same database.
 */
#include "store/search/search.hpp"
#include "schema/account_database.hpp"

#include "base/hash.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <sched.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace corvanta_core::store {
namespace {

// Runs a hook once, when the connection starts a statement whose text begins with a given
// prefix: a way to write between two phases of a repository call.
struct StatementHook {
    std::string prefix;
    // An empty function means there is nothing left to run: the callback returns at once, and a
    // test can look at this member afterwards to see whether its hook was reached.
    std::function<void(sqlite3*)> hook;
    // The connection handed to the hook. start_hook sets it together with the trace, so a hook
    // always writes on the connection that is being traced.
    sqlite3* db = nullptr;

    // Has the signature sqlite3_trace_v2 asks for. For SQLITE_TRACE_STMT, `p` is the prepared
    // statement about to run. SQLite calls this as the statement starts, so whatever the hook
    // writes comes before the statement's own effect.
    static int callback(unsigned type, void* ctx, void* p, void* /*x*/) {
        auto* self = static_cast<StatementHook*>(ctx);
        if (type != SQLITE_TRACE_STMT || !self->hook) {
            return 0;
        }
        // sqlite3_sql gives the text as it was prepared, with parameters unexpanded, so the prefix
        // is compared with the SQL as written. The null check comes first because a string_view
        // must not be built from a null pointer.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (sql != nullptr && std::string_view(sql).starts_with(self->prefix)) {
            // The hook is taken out before it is called. It runs SQL on the same connection, which
            // enters this callback again; were it still in place, a hook whose own statement
            // matched the prefix would call itself without end. The explicit nullptr is needed
            // because a moved-from std::function is left in an unspecified state, not surely
            // empty.
            auto hook = std::move(self->hook);
            self->hook = nullptr;
            hook(self->db);
        }
        return 0;
    }
};

// Gives each test an empty database and a repository on it. The helpers fall into three groups:
// `run` and `message` write source rows, `index_bodies` moves pending bodies into the body index,
// and `search`, `hit_ids` and `plan` read back. Helpers lock the connection only for their own
// duration, so a test can mix them with repository calls.
class SearchStoreTest : public testutil::FreshDatabaseTest<SearchRepository> {
  protected:
    // The connection keeps a raw pointer to statement_hook while tracing. A failed ASSERT between
    // start_hook and stop_hook leaves the test early, so the trace is taken off here too, before
    // the member it points to is destroyed.
    void TearDown() override { stop_hook(); }

    template <class... Ps>
    void run(std::string_view sql, const Ps&... params) {
        // A failed ASSERT here returns from this helper only, and the calling test goes on. A test
        // that must stop at the first failed write has to ask HasFatalFailure, as the random write
        // test does.
        auto held = db->lock_conn();
        auto r = held->execute(sql, params...);
        ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().display();
    }

    // Writes one message row. `data` is the JSON that bodies are taken from, such as
    // {"text":"..."}; left out, it is stored as NULL. The title and preview can be searched at
    // once, the text in `data` only after index_bodies. `timestamp` matters where body batches are
    // taken newest first.
    void message(const std::string& id, const std::string& title, const std::string& preview = "",
                 std::optional<std::string> data = std::nullopt,
                 const std::string& status = "pending",
                 std::optional<std::string> sender = std::nullopt,
                 const std::string& channel = "ch1", const std::string& type = "email",
                 double timestamp = 0) {
        run("INSERT INTO message (id, channel_id, title, preview, data, status, sender, type, "
            "timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            id, channel, title, preview, data, status, sender, type, timestamp);
    }

    // Turns hits into keys such as "message:m1" and keeps their order, so comparing the result
    // with a vector checks the ranking as well as the set of hits. Tests for which the order is
    // open copy it into a set first.
    std::vector<std::string> hit_ids(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) {
            out.push_back(h.entity_type + ":" + h.entity_id);
        }
        return out;
    }

    std::vector<SearchHit> search(std::string_view q, std::vector<std::string> types = {},
                                  std::uint32_t limit = 50) {
        auto r = repo->search(q, types, limit);
        // The error is formatted only if the check fails, since the streamed part is not evaluated
        // otherwise; calling error() on a result that holds a value would be undefined. After a
        // failure the caller gets an empty list and the test continues.
        EXPECT_TRUE(r.has_value()) << q << ": " << r.error().display();
        return r.value_or(std::vector<SearchHit>{});
    }

    // Returns how many messages the batch finished, including those whose body turned out empty,
    // so the count can be higher than the number of rows added to the body index. An error also
    // gives 0, after failing the test, so a loop that runs until 0 still ends.
    std::uint32_t index_bodies(std::uint32_t limit = 1000) {
        auto r = repo->index_pending_message_bodies(limit);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(0);
    }

    // Arms the trace on the write connection. The prefix and the hook have to be set before the
    // repository call under test. The lock is released on return, and the trace stays on the
    // connection until stop_hook.
    void start_hook() {
        auto held = db->lock_conn();
        statement_hook.db = held->handle();
        sqlite3_trace_v2(held->handle(), SQLITE_TRACE_STMT, &StatementHook::callback,
                         &statement_hook);
    }

    void stop_hook() {
        // A zero mask with a null callback switches tracing off. Doing so twice is harmless, which
        // matters because TearDown repeats it after tests that have already stopped the hook. `db`
        // is null if the database was not opened.
        if (db) {
            auto held = db->lock_conn();
            sqlite3_trace_v2(held->handle(), 0, nullptr, nullptr);
        }
    }

    // The query plan lines of `sql` with every parameter NULL.
    std::vector<std::string> plan(const std::string& sql) {
        auto held = db->lock_conn();
        auto statement = held->prepare("EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error().display();
        std::vector<std::string> out;
        // The check above does not stop the helper, so it returns here before dereferencing a
        // statement that was not prepared. The caller then sees a plan without lines.
        if (!statement) {
            return out;
        }
        // EXPLAIN QUERY PLAN yields four columns: two ids that form a tree, an unused number and
        // the readable detail. Only the detail is kept, for example a line that starts with SEARCH
        // or SCAN, and the nesting is lost.
        auto rows = statement->read_all<std::int64_t, std::int64_t, std::int64_t, std::string>();
        EXPECT_TRUE(rows.has_value());
        for (auto& row : rows.value_or(decltype(rows)::value_type{})) {
            out.push_back(std::get<3>(row));
        }
        return out;
    }

    void expect_fts_integrity() {
        // FTS5 takes commands as inserts into the hidden column named like the table.
        // 'integrity-check' stores nothing; it makes the insert fail when the index structures are
        // inconsistent.
        exec("INSERT INTO search_index(search_index) VALUES('integrity-check')");
        exec("INSERT INTO message_body_index(message_body_index) VALUES('integrity-check')");
    }

    StatementHook statement_hook;
};

// ---- keyword search ----

TEST_F(SearchStoreTest, SearchFindsEachEntityType) {
    message("m1", "Quarterly budget", "numbers attached", std::nullopt, "pending", "Ann <a@x.io>");
    run("INSERT INTO activity (id, title, description, location, status) VALUES "
        "('a1', 'Budget review', 'bring numbers', 'Room 4', 'pending')");
    run("INSERT INTO contact (id, first_name, last_name, company, email, status) VALUES "
        "('c1', 'Budget', 'Person', 'Acme', 'bp@acme.io', 'active')");
    // "budg" is only the start of a word, so finding all three shows that query words match as
    // prefixes. Each row has "Budget" in its title or name.
    EXPECT_EQ(hit_ids(search("budg")).size(), 3u);
    EXPECT_EQ(hit_ids(search("budget", {"activity"})), std::vector<std::string>{"activity:a1"});
    EXPECT_EQ(hit_ids(search("budget", {"contact", "message"})).size(), 2u);
    // Metadata (sender, location, email) is searchable too.
    EXPECT_EQ(hit_ids(search("room")), std::vector<std::string>{"activity:a1"});
    // Both words have to match in the same row. The contact's address gives the words bp, acme and
    // io; the message's sender also has io but no acme, so it is left out.
    EXPECT_EQ(hit_ids(search("acme io")), std::vector<std::string>{"contact:c1"});
    const auto hits = search("quarterly");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, "Quarterly budget");
    EXPECT_EQ(hits[0].content, "numbers attached");
    // FTS5 ranks are negative, with the best match lowest. A hit's score is the negated rank, so
    // it is positive and a higher score is better.
    EXPECT_GT(hits[0].score, 0.0);
}

TEST_F(SearchStoreTest, QueriesNeverFailOnSyntax) {
    message("m1", "Q and A session", "agenda for NEAR term");
    // Handed to MATCH unchanged, several of these would be syntax errors, such as the unbalanced
    // quote or a lone OR, and others would be filters, such as title:q. The repository has to turn
    // each into plain words before it reaches FTS5.
    for (const char* q :
         {"Q AND A", "OR", "NOT this", "AND OR NOT", "\"unbalanced", "a*b*", "NEAR(q a)", "title:q",
          "-q", "^q", "(q", "q)", "{title}: q", "+q", "q AND", "'q'", "q NOT a"}) {
        auto r = repo->search(q, {}, 10);
        EXPECT_TRUE(r.has_value()) << q << ": " << (r ? "" : r.error().display());
    }
    // The operator words are searched as ordinary words: "Q AND A" needs q, and, a, which the
    // title "Q and A session" holds.
    EXPECT_EQ(hit_ids(search("Q AND A")), std::vector<std::string>{"message:m1"});
    EXPECT_EQ(hit_ids(search("near term")), std::vector<std::string>{"message:m1"});

    // Random text of operator words, quotes and punctuation never fails.
    const std::vector<std::string> pieces = {"AND", "OR", "NOT", "NEAR", "\"", "*", "(", ")",
                                             ":",   "-",  "^",   "+",    "q",  "a", " ", "é",
                                             "{",   "}",  ",",   "\t",   "_",  "'", "0"};
    // With a fixed seed and the raw generator output taken modulo the list size, each run builds
    // the same 300 queries. Each one is 1 to 8 pieces joined without separators, so operators also
    // run into words, as in "ANDq".
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string q;
        const int n = static_cast<int>(rng() % 8) + 1;
        for (int k = 0; k < n; ++k) {
            q += pieces[rng() % pieces.size()];
        }
        auto r = repo->search(q, {}, 5);
        EXPECT_TRUE(r.has_value()) << q << ": " << (r ? "" : r.error().display());
    }
}

TEST_F(SearchStoreTest, EmptyExpressionReadsNothing) {
    message("m1", "anything");
    // Without the tables a search reads every query fails; an expression with nothing to search
    // still gives an empty result, so it read none of them.
    exec(
        "DROP TABLE search_index; DROP TABLE search_index_lookup; DROP TABLE message_body_index; "
        "DROP TABLE message_body_index_lookup");
    // The two failing searches are the control. They show that a query with a word does read the
    // dropped tables, with or without a type filter, so the successes below can only come from
    // returning before any table is read.
    ASSERT_FALSE(repo->search("anything", {}, 10).has_value());
    ASSERT_FALSE(repo->search("anything", {"activity"}, 10).has_value());
    for (const char* q : {" -:!? ", "", "*\"()"}) {
        for (auto r : {repo->search(q, {}, 10), repo->search_page(q, {"message"}, 10, 5)}) {
            ASSERT_TRUE(r.has_value()) << q << ": " << r.error().display();
            EXPECT_TRUE(r->empty()) << q;
        }
        MessageSearchScope scope;
        // With a sender set the scope restricts something, so the early return is also tested on a
        // search that would otherwise have to build a filter.
        scope.sender = "a";
        auto scoped = repo->search_messages(q, scope, 10);
        ASSERT_TRUE(scoped.has_value()) << q << ": " << scoped.error().display();
        EXPECT_TRUE(scoped->empty()) << q;
    }
}

TEST_F(SearchStoreTest, PagesAreSlicesOfOneRanking) {
    for (int i = 0; i < 70; ++i) {
        // Title and preview have two words each in all 70 rows, so the rows score nearly alike.
        // The comparison below therefore also needs ties to fall in the same order whatever page
        // size is asked for.
        message("m" + std::to_string(100 + i), "report " + std::string(i % 7 + 1, 'x'),
                "report " + std::to_string(i));
    }
    struct Case {
        const char* name;
        std::vector<std::string> types;
        std::uint32_t limit;
        std::uint32_t offset;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"a later page", {}, 10, 20, 10},
        {"limit 0 counts as 1", {}, 0, 0, 1},
        {"a type nothing matches", {"activity"}, 5, 0, 0},
        {"two types", {"message", "contact"}, 5, 0, 5},
    };
    for (const auto& c : cases) {
        auto page = repo->search_page("report", c.types, c.limit, c.offset);
        ASSERT_TRUE(page.has_value()) << c.name << ": " << page.error().display();
        EXPECT_EQ(page->size(), c.size) << c.name;
        // The same hits as the slice of a search from the first hit to the page's end.
        const std::uint32_t end = std::max<std::uint32_t>(c.limit, 1) + c.offset;
        const auto whole = search("report", c.types, end);
        // Guards the iterator arithmetic on the next line: begin() + offset is valid only if the
        // longer search returned at least that many hits. For the later page the search takes 30
        // hits, and those from 20 to 29 must equal the page.
        ASSERT_GE(whole.size(), c.offset) << c.name;
        EXPECT_EQ(*page, std::vector<SearchHit>(whole.begin() + c.offset, whole.end())) << c.name;
    }
    // Past the end: nothing.
    auto beyond = repo->search_page("report", {}, 10, 500);
    ASSERT_TRUE(beyond.has_value());
    EXPECT_TRUE(beyond->empty());
}

// The title index and the body index are each ranked to twice the end of the page: deep enough
// that a message a little below the page in both rankings is found with its summed score, and
// no deeper, so that a page never ranks a whole index. `x` matches both indices one place below
// `stronger` title-only and `stronger` body-only messages, and its summed score beats them all.
TEST_F(SearchStoreTest, EachIndexIsRankedToTwiceThePageEnd) {
    struct Case {
        std::uint32_t limit;
        std::uint32_t offset;
        int stronger;
        bool merged;  // whether x is found, and then first
    };
    // With end = max(limit, 1) + offset, each index is read 2 * end rows deep, and x stands at
    // place stronger + 1. Limit 2 at offset 2 gives end 4 and depth 8: with 7 stronger rows x is
    // the eighth and is found, with 8 it is the ninth and is missed. Each pair of cases for the
    // same page sits on both sides of that edge; limit 0 behaves as limit 1.
    const std::vector<Case> cases = {
        {1, 0, 1, true},  {1, 0, 2, false}, {0, 0, 1, true},  {1, 1, 3, true},
        {1, 1, 4, false}, {2, 2, 7, true},  {2, 2, 8, false},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.limit) + " at " + std::to_string(c.offset) +
                                 " below " + std::to_string(c.stronger);
        // Each case gets its own empty database, as rows from an earlier case would change the
        // ranking. The repository is built again because it has to work on the new database.
        db = testutil::open_memory();
        ASSERT_NE(db, nullptr);
        repo.emplace(db);
        // Each match is the word and some padding; more padding ranks lower.
        auto padded = [](int words) {
            // Each text holds the word once, and bm25 scores a shorter row higher when the number
            // of matches is equal. So padded(0) ranks first and padded(stronger), used for x,
            // ranks below all the others.
            std::string text = "kiwi";
            for (int i = 0; i < words; ++i) {
                text += " pad";
            }
            return text;
        };
        auto body = [](const std::string& text) { return R"({"text":")" + text + R"("})"; };
        for (int i = 0; i < c.stronger; ++i) {
            message("title" + std::to_string(i), padded(i));
            message("body" + std::to_string(i), "other", "", body(padded(i)));
        }
        message("x", padded(c.stronger), "", body(padded(c.stronger)));
        // Rows without the word keep it rare in both indices.
        for (int i = 0; i < 2 * c.stronger + 4; ++i) {
            // FTS5 gives a word found in more than about half of the rows a score close to zero,
            // which would flatten the ranking. With one stronger row, `kiwi` is in 2 of 9 rows of
            // the title index, and in 2 of 8 rows of the body index, where messages without a body
            // have no row.
            message("filler" + std::to_string(i), "some longer subject line of words", "a preview",
                    body("a body of a few more words than the others have"));
        }
        ASSERT_GT(index_bodies(), 0u) << name;
        {
            // The fixture ranks as described.
            auto held = db->lock_conn();
            auto titles = held->query_all<std::string, double>(
                "SELECT entity_id, -rank FROM search_index WHERE search_index MATCH 'kiwi' "
                "ORDER BY rank");
            auto bodies = held->query_all<std::string, double>(
                "SELECT l.entity_id, -bm25(message_body_index) FROM message_body_index f JOIN "
                "message_body_index_lookup l ON l.fts_rowid = f.rowid WHERE message_body_index "
                "MATCH 'kiwi' ORDER BY bm25(message_body_index)");
            ASSERT_TRUE(titles && bodies) << name;
            ASSERT_EQ(titles->size(), static_cast<std::size_t>(c.stronger) + 1) << name;
            ASSERT_EQ(bodies->size(), static_cast<std::size_t>(c.stronger) + 1) << name;
            ASSERT_EQ(std::get<0>(titles->back()), "x") << name;
            ASSERT_EQ(std::get<0>(bodies->back()), "x") << name;
            for (const auto* ranking : {&*titles, &*bodies}) {
                // The ranks must fall strictly. With a tie, x could come before a row meant to be
                // stronger, and its place, on which the expected results rest, would be open.
                for (std::size_t i = 1; i < ranking->size(); ++i) {
                    ASSERT_LT(std::get<1>((*ranking)[i]), std::get<1>((*ranking)[i - 1])) << name;
                }
            }
            // The sum for x has to beat the best row of either index alone. Then x is first
            // whenever both rankings reach it, and a case in which it is found but not first means
            // the scores were not added.
            ASSERT_GT(std::get<1>(titles->back()) + std::get<1>(bodies->back()),
                      std::max(std::get<1>(titles->front()), std::get<1>(bodies->front())))
                << name;
        }
        const std::uint32_t end = std::max<std::uint32_t>(c.limit, 1) + c.offset;
        const auto whole = search("kiwi", {}, end);
        ASSERT_EQ(whole.size(), end) << name;
        const bool found =
            std::ranges::any_of(whole, [](const SearchHit& hit) { return hit.entity_id == "x"; });
        EXPECT_EQ(found, c.merged) << name;
        if (c.merged) {
            EXPECT_EQ(whole.front().entity_id, "x") << name;
        }
        auto page = repo->search_page("kiwi", {}, c.limit, c.offset);
        ASSERT_TRUE(page.has_value()) << name << ": " << page.error().display();
        EXPECT_EQ(*page, std::vector<SearchHit>(whole.begin() + c.offset, whole.end())) << name;
    }
}

// Body hits are messages: the body index is searched when messages are, and only then.
TEST_F(SearchStoreTest, BodyIndexIsSearchedOnlyForMessages) {
    // The word is in the body only, so any message hit for it must have come from the body index.
    message("m1", "other", "", R"({"text":"papaya salad"})");
    ASSERT_EQ(index_bodies(), 1u);
    run("INSERT INTO activity (id, title) VALUES ('a1', 'Papaya order')");
    run("INSERT INTO contact (id, first_name, status) VALUES ('c1', 'Papaya', 'active')");
    struct Case {
        std::vector<std::string> types;
        std::set<std::string> hits;
    };
    const std::vector<Case> cases = {
        {{}, {"message:m1", "activity:a1", "contact:c1"}},
        {{"message"}, {"message:m1"}},
        {{"activity"}, {"activity:a1"}},
        {{"contact"}, {"contact:c1"}},
        {{"message", "contact"}, {"message:m1", "contact:c1"}},
        {{"activity", "contact"}, {"activity:a1", "contact:c1"}},
    };
    // An empty type list means all types, so it includes messages too.
    auto with_messages = [](const Case& c) {
        return c.types.empty() || std::ranges::find(c.types, "message") != c.types.end();
    };
    for (const auto& c : cases) {
        const auto ids = hit_ids(search("papaya", c.types));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), c.hits)
            << ::testing::PrintToString(c.types);
    }
    // Without a usable body index only the searches that include messages fail.
    exec("DROP TABLE message_body_index_lookup");
    // The table that maps body rows to messages is gone now, so a search that touches the body
    // index fails. The searches limited to activities and contacts must still succeed, which shows
    // that they never read it.
    for (const auto& c : cases) {
        auto r = repo->search("papaya", c.types, 10);
        EXPECT_EQ(r.has_value(), !with_messages(c)) << ::testing::PrintToString(c.types);
    }
}

TEST_F(SearchStoreTest, TitleAndBodyMatchSumScoresAndShowTheBody) {
    std::string body = "Intro paragraph about nothing much. ";
    // Padding the text to at least 700 characters pushes the zebra clause out of the first chunk.
    // Otherwise the check for the chunk holding the term could not tell it from a fallback to the
    // first chunk.
    while (body.size() < 700) {
        body += "filler words here ";
    }
    body += "the zebra clause sits in the second chunk";
    const std::string data = R"({"text":")" + body + R"("})";
    message("m1", "Zebra crossing", "preview text", data);
    message("m2", "Other", "no match", R"({"text":"a zebra too"})");
    ASSERT_EQ(index_bodies(), 2u);

    double title_score = 0;
    double body_score = 0;
    {
        auto held = db->lock_conn();
        // The same prefix expression that the repository searches with is ranked directly in each
        // index. Ranks are negative, hence the minus signs; value() throws if the row is not
        // found, so a missing match cannot pass as zero.
        title_score = -held->query_one<double>(
                               "SELECT rank FROM search_index WHERE search_index MATCH 'zebra*' "
                               "AND entity_id = 'm1'")
                           .value();
        body_score = -held->query_one<double>(
                              "SELECT f.rank FROM message_body_index f JOIN "
                              "message_body_index_lookup l ON l.fts_rowid = f.rowid WHERE "
                              "message_body_index MATCH 'zebra*' AND l.entity_id = 'm1'")
                          .value();
    }
    const auto hits = search("Zebra");
    ASSERT_EQ(hit_ids(hits), (std::vector<std::string>{"message:m1", "message:m2"}));
    // The message matches in both indices but is one hit, and its score is the sum of the two. m2
    // matches in its body only and comes second.
    EXPECT_DOUBLE_EQ(hits[0].score, title_score + body_score);
    EXPECT_EQ(hits[0].title, "Zebra crossing");
    // The chunk holding the term, not the first chunk.
    EXPECT_NE(hits[0].content.find("zebra clause"), std::string::npos);
    EXPECT_EQ(hits[0].content.find("Intro"), std::string::npos);
    // A body hit shows body text in place of the preview, here "a zebra too" and not "no match",
    // while the title still comes from the message.
    EXPECT_EQ(hits[1].content, "a zebra too");
    EXPECT_EQ(hits[1].title, "Other");

    // A stemmed match whose text is not in any chunk shows the first chunk.
    message("m3", "Plain", "", R"({"text":"He runs daily.\nSecond line."})");
    ASSERT_EQ(index_bodies(), 1u);
    const auto stemmed = search("running");
    ASSERT_EQ(hit_ids(stemmed), std::vector<std::string>{"message:m3"});
    EXPECT_EQ(stemmed[0].content, "He runs daily.\nSecond line.");

    // An index-only hit keeps its preview.
    const auto preview = search("preview");
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0].content, "preview text");
}

TEST_F(SearchStoreTest, BodyHitWithoutMessageKeepsStoredTexts) {
    // A body row whose message is gone (as when it is deleted between the body query and the
    // snippet read) keeps the texts the query gave it.
    exec(
        "INSERT INTO message_body_index(rowid, content) VALUES (77, 'orphan words');"
        "INSERT INTO message_body_index_lookup(entity_id, fts_rowid, content_hash, content) "
        "VALUES ('gone', 77, x'00', 'orphan words')");
    const auto hits = search("orphan");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].entity_id, "gone");
    // Without a message row there is no title to show. The text held beside the body index row,
    // "orphan words", is not used as content either.
    EXPECT_EQ(hits[0].title, "");
    EXPECT_EQ(hits[0].content, "");
}

TEST_F(SearchStoreTest, SearchMessagesAppliesScope) {
    message("m1", "invoice one", "", std::nullopt, "pending", "Alice <alice@x.io>", "ch1", "email");
    message("m2", "invoice two", "", std::nullopt, "read", "ALICIA@y.io", "ch2", "chat");
    message("m3", "invoice three", "", std::nullopt, "pending", "bob@z.io", "ch1", "email");
    // This is the one message that matches through its body only. It shows that the scope filters
    // hits from the body index in the same way as hits from the title index.
    message("m4", "other", "", R"({"text":"invoice in body"})", "pending", "alice", "ch3", "email");
    ASSERT_EQ(index_bodies(), 4u);
    run("INSERT INTO activity (id, title, status) VALUES ('a1', 'invoice task', 'pending')");

    struct Case {
        const char* name;
        MessageSearchScope scope;
        std::set<std::string> ids;
    };
    std::vector<Case> cases;
    cases.push_back({"no scope: messages only", {}, {"m1", "m2", "m3", "m4"}});
    {
        MessageSearchScope s;
        // A list that is set but empty allows no channel and gives no hits. An unset list does not
        // restrict channels at all, as the case before this one shows. A caller must keep the two
        // apart.
        s.channel_ids = std::vector<std::string>{};
        cases.push_back({"empty channel list", s, {}});
    }
    {
        MessageSearchScope s;
        s.channel_ids = std::vector<std::string>{"ch1", "ch3"};
        cases.push_back({"channels, body hits included", s, {"m1", "m3", "m4"}});
    }
    {
        MessageSearchScope s;
        // A sender made only of spaces is empty once trimmed and counts as no filter, so all four
        // messages are expected.
        s.sender = "   ";
        cases.push_back({"blank sender", s, {"m1", "m2", "m3", "m4"}});
    }
    {
        MessageSearchScope s;
        s.sender = "  ALIC ";
        cases.push_back({"sender substring in any case", s, {"m1", "m2", "m4"}});
    }
    {
        MessageSearchScope s;
        s.status = "read";
        cases.push_back({"status", s, {"m2"}});
    }
    {
        MessageSearchScope s;
        s.message_type = "email";
        s.sender = "alice";
        // Conditions are joined by AND. m1 and m4 are both emails from alice, but m4 is in ch3, so
        // only m1 is left.
        s.channel_ids = std::vector<std::string>{"ch1", "ch2"};
        cases.push_back({"all together", s, {"m1"}});
    }
    {
        MessageSearchScope s;
        s.channel_ids = std::vector<std::string>{"ch1", "ch2"};
        s.status = "read";
        s.message_type = "chat";
        s.sender = " ALI ";
        cases.push_back({"every field", s, {"m2"}});
    }
    {
        MessageSearchScope s;
        s.sender = "  Bob ";
        s.message_type = "email";
        cases.push_back({"unset fields restrict nothing", s, {"m3"}});
    }
    for (const auto& c : cases) {
        auto r = repo->search_messages("invoice", c.scope, 20);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
        std::set<std::string> ids;
        for (const auto& h : *r) {
            EXPECT_EQ(h.entity_type, "message") << c.name;
            ids.insert(h.entity_id);
        }
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(SearchStoreTest, SearchErrorFailsTheWholeSearch) {
    message("m1", "alpha");
    exec("DROP TABLE message_body_index_lookup");
    // The title index could still answer for m1, but the body query fails, and the caller gets the
    // error instead of a result that silently lacks the body matches.
    EXPECT_FALSE(repo->search("alpha", {}, 10).has_value());
    // The index query alone still works.
    EXPECT_EQ(hit_ids(search("alpha", {"activity", "contact"})), std::vector<std::string>{});
}

// ---- direct index writes ----

TEST_F(SearchStoreTest, IndexEntityReplacesAndCutsContent) {
    std::string content;
    // Each "ü" takes two bytes in UTF-8, so the text is 600 characters and 1200 bytes. What is
    // stored must be the first 500 characters, 1000 bytes, which ends on a whole character.
    for (int i = 0; i < 600; ++i) {
        content += "ü";
    }
    ASSERT_TRUE(repo->index_entity("note", "n1", "first title", "old", "meta").has_value());
    ASSERT_TRUE(repo->index_entity("note", "n1", "second title", content, "meta").has_value());
    // The second call for the same type and id replaces the first: one row is left in the index
    // and one in the lookup table, and words of the first title no longer match.
    EXPECT_EQ(count("SELECT count(*) FROM search_index"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM search_index_lookup"), 1);
    const auto stored = rows("SELECT content FROM search_index");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], content.substr(0, 1000));  // 500 two-byte characters
    EXPECT_TRUE(search("first").empty());
    EXPECT_EQ(hit_ids(search("second")), std::vector<std::string>{"note:n1"});

    // Two embeddings of the same type with different entity ids. Removing n1 must take its
    // embedding along with the index rows and leave that of n2 alone.
    exec(
        "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions) VALUES "
        "('e1', 'note', 'n1', x'00000000', 'm', 1), ('e2', 'note', 'n2', x'00000000', 'm', 1)");
    ASSERT_TRUE(repo->remove_entity("note", "n1").has_value());
    EXPECT_EQ(count("SELECT count(*) FROM search_index"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM search_index_lookup"), 0);
    EXPECT_EQ(rows("SELECT id FROM embedding"), std::vector<std::string>{"e2"});
    // Removing what is not there is fine.
    EXPECT_TRUE(repo->remove_entity("note", "n1").has_value());
}

TEST_F(SearchStoreTest, IndexEntityFailureLeavesIndexUnchanged) {
    ASSERT_TRUE(repo->index_entity("note", "n1", "kept", "", "").has_value());
    // The trigger refuses the lookup row, so the replacement fails partway. Everything the call
    // did to the index must be undone, and the words of the earlier version must be found again.
    exec(
        "CREATE TRIGGER fail_lookup BEFORE INSERT ON search_index_lookup BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    auto r = repo->index_entity("note", "n1", "replacement", "", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find("refused"), std::string::npos);
    EXPECT_EQ(hit_ids(search("kept")), std::vector<std::string>{"note:n1"});
    EXPECT_TRUE(search("replacement").empty());
    EXPECT_EQ(count("SELECT count(*) FROM search_index"), 1);
    auto held = db->lock_conn();
    // Autocommit being on means that the failed call left no transaction open on the shared
    // connection. An open one would take in later writes, which would then be lost or held back.
    EXPECT_TRUE(held->is_autocommit());
}

// ---- triggers ----

TEST_F(SearchStoreTest, TriggerEdgeCases) {
    // The rowid identifies one particular index row. If it changes, the entity was taken out and
    // indexed again, even when the text is equal. No row and a failed query both give nullopt; the
    // check inside tells them apart.
    auto rowid_of = [&](const std::string& type, const std::string& id) {
        auto held = db->lock_conn();
        auto r = held->query_optional<std::int64_t>(
            "SELECT fts_rowid FROM search_index_lookup WHERE entity_type = ?1 AND entity_id = ?2",
            type, id);
        EXPECT_TRUE(r.has_value());
        return r.value_or(std::nullopt);
    };

    // Same-value update: an activity is re-indexed, a message is not.
    run("INSERT INTO activity (id, title, status) VALUES ('a1', 'Plan', 'pending')");
    // Writing the message after the activity matters. The last row of the index would get its old
    // rowid back when indexed again, and the change checked below would not show. With m1 behind
    // it, a1 has to receive a new one.
    message("m1", "Plan");
    const auto a_before = rowid_of("activity", "a1");
    const auto m_before = rowid_of("message", "m1");
    run("UPDATE activity SET title = 'Plan' WHERE id = 'a1'");
    run("UPDATE message SET title = 'Plan' WHERE id = 'm1'");
    EXPECT_NE(rowid_of("activity", "a1"), a_before);
    EXPECT_EQ(rowid_of("message", "m1"), m_before);

    // Cancelled and deleted activities are not indexed.
    run("INSERT INTO activity (id, title, status) VALUES ('a2', 'Gone', 'cancelled')");
    EXPECT_FALSE(rowid_of("activity", "a2").has_value());
    run("UPDATE activity SET status = 'pending' WHERE id = 'a2'");
    EXPECT_TRUE(rowid_of("activity", "a2").has_value());
    run("UPDATE activity SET status = 'deleted' WHERE id = 'a2'");
    EXPECT_FALSE(rowid_of("activity", "a2").has_value());

    // A message set to 'deleted' loses its rows; a real delete removes everything.
    message("m2", "Doomed", "", R"({"text":"doomed body"})");
    // Both messages are pending, m1 too although it has no body, so the batch counts two. After
    // the restore further down only m2 is pending again, and the next batch counts one.
    ASSERT_EQ(index_bodies(), 2u);
    exec(
        "INSERT INTO embedding (id, entity_type, entity_id, vector, model_id, dimensions) VALUES "
        "('e1', 'message', 'm2', x'00000000', 'm', 1)");
    run("UPDATE message SET status = 'deleted' WHERE id = 'm2'");
    EXPECT_FALSE(rowid_of("message", "m2").has_value());
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index_lookup WHERE entity_id = 'm2'"), 0);
    run("UPDATE message SET status = 'pending' WHERE id = 'm2'");
    ASSERT_EQ(index_bodies(), 1u);
    run("DELETE FROM message WHERE id = 'm2'");
    EXPECT_FALSE(rowid_of("message", "m2").has_value());
    EXPECT_EQ(count("SELECT count(*) FROM embedding"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index_lookup WHERE entity_id = 'm2'"), 0);
    // Equal counts show that no body index row is left behind without its lookup row, where no
    // later delete by entity could reach it.
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index"),
              count("SELECT count(*) FROM message_body_index_lookup"));
    expect_fts_integrity();
}

TEST_F(SearchStoreTest, ContactColumns) {
    struct Case {
        const char* name;
        const char* first;
        const char* last;
        const char* company;
        const char* email;
        std::string title;
    };
    // The title is the first of these that is not blank: the name, the company, the email address,
    // else the empty string. Blank covers NULL, "" and a single space alike, so the third case,
    // with first name "" and last name " ", takes "Acme".
    const std::vector<Case> cases = {
        {"full name", "Ann", "Lee", "Acme", "a@x.io", "Ann Lee"},
        {"first name only", "Ann", nullptr, "Acme", "a@x.io", "Ann"},
        {"company when no name", "", " ", "Acme", "a@x.io", "Acme"},
        {"email when no company", nullptr, nullptr, "", "a@x.io", "a@x.io"},
        {"empty when nothing", nullptr, nullptr, nullptr, nullptr, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "c" + std::to_string(n++);
        auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
        run("INSERT INTO contact (id, first_name, last_name, company, email, status) VALUES "
            "(?1, ?2, ?3, ?4, ?5, 'active')",
            id, opt(c.first), opt(c.last), opt(c.company), opt(c.email));
        auto held = db->lock_conn();
        auto title = held->query_one<std::string>(
            "SELECT s.title FROM search_index s JOIN search_index_lookup l ON l.fts_rowid = "
            "s.rowid WHERE l.entity_type = 'contact' AND l.entity_id = ?1",
            id);
        ASSERT_TRUE(title.has_value()) << c.name;
        EXPECT_EQ(*title, c.title) << c.name;
    }
    run("INSERT INTO contact (id, company, job_title, notes, email, phone, status) VALUES "
        "('cx', 'Acme', NULL, 'likes tea', 'x@y.io', '555', 'active')");
    // Content is company, job title and notes joined by line breaks, and the NULL job title leaves
    // an empty line between the other two. Metadata is the email address and the phone number with
    // a space between them.
    EXPECT_EQ(rows("SELECT content || '|' || metadata FROM search_index WHERE entity_id = 'cx'"),
              std::vector<std::string>{"Acme\n\nlikes tea|x@y.io 555"});
}

// After any sequence of source writes: index rows = lookup rows = visible rows, and every
// lookup row points at the index row of its entity.
TEST_F(SearchStoreTest, RandomWritesKeepIndexLookupAndSourcesInStep) {
    std::mt19937 rng(20261216);
    // Each listed item is equally likely, so naming one twice doubles its share: "pending" comes
    // up two times in three in the message insert below.
    auto pick = [&](std::initializer_list<const char*> items) {
        return std::string(*(items.begin() + rng() % items.size()));
    };
    auto word = [&]() { return pick({"alpha", "beta", "gamma", "delta", "alpha"}); };
    auto check = [&](int step) {
        // The number of rows that ought to be indexed. Cancelled activities are hidden like
        // deleted ones, while messages and contacts are hidden only when deleted.
        const std::int64_t visible = count(
            "SELECT (SELECT count(*) FROM message WHERE status != 'deleted') + "
            "(SELECT count(*) FROM activity WHERE status NOT IN ('deleted', 'cancelled')) + "
            "(SELECT count(*) FROM contact WHERE status != 'deleted')");
        ASSERT_EQ(count("SELECT count(*) FROM search_index"), visible) << step;
        ASSERT_EQ(count("SELECT count(*) FROM search_index_lookup"), visible) << step;
        // Joins each lookup row with the index row it points at and compares type and id. Together
        // with the two counts above, this rules out index rows without an owner, duplicates, and
        // lookup rows that point at another entity's text.
        ASSERT_EQ(count("SELECT count(*) FROM search_index_lookup l JOIN search_index s ON "
                        "s.rowid = l.fts_rowid AND s.entity_type = l.entity_type AND s.entity_id "
                        "= l.entity_id"),
                  visible)
            << step;
        // Counts visible messages whose index row is missing or holds an old title or preview. The
        // writes below never store a NULL title or preview; a NULL would make the comparison fail
        // even for a row that is up to date.
        ASSERT_EQ(count("SELECT count(*) FROM message m WHERE status != 'deleted' AND NOT EXISTS "
                        "(SELECT 1 FROM search_index_lookup l JOIN search_index s ON s.rowid = "
                        "l.fts_rowid WHERE l.entity_type = 'message' AND l.entity_id = m.id AND "
                        "s.title = m.title AND s.content = m.preview)"),
                  0)
            << step;
        ASSERT_EQ(count("SELECT count(*) FROM message_body_index"),
                  count("SELECT count(*) FROM message_body_index_lookup"))
            << step;
    };
    for (int step = 0; step < 600; ++step) {
        // Six ids for each entity type over 600 steps make writes hit the same row again and
        // again, so replacing, restoring and deleting twice all occur. Many updates and deletes
        // also find no row at all.
        const std::string id = std::to_string(rng() % 6);
        switch (rng() % 12) {
            case 0:
                // REPLACE deletes the old row and inserts a new one. SQLite fires delete triggers
                // for such a row only when recursive triggers are on, so this form can leave an
                // old index row behind where a plain DELETE would not.
                run("INSERT OR REPLACE INTO message (id, title, preview, status, data) VALUES "
                    "(?1, ?2, ?3, ?4, ?5)",
                    "m" + id, word(), word(), pick({"pending", "read", "pending"}),
                    R"({"text":")" + word() + " " + word() + R"("})");
                break;
            case 1:
                // An upsert on an existing id updates the row in place and so takes the update
                // path. It leaves the preview as it was, and it can hide a message or bring it
                // back in the same statement as a title change.
                run("INSERT INTO message (id, title, preview, status) VALUES (?1, ?2, ?3, ?4) ON "
                    "CONFLICT(id) DO UPDATE SET title = excluded.title, status = excluded.status",
                    "m" + id, word(), word(), pick({"pending", "read", "deleted"}));
                break;
            case 2:
                run("UPDATE message SET status = ?2 WHERE id = ?1", "m" + id,
                    pick({"pending", "deleted", "read"}));
                break;
            case 3:
                run("UPDATE message SET preview = ?2, data = ?3 WHERE id = ?1", "m" + id, word(),
                    R"({"text":")" + word() + R"("})");
                break;
            case 4:
                run("DELETE FROM message WHERE id = ?1", "m" + id);
                break;
            case 5:
                run("INSERT OR REPLACE INTO activity (id, title, description, status) VALUES (?1, "
                    "?2, ?3, ?4)",
                    "a" + id, word(), word(), pick({"pending", "cancelled", "deleted", "done"}));
                break;
            case 6:
                run("UPDATE activity SET status = ?2, location = ?3 WHERE id = ?1", "a" + id,
                    pick({"pending", "cancelled", "deleted"}), word());
                break;
            case 7:
                run("DELETE FROM activity WHERE id = ?1", "a" + id);
                break;
            case 8:
                run("INSERT OR REPLACE INTO contact (id, first_name, company, notes, status) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    "c" + id, word(), word(), word(), pick({"active", "deleted"}));
                break;
            case 9:
                run("UPDATE contact SET status = ?2, phone = ?3 WHERE id = ?1", "c" + id,
                    pick({"active", "deleted"}), word());
                break;
            case 10:
                run("DELETE FROM contact WHERE id = ?1", "c" + id);
                break;
            default:
                (void)index_bodies(rng() % 4);
                break;
        }
        check(step);
        // The assertions in `check` leave only the lambda. Without this test the loop would go on
        // and repeat the same damage for each step after the first bad one.
        if (HasFatalFailure()) {
            return;
        }
    }
    expect_fts_integrity();
}

// Every statement of the index triggers locates rows by key: no plan step scans a table.
TEST_F(SearchStoreTest, TriggerStatementsDoNotScan) {
    const auto sqls = rows(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name IN ("
        "'trg_message_search_ai', 'trg_message_search_au', 'trg_message_search_defer_ai', "
        "'trg_message_search_defer_au', 'trg_message_ad', "
        "'trg_message_body_invalidate_au', 'trg_activity_search_ai', 'trg_activity_search_au', "
        "'trg_activity_ad', 'trg_contact_search_ai', 'trg_contact_search_au', 'trg_contact_ad')");
    // Requires all twelve names to be found. Otherwise a renamed trigger would drop out of the
    // test unnoticed.
    ASSERT_EQ(sqls.size(), 12u);
    int statements = 0;
    for (const auto& trigger : sqls) {
        // The body lies between the first BEGIN and the last END, so a CASE ... END inside it is
        // not mistaken for the close. The 5 below is the length of "BEGIN".
        const auto begin = trigger.find("BEGIN");
        const auto end = trigger.rfind("END");
        ASSERT_NE(begin, std::string::npos);
        std::string body = trigger.substr(begin + 5, end - begin - 5);
        // NEW.x and OLD.x become parameters.
        std::string replaced;
        // NEW and OLD exist only inside a trigger, so the statements cannot be prepared alone as
        // they stand. "WHERE id = NEW.id" becomes "WHERE id = ?", and the planner chooses its
        // lookup without knowing the value.
        for (std::size_t i = 0; i < body.size();) {
            if (body.compare(i, 4, "NEW.") == 0 || body.compare(i, 4, "OLD.") == 0) {
                i += 4;
                while (i < body.size() &&
                       (std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '_')) {
                    ++i;
                }
                replaced += "?";
            } else {
                replaced += body[i++];
            }
        }
        std::size_t start = 0;
        while (start < replaced.size()) {
            // Statements are split at each semicolon. This holds as long as no trigger has a
            // semicolon within a string literal; such a literal would be cut in two, and its
            // pieces would fail to prepare.
            auto semi = replaced.find(';', start);
            if (semi == std::string::npos) {
                semi = replaced.size();
            }
            std::string statement = replaced.substr(start, semi - start);
            start = semi + 1;
            if (statement.find_first_not_of(" \n\t") == std::string::npos) {
                continue;
            }
            ++statements;
            for (const auto& line : plan(statement)) {
                if (!line.starts_with("SCAN")) {
                    continue;
                }
                // Two kinds of SCAN lines are allowed. A constant row belongs to a SELECT without
                // a table. FTS5 tables are reported as scanned even when read by key, and their
                // index text then ends with "=", which marks a lookup by rowid.
                const bool constant = line == "SCAN CONSTANT ROW";
                const bool rowid_lookup =
                    line.find("VIRTUAL TABLE INDEX") != std::string::npos && line.ends_with("=");
                EXPECT_TRUE(constant || rowid_lookup) << statement << "\n  " << line;
            }
        }
    }
    // A lower bound on the statements looked at, so that the test cannot pass because the
    // splitting above found nothing to plan.
    EXPECT_GE(statements, 30);
}

// Each match reaches its message row by key, a conversation's newest match comes through its
// messages by index, and each conversation taken reaches its thread and its latest message by
// index: a scan of the thread or message table here costs every match a pass over the account.
TEST_F(SearchStoreTest, ThreadSearchProbesThreadsAndSnoozesByIndex) {
    struct Case {
        std::string name;
        std::function<void(MessageThreadSearchScope&)> narrow;
    };
    const std::vector<Case> cases = {
        {"inbox", [](auto&) {}},
        {"label", [](auto& s) { s.label_external_id = "L1"; }},
        {"every thread filter",
         [](auto& s) {
             s.unread_only = true;
             s.favorited_only = true;
             s.obligation = "reply";
             s.priority = "high";
         }},
        {"snoozed", [](auto& s) { s.snoozed_only = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageThreadSearchScope scope;
        // Each case starts from the same two channels and adds its own conditions, which change
        // the SQL that is built. No statement is run here, only planned, so the tables can stay
        // empty.
        scope.channel_ids = {"ch1", "ch2"};
        c.narrow(scope);
        const ThreadSearchStatements sql = thread_search_sql(scope);
        const auto hit = plan(sql.hit);
        const auto newest = plan(sql.newest);
        const auto probe = plan(sql.probe);
        const auto has = [](const std::vector<std::string>& lines, std::string_view text) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        EXPECT_TRUE(has(hit, "SEARCH m USING INDEX sqlite_autoindex_message_1 (id=?)"));
        EXPECT_TRUE(has(hit, "(fts_rowid=?"));
        EXPECT_TRUE(has(newest,
                        "SEARCH m USING INDEX idx_message_effective_thread_latest (<expr>=? AND "
                        "<expr>=?)"));
        EXPECT_TRUE(has(probe,
                        "SEARCH t USING INDEX idx_thread_channel_external (channel_id=? AND "
                        "external_id=?)"));
        EXPECT_TRUE(has(probe,
                        "SEARCH candidate USING INDEX idx_message_effective_thread_latest "
                        "(<expr>=? AND <expr>=?"));
        for (const auto* lines : {&hit, &newest, &probe}) {
            for (const auto& line : *lines) {
                // The table aliases used in the statements. The line must equal "SCAN m" or
                // continue with a space, so that the alias m does not also match a scan of ml.
                // Renaming an alias in the SQL means changing this list, or the check no longer
                // sees that table.
                for (const std::string table : {"t", "m", "l", "ml", "candidate"}) {
                    const std::string scan = "SCAN " + table;
                    EXPECT_FALSE(line == scan || line.starts_with(scan + " ")) << line;
                }
            }
        }
    }
}

// ---- body index ----

TEST_F(SearchStoreTest, BodyIndexingWritesTokensLookupAndQueueState) {
    // The reply header and the quoted lines after it are dropped, so only "Hello body" is indexed
    // and "secret" is not found. The other three messages have nothing but a quotation, no data at
    // all, and a deleted status.
    message("m1", "t", "", R"({"text":"Hello body\n\nOn Mon, Bob wrote:\n> quoted secret"})");
    message("m2", "t", "", R"({"text":"> only quoted"})");
    message("m3", "t", "", std::nullopt);
    message("m4", "t", "", R"({"text":"deleted body"})", "deleted");

    // Three of four: the deleted message is not taken up. m2 and m3 are counted although they add
    // nothing to the index.
    EXPECT_EQ(index_bodies(), 3u);
    EXPECT_EQ(rows("SELECT entity_id || ':' || content FROM message_body_index_lookup"),
              std::vector<std::string>{"m1:Hello body"});
    EXPECT_EQ(hit_ids(search("hello")), std::vector<std::string>{"message:m1"});
    EXPECT_TRUE(search("secret").empty());

    auto held = db->lock_conn();
    using Row = std::tuple<std::string, std::string, std::optional<sqlite::Blob>>;
    auto rows = held->query_all<std::string, std::string, std::optional<sqlite::Blob>>(
        "SELECT entity_id, body_status, body_hash FROM indexing WHERE entity_type = 'message' "
        "ORDER BY entity_id");
    ASSERT_TRUE(rows.has_value());
    auto digest = [](std::string_view text) {
        auto d = corvanta_base::hash::sha256(text);
        return sqlite::Blob(d.begin(), d.end());
    };
    // Messages without body text are marked as indexed too, with the digest of the empty text. If
    // they stayed pending, each later batch would pick them up again. The deleted m4 stays pending
    // and has no digest.
    EXPECT_EQ(*rows, (std::vector<Row>{{"m1", "indexed", digest("Hello body")},
                                       {"m2", "indexed", digest("")},
                                       {"m3", "indexed", digest("")},
                                       {"m4", "pending", std::nullopt}}));
    auto lookup_hash = held->query_one<sqlite::Blob>(
        "SELECT content_hash FROM message_body_index_lookup WHERE entity_id = 'm1'");
    ASSERT_TRUE(lookup_hash.has_value());
    EXPECT_EQ(*lookup_hash, digest("Hello body"));
    // body_indexed_at must be a real clock reading in Unix time; the bound rules out NULL, zero or
    // a small counter.
    auto stamps = held->query_one<std::int64_t>(
        "SELECT count(*) FROM indexing WHERE body_status = 'indexed' AND body_indexed_at > "
        "1.7e9");
    EXPECT_EQ(stamps.value_or(0), 3);
}

TEST_F(SearchStoreTest, BodyBatchesAreBoundedAndNewestFirst) {
    // Timestamps 100, 300 and 200 differ from both the insertion order and the order of ids, so
    // only sorting by time gives new, mid, old.
    message("old", "t", "", R"({"text":"old"})", "pending", std::nullopt, "ch1", "email", 100);
    message("new", "t", "", R"({"text":"new"})", "pending", std::nullopt, "ch1", "email", 300);
    message("mid", "t", "", R"({"text":"mid"})", "pending", std::nullopt, "ch1", "email", 200);
    // A limit of 0 is raised to 1, so a call with pending messages always makes some progress.
    EXPECT_EQ(index_bodies(0), 1u);
    EXPECT_EQ(rows("SELECT entity_id FROM message_body_index_lookup"),
              std::vector<std::string>{"new"});
    EXPECT_EQ(index_bodies(1), 1u);
    EXPECT_EQ(rows("SELECT entity_id FROM message_body_index_lookup ORDER BY entity_id"),
              (std::vector<std::string>{"mid", "new"}));
    EXPECT_EQ(index_bodies(10), 1u);
    // Caught up: no write transaction at all.
    const auto transactions = db->scoped_transaction_count();
    EXPECT_EQ(index_bodies(10), 0u);
    EXPECT_EQ(db->scoped_transaction_count(), transactions);
}

TEST_F(SearchStoreTest, ReindexReplacesOldTokens) {
    message("m1", "t", "", R"({"text":"original wording"})");
    ASSERT_EQ(index_bodies(), 1u);
    run("UPDATE message SET data = ?1 WHERE id = 'm1'", std::string(R"({"text":"new phrasing"})"));
    // The old tokens are gone at once, before the body is indexed again.
    EXPECT_TRUE(search("original").empty());
    ASSERT_EQ(index_bodies(), 1u);
    EXPECT_TRUE(search("original").empty());
    EXPECT_EQ(hit_ids(search("phrasing")), std::vector<std::string>{"message:m1"});
    // One row for the one message: the second indexing did not add to the first.
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index"), 1);
    expect_fts_integrity();
}

TEST_F(SearchStoreTest, DeletedAndRestoredBodies) {
    message("m1", "t", "", R"({"text":"restorable"})");
    ASSERT_EQ(index_bodies(), 1u);
    const auto generation = count("SELECT body_generation FROM indexing WHERE entity_id = 'm1'");
    run("UPDATE message SET status = 'deleted' WHERE id = 'm1'");
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index_lookup"), 0);
    EXPECT_TRUE(search("restorable").empty());
    run("UPDATE message SET status = 'read' WHERE id = 'm1'");
    EXPECT_EQ(rows("SELECT body_status FROM indexing WHERE entity_id = 'm1'"),
              std::vector<std::string>{"pending"});
    // The status reads pending after any change, so it alone cannot tell which version is waiting.
    // The generation has to grow, so a body read before the deletion can be told from the restored
    // one.
    EXPECT_GT(count("SELECT body_generation FROM indexing WHERE entity_id = 'm1'"), generation);
    ASSERT_EQ(index_bodies(), 1u);
    EXPECT_EQ(hit_ids(search("restorable")), std::vector<std::string>{"message:m1"});
    expect_fts_integrity();
}

TEST_F(SearchStoreTest, BodyChangedBetweenPhasesIsSkipped) {
    message("m1", "t", "", R"({"text":"first version"})");
    message("m2", "t", "", R"({"text":"steady text"})");
    // Runs when the write phase begins, after the texts were derived.
    statement_hook.prefix = "BEGIN";
    statement_hook.hook = [](sqlite3* handle) {
        char* error = nullptr;
        // The update commits on the same connection just before the batch opens its transaction.
        // By then the text "first version" has been derived but not written, and the batch must
        // notice that it is out of date.
        ASSERT_EQ(sqlite3_exec(handle,
                               "UPDATE message SET data = '{\"text\":\"second version\"}' "
                               "WHERE id = 'm1'",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
    };
    start_hook();
    // Only m2 counts. m1 is passed over rather than failing the batch; it stays pending, and the
    // next call indexes its new text.
    EXPECT_EQ(index_bodies(), 1u);
    stop_hook();
    // An empty hook shows that it was reached. If the repository began its write phase with
    // another statement, the hook would never fire and the test would not cover the gap.
    EXPECT_FALSE(static_cast<bool>(statement_hook.hook));
    EXPECT_EQ(rows("SELECT body_status FROM indexing ORDER BY entity_id"),
              (std::vector<std::string>{"pending", "indexed"}));
    EXPECT_TRUE(search("first").empty());
    EXPECT_EQ(index_bodies(), 1u);
    EXPECT_EQ(hit_ids(search("second")), std::vector<std::string>{"message:m1"});
    expect_fts_integrity();
}

TEST_F(SearchStoreTest, BodyTrashedBetweenPhasesIsSkipped) {
    message("m1", "t", "", R"({"text":"trashed meanwhile"})");
    message("m2", "t", "", R"({"text":"steady text"})");
    // Runs when the write phase begins, after the texts were derived.
    statement_hook.prefix = "BEGIN";
    statement_hook.hook = [](sqlite3* handle) {
        char* error = nullptr;
        // Here the message changes status instead of text. Its derived text is still correct, so
        // comparing texts would not be enough to keep it out of the index.
        ASSERT_EQ(sqlite3_exec(handle, "UPDATE message SET status = 'deleted' WHERE id = 'm1'",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
    };
    start_hook();
    EXPECT_EQ(index_bodies(), 1u);
    stop_hook();
    EXPECT_FALSE(static_cast<bool>(statement_hook.hook));
    EXPECT_TRUE(search("trashed").empty());
    // A row written here would make a deleted message findable, and the triggers have already run
    // for it, so nothing would take the row away until the message changed again.
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index_lookup WHERE entity_id = 'm1'"), 0);

    // Restored, it is indexed again.
    run("UPDATE message SET status = 'read' WHERE id = 'm1'");
    EXPECT_EQ(index_bodies(), 1u);
    EXPECT_EQ(hit_ids(search("trashed")), std::vector<std::string>{"message:m1"});
    expect_fts_integrity();
}

TEST_F(SearchStoreTest, BodyWriteFailureRollsBackTheBatch) {
    message("m1", "t", "", R"({"text":"one"})");
    message("m2", "t", "", R"({"text":"two"})");
    // Only the row for m2 is refused, so m1 can be written without trouble. It must be rolled back
    // with the rest: both messages stay pending, and neither index table keeps a row.
    exec(
        "CREATE TRIGGER fail_body BEFORE INSERT ON message_body_index_lookup "
        "WHEN NEW.entity_id = 'm2' BEGIN SELECT RAISE(ABORT, 'no room'); END");
    auto r = repo->index_pending_message_bodies(10);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find("no room"), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index_lookup"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM message_body_index"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM indexing WHERE body_status = 'pending'"), 2);
    exec("DROP TRIGGER fail_body");
    EXPECT_EQ(index_bodies(), 2u);
    expect_fts_integrity();
}

// Many reindex and delete cycles: the body index stays consistent and every body word finds
// exactly the messages whose current body holds it.
TEST_F(SearchStoreTest, RandomBodyCyclesPassIntegrityCheck) {
    std::mt19937 rng(99);
    const std::vector<std::string> words = {"apple", "berry", "cherry", "damson", "elder"};
    // Zero to three words, so empty bodies occur as well, and a message can move between having a
    // row in the body index and having none.
    auto body = [&]() {
        std::string text;
        const int n = static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            text += words[rng() % words.size()] + " ";
        }
        return R"({"text":")" + text + R"("})";
    };
    for (int step = 0; step < 800; ++step) {
        const std::string id = "m" + std::to_string(rng() % 8);
        // Values 4 to 6 all reach the default branch, so about three steps in seven index a batch,
        // with a limit of 0 to 4. Some messages are therefore changed several times before they
        // are indexed, others in between.
        switch (rng() % 7) {
            case 0:
                run("INSERT INTO message (id, title, data) VALUES (?1, 't', ?2) ON CONFLICT(id) "
                    "DO UPDATE SET data = excluded.data",
                    id, body());
                break;
            case 1:
                run("INSERT OR REPLACE INTO message (id, title, data) VALUES (?1, 't', ?2)", id,
                    body());
                break;
            case 2:
                run("UPDATE message SET status = ?2 WHERE id = ?1", id,
                    std::string(rng() % 2 ? "deleted" : "read"));
                break;
            case 3:
                run("DELETE FROM message WHERE id = ?1", id);
                break;
            default:
                (void)index_bodies(rng() % 5);
                break;
        }
        if (step % 100 == 99) {
            expect_fts_integrity();
        }
    }
    // Works off what is still pending, so that the index can be compared with the data. A failed
    // batch returns 0 as well and ends the loop.
    while (index_bodies(100) > 0) {
    }
    expect_fts_integrity();
    for (const auto& w : words) {
        auto held = db->lock_conn();
        // The expected ids come from the JSON itself by substring. This agrees with a word search
        // because none of the five words is contained in another or in the JSON around the text.
        auto expected = held->query_all<std::string>(
            "SELECT id FROM message WHERE status != 'deleted' AND instr(data, ?1) > 0 ORDER BY id",
            w);
        auto found = held->query_all<std::string>(
            "SELECT l.entity_id FROM message_body_index f JOIN message_body_index_lookup l ON "
            "l.fts_rowid = f.rowid WHERE message_body_index MATCH ?1 ORDER BY l.entity_id",
            w);
        ASSERT_TRUE(expected && found);
        EXPECT_EQ(*found, *expected) << w;
    }
}

// ---- file store with a read pool ----

TEST(SearchFileStore, PooledReadsIndexAndSearch) {
    const corvanta_base::testutil::TempDir temp("search-pool");
    const std::filesystem::path& dir = temp.path();
    {
        auto db = corvanta_core::schema::open_account_database((dir / "account.db").string());
        ASSERT_TRUE(db.has_value()) << db.error().display();
        // With at least one read connection in the pool, the searches in the first part do not
        // have to use the connection that wrote the data.
        ASSERT_GT((*db)->read_pool_size(), 0u);
        {
            auto held = (*db)->lock_conn();
            ASSERT_TRUE(held->execute("INSERT INTO message (id, title, data) VALUES ('m1', "
                                      "'Lunch', '{\"html\":\"<p>pasta <b>tonight</b></p>\"}')")
                            .has_value());
        }
        SearchRepository repo(*db);
        auto indexed = repo.index_pending_message_bodies(10);
        ASSERT_TRUE(indexed.has_value()) << indexed.error().display();
        EXPECT_EQ(*indexed, 1u);
        auto hits = repo.search("tonight", {}, 5);
        ASSERT_TRUE(hits.has_value()) << hits.error().display();
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ((*hits)[0].title, "Lunch");
        // The body was stored as HTML, and the hit shows its text without the tags.
        EXPECT_EQ((*hits)[0].content, "pasta tonight");

        // A search from the thread that holds the write connection runs on it and sees the
        // uncommitted message.
        auto found_inside =
            (*db)->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<std::size_t> {
                if (auto r = conn.execute(
                        "INSERT INTO message (id, title) VALUES ('m2', 'Dinner plans')");
                    !r) {
                    return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
                }
                // Other connections see only committed rows, so a hit for "dinner" is possible
                // only if this search used the connection that holds the open transaction.
                auto inside = repo.search("dinner", {}, 5);
                if (!inside) {
                    return std::unexpected(std::move(inside.error()));
                }
                return inside->size();
            });
        ASSERT_TRUE(found_inside.has_value()) << found_inside.error().display();
        EXPECT_EQ(*found_inside, 1u);
    }
}

TEST(SearchFileStore, PhrasesCountedOnOtherConnectionsRankLikeBm25) {
    const corvanta_base::testutil::TempDir temp("search-phrases");
    auto db = corvanta_core::schema::open_account_database((temp.path() / "account.db").string());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    ASSERT_GE((*db)->read_pool_size(), 3u);
    // Six of these eight match alpha, beta and gamma as prefixes, among them "alphabet betamax
    // gammas". The second has no gamma and the sixth none of the words.
    const std::vector<std::string> bodies = {
        "alpha beta gamma",         "alpha alpha beta",
        "gamma delta alpha beta",   "beta gamma alpha omega",
        "alpha beta gamma gamma x", "nothing to see here",
        "alphabet betamax gammas",  "alpha beta gamma delta epsilon zeta eta theta"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto held = (*db)->lock_conn();
        ASSERT_TRUE(held->execute("INSERT INTO message (id, title, data) VALUES (?1, ?2, ?3)",
                                  "m" + std::to_string(i), i % 2 == 0 ? "alpha note" : "other",
                                  "{\"text\":\"" + bodies[i] + "\"}")
                        .has_value());
    }
    SearchRepository repo(*db);
    ASSERT_TRUE(repo.index_pending_message_bodies(100).has_value());

    // Three phrases: counted in shares on pooled connections.
    auto pooled = repo.search("alpha beta gamma", {}, 10);
    ASSERT_TRUE(pooled.has_value()) << pooled.error().display();
    ASSERT_EQ(pooled->size(), 6u);
    // Each score is the title rank plus the body rank that FTS5's own bm25() gives.
    for (const auto& hit : *pooled) {
        auto held = (*db)->lock_conn();
        // No title here holds all three words, so the query finds no row and the title part is 0.
        // The body query must find a row for each hit, or value() throws.
        const double title = held->query_optional<double>(
                                     "SELECT rank FROM search_index WHERE search_index MATCH "
                                     "'alpha* beta* gamma*' AND entity_id = ?1",
                                     hit.entity_id)
                                 .value()
                                 .value_or(0.0);
        const double body = held->query_one<double>(
                                    "SELECT bm25(message_body_index) FROM message_body_index f "
                                    "JOIN message_body_index_lookup l ON l.fts_rowid = f.rowid "
                                    "WHERE message_body_index MATCH 'alpha* beta* gamma*' AND "
                                    "l.entity_id = ?1",
                                    hit.entity_id)
                                .value();
        EXPECT_DOUBLE_EQ(hit.score, -title - body) << hit.entity_id;
    }
    // The same search on the write connection, counting on it one phrase after the other.
    auto inside = (*db)->scoped_transaction(
        [&](sqlite::Connection&) { return repo.search("alpha beta gamma", {}, 10); });
    ASSERT_TRUE(inside.has_value()) << inside.error().display();
    EXPECT_EQ(*inside, *pooled);
}

TEST(SearchFileStore, RankingInRowidRangesEqualsOneRanking) {
    // Enough bodies with one word that a pooled search ranks them in ranges of rowids on several
    // connections; the thread holding the write connection ranks them in one query.
    const corvanta_base::testutil::TempDir temp("search-ranges");
    auto db = corvanta_core::schema::open_account_database((temp.path() / "account.db").string());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    ASSERT_GE((*db)->read_pool_size(), 3u);
    // The weights below add up to 99, so "rarely" is one draw in 99 and "filler" the most
    // frequent. Each text also starts with "common", so that word matches each of the 2600 bodies
    // while the others match fewer.
    const std::vector<std::string> words = {"common", "often", "sometimes", "rarely", "filler"};
    // The distributions may give other numbers with another standard library. That does no harm,
    // since both results compared below come from the same data.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> length(3, 12);
    std::discrete_distribution<int> pick({30, 20, 8, 1, 40});
    auto written = (*db)->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        for (int i = 0; i < 2600; ++i) {
            std::string text = "common";
            for (int n = length(rng); n > 0; --n) {
                text += " " + words[static_cast<std::size_t>(pick(rng))];
            }
            auto r = conn.execute(
                "INSERT INTO message (id, title, data) VALUES (printf('m%05d', ?1), ?2, "
                "json_object('text', ?3))",
                i, i % 50 == 0 ? "common title" : "subject", text);
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
        }
        return {};
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
    SearchRepository repo(*db);
    ASSERT_TRUE(repo.index_pending_message_bodies(5000).has_value());

    struct Case {
        std::string query;
        std::uint32_t limit;
        std::uint32_t offset;
    };
    // These mix short pages, later pages and pages of more than a thousand hits. Each has to be
    // filled to its limit, so the last one needs at least 700 messages with "often".
    const std::vector<Case> cases = {
        {"common", 20, 0}, {"common", 15, 30},  {"common often", 25, 0}, {"often", 10, 5},
        {"rarely", 10, 0}, {"common", 1200, 0}, {"often", 400, 300},
    };
    for (const auto& c : cases) {
        auto ranged = repo.search_page(c.query, {}, c.limit, c.offset);
        ASSERT_TRUE(ranged.has_value()) << ranged.error().display();
        // Holding the transaction makes this thread search on the write connection, in one query.
        // The page must equal the one put together from ranges, in order and score.
        auto whole = (*db)->scoped_transaction(
            [&](sqlite::Connection&) { return repo.search_page(c.query, {}, c.limit, c.offset); });
        ASSERT_TRUE(whole.has_value()) << whole.error().display();
        EXPECT_EQ(ranged->size(), c.limit) << c.query;
        EXPECT_EQ(*ranged, *whole) << c.query << " at " << c.offset;
    }

    // More searches at once than the pool has connections: each still gets its whole result.
    auto expected = repo.search("common often", {}, 30);
    ASSERT_TRUE(expected.has_value()) << expected.error().display();
    // The threads only count differences, and the check is made once after they are joined. They
    // share the repository and read `expected`, which no one changes while they run.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> searchers;
    for (int t = 0; t < 6; ++t) {
        searchers.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                auto hits = repo.search("common often", {}, 30);
                if (!hits || *hits != *expected) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& t : searchers) {
        t.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// Keyword search gives what its statements give when FTS5 runs them itself: per index "...
// MATCH <expression> [AND entity_type IN (<types>)] ORDER BY rank LIMIT <twice the page end>"
// with the built-in bm25, merged by entity with the scores added, best first, paged. The same
// items in the same order with the same scores, for prefixes that match most rows (ranked in
// rowid ranges on pooled connections, and on the write connection in one go), whole words,
// several words, words of the type column, text that would be FTS5 syntax, and types the index
// cannot filter by.
TEST(SearchFileStore, KeywordSearchEqualsTheBareStatements) {
    const corvanta_base::testutil::TempDir temp("search-bare");
    auto db = corvanta_core::schema::open_account_database((temp.path() / "account.db").string());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    ASSERT_GE((*db)->read_pool_size(), 3u);
    // The words share beginnings on purpose: "al" covers alpha and alps, "bet" covers beta and
    // bet. A short prefix therefore stands for several terms in the index.
    const std::vector<std::string> words = {"alpha", "alps", "beta", "bet", "gamma", "omega"};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> length(0, 4);
    std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
    auto text = [&](std::string first) {
        for (int n = length(rng); n > 0; --n) {
            first += " " + words[word(rng)];
        }
        return first;
    };
    auto written = (*db)->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        auto check = [](auto r) -> DatabaseResult<> {
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
            return {};
        };
        // Many messages alike (equal ranks, so the order of ties shows), some with a body.
        for (int i = 0; i < 2600; ++i) {
            auto r = conn.execute(
                "INSERT INTO message (id, channel_id, title, preview, sender, data, status) "
                "VALUES (printf('m%05d', ?1), 'ch1', ?2, ?3, ?4, ?5, 'pending')",
                i, text("alpha"), i % 7 == 0 ? text("beta") : "", "Sender <s@example.com>",
                i % 3 == 0 ? std::optional<std::string>("{\"text\":\"" + text("alpha") + "\"}")
                           : std::nullopt);
            if (auto ok = check(std::move(r)); !ok) {
                return ok;
            }
        }
        for (int i = 0; i < 300; ++i) {
            // The descriptions start with "message", a word that is also the entity type of other
            // rows. A query for "mess" so matches through the type column as well as through the
            // text.
            auto r = conn.execute(
                "INSERT INTO activity (id, title, description, status) VALUES (printf('a%04d', "
                "?1), ?2, ?3, 'pending')",
                i, text(i % 2 == 0 ? "alpha" : "gamma"), text("message"));
            if (auto ok = check(std::move(r)); !ok) {
                return ok;
            }
            // The contact is written after the activity in each pass, which makes c0299 the last
            // row of the title index. The later stage relies on this when it indexes that row
            // again.
            r = conn.execute(
                "INSERT INTO contact (id, first_name, last_name, company, status) VALUES "
                "(printf('c%04d', ?1), ?2, 'Omega', ?3, 'active')",
                i, i % 3 == 0 ? "Alpha" : "Bet", text("beta"));
            if (auto ok = check(std::move(r)); !ok) {
                return ok;
            }
        }
        return {};
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
    SearchRepository repo(*db);
    ASSERT_TRUE(repo.index_pending_message_bodies(5000).has_value());

    struct Hit {
        std::string key;
        double score;
        // Scores are compared exactly, not within a tolerance: the repository must arrive at the
        // same double that FTS5's own ranking gives.
        bool operator==(const Hit&) const = default;
    };
    auto keys = [](const std::vector<SearchHit>& hits) {
        std::vector<Hit> out;
        for (const auto& h : hits) {
            out.push_back({h.entity_type + ":" + h.entity_id, h.score});
        }
        return out;
    };
    // The statements run by FTS5 itself for a MATCH expression, merged and paged.
    auto bare_expression = [&](const std::string& expression, const std::vector<std::string>& types,
                               std::uint32_t limit, std::uint32_t offset) {
        std::vector<Hit> merged;
        if (expression.empty()) {
            return merged;
        }
        // The depth is part of the result, since a row below it in both indices is never merged.
        // For limit 30 at offset 40 it is 140 rows from each index. The reference has to use the
        // same rule as the repository.
        const auto fetch =
            static_cast<std::int64_t>((std::max<std::uint32_t>(limit, 1) + offset) * 2);
        std::string in;
        // The types are put straight into the SQL between single quotes. The odd ones used below
        // hold a double quote or dashes, which are plain text there; a type with a single quote
        // would break this statement.
        for (const auto& type : types) {
            in += (in.empty() ? "'" : ", '") + type + "'";
        }
        auto held = (*db)->lock_conn();
        auto titles = held->query_all<std::string, std::string, double>(
            "SELECT entity_type, entity_id, rank FROM search_index WHERE search_index MATCH ?1" +
                (types.empty() ? std::string() : " AND entity_type IN (" + in + ")") +
                " ORDER BY rank LIMIT ?2",
            expression, fetch);
        EXPECT_TRUE(titles.has_value()) << expression;
        for (const auto& [type, id, rank] : titles.value_or(decltype(titles)::value_type{})) {
            merged.push_back({type + ":" + id, -rank});
        }
        // The comparison is exact, so the type "Message" does not bring in the body index, and it
        // matches no row of the title index either.
        if (types.empty() || std::ranges::count(types, std::string("message")) > 0) {
            auto bodies = held->query_all<std::string, double>(
                "SELECT body.entity_id, body_fts.rank FROM message_body_index body_fts JOIN "
                "message_body_index_lookup body ON body.fts_rowid = body_fts.rowid WHERE "
                "message_body_index MATCH ?1 ORDER BY body_fts.rank LIMIT ?2",
                expression, fetch);
            EXPECT_TRUE(bodies.has_value()) << expression;
            for (const auto& [id, rank] : bodies.value_or(decltype(bodies)::value_type{})) {
                const std::string key = "message:" + id;
                // A message found in both indices stays one entry and gets both scores. One found
                // only in its body is added after all the title hits.
                auto it = std::ranges::find(merged, key, &Hit::key);
                if (it == merged.end()) {
                    merged.push_back({key, -rank});
                } else {
                    it->score += -rank;
                }
            }
        }
        // The sort must be stable. Many rows have equal scores, and ties keep the order in which
        // they were merged: title hits in rank order, then body hits. The repository is held to
        // the same order.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const Hit& a, const Hit& b) { return a.score > b.score; });
        // Both ends are clamped, so an offset past the last row gives an empty page instead of an
        // invalid iterator, and a limit of 0 counts as 1.
        merged.erase(merged.begin(), merged.begin() + std::min<std::size_t>(offset, merged.size()));
        merged.resize(std::min<std::size_t>(merged.size(), std::max<std::uint32_t>(limit, 1)));
        return merged;
    };
    auto bare = [&](const std::string& query, const std::vector<std::string>& types,
                    std::uint32_t limit, std::uint32_t offset) {
        // The expression comes from the repository's own sanitize_fts_query. This comparison
        // therefore covers how a query is run and ranked, not how its text is turned into an
        // expression.
        return bare_expression(sanitize_fts_query(query), types, limit, offset);
    };

    struct Case {
        std::string query;
        std::vector<std::string> types;
        std::uint32_t limit;
        std::uint32_t offset;
    };
    const std::vector<std::string> queries = {
        "a",       "al",          "alp",         "alpha",  "alpha beta", "al be ga",
        "omega",   "mess",        "message",     "zzz",    "al*",        "\"alpha",
        "al OR b", "NEAR(al be)", "title:alpha", "-alpha", "(",          "alpha AND",
        "^al",     "s@example",   "bet gam om",  "  ",
    };
    // The last three match no row: one holds a double quote, one is an SQL comment mark and one
    // differs only in case. They must give an empty result, not an error and not the rows of
    // another type.
    const std::vector<std::vector<std::string>> types = {
        {},     {"message"}, {"activity"}, {"contact"}, {"message", "contact"}, {"act\"ivity"},
        {"--"}, {"Message"},
    };
    std::vector<Case> cases;
    for (const auto& q : queries) {
        for (const auto& t : types) {
            cases.push_back({q, t, 10, 0});
        }
    }
    cases.push_back({"a", {}, 30, 40});
    cases.push_back({"alpha", {"message"}, 1500, 0});
    // With one CPU to run on, a search runs on one read connection: it learns the phrases' row
    // counts from the rows it ranks where it can and keeps the rows' lengths for the next one.
    auto on_one_cpu = [](auto&& search) {
        // The affinity calls with pid 0 act on the calling thread only. The old mask is kept and
        // put back before the result is returned, so later searches can run in parallel again. The
        // CPU is taken from the allowed ones because a restricted process may not be able to use
        // CPU 0.
        cpu_set_t all;
        EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        auto found = search();
        EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        return found;
    };
    // Searches for any of some words, each with the OR query FTS5 ranks them by. Text that
    // would be query syntax is searched as words.
    struct AnyWordCase {
        std::vector<std::string> words;
        std::string expression;
    };
    // The expected expressions show the rules: text is split at punctuation, each word is quoted
    // and given a star, and a word repeated in another case is dropped, so omega, OMEGA, zzz
    // leaves two terms. Input without any word gives an empty expression and no hits.
    const std::vector<AnyWordCase> any_word_cases = {
        {{"alpha", "omega"}, R"("alpha"* OR "omega"*)"},
        // Together in most rows, "gamma" alone in fewer than half.
        {{"alpha", "gamma"}, R"("alpha"* OR "gamma"*)"},
        {{"al", "be", "ga"}, R"("al"* OR "be"* OR "ga"*)"},
        {{"bet", "gam", "om", "mess"}, R"("bet"* OR "gam"* OR "om"* OR "mess"*)"},
        {{"omega", "OMEGA", "zzz"}, R"("omega"* OR "zzz"*)"},
        {{"NEAR(al", "be)"}, R"("NEAR"* OR "al"* OR "be"*)"},
        {{"title:alpha", "-omega"}, R"("title"* OR "alpha"* OR "omega"*)"},
        {{"\"alpha", "ga\"*", "^bet"}, R"("alpha"* OR "ga"* OR "bet"*)"},
        {{"AND", "OR", "NOT", "alpha"}, R"("AND"* OR "OR"* OR "NOT"* OR "alpha"*)"},
        {{"*", "(", "\"\""}, ""},
    };
    // Runs each case in three ways, on pooled connections, inside a transaction on the write
    // connection and with a single CPU, and compares each with the same reference. The stage name
    // tells which state of the data a failure belongs to.
    auto check_cases = [&](const std::string& stage) {
        for (const auto& c : any_word_cases) {
            // Every type also with a page of nearly every row: the first rows of these are
            // ranked by their bodies alone.
            std::vector<std::pair<std::vector<std::string>, std::uint32_t>> pages;
            for (const auto& t : types) {
                pages.emplace_back(t, 10);
            }
            pages.emplace_back(std::vector<std::string>{}, 3000);
            for (const auto& [t, limit] : pages) {
                const std::string name = stage + ": any of \"" + c.expression + "\" in " +
                                         std::to_string(t.size()) + " types, " +
                                         std::to_string(limit);
                const auto expected = bare_expression(c.expression, t, limit, 0);
                auto pooled = repo.search_any_word(c.words, t, limit);
                ASSERT_TRUE(pooled.has_value()) << name << ": " << pooled.error().display();
                EXPECT_EQ(keys(*pooled), expected) << name;
                auto inside = (*db)->scoped_transaction(
                    [&](sqlite::Connection&) { return repo.search_any_word(c.words, t, limit); });
                ASSERT_TRUE(inside.has_value()) << name << ": " << inside.error().display();
                EXPECT_EQ(keys(*inside), expected) << name;
                auto alone = on_one_cpu([&] { return repo.search_any_word(c.words, t, limit); });
                ASSERT_TRUE(alone.has_value()) << name << ": " << alone.error().display();
                EXPECT_EQ(keys(*alone), expected) << name;
            }
        }
        for (const auto& c : cases) {
            const std::string name = stage + ": \"" + c.query + "\" in " +
                                     std::to_string(c.types.size()) + " types" +
                                     (c.types.empty() ? "" : " from " + c.types.front());
            const auto expected = bare(c.query, c.types, c.limit, c.offset);
            auto pooled = repo.search_page(c.query, c.types, c.limit, c.offset);
            ASSERT_TRUE(pooled.has_value()) << name << ": " << pooled.error().display();
            EXPECT_EQ(keys(*pooled), expected) << name;
            auto inside = (*db)->scoped_transaction([&](sqlite::Connection&) {
                return repo.search_page(c.query, c.types, c.limit, c.offset);
            });
            ASSERT_TRUE(inside.has_value()) << name << ": " << inside.error().display();
            EXPECT_EQ(keys(*inside), expected) << name;
            auto alone =
                on_one_cpu([&] { return repo.search_page(c.query, c.types, c.limit, c.offset); });
            ASSERT_TRUE(alone.has_value()) << name << ": " << alone.error().display();
            EXPECT_EQ(keys(*alone), expected) << name;
        }
    };
    check_cases("mixed types");
    // The prefixes above match most rows: the comparison ranked many, not a handful.
    EXPECT_EQ(bare("a", {"message"}, 1500, 0).size(), 1500u);

    // Once messages are nearly all of the index, their search ranks the query's phrases alone
    // and leaves the few rows of other types out; the rows' lengths kept by the searches above
    // are of an older snapshot, and the last row, indexed again, keeps its rowid with another
    // length. The same results again.
    written = (*db)->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        auto last = conn.execute(
            "UPDATE contact SET company = 'alpha beta gamma omega alpha beta' WHERE id = 'c0299'");
        if (!last) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(last.error())));
        }
        // Adding 4000 messages brings them to 6600 of 7200 rows, about 92 percent. They have no
        // body, so the body index stays as it was and only the balance of the title index shifts.
        for (int i = 2600; i < 6600; ++i) {
            auto r = conn.execute(
                "INSERT INTO message (id, channel_id, title, preview, sender, status) VALUES "
                "(printf('m%05d', ?1), 'ch1', ?2, ?3, 'Sender <s@example.com>', 'pending')",
                i, text(i % 2 == 0 ? "alpha" : "omega"), text("gamma"));
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
        }
        // Longer rows where lengths were kept.
        auto r = conn.execute(
            "UPDATE message SET preview = preview || ' beta beta beta' WHERE id < 'm00100'");
        if (!r) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
        }
        return {};
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
    check_cases("mostly messages");

    // Words whose stems the tokenizer would change again ("agreed" is kept as "agre", which
    // as a query of its own is "agr"), words only one index holds, and prefixes past the
    // prefix indices that begin one term, several or none, in one index or the other; types
    // with no row, one of them a word other columns hold.
    written = (*db)->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
        for (int i = 0; i < 40; ++i) {
            auto r = conn.execute(
                "INSERT INTO message (id, channel_id, title, preview, sender, data, status) "
                "VALUES (printf('v%05d', ?1), 'ch1', ?2, '', 'Sender <s@example.com>', ?3, "
                "'pending')",
                i, i % 2 == 0 ? "agreed happily" : text("alphabet"),
                "{\"text\":\"" + text(i % 4 == 0 ? "previews agreed" : "preview") + "\"}");
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
            r = conn.execute(
                "INSERT INTO activity (id, title, description, status) VALUES (printf('v%04d', "
                "?1), ?2, '', 'pending')",
                i, i % 3 == 0 ? "agreed plan happiness" : text("relational"));
            if (!r) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
            }
        }
        return {};
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
    // The new texts are in bodies too, so they have to be indexed before the comparison; the
    // reference statements read the same index and would miss them as well.
    ASSERT_TRUE(repo.index_pending_message_bodies(5000).has_value());
    // Only the list of single queries is replaced. The any-word cases stay and run a third time on
    // the enlarged data.
    cases.clear();
    for (const std::string q : {"agree", "agreed", "agre", "happi", "happil", "happily", "previe",
                                "previews", "prev", "alph", "omeg gamm", "alph zzzz", "alphx",
                                "relati", "messag", "plan agree", "omega previe"}) {
        for (const std::vector<std::string>& t : {std::vector<std::string>{},
                                                  {"message"},
                                                  {"activity"},
                                                  {"contact"},
                                                  {"task"},
                                                  {"alpha"},
                                                  {"task", "activity"}}) {
            cases.push_back({q, t, 10, 0});
        }
    }
    check_cases("vocabularies");
}

// ---- damage on disk ----

// The pages of the b-tree `name` in the closed file at `path`, its root first.
std::vector<std::int64_t> btree_pages(const std::string& path, const std::string& name) {
    sqlite3* raw = nullptr;
    std::vector<std::int64_t> pages;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Moves all pages from the write-ahead log into the main file and empties the log. Pages
        // left in the log would be read in place of those in the file, and the damage written
        // there would not be seen.
        sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        // dbstat lists one row for each page of a b-tree, with path '/' for the root, so the sort
        // puts the root first and the rest by number. If it cannot be prepared, the statement
        // stays null, the loop ends at once and the caller's check on the number of pages fails.
        sqlite3_prepare_v2(raw,
                           "SELECT pageno FROM dbstat WHERE name = ?1 ORDER BY path = '/' DESC, "
                           "pageno",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            pages.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    // The connection is closed even if opening failed, as SQLite requires, and before the caller
    // writes to the file directly.
    sqlite3_close(raw);
    return pages;
}

// Damage a disk leaves in the pages of the full-text index, not in its rows: random bytes over
// four pages of one of its tables, written while the file is closed. Opened again, the index is
// found damaged and made again from the data, the file is whole, and no row of the data changed.
TEST(SearchFileStore, DamagedPagesOfTheIndexAreMadeAgainFromTheData) {
    struct Case {
        std::string table;
        // Whether the table's root page is among the damaged ones.
        bool root = false;
    };
    const std::vector<Case> cases = {
        {"search_index_data", true},
        {"search_index_data", false},
        {"search_index_content", false},
        {"message_body_index_data", true},
    };
    // Builds one string from all messages in id order, to compare the data before and after.
    // COALESCE is needed because joining a NULL makes the whole row NULL, and group_concat would
    // leave that row out.
    const std::string data_sql =
        "SELECT group_concat(id || '|' || status || '|' || title || '|' || preview || '|' || "
        "COALESCE(data, ''), ';') FROM (SELECT * FROM message ORDER BY id)";
    constexpr int kMessages = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + (c.root ? " with its root" : ""));
        const corvanta_base::testutil::TempDir temp("search-pages");
        const std::string path = (temp.path() / "account.db").string();
        std::string data_before;
        {
            auto db = corvanta_core::schema::open_account_database(path);
            ASSERT_TRUE(db.has_value()) << db.error().display();
            auto written = (*db)->scoped_transaction([&](sqlite::Connection& conn)
                                                         -> DatabaseResult<> {
                for (int i = 0; i < kMessages; ++i) {
                    const std::string n = std::to_string(i);
                    auto row = conn.execute(
                        "INSERT INTO message (id, title, preview, data) VALUES (?1, ?2, ?3, ?4)",
                        "m" + n, "Budget note " + n, "figures w" + n + " x" + n + " y" + n,
                        "{\"text\":\"quarterly body b" + n + " c" + n + " d" + n + "\"}");
                    if (!row) {
                        return std::unexpected(DatabaseError::from_sqlite(std::move(row.error())));
                    }
                }
                return {};
            });
            ASSERT_TRUE(written.has_value()) << written.error().display();
            SearchRepository repo(*db);
            ASSERT_TRUE(repo.index_pending_message_bodies(kMessages).has_value());
            auto held = (*db)->lock_conn();
            auto data = held->query_one<std::string>(data_sql);
            ASSERT_TRUE(data.has_value());
            data_before = *data;
        }

        std::vector<std::int64_t> pages = btree_pages(path, c.table);
        ASSERT_GE(pages.size(), 8u);
        std::mt19937 rng(7);
        // The shuffle starts after the first element, so the root stays at index 0. With `root`
        // the pages at 0 to 3 are overwritten, without it those at 1 to 4; at least eight pages
        // leave room for both.
        std::shuffle(pages.begin() + 1, pages.end(), rng);
        const std::size_t first = c.root ? 0 : 1;
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(file.is_open());
            std::string noise(4096, '\0');
            for (std::size_t i = first; i < first + 4; ++i) {
                for (char& byte : noise) {
                    byte = static_cast<char>(rng());
                }
                // SQLite numbers pages from 1, so page 1 starts at offset 0. The 4096 is the page
                // size this test works with; with another size the noise would land on the wrong
                // pages.
                file.seekp(static_cast<std::streamoff>((pages[i] - 1) * 4096));
                file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
            }
            ASSERT_TRUE(file.good());
        }

        auto db = corvanta_core::schema::open_account_database(path);
        ASSERT_TRUE(db.has_value()) << db.error().display();
        SearchRepository repo(*db);
        auto health = repo.index_health();
        ASSERT_TRUE(health.has_value()) << health.error().display();
        EXPECT_TRUE(health->damaged);
        auto rebuilt = repo.rebuild_index();
        if (!rebuilt) {
            // A failed rebuild is recorded and the loop moves on, so the other kinds of damage are
            // still tried.
            ADD_FAILURE() << "rebuild: " << rebuilt.error().display();
            continue;
        }
        EXPECT_EQ(*rebuilt, kMessages);
        EXPECT_EQ(repo.index_health().value_or(SearchIndexHealth{}),
                  (SearchIndexHealth{kMessages, kMessages}));

        // x1234 is found through a preview and c1177 through a body, so both indices are tested,
        // and the body is found without another indexing call. The numbers stop at 1499, so
        // neither word is the start of a longer one and each matches exactly one message.
        for (const auto& [query, id] : {std::pair{"x1234", "m1234"}, std::pair{"c1177", "m1177"}}) {
            auto hits = repo.search(query, {"message"}, 5);
            ASSERT_TRUE(hits.has_value()) << query << ": " << hits.error().display();
            ASSERT_EQ(hits->size(), 1u) << query;
            EXPECT_EQ((*hits)[0].entity_id, id);
        }
        auto held = (*db)->lock_conn();
        EXPECT_EQ(held->query_one<std::string>(data_sql).value_or(""), data_before);
        // Nothing in the file is left damaged or unused.
        EXPECT_EQ(held->query_one<std::string>("PRAGMA integrity_check").value_or(""), "ok");
        for (std::string_view check :
             {"INSERT INTO search_index(search_index) VALUES('integrity-check')",
              "INSERT INTO message_body_index(message_body_index) VALUES('integrity-check')"}) {
            auto checked = held->execute(check);
            EXPECT_TRUE(checked.has_value()) << check << ": " << checked.error().display();
        }
    }
}

// ---- maintenance counters ----

TEST(SearchMaintenance, SeededRowSurvivesReopenAndKeysAreIndependent) {
    const corvanta_base::testutil::TempDir temp("search-maint");
    const std::filesystem::path& dir = temp.path();
    const std::string path = (dir / "account.db").string();
    {
        auto db = corvanta_core::schema::open_account_database(path);
        ASSERT_TRUE(db.has_value()) << db.error().display();
        auto held = (*db)->lock_conn();
        auto rows = held->query_all<std::string, std::int64_t>(
            "SELECT key, int_value FROM search_maintenance");
        ASSERT_TRUE(rows.has_value());
        // A new database holds exactly one counter, at 0. The counters for each model do not exist
        // until ensure_maintenance_key adds them.
        EXPECT_EQ(*rows, (std::vector<std::tuple<std::string, std::int64_t>>{
                             {"embedding_content_scrub_rowid", 0}}));
        ASSERT_TRUE(set_embedding_content_scrub_rowid(held.conn(), 42).has_value());

        // Each key is a fixed name, a colon and the model, so two models keep separate positions.
        const std::string a_cursor = stale_embedding_prune_rowid_key("model-a");
        const std::string a_done = stale_embedding_prune_completed_at_key("model-a");
        const std::string b_cursor = stale_embedding_prune_rowid_key("model-b");
        EXPECT_EQ(a_cursor, "stale_embedding_prune_rowid:model-a");
        EXPECT_EQ(a_done, "stale_embedding_prune_completed_at:model-a");
        for (const auto& key : {a_cursor, a_done, b_cursor}) {
            ASSERT_TRUE(ensure_maintenance_key(held.conn(), key).has_value());
        }
        ASSERT_TRUE(set_maintenance_value(held.conn(), a_cursor, 900).has_value());
        ASSERT_TRUE(set_maintenance_value(held.conn(), a_done, 1700000000).has_value());
        // Ensuring again never resets.
        ASSERT_TRUE(ensure_maintenance_key(held.conn(), a_cursor).has_value());
        // The counter still reads 900, not 0. The fallback of -1 keeps a failed read apart from a
        // counter that is really 0, and a key that was never added reads as 0 without an error.
        EXPECT_EQ(maintenance_value(held.conn(), a_cursor).value_or(-1), 900);
        EXPECT_EQ(maintenance_value(held.conn(), b_cursor).value_or(-1), 0);
        EXPECT_EQ(maintenance_value(held.conn(), "absent").value_or(-1), 0);
    }
    {
        auto db = corvanta_core::schema::open_account_database(path);
        ASSERT_TRUE(db.has_value()) << db.error().display();
        auto held = (*db)->lock_conn();
        // Opening the file again must not put the seeded row back to 0, so the 42 written before
        // the close has to be there.
        EXPECT_EQ(embedding_content_scrub_rowid(held.conn()).value_or(-1), 42);
        const std::string a_cursor = stale_embedding_prune_rowid_key("model-a");
        const std::string a_done = stale_embedding_prune_completed_at_key("model-a");
        EXPECT_EQ(maintenance_value(held.conn(), a_done).value_or(-1), 1700000000);
        // Resets the two counters of one model together. The check on 42 below shows that the
        // other counter is not touched.
        ASSERT_TRUE(reset_maintenance_values(held.conn(), a_cursor, a_done).has_value());
        EXPECT_EQ(maintenance_value(held.conn(), a_cursor).value_or(-1), 0);
        EXPECT_EQ(maintenance_value(held.conn(), a_done).value_or(-1), 0);
        EXPECT_EQ(embedding_content_scrub_rowid(held.conn()).value_or(-1), 42);
    }
}

}  // namespace
}  // namespace corvanta_core::store
