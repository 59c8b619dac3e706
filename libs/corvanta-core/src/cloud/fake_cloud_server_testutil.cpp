/*
 * Runs the development cloud inside a test process over a scratch SQLite database and bends it to
 * what a test sets up. Test data lives in two places: rows written through state_, which the
 * cloud's own routes read, and fields under mutex_, which the hooks and the two list handlers
 * read. A request passes before(), which adds the rows its route will look for, then the route,
 * then after(), which records what was accepted and adjusts the answer. Request handling and the
 * test's own calls can overlap, so the fields are read and written under the lock, and no call on
 * state_ is made while it is held.
 */
#include "cloud/fake_cloud_server_testutil.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace corvanta_core::cloud::testing {

namespace json = corvanta_base::json;
using corvanta_cloud_dev::AccountRef;
using corvanta_cloud_dev::CloudState;
using corvanta_cloud_dev::DevCloud;
using corvanta_cloud_dev::rfc3339_at;
using corvanta_cloud_dev::token_hash;

namespace {

// The account every request acts as.
constexpr const char* kAccountId = "5d1d8f2e-0c4b-4f6a-9a51-3f2f7c1e0a01";
constexpr const char* kAccountEmail = "tests@corvanta.test";
// The cloud's clock stands still at 2026-01-05T10:00:00Z, so that the times it stamps are known.
constexpr std::int64_t kNow = 1'767'607'200;

// Lowers ASCII letters and leaves other bytes alone. Ids pass through here both when a row is
// written and when it is looked up, so "AB-1" set by a test and "ab-1" in a query meet in the same
// row.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Gives null both for a value that is no object and for an absent member, so callers can probe a
// body of any shape without checking it first.
const Value* member(const Value& v, const char* name) {
    const json::Object* o = v.if_object();
    return o != nullptr ? o->find(name) : nullptr;
}

// A text member, or nothing.
std::optional<std::string> text_of(const Value& v, const char* name) {
    // A member of another type counts as absent: {"id": 7} has no text "id", and the list setters
    // then write no row for that record.
    const Value* m = member(v, name);
    return m != nullptr && m->is_string() ? std::optional(*m->if_string()) : std::nullopt;
}

// An absent member and a JSON null both come back as nothing, so the column they are bound to
// holds no value instead of the text "null".
std::optional<std::string> json_text(const Value* v) {
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    auto text = json::write_ordered(*v);
    return text ? std::optional(*text) : std::nullopt;
}

std::filesystem::path scratch_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvanta-cloud-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
    // writable buffer; afterwards the pattern is the folder's real path. Each server object thus
    // gets a folder of its own, and tests running side by side don't share a database.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch folder for the fake cloud");
    }
    return pattern;
}

}  // namespace

// Builds in the order of dependence: the folder, the database in it, the account row, and then the
// cloud that works on them. The account is in place before cloud_ exists, so authorize() never
// hands out an id that has no row.
FakeCloudServer::FakeCloudServer(std::uint16_t port) : dir_(scratch_folder()) {
    auto opened = CloudState::open(dir_ / "cloud.sqlite", true);
    if (!opened) {
        throw std::runtime_error("the fake cloud's state: " + opened.error());
    }
    state_ = std::move(*opened);
    state_->exec(
        "INSERT INTO accounts (id, email, password_salt, password_hash, created_at) VALUES "
        "(?1, ?2, '', '', ?3)",
        {kAccountId, kAccountEmail, rfc3339_at(kNow)});
    // The callback returns a copy of sources_ taken under the lock, so a later set_sources()
    // cannot change a list that is being written into an answer.
    cloud_ = std::make_unique<DevCloud>(
        *state_, port,
        [this] {
            const std::lock_guard lock(mutex_);
            return sources_;
        },
        hooks());
    FakeProviderServer& server = cloud_->http();
    server.set_request_log(true);
    // A client calls these paths to obtain or renew its access token, so it may hold none, or an
    // outdated one, at that moment. Requiring the accepted token here would make signing in
    // impossible once session_tokens() has set one.
    for (const char* open : {"/account/connect", "/account/totp/challenge", "/account/refresh"}) {
        server.open_path(open);
    }
}

