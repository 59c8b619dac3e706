// Persisting saved provider items into a fresh account database: chunked message transactions
// with the per-item fallback, the change scopes, the record route, soft deletions by key, label
// pruning and the thread rows derived after provider moves.

#include "provider_sync/channel/persistence.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "base/uuid.hpp"
#include "provider_sync/channel/thread_sync.hpp"
#include "schema/account_database.hpp"
#include "schema/storage_testutil.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

namespace log = corvanta_base::log;
using testutil::count;
using testutil::texts;

// The single write time handed to every pass of the fixture. It lies after the 1'600'000'000 that
// mail() gives its items, so the time of writing and the time of the mail stay distinct.
constexpr double kPersistenceNow = 1'700'000'000.0;

// Pads to at least three digits, so 6 with prefix "m" gives "m006". The width is a minimum: 1000
// gives "m1000", which still differs from the shorter identifiers.
std::string ext(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%03d", prefix, i);
    return buf;
}

// A transformed mail item of channel "ch-1".
SavedEntity mail(const std::string& id, const std::string& conversation,
                 const std::string& status = "pending", const std::string& title = "Hello",
                 std::string channel = "ch-1") {
    // The conversation goes into the field "thread_id" as the provider's own name for it, not as
    // the id of a thread row; thread_of() computes the latter. The default status "pending" is
    // what the tests treat as being in the inbox, while "archived" and "draft" are outside it.
    json::Object f;
    f.set("title", json::Value(title));
    f.set("thread_id", json::Value(conversation));
    f.set("status", json::Value(status));
    f.set("sender", json::Value("Ana <ana@example.com>"));
    f.set("timestamp", json::Value(1'600'000'000));
    return SavedEntity{"message", id, std::move(channel), json::Value(std::move(f))};
}

// The errors on one line, for failure messages.
std::string persistence_joined(const std::vector<std::string>& errors) {
    // The separator is put in front of an entry only when something is already there, so an empty
    // list gives an empty string and one error stands without punctuation.
    std::string out;
    for (const auto& e : errors) {
        out.append(out.empty() ? "" : "; ").append(e);
    }
    return out;
}

// `fields` has to be valid JSON text, because the parse result is unwrapped at once. It need not
// be an object: ItemsThatAreNoRecord passes an array and a plain string on purpose.
SavedEntity record(std::string type, std::string id, const std::string& fields) {
    return SavedEntity{std::move(type), std::move(id), "ch-1", json::parse(fields).value()};
}

// Gives each test its own in-memory account database with one channel, and wraps the calls under
// test. persist() runs only the item step, while pass() runs the whole fixed sequence of items,
// deletions and label pruning, so a test picks the one whose steps it wants to see.
class ChannelPersistenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion, so that a database that did not open ends the set-up before exec()
        // dereferences the pointer.
        ASSERT_NE(db, nullptr);
        // The connection goes in before the channel that names it. "ch-1" is the channel the item
        // helpers use by default.
        exec(
            "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
            "INSERT INTO channel (id, connection_id, source_id, capability, name, status) VALUES"
            " ('ch-1', 'k1', 'src-1', 'email', 'me@example.com', 'active');");
    }

    void exec(const std::string& sql) { testutil::exec(*db, sql); }

    // Built anew on each call, so a test that changes `coalescing` sees it in its next write. The
    // initializer is positional and must keep the field order of SyncRepositories; the
    // repositories are held by reference and belong to the fixture.
    SyncRepositories repos() {
        return SyncRepositories{db,      messages, activities, contacts, contact_channels,
                                threads, labels,   coalescing};
    }

    // Starts from an empty report each time, so counters and touched ids describe this one call,
    // not what earlier calls in the same test wrote.
    ChannelSyncReport persist(const std::vector<SavedEntity>& items) {
        ChannelSyncReport report;
        persist_entities(items, repos(), report, kPersistenceNow);
        return report;
    }

    // The run's own errors are in the report before persist_pass starts, which matters because
    // label pruning looks at the errors gathered so far. No `still_live` is given, so the pass is
    // never discarded.
    ChannelSyncReport pass(const StrategyOutcome& outcome) {
        ChannelSyncReport report = report_from_outcome("s", outcome);
        persist_pass("ch-1", outcome, repos(), report, kPersistenceNow);
        return report;
    }

    // Asks conversation_identity for the row id instead of reading it from the database, so it
    // also works for a thread whose row is already gone. The conversation must not be empty:
    // otherwise the placeholder id "x" would enter the result.
    std::string thread_of(const std::string& conversation) {
        Message m;
        m.id = "x";
        m.channel_id = "ch-1";
        m.thread_id = conversation;
        return conversation_identity(m).thread_id;
    }

    // One string a thread, such as "A=2" for conversation A with two messages. The ordering makes
    // the list comparable with a fixed vector.
    std::vector<std::string> thread_rows() {
        return texts(*db,
                     "SELECT external_id || '=' || message_count FROM thread ORDER BY external_id");
    }

    // Must stay ahead of the repositories: members are initialized in the order of declaration,
    // and each repository is constructed from this pointer.
    std::shared_ptr<db::Database> db = testutil::open_memory();
    store::MessageRepository messages{db};
    store::ActivityRepository activities{db};
    store::ContactRepository contacts{db};
    store::ContactChannelRepository contact_channels{db};
    store::ThreadRepository threads{db};
    store::LabelRepository labels{db};
    // Read by repos() on each call. False selects the route that writes messages one by one.
    bool coalescing = true;
};

