/*
 * Serves the development cloud's HTTP interface: accounts, devices, wrapped keys, connections,
 * channels, consent pages and suggestions. The constructor registers the catch-all 404 handlers
 * first and the real routes after them. Each request passes through guarded, which turns
 * exceptions into answers and writes the log line; routes made with route also check the bearer
 * token and the device header before their handler runs. Handlers keep their state in CloudState,
 * apart from the sign-up offers held in memory. Provider authorisation runs from
 * start_authorization over the consent page to a one-time code, which is exchanged for a session
 * or provider tokens.
 */
#include "cloud_dev/dev_cloud.hpp"

#include <array>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/rfc3339.hpp"
#include "base/text.hpp"

namespace corvanta_cloud_dev {

namespace json = corvanta_base::json;
using json::Value;

namespace {

// Twelve hours, 43200 seconds; new_session adds it to the clock for the access token.
constexpr std::int64_t kAccessSeconds = 12 * 3600;
// Sixty days, 5184000 seconds. Each refresh makes a new pair, so the period starts again with
// every use.
constexpr std::int64_t kRefreshSeconds = 60 * 24 * 3600;
// Five minutes to enter the two-step code after the first check.
constexpr std::int64_t kChallengeSeconds = 300;
// Ten minutes for the whole flow: allowing the request does not extend the expiry, so the consent
// and the exchange of the code must both fit.
constexpr std::int64_t kAuthorizationSeconds = 600;
// How long after an address's check answered "register" its password may make the account.
constexpr std::int64_t kSignUpOfferSeconds = 1800;
// One hour. It sets the stored expiry of provider access tokens and is also sent as expires_in by
// the token endpoint.
constexpr std::int64_t kProviderAccessSeconds = 3600;
// Decides the purge time written on deletion and is reported to the client with it.
constexpr int kGracePeriodDays = 30;
// The application's own address, which the consent page redirects to with either a code or an
// error. The content security policy in html_page names the same scheme, so the two change
// together.
constexpr const char* kCallback = "corvanta://account/connect/callback";

// A request the cloud refuses as malformed: 400 with this message and code.
struct BadRequest : std::runtime_error {
    // Machine-readable code for the client; the readable message is the exception's own text.
    std::string code;
    BadRequest(const std::string& message, std::string c)
        : std::runtime_error(message), code(std::move(c)) {}
};

// An answer thrown from deep inside a handler (404s of records, 401s of devices).
struct Refusal {
    // The finished answer, sent as it is by guarded. The type does not derive from std::exception,
    // so it needs a catch clause of its own.
    FakeResponse response;
};

// Returns a copy, since the parsed document is gone when the function returns. Text that does not
// parse and JSON that is not an object, such as a list, both end as a 400.
json::Object body_object(const FakeRequest& r) {
    auto parsed = json::parse(r.body);
    if (!parsed || !parsed->is_object()) {
        throw BadRequest("The request body is not a JSON object", "invalid_body");
    }
    return *parsed->if_object();
}

// A text member: required (absent, null or not text: 400), or optional (absent or null: none;
// not text: 400).
std::string required_text(const json::Object& o, const char* name) {
    // Absent, null and non-text values share one message. Empty text passes, so a caller that
    // needs content must check for it.
    const Value* v = o.find(name);
    if (v == nullptr || !v->is_string()) {
        throw BadRequest(std::string("\"") + name + "\" must be text", "invalid_body");
    }
    return *v->if_string();
}

// Absent and null both give no value. A handler for which the two differ must look at the object
// itself, as the profile update does with contains.
std::optional<std::string> optional_text(const json::Object& o, const char* name) {
    const Value* v = o.find(name);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        throw BadRequest(std::string("\"") + name + "\" must be text", "invalid_body");
    }
    return *v->if_string();
}

// Serialises a value for a text column; stored_json is the way back. A value the writer rejects
// becomes a 400, because it came from the request.
std::string json_text(const Value& v) {
    auto text = json::write_ordered(v);
    if (!text) {
        throw BadRequest("The request body holds a value that cannot be kept", "invalid_body");
    }
    return *text;
}

// Empty columns and text that no longer parses both read as JSON null, so one bad row does not
// make a whole list fail.
Value stored_json(const std::optional<std::string>& text) {
    if (!text) {
        return Value();
    }
    auto parsed = json::parse(*text);
    return parsed ? std::move(*parsed) : Value();
}

// Keeps NULL apart from empty text in an answer: the first becomes null, the second stays "".
Value text_or_null(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

std::string lower(std::string_view s) {
    return corvanta_base::text::ascii_lower(s);
}

// Gives an empty string for a request without the header or with another scheme, and
// account_for_token answers that with no account. The prefix is matched exactly, capital B and
// single space included.
std::string bearer_of(const FakeRequest& r) {
    const std::string header = r.header("authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    return header.starts_with(kPrefix) ? header.substr(kPrefix.size()) : std::string();
}

// Leaves letters, digits and - . _ ~ alone and writes every other byte as % and two hex digits. A
// colon is 0x3A: the high half 3 and the low half 10 pick "3" and "A", giving %3A, so account:x
// becomes account%3Ax.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Without the cast a byte above 0x7F could be negative, and the table would be indexed out
        // of range below.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

// Changes ASCII letters only, whatever the locale. Connection ids are shown to clients this way
// while the tables hold lower case, so routes lower an incoming id before they look it up.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

FakeResponse no_content() {
    return FakeResponse::status(204);
}

// Handlers either return this directly or wrap it in a Refusal when they are inside a helper that
// has to stop the request.
FakeResponse not_found(const std::string& what) {
    return DevCloud::error(404, what + " not found", "not_found");
}

// The title is escaped here, but the body is inserted as it stands, so callers must escape each
// value they put into it.
FakeResponse html_page(const std::string& title, const std::string& body, int code = 200) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       corvanta_base::text::html_escape(title) +
                       "</title></head>\n<body style=\"font-family: sans-serif; max-width: 34em; "
                       "margin: 3em auto\">\n<h1>" +
                       corvanta_base::text::html_escape(title) + "</h1>\n" + body +
                       "</body></html>\n";
    // form-action covers both this server, where the consent form posts, and the corvanta: scheme,
    // where the answer to that post redirects. Pages must not be stored, since they carry request
    // ids and one-time codes.
    return FakeResponse::text(std::move(page), code, "text/html; charset=utf-8")
        .header("Cache-Control", "no-store")
        .header("Content-Security-Policy", "default-src 'none'; form-action 'self' corvanta:");
}

// A function-local static is set up on first use, even when several threads arrive together, and
// is shared by every DevCloud in the process.
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

// The lock keeps lines written by different request threads from mixing; std::endl flushes, so
// each line shows at once.
void log_line(const std::string& line) {
    const std::lock_guard lock(log_mutex());
    std::cerr << "corvanta-cloud-dev: " << line << std::endl;
}

// The code member of an error answer, for the log line.
std::string answer_code(const FakeResponse& response) {
    // Successful answers add nothing to the log line, and their bodies are not parsed.
    if (response.code < 400) {
        return {};
    }
    auto parsed = json::parse(response.body);
    const json::Object* o = parsed ? parsed->if_object() : nullptr;
    const Value* code = o != nullptr ? o->find("code") : nullptr;
    // OAuth answers name their error in "error" rather than "code", so that member is the
    // fallback.
    if (code == nullptr) {
        code = o != nullptr ? o->find("error") : nullptr;
    }
    // The leading space lets guarded append the result straight after the status, as in "404
    // not_found"; with no text code the line simply ends there.
    return code != nullptr && code->is_string() ? " " + *code->if_string() : std::string();
}

}  // namespace

// The one shape of the cloud's JSON errors. answer_code reads the "code" member back for the log,
// so the names must stay in step.
FakeResponse DevCloud::error(int status, std::string message, std::string code) {
    return FakeResponse::json(
        Value::object({{"message", std::move(message)}, {"code", std::move(code)}}), status);
}

DevCloud::DevCloud(CloudState& state, std::uint16_t port, Catalogue catalogue)
    : DevCloud(state, port, std::move(catalogue), Hooks{}) {}

DevCloud::DevCloud(CloudState& state, std::uint16_t port, Catalogue catalogue, Hooks hooks)
    : state_(state), catalogue_(std::move(catalogue)), hooks_(std::move(hooks)), http_(port) {
    // A long-running program keeps no copy of every request (the test server's log).
    http_.set_request_log(false);
    // Has to come first because later registrations win. This includes install_index, whose GET /
    // is also among the catch-all patterns.
    install_unknown_routes();
    install_account_routes();
    install_device_routes();
    install_key_routes();
    install_catalogue_routes();
    install_connection_routes();
    install_channel_routes();
    install_oauth_pages();
    install_suggestion_routes();
    install_index();
}

// Builds the list of routes when it is asked for, so routes registered after this one appear too.
// The catch-all handlers do not, as they are put on the server without an entry in routes_.
void DevCloud::install_index() {
    open_route("GET", "/", [this](const FakeRequest&) {
        Value groups = Value::object();
        // A route may be registered while requests are being served; the lock keeps the list from
        // growing during the loop.
        const std::lock_guard lock(routes_mutex_);
        for (const auto& [method, pattern] : routes_) {
            // The search starts after the first slash. For /account/me the next slash is at 8, so
            // the group is the 7 characters "account"; for /panel there is none and the rest of
            // the text is taken.
            const std::size_t end = pattern.find('/', 1);
            std::string group = pattern.substr(1, end == std::string::npos ? end : end - 1);
            // The pattern "/" leaves nothing after its slash and needs a name of its own.
            if (group.empty()) {
                group = "index";
            }
            if (groups.if_object()->find(group) == nullptr) {
                groups.set(group, Value::object());
            }
            // The key joins method and pattern, so GET and DELETE on one path remain two entries.
            groups.if_object()->find(group)->set(
                method + " " + pattern, Value::object({{"path", pattern},
                                                       {"methods", Value::array({method})},
                                                       {"description", "development cloud"}}));
        }
        return FakeResponse::json(
            Value::object({{"version", "corvanta-cloud-dev"}, {"routes", std::move(groups)}}));
    });
}

// Every registered handler, the catch-all ones included, runs inside this wrapper. It settles on
// one response whatever happens, then lets the interception see it, then logs it.
FakeResponse DevCloud::guarded(const FakeRequest& request,
                               const std::function<FakeResponse()>& answer) {
    FakeResponse response;
    std::string why;
    try {
        // Called inside the try block, so an interception can stop the request by throwing, and
        // its exception is answered like a handler's.
        if (hooks_.interception != nullptr) {
            hooks_.interception->before(request);
        }
        response = answer();
    } catch (const BadRequest& e) {
        // BadRequest derives from std::runtime_error, so this clause must stand before the
        // std::exception one, or malformed requests would be answered as 500.
        response = error(400, e.what(), e.code);
    } catch (const Refusal& refusal) {
        response = refusal.response;
    } catch (const std::exception& e) {
        // The exception's text goes to the log line only; the client gets a general message.
        why = std::string(" (") + e.what() + ")";
        response = error(500, "The development cloud failed to answer", "internal_error");
    }
    // Runs for errors as well as successes, but outside the try block: an exception thrown from
    // here is not turned into an answer by this function.
    if (hooks_.interception != nullptr) {
        hooks_.interception->after(request, response);
    }
    log(request.method + " " + request.path + " " + std::to_string(response.code) +
        answer_code(response) + why);
    return response;
}

// With an identities hook the decision is entirely the hook's and the session table is not asked;
// otherwise the bearer token is looked up there.
std::optional<AccountRef> DevCloud::authorize(const FakeRequest& request) {
    if (hooks_.identities != nullptr) {
        return hooks_.identities->authorize(request);
    }
    return state_.account_for_token(bearer_of(request));
}

// Handlers take the time from here, so a clock supplied through the hooks moves the expiries they
// write and the ones they check themselves.
std::int64_t DevCloud::now() const {
    return hooks_.now ? hooks_.now() : unix_now();
}

// Text form of the same clock as now(), so timestamps in the tables and answers agree with the
// numeric expiries.
std::string DevCloud::stamp(std::int64_t offset_seconds) const {
    return rfc3339_at(now() + offset_seconds);
}

void DevCloud::log(const std::string& line) const {
    if (hooks_.log) {
        hooks_.log(line);
    } else {
        log_line(line);
    }
}

// Registers a route that needs a signed-in account. The handler is reached only after the token
// check and, when a device header is sent, the device check.
void DevCloud::route(const std::string& method, const std::string& pattern, Handler handler) {
    {
        // The inner block releases the lock before the server's own registration is called.
        const std::lock_guard lock(routes_mutex_);
        routes_.emplace_back(method, pattern);
    }
    http_.on(method, pattern, [this, handler = std::move(handler)](const FakeRequest& r) {
        return guarded(r, [&] {
            // Runs within guarded, so refusals are also logged and shown to the interception.
            const auto account = authorize(r);
            if (!account) {
                return error(401, "Not authenticated", "unauthorized");
            }
            // The header is optional: without it the account's token is enough. When it is sent it
            // must name an active device of this very account. An identities hook turns the check
            // off.
            const std::string device = r.header("x-corvanta-device");
            if (!device.empty() && hooks_.identities == nullptr) {
                const auto rows = state_.query(
                    "SELECT status FROM devices WHERE account_id = ?1 AND "
                    "token_hash = ?2",
                    {account->id, token_hash(device)});
                if (rows.empty()) {
                    return error(401, "This device is not registered", "device_invalid");
                }
                // A removed device keeps its row, so the client can be told it was removed instead
                // of that it was never registered.
                if (*rows[0].at("status") != "active") {
                    return error(401, "This device was removed", "device_deactivated");
                }
            }
            return handler(r, *account);
        });
    });
}

// Like route, but with no account: for sign-in, the source list, the consent pages and the token
// endpoint, which are called before or without a session.
void DevCloud::open_route(const std::string& method, const std::string& pattern,
                          OpenHandler handler) {
    {
        const std::lock_guard lock(routes_mutex_);
        routes_.emplace_back(method, pattern);
    }
    http_.on(method, pattern, [this, handler = std::move(handler)](const FakeRequest& r) {
        return guarded(r, [&] { return handler(r); });
    });
}

void DevCloud::install_unknown_routes() {
    // Every path of up to six segments, each named or empty, for the usual methods: registered
    // first, so any route of the cloud wins over them.
    constexpr int kDepth = 6;
    // Depths 1 to 6 give 2 + 4 + 8 + 16 + 32 + 64 = 126 patterns; with "/" that is 127, registered
    // for each of seven methods.
    std::vector<std::string> patterns{"/"};
    for (int depth = 1; depth <= kDepth; ++depth) {
        // Each bit of empties stands for one segment, and a set bit leaves it empty. At depth 2
        // the values 0 to 3 give /{s0}/{s1}, //{s1}, /{s0}/ and //.
        for (int empties = 0; empties < (1 << depth); ++empties) {
            std::string pattern;
            for (int i = 0; i < depth; ++i) {
                pattern += "/";
                if ((empties & (1 << i)) == 0) {
                    pattern += "{s" + std::to_string(i) + "}";
                }
            }
            patterns.push_back(std::move(pattern));
        }
    }
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}) {
        for (const std::string& pattern : patterns) {
            // Registered on the server directly, not through open_route, so these patterns stay
            // out of the index.
            http_.on(method, pattern, [this](const FakeRequest& r) {
                return guarded(r,
                               [] { return error(404, "Resource not found", "route_not_found"); });
            });
        }
    }
}

