#pragma once

// Test stand-ins for what the sync engine provides: a provider client answering by address.

#include <algorithm>
#include <expected>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/provider_client.hpp"

namespace corvanta_core::provider_config::testing {

using Response = std::expected<corvanta_base::json::Value, ProviderError>;

inline std::string read_testdata(const std::string& name) {
    std::ifstream in(std::string(CORVANTA_PROVIDER_CONFIG_TESTDATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline corvanta_base::json::Value json_of(std::string_view text) {
    auto v = corvanta_base::json::parse(text);
    return v ? std::move(*v) : corvanta_base::json::Value("<unparsable test json>");
}

inline CapabilityConfig config_of(std::string_view text) {
    auto c = CapabilityConfig::deserialize(text);
    return c ? std::move(*c) : CapabilityConfig{};
}

inline ProviderError http_error(std::uint16_t status, std::string body = {}) {
    return ProviderError{{ProviderError::Kind::RequestFailed, "provider refused"}, status, body};
}

// Answers each request by the first route whose address prefix matches: a route's responses are
// given out in order, the last one for every later request. Unrouted requests fail.
class FakeProviderClient final : public ProviderClient {
  public:
    void route(std::string url_prefix, std::vector<Response> responses) {
        routes_.push_back({std::move(url_prefix), std::move(responses), 0});
    }

    std::expected<corvanta_base::json::Value, ProviderError> send(
        const ProviderRequest& request) override {
        requests.push_back(request);
        for (Route& r : routes_) {
            if (request.url.starts_with(r.prefix) && !r.responses.empty()) {
                const std::size_t at = std::min(r.next, r.responses.size() - 1);
                ++r.next;
                return r.responses[at];
            }
        }
        return std::unexpected(ProviderError{{ProviderError::Kind::Other, "no route"}});
    }

    std::vector<ProviderRequest> requests;

  private:
    struct Route {
        std::string prefix;
        std::vector<Response> responses;
        std::size_t next;
    };
    std::vector<Route> routes_;
};

}  // namespace corvanta_core::provider_config::testing