// ---- the message routes ----

TEST_F(ChannelPersistenceTest, MessagesGoInChunksOf200WithOneNotificationPerStore) {
    auto message_observer =
        std::make_shared<testutil::CountingObserver<MessageObserver, Message>>();
    auto thread_observer = std::make_shared<testutil::CountingObserver<ThreadObserver, Thread>>();
    auto s1 = messages.observe({}, message_observer);
    auto s2 = threads.observe({}, thread_observer);
    ASSERT_TRUE(s1 && s2);
    // Calls made up to this point, whatever caused them, are subtracted later, so the checks count
    // just the notifications of the pass.
    const int message_calls = message_observer->calls;
    const int thread_calls = thread_observer->calls;

    StrategyOutcome outcome;
    // 450 items make two full chunks and a rest of 50. With i % 20 they fall into conv-0 to
    // conv-19, 22 or 23 messages each, so every conversation spans all three chunks.
    for (int i = 0; i < 450; ++i) {
        outcome.saved.push_back(mail(ext("m", i), "conv-" + std::to_string(i % 20)));
    }
    // The counter runs for the life of the database, hence the difference. Expecting exactly 3
    // also says that deriving the threads adds no scoped transaction to the count.
    const auto transactions = db->scoped_transaction_count();
    const ChannelSyncReport report = pass(outcome);

    EXPECT_EQ(db->scoped_transaction_count() - transactions, 3U);  // 200, 200, 50
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.records_written, 450U);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message WHERE key LIKE 'ch-1:m%'"), 450);
    EXPECT_EQ(report.touched_ids.at("message").size(), 450U);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM thread"), 20);
    EXPECT_EQ(report.touched_ids.at("thread").size(), 20U);
    EXPECT_EQ(report.touched_types, (std::set<std::string>{"message", "thread"}));
    // Three chunks commit, yet the observer hears once, because persist_pass holds the
    // notification batches until it is done. Calling persist_entities directly would not give this
    // guarantee.
    EXPECT_EQ(message_observer->calls - message_calls, 1);
    EXPECT_EQ(thread_observer->calls - thread_calls, 1);
    EXPECT_EQ(thread_observer->last.size(), 20U);
}

// One message the database refuses, in either route: the others are all stored, and only the
// refused one is reported, under its provider identifier.
TEST_F(ChannelPersistenceTest, APoisonedItemFallsBackPerItemAndTheRestPersists) {
    struct Case {
        bool coalescing;
        int items;
        int poisoned;
        std::size_t transactions;  // chunk transactions begun
        bool fallback_warning;
    };
    // Item 206 is the 7th of the second chunk, since that chunk begins at 200. The chunks around
    // it commit normally, so three transactions are begun. The row-by-row retry adds none to the
    // count: the first case expects 1 although 200 rows are tried again.
    const std::vector<Case> cases = {
        {true, 200, 6, 1, true},    // the 7th of one chunk
        {true, 450, 206, 3, true},  // the 7th of the second chunk
        {false, 30, 6, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "coalescing " << c.coalescing << ", " << c.items);
        coalescing = c.coalescing;
        // The rounds share one database, so the rows and the trigger of the previous round must go
        // before the counts below can be exact. IF EXISTS covers the first round, which has no
        // trigger yet.
        exec("DELETE FROM message; DELETE FROM thread; DROP TRIGGER IF EXISTS poison;");
        const std::string bad = ext("m", c.poisoned);
        // The trigger matches one key, for example 'ch-1:m006', and aborts that insert with the
        // text "poisoned". Since it matches again in the row-by-row retry, the item fails for good
        // and is not rescued by the second attempt.
        exec("CREATE TRIGGER poison BEFORE INSERT ON message WHEN NEW.key = 'ch-1:" + bad +
             "' BEGIN SELECT RAISE(ABORT, 'poisoned'); END");
        std::vector<SavedEntity> items;
        for (int i = 0; i < c.items; ++i) {
            items.push_back(mail(ext("m", i), "conv-" + std::to_string(i % 7)));
        }
        log::CaptureLogs logs;
        const auto transactions = db->scoped_transaction_count();
        const ChannelSyncReport report = persist(items);

        EXPECT_EQ(db->scoped_transaction_count() - transactions, c.transactions);
        ASSERT_EQ(report.errors.size(), 1U) << persistence_joined(report.errors);
        // The entry names the provider's identifier, "m006", not the stored key "ch-1:m006", and
        // carries the database's own message after it.
        EXPECT_TRUE(report.errors[0].starts_with("persist '" + bad + "': ")) << report.errors[0];
        EXPECT_NE(report.errors[0].find("poisoned"), std::string::npos) << report.errors[0];
        EXPECT_EQ(report.records_written, static_cast<std::uint64_t>(c.items - 1));
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message"), c.items - 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message WHERE key = 'ch-1:" + bad + "'"), 0);
        EXPECT_EQ(report.touched_ids.at("message").size(), static_cast<std::size_t>(c.items - 1));
        // The refused message does not cost its conversation a row: item 6 belongs to conv-6, but
        // so do 13, 20 and 27. The same holds for item 206 in conv-3.
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM thread"), 7);
        auto warning = logs.find(
            log::Level::Warn, "batched message persistence failed; retrying chunk individually: ");
        // The warning belongs to the chunked route. Its count is the size of the failing chunk,
        // which is 200 in both cases that expect it, even with 450 items in the pass.
        EXPECT_EQ(warning.has_value(), c.fallback_warning);
        if (warning) {
            EXPECT_EQ(warning->field("count"), "200");
            EXPECT_NE(warning->message.find("poisoned"), std::string::npos);
        }
    }
}

