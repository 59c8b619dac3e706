#pragma once

// The account tests' rig: the credential store over memory, an account manager talking to the
// core's fake cloud on loopback, a virtual clock, waits that are recorded instead of slept, and
// the log lines kept.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "account/account_manager.hpp"
#include "account/account_testutil.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

// A JWT whose payload is `claims`; the signature is not checked by anyone.
inline QString accountTestJwt(const QJsonObject& claims) {
    const auto piece = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return piece(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') +
           piece(QJsonDocument(claims).toJson(QJsonDocument::Compact)) +
           QStringLiteral(".c2lnbmF0dXJl");
}

struct AccountRig {
    corvanta_core::cloud::testing::FakeCloudServer server;
    QString base = QString::fromStdString(server.base_url());
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<AuthenticationService> credentials;
    double now = 1'800'000'000.0;
    QList<std::chrono::milliseconds> waits;
    QStringList log;
    QString prettyName = QStringLiteral("Ada's Laptop");
    QString hostName = QStringLiteral("ada-laptop");
    // The push registration's enables and resets, by the rig's own registration.
    int pushEnabled = 0;
    int pushResets = 0;
    ChangeCenter changes;
    // The application events posted, in order.
    QStringList posted;
    std::unique_ptr<AccountManager> manager;
    AccountManager::Dependencies::Removal removal;
    // Whether the next `open()` lets provider sign-in pages be plain http to loopback.
    bool allowLoopbackHttp = false;

    // The removal's services of the next `open()`.
    AccountManager::Dependencies::Removal& removalDeps() { return removal; }

    // The rig's address and names as they are at each call, version "1.2.3".
    class Environment final : public AccountEnvironment {
      public:
        explicit Environment(AccountRig& rig) : rig_(rig) {}
        QString apiUrl() override { return rig_.base; }
        QString appVersion() override { return QStringLiteral("1.2.3"); }
        QString prettyHostName() override { return rig_.prettyName; }
        QString hostName() override { return rig_.hostName; }

      private:
        AccountRig& rig_;
    };

    // Counts into `pushEnabled` and `pushResets`.
    class Push final : public AccountPushRegistration {
      public:
        explicit Push(AccountRig& rig) : rig_(rig) {}
        void enableRegistration() override { ++rig_.pushEnabled; }
        void resetForAccountChange() override { ++rig_.pushResets; }

      private:
        AccountRig& rig_;
    };
    Push ownPush{*this};
    // The push registration of the next `open()`.
    AccountPushRegistration* push = &ownPush;

    [[nodiscard]] QString settingsFile() const {
        return dir.filePath(QStringLiteral("settings.ini"));
    }

    AccountRig() {
        for (const char* name : {"app.auth.loggedIn", "app.auth.loggedOut"}) {
            changes.observe(QString::fromLatin1(name),
                            [this](const ChangeNotification& n) { posted.append(n.name); });
        }
        open();
    }

    // A fresh credential store and manager over the same stored items.
    void open() {
        manager.reset();
        AuthenticationService::Options options;
        options.store = store;
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.log = [this](const QString& line) { log.append(line); };
        credentials = AuthenticationService::create(std::move(options));
        AccountManager::Dependencies deps;
        deps.credentials = credentials;
        deps.environment = std::make_shared<Environment>(*this);
        deps.now = [this] { return now; };
        deps.wait = [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits.append(d);
            co_return;
        };
        deps.log = [this](const QString& line) { log.append(line); };
        deps.settingsFile = settingsFile();
        deps.push = push;
        deps.changes = &changes;
        deps.removal = removal;
        deps.allowLoopbackHttp = allowLoopbackHttp;
        manager = std::make_unique<AccountManager>(std::move(deps));
    }

    // Stores a session as sign-in leaves it and publishes it.
    void signIn(const QString& token, const std::optional<QString>& refresh) {
        {
            auto m = credentials->lockMutation();
            m.setUserToken(token);
            m.setRefreshToken(refresh);
        }
        manager->loadStoredSession();
    }

    // A registered device of a signed-in account, published.
    void registeredDevice(const QUuid& device) {
        {
            auto m = credentials->lockMutation();
            m.setUserToken(QStringLiteral("t1"));
            m.setDeviceToken(QStringLiteral("dev-1"));
            m.setDeviceId(device);
        }
        manager->loadStoredSession();
    }

    [[nodiscard]] std::size_t sent(std::string_view path) const {
        return const_cast<AccountRig*>(this)->server.http().count(path);
    }
};

}  // namespace corvanta::desktop
