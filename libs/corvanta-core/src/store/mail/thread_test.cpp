/*
 * Tests thread rows at three levels: how a conversation's id, key and row id are formed, how the
 * repository lists, writes and announces rows, and how `derive_thread` condenses messages into one
 * row. The repository tests share a fixture with a fresh database and three channels; messages go
 * in by plain SQL and thread rows mostly through the repository. Both are needed in most listing
 * tests, because a stored row is listed only when a message of its conversation qualifies. The
 * refresh functions are checked by running three ways of refreshing from the same start and
 * comparing the table afterwards.
 */
#include "store/mail/thread.hpp"
#include "schema/account_database.hpp"
#include "store/mail/thread_refresh.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// ---- effective conversation id: C++ and SQL agree ----

struct EffectiveCase {
    // One message's identifying fields and the conversation id that both the C++ function and the
    // SQL expression must give for it.
    const char* id;
    std::optional<std::string> thread_id;
    std::optional<std::string> key;
    const char* expected;
};

// The order of choice is a non-empty thread id, then the non-empty text after the key's first
// colon, then the message id. So "a:b:c" gives "b:c", while "c1:" and "nocolon" fall through to
// the message id. Cases m2 and m3 differ just in an empty against an absent thread id and must
// agree. The list is static, so the returned reference stays valid.
const std::vector<EffectiveCase>& effective_cases() {
    static const std::vector<EffectiveCase> cases = {
        {"m1", "t-9", "c1:k", "t-9"},
        {"m2", "", "c1:conv-1", "conv-1"},
        {"m3", std::nullopt, "c1:conv-1", "conv-1"},
        {"m4", std::nullopt, "c1:", "m4"},
        {"m5", std::nullopt, "nocolon", "m5"},
        {"m6", std::nullopt, std::nullopt, "m6"},
        {"m7", std::nullopt, "a:b:c", "b:c"},
        {"m8", "", "", "m8"},
        {"m9", std::nullopt, ":x", "x"},
    };
    return cases;
}

// Listings group by the SQL form and refreshes by the C++ one. If the two disagreed for some
// message, its thread row would be written under one id and looked for under another.
TEST(EffectiveThreadId, CppAndSqlFormsAgree) {
    auto db = corvanta_core::schema::open_account_database_in_memory();
    ASSERT_TRUE(db.has_value()) << db.error().display();
    auto held = (*db)->lock_conn();
    for (const auto& c : effective_cases()) {
        // The views point into the static case list, so they stay valid for the whole round.
        std::optional<std::string_view> thread_id;
        std::optional<std::string_view> key;
        if (c.thread_id) {
            thread_id = *c.thread_id;
        }
        if (c.key) {
            key = *c.key;
        }
        EXPECT_EQ(effective_thread_id(c.id, thread_id, key), c.expected) << c.id;
        ASSERT_TRUE(held->execute("INSERT INTO message (id, channel_id, key, thread_id) VALUES "
                                  "(?1, 'c1', ?2, ?3)",
                                  c.id, c.key, c.thread_id)
                        .has_value());
        // Evaluates the shared SQL fragment on the row just inserted, with the table under the
        // alias `m`.
        auto sql = held->query_one<std::string>(
            "SELECT " + std::string(kEffectiveThreadIdSql) + " FROM message m WHERE m.id = ?1",
            c.id);
        ASSERT_TRUE(sql.has_value()) << sql.error().display();
        EXPECT_EQ(*sql, c.expected) << c.id;
    }
}

// The key is the lower-cased channel, a colon and the conversation id; an absent channel leaves
// the colon in front, as in ":m-9". The expected row ids are fixed texts because stored rows are
// found by them: a change in how key or id is formed would give existing conversations new ids.
TEST(ThreadIdentity, KeysAndRowIdsAreStableAcrossDevices) {
    struct Case {
        std::optional<std::string_view> channel;
        const char* effective;
        const char* key;
        const char* id;
    };
    // Row ids are name-based UUIDs in the OID namespace (other conforming implementations give
    // the same text).
    const Case cases[] = {
        {"C1", "conv-1", "c1:conv-1", "713f9045-1d0a-551e-bc00-5c6b16f46372"},
        {std::nullopt, "m-9", ":m-9", "5dbf19f3-6eb2-5d54-91aa-f56bad5b3804"},
        {"Chan-A", "thr", "chan-a:thr", "35d7eb65-1d62-5905-aab0-12b835645b60"},
    };
    for (const auto& c : cases) {
        // The row id is computed from the key alone, so the key's form decides it too.
        const std::string key = thread_key(c.channel, c.effective);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(thread_row_id(key), c.id) << key;
    }
}

// ---- repository against a store ----

Thread make_thread(std::string external_id, std::optional<std::string> channel, double latest) {
    // Builds a row the way the store would name it. The optional channel is kept as given, while
    // the key holds its lower-cased form.
    Thread t;
    t.channel_id = std::move(channel);
    // The key needs `external_id` before it is moved into the row below, and the id needs the key,
    // so these steps keep their order. The subject then reads the moved text from the row.
    t.key = thread_key(t.channel_id, external_id);
    t.id = thread_row_id(*t.key);
    t.external_id = std::move(external_id);
    t.subject = "subject " + *t.external_id;
    t.latest_message_at = latest;
    t.first_message_at = latest;
    // Fixed at 100 so that tests can tell a kept creation time from one set by a refresh or a
    // delete.
    t.created_at = 100;
    t.updated_at = 100;
    return t;
}

using ThreadCounter = testutil::CountingObserver<ThreadObserver, Thread>;

// Gives each test a new database with the channels set up below, and short helpers for inserting
// messages and listing conversation ids.
class ThreadRepositoryTest : public testutil::FreshDatabaseTest<ThreadRepository> {
  protected:
    void SetUp() override {
        // A fatal failure in the base set-up returns from that function only; the macro stops here
        // as well, before the inserts use a database that may not be open.
        ASSERT_NO_FATAL_FAILURE(FreshDatabaseTest::SetUp());
        // c1 is the usable email channel. c2 is an email channel but deleted, and c3 is active but
        // a chat channel, so each lacks one condition for having an owner's name.
        exec(
            "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
            "INSERT INTO channel (id, connection_id, source_id, capability, name, status) VALUES"
            " ('c1', 'k1', 'src-1', 'email', 'Me <ME@Example.com>', 'active'),"
            " ('c2', 'k1', 'src-2', 'email', 'gone@example.com', 'deleted'),"
            " ('c3', 'k1', 'src-3', 'chat', 'room', 'active');");
    }

