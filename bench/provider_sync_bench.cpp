// A first mailbox sync of 10,000 messages from the fake provider server over loopback HTTP into
// a fresh account database file: channel passes (one page of 500 listed ids each, the details
// fetched four at a time, mapped, written in transactions of 200 with their thread rows) until
// the listing is done.
//
// Counters: "messages_per_s" (messages stored per second of pass time) and "sql_share" (the
// time SQLite spent running statements on the write connection, over the pass time). Building
// the server's mailbox and the database file is not timed.
//
// The fetch's floor (BareDetailFetchFloor): the same 10,000 detail requests to the same server,
// four at a time, each thread on one kept-alive libcurl handle that only keeps the body: no
// client of ours, no JSON decoding, nothing mapped or written. "ms_per_page" is the time of 500.

#include "bench_util.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/channel/channel_sync.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "store/activity/activity.hpp"
#include "store/contacts/contact.hpp"
#include "store/contacts/contact_channel.hpp"
#include "store/mail/label.hpp"
#include "store/mail/message.hpp"
#include "store/mail/thread.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pc = corvanta_core::provider_config;
namespace http = corvanta_core::provider_http;
namespace channel = corvanta_core::provider_sync::channel;
namespace store = corvanta_core::store;
using corvanta_base::json::Value;

constexpr int kMessages = 10000;

std::string capability_json(const std::string& base_url) {
    return R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
        "list": {"path": "/messages", "params": {"maxResults": "500"},
                 "pagination": {"type": "token", "requestParam": "pageToken",
                                "responseField": "nextPageToken"}},
        "get": {"path": "/messages/{id}"}}},
      "transformations": {"message": {"entityType": "message", "mappings": [
        {"target": "id", "source": "id"}, {"target": "thread_id", "source": "threadId"},
        {"target": "title", "source": "subject"}, {"target": "preview", "source": "snippet"},
        {"target": "sender", "source": "from"}, {"target": "data.html", "source": "body"}]}},
      "sync": {"sequences": {"full": [
          {"action": "api", "endpoint": "list", "output": ["listed"]},
          {"action": "filter_settled", "input": ["listed"], "output": ["wanted"]},
          {"action": "api", "endpoint": "get", "iterate": true, "input": ["wanted"],
           "params": {"id": "{{item.id}}"}, "output": ["detail"]},
          {"action": "transform", "transformation": "message", "input": ["detail"],
           "output": ["record"]},
          {"action": "save", "input": ["record"]}]},
        "strategies": [{"name": "full", "type": "initial", "triggers": ["connect"],
                        "sequence": "full"}]}})";
}

http::testing::FakeProviderServer& server() {
    static auto* s = [] {
        auto* made = new http::testing::FakeProviderServer();
        for (int i = 0; i < kMessages; ++i) {
            const std::string n = std::to_string(i);
            made->mailbox().add_message(Value::object(
                {{"id", "m" + n},
                 {"threadId", "t" + std::to_string(i / 3)},
                 {"subject", "Subject of message " + n},
                 {"snippet", "A short preview of message " + n},
                 {"from", "Sender " + std::to_string(i % 50) + " <s" + n + "@example.com>"},
                 {"body", "<p>Body of message " + n + " with a little text.</p>"}}));
        }
        return made;
    }();
    return *s;
}

// Sums the time SQLite reports for every statement it finished.
int on_profile(unsigned type, void* context, void*, void* nanos) {
    if (type == SQLITE_TRACE_PROFILE) {
        *static_cast<std::int64_t*>(context) += *static_cast<sqlite3_int64*>(nanos);
    }
    return 0;
}

void FirstSyncOf10kMessages(benchmark::State& state) {
    auto& fake = server();
    auto read =
        pc::CapabilityConfig::deserialize(capability_json(fake.base_url()), pc::ReadOptions{true});
    corvanta_bench::check(read);
    const pc::CapabilityConfig config = std::move(*read);
    auto client =
        http::build_http_client(fake.base_url(), {}, http::ProviderCredentials{"t", "Bearer"},
                                http::HttpClientOptions{nullptr, true});
    const channel::ChannelContext context{"ch-1", "Inbox", "email", "acct-1", std::nullopt};

    double pass_seconds = 0;
    std::int64_t sql_nanos = 0;
    std::int64_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corvanta_bench::AccountFile file("corvanta-provider-bench");
        auto db = corvanta_bench::open_or_throw(file.path());
        {
            auto held = db->lock_conn();
            corvanta_bench::check(held->exec(
                "INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
                "INSERT INTO channel (id, connection_id, source_id, capability, name, status)"
                " VALUES ('ch-1', 'k1', 'src-1', 'email', 'me@example.com', 'active');"));
            sqlite3_trace_v2(held->handle(), SQLITE_TRACE_PROFILE, &on_profile, &sql_nanos);
        }
        store::MessageRepository messages{db};
        store::ActivityRepository activities{db};
        store::ContactRepository contacts{db};
        store::ContactChannelRepository contact_channels{db};
        store::ThreadRepository threads{db};
        store::LabelRepository labels{db};
        const channel::SyncRepositories repos{
            db, messages, activities, contacts, contact_channels, threads, labels, true};
        pc::ChannelState channel_state;
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        std::int64_t now = 1'700'000'000;
        for (;;) {
            const auto report = channel::sync_channel(context, config, channel_state, *client,
                                                      repos, {now++, 0}, "connect");
            if (!report.errors.empty()) {
                throw std::runtime_error(report.errors.front());
            }
            if (!report.has_more) {
                break;
            }
        }
        pass_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        state.PauseTiming();
        {
            auto held = db->lock_conn();
            sqlite3_trace_v2(held->handle(), 0, nullptr, nullptr);
            std::int64_t count = 0;
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(held->handle(), "SELECT count(*) FROM message", -1, &stmt, nullptr);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                count = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
            if (count != kMessages) {
                throw std::runtime_error("stored " + std::to_string(count) + " messages");
            }
            stored += count;
        }
        state.ResumeTiming();
    }
    state.counters["messages_per_s"] = static_cast<double>(stored) / pass_seconds;
    state.counters["sql_share"] = static_cast<double>(sql_nanos) / 1e9 / pass_seconds;
}

BENCHMARK(FirstSyncOf10kMessages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// One thread of the floor: requests the next message's detail until none is left; false when a
// request failed.
bool fetch_bare(const std::string& base_url, std::atomic<int>& next) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return false;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer t");
    headers = curl_slist_append(headers, "Accept: application/json");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&body));
    bool ok = true;
    for (int i = next++; ok && i < kMessages; i = next++) {
        const std::string url = base_url + "/messages/m" + std::to_string(i);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        body.clear();
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK &&
             curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
             status == 200 && !body.empty();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

void BareDetailFetchFloor(benchmark::State& state) {
    const std::string base_url = server().base_url();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        const auto started = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&] {
                    if (!fetch_bare(base_url, next)) {
                        failed = true;
                    }
                });
            }
        }
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (failed) {
            throw std::runtime_error("a bare detail request failed");
        }
    }
    state.counters["ms_per_page"] =
        seconds * 1000.0 / static_cast<double>(state.iterations()) / (kMessages / 500.0);
}

BENCHMARK(BareDetailFetchFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
