// A first mailbox sync of 10,000 messages from the fake provider server over loopback HTTP into
// a fresh account database file: channel passes (one page of 500 listed ids each, the details
// fetched four at a time, mapped, written in transactions of 200 with their thread rows) until
// the listing is done.
//
// Counters: "messages_per_s" (messages stored per second of pass time), "ms_per_page" (pass time
// per page of 500) and "sql_share" (the time SQLite spent running statements on the write
// connection, over the pass time). Building the server's mailbox and the database file is not
// timed.
//
// In the same iterations, the floors of a page's two parts, each timed on its own:
// - "fetch_floor_ms_per_page": the same 10,000 detail requests to the same server, four at a
//   time, each thread on one kept-alive libcurl handle that only keeps the body: no client of
//   ours, no JSON decoding, nothing mapped or written (also alone as BareDetailFetchFloor).
// - "write_floor_ms_per_page": the rows the iteration's sync stored (its messages and threads,
//   read from its database, attached) written into a fresh account database as the sync writes
//   them: per page of 500, its messages in transactions of 200, 200 and 100, each one INSERT ...
//   SELECT through the schema's indices and triggers (full-text index, queues, cross-links,
//   scan state), then its threads in one transaction. No lookup, no change detection, no
//   mapping, no thread derivation.
// "floor_ms_per_page" is their sum (the page fetched, then written), "ratio" ms_per_page over it.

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

#include <algorithm>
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
namespace sqlite = corvanta_core::sqlite;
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
                 {"threadId", std::string("t").append(std::to_string(i / 3))},
                 {"subject", "Subject of message " + n},
                 {"snippet", "A short preview of message " + n},
                 {"from", "Sender " + std::to_string(i % 50) + " <s" + n + "@example.com>"},
                 {"body", "<p>Body of message " + n + " with a little text.</p>"}}));
        }
        return made;
    }();
    return *s;
}

// A fresh account database with the channel the sync writes into.
std::shared_ptr<corvanta_core::db::Database> open_account(const corvanta_bench::AccountFile& file) {
    auto db = corvanta_bench::open_or_throw(file.path());
    auto held = db->lock_conn();
    corvanta_bench::check(
        held->exec("INSERT INTO connection (id, source_id) VALUES ('k1', 'src-1');"
                   "INSERT INTO channel (id, connection_id, source_id, capability, name, status)"
                   " VALUES ('ch-1', 'k1', 'src-1', 'email', 'me@example.com', 'active');"));
    return db;
}

std::int64_t count_rows(sqlite3* handle, const std::string& table) {
    std::int64_t count = 0;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*) FROM " + table;
    sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return count;
}

// Sums the time SQLite reports for every statement it finished.
int on_profile(unsigned type, void* context, void*, void* nanos) {
    if (type == SQLITE_TRACE_PROFILE) {
        *static_cast<std::int64_t*>(context) += *static_cast<sqlite3_int64*>(nanos);
    }
    return 0;
}

// The sync's capability and client, talking to the fake server.
struct SyncSetup {
    pc::CapabilityConfig config;
    std::shared_ptr<http::ProviderRequests> client;

    SyncSetup() {
        auto& fake = server();
        auto read = pc::CapabilityConfig::deserialize(capability_json(fake.base_url()),
                                                      pc::ReadOptions{true});
        corvanta_bench::check(read);
        config = std::move(*read);
        client =
            http::build_http_client(fake.base_url(), {}, http::ProviderCredentials{"t", "Bearer"},
                                    http::HttpClientOptions{nullptr, true});
    }
};

// The repositories a sync writes through.
struct Repositories {
    explicit Repositories(const std::shared_ptr<corvanta_core::db::Database>& db)
        : messages{db},
          activities{db},
          contacts{db},
          contact_channels{db},
          threads{db},
          labels{db},
          repos{db, messages, activities, contacts, contact_channels, threads, labels, true} {}

    store::MessageRepository messages;
    store::ActivityRepository activities;
    store::ContactRepository contacts;
    store::ContactChannelRepository contact_channels;
    store::ThreadRepository threads;
    store::LabelRepository labels;
    channel::SyncRepositories repos;
};

// Sync passes from a fresh channel state until the listing is done.
void sync_until_done(const SyncSetup& setup, const channel::SyncRepositories& repos) {
    const channel::ChannelContext context{"ch-1", "Inbox", "email", "acct-1", std::nullopt};
    pc::ChannelState channel_state;
    std::int64_t now = 1'700'000'000;
    for (;;) {
        const auto report = channel::sync_channel(context, setup.config, channel_state,
                                                  *setup.client, repos, {now++, 0}, "connect");
        if (!report.errors.empty()) {
            throw std::runtime_error(report.errors.front());
        }
        if (!report.has_more) {
            return;
        }
    }
}

// One statement as the body of a transaction.
corvanta_core::db::DatabaseResult<> run_in(sqlite::Connection& conn, const char* sql,
                                           std::int64_t after, std::int64_t through) {
    if (auto done = conn.execute(sql, after, through); !done) {
        return std::unexpected(
            corvanta_core::db::DatabaseError::from_sqlite(std::move(done.error())));
    }
    return {};
}

