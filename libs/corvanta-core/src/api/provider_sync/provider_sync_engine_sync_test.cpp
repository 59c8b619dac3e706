// Channel syncs run by a running engine, end to end over a real account database and the fake
// provider: a mailbox is listed in full once, then followed through its history cursor. When
// the provider refuses the cursor, the failed batch still stores that the cursor is gone, so the
// retry lists the mailbox afresh and new mail arrives; when a batch could not fetch or write an
// item, the stored cursor stays where it was, so the retry asks for that item again.

#include "api/provider_sync/provider_sync_engine_impl.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvanta_core {
namespace {

using namespace std::chrono_literals;
namespace json = corvanta_base::json;
namespace fake = provider_http::testing;
namespace pc = provider_config;
using json::Value;
using provider_sync::orchestrator::testing::ManualClock;

// The first sync ("full") lists every message and fetches the details of those not stored yet;
// later ones ("delta") ask for the history since the stored cursor, the largest history id seen.
std::string capability_json(const std::string& base_url) {
    return R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
      "list": {"path": "/messages", "pagination": {"type": "token",
               "requestParam": "pageToken", "responseField": "nextPageToken"}},
      "get": {"path": "/messages/{id}"},
      "history": {"path": "/history", "params": {"startHistoryId": "{{cursor.historyId}}"}}}},
  "transformations": {"message": {"entityType": "message", "keyField": "id", "mappings": [
      {"target": "id", "source": "id"}, {"target": "thread_id", "source": "threadId"},
      {"target": "title", "source": "subject"}, {"target": "history_id", "source": "historyId"}]}},
  "sync": {"cursor": {"position": "historyId", "source": "history_id", "aggregate": "max"},
    "sequences": {
      "full": [
        {"action": "api", "endpoint": "list", "output": ["listed"]},
        {"action": "filter_settled", "input": ["listed"], "output": ["wanted"]},
        {"action": "api", "endpoint": "get", "iterate": true, "input": ["wanted"],
         "params": {"id": "{{item.id}}"}, "output": ["detail"]},
        {"action": "transform", "transformation": "message", "input": ["detail"],
         "output": ["record"]},
        {"action": "save", "input": ["record"]}],
      "delta": [
        {"action": "api", "endpoint": "history", "output": ["changes"]},
        {"action": "transform", "source": "messagesAdded", "iterate": true, "flatten": true,
         "input": ["changes"], "output": ["added"]},
        {"action": "transform", "source": "message", "iterate": true, "input": ["added"],
         "output": ["added_ids"]},
        {"action": "filter_settled", "input": ["added_ids"], "output": ["wanted"]},
        {"action": "api", "endpoint": "get", "iterate": true, "input": ["wanted"],
         "params": {"id": "{{item.id}}"}, "output": ["detail"]},
        {"action": "transform", "transformation": "message", "input": ["detail"],
         "output": ["record"]},
        {"action": "save", "input": ["record"]}]},
    "strategies": [
      {"name": "full", "type": "initial", "priority": 1, "triggers": ["connect"],
       "sequence": "full"},
      {"name": "delta", "type": "incremental", "priority": 10, "triggers": ["schedule"],
       "requires": ["full"], "sequence": "delta"}]}})";
}

// Wakes the test whenever the action queue changes.
class QueueChanges final : public ActionQueueObserver {
  public:
    void on_change(std::vector<ActionQueueEntry>) override {
        {
            std::lock_guard lock(mu_);
            ++changes_;
        }
        changed_.notify_all();
    }
    // Checks `done` now and after every change of the queue, until it holds or `limit` passes.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mu_);
        for (;;) {
            const int seen = changes_;
            lock.unlock();
            if (done()) {
                return true;
            }
            lock.lock();
            if (!changed_.wait_until(lock, until, [&] { return changes_ != seen; })) {
                return false;
            }
        }
    }

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    int changes_ = 0;  // guarded by mu_
};

class EngineChannelSyncTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        const auto blob =
            provider_http::seal_token_blob(key, Value::object({{"accessToken", "tok-k1"}}));
        ASSERT_TRUE(blob.has_value());
        side_exec(
            "INSERT INTO source (id, slug) VALUES ('src-1', 'mail');"
            "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email');"
            "INSERT INTO source_capability (id, source_id, capability_id, configuration)"
            " VALUES ('sc-1', 'src-1', 'cap-email', '" +
            capability_json(server.base_url()) +
            "');"
            "INSERT INTO connection (id, source_id, name, status, tokens) VALUES ('k1', 'src-1',"
            " 'ann@example.com', 'active', '" +
            *blob + "')");
        Channel inbox;
        inbox.id = "ch-1";
        inbox.connection_id = "k1";
        inbox.capability = "email";
        inbox.name = "ann@example.com";
        inbox.external_id = "INBOX";
        ASSERT_TRUE(handle->upsert_channel(inbox).has_value());

        server.set_accepted_token("tok-k1");
        server.mailbox().set_page_size(2);
        for (const char* id : {"m1", "m2", "m3"}) {
            add_mail(id);
        }
        auto subscription = handle->observe_action_queue(ActionQueueFilter{}, queue_changes);
        ASSERT_TRUE(subscription.has_value());
        subscription_.emplace(std::move(*subscription));

        provider_sync::ProcessorOptions options;
        options.clock = clock;
        options.http = provider_http::HttpClientOptions{nullptr, true};
        options.config_read.allow_loopback_http = true;
        engine = api::make_provider_sync_engine(handle, key, nullptr, nullptr, nullptr, true,
                                                std::move(options));

        // The first sync: both pages of the listing, in one drain.
        engine->tick();
        ASSERT_TRUE(queue_changes->wait_until([&] { return !sync_row() && stored().size() == 3; }))
            << "the first sync did not finish";
        ASSERT_TRUE(state().is_strategy_completed("full"));
        ASSERT_EQ(cursor(), server.mailbox().history_id());
    }

    void TearDown() override {
        if (engine) {
            engine->stop();
        }
    }

    // A message whose history id is the history record its arrival appends; answers that id.
    std::string add_mail(const std::string& id) {
        const std::string history = std::to_string(std::stoull(server.mailbox().history_id()) + 1);
        server.mailbox().add_message(Value::object(
            {{"id", id}, {"threadId", "t-" + id}, {"historyId", history}, {"subject", id}}));
        return history;
    }

    std::optional<ActionQueueEntry> sync_row() {
        auto rows = handle->list_action_queue(ActionQueueFilter{});
        EXPECT_TRUE(rows.has_value());
        if (rows) {
            for (ActionQueueEntry& row : *rows) {
                if (row.action_type == "sync_channel") {
                    return std::move(row);
                }
            }
        }
        return std::nullopt;
    }
    // The sync row has failed `attempts` times, or is gone after a batch that synced the
    // channel at the clock's present.
    bool tried(int attempts) {
        const auto row = sync_row();
        if (!row) {
            return channel().last_sync_at == clock->now();
        }
        return row->status == "failed" || (row->status == "queued" && row->retries >= attempts);
    }

    std::vector<std::string> stored() {
        std::vector<std::string> keys;
        auto listed = handle->list_messages(MessageFilter{});
        EXPECT_TRUE(listed.has_value());
        if (listed) {
            for (const Message& message : *listed) {
                keys.push_back(message.key.value_or(""));
            }
        }
        std::ranges::sort(keys);
        return keys;
    }
    Channel channel() {
        auto found = handle->get_channel("ch-1");
        EXPECT_TRUE(found.has_value());
        return found ? *found : Channel{};
    }
    pc::ChannelState state() {
        const Channel stored_channel = channel();
        if (!stored_channel.state) {
            return {};
        }
        auto read = pc::ChannelState::deserialize(*stored_channel.state);
        EXPECT_TRUE(read.has_value());
        return read.value_or(pc::ChannelState{});
    }
    std::optional<std::string> cursor() { return state().cursor("historyId"); }

    // Moves the clock to the retry of the failed sync row and asks for a drain.
    void retry_after_back_off() {
        const auto row = sync_row();
        ASSERT_TRUE(row.has_value() && row->scheduled_for.has_value());
        clock->advance(*row->scheduled_for - clock->now());
        engine->drain();
    }

    fake::FakeProviderServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 5);
    std::shared_ptr<QueueChanges> queue_changes = std::make_shared<QueueChanges>();
    std::unique_ptr<ProviderSyncEngine> engine;

  private:
    std::optional<Subscription> subscription_;
};