    // Takes the connection for this one call. The assertion ends just this helper, so a failing
    // statement marks the test as failed but does not stop it.
    void exec(const std::string& sql) {
        auto held = db->lock_conn();
        auto done = held->exec(sql);
        ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
    }

    // Inserts the fields that decide membership and leaves time, sender and title to the table's
    // defaults. Tests that need those insert or update them on their own.
    void message(const std::string& id, std::optional<std::string> channel,
                 std::optional<std::string> key, std::optional<std::string> thread_id,
                 const std::string& status, const std::string& metadata = "{}") {
        auto held = db->lock_conn();
        auto done = held->execute(
            "INSERT INTO message (id, channel_id, key, thread_id, status, metadata) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)",
            id, channel, key, thread_id, status, metadata);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    // A failed listing is recorded as a failure and then treated as empty, since a fatal assertion
    // cannot be used in a function that returns a value. The rows listed must have an external id.
    std::vector<std::string> listed(const ThreadFilter& filter) {
        auto threads = repo->list(filter);
        EXPECT_TRUE(threads.has_value()) << threads.error().display();
        std::vector<std::string> out;
        for (const auto& t : threads.value_or(std::vector<Thread>{})) {
            out.push_back(*t.external_id);
        }
        return out;
    }
};

TEST_F(ThreadRepositoryTest, ListsOnlyConversationsWithAnInboxMessage) {
    // Each conversation varies one condition: conv-b has archived mail only, conv-d deleted mail
    // only, and conv-z no mail although its row is the newest. The message of c3 shares the id
    // conv-a but belongs to another channel.
    message("m1", "c1", "c1:conv-a", std::nullopt, "pending");
    message("m2", "c1", std::nullopt, "conv-b", "archived", R"({"label_ids":["L1"]})");
    message("m3", "c1", "c1:", std::nullopt, "pending");  // a conversation of its own: "m3"
    message("m4", "c1", "c1:conv-d", std::nullopt, "deleted", R"({"label_ids":["L1"]})");
    message("m5", std::nullopt, std::nullopt, "conv-e", "pending");
    message("m6", "c3", std::nullopt, "conv-a", "pending");
    put(make_thread("conv-a", "c1", 50));
    put(make_thread("conv-b", "c1", 40));
    put(make_thread("m3", "c1", 30));
    put(make_thread("conv-d", "c1", 20));
    put(make_thread("conv-e", std::nullopt, 10));
    put(make_thread("conv-z", "c1", 60));  // no message at all

    // Times 50, 30 and 10 give this order. conv-z at 60 would come first if rows were listed
    // without looking at messages.
    EXPECT_EQ(listed({}), (std::vector<std::string>{"conv-a", "m3", "conv-e"}));

    ThreadFilter in_c1;
    in_c1.channel_id = "c1";
    EXPECT_EQ(listed(in_c1), (std::vector<std::string>{"conv-a", "m3"}));

    // Archived mail carrying the label qualifies; deleted mail does not.
    ThreadFilter label = in_c1;
    label.label_external_id = "L1";
    EXPECT_EQ(listed(label), (std::vector<std::string>{"conv-b"}));

    // A label is looked up within a channel; without one the listing is empty, not a search across
    // channels.
    ThreadFilter label_only;
    label_only.label_external_id = "L1";
    EXPECT_TRUE(listed(label_only).empty());
}

// Membership is decided per thread row by the messages of its exact channel (a NULL channel
// matches only NULL, never the empty text) whose effective conversation, not their raw thread
// id, is the row's external id.
TEST_F(ThreadRepositoryTest, MembershipFollowsTheEffectiveConversationAndTheExactChannel) {
    const std::string labelled = R"({"label_ids":["L1"]})";
    // conv-a: one inbox message found through its key, one archived through its thread id.
    message("a1", "c1", "c1:conv-a", std::nullopt, "pending");
    message("a2", "c1", std::nullopt, "conv-a", "archived", labelled);
    // conv-b: only archived and deleted mail.
    message("b1", "c1", "c1:conv-b", "", "archived", labelled);
    message("b2", "c1", std::nullopt, "conv-b", "deleted", labelled);
    // An empty thread id falls back to the key: the message belongs to conv-c.
    message("c-1", "c1", "c1:conv-c", "", "pending");
    // A thread id wins over the key: the message belongs to conv-x, not conv-d.
    message("d1", "c1", "c1:conv-d", "conv-x", "pending", labelled);
    // A key ending at its colon leaves the message in a conversation named by its id.
    message("solo", "c1", "c1:", std::nullopt, "pending");
    // Status texts compare exactly.
    message("p1", "c1", std::nullopt, "conv-p", "Pending");
    // No channel, and the empty channel, are different channels.
    message("n1", std::nullopt, std::nullopt, "conv-n", "pending", labelled);
    message("e1", "", std::nullopt, "conv-e", "pending");
    // Channel ids compare exactly, case included.
    message("u1", "c3", std::nullopt, "conv-u", "pending");

    const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
        {"c1", "conv-a"}, {"c1", "conv-b"}, {"c1", "conv-c"}, {"c1", "conv-d"},
        {"c1", "conv-x"}, {"c1", "solo"},   {"c1", "conv-p"}, {std::nullopt, "conv-n"},
        {"", "conv-n"},   {"c1", "conv-n"}, {"", "conv-e"},   {std::nullopt, "conv-e"},
        {"C3", "conv-u"}, {"c3", "conv-u"}, {"c1", "a1"},     {"c1", "c1:conv-a"},
    };
    // Newest first in the table's order, so every expectation below is in table order.
    double latest = 1000;
    // The time falls by one from row to row, 1000, 999 and so on, so the order of the table is the
    // order of the listing.
    for (const auto& [channel, external] : rows) {
        // The usual key is lower-cased, so the "C3" and "c3" rows of conv-u would share one key
        // and one id. The key set below keeps the channel's exact text and writes "<null>" for an
        // absent one.
        Thread t = make_thread(external, channel, latest--);
        // Rows with the same external id in different channels need distinct ids.
        t.key = (channel ? *channel : "<null>") + std::string(":") + external;
        t.id = thread_row_id(*t.key);
        put(t);
    }
    // The newest row of all, at 2000, has no conversation to match. No expectation contains it, so
    // it would show up first if it were ever listed.
    Thread no_external = make_thread("unused", "c1", 2000);
    no_external.external_id.reset();
    put(no_external);

