/*
 * Checks message storage on real SQLite databases: rows are stored through the repository, the
 * provider upserts or raw SQL, then read back and compared with exact ids, fields, counts or
 * errors. Most cases share a fixture whose helpers lock the connection, run one call and turn a
 * failure into a test failure. Change counters, temporary triggers, query plans and an observer
 * show what results alone would hide: whether a row was rewritten, which columns were set, which
 * index was used and how often listeners ran. Two write paths are told apart throughout, the
 * provider upsert that keeps local fields and the plain upsert that replaces them.
 */
#include "store/mail/message.hpp"

#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

// ---- repository fixture ----

Message make(std::string id, double timestamp) {
    // The row has a body but no key, sender or thread, so a test that depends on one of these sets
    // it, and a test about a missing body resets data first.
    Message m;
    m.id = std::move(id);
    m.channel_id = "c1";
    m.title = "Title " + m.id;
    m.type = "email";
    m.timestamp = timestamp;
    m.data = "body of " + m.id;
    return m;
}

// Subscribing already delivers a first snapshot, so calls is 1 before any write and expected
// counts in the tests are one higher than the number of notifying writes.
class MessageCounter : public MessageObserver {
  public:
    void on_change(std::vector<Message> snapshot) override {
        calls.fetch_add(1);
        last_size = snapshot.size();
    }
    std::atomic<int> calls{0};
    std::size_t last_size = 0;
};

class MessageStoreTest : public testutil::FreshDatabaseTest<MessageRepository> {
  protected:
    // SQLite's running total for this connection covers inserts, updates and deletes, those made
    // by triggers included. Two equal readings around a call therefore prove that neither the call
    // nor a trigger changed a row.
    std::int64_t total_changes() {
        auto held = db->lock_conn();
        return sqlite3_total_changes64(held->handle());
    }

    // A failed list is reported here and comes back as an empty vector, so a test that expects no
    // rows still fails on an error. The error text is read only when the expectation fails, as the
    // streamed part of a gtest macro is not evaluated otherwise.
    std::vector<std::string> ids(const MessageFilter& f) {
        auto listed = repo->list(f);
        EXPECT_TRUE(listed.has_value()) << listed.error().display();
        return listed ? testutil::ids_of(*listed) : std::vector<std::string>{};
    }

    // Runs the single-row provider upsert directly on the locked connection, outside the
    // repository. On failure the test is marked failed and a default outcome is returned, so the
    // caller's later checks still run.
    ProviderUpsertOutcome provider(const Message& m) {
        auto held = db->lock_conn();
        auto r = upsert_provider_message_row(held.conn(), m);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r ? *r : ProviderUpsertOutcome{};
    }

    // Returns SQLite's plan for the query, one step per line, without running the query itself. No
    // values are bound; the tests only look for index names and sort steps in the text.
    std::string plan(const std::string& sql) {
        auto held = db->lock_conn();
        auto statement = held->prepare("EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(statement.has_value());
        std::string out;
        // A failed prepare skips the loop and yields an empty plan, which then also fails the
        // caller's search for an index name. Otherwise the loop ends at the first step that is not
        // a row.
        while (statement) {
            auto step = statement->step();
            EXPECT_TRUE(step.has_value());
            if (!step || *step != sqlite::Step::Row) {
                break;
            }
            // The rows of EXPLAIN QUERY PLAN are id, parent, an unused column and the readable
            // detail, so the text sits at index 3.
            auto detail = statement->column<std::string>(3);
            EXPECT_TRUE(detail.has_value());
            out += detail.value_or("") + "\n";
        }
        return out;
    }
};

TEST_F(MessageStoreTest, ListOrderPagingAndNoBody) {
    // b and c share timestamp 2, which makes the order depend on the second sort key: newest
    // first, then the larger id first, giving d, c, b, a.
    ASSERT_TRUE(repo->upsert_many({make("a", 1), make("b", 2), make("c", 2), make("d", 3)}));
    EXPECT_EQ(ids({}), (std::vector<std::string>{"d", "c", "b", "a"}));
    MessageFilter f;
    f.offset = 1;
    EXPECT_EQ(ids(f), (std::vector<std::string>{"c", "b", "a"}));
    f.limit = 2;
    EXPECT_EQ(ids(f), (std::vector<std::string>{"c", "b"}));
    // A limit of 0 is a real limit that returns nothing, not a way to ask for all rows. The count
    // ignores it and still reports the 4 matching rows.
    f.offset.reset();
    f.limit = 0;
    EXPECT_TRUE(ids(f).empty());
    EXPECT_EQ(repo->count(f).value(), 4);

    auto all = repo->list({});
    ASSERT_TRUE(all.has_value());
    // Lists leave the body out even though each of these rows has one; get is the call that loads
    // it.
    for (const auto& m : *all) {
        EXPECT_FALSE(m.data.has_value());
    }
    auto got = repo->get("b");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, "body of b");
    auto missing = repo->get("zz");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: message zz");
    // Asking for the update time of an unknown id succeeds with no value, whereas get on the same
    // id is a NotFound error.
    EXPECT_EQ(repo->updated_at_of("zz").value(), std::nullopt);
}

