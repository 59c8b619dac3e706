/*
 * Drives the account manager's sign-in against a fake cloud on loopback, checking results together
 * with requests sent, events posted, credentials stored and lines logged. Each manager test builds
 * its own AccountRig, so no session or pending verifier passes from one test to the next.
 * Coroutines are run to their end with QCoro::waitFor, which spins the event loop, and scripted
 * HTTP answers stand in where the fake cloud would not give the needed one by itself. Proof keys
 * and answer decoding are tested directly, without a server.
 */
#include <qcoro/qcorotask.h>
#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "account/account_rig_testutil.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using corvanta_core::cloud::testing::FakeCloudServer;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// Used only to open and find a database file; the fake account below is not tied to this id.
const QUuid kSignInUser = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

// One account whose tokens the tests later look for in the credential store. With a totp code the
// password alone is answered by two_factor_required; without one it authenticates at once.
FakeCloudServer::Account signInAccount(std::optional<std::string> totp = std::nullopt) {
    return FakeCloudServer::Account{"ada@example.com", "correct horse", "user-token",
                                    "refresh-token", std::move(totp)};
}

// The cloud's catalogue: the providers a sign-in may go through.
corvanta_base::json::Value signInSources() {
    using corvanta_base::json::Value;
    // Gives each provider an id, slug and name, for instance src-google, google and google. The
    // tests pass the slug as the sign-in source.
    Value sources = Value::array();
    for (const char* slug : {"google", "github"}) {
        sources.push(
            Value::object({{"id", std::string("src-") + slug}, {"slug", slug}, {"name", slug}}));
    }
    return sources;
}

// Keeps the event loop running while it waits, which work queued to this thread needs. Gives up
// after 20 seconds and returns false. A default-constructed QFuture already counts as finished, so
// check isValid() first.
bool signInFinished(const QFuture<void>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
}

}  // namespace

class AccountSignInTest : public QObject {
    Q_OBJECT

  private slots:
    // E-mail, password, two-step code: the session is established, the device registered, and
    // only then is "app.auth.loggedIn" posted, once; the data manager opens the user's file.
    void passwordSignInEndToEnd() {
        QTemporaryDir data;
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = data.filePath(QStringLiteral("Data"));
        auto service = std::make_shared<LocalDataService>(options);
        // Declared before the rig and so destroyed after it: the observer registered below refers
        // to this object.
        DataManager dm(service);

        AccountRig rig;
        rig.server.add_account(signInAccount("246810"));
        std::size_t registrationsWhenPosted = 0;
        QFuture<void> opened;
        rig.changes.observe(changes::loggedIn, [&](const ChangeNotification&) {
            // Counted inside the observer, at the moment of the event. A count taken after the
            // sign-in would not show whether registration came before the post or after it.
            registrationsWhenPosted = rig.sent("/account/devices");
            // The application model's answer to the sign-in.
            QMetaObject::invokeMethod(
                &dm, [&] { opened = dm.connectDatabase(kSignInUser); }, Qt::QueuedConnection);
        });

        // The e-mail alone is not enough: the cloud asks for a password, and its action says that
        // this is a login.
        const auto step1 = QCoro::waitFor(rig.manager->connect(QStringLiteral("ada@example.com")));
        QVERIFY(step1);
        QCOMPARE(step1->status, ConnectResponse::Status::passwordRequired);
        QCOMPARE(step1->action, QStringLiteral("login"));

        // A wrong password must surface as a readable error and must not spoil the attempt that
        // follows on the same manager.
        const auto wrong = QCoro::waitFor(
            rig.manager->connect(QStringLiteral("ada@example.com"), QStringLiteral("nope")));
        QCOMPARE(wrong.error().description(), QStringLiteral("Invalid email or password"));

        const auto step2 = QCoro::waitFor(rig.manager->connect(QStringLiteral("ada@example.com"),
                                                               QStringLiteral("correct horse")));
        QVERIFY(step2);
        QCOMPARE(step2->status, ConnectResponse::Status::twoFactorRequired);
        // The password was right, but the two-step code is still due, so nothing may have been
        // announced yet.
        QVERIFY(rig.posted.isEmpty());

        const auto verified = QCoro::waitFor(
            rig.manager->verifyTwoFactor(step2->challenge, QStringLiteral("246810")));
        QVERIFY2(verified, verified ? "" : qPrintable(verified.error().description()));
        // Compares the whole list, so a second post of the event would fail here as well.
        QCOMPARE(rig.posted, QStringList{changes::loggedIn});
        QCOMPARE(registrationsWhenPosted, 1u);
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("device"));
        QCOMPARE(rig.credentials->refreshToken(), QStringLiteral("refresh-token"));
        QCOMPARE(rig.credentials->userToken(), QStringLiteral("user-token"));