    // Prints the channel as well, because several rows share a conversation id: "<null>/conv-n" is
    // the row without a channel and "/conv-e" the one of the empty channel.
    auto rows_listed = [&](const ThreadFilter& filter) {
        auto threads = repo->list(filter);
        EXPECT_TRUE(threads.has_value()) << threads.error().display();
        std::vector<std::string> out;
        for (const auto& t : threads.value_or(std::vector<Thread>{})) {
            out.push_back(t.channel_id.value_or("<null>") + "/" + t.external_id.value_or("-"));
        }
        return out;
    };

    struct Case {
        const char* name;
        ThreadFilter filter;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    // conv-p is missing because "Pending" is not "pending", conv-b has no inbox mail, and conv-d
    // lost its message to conv-x. The rows "a1" and "c1:conv-a" show that neither a message id nor
    // a whole key names a conversation here.
    cases.push_back({"inbox",
                     {},
                     {"c1/conv-a", "c1/conv-c", "c1/conv-x", "c1/solo", "<null>/conv-n", "/conv-e",
                      "c3/conv-u"}});
    {
        ThreadFilter f;
        f.channel_id = "c1";
        cases.push_back(
            {"inbox of one channel", f, {"c1/conv-a", "c1/conv-c", "c1/conv-x", "c1/solo"}});
        // The channel stays set from the case before. conv-a qualifies through a2, conv-b through
        // b1 and conv-x through d1.
        f.label_external_id = "L1";
        // Archived labelled mail counts, deleted mail does not; the label follows the
        // effective conversation too.
        cases.push_back({"label of one channel", f, {"c1/conv-a", "c1/conv-b", "c1/conv-x"}});
        f.label_external_id = "L2";
        cases.push_back({"unknown label", f, {}});
    }
    {
        ThreadFilter f;
        // n1 carries L1 but has no channel, and e1 has the empty channel but no label. A listing
        // that took the two channels for the same would wrongly find conv-n.
        f.channel_id = "";
        f.label_external_id = "L1";
        cases.push_back({"label of the empty channel", f, {}});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(rows_listed(c.filter), c.expected) << c.name;
    }
}

// The membership test is one index probe per thread row, not a walk over every inbox message.
// A label lists what the account filed under it even where nothing of the conversation is in
// the inbox, so has no stored row: sent mail since archived, a new message's draft. The inbox
// still lists only conversations with an inbox message.
TEST_F(ThreadRepositoryTest, LabelsListConversationsOutsideTheInbox) {
    // Inserts a message with everything a made row is built from: time, sender and title. Each one
    // is marked read, which the unread case below depends on. An empty label gives metadata
    // without any labels.
    const auto mail = [&](const std::string& id, const std::string& channel,
                          const std::string& conversation, const std::string& status,
                          const std::string& label, double at, const std::string& sender) {
        auto held = db->lock_conn();
        auto done = held->execute(
            "INSERT INTO message (id, channel_id, thread_id, status, metadata, timestamp, sender, "
            "title, is_read) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)",
            id, channel, conversation, status,
            label.empty() ? std::string("{}") : R"({"label_ids":[")" + label + R"("]})", at, sender,
            "Title " + id);
        ASSERT_TRUE(done.has_value()) << done.error().display();
    };
    const std::string me = "me@example.com";
    const std::string them = "them@example.com";
    // In the inbox, with its row: a reply from the account, and a reply being drafted.
    mail("open-1", "c1", "sent-open", "pending", "", 10, them);
    mail("open-2", "c1", "sent-open", "archived", "SENT", 50, me);
    put(make_thread("sent-open", "c1", 50));
    mail("reply-1", "c1", "draft-reply", "pending", "", 30, them);
    mail("reply-2", "c1", "draft-reply", "draft", "DRAFT", 35, me);
    put(make_thread("draft-reply", "c1", 30));
    // Out of the inbox, no row: archived sent mail, a new message's draft.
    mail("arch-1", "c1", "sent-archived", "archived", "", 20, them);
    mail("arch-2", "c1", "sent-archived", "archived", "SENT", 55, me);
    mail("new-1", "c1", "draft-new", "draft", "DRAFT", 60, me);
    // Not shown: deleted sent mail, a draft of another channel.
    mail("gone-1", "c1", "sent-gone", "deleted", "SENT", 70, me);
    mail("other-1", "c3", "draft-other", "draft", "DRAFT", 80, me);

    struct Case {
        const char* name;
        ThreadFilter filter;
        std::vector<std::string> expected;
    };
    // The base for the cases: channel c1 without deleted rows, narrowed by a label if one is
    // given.
    const auto scoped = [](std::optional<std::string> label) {
        ThreadFilter f;
        f.channel_id = "c1";
        f.exclude_deleted = true;
        f.label_external_id = std::move(label);
        return f;
    };
    std::vector<Case> cases;
    // Stored and made rows are sorted together by latest time: sent-archived at 55 comes before
    // the stored sent-open at 50, and draft-new at 60 before draft-reply. The inbox case leaves
    // the made ones out.
    cases.push_back({"inbox", scoped(std::nullopt), {"sent-open", "draft-reply"}});
    cases.push_back({"sent", scoped("SENT"), {"sent-archived", "sent-open"}});
    cases.push_back({"drafts", scoped("DRAFT"), {"draft-new", "draft-reply"}});
    {
        ThreadFilter f = scoped("SENT");
        // The limit counts stored and made rows together. The newest is the made one at 55, so a
        // limit applied to stored rows alone would return the wrong conversation.
        f.limit = 1;
        cases.push_back({"sent, newest only", f, {"sent-archived"}});
        f.limit = 0;
        cases.push_back({"sent, none", f, {}});
    }
    {
        // The made row is narrowed as a stored one: every message is read (the stored row says
        // otherwise), and the account wrote last.
        ThreadFilter f = scoped("SENT");
        // sent-open is listed because its stored row was never marked as all read, even though its
        // messages are. The made row of sent-archived is computed from its messages and drops out.
        f.unread_only = true;
        cases.push_back({"sent, unread", f, {"sent-open"}});
        f = scoped("SENT");
        // arch-2, the newest of sent-archived, comes from the account, so its made row waits on
        // the others. The stored row of sent-open was saved without that obligation.
        f.obligation = "awaiting_them";
        cases.push_back({"sent, awaiting them", f, {"sent-archived"}});
        f = scoped("DRAFT");
        // The id of a made row can be known beforehand, since it comes from the key
        // "c1:draft-new"; a caller can therefore ask for it again by id.
        f.ids = std::vector<std::string>{thread_row_id("c1:draft-new")};
        cases.push_back({"drafts, by row id", f, {"draft-new"}});
        f = scoped("DRAFT");
        f.external_ids = std::vector<std::string>{"draft-reply"};
        cases.push_back({"drafts, by conversation", f, {"draft-reply"}});
    }
    {
        ThreadFilter f;
        f.label_external_id = "DRAFT";
        cases.push_back({"drafts without a channel", f, {}});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.filter), c.expected) << c.name;
    }

    // A made row reads as the conversation's stored row would: same id, newest subject, drafts
    // not counted beside other mail; a draft alone is its conversation.
    auto sent = repo->list(scoped("SENT"));
    ASSERT_TRUE(sent.has_value()) << sent.error().display();
    ASSERT_EQ(sent->size(), 2U);
    // The first row is the made one. Its count of 2 and its times 20 and 55 come from arch-1 and
    // arch-2.
    const Thread& archived = sent->front();
    EXPECT_EQ(archived.id, thread_row_id("c1:sent-archived"));
    EXPECT_EQ(archived.subject, "Title arch-2");
    EXPECT_EQ(archived.message_count, 2);
    EXPECT_EQ(archived.first_message_at, 20);
    EXPECT_EQ(archived.latest_message_at, 55);
    auto drafts = repo->list(scoped("DRAFT"));
    ASSERT_TRUE(drafts.has_value()) << drafts.error().display();
    ASSERT_FALSE(drafts->empty());
    EXPECT_EQ(drafts->front().subject, "Title new-1");
    EXPECT_EQ(drafts->front().message_count, 1);
    EXPECT_EQ(drafts->front().status, "active");

    // Nothing is stored for them.
    auto stored = repo->find_by_conversations("c1", {"sent-archived", "draft-new"});
    ASSERT_TRUE(stored.has_value()) << stored.error().display();
    EXPECT_TRUE(stored->empty());
}