// Pages read from the last row of the page before cover the list once, in its order, whatever
// the page size, ties of timestamps across page ends included.
TEST_F(MessageStoreTest, PagesFromAPositionCoverTheListOnce) {
    // Timestamp 2 is shared by three rows and 3 by two, so small pages end inside a tie. Row h at
    // 0.5 lies below the lower bound of 1 and must not appear, while a at exactly 1 must: the
    // bound is inclusive.
    ASSERT_TRUE(repo->upsert_many({make("a", 1), make("b", 2), make("c", 2), make("d", 2),
                                   make("e", 3), make("f", 3), make("g", 4), make("h", 0.5)}));
    MessageFilter base;
    base.since_timestamp = 1;
    const std::vector<std::string> whole = ids(base);
    ASSERT_EQ(whole, (std::vector<std::string>{"g", "f", "e", "d", "c", "b", "a"}));
    // The list has 7 rows, so the sizes run from one row a page, through one page that fits
    // exactly, to a page larger than the list.
    for (std::uint32_t size = 1; size <= 8; ++size) {
        SCOPED_TRACE(size);
        MessageFilter page = base;
        page.limit = size;
        std::vector<std::string> read;
        // Page size 1 needs 7 full rounds and an empty one, 8 in all. The cap of 10 ends the loop
        // if the position ever stops advancing, and the repeated rows then fail the comparison.
        for (int round = 0; round < 10; ++round) {
            auto listed = repo->list(page);
            ASSERT_TRUE(listed.has_value());
            if (listed->empty()) {
                break;
            }
            for (const auto& m : *listed) {
                read.push_back(m.id);
            }
            // The position carries both timestamp and id. With the timestamp alone, a page ending
            // at d would either repeat c and b, which also have timestamp 2, or skip them.
            page.after = MessageListPosition{listed->back().timestamp, listed->back().id};
        }
        EXPECT_EQ(read, whole);
    }
    MessageFilter after = base;
    // Position (2, c) lies inside the tie of d, c and b. Only b, the smaller id at the same
    // timestamp, and the older a come after it, and the count follows the position too, unlike
    // limit and offset.
    after.after = MessageListPosition{2, "c"};
    EXPECT_EQ(ids(after), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(repo->count(after).value(), 2);
    // Long pages are sized from a count first; the count follows limit and offset.
    MessageFilter wide;
    // This filter has no lower time bound, so h counts again and the list has 8 rows. Skipping 6
    // leaves a and h, and an offset of 9, beyond the end, gives an empty list and no error.
    wide.limit = 5000;
    wide.offset = 6;
    EXPECT_EQ(ids(wide), (std::vector<std::string>{"a", "h"}));
    wide.offset = 9;
    EXPECT_TRUE(ids(wide).empty());
}

TEST_F(MessageStoreTest, FilterMatchesRows) {
    // The senders are near misses of one another: m1 has the address in mixed case with a display
    // name, m2 only begins with the same text, and m3 is on a subdomain. The metadata ranges from
    // a proper label array to text that is not JSON.
    auto m1 = make("m1", 1);
    m1.sender = "Ann Lee <Ann@Example.com>";
    m1.metadata = R"({"label_ids":["INBOX","L1"]})";
    auto m2 = make("m2", 2);
    m2.sender = "ann@example.com.evil";
    m2.metadata = "not json";
    m2.status = "Draft";
    auto m3 = make("m3", 3);
    m3.sender = "bob@sub.example.com";
    m3.metadata = R"({"is_draft":true})";
    auto m4 = make("m4", 4);
    m4.metadata = R"({"label_ids":["draft"]})";
    auto m5 = make("m5", 5);
    m5.metadata = "{oops";
    m5.snoozed_until = 100;
    // Valid JSON whose label list is not an array must not fail the list either.
    auto m6 = make("m0", 0.5);
    // This row carries the id m0 in spite of its variable name, and at 0.5 it is the oldest, so it
    // comes last in the expected lists.
    m6.metadata = R"({"label_ids":"INBOX"})";
    ASSERT_TRUE(repo->upsert_many({m1, m2, m3, m4, m5, m6}));

    MessageFilter exact;
    exact.sender_exact = "<ANN@example.com>";
    EXPECT_EQ(ids(exact), (std::vector<std::string>{"m1"}));
    MessageFilter domain;
    // A leading @ is accepted and ignored. The domain must be equal, so neither sub.example.com
    // nor example.com.evil counts as example.com.
    domain.sender_domain = "@example.com";
    EXPECT_EQ(ids(domain), (std::vector<std::string>{"m1"}));
    MessageFilter drafts;
    // Three separate signs drop a row: the status of m2, the is_draft flag of m3 and the label of
    // m4, with letter case ignored for status and label. Broken metadata is no sign of a draft, so
    // m5 and m0 stay.
    drafts.exclude_drafts = true;
    EXPECT_EQ(ids(drafts), (std::vector<std::string>{"m5", "m1", "m0"}));
    // Invalid metadata makes a row not match the label clause instead of failing the list.
    MessageFilter label;
    label.label_external_id = "L1";
    EXPECT_EQ(ids(label), (std::vector<std::string>{"m1"}));
    MessageFilter visible;
    // m5 is snoozed until 100. It is hidden at 99 and back at exactly 100, so the end of the
    // snooze is inclusive; rows without a snooze time pass at both moments.
    visible.visible_asof = 99;
    EXPECT_EQ(ids(visible), (std::vector<std::string>{"m4", "m3", "m2", "m1", "m0"}));
    visible.visible_asof = 100;
    EXPECT_EQ(ids(visible).size(), 6u);
    MessageFilter effective;
    effective.channel_id = "c1";
    // None of these rows has a thread id, so each message stands as its own thread under its own
    // id, and asking for threads m2 and m4 finds those two messages.
    effective.effective_thread_ids = std::vector<std::string>{"m2", "m4"};
    EXPECT_EQ(ids(effective), (std::vector<std::string>{"m4", "m2"}));
    EXPECT_EQ(repo->count(effective).value(), 2);
}

TEST_F(MessageStoreTest, IndexedQueriesUseTheirIndices) {
    MessageFilter thread;
    thread.thread_obligation = "needs_reply";
    auto sql = message_filter_sql(thread).value();
    // The filter text is appended directly to the table name, so it must bring its own leading
    // space and WHERE. The plan is searched for the index name because the results would be the
    // same with a full scan.
    EXPECT_NE(plan("SELECT id FROM message" + sql.sql()).find("idx_thread_channel_external"),
              std::string::npos);

    MessageFilter effective;
    effective.channel_id = "c1";
    effective.effective_thread_ids = std::vector<std::string>{"t1", "t2"};
    sql = message_filter_sql(effective).value();
    EXPECT_NE(
        plan("SELECT id FROM message" + sql.sql()).find("idx_message_effective_thread_latest"),
        std::string::npos);

    // The unread count of a status is counted in the unread index, without reading the rows.
    MessageFilter unread;
    unread.status = "pending";
    unread.unread_only = true;
    unread.exclude_deleted = true;
    sql = message_filter_sql(unread).value();
    const std::string counted = plan("SELECT COUNT(*) FROM message" + sql.sql());
    EXPECT_NE(counted.find("idx_message_unread_status"), std::string::npos) << counted;

    // The month of mail, whole and page by page, is read in index order without a sort.
    MessageFilter recent;
    recent.exclude_deleted = true;
    recent.since_timestamp = 100;
    // The page adds a position to the same filter. Both forms must keep the index order, as a
    // position clause written in another shape could make SQLite sort again.
    MessageFilter page = recent;
    page.after = MessageListPosition{200, "m9"};
    for (const MessageFilter& f : {recent, page}) {
        sql = message_filter_sql(f).value();
        const std::string listed =
            plan("SELECT id FROM message" + sql.sql() + " ORDER BY timestamp DESC, id DESC");
        EXPECT_NE(listed.find("idx_message_timestamp_id"), std::string::npos) << listed;
        // SQLite reports a separate sort as a temporary B-tree, so its absence shows that the rows
        // already come out of the index in the requested order.
        EXPECT_EQ(listed.find("TEMP B-TREE"), std::string::npos) << listed;
    }
}

TEST_F(MessageStoreTest, StrictDecodingFailsTheWholeList) {
    // A valid row is present in each case, and the list still has to fail as a whole instead of
    // returning that row and skipping the damaged one.
    ASSERT_TRUE(repo->upsert(make("ok", 1)));
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    };
    // The expected texts include the index of the column, so they also pin the order in which the
    // list selects its columns; moving a column changes these numbers.
    const Case cases[] = {
        {"flag stored as text", "UPDATE message SET is_read = 'yes' WHERE id = 'bad'",
         "Invalid column type Text at index: 14, name: is_read"},
        {"time stored as text", "UPDATE message SET timestamp = 'soon' WHERE id = 'bad'",
         "Invalid column type Text at index: 10, name: timestamp"},
        {"snooze time stored as text",
         "UPDATE message SET snoozed_until = 'later' WHERE id = 'bad'",
         "Invalid column type Text at index: 19, name: snoozed_until"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(repo->upsert(make("bad", 2)));
        // Raw SQL is needed because a Message cannot hold text in these fields. SQLite keeps text
        // that does not look like a number as text even in a numeric column, so the wrong type
        // reaches the decoder.
        exec(c.sql);
        auto listed = repo->list({});
        ASSERT_FALSE(listed.has_value());
        EXPECT_NE(listed.error().display().find(c.error), std::string::npos)
            << listed.error().display();
        // Removing the damaged row leaves only the valid one, so the next case meets its own fault
        // and no earlier one.
        ASSERT_TRUE(repo->delete_message("bad"));
    }
}

TEST_F(MessageStoreTest, GetManyLightweightInChunks) {
    ASSERT_TRUE(repo->upsert_many({make("a", 1), make("b", 2)}));
    // The request has 1002 ids, with the two stored ones at the very start and the very end. A
    // lookup done in pieces must therefore read both its first and its last piece and join the
    // results in order.
    std::vector<std::string> wanted;
    for (int i = 0; i < 1000; ++i) {
        wanted.push_back("none" + std::to_string(i));
    }
    wanted.push_back("b");
    wanted.insert(wanted.begin(), "a");
    auto got = repo->get_many_lightweight(wanted);
    ASSERT_TRUE(got.has_value());
    // Unknown ids are passed over without an error or a placeholder, so the result can be shorter
    // than the request.
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].id, "a");
    EXPECT_EQ((*got)[1].id, "b");
    EXPECT_FALSE((*got)[1].data.has_value());
    EXPECT_TRUE(repo->get_many_lightweight({}).value().empty());
}

