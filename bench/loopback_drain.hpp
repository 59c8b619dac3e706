#pragma once

// What a benchmark's drain is given to reach a provider on this machine's loopback: the account
// database, the system clock, the connections' tokens opened with `key`, HTTP clients that allow
// plain loopback addresses, and no unsubscribe.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "db/database.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"

namespace corvanta_bench {

[[nodiscard]] inline corvanta_core::provider_sync::DrainInputs loopback_drain_inputs(
    const std::shared_ptr<corvanta_core::db::Database>& db, const std::vector<std::uint8_t>& key) {
    namespace http = corvanta_core::provider_http;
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
    inputs.unsubscribe = corvanta_core::provider_sync::orchestrator::refuse_unsubscribe;
    return inputs;
}

}  // namespace corvanta_bench