        // First waits for the queued call to assign a real future. Without this, signInFinished
        // could return at once on the empty one and the file check would run too early.
        QVERIFY(QTest::qWaitFor([&] { return opened.isValid(); }, 5000));
        QVERIFY(signInFinished(opened));
        QVERIFY(QFile::exists(service->databasePath(kSignInUser)));

        // Nothing secret reaches the log.
        const QString log = rig.log.join(QLatin1Char('\n'));
        // The password, both tokens and the two-step code have all been used by now, so a leak
        // from any of the steps above would show in the joined log.
        for (const char* secret : {"correct horse", "user-token", "refresh-token", "246810"}) {
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
        }
        // Guards against a log check that passes merely because nothing was logged: the answer's
        // redacted form has to be there.
        QVERIFY(rig.log.contains(QStringLiteral(
            "[AccountManager] Connect response: twoFactorRequired(challenge: <redacted>)")));
    }

    // The password is accepted but the device is refused. The account tokens stay stored and the
    // level stays "account", while the caller gets an error and no event is posted.
    void registrationFailureAfterSignInPostsNothing() {
        AccountRig rig;
        rig.server.add_account(signInAccount());
        // Two refusals are queued, so a second registration attempt would be turned down like the
        // first.
        rig.server.http().script("/account/devices",
                                 {FakeResponse::status(401), FakeResponse::status(401)});
        const auto answer = QCoro::waitFor(rig.manager->connect(QStringLiteral("ada@example.com"),
                                                                QStringLiteral("correct horse")));
        QVERIFY(!answer);
        QCOMPARE(answer.error().description(),
                 QStringLiteral("Your account was accepted, but this computer could not be "
                                "authenticated. Please sign in again."));
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("account"));
        // The refresh token is stored before device authentication starts, so it is present even
        // though the sign-in as a whole failed.
        QCOMPARE(rig.credentials->refreshToken(), QStringLiteral("refresh-token"));
        QVERIFY(rig.posted.isEmpty());
    }

    // Checks the form of both texts and how they depend on each other. 32 bytes, whether random or
    // a SHA-256 hash, encode to 43 characters without padding.
    void pkcePair() {
        const PkcePair pair = AccountManager::makePKCEPair();
        for (const QString& text : {pair.verifier, pair.challenge}) {
            QCOMPARE(text.size(), 43);
            QVERIFY(!text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('/')) &&
                    !text.contains(QLatin1Char('=')));
        }
        // Recomputed from the verifier's text, as the cloud does it; a challenge made from the raw
        // bytes would differ.
        QCOMPARE(
            pair.challenge,
            QString::fromLatin1(
                QCryptographicHash::hash(pair.verifier.toUtf8(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        // Two calls must not share a verifier, or one sign-in's key would fit another's code.
        QVERIFY(AccountManager::makePKCEPair().verifier != pair.verifier);
    }

    // The fake cloud checks the S256 pair; a callback this process did not start changes
    // nothing.
    void oauthSignIn() {
        AccountRig rig;
        rig.server.add_account(signInAccount());
        rig.server.set_oauth_code("auth-code", "ada@example.com");
        rig.server.set_sources(signInSources());

        // No startOAuth has run, so there is no verifier to send. The call succeeds, yet no
        // connect request leaves and the level stays anonymous, although the code itself is one
        // the fake cloud knows.
        const auto stray = QCoro::waitFor(
            rig.manager->completeOAuth(QStringLiteral("google"), QStringLiteral("auth-code"),
                                       QStringLiteral("account:google")));
        QVERIFY(stray);
        QCOMPARE(rig.sent("/account/connect"), 0u);
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("anonymous"));
        QVERIFY(rig.log.contains(
            QStringLiteral("[AccountManager] OAuth callback ignored: no sign-in in progress")));

        QSignalSpy failures(rig.manager.get(), &AccountManager::oauthSignInFailed);
        const auto address =
            QCoro::waitFor(rig.manager->startOAuth(QStringLiteral("google"), std::nullopt));
        QVERIFY(address);
        QVERIFY(address->startsWith(QStringLiteral("https://accounts.example/")));
        // The fake cloud has kept the challenge, which it later compares with the verifier that
        // comes with the code.
        QVERIFY(rig.server.oauth_challenge("google"));
        QVERIFY(rig.manager->hasPendingLoginVerifier());

        const auto done = QCoro::waitFor(
            rig.manager->completeOAuth(QStringLiteral("google"), QStringLiteral("auth-code"),
                                       QStringLiteral("account:google")));
        QVERIFY2(done, done ? "" : qPrintable(done.error().description()));
        // The verifier was used up by the exchange, so the same callback could not run a second
        // time.
        QVERIFY(!rig.manager->hasPendingLoginVerifier());
        QCOMPARE(rig.posted, QStringList{changes::loggedIn});
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("device"));
        // Read through a separate QSettings from the file, so the value has to have been written
        // out, not just held by the manager.
        QCOMPARE(QSettings(rig.settingsFile(), QSettings::IniFormat)
                     .value(QStringLiteral("onboardingSignInOrigin"))
                     .toString(),
                 QStringLiteral("google"));
        QVERIFY(
            rig.log.contains(QStringLiteral("[AccountManager] Connect request - source: google")));
        QCOMPARE(failures.size(), 0);
    }

    // The manager ends up with the verifier of the second start while the cloud still holds the
    // challenge of the first, so the exchange has to be refused.
    void oauthWithWrongVerifierFails() {
        AccountRig rig;
        rig.server.add_account(signInAccount());
        rig.server.set_oauth_code("auth-code", "ada@example.com");
        rig.server.set_sources(signInSources());
        QVERIFY(QCoro::waitFor(rig.manager->startOAuth(QStringLiteral("github"), std::nullopt)));
        // Another initiation replaces the verifier the cloud's challenge was made from.
        rig.server.http().script(
            "/account/connect",
            {FakeResponse::json(corvanta_base::json::Value::object(
                {{"status", "oauth_redirect"}, {"url", "https://accounts.example/other"}}))});
        QVERIFY(QCoro::waitFor(rig.manager->startOAuth(QStringLiteral("github"), std::nullopt)));
        // Created after both starts, so it counts only what the completion emits.
        QSignalSpy failures(rig.manager.get(), &AccountManager::oauthSignInFailed);
        const auto done = QCoro::waitFor(
            rig.manager->completeOAuth(QStringLiteral("github"), QStringLiteral("auth-code"),
                                       QStringLiteral("account:github")));
        QVERIFY(!done);
        QCOMPARE(done.error().description(), QStringLiteral("Invalid authorization"));
        QVERIFY(rig.posted.isEmpty());
        // The sign-in screen hears of it, once.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), QStringLiteral("Invalid authorization"));
    }

    // A sign-in that comes back without a code ends here: its proof key is gone, so a late
    // code cannot complete it, and the screen is told why.
    void abandonedOAuthSignIn() {
        // The account and code are fully set up, so the late completion would go through if the
        // verifier were still there.
        AccountRig rig;
        rig.server.add_account(signInAccount());
        rig.server.set_oauth_code("auth-code", "ada@example.com");
        rig.server.set_sources(signInSources());
        QVERIFY(QCoro::waitFor(rig.manager->startOAuth(QStringLiteral("google"), std::nullopt)));
        QSignalSpy failures(rig.manager.get(), &AccountManager::oauthSignInFailed);
        rig.manager->abandonOAuth(QStringLiteral("The sign-in was declined at the provider."));
        QVERIFY(!rig.manager->hasPendingLoginVerifier());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(),
                 QStringLiteral("The sign-in was declined at the provider."));
        // Compared with the count after the late code, because startOAuth has already sent a
        // request of its own and zero would be the wrong expectation.
        const std::size_t sent = rig.sent("/account/connect");
        // Succeeds as an ignored callback, which is why the unchanged request count and the
        // anonymous level carry the proof.
        QVERIFY(QCoro::waitFor(rig.manager->completeOAuth(QStringLiteral("google"),
                                                          QStringLiteral("auth-code"),
                                                          QStringLiteral("account:google"))));
        QCOMPARE(rig.sent("/account/connect"), sent);
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("anonymous"));
    }

    // Sign-in pages open over https; plain http only to loopback and only when allowed (a
    // development build against the development cloud); never with user information.
    void oauthRedirectAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("development");
        QTest::addColumn<bool>("accepted");
        const auto row = [](const char* name, const char* url, bool development, bool accepted) {
            QTest::newRow(name) << QString::fromLatin1(url) << development << accepted;
        };
        // Each address carries secret=1 in its query, so a refused one can be searched for in the
        // log.
        row("https", "https://accounts.example/authorize?secret=1", false, true);
        row("https in development", "https://accounts.example/authorize?secret=1", true, true);
        row("http", "http://accounts.example/authorize?secret=1", false, false);
        // Permission for plain http covers loopback only; another host stays refused even in
        // development.
        row("http elsewhere in development", "http://accounts.example/authorize?secret=1", true,
            false);
        row("loopback http", "http://127.0.0.1:8888/oauth/authorize?secret=1", false, false);
        row("loopback http in development", "http://127.0.0.1:8888/oauth/authorize?secret=1", true,
            true);
        row("localhost in development", "http://localhost:8888/oauth/authorize?secret=1", true,
            true);
        // Differs from the accepted loopback row only in its user information, so that alone
        // causes the refusal.
        row("user info in development", "http://ada:pw@127.0.0.1:8888/oauth/authorize?secret=1",
            true, false);
        row("user info over https", "https://ada@accounts.example/authorize?secret=1", false,
            false);
    }
    void oauthRedirectAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, development);
        QFETCH(bool, accepted);
        AccountRig rig;
        rig.allowLoopbackHttp = development;
        // The rig's constructor has already opened a manager with the flag off. The flag is read
        // in open(), so setting it alone would change nothing.
        rig.open();
        rig.server.http().script("/account/connect",
                                 {FakeResponse::json(corvanta_base::json::Value::object(
                                     {{"status", "oauth_redirect"}, {"url", url.toStdString()}}))});
        const auto address =
            QCoro::waitFor(rig.manager->startOAuth(QStringLiteral("google"), std::nullopt));
        QCOMPARE(address.has_value(), accepted);
        if (accepted) {
            // The address is handed on exactly as the cloud gave it, query included.
            QCOMPARE(*address, url);
        } else {
            // The kind is checked, so a refusal for another reason, such as a failed request, does
            // not pass as a refused address.
            QCOMPARE(address.error().kind, AuthErrorKind::invalidURL);
            QVERIFY(!rig.log.join(QLatin1Char('\n')).contains(QStringLiteral("secret=1")));
        }
    }

    // Each row pairs a body with one text, which serves for success and failure alike: either the
    // redacted log form or the decoder's error. The missing refresh token is reported under its
    // snake-case key, though the camel-case one is accepted too.
    void connectAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("read");  // the log form, or the decoding error
        QTest::newRow("password required")
            << QByteArray(R"({"status":"password_required","action":"login"})")
            << "passwordRequired(action: login)";
        QTest::newRow("camel-case refresh token")
            << QByteArray(R"({"status":"authenticated","token":"t","refreshToken":"r"})")
            << "authenticated(token: <redacted>, refreshToken: <redacted>)";
        QTest::newRow("unknown status")
            << QByteArray(R"({"status":"locked"})") << "\"status\": Unknown status: locked";
        QTest::newRow("authenticated without refresh token")
            << QByteArray(R"({"status":"authenticated","token":"t"})")
            << "\"refresh_token\": required key missing";
    }
    void connectAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, read);
        // Calls the decoder on its own, without the network or the mapping to AuthError, so the
        // exact decoding message can be compared.
        const auto r = readConnectResponse(QJsonDocument::fromJson(body).object());
        QCOMPARE(r ? r->logText() : r.error().message, read);
    }
};

// Runs on a QCoreApplication, which gives the waits above an event loop without needing a display.
QTEST_GUILESS_MAIN(AccountSignInTest)
#include "account_sign_in_test.moc"
