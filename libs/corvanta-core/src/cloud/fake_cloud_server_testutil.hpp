#pragma once

// The cloud API of our own for tests, served by the loopback HTTP server of the provider tests
// (127.0.0.1, a kernel-chosen port, a request log, scripted replies per path):
//
//   GET    /sources, /ai/prompts, /connections   {"items": <the list set for it>, "total",
//                                                "limit": its length, "offset": 0}
//   GET    /account/keys                         [summaries], in the order the kinds were stored
//   GET    /account/keys/{kind}                  the wrap, 404 when absent
//   PUT    /account/keys/{kind}                  stores {"version","blob"} (upsert), 204
//   DELETE /account/keys/{kind}                  removes it (absent too), 204
//   POST   /account/keys/claim                   stores {"kind","version","blob"}: 201, or 409
//                                                {"message", "code": "wrapped_key_claim_lost"}
//                                                when the account already has a wrap
//   GET    /account/devices                      {"data": <the devices set>}
//   POST   /account/devices/{id}/key-request     keeps {"public_key"} for the device, 204
//   GET    /account/devices/{id}/key-request     {"public_key"} the device posted, else 404
//   POST   /account/devices/{id}/key-response    keeps {"key_transfer"} for the device, 204
//   GET    /account/devices/{id}/key-transfer    {"key_transfer"} posted for it, else 404
//   POST   /account/refresh                      {"refresh_token"} equal to the one set: 200
//                                                {"token", "refresh_token"} with the next pair
//                                                set, whose token becomes the accepted one;
//                                                else 401. Needs no bearer token.
//   POST   /account/connect                      needs no bearer token; by the members sent:
//                                                {"email"}: "password_required" with "action"
//                                                "login" for a known account, else "register";
//                                                {"email","password"}: 401 for a wrong pair,
//                                                "two_factor_required" when the account has a
//                                                code, else "authenticated"; {"source",
//                                                "code_challenge"}: "oauth_redirect" to
//                                                https://accounts.example/authorize, the challenge
//                                                kept for the source; {"source","code","state"}:
//                                                the OAuth code's account when the SHA-256 of
//                                                "code_verifier" matches the kept challenge
//                                                (S256), else 400 "invalid_grant"
//   POST   /account/totp/challenge               needs no bearer token; {"challenge","code"}
//                                                as issued: "authenticated", else 400
//   POST   /account/devices                      a registration with all six members (else 400):
//                                                {"id": the id set, "token" when one is set}
//   GET    /account/devices/{id}                 the device of the list with that id, else 404
//   PUT    /account/devices/{id}                 keeps the body, {}
//   DELETE /account/devices/{id}                 keeps the id, 204
//   POST   /token                                the provider token endpoint of the mailbox
//   POST   /channels/discover                    {"items": one row per posted channel}, its id
//                                                the one set for its external id, else
//                                                "ch-<external_id>", the posted members copied
//   POST   /channels/{id}/rename                 {"name","access_token"} (both text, else 400):
//                                                the channel set for the id with the new name,
//                                                404 when none is set
//   PUT    /webhook-registrations/{id}           keeps the body, {"webhook_id": id}
//
// Every request must carry "Authorization: Bearer <accepted token>" once one is set. A delay set
// for a path holds each answer to it that long (time-outs; "/webhook-registrations" holds every
// registration); `http().script(...)` scripts faults.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"

namespace corvanta_core::cloud::testing {

using corvanta_base::json::Value;
using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeRequest;
using provider_http::testing::FakeResponse;

struct StoredWrap {
    Value version;  // as sent
    std::string blob;
    std::string created_at = "2026-01-05T10:00:00Z";
    std::optional<std::string> last_used_at;
};

class FakeCloudServer {
  public:
    // Serves on `port` of 127.0.0.1 (kernel-chosen when 0).
    explicit FakeCloudServer(std::uint16_t port = 0);

