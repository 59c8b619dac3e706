// The assist deck over an account of 100,000 messages (90 days, a fifth of them in the 14-day
// reply window, in 20,000 conversations with inbox thread rows), 5,000 activities (tasks with
// due dates, events with attendees, some overlapping) and 2,000 contacts with birthdays. The
// first call fills the sender-statistics cache; the measured calls reuse it, as the
// application's calls within 15 minutes do.

#include "api/services/assist_deck.hpp"
#include "bench_util.hpp"
#include "corvanta/sender_stats.hpp"
#include "corvanta/storage_handle.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::StorageHandle;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;

constexpr int kMessages = 100'000;
constexpr int kConversations = 20'000;
constexpr int kActivities = 5'000;
constexpr int kContacts = 2'000;
constexpr double kNow = 1'700'000'000;

std::shared_ptr<StorageHandle> populated(AccountFile& file) {
    {
        auto db = open_or_throw(file.path());
        auto written = db->scoped_transaction([](corvanta_core::sqlite::Connection& conn)
                                                  -> DatabaseResult<> {
            const auto run = [&](const std::string& sql) -> DatabaseResult<> {
                if (auto done = conn.exec(sql); !done) {
                    return std::unexpected(DatabaseError::from_sqlite(done.error()));
                }
                return {};
            };
            const std::string n =
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < ";
            const std::string now = std::to_string(static_cast<long long>(kNow));
            if (auto done = run("INSERT INTO connection (id) VALUES ('k1');"
                                "INSERT INTO channel (id, connection_id, capability, name) VALUES "
                                "('c1', 'k1', 'email', 'me@corp.example')");
                !done) {
                return done;
            }
            // Every fifth message is the user's; the newest fifth falls in the reply window.
            if (auto done = run(
                    n + std::to_string(kMessages) +
                    ") INSERT INTO message (id, channel_id, key, type, title, preview, timestamp, "
                    "created_at, updated_at, sender, thread_id, is_read) SELECT printf('m%06d', "
                    "i), "
                    "'c1', printf('c1:x%06d', i), 'email', 'Subject ' || (i % " +
                    std::to_string(kConversations) + "), 'Preview of ' || i, " + now + " - (" +
                    std::to_string(kMessages) + " - i) * 77.0, " + now + " - (" +
                    std::to_string(kMessages) +
                    " - i) * 77.0, 0, CASE WHEN i % 5 = 0 THEN 'Me <me@corp.example>' ELSE "
                    "'Sender ' || (i % 997) || ' <s' || (i % 997) || '@d' || (i % 50) || "
                    "'.example>' END, printf('conv%05d', i % " +
                    std::to_string(kConversations) + "), i % 3 = 0 FROM n");
                !done) {
                return done;
            }
            if (auto done =
                    run(n + std::to_string(kConversations) +
                        ") INSERT INTO thread (id, channel_id, external_id, subject, preview, "
                        "latest_message_at, is_all_read) SELECT printf('th%05d', i - 1), 'c1', "
                        "printf('conv%05d', i - 1), 'Subject ' || (i - 1), 'Latest', (SELECT "
                        "MAX(timestamp) FROM message WHERE thread_id = printf('conv%05d', i - 1)), "
                        "i % 2 FROM n");
                !done) {
                return done;
            }
            // Tasks due over the last 120 days, and events over the next two weeks, a third
            // of them with attendees.
            if (auto done = run(
                    n + std::to_string(kActivities) +
                    ") INSERT INTO activity (id, type, title, status, start_time, end_time, "
                    "description, attendees, updated_at) SELECT printf('a%05d', i), CASE WHEN i % "
                    "2 = 0 THEN 'task' ELSE 'event' END, 'Activity ' || i, 'ready', " +
                    now + " + (i % 336) * 3600.0, " + now +
                    " + (i % 336) * 3600.0 + 5400, CASE WHEN i % 2 = 0 THEN 'Notes' || char(10) "
                    "|| char(10) || '<!--corvanta-metadata:{\"dueDate\":\"' || strftime('%Y-%m-%dT"
                    "%H:%M:%SZ', " +
                    now +
                    " - (i % 120) * 86400, 'unixepoch') || '\"}-->' END, CASE WHEN i % 3 = 0 THEN "
                    "'[{\"email\":\"me@corp.example\",\"status\":\"needsAction\"},{\"email\":\"s' "
                    "|| (i % 997) || '@d1.example\",\"name\":\"Guest\"}]' END, " +
                    now + " - 86400 FROM n");
                !done) {
                return done;
            }
            return run(n + std::to_string(kContacts) +
                       ") INSERT INTO contact (id, first_name, last_name, email, birthday, "
                       "is_favorite, last_contacted_at) SELECT printf('ct%04d', i), 'First' || i, "
                       "'Last' || i, 's' || (i % 997) || '@d' || (i % 50) || '.example', " +
                       now + " - i * 86400.0 * 11, i % 10 = 0, " + now + " - (i % 200) * 86400.0 " +
                       "FROM n");
        });
        check(written);
    }
    auto handle = StorageHandle::open(file.path());
    check(handle);
    // The one-time re-derivation of the thread rows runs at the first thread listing.
    check((*handle)->list_threads(corvanta_core::ThreadFilter{}));
    return *handle;
}

