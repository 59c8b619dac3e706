#pragma once

// What a cloud client object uses besides its storage and tokens. Production code takes the
// defaults; tests hand in an HTTP client with short time-outs, a clock of their own and provider
// clients that may reach a loopback server.

#include <memory>

#include "base/clock.hpp"
#include "cloud/request.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/http/http_client.hpp"

namespace corvanta_core::cloud {

struct ApiOptions {
    std::shared_ptr<const HttpClient> client;                  // none: shared_http_client()
    std::shared_ptr<const corvanta_base::clock::Clock> clock;  // none: the system clock
    // How channel discovery and watch registration read capability configurations and build
    // their provider clients.
    provider_config::ReadOptions config_read;
    provider_http::HttpClientOptions provider_client;
};

}  // namespace corvanta_core::cloud
