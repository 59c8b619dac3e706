/*
 * Stands in for the account and the cloud when tests save channels through the real API client.
 * The session supplies fixed credentials, and the route answers each PATCH from a table copied at
 * installation.
 */
#pragma once

// The onboarding tests' cloud: a signed-in session (with or without an access token) and the
// channel update route of the loopback cloud, answering with the channel as stored here and
// the switch that was sent.

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "models/channel.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

class OnboardingSession final : public cloud::AccountAccess {
  public:
    // Passing std::nullopt gives a session without an access token.
    explicit OnboardingSession(std::optional<QString> token) : token_(std::move(token)) {}
    QCoro::Task<std::optional<QString>> getValidToken() override { co_return token_; }
    std::optional<QString> deviceToken() const override { return QStringLiteral("dev-1"); }
    std::optional<QUuid> deviceId() const override { return std::nullopt; }
    QString authLevel() const override { return QStringLiteral("device"); }
    // Reports that nothing was refreshed, so the token stays the same for the session's whole
    // life.
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString>) override {
        co_return false;
    }
    void startForcedRemoval(cloud::ForcedRemovalReason) override {}

  private:
    std::optional<QString> token_;
};

inline void installChannelEchoRoute(corvanta_core::cloud::testing::FakeCloudServer& cloud,
                                    const QList<Channel>& channels) {
    using corvanta_core::provider_http::testing::FakeRequest;
    using corvanta_core::provider_http::testing::FakeResponse;
    // Keyed by upper-case id text, the form the request path has to use to be found. Channels
    // published after this call are not in the table.
    QHash<QString, Channel> byId;
    for (const Channel& c : channels) {
        byId.insert(uuidUpper(c.id), c);
    }
    cloud.http().on("PATCH", "/channels/{id}", [byId](const FakeRequest& request) {
        // An unknown id yields a default-made channel, still answered with 200. A body without a
        // boolean "enabled" counts as false. The table itself is not changed, so requests do not
        // affect each other.
        Channel channel = byId.value(QString::fromStdString(request.path_params.at("id")));
        channel.enabled = QJsonDocument::fromJson(QByteArray::fromStdString(request.body))
                              .object()
                              .value(QStringLiteral("enabled"))
                              .toBool();
        return FakeResponse::text(
            QJsonDocument(writeChannel(channel, kCloudCoder)).toJson().toStdString(), 200,
            "application/json");
    });
}

}  // namespace corvanta::desktop::testing
