#include <qcoro/qcorotask.h>
#include <QSignalSpy>
#include <QTest>

#include "account/account_rig_testutil.hpp"

using namespace corvanta::desktop;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

const QUuid kSessionUser =
    QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid kSessionDevice =
    QUuid::fromString(QStringLiteral("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10"));

}  // namespace

class AccountManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void levelsFromStoredSession_data() {
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("level");
        QTest::newRow("empty") << false << false << "anonymous";
        QTest::newRow("user token only") << true << false << "account";
        QTest::newRow("device token only") << false << true << "device";
        QTest::newRow("both") << true << true << "device";
    }
    void levelsFromStoredSession() {
        QFETCH(bool, user);
        QFETCH(bool, device);
        QFETCH(QString, level);
        AccountRig rig;
        {
            auto m = rig.credentials->lockMutation();
            m.setUserToken(user ? std::optional<QString>(QStringLiteral("ut")) : std::nullopt);
            m.setDeviceToken(device ? std::optional<QString>(QStringLiteral("dt")) : std::nullopt);
            m.setDeviceId(device ? std::optional<QUuid>(kSessionDevice) : std::nullopt);
            m.setUserId(kSessionUser);
        }
        rig.open();
        rig.manager->loadStoredSession();
        QCOMPARE(rig.manager->authLevel(), level);
        QCOMPARE(rig.manager->userId(), kSessionUser);
        QCOMPARE(rig.manager->deviceId().has_value(), device);
    }

    // One assignment: two notices, the store's item gone and the in-memory copy empty.
    void assignmentWritesThrough() {
        AccountRig rig;
        rig.signIn(QStringLiteral("ut"), QStringLiteral("rt"));
        QSignalSpy will(rig.manager.get(), &AccountManager::sessionWillChange);
        QSignalSpy changed(rig.manager.get(), &AccountManager::sessionChanged);
        QCoro::waitFor(rig.manager->setUserToken(std::nullopt));
        QCOMPARE(will.size(), 1);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!rig.credentials->userToken());
        QVERIFY(!rig.store->value(QStringLiteral("com.corvanta.app.userToken")));
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("anonymous"));
    }

    void authErrorTexts_data() {
        using cloud::APIError;
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, int which, AuthErrorKind kind, const char* text) {
            QTest::newRow(name) << which << static_cast<int>(kind) << QString::fromUtf8(text);
        };
        row("setup incomplete", 0, AuthErrorKind::encryptionSetupIncomplete, "Set up keys first");
        row("code with trailing blank", 1, AuthErrorKind::serverError, "Set up keys first");
        row("server error", 2, AuthErrorKind::serverError,
            "Server error (503). Please try again later.");
        row("unauthorized", 3, AuthErrorKind::invalidCredentials, "Invalid email or password");
        row("not found", 4, AuthErrorKind::serverError, "Resource not found");
        row("invalid url", 5, AuthErrorKind::invalidURL, "Invalid server URL");
    }
    void authErrorTexts() {
        using cloud::APIError;
        QFETCH(int, which);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const QString message = QStringLiteral("Set up keys first");
        const APIError errors[] = {
            APIError::clientError(message, QStringLiteral("encryption_setup_incomplete"), 409),
            APIError::clientError(message, QStringLiteral("encryption_setup_incomplete "), 409),
            APIError::serverError(503),
            APIError::unauthorized(),
            APIError::notFound(),
            APIError::invalidURL()};
        const AuthError mapped = authErrorFrom(errors[which]);
        QCOMPARE(static_cast<int>(mapped.kind), kind);
        QCOMPARE(mapped.description(), text);
        QCOMPARE(AuthError::signupFailed().description(),
                 QStringLiteral("Failed to create account"));
    }

    void tokenExpiryReading_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<double>("expiry");  // negative: unknown
        const auto jwt = [](const QJsonObject& o) { return accountTestJwt(o); };
        QTest::newRow("integer") << jwt({{"exp", 1800000000}}) << 1800000000.0;
        QTest::newRow("fraction") << jwt({{"exp", 1800000000.5}}) << 1800000000.5;
        // Payloads of 2 and 3 characters modulo 4 need padding back.
        QTest::newRow("pad one") << jwt({{"exp", 17}, {"a", "b"}}) << 17.0;
        QTest::newRow("pad two") << jwt({{"exp", 17}, {"ab", "c"}}) << 17.0;
        QTest::newRow("no exp") << jwt({{"sub", "u"}}) << -1.0;
        QTest::newRow("exp text") << jwt({{"exp", "1800000000"}}) << -1.0;
        QTest::newRow("two pieces") << QStringLiteral("a.b") << -1.0;
        QTest::newRow("not base64") << QStringLiteral("a.*.c") << -1.0;
        QTest::newRow("payload array") << QStringLiteral("a.WzFd.c") << -1.0;
        QTest::newRow("empty pieces dropped") << (QStringLiteral("..") + jwt({{"exp", 5}})) << 5.0;
    }
    void tokenExpiryReading() {
        QFETCH(QString, token);
        QFETCH(double, expiry);
        const auto read = accessTokenExpiry(token);
        if (expiry < 0) {
            QVERIFY(!read);
        } else {
            QCOMPARE(read, expiry);
        }
    }

    void renewalAheadOfExpiry_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("renewed");
        const double now = AccountRig().now;
        QTest::newRow("299 s left") << accountTestJwt({{"exp", now + 299}}) << true;
        QTest::newRow("300 s left") << accountTestJwt({{"exp", now + 300}}) << false;
        QTest::newRow("expired") << accountTestJwt({{"exp", now - 10}}) << true;
        QTest::newRow("not a JWT") << QStringLiteral("opaque-token") << false;
        QTest::newRow("no exp") << accountTestJwt({{"sub", "u"}}) << false;
    }
    void renewalAheadOfExpiry() {
        QFETCH(QString, token);
        QFETCH(bool, renewed);
        AccountRig rig;
        const QString next = accountTestJwt({{"exp", rig.now + 3600}});
        rig.server.set_refresh_grant("r1", next.toStdString(), "r2");
        rig.signIn(token, QStringLiteral("r1"));
        const auto got = QCoro::waitFor(rig.manager->getValidToken());
        QCOMPARE(got, renewed ? next : token);
        QCOMPARE(rig.sent("/account/refresh"), renewed ? 1u : 0u);
        if (renewed) {
            QCOMPARE(rig.credentials->refreshToken(), QStringLiteral("r2"));
            QCOMPARE(rig.store->value(QStringLiteral("com.corvanta.app.userToken")), next.toUtf8());
            QVERIFY(
                rig.log.contains(QStringLiteral("[AccountManager] Token refreshed successfully")));
        }
    }

    void concurrentCallersShareOneRefresh() {
        AccountRig rig;
        const QString next = accountTestJwt({{"exp", rig.now + 3600}});
        rig.server.set_refresh_grant("r1", next.toStdString(), "r2");
        // The refresh is held a moment so that every caller arrives while it runs.
        rig.server.set_delay("/account/refresh", std::chrono::milliseconds(50));
        rig.signIn(accountTestJwt({{"exp", rig.now + 60}}), QStringLiteral("r1"));
        std::vector<QCoro::Task<std::optional<QString>>> calls;
        for (int i = 0; i < 10; ++i) {
            calls.push_back(rig.manager->getValidToken());
        }
        for (auto& call : calls) {
            QCOMPARE(QCoro::waitFor(std::move(call)), next);
        }
        QCOMPARE(rig.sent("/account/refresh"), 1u);
        QVERIFY(rig.log.contains(
            QStringLiteral("[AccountManager] Token expires in 60s, refreshing proactively")));
    }

    void restoringFromRefreshToken_data() {
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<bool>("restored");
        QTest::newRow("accepted") << "r1" << true;
        QTest::newRow("rejected") << "stale" << false;
    }
    void restoringFromRefreshToken() {
        QFETCH(QString, refresh);
        QFETCH(bool, restored);
        AccountRig rig;
        const QString next = accountTestJwt({{"exp", rig.now + 3600}});
        rig.server.set_refresh_grant("r1", next.toStdString(), "r2");
        rig.credentials->lockMutation().setRefreshToken(refresh);
        rig.manager->loadStoredSession();
        const auto got = QCoro::waitFor(rig.manager->getValidToken());
        QCOMPARE(got.has_value(), restored);
        QCOMPARE(rig.sent("/account/refresh"), 1u);
        QVERIFY(rig.log.contains(QStringLiteral(
            "[AccountManager] Access token missing; restoring session from refresh token")));
        if (!restored) {
            QVERIFY(rig.log.contains(
                QStringLiteral("[AccountManager] Token refresh failed with non-200 response")));
            QCOMPARE(rig.credentials->refreshToken(), refresh);
        }
    }

    void refreshFailuresChangeNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("no refresh_token")
            << QByteArray(R"({"token":"new"})")
            << "[AccountManager] Token refresh failed: \"refresh_token\": missing or not text";
        QTest::newRow("token not text")
            << QByteArray(R"({"token":5,"refresh_token":"r2"})")
            << "[AccountManager] Token refresh failed: \"token\": missing or not text";
    }
    void refreshFailuresChangeNothing() {
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        AccountRig rig;
        rig.server.http().script("/account/refresh", {FakeResponse{200, body.toStdString()}});
        const QString old = accountTestJwt({{"exp", rig.now + 10}});
        rig.signIn(old, QStringLiteral("r1"));
        QCOMPARE(QCoro::waitFor(rig.manager->getValidToken()), old);
        QVERIFY2(rig.log.contains(line), qPrintable(rig.log.join(QLatin1Char('\n'))));
        QCOMPARE(rig.credentials->userToken(), old);
        QCOMPARE(rig.credentials->refreshToken(), QStringLiteral("r1"));
    }

    void refreshOverPlainHttpIsRefused() {
        AccountRig rig;
        rig.base = QStringLiteral("http://cloud.example");
        rig.signIn(accountTestJwt({{"exp", rig.now}}), QStringLiteral("r1"));
        (void)QCoro::waitFor(rig.manager->getValidToken());
        QVERIFY(rig.log.contains(QStringLiteral(
            "[AccountManager] Invalid refresh URL: http://cloud.example/account/refresh")));
    }

    void unauthorizedWithOutdatedTokenSendsNothing() {
        AccountRig rig;
        rig.signIn(QStringLiteral("current"), QStringLiteral("r1"));
        QVERIFY(QCoro::waitFor(
            rig.manager->refreshAfterUnauthorized(QStringLiteral("Bearer previous"))));
        QCOMPARE(rig.sent("/account/refresh"), 0u);
        // The rejected token is the current one: renewed.
        rig.server.set_refresh_grant("r1", "renewed", "r2");
        QVERIFY(QCoro::waitFor(
            rig.manager->refreshAfterUnauthorized(QStringLiteral("Bearer current"))));
        QCOMPARE(rig.manager->userToken(), QStringLiteral("renewed"));
    }
};

QTEST_GUILESS_MAIN(AccountManagerTest)
#include "account_manager_test.moc"
