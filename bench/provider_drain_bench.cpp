// Draining 1,000 queued archive actions of one connection into the fake provider server over
// loopback HTTP: per action the claim, the connection and configuration lookups, the token
// opened from its sealed blob, one POST to the provider (a stand-in write-back that sends the
// request the archive action would) and the guarded delete of the row.
//
// Counter: "actions_per_s" (actions settled per second of drain time). Seeding the queue and the
// database file is not timed.

#include "bench_util.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"

#include <benchmark/benchmark.h>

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
        return true;
    }();
    (void)routed;
    return fake;
}

std::string capability_json(const std::string& base_url) {
    return R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
        "modify": {"path": "/messages/{id}/modify", "method": "POST"}}}})";
}

// One POST per action to the endpoint the archive action names.
std::expected<Value, corvanta_core::provider_action::ActionError> archive_over_http(
    const corvanta_core::ActionQueueEntry& entry, const pc::CapabilityConfig& config,
    std::string_view /*sender*/, corvanta_base::rfc3339::UnixTime /*now*/,
    const http::ProviderRequests& client) {
    const pc::EndpointConfig* endpoint = config.endpoint("modify");
    auto answer =
        client.fetch_json_with_body(*endpoint, {{"id", entry.entity_id.value_or("")}},
                                    Value::object({{"removeLabelIds", Value::array({"INBOX"})}}));
    if (!answer) {
        corvanta_core::provider_action::ActionError error;
        error.message = answer.error().display();
        error.provider_kind = answer.error().kind;
        return std::unexpected(std::move(error));
    }
    return std::move(*answer);
}

void DrainOf1000Actions(benchmark::State& state) {
    auto& fake = server();
    const std::vector<std::uint8_t> key(32, 7);
    const auto blob = http::seal_token_blob(key, Value::object({{"accessToken", "tok-k1"}}));
    if (!blob) {
        throw std::runtime_error("sealing the token failed");
    }
    double drain_seconds = 0;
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
            entry.action_type = "archive";
            entry.entity_type = "message";
            entry.entity_id = "m" + std::to_string(i);
            entry.connection_id = "k1";
            entry.created_at = now - kActions + i;
            entry.updated_at = entry.created_at;
            entries.push_back(std::move(entry));
        }
        corvanta_bench::check(repos.action_queue.upsert_many(entries));

        corvanta_core::provider_sync::DrainInputs inputs;
        inputs.storage = db;
        inputs.clock = corvanta_base::clock::system();
        inputs.credentials =
            corvanta_core::provider_sync::CredentialSource(key, db, nullptr, {}, inputs.clock);
        inputs.http_clients = [](std::string base_url, std::map<std::string, std::string> headers,
                                 http::ProviderCredentials credentials) {
            return http::build_http_client(std::move(base_url), std::move(headers),
                                           std::move(credentials),
                                           http::HttpClientOptions{nullptr, true});
        };
        inputs.unsubscribe = orchestrator::refuse_unsubscribe;
        orchestrator::DrainServices services;
        services.execute_action = archive_over_http;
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
        auto left = repos.action_queue.list({});
        corvanta_bench::check(left);
        if (!left->empty()) {
            throw std::runtime_error(std::to_string(left->size()) + " rows left");
        }
        settled += static_cast<std::int64_t>(report.completed);
        state.ResumeTiming();
    }
    state.counters["actions_per_s"] = static_cast<double>(settled) / drain_seconds;
}

BENCHMARK(DrainOf1000Actions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
