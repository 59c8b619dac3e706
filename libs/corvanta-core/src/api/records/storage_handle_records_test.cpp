// Record access through the handle: the observer contract, atomicity of the multi-table writes
// (a trigger of the test's own aborts the last statement), the activity cascade, the contact
// pair write and messages written with their queued actions.

#include "corvanta/storage_handle.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "sqlite/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using corvanta_base::testutil::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testutil::ids_of;
using Kind = CoreStorageError::Kind;

// taken() hands over the snapshots received since the last call and empties the recorder, so the
// tests below call it once just to discard the first snapshot.
template <class Observer, class Record>
using RecordsRecorder = testutil::Recorder<Observer, Record>;

// The title doubles as a switch: a fault trigger can be limited to the row titled "boom".
Activity record_activity(std::string id, double start = 0, std::string title = "t") {
    Activity a;
    a.id = std::move(id);
    a.start_time = start;
    a.title = std::move(title);
    return a;
}

Contact contact(std::string id, std::string last_name) {
    Contact c;
    c.id = std::move(id);
    c.last_name = std::move(last_name);
    return c;
}

// All links share the channel "ch", so the external id alone decides whether two of them stand for
// the same provider contact.
ContactChannel link(std::string id, std::string contact_id, std::string external_id,
                    bool primary = false) {
    ContactChannel l;
    l.id = std::move(id);
    l.contact_id = std::move(contact_id);
    l.channel_id = "ch";
    l.external_id = std::move(external_id);
    l.is_primary = primary;
    return l;
}

// The status can be set so that writing the same id again leaves a visible difference, as with
// "pending" and then "archived".
Message message(std::string id, std::string status = "pending") {
    Message m;
    m.id = std::move(id);
    m.status = std::move(status);
    return m;
}

ActionQueueEntry action(std::string id) {
    ActionQueueEntry a;
    a.id = std::move(id);
    a.action_type = "archive";
    a.entity_type = "message";
    return a;
}

using HandleTest = testutil::HandleFixture;

// ---- observers ---------------------------------------------------------------------------------

TEST_F(HandleTest, ObserveDeliversTheFirstSnapshotBeforeReturningAndEveryWriteAfter) {
    auto seen = std::make_shared<RecordsRecorder<ActivityObserver, Activity>>();
    auto sub = handle->observe_activities({}, seen);
    ASSERT_THAT(sub, IsOk());
    // One snapshot, and it is empty: the observer is called at registration even when there are no
    // rows.
    EXPECT_THAT(seen->taken(), ElementsAre(IsEmpty()));

    ASSERT_THAT(handle->upsert_activity(record_activity("a1")), IsOk());
    auto after = seen->taken();
    // The earlier taken() emptied the recorder, so this counts only the call caused by the write.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_THAT(ids_of(after[0]), ElementsAre("a1"));
}

TEST_F(HandleTest, ABatchNotifiesOnceAndAFailedBatchNeitherStoresNorNotifies) {
    auto seen = std::make_shared<RecordsRecorder<ActivityObserver, Activity>>();
    auto sub = handle->observe_activities({}, seen);
    ASSERT_THAT(sub, IsOk());
    (void)seen->taken();

    ASSERT_THAT(handle->upsert_activities({record_activity("a1", 1), record_activity("a2", 2)}),
                IsOk());
    // Two stored rows but one call, whose snapshot holds both: the refresh follows the batch and
    // not the single row.
    auto once = seen->taken();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_THAT(ids_of(once[0]), ElementsAre("a1", "a2"));

    // An empty batch succeeds and does not wake the observer.
    ASSERT_THAT(handle->upsert_activities({}), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());

    // Only "a4" carries the title "boom", so "a3" goes in first and has to be rolled back with it.
    inject_fault("BEFORE INSERT", "activity", "NEW.title = 'boom'");
    EXPECT_THAT(
        handle->upsert_activities({record_activity("a3", 3), record_activity("a4", 4, "boom")}),
        HasErrorKind(Kind::Other));
    EXPECT_THAT(seen->taken(), IsEmpty());
    EXPECT_THAT(ids_of(*handle->list_activities({})), ElementsAre("a1", "a2"));
}