TEST_F(ChannelPersistenceTest, ScopesOfMessageWrites) {
    // `before` is written first and its report ignored; the expectations are about the report of
    // `then`. `message_scoped` says whether message ids are named, which is checked apart from the
    // set of types.
    struct Case {
        const char* name;
        std::vector<SavedEntity> before;
        std::vector<SavedEntity> then;
        std::uint64_t written;
        std::set<std::string> types;
        bool message_scoped;
    };
    // A write can count without touching any type: mail that arrives archived is stored, so
    // `written` is 1, but it is neither in the inbox nor in a conversation with a thread row.
    // Archiving a message that was in the inbox does touch both types, because the application has
    // to take it out of view. Unchanged mail counts as no write at all.
    const std::vector<Case> cases = {
        {"new inbox message", {}, {mail("a", "c")}, 1, {"message", "thread"}, true},
        {"written again unchanged", {mail("a", "c")}, {mail("a", "c")}, 0, {}, false},
        {"changed in the inbox",
         {mail("a", "c")},
         {mail("a", "c", "pending", "Re: Hello")},
         1,
         {"message", "thread"},
         true},
        {"archived at the provider",
         {mail("a", "c")},
         {mail("a", "c", "archived")},
         1,
         {"message", "thread"},
         true},
        {"arrives archived", {}, {mail("a", "c", "archived")}, 1, {}, false},
        {"channel id in another letter case is the same message",
         {mail("a", "c")},
         {mail("a", "c", "pending", "Hello", "CH-1")},
         1,
         {"message", "thread"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread rows must go too. A row of conversation "c" left by the previous case would
        // make the archived arrival refresh that thread and so report a touched type.
        exec("DELETE FROM message; DELETE FROM thread;");
        (void)persist(c.before);
        const ChannelSyncReport report = persist(c.then);
        EXPECT_TRUE(report.errors.empty()) << persistence_joined(report.errors);
        EXPECT_EQ(report.records_written, c.written);
        EXPECT_EQ(report.touched_types, c.types);
        EXPECT_EQ(report.touched_ids.contains("message"), c.message_scoped);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message"), 1);
    }
}

TEST_F(ChannelPersistenceTest, ItemsThatAreNoRecord) {
    // Two different outcomes: the array and the string have a known type but no object as fields,
    // so they count as malformed. "task" and "Message" are types that persistence does not handle,
    // the match being case-sensitive, and they are passed over without an error or a count.
    const ChannelSyncReport report = persist(
        {record("message", "arr", "[1,2]"), record("event", "str", R"("text")"),
         record("task", "t1", R"({"title":"x"})"), record("Message", "m1", R"({"title":"x"})")});
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.malformed_dropped, 2U);
    EXPECT_EQ(report.records_written, 0U);
    EXPECT_TRUE(report.touched_types.empty());
    EXPECT_EQ(count(*db, "SELECT (SELECT COUNT(*) FROM message) + (SELECT COUNT(*) FROM activity)"),
              0);
}

// ---- the record route ----

TEST_F(ChannelPersistenceTest, ActivitiesContactsAndLabels) {
    ChannelSyncReport report = persist(
        {record("event", "e1", R"({"title":"Standup","start_time":1000})"),
         record(
             "contact", "p1",
             R"({"first_name":"Bo","email":"bo@example.com","metadata":{"resource_name":"people/c1"}})"),
         record("label", "INBOX", R"({"name":"Inbox","label_type":"system"})")});
    EXPECT_TRUE(report.errors.empty()) << persistence_joined(report.errors);
    // The contact and its channel link count as one record, although two tables are written and
    // both types are reported as touched.
    EXPECT_EQ(report.records_written, 3U);
    EXPECT_EQ(report.touched_types,
              (std::set<std::string>{"contact", "contact_channel", "event", "label"}));
    // Ids are given for messages and threads alone. For the types here their absence tells the
    // caller to read all rows of the type again.
    EXPECT_TRUE(report.touched_ids.empty());
    // The item has no end time, so the stored one is an hour after the start: 1000 + 3600 = 4600.
    EXPECT_EQ(texts(*db, "SELECT key || '|' || title || '|' || end_time FROM activity"),
              std::vector<std::string>{"ch-1:e1|Standup|4600.0"});
    EXPECT_EQ(texts(*db, "SELECT external_id || '|' || name FROM label"),
              std::vector<std::string>{"INBOX|Inbox"});
    // Kept from the first write so that the second can be shown to update the same rows. Deleting
    // and inserting again would leave equal counts but new ids.
    const auto contact_ids = texts(*db, "SELECT id FROM contact");
    const auto link_ids = texts(*db, "SELECT id FROM contact_channel");

    // The same items again: the stored rows are updated in place.
    report = persist({record("event", "e1", R"({"title":"Standup 2"})"),
                      record("contact", "p1",
                             R"({"first_name":"Bob","metadata":{"resource_name":"people/c1"}})")});
    EXPECT_TRUE(report.errors.empty()) << persistence_joined(report.errors);
    EXPECT_EQ(texts(*db, "SELECT title FROM activity"), std::vector<std::string>{"Standup 2"});
    EXPECT_EQ(texts(*db, "SELECT id FROM contact"), contact_ids);
    EXPECT_EQ(texts(*db, "SELECT id FROM contact_channel"), link_ids);
    EXPECT_EQ(texts(*db, "SELECT first_name FROM contact"), std::vector<std::string>{"Bob"});
    // The link carries the "resource_name" of the metadata, "people/c1", rather than the item's id
    // "p1". Without such metadata the item's id is used, as the trigger on 'p2' in the next test
    // relies on.
    EXPECT_EQ(texts(*db, "SELECT contact_id || '|' || external_id FROM contact_channel"),
              std::vector<std::string>{contact_ids.at(0) + "|people/c1"});
}

TEST_F(ChannelPersistenceTest, AFailingRecordIsReportedAndTheOthersAreWritten) {
    // The refusal strikes the link row, not the contact row. Contact "B" is itself acceptable to
    // the database, so its absence afterwards shows that the two share one fate.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON contact_channel WHEN NEW.external_id = 'p2' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const ChannelSyncReport report = persist({record("contact", "p1", R"({"first_name":"A"})"),
                                              record("contact", "p2", R"({"first_name":"B"})"),
                                              record("event", "e1", "{}"), mail("m1", "c")});
    ASSERT_EQ(report.errors.size(), 1U);
    EXPECT_TRUE(report.errors[0].starts_with("persist 'p2': ")) << report.errors[0];
    // The contact p1, the event e1 and the message m1. The event is accepted with no fields at
    // all.
    EXPECT_EQ(report.records_written, 3U);
    // The contact and its link are written together or not at all.
    EXPECT_EQ(texts(*db, "SELECT first_name FROM contact"), std::vector<std::string>{"A"});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message"), 1);
}

