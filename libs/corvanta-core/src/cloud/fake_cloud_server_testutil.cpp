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
            return FakeResponse::json(Value::object({{"error", "already claimed"}}), 409);
        }
        wraps_.emplace_back(*o->find("kind")->if_string(),
                            StoredWrap{*o->find("version"), *o->find("blob")->if_string()});
        return FakeResponse::status(201);
    });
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