FakeCloudServer::~FakeCloudServer() {
    // The cloud goes first because its hooks use state_, mutex_ and this object. The database is
    // closed next, before its folder is deleted. The error code keeps a failed deletion from
    // throwing out of the destructor.
    cloud_.reset();
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Wires this object into the cloud. Both bases are private, so the conversions of this to them
// work here, inside the class, but not in a test. The cloud keeps pointers to this object, which
// is one reason the class cannot be copied.
DevCloud::Hooks FakeCloudServer::hooks() {
    DevCloud::Hooks h;
    h.identities = this;
    h.interception = this;
    h.prompts = [this] {
        const std::lock_guard lock(mutex_);
        return prompts_;
    };
    h.now = [] { return kNow; };
    h.log = [](const std::string&) {};
    return h;
}

// The request is ignored: whatever it carries, it acts as the one fixed account inserted by the
// constructor, even after another account has signed in.
std::optional<AccountRef> FakeCloudServer::authorize(const FakeRequest& /*request*/) {
    return AccountRef{kAccountId, kAccountEmail};
}

// Picks the access and refresh token, in that order, for a new or renewed session. A renewal gets
// the pair from set_refresh_grant(), whichever account it is for; a sign-in gets the tokens given
// to add_account(), or random ones when the account was not added that way. The access token then
// becomes the accepted one on the HTTP server, so a client that goes on with its former token is
// refused.
std::pair<std::string, std::string> FakeCloudServer::session_tokens(const std::string& account_id,
                                                                    bool renewal) {
    std::pair<std::string, std::string> tokens;
    {
        const std::lock_guard lock(mutex_);
        if (renewal) {
            tokens = {next_token_, next_refresh_token_};
        } else if (const auto found = accounts_.find(account_id); found != accounts_.end()) {
            tokens = {found->second.token, found->second.refresh_token};
        } else {
            tokens = {corvanta_cloud_dev::random_token(), corvanta_cloud_dev::random_token()};
        }
    }
    http().set_accepted_token(tokens.first);
    return tokens;
}

// Chooses ids a test can predict. Each new device gets registration_id_ until set_registration()
// changes it, so a test that registers two different devices sets a new id in between. Any other
// kind is treated as a channel, with the external id as key: "C042" becomes "ch-C042" unless
// set_discovered_id() named another id for it.
std::string FakeCloudServer::new_id(std::string_view kind, const std::string& key) {
    const std::lock_guard lock(mutex_);
    if (kind == "device") {
        return registration_id_;
    }
    const auto set = discovered_ids_.find(key);
    return set != discovered_ids_.end() ? set->second : "ch-" + key;
}

// The state is appended as it stands, without percent-encoding, so a test can cut it from the
// address and send it back in the callback.
std::string FakeCloudServer::consent_address(const std::string& /*id*/, const std::string& state) {
    return "https://accounts.example/authorize?state=" + state;
}

// Sleeps for the longest delay that applies, not for their sum. With 50 ms set for "/account" and
// 200 ms for "/account/devices", a request for "/account/devices/d1" waits 200 ms. The added "/"
// keeps a delay for "/channels" from matching "/channels-old". The sleep comes after the lock is
// released, so other requests and the test's setters go on meanwhile.
void FakeCloudServer::hold(const std::string& path) const {
    std::chrono::milliseconds wait{0};
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [held, delay] : delays_) {
            if (path == held || path.starts_with(held + "/")) {
                wait = std::max(wait, delay);
            }
        }
    }
    std::this_thread::sleep_for(wait);
}

