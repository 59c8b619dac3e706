// Automation passes over a fixture mailbox: the pause, the watermark gate, the candidate budget
// and the per-rule cap, the oldest rule winning a message, the pairs a pass leaves out, the
// watermark acknowledgement and runs recorded by the caller.

#include "api/services/automation_passes.hpp"

#include "api/handle_fixture_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core::api {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = CoreStorageError::Kind;

constexpr double kPassesNow = 1'700'000'000;
constexpr double kPassesDay = 86'400;
constexpr std::string_view kNewsConditions =
    R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"news.example"}]})";
// Read messages only: the prefilter cannot narrow it, so every pending row is a candidate.
constexpr std::string_view kReadConditions =
    R"({"v":1,"all":[{"field":"unread","op":"equals","value":false}]})";

class PassTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        side_exec(
            "INSERT INTO connection (id) VALUES ('k1');"
            "INSERT INTO channel (id, connection_id, capability, name) VALUES "
            "('c1', 'k1', 'email', 'me@corp.example');");
    }

    void add_rule(std::string id, std::string action, double created_at,
                  std::string_view conditions = kNewsConditions) {
        AutomationRule r;
        r.id = id;
        r.name = "Rule " + id;
        r.entity_type = "message";
        r.conditions = std::string(conditions);
        r.action = std::move(action);
        r.action_params = R"({"retroactive":true})";
        r.source = "manual";
        r.fingerprint = "fp-" + id;
        r.created_at = created_at;
        r.updated_at = created_at;
        ASSERT_THAT(handle->insert_automation_rule(r), ::testing::Optional(true));
    }

    // `count` messages m<first>.. from news.example, newest first one second apart.
    void add_news(int first, int count, double newest = kPassesNow - 60) {
        side_exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                  " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(first + count - 1) +
                  ") INSERT INTO message (id, channel_id, key, type, title, timestamp, "
                  "created_at, sender) SELECT 'm' || i, 'c1', 'c1:x' || i, 'email', 'Hello', " +
                  std::to_string(newest) + " - i, " + std::to_string(newest) +
                  " - i, 'News <a@news.example>' FROM n");
    }

    void add_run(std::string id, std::string rule_id, double ran_at, std::string ids,
                 bool reversed) {
        AutomationRun run;
        run.id = std::move(id);
        run.rule_id = std::move(rule_id);
        run.kind = "rule";
        run.action = "archive";
        run.affected_ids = std::move(ids);
        run.affected_count = 1;
        run.ran_at = ran_at;
        if (reversed) {
            run.reversed_at = ran_at + 60;
        }
        ASSERT_THAT(handle->insert_scheduler_automation_run(run), IsOk());
    }

    AutomationPlan plan(bool force = false, double now = kPassesNow) {
        auto planned = automation_plan(*handle, now, force);
        EXPECT_THAT(planned, IsOk());
        return planned.value_or(AutomationPlan{});
    }
};

std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) {
        out.push_back("m" + std::to_string(i));
    }
    return out;
}

TEST_F(PassTest, PauseAndGate) {
    add_news(0, 3);
    struct Case {
        const char* name;
        std::optional<std::string> paused;
        bool force;
        bool plans;
    };
    const std::vector<Case> cases = {
        {"paused", "true", true, false},
        {"paused, capitals", "TRUE", false, true},
        {"paused, 1", "1", false, true},
        {"not paused", std::nullopt, false, true},
    };
    add_rule("r1", "archive", 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        side_exec("DELETE FROM automation_state");
        if (c.paused) {
            ASSERT_THAT(handle->set_automation_state("global_paused", *c.paused), IsOk());
        }
        const AutomationPlan p = plan(c.force);
        if (c.plans) {
            EXPECT_EQ(p.observed_created_at, kPassesNow - 60);
            ASSERT_EQ(p.runs.size(), 1u);
            EXPECT_EQ(p.runs[0].message_ids, numbered(0, 2));
        } else {
            EXPECT_EQ(p, AutomationPlan{});
        }
    }

    // Acknowledged: the gate stays closed until a newer message arrives or the pass is forced.
    side_exec("DELETE FROM automation_state");
    ASSERT_THAT(acknowledge_automation_pass(*handle, kPassesNow - 60), IsOk());
    EXPECT_THAT(plan().runs, IsEmpty());
    EXPECT_EQ(plan().observed_created_at, kPassesNow - 60);
    EXPECT_EQ(plan(true).runs.size(), 1u);
    add_news(10, 1, kPassesNow);
    EXPECT_EQ(plan().runs.size(), 1u);
    // A stored watermark that does not read counts as 0.
    ASSERT_THAT(handle->set_automation_state("last_seen_message_created_at", "soon"), IsOk());
    EXPECT_EQ(plan().runs.size(), 1u);
}

TEST_F(PassTest, AgeRuleOpensGateAndNoRulesGiveTheWatermark) {
    add_news(0, 2);
    EXPECT_EQ(plan(), (AutomationPlan{kPassesNow - 60, {}}));
    ASSERT_THAT(acknowledge_automation_pass(*handle, kPassesNow), IsOk());
    add_rule("r1", "archive", 100,
             R"({"v":1,"all":[{"field":"age_days","op":"equals","value":1}]})");
    // Nothing is newer than the watermark, but a rule on message age reads anyway (the rule
    // itself need not match anything now).
    add_news(5, 1, kPassesNow - 3 * kPassesDay);
    const AutomationPlan p = plan();
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_THAT(p.runs[0].message_ids, ElementsAre("m5"));
}