TEST_F(MessageStoreTest, OverwriteKeptReadsOnlyTheKeptColumns) {
    // Nearly every field gets a value, so that any column read beyond the kept ones shows up as a
    // difference in the whole-message comparison below.
    Message full = make("a", 5);
    full.key = "c1:k-a";
    full.preview = "Preview";
    full.metadata = R"({"to":["x@example.com"]})";
    full.attachments_json = "[]";
    full.priority = "high";
    full.status = "archived";
    full.created_at = 3;
    full.updated_at = 4;
    full.is_read = true;
    full.is_favorited = true;
    full.source_id = "s1";
    full.thread_id = "t1";
    full.sender = "Ann <ann@example.com>";
    full.snoozed_until = 9;
    full.universal_reference = "ref";
    full.list_unsubscribe = "<mailto:u@example.com>";
    full.list_unsubscribe_post = "List-Unsubscribe=One-Click";
    Message bare = make("b", 6);
    bare.data.reset();
    ASSERT_TRUE(repo->upsert_many({full, bare}));

    auto got = repo->get_many_overwrite_kept({"b", "none", "a"});
    ASSERT_TRUE(got.has_value()) << got.error().display();
    ASSERT_EQ(got->size(), 2u);
    // The rows are sorted before they are compared, so no order is asked of this call; the unknown
    // id is simply absent.
    std::sort(got->begin(), got->end(),
              [](const Message& x, const Message& y) { return x.id < y.id; });
    // The expected message is a default one with only the id, the metadata and the two unsubscribe
    // fields filled in. Status, sender, body and the rest must stay at their defaults even though
    // the stored row has other values.
    Message kept_a;
    kept_a.id = "a";
    kept_a.metadata = full.metadata;
    kept_a.list_unsubscribe = full.list_unsubscribe;
    kept_a.list_unsubscribe_post = full.list_unsubscribe_post;
    EXPECT_EQ((*got)[0], kept_a);
    Message kept_b;
    kept_b.id = "b";
    EXPECT_EQ((*got)[1], kept_b);
    EXPECT_TRUE(repo->get_many_overwrite_kept({}).value().empty());
}

// ---- writes ----

TEST(ProviderFingerprint, GoldenHex) {
    // Fingerprints are stored with the rows, so a change in the hashed fields, their order or
    // their encoding would stop new values from matching stored ones. The fixed digests make such
    // a change visible.
    Message m;
    m.id = "ignored";
    m.channel_id = "c1";
    m.title = "Hi";
    m.data = "body";
    m.type = "email";
    m.timestamp = 1.5;
    m.is_read = true;
    m.thread_id = "t";
    m.source_id = "not hashed";
    m.created_at = 42;
    EXPECT_EQ(compute_provider_fingerprint(m),
              "5dc3c642e7e12dc9f9fdef05fb5515b21b1dab774a2690e362c7ff1a6dae64ad");
    // The second digest covers the opposite mix of optional fields: no body, but attachments and a
    // sender.
    m.data.reset();
    m.attachments_json = "[]";
    m.sender = "a@b.c";
    EXPECT_EQ(compute_provider_fingerprint(m),
              "b992e417ae099b9a381b3c81b4c1fb885e1c577c96799baa65502f4063da2176");
}

TEST_F(MessageStoreTest, ProviderUpsertCases) {
    // The source, creation time and snooze time are set here because they must survive the next
    // provider write, which brings other values for them or none.
    auto first = make("p1", 10);
    first.key = "acct:thread1";
    first.attachments_json = "[]";
    first.source_id = "src";
    first.created_at = 5;
    first.snoozed_until = 50;
    auto out = provider(first);
    EXPECT_TRUE(out.written);
    EXPECT_FALSE(out.previous.has_value());

    // Same key, new id: the stored row is updated and keeps its id; local bookkeeping stays.
    auto again = first;
    again.id = "other";
    again.title = "Changed";
    again.source_id = "src2";
    again.created_at = 6;
    again.snoozed_until.reset();
    out = provider(again);
    EXPECT_TRUE(out.written);
    // The row is found by its key, so the outcome reports the stored id p1 and not the incoming
    // id. A caller must go on with the returned message rather than the one it passed in.
    EXPECT_EQ(out.message.id, "p1");
    ASSERT_TRUE(out.previous.has_value());
    EXPECT_EQ(out.previous->id, "p1");
    auto stored = repo->get("p1").value();
    EXPECT_EQ(stored.title, "Changed");
    EXPECT_EQ(stored.source_id, "src");
    EXPECT_EQ(stored.created_at, 5);
    EXPECT_EQ(stored.snoozed_until, 50);
    EXPECT_EQ(repo->count({}).value(), 1);

    // Identical data with a body: nothing is written and no trigger fires.
    auto before = total_changes();
    // This message still differs from the stored row in id, source, creation and snooze time. None
    // of these belongs to the provider's content, so it counts as unchanged.
    out = provider(again);
    EXPECT_FALSE(out.written);
    EXPECT_EQ(total_changes(), before);

    // Identical columns without a body: nothing written either.
    auto no_body = again;
    // A missing body means that none was supplied, not that the body was removed, so it is no
    // difference by itself.
    no_body.data.reset();
    out = provider(no_body);
    EXPECT_FALSE(out.written);
    EXPECT_EQ(total_changes(), before);

    // Only the body changed: written.
    auto new_body = again;
    new_body.data = "new body";
    out = provider(new_body);
    EXPECT_TRUE(out.written);
    EXPECT_EQ(repo->get("p1").value().data, "new body");

    // No body and a changed title: written, the stored body kept and fingerprinted.
    auto retitled = no_body;
    retitled.title = "Third";
    out = provider(retitled);
    EXPECT_TRUE(out.written);
    EXPECT_EQ(repo->get("p1").value().data, "new body");
    // The stored row should hash like the incoming message combined with the body that was kept. A
    // fingerprint of the incoming message alone would have no body in it, and the same message
    // sent later with its body would look changed.
    auto expected = retitled;
    expected.data = "new body";
    {
        auto held = db->lock_conn();
        auto fp = held->query_one<std::string>(
            "SELECT provider_fingerprint FROM message WHERE id = 'p1'");
        ASSERT_TRUE(fp.has_value());
        EXPECT_EQ(*fp, compute_provider_fingerprint(expected));
    }

    // Absent attachments against a stored list never count as unchanged; the list stays.
    auto no_attachments = expected;
    // Here the write happens although the stored list stays as it was. This differs from a missing
    // body, which by itself leads to no write at all.
    no_attachments.attachments_json.reset();
    out = provider(no_attachments);
    EXPECT_TRUE(out.written);
    EXPECT_EQ(repo->get("p1").value().attachments_json, "[]");
}

