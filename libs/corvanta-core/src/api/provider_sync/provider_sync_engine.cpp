/*
 * Puts the public sync engine together around a processor: the storage handle supplies database,
 * queue and repositories, the application's callbacks are wrapped in bridges, and the processor is
 * started with them. Both public constructors go through the same factory and take the Impl out of
 * the engine it returns. Without storage, or when the start fails, the failure is logged and the
 * engine lives on without a processor: its control calls then do nothing, and the attachment calls
 * return an error.
 */
#include "api/provider_sync/provider_sync_engine_impl.hpp"
#include "api/provider_sync/provider_sync_repositories.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "provider_sync/attachments/attachments.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace corvanta_core {
namespace {

constexpr std::string_view kLogTarget = "corvanta_core::bridge::provider_sync";
// Bounds how late a cancel is noticed, since cancelling does not wake the condition variable.
constexpr std::chrono::milliseconds kAnswerPoll{50};

// The application's refresher behind the credentials code's interface.
class RefresherBridge final : public provider_http::TokenRefresher {
  public:
    // The pointer must not be null, as refresh_tokens calls through it unchecked; the factory
    // builds a bridge only when a refresher was given.
    explicit RefresherBridge(std::shared_ptr<corvanta_core::TokenRefresher> app)
        : app_(std::move(app)) {}
    std::optional<std::string> refresh_tokens(const std::string& connection_id) override {
        return app_->refresh_tokens(connection_id);
    }

  private:
    std::shared_ptr<corvanta_core::TokenRefresher> app_;
};

// The application's handler, which answers through a callback, behind the background worker's
// blocking interface: waits for the answer until the worker cancels the attempt.
class BackgroundBridge final : public store::BackgroundActionHandler {
  public:
    explicit BackgroundBridge(std::shared_ptr<corvanta_core::BackgroundActionHandler> app)
        : app_(std::move(app)) {}

    // The first answer wins. An answer already stored is returned even if a cancel has come in
    // too, because the value is tested first; a cancel without an answer returns false, the same
    // as a failed action.
    bool run(const ActionQueueEntry& entry, const store::CancelSignal& cancel) override {
        struct Answer {
            std::mutex mu;
            std::condition_variable ready;
            std::optional<bool> value;  // guarded by mu
        };
        // Shared with the callback, which may still fire after this method has returned on a
        // cancel; a plain local would be gone by then.
        auto answer = std::make_shared<Answer>();
        app_->run(entry, [answer](bool ok) {
            {
                std::lock_guard lock(answer->mu);
                if (answer->value.has_value()) {
                    return;  // answered before
                }
                answer->value = ok;
            }
            // Notifying after the lock is released keeps the woken thread from blocking on mu at
            // once.
            answer->ready.notify_all();
        });
        // Taken only after the application's run has returned: it may answer on this same thread,
        // and the callback would then deadlock on mu.
        std::unique_lock lock(answer->mu);
        while (!answer->value.has_value()) {
            if (cancel.cancelled()) {
                return false;
            }
            // Releases mu while it waits, so the callback can store its answer. A timeout or a
            // spurious wake-up just goes round the loop again.
            answer->ready.wait_for(lock, kAnswerPoll);
        }
        return *answer->value;
    }

  private:
    std::shared_ptr<corvanta_core::BackgroundActionHandler> app_;
};

}  // namespace

namespace api {

// The returned pointer is not null even when nothing could be started, which the constructors rely
// on when they reach through it.
std::unique_ptr<ProviderSyncEngine> make_provider_sync_engine(
    std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> oauth_key,
    std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<SyncObserver> observer,
    std::shared_ptr<BackgroundActionHandler> background_handler, bool coalescing_enabled,
    provider_sync::ProcessorOptions options, provider_sync::orchestrator::DrainServices services) {
    auto impl = std::make_unique<ProviderSyncEngine::Impl>();
    if (storage == nullptr) {
        corvanta_base::log::error(kLogTarget,
                                  "failed to spawn action-queue processor: no storage handle");
        return std::make_unique<ProviderSyncEngine>(std::move(impl));
    }
    provider_sync::orchestrator::Repositories repos = handle_repositories(*storage);
    // Has to come before services is moved into the queue work and options into the processor.
    services.config_read = options.config_read;

    provider_sync::ProcessorParts parts;
    // The database and the queue are taken from repos first, because repos itself is moved away a
    // few lines below.
    parts.storage = repos.database;
    parts.queue = repos.action_queue;
    parts.oauth_key = std::move(oauth_key);
    parts.work = std::make_shared<provider_sync::orchestrator::QueueWork>(std::move(repos),
                                                                          std::move(services));
    // A missing refresher leaves the part empty rather than wrapping a null pointer; the
    // background handler is treated the same way.
    if (refresher != nullptr) {
        parts.refresher = std::make_shared<RefresherBridge>(std::move(refresher));
    }
    parts.observer = std::move(observer);
    if (background_handler != nullptr) {
        parts.background_handler =
            std::make_shared<BackgroundBridge>(std::move(background_handler));
    }
    parts.coalescing_enabled = coalescing_enabled;

    auto processor = provider_sync::Processor::start(std::move(parts), std::move(options));
    if (!processor) {
        corvanta_base::log::error(
            kLogTarget, "failed to spawn action-queue processor: " + processor.error().display());
    } else {
        impl->processor.emplace(std::move(*processor));
    }
    return std::make_unique<ProviderSyncEngine>(std::move(impl));
}

namespace {

// The wall clock the engine's options chose; monotonic readings stay the system's.
class ChosenClock final : public corvanta_base::clock::Clock {
  public:
    // The function must not be empty, or each reading would throw std::bad_function_call;
    // processor_options checks that before it builds this clock.
    explicit ChosenClock(std::function<double()> now) : now_(std::move(now)) {}
    [[nodiscard]] double now() const override { return now_(); }
    [[nodiscard]] double monotonic() const override {
        return corvanta_base::clock::monotonic_seconds();
    }

