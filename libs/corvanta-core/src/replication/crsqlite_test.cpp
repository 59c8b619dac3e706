/*
 * Exercises the change-set replication functions against real SQLite databases with the cr-sqlite
 * extension loaded. Small helpers open a plain connection or a registered replica and turn results
 * into text, so the tests can compare change sets, canonical states and table contents as strings.
 * Data mostly runs one way: SQL writes on one connection, extraction above a watermark,
 * application on another connection, then a comparison of both ends. The order load, create
 * schema, register holds throughout, because registration needs the extension's functions and the
 * tables. Most tests use private in-memory databases; the concurrency and account tests use files
 * in a temporary directory.
 */
#include "replication/crsqlite.hpp"
#include "schema/account_database.hpp"

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/temp_dir_testutil.hpp"
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvanta_core::replication {
namespace {

namespace json = corvanta_base::json;

// The replicated tables with a few columns of each kind, and one table that must never be
// reachable from a peer. The application's own schema is richer; the extension only needs a
// primary key.
constexpr std::string_view kSchema =
    "CREATE TABLE activity (id TEXT NOT NULL PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "score REAL, n INTEGER, data BLOB, status TEXT NOT NULL DEFAULT 'active');"
    "CREATE TABLE activity_group (id TEXT NOT NULL PRIMARY KEY, name TEXT);"
    "CREATE TABLE activity_history (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT);"
    "CREATE TABLE activity_resource (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT);"
    "CREATE TABLE activity_item (id TEXT NOT NULL PRIMARY KEY, activity_id TEXT, pos INTEGER);"
    "CREATE TABLE contact (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE contact_note (id TEXT NOT NULL PRIMARY KEY, contact_id TEXT REFERENCES "
    "contact(id), content TEXT);"
    "CREATE TABLE contact_channel (id TEXT NOT NULL PRIMARY KEY, contact_id TEXT);"
    "CREATE TABLE focus_session (id TEXT NOT NULL PRIMARY KEY, started_at REAL);"
    "CREATE TABLE synced_pref (namespace TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL "
    "DEFAULT 'null', updated_at REAL NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT "
    "'active', PRIMARY KEY (namespace, key));"
    "CREATE TABLE work_log (id TEXT NOT NULL PRIMARY KEY, description TEXT);"
    "CREATE TABLE mcp_client (id TEXT NOT NULL PRIMARY KEY, secret TEXT);";

// Gives the text form in which change sets carry keys, site ids and blobs, so expected values
// built from raw bytes can be compared directly with extracted members.
std::string b64(const sqlite::Blob& bytes) {
    return corvanta_base::base64::encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// With the default path each call yields a separate, private in-memory database, so two
// connections opened this way share nothing. A test that needs two connections to one database
// must pass a file path.
sqlite::Connection open_plain(const std::string& path = ":memory:") {
    auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn.has_value()) << conn.error().display();
    return std::move(*conn);
}

// A connection with the extension loaded, the schema created and the tables registered.
sqlite::Connection open_replica() {
    sqlite::Connection conn = open_plain();
    // The extension comes first because registration calls a function that it supplies. The schema
    // comes before registration because registering a table that does not exist fails.
    auto loaded = load_extension(conn, CORVANTA_CRSQLITE_TEST_PATH);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().display();
    auto created = conn.exec(kSchema);
    EXPECT_TRUE(created.has_value()) << created.error().display();
    auto registered = register_all_crrs(conn);
    EXPECT_TRUE(registered.has_value()) << registered.error().display();
    return conn;
}

// The return type is void because ASSERT_TRUE returns from the enclosing function without a value.
// That return leaves only this helper: the calling test is marked failed but goes on with its next
// statement.
void exec(sqlite::Connection& conn, std::string_view sql) {
    auto ok = conn.exec(sql);
    ASSERT_TRUE(ok.has_value()) << ok.error().display() << "\n" << sql;
}

// A failed read marks the test failed and yields -1, which differs from the 0 of a database
// without writes, so it cannot pass for a real version.
std::int64_t version_of(sqlite::Connection& conn) {
    auto v = db_version(conn);
    EXPECT_TRUE(v.has_value());
    return v.value_or(-1);
}

// Folds the two-level result into one string: both an error and "no changes" give an empty text,
// and only the error also marks the test failed. An empty text is not a valid change set, so tests
// that apply the result must have local changes above since.
std::string local_changes(sqlite::Connection& conn, std::int64_t since) {
    auto out = extract_changes_since(conn, since);
    EXPECT_TRUE(out.has_value()) << out.error().display();
    return out.has_value() && out->has_value() ? (*out)->data_json : std::string();
}

// A database without changes gives "[]", whereas an empty string stands for a failed call that has
// already been reported.
std::string full_changeset(sqlite::Connection& conn) {
    auto out = extract_full_changeset(conn);
    EXPECT_TRUE(out.has_value()) << out.error().display();
    return out.value_or("");
}

// Two failed calls would compare equal as empty strings, but the expectation here has marked the
// test failed by then.
std::string canonical(sqlite::Connection& conn) {
    auto out = canonical_full_state(conn);
    EXPECT_TRUE(out.has_value()) << out.error().display();
    return out.value_or("");
}

// Every row of the replicated tables, as one text.
std::string base_rows(sqlite::Connection& conn) {
    std::string out;
    for (std::string_view table : kReplicatedTables) {
        // synced_pref has a two-column primary key and no id column, so it needs an ordering of
        // its own. A fixed order keeps the text independent of the order in which rows were
        // inserted.
        const std::string key = table == "synced_pref" ? "namespace, key" : "id";
        auto rows = conn.query_all<std::string>(
            "SELECT json_group_array(json_array(*)) FROM "
            "(SELECT * FROM " +
            std::string(table) + " ORDER BY " + key + ")");
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        out += std::string(table) + ":" + (rows.has_value() ? rows->front() : "?") + "\n";
    }
    return out;
}

// Returns a copy, so the caller does not depend on the parsed document. Text that fails to parse
// is reported; text that parses to something other than an array gives an empty result without a
// report, and a loop over it does nothing.
json::Array parse_array(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v.has_value() || !v->is_array()) {
        return {};
    }
    return *v->if_array();
}

// ---- loading and registration --------------------------------------------------------------

TEST(CrSqliteLoad, FailureNamesThePathAndKeepsSqlLoadingOff) {
    sqlite::Connection conn = open_plain();
    auto loaded = load_extension(conn, "/nonexistent/libnothing.so");
    // The same connection loads the real extension further down, so this failure must also leave
    // the connection usable.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, CrSqliteError::Kind::LoadExtension);
    // Only the prefix is compared, because the text after the colon comes from the platform's
    // library loader and differs between systems.
    EXPECT_TRUE(loaded.error().display().starts_with(
        "failed to load cr-sqlite extension at /nonexistent/libnothing.so: "))
        << loaded.error().display();
    // The SQL function stays refused, before and after a successful load.
    ASSERT_TRUE(load_extension(conn, CORVANTA_CRSQLITE_TEST_PATH).has_value());
    // SQLite can enable extension loading for the C interface alone, which leaves the SQL function
    // refusing with exactly this text. The statement runs after a successful load, so it would
    // catch a loader that left the SQL function enabled.
    auto sql_load = conn.exec("SELECT load_extension('" CORVANTA_CRSQLITE_TEST_PATH "')");
    ASSERT_FALSE(sql_load.has_value());
    EXPECT_EQ(sql_load.error().display(), "not authorized");
}

