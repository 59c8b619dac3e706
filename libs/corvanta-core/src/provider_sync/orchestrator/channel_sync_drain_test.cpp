// The tick scheduler and channel syncs run by the drain against the fake provider over HTTP:
// which channels are due, batches run again while pages remain, the tick's trigger, channels
// disabled before or during a batch, and failed syncs recorded in the channel.

#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

#include "base/logging_testutil.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)
using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeResponse;
namespace log = corvanta_base::log;

class ChannelSyncSchedulerTest : public QueueFixture {
  protected:
    void SetUp() override { seed(); }
};

TEST_F(ChannelSyncSchedulerTest, RequestsExactlyTheDueChannels) {
    const double now = clock->now();
    // Mail: interval 0 counts as the default 300 s. Calendars: 60 s.
    set_config("cap-email", R"({"api": {"baseUrl": "https://api.example.test"}})", 0);
    set_config("cap-calendar", R"({"api": {"baseUrl": "https://api.example.test"}})", 60);
    add_connection("k-re", "needs_reconnection");
    add_channel("mail-never", "k1", "email");
    add_channel("mail-299", "k1", "email", true, now - 299);
    add_channel("mail-300", "k1", "email", true, now - 300);
    add_channel("mail-off", "k1", "email", false);
    add_channel("mail-reconnect", "k-re", "email");
    add_channel("mail-queued", "k1", "email");
    add_channel("mail-running", "k1", "email");
    add_channel("cal-59", "k1", "calendar", true, now - 59);
    add_channel("cal-60", "k1", "calendar", true, now - 60);
    add_channel("other-299", "k1", "unknown", true, now - 299);  // no capability row: 300 s
    add_channel("other-300", "k1", "unknown", true, now - 300);
    ASSERT_TRUE(repos.action_queue.request_sync_channel("mail-queued", "k1", "{}", now));
    ASSERT_TRUE(repos.action_queue.request_sync_channel("mail-running", "k1", "{}", now));
    exec("UPDATE action_queue SET status = 'processing' WHERE channel_id = 'mail-running'");

    auto made = enqueue_due_channel_syncs(repos, now);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, 4u);
    EXPECT_EQ(texts("SELECT channel_id || '|' || status || '|' || rerun_requested || '|' || "
                    "payload FROM action_queue ORDER BY channel_id"),
              (std::vector<std::string>{"cal-60|queued|0|{}", "mail-300|queued|0|{}",
                                        "mail-never|queued|0|{}", "mail-queued|queued|0|{}",
                                        "mail-running|processing|0|{}", "other-300|queued|0|{}"}));
    // Nothing is due again until the requests are done.
    made = enqueue_due_channel_syncs(repos, now);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, 0u);
}

TEST_F(ChannelSyncSchedulerTest, TickSchedulesThenDrainsWithoutAnUnsubscribeTransport) {
    add_channel("other", "k1", "unknown");
    add_entry("u", "unsubscribe_post",
              R"({"url": "https://shop.example/u", "sender": "news@shop.example"})");
    const DrainReport report = tick(repos, inputs(), clock->now(), services());
    EXPECT_TRUE(unsubscribe_requests.empty());
    EXPECT_EQ(report.claimed, 2u);
    EXPECT_EQ(texts("SELECT action_type || '|' || status || '|' || last_error FROM action_queue"
                    " ORDER BY action_type"),
              (std::vector<std::string>{
                  "sync_channel|queued|no capability 'unknown'",
                  "unsubscribe_post|queued|unsubscribe request failed: unsubscribe HTTP "
                  "transport is not configured"}));
}

TEST_F(ChannelSyncSchedulerTest, ConfigurationLookupErrorsNameTheirStep) {
    struct Case {
        const char* slug;
        const char* setup;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "no capability 'nothing'"},
        {"email", "DELETE FROM source_capability WHERE capability_id = 'cap-email'",
         "no source_capability config"},
        {"email", "UPDATE source_capability SET configuration = NULL",
         "source_capability has no configuration"},
        {"email", "UPDATE source_capability SET configuration = '{\"api\": 3}'",
         "parse config: invalid type: integer, expected struct ApiConfig for field `api` at line 1 "
         "column 9"},
    };
    const std::string valid = R"({"api": {"baseUrl": "https://api.example.test"}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        set_config("cap-email", valid);
        if (!std::string_view(c.setup).empty()) {
            exec(c.setup);
        }
        auto config = load_capability_config(repos, c.slug, "src-1");
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error(), c.error);
    }
}

