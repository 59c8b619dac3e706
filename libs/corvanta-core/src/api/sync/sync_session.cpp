/*
 * Carries one sync conversation with the relay on the calling thread. A session sends the
 * handshake and the frames still unconfirmed, then loops: a pass serves at most one of six
 * sources, and the thread sleeps on a shared doorbell when none had work. Inbound frames pass
 * through chunk reassembly to ds::handle_inbound, whose outcome decides the next step. An empty
 * optional from a helper means "go on", a SessionEnd ends the loop. Ready opens uploads and pings;
 * a Pong releases queued frames from the context's unconfirmed list, which otherwise carries them
 * into the next session.
 */
#include "api/sync/sync_session.hpp"

#include "base/logging.hpp"
#include "device_sync/checkpoint.hpp"
#include "device_sync/chunking.hpp"
#include "device_sync/send_message.hpp"
#include "device_sync/upload.hpp"
#include "replication/sync_state.hpp"
#include "runtime/doorbell.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvanta_core::api {

namespace {

namespace log = corvanta_base::log;
namespace ds = device_sync;

constexpr std::string_view kLogTarget = "corvanta_core::sync::internal::engine";

using Clock = SessionTimings::Clock;

// The six sources of a pass, in the order they are looked at after the random start.
enum class Source : std::size_t { Inbound, Outbound, Deadline, Upload, Ping, Stale };
// Must equal the number of enumerators in Source: converse casts values modulo this count, so a
// source beyond it would never be served.
constexpr std::size_t kSourceCount = 6;

// A pass stops at the first source that had work, so with a fixed order steady inbound traffic
// could hold back sends and timers. The random start gives each source its turn at being first.
std::size_t random_start() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, kSourceCount - 1)(generator);
}

SessionEnd failed(std::string message) {
    return {SessionEndKind::Failed, std::move(message)};
}

// The observer's work never stops sync.
template <class F>
void call_observer(F&& call) noexcept {
    // The function is noexcept, so an exception that got past both handlers would terminate the
    // process. The second handler takes what does not derive from std::exception.
    try {
        call();
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "InternalSync: observer call failed", {{"error", e.what()}});
    } catch (...) {
        log::warn(kLogTarget, "InternalSync: observer call failed");
    }
}

// A frame with only its type set.
ds::SyncMessage bare(ds::SyncMessageType type) {
    ds::SyncMessage m;
    m.type = type;
    return m;
}

// Keeps references to the context, services and timings, which must outlive it, and owns the
// stream. All members are used from the thread that calls run; other threads reach it only through
// the doorbell and the stop token.
class Session {
  public:
    Session(SessionContext& context, ds::SyncStream stream, const SessionServices& services,
            const SessionTimings& timings, std::stop_token stop)
        : context_(context),
          stream_(std::move(stream)),
          services_(services),
          timings_(timings),
          stop_(std::move(stop)),
          bell_(std::make_shared<runtime::Doorbell>()),
          coalescer_(services.tables, [this](std::vector<EntityChange> changes) {
              call_observer([&] { context_.observer->on_data_changed(std::move(changes)); });
          }) {}

    // The coalescer's callback holds `this` and the destructor detaches the doorbell, so a copy
    // would report through the wrong object and detach sources still in use.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The outbound receiver and the upload request belong to the context and live on after the
    // session, so its doorbell is taken off them on every way out, also when converse returned
    // before attaching it.
    ~Session() {
        stream_.source->attach(nullptr);
        context_.outbound_receiver.attach(nullptr);
        if (context_.upload_request) {
            context_.upload_request->attach(nullptr);
        }
    }

    SessionEnd run() {
        // The end is held until the flush is done, so a batch still waiting for its deadline is
        // reported whichever return converse took.
        SessionEnd end = converse();
        // The observer hears about every change this session applied.
        coalescer_.flush();
        return end;
    }

  private:
    SessionEnd converse();
    // Sets `handled` when the source had work, even if that work led to nothing to send. The
    // returned value says only whether the session ends.
    std::optional<SessionEnd> serve(Source source, bool& handled);
    std::optional<SessionEnd> on_frame(ds::SyncMessage frame);
    std::optional<SessionEnd> on_ready(const ds::outcome::Ready& ready);
    std::optional<SessionEnd> send(ds::SyncMessage frame);
    // Sends a Ping, after which a Pong tells that the relay took every frame sent before it.
    std::optional<SessionEnd> ping();
    // A Ping after queued frames no Ping follows yet, once past the catch-up.
    std::optional<SessionEnd> barrier();
    void pong();
    void notification_step(bool was_empty);
    Clock::time_point next_due() const;
    // The engine asked for an upload and none is outstanding.
    bool upload_asked() const;

