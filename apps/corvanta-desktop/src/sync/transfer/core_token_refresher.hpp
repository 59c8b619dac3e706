#pragma once

// The application's answer to the core's token refresh for a connection the core cannot
// refresh itself. The core asks on one of its engine threads and waits; the refresh runs on the
// shared thread pool (the connection's token lifecycle, then a read of the blob it persisted)
// and hands back the connection's `tokens` text exactly as stored, never opened here.
//
// The waiting thread is bounded: after the wait bound (90 s, on the monotonic clock) it answers
// absent, and sign-out (`releaseWaiters`) answers every waiting call absent at once, so a
// teardown never waits for a token exchange. A call on the GUI thread is refused: the refresh
// itself may need that thread.

#include <QDeadlineTimer>
#include <QUuid>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanta/provider_sync_engine.hpp"
#include "data/cloud_services.hpp"
#include "models/catalogue.hpp"

namespace corvanta::desktop {

class ConnectionRows;

// What the refresher reads of the account's connections. Both calls may block; the refresher
// makes them on a pool thread, never on the GUI thread.
class RefresherConnections {
  public:
    virtual ~RefresherConnections() = default;
    // The first connection of the account's local list with this id.
    virtual std::optional<Connection> localConnection(const QUuid& id) = 0;
    // The stored row's `tokens` text, read by the lower-case id; none without an open
    // database, when the read fails, or when the row holds none.
    virtual std::optional<std::string> persistedTokenBlob(const QUuid& id) = 0;
};

// Over the connections' stored rows, each read a block on the data manager's database queue.
std::shared_ptr<RefresherConnections> makeDataManagerRefresherConnections(
    std::shared_ptr<ConnectionRows> connections);

class CoreTokenRefresher final : public corvanta_core::TokenRefresher {
  public:
    static constexpr std::chrono::milliseconds kWaitBound{90'000};

    // `connectionService` runs the token lifecycle; none makes every refresh fail.
    static std::shared_ptr<CoreTokenRefresher> create(
        std::shared_ptr<ConnectionService> connectionService,
        std::shared_ptr<RefresherConnections> connections,
        std::chrono::milliseconds waitBound = kWaitBound);

    CoreTokenRefresher(std::shared_ptr<ConnectionService> connectionService,
                       std::shared_ptr<RefresherConnections> connections,
                       std::chrono::milliseconds waitBound);
    CoreTokenRefresher(const CoreTokenRefresher&) = delete;
    CoreTokenRefresher& operator=(const CoreTokenRefresher&) = delete;
    ~CoreTokenRefresher() override;

    // Blocks the calling (engine) thread until the refresh answers, the wait bound passes or
    // `releaseWaiters` is called.
    [[nodiscard]] std::optional<std::string> refresh_tokens(
        const std::string& connection_id) override;

    // Sign-out: every call waiting now answers absent at once. A refresh still running finishes
    // on its own, and its answer is dropped.
    void releaseWaiters();

    // One call's answer slot; written by the refresh task, read by the waiting thread.
    struct TokenBlobBox;

  private:
    void track(const std::shared_ptr<TokenBlobBox>& box);
    void untrack(const std::shared_ptr<TokenBlobBox>& box);

    std::shared_ptr<ConnectionService> connectionService_;
    std::shared_ptr<RefresherConnections> connections_;
    std::chrono::milliseconds waitBound_;
    std::mutex waitersMutex_;
    std::vector<std::shared_ptr<TokenBlobBox>> waiters_;  // guarded by waitersMutex_
};

}  // namespace corvanta::desktop