// A mailbox: one listing with details, the same sequence for the first sync ("full", run on
// connect) and later ones ("recent", run on schedule once "full" completed).
std::string mailbox_config(const std::string& base_url, bool with_sync = true) {
    std::string text = R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
      "list": {"path": "/messages", "pagination": {"type": "token",
               "requestParam": "pageToken", "responseField": "nextPageToken"}},
      "get": {"path": "/messages/{id}"}}},
  "transformations": {"message": {"entityType": "message", "keyField": "id", "mappings": [
      {"target": "id", "source": "id"}, {"target": "thread_id", "source": "threadId"},
      {"target": "title", "source": "subject"}]}})";
    if (with_sync) {
        text += R"(,
  "sync": {"sequences": {"list": [
      {"action": "api", "endpoint": "list", "output": ["listed"]},
      {"action": "api", "endpoint": "get", "iterate": true, "input": ["listed"],
       "params": {"id": "{{item.id}}"}, "output": ["detail"]},
      {"action": "transform", "transformation": "message", "input": ["detail"],
       "output": ["record"]},
      {"action": "save", "input": ["record"]}]},
    "strategies": [
      {"name": "full", "type": "initial", "priority": 1, "triggers": ["connect"],
       "sequence": "list"},
      {"name": "recent", "type": "incremental", "priority": 10, "triggers": ["schedule"],
       "requires": ["full"], "sequence": "list"}]})";
    }
    return text + "}";
}

class ChannelSyncDrainTest : public QueueFixture {
  protected:
    void SetUp() override {
        seed(server.base_url());
        set_config("cap-email", mailbox_config(server.base_url()));
        server.set_accepted_token("tok-k1");
        server.mailbox().set_page_size(2);
        for (const char* id : {"m1", "m2", "m3"}) {
            server.mailbox().add_message(json::Value::object(
                {{"id", id}, {"threadId", "t1"}, {"subject", std::string("about ") + id}}));
        }
        add_channel("ch-1", "k1", "email");
    }

    void request_sync() {
        ASSERT_TRUE(repos.action_queue.request_sync_channel("ch-1", "k1", "{}", clock->now()));
    }
    std::optional<Channel> channel() {
        auto found = repos.channels.get("ch-1");
        return found ? std::optional<Channel>(*found) : std::nullopt;
    }
    provider_config::ChannelState state() {
        auto stored = channel();
        if (!stored || !stored->state) {
            return {};
        }
        return provider_config::ChannelState::deserialize(*stored->state).value();
    }

    FakeProviderServer server;
};

TEST_F(ChannelSyncDrainTest, BatchesRunAgainWhilePagesRemainThenTheRowIsGone) {
    log::CaptureLogs logs;
    request_sync();
    const DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(server.count("/messages"), 2u);  // two pages, one batch each
    EXPECT_EQ(report.sync_reruns, 1u);
    EXPECT_EQ(report.channels_synced, 2u);
    EXPECT_EQ(report.entities_written, 3u);
    EXPECT_EQ(report.changed_channels, std::set<std::string>{"ch-1"});
    EXPECT_TRUE(report.changed_entity_types.contains("message"));
    EXPECT_TRUE(report.changed_entity_types.contains("channel"));
    EXPECT_EQ(report.changed_ids.at("thread").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(texts("SELECT key FROM message ORDER BY key"),
              (std::vector<std::string>{"ch-1:m1", "ch-1:m2", "ch-1:m3"}));
    EXPECT_EQ(channel()->last_sync_at, clock->now());
    EXPECT_TRUE(state().is_strategy_completed("full"));
    EXPECT_EQ(state().last_success_at, clock->now());

    // While "full" had not completed, the tick ran as "connect"; afterwards as "schedule".
    auto batches = logs.matching(log::Level::Info, "provider channel sync batch");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].field("trigger"), "connect");
    EXPECT_EQ(batches[0].field("strategy"), "full");
    clock->advance(300);
    auto made = enqueue_due_channel_syncs(repos, clock->now());
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, 1u);
    logs.clear();
    (void)drain();
    batches = logs.matching(log::Level::Info, "provider channel sync batch");
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0].field("trigger"), "schedule");
    EXPECT_EQ(batches[0].field("strategy"), "recent");
}