// The schema is created although nothing is registered, so the failures come from the functions
// and tables of the extension and not from absent application tables.
TEST(CrSqliteLoad, WithoutTheExtensionEveryOperationFailsWithSqlitesError) {
    sqlite::Connection conn = open_plain();
    exec(conn, kSchema);
    auto site = site_id(conn);
    ASSERT_FALSE(site.has_value());
    EXPECT_EQ(site.error().display(), "no such function: crsql_site_id");
    EXPECT_FALSE(db_version(conn).has_value());
    EXPECT_FALSE(extract_changes_since(conn, 0).has_value());
    EXPECT_FALSE(canonical_full_state(conn).has_value());
    EXPECT_FALSE(has_unextracted_local_changes(conn, 0).has_value());
    auto applied = apply_changeset(
        conn,
        R"([{"tbl":"activity","cid":"title","pk":"AQMBYQ==","sid":"","cv":1,"dv":1,"cl":1,"seq":0,"vt":"t","val":"x"}])");
    ASSERT_FALSE(applied.has_value());
    // The Sqlite kind shows that the row passed the member checks and failed only when the merge
    // reached the database. The autocommit check that follows shows that no transaction stays open
    // after that failure.
    EXPECT_EQ(applied.error().kind, ChangesetError::Kind::Sqlite);
    EXPECT_TRUE(conn.is_autocommit());
}

// Both starting values are tried because registration has to put back what it found. Code that
// simply switched foreign keys on at the end would pass with ON and fail with OFF. The second
// round registers tables that are already registered.
TEST(CrSqliteRegister, IsRepeatableAndRestoresForeignKeys) {
    for (const char* setting : {"ON", "OFF"}) {
        SCOPED_TRACE(setting);
        sqlite::Connection conn = open_plain();
        ASSERT_TRUE(load_extension(conn, CORVANTA_CRSQLITE_TEST_PATH).has_value());
        exec(conn, kSchema);
        ASSERT_TRUE(conn.pragma_update("foreign_keys", setting).has_value());
        for (int round = 0; round < 2; ++round) {
            auto registered = register_all_crrs(conn);
            ASSERT_TRUE(registered.has_value()) << registered.error().display();
            EXPECT_EQ(conn.pragma_query<std::int64_t>("foreign_keys").value(),
                      std::string_view(setting) == "ON" ? 1 : 0);
        }
        for (std::string_view table : kReplicatedTables) {
            // The extension keeps its change metadata for a registered table in a companion table
            // with this suffix, so the companion's existence serves as the sign that registration
            // took place.
            auto clock = conn.query_one<bool>(
                "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
                std::string(table) + "__crsql_clock");
            EXPECT_TRUE(clock.value_or(false)) << table;
        }
        // The fallback is true here and false in the loop above, so in both places a failed query
        // counts against the test instead of passing for the expected answer.
        auto mcp = conn.query_one<bool>(
            "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'mcp_client__crsql_clock')");
        EXPECT_FALSE(mcp.value_or(true));
    }
}

TEST(CrSqliteRegister, FailureNamesTheTableAndStillRestoresForeignKeys) {
    sqlite::Connection conn = open_plain();
    ASSERT_TRUE(load_extension(conn, CORVANTA_CRSQLITE_TEST_PATH).has_value());
    exec(conn, kSchema);
    // Takes away one table from the middle of the registration order, so some registrations
    // succeed before the failure and others are not reached.
    exec(conn, "DROP TABLE contact_note");
    ASSERT_TRUE(conn.pragma_update("foreign_keys", "ON").has_value());
    auto registered = register_all_crrs(conn);
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error().kind, CrSqliteError::Kind::AsCrr);
    EXPECT_EQ(registered.error().message, "contact_note");
    EXPECT_TRUE(registered.error().display().starts_with("crsql_as_crr('contact_note') failed: "))
        << registered.error().display();
    // SQLite ignores a change of foreign_keys while a transaction is open. A failure path that
    // restored the setting before ending its transaction would therefore leave it unchanged, and
    // this check would see that.
    EXPECT_EQ(conn.pragma_query<std::int64_t>("foreign_keys").value(), 1);
    // The tables before it in registration order were registered; the ones after were not.
    EXPECT_TRUE(conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = "
                                     "'contact__crsql_clock')")
                    .value_or(false));
    EXPECT_FALSE(conn.query_one<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = "
                                      "'work_log__crsql_clock')")
                     .value_or(true));
}

// Another connection of the file commits while the tables are being registered (the moment is
// the first table the registration creates): the registration neither fails as locked nor
// leaves the other write half done.
TEST(CrSqliteRegister, AWriteOfAnotherConnectionMidwayDoesNotFailIt) {
    // A file is needed because two ":memory:" connections would be two unrelated databases and
    // could not get in each other's way.
    corvanta_base::testutil::TempDir dir;
    const std::string path = (dir.path() / "account.sqlite").string();
    sqlite::Connection conn = open_plain(path);
    // In WAL mode a transaction that began by reading cannot start to write once another
    // connection has committed: SQLite reports busy at once. A registration that read first and
    // upgraded later would fail in just that way when the other write lands midway.
    ASSERT_TRUE(conn.pragma_update("journal_mode", "WAL").has_value());
    ASSERT_TRUE(load_extension(conn, CORVANTA_CRSQLITE_TEST_PATH).has_value());
    exec(conn, kSchema);
    sqlite::Connection other = open_plain(path);

    // Carries state between the test and the C callback below. The flag limits the hook to a
    // single insert, and rc keeps the insert's result for the end of the test, because both
    // success and busy are acceptable there.
    struct Midway {
        sqlite::Connection* other = nullptr;
        bool wrote = false;
        int rc = SQLITE_OK;
    } midway{&other};
    // SQLite calls the authorizer while it prepares a statement, which gives the test a fixed
    // point inside the registration without threads. The lambda captures nothing, since it has to
    // convert to a plain function pointer, so its state travels through the void pointer.
    sqlite3_set_authorizer(
        conn.handle(),
        [](void* data, int action, const char*, const char*, const char*, const char*) {
            auto* m = static_cast<Midway*>(data);
            // Registration creates many tables, but only the first creation triggers the write.
            // The insert uses the other connection because an authorizer must not modify the
            // connection that called it.
            if (action == SQLITE_CREATE_TABLE && !m->wrote) {
                m->wrote = true;
                m->rc = sqlite3_exec(m->other->handle(),
                                     "INSERT INTO work_log (id, description) VALUES ('w1', 'x')",
                                     nullptr, nullptr, nullptr);
            }
            // Allowing each action keeps the hook a mere observer, so the registration runs as it
            // would without it.
            return SQLITE_OK;
        },
        &midway);
    auto registered = register_all_crrs(conn);
    // The hook points at midway, which is destroyed before conn because it was declared later. It
    // is removed ahead of the first ASSERT, since that may leave the test early.
    sqlite3_set_authorizer(conn.handle(), nullptr, nullptr);
    // Without this check the test could pass without any interleaving, for example if registration
    // stopped creating tables.
    ASSERT_TRUE(midway.wrote);
    ASSERT_TRUE(registered.has_value()) << registered.error().display();
    for (std::string_view table : kReplicatedTables) {
        auto clock = conn.query_one<bool>(
            "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
            std::string(table) + "__crsql_clock");
        EXPECT_TRUE(clock.value_or(false)) << table;
    }
    // The other write either landed whole or was refused as busy, and then left nothing.
    EXPECT_TRUE(midway.rc == SQLITE_OK || midway.rc == SQLITE_BUSY) << midway.rc;
    // Ties the row count to the recorded result: 1 after SQLITE_OK, 0 after SQLITE_BUSY. A write
    // that reported success but was lost, or reported busy but left its row, fails here.
    EXPECT_EQ(conn.query_one<std::int64_t>("SELECT count(*) FROM work_log WHERE id = 'w1'").value(),
              midway.rc == SQLITE_OK ? 1 : 0);
}

