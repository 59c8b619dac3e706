// Device sync end to end: 10,000 new rows of one device reach another device through the
// in-process relay on loopback, each device with its own account database (replicated-table
// extension loaded) and engine. An iteration is timed from the upload request on the sending
// device (extraction, sealing, chunked send, relay, reassembly, opening, merge) until every row
// is in the receiving database.
//
// In the same iteration the sealing and the opening of that very change set are timed apart, and
// reported as shares of the end-to-end time. Counters: "rows_per_s", "e2e_ms", "seal_ms",
// "open_ms", "seal_share", "open_share" (per cent) and "payload_mib" (the change set's JSON).

#include "api/handle_impl.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "bench_util.hpp"
#include "corvanta/internal_sync_engine.hpp"
#include "corvanta/storage_handle.hpp"
#include "corvanta/sync_observer.hpp"
#include "crypto/envelope.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "device_sync/wire.hpp"
#include "replication/crsqlite.hpp"
#include "replication/sync_state.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace api = corvanta_core::api;
namespace ds = corvanta_core::device_sync;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRows = 10'000;
constexpr std::string_view kToken = "Bearer relay-test-token";
constexpr auto kGuard = std::chrono::seconds(120);

// Wakes the benchmark's thread whenever the engine reports something.
class Signal final : public corvanta_core::SyncObserver {
  public:
    void on_status(corvanta_core::SyncStatus) override {}
    void on_ready() override { bump(); }
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<corvanta_core::EntityChange>) override { bump(); }

    // Waits until `done` holds, looking again at each report and every 50 ms; throws after the
    // guard time.
    template <class Done>
    void wait(Done done) {
        const auto until = Clock::now() + kGuard;
        std::unique_lock lock(mu_);
        while (!done()) {
            if (Clock::now() >= until) {
                throw std::runtime_error("the rows did not arrive");
            }
            cv_.wait_for(lock, 50ms);
        }
    }

  private:
    void bump() {
        std::lock_guard lock(mu_);
        cv_.notify_all();
    }
    std::mutex mu_;
    std::condition_variable cv_;
};

struct BenchDevice {
    corvanta_bench::AccountFile file;
    std::shared_ptr<corvanta_core::StorageHandle> handle;
    std::shared_ptr<corvanta_core::InternalSyncEngine> engine;
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();

    BenchDevice(const std::string& name, const std::string& endpoint,
                const std::vector<std::uint8_t>& key) {
        auto opened =
            corvanta_core::StorageHandle::open_with_crsqlite(file.path(), CRSQLITE_EXTENSION_PATH);
        corvanta_bench::check(opened);
        handle = *opened;
        api::SyncEngineSettings settings;
        // Only the benchmark's upload request sends; nothing else runs on a timer meanwhile.
        settings.timings.upload_period = std::chrono::hours(1);
        auto made = api::make_sync_engine(handle, key, endpoint, name, false, settings);
        corvanta_bench::check(made);
        engine = *made;
        corvanta_bench::check(engine->start(std::string(kToken), signal));
    }

    [[nodiscard]] corvanta_core::db::Database& database() const {
        return *api::HandleFactory::impl(*handle).database;
    }
    [[nodiscard]] std::int64_t scalar(std::string_view sql) const {
        auto held = database().lock_conn();
        auto value = held->query_one<std::int64_t>(sql);
        corvanta_bench::check(value);
        return *value;
    }
};

void BM_TenThousandRowsBetweenTwoDevices(benchmark::State& state) {
    auto relay = ds::transport::TestRelay::start({.sequencing = true});
    if (!relay) {
        state.SkipWithError("the relay did not start");
        return;
    }
    const std::vector<std::uint8_t> key(32, 11);
    BenchDevice sender("sender", relay->endpoint(), key);
    BenchDevice receiver("receiver", relay->endpoint(), key);
    std::int64_t batch = 0;
    double e2e_total = 0;
    double seal_total = 0;
    double open_total = 0;
    double payload_total = 0;

    for (auto _ : state) {
        // The rows are written before the clock starts.
        const std::int64_t watermark = sender.scalar(ds::kUploadWatermarkSql);
        {
            auto held = sender.database().lock_conn();
            corvanta_bench::check(held->exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kRows) +
                ") INSERT INTO work_log (id, activity_id, description, duration_seconds, "
                "started_at, created_at, updated_at) SELECT 'b" +
                std::to_string(batch) +
                "-' || i, 'activity-' || (i % 40), 'work entry number ' || i, i * 60, "
                "1700000000.0 + i, 1700000000.0 + i, 1700000000.0 + i FROM n"));
        }
        ++batch;
        const std::int64_t expected = batch * kRows;

        const auto start = Clock::now();
        corvanta_bench::check(sender.engine->upload_pending_changes());
        receiver.signal->wait(
            [&] { return receiver.scalar("SELECT COUNT(*) FROM work_log") == expected; });
        const double e2e = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(e2e);

        // The same change set, sealed and opened on their own.
        std::string json;
        std::vector<std::uint8_t> site;
        std::int64_t version = 0;
        {
            auto held = sender.database().lock_conn();
            auto extracted = corvanta_core::replication::read_changes(
                held.conn(), corvanta_core::replication::kExtractLocalSql, watermark);
            corvanta_bench::check(extracted);
            if (!*extracted) {
                throw std::runtime_error("nothing to extract");
            }
            json = std::move((*extracted)->data_json);
            version = (*extracted)->new_version;
            auto own = corvanta_core::replication::site_id(held.conn());
            corvanta_bench::check(own);
            site.assign(own->begin(), own->end());
        }
        const auto context = ds::changeset_context(version, site);
        const corvanta_core::crypto::ByteView plain(
            reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
        const auto seal_start = Clock::now();
        auto sealed = corvanta_core::crypto::encrypt_with_context(key, plain, context);
        const auto seal_end = Clock::now();
        corvanta_bench::check(sealed);
        auto opened = corvanta_core::crypto::decrypt_with_context(key, *sealed, context);
        const auto open_end = Clock::now();
        corvanta_bench::check(opened);
        benchmark::DoNotOptimize(opened->data());

        // The upload request does not move the watermark; the next batch starts above this one.
        corvanta_bench::check(corvanta_core::replication::SyncStateRepository(
                                  api::HandleFactory::impl(*sender.handle).database)
                                  .set_last_extracted_db_version(version));

        e2e_total += e2e;
        seal_total += std::chrono::duration<double>(seal_end - seal_start).count();
        open_total += std::chrono::duration<double>(open_end - seal_end).count();
        payload_total += static_cast<double>(json.size());
    }

    const auto n = static_cast<double>(state.iterations());
    state.counters["rows_per_s"] = static_cast<double>(kRows) * n / e2e_total;
    state.counters["e2e_ms"] = 1000.0 * e2e_total / n;
    state.counters["seal_ms"] = 1000.0 * seal_total / n;
    state.counters["open_ms"] = 1000.0 * open_total / n;
    state.counters["seal_share"] = 100.0 * seal_total / e2e_total;
    state.counters["open_share"] = 100.0 * open_total / e2e_total;
    state.counters["payload_mib"] = payload_total / n / (1024.0 * 1024.0);
    sender.engine->stop();
    receiver.engine->stop();
}

BENCHMARK(BM_TenThousandRowsBetweenTwoDevices)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
