// The message store under a provider sync page and an inbox list, in an account database of
// 100k messages (a file with its read pool, as in the application).
//
// - ProviderUpsertPage: a page of 500 new provider messages written with the change-detecting
//   provider page upsert in one transaction (key lookup, fingerprint, the message table's
//   indices, the message triggers: full-text index, indexing queue, cross-links, labels, scan
//   state). In the same iterations the floor: the same 500 rows written into a bare copy of the
//   100k messages' columns with only the indices such a write needs (the primary key and the
//   key), each row looked up by key and inserted, and each row's title, preview and sender
//   inserted into a bare full-text table of the full-text index's own definition (tokenizer,
//   prefix indices, columns) holding the same 100k messages, with no trigger and no lookup
//   table; "ratio" is provider page / floor page, "cpu_ratio" the same over the writing
//   thread's processor time (page_cpu_ms, floor_page_cpu_ms). Each page is removed again
//   untimed, so both stores stay at 100k.
// - ProviderUpsertPageSchema: the same provider page and, in the same iterations,
//   "schema_page_ms": the floor's rows written into the real message table through the
//   account's write connection in one transaction (each key looked up, the page inserted by
//   one statement), so that every index and trigger of the real schema does its work: what the
//   page costs before any code of the application runs. "schema_ratio" is provider page /
//   schema page; "page_pages" and "schema_pages" are the pages each commit wrote.
// - ProviderUpsertUnchangedPage: the same page sent again unchanged (no row is written).
// - ListInbox: MessageRepository::list with a typical inbox filter (one channel, pending, no
//   deleted rows, no drafts, visible now, newest 50).

#include "bench_util.hpp"
#include "db/database.hpp"
#include "store/mail/message.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::Database;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;
using corvanta_core::sqlite::Connection;
using corvanta_core::store::Message;
using corvanta_core::store::MessageFilter;
using corvanta_core::store::MessageRepository;

// 100k unless a scaling run asks for another size.
const int kMessages = corvanta_bench::account_messages(100000);
constexpr int kPage = 500;
constexpr double kBaseTime = 1700000000.0;

// The store, opened once per process: 100k messages written through the message triggers, and
// the bare comparison table.
struct Store {
    AccountFile dir{"corvanta-store-bench"};
    std::shared_ptr<Database> db;
    std::unique_ptr<MessageRepository> repo;

    Store() {
        db = open_or_throw(dir.path());
        check(db->scoped_transaction([](Connection& conn) -> DatabaseResult<> {
            check(conn.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                "INSERT INTO message (id, channel_id, key, title, preview, data, metadata, type, "
                "timestamp, status, created_at, updated_at, is_read, thread_id, sender) "
                "SELECT printf('m%06d', i), 'ch' || (i % 5), 'ch' || (i % 5) || ':' || i, "
                "'Subject ' || i, 'Preview text of message ' || i, '{\"body\":\"Body ' || i || "
                "'\"}', '{\"label_ids\":[\"INBOX\"]}', 'email', ?2 + i, CASE WHEN i % 4 = 0 THEN "
                "'archived' ELSE 'pending' END, ?2 + i, ?2 + i, i % 2, 't' || (i / 3), "
                "'Sender ' || (i % 1000) || ' <s' || (i % 1000) || '@example.com>' FROM n",
                kMessages, kBaseTime));
            check(conn.exec(
                "CREATE TABLE bench_bare_message (id TEXT PRIMARY KEY, channel_id, key, title, "
                "preview, data, metadata, attachments, type, priority, timestamp, status, "
                "created_at, updated_at, is_read, is_favorited, source_id, thread_id, sender, "
                "snoozed_until, universal_reference, list_unsubscribe, list_unsubscribe_post, "
                "provider_fingerprint);"
                "CREATE INDEX bench_bare_message_key ON bench_bare_message(key);"
                "INSERT INTO bench_bare_message SELECT id, channel_id, key, title, preview, "
                "data, metadata, attachments, type, priority, timestamp, status, created_at, "
                "updated_at, is_read, is_favorited, source_id, thread_id, sender, snoozed_until, "
                "universal_reference, list_unsubscribe, list_unsubscribe_post, "
                "provider_fingerprint FROM message"));
            // The full-text index's own definition under another name.
            auto definition = conn.query_one<std::string>(
                "SELECT sql FROM sqlite_master WHERE name = 'search_index'");
            check(definition);
            const std::string_view name = "search_index";
            const auto at = definition->find(name);
            if (at == std::string::npos) {
                throw std::runtime_error("the full-text index's definition names no table");
            }
            check(conn.exec(definition->replace(at, name.size(), "bench_bare_search")));
            check(conn.exec(
                "INSERT INTO bench_bare_search (rowid, entity_type, entity_id, title, content, "
                "metadata) SELECT rowid, 'message', id, title, preview, COALESCE(sender, '') "
                "FROM message"));
            return {};
        }));
        repo = std::make_unique<MessageRepository>(db);
    }
};