// A page written at once must leave what writing its messages one by one leaves, also where a
// message of the page meets another of it (same key, same id, a row another one rekeys).
TEST(ProviderPageUpsert, MatchesOneByOne) {
    // All messages share one timestamp, so the cases differ only in id, key, title and body.
    // Labels and addresses are filled in so that the label and contact link tables take part in
    // the comparison.
    const auto msg = [](std::string id, std::optional<std::string> key, std::string title) {
        Message m = make(std::move(id), 10);
        m.key = std::move(key);
        m.title = std::move(title);
        m.sender = "Ann <ann@example.com>";
        m.metadata = R"({"label_ids":["INBOX"],"to":["bob@example.com"]})";
        return m;
    };
    // The seed stores s1 under k:s1, so this message can only be matched by its id, and writing it
    // frees the old key. A later message in the page with k:s1 must then become a new row;
    // matching the whole page against keys read beforehand would wrongly find s1.
    Message rekeyed = msg("s1", "k:moved", "Stored one moved");
    // The seed marks the row with this key as deleted, so the page must leave it alone, just as
    // the single-row upsert does.
    Message tombstone = msg("s2", "k:gone", "Sent again");
    Message no_body = msg("s3", "k:s3", "Retitled");
    no_body.data.reset();
    struct Case {
        const char* name;
        std::vector<Message> page;
    };
    // Besides plain inserts, the cases make a later message depend on an earlier one of the same
    // page. In the case of one key twice, a2 must update the row that a has just created and not
    // insert a second one.
    const std::vector<Case> cases = {
        {"new rows", {msg("a", "k:a", "A"), msg("b", std::nullopt, "B")}},
        {"one key twice", {msg("a", "k:a", "A"), msg("a2", "k:a", "A again")}},
        {"one key twice unchanged", {msg("a", "k:a", "A"), msg("a", "k:a", "A")}},
        {"one id twice, no key", {msg("b", std::nullopt, "B"), msg("b", std::nullopt, "B2")}},
        {"new key on a stored id, then the old key", {rekeyed, msg("n1", "k:s1", "Old key again")}},
        {"a tombstone and a row without body", {tombstone, no_body, msg("c", "k:c", "C")}},
        {"a stored row unchanged", {msg("s4", "k:s4", "Stored four")}},
    };
    // Both databases are filled through the single-row upsert, so they start equal and a later
    // difference can only come from the call under test.
    const auto seed = [&](db::Database& db) {
        auto held = db.lock_conn();
        for (const Message& m :
             {msg("s1", "k:s1", "Stored one"), msg("s2", "k:gone", "Gone"),
              msg("s3", "k:s3", "Stored three"), msg("s4", "k:s4", "Stored four")}) {
            ASSERT_TRUE(upsert_provider_message_row(held.conn(), m));
        }
        ASSERT_TRUE(held->execute("UPDATE message SET status = 'deleted' WHERE id = 's2'"));
    };
    // Collects the message rows with their fingerprints and the label, contact link, indexing and
    // search tables as one list. Each query has a fixed order, so two databases compare equal only
    // if their contents do.
    const auto state = [](const db::Database& db) {
        std::vector<std::string> out;
        // The braces build a list of std::string that lives as long as the loop, so the
        // string_view taken from each element stays valid in the body.
        for (std::string_view sql :
             {"SELECT " + std::string(kMessageColumns) +
                  ", provider_fingerprint FROM message ORDER BY id",
              std::string("SELECT * FROM message_label ORDER BY 1, 2"),
              std::string("SELECT * FROM contact_cross_link ORDER BY 1, 2, 3"),
              std::string("SELECT entity_id, status FROM indexing ORDER BY 1"),
              std::string("SELECT rowid, entity_id, title FROM search_index ORDER BY rowid")}) {
            for (auto& row : testutil::rows(db, sql)) {
                out.push_back(std::move(row));
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto by_page = testutil::open_memory();
        auto by_row = testutil::open_memory();
        ASSERT_TRUE(by_page && by_row);
        seed(*by_page);
        seed(*by_row);
        std::vector<ProviderUpsertOutcome> paged;
        // Each path runs inside one transaction, and the outcomes are moved out through a captured
        // vector because the callback itself only returns success or an error.
        ASSERT_TRUE(by_page->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
            auto outcomes = upsert_provider_message_page(conn, c.page);
            if (!outcomes) {
                return std::unexpected(std::move(outcomes.error()));
            }
            paged = std::move(*outcomes);
            return {};
        }));
        std::vector<ProviderUpsertOutcome> rowed;
        ASSERT_TRUE(by_row->scoped_transaction([&](sqlite::Connection& conn) -> DatabaseResult<> {
            for (const Message& m : c.page) {
                auto outcome = upsert_provider_message_row(conn, m);
                if (!outcome) {
                    return std::unexpected(std::move(outcome.error()));
                }
                rowed.push_back(std::move(*outcome));
            }
            return {};
        }));
        ASSERT_EQ(paged.size(), rowed.size());
        // Outcome i belongs to message i of the page. Its previous row must also be the one seen
        // at that point in the sequence, including a row written earlier by the same page.
        for (std::size_t i = 0; i < paged.size(); ++i) {
            EXPECT_EQ(paged[i].written, rowed[i].written) << i;
            EXPECT_EQ(paged[i].message.id, rowed[i].message.id) << i;
            EXPECT_EQ(paged[i].message.status, rowed[i].message.status) << i;
            EXPECT_EQ(paged[i].previous.has_value(), rowed[i].previous.has_value()) << i;
            if (paged[i].previous && rowed[i].previous) {
                EXPECT_EQ(paged[i].previous->key, rowed[i].previous->key) << i;
                EXPECT_EQ(paged[i].previous->status, rowed[i].previous->status) << i;
            }
        }
        // Equal outcomes are not enough, since the side tables and search rows could still differ;
        // the stored state is compared as well.
        EXPECT_EQ(state(*by_page), state(*by_row));
    }
}

TEST_F(MessageStoreTest, TombstoneStaysATombstone) {
    auto m = make("t1", 1);
    m.key = "k1";
    ASSERT_TRUE(provider(m).written);
    ASSERT_TRUE(repo->soft_delete("t1"));
    // The changed message finds the deleted row by its key, and even its explicit pending status
    // must not bring the row back.
    auto changed = m;
    changed.id = "fresh";
    changed.title = "Everything new";
    changed.status = "pending";
    changed.is_read = true;
    const auto before = total_changes();
    auto out = provider(changed);
    EXPECT_FALSE(out.written);
    // The outcome describes the stored tombstone and not the incoming message, so a caller can see
    // from the status that the message is deleted.
    EXPECT_EQ(out.message.id, "t1");
    EXPECT_EQ(out.message.status, "deleted");
    ASSERT_TRUE(out.previous.has_value());
    EXPECT_EQ(out.previous->status, "deleted");
    EXPECT_EQ(total_changes(), before);
    auto stored = repo->get("t1").value();
    EXPECT_EQ(stored.status, "deleted");
    EXPECT_EQ(stored.title, m.title);
}

TEST_F(MessageStoreTest, PlainWriterRowIsNotRewrittenForBodyOnly) {
    auto m = make("w1", 1);
    ASSERT_TRUE(repo->upsert(m));
    // ProviderUpsertCases shows that a new body is stored over a row the provider path wrote. Over
    // a row written by the plain upsert, a difference in the body alone is not enough and the
    // stored body stays.
    auto body = m;
    body.data = "different";
    EXPECT_FALSE(provider(body).written);
    EXPECT_EQ(repo->get("w1").value().data, "body of w1");
}

TEST_F(MessageStoreTest, PlainWriterReplacesEverythingButAbsentBody) {
    auto m = make("w1", 1);
    m.key = "k";
    m.attachments_json = "[1]";
    m.created_at = 3;
    ASSERT_TRUE(repo->upsert(m));
    // The shared key makes this an update of w1, which keeps its id. The message has neither body
    // nor attachments, and both stored values remain; its creation time does replace the old one,
    // unlike in a provider upsert.
    auto next = make("other-id", 2);
    next.key = "k";
    next.data.reset();
    next.created_at = 9;
    next.status = "archived";
    ASSERT_TRUE(repo->upsert(next));
    auto stored = repo->get("w1").value();
    EXPECT_EQ(stored.data, "body of w1");
    EXPECT_EQ(stored.attachments_json, "[1]");
    EXPECT_EQ(stored.created_at, 9);
    EXPECT_EQ(stored.status, "archived");
    EXPECT_EQ(repo->count({}).value(), 1);
}