// Makes the state fit the request before its route looks at it, so that a test need not build each
// row by hand. The branches exclude each other, and a request that matches none of them is delayed
// if asked and otherwise left alone.
void FakeCloudServer::before(const FakeRequest& r) {
    hold(r.path);
    auto body = json::parse(r.body);
    // A body that is no JSON is read as a null value, in which text_of() finds nothing; the
    // branches that need a member then do nothing, and the route judges the body itself. The value
    // must stay in scope as long as b refers to it.
    const Value none;
    const Value& b = body ? *body : none;
    if (r.method == "POST" && r.path == "/account/connect") {
        // The account's Allow on the consent page: the pending sign-in through the source gets
        // the code, for the account the code was set for, and the state the callback carries.
        const auto source = text_of(b, "source");
        const auto code = text_of(b, "code");
        if (!source || !code) {
            return;
        }
        std::optional<std::string> email;
        {
            const std::lock_guard lock(mutex_);
            const auto set = oauth_codes_.find(*code);
            if (set != oauth_codes_.end()) {
                email = set->second;
            }
        }
        // The address is looked up when the callback arrives, so set_oauth_code() may come before
        // add_account(). An unknown code or an address without an account leaves the sign-in
        // undecided.
        const auto account = email ? state_->account_by_email(*email) : std::nullopt;
        if (!account) {
            return;
        }
        // Decides the sign-ins through this source that are still open; "decided IS NULL" leaves
        // finished ones as they were. The code is stored as a hash, and coalesce keeps the stored
        // state when the callback carries none. The code challenge is not touched, so the verifier
        // still has to match it.
        state_->exec(
            "UPDATE authorizations SET decided = 'allow', code_hash = ?1, account_id = ?2, "
            "state = coalesce(?3, state) WHERE kind = 'sign_in' AND source_slug = ?4 AND "
            "decided IS NULL",
            {token_hash(*code), account->id, text_of(b, "state"), *source});
    } else if (r.path_params.contains("id") &&
               r.path.starts_with("/account/devices/" + r.path_params.at("id")) &&
               !(r.method == "GET" && r.path == "/account/devices/" + r.path_params.at("id"))) {
        // The device a report, a removal or a key exchange names is the account's.
        ensure_device(r.path_params.at("id"));
    } else if (r.method == "POST" && r.path == "/channels/discover") {
        // The connection the client discovers on is the account's.
        if (const auto connection = text_of(b, "connection_id")) {
            // No source is passed, so a connection that already has one keeps it.
            ensure_connection(*connection);
        }
    } else if (r.method == "POST" && r.path_params.contains("id") &&
               r.path == "/channels/" + r.path_params.at("id") + "/rename") {
        // The provider accepts the access token the rename carries.
        const auto access = text_of(b, "access_token");
        // The path's id is lowered because set_channel() stores ids that way. A channel without a
        // row gives no connection to tie the token to, and nothing is added.
        const auto rows = state_->query("SELECT connection_id FROM channels WHERE id = ?1",
                                        {lower(r.path_params.at("id"))});
        if (access && !rows.empty()) {
            // The token runs out at 11:00:00Z by a clock that stays at 10:00:00Z, so it does not
            // expire during a test. Sending the same token again leaves the first row in place.
            state_->exec(
                "INSERT OR IGNORE INTO provider_tokens (token_hash, connection_id, kind, "
                "expires_at) VALUES (?1, ?2, 'access', ?3)",
                {token_hash(*access), *rows[0].at("connection_id"), kNow + 3600});
        }
    }
}

// Runs once the route has answered. It trims the refresh sessions a sign-in left behind and notes
// device calls by their success status, so a refused registration, update or removal does not show
// up in the recorded lists.
void FakeCloudServer::after(const FakeRequest& r, FakeResponse& answer) {
    if ((r.path == "/account/connect" || r.path == "/account/totp/challenge") &&
        answer.code == 200) {
        // Only the refresh grant renews a session.
        std::optional<std::string> grant;
        {
            const std::lock_guard lock(mutex_);
            grant = refresh_grant_;
        }
        // IS NOT matters here: with no grant set the parameter is NULL, "token_hash IS NOT NULL"
        // holds for each stored hash, and all refresh sessions go. With != the comparison against
        // NULL would be NULL and nothing would be deleted. With a grant set, its session survives
        // the sign-in.
        state_->exec("DELETE FROM sessions WHERE kind = 'refresh' AND token_hash IS NOT ?1",
                     {grant ? std::optional(token_hash(*grant)) : std::nullopt});
    }
    // The whole path has to match, so a call to something below a device is not mistaken for an
    // update or removal of the device.
    const bool device_path =
        r.path_params.contains("id") && r.path == "/account/devices/" + r.path_params.at("id");
    const std::lock_guard lock(mutex_);
    if (r.method == "POST" && r.path == "/account/devices" && answer.code == 201) {
        // A body that does not parse is kept as a null value, so the position in the list still
        // tells which registration it was.
        device_registrations_.push_back(json::parse(r.body).value_or(Value()));
        // Rebuilds the 201 answer with the token the test chose and keeps the other members the
        // cloud put in.
        if (registration_token_) {
            auto made = json::parse(answer.body);
            if (made && made->is_object()) {
                made->set("token", *registration_token_);
                answer = FakeResponse::json(*made, 201);
            }
        }
    } else if (r.method == "PUT" && device_path && answer.code == 200) {
        device_updates_.push_back(json::parse(r.body).value_or(Value()));
    } else if (r.method == "DELETE" && device_path && answer.code == 204) {
        // The id is kept in the spelling the client sent, whereas the rows hold it in lower case.
        deactivated_devices_.push_back(r.path_params.at("id"));
    }
}