// ---- accounts, sessions and sign-in

FakeResponse DevCloud::signed_in(const std::string& account_id) {
    // Decides what follows a correct first check: a session at once, or a challenge when the
    // account has a two-step code. Password, sign-up and provider sign-in all end here, so none of
    // them skips the second step.
    const auto rows = state_.query("SELECT totp_code FROM accounts WHERE id = ?1", {account_id});
    if (rows.empty()) {
        return error(401, "Invalid email or password", "invalid_credentials");
    }
    if (rows[0].at("totp_code")) {
        // The client gets the challenge itself and the table only its hash. No session exists
        // until the code arrives at the challenge route.
        const std::string challenge = random_token();
        state_.exec(
            "INSERT INTO totp_challenges (challenge_hash, account_id, expires_at) "
            "VALUES (?1, ?2, ?3)",
            {token_hash(challenge), account_id, now() + kChallengeSeconds});
        // The expiry is sent as RFC 3339 text, while the row above holds the same moment in Unix
        // seconds.
        return FakeResponse::json(Value::object({{"status", "two_factor_required"},
                                                 {"challenge", challenge},
                                                 {"expires_at", stamp(kChallengeSeconds)}}));
    }
    return authenticated(account_id);
}

// Creates an access and a refresh token and stores the hashes of both. The renewal flag matters
// only to an identities hook, which may choose the tokens; the random ones do not depend on it.
std::pair<std::string, std::string> DevCloud::new_session(const std::string& account_id,
                                                          bool renewal) {
    auto tokens = hooks_.identities != nullptr
                      ? hooks_.identities->session_tokens(account_id, renewal)
                      : std::pair{random_token(), random_token()};
    // One statement writes both rows, so a pair is never half stored. OR REPLACE covers a hook
    // that returns a token already in the table: its row is taken over instead of breaking the
    // primary key.
    state_.exec(
        "INSERT OR REPLACE INTO sessions (token_hash, account_id, kind, expires_at) VALUES "
        "(?1, ?3, 'access', ?4), (?2, ?3, 'refresh', ?5)",
        {token_hash(tokens.first), token_hash(tokens.second), account_id, now() + kAccessSeconds,
         now() + kRefreshSeconds});
    return tokens;
}

// Issues a session without asking for a second step. Reach it through signed_in unless the
// two-step code has just been checked.
FakeResponse DevCloud::authenticated(const std::string& account_id) {
    const auto [token, refresh] = new_session(account_id, false);
    return FakeResponse::json(
        Value::object({{"status", "authenticated"}, {"token", token}, {"refresh_token", refresh}}));
}

// Reads the row afresh, so a handler that has just updated the profile answers with the stored
// result.
Value DevCloud::account_json(const std::string& account_id) {
    const auto rows = state_.query(
        "SELECT id, email, first_name, last_name, deleted_at, scheduled_purge_at FROM accounts "
        "WHERE id = ?1",
        {account_id});
    if (rows.empty()) {
        // Throwing lets the function return a plain value; guarded sends the 404.
        throw Refusal{not_found("Account")};
    }
    const Row& a = rows[0];
    return Value::object({{"id", *a.at("id")},
                          {"email", *a.at("email")},
                          {"first_name", text_or_null(a.at("first_name"))},
                          {"last_name", text_or_null(a.at("last_name"))},
                          {"deleted_at", text_or_null(a.at("deleted_at"))},
                          {"scheduled_purge_at", text_or_null(a.at("scheduled_purge_at"))}});
}

