#include "cloud/fake_cloud_server_testutil.hpp"

#include "base/base64.hpp"
#include "base/hash.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace corvanta_core::cloud::testing {

namespace json = corvanta_base::json;

namespace {

FakeResponse no_content() {
    return FakeResponse::status(204);
}

}  // namespace

FakeCloudServer::FakeCloudServer(std::uint16_t port) : http_(port) {
    http_.on("GET", "/sources", [this](const FakeRequest&) { return list("/sources", sources_); });
    http_.on("GET", "/ai/prompts",
             [this](const FakeRequest&) { return list("/ai/prompts", prompts_); });
    http_.on("GET", "/connections",
             [this](const FakeRequest&) { return list("/connections", connections_); });
    http_.on("GET", "/account/keys", [this](const FakeRequest&) {
        hold("/account/keys");
        const std::lock_guard lock(mutex_);
        Value out = Value::array();
        for (const auto& [kind, w] : wraps_) {
            Value summary = Value::object(
                {{"kind", kind}, {"version", w.version}, {"created_at", w.created_at}});
            if (w.last_used_at) {
                summary.if_object()->set("last_used_at", *w.last_used_at);
            }
            out.if_array()->push_back(std::move(summary));
        }
        return FakeResponse::json(out);
    });
    http_.on("GET", "/account/keys/{kind}", [this](const FakeRequest& r) {
        const std::string& kind = r.path_params.at("kind");
        auto w = wrap(kind);
        if (!w) {
            return FakeResponse::json(Value::object({{"error", "not found"}}), 404);
        }
        return FakeResponse::json(Value::object({{"kind", kind},
                                                 {"version", w->version},
                                                 {"created_at", w->created_at},
                                                 {"blob", w->blob}}));
    });
    http_.on("PUT", "/account/keys/{kind}", [this](const FakeRequest& r) {
        auto body = json::parse(r.body);
        const json::Object* o = body ? body->if_object() : nullptr;
        if (o == nullptr || o->find("version") == nullptr || o->find("blob") == nullptr) {
            return FakeResponse::status(400);
        }
        put_wrap(r.path_params.at("kind"),
                 StoredWrap{*o->find("version"), *o->find("blob")->if_string()});
        return no_content();
    });
    http_.on("DELETE", "/account/keys/{kind}", [this](const FakeRequest& r) {
        const std::lock_guard lock(mutex_);
        std::erase_if(wraps_, [&](const auto& e) { return e.first == r.path_params.at("kind"); });
        return no_content();
    });
    http_.on("POST", "/account/keys/claim", [this](const FakeRequest& r) {
        auto body = json::parse(r.body);
        const json::Object* o = body ? body->if_object() : nullptr;
        if (o == nullptr || o->find("kind") == nullptr || o->find("version") == nullptr ||
            o->find("blob") == nullptr) {
            return FakeResponse::status(400);
        }
        const std::lock_guard lock(mutex_);
        if (!wraps_.empty()) {
            return FakeResponse::json(Value::object({{"error", "already claimed"},
                                                     {"message", "The account already has a key"},
                                                     {"code", "wrapped_key_claim_lost"}}),
                                      409);
        }
        wraps_.emplace_back(*o->find("kind")->if_string(),
                            StoredWrap{*o->find("version"), *o->find("blob")->if_string()});
        return FakeResponse::status(201);
    });
    install_device_routes();
    http_.on("POST", "/channels/discover", [this](const FakeRequest& r) {
        hold("/channels/discover");
        auto body = json::parse(r.body);
        const json::Object* o = body ? body->if_object() : nullptr;
        const Value* connection = o != nullptr ? o->find("connection_id") : nullptr;
        const Value* channels = o != nullptr ? o->find("channels") : nullptr;
        if (connection == nullptr || channels == nullptr || !channels->is_array()) {
            return FakeResponse::status(400);
        }
        Value rows = Value::array();
        for (const Value& c : *channels->if_array()) {
            const json::Object* channel = c.if_object();
            const Value* external_id = channel != nullptr ? channel->find("external_id") : nullptr;
            if (external_id == nullptr || !external_id->is_string()) {
                return FakeResponse::status(400);
            }
            std::string id = "ch-" + *external_id->if_string();
            {
                const std::lock_guard lock(mutex_);
                const auto set = discovered_ids_.find(*external_id->if_string());
                if (set != discovered_ids_.end()) {
                    id = set->second;
                }
            }
            Value row = Value::object({{"id", id}, {"connection_id", *connection}});
            for (const auto& [name, value] : *channel) {
                row.if_object()->set(name, value);
            }
            rows.if_array()->push_back(std::move(row));
        }
        return FakeResponse::json(Value::object({{"items", std::move(rows)}}));
    });
    http_.on("POST", "/channels/{id}/rename", [this](const FakeRequest& r) {
        auto body = json::parse(r.body);
        const json::Object* o = body ? body->if_object() : nullptr;
        const Value* name = o != nullptr ? o->find("name") : nullptr;
        const Value* token = o != nullptr ? o->find("access_token") : nullptr;
        if (name == nullptr || !name->is_string() || token == nullptr || !token->is_string()) {
            return FakeResponse::status(400);
        }
        const std::lock_guard lock(mutex_);
        const auto channel = channels_.find(r.path_params.at("id"));
        if (channel == channels_.end()) {
            return FakeResponse::json(Value::object({{"error", "not found"}}), 404);
        }
        Value renamed = channel->second;
        renamed.if_object()->set("name", *name);
        return FakeResponse::json(renamed);
    });
    http_.on("PUT", "/webhook-registrations/{id}", [this](const FakeRequest& r) {
        hold("/webhook-registrations");
        auto body = json::parse(r.body);
        if (!body || !body->is_object()) {
            return FakeResponse::status(400);
        }
        const std::string& id = r.path_params.at("id");
        const std::lock_guard lock(mutex_);
        registrations_[id] = std::move(*body);
        return FakeResponse::json(Value::object({{"webhook_id", id}}));
    });
}