TEST_F(EngineChannelSyncTest, ARefusedCursorIsDroppedSoTheRetryListsAfreshAndNewMailArrives) {
    const std::size_t listings = server.count("/messages");
    add_mail("m4");
    server.mailbox().fail_delta(fake::DeltaFailure::Gone);  // from now on, for every cursor
    clock->advance(300);
    engine->tick();
    ASSERT_TRUE(queue_changes->wait_until([&] { return tried(1); }));

    // The batch failed, and what it learned is stored: the cursor is gone and the first sync is
    // to run again; the channel's last sync is still the last pass that succeeded.
    const auto failed = sync_row();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->retries, 1);
    EXPECT_TRUE(failed->last_error.value_or("").starts_with("request failed (410)"))
        << failed->last_error.value_or("(none)");
    EXPECT_EQ(server.count("/history"), 1U);
    const pc::ChannelState after = state();
    EXPECT_EQ(after.cursor("historyId"), std::nullopt);
    EXPECT_EQ(after.strategy_state("full"), nullptr);
    EXPECT_EQ(after.last_cursor_recovery_at, clock->now());
    EXPECT_EQ(after.last_success_at, provider_sync::orchestrator::testing::kStart);
    EXPECT_EQ(channel().last_sync_at, provider_sync::orchestrator::testing::kStart);

    // The retry never sends the refused cursor again: it lists the mailbox afresh and follows
    // the new history from there.
    retry_after_back_off();
    ASSERT_TRUE(queue_changes->wait_until([&] { return tried(2); }));
    EXPECT_EQ(sync_row(), std::nullopt);
    EXPECT_EQ(server.count("/history"), 1U);
    EXPECT_GT(server.count("/messages"), listings);
    // The full listing reads the stored mail's details once more and the new mail once.
    for (const char* id : {"m1", "m2", "m3"}) {
        EXPECT_EQ(server.count(std::string("/messages/") + id), 2U) << id;
    }
    EXPECT_EQ(server.count("/messages/m4"), 1U);
    EXPECT_EQ(stored(), (std::vector<std::string>{"ch-1:m1", "ch-1:m2", "ch-1:m3", "ch-1:m4"}));
    EXPECT_TRUE(state().is_strategy_completed("full"));
    EXPECT_EQ(cursor(), server.mailbox().history_id());
    EXPECT_EQ(state().last_success_at, clock->now());
}

// In each case the first new message cannot be had and the second can; the second one's history
// id is the larger, so a cursor that moved to it would skip the first for good.
TEST_F(EngineChannelSyncTest, WhatAFailedBatchCouldNotFetchOrWriteIsAskedForAgain) {
    struct Case {
        const char* name;
        std::function<void(const std::string& missing)> fault;
        std::function<void()> repair;
    };
    const std::vector<Case> cases = {
        {"the detail is refused",
         [this](const std::string& missing) {
             server.script("/messages/" + missing, {fake::FakeResponse::status(500)});
         },
         [] {}},
        {"the row cannot be written",
         [this](const std::string& missing) {
             inject_fault("BEFORE INSERT", "message", "NEW.key = 'ch-1:" + missing + "'");
         },
         [this] { clear_fault(); }},
    };
    int attempts = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string missing = "a" + std::to_string(i);
        const std::string arrived = "b" + std::to_string(i);
        const std::optional<std::string> cursor_before = cursor();
        const std::optional<double> synced_before = channel().last_sync_at;
        add_mail(missing);
        const std::string arrived_history = add_mail(arrived);
        c.fault(missing);
        clock->advance(300);
        engine->tick();
        ASSERT_TRUE(queue_changes->wait_until([&] { return tried(1); }));
        ASSERT_TRUE(sync_row().has_value());
        EXPECT_EQ(cursor(), cursor_before);
        EXPECT_EQ(std::ranges::count(stored(), "ch-1:" + missing), 0);
        EXPECT_EQ(channel().last_sync_at, synced_before);

        c.repair();
        retry_after_back_off();
        ASSERT_TRUE(queue_changes->wait_until([&] { return tried(2); }));
        EXPECT_EQ(sync_row(), std::nullopt);
        EXPECT_EQ(std::ranges::count(stored(), "ch-1:" + missing), 1);
        EXPECT_EQ(std::ranges::count(stored(), "ch-1:" + arrived), 1);
        // Once both are stored, the cursor follows the newest history.
        EXPECT_EQ(cursor(), arrived_history);
        attempts += 2;
    }
    EXPECT_EQ(server.count("/history"), static_cast<std::size_t>(attempts));
}

}  // namespace
}  // namespace corvanta_core
