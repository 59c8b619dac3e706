#pragma once

// The core's client of the cloud API over one account's storage. Each method sends its request,
// judges the response, decodes the JSON body and writes what it read through the storage handle;
// a failed request or decoding writes nothing. Requests carry "Authorization: Bearer <token>"
// (the token can be replaced at any time) and, when the object has one, the device token as
// "X-Corvanta-Device". Methods block until the exchange ends; call them off the main thread.
// The object may be shared between threads; no lock is held across a request.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "corvanta/cloud_records.hpp"

namespace corvanta_core {

class StorageHandle;

namespace cloud {
class HttpClient;
struct ApiOptions;
}  // namespace cloud

// How the client reaches the providers it lists channels and registers watches at.
struct CorvantaApiOptions {
    // Also accept provider base URLs of plain http whose host is a loopback address (a
    // development build against the local development cloud). Off: https only.
    bool allow_loopback_http = false;
};

class CorvantaApi {
  public:
    // Trims every trailing "/" from the base URL; sends nothing and cannot fail.
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token);
    // The same with the options given.
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token, const CorvantaApiOptions& options);
    // The same over another HTTP client (tests: short time-outs).
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create_with_client(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token, std::shared_ptr<const cloud::HttpClient> client);
    // The same with every collaborator chosen (tests: a clock, loopback provider servers).
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create_with_options(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token, const cloud::ApiOptions& options);

    ~CorvantaApi();
    CorvantaApi(const CorvantaApi&) = delete;
    CorvantaApi& operator=(const CorvantaApi&) = delete;

    // Requests started afterwards carry the new token.
    void set_auth_token(std::string auth_token);

    // GET /sources: sources, capabilities (with this source's configuration of each) and
    // categories upserted with stable junction ids; then the prompts (a failure there is logged
    // and skipped). Returns the number of sources listed.
    [[nodiscard]] std::expected<std::uint32_t, ApiError> refresh_reference_data() const;
    // GET /ai/prompts: each prompt upserted by slug with `updated_at` = now.
    [[nodiscard]] std::expected<void, ApiError> refresh_ai_prompts(double now) const;
    // GET /connections: the local connections made to agree with the server's list (new and
    // changed ones written, "deleted" ones destroyed, "disconnected" ones disconnected, unlisted
    // ones destroyed). Returns the number of connections listed.
    [[nodiscard]] std::expected<std::uint32_t, ApiError> refresh_connections() const;

    // Channel discovery on the device: each capability of the connection's source with a
    // discovery block lists its channels at the provider with `access_token` (a capability that
    // fails is logged and skipped); the channels, never the token, are posted to
    // POST /channels/discover, and the rows the cloud answers with are stored (a stored row keeps
    // its sync progress; its metadata is merged). Then the connection's push watches are
    // registered (register_webhooks). Returns the number of rows the cloud answered with.
    // Errors: Storage when the connection or its capabilities cannot be read (nothing sent) or
    // a row cannot be stored (earlier rows stay); Http / Decode for the cloud request.
    [[nodiscard]] std::expected<std::uint32_t, ApiError> discover_channels(
        const std::string& connection_id, const std::string& access_token) const;

    // Push watches for the connection's enabled channels whose capability has a subscription
    // block: a channel without a watch, or whose watch expires within the renewal window, gets a
    // new watch at the provider (with `access_token`) and a routing entry at
    // PUT /webhook-registrations/<id>; the marks are kept in the channel's metadata (only its
    // metadata and updated_at are written). A provider refusal (403, 404, 410) rests the channel
    // for 7 days. Every problem is logged and skips the channel. Returns the number of watches
    // registered.
    [[nodiscard]] std::uint32_t register_webhooks(const std::string& connection_id,
                                                  const std::string& access_token) const;

  private:
    struct State;
    explicit CorvantaApi(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvanta_core
