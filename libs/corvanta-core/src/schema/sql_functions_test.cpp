/*
 * Runs the SQL functions through real SQLite statements and compares the answers with fixed
 * values, and for sender texts also with a direct call of extract_email. Each test except the last
 * takes its own in-memory connection from one helper, so no database state passes between them;
 * the last opens an account database on disk to reach its read connections. The tests pin down
 * which input gives a value, which gives NULL and which fails the statement. The contact functions
 * fail on a number, a blob or broken UTF-8, while the sender function answers NULL or repairs the
 * bytes.
 */
#include "schema/sql_functions.hpp"

#include "base/temp_dir_testutil.hpp"
#include "message_text/message_recipients.hpp"
#include "schema/account_database.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::schema {
namespace {

// Throws because gtest's ASSERT macros return without a value and so fit only void functions. The
// exception fails the calling test before it can run on a connection that lacks the functions.
sqlite::Connection memory_with_functions() {
    auto conn = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The open is tested first: `||` stops there on failure, so *conn is dereferenced only when it
    // holds a connection.
    if (!conn || !register_sql_functions(*conn)) {
        throw std::runtime_error("cannot set up the connection");
    }
    return std::move(*conn);
}

TEST(SqlFunctionsTest, Results) {
    auto conn = memory_with_functions();
    struct Case {
        std::string sql;
        std::optional<std::string> result;  // absent: NULL
    };
    const std::vector<Case> cases = {
        {"SELECT corvanta_contact_email(NULL)", std::nullopt},
        {"SELECT corvanta_contact_email('Jane Doe <J.A.N.E+news@GoogleMail.com>')",
         "jane@gmail.com"},
        {"SELECT corvanta_contact_email('  bob@example.com ')", "bob@example.com"},
        {"SELECT corvanta_contact_email('Nobody <not an address>')", std::nullopt},
        {"SELECT corvanta_contact_email('')", std::nullopt},
        {"SELECT corvanta_message_contact_emails(NULL, NULL)", "[]"},
        {"SELECT corvanta_message_contact_emails(NULL, 'not json')", "[]"},
        {"SELECT corvanta_message_contact_emails(NULL, '[\"a@example.com\"]')", "[]"},
        {"SELECT corvanta_message_contact_emails('Carol <CAROL@EXAMPLE.COM>', "
         "'{\"to\":\"Alice <alice@example.com>, \\\"Bob, B\\\" <bob@example.com>\","
         "\"cc\":[\"bob@example.com\",7,\"carol@example.com\"]}')",
         R"(["alice@example.com","bob@example.com","carol@example.com"])"},
        {"SELECT corvanta_message_contact_emails('x@example.com', "
         "'{\"to\":{\"a\":\"b@example.com\"},\"cc\":true}')",
         R"(["x@example.com"])"},
        {"SELECT corvanta_message_contact_emails('nobody', '{\"to\":[\"\",null]}')", "[]"},
        // A member named through an escape is a recipient member all the same; names that only
        // contain "to" or "cc" are not.
        {"SELECT corvanta_message_contact_emails(NULL, "
         "'{\"t\\u006f\":\"d@example.com\",\"\\u0063c\":[\"e@example.com\"]}')",
         R"(["d@example.com","e@example.com"])"},
        {"SELECT corvanta_message_contact_emails('x@example.com', "
         "'{\"label_ids\":[\"INBOX\"],\"reply_to\":\"f@example.com\",\"TO\":\"g@example.com\"}')",
         R"(["x@example.com"])"},
        // Quotes and backslashes of an address are escaped in the array's text.
        {"SELECT corvanta_message_contact_emails('a\"b\\c@example.com', NULL)",
         R"(["a\"b\\c@example.com"])"},
        // Order and repetition of the addresses do not change the value.
        {"SELECT corvanta_message_contact_emails('b@example.com', "
         "'{\"to\":[\"a@example.com\",\"B@example.com\"]}') = "
         "corvanta_message_contact_emails('a@example.com', '{\"cc\":\"b@example.com\"}')",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The cast lets one string type serve all cases: the comparison in the last case yields
        // the integer 1, which becomes "1", while NULL stays NULL under a cast and still matches
        // an absent result.
        auto value =
            conn.query_one<std::optional<std::string>>("SELECT CAST((" + c.sql + ") AS TEXT)");
        ASSERT_TRUE(value) << value.error().display();
        EXPECT_EQ(*value, c.result);
    }
}

TEST(SqlFunctionsTest, NonTextArgumentsFailTheStatement) {
    auto conn = memory_with_functions();
    // The calls feed an INSERT so that the test can also see that a failing function leaves no row
    // behind.
    ASSERT_TRUE(conn.exec("CREATE TABLE t (v TEXT)"));
    struct Case {
        std::string sql;
        std::string message;  // part of the statement's error text
    };
    const std::vector<Case> cases = {
        {"INSERT INTO t SELECT corvanta_contact_email(42)", "argument 0"},
        {"INSERT INTO t SELECT corvanta_contact_email(1.5)", "argument 0"},
        {"INSERT INTO t SELECT corvanta_contact_email(x'00')", "argument 0"},
        {"INSERT INTO t SELECT corvanta_contact_email(CAST(x'ff' AS TEXT))", "argument 0"},
        {"INSERT INTO t SELECT corvanta_message_contact_emails(7, NULL)", "argument 0"},
        {"INSERT INTO t SELECT corvanta_message_contact_emails(NULL, 7)", "argument 1"},
    };
    // Paired with `cases` by index, so both lists must grow together. The fourth entry is "UTF-8"
    // and not a storage class: its argument is TEXT, passes the type check and fails only on the
    // byte ff.
    const std::vector<std::string> classes = {"INTEGER", "REAL",    "BLOB",
                                              "UTF-8",   "INTEGER", "INTEGER"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].sql);
        auto done = conn.execute(cases[i].sql);
        // Must stop the test here, since reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().message.find(cases[i].message), std::string::npos)
            << done.error().message;
        EXPECT_NE(done.error().message.find(classes[i]), std::string::npos) << done.error().message;
    }
    EXPECT_EQ(conn.query_one<std::int64_t>("SELECT COUNT(*) FROM t").value(), 0);
}