void DevCloud::install_account_routes() {
    // One path serves four steps, told apart by the body: source with code finishes a provider
    // sign-in, source alone starts one, an email alone asks whether to log in or register, and an
    // email with a password does so. The order of the tests matters, because the first case also
    // satisfies the second.
    open_route("POST", "/account/connect", [this](const FakeRequest& r) {
        const json::Object body = body_object(r);
        const auto email = optional_text(body, "email");
        const auto password = optional_text(body, "password");
        const auto source = optional_text(body, "source");
        const auto code = optional_text(body, "code");
        if (source && code) {
            // The return of a provider sign-in: the code of an allowed consent, its state and
            // the verifier of the challenge the initiation sent.
            const auto state = optional_text(body, "state");
            // Verifier and state are read as optional so that leaving them out ends in the same
            // invalid_grant answer as sending wrong ones.
            const auto verifier = optional_text(body, "code_verifier");
            const auto rows = state_.query(
                "SELECT id, account_id, source_slug, state, code_challenge, expires_at FROM "
                "authorizations WHERE code_hash = ?1 AND kind = 'sign_in' AND decided = 'allow'",
                {token_hash(*code)});
            if (rows.empty()) {
                return error(400, "Invalid authorization", "invalid_grant");
            }
            const Row& grant = rows[0];
            // Deleted before the checks below, so a code can be tried once only: a wrong verifier
            // or state uses it up as well.
            state_.exec("DELETE FROM authorizations WHERE id = ?1", {*grant.at("id")});
            // The verifier proves that the caller is the one who started the flow: the URL-safe
            // Base64 of its SHA-256 must equal the challenge sent at the start. A grant without a
            // challenge never verifies.
            const bool verified =
                verifier && grant.at("code_challenge") &&
                corvanta_base::base64::encode_url(corvanta_base::hash::sha256(*verifier)) ==
                    *grant.at("code_challenge");
            // The source must be spelled as it was when the flow started, since this comparison
            // minds case. A grant whose expiry equals the current second is already too old.
            if (!verified || *grant.at("source_slug") != *source || !state ||
                *state != *grant.at("state") || std::stoll(*grant.at("expires_at")) <= now()) {
                return error(400, "Invalid authorization", "invalid_grant");
            }
            log("provider sign-in through " + *source);
            // A provider sign-in still goes through the two-step check if the account has one.
            return signed_in(*grant.at("account_id"));
        }
        if (source) {
            // Refused at the start, since without a challenge the exchange above could never
            // succeed.
            const auto challenge = optional_text(body, "code_challenge");
            if (!challenge || challenge->empty()) {
                throw BadRequest("\"code_challenge\" is required", "invalid_body");
            }
            const auto record = source_by("slug", *source);
            if (!record) {
                return error(404, "Unknown source", "source_not_found");
            }
            // The account the consent page signs in: the one named, else the first.
            std::optional<AccountRef> account =
                email ? state_.account_by_email(*email) : std::nullopt;
            if (!account) {
                const auto first =
                    state_.query("SELECT id, email FROM accounts ORDER BY rowid LIMIT 1");
                if (first.empty()) {
                    return error(404, "No account to sign in", "account_not_found");
                }
                account = AccountRef{*first[0].at("id"), *first[0].at("email")};
            }
            // The prefix marks the flow: sign-ins begin with account:, connections with
            // connection:. For a source x the state is account:x: followed by 12 random bytes in
            // Base64.
            const std::string state = "account:" + *source + ":" + random_token(12);
            // The source goes in as the caller spelled it, which is the spelling the return step
            // compares with.
            const std::string url = start_authorization("sign_in", account->id, std::nullopt,
                                                        *source, state, *challenge);
            return FakeResponse::json(Value::object({{"status", "oauth_redirect"}, {"url", url}}));
        }
        // From here on there is no source, so an address is needed both for the check and for the
        // password.
        if (!email || email->empty()) {
            throw BadRequest("\"email\" is required", "invalid_body");
        }
        const auto account = state_.account_by_email(*email);
        // The check step. It signs nobody in; for an unknown address it opens the window in which
        // a password may create the account.
        if (!password) {
            if (!account) {
                // Offers live in memory, so they end with the process. The key is lower case to
                // match the table's case-insensitive addresses, and asking again starts the 1800
                // seconds anew.
                const std::lock_guard lock(sign_ups_mutex_);
                sign_up_offers_[lower(*email)] = now() + kSignUpOfferSeconds;
            }
            return FakeResponse::json(Value::object(
                {{"status", "password_required"}, {"action", account ? "login" : "register"}}));
        }
        if (!account) {
            // A password for an address without an account signs up only after its check
            // answered "register"; any other is a sign-in that fails, and makes nothing.
            bool offered = false;
            {
                const std::lock_guard lock(sign_ups_mutex_);
                const auto offer = sign_up_offers_.find(lower(*email));
                if (offer != sign_up_offers_.end()) {
                    // An offer is open while its end lies in the future. Lapsed ones are dropped
                    // when they are next looked up.
                    offered = offer->second > now();
                    if (!offered) {
                        sign_up_offers_.erase(offer);
                    }
                }
            }
            if (!offered) {
                // The log line names the reason; the answer is the same one a wrong password gets.
                log("sign-in refused: no account");
                return error(401, "Invalid email or password", "invalid_credentials");
            }
            // A sign-up: the address must look like one and the password be long enough.
            const std::size_t at = email->find('@');
            // Needs something on both sides of the first @. For "a@" the sign is at 1 and 1 + 1
            // reaches the size 2, so it is refused; "a@b" has size 3 and passes. Spaces, tabs and
            // line breaks are refused anywhere.
            if (at == std::string::npos || at == 0 || at + 1 >= email->size() ||
                email->find_first_of(" \t\r\n") != std::string::npos) {
                return error(400, "Enter a valid email address", "invalid_email");
            }
            // The offer is still standing at this point, so the client can send a longer password
            // without a new check.
            if (password->size() < 8) {
                return error(400, "The password must have at least 8 characters", "weak_password");
            }
            const auto made = state_.create_account(*email, *password);
            // Another request may have created the account since the lookup at the top;
            // create_account notices this inside its transaction.
            if (!made) {
                return error(409, "An account with this email exists", "email_taken");
            }
            {
                // The offer is withdrawn only after the account exists. The lock is taken again
                // for this step, not held through the password hashing.
                const std::lock_guard lock(sign_ups_mutex_);
                sign_up_offers_.erase(lower(*email));
            }
            log("account created");
            return signed_in(*made);
        }
        // Same status, message and code as for an address without an account.
        if (!state_.password_matches(account->id, *password)) {
            return error(401, "Invalid email or password", "invalid_credentials");
        }
        return signed_in(account->id);
    });

    // Second half of a sign-in that signed_in answered with a challenge. The challenge identifies
    // the account, so the body needs no address.
    open_route("POST", "/account/totp/challenge", [this](const FakeRequest& r) {
        const json::Object body = body_object(r);
        const std::string challenge = required_text(body, "challenge");
        const std::string code = required_text(body, "code");
        const auto rows = state_.query(
            "SELECT c.account_id, a.totp_code FROM totp_challenges c JOIN accounts a ON "
            "a.id = c.account_id WHERE c.challenge_hash = ?1 AND c.expires_at > ?2",
            {token_hash(challenge), now()});
        // An unknown or lapsed challenge, an account whose code has since been cleared and a wrong
        // code all give the same answer.
        if (rows.empty() || !rows[0].at("totp_code") || *rows[0].at("totp_code") != code) {
            return error(400, "Invalid code", "invalid_code");
        }
        // Removed once the code was right, so one challenge yields one session.
        state_.exec("DELETE FROM totp_challenges WHERE challenge_hash = ?1",
                    {token_hash(challenge)});
        // The session without a second check: the code was it.
        return authenticated(*rows[0].at("account_id"));
    });

    // Trades a refresh token for a new pair; the token sent stops working with that.
    open_route("POST", "/account/refresh", [this](const FakeRequest& r) {
        const json::Object body = body_object(r);
        const std::string sent = required_text(body, "refresh_token");
        // Lookup, removal and the new pair form one transaction. Of two requests with the same
        // token, the second finds no row, and if storing the new pair fails the old token is still
        // there.
        auto renewed = state_.transaction([&]() -> std::optional<
                                                    std::pair<std::string, std::string>> {
            const auto rows = state_.query(
                "SELECT account_id FROM sessions WHERE token_hash = ?1 AND kind = 'refresh' AND "
                "expires_at > ?2",
                {token_hash(sent), now()});
            if (rows.empty()) {
                return std::nullopt;
            }
            state_.exec("DELETE FROM sessions WHERE token_hash = ?1", {token_hash(sent)});
            return new_session(*rows[0].at("account_id"), true);
        });
        // The empty result is turned into an answer after the transaction has ended.
        if (!renewed) {
            return error(401, "Invalid refresh token", "invalid_refresh_token");
        }
        return FakeResponse::json(
            Value::object({{"token", renewed->first}, {"refresh_token", renewed->second}}));
    });

    route("GET", "/account/me", [this](const FakeRequest&, const AccountRef& account) {
        return FakeResponse::json(account_json(account.id));
    });
    // The three members are type-checked before any update, so a malformed body changes nothing.
    route("PATCH", "/account/me", [this](const FakeRequest& r, const AccountRef& account) {
        const json::Object body = body_object(r);
        const auto email = optional_text(body, "email");
        const auto first = optional_text(body, "first_name");
        const auto last = optional_text(body, "last_name");
        if (email) {
            // Position of the first @, which needs text on either side, as at sign-up.
            const std::size_t at = email->find('@');
            if (at == std::string::npos || at == 0 || at + 1 >= email->size()) {
                return error(400, "Enter a valid email address", "invalid_email");
            }
            // The lookup ignores case, so it also finds the caller's own account when only the
            // spelling changes; that case is let through.
            const auto owner = state_.account_by_email(*email);
            if (owner && owner->id != account.id) {
                return error(409, "An account with this email exists", "email_taken");
            }
            state_.exec("UPDATE accounts SET email = ?2 WHERE id = ?1", {account.id, *email});
        }
        // Looks at the member, not the parsed value: absent leaves the name alone, while null
        // arrives as an empty optional and clears the column. A null email, by contrast, counts as
        // absent.
        if (body.contains("first_name")) {
            state_.exec("UPDATE accounts SET first_name = ?2 WHERE id = ?1", {account.id, first});
        }
        if (body.contains("last_name")) {
            state_.exec("UPDATE accounts SET last_name = ?2 WHERE id = ?1", {account.id, last});
        }
        return FakeResponse::json(account_json(account.id));
    });
    // Marks the account as deleted and removes no row, which is why the cancellation below can
    // undo it by clearing two columns.
    route("DELETE", "/account/me", [this](const FakeRequest& r, const AccountRef& account) {
        const json::Object body = body_object(r);
        const std::string confirmation = required_text(body, "email_confirmation");
        (void)optional_text(body, "reason");
        // Compares without regard to ASCII case, as the accounts table does for addresses.
        if (lower(confirmation) != lower(account.email)) {
            return error(400, "The email address does not match this account", "email_mismatch");
        }
        const std::string deleted = stamp();
        // 30 days are 2592000 seconds after now.
        const std::string purge = stamp(std::int64_t{kGracePeriodDays} * 24 * 3600);
        state_.exec("UPDATE accounts SET deleted_at = ?2, scheduled_purge_at = ?3 WHERE id = ?1",
                    {account.id, deleted, purge});
        return FakeResponse::json(Value::object({{"deleted_at", deleted},
                                                 {"scheduled_purge_at", purge},
                                                 {"grace_period_days", kGracePeriodDays}}));
    });
    route("POST", "/account/me/cancel-deletion",
          [this](const FakeRequest&, const AccountRef& account) {
              // The condition on deleted_at makes the count tell the outcome: 0 means that nothing
              // was scheduled, answered as 409.
              const int changed = state_.exec(
                  "UPDATE accounts SET deleted_at = NULL, scheduled_purge_at = NULL "
                  "WHERE id = ?1 AND deleted_at IS NOT NULL",
                  {account.id});
              if (changed == 0) {
                  return error(409, "No deletion is scheduled", "no_deletion_scheduled");
              }
              return no_content();
          });
    // Gives the address of the open page registered next; that page is the same for everyone, so
    // no token goes into the address.
    route("POST", "/account/panel-login", [this](const FakeRequest&, const AccountRef&) {
        return FakeResponse::json(Value::object({{"url", base_url() + "/panel"}}));
    });
    open_route("GET", "/panel", [](const FakeRequest&) {
        return html_page("Corvanta account",
                         "<p>The development cloud keeps no account pages: change the profile in "
                         "the application.</p>\n");
    });
}