// Guards the speed of the listing: one filter for the inbox and one for a label must both reach
// the messages through the index.
TEST_F(ThreadRepositoryTest, MembershipProbesTheConversationIndex) {
    ThreadFilter inbox;
    inbox.exclude_deleted = true;
    ThreadFilter label;
    label.channel_id = "c1";
    label.label_external_id = "L1";
    for (const auto& filter : {inbox, label}) {
        auto built = thread_list_sql(filter);
        ASSERT_TRUE(built.has_value());
        auto held = db->lock_conn();
        // Asks SQLite for its plan without running the listing, so the unbound parameters do not
        // matter.
        auto statement = held->prepare("EXPLAIN QUERY PLAN " + built->sql);
        ASSERT_TRUE(statement.has_value()) << statement.error().display();
        // SQLite's plan rows have four columns, and the last one holds the text describing the
        // step.
        auto plan = statement->read_all<std::int64_t, std::int64_t, std::int64_t, std::string>();
        ASSERT_TRUE(plan.has_value()) << plan.error().display();
        std::string message_step;
        for (const auto& row : *plan) {
            // A scan is picked up as well as a search, so a lost index shows the actual step in
            // the failure message and not an empty text.
            if (std::get<3>(row).starts_with("SEARCH m ") ||
                std::get<3>(row).starts_with("SCAN m")) {
                message_step = std::get<3>(row);
            }
        }
        // Both index terms must be bound by equality. The comparison is with SQLite's exact
        // wording, so renaming the index or changing its expressions needs a change here.
        EXPECT_EQ(message_step,
                  "SEARCH m USING INDEX idx_message_effective_thread_latest (<expr>=? AND "
                  "<expr>=?)")
            << built->sql;
    }
}

