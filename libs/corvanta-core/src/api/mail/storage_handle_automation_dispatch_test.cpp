// Automation dispatch, repair, acknowledgement and revert through the handle: the session fence
// and the rule re-checked inside the transaction, all-or-nothing passes, the provider actions
// and triage events a run leaves, the repair lists, and the revert window and compensations.

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using Kind = CoreStorageError::Kind;

// The clock is an argument of each dispatch and revert, so the tests build every time as an offset
// from this one. Whole seconds of this size are exact in a double, which lets results be compared
// with plain equality.
constexpr double kDispatchNow = 1'700'000'000;
// SetUp stores this under 'active_session_token', and the calls pass it back as their fence. A
// call whose token differs from the stored one succeeds but does nothing.
constexpr std::string_view kDispatchToken = "session-7";
// Both the stored rule and the planned run carry this text, because a dispatch compares the two as
// bytes. Changing it on one side would turn each dispatch into an empty receipt.
constexpr std::string_view kParams = R"({"retroactive":true})";
// The revert window in seconds: 30 x 86,400 = 2,592,000. The last second still counts as inside.
constexpr double kThirtyDays = 2'592'000;
constexpr std::string_view kDomainConditions =
    R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"news.example"}]})";
// For messages whose sender has no address, and so no domain to match. The stored title is
// 'Weekly' with a capital, so the match must ignore case.
constexpr std::string_view kSubjectConditions =
    R"({"v":1,"all":[{"field":"subject","op":"contains","value":"weekly"}]})";

class DispatchTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        // The connections differ in status on purpose: 'kg' has NULL and still accepts dispatches,
        // while 'kx' is disconnected and does not. Channel 'cs' shares the active 'k1', so a
        // message there can be refused for its capability alone.
        side_exec(
            "INSERT INTO source (id, slug) VALUES ('s-g', 'google'), ('s-o', 'outlook');"
            "INSERT INTO connection (id, source_id, status) VALUES ('k1', 's-o', 'active'), "
            "('kg', 's-g', NULL), ('kx', 's-o', 'disconnected');"
            "INSERT INTO channel (id, connection_id, capability, name) VALUES "
            "('c1', 'k1', 'email', 'me@corp.example'), ('cg', 'kg', 'email', 'me@gmail.example'), "
            "('cx', 'kx', 'email', 'old@x.example'), ('cs', 'k1', 'slack', 'team');");
        // Without this row every dispatch would be fenced off and return an empty receipt, as the
        // 'no row' case of the fence test shows.
        ASSERT_THAT(handle->set_automation_state("active_session_token", kDispatchToken), IsOk());
    }

    // The rule must agree in action and parameters with the run that plan() builds for it. A
    // failed ASSERT in this helper ends the helper, not the test that called it.
    void add_rule(std::string id, std::string action, std::string name = "Newsletters",
                  std::string conditions = std::string(kDomainConditions)) {
        AutomationRule r;
        // Copied, not moved, because the fingerprint below is built from the same id.
        r.id = id;
        r.name = std::move(name);
        r.entity_type = "message";
        r.conditions = std::move(conditions);
        r.action = std::move(action);
        r.action_params = std::string(kParams);
        r.source = "manual";
        r.fingerprint = "fp-" + id;
        r.created_at = kDispatchNow - 1000;
        r.updated_at = r.created_at;
        ASSERT_THAT(handle->insert_automation_rule(r), Optional(true));
    }

    // A usable key is the message's own channel id, a colon and a non-empty external id:
    // 'c1:ext-1' in channel 'c1' gives 'ext-1'. Status and read flag keep their defaults, which
    // the tests later see as pending and unread. The times lie an hour before the dispatch, so an
    // updated_at equal to kDispatchNow proves that the dispatch wrote the row.
    void add_message(std::string id, std::string channel, std::optional<std::string> key,
                     std::optional<std::string> sender = "News <Letters@News.Example>") {
        Message m;
        m.id = std::move(id);
        m.channel_id = std::move(channel);
        m.key = std::move(key);
        m.type = "email";
        m.title = "Weekly";
        m.timestamp = kDispatchNow - 3600;
        m.created_at = kDispatchNow - 3600;
        m.updated_at = kDispatchNow - 3600;
        m.sender = std::move(sender);
        ASSERT_THAT(handle->upsert_message(m), IsOk());
    }

    // The rule name here is fixed and may differ from the stored one without stopping the run. The
    // ledger text follows the stored name, as the mark_read test with its empty name shows.
    static PlannedRun plan(std::string rule_id, std::string action, std::vector<std::string> ids) {
        PlannedRun p;
        p.rule_id = std::move(rule_id);
        p.rule_name = "Newsletters";
        p.action = std::move(action);
        p.action_params = std::string(kParams);
        p.message_ids = std::move(ids);
        return p;
    }

    // Reads through the side connection, so it sees what the handle has committed and not a
    // transaction still open. A failed query gives -1, which no COUNT can return.
    std::int64_t count(std::string_view sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value());
        return n.value_or(-1);
    }
    std::string text(std::string_view sql) {
        auto t = side_->query_one<std::string>(sql);
        EXPECT_TRUE(t.has_value()) << sql;
        return t.value_or("");
    }
    // A failed read and an absent key both come back as nullopt, so a test expecting nullopt does
    // not tell the two apart.
    std::optional<std::string> state(std::string_view key) {
        return handle->get_automation_state(key).value_or(std::nullopt);
    }
    // The id must be one the test has stored, since the result is dereferenced unchecked.
    std::string status(std::string_view id) { return handle->get_message(id)->status; }
};

