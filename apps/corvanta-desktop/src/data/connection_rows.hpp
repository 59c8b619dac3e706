#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <string>

#include "models/catalogue.hpp"

namespace corvanta::desktop {

class DataManager;

// The open account's connections: their stored rows and tokens, their teardown and their
// writes, with the connections (and channels) the data manager publishes following them. The
// storage steps are blocks on the data layer's database queue. Made on the manager's thread;
// the teardown and the queued writes are called there; the stored reads and the token write
// wait, so they are called from a worker (never the GUI thread, nor a block of the queue).
class ConnectionRows {
  public:
    explicit ConnectionRows(DataManager& data);
    static std::shared_ptr<ConnectionRows> over(DataManager& data);

    // -- stored rows and tokens; each waits (off the GUI thread)
    std::optional<Connection> storedConnection(const QUuid& id);
    // The stored token blob; none without a row or a database.
    std::optional<std::string> storedConnectionTokens(const QUuid& id);
    enum class TokensWrite { written, noService, connectionNotStoredYet };
    // With `markCompleted` the connection's sign-in completes with the blob, unless its row is
    // not stored here yet (a first sign-in's connection, which comes with the cloud's copy).
    TokensWrite writeConnectionTokens(const QUuid& id, const QString& blob, bool markCompleted);

    // -- teardown; only in the account open when asked
    // Freezes the connection in storage; only then marks it disconnected without tokens in
    // memory, disables its channels, and posts the connections and channels changes.
    QFuture<bool> disconnectConnection(const QUuid& id);
    // Destroys the connection in storage, reloads everything, then posts both changes.
    QFuture<bool> destroyConnection(const QUuid& id);

    // -- writes
    // Queues the connection's write; once it has run, puts the connection in place of its
    // published copy (else at the end) and posts the change, on the manager's thread.
    void insertConnection(const Connection& connection);
    // Queues the status's write; once the store took it (or without a database), sets it on the
    // published copy and posts the change; nothing is posted for an unpublished connection.
    void setConnectionStatus(const QUuid& id, const QString& status);

  private:
    void assertOwnThread() const;

    DataManager& data_;
    // Where the answers and the later turns come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
