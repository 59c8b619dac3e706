#include <QTemporaryDir>
#include <QTest>

#include "account/account_testutil.hpp"
#include "account/authentication_service.hpp"

using namespace corvanta::desktop;

namespace {

QString credentialItem(const char* account) {
    return QStringLiteral("com.corvanta.app.") + QLatin1String(account);
}

const QUuid kSessionUser =
    QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid kDevice = QUuid::fromString(QStringLiteral("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10"));

struct CredentialRig {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    QStringList log;

    std::shared_ptr<AuthenticationService> open() {
        AuthenticationService::Options options;
        options.store = store;
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.log = [this](const QString& line) { log.append(line); };
        return AuthenticationService::create(std::move(options));
    }
};

}  // namespace

class AuthenticationServiceTest : public QObject {
    Q_OBJECT

  private slots:
    void loadKeepsOnlyWholeDeviceCredential_data() {
        QTest::addColumn<QByteArray>("deviceToken");
        QTest::addColumn<QByteArray>("deviceId");
        QTest::addColumn<bool>("kept");
        QTest::newRow("both") << QByteArray("dt")
                              << QByteArray("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10") << true;
        QTest::newRow("token without id") << QByteArray("dt") << QByteArray() << false;
        QTest::newRow("id not a uuid") << QByteArray("dt") << QByteArray("device-7") << false;
        QTest::newRow("id without token")
            << QByteArray() << QByteArray("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10") << false;
    }
    void loadKeepsOnlyWholeDeviceCredential() {
        QFETCH(QByteArray, deviceToken);
        QFETCH(QByteArray, deviceId);
        QFETCH(bool, kept);
        CredentialRig rig;
        rig.store->put(credentialItem("userToken"), "ut");
        rig.store->put(credentialItem("refreshToken"), "rt");
        rig.store->put(credentialItem("userId"), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
        if (!deviceToken.isEmpty()) {
            rig.store->put(credentialItem("deviceToken"), deviceToken);
        }
        if (!deviceId.isEmpty()) {
            rig.store->put(credentialItem("deviceId"), deviceId);
        }
        const auto service = rig.open();
        const Credentials c = service->credentials();
        QCOMPARE(c.userToken, QStringLiteral("ut"));
        QCOMPARE(c.refreshToken, QStringLiteral("rt"));
        QCOMPARE(c.userId, kSessionUser);
        QCOMPARE(c.deviceToken.has_value(), kept);
        QCOMPARE(c.deviceId.has_value(), kept);
        QCOMPARE(rig.store->value(credentialItem("deviceToken")).has_value(), kept);
        QCOMPARE(rig.store->value(credentialItem("deviceId")).has_value(), kept);
    }

    void settersWriteItemsAndMemory() {
        CredentialRig rig;
        const auto service = rig.open();
        {
            auto m = service->lockMutation();
            m.setUserToken(QStringLiteral("a"));
            m.setUserToken(QStringLiteral("b"));
            m.setUserId(kSessionUser);
            m.setRefreshToken(QStringLiteral("r"));
        }
        QCOMPARE(rig.store->value(credentialItem("userToken")), QByteArray("b"));
        QCOMPARE(rig.store->value(credentialItem("userId")),
                 QByteArray("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(rig.open()->userId(), kSessionUser);

        service->lockMutation().setUserToken(std::nullopt);
        QVERIFY(!rig.store->value(credentialItem("userToken")));
        QVERIFY(!service->userToken());

        // A failed write is not reported: memory holds the new value, the store the old one.
        rig.store->failWrites = true;
        service->lockMutation().setRefreshToken(QStringLiteral("r2"));
        QCOMPARE(service->refreshToken(), QStringLiteral("r2"));
        QCOMPARE(rig.store->value(credentialItem("refreshToken")), QByteArray("r"));
    }

    void pendingRegistrationValues() {
        CredentialRig rig;
        rig.store->put(credentialItem("deviceFingerprint"), "old");
        const auto service = rig.open();
        auto m = service->lockMutation();
        const auto token = m.pendingDeviceToken();
        QVERIFY(token);
        QCOMPARE(token->size(), 43);
        QVERIFY(!token->contains(QLatin1Char('+')) && !token->contains(QLatin1Char('/')) &&
                !token->contains(QLatin1Char('=')));
        QCOMPARE(m.pendingDeviceToken(), token);

        const auto fingerprint = m.pendingDeviceIdentifier();
        QVERIFY(fingerprint && !QUuid::fromString(*fingerprint).isNull());
        QCOMPARE(*fingerprint, fingerprint->toLower());
        QVERIFY(!rig.store->value(credentialItem("deviceFingerprint")));
        rig.store->put(credentialItem("deviceFingerprint"), "again");
        QCOMPARE(m.pendingDeviceIdentifier(), fingerprint);
        QVERIFY(rig.store->value(credentialItem("deviceFingerprint")));

        // A commit with another token fails and changes nothing.
        const auto wrong = m.commitPendingDeviceRegistration(kDevice, QStringLiteral("other"));
        QVERIFY(!wrong);
        QCOMPARE(wrong.error().description(),
                 QStringLiteral("The pending device credential could not be verified"));
        QVERIFY(!service->deviceToken());
        QVERIFY(rig.store->value(credentialItem("pendingDeviceToken")));

        QVERIFY(m.commitPendingDeviceRegistration(kDevice, *token));
        QCOMPARE(service->deviceToken(), token);
        QCOMPARE(service->deviceId(), kDevice);
        QVERIFY(!rig.store->value(credentialItem("pendingDeviceToken")));
        QVERIFY(!rig.store->value(credentialItem("pendingDeviceIdentifier")));
        QVERIFY(m.pendingDeviceToken() != token);

        rig.store->failWrites = true;
        rig.store->remove(credentialItem("pendingDeviceToken"));
        QCOMPARE(m.pendingDeviceToken().error().description(),
                 QStringLiteral("Could not persist the device credential"));
    }

    void clearRemovesEveryItem() {
        CredentialRig rig;
        const auto service = rig.open();
        QString identifier;
        {
            auto m = service->lockMutation();
            m.setUserToken(QStringLiteral("ut"));
            m.setUserId(kSessionUser);
            identifier = m.deviceIdentifier();
            QCOMPARE(m.deviceIdentifier(), identifier);
            QVERIFY(m.pendingDeviceToken());
            m.clearCredentials();
            QVERIFY(m.deviceIdentifier() != identifier);
            m.clearCredentials();
        }
        QVERIFY(rig.store->names().isEmpty());
        QVERIFY(!service->userToken() && !service->userId());
        QVERIFY(service->pendingClear().isEmpty());
    }

    // Removals that fail at sign-out are logged by name and retried before the next load,
    // whose tokens would otherwise come back.
    void failedClearIsRetriedBeforeNextLoad() {
        CredentialRig rig;
        {
            const auto service = rig.open();
            auto m = service->lockMutation();
            m.setUserToken(QStringLiteral("secret-access"));
            m.setRefreshToken(QStringLiteral("secret-refresh"));
            m.setUserId(kSessionUser);
            rig.store->failRemovals = true;
            m.clearCredentials();
            QVERIFY(!service->userToken());
        }
        QCOMPARE(rig.log.size(), 1);
        QVERIFY(rig.log.first().contains(QStringLiteral("userToken")));
        QVERIFY(!rig.log.first().contains(QStringLiteral("secret")));

        // Still failing: nothing of the old session is loaded and the list stays.
        {
            const auto service = rig.open();
            QVERIFY(!service->userToken() && !service->refreshToken() && !service->userId());
            QCOMPARE(service->pendingClear().size(), 3);
            // A new sign-in's write makes that item current again.
            service->lockMutation().setUserToken(QStringLiteral("fresh"));
            QVERIFY(!service->pendingClear().contains(QStringLiteral("userToken")));
        }
        rig.store->failRemovals = false;
        const auto service = rig.open();
        QCOMPARE(service->userToken(), QStringLiteral("fresh"));
        QVERIFY(!service->refreshToken() && !service->userId());
        QVERIFY(service->pendingClear().isEmpty());
        QVERIFY(!rig.store->value(credentialItem("refreshToken")));
    }
};

QTEST_GUILESS_MAIN(AuthenticationServiceTest)
#include "authentication_service_test.moc"