TEST_F(HandleTest, AFailedFirstSnapshotLeavesNothingRegistered) {
    auto seen = std::make_shared<RecordsRecorder<ContactObserver, Contact>>();
    // With the table renamed, the query for the first snapshot fails while the handle itself stays
    // usable.
    side_exec("ALTER TABLE contact RENAME TO contact_away");
    auto sub = handle->observe_contacts({}, seen);
    EXPECT_THAT(sub, HasErrorKind(Kind::Other));
    side_exec("ALTER TABLE contact_away RENAME TO contact");

    // The table is back under its name, so this write succeeds and would reach the observer if the
    // failed call had left it registered.
    ASSERT_THAT(handle->upsert_contact(contact("c1", "Lee")), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());
}

TEST_F(HandleTest, CancelEndsDeliveryAndIsIdempotent) {
    auto seen = std::make_shared<RecordsRecorder<WorkLogObserver, WorkLog>>();
    auto sub = handle->observe_work_logs({}, seen);
    ASSERT_THAT(sub, IsOk());
    (void)seen->taken();
    EXPECT_TRUE(sub->active());
    sub->cancel();
    // The second call has to be harmless, since a subscription may be cancelled by hand and then
    // dropped.
    sub->cancel();
    EXPECT_FALSE(sub->active());
    WorkLog log;
    log.id = "w1";
    ASSERT_THAT(handle->upsert_work_log(log), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());

    // Dropping the subscription ends the registration too.
    {
        auto scoped = handle->observe_work_logs({}, seen);
        ASSERT_THAT(scoped, IsOk());
    }
    (void)seen->taken();
    // Deletes a row that exists, so the table does change and a registration still alive would be
    // called.
    ASSERT_THAT(handle->delete_work_log("w1"), IsOk());
    EXPECT_THAT(seen->taken(), IsEmpty());
}

// The observer writes through the handle from inside on_change (it would deadlock if a lock of
// the core were held) and records on which thread it was called.
class WritingObserver final : public ActivityObserver {
  public:
    // Holds the handle weakly, so that an observer registered with the handle does not keep it
    // alive.
    explicit WritingObserver(std::weak_ptr<StorageHandle> handle) : handle_(std::move(handle)) {}
    void on_change(std::vector<Activity> snapshot) override {
        threads.push_back(std::this_thread::get_id());
        // The first snapshot is empty and writes nothing. The call is still recorded above, which
        // makes the number in the first history id 2.
        if (snapshot.empty()) {
            return;
        }
        if (auto h = handle_.lock()) {
            ActivityHistory row;
            row.id = "h-" + std::to_string(threads.size());
            row.activity_id = snapshot.front().id;
            // Writes to the history table and not to the observed activities, so the write does
            // not call this observer again. One failure keeps write_ok false for good.
            write_ok = write_ok && h->upsert_activity_history(row).has_value();
            // Reads the observed table from inside the callback as well. A failed read counts as 0
            // and fails the test's check for 1.
            read_count = h->list_activities({}).value_or(std::vector<Activity>{}).size();
        }
    }
    std::vector<std::thread::id> threads;
    bool write_ok = true;
    std::size_t read_count = 0;

  private:
    std::weak_ptr<StorageHandle> handle_;
};

