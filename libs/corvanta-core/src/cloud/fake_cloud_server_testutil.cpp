#include "cloud/fake_cloud_server_testutil.hpp"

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

FakeCloudServer::FakeCloudServer() {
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

void FakeCloudServer::install_device_routes() {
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
