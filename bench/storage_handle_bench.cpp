// The storage handle's cost over its repositories: listing 10k activities and 10k contacts
// through StorageHandle against the bare repository on a database of its own over the same
// file. Both are timed in the same run, alternating; "ratio" is handle / repository.
// Target: ratio below 1.2.
//
// The cost of carrying queued provider actions with a message write: 1000 messages (250
// conversations) with one action each through upsert_messages_with_actions against the same
// 1000 messages through upsert_messages, each side on a handle and file of its own, alternating;
// "ratio" is with actions / plain. Both include the thread re-derivation after the commit.

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/activity/activity.hpp"
#include "store/contacts/contact.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;

// Serves both as the number of rows inserted into each table and as the row count that compare()
// demands from each listing.
constexpr int kRows = 10000;

// Both list benchmarks share this one file. The function-local statics build it on the first call
// and later calls only return the path. `file` is declared before `path` because the initializer
// of `path` reads it, and it stays alive until the process exits.
const std::string& populated_path() {
    static AccountFile file{"corvanta-handle-bench"};
    static const std::string path = [] {
        auto db = open_or_throw(file.path());
        auto written =
            db->scoped_transaction([](corvanta_core::sqlite::Connection& conn) -> DatabaseResult<> {
                // The recursive CTE counts i from 1 to kRows, so one statement writes the whole
                // table. Ids are zero-padded (i = 42 gives a000042), which makes their text order
                // match their numeric order.
                auto activities = conn.execute(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO activity (id, type, title, start_time, end_time, status, "
                    "created_at, updated_at, description, location) "
                    "SELECT printf('a%06d', i), 'task', 'Activity ' || i, 1700000000.0 + i, "
                    "1700003600.0 + i, 'pending', 1700000000.0, 1700000000.0, "
                    "'Description of activity ' || i, 'Room ' || (i % 40) FROM n",
                    kRows);
                if (!activities) {
                    return std::unexpected(DatabaseError::from_sqlite(activities.error()));
                }
                // Values repeat on purpose of the modulo: 10,000 contacts share 977 last names and
                // 50 companies, so contact 978 is 'Last1' again while its first name and email
                // stay unique.
                auto contacts = conn.execute(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO contact (id, first_name, last_name, email, company, phone, "
                    "created_at, updated_at, status) "
                    "SELECT printf('c%06d', i), 'First' || i, 'Last' || (i % 977), "
                    "'person' || i || '@example.com', 'Company ' || (i % 50), '+1555' || i, "
                    "1700000000.0, 1700000000.0, 'active' FROM n",
                    kRows);
                if (!contacts) {
                    return std::unexpected(DatabaseError::from_sqlite(contacts.error()));
                }
                return {};
            });
        check(written);
        return file.path();
    }();
    return path;
}

// Times `through_handle` and `bare` alternately and reports both and their ratio.
template <class Handle, class Bare>
void compare(benchmark::State& state, Handle through_handle, Bare bare) {
    using clock = std::chrono::steady_clock;
    // Summed seconds per side; they become per-iteration milliseconds only after the loop.
    double handle_s = 0;
    double bare_s = 0;
    bool handle_first = true;
    for (auto _ : state) {
        // Alternating which runs first keeps warm caches from favouring one side.
        auto timed = [](auto& run, double& total) {
            // The clock is read again right after run() returns, so the error check, the size
            // lookup and the destruction of the returned rows stay outside the measured time. Both
            // sides go through this same lambda, so they carry the same overhead.
            const auto t0 = clock::now();
            auto rows = run();
            total += std::chrono::duration<double>(clock::now() - t0).count();
            check(rows);
            return rows->size();
        };
        std::size_t h = 0;
        std::size_t b = 0;
        if (handle_first) {
            h = timed(through_handle, handle_s);
            b = timed(bare, bare_s);
        } else {
            b = timed(bare, bare_s);
            h = timed(through_handle, handle_s);
        }
        handle_first = !handle_first;
        // Together the two conditions require that both sides returned exactly kRows. A side that
        // listed fewer rows would look faster and make the ratio meaningless, so the run is marked
        // as failed and leaves before any counter is set.
        if (h != static_cast<std::size_t>(kRows) || b != h) {
            state.SkipWithError("unexpected row count");
            return;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["handle_ms"] = handle_s * 1e3 / n;
    state.counters["repository_ms"] = bare_s * 1e3 / n;
    // No division by n is needed, since both sides ran once in each iteration. The time the
    // benchmark library itself reports covers both sides together, so the counters are the figures
    // to compare.
    state.counters["ratio"] = handle_s / bare_s;
}

// The handle and the repository are opened before the loop, so opening cost is in neither total.
// The lambdas capture them by reference, which holds because compare() finishes before they go out
// of scope.
void BM_ListActivities10k(benchmark::State& state) {
    auto handle = corvanta_core::StorageHandle::open(populated_path());
    check(handle);
    corvanta_core::store::ActivityRepository repo(open_or_throw(populated_path()));
    compare(
        state, [&] { return (*handle)->list_activities({}); }, [&] { return repo.list({}); });
}
// An even iteration count lets each side go first equally often, here 30 times each.
BENCHMARK(BM_ListActivities10k)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ListContacts10k(benchmark::State& state) {
    auto handle = corvanta_core::StorageHandle::open(populated_path());
    check(handle);
    corvanta_core::store::ContactRepository repo(open_or_throw(populated_path()));
    compare(
        state, [&] { return (*handle)->list_contacts({}); }, [&] { return repo.list({}); });
}
BENCHMARK(BM_ListContacts10k)->Unit(benchmark::kMillisecond)->Iterations(60);

constexpr int kBatch = 1000;

// A bulk "mark read" of `kBatch` new inbox messages, four per conversation, ids unique per round.
std::vector<corvanta_core::Message> message_batch(int round) {
    std::vector<corvanta_core::Message> out;
    out.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        corvanta_core::Message m;
        // The round prefix makes each round insert new rows; repeated ids would turn later rounds
        // into updates of existing messages.
        m.id = "r" + std::to_string(round) + "-m" + std::to_string(i);
        m.channel_id = "ch";
        m.key = "gm:" + m.id;
        // Integer division groups the messages: i = 0 to 3 give thread t0, and i = 996 to 999 give
        // t249, hence 250 threads per round. The title uses the same quotient, so a thread shares
        // one subject.
        m.thread_id = "r" + std::to_string(round) + "-t" + std::to_string(i / 4);
        m.type = "email";
        m.title = "Subject " + std::to_string(i / 4);
        m.preview = "Preview of message " + std::to_string(i);
        m.sender =
            "Sender " + std::to_string(i % 37) + " <s" + std::to_string(i % 37) + "@example.com>";
        m.timestamp = 1700000000.0 + i;
        m.is_read = true;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<corvanta_core::ActionQueueEntry> actions_for(
    const std::vector<corvanta_core::Message>& messages) {
    std::vector<corvanta_core::ActionQueueEntry> out;
    out.reserve(messages.size());
    for (const auto& m : messages) {
        corvanta_core::ActionQueueEntry a;
        a.id = "act-" + m.id;
        a.action_type = "mark_read";
        a.entity_type = "message";
        a.entity_id = m.id;
        a.channel_id = m.channel_id;
        // The id is pasted into the JSON without escaping, which works because message_batch()
        // builds ids from letters, digits and hyphens only: r0-m5 becomes {"messageId":"r0-m5"}.
        a.payload = R"({"messageId":")" + m.id + R"("})";
        a.created_at = a.updated_at = 1700000000.0;
        out.push_back(std::move(a));
    }
    return out;
}

void BM_UpsertMessagesWithActions1k(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    // The files are declared before the handles, so the handles are destroyed first. Separate
    // files also let both sides insert identical ids and grow at the same pace.
    AccountFile with_file{"corvanta-handle-bench-actions"};
    AccountFile plain_file{"corvanta-handle-bench-plain"};
    auto with_actions = corvanta_core::StorageHandle::open(with_file.path());
    auto plain = corvanta_core::StorageHandle::open(plain_file.path());
    check(with_actions);
    check(plain);
    double with_s = 0;
    double plain_s = 0;
    int round = 0;
    for (auto _ : state) {
        // Messages and actions are built before either clock starts, so their construction is not
        // part of the counters.
        const auto messages = message_batch(round);
        const auto actions = actions_for(messages);
        auto timed = [&](auto&& write, double& total) {
            const auto t0 = clock::now();
            auto done = write();
            total += std::chrono::duration<double>(clock::now() - t0).count();
            check(done);
        };
        auto write_with = [&] {
            return (*with_actions)->upsert_messages_with_actions(messages, actions);
        };
        auto write_plain = [&] { return (*plain)->upsert_messages(messages); };
        // Alternating which runs first keeps warm caches from favouring one side.
        if (round % 2 == 0) {
            timed(write_with, with_s);
            timed(write_plain, plain_s);
        } else {
            timed(write_plain, plain_s);
            timed(write_with, with_s);
        }
        // The round number drives both the id prefix and which side goes first, so it must advance
        // once per iteration.
        ++round;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["with_actions_ms"] = with_s * 1e3 / n;
    state.counters["plain_ms"] = plain_s * 1e3 / n;
    state.counters["ratio"] = with_s / plain_s;
}
// With 20 rounds, each file ends up holding 20,000 messages, so the averages include writes into a
// growing database.
BENCHMARK(BM_UpsertMessagesWithActions1k)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