// ---- devices

Value DevCloud::device_json(const Row& row, const std::string& current_token_hash) {
    auto attributes = json::parse(row.at("attributes").value_or("null"));
    return Value::object({{"id", *row.at("id")},
                          {"name", *row.at("name")},
                          {"device_type", *row.at("device_type")},
                          {"platform", *row.at("platform")},
                          {"status", *row.at("status")},
                          {"last_sync_at", text_or_null(row.at("last_sync_at"))},
                          {"created_at", *row.at("created_at")},
                          {"push_platform", text_or_null(row.at("push_platform"))},
                          {"current", *row.at("token_hash") == current_token_hash},
                          {"attributes", attributes ? std::move(*attributes) : Value()}});
}

void DevCloud::install_device_routes() {
    // Hash of the calling device's token, for comparison with the rows. Without the header it is
    // empty and no device is marked as current.
    const auto current = [](const FakeRequest& r) {
        const std::string device = r.header("x-corvanta-device");
        return device.empty() ? std::string() : token_hash(device);
    };
    // The account's device of a path, or a 404.
    const auto device_row = [this](const FakeRequest& r, const AccountRef& account) {
        // Ids are kept in lower case, so either spelling in the path works. Another account's
        // device gives the same 404 as an unknown id, because the account is part of the
        // condition.
        const auto rows = state_.query("SELECT * FROM devices WHERE id = ?1 AND account_id = ?2",
                                       {lower(r.path_params.at("id")), account.id});
        if (rows.empty()) {
            throw Refusal{not_found("Device")};
        }
        return rows[0];
    };

    route("GET", "/account/devices",
          [this, current](const FakeRequest& r, const AccountRef& account) {
              Value items = Value::array();
              // Timestamps have whole seconds; rowid settles the order of devices registered in
              // the same one.
              for (const Row& row : state_.query(
                       "SELECT * FROM devices WHERE account_id = ?1 ORDER BY created_at, rowid",
                       {account.id})) {
                  items.push(device_json(row, current(r)));
              }
              return FakeResponse::json(Value::object({{"data", std::move(items)}}));
          });
    route("POST", "/account/devices", [this](const FakeRequest& r, const AccountRef& account) {
        const json::Object body = body_object(r);
        const std::string fingerprint = required_text(body, "fingerprint");
        const std::string proposed = required_text(body, "proposed_token");
        const std::string name = required_text(body, "name");
        const std::string type = required_text(body, "device_type");
        const std::string platform = required_text(body, "platform");
        // Required here, whereas the later update treats attributes as optional.
        const Value* attributes = body.find("attributes");
        if (attributes == nullptr || !attributes->is_object()) {
            throw BadRequest("\"attributes\" must be an object", "invalid_body");
        }
        // The client picks its own token and only the hash is stored, so the length has to be
        // checked now.
        if (proposed.size() < 16) {
            throw BadRequest("\"proposed_token\" is too short", "invalid_body");
        }
        // A device registering again (same fingerprint) keeps its id and takes the new token.
        const std::string id = state_.transaction([&] {
            // No table constraint keeps an account's fingerprints unique; this lookup does,
            // together with the insert in one transaction.
            const auto known =
                state_.query("SELECT id FROM devices WHERE account_id = ?1 AND fingerprint = ?2",
                             {account.id, fingerprint});
            if (!known.empty()) {
                // Also sets the status back to active, so a device that was removed can return by
                // registering again.
                state_.exec(
                    "UPDATE devices SET token_hash = ?2, name = ?3, device_type = ?4, "
                    "platform = ?5, attributes = ?6, status = 'active' WHERE id = ?1",
                    {*known[0].at("id"), token_hash(proposed), name, type, platform,
                     json_text(*attributes)});
                return *known[0].at("id");
            }
            // A hook may derive the id from the fingerprint; otherwise it is random.
            const std::string made = hooks_.identities != nullptr
                                         ? hooks_.identities->new_id("device", fingerprint)
                                         : new_uuid();
            state_.exec(
                "INSERT INTO devices (id, account_id, token_hash, fingerprint, name, device_type, "
                "platform, attributes, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                "?8, 'active', ?9)",
                {made, account.id, token_hash(proposed), fingerprint, name, type, platform,
                 json_text(*attributes), stamp()});
            return made;
        });
        log("device registered");
        return FakeResponse::json(Value::object({{"id", id}}), 201);
    });
    route("GET", "/account/devices/{id}",
          [this, current, device_row](const FakeRequest& r, const AccountRef& account) {
              return FakeResponse::json(device_json(device_row(r, account), current(r)));
          });
    route("PUT", "/account/devices/{id}",
          [this, device_row](const FakeRequest& r, const AccountRef& account) {
              // The row is fetched first, so an unknown device is a 404 before the body is looked
              // at.
              const Row row = device_row(r, account);
              const json::Object body = body_object(r);
              // Members left out or null keep the stored value, so a partial body does not erase
              // anything. The platform cannot be changed here.
              const std::string name = optional_text(body, "name").value_or(*row.at("name"));
              const std::string type =
                  optional_text(body, "device_type").value_or(*row.at("device_type"));
              const Value* attributes = body.find("attributes");
              if (attributes != nullptr && !attributes->is_object()) {
                  throw BadRequest("\"attributes\" must be an object", "invalid_body");
              }
              // Without new attributes the stored text is written back as it is, not parsed and
              // serialised again.
              state_.exec(
                  "UPDATE devices SET name = ?2, device_type = ?3, attributes = ?4 WHERE id = ?1",
                  {*row.at("id"), name, type,
                   attributes != nullptr ? json_text(*attributes) : *row.at("attributes")});
              return FakeResponse::json(Value::object());
          });
    route("DELETE", "/account/devices/{id}",
          [this, device_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = device_row(r, account);
              // The row stays with another status. The check in route relies on it to answer
              // device_deactivated.
              state_.exec("UPDATE devices SET status = 'deactivated' WHERE id = ?1",
                          {*row.at("id")});
              return no_content();
          });
    route("POST", "/account/devices/{id}/pairing-code",
          [this, device_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = device_row(r, account);
              // Random bytes to draw digits from: a fresh token is hashed and the first six of its
              // 32 digest bytes are used.
              auto digits = corvanta_base::hash::sha256(random_token());
              std::string code;
              for (int i = 0; i < 6; ++i) {
                  // Each byte gives one digit by its remainder: 159 becomes 9. The code is text,
                  // so leading zeros survive.
                  code.push_back(static_cast<char>('0' + digits[static_cast<std::size_t>(i)] % 10));
              }
              return FakeResponse::json(Value::object(
                  {{"code", code}, {"device_id", *row.at("id")}, {"expires_in", 300}}));
          });
    // The device's push registration: the platform is listed with the device.
    route("POST", "/account/devices/{id}/push-token",
          [this, device_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = device_row(r, account);
              const json::Object body = body_object(r);
              (void)required_text(body, "token");
              const std::string platform = required_text(body, "platform");
              // Only the platform is written; the token has to be present but is not stored.
              state_.exec("UPDATE devices SET push_platform = ?2 WHERE id = ?1",
                          {*row.at("id"), platform});
              return no_content();
          });
    // The key exchange between two devices of one account: the new device posts its public
    // key, a device holding the master key reads it and posts the wrapped key back.
    const auto keep = [this, device_row](const char* member, const char* column) {
        // Makes the posting half of the exchange: the named body member goes into the named
        // column, over any earlier value. The captures are copies, because the local helpers are
        // gone once this function has returned.
        return [this, device_row, member, column](const FakeRequest& r, const AccountRef& account) {
            const Row row = device_row(r, account);
            const std::string value = required_text(body_object(r), member);
            // A column name cannot be a bound parameter, so it is joined into the statement. It
            // must stay a literal from the registrations below and never come from a request.
            state_.exec(std::string("UPDATE devices SET ") + column + " = ?2 WHERE id = ?1",
                        {*row.at("id"), value});
            return no_content();
        };
    };
    const auto serve = [device_row](const char* member, const char* column) {
        // Makes the reading half. Reading does not clear the column, so a device can fetch the
        // value again.
        return [device_row, member, column](const FakeRequest& r, const AccountRef& account) {
            const Row row = device_row(r, account);
            // NULL means that the other side has not posted yet; the reading device gets a 404
            // until then.
            if (!row.at(column)) {
                return DevCloud::error(404, "Nothing was posted for this device", "not_found");
            }
            return FakeResponse::json(Value::object({{member, *row.at(column)}}));
        };
    };
    // The first pair carries the public key to the device holding the master key, the second
    // carries the wrapped key back. Each pair must name the same column in both lines.
    route("POST", "/account/devices/{id}/key-request", keep("public_key", "key_request"));
    route("GET", "/account/devices/{id}/key-request", serve("public_key", "key_request"));
    route("POST", "/account/devices/{id}/key-response", keep("key_transfer", "key_transfer"));
    route("GET", "/account/devices/{id}/key-transfer", serve("key_transfer", "key_transfer"));
}