// Inserts the connection or, when it exists, updates its source alone. The WHERE clause turns the
// update off for an empty source: after set_channel() stored source "s1", a discovery that knows
// just the connection id leaves "s1" in place. Name, status and tokens of an existing row are not
// touched.
void FakeCloudServer::ensure_connection(const std::string& id, const std::string& source_id) {
    const std::string now = rfc3339_at(kNow);
    state_->exec(
        "INSERT INTO connections (id, account_id, source_id, name, status, scopes, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, '', 'active', '', ?4, ?4) ON CONFLICT (id) DO UPDATE "
        "SET source_id = excluded.source_id WHERE excluded.source_id != ''",
        {lower(id), kAccountId, lower(source_id), now});
}

// An existing row wins, with its status, token hash and key texts. A new row takes "listed-" and
// the id as both token hash and fingerprint, which keeps these values different from device to
// device.
void FakeCloudServer::ensure_device(const std::string& id) {
    state_->exec(
        "INSERT OR IGNORE INTO devices (id, account_id, token_hash, fingerprint, name, "
        "device_type, platform, attributes, status, created_at) VALUES (?1, ?2, ?3, ?3, '', '', "
        "'', '{}', 'active', ?4)",
        {lower(id), kAccountId, "listed-" + lower(id), rfc3339_at(kNow)});
}

void FakeCloudServer::set_sources(Value items) {
    const std::lock_guard lock(mutex_);
    sources_ = std::move(items);
}

void FakeCloudServer::set_prompts(Value items) {
    const std::lock_guard lock(mutex_);
    prompts_ = std::move(items);
}

// Writes a row for each record with an id, then keeps the whole list for GET /connections. A
// record without an id gets no row but is still listed. Calling again adds or updates rows and
// replaces the list; rows of connections no longer listed stay in the state.
void FakeCloudServer::set_connections(Value items) {
    if (const json::Array* list = items.if_array()) {
        for (const Value& c : *list) {
            const auto id = text_of(c, "id");
            if (!id) {
                continue;
            }
            const Value* source = member(c, "source");
            const std::string now = rfc3339_at(kNow);
            // Unlike ensure_connection(), this takes the record as complete: one without a source
            // or tokens clears what an existing row had. The creation time and the scopes of an
            // existing row stay.
            state_->exec(
                "INSERT INTO connections (id, account_id, source_id, name, status, tokens, "
                "scopes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', ?7, ?7) "
                "ON CONFLICT (id) DO UPDATE SET source_id = excluded.source_id, name = "
                "excluded.name, status = excluded.status, tokens = excluded.tokens",
                {lower(*id), kAccountId,
                 lower(source != nullptr ? text_of(*source, "id").value_or("") : ""),
                 text_of(c, "name").value_or(""), text_of(c, "status").value_or("active"),
                 text_of(c, "tokens"), now});
        }
    }
    // The handler is added on the first call and reads connections_ anew at each request, so later
    // calls need to swap the list and nothing more. The list is stored before the handler is
    // added, which is why the handler can dereference it unchecked.
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = !connections_;
        connections_ = std::move(items);
    }
    if (first) {
        http().on("GET", "/connections", [this](const FakeRequest&) {
            // hold() takes mutex_ itself, and std::mutex is not recursive, so it has to finish
            // before the handler locks.
            hold("/connections");
            const std::lock_guard lock(mutex_);
            // The counts describe a single page with everything on it: two connections give total
            // 2, limit 2, offset 0. A value that is no array is sent as it is, with a total of 0.
            const auto count = static_cast<std::int64_t>(
                connections_->if_array() != nullptr ? connections_->if_array()->size() : 0);
            return FakeResponse::json(Value::object(
                {{"items", *connections_}, {"total", count}, {"limit", count}, {"offset", 0}}));
        });
    }
}

void FakeCloudServer::set_delay(const std::string& path, std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    delays_[path] = delay;
}

void FakeCloudServer::set_discovered_id(const std::string& external_id, std::string id) {
    const std::lock_guard lock(mutex_);
    discovered_ids_[external_id] = std::move(id);
}