// ---- extraction ----------------------------------------------------------------------------

TEST(CrSqliteExtract, WritesCompactSortedObjectsWithTypedValues) {
    sqlite::Connection conn = open_replica();
    // The site id differs from database to database, so the expected text has to be built from the
    // one this connection reports.
    const std::string sid = b64(site_id(conn).value());
    exec(conn,
         "INSERT INTO activity (id, title, score, n, data) VALUES ('a', 'T\"x', 1.5, -7, "
         "x'00ff10')");
    auto out = extract_changes_since(conn, 0);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    ASSERT_TRUE(out->has_value());
    // The single INSERT commits on its own and is the first write, so it gets version 1. The six
    // change objects below all carry that number as dv.
    EXPECT_EQ((*out)->new_version, 1);
    // The packed key of the text "a": one column, TEXT tag, length 1, the byte.
    const std::string pk = b64(sqlite::Blob{0x01, 0x03, 0x01, 'a'});
    const std::string head = R"({"cid":")";
    // Builds one expected object with its members in alphabetical order and no blanks. The val
    // argument is inserted as raw JSON, so the caller supplies any quotes: R"("AP8Q")" is the
    // Base64 of the bytes 00 ff 10, while 1.5 and null go in bare.
    auto row = [&](std::string_view cid, std::string_view val, std::string_view vt, int seq) {
        return head + std::string(cid) + R"(","cl":1,"cv":1,"dv":1,"pk":")" + pk + R"(","seq":)" +
               std::to_string(seq) + R"(,"sid":")" + sid + R"(","tbl":"activity","val":)" +
               std::string(val) + R"(,"vt":")" + std::string(vt) + "\"}";
    };
    // One object per column in table order (seq), after the row marker.
    const std::string want = "[" + row("-1", "null", "n", 0) + "," +
                             row("title", R"("T\"x")", "t", 1) + "," + row("score", "1.5", "f", 2) +
                             "," + row("n", "-7", "i", 3) + "," + row("data", R"("AP8Q")", "b", 4) +
                             "," + row("status", R"("active")", "t", 5) + "]";
    // The text is compared whole, which pins member order, spacing and number format as well as
    // the values. The column status appears with its default although the INSERT did not name it,
    // and id appears only inside pk.
    EXPECT_EQ((*out)->data_json, want);
}

TEST(CrSqliteExtract, WatermarksBoundTheExtraction) {
    sqlite::Connection conn = open_replica();
    EXPECT_EQ(version_of(conn), 0);
    auto none = extract_changes_since(conn, 0);
    ASSERT_TRUE(none.has_value());
    // "Nothing to send" is a successful result that holds no value, distinct from an error, and
    // callers have to test both levels.
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(full_changeset(conn), "[]");
    EXPECT_EQ(canonical(conn), "[]");

    exec(conn, "INSERT INTO activity_group (id, name) VALUES ('g1', 'one')");
    exec(conn, "INSERT INTO activity_group (id, name) VALUES ('g2', 'two')");
    exec(conn, "UPDATE activity_group SET name = 'uno' WHERE id = 'g1'");
    // Three statements outside a transaction make three versions. The insert of g1 writes a row
    // marker and a name at version 1, the insert of g2 does the same at version 2, and the update
    // moves g1's name to version 3.
    const std::int64_t now = version_of(conn);
    ASSERT_EQ(now, 3);

    // The bound since is exclusive. The members new_version and rows matter only when some is
    // true.
    struct Case {
        std::int64_t since;
        bool some;
        std::int64_t new_version;
        std::size_t rows;
    };
    // After the update the changes stand at versions 1 (g1 marker), 2 (g2 marker and name) and 3
    // (g1 name). So since 0 finds 4, since 1 finds 3, since 2 finds 1 and since 3 finds none. A
    // watermark beyond the current version, such as 10, is no error and finds nothing.
    for (const Case& c : {Case{0, true, 3, 4}, Case{1, true, 3, 3}, Case{2, true, 3, 1},
                          Case{3, false, 0, 0}, Case{10, false, 0, 0}}) {
        SCOPED_TRACE(c.since);
        auto out = extract_changes_since(conn, c.since);
        ASSERT_TRUE(out.has_value()) << out.error().display();
        ASSERT_EQ(out->has_value(), c.some);
        // The quick check and the extraction must agree on each watermark; a disagreement would
        // mean changes left unsent or needless extractions.
        EXPECT_EQ(has_unextracted_local_changes(conn, c.since).value(), c.some);
        if (c.some) {
            EXPECT_EQ((*out)->new_version, c.new_version);
            const json::Array rows = parse_array((*out)->data_json);
            EXPECT_EQ(rows.size(), c.rows);
            // In the order of the query: by db_version, then seq.
            std::int64_t last = 0;
            for (const json::Value& r : rows) {
                const std::int64_t dv = *r.if_object()->find("dv")->if_int();
                // Equal values are allowed because changes of one transaction share a version, as
                // g2's marker and name do.
                EXPECT_GE(dv, last);
                last = dv;
            }
        }
    }
}

TEST(CrSqliteExtract, PeerChangesStayOutOfLocalExtractionButNotOfTheFullSet) {
    sqlite::Connection a = open_replica();
    sqlite::Connection b = open_replica();
    exec(a, "INSERT INTO contact (id, name) VALUES ('c1', 'Ada')");
    exec(b, "INSERT INTO contact (id, name) VALUES ('c2', 'Bob')");
    // Taken after b's own write and before the merge, so whatever shows up above it later can only
    // come from the peer's changes.
    const std::int64_t b_mark = version_of(b);
    auto applied = apply_changeset(b, local_changes(a, 0));
    ASSERT_TRUE(applied.has_value()) << applied.error().display();
    EXPECT_TRUE(applied->applied);
    // The comparator is part of the set's type, so it has to be spelled out for the comparison
    // with the result to compile.
    EXPECT_EQ(applied->tables, (std::set<std::string, std::less<>>{"contact"}));

    auto after = extract_changes_since(b, b_mark);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->has_value());
    EXPECT_FALSE(has_unextracted_local_changes(b, b_mark).value());
    const std::string b_sid = b64(site_id(b).value());
    // Extracting from version 0 covers b's whole history, so this also catches peer changes that
    // would be filed under an old version rather than above the mark.
    for (const json::Value& r : parse_array(local_changes(b, 0))) {
        EXPECT_EQ(*r.if_object()->find("sid")->if_string(), b_sid);
    }
    const std::string a_sid = b64(site_id(a).value());
    // A merged change keeps the id of the site that made it. The full set can therefore pass a's
    // change on under a's name, while local extraction leaves it out.
    const json::Array full = parse_array(full_changeset(b));
    EXPECT_TRUE(std::any_of(full.begin(), full.end(), [&](const json::Value& r) {
        return *r.if_object()->find("sid")->if_string() == a_sid;
    }));
}