TEST_F(HandleTest, ObserversRunOnTheWritersThreadAndMayWriteThroughTheHandle) {
    auto observer = std::make_shared<WritingObserver>(handle);
    auto sub = handle->observe_activities({}, observer);
    ASSERT_THAT(sub, IsOk());

    std::thread::id writer;
    // The write comes from a thread of its own, so the two calls of the observer can be told apart
    // by their thread.
    std::thread t([&] {
        writer = std::this_thread::get_id();
        EXPECT_THAT(handle->upsert_activity(record_activity("a1")), IsOk());
    });
    // The join puts everything the thread wrote before the checks below, which read the observer's
    // fields without a lock.
    t.join();

    // The first entry is the snapshot at registration, made on the test's own thread, and the
    // second comes from the upsert.
    ASSERT_EQ(observer->threads.size(), 2u);
    EXPECT_EQ(observer->threads[1], writer);
    EXPECT_TRUE(observer->write_ok);
    EXPECT_EQ(observer->read_count, 1u);
    EXPECT_THAT(ids_of(*handle->list_activity_histories({})), ElementsAre("h-2"));
}

// ---- atomicity of the multi-table writes --------------------------------------------------------

struct FaultCase {
    // Also used as the file name of the case's database, so it has to be unique within the table.
    std::string name;
    // Runs before the trigger exists and before the observers are attached, so it can neither hit
    // the fault nor be counted.
    std::function<void(StorageHandle&)> setup;
    // The trigger on the table of the operation's last statement.
    std::string timing, table, when;
    // Called twice on the same database, first with the trigger and then without it, so it must
    // also succeed after its own failed attempt.
    std::function<StorageResult<>(StorageHandle&)> write;
    // The rows that must be exactly as `setup` left them.
    std::function<std::vector<std::string>(StorageHandle&)> state;
};

// Renders the rows as text, so that two states can be compared as a whole. Focus sessions, links
// and messages carry more than their id, because an operation may detach, demote or restatus them
// without adding or removing a row.
std::vector<std::string> all_state(StorageHandle& h) {
    std::vector<std::string> out;
    auto add = [&](std::string_view what, const auto& ids) {
        for (const auto& id : ids) {
            out.push_back(std::string(what) + ":" + id);
        }
    };
    add("activity", ids_of(*h.list_activities({})));
    add("item", ids_of(*h.list_activity_items({})));
    add("resource", ids_of(*h.list_activity_resources({})));
    add("history", ids_of(*h.list_activity_histories({})));
    add("work_log", ids_of(*h.list_work_logs({})));
    const auto sessions = h.list_focus_sessions({}).value_or(std::vector<FocusSession>{});
    for (const auto& s : sessions) {
        // A session without an activity shows as "-", so detaching "a1-focus" changes
        // "focus:a1-focus@a1" to "focus:a1-focus@-".
        out.push_back("focus:" + s.id + "@" + s.activity_id.value_or("-"));
    }
    // Archived contacts are asked for explicitly, so a change among them is not overlooked.
    add("contact", ids_of(*h.list_contacts({.include_archived = true})));
    const auto links = h.list_contact_channels({}).value_or(std::vector<ContactChannel>{});
    for (const auto& l : links) {
        // The star marks a primary link, which makes a half-done demotion visible.
        out.push_back("link:" + l.id + "@" + l.contact_id + (l.is_primary ? "*" : ""));
    }
    for (const auto& m : h.list_messages({}).value_or(std::vector<Message>{})) {
        out.push_back("message:" + m.id + "@" + m.status);
    }
    add("action", ids_of(*h.list_action_queue({})));
    return out;
}