// Makes the connection first, so the channel's row has one to belong to. The channel row is
// replaced as a whole: metadata or state left out of a second call is gone afterwards, and the
// creation time is set anew.
void FakeCloudServer::set_channel(const std::string& id, Value channel) {
    const std::string connection = text_of(channel, "connection_id").value_or("");
    ensure_connection(connection, text_of(channel, "source_id").value_or(""));
    // A missing or non-boolean "enabled" counts as enabled; an explicit false is what stores 0.
    const Value* enabled = member(channel, "enabled");
    const std::string now = rfc3339_at(kNow);
    state_->exec(
        "INSERT OR REPLACE INTO channels (id, connection_id, capability, name, external_id, "
        "enabled, metadata, state, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?9)",
        {lower(id), lower(connection), text_of(channel, "capability").value_or(""),
         text_of(channel, "name").value_or(""), text_of(channel, "external_id").value_or(""),
         enabled == nullptr || !enabled->is_bool() || *enabled->if_bool() ? 1 : 0,
         json_text(member(channel, "metadata")), json_text(member(channel, "state")), now});
}

// Reads the rows at the time of the call, so a later registration needs a new call. A body that
// does not parse shows up as a null value under its id.
std::map<std::string, Value> FakeCloudServer::registrations() const {
    std::map<std::string, Value> out;
    for (const auto& row : state_->query("SELECT id, body FROM webhook_registrations")) {
        out[*row.at("id")] = json::parse(*row.at("body")).value_or(Value());
    }
    return out;
}

// Works like set_connections(): rows for the records with an id, the list as given for the
// answers. On an existing device it changes name, type and status, so a device that registered or
// exchanged keys keeps its token hash and key texts.
void FakeCloudServer::set_devices(Value devices) {
    if (const json::Array* list = devices.if_array()) {
        for (const Value& d : *list) {
            const auto id = text_of(d, "id");
            if (!id) {
                continue;
            }
            state_->exec(
                "INSERT INTO devices (id, account_id, token_hash, fingerprint, name, "
                "device_type, platform, attributes, status, created_at) VALUES (?1, ?2, ?3, ?3, "
                "?4, ?5, ?6, '{}', ?7, ?8) ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
                "device_type = excluded.device_type, status = excluded.status",
                {lower(*id), kAccountId, "listed-" + lower(*id), text_of(d, "name").value_or(""),
                 text_of(d, "device_type").value_or(""), text_of(d, "platform").value_or(""),
                 text_of(d, "status").value_or("active"),
                 text_of(d, "created_at").value_or(rfc3339_at(kNow))});
        }
    }
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = !devices_;
        devices_ = std::move(devices);
    }
    if (!first) {
        return;
    }
    http().on("GET", "/account/devices", [this](const FakeRequest&) {
        hold("/account/devices");
        const std::lock_guard lock(mutex_);
        return FakeResponse::json(Value::object({{"data", *devices_}}));
    });
    // Answers from the list and not from the rows: a device that ensure_device() added but the
    // test did not list gives 404. The id is compared as written, so its case must match the list.
    http().on("GET", "/account/devices/{id}", [this](const FakeRequest& r) {
        hold(r.path);
        const std::lock_guard lock(mutex_);
        if (const json::Array* list = devices_->if_array()) {
            for (const Value& device : *list) {
                if (text_of(device, "id") == r.path_params.at("id")) {
                    return FakeResponse::json(device);
                }
            }
        }
        return DevCloud::error(404, "Device not found", "not_found");
    });
}

// Leaves one refresh session, the one for this token; the transaction keeps the old and the new
// one from being swapped halfway. The row holds the hash, while the plain token stays in
// refresh_grant_ because after() hashes it again to spare that row. The expiry lies an hour past
// the fixed clock and is not reached.
void FakeCloudServer::set_refresh_grant(std::string refresh_token, std::string next_token,
                                        std::string next_refresh_token) {
    state_->transaction([&] {
        state_->exec("DELETE FROM sessions WHERE kind = 'refresh'");
        state_->exec(
            "INSERT INTO sessions (token_hash, account_id, kind, expires_at) VALUES (?1, ?2, "
            "'refresh', ?3)",
            {token_hash(refresh_token), kAccountId, kNow + 3600});
    });
    const std::lock_guard lock(mutex_);
    refresh_grant_ = std::move(refresh_token);
    next_token_ = std::move(next_token);
    next_refresh_token_ = std::move(next_refresh_token);
}

