#pragma once

// Test support for the drain: an account database with one source, the "email" and "calendar"
// capabilities configured for it and a connection with sealed tokens; a clock the test moves; a
// scripted write-back that records every call.

#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta_core::provider_sync::orchestrator::testing {

namespace json = corvanta_base::json;

inline constexpr double kStart = 1'700'000'000;

class ManualClock final : public corvanta_base::clock::Clock {
  public:
    [[nodiscard]] double now() const override { return wall.load(); }
    [[nodiscard]] double monotonic() const override { return mono.load(); }
    void advance(double seconds) {
        wall = wall.load() + seconds;
        mono = mono.load() + seconds;
    }
    std::atomic<double> wall{kStart};
    std::atomic<double> mono{1000};
};

// A provider failure of a write-back.
inline provider_action::ActionError provider_failure(provider_config::ProviderErrorKind kind,
                                                     std::uint16_t status = 0) {
    provider_action::ActionError error;
    error.kind = provider_action::ActionErrorKind::Provider;
    error.message = "provider said no";
    error.provider_kind = kind;
    error.status = status;
    return error;
}

inline provider_action::ActionError action_failure(provider_action::ActionErrorKind kind) {
    provider_action::ActionError error;
    error.kind = kind;
    error.message = "x";
    return error;
}

// The write-back: answers by entry id (else by action type, else `{}`), records the ids it was
// called with, and runs `before_answer` first.
class ScriptedWriteBack {
  public:
    using Result = std::expected<json::Value, provider_action::ActionError>;

    void answer(std::string key, Result result) {
        std::lock_guard lock(mu_);
        answers_.insert_or_assign(std::move(key), std::move(result));
    }
    [[nodiscard]] std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::function<void(const ActionQueueEntry&)> before_answer;

    [[nodiscard]] ActionExecutor executor() {
        return [this](const ActionQueueEntry& entry, const provider_config::CapabilityConfig&,
                      std::string_view, corvanta_base::rfc3339::UnixTime,
                      const provider_http::ProviderRequests&) -> Result {
            {
                std::lock_guard lock(mu_);
                calls_.push_back(entry.id);
            }
            if (before_answer) {
                before_answer(entry);
            }
            std::lock_guard lock(mu_);
            if (auto it = answers_.find(entry.id); it != answers_.end()) {
                return it->second;
            }
            if (auto it = answers_.find(entry.action_type); it != answers_.end()) {
                return it->second;
            }
            return json::Value::object();
        };
    }

  private:
    mutable std::mutex mu_;
    std::map<std::string, Result> answers_;
    std::vector<std::string> calls_;
};