// Creates one activity and one row in each table that depends on it, with ids derived from the
// activity's: "a1" gives "a1-item", "a1-res" and so on. It returns nothing because the fatal
// assertions need a void function, and a failing one leaves only this helper, not the calling
// test.
void seed_activity_family(StorageHandle& h, const std::string& a) {
    ASSERT_THAT(h.upsert_activity(record_activity(a)), IsOk());
    ActivityItem item;
    item.id = a + "-item";
    item.activity_id = a;
    ASSERT_THAT(h.upsert_activity_item(item), IsOk());
    ActivityResource resource;
    resource.id = a + "-res";
    resource.activity_id = a;
    ASSERT_THAT(h.upsert_activity_resource(resource), IsOk());
    ActivityHistory history;
    history.id = a + "-hist";
    history.activity_id = a;
    ASSERT_THAT(h.upsert_activity_history(history), IsOk());
    FocusSession session;
    session.id = a + "-focus";
    session.activity_id = a;
    ASSERT_THAT(h.upsert_focus_session(session), IsOk());
    WorkLog log;
    log.id = a + "-log";
    log.activity_id = a;
    // The work log refers to both the activity and the focus session, so the session has to be
    // stored before it.
    log.focus_session_id = session.id;
    ASSERT_THAT(h.upsert_work_log(log), IsOk());
}

// Observers of every table the cases touch; counts the calls after the first snapshots.
struct AllObservers {
    // The order here is the order of the counts in calls(), and the expected lists in the tests
    // depend on it by position. The first snapshots are discarded at the end, so later counts
    // start from zero.
    explicit AllObservers(StorageHandle& h) {
        subs.push_back(std::move(*h.observe_activities({}, activities)));
        subs.push_back(std::move(*h.observe_activity_items({}, items)));
        subs.push_back(std::move(*h.observe_activity_resources({}, resources)));
        subs.push_back(std::move(*h.observe_activity_histories({}, histories)));
        subs.push_back(std::move(*h.observe_work_logs({}, logs)));
        subs.push_back(std::move(*h.observe_focus_sessions({}, sessions)));
        subs.push_back(std::move(*h.observe_contacts({}, contacts)));
        subs.push_back(std::move(*h.observe_contact_channels({}, links)));
        subs.push_back(std::move(*h.observe_messages({}, messages)));
        subs.push_back(std::move(*h.observe_action_queue({}, actions)));
        (void)calls();
    }
    // Calls per table since the last look, in the order above.
    std::vector<std::size_t> calls() {
        // Taking the snapshots also empties the recorders, so each call counts only what came
        // since the one before. The positions run from activities (0) and items (1) to messages
        // (8) and actions (9).
        return {activities->taken().size(), items->taken().size(), resources->taken().size(),
                histories->taken().size(),  logs->taken().size(),  sessions->taken().size(),
                contacts->taken().size(),   links->taken().size(), messages->taken().size(),
                actions->taken().size()};
    }
    std::shared_ptr<RecordsRecorder<ActivityObserver, Activity>> activities =
        std::make_shared<RecordsRecorder<ActivityObserver, Activity>>();
    std::shared_ptr<RecordsRecorder<ActivityItemObserver, ActivityItem>> items =
        std::make_shared<RecordsRecorder<ActivityItemObserver, ActivityItem>>();
    std::shared_ptr<RecordsRecorder<ActivityResourceObserver, ActivityResource>> resources =
        std::make_shared<RecordsRecorder<ActivityResourceObserver, ActivityResource>>();
    std::shared_ptr<RecordsRecorder<ActivityHistoryObserver, ActivityHistory>> histories =
        std::make_shared<RecordsRecorder<ActivityHistoryObserver, ActivityHistory>>();
    std::shared_ptr<RecordsRecorder<WorkLogObserver, WorkLog>> logs =
        std::make_shared<RecordsRecorder<WorkLogObserver, WorkLog>>();
    std::shared_ptr<RecordsRecorder<FocusSessionObserver, FocusSession>> sessions =
        std::make_shared<RecordsRecorder<FocusSessionObserver, FocusSession>>();
    std::shared_ptr<RecordsRecorder<ContactObserver, Contact>> contacts =
        std::make_shared<RecordsRecorder<ContactObserver, Contact>>();
    std::shared_ptr<RecordsRecorder<ContactChannelObserver, ContactChannel>> links =
        std::make_shared<RecordsRecorder<ContactChannelObserver, ContactChannel>>();
    std::shared_ptr<RecordsRecorder<MessageObserver, Message>> messages =
        std::make_shared<RecordsRecorder<MessageObserver, Message>>();
    std::shared_ptr<RecordsRecorder<ActionQueueObserver, ActionQueueEntry>> actions =
        std::make_shared<RecordsRecorder<ActionQueueObserver, ActionQueueEntry>>();
    // Declared last, so the subscriptions are destroyed first and end their registrations while
    // this object's references to the recorders still exist.
    std::vector<Subscription> subs;
};

