#include "store/chat/chat.hpp"
#include "schema/account_database.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ChatSession session(std::string id, double updated_at = 10, std::string status = "active") {
    return ChatSession{std::move(id), "Trip planning", 1, updated_at, std::move(status)};
}

ChatMessage message(std::string id, std::string role, double created_at = 20,
                    std::string session_id = "s") {
    return ChatMessage{std::move(id),
                       std::move(session_id),
                       std::move(role),
                       "Hello",
                       created_at,
                       "local-3b",
                       "[]",
                       "[]"};
}

std::string display_of(const DatabaseResult<>& r) {
    return r ? "ok" : r.error().display();
}

class ChatRepositoryTest : public ::testing::Test {
  protected:
    std::vector<std::string> turns(std::string_view session_id = "s") {
        return testutil::rows(
            *db,
            "SELECT id || ':' || role || ':' || sequence FROM chat_message WHERE session_id "
            "= '" +
                std::string(session_id) + "' ORDER BY sequence");
    }
    double updated_at(std::string_view id) {
        auto held = db->lock_conn();
        auto t = held->query_one<double>("SELECT updated_at FROM chat_session WHERE id = ?1", id);
        EXPECT_TRUE(t) << t.error().display();
        return t ? *t : kNaN;
    }

    std::shared_ptr<Database> db = testutil::open_memory();
    ChatRepository repo{db};
};

TEST_F(ChatRepositoryTest, CreateSessionValidatesInOrder) {
    struct Case {
        ChatSession session;
        const char* result;
    };
    const Case cases[] = {
        {{" \t", "", kNaN, kNaN, "bogus"}, "invalid data: chat session id cannot be empty"},
        {{"a", "\xE3\x80\x80 ", kNaN, 1, "active"},
         "invalid data: chat session title cannot be blank"},
        {{"a", "t", kNaN, 1, "active"},
         "invalid data: chat session created_at must be finite and nonnegative"},
        {{"a", "t", -1, 1, "active"},
         "invalid data: chat session created_at must be finite and nonnegative"},
        {{"a", "t", 1, kInf, "active"},
         "invalid data: chat session updated_at must be finite and nonnegative"},
        {{"a", "t", 5, 4, "active"},
         "invalid data: chat session updated_at cannot precede created_at"},
        {{"a", "t", 1, 1, "Active"}, "invalid data: unsupported chat session status: Active"},
        {{"zero", " Title ", 0, 0, "active"}, "ok"},
        {{"negzero", "t", -0.0, -0.0, "archived"}, "ok"},
        {{"zero", "t", 0, 0, "active"}, "sqlite error: UNIQUE constraint failed: chat_session.id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session.id + "/" + c.session.title);
        EXPECT_EQ(display_of(repo.create_session(c.session)), c.result);
    }
    auto listed = testutil::value(repo.list_sessions());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].title, " Title ");  // stored as passed
}

