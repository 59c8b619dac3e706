#pragma once

// The development cloud's HTTP API on a loopback port: the routes the application and the core
// call, answered from a CloudState, with the consent pages of its OAuth flows.
//
// GET / answers the index of the routes ({"version", "routes": {top-level name: {"METHOD
// path": {"path", "methods", "description"}}}}), which the application reads at start.
// Errors are {"message", "code"} with a 4xx/5xx status; a route the cloud does not have answers
// 404 with the code "route_not_found". Every route but the sign-in ones, the consent pages and
// the provider token endpoint needs "Authorization: Bearer <access token of a session>"; a
// request naming a device ("X-Corvanta-Device") must name a live device of that account. One
// line per request goes to standard error (method, path without its query, status, code),
// never a body or a token.
//
// The program serves it as it is; the client's tests serve it in-process through the fake cloud
// (cloud/fake_cloud_server_testutil.hpp), which changes only what `Hooks` lets it change: who a
// request acts as, the tokens and ids it mints, the consent page's address, the prompt list, and
// a look at each request before and after its answer (delays, counts, scripted members).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "cloud_dev/cloud_state.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"

namespace corvanta_cloud_dev {

using corvanta_core::provider_http::testing::FakeProviderServer;
using corvanta_core::provider_http::testing::FakeRequest;
using corvanta_core::provider_http::testing::FakeResponse;

class DevCloud {
  public:
    // The source records GET /sources lists (a JSON array).
    using Catalogue = std::function<corvanta_base::json::Value()>;

    // Who a request acts as, and the tokens, ids and addresses the cloud hands out, as a caller
    // sets them instead of the cloud's own. Called on a serving thread, with none of the cloud's
    // locks held.
    class Identities {
      public:
        virtual ~Identities() = default;
        // The account a request acts as, instead of the session its bearer token names and the
        // check of the device it names.
        virtual std::optional<AccountRef> authorize(const FakeRequest& request) = 0;
        // The access and refresh tokens of a new session of the account: a sign-in, or a
        // renewal of an earlier session with its refresh token.
        virtual std::pair<std::string, std::string> session_tokens(const std::string& account_id,
                                                                   bool renewal) = 0;
        // The id of a new record: a "device" (key: its fingerprint) or a "channel" (key: its
        // external id).
        virtual std::string new_id(std::string_view kind, const std::string& key) = 0;
        // The address of the consent page of the authorisation with this id and state.
        virtual std::string consent_address(const std::string& id, const std::string& state) = 0;
    };

    // A look at each request before it is answered, and at its answer, which it may change.
    // Called on a serving thread, with none of the cloud's locks held.
    class Interception {
      public:
        virtual ~Interception() = default;
        virtual void before(const FakeRequest& request) = 0;
        virtual void after(const FakeRequest& request, FakeResponse& response) = 0;
    };

    // What a caller may change of the cloud; each one left empty keeps the cloud's own way. What
    // is given outlives the cloud.
    struct Hooks {
        Identities* identities = nullptr;
        Interception* interception = nullptr;
        // The prompt records GET /ai/prompts lists.
        Catalogue prompts;
        // The time in Unix seconds the cloud stamps records with and checks expiries against.
        std::function<std::int64_t()> now;
        // Where a log line goes (standard error when empty).
        std::function<void(const std::string&)> log;
    };

    // Serves on 127.0.0.1:`port` (kernel-chosen when 0); a busy port throws.
    DevCloud(CloudState& state, std::uint16_t port, Catalogue catalogue, Hooks hooks);
    // The cloud's own ways throughout.
    DevCloud(CloudState& state, std::uint16_t port, Catalogue catalogue);
    DevCloud(const DevCloud&) = delete;
    DevCloud& operator=(const DevCloud&) = delete;

    [[nodiscard]] std::string base_url() const { return http_.base_url(); }
    [[nodiscard]] FakeProviderServer& http() { return http_; }
    // The account of a request's bearer token, for routes added from outside.
    [[nodiscard]] std::optional<AccountRef> authorize(const FakeRequest& request);

    using Handler = std::function<FakeResponse(const FakeRequest&, const AccountRef&)>;
    using OpenHandler = std::function<FakeResponse(const FakeRequest&)>;
    // Adds a route (winning over an earlier one of the same method and pattern) answered with the
    // cloud's checks: a session's bearer token and a live device for `route`, none for
    // `open_route`; malformed input and failures become the cloud's errors, and each request
    // gets its log line. Components that answer routes themselves (the model catalogue) add
    // them so.
    void route(const std::string& method, const std::string& pattern, Handler handler);
    void open_route(const std::string& method, const std::string& pattern, OpenHandler handler);

    // An error answer of the cloud.
    [[nodiscard]] static FakeResponse error(int status, std::string message, std::string code);

  private:
    FakeResponse guarded(const FakeRequest& request, const std::function<FakeResponse()>& answer);

    void install_unknown_routes();
    void install_account_routes();
    void install_device_routes();
    void install_key_routes();
    void install_catalogue_routes();
    void install_connection_routes();
    void install_channel_routes();
    void install_oauth_pages();
    void install_suggestion_routes();
    void install_index();

    // "authenticated" with a new session, or "two_factor_required" for an account with a
    // two-step code.
    FakeResponse signed_in(const std::string& account_id);
    // A new session of the account, kept: its access and refresh tokens.
    std::pair<std::string, std::string> new_session(const std::string& account_id, bool renewal);
    // "authenticated" with a new session.
    FakeResponse authenticated(const std::string& account_id);
    void log(const std::string& line) const;
    [[nodiscard]] std::int64_t now() const;
    // "YYYY-MM-DDTHH:MM:SSZ" of now plus `offset_seconds`.
    [[nodiscard]] std::string stamp(std::int64_t offset_seconds = 0) const;
    [[nodiscard]] corvanta_base::json::Value account_json(const std::string& account_id);
    [[nodiscard]] corvanta_base::json::Value device_json(const Row& row,
                                                         const std::string& current_token_hash);
    [[nodiscard]] corvanta_base::json::Value connection_json(const Row& row);
    [[nodiscard]] corvanta_base::json::Value channel_json(const Row& row);
    [[nodiscard]] std::optional<corvanta_base::json::Value> source_by(const std::string& member,
                                                                      const std::string& value);
    // A new authorisation waiting on its consent page; the page's address.
    std::string start_authorization(const std::string& kind, const std::string& account_id,
                                    const std::optional<std::string>& connection_id,
                                    const std::string& source_slug, const std::string& state,
                                    const std::optional<std::string>& code_challenge);
    // New provider tokens for the connection: the token answer's members.
    corvanta_base::json::Value mint_provider_tokens(const std::string& connection_id,
                                                    bool with_refresh);

    CloudState& state_;
    Catalogue catalogue_;
    Hooks hooks_;
    // The addresses whose check answered "register" (lower case), each with the time until
    // which its sign-up may follow: a password for an unknown address makes an account only
    // for these; otherwise it is a sign-in, refused.
    std::mutex sign_ups_mutex_;
    std::map<std::string, std::int64_t> sign_up_offers_;
    std::mutex routes_mutex_;
    std::vector<std::pair<std::string, std::string>> routes_;  // method, pattern: the index
    FakeProviderServer http_;  // last: stops before the members its routes use
};

}  // namespace corvanta_cloud_dev