void BM_AssistCards(benchmark::State& state) {
    static AccountFile file{"corvanta-assist-bench"};
    static const auto handle = populated(file);
    const auto config = corvanta_core::api::default_assist_config();
    check(corvanta_core::api::assist_cards_at(*handle, {}, config, kNow, 0));
    for (auto _ : state) {
        auto cards = corvanta_core::api::assist_cards_at(*handle, {}, config, kNow, 0);
        check(cards);
        if (cards->empty()) {
            state.SkipWithError("empty deck");
            return;
        }
        benchmark::DoNotOptimize(cards);
    }
}

// The deck as a sync's writes trigger it: a message written through the store before each
// measured call, as a page of the sync writes them; only the deck's call is timed. Beside
// BM_AssistCards (no write between calls), its floor. With the argument 1 the sender
// statistics are invalidated after each write as well: the cost of a deck that recomputes
// them on every write.
void BM_AssistCardsAfterAWrite(benchmark::State& state) {
    const bool invalidate = state.range(0) != 0;
    static AccountFile file{"corvanta-assist-write-bench"};
    static const auto handle = populated(file);
    const auto config = corvanta_core::api::default_assist_config();
    check(corvanta_core::api::assist_cards_at(*handle, {}, config, kNow, 0));
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corvanta_core::Message m;
        // Joined onto a named text: GCC 12 misreads `"..." + std::to_string(n)` (an insert at
        // the front of a temporary) as an overlapping copy and warns.
        const std::string number = std::to_string(++written);
        m.id = "w" + number;
        m.channel_id = "c1";
        m.key = "c1:w" + number;
        m.type = "email";
        m.title = "New mail";
        m.sender = "Sender 7 <s7@d7.example>";
        m.thread_id = "conv00007";
        m.timestamp = kNow - 1;
        check(handle->upsert_messages({m}));
        if (invalidate) {
            corvanta_core::invalidate_sender_stats_cache();
        }
        state.ResumeTiming();
        auto cards = corvanta_core::api::assist_cards_at(*handle, {}, config, kNow, 0);
        check(cards);
        if (cards->empty()) {
            state.SkipWithError("empty deck");
            return;
        }
        benchmark::DoNotOptimize(cards);
    }
}

}  // namespace

// The thread listing the deck starts from, alone.
void BM_AssistThreadList(benchmark::State& state) {
    static AccountFile file{"corvanta-assist-threads-bench"};
    static const auto handle = populated(file);
    corvanta_core::ThreadFilter filter;
    filter.exclude_deleted = true;
    for (auto _ : state) {
        auto threads = handle->list_threads(filter);
        check(threads);
        benchmark::DoNotOptimize(threads);
    }
}

BENCHMARK(BM_AssistCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssistCardsAfterAWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssistThreadList)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