TEST_F(ThreadRepositoryTest, FiltersOrderingAndLimit) {
    // Each conversation gets an inbox message, so membership hides none of them and the filters
    // alone decide.
    for (const char* conv : {"a", "b", "c", "d"}) {
        message(std::string("m-") + conv, "c1", std::nullopt, conv, "pending");
    }
    // a and b share the time 30 to test the tie. b is marked deleted, and the leading space in c's
    // obligation tests that stored text is compared as it stands.
    Thread a = make_thread("a", "c1", 30);
    a.is_all_read = true;
    a.obligation_status = "needs_reply";
    Thread b = make_thread("b", "c1", 30);
    b.has_favorited = true;
    b.priority = "high";
    b.status = "deleted";
    Thread c = make_thread("c", "c1", 50);
    c.obligation_status = " needs_reply";
    c.preview = "Latest in c";
    Thread d = make_thread("d", "c1", 5);
    for (const auto& t : {a, b, c, d}) {
        put(t);
    }
    // Newest first; equal times order by row id.
    std::vector<std::string> by_time = {"c"};
    // The row ids are hashes of the keys, so their order cannot be read off the names and is taken
    // from the ids themselves.
    if (a.id < b.id) {
        by_time.insert(by_time.end(), {"a", "b"});
    } else {
        by_time.insert(by_time.end(), {"b", "a"});
    }
    by_time.push_back("d");

    struct Case {
        const char* name;
        ThreadFilter filter;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"all", {}, by_time});
    {
        ThreadFilter f;
        // A flag set to false must act like one never set; unread_only = false does not mean "read
        // ones only".
        f.unread_only = false;
        f.favorited_only = false;
        f.exclude_deleted = false;
        f.external_ids = std::vector<std::string>{};
        f.priority = "";
        cases.push_back({"false flags, empty lists and empty texts restrict nothing", f, by_time});
    }
    {
        ThreadFilter f;
        // Zero means no rows, unlike an unset limit, which means no bound.
        f.limit = 0;
        cases.push_back({"limit 0", f, {}});
        f.limit = 2;
        cases.push_back({"limit after ordering", f, {by_time[0], by_time[1]}});
    }
    {
        ThreadFilter f;
        // a is read and b is deleted, which leaves c at 50 and d at 5.
        f.unread_only = true;
        f.exclude_deleted = true;
        cases.push_back({"unread, not deleted", f, {"c", "d"}});
    }
    {
        ThreadFilter f;
        f.favorited_only = true;
        f.priority = "high";
        cases.push_back({"favourite and priority", f, {"b"}});
    }
    {
        ThreadFilter f;
        // An obligation is compared without trimming, so a and c, which differ by one leading
        // space, are told apart. A text of blanks alone counts as no filter.
        f.obligation = "needs_reply";
        cases.push_back({"obligation exact", f, {"a"}});
        f.obligation = " needs_reply";
        cases.push_back({"obligation bound with its space", f, {"c"}});
        f.obligation = "   ";
        cases.push_back({"blank obligation", f, by_time});
    }
    {
        ThreadFilter f;
        // The result follows the listing's order and not the order of the ids asked for, and an
        // unknown id is ignored.
        f.ids = std::vector<std::string>{d.id, a.id, "unknown"};
        cases.push_back({"row ids", f, {"a", "d"}});
        f.ids = std::vector<std::string>{};
        cases.push_back({"empty row ids", f, by_time});
    }
    {
        ThreadFilter f;
        f.external_ids = std::vector<std::string>{"b", "c"};
        cases.push_back({"external ids", f, {"c", "b"}});
    }
    // The summaries are the listing's rows in its order, with only their summary columns.
    const auto summary_of = [](const Thread& t) {
        // Fields not copied here keep their defaults. The comparison covers the whole row, so a
        // summary that filled one more column would fail as well.
        Thread s;
        s.id = t.id;
        s.channel_id = t.channel_id;
        s.external_id = t.external_id;
        s.subject = t.subject;
        s.preview = t.preview;
        s.is_all_read = t.is_all_read;
        s.latest_message_at = t.latest_message_at;
        s.status = t.status;
        return s;
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(listed(tc.filter), tc.expected) << tc.name;
        // Each filter runs through both listings, so the summaries must agree in rows, order and
        // limit, not just in columns.
        auto full = repo->list(tc.filter);
        auto summaries = repo->list_summaries(tc.filter);
        ASSERT_TRUE(full.has_value() && summaries.has_value()) << tc.name;
        std::vector<Thread> projected;
        for (const auto& t : *full) {
            projected.push_back(summary_of(t));
        }
        EXPECT_EQ(*summaries, projected) << tc.name;
    }
}

TEST_F(ThreadRepositoryTest, IdListsBeyondTheParameterLimit) {
    message("m1", "c1", std::nullopt, "a", "pending");
    message("m2", "c1", std::nullopt, "b", "pending");
    Thread a = make_thread("a", "c1", 2);
    put(a);
    put(make_thread("b", "c1", 1));
    // More ids than SQLite accepts as separate parameters.
    ThreadFilter f;
    // SQLite's default limit is 32766 parameters, so 40000 ids bound one by one would be refused.
    // The ids that match stand at the end, so a list cut short would miss them.
    f.ids = std::vector<std::string>(40000, "filler");
    f.ids->push_back(a.id);
    f.external_ids = std::vector<std::string>(40000, "x");
    f.external_ids->push_back("a");
    f.external_ids->push_back("b");
    // The two lists apply together: the external ids admit a and b, the row ids only a.
    EXPECT_EQ(listed(f), std::vector<std::string>{"a"});
}

TEST_F(ThreadRepositoryTest, UpsertGetAndConstraints) {
    // An unknown id is an error of its own kind, not an empty row, and its text names what was
    // looked for.
    auto missing = repo->get("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: thread nope");

    // An empty source id takes the channel's, or stays empty for an unknown channel.
    Thread known = make_thread("t1", "c1", 10);
    known.participants_json = R"(["a@x"])";
    put(known);
    auto got = repo->get(known.id);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // c1 belongs to source src-1, which is filled in on writing; every other column must come back
    // as it was put.
    Thread expected = known;
    expected.source_id = "src-1";
    EXPECT_EQ(*got, expected);

    Thread unknown = make_thread("t2", "c-none", 10);
    put(unknown);
    EXPECT_EQ(repo->get(unknown.id)->source_id, "");

    // An update replaces every column, created_at included.
    known.created_at = 555;
    known.subject = "new";
    known.source_id = "own";
    // Written under the same id, so the row is replaced. The source id is not empty this time and
    // is kept as given.
    put(known);
    EXPECT_EQ(*repo->get(known.id), known);

    // Another id with an existing key breaks the unique key.
    Thread clash = known;
    // Upsert replaces by id alone. A different id with a key already in use is therefore a
    // constraint error and does not overwrite the other row.
    clash.id = "other";
    auto refused = repo->upsert(clash);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_TRUE(refused.error().sqlite.is_constraint());

    // A NULL in a required text column is a row error, not an empty text.
    exec("UPDATE thread SET obligation_status = NULL WHERE id = '" + unknown.id + "'");
    auto bad = repo->get(unknown.id);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, DatabaseError::Kind::Sqlite);
}