namespace {

// The text member `name` of a JSON object body, or nothing.
std::optional<std::string> text_member(const std::string& body, const char* name) {
    auto parsed = json::parse(body);
    const json::Object* o = parsed ? parsed->if_object() : nullptr;
    const Value* v = o != nullptr ? o->find(name) : nullptr;
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return *v->if_string();
}

}  // namespace

FakeResponse FakeCloudServer::authenticated(const Account& account) {
    http_.set_accepted_token(account.token);
    return FakeResponse::json(Value::object({{"status", "authenticated"},
                                             {"token", account.token},
                                             {"refresh_token", account.refresh_token}}));
}

void FakeCloudServer::install_sign_in_routes() {
    http_.open_path("/account/connect");
    http_.open_path("/account/totp/challenge");
    http_.on("POST", "/account/connect", [this](const FakeRequest& r) {
        const auto email = text_member(r.body, "email");
        const auto password = text_member(r.body, "password");
        const auto source = text_member(r.body, "source");
        const auto code = text_member(r.body, "code");
        std::unique_lock lock(mutex_);
        const auto find = [this](const std::string& address) -> const Account* {
            for (const Account& a : accounts_) {
                if (a.email == address) {
                    return &a;
                }
            }
            return nullptr;
        };
        const auto signed_in = [this, &lock](const Account& account) {
            if (account.totp_code) {
                const std::string challenge =
                    "challenge-" + std::to_string(totp_challenges_.size() + 1);
                totp_challenges_[challenge] = account.email;
                return FakeResponse::json(Value::object({{"status", "two_factor_required"},
                                                         {"challenge", challenge},
                                                         {"expires_at", "2026-01-05T10:05:00Z"}}));
            }
            const Account copy = account;
            lock.unlock();
            return authenticated(copy);
        };
        if (source && code) {
            const auto verifier = text_member(r.body, "code_verifier");
            const auto kept = oauth_challenges_.find(*source);
            const auto owner = oauth_codes_.find(*code);
            if (!verifier || kept == oauth_challenges_.end() || owner == oauth_codes_.end() ||
                corvanta_base::base64::encode_url(corvanta_base::hash::sha256(*verifier)) !=
                    kept->second) {
                return FakeResponse::json(Value::object({{"message", "Invalid authorization"},
                                                         {"code", "invalid_grant"}}),
                                          400);
            }
            oauth_challenges_.erase(kept);
            const Account* account = find(owner->second);
            if (account == nullptr) {
                return FakeResponse::status(400);
            }
            return signed_in(*account);
        }
        if (source) {
            const auto challenge = text_member(r.body, "code_challenge");
            if (!challenge) {
                return FakeResponse::status(400);
            }
            oauth_challenges_[*source] = *challenge;
            return FakeResponse::json(Value::object(
                {{"status", "oauth_redirect"},
                 {"url", "https://accounts.example/authorize?state=account:" + *source}}));
        }
        if (!email) {
            return FakeResponse::status(400);
        }
        const Account* account = find(*email);
        if (!password) {
            return FakeResponse::json(
                Value::object({{"status", "password_required"},
                               {"action", account != nullptr ? "login" : "register"}}));
        }
        if (account == nullptr || account->password != *password) {
            return FakeResponse::json(Value::object({{"message", "Invalid email or password"}}),
                                      401);
        }
        return signed_in(*account);
    });
    http_.on("POST", "/account/totp/challenge", [this](const FakeRequest& r) {
        const auto challenge = text_member(r.body, "challenge");
        const auto code = text_member(r.body, "code");
        std::optional<Account> account;
        {
            const std::lock_guard lock(mutex_);
            const auto found =
                challenge ? totp_challenges_.find(*challenge) : totp_challenges_.end();
            if (found != totp_challenges_.end()) {
                for (const Account& a : accounts_) {
                    if (a.email == found->second && a.totp_code == code) {
                        account = a;
                        totp_challenges_.erase(found);
                        break;
                    }
                }
            }
        }
        if (!account) {
            return FakeResponse::json(Value::object({{"message", "Invalid code"}}), 400);
        }
        return authenticated(*account);
    });
}

