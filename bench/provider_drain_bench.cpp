// Draining 1,000 queued actions of one connection into the fake provider server over loopback
// HTTP, through the drain's own write-back: per action the claim, the connection and
// configuration lookups, the token opened from its sealed blob, the request built from the
// configuration (an archive's body template, or a whole reply with a file for a send), one POST,
// and the guarded delete of the row (a send's receipt in its place).
//
// In the same iterations the same 1,000 POSTs (the archive's body) go straight through a
// provider client of the same kind, with no queue: "ratio" is drain time / direct time, the cost
// of the drain over the bare round trips, which stays comparable on a loaded machine.
//
// Counters: "actions_per_s" (actions settled per second of drain time), "direct_per_s" and
// "ratio". Seeding the queue and the database file is not timed.

#include "bench_util.hpp"
#include "loopback_drain.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"

#include <benchmark/benchmark.h>

#include "base/base64.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace http = corvanta_core::provider_http;
namespace orchestrator = corvanta_core::provider_sync::orchestrator;
namespace pc = corvanta_core::provider_config;
using corvanta_base::json::Value;

constexpr int kActions = 1000;

http::testing::FakeProviderServer& server() {
    static http::testing::FakeProviderServer fake;
    static const bool routed = [] {
        fake.set_accepted_token("tok-k1");
        fake.on("POST", "/messages/{id}/modify", [](const http::testing::FakeRequest& request) {
            return http::testing::FakeResponse::json(
                Value::object({{"id", request.path_params.at("id")}}));
        });
        fake.on("POST", "/messages/send", [](const http::testing::FakeRequest&) {
            return http::testing::FakeResponse::json(
                Value::object({{"id", "sent"}, {"threadId", "t1"}}));
        });
        return true;
    }();
    (void)routed;
    return fake;
}

std::string capability_json(const std::string& base_url) {
    return R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
        "modify": {"path": "/messages/{id}/modify", "method": "POST"},
        "send": {"path": "/messages/send", "method": "POST",
                 "bodyFormat": "rfc2822_raw_base64url"}}},
      "actions": {"archive": {"endpoint": "modify",
                              "bodyTemplate": {"removeLabelIds": ["INBOX"]}}}})";
}

// The payload of action `i`: an archive of one message, or a short reply with a 4 KiB file.
std::string payload_of(bool sends, int i) {
    const std::string id = "m" + std::to_string(i);
    if (!sends) {
        return *corvanta_base::json::write_sorted(Value::object({{"externalId", id}}));
    }
    static const std::string file = corvanta_base::base64::encode(std::string(4096, 'x'));
    return *corvanta_base::json::write_sorted(Value::object(
        {{"recipients", Value::array({"Bob <bob@example.org>"})},
         {"subject", "Re: figures " + id},
         {"body", "<p>Figures attached.</p>"},
         {"isHtml", true},
         {"inReplyTo", "<" + id + "@provider.test>"},
         {"references", "<" + id + "@provider.test>"},
         {"attachments",
          Value::array({Value::object(
              {{"filename", "figures.csv"}, {"mimeType", "text/csv"}, {"data", file}})})}}));
}

// The same number of archive POSTs sent straight through a provider client; the seconds taken.
double direct_posts(const std::string& base_url, const pc::CapabilityConfig& config) {
    auto client =
        http::build_bearer_client(base_url, {}, "tok-k1", http::HttpClientOptions{nullptr, true});
    corvanta_bench::check(client);
    const pc::EndpointConfig* endpoint = config.endpoint("modify");
    const Value body = Value::object({{"removeLabelIds", Value::array({"INBOX"})}});
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kActions; ++i) {
        corvanta_bench::check((*client)->fetch_json_with_body(
            *endpoint, {{"id", std::string("m").append(std::to_string(i))}}, body));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Argument 0: archives; 1: sends (each leaves a receipt row, removed untimed).
void DrainOf1000Actions(benchmark::State& state) {
    const bool sends = state.range(0) == 1;
    auto& fake = server();
    const std::vector<std::uint8_t> key(32, 7);
    const auto blob = http::seal_token_blob(key, Value::object({{"accessToken", "tok-k1"}}));
    if (!blob) {
        throw std::runtime_error("sealing the token failed");
    }
    const auto config =
        pc::CapabilityConfig::deserialize(capability_json(fake.base_url()), pc::ReadOptions{true});
    corvanta_bench::check(config);
    double drain_seconds = 0;
    double direct_seconds = 0;
    std::int64_t settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corvanta_bench::AccountFile file("corvanta-drain-bench");
        auto db = corvanta_bench::open_or_throw(file.path());
        orchestrator::Repositories repos(db);
        {
            auto held = db->lock_conn();
            corvanta_bench::check(held->exec(
                "INSERT INTO source (id, slug) VALUES ('src-1', 'mail');"
                "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email');"
                "INSERT INTO connection (id, source_id, name, status, tokens) VALUES ('k1',"
                " 'src-1', 'Me', 'active', '" +
                *blob + "');"));
        }
        corvanta_core::SourceCapability configured;
        configured.id = "sc-1";
        configured.source_id = "src-1";
        configured.capability_id = "cap-email";
        configured.configuration_json = capability_json(fake.base_url());
        corvanta_bench::check(corvanta_core::store::SourceCapabilityTable::upsert(*db, configured));
        const double now = corvanta_base::clock::now_seconds();
        std::vector<corvanta_core::ActionQueueEntry> entries;
        for (int i = 0; i < kActions; ++i) {
            corvanta_core::ActionQueueEntry entry;
            entry.id = "a-" + std::to_string(i);
            entry.action_type = sends ? "send" : "archive";
            entry.entity_type = "message";
            entry.payload = payload_of(sends, i);
            entry.connection_id = "k1";
            entry.created_at = now - kActions + i;
            entry.updated_at = entry.created_at;
            entries.push_back(std::move(entry));
        }
        corvanta_bench::check(repos.action_queue.upsert_many(entries));

        corvanta_core::provider_sync::DrainInputs inputs =
            corvanta_bench::loopback_drain_inputs(db, key);
        // The drain's own write-back (provider_action::execute_action).
        orchestrator::DrainServices services;
        services.config_read.allow_loopback_http = true;
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        const auto report =
            orchestrator::drain_queue_with_unsubscribe_mode(repos, inputs, services);
        drain_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        state.PauseTiming();
        if (!report.errors.empty()) {
            throw std::runtime_error(report.errors.front());
        }
        if (report.completed != kActions) {
            throw std::runtime_error("settled " + std::to_string(report.completed) + " actions");
        }
        // Archives leave no row; each send leaves its receipt.
        auto left = repos.action_queue.list({});
        corvanta_bench::check(left);
        const auto receipts = std::ranges::count_if(
            *left,
            [](const corvanta_core::ActionQueueEntry& e) { return e.status == "completed"; });
        if (left->size() != (sends ? static_cast<std::size_t>(kActions) : 0U) ||
            receipts != static_cast<std::ptrdiff_t>(left->size())) {
            throw std::runtime_error(std::to_string(left->size()) + " rows left, " +
                                     std::to_string(receipts) + " of them receipts");
        }
        settled += static_cast<std::int64_t>(report.completed);
        direct_seconds += direct_posts(fake.base_url(), *config);
        state.ResumeTiming();
    }
    state.counters["actions_per_s"] = static_cast<double>(settled) / drain_seconds;
    state.counters["direct_per_s"] = static_cast<double>(settled) / direct_seconds;
    state.counters["ratio"] = drain_seconds / direct_seconds;
}

BENCHMARK(DrainOf1000Actions)
    ->ArgName("sends")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
