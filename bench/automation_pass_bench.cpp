// One automation pass (planning only) over an account of 100,000 messages with 20 enabled
// rules, each matching the mail of one of 20 sender domains: every rule reads one page of
// candidates, counts more than enough matches and stops, and the plan gives each rule 50
// messages. The budget variant uses rules whose conditions the SQL prefilter cannot narrow and
// that match nothing, so the pass reads its whole 5000-row budget. The closed-gate pass runs
// after the watermark was acknowledged with no rule depending on message age: it should cost
// only the repair step and a few single-row reads.

#include "api/services/automation_passes.hpp"
#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::StorageHandle;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;

constexpr int kMessages = 100'000;
constexpr int kRules = 20;
constexpr double kNow = 1'700'000'000;

// Seeds the messages once, then gives a handle with `conditions_of(i)` as rule i's conditions.
template <class Conditions>
std::shared_ptr<StorageHandle> populated(AccountFile& file, Conditions conditions_of) {
    {
        auto db = open_or_throw(file.path());
        auto written =
            db->scoped_transaction([](corvanta_core::sqlite::Connection& conn) -> DatabaseResult<> {
                if (auto done = conn.exec(
                        "INSERT INTO connection (id) VALUES ('k1');"
                        "INSERT INTO channel (id, connection_id, capability, name) VALUES "
                        "('c1', 'k1', 'email', 'me@corp.example')");
                    !done) {
                    return std::unexpected(DatabaseError::from_sqlite(done.error()));
                }
                auto messages = conn.execute(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO message (id, channel_id, key, type, title, preview, timestamp, "
                    "created_at, updated_at, sender, metadata) "
                    "SELECT printf('m%06d', i), 'c1', printf('c1:x%06d', i), 'email', "
                    "'Update ' || i, 'Preview of ' || i, 1699000000.0 + i * 9.0, "
                    "1699000000.0 + i * 9.0, 1699000000.0 + i * 9.0, "
                    "'Sender ' || (i % 97) || ' <news' || (i % 7) || '@d' || (i % 20) || "
                    "'.example>', '{\"label_ids\":[\"INBOX\"]}' FROM n",
                    kMessages);
                if (!messages) {
                    return std::unexpected(DatabaseError::from_sqlite(messages.error()));
                }
                return {};
            });
        check(written);
    }
    auto handle = StorageHandle::open(file.path());
    check(handle);
    for (int i = 0; i < kRules; ++i) {
        corvanta_core::AutomationRule rule;
        rule.id = "rule-" + std::to_string(i);
        rule.name = "Rule " + std::to_string(i);
        rule.entity_type = "message";
        rule.conditions = conditions_of(i);
        rule.action = "archive";
        rule.action_params = R"({"retroactive":true})";
        rule.source = "manual";
        rule.fingerprint = "fingerprint-" + std::to_string(i);
        rule.created_at = 1000 + i;
        rule.updated_at = rule.created_at;
        check((*handle)->insert_automation_rule(rule));
    }
    return *handle;
}

std::string domain_rule(int i) {
    return R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"d)" +
           std::to_string(i) + R"(.example"}]})";
}

// Read messages only, and every message is unread: the prefilter keeps every pending row and
// nothing matches, so the rules share the whole budget.
std::string unmatched_rule(int /*i*/) {
    return R"({"v":1,"all":[{"field":"unread","op":"equals","value":false}]})";
}

void run_pass(benchmark::State& state, const StorageHandle& handle, bool force,
              std::size_t expected_runs) {
    for (auto _ : state) {
        auto plan = corvanta_core::api::automation_plan(handle, kNow, force);
        check(plan);
        if (plan->runs.size() != expected_runs) {
            state.SkipWithError("unexpected plan");
            return;
        }
        benchmark::DoNotOptimize(plan);
    }
}

void BM_AutomationPass(benchmark::State& state) {
    static AccountFile file{"corvanta-pass-bench"};
    static const auto handle = populated(file, domain_rule);
    run_pass(state, *handle, true, kRules);
}

void BM_AutomationPassFullBudget(benchmark::State& state) {
    static AccountFile file{"corvanta-pass-budget-bench"};
    static const auto handle = populated(file, unmatched_rule);
    run_pass(state, *handle, true, 0);
}

void BM_AutomationPassGateClosed(benchmark::State& state) {
    static AccountFile file{"corvanta-pass-gate-bench"};
    static const auto handle = [] {
        auto h = populated(file, domain_rule);
        check(corvanta_core::api::acknowledge_automation_pass(*h, kNow));
        return h;
    }();
    run_pass(state, *handle, false, 0);
}

}  // namespace

BENCHMARK(BM_AutomationPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomationPassFullBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomationPassGateClosed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