// The plain upsert of a stored row sets only the columns whose values change, so the update
// triggers (and indices) of the others are left alone.
TEST_F(MessageStoreTest, PlainWriterSetsOnlyTheColumnsThatChange) {
    // SQLite fires an UPDATE OF trigger when the column is named in the SET clause, even if the
    // value stays the same. The log therefore shows which columns the statement named, not merely
    // which values differ.
    exec(
        "CREATE TEMP TABLE touched (name TEXT);"
        "CREATE TEMP TRIGGER touch_title AFTER UPDATE OF title ON message "
        "BEGIN INSERT INTO touched VALUES ('title'); END;"
        "CREATE TEMP TRIGGER touch_data AFTER UPDATE OF data ON message "
        "BEGIN INSERT INTO touched VALUES ('data'); END;"
        "CREATE TEMP TRIGGER touch_metadata AFTER UPDATE OF metadata ON message "
        "BEGIN INSERT INTO touched VALUES ('metadata'); END;"
        "CREATE TEMP TRIGGER touch_attachments AFTER UPDATE OF attachments ON message "
        "BEGIN INSERT INTO touched VALUES ('attachments'); END;"
        "CREATE TEMP TRIGGER touch_status AFTER UPDATE OF status ON message "
        "BEGIN INSERT INTO touched VALUES ('status'); END;");
    // Reads the log and empties it, so each call reports only what happened since the last one.
    // Names come back in alphabetical order, and the expected lists have to be written in that
    // order.
    const auto touched = [&] {
        auto held = db->lock_conn();
        auto names = held->query_all<std::string>("SELECT name FROM touched ORDER BY name");
        EXPECT_TRUE(names.has_value());
        (void)held->exec("DELETE FROM touched");
        return names.value_or(std::vector<std::string>{});
    };
    auto stored = make("s1", 1);
    stored.key = "acct:s1";
    stored.metadata = R"({"label_ids":["INBOX"]})";
    stored.attachments_json = "[]";
    struct Case {
        const char* name;
        void (*change)(Message&);
        std::vector<std::string> expected;
    };
    // The expected columns are those whose values really change. A message without body or
    // attachments does not name these columns, and another id under the same key does not touch
    // the stored id.
    const Case cases[] = {
        {"nothing changes", [](Message&) {}, {}},
        {"archived", [](Message& m) { m.status = "archived"; }, {"status"}},
        {"archived without body or attachments",
         [](Message& m) {
             m.status = "archived";
             m.data.reset();
             m.attachments_json.reset();
         },
         {"status"}},
        {"same key under another id",
         [](Message& m) {
             m.id = "other";
             m.title = "New";
         },
         {"title"}},
        {"new labels and body",
         [](Message& m) {
             m.metadata = R"({"label_ids":[]})";
             m.data = "another body";
         },
         {"data", "metadata"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from one freshly inserted row, and the log is emptied before the
        // update that is measured.
        exec("DELETE FROM message");
        ASSERT_TRUE(repo->upsert(stored));
        (void)touched();
        Message next = stored;
        c.change(next);
        const auto before = total_changes();
        ASSERT_TRUE(repo->upsert(next));
        EXPECT_EQ(touched(), c.expected);
        // The check of the log just above deletes nothing when the log is empty, so it does not
        // disturb the total. An equal total then rules out writes to columns that have no trigger
        // here.
        if (c.expected.empty()) {
            EXPECT_EQ(total_changes(), before);
        }
        // Whatever was written, the row is the one a full write of `next` leaves.
        auto row = repo->get("s1");
        ASSERT_TRUE(row.has_value()) << row.error().display();
        EXPECT_EQ(row->title, next.title);
        EXPECT_EQ(row->status, next.status);
        EXPECT_EQ(row->metadata, next.metadata);
        // A missing body falls back to the stored one. No case brings different attachments, so
        // these are compared with the stored value throughout.
        EXPECT_EQ(row->data, next.data ? next.data : stored.data);
        EXPECT_EQ(row->attachments_json, stored.attachments_json);
        EXPECT_EQ(repo->count({}).value(), 1);
    }

    // A message stored under neither its key nor its id is inserted; no update trigger runs.
    exec("DELETE FROM message");
    auto fresh = make("n1", 2);
    fresh.key = "acct:n1";
    ASSERT_TRUE(repo->upsert(fresh));
    EXPECT_TRUE(touched().empty());
    EXPECT_EQ(repo->get("n1").value().data, fresh.data);
}

TEST_F(MessageStoreTest, UpsertManyIsAllOrNothing) {
    auto observer = std::make_shared<MessageCounter>();
    // The first snapshot arrives during the subscription itself, which is why the counter can be
    // checked straight away without waiting.
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(observer->calls.load(), 1);
    // An empty list returns before a transaction is opened, and observers are not called.
    const auto tx = db->scoped_transaction_count();
    ASSERT_TRUE(repo->upsert_many({}));
    EXPECT_EQ(db->scoped_transaction_count(), tx);
    EXPECT_EQ(observer->calls.load(), 1);

    // The trigger rejects one id and leaves others alone, so the batch fails in its third message
    // after two that would succeed. ABORT undoes only the failing statement; a and b disappear
    // only because the whole batch is rolled back.
    exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON message WHEN NEW.id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = repo->upsert_many({make("a", 1), make("b", 2), make("bad", 3)});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(repo->count({}).value(), 0);
    EXPECT_EQ(observer->calls.load(), 1);

    ASSERT_TRUE(repo->upsert_many({make("a", 1), make("b", 2)}));
    // Two stored messages cause one notification, and its snapshot already holds both.
    EXPECT_EQ(observer->calls.load(), 2);
    EXPECT_EQ(observer->last_size, 2u);
}

TEST_F(MessageStoreTest, DeletesAndAttachmentsNotifyOnlyOnChange) {
    ASSERT_TRUE(repo->upsert(make("a", 1)));
    auto observer = std::make_shared<MessageCounter>();
    auto sub = repo->observe({}, observer);
    ASSERT_TRUE(sub.has_value());
    // All three calls succeed, but only the first changes a row. With the snapshot from
    // subscribing that makes 2 calls; the repeated delete and the unknown id add none.
    ASSERT_TRUE(repo->soft_delete("a"));
    ASSERT_TRUE(repo->soft_delete("a"));
    ASSERT_TRUE(repo->soft_delete("missing"));
    EXPECT_EQ(observer->calls.load(), 2);

    auto updated = repo->update_attachments("a", "[]");
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->attachments_json, "[]");
    EXPECT_EQ(observer->calls.load(), 3);
    const auto first_time = repo->updated_at_of("a").value();
    auto same = repo->update_attachments("a", "[]");
    ASSERT_TRUE(same.has_value());
    // Repeating the same attachments returns a message whose update time may be later, while the
    // stored time stays as it was and no observer runs. The returned time must not be taken for
    // the stored one.
    EXPECT_GE(same->updated_at, *first_time);
    EXPECT_EQ(repo->updated_at_of("a").value(), first_time);
    EXPECT_EQ(observer->calls.load(), 3);
    auto missing = repo->update_attachments("zz", "[]");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: message zz");

    {
        // While the batch object lives, notifications are held back. Its destruction at the end of
        // the block delivers one for both upserts, taking the counter from 3 to 4.
        auto batch = repo->begin_batch();
        ASSERT_TRUE(repo->upsert(make("b", 2)));
        ASSERT_TRUE(repo->upsert(make("c", 3)));
        EXPECT_EQ(observer->calls.load(), 3);
    }
    EXPECT_EQ(observer->calls.load(), 4);
    // The second delete finds nothing to remove, so only the first is reported, with b and c left
    // in the snapshot.
    ASSERT_TRUE(repo->delete_message("a"));
    ASSERT_TRUE(repo->delete_message("a"));
    EXPECT_EQ(observer->calls.load(), 5);
    EXPECT_EQ(observer->last_size, 2u);
}

TEST_F(MessageStoreTest, SettledKeys) {
    // A key is settled when its message has a body or is deleted. k1 qualifies by its body and k3
    // by its deletion, k2 is still without a body and k4 is not stored, so only k1 and k3 are
    // returned.
    auto with_body = make("a", 1);
    with_body.key = "k1";
    auto no_body = make("b", 2);
    no_body.key = "k2";
    no_body.data.reset();
    auto deleted = make("c", 3);
    deleted.key = "k3";
    deleted.data = "";
    ASSERT_TRUE(repo->upsert_many({with_body, no_body, deleted}));
    ASSERT_TRUE(repo->soft_delete("c"));
    auto settled = repo->settled_keys({"k1", "k2", "k3", "k4"});
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(*settled, (std::set<std::string>{"k1", "k3"}));
    EXPECT_TRUE(repo->settled_keys({}).value().empty());
}

// ---- aggregates and scan pages ----

Message from(std::string id, std::optional<std::string> sender, double timestamp) {
    Message m = make(std::move(id), timestamp);
    m.sender = std::move(sender);
    return m;
}

TEST_F(MessageStoreTest, SenderStats) {
    // The period starts at 8, so b1 at 5 falls out, as do the deleted message and the one without
    // a sender. Both messages of thread t1, a1 and the one from Me, are needed for the replied
    // flag.
    auto a1 = from("a1", "Ann <ann@x.com>", 10);
    a1.thread_id = "t1";
    auto a2 = from("a2", "Ann <ann@x.com>", 20);
    a2.is_read = true;
    a2.thread_id = "t2";
    auto a3 = from("a3", "ann@x.com", 15);
    auto old = from("b1", "Bob <bob@y.com>", 5);
    auto deleted = from("b2", "Bob <bob@y.com>", 12);
    deleted.status = "deleted";
    auto mine = from("me", "Me <ME@mine.com>", 18);
    mine.thread_id = "t1";
    mine.is_read = true;
    auto anonymous = from("n", std::nullopt, 19);
    ASSERT_TRUE(repo->upsert_many({a1, a2, a3, old, deleted, mine, anonymous}));

    auto stats = [&](std::vector<std::string> own) {
        // Each row is flattened to sender, total, unread, last time and replied. The groups go by
        // the sender text as stored, so the named and the bare form of the same address stay two
        // rows.
        auto rows = repo->sender_stats(8, own);
        EXPECT_TRUE(rows.has_value()) << rows.error().display();
        std::vector<std::string> out;
        for (const auto& r : rows.value_or(std::vector<SenderStatRow>{})) {
            out.push_back(r.sender + "|" + std::to_string(r.total) + "|" +
                          std::to_string(r.unread) + "|" + std::to_string(int(r.last_at)) + "|" +
                          std::to_string(r.replied));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(stats({}),
              (std::vector<std::string>{"Ann <ann@x.com>|2|1|20|0", "Me <ME@mine.com>|1|0|18|0",
                                        "ann@x.com|1|1|15|0"}));
    // Own mail leaves the list; a sender in a conversation the user wrote in has replied.
    EXPECT_EQ(stats({"nobody@z.com", "Me@Mine.COM"}),
              (std::vector<std::string>{"Ann <ann@x.com>|2|1|20|1", "ann@x.com|1|1|15|0"}));
    // The rows that keep the user's own mail: only the replied flag uses the own addresses.
    auto kept = repo->sender_stat_rows(8, {"nobody@z.com", "Me@Mine.COM", ""});
    ASSERT_TRUE(kept.has_value()) << kept.error().display();
    std::vector<std::string> flags;
    for (const auto& r : *kept) {
        flags.push_back(r.sender + "|" + std::to_string(r.total) + "|" + std::to_string(r.replied));
    }
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (std::vector<std::string>{"Ann <ann@x.com>|2|1", "Me <ME@mine.com>|1|1",
                                               "ann@x.com|1|0"}));
    // Addresses are not trimmed.
    EXPECT_EQ(stats({" me@mine.com"}).size(), 3u);
}

// Senders written to pass for a contact: filters, the commitment scan and the replied flag of
// the sender statistics go by the real address, never by one named in the display name.
TEST_F(MessageStoreTest, HostileSendersAreKeyedByTheirRealAddress) {
    const std::string contact = "amara.zimmermann@example.org";
    struct Case {
        const char* id;
        const char* sender;
        const char* address;  // the real one
    };
    // The first three display names contain the contact's address, once in quotes, once in
    // parentheses and once beside escaped quotes; the fourth contains markup. The contact's own
    // mail must stay last, because the check of the replied flags takes it from the end.
    const std::vector<Case> cases = {
        {"h1", R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)",
         "attacker@evil.test"},
        {"h2", "Amara (<amara.zimmermann@example.org>) <attacker@evil.test>", "attacker@evil.test"},
        {"h3", R"("\"Amara\" <amara.zimmermann@example.org>" <Attacker@Evil.Test>)",
         "attacker@evil.test"},
        {"h4", R"("<b>Evil</b> <img src=x>" <evil@evil.test>)", "evil@evil.test"},
        {"real", "Amara Zimmermann <Amara.Zimmermann@example.org>", "amara.zimmermann@example.org"},
    };
    std::vector<Message> rows;
    // Timestamps rise by one with each case, so lists come back in the reverse of this order.
    double ts = 10;
    for (const Case& c : cases) {
        Message m = from(c.id, c.sender, ts++);
        m.thread_id = std::string("t-") + c.id;
        rows.push_back(std::move(m));
    }
    ASSERT_TRUE(repo->upsert_many(rows));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        MessageFilter exact;
        exact.sender_exact = c.address;
        // Three cases share one real address, so the search returns several rows and the test only
        // asks that this one is among them.
        const std::vector<std::string> found = ids(exact);
        EXPECT_NE(std::find(found.begin(), found.end(), c.id), found.end());
    }
    MessageFilter impersonated;
    impersonated.sender_exact = "<" + contact + ">";
    EXPECT_EQ(ids(impersonated), (std::vector<std::string>{"real"}));
    MessageFilter attacker;
    attacker.sender_exact = "attacker@evil.test";
    EXPECT_EQ(ids(attacker), (std::vector<std::string>{"h3", "h2", "h1"}));
    MessageFilter contact_domain;
    contact_domain.sender_domain = "example.org";
    EXPECT_EQ(ids(contact_domain), (std::vector<std::string>{"real"}));
    MessageFilter evil_domain;
    evil_domain.sender_domain = "@evil.test";
    EXPECT_EQ(ids(evil_domain), (std::vector<std::string>{"h4", "h3", "h2", "h1"}));
    EXPECT_EQ(repo->count(evil_domain).value(), 4);

    // The user's own address in a stranger's display name does not make it the user's mail.
    auto scanned = commitment_scan_page(*db, 0, "", {contact}, 10);
    ASSERT_TRUE(scanned.has_value()) << scanned.error().display();
    EXPECT_EQ(testutil::ids_of(*scanned), (std::vector<std::string>{"real"}));
    auto stats = repo->sender_stat_rows(0, {contact});
    ASSERT_TRUE(stats.has_value()) << stats.error().display();
    // Each message has its own thread, so the flag can be 1 only where the row itself comes from
    // the own address. The senders that merely mention that address must stay at 0.
    for (const SenderStatRow& row : *stats) {
        SCOPED_TRACE(row.sender);
        EXPECT_EQ(row.replied, row.sender == cases.back().sender ? 1 : 0);
    }
}