// With a receiver of changes, each batch's rows are handed over as soon as the batch is stored,
// before the pass goes on to the next (another channel's long sync, say), and the pass's own
// report keeps nothing already handed over.
TEST_F(ChannelSyncDrainTest, EachBatchsChangesAreHandedOverBeforeTheNextBatchRuns) {
    request_sync();
    struct HandedOver {
        std::size_t listings_by_then;
        std::uint64_t entities;
        std::set<std::string> channels;
        bool messages;
    };
    std::vector<HandedOver> handed;
    DrainInputs in = inputs();
    in.changed = [&](const DrainReport& part) {
        handed.push_back({server.count("/messages"), part.entities_written, part.changed_channels,
                          part.changed_entity_types.contains("message")});
    };
    const DrainReport report = drain_queue_with_unsubscribe_mode(repos, in, services());
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    ASSERT_EQ(handed.size(), 2u);
    // The first page's two messages, told before the second page is asked for.
    EXPECT_EQ(handed[0].listings_by_then, 1u);
    EXPECT_EQ(handed[0].entities, 2u);
    EXPECT_EQ(handed[1].listings_by_then, 2u);
    EXPECT_EQ(handed[1].entities, 1u);
    for (const HandedOver& h : handed) {
        EXPECT_EQ(h.channels, std::set<std::string>{"ch-1"});
        EXPECT_TRUE(h.messages);
    }
    EXPECT_EQ(report.entities_written, 0u);
    EXPECT_TRUE(report.changed_entity_types.empty());
    EXPECT_EQ(texts("SELECT key FROM message ORDER BY key"),
              (std::vector<std::string>{"ch-1:m1", "ch-1:m2", "ch-1:m3"}));
}

// A next page the provider already gave is fetched at once; only a rerun with nothing in hand to
// fetch waits between passes.
TEST_F(ChannelSyncDrainTest, OnlyARerunWithNothingToFetchPauses) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::size_t listings;
        std::uint64_t reruns;
        std::vector<milliseconds> pauses;
    };
    // In this order: the last one replaces the mailbox's listing route.
    const std::vector<Case> cases = {
        {"five messages in pages of two",
         [this] {
             for (const char* id : {"m4", "m5"}) {
                 server.mailbox().add_message(
                     json::Value::object({{"id", id}, {"threadId", "t2"}, {"subject", id}}));
             }
         },
         3,
         2,
         {}},
        {"an empty page that points at another",
         [this] {
             server.mailbox().set_page_size(10);
             server.script("/messages",
                           {FakeResponse::json(json::Value::object(
                               {{"messages", json::Value::array()}, {"nextPageToken", "0"}}))});
         },
         2,
         1,
         {kSyncRerunPause}},
        {"a request while the last page was fetched",
         [this] {
             auto asked = std::make_shared<bool>(false);
             server.on("GET", "/messages", [this, asked](const auto&) {
                 if (!*asked) {
                     *asked = true;
                     EXPECT_TRUE(
                         repos.action_queue.request_sync_channel("ch-1", "k1", "{}", clock->now()));
                 }
                 return FakeResponse::json(json::Value::object(
                     {{"messages", json::Value::array({json::Value::object({{"id", "m1"}})})}}));
             });
         },
         2,
         1,
         {kSyncRerunPause}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        pauses.clear();
        const std::size_t listed_before = server.count("/messages");
        request_sync();
        const DrainReport report = drain();
        EXPECT_TRUE(report.errors.empty()) << report.errors.front();
        EXPECT_EQ(server.count("/messages") - listed_before, c.listings);
        EXPECT_EQ(report.sync_reruns, c.reruns);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(queue_rows(), std::vector<std::string>{});
    }
}

TEST_F(ChannelSyncDrainTest, AChannelDisabledBeforeItsSyncIsNotFetched) {
    request_sync();
    exec("UPDATE channel SET enabled = 0 WHERE id = 'ch-1'");
    const DrainReport report = drain();
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(report.completed, 1u);
    EXPECT_EQ(report.channels_synced, 0u);
}