    SessionContext& context_;
    ds::SyncStream stream_;
    const SessionServices& services_;
    const SessionTimings& timings_;
    std::stop_token stop_;
    std::shared_ptr<runtime::Doorbell> bell_;

    // False during catch-up, set by the first Ready and not cleared again in this session. It
    // gates uploads, pings and barriers and picks the stale limit.
    bool ready_ = false;
    std::int64_t ready_coverage_ = 0;
    bool checkpoint_required_ = false;
    // Moves with every received message, including a chunk that does not complete a frame yet.
    Clock::time_point last_inbound_{};
    // Present from a checkpoint candidate until the next Ready, which finishes it and sends the
    // result.
    std::optional<ds::CheckpointValidation> validation_;
    ds::ChunkBuffer chunks_;
    ds::ChangeCoalescer coalescer_;
    // Set when a batch gets its first change; later changes leave it alone, so a steady flow
    // cannot put the report off.
    std::optional<Clock::time_point> deadline_;
    // Queued frames sent in this session (those sent again at its start included), and how
    // many of them the relay is known to have taken; per Ping not yet answered, the count it
    // follows.
    std::uint64_t sent_queued_ = 0;
    // Never passes sent_queued_. Once the frames of earlier sessions are sent again, the
    // difference of the two counts is the length of context_.unconfirmed, because both lists and
    // counts move together.
    std::uint64_t confirmed_queued_ = 0;
    std::deque<std::uint64_t> pings_;
    Clock::time_point next_upload_{};
    Clock::time_point next_ping_{};
    Clock::time_point next_stale_{};
};

SessionEnd Session::converse() {
    // The session's time starts before the handshake goes out, so that every answer to it counts
    // as traffic after the start.
    const Clock::time_point start = timings_.current();
    // A read error is not "never synced": the session ends before anything is sent, and the
    // engine tries again after its back-off.
    const auto stored = replication::SyncStateRepository(context_.database).get();
    // Returning here leaves the doorbell unattached and the observer without a Syncing status.
    if (!stored) {
        return failed("storage error: " + stored.error().display());
    }
    const replication::SyncState& positions = *stored;
    ds::SyncMessage handshake = bare(ds::SyncMessageType::Handshake);
    handshake.last_sync_timestamp = positions.last_sync_timestamp;
    handshake.last_changeset_version = positions.last_changeset_version;
    handshake.relay_sequence = positions.last_relay_sequence;
    handshake.sync_protocol_version = ds::kSyncProtocolVersion;
    if (auto sent = ds::send_message(*stream_.sink, std::move(handshake)); !sent) {
        return failed(sent.error().display());
    }
    call_observer([&] { context_.observer->on_status(SyncStatus::of(SyncStatusKind::Syncing)); });
    // What earlier sessions sent that the relay may not have taken goes first, in its order (a
    // receiver ignores a frame it already applied).
    for (const ds::SyncMessage& frame : context_.unconfirmed) {
        // Sends a copy; the frame stays in the list until a Pong covers it, so a failure half way
        // through loses none of them for the next session.
        if (auto sent = ds::send_message(*stream_.sink, frame); !sent) {
            return failed(sent.error().display());
        }
        // Counted so that the first Ping after Ready covers them too: with 3 frames sent again it
        // records 3, and its Pong releases all 3.
        ++sent_queued_;
    }

    context_.upload.begin_session();
    last_inbound_ = start;
    // Upload and ping fire at once when first enabled; the first stale check is one period on.
    next_upload_ = start;
    next_ping_ = start;
    next_stale_ = start + timings_.stale_period;

    // Anything that arrived before the doorbell was attached is still found, because the loop
    // looks at every source before it first sleeps.
    stream_.source->attach(bell_);
    context_.outbound_receiver.attach(bell_);
    if (context_.upload_request) {
        context_.upload_request->attach(bell_);
    }
    // Wakes a sleeping loop so that it sees the stop request. The callback holds its own reference
    // to the doorbell, and runs right here if the stop was requested earlier.
    const std::stop_callback wake(stop_, [bell = bell_] { bell->ring(); });

    while (true) {
        // Checked before each pass, so at most one more source is served after a stop request.
        if (stop_.stop_requested()) {
            return {SessionEndKind::Stopped, {}};
        }
        const std::size_t first = random_start();
        bool handled = false;
        for (std::size_t i = 0; i < kSourceCount && !handled; ++i) {
            // With first = 4 the order is Ping, Stale, Inbound, Outbound, Deadline, Upload.
            const auto source = static_cast<Source>((first + i) % kSourceCount);
            if (auto end = serve(source, handled)) {
                return std::move(*end);
            }
        }
        // Looks again at once; the thread sleeps only after a pass in which all six sources were
        // idle.
        if (handled) {
            continue;
        }
        const Clock::time_point now = timings_.current();
        auto wait = next_due() - now;
        if (wait > timings_.max_wait) {
            wait = timings_.max_wait;
        }
        // The timers may read a clock other than the doorbell's, so only the distance is carried
        // over: due at 30 s and read at 28 s means waking 2 s from now. A due time already past
        // gives a wake time that is past as well.
        bell_->wait_until(runtime::Doorbell::Clock::now() +
                          std::chrono::duration_cast<runtime::Doorbell::Clock::duration>(wait));
    }
}

