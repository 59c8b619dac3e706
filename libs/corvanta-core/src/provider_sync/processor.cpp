/*
 * Runs a sync engine's queue work on long-lived lane threads and restarts a lane whose code
 * throws. Callers set pending flags through wake_processor; a lane sleeps on its flags, clears
 * them under the lock and then does a pass, so a request made during a pass leads to another one.
 * Processor::start checks its parts and spawns the lanes, spawn_processor counts each thread in
 * LaneCount, and processor_thread_main takes the count back at its end. The threads hold their own
 * references to ProcessorShared, so the state outlives a dropped handle until they let go of it.
 */
#include "provider_sync/processor.hpp"

#include "automation/sender_stats.hpp"
#include "base/logging.hpp"
#include "provider_config/sync_adapters.hpp"
#include "runtime/executor.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace corvanta_core::provider_sync {
namespace {

constexpr std::string_view kLogTarget = "corvanta_core::bridge::provider_sync";

// The nice value that stands in for the utility quality-of-service class: below interactive
// work, above idle-only work.
constexpr int kUtilityNice = 10;

// Both executors are built on the first call and shared by every processor in the process. Each
// has its own limit, so provider threads do not use up places of the background lane.
runtime::Executor& lane_executor(bool background) {
    static runtime::Executor provider(std::string(kProviderLaneName), kMaxLaneThreads);
    static runtime::Executor background_lane(std::string(kBackgroundLaneName), kMaxLaneThreads);
    return background ? background_lane : provider;
}

std::string_view lane_name(bool background) {
    return background ? kBackgroundLaneName : kProviderLaneName;
}

// The processor whose lane runs on this thread, if any.
thread_local const ProcessorShared* running_processor = nullptr;

// Lowers this thread (only this one: on Linux a thread has a nice value of its own) to the
// utility class. A thread that already runs lower keeps its value.
void enter_utility_class() {
    const auto tid = static_cast<id_t>(gettid());
    // getpriority may return -1 as a genuine nice value, so errno, cleared first, is what tells an
    // error apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) {
        return;
    }
    // A higher nice value means lower priority: 0 is raised to 10, while 15 stays. A failure is
    // just logged, as the lane can work at any priority.
    if (current < kUtilityNice && setpriority(PRIO_PROCESS, tid, kUtilityNice) != 0) {
        corvanta_base::log::debug(kLogTarget, "could not lower the thread's priority",
                                  {{"errno", errno}});
    }
}

// Calls the observer; what it throws is logged, never the drain's.
template <class Call>
void tell_observer(Call&& call) {
    // An exception let through here would reach run_lane and count as a panic of the lane, using
    // up one of its restarts.
    try {
        call();
    } catch (const std::exception& e) {
        corvanta_base::log::warn(kLogTarget, "action queue: observer failed",
                                 {{"error", e.what()}});
    } catch (...) {
        corvanta_base::log::warn(kLogTarget, "action queue: observer failed",
                                 {{"error", "unknown exception"}});
    }
}

// Called both for parts of a drain and for its final report. Failed channels and settled actions
// count as news even when no entity was written; a report with none of the four counts is dropped,
// so an idle pass does not disturb the observer.
void report_changes(const ProcessorShared& shared, const DrainReport& report) {
    if ((report.channels_synced == 0 && report.entities_written == 0 &&
         report.channels_failed == 0 && report.actions_settled == 0) ||
        shared.observer == nullptr) {
        return;
    }
    const std::vector<std::string> channels(report.changed_channels.begin(),
                                            report.changed_channels.end());
    std::vector<EntityChange> changes;
    for (auto& change : provider_config::entity_changes(report.changed_entity_types,
                                                        report.changed_ids, channels)) {
        changes.push_back(EntityChange{std::move(change.entity_type), std::move(change.ids),
                                       std::move(change.channel_ids)});
    }
    tell_observer([&] { shared.observer->on_data_changed(std::move(changes)); });
}