constexpr int kPage = 500;
constexpr int kPages = kMessages / kPage;
constexpr int kChunk = 200;

// The write floor: the seconds the rows of the synced database at `source` take to be written
// into a fresh account database, page by page as the sync writes them.
double bare_chunked_write_seconds(const std::string& source) {
    corvanta_bench::AccountFile file("corvanta-provider-floor");
    auto db = open_account(file);
    std::int64_t threads = 0;
    {
        auto held = db->lock_conn();
        corvanta_bench::check(held->execute("ATTACH DATABASE ?1 AS source", source));
        threads = count_rows(held->handle(), "source.thread");
    }

    const auto started = std::chrono::steady_clock::now();
    for (int page = 0; page < kPages; ++page) {
        // Messages are stored in the order they were listed, one page after another.
        for (int from = page * kPage; from < (page + 1) * kPage; from += kChunk) {
            const int to = std::min(from + kChunk, (page + 1) * kPage);
            corvanta_bench::check(db->scoped_transaction([&](sqlite::Connection& conn) {
                return run_in(conn,
                              "INSERT INTO message SELECT * FROM source.message WHERE rowid > ?1 "
                              "AND rowid <= ?2",
                              from, to);
            }));
        }
        // The page's share of the conversations, in the order they were first written.
        const std::int64_t first = threads * page / kPages;
        const std::int64_t last = threads * (page + 1) / kPages;
        corvanta_bench::check(db->scoped_transaction([&](sqlite::Connection& conn) {
            return run_in(
                conn,
                "INSERT INTO thread SELECT * FROM source.thread WHERE rowid > ?1 AND rowid <= ?2",
                first, last);
        }));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The rows written and those the triggers derive from them, as the sync left them.
    auto held = db->lock_conn();
    for (const char* table : {"message", "thread", "search_index_lookup", "contact_cross_link",
                              "indexing", "connect_scan_state"}) {
        if (count_rows(held->handle(), table) !=
            count_rows(held->handle(), std::string("source.") + table)) {
            throw std::runtime_error(std::string("the write floor's ") + table +
                                     " rows differ from the sync's");
        }
    }
    return seconds;
}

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

// The fetch floor: the seconds of every detail request, four threads at a time.
double bare_fetch_seconds(const std::string& base_url) {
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
    if (failed) {
        throw std::runtime_error("a bare detail request failed");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void FirstSyncOf10kMessages(benchmark::State& state) {
    const SyncSetup setup;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    double pass_seconds = 0;
    double write_floor_seconds = 0;
    double fetch_floor_seconds = 0;
    std::int64_t sql_nanos = 0;
    std::int64_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corvanta_bench::AccountFile file("corvanta-provider-bench");
        auto db = open_account(file);
        {
            auto held = db->lock_conn();
            sqlite3_trace_v2(held->handle(), SQLITE_TRACE_PROFILE, &on_profile, &sql_nanos);
        }
        const Repositories repositories(db);
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        sync_until_done(setup, repositories.repos);
        pass_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        state.PauseTiming();
        {
            auto held = db->lock_conn();
            sqlite3_trace_v2(held->handle(), 0, nullptr, nullptr);
            const std::int64_t count = count_rows(held->handle(), "message");
            if (count != kMessages) {
                throw std::runtime_error("stored " + std::to_string(count) + " messages");
            }
            stored += count;
        }
        write_floor_seconds += bare_chunked_write_seconds(file.path());
        fetch_floor_seconds += bare_fetch_seconds(server().base_url());
        state.ResumeTiming();
    }
    const double pages = static_cast<double>(state.iterations()) * kPages;
    const double page_ms = pass_seconds * 1000.0 / pages;
    const double floor_ms = (write_floor_seconds + fetch_floor_seconds) * 1000.0 / pages;
    state.counters["messages_per_s"] = static_cast<double>(stored) / pass_seconds;
    state.counters["ms_per_page"] = page_ms;
    state.counters["sql_share"] = static_cast<double>(sql_nanos) / 1e9 / pass_seconds;
    state.counters["write_floor_ms_per_page"] = write_floor_seconds * 1000.0 / pages;
    state.counters["fetch_floor_ms_per_page"] = fetch_floor_seconds * 1000.0 / pages;
    state.counters["floor_ms_per_page"] = floor_ms;
    state.counters["ratio"] = page_ms / floor_ms;
}

BENCHMARK(FirstSyncOf10kMessages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BareDetailFetchFloor(benchmark::State& state) {
    const std::string base_url = server().base_url();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    double seconds = 0;
    for (auto _ : state) {
        seconds += bare_fetch_seconds(base_url);
    }
    state.counters["ms_per_page"] =
        seconds * 1000.0 / static_cast<double>(state.iterations()) / kPages;
}

BENCHMARK(BareDetailFetchFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
