// The triage log and the AI prompt overrides through the handle: events are put in step with
// their stored messages and stored all together or not at all; the 180-day window; prompt
// overrides replaced whole by slug.

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using Kind = CoreStorageError::Kind;

constexpr double kTriageDay = 86400;

TriageEvent triage_event(std::string id, std::string message_id, std::string channel_id,
                         std::string conversation_key, double occurred_at = 1000) {
    TriageEvent e;
    e.id = std::move(id);
    e.verb = "archive";
    e.message_id = std::move(message_id);
    e.conversation_key = std::move(conversation_key);
    e.channel_id = std::move(channel_id);
    e.sender_email = "a@example.com";
    e.sender_domain = "example.com";
    e.origin = "user_single";
    e.occurred_at = occurred_at;
    return e;
}

std::vector<std::string> keys(const StorageResult<std::vector<TriageEvent>>& events) {
    std::vector<std::string> out;
    for (const auto& e : events.value_or(std::vector<TriageEvent>{})) {
        out.push_back(e.id + "=" + e.channel_id + "/" + e.conversation_key);
    }
    return out;
}

using TriageTest = testutil::HandleFixture;

TEST_F(TriageTest, EventsTakeTheConversationAndChannelOfTheirStoredMessage) {
    side_exec(
        "INSERT INTO message (id, channel_id, key, thread_id) VALUES "
        "('m-thread', 'ch-real', 'ch-real:k1', 't1'), "
        "('m-key', 'ch-real', 'ch-real:k2', ''), "
        "('m-bare', NULL, NULL, NULL)");
    // Each case: message id, the caller's channel and key, what is stored.
    ASSERT_THAT(handle->insert_triage_events({
                    triage_event("e1", "m-thread", "ch-given", "anything"),
                    triage_event("e2", "m-key", "ch-given", "anything"),
                    triage_event("e3", "m-bare", "ch-given", "anything"),
                    triage_event("e4", "m-gone", "ch1", "ch1:conv"),
                    triage_event("e5", "m-gone", "ch1", "ch2:conv"),
                    triage_event("e6", "m-gone", "ch1", "ch1:"),
                }),
                IsOk());
    EXPECT_THAT(keys(handle->recent_triage_events_for_bridge(0)),
                ElementsAre("e1=ch-real/t1", "e2=ch-real/k2", "e3=ch-given/m-bare", "e4=ch1/conv",
                            "e5=ch1/ch2:conv", "e6=ch1/"));
}

TEST_F(TriageTest, ACallIsStoredWholeOrNotAtAll) {
    EXPECT_THAT(handle->insert_triage_events({}), IsOk());

    auto dup = handle->insert_triage_events({triage_event("e1", "m", "ch", "k"),
                                             triage_event("e2", "m", "ch", "k"),
                                             triage_event("e1", "m", "ch", "k")});
    EXPECT_THAT(dup, HasErrorKind(Kind::Other));
    EXPECT_THAT(handle->recent_triage_events_for_bridge(0), Optional(IsEmpty()));

    // A failure of the call's last insert takes the earlier ones back; the writer is released.
    inject_fault("BEFORE INSERT", "triage_event", "NEW.id = 'e3'");
    auto failed = handle->insert_triage_events({triage_event("e1", "m", "ch", "k"),
                                                triage_event("e2", "m", "ch", "k"),
                                                triage_event("e3", "m", "ch", "k")});
    ASSERT_THAT(failed, HasErrorKind(Kind::Other));
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    EXPECT_THAT(handle->recent_triage_events_for_bridge(0), Optional(IsEmpty()));
    clear_fault();
    EXPECT_THAT(handle->insert_triage_events({triage_event("e1", "m", "ch", "k")}), IsOk());

    // A failed message read stops the call before anything is written.
    side_exec("ALTER TABLE message RENAME TO message_away");
    EXPECT_THAT(handle->insert_triage_events({triage_event("e9", "m", "ch", "k")}),
                HasErrorKind(Kind::Other));
    side_exec("ALTER TABLE message_away RENAME TO message");
    EXPECT_THAT(keys(handle->recent_triage_events_for_bridge(0)), ElementsAre("e1=ch/k"));
}

TEST_F(TriageTest, TheWindowIncludesItsStartAndPruningKeepsExactly180Days) {
    const double now = 400 * kTriageDay;
    const double edge = now - 180 * kTriageDay;
    ASSERT_THAT(handle->insert_triage_events({triage_event("late", "m", "ch", "k", edge + 5),
                                              triage_event("old", "m", "ch", "k", edge - 1),
                                              triage_event("edge", "m", "ch", "k", edge)}),
                IsOk());
    EXPECT_THAT(keys(handle->recent_triage_events_for_bridge(edge)),
                ElementsAre("edge=ch/k", "late=ch/k"));

    ASSERT_THAT(handle->prune_triage_events(now), IsOk());
    EXPECT_THAT(keys(handle->recent_triage_events_for_bridge(0)),
                ElementsAre("edge=ch/k", "late=ch/k"));
}

// ---- AI prompt overrides ----------------------------------------------------------------------

AiPrompt ai_prompt(std::string slug, std::string system_template) {
    AiPrompt p;
    p.slug = std::move(slug);
    p.name = "Prompt";
    p.system_template = std::move(system_template);
    p.max_tokens = 300;
    p.temperature = 0.3;
    p.updated_at = 1;
    return p;
}

TEST_F(TriageTest, APromptOverrideIsReplacedWholeAndGoneAfterDelete) {
    auto first = ai_prompt("summary", "Today is {{today}}.");
    first.description = "old";
    ASSERT_THAT(handle->upsert_ai_prompt(first), IsOk());
    ASSERT_THAT(handle->upsert_ai_prompt(ai_prompt("action_items", "Find actions.")), IsOk());
    auto second = ai_prompt("summary", "Be brief.");
    second.max_tokens = 80;
    ASSERT_THAT(handle->upsert_ai_prompt(second), IsOk());

    EXPECT_THAT(handle->get_ai_prompt("summary"), Optional(second));
    auto listed = handle->list_ai_prompts();
    ASSERT_THAT(listed, IsOk());
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].slug, "action_items");

    ASSERT_THAT(handle->delete_ai_prompt("summary"), IsOk());
    ASSERT_THAT(handle->delete_ai_prompt("summary"), IsOk());
    auto gone = handle->get_ai_prompt("summary");
    ASSERT_THAT(gone, HasErrorKind(Kind::NotFound));
    EXPECT_EQ(gone.error().display(), "not found: ai_prompt summary");
}

}  // namespace
}  // namespace corvanta_core
