// The engine over a storage handle: a drain request reaches the queue through the handle's own
// repositories (its subscribers hear the change), a stopped engine takes no more work, and the
// application's background handler answers through its callback from a thread of its own.

#include "api/provider_sync/provider_sync_engine_impl.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "corvanta/sync_observer.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvanta_core {
namespace {

using namespace std::chrono_literals;
namespace orch = provider_sync::orchestrator;

// Keeps just the size of the newest snapshot and a count of notifications, both guarded by mu, so
// that a test can sleep on changed while callbacks come in from another thread.
class QueueWatcher final : public ActionQueueObserver {
  public:
    void on_change(std::vector<ActionQueueEntry> snapshot) override {
        std::lock_guard lock(mu);
        last_size = snapshot.size();
        ++calls;
        changed.notify_all();
    }
    // Waits until a notification shows an empty queue.
    bool wait_empty(std::chrono::milliseconds limit) {
        // The count is tested as well because last_size starts at 0: without it the wait would
        // succeed before a single notification had come. The predicate is checked before sleeping,
        // so an empty snapshot that arrived before this call also ends the wait; on timeout the
        // result is false.
        std::unique_lock lock(mu);
        return changed.wait_for(lock, limit, [&] { return calls > 0 && last_size == 0; });
    }
    std::mutex mu;
    std::condition_variable changed;
    std::size_t last_size = 0;
    int calls = 0;
};

class ThreadedHandler final : public BackgroundActionHandler {
  public:
    // Returns at once and answers later: done is moved into the worker's closure, so it outlives
    // this call and is invoked about 20 ms afterwards on that worker.
    void run(ActionQueueEntry entry, std::function<void(bool)> done) override {
        {
            std::lock_guard lock(mu);
            seen.push_back(entry.id);
        }
        workers.emplace_back([done = std::move(done)] {
            std::this_thread::sleep_for(20ms);
            done(true);
        });
    }
    // Joins before the members go away, since destroying a std::thread that is still joinable
    // terminates the process.
    ~ThreadedHandler() override {
        for (auto& worker : workers) {
            worker.join();
        }
    }
    std::mutex mu;
    std::vector<std::string> seen;
    std::vector<std::thread> workers;
};

class ProviderSyncEngineTest : public testutil::HandleFixture {
  protected:
    // Seeds one active connection, parents first: the source and capability rows exist before the
    // rows that name them. The token blob is sealed with the same key that engine() passes on.
    void SetUp() override {
        HandleFixture::SetUp();
        const auto blob = provider_http::seal_token_blob(
            key, corvanta_base::json::Value::object({{"accessToken", "tok"}}));
        ASSERT_TRUE(blob.has_value());
        side_exec(
            "INSERT INTO source (id, slug) VALUES ('src-1', 'mail');"
            "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email');"
            "INSERT INTO source_capability (id, source_id, capability_id, configuration)"
            " VALUES ('sc-1', 'src-1', 'cap-email', '{\"api\": {\"baseUrl\":"
            " \"https://api.example.test\"}}');"
            "INSERT INTO connection (id, source_id, status, tokens) VALUES ('k1', 'src-1',"
            " 'active', '" +
            *blob + "')");
    }

    // Builds an engine on the fixture's handle with the scripted write-back as its execute_action,
    // so write_back.calls() shows which entries were executed.
    std::unique_ptr<ProviderSyncEngine> engine(
        std::shared_ptr<BackgroundActionHandler> handler = nullptr) {
        orch::DrainServices services;
        services.execute_action = write_back.executor();
        return api::make_provider_sync_engine(handle, key, nullptr, nullptr, std::move(handler),
                                              true, provider_sync::ProcessorOptions{}, services);
    }

    // The lane also picks the action type: "background" gives "enrich", every other name
    // "archive". The creation time lies five seconds back, so the entry is already in the past
    // when a drain looks at it.
    void queue(const std::string& id, const std::string& lane = "provider") {
        ActionQueueEntry entry;
        entry.id = id;
        entry.action_type = lane == "background" ? "enrich" : "archive";
        entry.connection_id = "k1";
        entry.queue = lane;
        entry.created_at = corvanta_base::clock::now_seconds() - 5;
        ASSERT_TRUE(handle->upsert_action_queue_entry(entry).has_value());
    }

    // Polls every 10 ms until the row is gone. The outer value tells whether the lookup worked and
    // the inner one whether a row was found, so a failed lookup is retried and not taken for a
    // removal.
    bool wait_gone(const std::string& id, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto found = handle->find_action_queue_entry(id);
            if (found && !found->has_value()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Parentheses matter here: they give 32 bytes of value 3, where braces would give the two
    // elements 32 and 3.
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 3);
    orch::testing::ScriptedWriteBack write_back;
};

TEST_F(ProviderSyncEngineTest, DrainWritesBackThroughTheHandlesRepositories) {
    auto watcher = std::make_shared<QueueWatcher>();
    // Subscribed before the entry is queued, so the watcher is in place for both its arrival and
    // its removal.
    auto subscription = handle->observe_action_queue(ActionQueueFilter{}, watcher);
    ASSERT_TRUE(subscription.has_value());
    queue("a-1");
    auto running = engine();
    running->drain();
    EXPECT_TRUE(watcher->wait_empty(5s));
    // Read only after the wait; comparing the whole list also fails when the entry is executed
    // twice.
    EXPECT_EQ(write_back.calls(), std::vector<std::string>{"a-1"});
    running->wait_stopped();
}

TEST_F(ProviderSyncEngineTest, AStoppedEngineTakesNoMoreWork) {
    auto running = engine();
    running->stop();
    queue("a-1");
    running->drain();
    running->tick();
    // Work that must not happen cannot be waited for, so a fixed pause gives a wrongly started
    // drain time to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(write_back.calls().empty());
    auto found = handle->find_action_queue_entry("a-1");
    ASSERT_TRUE(found.has_value());
    // The inner optional is the point: the entry must still be in the queue, not merely be looked
    // up without error.
    EXPECT_TRUE(found->has_value());
    running->wait_stopped();
    running->wait_stopped();  // idempotent
}

TEST_F(ProviderSyncEngineTest, BackgroundEntriesGoToTheApplicationsHandler) {
    auto handler = std::make_shared<ThreadedHandler>();
    queue("bg-1", "background");
    {
        auto running = engine(handler);
        running->drain();
        // The handler answers from its worker, so removal is polled for before the engine is
        // stopped.
        EXPECT_TRUE(wait_gone("bg-1", 5s));
        running->wait_stopped();
    }
    std::lock_guard lock(handler->mu);
    EXPECT_EQ(handler->seen, std::vector<std::string>{"bg-1"});
    EXPECT_TRUE(write_back.calls().empty());  // never on the provider lane
}

// The attachment operations run on the caller's thread over the engine's storage, also after
// the lanes have stopped; a message the database does not hold is an attachment error.
TEST_F(ProviderSyncEngineTest, AttachmentOperationsAnswerOnTheCallersThread) {
    auto running = engine();
    running->stop();
    auto refreshed = running->refresh_message_attachments("m-missing");
    // Must be an ASSERT, because reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_TRUE(refreshed.error().display().starts_with("attachment error: "))
        << refreshed.error().display();
    auto downloaded = running->download_attachment("m-missing", "att-1");
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_TRUE(downloaded.error().display().starts_with("attachment error: "))
        << downloaded.error().display();
    running->wait_stopped();
}

}  // namespace
}  // namespace corvanta_core