TEST_F(ChatRepositoryTest, AppendValidatesInOrder) {
    ASSERT_TRUE(repo.create_session(session("s")));
    auto with = [](auto change) {
        ChatMessage m = message("m", "user");
        change(m);
        return m;
    };
    struct Case {
        ChatMessage message;
        const char* result;
    };
    const Case cases[] = {
        {with([](ChatMessage& m) {
             m.session_id = " ";
             m.content = "";
         }),
         "invalid data: chat message and session ids cannot be empty"},
        {with([](ChatMessage& m) { m.id = ""; }),
         "invalid data: chat message and session ids cannot be empty"},
        {with([](ChatMessage& m) {
             m.content = "\n\t";
             m.role = "bot";
         }),
         "invalid data: chat message content cannot be empty"},
        {with([](ChatMessage& m) { m.role = "User"; }),
         "invalid data: unsupported chat role: User"},
        {with([](ChatMessage& m) { m.created_at = -0.5; }),
         "invalid data: chat message created_at must be finite and nonnegative"},
        {with([](ChatMessage& m) { m.citations_json = "{}"; }), "serialisation error: "},
        {with([](ChatMessage& m) { m.citations_json = "[1,"; }), "serialisation error: "},
        {with([](ChatMessage& m) { m.actions_json = "[] []"; }), "serialisation error: "},
        {with([](ChatMessage& m) { m.actions_json = "null"; }), "serialisation error: "},
        {with([](ChatMessage& m) { m.session_id = "nope"; }), "not found: chat session nope"},
        {with([](ChatMessage& m) { m.citations_json = R"([1,"two",{"three":3},[]])"; }), "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_THAT(display_of(repo.append_message(c.message)), StartsWith(c.result));
    }
    EXPECT_THAT(turns(), ElementsAre("m:user:1"));
}

// A conversation strictly alternates, starting with the user; each refusal leaves no trace.
TEST_F(ChatRepositoryTest, TurnsAlternateAndAreNumbered) {
    ASSERT_TRUE(repo.create_session(session("s")));
    ASSERT_TRUE(repo.create_session(session("old", 10, "archived")));
    struct Step {
        const char* id;
        const char* role;
        const char* session;
        const char* result;
    };
    const Step steps[] = {
        {"a0", "assistant", "s", "invalid data: invalid chat turn: expected user, got assistant"},
        {"u1", "user", "s", "ok"},
        {"u2", "user", "s", "invalid data: invalid chat turn: expected assistant, got user"},
        {"a1", "assistant", "s", "ok"},
        {"a2", "assistant", "s", "invalid data: invalid chat turn: expected user, got assistant"},
        {"u3", "user", "s", "ok"},
        {"u1", "assistant", "s", "sqlite error: UNIQUE constraint failed: chat_message.id"},
        {"x", "user", "old", "invalid data: cannot append to archived chat session"},
        {"y", "user", "missing", "not found: chat session missing"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        EXPECT_EQ(display_of(repo.append_message(message(step.id, step.role, 20, step.session))),
                  step.result);
    }
    EXPECT_THAT(turns(), ElementsAre("u1:user:1", "a1:assistant:2", "u3:user:3"));
    EXPECT_THAT(turns("old"), IsEmpty());
    auto listed = testutil::value(repo.list_messages("s"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1], message("a1", "assistant"));
    EXPECT_THAT(testutil::value(repo.list_messages("none")), IsEmpty());
}

TEST_F(ChatRepositoryTest, HistoryWithAnUnknownRoleRefusesNewTurns) {
    ASSERT_TRUE(repo.create_session(session("s")));
    testutil::exec(*db,
                   "INSERT INTO chat_message (id, session_id, role, created_at, sequence) VALUES "
                   "('t', 's', 'tool', 1, 1)");
    EXPECT_EQ(display_of(repo.append_message(message("u", "user"))),
              "invalid data: chat history contains unsupported role: tool");
}

TEST_F(ChatRepositoryTest, UpdatedAtOnlyMovesForward) {
    ASSERT_TRUE(repo.create_session(session("s", 100)));
    ASSERT_TRUE(repo.append_message(message("u", "user", 50)));
    EXPECT_EQ(updated_at("s"), 100);
    ASSERT_TRUE(repo.append_message(message("a", "assistant", 150.5)));
    EXPECT_EQ(updated_at("s"), 150.5);

    ASSERT_TRUE(repo.rename_session("s", "Renamed", 120));
    EXPECT_EQ(updated_at("s"), 150.5);
    EXPECT_EQ(testutil::value(repo.list_sessions())[0].title, "Renamed");
    ASSERT_TRUE(repo.rename_session("s", " Spaced ", 200));
    EXPECT_EQ(updated_at("s"), 200);

    struct Case {
        const char* id;
        const char* title;
        double at;
        const char* result;
    };
    const Case cases[] = {
        {"s", "  ", 300, "invalid data: chat session title cannot be blank"},
        {"s", "t", kNaN, "invalid data: chat session updated_at must be finite and nonnegative"},
        {"gone", "t", 300, "not found: chat session gone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_of(repo.rename_session(c.id, c.title, c.at)), c.result);
    }
    EXPECT_EQ(updated_at("s"), 200);

    // A failed append leaves the session's time alone.
    EXPECT_FALSE(repo.append_message(message("u", "user", 999)));
    EXPECT_EQ(updated_at("s"), 200);
}

TEST_F(ChatRepositoryTest, SessionsListNewestFirstAndDeleteTakesMessages) {
    ASSERT_TRUE(repo.create_session(session("b", 5)));
    ASSERT_TRUE(repo.create_session(session("a", 5, "archived")));
    ASSERT_TRUE(repo.create_session(session("c", 9)));
    std::vector<std::string> ids;
    for (const auto& s : testutil::value(repo.list_sessions())) {
        ids.push_back(s.id);
    }
    EXPECT_THAT(ids, ElementsAre("c", "a", "b"));

    ASSERT_TRUE(repo.append_message(message("u", "user", 1, "b")));
    ASSERT_TRUE(repo.append_message(message("v", "user", 1, "c")));
    ASSERT_TRUE(repo.delete_session("b"));
    ASSERT_TRUE(repo.delete_session("b"));
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM chat_message"), ElementsAre("v"));
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM chat_session"), 2);
}

// ---- opening stores whose messages are not numbered yet ----

constexpr std::string_view kOldChatTables =
    "CREATE TABLE chat_session (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "created_at REAL NOT NULL, updated_at REAL NOT NULL, status TEXT NOT NULL DEFAULT "
    "'active');"
    "CREATE TABLE chat_message (id TEXT NOT NULL PRIMARY KEY, session_id TEXT NOT NULL "
    "REFERENCES chat_session(id) ON DELETE CASCADE, role TEXT NOT NULL, content TEXT NOT NULL "
    "DEFAULT '', created_at REAL NOT NULL, model_slug TEXT, citations_json TEXT NOT NULL "
    "DEFAULT '[]', actions_json TEXT NOT NULL DEFAULT '[]'{sequence});"
    "CREATE INDEX idx_chat_message_session_created ON chat_message(session_id, created_at);"
    "INSERT INTO chat_session VALUES ('s', 't', 0, 0, 'active'), ('one', 't', 0, 0, 'active');"
    "INSERT INTO chat_message (id, session_id, role, created_at) VALUES "
    "('z', 's', 'user', 3), ('y', 's', 'assistant', 1), ('x', 'one', 'user', 0), "
    "('w', 's', 'user', 2);";

std::string old_chat_tables(std::string_view sequence_column) {
    std::string sql(kOldChatTables);
    sql.replace(sql.find("{sequence}"), 10, sequence_column);
    return sql;
}

// Stores from before numbering, and stores left behind by an open that stopped after adding the
// column (every sequence 0, no unique index), both open and number by insertion order.
TEST(ChatNumbering, UnnumberedStoresOpenAndContinueTheConversation) {
    struct Case {
        const char* name;
        const char* sequence_column;
    };
    const Case cases[] = {
        {"no sequence column", ""},
        {"column added, open interrupted", ", sequence INTEGER NOT NULL DEFAULT 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = testutil::open_after(old_chat_tables(c.sequence_column));
        ASSERT_TRUE(db) << db.error().display();
        EXPECT_THAT(testutil::rows(**db,
                                   "SELECT id || '=' || sequence FROM chat_message ORDER BY "
                                   "session_id, sequence"),
                    ElementsAre("x=1", "z=1", "y=2", "w=3"));
        EXPECT_EQ(testutil::count(**db,
                                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                  "('idx_chat_message_session_sequence', "
                                  "'idx_chat_message_session_created')"),
                  1);
        ChatRepository repo(*db);
        EXPECT_EQ(display_of(repo.append_message(message("n1", "user", 5, "one"))),
                  "invalid data: invalid chat turn: expected assistant, got user");
        ASSERT_TRUE(repo.append_message(message("n2", "assistant", 5)));
        EXPECT_THAT(testutil::rows(**db, "SELECT sequence FROM chat_message WHERE id = 'n2'"),
                    ElementsAre("4"));
    }
}

// Interrupted with no session repeating a number: the rows still start at 1, not 0.
TEST(ChatNumbering, InterruptedStoreWithSingleTurnsIsNumberedFromOne) {
    auto db = testutil::open_after(old_chat_tables(", sequence INTEGER NOT NULL DEFAULT 0") +
                                   "DELETE FROM chat_message WHERE session_id = 's';");
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_THAT(testutil::rows(**db, "SELECT id || '=' || sequence FROM chat_message"),
                ElementsAre("x=1"));
}

class TempFile {
  public:
    TempFile() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("corvanta-chat-" + std::to_string(rd()) + "-" + std::to_string(rd()) + ".db");
    }
    ~TempFile() {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(path_.string() + suffix, ec);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    [[nodiscard]] std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// The column, the numbering and the index are one step: when it fails part-way, the store is
// left as it was, and the next open does the whole step.
TEST(ChatNumbering, AFailedNumberingStepLeavesTheStoreAsItWas) {
    TempFile file;
    {
        auto conn =
            sqlite::Connection::open(file.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(conn);
        // A table that takes the unique index's name makes the last part of the step fail.
        ASSERT_TRUE(conn->exec(old_chat_tables("") +
                               "CREATE TABLE idx_chat_message_session_sequence (x);"));
    }
    auto failed = corvanta_core::schema::open_account_database(file.path());
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().display(), HasSubstr("idx_chat_message_session_sequence"));
    {
        auto conn = sqlite::Connection::open(file.path(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(conn);
        auto columns = conn->query_one<std::int64_t>(
            "SELECT COUNT(*) FROM pragma_table_info('chat_message') WHERE name = 'sequence'");
        ASSERT_TRUE(columns);
        EXPECT_EQ(*columns, 0);
        ASSERT_TRUE(conn->exec("DROP TABLE idx_chat_message_session_sequence;"));
    }
    auto opened = corvanta_core::schema::open_account_database(file.path());
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_THAT(testutil::rows(**opened,
                               "SELECT id || '=' || sequence FROM chat_message ORDER BY "
                               "session_id, sequence"),
                ElementsAre("x=1", "z=1", "y=2", "w=3"));
}

}  // namespace
}  // namespace corvanta_core::store