// c2 is deleted, c3 is no email channel and zz does not exist. All three are successful lookups
// without a name, so a refresh in such a channel goes on without an owner. For c1 the name comes
// back unchanged, display name included.
TEST_F(ThreadRepositoryTest, EmailChannelName) {
    struct Case {
        const char* channel;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"c1", "Me <ME@Example.com>"}, {"c2", std::nullopt}, {"c3", std::nullopt}, {"zz", {}}};
    for (const auto& c : cases) {
        auto name = repo->email_channel_name(c.channel);
        ASSERT_TRUE(name.has_value()) << name.error().display();
        EXPECT_EQ(*name, c.expected) << c.channel;
    }
}

// The conversations of a list are read a channel at a time: the rows written are the ones the
// conversations refreshed one by one would have.
TEST_F(ThreadRepositoryTest, RefreshingManyConversationsWritesWhatOneByOneWrites) {
    // c1: "a" keeps a message in the inbox, "b" has none left (its stored row goes), "k" is
    // named by its key; the same "a" without a channel and in the chat channel c3; "z" has
    // no message and no row.
    message("m1", "c1", std::nullopt, "a", "pending");
    message("m2", "c1", std::nullopt, "a", "archived");
    message("m3", "c1", std::nullopt, "b", "archived");
    message("m4", "c1", "acct:k", std::nullopt, "pending");
    message("m5", std::nullopt, std::nullopt, "a", "pending");
    message("m6", "c3", std::nullopt, "a", "pending");
    // Makes m1 the newest message of "a" and gives it the owner's address in c1, which is what
    // yields "awaiting_them" at the end.
    exec("UPDATE message SET sender = 'Me <ME@Example.com>', timestamp = 7 WHERE id = 'm1'");
    const std::vector<Conversation> conversations = {{"c1", "a"},         {"c1", "b"}, {"c1", "k"},
                                                     {std::nullopt, "a"}, {"c3", "a"}, {"c1", "z"}};
    const MessageRepository messages(db);
    // Puts the table back to the same two rows before each way of refreshing, so that each starts
    // from the same state and the results can be compared.
    const auto stored_rows = [&] {
        exec("DELETE FROM thread");
        // An older row of "a" under an id and key of its own: a rebuild keeps both.
        Thread legacy = make_thread("a", "c1", 1);
        legacy.id = "legacy-a";
        legacy.key = "legacy:a";
        put(legacy);
        put(make_thread("b", "c1", 1));
    };
    // Turns each row into one text for comparison. In SQLite, joining a NULL makes the whole text
    // NULL, hence the replacement for the key and channel. Ordering by id makes the result
    // independent of the order of writing.
    const auto snapshot = [&] {
        return rows(
            "SELECT id || '|' || COALESCE(key, '-') || '|' || COALESCE(channel_id, '-') || '|' || "
            "external_id || '|' || message_count || '|' || participants || '|' || "
            "latest_message_at || '|' || created_at || '|' || updated_at || '|' || "
            "obligation_status FROM thread ORDER BY id");
    };

    stored_rows();
    // The result of the single refresh is the reference for the other two ways. The time 5 is the
    // same in all three, so `updated_at` agrees too.
    for (const Conversation& conversation : conversations) {
        ASSERT_TRUE(refresh_conversation_thread(*repo, messages, conversation, 5).has_value());
    }
    const std::vector<std::string> one_by_one = snapshot();

    stored_rows();
    // Shared by the list and the transaction runs, and expected to stay empty through both.
    std::vector<std::string> failures;
    ASSERT_TRUE(refresh_conversation_threads(*repo, messages, conversations, 5,
                                             [&](const Conversation& c, const DatabaseError&) {
                                                 failures.push_back(c.external_id);
                                             })
                    .has_value());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(snapshot(), one_by_one);

    // The same conversations named by written messages, inside a write's own transaction.
    stored_rows();
    std::vector<Message> written;
    // Sets just the fields that name a conversation, since the refresh reads the messages
    // themselves from the table. m9 was never inserted: "z" has neither message nor row, so
    // nothing is written for it.
    const auto wrote = [&](const char* id, std::optional<std::string> channel,
                           std::optional<std::string> key, std::optional<std::string> thread_id) {
        Message m;
        m.id = id;
        m.channel_id = std::move(channel);
        m.key = std::move(key);
        m.thread_id = std::move(thread_id);
        written.push_back(std::move(m));
    };
    wrote("m1", "c1", std::nullopt, "a");
    wrote("m3", "c1", std::nullopt, "b");
    wrote("m4", "c1", "acct:k", std::nullopt);
    wrote("m5", std::nullopt, std::nullopt, "a");
    wrote("m6", "c3", std::nullopt, "a");
    wrote("m9", "c1", std::nullopt, "z");
    {
        // The block ends the transaction and gives the connection back before the table is read
        // again.
        auto held = db->lock_conn();
        auto tx = sqlite::Transaction::begin(held.conn());
        ASSERT_TRUE(tx.has_value());
        // True says that rows were written; the caller commits first and notifies afterwards.
        EXPECT_TRUE(refresh_threads_of_messages_in_transaction(
            held.conn(), written, 5,
            [&](const DatabaseError&, const std::string& id) { failures.push_back(id); }));
        ASSERT_TRUE(tx->commit().has_value());
    }
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(snapshot(), one_by_one);

    // "b" went; "a" of c1 kept its row's id, key and created time, counts both its messages
    // and waits on the others (its newest message is the owner's).
    ASSERT_EQ(one_by_one.size(), 4u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM thread WHERE external_id = 'b'"), 0);
    // The 100 comes from make_thread; a row created anew by the refresh would carry 5.
    EXPECT_EQ(count("SELECT COUNT(*) FROM thread WHERE id = 'legacy-a' AND key = 'legacy:a' AND "
                    "channel_id = 'c1' AND external_id = 'a' AND created_at = 100 AND "
                    "message_count = 2 AND obligation_status = 'awaiting_them'"),
              1);
}

TEST_F(ThreadRepositoryTest, WritesNotifyOnlyWhenARowChanged) {
    message("m1", "c1", std::nullopt, "t1", "pending");
    auto observer = std::make_shared<ThreadCounter>();
    // Observing delivers the current listing at once, so the count starts at 1 before any write.
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value()) << sub.error().display();
    EXPECT_EQ(observer->calls, 1);

    Thread t = make_thread("t1", "c1", 10);
    put(t);
    EXPECT_EQ(observer->calls, 2);
    ASSERT_EQ(observer->last.size(), 1u);

    ASSERT_TRUE(repo->soft_delete(t.id).has_value());
    EXPECT_EQ(observer->calls, 3);
    // A tombstone stays listed while its conversation is in the inbox.
    ASSERT_EQ(observer->last.size(), 1u);
    EXPECT_EQ(observer->last[0].status, "deleted");
    // The row was put with 100, so a large value shows that deleting stamped it with a new time.
    EXPECT_GT(observer->last[0].updated_at, 1e9);

    // None of these three calls changes a row. They succeed, but the count stays at 3.
    ASSERT_TRUE(repo->soft_delete(t.id).has_value());  // already a tombstone
    ASSERT_TRUE(repo->soft_delete("unknown").has_value());
    ASSERT_TRUE(repo->remove("unknown").has_value());
    EXPECT_EQ(observer->calls, 3);

    ASSERT_TRUE(repo->remove(t.id).has_value());
    EXPECT_EQ(observer->calls, 4);
    EXPECT_TRUE(observer->last.empty());

    // After cancelling, a write that does change the table no longer reaches the observer.
    sub->cancel();
    put(t);
    EXPECT_EQ(observer->calls, 4);
}