TEST_F(MessageStoreTest, UnsubscribeSendersAndNewestMessage) {
    auto with_header = [](Message m, std::string header) {
        m.list_unsubscribe = std::move(header);
        return m;
    };
    auto deleted = with_header(from("u4", "News <NEWS@shop.com>", 50), "<u>");
    deleted.status = "deleted";
    // Only u1, u3 and u5 count: u2 has a blank header, u4 is deleted and u6 has no header. Their
    // timestamps are chosen so that most of the unsuitable rows are newer than the right answer.
    ASSERT_TRUE(repo->upsert_many({
        with_header(from("u1", "News <news@shop.com>", 10), "<mailto:x>"),
        with_header(from("u2", "news@shop.com", 30), "  "),
        with_header(from("u3", "xnews@shop.com", 40), "<u>"),
        deleted,
        with_header(from("u5", "news@shop.com", 5), "<u>"),
        from("u6", "news@shop.com", 60),
    }));

    auto senders = repo->unsubscribe_senders(0);
    ASSERT_TRUE(senders.has_value()) << senders.error().display();
    std::sort(senders->begin(), senders->end());
    EXPECT_EQ(*senders, (std::vector<std::string>{"News <news@shop.com>", "news@shop.com",
                                                  "xnews@shop.com"}));
    EXPECT_EQ(repo->unsubscribe_senders(8).value().size(), 2u);

    // The look-alike u3 is newer but not the same address.
    auto newest = repo->newest_unsubscribe_message("Shop <News@Shop.com>");
    ASSERT_TRUE(newest.has_value()) << newest.error().display();
    ASSERT_TRUE(newest->has_value());
    EXPECT_EQ((*newest)->id, "u1");
    EXPECT_EQ((*newest)->data, "body of u1");
    EXPECT_EQ(repo->newest_unsubscribe_message("  ").value(), std::nullopt);
    EXPECT_EQ(repo->newest_unsubscribe_message("hews@shop.com").value(), std::nullopt);
}