// ---- wrapped master keys

void DevCloud::install_key_routes() {
    // Accepts 1 to 64 characters of lower-case letters, digits, underscore and hyphen. Anything
    // else is answered as a key that does not exist, not as a malformed request.
    const auto valid_kind = [](const std::string& kind) {
        if (kind.empty() || kind.size() > 64 ||
            kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos) {
            throw Refusal{not_found("Key")};
        }
    };
    // Shared by the replacing and the claiming route, so both take the same body.
    const auto wrap_body = [](const json::Object& body) {
        const Value* version = body.find("version");
        if (version == nullptr || !version->is_integer()) {
            throw BadRequest("\"version\" must be an integer", "invalid_body");
        }
        const std::string blob = required_text(body, "blob");
        // Decoding is only a test; the blob is stored and returned as the text that was sent.
        if (!corvanta_base::base64::decode(blob)) {
            throw BadRequest("\"blob\" must be Base64", "invalid_body");
        }
        // The version is kept as JSON text and read back with stored_json, so clients get a number
        // again.
        return std::pair{json_text(*version), blob};
    };
    // Lists which keys exist, without their blobs; those come from the single-key route, which
    // also records the use.
    route("GET", "/account/keys", [this](const FakeRequest&, const AccountRef& account) {
        Value out = Value::array();
        for (const Row& row :
             state_.query("SELECT kind, version, created_at, last_used_at FROM wrapped_keys "
                          "WHERE account_id = ?1 ORDER BY rowid",
                          {account.id})) {
            out.push(Value::object({{"kind", *row.at("kind")},
                                    {"version", stored_json(row.at("version"))},
                                    {"created_at", *row.at("created_at")},
                                    {"last_used_at", text_or_null(row.at("last_used_at"))}}));
        }
        return FakeResponse::json(out);
    });
    route("GET", "/account/keys/{kind}",
          [this, valid_kind](const FakeRequest& r, const AccountRef& account) {
              const std::string kind = r.path_params.at("kind");
              valid_kind(kind);
              const auto rows = state_.query(
                  "SELECT kind, version, blob, created_at FROM wrapped_keys WHERE account_id = ?1 "
                  "AND kind = ?2",
                  {account.id, kind});
              if (rows.empty()) {
                  return not_found("Key");
              }
              // Reading a key counts as using it. The answer below comes from the row read before,
              // and it does not include this time.
              state_.exec(
                  "UPDATE wrapped_keys SET last_used_at = ?3 WHERE account_id = ?1 AND kind = ?2",
                  {account.id, kind, stamp()});
              return FakeResponse::json(
                  Value::object({{"kind", *rows[0].at("kind")},
                                 {"version", stored_json(rows[0].at("version"))},
                                 {"created_at", *rows[0].at("created_at")},
                                 {"blob", *rows[0].at("blob")}}));
          });
    route("PUT", "/account/keys/{kind}",
          [this, valid_kind, wrap_body](const FakeRequest& r, const AccountRef& account) {
              const std::string kind = r.path_params.at("kind");
              valid_kind(kind);
              const auto [version, blob] = wrap_body(body_object(r));
              // Inserts or replaces in one statement. A replacement renews created_at but leaves
              // last_used_at from the earlier key.
              state_.exec(
                  "INSERT INTO wrapped_keys (account_id, kind, version, blob, created_at) VALUES "
                  "(?1, ?2, ?3, ?4, ?5) ON CONFLICT (account_id, kind) DO UPDATE SET "
                  "version = excluded.version, blob = excluded.blob, created_at = "
                  "excluded.created_at",
                  {account.id, kind, version, blob, stamp()});
              return no_content();
          });
    route("DELETE", "/account/keys/{kind}",
          [this, valid_kind](const FakeRequest& r, const AccountRef& account) {
              const std::string kind = r.path_params.at("kind");
              valid_kind(kind);
              // Answers 204 whether or not a row was there, so the request can be repeated.
              state_.exec("DELETE FROM wrapped_keys WHERE account_id = ?1 AND kind = ?2",
                          {account.id, kind});
              return no_content();
          });
    route(
        "POST", "/account/keys/claim",
        [this, valid_kind, wrap_body](const FakeRequest& r, const AccountRef& account) {
            const json::Object body = body_object(r);
            const std::string kind = required_text(body, "kind");
            valid_kind(kind);
            const auto [version, blob] = wrap_body(body);
            // The first device to set up the account's key wins; every later claim learns
            // that it lost and fetches the winner's key.
            const bool claimed = state_.transaction([&] {
                // Looks for any key of the account, not just this kind: an account holding one
                // kind loses a claim for another. The transaction keeps two claims from both
                // finding the table empty.
                if (!state_.query("SELECT 1 FROM wrapped_keys WHERE account_id = ?1", {account.id})
                         .empty()) {
                    return false;
                }
                state_.exec(
                    "INSERT INTO wrapped_keys (account_id, kind, version, blob, created_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    {account.id, kind, version, blob, stamp()});
                return true;
            });
            if (!claimed) {
                return error(409, "The account already has a key", "wrapped_key_claim_lost");
            }
            return FakeResponse::status(201);
        });
}

// ---- catalogue, prompts, models

std::optional<Value> DevCloud::source_by(const std::string& member, const std::string& value) {
    // Asks the catalogue anew on each call, so a changed catalogue counts from the next request.
    // Returns a copy of the first entry whose member matches without regard to ASCII case, because
    // the list ends with this function.
    const Value sources = catalogue_();
    if (const json::Array* list = sources.if_array()) {
        for (const Value& s : *list) {
            const json::Object* o = s.if_object();
            const Value* v = o != nullptr ? o->find(member) : nullptr;
            if (v != nullptr && v->is_string() && lower(*v->if_string()) == lower(value)) {
                return s;
            }
        }
    }
    return std::nullopt;
}

namespace {

// Wraps a whole list in the paged shape: three items give total 3, limit 3 and offset 0.
FakeResponse list_answer(Value items) {
    // Counted before the move below, which leaves items without its content.
    const auto count =
        static_cast<std::int64_t>(items.if_array() != nullptr ? items.if_array()->size() : 0);
    return FakeResponse::json(Value::object(
        {{"items", std::move(items)}, {"total", count}, {"limit", count}, {"offset", 0}}));
}

// The slug must match exactly here, unlike in source_by. Entries of an unexpected shape are passed
// over.
bool has_capability(const Value& source, const std::string& slug) {
    const json::Object* o = source.if_object();
    const Value* caps = o != nullptr ? o->find("capabilities") : nullptr;
    if (caps == nullptr || !caps->is_array()) {
        return false;
    }
    for (const Value& c : *caps->if_array()) {
        const json::Object* co = c.if_object();
        const Value* s = co != nullptr ? co->find("slug") : nullptr;
        if (s != nullptr && s->is_string() && *s->if_string() == slug) {
            return true;
        }
    }
    return false;
}

// What a source's consent page asks for: the scopes of its OAuth configuration, else the names
// of its capabilities.
std::vector<std::string> capability_names(const Value& source) {
    // Also fills the scopes column of a new connection, so the order of the list decides the order
    // of the stored text.
    std::vector<std::string> out;
    const json::Object* o = source.if_object();
    const Value* oauth = o != nullptr ? o->find("oauth_config") : nullptr;
    const Value* scopes = oauth != nullptr && oauth->if_object() != nullptr
                              ? oauth->if_object()->find("scopes")
                              : nullptr;
    if (scopes != nullptr && scopes->is_array()) {
        for (const Value& scope : *scopes->if_array()) {
            if (scope.is_string()) {
                out.push_back(*scope.if_string());
            }
        }
        // A scopes list that is empty or holds no text counts as none, and the capabilities are
        // used.
        if (!out.empty()) {
            return out;
        }
    }
    const Value* caps = o != nullptr ? o->find("capabilities") : nullptr;
    if (caps != nullptr && caps->is_array()) {
        for (const Value& c : *caps->if_array()) {
            const json::Object* co = c.if_object();
            const Value* n = co != nullptr ? co->find("name") : nullptr;
            const Value* s = co != nullptr ? co->find("slug") : nullptr;
            // The readable name comes first; the slug stands in for a capability without one.
            if (n != nullptr && n->is_string()) {
                out.push_back(*n->if_string());
            } else if (s != nullptr && s->is_string()) {
                out.push_back(*s->if_string());
            }
        }
    }
    return out;
}

// Empty text stands for an absent member, a member that is not text and a value that is no object.
std::string member_text(const Value& v, const char* name) {
    const json::Object* o = v.if_object();
    const Value* m = o != nullptr ? o->find(name) : nullptr;
    return m != nullptr && m->is_string() ? *m->if_string() : std::string();
}

}  // namespace

void DevCloud::install_catalogue_routes() {
    // Open: the sign-in screen lists the sign-in providers before anyone is signed in.
    open_route("GET", "/sources", [this](const FakeRequest& r) {
        // A fresh copy for this request, so it can be moved into the answer.
        Value sources = catalogue_();
        const auto wanted = r.query.find("capability");
        // Without the filter the catalogue goes out whole. One that is not a list also leaves
        // here, before the loop that needs an array.
        if (wanted == r.query.end() || sources.if_array() == nullptr) {
            return list_answer(std::move(sources));
        }
        Value kept = Value::array();
        for (const Value& s : *sources.if_array()) {
            if (has_capability(s, wanted->second)) {
                kept.push(s);
            }
        }
        return list_answer(std::move(kept));
    });
    // With no prompts hook the answer is an empty list, not an error.
    route("GET", "/ai/prompts", [this](const FakeRequest&, const AccountRef&) {
        return list_answer(hooks_.prompts ? hooks_.prompts() : Value::array());
    });
    // The model catalogue: none unless a component that serves models replaces this route.
    route("POST", "/ai/models", [](const FakeRequest& r, const AccountRef&) {
        (void)body_object(r);
        return FakeResponse::json(Value::object({{"models", Value::array()}}));
    });
}

// ---- connections

Value DevCloud::connection_json(const Row& row) {
    const std::string source_id = *row.at("source_id");
    Value source =
        source_by("id", source_id)
            .value_or(Value::object(
                {{"id", source_id}, {"name", "Removed integration"}, {"slug", "removed"}}));
    return Value::object({{"id", *row.at("id")},
                          {"user_id", *row.at("account_id")},
                          {"name", *row.at("name")},
                          {"status", *row.at("status")},
                          {"tokens", text_or_null(row.at("tokens"))},
                          {"last_sync_at", text_or_null(row.at("last_sync_at"))},
                          {"created_at", text_or_null(row.at("created_at"))},
                          {"updated_at", text_or_null(row.at("updated_at"))},
                          {"source", std::move(source)}});
}

// Issues an access token and, on request, a refresh token for a connection, storing hashes only.
// It adds rows and leaves earlier ones alone, so an older access token runs on to its own expiry.
// The status is not looked at here; the callers do that.
Value DevCloud::mint_provider_tokens(const std::string& connection_id, bool with_refresh) {
    const std::string access = random_token();
    const std::int64_t expires = now() + kProviderAccessSeconds;
    state_.exec(
        "INSERT INTO provider_tokens (token_hash, connection_id, kind, expires_at) VALUES "
        "(?1, ?2, 'access', ?3)",
        {token_hash(access), connection_id, expires});
    Value answer = Value::object({{"access_token", access}, {"token_type", "Bearer"}});
    if (with_refresh) {
        const std::string refresh = random_token();
        // The NULL expiry means that the refresh token does not lapse with time. It ends when the
        // connection is disconnected or deleted.
        state_.exec(
            "INSERT INTO provider_tokens (token_hash, connection_id, kind, expires_at) VALUES "
            "(?1, ?2, 'refresh', NULL)",
            {token_hash(refresh), connection_id});
        answer.set("refresh_token", refresh);
    }
    // Unix seconds, the same number as in the row; the token endpoint turns it into a duration
    // instead.
    answer.set("expires_at", expires);
    const auto scopes =
        state_.query("SELECT scopes FROM connections WHERE id = ?1", {connection_id});
    if (!scopes.empty()) {
        answer.set("scope", *scopes[0].at("scopes"));
    }
    return answer;
}

// Records a request for consent and returns the address of its page. The row starts with decided
// NULL and no code hash; the page's answer fills them in, and the exchange deletes the row.
std::string DevCloud::start_authorization(const std::string& kind, const std::string& account_id,
                                          const std::optional<std::string>& connection_id,
                                          const std::string& source_slug, const std::string& state,
                                          const std::optional<std::string>& code_challenge) {
    const std::string id = random_token(18);
    // A sign-in has no connection and a connection has no code challenge; the empty optionals
    // become NULL.
    state_.exec(
        "INSERT INTO authorizations (id, kind, account_id, connection_id, source_slug, state, "
        "code_challenge, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {id, kind, account_id, connection_id, source_slug, state, code_challenge,
         now() + kAuthorizationSeconds});
    if (hooks_.identities != nullptr) {
        return hooks_.identities->consent_address(id, state);
    }
    // The id is URL-safe Base64 and goes in as it is, while the state contains colons and has to
    // be encoded. The page finds the request by its id and takes the state from the row.
    return base_url() + "/oauth/authorize?request=" + id + "&state=" + percent_encode(state);
}