  private:
    std::function<double()> now_;
};

}  // namespace

provider_sync::ProcessorOptions processor_options(const ProviderSyncEngineOptions& options) {
    provider_sync::ProcessorOptions chosen;
    chosen.http.allow_loopback_http = options.allow_loopback_http;
    chosen.config_read.allow_loopback_http = options.allow_loopback_http;
    // Without a chosen time source the clock stays as ProcessorOptions sets it by default.
    if (options.now) {
        chosen.clock = std::make_shared<const ChosenClock>(options.now);
    }
    return chosen;
}

}  // namespace api

// Takes impl_ out of a temporary engine. The temporary's destructor then calls stop with a null
// impl_, so the processor just started keeps running under its new owner; this is one reason the
// methods test impl_ as well as the processor.
ProviderSyncEngine::ProviderSyncEngine(std::shared_ptr<StorageHandle> storage,
                                       std::vector<std::uint8_t> oauth_key,
                                       std::shared_ptr<TokenRefresher> refresher,
                                       std::shared_ptr<SyncObserver> observer,
                                       std::shared_ptr<BackgroundActionHandler> background_handler,
                                       bool coalescing_enabled)
    : impl_(std::move(api::make_provider_sync_engine(
                          std::move(storage), std::move(oauth_key), std::move(refresher),
                          std::move(observer), std::move(background_handler), coalescing_enabled,
                          provider_sync::ProcessorOptions{})
                          ->impl_)) {}

// Differs from the constructor above only in turning the public options into processor options, so
// both start the engine the same way.
ProviderSyncEngine::ProviderSyncEngine(std::shared_ptr<StorageHandle> storage,
                                       std::vector<std::uint8_t> oauth_key,
                                       std::shared_ptr<TokenRefresher> refresher,
                                       std::shared_ptr<SyncObserver> observer,
                                       std::shared_ptr<BackgroundActionHandler> background_handler,
                                       bool coalescing_enabled,
                                       const ProviderSyncEngineOptions& options)
    : impl_(std::move(api::make_provider_sync_engine(
                          std::move(storage), std::move(oauth_key), std::move(refresher),
                          std::move(observer), std::move(background_handler), coalescing_enabled,
                          api::processor_options(options))
                          ->impl_)) {}

ProviderSyncEngine::ProviderSyncEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Asks for the stop but does not call wait_stopped; a caller that needs the entry in flight
// settled by a known point calls that first.
ProviderSyncEngine::~ProviderSyncEngine() {
    stop();
}

void ProviderSyncEngine::drain() {
    if (impl_ && impl_->processor) {
        impl_->processor->drain();
    }
}

void ProviderSyncEngine::tick() {
    if (impl_ && impl_->processor) {
        impl_->processor->tick();
    }
}

// Returns without waiting for a request in flight, so it can be called where blocking on the
// provider is not acceptable.
void ProviderSyncEngine::stop() {
    if (impl_ && impl_->processor) {
        impl_->processor->stop();
    }
}

// Blocks until the entry in flight has been finished and settled. It does not ask for the stop by
// calling stop itself; it leaves that to the processor.
void ProviderSyncEngine::wait_stopped() {
    if (impl_ && impl_->processor) {
        impl_->processor->wait_stopped();
    }
}

namespace {

AttachmentError engine_unavailable() {
    return AttachmentError{
        {AttachmentErrorKind::Failed, "the provider sync engine did not start", {}}};
}

}  // namespace

std::expected<AttachmentMetadataResult, AttachmentError>
ProviderSyncEngine::refresh_message_attachments(const std::string& message_id) {
    // These calls owe the caller a result, so a missing processor is reported here, where drain
    // and tick pass over it in silence.
    if (!impl_ || !impl_->processor) {
        return std::unexpected(engine_unavailable());
    }
    return provider_sync::attachments::refresh_message_attachments(*impl_->processor->shared(),
                                                                   message_id);
}

std::expected<DownloadedAttachment, AttachmentError> ProviderSyncEngine::download_attachment(
    const std::string& message_id, const std::string& attachment_id) {
    // The same guard as above: shared() may be reached only through a processor that exists.
    if (!impl_ || !impl_->processor) {
        return std::unexpected(engine_unavailable());
    }
    return provider_sync::attachments::download_attachment(*impl_->processor->shared(), message_id,
                                                           attachment_id);
}

}  // namespace corvanta_core
