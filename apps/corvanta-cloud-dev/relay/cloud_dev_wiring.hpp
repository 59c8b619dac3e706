#pragma once

// The relay's and the model catalogue's part of the corvanta-cloud-dev program: their options
// on its command line, and starting them beside the cloud's HTTP server.
//
//   --relay-port N    the device-sync relay's loopback port (default 50051; 0: kernel-chosen)
//   --models DIR      the folder model files are served from (see model_catalogue.hpp)

#include "relay/dev_relay.hpp"
#include "relay/model_catalogue.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvanta_cloud_dev {

struct RelayAndModelArguments {
    std::uint16_t relay_port = 50051;
    std::optional<std::filesystem::path> models_dir;
};

enum class ArgumentUse {
    // Not one of these options: the caller reads it.
    NotOurs,
    Taken,
    // One of these options with a value it cannot take.
    Invalid,
};

// Reads one "--name value" pair into `out`.
[[nodiscard]] ArgumentUse take_relay_or_model_argument(std::string_view name,
                                                       std::string_view value,
                                                       RelayAndModelArguments& out);

// The relay's store beside the cloud's state file: "cloud.sqlite" has "cloud-relay.sqlite".
[[nodiscard]] std::filesystem::path relay_store_beside(const std::filesystem::path& state_file);

// Starts the relay on `arguments.relay_port` with its frames in `store` and writes
// "corvanta-cloud-dev: relay 127.0.0.1:<port>" as one line on `out`.
[[nodiscard]] std::expected<std::unique_ptr<relay::DevRelay>, std::string> serve_relay(
    const RelayAndModelArguments& arguments, std::filesystem::path store,
    relay::AccountForToken account_for_token, std::ostream& out,
    relay::DeviceSynced device_synced = {});

// Installs the catalogue and model-file routes on the cloud's HTTP server; the catalogue asks
// `account_for_token` for the request's bearer token.
void serve_models(corvanta_core::provider_http::testing::FakeProviderServer& http,
                  const RelayAndModelArguments& arguments,
                  relay::AccountForToken account_for_token);

}  // namespace corvanta_cloud_dev