// Must mirror the conditions in serve. A time listed here that its source would still refuse makes
// the loop spin, and one left out makes it oversleep. That is why upload and ping count only once
// ready_ is set.
Clock::time_point Session::next_due() const {
    Clock::time_point due = next_stale_;
    if (ready_) {
        due = std::min({due, next_upload_, next_ping_});
        if (upload_asked()) {
            due = std::min(due, timings_.current());
        }
    }
    if (deadline_ && !coalescer_.is_empty()) {
        due = std::min(due, *deadline_);
    }
    return due;
}

// A request made while an upload is in flight stays pending and counts again once that upload is
// settled.
bool Session::upload_asked() const {
    return context_.upload_request && !context_.upload.in_flight() &&
           context_.upload_request->pending();
}

std::optional<SessionEnd> Session::serve(Source source, bool& handled) {
    switch (source) {
        case Source::Inbound: {
            // Three layers: an empty outer optional means nothing is waiting, an error ends the
            // session, and a value without a message means the relay closed the stream.
            std::optional<ds::Received> received = stream_.source->try_recv();
            if (!received) {
                return std::nullopt;
            }
            handled = true;
            if (!received->has_value()) {
                const ds::ConnectError& error = received->error();
                if (error.kind == ds::ConnectErrorKind::Unauthenticated) {
                    return SessionEnd{SessionEndKind::AuthRejected, error.display()};
                }
                return failed(error.display());
            }
            if (!received->value().has_value()) {
                return SessionEnd{SessionEndKind::ServerClosed, {}};
            }
            // Taken before reassembly, so a large frame arriving in many chunks keeps the stream
            // from looking silent.
            last_inbound_ = timings_.current();
            std::optional<ds::SyncMessage> whole =
                chunks_.accept_chunk(std::move(*received->value()), last_inbound_);
            if (!whole) {
                return std::nullopt;
            }
            return on_frame(std::move(*whole));
        }
        case Source::Outbound: {
            std::optional<ds::SyncMessage> queued = context_.outbound_receiver.try_take();
            if (!queued) {
                return std::nullopt;
            }
            handled = true;
            // send_message consumes its argument, and the original is needed either way: back in
            // the queue after a failure, or in the unconfirmed list after success. It is never in
            // both, so the next session does not send it twice.
            ds::SyncMessage copy = *queued;
            if (auto sent = ds::send_message(*stream_.sink, std::move(copy)); !sent) {
                context_.outbound_sender.append(std::move(*queued));
                return failed(sent.error().display());
            }
            // Kept until the relay is known to have it: the stream may end before it is read.
            context_.unconfirmed.push_back(std::move(*queued));
            ++sent_queued_;
            return barrier();
        }
        case Source::Deadline: {
            if (!deadline_ || coalescer_.is_empty() || timings_.current() < *deadline_) {
                return std::nullopt;
            }
            handled = true;
            // Cleared so the next batch gets a window of its own; notification_step does not
            // replace a deadline that is still set.
            deadline_.reset();
            coalescer_.flush();
            return std::nullopt;
        }
        case Source::Upload: {
            const Clock::time_point now = timings_.current();
            if (!ready_ || (now < next_upload_ && !upload_asked())) {
                return std::nullopt;
            }
            handled = true;
            // Counted from now and not from the missed time, so a long delay is followed by one
            // upload and not a burst.
            next_upload_ = now + timings_.upload_period;
            // Cleared before tick reads the database, so a request that comes in during the tick
            // is not wiped with the old one.
            if (upload_asked()) {
                context_.upload_request->clear();
            }
            std::optional<ds::ChangesetUpload> upload =
                context_.upload.tick(*context_.database, context_.sync_key);
            if (!upload) {
                return std::nullopt;
            }
            // The sealed change set goes to the stream without another copy.
            ds::SyncMessage frame = std::move(upload->frame);
            // The frame was just moved from; its version is written back because upload.sent below
            // receives this object.
            upload->frame.last_changeset_version = frame.last_changeset_version;
            if (auto sent = ds::send_message(*stream_.sink, std::move(frame)); !sent) {
                return failed(sent.error().display());
            }
            // Reached only after a successful send, so a change set that failed to go out is not
            // recorded as sent.
            context_.upload.sent(*upload);
            return std::nullopt;
        }
        case Source::Ping: {
            const Clock::time_point now = timings_.current();
            if (!ready_ || now < next_ping_) {
                return std::nullopt;
            }
            handled = true;
            next_ping_ = now + timings_.ping_period;
            return ping();
        }
        case Source::Stale: {
            const Clock::time_point now = timings_.current();
            if (now < next_stale_) {
                return std::nullopt;
            }
            handled = true;
            next_stale_ = now + timings_.stale_period;
            const std::string phase = ready_ ? "realtime" : "catchup";
            const auto limit =
                ready_ ? timings_.realtime_stale_limit : timings_.catchup_stale_limit;
            const auto silent =
                std::chrono::duration_cast<std::chrono::seconds>(now - last_inbound_);
            // Silence is cut to whole seconds and reaching the limit counts as stale. The check
            // runs once per period, so the end can come later than the limit: with the last frame
            // at 10 s and a limit of 90 s, the check at 90 s sees 80 s and passes, the one at 120
            // s sees 110 s and ends the session.
            if (silent < limit) {
                return std::nullopt;
            }
            log::warn(kLogTarget, "InternalSync: no inbound traffic for " +
                                      std::to_string(silent.count()) + "s in " + phase +
                                      " — treating stream as stale, reconnecting");
            return failed("stream stale (" + phase + ")");
        }
    }
    return std::nullopt;
}