TEST_F(ThreadRepositoryTest, BatchesDeliverOncePerSubscriber) {
    auto first = std::make_shared<ThreadCounter>();
    auto second = std::make_shared<ThreadCounter>();
    auto s1 = repo->observe({}, first);
    ThreadFilter unread;
    unread.unread_only = true;
    auto s2 = repo->observe(unread, second);
    ASSERT_TRUE(s1.has_value() && s2.has_value());
    {
        // A batch lasts as long as its object, and batches may be nested. The inner one ends first
        // without delivering, so the count is still 1 after it.
        auto outer = repo->begin_batch();
        {
            auto inner = repo->begin_batch();
            for (int i = 0; i < 5; ++i) {
                const std::string conv = "t" + std::to_string(i);
                message("m" + std::to_string(i), "c1", std::nullopt, conv, "pending");
                put(make_thread(conv, "c1", i));
            }
        }
        EXPECT_EQ(first->calls, 1);
    }
    // Ending the outer batch delivers five writes as one listing, once to each observer with its
    // own filter.
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(second->calls, 2);
    EXPECT_EQ(first->last.size(), 5u);

    {
        // A batch in which no row changed ends without a delivery.
        auto idle = repo->begin_batch();
        ASSERT_TRUE(repo->remove("unknown").has_value());
    }
    EXPECT_EQ(first->calls, 2);
}