void DevCloud::install_connection_routes() {
    // The account's connection of a path, or a 404.
    const auto connection_row = [this](const std::string& id, const AccountRef& account) {
        // Accepts the upper-case ids that initiate hands out. The account in the condition makes
        // another account's connection look unknown.
        const auto rows = state_.query(
            "SELECT * FROM connections WHERE id = ?1 AND account_id = ?2", {lower(id), account.id});
        if (rows.empty()) {
            throw Refusal{not_found("Connection")};
        }
        return rows[0];
    };

    route("GET", "/connections", [this](const FakeRequest&, const AccountRef& account) {
        Value items = Value::array();
        // A connection is pending from initiate until its code is exchanged, so an abandoned
        // attempt does not show up here.
        for (const Row& row :
             state_.query("SELECT * FROM connections WHERE account_id = ?1 AND status != 'pending' "
                          "ORDER BY created_at, rowid",
                          {account.id})) {
            items.push(connection_json(row));
        }
        return list_answer(std::move(items));
    });
    // Starts both new connections and repeated authorisations. A "connection" member takes
    // precedence, and "source" is then not used.
    route("POST", "/connections/initiate",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const json::Object body = body_object(r);
              const auto slug = optional_text(body, "source");
              const auto existing = optional_text(body, "connection");
              (void)optional_text(body, "login_hint");
              std::string connection_id;
              std::string source_slug;
              if (existing) {
                  // A reconnection: the same connection, authorised again.
                  const Row row = connection_row(*existing, account);
                  // Looks the source up again by its stored id, since the slug needed for the
                  // consent page is not part of the connection's row.
                  const auto source = source_by("id", *row.at("source_id"));
                  if (!source) {
                      return error(404, "The connection's source is gone", "source_not_found");
                  }
                  connection_id = *row.at("id");
                  source_slug = member_text(*source, "slug");
              } else {
                  if (!slug) {
                      throw BadRequest("\"source\" is required", "invalid_body");
                  }
                  const auto source = source_by("slug", *slug);
                  if (!source) {
                      return error(404, "Unknown source", "source_not_found");
                  }
                  // Takes the catalogue's spelling, as the lookup by slug ignores case.
                  source_slug = member_text(*source, "slug");
                  connection_id = new_uuid();
                  std::string scopes;
                  for (const std::string& name : capability_names(*source)) {
                      // Joins with single spaces: read and send give "read send".
                      // mint_provider_tokens returns this text as the scope.
                      scopes += (scopes.empty() ? "" : " ") + name;
                  }
                  const std::string now = stamp();
                  // The row must exist before the authorisation that refers to it, or the foreign
                  // key would refuse that insert. Parameter ?6 serves both timestamps.
                  state_.exec(
                      "INSERT INTO connections (id, account_id, source_id, name, status, scopes, "
                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'pending', ?5, ?6, ?6)",
                      {connection_id, account.id, lower(member_text(*source, "id")),
                       member_text(*source, "name"), scopes, now});
              }
              // Names account, source and connection in that order after the prefix; the 12 random
              // bytes make each attempt's state different.
              const std::string state = "connection:" + account.id + ":" + source_slug + ":" +
                                        upper(connection_id) + ":" + random_token(12);
              // Carries no code challenge: the exchange compares the signed-in account and the
              // state instead.
              const std::string url = start_authorization("connection", account.id, connection_id,
                                                          source_slug, state, std::nullopt);
              return FakeResponse::json(
                  Value::object({{"connection_id", upper(connection_id)}, {"oauth_url", url}}));
          });
    // Exchanges the code from the consent page for provider tokens and makes the connection
    // active, whether it is new or authorised again.
    route("POST", "/connections/connect", [this](const FakeRequest& r, const AccountRef& account) {
        const json::Object body = body_object(r);
        const std::string code = required_text(body, "code");
        const std::string state = required_text(body, "state");
        const auto rows = state_.query(
            "SELECT id, account_id, connection_id, state, expires_at FROM authorizations WHERE "
            "code_hash = ?1 AND kind = 'connection' AND decided = 'allow'",
            {token_hash(code)});
        if (rows.empty()) {
            return error(400, "invalid_grant: the authorization code is not valid",
                         "invalid_grant");
        }
        const Row& grant = rows[0];
        // Removed before the checks, so any attempt uses the code up, including one from the wrong
        // account.
        state_.exec("DELETE FROM authorizations WHERE id = ?1", {*grant.at("id")});
        // The code must come back from the account that started the flow, with the same state and
        // before the expiry. All failures share one answer.
        if (*grant.at("account_id") != account.id || *grant.at("state") != state ||
            std::stoll(*grant.at("expires_at")) <= now()) {
            return error(400, "invalid_grant: the authorization code is not valid",
                         "invalid_grant");
        }
        const std::string connection_id = *grant.at("connection_id");
        state_.exec("UPDATE connections SET status = 'active', updated_at = ?2 WHERE id = ?1",
                    {connection_id, stamp()});
        log("connection authorised");
        // The only exchange that asks for a refresh token; both refresh paths issue an access
        // token alone, and the client keeps the refresh token it has.
        return FakeResponse::json(mint_provider_tokens(connection_id, true));
    });
    route("POST", "/connections/{id}/refresh",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = connection_row(r.path_params.at("id"), account);
              const std::string refresh = required_text(body_object(r), "refresh_token");
              // Matching the connection too means that a refresh token of another connection is
              // refused, even within one account. No expiry is tested, as refresh rows have none.
              const auto known = state_.query(
                  "SELECT 1 FROM provider_tokens WHERE token_hash = ?1 AND connection_id = ?2 AND "
                  "kind = 'refresh'",
                  {token_hash(refresh), *row.at("id")});
              if (known.empty() || *row.at("status") != "active") {
                  return error(400, "invalid_grant: the refresh token is not valid",
                               "invalid_grant");
              }
              return FakeResponse::json(mint_provider_tokens(*row.at("id"), false));
          });
    route("PUT", "/connections/{id}/tokens",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = connection_row(r.path_params.at("id"), account);
              // The client's own text, stored without being parsed; connection_json returns it
              // unchanged.
              const std::string tokens = required_text(body_object(r), "tokens");
              state_.exec("UPDATE connections SET tokens = ?2, updated_at = ?3 WHERE id = ?1",
                          {*row.at("id"), tokens, stamp()});
              // The row is read again so that the answer shows the new tokens and updated_at, not
              // the values fetched at the start.
              return FakeResponse::json(connection_json(connection_row(*row.at("id"), account)));
          });
    route("PATCH", "/connections/{id}",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = connection_row(r.path_params.at("id"), account);
              const std::string name = required_text(body_object(r), "name");
              // The name is the only member this route changes.
              state_.exec("UPDATE connections SET name = ?2, updated_at = ?3 WHERE id = ?1",
                          {*row.at("id"), name, stamp()});
              return FakeResponse::json(connection_json(connection_row(*row.at("id"), account)));
          });
    route("DELETE", "/connections/{id}",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = connection_row(r.path_params.at("id"), account);
              // Foreign keys carry the deletion on to the connection's provider tokens, channels
              // and open authorisations.
              state_.exec("DELETE FROM connections WHERE id = ?1", {*row.at("id")});
              return no_content();
          });
    route("POST", "/connections/{id}/disconnect",
          [this, connection_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = connection_row(r.path_params.at("id"), account);
              // Status, tokens and channels change together; a failure partway leaves the
              // connection as it was.
              state_.transaction([&] {
                  state_.exec(
                      "UPDATE connections SET status = 'disconnected', updated_at = ?2 "
                      "WHERE id = ?1",
                      {*row.at("id"), stamp()});
                  // Ends access and refresh tokens at once. The connection's row remains, so
                  // initiate can authorise it again.
                  state_.exec("DELETE FROM provider_tokens WHERE connection_id = ?1",
                              {*row.at("id")});
                  state_.exec("UPDATE channels SET enabled = 0 WHERE connection_id = ?1",
                              {*row.at("id")});
              });
              return no_content();
          });

    // The provider token endpoint the catalogue's OAuth configurations may name: a refresh
    // grant for a connection's provider refresh token (form body, OAuth error shape).
    open_route("POST", "/oauth/token", [this](const FakeRequest& r) {
        const auto form = r.form();
        const auto grant = form.find("grant_type");
        const auto refresh = form.find("refresh_token");
        // Only the refresh grant is served. A form without the refresh token gets the same answer
        // as another grant type.
        if (grant == form.end() || grant->second != "refresh_token" || refresh == form.end()) {
            return FakeResponse::json(Value::object({{"error", "unsupported_grant_type"}}), 400);
        }
        // The refresh token alone identifies the connection, as no account is signed in here. A
        // connection that is not active counts as an invalid grant.
        const auto rows = state_.query(
            "SELECT t.connection_id FROM provider_tokens t JOIN connections c ON "
            "c.id = t.connection_id WHERE t.token_hash = ?1 AND t.kind = 'refresh' AND "
            "c.status = 'active'",
            {token_hash(refresh->second)});
        if (rows.empty()) {
            return FakeResponse::json(
                Value::object({{"error", "invalid_grant"},
                               {"error_description", "The refresh token is not valid"}}),
                400);
        }
        Value tokens = mint_provider_tokens(*rows[0].at("connection_id"), false);
        // Recast for this endpoint: a lifetime in seconds, 3600, replaces the absolute expiry. The
        // access token is present in each result of mint_provider_tokens, so the lookup is not
        // null.
        Value answer = Value::object({{"access_token", *tokens.if_object()->find("access_token")},
                                      {"token_type", "Bearer"},
                                      {"expires_in", kProviderAccessSeconds}});
        if (const Value* scope = tokens.if_object()->find("scope")) {
            answer.set("scope", *scope);
        }
        return FakeResponse::json(answer);
    });
}