Store& store() {
    static Store s;
    return s;
}

std::vector<Message> page(std::int64_t round) {
    std::vector<Message> out;
    out.reserve(kPage);
    for (int i = 0; i < kPage; ++i) {
        const std::string n = std::to_string(round) + "-" + std::to_string(i);
        Message m;
        m.id = "p" + n;
        m.channel_id = "ch1";
        m.key = "ch1:p" + n;
        m.title = "Page subject " + n;
        m.preview = "A provider preview of message " + n;
        m.data = "{\"body\":\"Provider body " + n + "\"}";
        m.metadata = R"({"label_ids":["INBOX","UNREAD"]})";
        m.type = "email";
        m.timestamp = kBaseTime + kMessages + static_cast<double>(round * kPage + i);
        m.created_at = m.timestamp;
        m.updated_at = m.timestamp;
        m.thread_id = "pt" + std::to_string(i / 4);
        m.sender =
            "Sender " + std::to_string(i % 50) + " <p" + std::to_string(i % 50) + "@example.org>";
        out.push_back(std::move(m));
    }
    return out;
}

void provider_upsert(Database& db, const std::vector<Message>& messages) {
    check(db.scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
        auto outcomes = corvanta_core::store::upsert_provider_message_page(conn, messages);
        if (!outcomes) {
            return std::unexpected(std::move(outcomes.error()));
        }
        return {};
    }));
}

void bare_insert(Database& db, const std::vector<Message>& messages) {
    check(db.scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
        for (const auto& m : messages) {
            auto found = conn.query_optional<std::string>(
                "SELECT id FROM bench_bare_message WHERE key = ?1 LIMIT 1", m.key);
            check(found);
            if (*found) {
                throw std::runtime_error("a page message is stored already");
            }
            check(conn.execute(
                "INSERT INTO bench_bare_message (id, channel_id, key, title, preview, data, "
                "metadata, attachments, type, priority, timestamp, status, created_at, "
                "updated_at, is_read, is_favorited, source_id, thread_id, sender, snoozed_until, "
                "universal_reference, list_unsubscribe, list_unsubscribe_post, "
                "provider_fingerprint) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)",
                m.id, m.channel_id, m.key, m.title, m.preview, m.data, m.metadata,
                m.attachments_json, m.type, m.priority, m.timestamp, m.status, m.created_at,
                m.updated_at, m.is_read, m.is_favorited, m.source_id, m.thread_id, m.sender,
                m.snoozed_until, m.universal_reference, m.list_unsubscribe, m.list_unsubscribe_post,
                "fingerprint"));
            check(conn.execute(
                "INSERT INTO bench_bare_search (entity_type, entity_id, title, content, metadata) "
                "VALUES ('message', ?1, ?2, ?3, ?4)",
                m.id, m.title, m.preview, m.sender.value_or("")));
        }
        return {};
    }));
}