TEST(CrSqliteExtract, NonFiniteRealsAndInvalidTextHaveAJsonForm) {
    sqlite::Connection conn = open_replica();
    // Writers of replicated tables refuse reals that cannot travel.
    EXPECT_FALSE(conn.exec("INSERT INTO activity (id, score) VALUES ('inf', 9e999)").has_value());
    // A row stored before registration keeps its value, and extracts it as null.
    sqlite::Connection old = open_plain();
    // This database swaps the usual order and inserts before registering, so the row is stored
    // while the table is still a plain one and is not subject to the refusal above.
    ASSERT_TRUE(load_extension(old, CORVANTA_CRSQLITE_TEST_PATH).has_value());
    exec(old, kSchema);
    // The literal 9e999 overflows to infinity. The cast stores the bytes 41 ff 42 as text without
    // checking them, and ff cannot occur in valid UTF-8.
    exec(old,
         "INSERT INTO activity (id, title, score) VALUES ('x', CAST(x'41ff42' AS TEXT), 9e999)");
    auto registered = register_all_crrs(old);
    // Either behaviour of the extension is accepted here. The skip also leaves the test, so the
    // checks below run only when the rows were registered.
    if (!registered.has_value()) {
        GTEST_SKIP() << "the extension refuses such rows at registration: "
                     << registered.error().display();
    }
    const json::Array rows = parse_array(full_changeset(old));
    bool saw_score = false;
    bool saw_title = false;
    for (const json::Value& r : rows) {
        const json::Object& o = *r.if_object();
        const std::string cid = *o.find("cid")->if_string();
        if (cid == "score") {
            saw_score = true;
            // The type tag still says real although the value is null, because JSON has no
            // infinity. This is the combination that the peer refuses at the end of the test.
            EXPECT_EQ(*o.find("vt")->if_string(), "f");
            EXPECT_TRUE(o.find("val")->is_null());
        } else if (cid == "title") {
            saw_title = true;
            // The byte ff turns into the replacement character U+FFFD, which is EF BF BD in UTF-8.
            // The literal is split because a hex escape takes in all the hex digits that follow,
            // and the B would become part of it.
            EXPECT_EQ(*o.find("val")->if_string(),
                      "A\xEF\xBF\xBD"
                      "B");
        }
    }
    // These flags make the test fail when a column is absent from the extraction; the loop alone
    // would pass without checking it.
    EXPECT_TRUE(saw_score);
    EXPECT_TRUE(saw_title);
    // That object cannot be applied elsewhere.
    sqlite::Connection peer = open_replica();
    auto applied = apply_changeset(peer, full_changeset(old));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().display(), "malformed changeset row: val:f");
}

// ---- application ---------------------------------------------------------------------------

// A valid change object for activity 'a' (column title), from a made-up site.
json::Object good_change() {
    // The baseline that the application tests alter one member at a time, so it has to pass both
    // the member checks and the merge. The site id has 16 bytes because the extension refuses
    // shorter ones, as the "short site id" case shows.
    return json::Object{
        {"tbl", "activity"}, {"pk", b64(sqlite::Blob{0x01, 0x03, 0x01, 'a'})},
        {"cid", "title"},    {"val", "hello"},
        {"vt", "t"},         {"cv", 1},
        {"dv", 1},           {"sid", b64(sqlite::Blob(16, 0x42))},
        {"cl", 1},           {"seq", 0},
    };
}

// Elements keep their order in the text. Tests rely on that when they place a valid change ahead
// of a bad one.
std::string changeset_of(const std::vector<json::Value>& elements) {
    return json::write_ordered(json::Value(json::Array(elements.begin(), elements.end()))).value();
}

// Each case sends two changes, a valid one for key 'z' followed by an altered one for key 'a'. The
// set must fail as a whole, so nothing of the first may remain.
TEST(CrSqliteApply, AMalformedRowRollsBackTheWholeSet) {
    using Mutate = std::function<void(json::Object&)>;
    // An empty display means that the extension refuses the change. Then only the error kind is
    // checked, since the wording belongs to the extension.
    struct Case {
        const char* name;
        Mutate mutate;
        std::string display;
    };
    // Returns a closure that holds copies of the key and value, because the parameters are gone by
    // the time the case runs.
    auto set = [](std::string key, json::Value v) {
        return [key, v](json::Object& o) { o.set(key, v); };
    };
    auto erase = [](std::string key) { return [key](json::Object& o) { o.erase(key); }; };
    const std::string m = "malformed changeset row: ";
    // The near misses mark the exact limits. The float 3.0 is refused for cv although it is a
    // whole number, and 1 << 63 is one more than a signed 64-bit integer can hold. "AQMBY" has
    // five characters, so after one group of four a single one remains, and its 6 bits cannot fill
    // a byte.
    const std::vector<Case> cases = {
        {"no tbl", erase("tbl"), m + "missing/empty 'tbl'"},
        {"empty tbl", set("tbl", ""), m + "missing/empty 'tbl'"},
        {"tbl not text", set("tbl", 3), m + "missing/empty 'tbl'"},
        {"plain table", set("tbl", "mcp_client"), m + "'tbl' is not a replicated table"},
        {"schema table", set("tbl", "sqlite_master"), m + "'tbl' is not a replicated table"},
        {"extension table", set("tbl", "activity__crsql_clock"),
         m + "'tbl' is not a replicated table"},
        {"case differs", set("tbl", "Activity"), m + "'tbl' is not a replicated table"},
        {"no cid", erase("cid"), m + "missing/non-string 'cid'"},
        {"cid null", set("cid", nullptr), m + "missing/non-string 'cid'"},
        {"no pk", erase("pk"), m + "missing 'pk'"},
        {"pk blank inside", set("pk", "AQM BYQ=="), m + "'pk' not valid base64"},
        {"pk url alphabet", set("pk", "-_"), m + "'pk' not valid base64"},
        {"pk one char over", set("pk", "AQMBY"), m + "'pk' not valid base64"},
        {"sid number", set("sid", 5), m + "missing 'sid'"},
        {"cv float", set("cv", 3.0), m + "missing/non-int 'cv'"},
        {"dv missing", erase("dv"), m + "missing/non-int 'dv'"},
        {"cl text", set("cl", "1"), m + "missing/non-int 'cl'"},
        {"seq above range", set("seq", std::uint64_t{1} << 63), m + "missing/non-int 'seq'"},
        {"no vt", erase("vt"), m + "missing/empty 'vt'"},
        {"unknown vt", set("vt", "x"), m + "unknown vt 'x'"},
        {"i with float", [](json::Object& o) { o.set("vt", "i").set("val", 3.0); }, m + "val:i"},
        {"f with text", [](json::Object& o) { o.set("vt", "f").set("val", "1"); }, m + "val:f"},
        {"f with null", [](json::Object& o) { o.set("vt", "f").set("val", nullptr); }, m + "val:f"},
        {"t with number", set("val", 1), m + "val:t"},
        {"b not text", [](json::Object& o) { o.set("vt", "b").set("val", 1); }, m + "val:b"},
        {"b bad base64", [](json::Object& o) { o.set("vt", "b").set("val", "a*"); },
         m + "val:b base64"},
        {"checks run in member order",
         [](json::Object& o) {
             // Two members are removed and only cid may be reported, which fixes the order of the
             // checks: cid is examined before dv.
             o.erase("cid");
             o.erase("dv");
         },
         m + "missing/non-string 'cid'"},
        // Refused by the extension rather than by the checks: its error is returned.
        {"unknown column", set("cid", "secret"), ""},
        {"empty cid passes the checks", set("cid", ""), ""},
        {"short site id", set("sid", b64(sqlite::Blob(3, 1))), ""},
        {"bad packed key", set("pk", b64(sqlite::Blob{0x01, 0x09})), ""},
    };
    // One database for every case: each failed set must leave it exactly as it was.
    sqlite::Connection conn = open_replica();
    // Gives the database some state of its own, so the comparison with before is not between two
    // empty states.
    exec(conn, "INSERT INTO activity (id, title) VALUES ('kept', 'local')");
    const std::string before = canonical(conn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object first = good_change();
        // The valid change uses a key other than 'a', so a failed rollback would show up as an
        // extra row 'z' that the bad change cannot account for.
        first.set("pk", b64(sqlite::Blob{0x01, 0x03, 0x01, 'z'}));
        json::Object bad = good_change();
        c.mutate(bad);
        auto applied = apply_changeset(conn, changeset_of({first, bad}));
        ASSERT_FALSE(applied.has_value());
        if (c.display.empty()) {
            EXPECT_EQ(applied.error().kind, ChangesetError::Kind::Sqlite)
                << applied.error().display();
        } else {
            EXPECT_EQ(applied.error().display(), c.display);
        }
        // A transaction left open would also make the next case fail, because a set is refused
        // while one is open.
        EXPECT_TRUE(conn.is_autocommit());
        EXPECT_EQ(canonical(conn), before);
        // Only the row 'kept' may remain. The canonical text covers the change metadata and this
        // count covers the table itself, so leftovers in either are noticed.
        EXPECT_EQ(conn.query_one<std::int64_t>("SELECT count(*) FROM activity").value(), 1);
    }
}