// A device without a row and a device that posted no request both give nothing.
std::optional<std::string> FakeCloudServer::key_request(const std::string& device) const {
    const auto rows =
        state_->query("SELECT key_request FROM devices WHERE id = ?1", {lower(device)});
    return rows.empty() ? std::nullopt : rows[0].at("key_request");
}

std::optional<std::string> FakeCloudServer::key_transfer(const std::string& device) const {
    const auto rows =
        state_->query("SELECT key_transfer FROM devices WHERE id = ?1", {lower(device)});
    return rows.empty() ? std::nullopt : rows[0].at("key_transfer");
}

// The row is made first, since an UPDATE on an absent device would change nothing and the transfer
// would be lost silently.
void FakeCloudServer::set_key_transfer(const std::string& device, std::string transfer) {
    ensure_device(device);
    state_->exec("UPDATE devices SET key_transfer = ?2 WHERE id = ?1", {lower(device), transfer});
}

// seed_account() returns the id under which session_tokens() later finds the tokens. It reads the
// account before the move into the map empties it.
void FakeCloudServer::add_account(Account account) {
    const std::string id = state_->seed_account(account.email, account.password, account.totp_code);
    const std::lock_guard lock(mutex_);
    accounts_[id] = std::move(account);
}

void FakeCloudServer::set_oauth_code(std::string code, std::string email) {
    const std::lock_guard lock(mutex_);
    oauth_codes_[std::move(code)] = std::move(email);
}

// Several sign-ins may have gone through one source; the highest rowid picks the one started last.
std::optional<std::string> FakeCloudServer::oauth_challenge(const std::string& source) const {
    const auto rows = state_->query(
        "SELECT code_challenge FROM authorizations WHERE kind = 'sign_in' AND source_slug = ?1 "
        "ORDER BY rowid DESC LIMIT 1",
        {source});
    return rows.empty() ? std::nullopt : rows[0].at("code_challenge");
}

// Both settings hold until the next call. Passing no token ends an earlier override, and the
// answers then carry the cloud's own token again.
void FakeCloudServer::set_registration(std::string id, std::optional<std::string> token) {
    const std::lock_guard lock(mutex_);
    registration_id_ = std::move(id);
    registration_token_ = std::move(token);
}

// Returned as a copy made under the lock, so a test can walk through it while further requests are
// being recorded.
std::vector<Value> FakeCloudServer::device_registrations() const {
    const std::lock_guard lock(mutex_);
    return device_registrations_;
}

std::vector<Value> FakeCloudServer::device_updates() const {
    const std::lock_guard lock(mutex_);
    return device_updates_;
}

std::vector<std::string> FakeCloudServer::deactivated_devices() const {
    const std::lock_guard lock(mutex_);
    return deactivated_devices_;
}

// The version is stored as JSON text so that its type survives: the number 3 and the string "3"
// come back different. A null version is written as the text "null", which wrap() parses back to
// null. A second put for the same kind replaces the first.
void FakeCloudServer::put_wrap(const std::string& kind, StoredWrap wrap) {
    state_->exec(
        "INSERT INTO wrapped_keys (account_id, kind, version, blob, created_at, last_used_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (account_id, kind) DO UPDATE SET version = "
        "excluded.version, blob = excluded.blob, created_at = excluded.created_at, "
        "last_used_at = excluded.last_used_at",
        {kAccountId, kind, json_text(&wrap.version).value_or("null"), wrap.blob, wrap.created_at,
         wrap.last_used_at});
}

// Reverses put_wrap(). The first three columns are dereferenced because put_wrap() fills them,
// while last_used_at may be empty and is passed on as an optional.
std::optional<StoredWrap> FakeCloudServer::wrap(const std::string& kind) const {
    const auto rows = state_->query(
        "SELECT version, blob, created_at, last_used_at FROM wrapped_keys WHERE account_id = ?1 "
        "AND kind = ?2",
        {kAccountId, kind});
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto& row = rows[0];
    return StoredWrap{json::parse(*row.at("version")).value_or(Value()), *row.at("blob"),
                      *row.at("created_at"), row.at("last_used_at")};
}

}  // namespace corvanta_core::cloud::testing
