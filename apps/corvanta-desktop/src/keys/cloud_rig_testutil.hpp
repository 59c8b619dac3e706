/*
 * Gives the keys tests a real API client talking to an in-process fake server, so requests take
 * the client's own path. The client reaches back into the rig through callbacks for its address
 * and log, and a test can redirect a live client by changing `base`.
 */
#pragma once

// The cloud client of the keys tests against the core's fake cloud on loopback: a signed-in,
// registered device whose log lines are kept.

#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "cloud/wrapped_key_client.hpp"

#include <QStringList>
#include <memory>

namespace corvanta::desktop {

class KeysRigAccount final : public cloud::AccountAccess {
  public:
    // Empty until a test sets it; `deviceId()` then reports it unchanged.
    std::optional<QUuid> device;

    QCoro::Task<std::optional<QString>> getValidToken() override {
        std::optional<QString> token = QStringLiteral("t1");
        co_return token;
    }
    std::optional<QString> deviceToken() const override { return QStringLiteral("dev-1"); }
    std::optional<QUuid> deviceId() const override { return device; }
    QString authLevel() const override { return QStringLiteral("device"); }
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString>) override {
        co_return false;
    }
    void startForcedRemoval(cloud::ForcedRemovalReason) override {}
};

struct KeysCloudRig {
    corvanta_core::cloud::testing::FakeCloudServer server;
    // Initialised from `server`, so it has to be declared after it.
    QString base = QString::fromStdString(server.base_url());
    std::shared_ptr<KeysRigAccount> account = std::make_shared<KeysRigAccount>();
    QStringList log;
    std::shared_ptr<cloud::APIClient> api;

    // Two callbacks capture `this`, so the rig must stay in place while the client is in use.
    KeysCloudRig() {
        cloud::APIClient::Dependencies deps;
        deps.apiUrl = [this] { return base; };
        deps.account = account;
        deps.log = [this](const QString& line) { log.append(line); };
        // Completes at once, whatever delay the client asks for.
        deps.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        api = std::make_shared<cloud::APIClient>(std::move(deps));
    }
};

}  // namespace corvanta::desktop
