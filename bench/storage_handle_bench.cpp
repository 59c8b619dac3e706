// The storage handle's cost over its repositories: listing 10k activities and 10k contacts
// through StorageHandle against the bare repository on a database of its own over the same
// file. Both are timed in the same run, alternating; "ratio" is handle / repository.
// Target: ratio below 1.2.

#include "bench_util.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/activity/activity.hpp"
#include "store/contacts/contact.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using corvanta_bench::AccountFile;
using corvanta_bench::check;
using corvanta_bench::open_or_throw;
using corvanta_core::db::DatabaseError;
using corvanta_core::db::DatabaseResult;

constexpr int kRows = 10000;

const std::string& populated_path() {
    static AccountFile file{"corvanta-handle-bench"};
    static const std::string path = [] {
        auto db = open_or_throw(file.path());
        auto written =
            db->scoped_transaction([](corvanta_core::sqlite::Connection& conn) -> DatabaseResult<> {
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
    double handle_s = 0;
    double bare_s = 0;
    bool handle_first = true;
    for (auto _ : state) {
        // Alternating which runs first keeps warm caches from favouring one side.
        auto timed = [](auto& run, double& total) {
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
        if (h != static_cast<std::size_t>(kRows) || b != h) {
            state.SkipWithError("unexpected row count");
            return;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["handle_ms"] = handle_s * 1e3 / n;
    state.counters["repository_ms"] = bare_s * 1e3 / n;
    state.counters["ratio"] = handle_s / bare_s;
}

void BM_ListActivities10k(benchmark::State& state) {
    auto handle = corvanta_core::StorageHandle::open(populated_path());
    check(handle);
    corvanta_core::store::ActivityRepository repo(open_or_throw(populated_path()));
    compare(
        state, [&] { return (*handle)->list_activities({}); }, [&] { return repo.list({}); });
}
BENCHMARK(BM_ListActivities10k)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ListContacts10k(benchmark::State& state) {
    auto handle = corvanta_core::StorageHandle::open(populated_path());
    check(handle);
    corvanta_core::store::ContactRepository repo(open_or_throw(populated_path()));
    compare(
        state, [&] { return (*handle)->list_contacts({}); }, [&] { return repo.list({}); });
}
BENCHMARK(BM_ListContacts10k)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