// The floor's rows written into the real message table through the account's write
// connection, every index and trigger of the schema doing its work: each row's key looked up,
// then the page inserted by one statement of many rows (a statement per row would also pay, on
// a table with triggers, a statement journal of every page each row touches).
const std::string& schema_insert_sql() {
    static const std::string sql = [] {
        std::string out =
            "INSERT INTO message (id, channel_id, key, title, preview, data, metadata, "
            "attachments, type, priority, timestamp, status, created_at, updated_at, is_read, "
            "is_favorited, source_id, thread_id, sender, snoozed_until, universal_reference, "
            "list_unsubscribe, list_unsubscribe_post, provider_fingerprint) VALUES ";
        for (int row = 0; row < kPage; ++row) {
            out.append(row == 0 ? "(" : ", (");
            for (int column = 1; column <= 24; ++column) {
                out.append(column == 1 ? "?" : ", ?").append(std::to_string(row * 24 + column));
            }
            out.append(")");
        }
        return out;
    }();
    return sql;
}

void schema_insert(Database& db, const std::vector<Message>& messages) {
    if (messages.size() != static_cast<std::size_t>(kPage)) {
        throw std::runtime_error("the schema's insert takes a whole page");
    }
    check(db.scoped_transaction([&](Connection& conn) -> DatabaseResult<> {
        for (const auto& m : messages) {
            auto found = conn.query_optional<std::string>(
                "SELECT id FROM message WHERE key = ?1 LIMIT 1", m.key);
            check(found);
            if (*found) {
                throw std::runtime_error("a page message is stored already");
            }
        }
        auto statement = conn.prepare_cached(schema_insert_sql());
        check(statement);
        int at = 0;
        const auto bind = [&](const auto& value) { check(statement->bind(++at, value)); };
        for (const auto& m : messages) {
            bind(m.id);
            bind(m.channel_id);
            bind(m.key);
            bind(m.title);
            bind(m.preview);
            bind(m.data);
            bind(m.metadata);
            bind(m.attachments_json);
            bind(m.type);
            bind(m.priority);
            bind(m.timestamp);
            bind(m.status);
            bind(m.created_at);
            bind(m.updated_at);
            bind(m.is_read);
            bind(m.is_favorited);
            bind(m.source_id);
            bind(m.thread_id);
            bind(m.sender);
            bind(m.snoozed_until);
            bind(m.universal_reference);
            bind(m.list_unsubscribe);
            bind(m.list_unsubscribe_post);
            bind(std::string("fingerprint"));
        }
        check(statement->run());
        return {};
    }));
}

