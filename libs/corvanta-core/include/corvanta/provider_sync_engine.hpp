#pragma once

// The provider side of one signed-in account: the engine drains the account's outbound action
// queue on a thread of its own ("corvanta-action-queue"): provider write-backs, one-click
// unsubscribe requests and channel syncs, with the channel syncs that are due scheduled on each
// tick. With a background handler a second thread ("corvanta-action-queue-background") hands the
// queue's background entries to the application.
//
// `drain`, `tick` and `stop` only set a flag and wake the threads: they return at once and may be
// called from any thread. Requests made while a pass runs collapse into one further pass. After
// `stop` (or the destruction of the engine) further requests are ignored; each thread finishes
// the entry in flight and ends. That can take a while (a provider request, its detail requests),
// so the wait for it is a call of its own, `wait_stopped`, made away from the GUI thread before
// the account's files go.

#include "corvanta/action_queue_records.hpp"
#include "corvanta/attachment_records.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

class StorageHandle;
class SyncObserver;

// The application's token refresh for connections the core cannot refresh itself (a client
// whose token endpoint needs a secret, or a source without a direct OAuth configuration).
class TokenRefresher {
  public:
    virtual ~TokenRefresher() = default;
    // A fresh token blob for the connection, in the form the application stores in the
    // connection's tokens (base64 of the sealed token JSON under the OAuth key), or none when no
    // usable token was obtained. Called on an engine thread, which waits for the answer.
    [[nodiscard]] virtual std::optional<std::string> refresh_tokens(
        const std::string& connection_id) = 0;
};

// Runs the background entries of the action queue (deferred local work).
class BackgroundActionHandler {
  public:
    virtual ~BackgroundActionHandler() = default;
    // Starts the work of one entry and calls `done` once, from any thread: true when the work is
    // finished (the entry is removed), false to have it retried later with back-off. The engine
    // waits for the answer on its background thread; an answer after the engine gave up on the
    // attempt (its time limit, or stop) is ignored.
    virtual void run(ActionQueueEntry entry, std::function<void(bool)> done) = 0;
};

// How the engine reaches providers.
struct ProviderSyncEngineOptions {
    // Also accept provider base URLs and token endpoints of plain http whose host is a loopback
    // address (a development build against the local development cloud). Off: https only.
    bool allow_loopback_http = false;
    // The wall clock (seconds since the Unix epoch) the queue's entries are due by, a scheduled
    // send among them, and its work is stamped with; the system's when empty. Called from the
    // engine's threads.
    std::function<double()> now;
};

class ProviderSyncEngine {
  public:
    struct Impl;

    // Starts the engine's threads over the account database of `storage`. `oauth_key` is the
    // 32-byte key that seals the connections' token blobs. Never fails: a thread that cannot be
    // started is logged and missing.
    ProviderSyncEngine(std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> oauth_key,
                       std::shared_ptr<TokenRefresher> refresher,
                       std::shared_ptr<SyncObserver> observer,
                       std::shared_ptr<BackgroundActionHandler> background_handler,
                       bool coalescing_enabled);
    // The same with the options given.
    ProviderSyncEngine(std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> oauth_key,
                       std::shared_ptr<TokenRefresher> refresher,
                       std::shared_ptr<SyncObserver> observer,
                       std::shared_ptr<BackgroundActionHandler> background_handler,
                       bool coalescing_enabled, const ProviderSyncEngineOptions& options);
    explicit ProviderSyncEngine(std::unique_ptr<Impl> impl);
    ProviderSyncEngine(const ProviderSyncEngine&) = delete;
    ProviderSyncEngine& operator=(const ProviderSyncEngine&) = delete;
    // Stops, without waiting (as `stop`).
    ~ProviderSyncEngine();

    // Asks for one drain of the action queue (and a background pass).
    void drain();
    // As `drain`, with the channel syncs that are due requested first.
    void tick();
    // Sets the stop flag, wakes the threads and cuts their rate-limit waits short; returns at
    // once. Each thread finishes the entry in flight, then ends. Idempotent.
    void stop();
    // Stops, then waits until the engine's threads have ended and let go of the account database
    // (each finishes the entry in flight first: up to a provider request with its detail
    // requests), so call it off the GUI thread. Called from an observer it does not wait for the
    // thread the observer runs on. Idempotent.
    void wait_stopped();

    // Fetches the stored message's detail from its provider again and stores only its attachment
    // list (for rows written before that list was kept); the observer is told of the message.
    // Runs on the caller's thread and blocks for one provider request.
    [[nodiscard]] std::expected<AttachmentMetadataResult, AttachmentError>
    refresh_message_attachments(const std::string& message_id);
    // Fetches the bytes of one attachment of a stored message without storing them; an
    // attachment above the 100 MB limit is refused while it arrives. Runs on the caller's thread.
    [[nodiscard]] std::expected<DownloadedAttachment, AttachmentError> download_attachment(
        const std::string& message_id, const std::string& attachment_id);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanta_core