std::optional<SessionEnd> Session::send(ds::SyncMessage frame) {
    if (auto sent = ds::send_message(*stream_.sink, std::move(frame)); !sent) {
        return failed(sent.error().display());
    }
    return std::nullopt;
}

std::optional<SessionEnd> Session::ping() {
    if (auto end = send(bare(ds::SyncMessageType::Ping))) {
        return end;
    }
    // Recorded only after the Ping went out, so each entry has a Pong to come. The entry is the
    // running total of queued frames sent before that Ping.
    pings_.push_back(sent_queued_);
    return std::nullopt;
}

// One Ping under way is enough, because pong's caller comes back here. Frame 1 sends a Ping
// recording 1; frames 2 and 3 send none; the Pong confirms 1, and since 3 are sent, one new Ping
// covers both.
std::optional<SessionEnd> Session::barrier() {
    if (!ready_ || !pings_.empty() || sent_queued_ == confirmed_queued_) {
        return std::nullopt;
    }
    return ping();
}

void Session::pong() {
    // A Pong without an outstanding Ping confirms nothing.
    if (pings_.empty()) {
        return;
    }
    // The relay answers in the order it reads: it took everything sent before that Ping.
    const std::uint64_t taken = pings_.front();
    pings_.pop_front();
    // `taken` is a running total, not a number of frames to drop: with 5 sent, 2 confirmed and
    // taken = 4, the two oldest frames go and one stays.
    while (confirmed_queued_ < taken && !context_.unconfirmed.empty()) {
        context_.unconfirmed.pop_front();
        ++confirmed_queued_;
    }
}