// The pages the write connection's commits wrote since the last call.
std::int64_t pages_written(Database& db) {
    auto held = db.lock_conn();
    int current = 0;
    int highest = 0;
    sqlite3_db_status(held->handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
    return current;
}

void remove_page(Database& db) {
    check(db.scoped_transaction([](Connection& conn) -> DatabaseResult<> {
        check(
            conn.exec("DELETE FROM message WHERE id LIKE 'p%'; "
                      "DELETE FROM bench_bare_message WHERE id LIKE 'p%';"));
        check(conn.execute("DELETE FROM bench_bare_search WHERE rowid > ?1", kMessages));
        return {};
    }));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time: on a host shared with other work the wall time of a
// page also counts the time the thread waited for a core.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(benchmark::State& state, double provider_seconds, double bare_seconds,
            double provider_cpu = 0, double bare_cpu = 0) {
    const auto pages = static_cast<double>(state.iterations());
    if (provider_cpu > 0) {
        state.counters["page_cpu_ms"] = provider_cpu / pages * 1e3;
    }
    if (bare_cpu > 0) {
        state.counters["floor_page_cpu_ms"] = bare_cpu / pages * 1e3;
        state.counters["cpu_ratio"] = provider_cpu / bare_cpu;
    }
    state.counters["msgs_per_s"] = pages * kPage / provider_seconds;
    state.counters["page_ms"] = provider_seconds / pages * 1e3;
    if (bare_seconds > 0) {
        state.counters["floor_msgs_per_s"] = pages * kPage / bare_seconds;
        state.counters["floor_page_ms"] = bare_seconds / pages * 1e3;
        state.counters["ratio"] = provider_seconds / bare_seconds;
    }
}

void ProviderUpsertPage(benchmark::State& state) {
    Store& s = store();
    std::int64_t round = 0;
    double provider_seconds = 0;
    double bare_seconds = 0;
    double provider_cpu = 0;
    double bare_cpu = 0;
    const auto bare = [&](const std::vector<Message>& messages) {
        const double cpu = thread_cpu_seconds();
        const auto bare_start = std::chrono::steady_clock::now();
        bare_insert(*s.db, messages);
        bare_seconds += seconds_since(bare_start);
        bare_cpu += thread_cpu_seconds() - cpu;
    };
    for (auto _ : state) {
        const auto messages = page(round++);
        // Alternate which write goes first, so neither always meets a warm cache.
        const bool bare_first = round % 2 == 0;
        if (bare_first) {
            bare(messages);
        }
        const double cpu = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        provider_upsert(*s.db, messages);
        const double elapsed = seconds_since(start);
        provider_cpu += thread_cpu_seconds() - cpu;
        provider_seconds += elapsed;
        state.SetIterationTime(elapsed);
        if (!bare_first) {
            bare(messages);
        }
        remove_page(*s.db);
    }
    report(state, provider_seconds, bare_seconds, provider_cpu, bare_cpu);
}
BENCHMARK(ProviderUpsertPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The provider page against the schema's own work, alternating which goes first.
void ProviderUpsertPageSchema(benchmark::State& state) {
    Store& s = store();
    std::int64_t round = 0;
    double provider_seconds = 0;
    double schema_seconds = 0;
    std::int64_t provider_pages = 0;
    std::int64_t schema_pages = 0;
    const auto timed = [&](auto&& write, double& seconds, std::int64_t& pages) {
        (void)pages_written(*s.db);
        const auto start = std::chrono::steady_clock::now();
        write();
        const double elapsed = seconds_since(start);
        seconds += elapsed;
        pages += pages_written(*s.db);
        remove_page(*s.db);
        return elapsed;
    };
    for (auto _ : state) {
        const auto messages = page(round++);
        const bool schema_first = round % 2 == 0;
        if (schema_first) {
            timed([&] { schema_insert(*s.db, messages); }, schema_seconds, schema_pages);
        }
        state.SetIterationTime(
            timed([&] { provider_upsert(*s.db, messages); }, provider_seconds, provider_pages));
        if (!schema_first) {
            timed([&] { schema_insert(*s.db, messages); }, schema_seconds, schema_pages);
        }
    }
    const auto pages = static_cast<double>(state.iterations());
    state.counters["page_ms"] = provider_seconds / pages * 1e3;
    state.counters["schema_page_ms"] = schema_seconds / pages * 1e3;
    state.counters["schema_ratio"] = provider_seconds / schema_seconds;
    state.counters["page_pages"] = static_cast<double>(provider_pages) / pages;
    state.counters["schema_pages"] = static_cast<double>(schema_pages) / pages;
}
BENCHMARK(ProviderUpsertPageSchema)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void ProviderUpsertUnchangedPage(benchmark::State& state) {
    Store& s = store();
    const auto messages = page(1000000);
    provider_upsert(*s.db, messages);
    double provider_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        provider_upsert(*s.db, messages);
        const double elapsed = seconds_since(start);
        provider_seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    remove_page(*s.db);
    report(state, provider_seconds, 0);
}
BENCHMARK(ProviderUpsertUnchangedPage)->UseManualTime()->Unit(benchmark::kMillisecond);

void ListInbox(benchmark::State& state) {
    Store& s = store();
    MessageFilter filter;
    filter.channel_id = "ch1";
    filter.status = "pending";
    filter.exclude_deleted = true;
    filter.exclude_drafts = true;
    filter.visible_asof = kBaseTime + kMessages + 1;
    filter.limit = 50;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto listed = s.repo->list(filter);
        if (!listed) {
            state.SkipWithError(listed.error().display().c_str());
            return;
        }
        rows = listed->size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["lists_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ListInbox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