// ---- channels and webhook registrations

Value DevCloud::channel_json(const Row& row) {
    // A channel's row holds only its connection, so the source is fetched with one more query per
    // channel.
    const auto source =
        state_.query("SELECT source_id FROM connections WHERE id = ?1", {*row.at("connection_id")});
    return Value::object({{"id", *row.at("id")},
                          {"connection_id", *row.at("connection_id")},
                          // A connection of no known source has none to name.
                          {"source_id", source.empty() || source[0].at("source_id")->empty()
                                            ? Value()
                                            : Value(*source[0].at("source_id"))},
                          {"capability", *row.at("capability")},
                          {"name", *row.at("name")},
                          {"external_id", *row.at("external_id")},
                          {"enabled", *row.at("enabled") != "0"},
                          {"metadata", stored_json(row.at("metadata"))},
                          {"state", stored_json(row.at("state"))},
                          {"last_sync_at", Value()},
                          {"next_sync_at", Value()},
                          {"created_at", text_or_null(row.at("created_at"))},
                          {"updated_at", text_or_null(row.at("updated_at"))}});
}

void DevCloud::install_channel_routes() {
    // The account's channel of a path, or a 404.
    const auto channel_row = [this](const std::string& id, const AccountRef& account) {
        // Channels carry no account of their own; ownership is settled through their connection.
        // Selecting h.* leaves the connection's columns, which share names such as id, out of the
        // row.
        const auto rows = state_.query(
            "SELECT h.* FROM channels h JOIN connections c ON c.id = h.connection_id "
            "WHERE h.id = ?1 AND c.account_id = ?2",
            {lower(id), account.id});
        if (rows.empty()) {
            throw Refusal{not_found("Channel")};
        }
        return rows[0];
    };

    // Takes the channels a client found at the provider and stores them under one connection,
    // answering with the stored rows in the order sent.
    route("POST", "/channels/discover", [this](const FakeRequest& r, const AccountRef& account) {
        const json::Object body = body_object(r);
        const std::string connection = lower(required_text(body, "connection_id"));
        const Value* channels = body.find("channels");
        if (channels == nullptr || !channels->is_array()) {
            throw BadRequest("\"channels\" must be a list", "invalid_body");
        }
        // Ownership is checked once before the loop, since the inserts below rely on the
        // connection id alone.
        if (state_
                .query("SELECT 1 FROM connections WHERE id = ?1 AND account_id = ?2",
                       {connection, account.id})
                .empty()) {
            return not_found("Connection");
        }
        Value items = Value::array();
        // One malformed entry throws and undoes the whole batch, so the 400 means that no channel
        // was stored.
        state_.transaction([&] {
            for (const Value& c : *channels->if_array()) {
                const json::Object* channel = c.if_object();
                if (channel == nullptr) {
                    throw BadRequest("A channel is not an object", "invalid_body");
                }
                const std::string capability = required_text(*channel, "capability");
                const std::string external_id = required_text(*channel, "external_id");
                // Without a name the external id is shown instead.
                const std::string name = optional_text(*channel, "name").value_or(external_id);
                const Value* enabled = channel->find("enabled");
                // On unless the member is exactly false: absent, null or a value of another type
                // all count as on. It matters only for a channel not seen before.
                const bool on = enabled == nullptr || !enabled->is_bool() || *enabled->if_bool();
                const Value* metadata = channel->find("metadata");
                // Absent and null metadata both become NULL, which on a channel found again clears
                // what was stored.
                const std::optional<std::string> metadata_text =
                    metadata != nullptr && !metadata->is_null()
                        ? std::optional<std::string>(json_text(*metadata))
                        : std::nullopt;
                const std::string now = stamp();
                // A channel found again keeps its id and its switch; its name and metadata
                // follow the provider.
                state_.exec(
                    "INSERT INTO channels (id, connection_id, capability, name, external_id, "
                    "enabled, metadata, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                    "?7, ?8, ?8) ON CONFLICT (connection_id, capability, external_id) DO UPDATE "
                    "SET name = excluded.name, metadata = excluded.metadata, updated_at = "
                    "excluded.updated_at",
                    {hooks_.identities != nullptr
                         ? hooks_.identities->new_id("channel", external_id)
                         : new_uuid(),
                     connection, capability, name, external_id, on ? 1 : 0, metadata_text, now});
                // Read back by the unique key, because after a conflict the stored id is the old
                // one and not the one just made.
                const auto rows = state_.query(
                    "SELECT * FROM channels WHERE connection_id = ?1 AND capability = ?2 AND "
                    "external_id = ?3",
                    {connection, capability, external_id});
                items.push(channel_json(rows.at(0)));
            }
        });
        return FakeResponse::json(Value::object({{"items", std::move(items)}}));
    });
    route("PATCH", "/channels/{id}",
          [this, channel_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = channel_row(r.path_params.at("id"), account);
              const json::Object body = body_object(r);
              const Value* enabled = body.find("enabled");
              // Unlike at discovery there is no default here: the value must be a real true or
              // false.
              if (enabled == nullptr || !enabled->is_bool()) {
                  throw BadRequest("\"enabled\" must be true or false", "invalid_body");
              }
              // The integer column holds 1 or 0; channel_json reads it as text and compares it
              // with "0".
              state_.exec("UPDATE channels SET enabled = ?2, updated_at = ?3 WHERE id = ?1",
                          {*row.at("id"), *enabled->if_bool() ? 1 : 0, stamp()});
              return FakeResponse::json(channel_json(channel_row(*row.at("id"), account)));
          });
    route("POST", "/channels/{id}/rename",
          [this, channel_row](const FakeRequest& r, const AccountRef& account) {
              const Row row = channel_row(r.path_params.at("id"), account);
              const json::Object body = body_object(r);
              const std::string name = required_text(body, "name");
              const std::string access = required_text(body, "access_token");
              // required_text lets empty text through, so this case needs its own test.
              if (name.empty()) {
                  throw BadRequest("\"name\" must not be empty", "invalid_body");
              }
              // The rename happens at the provider, with the connection's own access token.
              const auto valid = state_.query(
                  "SELECT 1 FROM provider_tokens WHERE token_hash = ?1 AND connection_id = ?2 "
                  "AND kind = 'access' AND expires_at > ?3",
                  {token_hash(access), *row.at("connection_id"), now()});
              // The token must be an access token of this channel's connection and still live. The
              // signed-in session alone is not enough to rename.
              if (valid.empty()) {
                  return error(401, "The provider refused the access token",
                               "provider_unauthorized");
              }
              state_.exec("UPDATE channels SET name = ?2, updated_at = ?3 WHERE id = ?1",
                          {*row.at("id"), name, stamp()});
              return FakeResponse::json(channel_json(channel_row(*row.at("id"), account)));
          });
    route("PUT", "/webhook-registrations/{id}",
          [this](const FakeRequest& r, const AccountRef& account) {
              const json::Object body = body_object(r);
              const std::string id = r.path_params.at("id");
              // Allows 1 to 200 bytes; anything else is answered as an unknown webhook.
              if (id.empty() || id.size() > 200) {
                  return not_found("Webhook");
              }
              // The ownership test and the write share a transaction, so the id cannot be taken by
              // another account in between.
              const bool stored = state_.transaction([&] {
                  const auto owner = state_.query(
                      "SELECT account_id FROM webhook_registrations WHERE id = ?1", {id});
                  // Ids are unique over all accounts. One held by another account gives the same
                  // 404 as an invalid id.
                  if (!owner.empty() && *owner[0].at("account_id") != account.id) {
                      return false;
                  }
                  // The whole body is kept as JSON text. On an existing id the body and time are
                  // replaced and the account stays, which the test above has shown to be the
                  // caller's.
                  state_.exec(
                      "INSERT INTO webhook_registrations (id, account_id, body, updated_at) "
                      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET body = "
                      "excluded.body, updated_at = excluded.updated_at",
                      {id, account.id, json_text(Value(body)), stamp()});
                  return true;
              });
              if (!stored) {
                  return not_found("Webhook");
              }
              return FakeResponse::json(Value::object({{"webhook_id", id}}));
          });
}