TEST_F(HandleTest, AFailingLastStatementLeavesNothingNotifiesNobodyAndReleasesTheWriter) {
    // Each case puts the fault on a late statement of a write that takes several, so there are
    // earlier changes to roll back.
    const std::vector<FaultCase> cases = {
        {"activity cascade", [](StorageHandle& h) { seed_activity_family(h, "a1"); },
         "BEFORE DELETE", "activity", "1", [](StorageHandle& h) { return h.delete_activity("a1"); },
         all_state},
        {"checklist replacement", [](StorageHandle& h) { seed_activity_family(h, "a1"); },
         "BEFORE INSERT", "activity_item", "NEW.id = 'n2'",
         [](StorageHandle& h) {
             // The fault hits only "n2". A replacement that is not atomic would show "n1" stored
             // or "a1-item" missing.
             ActivityItem n1, n2;
             n1.id = "n1";
             n2.id = "n2";
             n1.activity_id = n2.activity_id = "a1";
             return h.replace_activity_items("a1", {n1, n2});
         },
         all_state},
        {"contact with channel", [](StorageHandle&) {}, "BEFORE INSERT", "contact_channel", "1",
         [](StorageHandle& h) {
             // The contact is written before the link, so without the rollback "c1" would remain
             // without its link.
             return h.upsert_contact_with_channel(contact("c1", "Lee"), link("l1", "c1", "x1"));
         },
         all_state},
        {"primary demotion",
         [](StorageHandle& h) {
             // Leaves "l1" as the primary. The case then inserts "l2" as primary, and since "l2"
             // is new, the only UPDATE for the trigger to hit is the demotion of "l1".
             ASSERT_THAT(h.upsert_contact_channel(link("l1", "c1", "x1", true)), IsOk());
         },
         "BEFORE UPDATE", "contact_channel", "1",
         [](StorageHandle& h) { return h.upsert_contact_channel(link("l2", "c1", "x2", true)); },
         all_state},
        {"contact batch", [](StorageHandle&) {}, "BEFORE INSERT", "contact", "NEW.id = 'c3'",
         [](StorageHandle& h) {
             // "c1" and "c2" pass the trigger and only "c3" fails, so the rollback has two rows to
             // undo.
             return h.upsert_contacts({contact("c1", "A"), contact("c2", "B"), contact("c3", "C")});
         },
         all_state},
        {"messages with their actions",
         [](StorageHandle& h) { ASSERT_THAT(h.upsert_message(message("m0")), IsOk()); },
         "BEFORE INSERT", "action_queue", "NEW.id = 'q2'",
         [](StorageHandle& h) {
             // By the time "q2" fails, the status of "m0" has changed from "pending" to
             // "archived", and "m1" and "q1" are new. The state check covers the update as well as
             // the inserts.
             return h.upsert_messages_with_actions({message("m0", "archived"), message("m1")},
                                                   {action("q1"), action("q2")});
         },
         all_state},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a database file of its own, so rows and triggers don't carry over to the
        // next one.
        auto fresh = StorageHandle::open(dir_.file(c.name + ".db"));
        ASSERT_THAT(fresh, IsOk());
        StorageHandle& h = **fresh;
        c.setup(h);
        // Taken after the setup and before the failing write. It is compared in full, so a surplus
        // row is noticed as well as a missing one.
        const auto before = c.state(h);
        AllObservers observers(h);

        // A second connection to the same file. A trigger is part of the database schema, so it
        // also fires for statements made through the handle.
        auto raw = sqlite::Connection::open(dir_.file(c.name + ".db"), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(raw.has_value());
        ASSERT_TRUE(raw->exec("CREATE TRIGGER test_fault " + c.timing + " ON " + c.table +
                              " WHEN " + c.when + " BEGIN SELECT RAISE(ABORT, 'injected'); END")
                        .has_value());

        auto failed = c.write(h);
        ASSERT_THAT(failed, HasErrorKind(Kind::Other));
        // The text shows that the injected fault caused the failure, and not some other error of
        // the same kind.
        EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
        EXPECT_EQ(c.state(h), before);
        // Observers are refreshed only after a commit, so a rolled-back write must not reach any
        // of them.
        EXPECT_THAT(observers.calls(), ::testing::Each(0u));

        // The writer was released and no transaction is left open.
        EXPECT_THAT(h.upsert_activity(record_activity("next")), IsOk());
        // The same write now succeeds on the same handle, which shows that the trigger was the
        // only thing in its way and that the failed attempt left nothing behind to block it.
        ASSERT_TRUE(raw->exec("DROP TRIGGER test_fault").has_value());
        EXPECT_THAT(c.write(h), IsOk());
    }
}

// ---- the activity cascade -----------------------------------------------------------------------

TEST_F(HandleTest, DeletingAnActivityTakesItsDependantsAndKeepsItsFocusSessionsDetached) {
    // The second family shows that the cascade is limited to the deleted activity: all of its rows
    // have to survive.
    seed_activity_family(*handle, "a1");
    seed_activity_family(*handle, "a2");
    AllObservers observers(*handle);

    ASSERT_THAT(handle->delete_activity("a1"), IsOk());
    // The dependants of "a1" are gone except its focus session, which stays with an empty activity
    // reference, while "a2-focus" keeps its own.
    EXPECT_THAT(all_state(*handle),
                ElementsAre("activity:a2", "item:a2-item", "resource:a2-res", "history:a2-hist",
                            "work_log:a2-log", "focus:a1-focus@-", "focus:a2-focus@a2"));
    // Each of the six tables refreshed once; the contact tables not at all.
    EXPECT_THAT(observers.calls(), ElementsAre(1u, 1u, 1u, 1u, 1u, 1u, 0u, 0u, 0u, 0u));

    // Deleting an activity that is already gone succeeds, but changes nothing and therefore
    // notifies nobody.
    ASSERT_THAT(handle->delete_activity("a1"), IsOk());
    EXPECT_THAT(observers.calls(), ::testing::Each(0u));
}

TEST_F(HandleTest, AChecklistItemOfAnotherActivityIsRefusedBeforeAnyWrite) {
    seed_activity_family(*handle, "a1");
    AllObservers observers(*handle);
    ActivityItem foreign;
    foreign.id = "n1";
    // The item names "a2" while the replacement is for "a1", and this mismatch alone has to stop
    // the call.
    foreign.activity_id = "a2";
    auto refused = handle->replace_activity_items("a1", {foreign});
    ASSERT_THAT(refused, HasErrorKind(Kind::Other));
    EXPECT_EQ(refused.error().display(),
              "storage error: invalid data: replacement checklist contains an item for another "
              "activity");
    // The old checklist is intact: the items are checked before the existing ones are removed.
    EXPECT_THAT(ids_of(*handle->list_activity_items({})), ElementsAre("a1-item"));
    EXPECT_THAT(observers.calls(), ::testing::Each(0u));

    // An empty replacement is valid and clears the checklist. Only the second count, the one for
    // items, goes up.
    ASSERT_THAT(handle->replace_activity_items("a1", {}), IsOk());
    EXPECT_THAT(handle->list_activity_items({}), ::testing::Optional(IsEmpty()));
    EXPECT_THAT(observers.calls(), ElementsAre(0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u));
}

// ---- gets and not found -------------------------------------------------------------------------

TEST_F(HandleTest, AMissingRowIsNotFoundNamingTheTableOnce) {
    // Each text is the table name and the id, and must follow "not found: " exactly once in the
    // message. The lambdas postpone the lookup to the loop, where a failure is reported with its
    // text.
    const std::vector<std::pair<std::string, std::function<CoreStorageError()>>> cases = {
        {"activity x", [&] { return handle->get_activity("x").error(); }},
        {"activity_item x", [&] { return handle->get_activity_item("x").error(); }},
        {"activity_resource x", [&] { return handle->get_activity_resource("x").error(); }},
        {"activity_history x", [&] { return handle->get_activity_history("x").error(); }},
        {"activity_group x", [&] { return handle->get_activity_group("x").error(); }},
        {"focus_session x", [&] { return handle->get_focus_session("x").error(); }},
        {"work_log x", [&] { return handle->get_work_log("x").error(); }},
        {"contact x", [&] { return handle->get_contact("x").error(); }},
        {"contact_note x", [&] { return handle->get_contact_note("x").error(); }},
        {"contact_channel x", [&] { return handle->get_contact_channel("x").error(); }},
    };
    for (const auto& [text, get] : cases) {
        const auto error = get();
        EXPECT_EQ(error.kind, Kind::NotFound) << text;
        EXPECT_EQ(error.display(), "not found: " + text);
    }
}

// ---- contacts -----------------------------------------------------------------------------------

TEST_F(HandleTest, AProviderContactArrivingAgainLandsOnItsFirstRows) {
    ASSERT_THAT(handle->upsert_contact_with_channel(contact("c1", "Lee"), link("l1", "c1", "x1")),
                IsOk());
    // Comes with new ids but the external id "x1" of the first pair, so it has to land on "c1" and
    // "l1".
    ASSERT_THAT(handle->upsert_contact_with_channel(contact("c9", "Li"), link("l9", "c9", "x1")),
                IsOk());
    auto contacts = handle->list_contacts({}).value_or(std::vector<Contact>{});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].id, "c1");
    // The id is from the first arrival and the name from the second: the row is updated and not
    // merely recognised.
    EXPECT_EQ(contacts[0].last_name, "Li");
    EXPECT_THAT(all_state(*handle), ElementsAre("contact:c1", "link:l1@c1"));

    // Without an external id there is nothing to recognise: a second pair.
    ASSERT_THAT(handle->upsert_contact_with_channel(contact("c2", "Ng"), link("l2", "c2", "")),
                IsOk());
    // Same channel and the same empty external id as "l2". If an empty id counted as a match, this
    // contact would overwrite "c2".
    ASSERT_THAT(handle->upsert_contact_with_channel(contact("c3", "Ng"), link("l3", "c3", "")),
                IsOk());
    EXPECT_THAT(ids_of(*handle->list_contacts({})), UnorderedElementsAre("c1", "c2", "c3"));
}

TEST_F(HandleTest, APrimaryLinkDemotesTheContactsOtherLivePrimaries) {
    // A deleted link that still carries the primary mark. It shows that the demotion passes over
    // tombstones.
    auto tomb = link("l0", "c1", "x0", true);
    tomb.status = "deleted";
    ASSERT_THAT(handle->upsert_contact_channel(tomb), IsOk());
    ASSERT_THAT(handle->upsert_contact_channel(link("l1", "c1", "x1", true)), IsOk());
    ASSERT_THAT(handle->upsert_contact_channel(link("l2", "c1", "x2", true)), IsOk());
    // Storing "l2" took the mark from "l1", the other live primary, while the deleted "l0" kept
    // its star.
    EXPECT_THAT(all_state(*handle), ElementsAre("link:l0@c1*", "link:l2@c1*", "link:l1@c1"));
}

}  // namespace
}  // namespace corvanta_core