// ---- deletions ----

TEST_F(ChannelPersistenceTest, DeletionsAreSoftAndByKey) {
    (void)persist({mail("gone", "c1"), mail("stays", "c2"), mail("c2-other", "c2"),
                   mail("was-deleted", "c3")});
    // Turns one message into a tombstone with a recognisable `updated_at` of 5, so that a later
    // write to it would show. Its thread row is removed because the conversation has no live
    // message left.
    exec(
        "UPDATE message SET status = 'deleted', updated_at = 5 WHERE key = 'ch-1:was-deleted';"
        "DELETE FROM thread WHERE external_id = 'c3';");
    // Looked up before the deletions, because the report names messages by row id while a deletion
    // arrives with the provider's identifier.
    const std::string gone_id = texts(*db, "SELECT id FROM message WHERE key = 'ch-1:gone'").at(0);
    const std::string stays_id =
        texts(*db, "SELECT id FROM message WHERE key = 'ch-1:stays'").at(0);

    struct Case {
        EntityDeletion deletion;
        std::vector<std::string> errors;
        std::uint64_t deleted;
        std::optional<std::string> message_id;
        std::optional<std::string> thread_id;
    };
    // The cases run in order on the same rows. "gone" is deleted under the channel id "CH-1",
    // which finds the same message as "ch-1", and naming it a second time is then neither an error
    // nor a change. An unknown message is equally silent, whereas an unsupported type is reported.
    const std::vector<Case> cases = {
        {{"message", "never-stored", "ch-1"}, {}, 0, std::nullopt, std::nullopt},
        {{"message", "was-deleted", "ch-1"}, {}, 0, std::nullopt, std::nullopt},
        {{"event", "e1", "ch-1"},
         {"delete 'e1': unsupported entity type 'event'"},
         0,
         std::nullopt,
         std::nullopt},
        {{"message", "gone", "CH-1"}, {}, 1, gone_id, thread_of("c1")},
        {{"message", "gone", "ch-1"}, {}, 0, std::nullopt, std::nullopt},  // already gone
        {{"message", "stays", "ch-1"}, {}, 1, stays_id, thread_of("c2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deletion.external_id);
        ChannelSyncReport report;
        // One deletion and one fresh report a round, so the touched ids can be compared exactly
        // with a single message and a single thread.
        apply_deletions(std::vector<EntityDeletion>{c.deletion}, repos(), report);
        EXPECT_EQ(report.errors, c.errors);
        EXPECT_EQ(report.messages_deleted, c.deleted);
        if (c.message_id) {
            EXPECT_EQ(report.touched_ids.at("message"), std::set<std::string>{*c.message_id});
            EXPECT_EQ(report.touched_ids.at("thread"), std::set<std::string>{*c.thread_id});
        } else {
            EXPECT_TRUE(report.touched_ids.empty());
            EXPECT_TRUE(report.touched_types.empty());
        }
    }
    // The tombstone was named in a deletion too, and its time is still the 5 set above, so a
    // repeated deletion does not rewrite the row.
    EXPECT_EQ(
        texts(*db, "SELECT CAST(updated_at AS TEXT) FROM message WHERE key = 'ch-1:was-deleted'"),
        std::vector<std::string>{"5.0"});
    // "was-deleted" from the set-up plus "gone" and "stays" from the cases. "c2-other" is the one
    // message that stays live.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message WHERE status = 'deleted'"), 3);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM message"), 4);  // soft: nothing removed
    // The conversation of "gone" lost its only message; the other keeps one.
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"c2=1"});
}