// The table check covers the whole set before the merge starts: an element the merge itself
// would refuse, placed ahead of a foreign one, is never reached.
TEST(CrSqliteApply, AForeignTableAnywhereIsRefusedBeforeAnyMerge) {
    const std::string refusal = "malformed changeset row: 'tbl' is not a replicated table";
    // The key is valid Base64 but not a valid packed key, so it passes the member checks and only
    // the merge refuses it.
    json::Object merge_refuses = good_change();
    merge_refuses.set("pk", b64(sqlite::Blob{0x01, 0x09}));
    json::Object foreign = good_change();
    foreign.set("tbl", "mcp_client").set("cid", "secret");
    sqlite::Connection conn = open_replica();
    const std::string before = canonical(conn);

    // The element refused by the merge stands second and the foreign table third. A single pass
    // that checked and merged element by element would stop at the second with a Sqlite error;
    // getting the table message shows that the table names were checked first.
    auto refused = apply_changeset(conn, changeset_of({good_change(), merge_refuses, foreign}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), refusal);
    EXPECT_TRUE(conn.is_autocommit());
    EXPECT_EQ(canonical(conn), before);
    // Without the foreign element the merge's own refusal is what fails the set.
    auto merged = apply_changeset(conn, changeset_of({good_change(), merge_refuses}));
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().kind, ChangesetError::Kind::Sqlite);
    EXPECT_EQ(canonical(conn), before);
}

TEST(CrSqliteApply, AcceptsWhatTheRulesAllow) {
    // Values are read back through SQL quote(), which keeps storage types apart: the real appears
    // as 3.0, text in quotes, and a blob as X'..'.
    struct Case {
        const char* name;
        std::function<void(json::Object&)> mutate;
        std::string column;  // the column of activity 'a' read back
        std::string want;    // its value as SQL quote() text
    };
    // These cases fix what is tolerated. Padding on pk may be absent or excessive, the integer 3
    // under vt f is stored as 3.0, and "AP8" without padding yields the bytes 00 FF. With vt n the
    // member val is not consulted, so it may hold anything or be absent.
    const std::vector<Case> cases = {
        {"text", [](json::Object&) {}, "title", "'hello'"},
        {"pk without padding", [](json::Object& o) { o.set("pk", "AQMBYQ"); }, "title", "'hello'"},
        {"pk with extra padding", [](json::Object& o) { o.set("pk", "AQMBYQ====="); }, "title",
         "'hello'"},
        {"integer", [](json::Object& o) { o.set("cid", "n").set("vt", "i").set("val", -9); }, "n",
         "-9"},
        {"integer given to f is a real",
         [](json::Object& o) { o.set("cid", "score").set("vt", "f").set("val", 3); }, "score",
         "3.0"},
        {"blob", [](json::Object& o) { o.set("cid", "data").set("vt", "b").set("val", "AP8"); },
         "data", "X'00FF'"},
        {"null with any val",
         [](json::Object& o) { o.set("cid", "score").set("vt", "n").set("val", "ignored"); },
         "score", "NULL"},
        {"null without val",
         [](json::Object& o) { o.set("cid", "score").set("vt", "n").erase("val"); }, "score",
         "NULL"},
        {"unknown members are ignored", [](json::Object& o) { o.set("extra", json::Value()); },
         "title", "'hello'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the key 'a' and several share a column, so a common database would let
        // an earlier value take part in a later merge.
        sqlite::Connection conn = open_replica();
        json::Object change = good_change();
        c.mutate(change);
        auto applied = apply_changeset(conn, changeset_of({change}));
        ASSERT_TRUE(applied.has_value()) << applied.error().display();
        EXPECT_TRUE(applied->applied);
        EXPECT_EQ(applied->tables, (std::set<std::string, std::less<>>{"activity"}));
        // A column name cannot be a bound parameter, so it is joined into the statement; it comes
        // from the fixed table above.
        auto got = conn.query_one<std::string>("SELECT quote(" + c.column +
                                               ") FROM activity WHERE id = 'a'");
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.want);
        // A received change is not this database's to send.
        EXPECT_FALSE(has_unextracted_local_changes(conn, 0).value());
    }
}

