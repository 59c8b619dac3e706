#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

#include "data/cloud_services.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

class DataManager;

// The open account's channels and the catalogue: channel discovery, the connection refresh and
// push-watch registration through the core's cloud client, channel reconciliation, the
// reference-data refresh and the channel rename; the channels, connections and sources they
// bring are published by the data manager. Made on the manager's thread and called there.
//
// The core's blocking cloud client runs on the data manager's cloud pool, never on the GUI
// thread or the database queue: the manager owns that pool, so that quitting, which waits until
// the manager is idle, waits for these calls too, and so that the pool outlives the queue, whose
// last blocks may still hand a call to it. Published lists change back on the manager's thread.
// A cloud address that is not https is refused before anything is sent.
class ChannelRows {
  public:
    explicit ChannelRows(DataManager& data);
    static std::shared_ptr<ChannelRows> over(DataManager& data);

    // The services the channel operations use. Set before the first of them.
    void setCloudServices(CloudServices services);

    // -- cloud calls
    // Has the core enumerate the connection's channels with its provider token, re-reads the
    // connection's stored channels and publishes them after the other connections' channels.
    QFuture<std::expected<QList<Channel>, CloudCallError>> discoverChannels(
        const Connection& connection);
    // Has the core reload the connections from the cloud; publishes the stored list when it
    // differs from the published one.
    QFuture<std::expected<QList<Connection>, CloudCallError>> fetchConnections();
    // Registers or renews the push watches of a connection whose stored row holds tokens. Never
    // fails: a token failure is logged, everything else ends silently.
    QFuture<void> registerWebhooks(const Connection& connection);
    // Reads the catalogue from the cloud and publishes it, then has the core store it.
    QFuture<std::expected<QList<Source>, CloudCallError>> fetchSources();
    // fetchSources, then the sources and capabilities posts, fetchConnections, then the
    // connections post; a failure stops the chain.
    QFuture<std::expected<void, CloudCallError>> reloadReferenceData();
    // With the flag set while sources are published, starts reloadReferenceData in the
    // background (a failure is only logged) and answers at once; otherwise the reload itself.
    QFuture<std::expected<void, CloudCallError>> loadReferenceData(bool allowBackgroundRefresh);
    // Renames the channel at the provider through the cloud (the name trimmed), stores and
    // publishes the channel the cloud answers with (in place; an unpublished one is not added),
    // then answers it. An answer that comes after the account changed is neither stored nor
    // published.
    QFuture<std::expected<Channel, CloudCallError>> renameChannel(const QUuid& id,
                                                                  const QString& name,
                                                                  const Connection& connection);

    // -- reconciliation
    // Publishes the given channels after the other connections' channels at once, then queues
    // the deletion of the stored channels of the connection that were published but not given
    // (in id order) and the given ones' write. A repeated id keeps its first entry.
    void saveChannels(const QList<Channel>& channels, const QUuid& connectionId);

  private:
    void assertOwnThread() const;
    // Puts the renamed channel in place of its published copy; nothing for an unpublished one.
    void publishRenamed(const QUuid& id, const Channel& renamed);
    // Reads the cloud address and the user token here, takes the open handle in a queue block
    // and runs `call` with a cloud client made for it on the cloud pool. The handle is held only
    // for the call itself.
    template <class R, class Call>
    QFuture<std::expected<R, CloudCallError>> runCloudCall(const QString& label, Call call);

    DataManager& data_;
    CloudServices cloud_;
    // Where the answers and the later turns come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