std::optional<SessionEnd> Session::on_frame(ds::SyncMessage frame) {
    if (frame.type == ds::SyncMessageType::Pong) {
        pong();
        return barrier();
    }
    const bool checkpoint = frame.entity_type == ds::kCheckpointEntity;
    if (checkpoint && frame.checkpoint_candidate) {
        // A candidate is only ever validated, never applied.
        validation_.emplace(
            ds::begin_validation(frame, context_.database->crsqlite_path(), context_.sync_key));
        return std::nullopt;
    }
    // A frame replayed into the validation is not used up by it; it goes on to handle_inbound
    // below and is applied as usual.
    if (validation_) {
        if (checkpoint) {
            ds::replay_verified_base(*validation_, frame, context_.sync_key);
        } else if (frame.entity_type == ds::kChangesetEntity) {
            ds::replay_retained_changeset(*validation_, frame, context_.sync_key);
        }
    }

    // Read before handle_inbound, which may add changes; afterwards a batch that just began could
    // not be told from one already waiting.
    const bool was_empty = coalescer_.is_empty();
    const ds::InboundContext inbound{context_.database,     context_.sync_key,
                                     context_.site_id,      *context_.observer,
                                     services_.connections, services_.authenticated_stream};
    const ds::InboundOutcome outcome = ds::handle_inbound(frame, inbound, coalescer_);
    std::optional<SessionEnd> end = std::visit(
        [&](const auto& result) -> std::optional<SessionEnd> {
            using T = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<T, ds::outcome::Reply>) {
                return send(result.frame);
            } else if constexpr (std::is_same_v<T, ds::outcome::Ready>) {
                return on_ready(result);
            } else if constexpr (std::is_same_v<T, ds::outcome::UploadAcknowledged>) {
                // A true result pulls the upload timer forward, so a backlog goes out at the pace
                // of the acknowledgements and not one part per upload period.
                if (context_.upload.acknowledged(context_.database, result.version)) {
                    // More changes wait behind the settled part: the next goes at once.
                    next_upload_ = timings_.current();
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ds::outcome::Reconnect>) {
                if (!result.undecryptable.empty()) {
                    return SessionEnd{SessionEndKind::Undecryptable, result.undecryptable};
                }
                return SessionEnd{SessionEndKind::Reconnect, {}};
            } else {
                return std::nullopt;
            }
        },
        outcome);
    if (end) {
        return end;
    }
    // on_ready has already flushed the batch and run its own notification step.
    if (!std::holds_alternative<ds::outcome::Ready>(outcome)) {
        notification_step(was_empty);
    }
    return std::nullopt;
}

// Answers a Ready in a fixed order: the Ack, the report of the batched catch-up changes, the
// validation result, then a checkpoint if one is required. A failed send ends the session and
// skips the rest.
std::optional<SessionEnd> Session::on_ready(const ds::outcome::Ready& ready) {
    ready_ = true;
    // Caught up: whatever did not open before is behind this device now.
    context_.undecryptable_streak = 0;
    ready_coverage_ = ready.checkpoint_coverage_sequence;
    checkpoint_required_ = ready.checkpoint_required;
    if (auto end = send(bare(ds::SyncMessageType::Ack))) {
        return end;
    }
    coalescer_.flush();
    deadline_.reset();
    if (validation_) {
        // Moved out and reset first, so a validation is finished once and frames after this Ready
        // are no longer replayed into it.
        ds::CheckpointValidation taken = std::move(*validation_);
        validation_.reset();
        if (auto end = send(ds::finish_validation(std::move(taken), ready_coverage_))) {
            return end;
        }
    }
    if (checkpoint_required_ && ready_coverage_ >= 1) {
        // The session waits for the build and serves nothing else meanwhile.
        auto built = ds::extract_checkpoint(*context_.database, context_.sync_key, ready_coverage_);
        // A failed build is only logged and the session goes on; a failed send of the result ends
        // it.
        if (built) {
            if (auto end = send(std::move(*built))) {
                return end;
            }
        } else {
            log::warn(kLogTarget,
                      "InternalSync: checkpoint extraction failed: " + built.error().display());
        }
    }
    notification_step(true);
    return std::nullopt;
}

// Decides when batched changes are reported: at once if coalescing is off or the batch is over its
// limit, otherwise when the deadline passes.
void Session::notification_step(bool was_empty) {
    if (!context_.coalescing_enabled || coalescer_.over_limit()) {
        coalescer_.flush();
        deadline_.reset();
        return;
    }
    // The window runs from the first change: with 200 ms, changes at 1.00 s and 1.15 s are
    // reported together at 1.20 s.
    if (was_empty && !coalescer_.is_empty() && !deadline_) {
        deadline_ = timings_.current() + timings_.coalesce_window;
    }
}

}  // namespace

SessionEnd run_session(SessionContext& context, device_sync::SyncStream stream,
                       const SessionServices& services, const SessionTimings& timings,
                       std::stop_token stop) {
    // Lives only for this call, so the doorbell is detached from the context before the caller
    // gets the result.
    Session session(context, std::move(stream), services, timings, std::move(stop));
    return session.run();
}

}  // namespace corvanta_core::api
