/*
 * Seals the changes of a device and keeps a background task that exchanges them with other devices
 * through a relay. The queueing calls encrypt first, then take state_lock and hand the message to
 * the outbound sender, or drop it when no task runs. Starting builds a session context around the
 * other end of that queue and launches EngineTask, which connects, runs one session at a time and
 * waits before trying again. The two sides share the queue, the token cell, the upload request and
 * the stop token. Stopping clears the shared ends, then joins the thread.
 */
#include "corvanta/internal_sync_engine.hpp"

#include "api/accounts/sync_connection_lifecycle.hpp"
#include "api/handle_impl.hpp"
#include "api/sync/replicated_tables.hpp"
#include "api/sync/session_context.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "api/sync/sync_session.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "corvanta/sync_observer.hpp"
#include "device_sync/effects.hpp"
#include "device_sync/entity_apply.hpp"
#include "device_sync/outbound_queue.hpp"
#include "device_sync/transport/grpc_transport.hpp"
#include "replication/crsqlite.hpp"
#include "runtime/executor.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <utility>

namespace corvanta_core {

// The encryption text stands alone because its errors are made without a message. The other two
// end in a colon and a space, so that the detail given to sync_error can follow.
corvanta_base::error::Format error_format(CoreSyncErrorKind kind) noexcept {
    switch (kind) {
        case CoreSyncErrorKind::Encryption:
            return corvanta_base::error::prefixed("failed to encrypt the payload");
        case CoreSyncErrorKind::Storage:
            return corvanta_base::error::prefixed("storage error: ");
        case CoreSyncErrorKind::Runtime:
            break;
    }
    return corvanta_base::error::prefixed("failed to start the sync runtime: ");
}

namespace {

namespace log = corvanta_base::log;
namespace ds = device_sync;

constexpr std::string_view kLogTarget = "corvanta_core::sync::internal::engine";
constexpr std::string_view kThreadName = "corvanta-sync";
constexpr std::size_t kThreads = 2;

CoreSyncError sync_error(CoreSyncErrorKind kind, std::string message = {}) {
    return CoreSyncError{{kind, std::move(message)}};
}

// The application's observer; what it does (an exception included) never stops sync.
class GuardedObserver final : public SyncObserver {
  public:
    explicit GuardedObserver(std::shared_ptr<SyncObserver> inner) : inner_(std::move(inner)) {}

    void on_status(SyncStatus status) override {
        guard([&] { inner_->on_status(std::move(status)); });
    }
    void on_ready() override {
        guard([&] { inner_->on_ready(); });
    }
    void on_webhook(std::string channel_id, std::string capability) override {
        guard([&] { inner_->on_webhook(std::move(channel_id), std::move(capability)); });
    }
    void on_data_changed(std::vector<EntityChange> changes) override {
        guard([&] { inner_->on_data_changed(std::move(changes)); });
    }

  private:
    template <class F>
    void guard(F&& call) noexcept {
        // A null observer is allowed: its calls are dropped, and sync runs without anyone
        // listening.
        if (!inner_) {
            return;
        }
        try {
            call();
        } catch (const std::exception& e) {
            // Both handlers are needed because guard is noexcept: an exception of whatever type
            // that got past them would terminate the process instead of being logged.
            log::warn(kLogTarget, "InternalSync: observer call failed", {{"error", e.what()}});
        } catch (...) {
            log::warn(kLogTarget, "InternalSync: observer call failed");
        }
    }

    std::shared_ptr<SyncObserver> inner_;
};

// The "authorization" value of the next connect attempt.
struct TokenCell {
    explicit TokenCell(std::string text) : value(std::move(text)) {}
    std::string get() {
        // The text is copied out under the lock, so a connect attempt works on its own copy while
        // set replaces the value from another thread.
        std::lock_guard lock(mu);
        return value;
    }
    void set(std::string text) {
        std::lock_guard lock(mu);
        value = std::move(text);
    }

    std::mutex mu;
    std::string value;  // guarded by mu
};

// The long-lived task: connect, run a session, reconnect with back-off, until stopped or the
// relay rejects the credentials.
class EngineTask {
  public:
    EngineTask(api::SessionContext context, api::SyncEngineSettings settings,
               std::shared_ptr<TokenCell> token, std::stop_token stop, bool authenticated)
        : context_(std::move(context)),
          settings_(std::move(settings)),
          token_(std::move(token)),
          stop_(std::move(stop)),
          connections_(context_.storage),
          tables_(context_.storage),
          authenticated_(authenticated) {}

