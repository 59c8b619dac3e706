#pragma once

// What the URL router drives: the windows, the data manager's stores and cloud calls, the
// provider connection service's code exchange, and the application model's sections once it
// exists.

#include <QString>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "appmodel/app_data_model.hpp"
#include "connections/connection_service.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "log/app_log.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

// What the router's follow-ups ask of the areas made after the router: the application model's
// toast, the first sync of a new channel, and the account's provider sign-in.
class RouterFollowUps {
  public:
    virtual ~RouterFollowUps() = default;
    // Starts the first sync of a channel a connection's callback enabled.
    virtual void requestSyncChannel(const QUuid& channelId, const QUuid& connectionId,
                                    const QString& capability) = 0;
    // Completes a sign-in through a provider.
    virtual void completeOAuthSignIn(const QString& provider, const QString& code,
                                     const QString& state, OAuthBackend::Done done) = 0;
    // Ends a sign-in that came back without a code, with the failure its screen shows.
    virtual void endOAuthSignIn(const QString& failure) = 0;
    [[nodiscard]] virtual std::optional<QString> toastMessage() const = 0;
    virtual void setToastMessage(const std::optional<QString>& text) = 0;
};

class RootRouterTarget final : public UrlRouterTarget, public OAuthBackend, public OAuthPresenter {
  public:
    RootRouterTarget(WindowManager& windows, DataManager& data, ChannelRows& channels,
                     std::shared_ptr<ProviderConnectionService> connections)
        : windows_(windows),
          data_(data),
          channels_(channels),
          connections_(std::move(connections)) {}

    // The model whose sections the connection links open and the follow-ups, attached once
    // they exist and detached before they go. Until then no channel sync starts, a provider
    // sign-in is answered as unavailable, an abandoned one only logged, and the toast is kept
    // here, where nothing shows it.
    void attach(AppDataModel& model, RouterFollowUps& followUps) {
        model_ = &model;
        followUps_ = &followUps;
    }
    void detach() {
        model_ = nullptr;
        followUps_ = nullptr;
    }

    bool isStartupReady() const override { return windows_.phase() == StartupPhase::ready; }
    void activateMainWindow() override { windows_.activateMainWindow(); }
    void showConnection(const QUuid& id) override { showConnections(id); }
    // The store answers; a found activity opens in the workspace while the model exists.
    void openActivity(const QUuid& id, std::function<void(bool)> found) override {
        thenOn(&data_, data_.queryActivity(id),
               [this, alive = std::weak_ptr<int>(alive_),
                found = std::move(found)](const std::optional<Activity>& activity) {
                   if (alive.expired()) {
                       return;  // the application is going down
                   }
                   if (activity && model_ != nullptr) {
                       model_->openActivity(*activity, std::nullopt);
                   }
                   found(activity.has_value());
               });
    }

    void reloadReferenceData(Done done) override {
        thenOn(&data_, channels_.reloadReferenceData(),
               [done = std::move(done)](const std::expected<void, CloudCallError>& result) {
                   done(result ? std::expected<void, QString>()
                               : std::expected<void, QString>(
                                     std::unexpected(result.error().display())));
               });
    }
    void exchangeCode(const QString& code, const QString& state, const QUuid& connectionId,
                      Done done) override {
        if (!connections_) {
            done(std::unexpected(unavailable()));
            return;
        }
        thenOn(
            &data_, connections_->exchangeCode(code, state, connectionId),
            [done = std::move(done)](const std::expected<void, QString>& result) { done(result); });
    }
    qsizetype connectionCount() const override {
        return DataManager::shared().connections().size();
    }
    std::optional<QString> storedConnectionSlug(const QUuid& id) const override {
        for (const Connection& c : DataManager::shared().connections()) {
            if (c.id == id) {
                return c.source.slug;
            }
        }
        return std::nullopt;
    }
    void discoverChannels(const QUuid& connectionId, Discovered done) override {
        const QList<Connection>& stored = data_.connections();
        const auto found =
            std::find_if(stored.cbegin(), stored.cend(),
                         [&connectionId](const Connection& c) { return c.id == connectionId; });
        if (found == stored.cend()) {
            done(std::unexpected(QStringLiteral("The connection is not stored on this device")));
            return;
        }
        thenOn(
            &data_, channels_.discoverChannels(*found),
            [done = std::move(done)](const std::expected<QList<Channel>, CloudCallError>& result) {
                if (!result) {
                    done(std::unexpected(result.error().display()));
                    return;
                }
                QList<DiscoveredChannel> channels;
                for (const Channel& channel : *result) {
                    channels.append({channel.id, channel.capability, channel.enabled});
                }
                done(std::move(channels));
            });
    }
    void requestSyncChannel(const QUuid& channelId, const QUuid& connectionId,
                            const QString& capability) override {
        if (followUps_ != nullptr) {
            followUps_->requestSyncChannel(channelId, connectionId, capability);
        }
    }
    void completeOAuthSignIn(const QString& provider, const QString& code, const QString& state,
                             Done done) override {
        if (followUps_ == nullptr) {
            done(std::unexpected(unavailable()));
            return;
        }
        followUps_->completeOAuthSignIn(provider, code, state, std::move(done));
    }
    void endOAuthSignIn(const QString& failure) override {
        if (followUps_ != nullptr) {
            followUps_->endOAuthSignIn(failure);
        } else {
            appLog("[CorvantaApp] Sign-in ended: " + failure);
        }
    }

    void showConnections(const std::optional<QUuid>& id) override {
        if (model_ == nullptr) {
            return;
        }
        model_->setNavigationSection(NavigationSection::connections);
        model_->setSelectedConnectionId(id);
    }
    std::optional<QString> toastMessage() const override {
        return followUps_ != nullptr ? followUps_->toastMessage() : toast_;
    }
    void setToastMessage(const std::optional<QString>& text) override {
        if (followUps_ != nullptr) {
            followUps_->setToastMessage(text);
        } else {
            toast_ = text;
        }
    }

  private:
    static QString unavailable() { return QStringLiteral("The account service is not available"); }

    WindowManager& windows_;
    DataManager& data_;
    ChannelRows& channels_;
    std::shared_ptr<ProviderConnectionService> connections_;
    AppDataModel* model_ = nullptr;
    RouterFollowUps* followUps_ = nullptr;
    std::optional<QString> toast_;
    // Answers that arrive after this target ended do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvanta::desktop
