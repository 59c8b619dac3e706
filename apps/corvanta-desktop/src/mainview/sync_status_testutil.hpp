#pragma once
// The sync status model's sources for tests: the store, the feed and the network answering
// from plain fields, online by default and never changing unless a test's rig says so.

#include <functional>
#include <memory>
#include <utility>

#include "mainview/sync_status_model.hpp"

namespace corvanta::desktop::testing {

class SyncStatusRig : public SyncStatusStore, public SyncStatusFeed, public SyncStatusNetwork {
  public:
    SyncStatusRig() = default;
    SyncStatusRig(const SyncStatusRig&) = delete;
    SyncStatusRig& operator=(const SyncStatusRig&) = delete;
    virtual ~SyncStatusRig() = default;

    QList<Connection> connectionList;
    // None: no counts are kept (the queue's notifications alone set them).
    std::optional<SyncStatusCounts> counts;
    QList<AppHealthIssue> failures;
    std::optional<Instant> channelSync;
    SyncServiceStatus status;
    QList<SyncActivity> activities;
    std::optional<double> download;
    bool reauth = false;
    std::optional<QString> blockMessage;
    QList<BackgroundActivity> background;
    std::optional<SyncErrorEvent> channelError;
    QStringList nudges;
    bool online = true;

    QList<Connection> connections() override { return connectionList; }
    QFuture<std::optional<SyncStatusCounts>> loadCounts() override {
        return QtFuture::makeReadyFuture(counts);
    }
    QList<AppHealthIssue> channelFailures() override { return failures; }
    std::optional<Instant> newestChannelSync() override { return channelSync; }
    void observeStore(QObject*, std::function<void()>) override {}

    SyncServiceStatus syncStatus() override { return status; }
    QList<SyncActivity> syncActivities() override { return activities; }
    std::optional<double> downloadProgress() override { return download; }
    bool needsReauthentication() override { return reauth; }
    std::optional<QString> deviceRegistrationBlockMessage() override { return blockMessage; }
    QList<BackgroundActivity> backgroundActivities() override { return background; }
    std::optional<SyncErrorEvent> latestChannelError() override { return channelError; }
    void observeSources(QObject*, std::function<void()>) override {}
    void nudgeReconnect(const QString& reason) override { nudges << reason; }

    bool reachable() override { return online; }
    void observeNetwork(QObject*, std::function<void(bool)>) override {}

    // A maker of the model over this rig's feed and network and `changes`, as a view takes it.
    [[nodiscard]] std::function<std::unique_ptr<SyncStatusModel>()> feedModel(
        ChangeCenter& changes) {
        return [this, &changes] {
            SyncStatusSources sources;
            sources.changes = &changes;
            sources.feed = this;
            sources.network = this;
            return std::make_unique<SyncStatusModel>(std::move(sources));
        };
    }
};

}  // namespace corvanta::desktop::testing