// ---- label pruning ----

TEST_F(ChannelPersistenceTest, LabelsArePrunedOnlyAfterACompleteCleanListing) {
    struct Case {
        const char* name;
        std::vector<std::string> errors;  // the run's own
        bool has_more;
        bool resumed;
        bool with_label;
        std::vector<std::string> remaining;
    };
    // Only the first case meets all the conditions: no error, no further pages, a listing begun at
    // its start, and at least one label saved. Each other case breaks just one of them and must
    // keep OLD and OTHER, since a label absent from a partial listing may still exist at the
    // provider.
    const std::vector<Case> cases = {
        {"complete listing", {}, false, false, true, {"KEEP"}},
        {"a run error", {"boom"}, false, false, true, {"KEEP", "OLD", "OTHER"}},
        {"further pages", {}, true, false, true, {"KEEP", "OLD", "OTHER"}},
        {"resumed listing", {}, false, true, true, {"KEEP", "OLD", "OTHER"}},
        {"no label listed", {}, false, false, false, {"KEEP", "OLD", "OTHER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the row of channel "ch-2" as well; its fixed id 'l-x' would otherwise collide
        // with the insert of the next round.
        exec("DELETE FROM label;");
        (void)persist({record("label", "KEEP", "{}"), record("label", "OLD", "{}"),
                       record("label", "OTHER", "{}")});
        // Shares the external id OLD with a label that the first case prunes. Pruning that matched
        // on the external id without the channel would delete this row too.
        exec(
            "INSERT INTO label (id, channel_id, external_id, name, label_type, created_at, "
            "updated_at) VALUES ('l-x', 'ch-2', 'OLD', 'other channel', 'user', 0, 0)");
        StrategyOutcome outcome;
        outcome.errors = c.errors;
        outcome.has_more = c.has_more;
        outcome.resumed = c.resumed;
        if (c.with_label) {
            outcome.saved.push_back(record("label", "KEEP", R"({"name":"Keep"})"));
        }
        // Goes through the whole pass, because persist_entities on its own writes labels but does
        // not prune any.
        const ChannelSyncReport report = pass(outcome);
        EXPECT_EQ(report.errors, c.errors);
        EXPECT_EQ(texts(*db, "SELECT external_id FROM label WHERE channel_id = 'ch-1' ORDER BY 1"),
                  c.remaining);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM label WHERE channel_id = 'ch-2'"), 1);
    }
}

TEST_F(ChannelPersistenceTest, AFailedLabelWriteKeepsTheOtherLabels) {
    (void)persist({record("label", "A", "{}"), record("label", "B", "{}")});
    // Label A is already stored, yet its second write is caught by this insert trigger, as the
    // error expected below shows.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON label WHEN NEW.external_id = 'A' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StrategyOutcome outcome;
    outcome.saved = {record("label", "A", R"({"name":"a"})")};
    const ChannelSyncReport report = pass(outcome);
    // The run itself had no error; this one comes from the item step of the same pass. It is
    // enough to hold back the pruning that follows, so B survives although it was not listed.
    ASSERT_EQ(report.errors.size(), 1U);
    EXPECT_EQ(texts(*db, "SELECT external_id FROM label ORDER BY 1"),
              (std::vector<std::string>{"A", "B"}));
}

// ---- threads after provider moves ----

TEST_F(ChannelPersistenceTest, ThreadsFollowProviderMoves) {
    ChannelSyncReport report = persist({mail("m1", "A"), mail("m2", "A")});
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"A=2"});

    // m1 moves to B: both conversations are derived again.
    report = persist({mail("m1", "B")});
    EXPECT_EQ(thread_rows(), (std::vector<std::string>{"A=1", "B=1"}));
    // The conversation a message leaves is reported along with the one it joins. Otherwise the
    // application would go on showing the old count for A.
    EXPECT_EQ(report.touched_ids.at("thread"),
              (std::set<std::string>{thread_of("A"), thread_of("B")}));

    // m2 follows: A has no inbox message left and loses its row.
    report = persist({mail("m2", "B")});
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"B=2"});
    // A no longer has a row, but its id is still named, so that the caller learns to drop the
    // thread.
    EXPECT_TRUE(report.touched_ids.at("thread").contains(thread_of("A")));

    // Archiving the last inbox messages removes B's row.
    report = persist({mail("m1", "B", "archived"), mail("m2", "B", "archived")});
    EXPECT_TRUE(thread_rows().empty());
    EXPECT_EQ(report.touched_ids.at("thread"), std::set<std::string>{thread_of("B")});

    // An archived message moved out of a conversation without a row touches nothing.
    report = persist({mail("m1", "C", "archived")});
    // Neither side has a thread row at this point: B lost its row when both messages were
    // archived, and C never had one. So there is nothing to derive or report.
    EXPECT_FALSE(report.touched_ids.contains("thread"));
    EXPECT_TRUE(thread_rows().empty());
}

