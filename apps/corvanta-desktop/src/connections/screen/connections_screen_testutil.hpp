#pragma once

// Fakes of what a connections screen reads and starts.

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "connections/screen/connections_screen.hpp"

namespace corvanta::desktop::testing {

// The lists as the test sets them.
class FakeConnectionsCatalogue final : public ConnectionsCatalogue {
  public:
    QList<Connection> connectionList;
    QList<Source> sourceList;
    QList<Capability> capabilityList;
    QList<Channel> channelList;

    QList<Connection> listedConnections() override { return connectionList; }
    QList<Source> offeredSources() override { return sourceList; }
    QList<Capability> offeredCapabilities() override { return capabilityList; }
    QList<Channel> allChannels() override { return channelList; }
};

// The selection `selected` (cleared by the screen) and the address `email`.
class FakeConnectionsSelection final : public ConnectionsSelection {
  public:
    std::optional<QUuid> selected;
    std::optional<QString> email;

    std::optional<QUuid> selectedConnectionId() override { return selected; }
    void clearSelectedConnection() override { selected.reset(); }
    std::optional<QString> accountEmail() override { return email; }
};

// Each initiation lands in `initiated` as "<slug>|<hint or ->" and waits for `answer`. A
// channel manager is made by `buildManager` when it is set, one over no data otherwise; each
// one is counted.
class FakeConnectionFlows final : public ConnectionFlows {
  public:
    using ManagerMaker = std::function<ChannelManagerController*(
        const Connection&, std::function<void()> done, QObject* parent)>;

    QStringList initiated;
    int managersBuilt = 0;
    ManagerMaker buildManager;

    QFuture<std::expected<QUrl, QString>> initiateConnection(
        const QString& sourceSlug, const std::optional<QString>& loginHint) override {
        initiated << sourceSlug + u'|' + loginHint.value_or(QStringLiteral("-"));
        pending_ = std::make_shared<QPromise<std::expected<QUrl, QString>>>();
        pending_->start();
        return pending_->future();
    }
    ChannelManagerController* makeChannelManager(const Connection& connection,
                                                 std::function<void()> done,
                                                 QObject* parent) override {
        ++managersBuilt;
        if (buildManager) {
            return buildManager(connection, std::move(done), parent);
        }
        return new ChannelManagerController(connection, {}, done, done, parent);
    }

    // Answers the latest initiation.
    void answer(std::expected<QUrl, QString> outcome) {
        pending_->addResult(std::move(outcome));
        pending_->finish();
    }

  private:
    std::shared_ptr<QPromise<std::expected<QUrl, QString>>> pending_;
};

}  // namespace corvanta::desktop::testing
