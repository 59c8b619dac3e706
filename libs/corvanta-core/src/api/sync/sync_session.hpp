#pragma once

// One conversation with the relay over one connected stream: the handshake with this device's
// positions, the catch-up until the relay's Ready, then realtime (inbound frames applied as they
// come, queued frames sent, local changes uploaded on a short tick, pings, checkpoint answers),
// until the stream ends, fails, goes silent or the engine stops.
//
// The session serves the stream, the outbound queue and its timers from one thread: it sleeps on
// one doorbell until a source rings or its earliest timer is due. Timers read the clock of
// `SessionTimings`, so tests drive them with a clock of their own.

#include "api/sync/session_context.hpp"
#include "device_sync/change_coalescer.hpp"
#include "device_sync/inbound.hpp"
#include "device_sync/sync_transport.hpp"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace corvanta_core::api {

struct SessionTimings {
    using Clock = std::chrono::steady_clock;

    std::chrono::nanoseconds upload_period = std::chrono::seconds(2);
    std::chrono::nanoseconds ping_period = std::chrono::seconds(25);
    // How often the silent-stream check runs; the first runs one period after the start.
    std::chrono::nanoseconds stale_period = std::chrono::seconds(30);
    std::chrono::seconds realtime_stale_limit{90};
    std::chrono::seconds catchup_stale_limit{150};
    // How long data-change reports are batched.
    std::chrono::nanoseconds coalesce_window = std::chrono::milliseconds(200);
    // The time every timer reads; empty: the steady clock.
    std::function<Clock::time_point()> now;
    // The longest single sleep; a test clock that jumps is looked at again after this.
    std::chrono::nanoseconds max_wait = std::chrono::hours(1);

    [[nodiscard]] Clock::time_point current() const { return now ? now() : Clock::now(); }
};

enum class SessionEndKind {
    // The relay ended the stream.
    ServerClosed,
    // The relay rejected the credentials.
    AuthRejected,
    // A frame could not be applied (its position held), or the relay asked for a pull.
    Reconnect,
    // A frame does not open with the sync key (its position held); `message` is the text to
    // report. The relay sends it again on the next session, so the engine backs off.
    Undecryptable,
    // A send failed, another receive error, or the stream went silent; `message` says which.
    Failed,
    // The engine is stopping.
    Stopped,
};

struct SessionEnd {
    SessionEndKind kind = SessionEndKind::ServerClosed;
    std::string message;

    friend bool operator==(const SessionEnd&, const SessionEnd&) = default;
};

// What a session uses besides the context.
struct SessionServices {
    device_sync::ConnectionLifecycle& connections;
    device_sync::ReplicatedTableObservers& tables;
    // The stream runs over TLS (connection destroys, which are not sealed, take effect only then).
    bool authenticated_stream = false;
};

// Runs one session on `stream` until one of the ends. `context.observer` must be set. The
// coalescer is flushed however the session ends; a queued frame whose send failed is put back at
// the tail of the queue.
[[nodiscard]] SessionEnd run_session(SessionContext& context, device_sync::SyncStream stream,
                                     const SessionServices& services, const SessionTimings& timings,
                                     std::stop_token stop = {});

}  // namespace corvanta_core::api
