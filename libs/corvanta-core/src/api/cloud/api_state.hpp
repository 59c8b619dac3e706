#pragma once

// The state of one CorvantaApi object and the request helpers its methods share. Internal to
// src/api/cloud.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "cloud/api_options.hpp"
#include "cloud/request.hpp"
#include "corvanta/cloud_api.hpp"
#include "corvanta/storage_handle.hpp"
#include "provider_config/capability_config.hpp"

namespace corvanta_core {

// What one watch registration came to (an ApiError aside).
enum class WatchResult {
    Registered,
    Rested,  // the provider refused; the channel's refusal marks were written
};

struct CorvantaApi::State {
    std::shared_ptr<StorageHandle> storage;
    std::string base_url;
    std::optional<std::string> device_token;
    std::shared_ptr<const cloud::HttpClient> client;
    std::shared_ptr<const corvanta_base::clock::Clock> clock;
    provider_config::ReadOptions config_read;
    provider_http::HttpClientOptions provider_client;
    mutable std::mutex token_mutex;  // guards auth_token only; never held across a request
    std::string auth_token;

    // base + path with the bearer and device headers, "Accept: application/json" and, with a
    // body, its compact JSON (members in the order set) as application/json; judged.
    [[nodiscard]] std::expected<cloud::HttpReply, ApiError> send(
        std::string_view method, std::string_view path,
        const std::optional<corvanta_base::json::Value>& body) const;
    // GET base + path, judged, its body's list `items`.
    [[nodiscard]] std::expected<corvanta_base::json::Array, ApiError> get_list(
        std::string_view path) const;

    // Whole seconds and whole milliseconds since the epoch, from the object's clock.
    [[nodiscard]] double now_whole_seconds() const;
    [[nodiscard]] std::int64_t now_millis() const;

    // One channel's watch: the provider watch, then the cloud's routing entry, then the marks.
    [[nodiscard]] std::expected<WatchResult, ApiError> register_channel_watch(
        const Channel& channel, const std::string& capability_slug,
        const provider_config::CapabilityConfig& config, const std::string& source_slug,
        const std::string& access_token) const;
    // Writes the refusal marks of a channel whose provider refused the watch.
    [[nodiscard]] std::expected<void, ApiError> park_channel_push(const Channel& channel,
                                                                  std::uint16_t status,
                                                                  std::string_view text) const;
};

inline constexpr std::string_view kCloudLogTarget = "corvanta_core::bridge::api";

}  // namespace corvanta_core
