#pragma once

// The cloud API of our own for the client's tests: the development cloud's routes and state
// (cloud_dev/dev_cloud.hpp) served in-process on 127.0.0.1 (a kernel-chosen port, a request log,
// scripted replies per path through `http().script(...)`), with what a test needs over them:
//
// - Every request acts as one account of the state (the session and device checks are the
//   test's: an accepted token set on `http()` is required on every path but the sign-in ones
//   (/account/connect, /account/totp/challenge, /account/refresh), as before any route answers).
// - The records a test sets are the state's rows: the wrapped keys, the devices with their key
//   requests and transfers, the connections and channels, the accounts that sign in (with the
//   tokens their sessions get), the refresh grant (the refresh token that renews and the pair
//   it renews to), the ids new devices and discovered channels get.
// - A sign-in account's session makes its access token the accepted one; so does a renewal.
//   Only the refresh grant's token renews (not the refresh token a sign-in answered with).
// - The devices a request names (but the reading of one device) are the account's: a device
//   reports, is removed and exchanges keys without registering first.
// - The lists a test sets for GET /connections and GET /account/devices are answered as given
//   (the client's tests feed it shapes of their own); their records are rows too, so that the
//   routes of one connection, channel or device find them.
// - The consent page of a provider sign-in is https://accounts.example/authorize?state=…; an
//   authorisation code set with `set_oauth_code` stands for the account's Allow there, so the
//   callback with that code (and the state it carries) signs the account in when the verifier
//   matches the challenge.
// - The cloud's clock stands at 2026-01-05T10:00:00Z: every time it stamps is that one.
// - A delay set for a path holds each answer to it, and to the paths below it, that long.
// - What the devices registered, reported and removed, in order.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "cloud_dev/cloud_state.hpp"
#include "cloud_dev/dev_cloud.hpp"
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

class FakeCloudServer final : private corvanta_cloud_dev::DevCloud::Identities,
                              private corvanta_cloud_dev::DevCloud::Interception {
  public:
    // Serves on `port` of 127.0.0.1 (kernel-chosen when 0), over a fresh state.
    explicit FakeCloudServer(std::uint16_t port = 0);
    ~FakeCloudServer() override;
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    [[nodiscard]] std::string base_url() const { return cloud_->base_url(); }
    [[nodiscard]] FakeProviderServer& http() { return cloud_->http(); }
    // The cloud's state, for what a test reads beyond the readers here.
    [[nodiscard]] corvanta_cloud_dev::CloudState& state() { return *state_; }

    // The records GET /sources and GET /ai/prompts list.
    void set_sources(Value items);
    void set_prompts(Value items);
    // The connection records GET /connections answers with.
    void set_connections(Value items);
    void set_delay(const std::string& path, std::chrono::milliseconds delay);
    // The id a discovered channel with this external id gets ("ch-<external id>" else).
    void set_discovered_id(const std::string& external_id, std::string id);
    // A channel of the account, as the cloud keeps it (a rename answers it renamed).
    void set_channel(const std::string& id, Value channel);

    // The registrations received, by webhook id, each body as parsed.
    [[nodiscard]] std::map<std::string, Value> registrations() const;

    // The account's devices ({"id","name","status"} objects) the device list answers with.
    void set_devices(Value devices);
    // The refresh token /account/refresh accepts (in place of any earlier one), and the access
    // and refresh tokens it renews to.
    void set_refresh_grant(std::string refresh_token, std::string next_token,
                           std::string next_refresh_token);
    // What the devices posted, by device id.
    [[nodiscard]] std::optional<std::string> key_request(const std::string& device) const;
    [[nodiscard]] std::optional<std::string> key_transfer(const std::string& device) const;
    void set_key_transfer(const std::string& device, std::string transfer);

    // An account of the sign-in routes, and the tokens of its sessions.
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
    // The S256 challenge of the pending provider sign-in through `source`.
    [[nodiscard]] std::optional<std::string> oauth_challenge(const std::string& source) const;
    // The id the next registrations get and, when set, a token the answer carries.
    void set_registration(std::string id, std::optional<std::string> token);
    // The registration bodies, PUT bodies and deactivated ids received, in order.
    [[nodiscard]] std::vector<Value> device_registrations() const;
    [[nodiscard]] std::vector<Value> device_updates() const;
    [[nodiscard]] std::vector<std::string> deactivated_devices() const;

    void put_wrap(const std::string& kind, StoredWrap wrap);
    [[nodiscard]] std::optional<StoredWrap> wrap(const std::string& kind) const;

  private:
    corvanta_cloud_dev::DevCloud::Hooks hooks();
    // Every request acts as the account; its sessions carry the tokens set for it.
    std::optional<corvanta_cloud_dev::AccountRef> authorize(const FakeRequest& request) override;
    std::pair<std::string, std::string> session_tokens(const std::string& account_id,
                                                       bool renewal) override;
    std::string new_id(std::string_view kind, const std::string& key) override;
    std::string consent_address(const std::string& id, const std::string& state) override;
    void before(const FakeRequest& request) override;
    void after(const FakeRequest& request, FakeResponse& response) override;
    void hold(const std::string& path) const;
    // The account's connection with this id (of this source, when one is given), made when
    // absent.
    void ensure_connection(const std::string& id, const std::string& source_id = {});
    // The account's device with this id, made when absent.
    void ensure_device(const std::string& id);

    std::filesystem::path dir_;
    std::unique_ptr<corvanta_cloud_dev::CloudState> state_;
    mutable std::mutex mutex_;
    Value sources_ = Value::array();
    Value prompts_ = Value::array();
    std::optional<Value> connections_;
    std::optional<Value> devices_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, std::string> discovered_ids_;
    std::map<std::string, Account> accounts_;         // by account id
    std::map<std::string, std::string> oauth_codes_;  // code -> e-mail
    std::string registration_id_ = "0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10";
    std::optional<std::string> registration_token_;
    std::vector<Value> device_registrations_;
    std::vector<Value> device_updates_;
    std::vector<std::string> deactivated_devices_;
    std::optional<std::string> refresh_grant_;
    std::string next_token_;
    std::string next_refresh_token_;
    std::unique_ptr<corvanta_cloud_dev::DevCloud> cloud_;  // last: stops before the rest goes
};

}  // namespace corvanta_core::cloud::testing