TEST(CrSqliteApply, AColumnBeforeItsRowMarkerTravelsOnWithAnEmptySiteId) {
    sqlite::Connection conn = open_replica();
    // Only the title change is sent, without the "-1" change that marks the row as existing, as
    // happens when a set is split or reordered on its way.
    json::Object column = good_change();
    column.set("cl", 1).set("dv", 4);
    ASSERT_TRUE(apply_changeset(conn, changeset_of({column})).has_value());
    // The row exists with a stand-in marker that names no site.
    const json::Array full = parse_array(full_changeset(conn));
    const auto marker = std::find_if(full.begin(), full.end(), [](const json::Value& r) {
        return *r.if_object()->find("cid")->if_string() == "-1";
    });
    // Has to be fatal, because the next line dereferences the iterator and must not do so at the
    // end position.
    ASSERT_NE(marker, full.end()) << full_changeset(conn);
    EXPECT_EQ(*marker->if_object()->find("sid")->if_string(), "");
    EXPECT_FALSE(has_unextracted_local_changes(conn, 0).value());
    // The full state, stand-in included, applies to another database and reads back equal.
    sqlite::Connection fresh = open_replica();
    auto applied = apply_changeset(fresh, canonical(conn));
    ASSERT_TRUE(applied.has_value()) << applied.error().display();
    EXPECT_EQ(canonical(fresh), canonical(conn));
    EXPECT_EQ(base_rows(fresh), base_rows(conn));
    // An empty site id is accepted for a row marker only.
    json::Object no_site = good_change();
    no_site.set("sid", "");
    auto refused = apply_changeset(fresh, changeset_of({no_site}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ChangesetError::Kind::Sqlite);
}

TEST(CrSqliteApply, EmptyAndNonArrayTexts) {
    sqlite::Connection conn = open_replica();
    auto empty = apply_changeset(conn, " [ ] ");
    // An empty array succeeds but reports applied as false and names no tables, so a caller can
    // tell that nothing was merged. The blanks show that ordinary JSON whitespace is accepted.
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->applied);
    EXPECT_TRUE(empty->tables.empty());

    // The Json kind covers more than broken syntax. "{}" and the quoted "[]" parse but are not
    // arrays, "[] x" has text after the array, and the last one repeats a member name within an
    // object.
    for (std::string_view text : {"{}", "[1,", "", "[] x", "\"[]\"", "[{\"a\":1,\"a\":2}]"}) {
        SCOPED_TRACE(text);
        auto applied = apply_changeset(conn, text);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().kind, ChangesetError::Kind::Json);
        EXPECT_TRUE(applied.error().display().starts_with("invalid JSON: "))
            << applied.error().display();
        EXPECT_TRUE(conn.is_autocommit());
    }
    // Inside a transaction of the caller the set is refused instead of nesting.
    exec(conn, "BEGIN");
    // SQLite has no nested BEGIN, so applying a set needs a connection without an open
    // transaction.
    auto nested = apply_changeset(conn, changeset_of({good_change()}));
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().kind, ChangesetError::Kind::Sqlite);
    // ROLLBACK fails when no transaction is active, so its success shows that the refused call
    // left the caller's transaction open.
    exec(conn, "ROLLBACK");
}

TEST(CrSqliteApply, ReportsEveryTableItNames) {
    sqlite::Connection a = open_replica();
    // Three tables are written in separate statements and leave in one set. The activity row
    // supplies only its key, so its other columns travel as defaults or nulls.
    exec(a,
         "INSERT INTO activity (id) VALUES ('a1'); INSERT INTO work_log (id, description) VALUES "
         "('w', 'x'); INSERT INTO synced_pref (namespace, key, value) VALUES ('ui', 'theme', "
         "'\"dark\"')");
    sqlite::Connection b = open_replica();
    auto applied = apply_changeset(b, local_changes(a, 0));
    ASSERT_TRUE(applied.has_value()) << applied.error().display();
    EXPECT_EQ(applied->tables,
              (std::set<std::string, std::less<>>{"activity", "synced_pref", "work_log"}));
    EXPECT_EQ(base_rows(b), base_rows(a));
    EXPECT_EQ(canonical(b), canonical(a));
}

// ---- canonical state -----------------------------------------------------------------------

TEST(CrSqliteCanonical, DependsOnTheSetOfChangesOnly) {
    sqlite::Connection a = open_replica();
    exec(a,
         "INSERT INTO activity (id, title) VALUES ('x', 'one'); INSERT INTO contact (id) "
         "VALUES ('c')");
    sqlite::Connection b = open_replica();
    // The UPDATE matches no rows because b has no activities, so b contributes only the contact
    // 'd'.
    exec(b, "INSERT INTO contact (id) VALUES ('d'); UPDATE activity SET n = 1");
    const std::string a_changes = local_changes(a, 0);
    const std::string b_changes = local_changes(b, 0);

    // Two databases receive the same changes in opposite orders, element order reversed too.
    auto reversed = [](const std::string& text) {
        // Reversing the elements puts column changes ahead of the marker of their row, the reverse
        // of what extraction produces.
        json::Array rows = parse_array(text);
        std::reverse(rows.begin(), rows.end());
        return json::write_sorted(json::Value(std::move(rows))).value();
    };
    sqlite::Connection p = open_replica();
    sqlite::Connection q = open_replica();
    // p gets a's set and then b's, as extracted; q gets b's and then a's, each reversed. Equal
    // canonical texts thus cover the order of sets and the order within a set at once.
    ASSERT_TRUE(apply_changeset(p, a_changes).has_value());
    ASSERT_TRUE(apply_changeset(p, b_changes).has_value());
    ASSERT_TRUE(apply_changeset(q, reversed(b_changes)).has_value());
    ASSERT_TRUE(apply_changeset(q, reversed(a_changes)).has_value());
    EXPECT_EQ(canonical(p), canonical(q));
    // Guards against two states that agree only because both are empty.
    EXPECT_NE(full_changeset(p), "[]");

    // Sorted by table, then key, then column, ...; re-applying it to a fresh database gives the
    // same text.
    const json::Array rows = parse_array(canonical(p));
    // Comparing each element with the one before it is enough to prove the whole list sorted, and
    // starting at 1 also handles an empty list.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const json::Object& x = *rows[k - 1].if_object();
        const json::Object& y = *rows[k].if_object();
        // The key takes part as its Base64 text, so the order tested is that of the text and not
        // of the decoded bytes.
        const auto key = [](const json::Object& o) {
            return std::make_tuple(*o.find("tbl")->if_string(), *o.find("pk")->if_string(),
                                   *o.find("cid")->if_string());
        };
        EXPECT_LE(key(x), key(y));
    }
    sqlite::Connection fresh = open_replica();
    ASSERT_TRUE(apply_changeset(fresh, canonical(p)).has_value());
    EXPECT_EQ(canonical(fresh), canonical(p));
    // Merging foreign changes does not advance the local version, so received data does not move a
    // database past its own watermark.
    EXPECT_EQ(version_of(fresh), 0);
}

// ---- convergence ---------------------------------------------------------------------------

struct Replica {
    // Owned by the replica, which makes the struct move-only in practice: the test moves it into
    // the vector.
    sqlite::Connection conn;
    // The version up to which this replica's own changes have been sent. It moves forward only
    // after an extraction that returned something.
    std::int64_t watermark = 0;
    // Kept as Base64, the form in which extracted changes name their site, so it can be compared
    // without decoding.
    std::string sid;
};