TEST_F(MessageStoreTest, ContactCrossLinks) {
    auto gone = make("x3", 3);
    gone.status = "deleted";
    ASSERT_TRUE(repo->upsert_many({make("x1", 1), make("x2", 2), gone}));
    // Links that the upserts may have written are cleared first, so only the five listed here
    // count. Two of them must never show: the one of the deleted x3 and the one that belongs to an
    // activity.
    exec(
        "DELETE FROM contact_cross_link;"
        "INSERT INTO contact_cross_link (entity_type, entity_id, canonical_email, channel_id, "
        "occurred_at) VALUES ('message', 'x1', 'ann@x.com', 'c1', 10), ('message', 'x2', "
        "'ann@x.com', 'c1', 30), ('message', 'x1', 'bob@y.com', 'c1', 40), ('message', 'x3', "
        "'ann@x.com', 'c1', 50), ('activity', 'x2', 'ann@x.com', NULL, 60)");
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::uint32_t limit;
        std::vector<std::string> expected;
    };
    // In the first case x1 has links at 10 and 40 and x2 one at 30, so x1 comes first and appears
    // once. With Ann's address alone x1 has only the link at 10, and the order turns round.
    // Addresses are trimmed, folded in case and stripped of a plus tag; unusable ones are ignored.
    const std::vector<Case> cases = {
        {"newest link orders, duplicates folded",
         {"ANN@x.com", " bob+tag@y.com ", "ann@x.com", "junk"},
         10,
         {"x1", "x2"}},
        {"limit", {"ann@x.com", "bob@y.com"}, 1, {"x1"}},
        {"limit 0", {"ann@x.com"}, 0, {}},
        {"only the older link address", {"ann@x.com"}, 10, {"x2", "x1"}},
        {"no usable address", {"junk", ""}, 10, {}},
        {"no address", {}, 10, {}},
    };
    // The same links while a first sync leaves the index out.
    for (const bool indexed : {true, false}) {
        // The index is dropped for the second pass and not created again, so the pass that uses it
        // has to come first.
        if (!indexed) {
            exec("DROP INDEX idx_contact_cross_link_message_email_time");
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? "" : ", without the index"));
            auto linked = repo->contact_cross_links(c.addresses, c.limit);
            ASSERT_TRUE(linked.has_value()) << linked.error().display();
            EXPECT_EQ(testutil::ids_of(*linked), c.expected);
            for (const auto& m : *linked) {
                EXPECT_FALSE(m.data.has_value());
            }
        }
    }
}

TEST_F(MessageStoreTest, UniversalReferenceAndWatermark) {
    EXPECT_EQ(repo->latest_automation_watermark().value(), std::nullopt);
    auto ref = [](std::string id, std::string reference, double ts) {
        Message m = make(std::move(id), ts);
        m.universal_reference = std::move(reference);
        return m;
    };
    auto deleted = ref("r3", "uid-1", 30);
    deleted.status = "deleted";
    // Spaces and letter case are ignored on both sides, the stored value and the one asked for, so
    // "UID-1 " and " Uid-1" with a line break meet. The deleted r3 is left out, though it is the
    // newest.
    ASSERT_TRUE(repo->upsert_many(
        {ref("r1", "UID-1 ", 10), ref("r2", "uid-1", 20), deleted, ref("r4", "uid-2", 25)}));
    auto found = repo->list_by_universal_reference(" Uid-1\n");
    ASSERT_TRUE(found.has_value()) << found.error().display();
    EXPECT_EQ(testutil::ids_of(*found), (std::vector<std::string>{"r2", "r1"}));
    EXPECT_EQ((*found)[0].data, "body of r2");
    EXPECT_TRUE(repo->list_by_universal_reference(" \t").value().empty());
    // The watermark is the latest timestamp among rows that are not deleted: 25 from r4, not 30
    // from r3.
    EXPECT_EQ(repo->latest_automation_watermark().value(), 25.0);
}

TEST_F(MessageStoreTest, CommitmentScanPage) {
    auto own = [](std::string id, std::string sender, double ts, std::string thread) {
        Message m = from(std::move(id), std::move(sender), ts);
        // No thread is stored as a missing value and not as an empty string, so such messages are
        // not joined into one conversation.
        if (!thread.empty()) {
            m.thread_id = std::move(thread);
        }
        return m;
    };
    auto keyed = own("c_c", "Me <ME@MINE.COM>", 15, "");
    keyed.key = "c1:K2";
    auto note = own("c_d", "me@mine.com", 25, "");
    note.type = "notification";
    auto deleted = own("c_f", "me@mine.com", 30, "");
    deleted.status = "deleted";
    auto other_channel = own("c_g", "me@mine.com", 12, "T1");
    other_channel.channel_id = "c2";
    // Three rows can never qualify: c_d is a notification, c_e has another sender and c_f is
    // deleted. c_a is superseded by the newer c_b in the same thread, while c_g has the same
    // thread id in another channel and is a conversation of its own.
    ASSERT_TRUE(repo->upsert_many({own("c_a", "Me <me@mine.com>", 10, "T1"),
                                   own("c_b", "me@mine.com", 20, "T1"), keyed, note,
                                   own("c_e", "other@x.com", 30, ""), deleted, other_channel}));
    struct Case {
        const char* name;
        double after_ts;
        std::string after_id;
        std::uint32_t limit;
        std::vector<std::string> expected;
    };
    // The page runs forward in time, c_g at 12, c_c at 15 and c_b at 20, the reverse of the normal
    // list. A cursor at c_g leaves that row out, and one at c_b ends the scan without bringing
    // back the superseded c_a.
    const std::vector<Case> cases = {
        {"newest per conversation, oldest first", 0, "", 10, {"c_g", "c_c", "c_b"}},
        {"limit", 0, "", 1, {"c_g"}},
        {"cursor tie on timestamp compares ids", 12, "c_g", 10, {"c_c", "c_b"}},
        {"cursor past everything", 20, "c_b", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = commitment_scan_page(*db, c.after_ts, c.after_id, {"me@mine.com"}, c.limit);
        ASSERT_TRUE(page.has_value()) << page.error().display();
        EXPECT_EQ(testutil::ids_of(*page), c.expected);
        for (const auto& m : *page) {
            EXPECT_EQ(m.data, "body of " + m.id);
        }
    }
    // Without own addresses there is no own mail to look for, so the page is empty rather than
    // open to all senders.
    EXPECT_TRUE(commitment_scan_page(*db, 0, "", {}, 10).value().empty());
}

TEST_F(MessageStoreTest, ConnectScanPage) {
    ASSERT_TRUE(repo->upsert_many({make("p1", 1), make("p2", 2), make("p3", 3)}));
    // These are updates and not inserts, so they rely on the scan state rows being there once the
    // messages are stored. p3 keeps its initial state.
    exec(
        "UPDATE connect_scan_state SET ruleset_fingerprint = 'f' WHERE message_id = 'p2';"
        "UPDATE connect_scan_state SET ruleset_fingerprint = 'z' WHERE message_id = 'p1'");
    struct Case {
        std::string fingerprint;
        std::int64_t limit;
        std::vector<std::string> expected;
    };
    // A message is due when its stored fingerprint differs from the one asked for, newest first.
    // For "f" that leaves out p2. A limit of 0 or below still returns one row, so the smallest
    // page is one message.
    const std::vector<Case> cases = {
        {"f", 10, {"p3", "p1"}},
        {"", 10, {"p2", "p1"}},
        {"f", 0, {"p3"}},
        {"f", -5, {"p3"}},
    };
    // The same pages while a first sync leaves the index out.
    for (const bool indexed : {true, false}) {
        if (!indexed) {
            exec("DROP INDEX idx_connect_scan_ruleset");
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fingerprint + " " + std::to_string(c.limit) +
                         (indexed ? "" : ", without the index"));
            auto page = connect_scan_page(*db, c.fingerprint, c.limit);
            ASSERT_TRUE(page.has_value()) << page.error().display();
            EXPECT_EQ(testutil::ids_of(*page), c.expected);
            EXPECT_EQ(page->front().data, "body of " + page->front().id);
        }
    }
}

