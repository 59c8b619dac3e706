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
}  // namespace cloud

class CorvantaApi {
  public:
    // Trims every trailing "/" from the base URL; sends nothing and cannot fail.
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token);
    // The same over another HTTP client (tests: short time-outs).
    [[nodiscard]] static std::shared_ptr<CorvantaApi> create_with_client(
        std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
        std::optional<std::string> device_token, std::shared_ptr<const cloud::HttpClient> client);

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

  private:
    struct State;
    explicit CorvantaApi(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvanta_core
