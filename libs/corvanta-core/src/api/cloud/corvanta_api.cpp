/*
 * Copies the cloud's sources, prompts and connections into local storage over authenticated HTTP.
 * Each refresh fetches a list through State::get_list, decodes the whole of it, and only then
 * writes row by row, so a failed request or decode changes nothing in that refresh's tables, while
 * a storage error leaves the rows already written. The create functions all end in
 * create_with_options, which fills the State. The bearer token can be replaced while requests run,
 * so it is read and written under token_mutex.
 */
#include "corvanta/cloud_api.hpp"

#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/cloud/api_state.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "cloud/api_options.hpp"
#include "cloud/request.hpp"
#include "cloud/wire_records.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using cloud::ServerConnection;
using cloud::SourceRows;

namespace {

// Drops the stored value and turns a storage failure into an ApiError, so upserts and deletes with
// different result types share one check. The storage error's own text is kept inside the new one.
template <class T>
std::expected<void, ApiError> stored(const StorageResult<T>& result) {
    if (!result) {
        return std::unexpected(ApiError::storage(result.error().display()));
    }
    return {};
}

}  // namespace

std::expected<cloud::HttpReply, ApiError> CorvantaApi::State::send(
    std::string_view method, std::string_view path, const std::optional<json::Value>& body) const {
    std::string token;
    {
        // The lock covers only the copy. Holding it during the network call would make
        // set_auth_token wait for a slow server; with the copy, a running request keeps the token
        // it started with.
        const std::lock_guard lock(token_mutex);
        token = auth_token;
    }
    auto headers = cloud::auth_headers(token, device_token);
    // A token or device id that cannot form a valid header ends the call here, before anything is
    // sent.
    if (!headers) {
        return std::unexpected(std::move(headers.error()));
    }
    headers->emplace_back("Accept", "application/json");
    std::optional<std::string> text;
    // Without a body there is no Content-Type header. A body that cannot be written as JSON is
    // reported with the Http kind, although no request was made.
    if (body) {
        auto written = json::write_ordered(*body);
        if (!written) {
            return std::unexpected(ApiError::http(written.error().display()));
        }
        text = std::move(*written);
        headers->emplace_back("Content-Type", "application/json");
    }
    // The address is a plain join: base_url has been through trim_base_url, so `path` must bring
    // its own leading slash.
    const cloud::HttpRequest request{std::string(method), base_url + std::string(path),
                                     std::move(*headers), std::move(text)};
    return client->send(request);
}

// Passes on the first failure of three steps: the request, parsing the body as JSON, and taking
// the list out of it. The items themselves are still undecoded.
std::expected<json::Array, ApiError> CorvantaApi::State::get_list(std::string_view path) const {
    auto reply = send("GET", path, std::nullopt);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    auto body = cloud::parse_body(reply->body);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    return cloud::list_items(std::move(*body));
}

// Row times are whole seconds, rounded down: 1764547200.9 becomes 1764547200.
double CorvantaApi::State::now_whole_seconds() const {
    return std::floor(clock->now());
}

// Scales before rounding down, so the milliseconds survive: 1764547200.25 becomes 1764547200250.
std::int64_t CorvantaApi::State::now_millis() const {
    return static_cast<std::int64_t>(std::floor(clock->now() * 1000.0));
}