TEST_F(ChannelPersistenceTest, MailOutsideTheInboxRefreshesOnlyVisibleThreads) {
    (void)persist({mail("m1", "A")});
    // An archived arrival counts in a conversation that has a row, and creates none elsewhere.
    const ChannelSyncReport report =
        persist({mail("m2", "A", "archived"), mail("m3", "Z", "archived")});
    // The count covers the archived m2 as well as the inbox message m1. Inbox mail decides whether
    // a row exists, not how many messages it counts.
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"A=2"});
    EXPECT_EQ(report.touched_ids.at("thread"), std::set<std::string>{thread_of("A")});
    // Thread A is reported without the message that changed its count, since a new message outside
    // the inbox is not named itself.
    EXPECT_FALSE(report.touched_ids.contains("message"));
}

TEST_F(ChannelPersistenceTest, ThreadRowsRepairAndSkipDrafts) {
    (void)persist({mail("m1", "A")});
    exec("DELETE FROM thread");
    // Unchanged, but in the inbox without a row: the row comes back.
    ChannelSyncReport report = persist({mail("m1", "A")});
    // Restoring a thread row is not counted as a written record, so a zero here does not mean that
    // nothing was touched; the thread id below is still reported.
    EXPECT_EQ(report.records_written, 0U);
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"A=1"});
    EXPECT_EQ(report.touched_ids.at("thread"), std::set<std::string>{thread_of("A")});

    // A draft never creates a thread row.
    report = persist({mail("d1", "D", "draft")});
    EXPECT_EQ(thread_rows(), std::vector<std::string>{"A=1"});
}

TEST(ConversationIdentity, SameConversationSameThread) {
    struct Case {
        const char* id;
        std::optional<std::string> channel;
        std::optional<std::string> key;
        std::optional<std::string> thread;
        const char* conversation_key;
    };
    // The key is the lower-cased channel, a colon and the provider's conversation. Without a
    // conversation the message's own key serves, as "ch-1:p3" for m3. An empty conversation counts
    // as none, and a key with nothing after its colon is passed over for the message id, giving
    // "ch-1:m4". Without a channel the part before the colon is empty.
    const std::vector<Case> cases = {
        {"m1", "ch-1", "ch-1:p1", "T", "ch-1:T"},
        {"m2", "CH-1", "ch-1:p2", "T", "ch-1:T"},
        {"m3", "ch-1", "ch-1:p3", std::nullopt, "ch-1:p3"},
        {"m4", "ch-1", "ch-1:", "", "ch-1:m4"},
        {"m5", std::nullopt, std::nullopt, std::nullopt, ":m5"},
    };
    for (const auto& c : cases) {
        Message m;
        m.id = c.id;
        m.channel_id = c.channel;
        m.key = c.key;
        m.thread_id = c.thread;
        const ConversationIdentity identity = conversation_identity(m);
        EXPECT_EQ(identity.conversation_key, c.conversation_key) << c.id;
        EXPECT_EQ(identity.thread_id, store::thread_row_id(c.conversation_key)) << c.id;
    }
    // The published value of the OID-namespace identifier.
    Message m;
    // Checks the row id against an independently computed version 5 UUID of "c:t". The table above
    // compares it with store::thread_row_id, so it would not notice if that function itself
    // changed and every stored thread id with it.
    m.id = "x";
    m.channel_id = "c";
    m.thread_id = "t";
    EXPECT_EQ(conversation_identity(m).thread_id,
              corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, "c:t").to_string());
}

// ---- settled keys ----

