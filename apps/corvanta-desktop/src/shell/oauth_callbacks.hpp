#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell/url_router.hpp"

namespace corvanta::desktop {

class Scheduler;

// The OAuth flows this device started, by their state text. A callback is accepted only for
// a state registered here, once, and before its flow's time limit has passed; states are
// never logged. With a store, started connection flows outlive the process (a browser may come
// back after a restart); only each state's SHA-256 digest and deadline are kept there. A
// sign-in's proof key is never stored, so sign-in flows end with the process.
class OAuthFlowRegistry {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::minutes kTimeLimit{10};

    enum class Flow { connection, signIn };
    enum class Verdict { accepted, unknown, expired };

    struct Saved {
        Flow flow = Flow::connection;
        QByteArray digest;            // SHA-256 of the state
        std::int64_t deadlineMs = 0;  // milliseconds since 1970-01-01 UTC
        bool operator==(const Saved&) const = default;
    };
    struct Store {
        std::function<QList<Saved>()> load;
        std::function<void(const QList<Saved>&)> save;
    };
    // The store over QSettings "oauth/startedFlows" (device-local).
    static Store settingsStore();

    explicit OAuthFlowRegistry(Clock clock = {}, Store store = {});

    // Called by the screen that opens the provider's authorization page, with the state it
    // sent; a flow started again with the same state restarts its time limit.
    void begin(Flow flow, const QString& state);
    // Accepted at most once per started flow; unknown when no such flow of that kind was
    // started (or it was already answered), expired after the time limit (and then forgotten).
    Verdict accept(Flow flow, const QString& state);

  private:
    struct Started {
        Flow flow;
        std::chrono::system_clock::time_point deadline;
    };
    void save();

    Clock clock_;
    Store store_;
    QHash<QByteArray, Started> started_;  // by the state's digest
};

// What the connection and sign-in follow-ups call. Each asynchronous call answers exactly once
// on the GUI thread.
class OAuthBackend {
  public:
    using Done = std::function<void(std::expected<void, QString>)>;
    struct DiscoveredChannel {
        QUuid id;
        QString capability;
        bool enabled = false;
    };
    using Discovered = std::function<void(std::expected<QList<DiscoveredChannel>, QString>)>;

    virtual ~OAuthBackend() = default;
    virtual void reloadReferenceData(Done done) = 0;
    // The cloud trades the code for the provider's tokens, stored for the connection.
    virtual void exchangeCode(const QString& code, const QString& state, const QUuid& connectionId,
                              Done done) = 0;
    // The number of stored connections, and the source slug of one when it is stored.
    [[nodiscard]] virtual qsizetype connectionCount() const = 0;
    [[nodiscard]] virtual std::optional<QString> storedConnectionSlug(const QUuid& id) const = 0;
    virtual void discoverChannels(const QUuid& connectionId, Discovered done) = 0;
    virtual void requestSyncChannel(const QUuid& channelId, const QUuid& connectionId,
                                    const QString& capability) = 0;
    virtual void completeOAuthSignIn(const QString& provider, const QString& code,
                                     const QString& state, Done done) = 0;
    // A started sign-in came back without a code, or too late: it ends with `failure`, which
    // the sign-in screen shows.
    virtual void endOAuthSignIn(const QString& failure) = 0;
};

// The parts of the application model the follow-ups change.
class OAuthPresenter {
  public:
    virtual ~OAuthPresenter() = default;
    // Opens the Connections section, selecting `connectionId` when given.
    virtual void showConnections(const std::optional<QUuid>& connectionId) = 0;
    [[nodiscard]] virtual std::optional<QString> toastMessage() const = 0;
    virtual void setToastMessage(const std::optional<QString>& text) = 0;
};

// The two OAuth redirects on "account/connect/callback". GUI thread only.
class OAuthCallbacks {
  public:
    static constexpr std::chrono::seconds kSuccessToastTime{3};
    static constexpr std::chrono::seconds kErrorToastTime{5};

    OAuthCallbacks(OAuthFlowRegistry& flows, OAuthBackend& backend, OAuthPresenter& presenter,
                   Scheduler& scheduler);
    ~OAuthCallbacks();

    void handleConnectionCallback(const QList<UrlQueryItem>& items);
    // With a code, or with the provider's "error" (a declined consent) for a sign-in started
    // here.
    void handleAuthenticationCallback(const QList<UrlQueryItem>& items);

    // The pieces of a state split at ":" with empty pieces dropped.
    static QStringList statePieces(const QString& state);
    // What the sign-in screen shows for a provider's "error" (and "error_description").
    static QString signInProviderFailure(const QString& error,
                                         const std::optional<QString>& description);

  private:
    void completeConnection(const QUuid& connectionId, const QString& code, const QString& state);
    void handleConnectionFailure(const QString& description);
    void showConnectionSuccess(const QString& message);
    void showConnectionError(const QString& message);
    void showToast(const QString& text, std::chrono::milliseconds lifetime);

    OAuthFlowRegistry& flows_;
    OAuthBackend& backend_;
    OAuthPresenter& presenter_;
    Scheduler& scheduler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta::desktop