    void run() {
        // Idle follows on every return from loop, so it is the last status of a run. After
        // rejected credentials the observer sees the error first and then Idle.
        loop();
        status(SyncStatus::of(SyncStatusKind::Idle));
    }

  private:
    void loop() {
        // Counts failures in a row since the last successful connect. While it is 0 the next try
        // is announced as Connecting, otherwise as reconnecting with this number.
        std::uint32_t attempt = 0;
        const api::SessionServices services{connections_, tables_, authenticated_};
        while (!stop_.stop_requested()) {
            status(attempt == 0 ? SyncStatus::of(SyncStatusKind::Connecting)
                                : SyncStatus::reconnecting(attempt));
            // The token is read anew for each attempt, so a value given to set_auth_token takes
            // effect at the next connect and leaves an open session alone.
            auto stream = context_.transport->connect(token_->get(), stop_);
            // Checked before the result is looked at: a connect cut short by a stop must not be
            // counted, logged or announced as a failure.
            if (stop_.stop_requested()) {
                return;
            }
            if (!stream) {
                if (stream.error().kind == ds::ConnectErrorKind::Unauthenticated) {
                    return authentication_failed();
                }
                ++attempt;
                const auto delay = ds::backoff_delay(attempt, settings_.backoff);
                log::warn(
                    kLogTarget,
                    "internal sync: connect failed: " + stream.error().display() + "; backing off",
                    {{"attempt", attempt}, {"delay_secs", seconds(delay)}});
                // The same number is announced again at the top of the loop when the wait is over.
                // Two failed connects in a row give Connecting, 1, 1, 2, 2.
                status(SyncStatus::reconnecting(attempt));
                sleep(delay);
                continue;
            }
            // A connect that succeeds clears the count, so a session that then fails is attempt 1,
            // however many connects failed before it.
            attempt = 0;
            const api::SessionEnd end =
                api::run_session(context_, std::move(*stream), services, settings_.timings, stop_);
            switch (end.kind) {
                case api::SessionEndKind::ServerClosed: {
                    ++attempt;
                    const auto delay = ds::backoff_delay(attempt, settings_.backoff);
                    log::info(kLogTarget, "internal sync: server closed the session; reconnecting",
                              {{"attempt", attempt}, {"delay_secs", seconds(delay)}});
                    status(SyncStatus::reconnecting(attempt));
                    sleep(delay);
                    break;
                }
                case api::SessionEndKind::Failed: {
                    ++attempt;
                    const auto delay = ds::backoff_delay(attempt, settings_.backoff);
                    log::warn(kLogTarget,
                              "internal sync: session failed: " + end.message + "; reconnecting",
                              {{"attempt", attempt}, {"delay_secs", seconds(delay)}});
                    status(SyncStatus::reconnecting(attempt));
                    sleep(delay);
                    break;
                }
                case api::SessionEndKind::AuthRejected:
                    return authentication_failed();
                case api::SessionEndKind::Reconnect:
                    // A requested reconnect is no failure: it waits a fixed delay, leaves attempt
                    // at 0, and the next round therefore announces Connecting.
                    sleep(settings_.backoff.reconnect_delay);
                    break;
                case api::SessionEndKind::Undecryptable: {
                    // The relay holds the frame until this device applies it: say so, and ask
                    // again ever more slowly rather than once a second.
                    const std::uint32_t streak = ++context_.undecryptable_streak;
                    const auto delay = ds::backoff_delay(streak, settings_.backoff);
                    status(SyncStatus::error(end.message));
                    log::warn(kLogTarget,
                              "internal sync: a frame does not open with the sync key; backing off",
                              {{"attempt", streak}, {"delay_secs", seconds(delay)}});
                    sleep(delay);
                    break;
                }
                case api::SessionEndKind::Stopped:
                    return;
            }
        }
    }

    // Callers return right after this, which ends the loop for good. The executor stays in place,
    // so is_running() remains true until stop() is called.
    void authentication_failed() { status(SyncStatus::error("authentication failed")); }