TEST_F(ChannelSyncDrainTest, WhatWasFetchedForAChannelThatWentAwayIsDiscarded) {
    struct Case {
        const char* name;
        const char* change;  // made while the listing is answered
    };
    const std::vector<Case> cases = {
        {"disabled", "UPDATE channel SET enabled = 0 WHERE id = 'ch-1'"},
        {"moved",
         "INSERT INTO connection (id, source_id, status) VALUES ('k9', 'src-1', "
         "'active'); UPDATE channel SET connection_id = 'k9' WHERE id = 'ch-1'"},
        {"connection inactive",
         "UPDATE connection SET status = 'needs_reconnection' WHERE id = "
         "'k1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(
            "DELETE FROM action_queue; UPDATE connection SET status = 'active' WHERE id = 'k1';"
            "UPDATE channel SET enabled = 1, connection_id = 'k1' WHERE id = 'ch-1';"
            "DELETE FROM connection WHERE id = 'k9'");
        const std::string change = c.change;
        server.on("GET", "/messages", [this, change](const auto&) {
            exec(change);
            return FakeResponse::json(json::Value::object(
                {{"messages", json::Value::array({json::Value::object({{"id", "m1"}})})}}));
        });
        request_sync();
        const DrainReport report = drain();
        EXPECT_TRUE(report.errors.empty()) << report.errors.front();
        EXPECT_TRUE(texts("SELECT key FROM message").empty());
        EXPECT_FALSE(channel()->last_sync_at.has_value());
        EXPECT_EQ(report.channels_synced, 0u);
        EXPECT_EQ(queue_rows(), std::vector<std::string>{});
    }
}

TEST_F(ChannelSyncDrainTest, FailedSyncsRetryThenRecordTheErrorInTheChannel) {
    set_config("cap-email", mailbox_config(server.base_url(), /*with_sync=*/false));
    request_sync();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const DrainReport report = drain();
        const auto stored = row(repos.action_queue.sync_channel_action_id("ch-1"));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->retries, attempt);
        EXPECT_EQ(stored->last_error, "capability has no sync config");
        if (attempt < 3) {
            EXPECT_EQ(stored->status, "queued");
            EXPECT_FALSE(state().last_error.has_value());
            clock->advance(*stored->scheduled_for - clock->now());
        } else {
            EXPECT_EQ(stored->status, "failed");
            EXPECT_EQ(report.dead_lettered, 1u);
        }
    }
    EXPECT_EQ(state().last_error, "capability has no sync config");
}

// A provider answering 500 to everything: each failed attempt is retried, and the one that
// gives up records the error in the channel and names the channel as changed, so the
// application reloads it and shows the failure.
TEST_F(ChannelSyncDrainTest, AProviderFailingEveryRequestReportsTheChannelOnceItGivesUp) {
    set_config("cap-email", mailbox_config(server.base_url(), /*with_sync=*/true));
    int requests = 0;
    server.on("GET", "/messages", [&requests](const auto&) {
        ++requests;
        return FakeResponse::text("upstream failure", 500);
    });
    request_sync();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const DrainReport report = drain();
        EXPECT_EQ(report.channels_synced, 0u);
        const auto stored = row(repos.action_queue.sync_channel_action_id("ch-1"));
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(stored->last_error.has_value());
        if (attempt < 3) {
            EXPECT_EQ(stored->status, "queued");
            EXPECT_FALSE(state().last_error.has_value());
            EXPECT_TRUE(report.changed_channels.empty());
            EXPECT_EQ(report.channels_failed, 0u);
            clock->advance(*stored->scheduled_for - clock->now());
        } else {
            EXPECT_EQ(stored->status, "failed");
            EXPECT_EQ(report.dead_lettered, 1u);
            EXPECT_EQ(report.channels_failed, 1u);
            EXPECT_EQ(state().last_error, stored->last_error);
            EXPECT_TRUE(report.changed_entity_types.contains("channel"));
            EXPECT_TRUE(report.changed_channels.contains("ch-1"));
        }
    }
    EXPECT_GE(requests, 3);
}