// Performs one random statement or small transaction. The ranges are small on purpose, six ids and
// two by three preference keys, so replicas often touch the same row and conflicts do occur. All
// choices come from rng in a fixed order, so a seed repeats its run with the same standard
// library.
void random_write(sqlite::Connection& conn, std::mt19937& rng) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::string id = "'a" + std::to_string(pick(6)) + "'";
    const std::string ns = "'ns" + std::to_string(pick(2)) + "'";
    const std::string key = "'k" + std::to_string(pick(3)) + "'";
    const std::string v = std::to_string(pick(1000));
    switch (pick(10)) {
        case 0:
        case 1:  // insert, resurrect a deleted id, or update through the upsert
            // Takes two of the ten draws, so rows appear faster than they are deleted. On a
            // conflict only title changes and n keeps its old value.
            exec(conn, "INSERT INTO activity (id, title, n) VALUES (" + id + ", 't" + v + "', " +
                           v + ") ON CONFLICT (id) DO UPDATE SET title = excluded.title");
            break;
        case 2:
            // A value from 0 to 999 has one to three digits, so the blob is a single byte from 01
            // to 03 with the even number of hex digits SQL requires. For 57 the statement sets
            // score to 57.25 and data to x'02'. The fraction .25 is exact in binary, so rounding
            // plays no part in comparisons.
            exec(conn, "UPDATE activity SET score = " + v + ".25, data = x'0" +
                           std::to_string(v.size()) + "' WHERE id = " + id);
            break;
        case 3:
            exec(conn, "UPDATE activity SET n = NULL, status = 'done' WHERE id = " + id);
            break;
        case 4:
            exec(conn, "DELETE FROM activity WHERE id = " + id);
            break;
        case 5:
            // REPLACE removes the old row and inserts a new one, so status, which is not listed,
            // falls back to 'active' even after a soft delete by the next case.
            exec(conn,
                 "INSERT OR REPLACE INTO synced_pref (namespace, key, value, updated_at) "
                 "VALUES (" +
                     ns + ", " + key + ", '" + v + "', " + v + ")");
            break;
        case 6:
            // A soft delete that keeps the row and only changes columns, whereas the case after it
            // removes the row. Replicas must agree when both kinds meet on one key.
            exec(conn,
                 "UPDATE synced_pref SET status = 'deleted', value = 'null' WHERE "
                 "namespace = " +
                     ns + " AND key = " + key);
            break;
        case 7:
            exec(conn, "DELETE FROM synced_pref WHERE namespace = " + ns + " AND key = " + key);
            break;
        case 8:
            exec(conn, "INSERT INTO contact (id, name) VALUES (" + id + ", 'n" + v +
                           "') ON CONFLICT (id) DO UPDATE SET name = excluded.name");
            break;
        default:
            // Touches two tables in one transaction, so its changes share one version and have to
            // be extracted together.
            exec(conn, "BEGIN; DELETE FROM contact WHERE id = " + id +
                           "; INSERT INTO work_log (id, description) VALUES (" + id + ", '" + v +
                           "') ON CONFLICT (id) DO UPDATE SET description = excluded.description; "
                           "COMMIT");
            break;
    }
}

// Three replicas write at random and exchange sets that arrive late, twice or out of order. Once
// each replica has received the others' sets, all must hold the same state. The four fixed seeds
// let a failure be reproduced, and the trace names the seed.
TEST(CrSqliteConvergence, ReplicasAgreeWhateverTheDelivery) {
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<Replica> reps;
        for (int k = 0; k < 3; ++k) {
            Replica r{open_replica(), 0, {}};
            r.sid = b64(site_id(r.conn).value());
            reps.push_back(std::move(r));
        }
        // Each extracted set is stored once with its author. The inboxes hold indexes into this
        // list, so delaying or repeating a set copies no text.
        struct Sent {
            std::size_t origin;
            std::string text;
        };
        std::vector<Sent> sent;
        std::vector<std::vector<std::size_t>> inbox(reps.size());
        // The lambda returns nothing because of the ASSERT inside, which leaves only the lambda.
        // Repeated sets are also expected to report applied as true, so the flag means that a
        // nonempty set was merged and not that it changed something.
        auto deliver = [&](std::size_t to, std::size_t idx) {
            auto applied = apply_changeset(reps[to].conn, sent[idx].text);
            ASSERT_TRUE(applied.has_value()) << applied.error().display();
            EXPECT_TRUE(applied->applied);
        };
        for (int round = 0; round < 20; ++round) {
            for (std::size_t k = 0; k < reps.size(); ++k) {
                // Zero writes is a possible draw, and updates or deletes may match no row, so a
                // replica can have nothing to send in a round.
                const int writes = std::uniform_int_distribution<int>(0, 4)(rng);
                for (int w = 0; w < writes; ++w) {
                    random_write(reps[k].conn, rng);
                }
                auto out = extract_changes_since(reps[k].conn, reps[k].watermark);
                ASSERT_TRUE(out.has_value()) << out.error().display();
                if (!out->has_value()) {
                    continue;
                }
                // Only this replica's own changes leave it.
                for (const json::Value& r : parse_array((*out)->data_json)) {
                    ASSERT_EQ(*r.if_object()->find("sid")->if_string(), reps[k].sid);
                }
                // Advances before the set is queued, so the next extraction starts after these
                // changes and does not send them twice.
                reps[k].watermark = (*out)->new_version;
                EXPECT_EQ(reps[k].watermark, version_of(reps[k].conn));
                // Moves the text out of the result, which is not read again. The index pushed
                // below is sent.size() - 1, the entry just added.
                sent.push_back({k, std::move((*out)->data_json)});
                for (std::size_t o = 0; o < reps.size(); ++o) {
                    if (o != k) {
                        inbox[o].push_back(sent.size() - 1);
                    }
                }
            }
            // Some of each inbox arrives, shuffled; some sets twice, some later.
            for (std::size_t o = 0; o < reps.size(); ++o) {
                std::shuffle(inbox[o].begin(), inbox[o].end(), rng);
                std::vector<std::size_t> keep;
                for (std::size_t idx : inbox[o]) {
                    // Of six outcomes, 0 holds the set back, 1 delivers it and keeps it for
                    // another delivery, and 2 to 5 deliver it once. A set held back draws again
                    // next round, so its delay can span several rounds.
                    const int fate = std::uniform_int_distribution<int>(0, 5)(rng);
                    if (fate == 0) {
                        keep.push_back(idx);
                        continue;
                    }
                    deliver(o, idx);
                    if (fate == 1) {
                        keep.push_back(idx);
                    }
                }
                inbox[o] = std::move(keep);
            }
            // A malformed set now and then changes nothing.
            if (round % 7 == 3) {
                // The condition holds in rounds 3, 10 and 17, which pick replicas 0, 1 and 2, so
                // each replica meets the malformed set once per seed.
                const std::size_t o = round % reps.size();
                const std::string before = canonical(reps[o].conn);
                json::Object bad = good_change();
                bad.erase("seq");
                // The valid change comes first, so an incomplete rollback would leave a change
                // from a site that no replica owns and would spoil the final comparison too.
                auto applied = apply_changeset(reps[o].conn, changeset_of({good_change(), bad}));
                ASSERT_FALSE(applied.has_value());
                EXPECT_EQ(applied.error().display(),
                          "malformed changeset row: missing/non-int 'seq'");
                EXPECT_EQ(canonical(reps[o].conn), before);
            }
        }
        // Finally every set reaches everyone in a random order, with stale repeats.
        for (std::size_t o = 0; o < reps.size(); ++o) {
            for (std::size_t idx = 0; idx < sent.size(); ++idx) {
                if (sent[idx].origin != o) {
                    // Sets kept from the last round may still be in the inbox, so this can already
                    // be a repeat; one in four gets one more copy. Sets written by the replica
                    // itself are left out.
                    inbox[o].push_back(idx);
                    if (rng() % 4 == 0) {
                        inbox[o].push_back(idx);
                    }
                }
            }
            std::shuffle(inbox[o].begin(), inbox[o].end(), rng);
            for (std::size_t idx : inbox[o]) {
                deliver(o, idx);
            }
        }
        const std::string rows0 = base_rows(reps[0].conn);
        const std::string state0 = canonical(reps[0].conn);
        // Rules out agreement between replicas that hold nothing.
        EXPECT_NE(state0, "[]");
        for (std::size_t k = 1; k < reps.size(); ++k) {
            EXPECT_EQ(base_rows(reps[k].conn), rows0);
            EXPECT_EQ(canonical(reps[k].conn), state0);
        }
        // Nothing received is ever sent on.
        for (Replica& r : reps) {
            // No writes follow the last extraction, so a change found above the watermark could
            // only be one received from a peer.
            EXPECT_EQ(local_changes(r.conn, r.watermark), "");
        }
        // A change set naming a plain table is refused whatever else it holds.
        json::Object secret = good_change();
        secret.set("tbl", "mcp_client").set("cid", "secret");
        auto refused = apply_changeset(reps[0].conn, changeset_of({good_change(), secret}));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().display(),
                  "malformed changeset row: 'tbl' is not a replicated table");
        EXPECT_EQ(canonical(reps[0].conn), state0);
        // The full state applied to a fresh database reproduces it (checkpoint validation).
        sqlite::Connection fresh = open_replica();
        // Uses the unsorted full set of another replica than the one state0 came from, so the
        // result must not depend on the element order or on which replica supplied it.
        auto applied = apply_changeset(fresh, full_changeset(reps[1].conn));
        ASSERT_TRUE(applied.has_value()) << applied.error().display();
        EXPECT_EQ(canonical(fresh), state0);
        EXPECT_EQ(base_rows(fresh), rows0);
    }
}