    void status(SyncStatus value) { context_.observer->on_status(std::move(value)); }

    static double seconds(std::chrono::nanoseconds delay) {
        return std::chrono::duration<double>(delay).count();
    }

    // Waits `delay`, or less when the engine stops meanwhile.
    void sleep(std::chrono::nanoseconds delay) {
        // Nothing notifies this condition variable, and the mutex is local because no data is
        // shared. The wait ends by timeout or through the stop token, and the predicate that stays
        // false sends a spurious wake-up back to waiting. A stop requested earlier makes it return
        // at once.
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        (void)cv.wait_for(lock, stop_, delay, [] { return false; });
    }

    // Must stay declared before connections_ and tables_: both are built from context_.storage,
    // and members are initialized in the order of declaration, not in that of the initializer
    // list.
    api::SessionContext context_;
    api::SyncEngineSettings settings_;
    std::shared_ptr<TokenCell> token_;
    std::stop_token stop_;
    api::HandleConnectionLifecycle connections_;
    api::HandleReplicatedTables tables_;
    bool authenticated_ = false;
};

}  // namespace

struct InternalSyncEngine::Impl {
    // The fields from here to settings are filled once by make_sync_engine and only read
    // afterwards, which is why the queueing calls may use the key and the database without taking
    // state_lock.
    crypto::Bytes sync_key;
    crypto::Bytes site_id;
    std::string endpoint;
    std::optional<std::string> device_token;
    std::shared_ptr<StorageHandle> storage;
    std::shared_ptr<db::Database> database;
    bool coalescing_enabled = false;
    api::SyncEngineSettings settings;

    mutable std::mutex state_lock;
    // Holding a value means running: start and is_running go by it. It is filled and cleared
    // together with the four fields below, under one hold of the lock, so no caller sees a
    // half-started engine.
    std::optional<runtime::Executor> runtime;    // guarded by state_lock
    std::optional<std::stop_source> stop_flag;   // guarded by state_lock
    std::optional<ds::OutboundSender> outbound;  // guarded by state_lock
    std::shared_ptr<TokenCell> auth_token;       // guarded by state_lock
    std::shared_ptr<api::UploadRequest> upload;  // guarded by state_lock

    // Appends when running; dropped otherwise. Called with `state_lock` held.
    void append(ds::SyncMessage message) const {
        // A dropped message is not reported: the queueing calls return success either way, since
        // sealing worked and there is just no session to carry it.
        if (runtime && outbound) {
            outbound->append(std::move(message));
        }
    }
};

std::expected<std::shared_ptr<InternalSyncEngine>, CoreSyncError> InternalSyncEngine::create(
    std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> sync_key,
    std::string endpoint, std::optional<std::string> device_token, bool coalescing_enabled) {
    // The empty braces stand for default settings; callers that need other periods or limits go
    // through make_sync_engine directly.
    return api::make_sync_engine(std::move(storage), std::move(sync_key), std::move(endpoint),
                                 std::move(device_token), coalescing_enabled, {});
}

InternalSyncEngine::InternalSyncEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InternalSyncEngine::~InternalSyncEngine() {
    // stop() dereferences impl_, so an engine without one must skip it. Otherwise destruction
    // stops the task like an explicit call, and does nothing more if that call was already made.
    if (impl_) {
        stop();
    }
}

std::expected<void, CoreSyncError> InternalSyncEngine::start(
    std::string auth_token, std::shared_ptr<SyncObserver> observer) {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.state_lock);
    // Starting a running engine succeeds without effect: the token and the observer passed in are
    // discarded, and the first ones stay in use. A new token goes through set_auth_token.
    if (impl.runtime) {
        return {};
    }
    runtime::Executor executor{std::string(kThreadName), kThreads};
    std::stop_source stop;
    auto token = std::make_shared<TokenCell>(std::move(auth_token));
    ds::OutboundQueue queue = ds::OutboundQueue::make();
    // The sender is taken out before the queue moves into the session context; the engine keeps
    // this end and the session gets the other.
    ds::OutboundSender sender = queue.sender;
    const auto endpoint = ds::transport::parse_endpoint(impl.endpoint);
    // True only for an endpoint that parses and uses TLS. One that does not parse gives false here
    // and does not stop the start.
    const bool authenticated = endpoint.has_value() && endpoint->tls;
    api::SessionContext context = api::make_session_context(
        std::make_unique<ds::transport::GrpcSyncTransport>(impl.endpoint, impl.device_token,
                                                           impl.settings.root_certificates_pem),
        impl.sync_key, impl.site_id, impl.storage,
        std::make_shared<GuardedObserver>(std::move(observer)), impl.coalescing_enabled,
        std::move(queue));
    context.upload = ds::UploadTracker(impl.settings.max_changeset_bytes);
    // Fetched before the context moves into the task, so that engine and session hold the same
    // request object and upload_pending_changes can signal across threads.
    std::shared_ptr<api::UploadRequest> upload = context.upload_request;
    auto task = std::make_unique<EngineTask>(std::move(context), impl.settings, token,
                                             stop.get_token(), authenticated);
    // The task may begin before the fields below are filled, as state_lock is still held. An
    // observer that calls back into the engine from its first status waits for the lock until
    // start returns.
    if (auto spawned = executor.try_run([task = std::move(task)]() { task->run(); }); !spawned) {
        // Nothing has been stored in impl yet, so a failed launch leaves the engine stopped and
        // start can be called again.
        return std::unexpected(sync_error(CoreSyncErrorKind::Runtime, spawned.error().display()));
    }
    impl.runtime.emplace(std::move(executor));
    impl.stop_flag.emplace(std::move(stop));
    impl.outbound.emplace(std::move(sender));
    impl.auth_token = std::move(token);
    impl.upload = std::move(upload);
    return {};
}