    [[nodiscard]] std::string base_url() const { return http_.base_url(); }
    [[nodiscard]] FakeProviderServer& http() { return http_; }

    // The `items` the list endpoints answer with (arrays of records).
    void set_sources(Value items);
    void set_prompts(Value items);
    void set_connections(Value items);
    void set_delay(const std::string& path, std::chrono::milliseconds delay);
    // The id a discovered channel with this external id is answered with.
    void set_discovered_id(const std::string& external_id, std::string id);
    // The channel record a rename of `id` answers with (its "name" replaced).
    void set_channel(const std::string& id, Value channel);

    // The registrations received, by webhook id, each body as parsed.
    [[nodiscard]] std::map<std::string, Value> registrations() const;

    // The account's devices ({"id","name","status"} objects) the device list answers with.
    void set_devices(Value devices);
    // The refresh token /account/refresh accepts, and the access and refresh tokens it answers
    // with; the answered access token becomes the server's accepted token.
    void set_refresh_grant(std::string refresh_token, std::string next_token,
                           std::string next_refresh_token);
    // What the devices posted, by device id as it appeared in the path.
    [[nodiscard]] std::optional<std::string> key_request(const std::string& device) const;
    [[nodiscard]] std::optional<std::string> key_transfer(const std::string& device) const;
    void set_key_transfer(const std::string& device, std::string transfer);

    // An account of the sign-in endpoints. "authenticated" answers with its tokens and makes
    // its token the accepted one.
    struct Account {
        std::string email;
        std::string password;
        std::string token;
        std::string refresh_token;
        std::optional<std::string> totp_code;  // set: a two-step check follows the password
    };
    void add_account(Account account);
    // The account an OAuth callback with this authorization code signs in.
    void set_oauth_code(std::string code, std::string email);
    // The S256 challenge the OAuth initiation of `source` sent.
    [[nodiscard]] std::optional<std::string> oauth_challenge(const std::string& source) const;
    // The answer of the next registrations: the device id and, when set, a token of the cloud.
    void set_registration(std::string id, std::optional<std::string> token);
    // The registration bodies, PUT bodies and deactivated ids received, in order.
    [[nodiscard]] std::vector<Value> device_registrations() const;
    [[nodiscard]] std::vector<Value> device_updates() const;
    [[nodiscard]] std::vector<std::string> deactivated_devices() const;

    void put_wrap(const std::string& kind, StoredWrap wrap);
    [[nodiscard]] std::optional<StoredWrap> wrap(const std::string& kind) const;

  private:
    void install_device_routes();
    void install_sign_in_routes();
    FakeResponse authenticated(const Account& account);
    FakeResponse list(const std::string& path, const Value& items);
    void hold(const std::string& path) const;

    mutable std::mutex mutex_;
    Value sources_ = Value::array();
    Value prompts_ = Value::array();
    Value connections_ = Value::array();
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, Value> registrations_;
    std::map<std::string, std::string> discovered_ids_;
    std::map<std::string, Value> channels_;
    std::vector<std::pair<std::string, StoredWrap>> wraps_;  // in the order first stored
    Value devices_ = Value::array();
    std::map<std::string, std::string> key_requests_;
    std::map<std::string, std::string> key_transfers_;
    std::vector<Account> accounts_;
    std::map<std::string, std::string> oauth_codes_;       // code -> e-mail
    std::map<std::string, std::string> oauth_challenges_;  // source -> challenge
    std::map<std::string, std::string> totp_challenges_;   // challenge -> e-mail
    std::string registration_id_ = "0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10";
    std::optional<std::string> registration_token_;
    std::vector<Value> device_registrations_;
    std::vector<Value> device_updates_;
    std::vector<std::string> deactivated_devices_;
    std::optional<std::string> refresh_token_;
    std::string next_token_;
    std::string next_refresh_token_;
    FakeProviderServer http_;  // last: stops before the state goes
};

}  // namespace corvanta_core::cloud::testing