void FakeCloudServer::install_device_routes() {
    install_sign_in_routes();
    http_.on("POST", "/account/devices", [this](const FakeRequest& r) {
        auto body = json::parse(r.body);
        const json::Object* o = body ? body->if_object() : nullptr;
        for (const char* member :
             {"fingerprint", "proposed_token", "name", "device_type", "platform", "attributes"}) {
            if (o == nullptr || o->find(member) == nullptr) {
                return FakeResponse::status(400);
            }
        }
        const std::lock_guard lock(mutex_);
        device_registrations_.push_back(*body);
        Value answer = Value::object({{"id", registration_id_}});
        if (registration_token_) {
            answer.if_object()->set("token", *registration_token_);
        }
        return FakeResponse::json(answer, 201);
    });
    http_.on("GET", "/account/devices/{id}", [this](const FakeRequest& r) {
        const std::lock_guard lock(mutex_);
        for (const Value& device : *devices_.if_array()) {
            const json::Object* o = device.if_object();
            const Value* id = o != nullptr ? o->find("id") : nullptr;
            if (id != nullptr && id->is_string() && *id->if_string() == r.path_params.at("id")) {
                return FakeResponse::json(device);
            }
        }
        return FakeResponse::json(Value::object({{"message", "Device not found"}}), 404);
    });
    http_.on("PUT", "/account/devices/{id}", [this](const FakeRequest& r) {
        auto body = json::parse(r.body);
        if (!body) {
            return FakeResponse::status(400);
        }
        const std::lock_guard lock(mutex_);
        device_updates_.push_back(std::move(*body));
        return FakeResponse::json(Value::object());
    });
    http_.on("DELETE", "/account/devices/{id}", [this](const FakeRequest& r) {
        const std::lock_guard lock(mutex_);
        deactivated_devices_.push_back(r.path_params.at("id"));
        return no_content();
    });
    http_.open_path("/account/refresh");
    http_.on("GET", "/account/devices", [this](const FakeRequest&) {
        const std::lock_guard lock(mutex_);
        return FakeResponse::json(Value::object({{"data", devices_}}));
    });
    const auto keep = [this](const char* member,
                             std::map<std::string, std::string> FakeCloudServer::*into) {
        return [this, member, into](const FakeRequest& r) {
            auto value = text_member(r.body, member);
            if (!value) {
                return FakeResponse::status(400);
            }
            const std::lock_guard lock(mutex_);
            (this->*into)[r.path_params.at("id")] = std::move(*value);
            return no_content();
        };
    };
    const auto serve = [this](const char* member,
                              std::map<std::string, std::string> FakeCloudServer::*from) {
        return [this, member, from](const FakeRequest& r) {
            const std::lock_guard lock(mutex_);
            const auto& held = this->*from;
            const auto found = held.find(r.path_params.at("id"));
            if (found == held.end()) {
                return FakeResponse::json(Value::object({{"message", "Nothing yet"}}), 404);
            }
            return FakeResponse::json(Value::object({{member, found->second}}));
        };
    };
    http_.on("POST", "/account/devices/{id}/key-request",
             keep("public_key", &FakeCloudServer::key_requests_));
    http_.on("GET", "/account/devices/{id}/key-request",
             serve("public_key", &FakeCloudServer::key_requests_));
    http_.on("POST", "/account/devices/{id}/key-response",
             keep("key_transfer", &FakeCloudServer::key_transfers_));
    http_.on("GET", "/account/devices/{id}/key-transfer",
             serve("key_transfer", &FakeCloudServer::key_transfers_));
    http_.on("POST", "/account/refresh", [this](const FakeRequest& r) {
        const auto sent = text_member(r.body, "refresh_token");
        std::string token;
        std::string next_refresh;
        {
            const std::lock_guard lock(mutex_);
            if (!sent || !refresh_token_ || *sent != *refresh_token_) {
                return FakeResponse::json(Value::object({{"message", "Invalid refresh token"}}),
                                          401);
            }
            token = next_token_;
            next_refresh = next_refresh_token_;
            refresh_token_ = next_refresh_token_;
        }
        http_.set_accepted_token(token);
        return FakeResponse::json(
            Value::object({{"token", token}, {"refresh_token", next_refresh}}));
    });
}