void InternalSyncEngine::stop() {
    std::optional<runtime::Executor> executor;
    {
        std::lock_guard lock(impl_->state_lock);
        if (impl_->stop_flag) {
            // Must come before the executor is stopped: connecting, the session and the back-off
            // wait all take this token, and joining without it would wait on a loop that has no
            // reason to end.
            impl_->stop_flag->request_stop();
            impl_->stop_flag.reset();
        }
        impl_->outbound.reset();
        impl_->auth_token.reset();
        impl_->upload.reset();
        executor = std::move(impl_->runtime);
        // Moving from an optional leaves it engaged with a moved-from value. Without this reset
        // is_running() would still say true and a later start would return without starting
        // anything.
        impl_->runtime.reset();
    }
    // Joined outside the lock: the engine's thread may be inside an observer call that asks the
    // engine something. From that call itself (on the engine's own thread) the executor does not
    // wait, and hands its thread over to be joined once the call has returned.
    if (executor) {
        executor->stop();
    }
}

bool InternalSyncEngine::is_running() const {
    std::lock_guard lock(impl_->state_lock);
    return impl_->runtime.has_value();
}

void InternalSyncEngine::set_auth_token(std::string auth_token) {
    std::lock_guard lock(impl_->state_lock);
    // Without a running task the text is dropped, because the next start brings its own token.
    if (impl_->auth_token) {
        impl_->auth_token->set(std::move(auth_token));
    }
}

std::expected<void, CoreSyncError> InternalSyncEngine::queue_upsert(
    const std::string& entity_type, const std::string& entity_id,
    const std::vector<std::uint8_t>& plaintext) {
    // Sealing happens before state_lock is taken, so a large payload does not hold up other
    // callers, and a key that cannot seal is reported even while the engine is stopped.
    auto sealed = crypto::encrypt_with_context(impl_->sync_key, plaintext,
                                               ds::entity_context(entity_type, entity_id));
    if (!sealed) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Encryption));
    }
    ds::SyncMessage message;
    message.type = ds::SyncMessageType::Upsert;
    message.entity_type = entity_type;
    message.entity_id = entity_id;
    message.data = std::move(*sealed);
    std::lock_guard lock(impl_->state_lock);
    impl_->append(std::move(message));
    return {};
}