// Each channel gets its own guarded call, so an observer that throws for one is still told about
// the next.
void report_storage_full(const ProcessorShared& shared, const DrainReport& report) {
    if (shared.observer == nullptr) {
        return;
    }
    for (const auto& [channel_id, message] : report.storage_full_channels) {
        tell_observer([&] { shared.observer->on_channel_storage_full(channel_id, message); });
    }
}

// Whether a drain's part wrote mail: messages stored, changed or deleted.
bool wrote_messages(const DrainReport& report) {
    // A report may name the type, list changed ids, or both; either one is enough.
    return report.changed_entity_types.contains("message") ||
           report.changed_ids.contains("message");
}

// Loops until stop: wait for a request, schedule if a tick was asked for, drain, then report. An
// exception leaves the loop and is handled by processor_thread_main.
void provider_lane(ProcessorShared& shared) {
    enter_utility_class();
    // Whether the drains since the queue was last empty wrote mail. The sender statistics keep
    // their snapshot while a sync's pages arrive; once the queue is empty, the burst is over and
    // the next read counts what it brought.
    bool burst_wrote_messages = false;
    for (;;) {
        bool tick = false;
        {
            std::unique_lock lock(shared.provider.mu);
            // The predicate is checked before sleeping, so a request made before the thread got
            // here is not lost. A tick needs no test of its own because wake_processor sets
            // drain_pending along with it.
            shared.provider.wake.wait(lock, [&] {
                return shared.provider.drain_pending ||
                       shared.stopped.load(std::memory_order_acquire);
            });
            if (shared.stopped.load(std::memory_order_acquire)) {
                return;
            }
            // The flags are cleared before the work starts, so a wake during the pass survives and
            // causes another. Several wakes before this point merge into one pass: a drain, a tick
            // and a drain give one pass with scheduling.
            tick = shared.provider.tick_pending;
            shared.provider.drain_pending = false;
            shared.provider.tick_pending = false;
        }

        if (tick) {
            const double now = shared.options.clock->now();
            // A scheduling failure does not end the pass; entries already queued are still drained
            // below.
            if (auto scheduled = shared.work->schedule_due_channels(shared.storage, now);
                !scheduled) {
                const ScheduleFailure& failure = scheduled.error();
                corvanta_base::log::warn(kLogTarget,
                                         "action queue: schedule failed: " + failure.message);
                // A sync that could not even be asked for on a full disk is told as one that
                // found the disk full: the channel's row cannot record it either.
                if (!failure.channel_id.empty() && names_full_storage(failure.message) &&
                    shared.observer != nullptr) {
                    tell_observer([&] {
                        shared.observer->on_channel_storage_full(failure.channel_id,
                                                                 failure.message);
                    });
                }
            }
        }

        // Built anew for each pass, outside the lock, so callers can go on requesting work
        // meanwhile.
        DrainInputs inputs;
        inputs.storage = shared.storage;
        inputs.clock = shared.options.clock;
        inputs.credentials = CredentialSource(shared.oauth_key, shared.storage, shared.refresher,
                                              shared.options.token_endpoint, shared.options.clock);
        provider_http::HttpClientOptions http = shared.options.http;
        // Ties the clients to the stop source that request_stop triggers, so a stop reaches into
        // requests of a running drain.
        http.stop = shared.stop_requests.get_token();
        inputs.http_clients = [options = std::move(http)](
                                  std::string base_url, std::map<std::string, std::string> headers,
                                  ProviderCredentials credentials) {
            return provider_http::build_http_client(std::move(base_url), std::move(headers),
                                                    std::move(credentials), options);
        };
        inputs.unsubscribe = provider_http::build_unsubscribe_client;
        inputs.stopped = &shared.stopped;
        inputs.coalescing_enabled = shared.coalescing_enabled;
        // Lets the drain announce changes while it is still running. The lambda refers to locals
        // of this function, so it must not be called after the lane has ended.
        inputs.changed = [&shared, &burst_wrote_messages](const DrainReport& part) {
            burst_wrote_messages = burst_wrote_messages || wrote_messages(part);
            report_changes(shared, part);
        };
        const DrainReport report = shared.work->drain(inputs);
        // The final report is checked as well as the parts, and the flag stays set across passes
        // until the queue is empty.
        burst_wrote_messages = burst_wrote_messages || wrote_messages(report);

        for (const std::string& line : report.errors) {
            corvanta_base::log::warn(kLogTarget, "action queue: " + line);
        }
        report_storage_full(shared, report);
        // The cache is dropped before the last report_changes, so an observer that reads the
        // statistics in response gets fresh counts. With three passes of which the first two
        // report more work, it is dropped once, after the third.
        if (!report.more_work && burst_wrote_messages) {
            burst_wrote_messages = false;
            automation::invalidate_sender_stats_cache();
        }
        report_changes(shared, report);
        if (report.more_work) {
            // Sets the pending flag so that the next wait returns at once. wake_processor locks
            // the same mutex the wait uses, so this must stay outside the locked block.
            wake_processor(shared, false);
        }
    }
}