void FakeCloudServer::set_devices(Value devices) {
    const std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeCloudServer::set_refresh_grant(std::string refresh_token, std::string next_token,
                                        std::string next_refresh_token) {
    const std::lock_guard lock(mutex_);
    refresh_token_ = std::move(refresh_token);
    next_token_ = std::move(next_token);
    next_refresh_token_ = std::move(next_refresh_token);
}

std::optional<std::string> FakeCloudServer::key_request(const std::string& device) const {
    const std::lock_guard lock(mutex_);
    const auto found = key_requests_.find(device);
    return found == key_requests_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> FakeCloudServer::key_transfer(const std::string& device) const {
    const std::lock_guard lock(mutex_);
    const auto found = key_transfers_.find(device);
    return found == key_transfers_.end() ? std::nullopt : std::optional(found->second);
}

void FakeCloudServer::set_key_transfer(const std::string& device, std::string transfer) {
    const std::lock_guard lock(mutex_);
    key_transfers_[device] = std::move(transfer);
}

std::map<std::string, Value> FakeCloudServer::registrations() const {
    const std::lock_guard lock(mutex_);
    return registrations_;
}

FakeResponse FakeCloudServer::list(const std::string& path, const Value& items) {
    hold(path);
    const std::lock_guard lock(mutex_);
    const auto count = static_cast<std::int64_t>(items.if_array() ? items.if_array()->size() : 0);
    return FakeResponse::json(
        Value::object({{"items", items}, {"total", count}, {"limit", count}, {"offset", 0}}));
}

void FakeCloudServer::hold(const std::string& path) const {
    std::chrono::milliseconds wait{0};
    {
        const std::lock_guard lock(mutex_);
        const auto delay = delays_.find(path);
        if (delay != delays_.end()) {
            wait = delay->second;
        }
    }
    std::this_thread::sleep_for(wait);
}

void FakeCloudServer::set_sources(Value items) {
    const std::lock_guard lock(mutex_);
    sources_ = std::move(items);
}

void FakeCloudServer::set_prompts(Value items) {
    const std::lock_guard lock(mutex_);
    prompts_ = std::move(items);
}

void FakeCloudServer::set_connections(Value items) {
    const std::lock_guard lock(mutex_);
    connections_ = std::move(items);
}

void FakeCloudServer::set_delay(const std::string& path, std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    delays_[path] = delay;
}

void FakeCloudServer::set_discovered_id(const std::string& external_id, std::string id) {
    const std::lock_guard lock(mutex_);
    discovered_ids_[external_id] = std::move(id);
}

void FakeCloudServer::set_channel(const std::string& id, Value channel) {
    const std::lock_guard lock(mutex_);
    channels_[id] = std::move(channel);
}

void FakeCloudServer::put_wrap(const std::string& kind, StoredWrap wrap) {
    const std::lock_guard lock(mutex_);
    for (auto& [k, w] : wraps_) {
        if (k == kind) {
            w = std::move(wrap);
            return;
        }
    }
    wraps_.emplace_back(kind, std::move(wrap));
}

std::optional<StoredWrap> FakeCloudServer::wrap(const std::string& kind) const {
    const std::lock_guard lock(mutex_);
    for (const auto& [k, w] : wraps_) {
        if (k == kind) {
            return w;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta_core::cloud::testing

namespace corvanta_core::cloud::testing {

void FakeCloudServer::add_account(Account account) {
    const std::lock_guard lock(mutex_);
    accounts_.push_back(std::move(account));
}

void FakeCloudServer::set_oauth_code(std::string code, std::string email) {
    const std::lock_guard lock(mutex_);
    oauth_codes_[std::move(code)] = std::move(email);
}

std::optional<std::string> FakeCloudServer::oauth_challenge(const std::string& source) const {
    const std::lock_guard lock(mutex_);
    const auto found = oauth_challenges_.find(source);
    return found == oauth_challenges_.end() ? std::nullopt : std::optional(found->second);
}

void FakeCloudServer::set_registration(std::string id, std::optional<std::string> token) {
    const std::lock_guard lock(mutex_);
    registration_id_ = std::move(id);
    registration_token_ = std::move(token);
}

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

}  // namespace corvanta_core::cloud::testing