TEST_F(ThreadRepositoryTest, FailedFirstListingWithdrawsTheObserver) {
    // With the table renamed the first listing cannot run, so observing must fail as a whole.
    exec("ALTER TABLE thread RENAME TO thread_moved");
    auto observer = std::make_shared<ThreadCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_FALSE(sub.has_value());
    EXPECT_EQ(sub.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(observer->calls, 0);
    exec("ALTER TABLE thread_moved RENAME TO thread");
    // Nothing of the failed registration is left to be notified.
    Thread t = make_thread("t1", "c1", 1);
    put(t);
    EXPECT_EQ(observer->calls, 0);
    // The test's own pointer is the last one, so the repository kept no reference to the observer
    // it turned down.
    EXPECT_EQ(observer.use_count(), 1);
}

TEST_F(ThreadRepositoryTest, FailedRelistIsReturnedFromTheWrite) {
    auto observer = std::make_shared<ThreadCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // The write itself commits; the re-list of the subscriber fails.
    exec("ALTER TABLE message RENAME TO message_moved");
    // Writing a thread row does not need the message table, but listing for the observer does;
    // renaming it separates the two steps.
    Thread t = make_thread("t1", "c1", 1);
    auto written = repo->upsert(t);
    EXPECT_FALSE(written.has_value());
    exec("ALTER TABLE message_moved RENAME TO message");
    // An error from a write therefore does not prove that the row is missing: here it is stored,
    // and the error belongs to the listing made for the observer.
    EXPECT_TRUE(repo->get(t.id).has_value());
}

// ---- derivation of a row ----

Message thread_msg(std::string id, double timestamp, std::optional<std::string> sender) {
    // Title, preview and source carry the message's id, so a derived row shows which message each
    // value came from. The upper-case channel shows that the key is lower-cased while the row
    // keeps the channel as given.
    Message m;
    m.id = std::move(id);
    m.channel_id = "C1";
    m.thread_id = "conv-1";
    m.timestamp = timestamp;
    m.sender = std::move(sender);
    m.title = "title " + m.id;
    m.preview = "preview " + m.id;
    m.source_id = "src-" + m.id;
    return m;
}

TEST(DeriveThread, SummarisesTheConversation) {
    std::vector<Message> ms = {
        thread_msg("b", 20, "Ann <ann@x.com>"), thread_msg("a", 10, "bob@x.com"),
        thread_msg("c", 20, "ann@x.com"),       thread_msg("d", 30, "Ann <ann@x.com>"),
        thread_msg("e", 40, std::nullopt),
    };
    ms[0].is_read = true;
    ms[1].is_favorited = true;
    ms[1].is_read = true;
    ms[2].is_read = true;
    ms[3].status = "archived";
    ms[3].is_read = true;
    ms[4].status = "deleted";  // skipped
    auto derived = derive_thread(ms, std::nullopt, std::nullopt, 500);
    ASSERT_TRUE(derived.has_value());
    ASSERT_TRUE(derived->has_value());
    const Thread& t = **derived;
    EXPECT_EQ(t.key, "c1:conv-1");
    EXPECT_EQ(t.id, "713f9045-1d0a-551e-bc00-5c6b16f46372");
    EXPECT_EQ(t.channel_id, "C1");
    EXPECT_EQ(t.external_id, "conv-1");
    EXPECT_EQ(t.subject, "title d");
    EXPECT_EQ(t.preview, "preview d");
    EXPECT_EQ(t.source_id, "src-d");
    EXPECT_EQ(t.participants_json, R"(["bob@x.com","Ann <ann@x.com>","ann@x.com"])");
    EXPECT_EQ(t.message_count, 4);
    // Judged over the four messages that count; the read flag of the deleted e plays no part.
    EXPECT_TRUE(t.is_all_read);
    EXPECT_TRUE(t.has_favorited);
    EXPECT_EQ(t.latest_message_at, 30);
    EXPECT_EQ(t.first_message_at, 10);
    EXPECT_EQ(t.status, "active");
    EXPECT_EQ(t.created_at, 500);
    EXPECT_EQ(t.updated_at, 500);

    // A creation time passed in wins over the time of the refresh, which is how a rebuild keeps
    // the stored one.
    auto kept = derive_thread(ms, std::nullopt, 123.0, 500);
    ASSERT_TRUE(kept.has_value() && kept->has_value());
    EXPECT_EQ((*kept)->created_at, 123);
}

TEST(DeriveThread, NoInboxMessageRemovesTheRow) {
    std::vector<Message> ms = {thread_msg("a", 1, "x@y"), thread_msg("b", 2, "x@y"),
                               thread_msg("c", 3, "x@y")};
    // Each message fails for its own reason: a is archived, b is pending but a draft by its
    // metadata, and c is deleted. The result is a success without a row, which a refresh turns
    // into a removal.
    ms[0].status = "archived";
    ms[1].status = "pending";
    ms[1].metadata = R"({"is_draft":true})";  // a draft does not count
    ms[2].status = "deleted";
    auto derived = derive_thread(ms, std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(derived.has_value());
    EXPECT_FALSE(derived->has_value());
    EXPECT_FALSE(derive_thread({}, std::nullopt, std::nullopt, 1)->has_value());
}

TEST(DeriveThread, PriorityAndObligation) {
    struct Case {
        const char* name;
        // Listed oldest first: the position becomes the message's time, so the last pair is the
        // newest.
        std::vector<std::pair<std::string, std::optional<std::string>>> priority_sender;
        std::optional<std::string> owner;
        const char* priority;
        const char* obligation;
    };
    // Priority takes the highest level wherever it stands, and the later text among equal levels:
    // "low" and "odd" rank alike, so "odd" wins. The obligation depends on the owner's place:
    // newest gives "awaiting_them", earlier with someone else newest gives "needs_reply", absent
    // gives "none". Addresses match without display name or case.
    const std::vector<Case> cases = {
        {"highest level wins",
         {{"urgent", "a@x"}, {"high", "b@x"}, {"normal", "c@x"}},
         std::nullopt,
         "urgent",
         "none"},
        {"later wins among equal levels", {{"low", "a@x"}, {"odd", "b@x"}}, "", "odd", "none"},
        {"unknown text ranks below normal",
         {{"normal", "a@x"}, {"low", "b@x"}},
         "",
         "normal",
         "none"},
        {"newest from owner",
         {{"normal", "a@x"}, {"normal", "ME@example.com"}},
         "Me <me@example.com>",
         "normal",
         "awaiting_them"},
        {"earlier from owner",
         {{"normal", "Me <me@example.com>"}, {"normal", "a@x"}},
         "me@example.com",
         "normal",
         "needs_reply"},
        {"owner not in conversation",
         {{"normal", "a@x"}, {"normal", "b@x"}},
         "me@example.com",
         "normal",
         "none"},
        {"blank owner matches no blank sender",
         {{"normal", ""}, {"normal", std::nullopt}},
         "  ",
         "normal",
         "none"},
    };
    for (const auto& c : cases) {
        std::vector<Message> ms;
        for (std::size_t i = 0; i < c.priority_sender.size(); ++i) {
            // Times 0, 1, 2 keep the messages in the order of the case's list.
            ms.push_back(thread_msg("m" + std::to_string(i), static_cast<double>(i),
                                    c.priority_sender[i].second));
            ms.back().priority = c.priority_sender[i].first;
        }
        auto derived = derive_thread(ms, c.owner, std::nullopt, 1);
        ASSERT_TRUE(derived.has_value() && derived->has_value()) << c.name;
        EXPECT_EQ((*derived)->priority, c.priority) << c.name;
        EXPECT_EQ((*derived)->obligation_status, c.obligation) << c.name;
    }
}

TEST(DeriveThread, NanTimestampsOrderDeterministically) {
    // Every comparison with NaN is false, so sorting by plain `<` would break the ordering that
    // std::sort requires, and the result could depend on the order of the input.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Message> ms;
    for (int i = 0; i < 40; ++i) {
        // Every third message, m0, m3 and so on up to m39, gets a NaN, mixed in among the numbers.
        ms.push_back(
            thread_msg("m" + std::to_string(i), i % 3 == 0 ? nan : static_cast<double>(i), "a@x"));
    }
    auto forward = derive_thread(ms, std::nullopt, std::nullopt, 1);
    // The same messages in reverse must give the same row, so the order may not depend on how they
    // arrive.
    std::reverse(ms.begin(), ms.end());
    auto backward = derive_thread(ms, std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(forward.has_value() && forward->has_value());
    ASSERT_TRUE(backward.has_value() && backward->has_value());
    // A positive NaN sorts after every number: the newest is the NaN message with the
    // greatest id.
    EXPECT_EQ((*forward)->subject, "title m9");
    EXPECT_EQ((*backward)->subject, "title m9");
    // The oldest is the smallest real number, m1 at 1, as the NaN messages sort to the other end.
    // Ids compare as text there, which is why "m9" ranks above "m39".
    EXPECT_EQ((*forward)->first_message_at, 1);
}

}  // namespace
}  // namespace corvanta_core::store