TEST_F(ChannelPersistenceTest, SettledKeys) {
    json::Object body;
    body.set("html", json::Value("<p>x</p>"));
    SavedEntity with_body = mail("full", "c");
    // The pointer is not null here, because mail() builds its fields as an object. The body goes
    // under "data", which makes this message settled.
    with_body.fields.if_object()->set("data", json::Value(body));
    (void)persist({with_body, mail("bare", "c"), mail("tomb", "c")});
    exec("UPDATE message SET status = 'deleted' WHERE key = 'ch-1:tomb'");
    // "bare" is stored but has no body, so it is left out just like the unknown key and will be
    // fetched. The tombstone counts as settled without a body, which keeps deleted mail from being
    // fetched again.
    EXPECT_EQ(settled_message_keys(messages, {"ch-1:full", "ch-1:bare", "ch-1:tomb", "ch-1:none"}),
              (std::set<std::string>{"ch-1:full", "ch-1:tomb"}));
    MessageStoreSettledLookup lookup(messages);
    EXPECT_EQ(lookup.stored_keys({"ch-1:full"}), std::set<std::string>{"ch-1:full"});

    log::CaptureLogs logs;
    // Makes the lookup itself fail. This must come last in the test, since the store is of no use
    // afterwards.
    exec("DROP TABLE message");
    // An empty result errs towards fetching too much. Treating a failed lookup as settled would
    // skip mail that was never stored.
    EXPECT_TRUE(settled_message_keys(messages, {"ch-1:full"}).empty());
    EXPECT_TRUE(
        logs.contains(log::Level::Warn, "filter_settled lookup failed, fetching all ids: "));
}

// ---- a first sync's indices ----

// Whichever of the indices a first sync builds at its end the store holds.
std::vector<std::string> late_indices(const db::Database& db) {
    return texts(db,
                 "SELECT name FROM sqlite_schema WHERE type = 'index' AND name IN "
                 "('idx_message_thread_id', 'idx_contact_cross_link_message_email_time', "
                 "'idx_connect_scan_ruleset') ORDER BY name");
}

// In alphabetical order to match the ORDER BY in late_indices(), because the two are compared as
// vectors.
const std::vector<std::string> kAllLateIndices = {"idx_connect_scan_ruleset",
                                                  "idx_contact_cross_link_message_email_time",
                                                  "idx_message_thread_id"};

// Mail items first ... first + count - 1, each from its own sender, in seven conversations.
StrategyOutcome mail_pass(int first, int count, bool has_more) {
    // The identifiers follow from i, so calls with adjoining ranges, such as 0 to 299 and 300 to
    // 599, add new messages rather than updating old ones. The conversations c000 to c006 are
    // shared by all ranges.
    StrategyOutcome outcome;
    for (int i = first; i < first + count; ++i) {
        SavedEntity item = mail(ext("m", i), ext("c", i % 7));
        item.fields.if_object()->set("sender",
                                     json::Value("P <p" + std::to_string(i) + "@example.com>"));
        outcome.saved.push_back(std::move(item));
    }
    outcome.has_more = has_more;
    return outcome;
}

// A query's plan, one line a step.
std::string plan_of(const db::Database& db, const std::string& sql) {
    // SQLite describes the plan without running the query. Joining the steps lets a test search
    // for an index name wherever it appears.
    std::string out;
    for (const std::string& step : testutil::rows(db, "EXPLAIN QUERY PLAN " + sql)) {
        out.append(step).append("\n");
    }
    return out;
}