// ---- account databases ---------------------------------------------------------------------

using corvanta_base::testutil::TempDir;

TEST(CrSqliteDatabase, AccountDatabasesExchangeChangeSetsOnTheWriteConnection) {
    using db::Database;
    // Declared ahead of the databases, so it is destroyed after them and the directory object
    // outlasts the connections to its files.
    TempDir dir;
    auto a =
        corvanta_core::schema::open_account_database(dir.file("a.db"), CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_TRUE(a.has_value()) << a.error().display();
    auto b =
        corvanta_core::schema::open_account_database(dir.file("b.db"), CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_TRUE(b.has_value()) << b.error().display();

    // Both outlive the blocks below. Each block holds a write connection until its closing brace,
    // and what later blocks need is copied out first.
    sqlite::Blob a_site;
    std::string sent;
    {
        auto conn = (*a)->lock_conn();
        a_site = site_id(*conn).value();
        EXPECT_EQ(a_site.size(), 16u);
        exec(*conn,
             "INSERT INTO synced_pref (namespace, key, value) VALUES ('ui', 'theme', '\"dark\"');"
             "INSERT INTO activity_history (id, activity_id, field_name, new_value) VALUES "
             "('h1', 'a1', 'status', 'done')");
        auto out = extract_changes_since(*conn, 0);
        ASSERT_TRUE(out.has_value() && out->has_value());
        EXPECT_EQ((*out)->new_version, version_of(*conn));
        sent = (*out)->data_json;
    }
    // The read connections never load the extension.
    if ((*a)->read_pool_size() > 0) {
        // Runs only when the pool has connections, and after the block above has released the
        // write connection.
        auto read_site = (*a)->with_read_conn([](sqlite::Connection& c) { return site_id(c); });
        ASSERT_FALSE(read_site.has_value());
        EXPECT_EQ(read_site.error().display(), "no such function: crsql_site_id");
    }
    {
        auto conn = (*b)->lock_conn();
        EXPECT_NE(site_id(*conn).value(), a_site);
        // Read before the merge, so the check below can tell whether received changes count as
        // local ones.
        const std::int64_t mark = version_of(*conn);
        auto applied = apply_changeset(*conn, sent);
        ASSERT_TRUE(applied.has_value()) << applied.error().display();
        EXPECT_EQ(applied->tables,
                  (std::set<std::string, std::less<>>{"activity_history", "synced_pref"}));
        EXPECT_FALSE(has_unextracted_local_changes(*conn, mark).value());
        EXPECT_EQ(conn->query_one<std::string>(
                          "SELECT value FROM synced_pref WHERE namespace = 'ui' AND key = 'theme'")
                      .value_or(""),
                  "\"dark\"");
    }
    std::string a_state;
    {
        auto conn = (*a)->lock_conn();
        a_state = canonical(*conn);
    }
    {
        auto conn = (*b)->lock_conn();
        EXPECT_EQ(canonical(*conn), a_state);
    }
    // Reopening registers again and keeps the site id.
    a->reset();
    // The first database object has been released, so the site id and state compared below have to
    // come from the file.
    auto again =
        corvanta_core::schema::open_account_database(dir.file("a.db"), CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    // Declared after the database it belongs to, so the connection is given back before the
    // database is destroyed.
    auto conn = (*again)->lock_conn();
    EXPECT_EQ(site_id(*conn).value(), a_site);
    EXPECT_EQ(canonical(*conn), a_state);
}

// ---- Base64 as change sets carry it --------------------------------------------------------

TEST(CrSqliteBase64, ReadsLeniently) {
    // A case without bytes is one that must be refused, which differs from the first two cases,
    // where decoding succeeds with no bytes.
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // Trailing '=' signs are dropped whatever their number, but one in the middle is refused, as
    // are blanks, line breaks and the URL alphabet. A remainder of one character cannot form a
    // byte, so "Q" and "QUJDR" fail. In "QR==" the 12 bits are 010000 010001: the first eight make
    // 'A' and the last four are dropped though they are not zero.
    const std::vector<Case> cases = {
        {"", std::string()},
        {"==", std::string()},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QQ=====", "A"},
        {"QR==", "A"},  // leftover bits ignored
        {"QUI", "AB"},
        {"QUJD", "ABC"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"Q", std::nullopt},
        {"QUJDR", std::nullopt},
        {"Q=Q=", std::nullopt},
        {"QQ ==", std::nullopt},
        {"QQ\n", std::nullopt},
        {"-_8", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode_changeset_base64(c.text);
        // Fatal, because the comparison below dereferences the expected bytes and may do so only
        // when both sides agree that there are some.
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
        }
    }
}

}  // namespace
}  // namespace corvanta_core::replication