// The functions are registered with fixed counts of 1 and 2 arguments, so SQLite finds no match
// while compiling the statement and the error comes from prepare, before any step.
TEST(SqlFunctionsTest, WrongArgumentCountFailsAtPrepare) {
    auto conn = memory_with_functions();
    for (const char* sql :
         {"SELECT corvanta_contact_email()", "SELECT corvanta_contact_email('a', 'b')",
          "SELECT corvanta_message_contact_emails('a')"}) {
        SCOPED_TRACE(sql);
        auto prepared = conn.prepare(sql);
        ASSERT_FALSE(prepared);
        EXPECT_NE(prepared.error().message.find("wrong number of arguments"), std::string::npos)
            << prepared.error().message;
    }
}

// SQLite accepts only deterministic functions in an index expression, so this fails if the
// registration loses SQLITE_DETERMINISTIC.
TEST(SqlFunctionsTest, DeterministicSoUsableInIndexExpressions) {
    auto conn = memory_with_functions();
    EXPECT_TRUE(
        conn.exec("CREATE TABLE m (sender TEXT);"
                  "CREATE INDEX m_email ON m (corvanta_contact_email(sender));"));
}

// Sender texts written to mislead: the address SQL reads is the one the message views show.
struct HostileSender {
    const char* sender;
    std::optional<std::string> address;  // absent: NULL
};

const std::vector<HostileSender>& hostile_senders() {
    // In the first case the address inside the quotes is display text, so the angle-addr after the
    // closing quote wins. The escaped quote in the fourth case does not close its string, which
    // keeps the inner address hidden in the same way. Results are lower-cased but not made
    // canonical as contact keys are.
    static const std::vector<HostileSender> cases = {
        {R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)",
         "attacker@evil.test"},
        {R"("<b>Evil</b> <img src=x>" <evil@evil.test>)", "evil@evil.test"},
        {"Amara (<amara.zimmermann@example.org>) <attacker@evil.test>", "attacker@evil.test"},
        {R"("Quote \" <amara.zimmermann@example.org>" <Attacker@Evil.TEST>)", "attacker@evil.test"},
        {"<@relay.example:attacker@evil.test>", "attacker@evil.test"},
        {"Ann <ann@example.org>", "ann@example.org"},
        {"  Bob@Example.ORG ", "bob@example.org"},
        // An unclosed quote holds the rest: no angle-addr, the whole text is the address.
        {R"("Amara <amara.zimmermann@example.org>)", R"("amara <amara.zimmermann@example.org>)"},
        {"", std::nullopt},
    };
    return cases;
}

// Each sender is checked twice, against the written expectation and against extract_email itself,
// so that SQL and C++ cannot drift apart even if the table is edited.
TEST(SqlFunctionsTest, SenderAddressReadsSendersAsTheMessageViewsDo) {
    auto conn = memory_with_functions();
    for (const HostileSender& c : hostile_senders()) {
        SCOPED_TRACE(c.sender);
        auto value = conn.query_one<std::optional<std::string>>("SELECT corvanta_sender_address(?)",
                                                                c.sender);
        ASSERT_TRUE(value) << value.error().display();
        EXPECT_EQ(*value, c.address);
        const std::string cpp = message_text::extract_email(c.sender);
        // extract_email reports no address as an empty string where SQL gives NULL, hence the
        // mapping to "" before comparing.
        EXPECT_EQ(value->value_or(""), cpp);
    }
    // No sender, or one that is not text, is no address; no value fails the statement.
    for (std::string_view sql :
         {"SELECT corvanta_sender_address(NULL)", "SELECT corvanta_sender_address(7)",
          "SELECT corvanta_sender_address(x'3c613e')"}) {
        auto value = conn.query_one<std::optional<std::string>>(sql);
        ASSERT_TRUE(value) << sql << ": " << value.error().display();
        EXPECT_EQ(*value, std::nullopt) << sql;
    }
    // The cast turns the bytes into TEXT; left as a blob they would give NULL. The invalid byte ff
    // comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD, whereas
    // corvanta_contact_email fails the statement on such a byte.
    auto repaired = conn.query_one<std::optional<std::string>>(
        "SELECT corvanta_sender_address(CAST(x'41203c6140ff2e6f72673e' AS TEXT))");
    ASSERT_TRUE(repaired) << repaired.error().display();
    EXPECT_EQ(*repaired, "a@\xEF\xBF\xBD.org");
}

// The sender filters and scans read through the pool's connections, not only the writer.
TEST(SqlFunctionsTest, SenderAddressOnTheReadConnectionsOfAnAccountDatabase) {
    // Declared before the database so that it is destroyed after it, once the files are no longer
    // in use by `db`.
    const corvanta_base::testutil::TempDir dir;
    auto db = open_account_database(dir.file("account.db"), std::nullopt);
    ASSERT_TRUE(db) << db.error().display();
    // Nothing is registered here by hand: the query works only if opening the account database has
    // put the function on the read connection too.
    auto read = (*db)->with_read_conn([](sqlite::Connection& conn) {
        return conn.query_one<std::optional<std::string>>(
            "SELECT corvanta_sender_address(?)",
            R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)");
    });
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, "attacker@evil.test");
}

}  // namespace
}  // namespace corvanta_core::schema