// Returns at once without a handler, which ends the thread normally and causes no restart.
void background_lane(ProcessorShared& shared) {
    if (shared.background_handler == nullptr) {
        return;
    }
    enter_utility_class();
    const store::WorkerOptions options{shared.options.clock, shared.options.handler_time_limit,
                                       shared.options.stop_poll};
    for (;;) {
        {
            std::unique_lock lock(shared.background.mu);
            shared.background.wake.wait(lock, [&] {
                return shared.background.pending || shared.stopped.load(std::memory_order_acquire);
            });
            if (shared.stopped.load(std::memory_order_acquire)) {
                return;
            }
            // Cleared before the pass for the same reason as in the provider lane: a wake that
            // arrives during the pass must lead to another.
            shared.background.pending = false;
        }
        store::drain_background_lane_with_timeout(shared.queue, shared.background_handler, options,
                                                  shared.stopped);
    }
}

// Runs the lane; the text of the exception that escaped it, if one did.
std::optional<std::string> run_lane(ProcessorShared& shared, bool background) {
    // Turns an escaping exception into text so that the caller can apply the restart rule; no
    // value means that the lane ended by itself.
    try {
        if (background) {
            background_lane(shared);
        } else {
            provider_lane(shared);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

}  // namespace

void spawn_processor(const std::shared_ptr<ProcessorShared>& shared, std::uint32_t restart_count,
                     bool background) {
    const std::shared_ptr<LaneCount> lanes = shared->lanes;
    // Counted before the thread exists. If the thread counted itself, wait_stopped could see zero
    // in between and return while a lane was about to start.
    lanes->started(background);
    // The lambda is mutable so that it can move its reference on. A copy left in the closure would
    // keep the shared state alive after the reset at the end of processor_thread_main.
    auto started =
        lane_executor(background).try_run([lane = shared, restart_count, background]() mutable {
            processor_thread_main(std::move(lane), restart_count, background);
        });
    if (!started) {
        // No thread will run to take the count back, so it is undone here; otherwise wait_stopped
        // would wait forever.
        lanes->ended(background);
        corvanta_base::log::error(
            kLogTarget, "failed to spawn action-queue processor: " + started.error().display(),
            {{"thread", lane_name(background)}});
    }
}

void processor_thread_main(std::shared_ptr<ProcessorShared> shared, std::uint32_t restart_count,
                           bool background) {
    // Kept separately because the count must still be reachable after shared has been released.
    const std::shared_ptr<LaneCount> lanes = shared->lanes;
    running_processor = shared.get();
    const double started = shared->options.clock->monotonic();

    if (const std::optional<std::string> panic = run_lane(*shared, background)) {
        const std::initializer_list<corvanta_base::log::Field> fields = {
            {"thread", lane_name(background)}, {"error", *panic}};
        if (shared->stopped.load(std::memory_order_acquire)) {
            corvanta_base::log::warn(
                kLogTarget, "action-queue worker panicked during shutdown; not re-spawning",
                fields);
        } else {
            const double ran = shared->options.clock->monotonic() - started;
            // A run shorter than 60 seconds adds to the count; one of 60 or more starts again at
            // 0. After five rapid restarts the count passed in is 5, so another quick panic makes
            // it 6, which exceeds the limit.
            const std::uint32_t count = ran < kHealthyRunSeconds ? restart_count + 1 : 0;
            if (count > kRapidRestartLimit) {
                corvanta_base::log::error(
                    kLogTarget,
                    "action-queue worker panicked " + std::to_string(count) +
                        " times in rapid succession; giving up — provider sync will resume on "
                        "the next sync (re)start",
                    fields);
            } else {
                corvanta_base::log::error(
                    kLogTarget,
                    "action-queue worker panicked (rapid restart #" + std::to_string(count) + "/" +
                        std::to_string(kRapidRestartLimit) + "); re-spawning after a short delay",
                    fields);
                // A stop cuts this pause short. The thread started afterwards then finds the flag
                // set at its first wait and ends.
                lanes->pause(shared->options.restart_delay, shared->stopped);
                // The failed lane had already cleared its pending flag, so without this the new
                // thread would sleep until someone else asked for a pass.
                wake_processor(*shared, false);
                // The new thread is counted before this one is taken off, so the count does not
                // touch zero during the hand-over and a waiter is not released too early.
                spawn_processor(shared, count, background);
            }
        }
    }

    // Cleared while the state still exists, so that the thread keeps no pointer to freed memory,
    // which a later processor's address could match.
    running_processor = nullptr;
    // Let go of the shared state before the lane counts as ended, as a joined thread would.
    shared.reset();
    lanes->ended(background);
}

corvanta_base::error::Format error_format(ProcessorErrorKind /*kind*/) noexcept {
    return corvanta_base::error::prefixed("invalid argument: ");
}

// Checks the arguments before any state is built, so a refusal leaves no thread behind. The first
// failed check decides the message.
std::expected<Processor, ProcessorError> Processor::start(ProcessorParts parts,
                                                          ProcessorOptions options) {
    const auto invalid = [](const char* message) {
        return std::unexpected(ProcessorError{ProcessorError::Kind::InvalidArgument, message});
    };
    if (parts.storage == nullptr) {
        return invalid("no database");
    }
    if (parts.work == nullptr) {
        return invalid("no provider work");
    }
    if (options.clock == nullptr) {
        return invalid("no clock");
    }
    if (options.stop_poll <= std::chrono::milliseconds::zero()) {
        return invalid("stop poll interval must be positive");
    }
    // Read before parts is moved from on the next line; afterwards the handler could look absent.
    const bool has_background = parts.background_handler != nullptr;
    auto shared = std::make_shared<ProcessorShared>(std::move(parts), std::move(options));
    spawn_processor(shared, 0, false);
    if (has_background) {
        spawn_processor(shared, 0, true);
    }
    return Processor(std::move(shared));
}

// Stops the processor held so far but does not wait for it; its lanes finish on their own
// references. Without the self-assignment check, assigning a processor to itself would stop it.
Processor& Processor::operator=(Processor&& other) noexcept {
    if (this != &other) {
        stop();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

Processor::~Processor() {
    // Does nothing for a moved-from handle, whose pointer is null.
    stop();
}

void Processor::drain() {
    if (shared_ != nullptr) {
        wake_processor(*shared_, false);
    }
}

void Processor::tick() {
    if (shared_ != nullptr) {
        wake_processor(*shared_, true);
    }
}

void Processor::stop() noexcept {
    if (shared_ != nullptr) {
        request_stop(*shared_);
    }
}

void Processor::wait_stopped() noexcept {
    if (shared_ == nullptr) {
        return;
    }
    request_stop(*shared_);
    // Waiting here would block the very thread whose end is being waited for, so the call would
    // not return. The check compares identity, so a lane of a different processor does wait.
    if (running_processor == shared_.get()) {
        return;  // asked from one of our own lanes: it ends after this call returns
    }
    shared_->lanes->wait_all_ended();
}

}  // namespace corvanta_core::provider_sync