CorvantaApi::CorvantaApi(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, because unique_ptr needs the full type to destroy
// it.
CorvantaApi::~CorvantaApi() = default;

std::shared_ptr<CorvantaApi> CorvantaApi::create(std::shared_ptr<StorageHandle> storage,
                                                 std::string base_url, std::string auth_token,
                                                 std::optional<std::string> device_token) {
    return create_with_client(std::move(storage), std::move(base_url), std::move(auth_token),
                              std::move(device_token), cloud::shared_http_client());
}

std::shared_ptr<CorvantaApi> CorvantaApi::create(std::shared_ptr<StorageHandle> storage,
                                                 std::string base_url, std::string auth_token,
                                                 std::optional<std::string> device_token,
                                                 const CorvantaApiOptions& options) {
    // Only the loopback choice is taken from the public options; it applies to both the
    // configuration reader and the provider client. The clock stays unset and so becomes the
    // system clock.
    cloud::ApiOptions chosen;
    chosen.client = cloud::shared_http_client();
    chosen.config_read.allow_loopback_http = options.allow_loopback_http;
    chosen.provider_client.allow_loopback_http = options.allow_loopback_http;
    return create_with_options(std::move(storage), std::move(base_url), std::move(auth_token),
                               std::move(device_token), chosen);
}

// Everything but the client keeps the ApiOptions defaults. A null client falls back to the shared
// one.
std::shared_ptr<CorvantaApi> CorvantaApi::create_with_client(
    std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
    std::optional<std::string> device_token, std::shared_ptr<const cloud::HttpClient> client) {
    cloud::ApiOptions options;
    options.client = std::move(client);
    return create_with_options(std::move(storage), std::move(base_url), std::move(auth_token),
                               std::move(device_token), options);
}

std::shared_ptr<CorvantaApi> CorvantaApi::create_with_options(
    std::shared_ptr<StorageHandle> storage, std::string base_url, std::string auth_token,
    std::optional<std::string> device_token, const cloud::ApiOptions& options) {
    auto state = std::make_unique<State>();
    state->storage = std::move(storage);
    // Trailing slashes would otherwise double up with the slash that starts each path.
    state->base_url = cloud::trim_base_url(base_url);
    state->device_token = std::move(device_token);
    // A null client or clock is replaced here, so the rest of the code can use both without
    // checking.
    state->client = options.client ? options.client : cloud::shared_http_client();
    state->clock = options.clock ? options.clock : corvanta_base::clock::system();
    state->config_read = options.config_read;
    state->provider_client = options.provider_client;
    // No lock is needed yet, since no other thread can reach this state before the function
    // returns.
    state->auth_token = std::move(auth_token);
    return std::shared_ptr<CorvantaApi>(new CorvantaApi(std::move(state)));
}

// Affects requests that copy the token after this point; one already past its copy in State::send
// goes out with the old token.
void CorvantaApi::set_auth_token(std::string auth_token) {
    const std::lock_guard lock(state_->token_mutex);
    state_->auth_token = std::move(auth_token);
}

// Returns the number of sources, not of all rows written. Rows are only added or updated: a source
// the server no longer lists stays in storage.
std::expected<std::uint32_t, ApiError> CorvantaApi::refresh_reference_data() const {
    auto items = state_->get_list("/sources");
    if (!items) {
        return std::unexpected(std::move(items.error()));
    }
    auto sources = cloud::decode_sources(std::move(*items));
    if (!sources) {
        return std::unexpected(std::move(sources.error()));
    }
    // One reading serves the whole refresh, so sources, links and prompts written together carry
    // equal times.
    const double now = state_->now_whole_seconds();
    const StorageHandle& storage = *state_->storage;
    for (SourceRows& rows : *sources) {
        rows.source.created_at = now;
        rows.source.updated_at = now;
        if (auto r = stored(storage.upsert_source(rows.source)); !r) {
            return std::unexpected(std::move(r.error()));
        }
        // The capability is stored before the link that refers to it; categories below follow the
        // same order.
        for (auto& [capability, link] : rows.capabilities) {
            capability.created_at = now;
            link.created_at = now;
            if (auto r = stored(storage.upsert_capability(capability)); !r) {
                return std::unexpected(std::move(r.error()));
            }
            if (auto r = stored(storage.upsert_source_capability(link)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        for (auto& [category, link] : rows.categories) {
            category.created_at = now;
            link.created_at = now;
            if (auto r = stored(storage.upsert_category(category)); !r) {
                return std::unexpected(std::move(r.error()));
            }
            if (auto r = stored(storage.upsert_source_category(link)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
    }
    // Prompts are secondary: by now the sources are stored, so a failure here is logged and the
    // call still succeeds.
    if (auto prompts = refresh_ai_prompts(now); !prompts) {
        log::warn(kCloudLogTarget,
                  "reference-data: ai prompts refresh skipped: " + prompts.error().display());
    }
    return static_cast<std::uint32_t>(sources->size());
}

// The caller supplies the time so that prompts can share the stamp of the sources. An empty list
// succeeds and leaves stored prompts as they are.
std::expected<void, ApiError> CorvantaApi::refresh_ai_prompts(double now) const {
    auto items = state_->get_list("/ai/prompts");
    if (!items) {
        return std::unexpected(std::move(items.error()));
    }
    auto prompts = cloud::decode_prompts(std::move(*items));
    if (!prompts) {
        return std::unexpected(std::move(prompts.error()));
    }
    for (AiPrompt& prompt : *prompts) {
        prompt.updated_at = now;
        if (auto r = stored(state_->storage->upsert_ai_prompt(prompt)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return {};
}

std::expected<std::uint32_t, ApiError> CorvantaApi::refresh_connections() const {
    auto items = state_->get_list("/connections");
    if (!items) {
        return std::unexpected(std::move(items.error()));
    }
    auto listed = cloud::decode_connections(std::move(*items));
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    std::set<std::string, std::less<>> server_ids;
    for (const ServerConnection& c : *listed) {
        server_ids.insert(c.id);
    }
    const StorageHandle& storage = *state_->storage;
    // Read once, before any write. by_id and unlisted hold pointers into this list, so it must
    // stay unmodified until the function ends.
    auto local = storage.list_connections(ConnectionFilter{});
    if (!local) {
        return std::unexpected(ApiError::storage(local.error().display()));
    }
    std::unordered_map<std::string, const Connection*> by_id;
    for (const Connection& c : *local) {
        by_id.emplace(c.id, &c);
    }
    const double now = state_->now_whole_seconds();

    for (const ServerConnection& s : *listed) {
        const auto found = by_id.find(s.id);
        const Connection* known = found != by_id.end() ? found->second : nullptr;
        // Tokens from the server win; if it sends none, the stored ones are kept. Without this, a
        // listing that omits tokens would erase them locally.
        std::optional<std::string> tokens =
            s.tokens ? s.tokens : (known != nullptr ? known->tokens : std::nullopt);
        // Skipping equal rows keeps their updated_at, so a refresh that brings nothing new leaves
        // them untouched.
        const bool unchanged = known != nullptr && known->user_id == s.user_id &&
                               known->source_id == s.source_id && known->name == s.name &&
                               known->status == s.status && known->tokens == tokens;
        if (!unchanged) {
            Connection row;
            row.id = s.id;
            row.user_id = s.user_id;
            row.source_id = s.source_id;
            row.name = s.name;
            row.status = s.status;
            row.tokens = std::move(tokens);
            row.updated_at = now;
            // The server does not supply these three fields, so an update carries them over from
            // the local row; a new row starts with an empty JSON object and no sync time.
            if (known != nullptr) {
                row.created_at = known->created_at;
                row.last_sync_at = known->last_sync_at;
                row.source_data = known->source_data;
            } else {
                row.created_at = now;
                row.source_data = "{}";
            }
            if (auto r = stored(storage.upsert_connection(row)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        // Runs after the upsert, so a deleted connection unknown locally is inserted and removed
        // again within the same pass.
        if (s.status == "deleted") {
            if (auto r = stored(storage.delete_connection(s.id)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        } else if (s.status == "disconnected") {
            // Called on each refresh that lists the connection as disconnected, even when the row
            // above was unchanged.
            if (auto r = stored(storage.complete_pending_disconnect(s.id)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
    }

    std::vector<const Connection*> unlisted;
    for (const Connection& c : *local) {
        if (!server_ids.contains(c.id)) {
            unlisted.push_back(&c);
        }
    }
    // Compares with the local count, not the server's: two local rows and a server list of three
    // other ids also trigger the warning. With no local rows there is nothing to report.
    if (!unlisted.empty() && unlisted.size() == local->size()) {
        // The server's list is authoritative, but losing every connection at once is worth a
        // trace when it turns out to be a server-side fault.
        log::warn(kCloudLogTarget, "connections: refresh removes every local connection",
                  {{"count", std::to_string(unlisted.size())}});
    }
    // Removal comes last, so an error while writing the listed rows returns before any unlisted
    // connection is dropped.
    for (const Connection* c : unlisted) {
        if (auto r = stored(storage.delete_connection(c->id)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    // Counts every listed entry, including unchanged, deleted and disconnected ones.
    return static_cast<std::uint32_t>(listed->size());
}

}  // namespace corvanta_core
