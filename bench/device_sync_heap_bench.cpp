// Device sync, the sender's memory after a large upload: one device writes rows whose change
// sets come to several times the largest one sent, uploads them all to a relay and waits until
// the relay has acknowledged the last. The relay runs in a child process of its own, so that the
// frames it keeps are not counted here.
//
// Counters (MiB): "text_mib" (the rows' text), "rss_before_mib" (resident set before the
// upload, after the writes' own freed memory was handed back), "rss_after_mib" (once the upload
// is settled) and "rss_kept_mib" (their difference: what the upload left resident); "upload_s".

#include "api/handle_impl.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "bench_util.hpp"
#include "corvanta/internal_sync_engine.hpp"
#include "corvanta/storage_handle.hpp"
#include "corvanta/sync_observer.hpp"
#include "device_sync/effects.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace api = corvanta_core::api;
namespace ds = corvanta_core::device_sync;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRows = 90'000;
constexpr std::string_view kToken = "Bearer relay-test-token";
constexpr auto kGuard = std::chrono::seconds(300);

class Quiet final : public corvanta_core::SyncObserver {
  public:
    void on_status(corvanta_core::SyncStatus) override {}
    void on_ready() override {}
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<corvanta_core::EntityChange>) override {}
};

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident)) {
        throw std::runtime_error("/proc/self/statm could not be read");
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// A sequencing relay in a child process, started before this process has any thread. It ends
// when the parent closes its end of the control pipe.
class RelayProcess {
  public:
    RelayProcess() {
        int port_pipe[2];
        int control_pipe[2];
        if (::pipe(port_pipe) != 0 || ::pipe(control_pipe) != 0) {
            throw std::runtime_error("no pipe for the relay");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("the relay could not be forked");
        }
        if (pid_ == 0) {
            ::close(port_pipe[0]);
            ::close(control_pipe[1]);
            auto relay = ds::transport::TestRelay::start({.sequencing = true});
            const int port = relay ? relay->port() : 0;
            (void)!::write(port_pipe[1], &port, sizeof port);
            char ignored = 0;
            while (::read(control_pipe[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(port_pipe[1]);
        ::close(control_pipe[0]);
        control_ = control_pipe[1];
        int port = 0;
        const bool read_port = ::read(port_pipe[0], &port, sizeof port) == sizeof port;
        ::close(port_pipe[0]);
        if (!read_port || port == 0) {
            stop();
            throw std::runtime_error("the relay did not start");
        }
        endpoint_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~RelayProcess() { stop(); }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }

  private:
    void stop() {
        if (control_ >= 0) {
            ::close(control_);
            control_ = -1;
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    pid_t pid_ = -1;
    int control_ = -1;
    std::string endpoint_;
};

std::int64_t scalar(corvanta_core::db::Database& database, std::string_view sql) {
    auto held = database.lock_conn();
    auto value = held->query_one<std::int64_t>(sql);
    corvanta_bench::check(value);
    return *value;
}

void BM_SenderMemoryAfterALargeUpload(benchmark::State& state) {
    RelayProcess relay;
    corvanta_bench::AccountFile file;
    auto opened =
        corvanta_core::StorageHandle::open_with_crsqlite(file.path(), CRSQLITE_EXTENSION_PATH);
    corvanta_bench::check(opened);
    const std::shared_ptr<corvanta_core::StorageHandle> handle = *opened;
    corvanta_core::db::Database& database = *api::HandleFactory::impl(*handle).database;
    api::SyncEngineSettings settings;
    // Only the benchmark's upload request sends.
    settings.timings.upload_period = std::chrono::hours(1);
    auto made = api::make_sync_engine(handle, std::vector<std::uint8_t>(32, 11), relay.endpoint(),
                                      "sender", false, settings);
    corvanta_bench::check(made);
    const std::shared_ptr<corvanta_core::InternalSyncEngine> engine = *made;
    corvanta_bench::check(engine->start(std::string(kToken), std::make_shared<Quiet>()));

    for (auto _ : state) {
        {
            auto held = database.lock_conn();
            corvanta_bench::check(held->exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kRows) +
                ") INSERT INTO work_log (id, activity_id, description, duration_seconds, "
                "started_at, created_at, updated_at) SELECT 'w-' || i, 'activity-' || (i % 40), "
                "hex(randomblob(300)), i * 60, 1700000000.0 + i, 1700000000.0 + i, "
                "1700000000.0 + i FROM n"));
        }
        const std::int64_t target = scalar(database, "SELECT crsql_db_version()");
        const double text_mib =
            static_cast<double>(scalar(database, "SELECT SUM(length(description)) FROM work_log")) /
            (1024.0 * 1024.0);
        ::malloc_trim(0);
        const double before = resident_mib();

        const auto start = Clock::now();
        corvanta_bench::check(engine->upload_pending_changes());
        while (scalar(database, ds::kUploadWatermarkSql) < target) {
            if (Clock::now() - start > kGuard) {
                throw std::runtime_error("the upload was not acknowledged");
            }
            std::this_thread::sleep_for(20ms);
        }
        const double upload_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(upload_s);
        // The last acknowledgement is handled to its end.
        std::this_thread::sleep_for(500ms);
        const double after = resident_mib();

        state.counters["text_mib"] = text_mib;
        state.counters["rss_before_mib"] = before;
        state.counters["rss_after_mib"] = after;
        state.counters["rss_kept_mib"] = after - before;
        state.counters["upload_s"] = upload_s;
    }
    engine->stop();
}

BENCHMARK(BM_SenderMemoryAfterALargeUpload)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