// ---- the fence --------------------------------------------------------------------------------

TEST_F(DispatchTest, FenceMustMatchByteForByte) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // absent: no row
        std::string token;
        bool acts;
    };
    // Each refused case departs from the stored token in one way. The longer and shorter tokens
    // rule out trimming and prefix comparison, and the capital rules out a comparison that ignores
    // case.
    const std::vector<Case> cases = {
        {"equal", "session-7", "session-7", true},
        {"last byte differs", "session-7", "session-8", false},
        {"one byte longer", "session-7", "session-7 ", false},
        {"one byte shorter", "session-7", "session-", false},
        {"case differs", "session-7", "Session-7", false},
        {"no row", std::nullopt, "session-7", false},
    };
    add_rule("r1", "trash");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh message, because the case that acts moves its message to the
        // trash and it would not match again.
        const std::string id = "m" + std::to_string(n++);
        add_message(id, "c1", "c1:x-" + id);
        // SetUp or the previous case has left a token, so the row is removed first. Otherwise the
        // 'no row' case would run against an old token.
        side_exec("DELETE FROM automation_state WHERE key = 'active_session_token'");
        if (c.stored) {
            ASSERT_THAT(handle->set_automation_state("active_session_token", *c.stored), IsOk());
        }
        // Counted anew for each case, because the 'equal' case has already left a run, an action
        // and an event. The refused cases must add nothing to these numbers, which are no longer
        // zero.
        const auto runs = count("SELECT COUNT(*) FROM automation_run");
        const auto actions = count("SELECT COUNT(*) FROM action_queue");
        const auto events = count("SELECT COUNT(*) FROM triage_event");
        auto receipt = handle->dispatch_automation_run(plan("r1", "trash", {id}), std::nullopt,
                                                       kDispatchNow, c.token);
        ASSERT_THAT(receipt, IsOk());
        if (c.acts) {
            EXPECT_THAT(receipt->successful_ids, ElementsAre(id));
            EXPECT_TRUE(receipt->run_id.has_value());
            EXPECT_EQ(status(id), "deleted");
        } else {
            // A fence mismatch is a success with a default receipt, not an error, so callers must
            // look at the receipt to learn whether anything ran.
            EXPECT_EQ(*receipt, AutomationDispatchReceipt{});
            EXPECT_EQ(status(id), "pending");
            EXPECT_EQ(count("SELECT COUNT(*) FROM automation_run"), runs);
            EXPECT_EQ(count("SELECT COUNT(*) FROM action_queue"), actions);
            EXPECT_EQ(count("SELECT COUNT(*) FROM triage_event"), events);
        }
    }
}

