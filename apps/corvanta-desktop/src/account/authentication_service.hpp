#pragma once

// The session with the cloud and this device's credential, kept as nine items of the device's
// secret store ("com.corvanta.app.<account>") with an in-memory copy of the five values the
// application reads often. Readers take only the credentials lock and never wait for the store.
// Every change of the stored items goes through a `Mutation`, which holds the mutation lock for
// its lifetime. Lock order: the mutation lock, then the credentials lock; never the reverse.
// The store's calls block (the keyring refuses the GUI thread): mutate off the GUI thread.

#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "account/auth_error.hpp"

namespace corvanta::desktop {

class SecretStore;

struct Credentials {
    std::optional<QString> userToken;
    std::optional<QString> refreshToken;
    std::optional<QString> deviceToken;
    std::optional<QUuid> userId;
    std::optional<QUuid> deviceId;
};

class AuthenticationService {
  public:
    static constexpr QStringView kService = u"com.corvanta.app";
    // The settings key listing the items whose removal at sign-out failed; they are removed
    // again before the next load.
    static constexpr QStringView kClearPendingKey = u"credentials/clearPending";

    struct Options {
        std::shared_ptr<SecretStore> store;
        // The settings file of the "clear pending" list; empty: the application's settings.
        QString settingsFile;
        // One log line; never given a value, only item names.
        std::function<void(const QString&)> log;
    };

    // Retries a pending clear, then loads the stored credentials. Blocks on the store.
    [[nodiscard]] static std::shared_ptr<AuthenticationService> create(Options options);

    // ---- readers, any thread
    [[nodiscard]] Credentials credentials() const;
    [[nodiscard]] std::optional<QString> userToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;
    [[nodiscard]] std::optional<QString> deviceToken() const;
    [[nodiscard]] std::optional<QUuid> userId() const;
    [[nodiscard]] std::optional<QUuid> deviceId() const;

    // The items whose removal is still pending (account names).
    [[nodiscard]] QStringList pendingClear() const;

    // Every change of the stored items, under the mutation lock for the guard's lifetime.
    class Mutation {
      public:
        // A value writes its item, none removes it; then the in-memory copy changes. A failed
        // write or removal is not reported.
        void setUserToken(const std::optional<QString>& value);
        void setRefreshToken(const std::optional<QString>& value);
        void setDeviceToken(const std::optional<QString>& value);
        void setUserId(const std::optional<QUuid>& value);
        void setDeviceId(const std::optional<QUuid>& value);

        // The stable identifier of this installation, made on first use.
        [[nodiscard]] QString deviceIdentifier();
        // The device credential this device proposes: 43 characters of URL-safe Base64,
        // kept until a registration is committed.
        [[nodiscard]] std::expected<QString, AuthError> pendingDeviceToken();
        // The identifier of the registration attempt, kept the same way.
        [[nodiscard]] std::expected<QString, AuthError> pendingDeviceIdentifier();
        // Stores the accepted device credential (which must equal the proposed one) and drops
        // the pending values.
        [[nodiscard]] std::expected<void, AuthError> commitPendingDeviceRegistration(
            const QUuid& deviceId, const QString& token);
        // Empties the in-memory copy and removes all nine items; the items that could not be
        // removed are logged by name and kept in the "clear pending" list.
        void clearCredentials();

      private:
        friend class AuthenticationService;
        explicit Mutation(AuthenticationService& service);
        AuthenticationService& service_;
        std::unique_lock<std::mutex> lock_;
    };
    [[nodiscard]] Mutation lockMutation();

    AuthenticationService(const AuthenticationService&) = delete;
    AuthenticationService& operator=(const AuthenticationService&) = delete;
    ~AuthenticationService();

  private:
    explicit AuthenticationService(Options options);

    [[nodiscard]] QString itemName(QStringView account) const;
    [[nodiscard]] std::optional<QString> readItem(QStringView account) const;
    [[nodiscard]] bool saveItem(QStringView account, const QString& value);
    // True when the item is gone afterwards.
    bool deleteItem(QStringView account);
    void setText(QStringView account, const std::optional<QString>& value);
    void retryPendingClear();
    void loadCredentials();
    void setPendingClear(const QStringList& accounts);

    Options options_;
    mutable std::mutex credentialsMutex_;
    Credentials credentials_;
    std::mutex mutationMutex_;
    QStringList pendingClear_;  // under the mutation lock after creation
};

}  // namespace corvanta::desktop
