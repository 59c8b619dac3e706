/*
 * Reads the relay and model options off the command line, then starts the relay and adds the model
 * routes to the cloud's HTTP server. The parsed arguments carry the port and folder from the first
 * step to the later two. Both services resolve bearer tokens through a lookup the caller passes
 * in, so they accept the same accounts.
 */
#include "relay/cloud_dev_wiring.hpp"

#include "provider_sync/http/fake_provider_server_testutil.hpp"

#include <charconv>
#include <utility>

namespace corvanta_cloud_dev {

ArgumentUse take_relay_or_model_argument(std::string_view name, std::string_view value,
                                         RelayAndModelArguments& out) {
    if (name == "--relay-port") {
        unsigned port = 0;
        // from_chars stops at the first character that is no digit, so "80x" parses as 80 and only
        // the end check rejects it. "70000" parses whole and fails the range check, which must
        // precede the narrowing cast.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            port > 65535) {
            return ArgumentUse::Invalid;
        }
        out.relay_port = static_cast<std::uint16_t>(port);
        return ArgumentUse::Taken;
    }
    if (name == "--models") {
        std::error_code error;
        // With an error_code, a path that cannot be examined counts as no directory instead of
        // throwing.
        if (value.empty() || !std::filesystem::is_directory(value, error)) {
            return ArgumentUse::Invalid;
        }
        out.models_dir = std::filesystem::absolute(value, error);
        return error ? ArgumentUse::Invalid : ArgumentUse::Taken;
    }
    return ArgumentUse::NotOurs;
}

std::filesystem::path relay_store_beside(const std::filesystem::path& state_file) {
    // Only the last extension goes: "a.b.sqlite" gives "a.b-relay.sqlite".
    return state_file.parent_path() / (state_file.stem().string() + "-relay.sqlite");
}

std::expected<std::unique_ptr<relay::DevRelay>, std::string> serve_relay(
    const RelayAndModelArguments& arguments, std::filesystem::path store,
    relay::AccountForToken account_for_token, std::ostream& out,
    relay::DeviceSynced device_synced) {
    relay::DevRelayOptions options;
    options.port = arguments.relay_port;
    options.store_path = std::move(store);
    options.account_for_token = std::move(account_for_token);
    options.device_synced = std::move(device_synced);
    auto started = relay::DevRelay::start(std::move(options));
    if (started) {
        out << "corvanta-cloud-dev: relay 127.0.0.1:" << (*started)->port() << std::endl;
    }
    return started;
}

void serve_models(corvanta_core::provider_http::testing::FakeProviderServer& http,
                  const RelayAndModelArguments& arguments,
                  relay::AccountForToken account_for_token) {
    models::ModelRouteOptions options;
    options.base_url = http.base_url();
    options.models_dir = arguments.models_dir;
    // An empty lookup makes every token invalid rather than throwing bad_function_call.
    options.token_valid = [lookup = std::move(account_for_token)](std::string_view token) {
        return lookup && lookup(token).has_value();
    };
    models::install_model_routes(http, std::move(options));
}

}  // namespace corvanta_cloud_dev