TEST_F(PassTest, OldestRuleWinsAndEachRuleGetsAtMostFifty) {
    add_news(0, 120);
    add_rule("r-new", "trash", 200);
    add_rule("r-old", "archive", 100);
    const AutomationPlan p = plan();
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].rule_id, "r-old");
    EXPECT_EQ(p.runs[0].message_ids, numbered(0, 49));
    EXPECT_EQ(p.runs[0].detail, "Archived 50 messages with Rule r-old");
    EXPECT_EQ(p.runs[0].action_params, R"({"retroactive":true})");
    EXPECT_EQ(p.runs[1].rule_id, "r-new");
    EXPECT_EQ(p.runs[1].message_ids, numbered(50, 99));
}

TEST_F(PassTest, DispatchedPassLeavesTheRestForTheNextPass) {
    add_news(0, 120);
    add_rule("r1", "archive", 100);
    ASSERT_THAT(handle->set_automation_state("active_session_token", "s"), IsOk());
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const AutomationPlan p = plan();
        ASSERT_EQ(p.runs.size(), 1u);
        const int first = pass * 50;
        EXPECT_EQ(p.runs[0].message_ids, numbered(first, std::min(first + 49, 119)));
        auto receipt = handle->dispatch_automation_run(p.runs[0], std::nullopt, kPassesNow, "s");
        ASSERT_THAT(receipt, IsOk());
        EXPECT_EQ(receipt->successful_ids, p.runs[0].message_ids);
    }
    EXPECT_THAT(plan().runs, IsEmpty());
}

TEST_F(PassTest, CandidateBudgetIsSharedRoundRobin) {
    // 5100 unread messages; the oldest 150 are read. A rule on read messages reads the newest
    // 5000 at most, which hold 50 read ones; two such rules share the budget and see none.
    add_news(0, 5100);
    side_exec("UPDATE message SET is_read = 1 WHERE timestamp <= " +
              std::to_string(kPassesNow - 60 - 4950));
    struct Case {
        const char* name;
        int rules;
        std::vector<std::string> planned;
    };
    const std::vector<Case> cases = {
        {"one rule", 1, numbered(4950, 4999)},
        {"two rules", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        side_exec("DELETE FROM automation_rule");
        for (int r = 0; r < c.rules; ++r) {
            add_rule("r" + std::to_string(r), r == 0 ? "archive" : "trash", 100 + r,
                     kReadConditions);
        }
        const AutomationPlan p = plan();
        if (c.planned.empty()) {
            EXPECT_THAT(p.runs, IsEmpty());
        } else {
            ASSERT_EQ(p.runs.size(), 1u);
            EXPECT_EQ(p.runs[0].message_ids, c.planned);
        }
    }
}

TEST_F(PassTest, HandledAndRevertedPairsAreLeftOut) {
    struct Case {
        const char* name;
        double age_days;
        bool reversed;
        bool planned;
    };
    const std::vector<Case> cases = {
        {"handled 13 days ago", 13, false, false},
        {"reverted 13 days ago", 13, true, false},
        {"handled 15 days ago", 15, false, true},
        // Reverted by the user: not handled by this rule again while the ledger keeps the run.
        {"reverted 15 days ago", 15, true, false},
        {"reverted 89 days ago", 89, true, false},
        {"reverted 91 days ago", 91, true, true},
    };
    add_news(0, 1);
    add_rule("r1", "archive", 100);
    add_rule("r2", "trash", 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        side_exec("DELETE FROM automation_run");
        add_run("run", "r1", kPassesNow - c.age_days * kPassesDay, R"(["m0"])", c.reversed);
        const AutomationPlan p = plan();
        ASSERT_EQ(p.runs.size(), 1u);
        // When r1 may not have it, the next rule takes it.
        EXPECT_EQ(p.runs[0].rule_id, c.planned ? "r1" : "r2");
    }
}

TEST_F(PassTest, AcknowledgeNeverMovesBack) {
    struct Step {
        double observed;
        std::string stored;
    };
    const std::vector<Step> steps = {
        {1'700'000'000.5, "1700000000.5"},
        {1'600'000'000, "1700000000.5"},
        {std::nan(""), "1700000000.5"},
        {1'800'000'000, "1800000000"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.observed);
        ASSERT_THAT(acknowledge_automation_pass(*handle, s.observed), IsOk());
        EXPECT_EQ(handle->get_automation_state("last_seen_message_created_at").value(), s.stored);
    }
}

TEST_F(PassTest, RecordAutomationRun) {
    add_rule("r1", "archive", 100);
    auto none = record_automation_run(*handle, "r1", "archive", "Archived", {}, kPassesNow);
    ASSERT_THAT(none, IsOk());
    EXPECT_EQ(*none, std::nullopt);

    auto too_many =
        record_automation_run(*handle, "r1", "archive", "Archived", numbered(0, 50), kPassesNow);
    ASSERT_THAT(too_many, HasErrorKind(Kind::Other));
    EXPECT_EQ(too_many.error().message, "automation run exceeds the per-pass cap");

    auto three = record_automation_run(*handle, "r1", "archive", "Archived 3 messages",
                                       {"a", "b", "a"}, kPassesNow);
    ASSERT_THAT(three, IsOk());
    ASSERT_TRUE(three->has_value());
    EXPECT_EQ((*three)->affected_ids, R"(["a","b","a"])");
    EXPECT_EQ(handle->get_automation_rule("r1").value()->hit_count, 3);
    EXPECT_EQ(handle->get_automation_run((*three)->id).value(), **three);
}

}  // namespace
}  // namespace corvanta_core::api