class QueueFixture : public ::testing::Test {
  protected:
    // `base_url` is the provider's address in both configurations.
    void seed(const std::string& base_url = "https://api.example.test",
              const std::string& email_extra = "") {
        exec(
            "INSERT INTO source (id, slug) VALUES ('src-1', 'mail');"
            "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email'),"
            " ('cap-calendar', 'calendar');");
        set_config("cap-email", R"({"api": {"baseUrl": ")" + base_url +
                                    R"(", "endpoints": {"send": {"path": "/send", )"
                                    R"("bodyFormat": "rfc2822_raw_base64url"}}})" +
                                    email_extra + "}");
        set_config("cap-calendar",
                   R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {}}})");
        add_connection("k1");
    }

    void set_config(const std::string& capability_id, const std::string& config,
                    std::optional<std::int64_t> interval = std::nullopt) {
        exec("DELETE FROM source_capability WHERE capability_id = '" + capability_id + "'");
        SourceCapability row;
        row.id = "sc-" + capability_id;
        row.source_id = "src-1";
        row.capability_id = capability_id;
        row.refresh_interval_seconds = interval;
        row.configuration_json = config;
        ASSERT_TRUE(store::SourceCapabilityTable::upsert(*db, row).has_value());
    }

    void add_connection(const std::string& id, std::optional<std::string> status = "active") {
        const auto blob = provider_http::seal_token_blob(
            key, json::Value::object({{"accessToken", "tok-" + id}}));
        ASSERT_TRUE(blob.has_value());
        Connection connection;
        connection.id = id;
        connection.source_id = "src-1";
        connection.name = "Me <me@example.com>";
        connection.status = std::move(status);
        connection.tokens = *blob;
        ASSERT_TRUE(repos.connections.upsert(connection).has_value());
    }

    void add_channel(const std::string& id, const std::string& connection_id,
                     const std::string& capability, bool enabled = true,
                     std::optional<double> last_sync_at = std::nullopt) {
        Channel channel;
        channel.id = id;
        channel.connection_id = connection_id;
        channel.capability = capability;
        channel.name = id;
        channel.external_id = "ext-" + id;
        channel.enabled = enabled;
        channel.last_sync_at = last_sync_at;
        ASSERT_TRUE(repos.channels.upsert(channel).has_value());
    }

    ActionQueueEntry add_entry(const std::string& id, const std::string& action_type,
                               std::string payload = "{}",
                               std::optional<std::string> connection_id = "k1",
                               std::optional<std::string> channel_id = std::nullopt) {
        ActionQueueEntry entry;
        entry.id = id;
        entry.action_type = action_type;
        entry.entity_type = "message";
        entry.payload = std::move(payload);
        entry.connection_id = std::move(connection_id);
        entry.channel_id = std::move(channel_id);
        entry.created_at = clock->now() - 10 + static_cast<double>(created_++);
        entry.updated_at = entry.created_at;
        EXPECT_TRUE(repos.action_queue.upsert(entry).has_value());
        return entry;
    }

    [[nodiscard]] DrainInputs inputs() {
        DrainInputs in;
        in.storage = db;
        in.clock = clock;
        in.credentials = CredentialSource(key, db, nullptr, {}, clock);
        in.http_clients = [](std::string base_url, std::map<std::string, std::string> headers,
                             provider_http::ProviderCredentials credentials) {
            return provider_http::build_http_client(
                std::move(base_url), std::move(headers), std::move(credentials),
                provider_http::HttpClientOptions{nullptr, true});
        };
        in.unsubscribe = [this](const provider_http::UnsubscribeRequest& request) {
            unsubscribe_requests.push_back(request);
            return unsubscribe_answer(request);
        };
        in.stopped = &stopped;
        return in;
    }

    [[nodiscard]] DrainServices services() {
        DrainServices out;
        out.execute_action = write_back.executor();
        out.config_read.allow_loopback_http = true;
        out.pause = [this](std::chrono::milliseconds delay) { pauses.push_back(delay); };
        return out;
    }

    DrainReport drain() { return drain_queue_with_unsubscribe_mode(repos, inputs(), services()); }

    // "id|status|retries|error_class|last_error" of every row, by id.
    [[nodiscard]] std::vector<std::string> queue_rows() {
        return texts(
            "SELECT id || '|' || status || '|' || retries || '|' || "
            "COALESCE(error_class, '') || '|' || COALESCE(last_error, '') FROM "
            "action_queue ORDER BY id");
    }
    [[nodiscard]] std::optional<ActionQueueEntry> row(const std::string& id) {
        auto found = repos.action_queue.find(id);
        EXPECT_TRUE(found.has_value());
        return found ? *found : std::nullopt;
    }

    void exec(const std::string& sql) { testutil::exec(*db, sql); }
    [[nodiscard]] std::vector<std::string> texts(const std::string& sql) {
        return testutil::texts(*db, sql);
    }

    std::shared_ptr<db::Database> db = testutil::open_memory();
    Repositories repos{db};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The pauses the drains asked for between passes, in order (none is slept).
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 7);
    ScriptedWriteBack write_back;
    std::atomic<bool> stopped{false};
    std::vector<provider_http::UnsubscribeRequest> unsubscribe_requests;
    std::function<provider_http::UnsubscribeOutcome(const provider_http::UnsubscribeRequest&)>
        unsubscribe_answer = [](const provider_http::UnsubscribeRequest&) {
            return provider_http::UnsubscribeOutcome{provider_http::UnsubscribeSent{204}};
        };

  private:
    int created_ = 0;
};

}  // namespace corvanta_core::provider_sync::orchestrator::testing
