// One automation pass of the application's automation service over an account of 100,000
// messages with 20 enabled archive rules (one per sender domain): the plan, the durable dispatch
// of its 20 runs of 50 messages each through the service's storage queue, the wake of the
// action queue and the refresh of the published lists, timed from the call until the pass
// returns. In the same iterations the core's bare calls over the next messages: the plan and
// one dispatch per planned run, called directly on the handle; "ratio" is pass / bare.

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "automation/automation_service.hpp"
#include "bench_util.hpp"
#include "corvanta/automation_passes.hpp"
#include "corvanta/automation_rules.hpp"
#include "corvanta/storage_handle.hpp"
#include "desktop_bench_account.hpp"
#include "live/scheduler.hpp"

namespace {

using corvanta::desktop::AutomationService;
using corvanta::desktop::AutomationServiceOptions;
using corvanta::desktop::Instant;
using corvanta::desktop::ManualScheduler;
using corvanta_core::StorageHandle;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;

// Builds one account file with messages and archive rules, then alternates a service pass with the
// same work done straight on the storage handle. Both sides share one handle and use up the same
// pool of pending messages, so each timed section works on what the earlier ones left. The account
// is written on the first entry into the benchmark function and kept for later repetitions. Each
// side must report 1,000 handled messages per iteration, otherwise the run stops before its
// counters are written.
constexpr int kMessages = 100'000;
// Must match the `i % 20` in the message insert, which spreads the senders over domains d0 to d19.
constexpr int kRules = 20;
// This value isn't passed to the service or the core. It is the batch size the benchmark expects
// of them, and a different one ends the run with an error.
constexpr int kPerRun = 50;

double nowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::shared_ptr<StorageHandle> populated(corvanta_bench::AccountFile& file) {
    // Message i is stamped base + 8i seconds, so the last one lies 800,000 seconds after base,
    // about 18 hours before now, and none falls in the future.
    const double base = nowSeconds() - 10 * 86400.0;
    {
        // This connection lives only in the inner block, so it is out of scope before the storage
        // handle opens the same file.
        auto db = corvanta_bench::open_or_throw(file.path());
        auto written = db->scoped_transaction([base](corvanta_core::sqlite::Connection& conn)
                                                  -> DatabaseResult<> {
            if (auto done = conn.exec(
                    "INSERT INTO source (id, name, slug) VALUES ('s1', 'Mail', 'mail');"
                    "INSERT INTO connection (id, source_id, status) VALUES ('k1', 's1', 'active');"
                    "INSERT INTO channel (id, connection_id, source_id, capability, name, enabled) "
                    "VALUES ('c1', 'k1', 's1', 'email', 'me@corp.example', 1)");
                !done) {
                return std::unexpected(DatabaseError::from_sqlite(done.error()));
            }
            auto messages = conn.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                "INSERT INTO message (id, channel_id, key, type, title, preview, status, "
                "timestamp, created_at, updated_at, sender, metadata) "
                "SELECT printf('m%06d', i), 'c1', printf('c1:x%06d', i), 'email', "
                "'Update ' || i, 'Preview of ' || i, 'pending', ?2 + i * 8.0, ?2 + i * 8.0, "
                "?2 + i * 8.0, 'Sender ' || (i % 97) || ' <news' || (i % 7) || '@d' || "
                "(i % 20) || '.example>', '{\"label_ids\":[\"INBOX\"]}' FROM n",
                kMessages, base);
            if (!messages) {
                return std::unexpected(DatabaseError::from_sqlite(messages.error()));
            }
            return {};
        });
        corvanta_bench::check(written);
    }
    auto handle = StorageHandle::open(file.path());
    corvanta_bench::check(handle);
    for (int i = 0; i < kRules; ++i) {
        corvanta_core::AutomationRuleDraft rule;
        // The prefix leaves room for exactly two digits, and starting at 10 keeps every id at full
        // UUID length for up to 90 rules.
        rule.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + i);
        rule.name = "Rule " + std::to_string(i);
        rule.conditions = R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"d)" +
                          std::to_string(i) + R"(.example"}]})";
        rule.action = "archive";
        rule.action_params = R"({"retroactive":true})";
        rule.source = "manual";
        // One second apart, so no two rules tie, and all of them are older than the first message.
        rule.created_at = base - 1000 + i;
        auto created = corvanta_core::create_automation_rule(**handle, rule);
        corvanta_bench::check(created);
    }
    return *handle;
}

void AutomationPassThroughService(benchmark::State& state) {
    // Declared before the handle, so it is destroyed after it at exit.
    static corvanta_bench::AccountFile file{"corvanta-desktop-automation-bench"};
    static const auto handle = populated(file);
    ManualScheduler scheduler;
    // Wakes are answered at once: the benchmark measures the service, not the provider engine.
    class Targets final : public corvanta::desktop::AutomationTargets {
      public:
        // A local class can't use the function's automatic variables; this works because the
        // handle is static.
        std::shared_ptr<corvanta_core::StorageHandle> currentStorage() override { return handle; }
        QFuture<void> wakeActionQueue(Instant) override { return QtFuture::makeReadyFuture(); }
        QFuture<void> scheduleSnoozeWake(const QUuid&, const QString&, Instant, Instant) override {
            return QtFuture::makeReadyFuture();
        }
        void cancelSnoozeWake(const QUuid&) override {}
    };
    AutomationServiceOptions options;
    options.targets = std::make_shared<Targets>();
    // The options keep a plain pointer, so the scheduler is declared ahead of the service and
    // outlives it.
    options.scheduler = &scheduler;
    options.now = [] { return Instant{nowSeconds()}; };
    options.calendar = [] { return corvanta::desktop::Calendar::current(); };
    options.log = [](const QString&) {};
    const auto service = AutomationService::create(std::move(options));
    service->adoptStorage(handle);
    // The bare dispatches carry the service's own session token.
    const std::string token = service->sessionToken().toStdString();

    double passSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QCoro::Task<int> pass = service->runPassTask(true);
        const int handled = QCoro::waitFor(pass);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (handled != kRules * kPerRun) {
            state.SkipWithError("the pass did not handle 20 runs of 50");
            return;
        }
        // With manual timing only this value counts as the iteration's time, which keeps the bare
        // calls below out of it.
        state.SetIterationTime(elapsed);
        passSeconds += elapsed;

        const auto bareStart = std::chrono::steady_clock::now();
        const double now = nowSeconds();
        // Planned after the pass has finished, so the plan picks from the messages that are still
        // pending.
        auto plan = corvanta_core::automation_plan(*handle, now, true);
        corvanta_bench::check(plan);
        std::size_t bareHandled = 0;
        for (const auto& run : plan->runs) {
            auto receipt = handle->dispatch_automation_run(run, std::nullopt, now, token);
            corvanta_bench::check(receipt);
            bareHandled += receipt->successful_ids.size();
        }
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        if (bareHandled != static_cast<std::size_t>(kRules * kPerRun)) {
            state.SkipWithError("the bare calls did not handle 20 runs of 50");
            return;
        }
        // Events still queued are handled here, outside both timed sections.
        QCoreApplication::processEvents();
    }
    corvanta_desktop_bench::reportAgainstBare(state, "pass_ms", passSeconds, bareSeconds);
}
// Each iteration archives 2,000 messages: 10 iterations and 3 repetitions fit the 100,000.
BENCHMARK(AutomationPassThroughService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    // Creates the Qt application before any benchmark runs; waiting for the pass needs its event
    // loop.
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