TEST_F(DispatchTest, RuleIsReadAgainInsideTheTransaction) {
    add_rule("r1", "archive");
    add_message("m1", "c1", "c1:x1");
    struct Case {
        const char* name;
        PlannedRun planned;
    };
    PlannedRun other_params = plan("r1", "archive", {"m1"});
    // This is the same JSON value as kParams, yet the run is refused: the parameters are compared
    // as text and not parsed.
    other_params.action_params = R"({"retroactive": true})";  // one space more
    // 'm1' is a valid target for the stored archive rule, so each refusal comes from the rule
    // check alone. The message can be shared because no case may change it.
    const std::vector<Case> cases = {
        {"other action", plan("r1", "trash", {"m1"})},
        {"parameters differ by a byte", other_params},
        {"rule gone", plan("r-missing", "archive", {"m1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto receipt =
            handle->dispatch_automation_run(c.planned, std::nullopt, kDispatchNow, kDispatchToken);
        ASSERT_THAT(receipt, IsOk());
        EXPECT_EQ(*receipt, AutomationDispatchReceipt{});
        EXPECT_EQ(status("m1"), "pending");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM automation_run"), 0);
}

// ---- what a run writes ------------------------------------------------------------------------

TEST_F(DispatchTest, TrashRunWritesMessageEventActionLedgerAndRepairList) {
    // The spaces around the name must not reach the ledger, where the detail below ends in plain
    // 'Newsletters'.
    add_rule("r1", "trash", "  Newsletters ");
    add_message("m1", "c1", "c1:ext-1");
    add_message("m2", "c1", "c1:ext-2");
    // The ids are given in reverse, so the checks below prove that the receipt and the ledger keep
    // the plan's order and do not sort.
    auto receipt = handle->dispatch_automation_run(plan("r1", "trash", {"m2", "m1"}), std::nullopt,
                                                   kDispatchNow, kDispatchToken);
    ASSERT_THAT(receipt, IsOk());
    EXPECT_THAT(receipt->successful_ids, ElementsAre("m2", "m1"));
    ASSERT_EQ(receipt->provider_action_ids.size(), 2u);
    ASSERT_TRUE(receipt->run_id.has_value());

    EXPECT_EQ(status("m1"), "deleted");
    EXPECT_EQ(handle->get_message("m1")->updated_at, kDispatchNow);
    // provider_action_ids runs parallel to successful_ids, so index 1 is the action for 'm1', the
    // second id in the plan.
    auto action = handle->get_action_queue_entry(receipt->provider_action_ids[1]);
    ASSERT_THAT(action, IsOk());
    EXPECT_EQ(action->action_type, "trash");
    EXPECT_EQ(action->entity_type, "message");
    EXPECT_EQ(action->entity_id, "m1");
    EXPECT_EQ(action->channel_id, "c1");
    EXPECT_EQ(action->connection_id, "k1");
    // The provider gets the key without its channel prefix: 'c1:ext-1' becomes 'ext-1'.
    EXPECT_EQ(action->payload, R"({"externalId":"ext-1"})");
    EXPECT_EQ(action->status, "queued");
    EXPECT_EQ(action->queue, "provider");
    EXPECT_EQ(action->max_retries, 3);
    EXPECT_EQ(action->retries, 0);
    EXPECT_EQ(action->scheduled_for, std::nullopt);

    EXPECT_EQ(text("SELECT verb || '|' || origin || '|' || sender_email || '|' || sender_domain "
                   "|| '|' || conversation_key || '|' || was_unread FROM triage_event WHERE "
                   "message_id = 'm1'"),
              "trash|rule|letters@news.example|news.example|ext-1|1");

    auto run = handle->get_automation_run(*receipt->run_id);
    ASSERT_THAT(run, IsOk());
    ASSERT_TRUE(run->has_value());
    EXPECT_EQ((*run)->detail, "Moved to Trash 2 messages with Newsletters");
    EXPECT_EQ((*run)->affected_ids, R"(["m2","m1"])");
    EXPECT_EQ((*run)->affected_count, 2);
    EXPECT_EQ((*run)->kind, "rule");
    auto rule = handle->get_automation_rule("r1");
    // The counter grows by the number of messages changed, not by the number of runs: one run over
    // two messages gives 2.
    EXPECT_EQ((*rule)->hit_count, 2);
    EXPECT_EQ((*rule)->last_run_at, kDispatchNow);
    // The repair that follows the dispatch has emptied the thread list.
    EXPECT_EQ(state("pending_dispatch_thread_repair"), "[]");

    // Again: the rows no longer match, so nothing happens.
    auto again = handle->dispatch_automation_run(plan("r1", "trash", {"m2", "m1"}), std::nullopt,
                                                 kDispatchNow, kDispatchToken);
    ASSERT_THAT(again, IsOk());
    EXPECT_EQ(*again, AutomationDispatchReceipt{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM automation_run"), 1);
}

TEST_F(DispatchTest, MessagesWithoutUsableTargetAreSkipped) {
    add_rule("r1", "archive");
    struct Case {
        const char* name;
        std::string channel;
        std::optional<std::string> key;
    };
    // Each case spoils one condition for a provider action. The last two keys carry the right
    // prefix for their channel, so those messages are skipped because of the connection's status
    // and the channel's capability, not the key.
    const std::vector<Case> cases = {
        {"key of another channel", "c1", "cg:ext"},
        {"empty external id", "c1", "c1:"},
        {"no key", "c1", std::nullopt},
        {"key without colon", "c1", "c1ext"},
        {"inactive connection", "cx", "cx:ext"},
        {"not an e-mail channel", "cs", "cs:ext"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "m" + std::to_string(n++);
        add_message(id, c.channel, c.key);
        auto receipt = handle->dispatch_automation_run(plan("r1", "archive", {id}), std::nullopt,
                                                       kDispatchNow, kDispatchToken);
        // A run that finds no usable message still succeeds. It changes nothing and, as the counts
        // after the loop show, leaves neither an event nor a ledger entry.
        ASSERT_THAT(receipt, IsOk());
        EXPECT_THAT(receipt->successful_ids, IsEmpty());
        EXPECT_EQ(status(id), "pending");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM triage_event"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM automation_run"), 0);
}

TEST_F(DispatchTest, SnoozeNeedsNoKeyQueuesNothingAndFillsBothLists) {
    add_rule("r1", "snooze");
    // An archive run would skip this message for its missing key. Snoozing stays local and sends
    // nothing to a provider, so no external id is needed.
    add_message("m1", "c1", std::nullopt);
    // A wake time not after now skips every message.
    auto early = handle->dispatch_automation_run(plan("r1", "snooze", {"m1"}), kDispatchNow,
                                                 kDispatchNow, kDispatchToken);
    ASSERT_THAT(early, IsOk());
    EXPECT_THAT(early->successful_ids, IsEmpty());
    auto no_wake = handle->dispatch_automation_run(plan("r1", "snooze", {"m1"}), std::nullopt,
                                                   kDispatchNow, kDispatchToken);
    ASSERT_THAT(no_wake, IsOk());
    EXPECT_THAT(no_wake->successful_ids, IsEmpty());

    auto receipt = handle->dispatch_automation_run(plan("r1", "snooze", {"m1"}), kDispatchNow + 600,
                                                   kDispatchNow, kDispatchToken);
    ASSERT_THAT(receipt, IsOk());
    EXPECT_THAT(receipt->successful_ids, ElementsAre("m1"));
    EXPECT_THAT(receipt->provider_action_ids, IsEmpty());
    EXPECT_EQ(handle->get_message("m1")->snoozed_until, kDispatchNow + 600);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_queue"), 0);
    // The wake time goes into the query as the whole number 1700000600, that is kDispatchNow +
    // 600.
    EXPECT_EQ(count("SELECT COUNT(*) FROM triage_event WHERE verb = 'snooze' AND snooze_until = " +
                    std::to_string(static_cast<std::int64_t>(kDispatchNow + 600))),
              1);
    // The two lists end differently. The thread list is emptied by the repair that follows the
    // dispatch, while the wake list keeps 'm1' until acknowledge_automation_state_ids removes it.
    EXPECT_EQ(state("pending_snooze_wake_repair"), R"(["m1"])");
    EXPECT_EQ(state("pending_dispatch_thread_repair"), "[]");
}

TEST_F(DispatchTest, MarkReadIsRecordedAsReadAndSenderWithoutAddressGetsNoEvent) {
    // The empty name makes the detail end after 'messages', with no 'with' part. The subject
    // condition is needed because the second sender has no domain to match.
    add_rule("r1", "mark_read", "", std::string(kSubjectConditions));
    add_message("m1", "c1", "c1:e1");
    add_message("m2", "c1", "c1:e2", "Newsletter team");
    auto receipt = handle->dispatch_automation_run(plan("r1", "mark_read", {"m1", "m2"}),
                                                   std::nullopt, kDispatchNow, kDispatchToken);
    ASSERT_THAT(receipt, IsOk());
    EXPECT_THAT(receipt->successful_ids, ElementsAre("m1", "m2"));
    EXPECT_TRUE(handle->get_message("m2")->is_read);
    // The query joins every row of the table, so 'm1:read' proves two things: the verb is 'read'
    // rather than 'mark_read', and 'm2' has no event.
    EXPECT_EQ(text("SELECT group_concat(message_id || ':' || verb) FROM triage_event"), "m1:read");
    // A missing event does not hold back the provider action, so both messages have one queued.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_queue WHERE action_type = 'mark_read'"), 2);
    EXPECT_EQ(handle->get_automation_run(*receipt->run_id).value()->detail,
              "Marked read 2 messages");
}

TEST_F(DispatchTest, FailingWriteOnThirdMessageLeavesNothing) {
    add_rule("r1", "archive");
    for (const char* id : {"m1", "m2", "m3"}) {
        add_message(id, "c1", std::string("c1:") + id);
    }
    // The fault hits the action for 'm3' alone, so the work for 'm1' and 'm2' has already been
    // done in the same transaction. The checks below show that it is rolled back with the rest.
    inject_fault("BEFORE INSERT", "action_queue", "NEW.entity_id = 'm3'");
    auto receipt = handle->dispatch_automation_run(plan("r1", "archive", {"m1", "m2", "m3"}),
                                                   std::nullopt, kDispatchNow, kDispatchToken);
    EXPECT_THAT(receipt, HasErrorKind(Kind::Other));
    for (const char* id : {"m1", "m2", "m3"}) {
        EXPECT_EQ(status(id), "pending") << id;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_queue"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM triage_event"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM automation_run"), 0);
    EXPECT_EQ(handle->get_automation_rule("r1").value()->hit_count, 0);
    // The key is absent rather than '[]': the repair list belongs to the same transaction, and the
    // repair that would empty it has not run.
    EXPECT_EQ(state("pending_dispatch_thread_repair"), std::nullopt);
    clear_fault();
    // The writer was released and the transaction closed: the next pass works.
    auto retried = handle->dispatch_automation_run(plan("r1", "archive", {"m1", "m2", "m3"}),
                                                   std::nullopt, kDispatchNow, kDispatchToken);
    ASSERT_THAT(retried, IsOk());
    EXPECT_EQ(retried->successful_ids.size(), 3u);
}

// ---- repair and acknowledgement ---------------------------------------------------------------

TEST_F(DispatchTest, RepairResetsListOfGoneMessagesAndRefusesUnreadableList) {
    // An id with no stored message counts as handled. If it stayed, the list would never become
    // empty.
    ASSERT_THAT(handle->set_automation_state("pending_dispatch_thread_repair", R"(["gone"])"),
                IsOk());
    EXPECT_THAT(handle->repair_pending_automation_dispatch(), IsOk());
    EXPECT_EQ(state("pending_dispatch_thread_repair"), "[]");

    ASSERT_THAT(handle->set_automation_state("pending_dispatch_thread_repair", "{not json"),
                IsOk());
    // Text that cannot be parsed is an error and stays as it was, so a failed repair does not
    // discard ids that it could not read.
    EXPECT_THAT(handle->repair_pending_automation_dispatch(), HasErrorKind(Kind::Other));
    EXPECT_EQ(state("pending_dispatch_thread_repair"), "{not json");

    // A dispatch that changes messages rewrites the list; the unreadable text is dropped.
    add_rule("r1", "archive");
    add_message("m1", "c1", "c1:e1");
    auto receipt = handle->dispatch_automation_run(plan("r1", "archive", {"m1"}), std::nullopt,
                                                   kDispatchNow, kDispatchToken);
    ASSERT_THAT(receipt, IsOk());
    EXPECT_EQ(state("pending_dispatch_thread_repair"), "[]");
}

// An observer of the thread rows runs between the repair's read of the list and its rewrite;
// ids another dispatch appends then must survive the rewrite.
class AppendingObserver : public ThreadObserver {
  public:
    // Keeps a reference and does not own the connection, which must outlive the observer.
    explicit AppendingObserver(sqlite::Connection& side) : side_(side) {}
    // Fires once on the next change (the snapshot delivered at subscription is not one).
    void arm() { armed_ = true; }
    void on_change(std::vector<Thread> /*threads*/) override {
        if (!armed_) {
            return;
        }
        // Disarmed before the write, so later changes leave the list alone. The result of the
        // write is ignored here, but the test would notice a failed update because 'late' would be
        // missing at the end.
        armed_ = false;
        (void)side_.exec(
            "UPDATE automation_state SET value = '[\"m1\",\"late\"]' WHERE key = "
            "'pending_dispatch_thread_repair'");
    }

  private:
    sqlite::Connection& side_;
    bool armed_ = false;
};

TEST_F(DispatchTest, RepairRemovesOnlyTheIdsItHandled) {
    add_message("m1", "c1", "c1:e1");
    auto observer = std::make_shared<AppendingObserver>(*side_);
    auto subscription = handle->observe_threads({}, observer);
    ASSERT_THAT(subscription, IsOk());
    ASSERT_THAT(handle->set_automation_state("pending_dispatch_thread_repair", R"(["m1"])"),
                IsOk());
    // Armed last. The snapshot delivered at subscription would otherwise use up the single shot,
    // and the observer's UPDATE needs the row that the previous call stored.
    observer->arm();
    EXPECT_THAT(handle->repair_pending_automation_dispatch(), IsOk());
    // The repair reads ["m1"], the observer turns the row into ["m1","late"], and the rewrite
    // takes out 'm1' alone. Writing back '[]' would have lost 'late'.
    EXPECT_EQ(state("pending_dispatch_thread_repair"), R"(["late"])");
}

TEST_F(DispatchTest, AcknowledgeRemovesExactlyTheGivenIds) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> acknowledged;
        std::string expected;
    };
    // The last two cases show that an acknowledgement always leaves a readable list: it creates a
    // missing row as '[]' and replaces unreadable text, where the thread repair would refuse it.
    const std::vector<Case> cases = {
        {"one of two", R"(["a","b"])", {"a"}, R"(["b"])"},
        {"unknown id", R"(["a","b"])", {"z"}, R"(["a","b"])"},
        {"absent key", std::nullopt, {"a"}, "[]"},
        {"unreadable list", "oops", {}, "[]"},
    };
    for (const std::string_view key :
         {"pending_snooze_wake_repair", "pending_snooze_cancel_repair"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.name);
            side_exec("DELETE FROM automation_state WHERE key = '" + std::string(key) + "'");
            if (c.stored) {
                ASSERT_THAT(handle->set_automation_state(key, *c.stored), IsOk());
            }
            ASSERT_THAT(handle->acknowledge_automation_state_ids(key, c.acknowledged), IsOk());
            EXPECT_EQ(state(key), c.expected);
        }
    }
    // The thread list is refused even with no ids to remove. It is cleared by
    // repair_pending_automation_dispatch, not by acknowledgement.
    auto refused = handle->acknowledge_automation_state_ids("pending_dispatch_thread_repair", {});
    ASSERT_THAT(refused, HasErrorKind(Kind::Other));
    EXPECT_EQ(refused.error().message, "unsupported automation repair state");
}

// ---- revert -----------------------------------------------------------------------------------

class RevertTest : public DispatchTest {
  protected:
    // Dispatches the rule's action over the ids at `ran_at`; the run id.
    std::string run_of(std::string action, std::vector<std::string> ids, double ran_at,
                       std::optional<double> wake = std::nullopt) {
        // Works on rule 'r1', which the test must have added with the same action.
        auto receipt = handle->dispatch_automation_run(plan("r1", std::move(action), ids), wake,
                                                       ran_at, kDispatchToken);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_THAT(receipt, IsOk());
        EXPECT_EQ(receipt->successful_ids, ids);
        return receipt->run_id.value_or("");
    }
    std::vector<std::string> action_types(const AutomationDispatchReceipt& receipt) {
        std::vector<std::string> out;
        for (const auto& id : receipt.provider_action_ids) {
            out.push_back(handle->get_action_queue_entry(id)->action_type);
        }
        return out;
    }
};

TEST_F(RevertTest, WindowBoundary) {
    add_rule("r1", "archive");
    struct Case {
        double after;
        bool allowed;
    };
    // The limit is inclusive: a revert exactly 2,592,000 seconds after the run is allowed, and one
    // second later it is refused.
    const std::vector<Case> cases = {
        {kThirtyDays - 1, true}, {kThirtyDays, true}, {kThirtyDays + 1, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        const std::string id = "m" + std::to_string(n++);
        add_message(id, "c1", "c1:" + id);
        const std::string run_id = run_of("archive", {id}, kDispatchNow);
        auto reverted =
            handle->revert_automation_run(run_id, kDispatchNow + c.after, kDispatchToken);
        if (c.allowed) {
            ASSERT_THAT(reverted, IsOk());
            EXPECT_THAT(reverted->successful_ids, ElementsAre(id));
            EXPECT_EQ(status(id), "pending");
        } else {
            ASSERT_THAT(reverted, HasErrorKind(Kind::Other));
            EXPECT_EQ(reverted.error().message, "automation run cannot be reverted");
            EXPECT_EQ(status(id), "archived");
            // A refused revert leaves both sides alone: the message stays archived and the run is
            // not stamped as reversed.
            EXPECT_FALSE(handle->get_automation_run(run_id).value()->reversed_at.has_value());
        }
    }
}

TEST_F(RevertTest, TrashRunRestoresUnchangedMessagesWithProviderCompensations) {
    add_rule("r1", "trash");
    // The action types expected for each restored message, in queue order. Channel 'cg' on the
    // google source needs 'untrash' and then 'unarchive', while 'c1' on the outlook source needs
    // 'untrash' alone.
    struct Case {
        const char* channel;
        std::vector<std::string> per_message;
    };
    const std::vector<Case> cases = {
        {"cg", {"untrash", "unarchive"}},
        {"c1", {"untrash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        std::vector<std::string> ids;
        for (int i = 0; i < 5; ++i) {
            // The channel is part of the id because both cases share one database.
            ids.push_back(std::string(c.channel) + "-m" + std::to_string(i));
            add_message(ids.back(), c.channel, std::string(c.channel) + ":x" + std::to_string(i));
        }
        const std::string run_id = run_of("trash", ids, kDispatchNow);
        // The user restored two of them meanwhile.
        for (const auto& id : {ids[1], ids[3]}) {
            Message m = *handle->get_message(id);
            m.status = "pending";
            ASSERT_THAT(handle->upsert_message(m), IsOk());
        }
        auto reverted = handle->revert_automation_run(run_id, kDispatchNow + 60, kDispatchToken);
        ASSERT_THAT(reverted, IsOk());
        // Messages 1 and 3 are no longer in the state the run left, so they are passed over. The
        // other three keep the run's order.
        EXPECT_THAT(reverted->successful_ids, ElementsAre(ids[0], ids[2], ids[4]));
        EXPECT_EQ(reverted->run_id, run_id);
        // The compensations are grouped by message, not by type. Three restored messages give six
        // actions for 'cg' and three for 'c1'.
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            expected.insert(expected.end(), c.per_message.begin(), c.per_message.end());
        }
        EXPECT_EQ(action_types(*reverted), expected);
        auto run = handle->get_automation_run(run_id).value();
        EXPECT_EQ(run->detail, "Reverted (3 of 5 \xE2\x80\x94 2 had changed since)");
        EXPECT_EQ(run->reversed_at, kDispatchNow + 60);
        for (const auto& id : ids) {
            EXPECT_EQ(status(id), "pending");
        }
        // A revert writes no triage event.
        EXPECT_EQ(count("SELECT COUNT(*) FROM triage_event WHERE verb <> 'trash'"), 0);

        // Still far inside the window, so the refusal comes from the earlier revert. The error
        // text is the same as for a run that is too old.
        auto twice = handle->revert_automation_run(run_id, kDispatchNow + 61, kDispatchToken);
        ASSERT_THAT(twice, HasErrorKind(Kind::Other));
        EXPECT_EQ(twice.error().message, "automation run cannot be reverted");
    }
}

TEST_F(RevertTest, LocalOnlyRestoresAndEdgeRuns) {
    add_rule("r1", "archive");
    add_message("m1", "c1", "c1:e1");
    const std::string run_id = run_of("archive", {"m1"}, kDispatchNow);
    // The key stopped being usable since: restored locally, no compensation.
    Message m = *handle->get_message("m1");
    // The prefix no longer names the message's channel 'c1'. A dispatch would skip such a message,
    // but a revert still restores it and just queues nothing for the provider.
    m.key = "other:e1";
    ASSERT_THAT(handle->upsert_message(m), IsOk());
    auto reverted = handle->revert_automation_run(run_id, kDispatchNow + 1, kDispatchToken);
    ASSERT_THAT(reverted, IsOk());
    EXPECT_THAT(reverted->successful_ids, ElementsAre("m1"));
    EXPECT_THAT(reverted->provider_action_ids, IsEmpty());
    EXPECT_EQ(status("m1"), "pending");

    // Nothing qualifies: the run is still stamped.
    add_message("m2", "c1", "c1:e2");
    const std::string second = run_of("archive", {"m2"}, kDispatchNow);
    Message m2 = *handle->get_message("m2");
    m2.status = "pending";
    ASSERT_THAT(handle->upsert_message(m2), IsOk());
    auto none = handle->revert_automation_run(second, kDispatchNow + 1, kDispatchToken);
    ASSERT_THAT(none, IsOk());
    EXPECT_THAT(none->successful_ids, IsEmpty());
    EXPECT_EQ(handle->get_automation_run(second).value()->detail,
              "Reverted (0 of 1 \xE2\x80\x94 1 had changed since)");

    // A stale session echoes the id, even of a run that does not exist.
    auto stale = handle->revert_automation_run("no-such-run", kDispatchNow, "session-6");
    ASSERT_THAT(stale, IsOk());
    EXPECT_THAT(stale->successful_ids, IsEmpty());
    EXPECT_EQ(stale->run_id, "no-such-run");
    EXPECT_THAT(handle->revert_automation_run("no-such-run", kDispatchNow, kDispatchToken),
                HasErrorKind(Kind::NotFound));
}

TEST_F(RevertTest, SnoozeRunRestoresOnlyStillSnoozedAndListsThemForCancel) {
    add_rule("r1", "snooze");
    add_message("m1", "c1", "c1:e1");
    add_message("m2", "c1", "c1:e2");
    const std::string run_id = run_of("snooze", {"m1", "m2"}, kDispatchNow, kDispatchNow + 3600);
    // m2 was woken early by the user.
    Message m2 = *handle->get_message("m2");
    // This differs from the run's wake time of kDispatchNow + 3600 and has already passed when the
    // revert runs at + 100, so the revert must leave 'm2' alone.
    m2.snoozed_until = kDispatchNow + 10;
    ASSERT_THAT(handle->upsert_message(m2), IsOk());
    auto reverted = handle->revert_automation_run(run_id, kDispatchNow + 100, kDispatchToken);
    ASSERT_THAT(reverted, IsOk());
    EXPECT_THAT(reverted->successful_ids, ElementsAre("m1"));
    EXPECT_THAT(reverted->provider_action_ids, IsEmpty());
    EXPECT_EQ(handle->get_message("m1")->snoozed_until, std::nullopt);
    // The ids whose snooze was undone go to their own list, apart from the wake list, and stay
    // there until acknowledged.
    EXPECT_EQ(state("pending_snooze_cancel_repair"), R"(["m1"])");
}

}  // namespace
}  // namespace corvanta_core