std::expected<bool, CoreSyncError> InternalSyncEngine::queue_entity_snapshot(
    const std::string& entity_type, const std::string& entity_id) {
    auto snapshot = ds::serialize_entity_snapshot(impl_->database, entity_type, entity_id);
    // Two layers are told apart: a failed read is a storage error, while a read that finds no row
    // returns false and queues nothing.
    if (!snapshot) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Storage, snapshot.error().display()));
    }
    if (!snapshot->has_value()) {
        return false;
    }
    // A reference is enough: the view handed to the cipher points into the snapshot, which lives
    // until the end of the method.
    const std::string& json = (*snapshot)->json;
    auto sealed = crypto::encrypt_with_context(
        impl_->sync_key,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
        ds::entity_context(entity_type, entity_id));
    if (!sealed) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Encryption));
    }
    ds::SyncMessage message;
    message.type = ds::SyncMessageType::Upsert;
    message.entity_type = entity_type;
    message.entity_id = entity_id;
    message.data = std::move(*sealed);
    // The message carries the time of the snapshot that was read, not the time of queueing, so a
    // delay between the two does not make the row look newer.
    message.timestamp = (*snapshot)->timestamp;
    std::lock_guard lock(impl_->state_lock);
    impl_->append(std::move(message));
    // Means that the row was found and sealed. It is returned also when the engine is stopped and
    // append dropped the message.
    return true;
}

std::expected<void, CoreSyncError> InternalSyncEngine::queue_delete(
    const std::string& entity_type, const std::string& entity_id,
    std::optional<double> removed_version) {
    // The row is deleted here first: the delete carries the version it removed, and an empty
    // text sealed for this delete at that version (the receivers refuse a delete without it, and
    // keep a row at a later version).
    auto version =
        ds::delete_for_other_devices(impl_->database, entity_type, entity_id,
                                     corvanta_base::clock::now_millis(), removed_version);
    if (!version) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Storage, version.error().display()));
    }
    // The version is part of the sealing context, so the order is fixed: delete the row, learn its
    // version, then seal.
    auto sealed = crypto::encrypt_with_context(
        impl_->sync_key, crypto::ByteView(), ds::delete_context(entity_type, entity_id, *version));
    if (!sealed) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Encryption));
    }
    ds::SyncMessage message;
    message.type = ds::SyncMessageType::Delete;
    message.entity_type = entity_type;
    message.entity_id = entity_id;
    // Must be the same version that went into the context above: whoever opens the message
    // rebuilds the context from this timestamp, and another value would not open it.
    message.timestamp = *version;
    message.data = std::move(*sealed);
    std::lock_guard lock(impl_->state_lock);
    impl_->append(std::move(message));
    return {};
}

std::expected<void, CoreSyncError> InternalSyncEngine::upload_pending_changes() {
    std::lock_guard lock(impl_->state_lock);
    // A stopped engine has no session to signal, so this succeeds without reading the database.
    if (!impl_->runtime || !impl_->upload) {
        return {};
    }
    auto pending = ds::has_pending_upload(*impl_->database);
    if (!pending) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Storage, pending.error().display()));
    }
    if (*pending) {
        // The session uploads at once, through its acknowledged path: the watermark moves when
        // the relay acknowledges, and the next tick does not send the same changes again.
        impl_->upload->request();
    }
    return {};
}

namespace api {

std::expected<std::shared_ptr<InternalSyncEngine>, CoreSyncError> make_sync_engine(
    std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> sync_key,
    std::string endpoint, std::optional<std::string> device_token, bool coalescing_enabled,
    SyncEngineSettings settings) {
    // Must precede the lookup of the database below, which dereferences the handle.
    if (!storage) {
        return std::unexpected(sync_error(CoreSyncErrorKind::Storage, "storage handle is missing"));
    }
    auto impl = std::make_unique<InternalSyncEngine::Impl>();
    impl->database = HandleFactory::impl(*storage).database;
    {
        // The connection is held for this block alone and is released before the engine is built.
        auto held = impl->database->lock_conn();
        // An unreadable site id leaves it empty.
        impl->site_id = replication::site_id(held.conn()).value_or(crypto::Bytes{});
    }
    // The length of the key is not checked here. A key of 31 bytes still gives an engine, and its
    // queueing calls then report encryption errors.
    impl->sync_key = std::move(sync_key);
    impl->endpoint = std::move(endpoint);
    impl->device_token = std::move(device_token);
    impl->storage = std::move(storage);
    impl->coalescing_enabled = coalescing_enabled;
    impl->settings = std::move(settings);
    return std::make_shared<InternalSyncEngine>(std::move(impl));
}

}  // namespace api

}  // namespace corvanta_core