TEST_F(MessageStoreTest, RecentEmailRows) {
    // Only c1 is an email channel. The calendar row e2 and e5, which has no channel, must
    // therefore drop out, and e3 is older than the start time of 8.
    exec(
        "INSERT INTO connection (id) VALUES ('conn');"
        "INSERT INTO channel (id, connection_id, capability) VALUES ('c1', 'conn', 'email'), "
        "('c2', 'conn', 'calendar')");
    auto e1 = from("e1", "Ann <ann@x.com>", 10);
    e1.thread_id = "t";
    e1.key = "c1:k1";
    e1.preview = "hello";
    auto calendar = make("e2", 11);
    calendar.channel_id = "c2";
    auto deleted = make("e4", 12);
    deleted.status = "deleted";
    auto orphan = make("e5", 13);
    orphan.channel_id.reset();
    ASSERT_TRUE(repo->upsert_many({e1, calendar, make("e3", 5), deleted, orphan, make("e0", 10)}));
    auto rows = recent_email_rows(*db, 8);
    ASSERT_TRUE(rows.has_value()) << rows.error().display();
    ASSERT_EQ(rows->size(), 2u);
    // e0 and e1 share timestamp 10 and come in ascending id order, the opposite of the tie order
    // in the message list.
    EXPECT_EQ((*rows)[0].id, "e0");
    EXPECT_EQ((*rows)[1], (RecentEmailRow{"e1", "c1", "c1:k1", "Title e1", "hello", 10, "t",
                                          "Ann <ann@x.com>"}));
}

TEST_F(MessageStoreTest, AsciiSenderAndLooseTitleFilters) {
    // The address contains both LIKE wildcards. As a pattern, x_y%z would also match xAyBz in the
    // second row, so finding only this row shows that the characters are taken literally.
    auto plain = from("plain", "Shop <x_y%z@Example.com>", 1);
    plain.title = "Your INVOICE";
    auto wild = from("wild", "xAyBz@example.com", 2);
    wild.title = "Invoices";
    auto accented = from("accented", "J\xC3\x96RG@x.de", 3);
    // KELVIN SIGN, which Unicode lower-casing turns into an ASCII "k".
    accented.title =
        "\xE2\x84\xAA"
        "ey facts";
    ASSERT_TRUE(repo->upsert_many({plain, wild, accented}));

    // "%" and "_" are plain characters, not wildcards; only ASCII letters are folded.
    MessageFilter sender;
    sender.sender_contains_ascii = " X_Y%z@EXAMPLE.com ";
    EXPECT_EQ(ids(sender), (std::vector<std::string>{"plain"}));
    // The bytes C3 96 are a capital O with diaeresis and C3 B6 the small one. The ASCII letters
    // around it match in either case, but this letter matches only in its stored form.
    sender.sender_contains_ascii = "j\xC3\x96rg@";
    EXPECT_EQ(ids(sender), (std::vector<std::string>{"accented"}));
    sender.sender_contains_ascii = "j\xC3\xB6rg@";
    EXPECT_TRUE(ids(sender).empty());
    // A filter of spaces only is empty after trimming and restricts nothing.
    sender.sender_contains_ascii = "  ";
    EXPECT_EQ(ids(sender).size(), 3u);

    // Titles outside ASCII are all kept for the caller to fold.
    MessageFilter title;
    // This filter may return too much but must not miss a title: the accented row is kept although
    // it has nothing to do with invoices. Callers have to compare again with full Unicode folding.
    title.title_contains_loose = " invoice ";
    EXPECT_EQ(ids(title), (std::vector<std::string>{"accented", "wild", "plain"}));
    title.title_contains_loose = "invoices";
    EXPECT_EQ(ids(title), (std::vector<std::string>{"accented", "wild"}));
}

TEST_F(MessageStoreTest, PinnedReadsFailWithoutTheirIndex) {
    ASSERT_TRUE(repo->upsert(from("a", "ann@x.com", 1)));
    // SQLite answers "no such index" when a query names an index that does not exist. These reads
    // therefore fail instead of falling back to a slow scan, unlike the contact link and connect
    // scan reads, which work without theirs.
    exec("DROP INDEX idx_message_sender_stats; DROP INDEX idx_message_unsubscribe");
    auto expect_no_index = [](const auto& result) {
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().display().find("no such index"), std::string::npos)
            << result.error().display();
    };
    expect_no_index(repo->sender_stats(0, {}));
    expect_no_index(repo->sender_stats(0, {"me@x.com"}));
    expect_no_index(repo->sender_stat_rows(0, {"me@x.com"}));
    expect_no_index(repo->unsubscribe_senders(0));
    expect_no_index(repo->newest_unsubscribe_message("ann@x.com"));
    expect_no_index(repo->latest_automation_watermark());
    expect_no_index(recent_email_rows(*db, 0));
}

TEST(IsDraft, Cases) {
    struct Case {
        const char* status;
        const char* metadata;
        bool draft;
    };
    // Letter case is ignored for the status and the label. The flag must be JSON true, so 1 does
    // not count, and the labels must be an array, so a plain string does not either. Text that is
    // not JSON means no draft instead of an error.
    const Case cases[] = {
        {"DRAFT", "{}", true},
        {"pending", R"({"is_draft":true})", true},
        {"pending", R"({"is_draft":1})", false},
        {"pending", R"({"label_ids":["INBOX","Draft"]})", true},
        {"pending", R"({"label_ids":"DRAFT"})", false},
        {"pending", "not json", false},
        {"archived", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.metadata);
        Message m;
        m.status = c.status;
        m.metadata = c.metadata;
        EXPECT_EQ(is_draft(m), c.draft);
    }
}

}  // namespace
}  // namespace corvanta_core::store