TEST_F(ChannelPersistenceTest, AFirstSyncBuildsItsIdKeyedIndicesOnceItEnds) {
    // The second pass finds 300 messages already stored and must still leave the indices out,
    // because the first sync has not ended. Only the third, which has no further pages, builds
    // them, over 300 + 300 + 150 = 750 messages.
    for (const auto& [outcome, left_out] :
         {std::pair{mail_pass(0, 300, true), true}, std::pair{mail_pass(300, 300, true), true},
          std::pair{mail_pass(600, 150, false), false}}) {
        const ChannelSyncReport report = pass(outcome);
        ASSERT_TRUE(report.errors.empty()) << persistence_joined(report.errors);
        EXPECT_EQ(late_indices(*db), left_out ? std::vector<std::string>{} : kAllLateIndices);
    }
    EXPECT_EQ(count(*db, "SELECT count(*) FROM message"), 750);
    // Each index built holds every row of its table.
    EXPECT_EQ(texts(*db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // INDEXED BY makes the statement fail if the index cannot be used, so the rows are counted
    // through the index itself. Entries for rows written before the index existed must therefore
    // be there.
    EXPECT_EQ(count(*db,
                    "SELECT count(*) FROM contact_cross_link INDEXED BY "
                    "idx_contact_cross_link_message_email_time WHERE entity_type = 'message'"),
              750);
    EXPECT_EQ(count(*db,
                    "SELECT count(*) FROM connect_scan_state INDEXED BY idx_connect_scan_ruleset "
                    "WHERE ruleset_fingerprint = ''"),
              750);
    // Here the planner is left free to choose, which shows that the index also serves an ordinary
    // lookup by conversation.
    EXPECT_NE(plan_of(*db, "SELECT id FROM message WHERE thread_id = 'c003'")
                  .find("USING INDEX idx_message_thread_id"),
              std::string::npos);
    EXPECT_EQ(thread_rows().size(), 7u);
}

TEST_F(ChannelPersistenceTest, OnlyAFirstSyncWithMorePagesLeavesTheIndicesOut) {
    struct Case {
        const char* name;
        bool store_holds_mail;
        StrategyOutcome outcome;
        bool left_out;  // while the sync goes on
    };
    // A count of zero leaves the loop unrun, so this outcome has further pages and a label but no
    // mail.
    StrategyOutcome no_mail = mail_pass(0, 0, true);
    no_mail.saved.push_back(record("label", "L1", R"({"name": "Work"})"));
    StrategyOutcome failed = mail_pass(0, 50, true);
    failed.errors.push_back("page 2: timed out");
    // The indices stay out only when the store has no mail, the run saved some, further pages
    // follow and the run had no error. Each case after the first changes one of these and must
    // keep all three indices.
    const std::vector<Case> cases = {
        {"first pages of a first sync", false, mail_pass(0, 50, true), true},
        {"more pages into a store that holds mail", true, mail_pass(0, 50, true), false},
        {"a first sync of one pass", false, mail_pass(0, 50, false), false},
        {"a pass without mail", false, no_mail, false},
        {"a first pass that failed part-way", false, failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without messages the store counts as new again, which each case needs. The indices are
        // back in place by then, as the last check of the previous round requires.
        exec("DELETE FROM message; DELETE FROM label");
        if (c.store_holds_mail) {
            (void)persist({mail("old", "c")});
        }
        (void)pass(c.outcome);
        EXPECT_EQ(late_indices(*db), c.left_out ? std::vector<std::string>{} : kAllLateIndices);
        // Whatever the pass did, the end of the sync leaves every index in place.
        (void)pass(mail_pass(1000, 1, false));
        EXPECT_EQ(late_indices(*db), kAllLateIndices);
    }
}

// The process ends part-way through a first sync: the store opens with every index, and the
// sync goes on to its end.
TEST(FirstSyncStopsTest, AStoreLeftPartWayOpensWithItsIndicesAndTheSyncFinishes) {
    // A file is needed because an in-memory database would vanish when closed. Declared first, the
    // directory is destroyed last, after the database that lives in it.
    corvanta_base::testutil::TempDir dir;
    const std::string path = dir.file("account.db");
    // Reports a failure with EXPECT and returns null, since the fatal ASSERT macros cannot be used
    // in a function that returns a value. The callers assert on the pointer.
    const auto open = [&] {
        auto db = schema::open_account_database(path);
        EXPECT_TRUE(db) << db.error().display();
        return db ? *db : nullptr;
    };
    // The repositories live for one pass only. None of them keeps the database alive, so leaving
    // the block below closes it.
    const auto run_pass = [](const std::shared_ptr<db::Database>& db,
                             const StrategyOutcome& outcome) {
        store::MessageRepository messages{db};
        store::ActivityRepository activities{db};
        store::ContactRepository contacts{db};
        store::ContactChannelRepository contact_channels{db};
        store::ThreadRepository threads{db};
        store::LabelRepository labels{db};
        const SyncRepositories repos{db,      messages, activities, contacts, contact_channels,
                                     threads, labels,   true};
        ChannelSyncReport report = report_from_outcome("s", outcome);
        persist_pass("ch-1", outcome, repos, report, kPersistenceNow);
        return report;
    };
    {
        auto db = open();
        ASSERT_NE(db, nullptr);
        testutil::exec(*db,
                       "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
                       "INSERT INTO channel (id, connection_id, source_id, capability, name, "
                       "status) VALUES ('ch-1', 'k1', 'src-1', 'email', 'me@example.com', "
                       "'active');");
        EXPECT_TRUE(run_pass(db, mail_pass(0, 300, true)).errors.empty());
        // Confirms that the file really is left without the indices; otherwise the check after
        // reopening would prove nothing.
        ASSERT_EQ(late_indices(*db), std::vector<std::string>{});
    }
    auto db = open();
    ASSERT_NE(db, nullptr);
    // No pass has run since the reopening, so it is open_account_database that put the indices
    // back.
    EXPECT_EQ(late_indices(*db), kAllLateIndices);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM message"), 300);
    // Messages 300 to 599 with further pages, then 600 to 899 as the end. The store now holds mail
    // and its indices, so the pages still to come do not take them out again.
    for (const bool has_more : {true, false}) {
        const ChannelSyncReport report =
            run_pass(db, mail_pass(has_more ? 300 : 600, 300, has_more));
        EXPECT_TRUE(report.errors.empty()) << persistence_joined(report.errors);
        EXPECT_EQ(late_indices(*db), kAllLateIndices);
    }
    EXPECT_EQ(count(*db, "SELECT count(*) FROM message"), 900);
    EXPECT_EQ(texts(*db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