// ---- consent pages

void DevCloud::install_oauth_pages() {
    // Finds a request that is neither decided nor lapsed, with the address of its account. Both
    // consent handlers go through it, so a form sent twice gets the expired page the second time.
    const auto pending = [this](const std::string& id) -> std::optional<Row> {
        const auto rows = state_.query(
            "SELECT z.*, a.email FROM authorizations z JOIN accounts a ON a.id = z.account_id "
            "WHERE z.id = ?1 AND z.decided IS NULL AND z.expires_at > ?2",
            {id, now()});
        return rows.empty() ? std::nullopt : std::optional<Row>(rows[0]);
    };
    const auto expired = [] {
        return html_page("Authorisation expired",
                         "<p>This request is no longer valid. Start again from Corvanta.</p>\n",
                         404);
    };

    // Shows what is being asked for and changes nothing; the decision comes with the form's post.
    open_route("GET", "/oauth/authorize", [this, pending, expired](const FakeRequest& r) {
        const auto id = r.query.find("request");
        const auto row = id != r.query.end() ? pending(id->second) : std::nullopt;
        if (!row) {
            return expired();
        }
        const auto source = source_by("slug", *row->at("source_slug"));
        // If the source has left the catalogue, its slug stands in as the name and the list of
        // scopes below is empty.
        const std::string source_name =
            source ? member_text(*source, "name") : *row->at("source_slug");
        const bool sign_in = *row->at("kind") == "sign_in";
        std::string body = "<p><strong>" + corvanta_base::text::html_escape(source_name) +
                           "</strong> (development "
                           "cloud) for <strong>" +
                           corvanta_base::text::html_escape(*row->at("email")) + "</strong></p>\n";
        // The two kinds differ here: a sign-in is one sentence, while a connection opens a list
        // that the next block fills and closes.
        body += sign_in ? "<p>Corvanta asks to sign you in with this account.</p>\n"
                        : "<p>Corvanta asks for access to:</p>\n<ul>\n";
        if (!sign_in) {
            for (const std::string& scope :
                 source ? capability_names(*source) : std::vector<std::string>{}) {
                // Scope texts come from the catalogue and are escaped one by one, because
                // html_page inserts the body as it is.
                body += "<li>" + corvanta_base::text::html_escape(scope) + "</li>\n";
            }
            body += "</ul>\n";
        }
        // The hidden field is the only link between the page and its row; the two buttons share
        // one name, so the pressed one gives the decision.
        body +=
            "<form method=\"post\" action=\"/oauth/authorize\">\n"
            "<input type=\"hidden\" name=\"request\" value=\"" +
            corvanta_base::text::html_escape(*row->at("id")) +
            "\">\n<button type=\"submit\" name=\"decision\" value=\"allow\">Allow</button>\n"
            "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>\n"
            "</form>\n";
        return html_page(sign_in ? "Sign in to Corvanta" : "Connect to Corvanta", body);
    });
    open_route("POST", "/oauth/authorize", [this, pending, expired](const FakeRequest& r) {
        const auto form = r.form();
        const auto id = form.find("request");
        const auto decision = form.find("decision");
        // Only the two known decisions pass, so the else branch below can take everything that is
        // not a denial as allowed.
        if (id == form.end() || decision == form.end() ||
            (decision->second != "allow" && decision->second != "deny")) {
            return html_page("Bad request", "<p>The form was not complete.</p>\n", 400);
        }
        // Looked up again at the post, since the request may have lapsed or been answered while
        // the page was open.
        const auto row = pending(id->second);
        if (!row) {
            return expired();
        }
        const std::string state = percent_encode(*row->at("state"));
        std::string location;
        if (decision->second == "deny") {
            // A denied request keeps an empty code hash, so no exchange can match it.
            state_.exec("UPDATE authorizations SET decided = 'deny' WHERE id = ?1", {id->second});
            location = std::string(kCallback) + "?error=access_denied&state=" + state;
        } else {
            const std::string code = random_token();
            // Stores only the hash; the code itself leaves in the redirect below. The expiry stays
            // as it was set at the start.
            state_.exec("UPDATE authorizations SET decided = 'allow', code_hash = ?2 WHERE id = ?1",
                        {id->second, token_hash(code)});
            location = std::string(kCallback) + "?code=" + code + "&state=" + state;
        }
        // 303 makes the browser fetch the new address with GET rather than repeat the post. The
        // link in the page serves where the redirect to the application is not followed.
        return html_page("Returning to Corvanta",
                         "<p><a href=\"" + corvanta_base::text::html_escape(location) +
                             "\">Open Corvanta</a></p>\n",
                         303)
            .header("Location", location);
    });
}

// ---- connect suggestions

void DevCloud::install_suggestion_routes() {
    route("GET", "/suggestions",
          [](const FakeRequest&, const AccountRef&) { return list_answer(Value::array()); });
    route("POST", "/suggestions/matches", [](const FakeRequest& r, const AccountRef&) {
        const json::Object body = body_object(r);
        const Value* matches = body.find("matches");
        // The entries themselves are not examined; the list only has to be one, so that its length
        // can be reported.
        if (matches == nullptr || !matches->is_array()) {
            throw BadRequest("\"matches\" must be a list", "invalid_body");
        }
        // The development cloud ranks nothing: each match is counted and dropped.
        return FakeResponse::json(
            Value::object({{"recorded", static_cast<std::int64_t>(matches->if_array()->size())},
                           {"skipped", 0}}));
    });
    route(
        "POST", "/suggestions/{slug}/dismiss",
        [this](const FakeRequest& r, const AccountRef& account) {
            const json::Object body = body_object(r);
            const std::string level = required_text(body, "level");
            // Without a snooze time NULL is stored, which also replaces the time of an earlier
            // dismissal.
            const auto snooze = optional_text(body, "snooze_until");
            const std::string slug = r.path_params.at("slug");
            // One row per account and source: dismissing again overwrites the level and the time.
            // The slug is taken as given, without a look at the catalogue.
            state_.exec(
                "INSERT INTO suggestion_dismissals (account_id, source_slug, level, "
                "snooze_until) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (account_id, source_slug) "
                "DO UPDATE SET level = excluded.level, snooze_until = excluded.snooze_until",
                {account.id, slug, level, snooze});
            return FakeResponse::json(Value::object(
                {{"source_slug", slug}, {"level", level}, {"snooze_until", text_or_null(snooze)}}));
        });
    route("DELETE", "/suggestions/{slug}/dismiss",
          [this](const FakeRequest& r, const AccountRef& account) {
              // Answers 204 even when nothing was dismissed, so it can be repeated.
              state_.exec(
                  "DELETE FROM suggestion_dismissals WHERE account_id = ?1 AND source_slug = ?2",
                  {account.id, r.path_params.at("slug")});
              return no_content();
          });
}

}  // namespace corvanta_cloud_dev