// A failed pass is no sync: the channel's last sync stays that of the last pass that succeeded
// (none here), the error stays until a pass succeeds, and the channel given up on is asked
// again one interval after it was given up, not at every tick.
TEST_F(ChannelSyncDrainTest, AFailedPassIsNoSyncAndTheGivenUpChannelWaitsAnInterval) {
    server.script("/messages", {FakeResponse::text("upstream failure", 500),
                                FakeResponse::text("upstream failure", 500),
                                FakeResponse::text("upstream failure", 500)});
    request_sync();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        (void)drain();
        EXPECT_FALSE(channel()->last_sync_at.has_value()) << "attempt " << attempt;
        const auto stored = row(repos.action_queue.sync_channel_action_id("ch-1"));
        ASSERT_TRUE(stored.has_value());
        if (attempt < 3) {
            clock->advance(*stored->scheduled_for - clock->now());
        } else {
            ASSERT_EQ(stored->status, "failed");
        }
    }
    ASSERT_TRUE(state().last_error.has_value());
    EXPECT_FALSE(state().last_success_at.has_value());

    const double given_up = clock->now();
    for (const double after : {0.0, 299.0}) {
        auto made = enqueue_due_channel_syncs(repos, given_up + after);
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_EQ(*made, 0u) << after << " s after the channel was given up";
    }
    clock->advance(300);
    auto made = enqueue_due_channel_syncs(repos, clock->now());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, 1u);

    // The provider answers again: that pass is the channel's last sync and clears the error.
    const DrainReport healed = drain();
    EXPECT_TRUE(healed.errors.empty()) << healed.errors.front();
    EXPECT_EQ(channel()->last_sync_at, clock->now());
    EXPECT_FALSE(state().last_error.has_value());
    EXPECT_EQ(state().last_success_at, clock->now());

    // A later failure keeps the time of that success.
    const double synced = clock->now();
    clock->advance(300);
    server.script("/messages", {FakeResponse::text("upstream failure", 500)});
    request_sync();
    (void)drain();
    EXPECT_EQ(channel()->last_sync_at, synced);
}

// The disk holding the account database fills up during a sync: the failure is reported for the
// channel at once (its row cannot record it), nothing of the pass is kept, and the pass runs
// again once there is room.
TEST_F(ChannelSyncDrainTest, AFullDiskIsReportedAtOnceAndThePassRunsAgainOnceThereIsRoom) {
    set_config("cap-email", mailbox_config(server.base_url(), /*with_sync=*/true));
    // A message larger than the room left in the file's pages.
    std::string long_subject;
    for (int i = 0; i < 20000; ++i) {
        long_subject += "word" + std::to_string(i) + " ";
    }
    server.mailbox().add_message(
        json::Value::object({{"id", "m4"}, {"threadId", "t1"}, {"subject", long_subject}}));
    request_sync();
    const auto limit_pages = [&](const std::string& pages) {
        auto held = db->lock_conn();
        ASSERT_TRUE(held->exec("PRAGMA max_page_count = " + pages).has_value());
    };
    const std::string full =
        texts("SELECT CAST(page_count AS TEXT) FROM pragma_page_count()").at(0);
    limit_pages(full);
    const DrainReport failed = drain();
    ASSERT_EQ(failed.storage_full_channels.size(), 1u);
    ASSERT_TRUE(failed.storage_full_channels.contains("ch-1"));
    EXPECT_NE(failed.storage_full_channels.at("ch-1").find("database or disk is full"),
              std::string::npos)
        << failed.storage_full_channels.at("ch-1");
    // The first page's batch was stored before the disk filled; the large message was not.
    EXPECT_EQ(failed.channels_synced, 1u);
    EXPECT_EQ(texts("SELECT key FROM message WHERE key = 'ch-1:m4'"), std::vector<std::string>{});
    const auto stored = row(repos.action_queue.sync_channel_action_id("ch-1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, "queued");

    limit_pages("1073741823");
    clock->advance(*stored->scheduled_for - clock->now());
    const DrainReport retried = drain();
    EXPECT_TRUE(retried.storage_full_channels.empty());
    EXPECT_EQ(texts("SELECT key FROM message ORDER BY key"),
              (std::vector<std::string>{"ch-1:m1", "ch-1:m2", "ch-1:m3", "ch-1:m4"}));
    EXPECT_EQ(state().last_success_at, clock->now());
}

// A full disk met when a due sync is asked for names the channel whose request failed, so the
// application can say the disk is full rather than keep showing the last sync.
TEST_F(ChannelSyncDrainTest, AFullDiskMetWhenASyncIsRequestedNamesTheChannel) {
    // The queue's row is refused as SQLite refuses a write to a full disk.
    exec(
        "CREATE TRIGGER full_disk BEFORE INSERT ON action_queue BEGIN SELECT RAISE(ABORT, "
        "'database or disk is full'); END");
    QueueWork work(repos);
    const auto scheduled = work.schedule_due_channels(db, clock->now());
    ASSERT_FALSE(scheduled.has_value());
    EXPECT_EQ(scheduled.error().channel_id, "ch-1");
    EXPECT_TRUE(names_full_storage(scheduled.error().message)) << scheduled.error().message;
    EXPECT_TRUE(queue_rows().empty());
}

}  // namespace
}  // namespace corvanta_core::provider_sync::orchestrator
