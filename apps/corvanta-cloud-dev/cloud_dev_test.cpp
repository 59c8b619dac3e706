#include <qcoro/qcorotask.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <filesystem>
#include <memory>

#include "account/account_rig_testutil.hpp"
#include "cloud_dev/cloud_state.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/list_response.hpp"
#include "route_scan_testutil.hpp"

// The development cloud as the application meets it: the built program started on a
// kernel-chosen port with a state file of the test's own, spoken to over HTTP.

namespace {

struct CloudDevAnswer {
    int status = 0;
    QJsonObject body;
    QJsonValue json;
    QByteArray raw;
    QByteArray location;
};

constexpr const char* kEmail = "dev@corvanta.test";
constexpr const char* kPassword = "corvanta-dev";
const QString kSampleId = QStringLiteral("0E2BD4A5-55A4-4D9B-8C7E-1B0D3C2A9F10");

// How the application reads the cloud's catalogue, connection and channel records: snake-case
// keys, times in Unix seconds.
// The decoding failure of a result, for a check's message (empty when it decoded).
template <class R>
QByteArray whyNot(const R& result) {
    return result ? QByteArray() : result.error().message.toUtf8();
}

// The application's reading of the cloud's records.
const corvanta::desktop::JsonCoder kWire = corvanta::desktop::kCloudCoder;

}  // namespace

class CloudDevTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager net_;
    QTemporaryDir dir_;

    CloudDevAnswer send(const QString& base, const QByteArray& method, const QString& path,
                        const QByteArray& body, const QByteArray& token = {},
                        const QByteArray& contentType = "application/json",
                        const QByteArray& device = {}) {
        QNetworkRequest request(QUrl(base + path));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        if (!body.isEmpty()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        }
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        if (!device.isEmpty()) {
            request.setRawHeader("X-Corvanta-Device", device);
        }
        QNetworkReply* reply = net_.sendCustomRequest(request, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished()) {
            done.wait(10000);
        }
        CloudDevAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.raw = reply->readAll();
        const QJsonDocument doc = QJsonDocument::fromJson(answer.raw);
        answer.body = doc.object();
        answer.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        answer.location = reply->rawHeader("Location");
        reply->deleteLater();
        return answer;
    }

    CloudDevAnswer send(const QString& base, const QByteArray& method, const QString& path,
                        const QJsonObject& body, const QByteArray& token = {},
                        const QByteArray& device = {}) {
        return send(
            base, method, path,
            body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
            token, "application/json", device);
    }

    static QString startedAddress(QProcess& program) {
        program.setReadChannel(QProcess::StandardOutput);
        while (!program.canReadLine()) {
            if (!program.waitForReadyRead(10000)) {
                return {};
            }
        }
        const QString line = QString::fromUtf8(program.readLine()).trimmed();
        const auto match =
            QRegularExpression(
                QStringLiteral("^corvanta-cloud-dev: serving (http://127\\.0\\.0\\.1:\\d+) "))
                .match(line);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // The program on a port of its own with the state file `state`.
    std::unique_ptr<QProcess> start(const QString& state, QStringList extra = {}) {
        auto program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::SeparateChannels);
        // The relay and the demo provider on ports of their own too: the fixed defaults are
        // taken by any other run of the program on the machine (the black-box run among them),
        // and the program stops when one of them cannot listen.
        program->start(
            QStringLiteral(CORVANTA_CLOUD_DEV),
            QStringList{"--port", "0", "--relay-port", "0", "--demo-port", "0", "--state", state} +
                extra);
        return program;
    }

    static void stop(QProcess& program) {
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    QByteArray signIn(const QString& base, const QString& email = kEmail,
                      const QString& password = kPassword) {
        const CloudDevAnswer a = send(base, "POST", "/account/connect",
                                      QJsonObject{{"email", email}, {"password", password}});
        return a.body.value("token").toString().toUtf8();
    }

    // The step the address's check answers ("login", "register").
    QString checkAction(const QString& base, const QString& email) {
        return send(base, "POST", "/account/connect", QJsonObject{{"email", email}})
            .body.value("action")
            .toString();
    }

    // A new account as the application makes one: the address's check answers "register",
    // then its password signs up. The session's token, or nothing.
    QByteArray signUp(const QString& base, const QString& email, const QString& password) {
        if (checkAction(base, email) != u"register") {
            return {};
        }
        return signIn(base, email, password);
    }

    // Registers a device with this token as its device token; its id.
    QString registerDevice(const QString& base, const QByteArray& token,
                           const QByteArray& deviceToken, const QString& fingerprint) {
        const CloudDevAnswer a =
            send(base, "POST", "/account/devices",
                 QJsonObject{{"fingerprint", fingerprint},
                             {"proposed_token", QString::fromUtf8(deviceToken)},
                             {"name", "Work laptop"},
                             {"device_type", "linux"},
                             {"platform", "Linux"},
                             {"attributes", QJsonObject{{"os", "Linux"}, {"app_version", "1.0"}}}},
                 token);
        return a.status == 201 ? a.body.value("id").toString() : QString();
    }

    // Follows a consent page to its decision: the redirect's Location.
    QUrl decide(const QString& base, const QString& pageUrl, const QString& decision,
                QByteArray* page = nullptr) {
        const QUrl url(pageUrl);
        const CloudDevAnswer shown =
            send(base, "GET", url.path() + "?" + url.query(QUrl::FullyEncoded), QByteArray());
        if (page != nullptr) {
            *page = shown.raw;
        }
        const auto request =
            QRegularExpression(QStringLiteral("name=\"request\" value=\"([^\"]+)\""))
                .match(QString::fromUtf8(shown.raw));
        if (shown.status != 200 || !request.hasMatch()) {
            return {};
        }
        const CloudDevAnswer decided =
            send(base, "POST", "/oauth/authorize",
                 ("request=" + QUrl::toPercentEncoding(request.captured(1)) +
                  "&decision=" + decision.toUtf8()),
                 {}, "application/x-www-form-urlencoded");
        return decided.status == 303 ? QUrl(QString::fromUtf8(decided.location)) : QUrl();
    }

    QString statePath(const QString& name) { return dir_.filePath(name); }

  private slots:
    // Signs the development account in over loopback and stops cleanly on SIGTERM.
    void servesTheDevelopmentAccount() {
        auto program = start(statePath("serves.sqlite"));
        const QString base = startedAddress(*program);
        QVERIFY2(!base.isEmpty(), qPrintable(program->readAllStandardError()));

        const CloudDevAnswer known =
            send(base, "POST", "/account/connect", QJsonObject{{"email", kEmail}});
        QCOMPARE(known.status, 200);
        QCOMPARE(known.body.value("status").toString(), QStringLiteral("password_required"));
        QCOMPARE(known.body.value("action").toString(), QStringLiteral("login"));
        const CloudDevAnswer unknown =
            send(base, "POST", "/account/connect", QJsonObject{{"email", "new@corvanta.test"}});
        QCOMPARE(unknown.body.value("action").toString(), QStringLiteral("register"));

        const CloudDevAnswer wrong = send(base, "POST", "/account/connect",
                                          QJsonObject{{"email", kEmail}, {"password", "nope"}});
        QCOMPARE(wrong.status, 401);
        QCOMPARE(wrong.body.value("code").toString(), QStringLiteral("invalid_credentials"));
        QVERIFY(!wrong.body.value("message").toString().isEmpty());

        const CloudDevAnswer signedIn =
            send(base, "POST", "/account/connect",
                 QJsonObject{{"email", kEmail}, {"password", kPassword}});
        QCOMPARE(signedIn.body.value("status").toString(), QStringLiteral("authenticated"));
        const QByteArray token = signedIn.body.value("token").toString().toUtf8();
        QVERIFY(!token.isEmpty());
        // A token per sign-in, never a fixed one.
        QVERIFY(signIn(base) != token);

        // The index the application reads at start names the cloud's routes.
        const CloudDevAnswer index = send(base, "GET", "/", QByteArray());
        QCOMPARE(index.status, 200);
        QVERIFY(index.body.value("version").isString());
        QVERIFY(index.body.value("routes").toObject().value("account").toObject().contains(
            "PATCH /account/me"));

        // Before any sign-in, the sign-in screen lists its providers.
        QCOMPARE(send(base, "GET", "/sources?capability=authentication", QByteArray()).status, 200);
        const CloudDevAnswer sources = send(base, "GET", "/sources", QJsonObject{}, token);
        // A mail provider, a calendar, contacts and a work tool at least.
        QVERIFY(sources.body.value("total").toInt(-1) >= 4);
        const auto catalogue = corvanta::desktop::readListResponse<corvanta::desktop::Source>(
            sources.json, kWire, corvanta::desktop::readSource);
        QVERIFY2(catalogue, whyNot(catalogue).constData());
        QCOMPARE(catalogue->items.size(), sources.body.value("items").toArray().size());
        const CloudDevAnswer signInSources =
            send(base, "GET", "/sources?capability=authentication", QJsonObject{}, token);
        // Only the sources that sign in are listed for the sign-in screen.
        for (const QJsonValue& source : signInSources.body.value("items").toArray()) {
            bool signsIn = false;
            for (const QJsonValue& c : source.toObject().value("capabilities").toArray()) {
                signsIn = signsIn || c.toObject().value("slug").toString() == u"authentication";
            }
            QVERIFY(signsIn);
        }
        // Every demo provider signs in (the catalogue lists only those), so the filter is seen
        // with a capability only one has.
        QCOMPARE(signInSources.body.value("items").toArray().size(),
                 sources.body.value("items").toArray().size());
        const CloudDevAnswer mailSources =
            send(base, "GET", "/sources?capability=email", QJsonObject{}, token);
        QCOMPARE(mailSources.body.value("items").toArray().size(), 1);
        QCOMPARE(mailSources.body.value("items").toArray()[0].toObject().value("name").toString(),
                 QStringLiteral("Demo Mail"));

        // The first screen of onboarding: the profile, then the name given.
        const CloudDevAnswer profile = send(base, "GET", "/account/me", QJsonObject{}, token);
        QCOMPARE(profile.status, 200);
        QCOMPARE(profile.body.value("email").toString(), QString::fromLatin1(kEmail));
        QVERIFY(!QUuid::fromString(profile.body.value("id").toString()).isNull());
        QVERIFY(profile.body.value("first_name").isNull());
        const CloudDevAnswer named =
            send(base, "PATCH", "/account/me",
                 QJsonObject{{"first_name", "Ada"}, {"last_name", "Lovelace"}}, token);
        QCOMPARE(named.status, 200);
        QCOMPARE(named.body.value("first_name").toString(), QStringLiteral("Ada"));
        QCOMPARE(send(base, "GET", "/account/me", QJsonObject{}, token)
                     .body.value("last_name")
                     .toString(),
                 QStringLiteral("Lovelace"));

        // This device registers and is listed, marked as the current one.
        const QString device = registerDevice(base, token, "device-token-0123456789", "fp-1");
        QVERIFY(!QUuid::fromString(device).isNull());
        const CloudDevAnswer devices = send(base, "GET", "/account/devices", QByteArray(), token,
                                            "application/json", "device-token-0123456789");
        QCOMPARE(devices.status, 200);
        const QJsonArray listed = devices.body.value("data").toArray();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].toObject().value("id").toString(), device);
        QCOMPARE(listed[0].toObject().value("status").toString(), QStringLiteral("active"));
        QVERIFY(listed[0].toObject().value("current").toBool());
        QVERIFY(!listed[0].toObject().value("created_at").toString().isEmpty());
        QVERIFY(listed[0].toObject().value("last_sync_at").isNull());

        // The relay's word that this device synced shows as its last sync; another token's
        // does nothing.
        {
            auto kept = corvanta_cloud_dev::CloudState::open(
                statePath("serves.sqlite").toStdString(), false);
            QVERIFY(kept);
            const auto account = (*kept)->account_for_token(token.toStdString());
            QVERIFY(account);
            QVERIFY(!(*kept)->device_synced(account->id, "another-device-token-0000"));
            QVERIFY((*kept)->device_synced(account->id, "device-token-0123456789"));
        }
        const QJsonObject synced = send(base, "GET", "/account/devices", QByteArray(), token,
                                        "application/json", "device-token-0123456789")
                                       .body.value("data")
                                       .toArray()
                                       .at(0)
                                       .toObject();
        QVERIFY2(synced.value("last_sync_at").isString(),
                 qPrintable(QJsonDocument(synced).toJson()));

        stop(*program);
        const QByteArray log = program->readAllStandardError();
        QVERIFY(log.contains("GET /account/me 200"));
        QVERIFY2(!log.contains(token) && !log.contains(kPassword) &&
                     !log.contains("device-token-0123456789"),
                 "the log holds a secret");
    }

    // The first start as the application's account manager makes it against the program:
    // sign-in, device registration, the profile and the name given on onboarding's first
    // screen, then Settings > Devices listing this device.
    void servesTheApplicationsFirstStart() {
        auto program = start(statePath("first-start.sqlite"));
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        corvanta::desktop::AccountRig rig;
        rig.base = base;
        using Status = corvanta::desktop::ConnectResponse::Status;

        const auto asked = QCoro::waitFor(rig.manager->connect(QString::fromLatin1(kEmail)));
        QVERIFY2(asked, qPrintable(rig.log.join(u'\n')));
        QCOMPARE(asked->status, Status::passwordRequired);
        const auto signedIn = QCoro::waitFor(
            rig.manager->connect(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword)));
        QVERIFY2(signedIn, qPrintable(rig.log.join(u'\n')));
        QCOMPARE(signedIn->status, Status::authenticated);
        QVERIFY2(rig.manager->deviceId(), qPrintable(rig.log.join(u'\n')));
        QCOMPARE(rig.manager->authLevel(), QStringLiteral("device"));

        const auto profile = QCoro::waitFor(rig.manager->fetchAccountProfile());
        QVERIFY2(profile && *profile, qPrintable(rig.log.join(u'\n')));
        QCOMPARE((*profile)->email, QString::fromLatin1(kEmail));
        const auto named = QCoro::waitFor(rig.manager->updateAccount(
            std::nullopt, QStringLiteral("Ada"), QStringLiteral("Lovelace")));
        QVERIFY2(named && *named, qPrintable(rig.log.join(u'\n')));
        QCOMPARE((*named)->firstName, std::optional<QString>(QStringLiteral("Ada")));

        const auto devices = QCoro::waitFor(rig.manager->listDevices());
        QVERIFY2(devices, qPrintable(rig.log.join(u'\n')));
        QCOMPARE(devices->size(), 1);
        QCOMPARE(devices->at(0).id, *rig.manager->deviceId());
        QVERIFY(devices->at(0).current);
        QCOMPARE(devices->at(0).name, rig.prettyName);
        // All of it went to the program, none to the rig's own fake.
        QCOMPARE(rig.server.http().requests().size(), std::size_t{0});
        stop(*program);
    }

    // Each route with its refusals, as a table.
    void answersEachRouteAndItsErrors_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("auth");  // "user", "other" (a second account), "none", "bad"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");  // empty: no error code expected

        const auto row = [](const char* name, const char* method, const QString& path,
                            const QByteArray& body, const char* auth, int status,
                            const char* code) {
            QTest::newRow(name) << QByteArray(method) << path << body << QString(auth) << status
                                << QString(code);
        };
        row("unknown route", "GET", "/no/such/route", {}, "user", 404, "route_not_found");
        row("unknown route, no token", "GET", "/nothing", {}, "none", 404, "route_not_found");
        row("known path, other method", "DELETE", "/sources", {}, "user", 404, "route_not_found");
        row("trailing slash", "GET", "/account/", {}, "user", 404, "route_not_found");
        row("no token", "GET", "/account/me", {}, "none", 401, "unauthorized");
        row("wrong token", "GET", "/account/devices", {}, "bad", 401, "unauthorized");
        row("connect, not JSON", "POST", "/account/connect", "{nope", "none", 400, "invalid_body");
        row("connect, no email", "POST", "/account/connect", "{}", "none", 400, "invalid_body");
        row("connect, email not text", "POST", "/account/connect", R"({"email":5})", "none", 400,
            "invalid_body");
        row("sign-up, short password", "POST", "/account/connect",
            R"({"email":"x@corvanta.test","password":"short"})", "none", 400, "weak_password");
        row("sign-up, not an address", "POST", "/account/connect",
            R"({"email":"nobody","password":"long enough"})", "none", 400, "invalid_email");
        row("sign-in, no account", "POST", "/account/connect",
            R"({"email":"nobody@corvanta.test","password":"long enough"})", "none", 401,
            "invalid_credentials");
        row("provider sign-in, no challenge", "POST", "/account/connect",
            R"({"source":"demo-mail"})", "none", 400, "invalid_body");
        row("provider sign-in, unknown source", "POST", "/account/connect",
            R"({"source":"nope","code_challenge":"abc"})", "none", 404, "source_not_found");
        row("provider sign-in, unknown code", "POST", "/account/connect",
            R"({"source":"demo-mail","code":"x","state":"y","code_verifier":"z"})", "none", 400,
            "invalid_grant");
        row("two-step, unknown challenge", "POST", "/account/totp/challenge",
            R"({"challenge":"c","code":"1"})", "none", 400, "invalid_code");
        row("refresh, unknown token", "POST", "/account/refresh", R"({"refresh_token":"x"})",
            "none", 401, "invalid_refresh_token");
        row("profile, name not text", "PATCH", "/account/me", R"({"first_name":3})", "user", 400,
            "invalid_body");
        row("profile, taken address", "PATCH", "/account/me", R"({"email":"other@corvanta.test"})",
            "user", 409, "email_taken");
        row("deletion, wrong address", "DELETE", "/account/me",
            R"({"email_confirmation":"someone@else.test"})", "user", 400, "email_mismatch");
        row("cancel without deletion", "POST", "/account/me/cancel-deletion", "{}", "user", 409,
            "no_deletion_scheduled");
        row("device, members missing", "POST", "/account/devices", R"({"name":"x"})", "user", 400,
            "invalid_body");
        row("device, unknown", "GET", "/account/devices/" + kSampleId.toLower(), {}, "user", 404,
            "not_found");
        row("device, unknown key request", "GET",
            "/account/devices/" + kSampleId.toLower() + "/key-request", {}, "user", 404,
            "not_found");
        row("push token, unknown device", "POST",
            "/account/devices/" + kSampleId.toLower() + "/push-token",
            R"({"token":"ab","platform":"apns"})", "user", 404, "not_found");
        row("key, absent", "GET", "/account/keys/passkey", {}, "user", 404, "not_found");
        row("key, bad kind", "GET", "/account/keys/..%2Fclaim", {}, "user", 404, "not_found");
        row("key, no blob", "PUT", "/account/keys/passkey", R"({"version":1})", "user", 400,
            "invalid_body");
        row("key, blob not Base64", "PUT", "/account/keys/passkey", R"({"version":1,"blob":"!!"})",
            "user", 400, "invalid_body");
        row("claim, no kind", "POST", "/account/keys/claim", R"({"version":1,"blob":"AA=="})",
            "user", 400, "invalid_body");
        row("initiate, unknown source", "POST", "/connections/initiate", R"({"source":"nope"})",
            "user", 404, "source_not_found");
        row("initiate, no source", "POST", "/connections/initiate", "{}", "user", 400,
            "invalid_body");
        row("connect, unknown code", "POST", "/connections/connect",
            R"({"code":"x","state":"connection:y"})", "user", 400, "invalid_grant");
        row("connection refresh, unknown", "POST", "/connections/" + kSampleId + "/refresh",
            R"({"refresh_token":"x"})", "user", 404, "not_found");
        row("connection tokens, unknown", "PUT", "/connections/" + kSampleId + "/tokens",
            R"({"tokens":"x"})", "user", 404, "not_found");
        row("connection delete, unknown", "DELETE", "/connections/" + kSampleId, {}, "user", 404,
            "not_found");
        row("discover, unknown connection", "POST", "/channels/discover",
            R"({"connection_id":"0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10","channels":[]})", "user",
            404, "not_found");
        row("discover, channels not a list", "POST", "/channels/discover",
            R"({"connection_id":"c","channels":{}})", "user", 400, "invalid_body");
        row("rename, no token", "POST", "/channels/" + kSampleId + "/rename", R"({"name":"x"})",
            "user", 404, "not_found");
        row("channel switch, unknown", "PATCH", "/channels/" + kSampleId, R"({"enabled":true})",
            "user", 404, "not_found");
        row("webhook, not an object", "PUT", "/webhook-registrations/w1", "[1]", "user", 400,
            "invalid_body");
        row("matches, not a list", "POST", "/suggestions/matches", R"({"matches":1})", "user", 400,
            "invalid_body");
        row("sources", "GET", "/sources", {}, "user", 200, "");
        row("prompts", "GET", "/ai/prompts", {}, "user", 200, "");
        row("models", "POST", "/ai/models", "{}", "user", 200, "");
        row("connections", "GET", "/connections", {}, "user", 200, "");
        row("suggestions", "GET", "/suggestions", {}, "user", 200, "");
        row("webhook", "PUT", "/webhook-registrations/w1", R"({"channel":"c"})", "user", 200, "");
        row("webhook, another account's", "PUT", "/webhook-registrations/w1", R"({"channel":"c"})",
            "other", 404, "not_found");
        row("device update, unknown", "PUT", "/account/devices/" + kSampleId.toLower(),
            R"({"name":"x"})", "user", 404, "not_found");
        row("pairing code, unknown device", "POST",
            "/account/devices/" + kSampleId.toLower() + "/pairing-code", "{}", "user", 404,
            "not_found");
        row("key response, unknown device", "POST",
            "/account/devices/" + kSampleId.toLower() + "/key-response", R"({"key_transfer":"x"})",
            "user", 404, "not_found");
        row("connection rename, unknown", "PATCH", "/connections/" + kSampleId, R"({"name":"x"})",
            "user", 404, "not_found");
        row("disconnect, unknown", "POST", "/connections/" + kSampleId + "/disconnect", {}, "user",
            404, "not_found");
        row("provider token, wrong grant", "POST", "/oauth/token", "grant_type=password", "none",
            400, "");
        row("consent page, unknown request", "GET", "/oauth/authorize?request=nope", {}, "none",
            404, "");
        row("panel link", "POST", "/account/panel-login", "{}", "user", 200, "");
        row("dismiss", "POST", "/suggestions/demo-mail/dismiss", R"({"level":"never"})", "user",
            200, "");
    }

    void answersEachRouteAndItsErrors() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QString, code);
        static std::unique_ptr<QProcess> program;
        static QString base;
        static QByteArray token;
        static QByteArray other;
        if (!program) {
            program = start(statePath("routes.sqlite"));
            base = startedAddress(*program);
            QVERIFY(!base.isEmpty());
            token = signIn(base);
            other = signUp(base, "other@corvanta.test", "other-password");
            QVERIFY(!other.isEmpty());
            // The sign-up rows follow the check that offers them a sign-up.
            QCOMPARE(checkAction(base, "x@corvanta.test"), QStringLiteral("register"));
            QCOMPARE(checkAction(base, "nobody"), QStringLiteral("register"));
        }
        const QByteArray bearer = auth == u"user"    ? token
                                  : auth == u"other" ? other
                                  : auth == u"bad"   ? QByteArray("not-a-token")
                                                     : QByteArray();
        const CloudDevAnswer a = send(base, method, path, body, bearer);
        QCOMPARE(a.status, status);
        if (!code.isEmpty()) {
            QCOMPARE(a.body.value("code").toString(), code);
            QVERIFY(a.body.value("message").isString());
        }
        if (QByteArray(QTest::currentDataTag()) == "dismiss") {
            stop(*program);
            // Bad input is logged and answered; the program never stopped on it.
            QVERIFY(program->readAllStandardError().contains("POST /account/connect 400"));
            program.reset();
        }
    }

    // Several accounts, the refresh of a session, the two-step code and the key claim race.
    void keepsAccountsApart() {
        auto program = start(statePath("accounts.sqlite"), {"--totp", "424242"});
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());

        // The seeded account asks for its two-step code.
        const CloudDevAnswer first = send(base, "POST", "/account/connect",
                                          QJsonObject{{"email", kEmail}, {"password", kPassword}});
        QCOMPARE(first.body.value("status").toString(), QStringLiteral("two_factor_required"));
        const QString challenge = first.body.value("challenge").toString();
        QCOMPARE(send(base, "POST", "/account/totp/challenge",
                      QJsonObject{{"challenge", challenge}, {"code", "000000"}})
                     .status,
                 400);
        const CloudDevAnswer second =
            send(base, "POST", "/account/totp/challenge",
                 QJsonObject{{"challenge", challenge}, {"code", "424242"}});
        QCOMPARE(second.body.value("status").toString(), QStringLiteral("authenticated"));
        const QByteArray devToken = second.body.value("token").toString().toUtf8();

        // A sign-up through the connect endpoint (after the check that answers "register"),
        // then a second sign-up of the address fails as a wrong password.
        QCOMPARE(checkAction(base, "grace@corvanta.test"), QStringLiteral("register"));
        const CloudDevAnswer made =
            send(base, "POST", "/account/connect",
                 QJsonObject{{"email", "grace@corvanta.test"}, {"password", "hopper-1906"}});
        QCOMPARE(made.body.value("status").toString(), QStringLiteral("authenticated"));
        const QByteArray grace = made.body.value("token").toString().toUtf8();
        QCOMPARE(send(base, "POST", "/account/connect",
                      QJsonObject{{"email", "grace@corvanta.test"}, {"password", "other-pass"}})
                     .status,
                 401);
        QCOMPARE(
            send(base, "GET", "/account/me", QJsonObject{}, grace).body.value("email").toString(),
            QStringLiteral("grace@corvanta.test"));

        // Devices and keys stay with their account.
        const QString device = registerDevice(base, devToken, "dev-device-token-000001", "fp-dev");
        QVERIFY(!device.isEmpty());
        QCOMPARE(send(base, "GET", "/account/devices", QJsonObject{}, grace)
                     .body.value("data")
                     .toArray()
                     .size(),
                 0);
        QCOMPARE(send(base, "GET", "/account/devices/" + device, QJsonObject{}, grace).status, 404);
        const QJsonObject wrap{{"kind", "passkey"}, {"version", 1}, {"blob", "AAEC"}};
        QCOMPARE(send(base, "POST", "/account/keys/claim", wrap, devToken).status, 201);
        const CloudDevAnswer lost = send(base, "POST", "/account/keys/claim", wrap, devToken);
        QCOMPARE(lost.status, 409);
        QCOMPARE(lost.body.value("code").toString(), QStringLiteral("wrapped_key_claim_lost"));
        QCOMPARE(send(base, "POST", "/account/keys/claim", wrap, grace).status, 201);
        const CloudDevAnswer keys = send(base, "GET", "/account/keys", QJsonObject{}, devToken);
        QCOMPARE(keys.json.toArray().size(), 1);
        QCOMPARE(keys.json.toArray()[0].toObject().value("kind").toString(),
                 QStringLiteral("passkey"));
        QCOMPARE(send(base, "GET", "/account/keys/passkey", QJsonObject{}, devToken)
                     .body.value("blob")
                     .toString(),
                 QStringLiteral("AAEC"));

        // The key exchange between two devices of the account.
        const QString second_device =
            registerDevice(base, devToken, "dev-device-token-000002", "fp-dev-2");
        QCOMPARE(send(base, "POST", "/account/devices/" + second_device + "/key-request",
                      QJsonObject{{"public_key", "PUB"}}, devToken)
                     .status,
                 204);
        QCOMPARE(send(base, "GET", "/account/devices/" + second_device + "/key-request",
                      QJsonObject{}, devToken)
                     .body.value("public_key")
                     .toString(),
                 QStringLiteral("PUB"));
        QCOMPARE(send(base, "GET", "/account/devices/" + second_device + "/key-transfer",
                      QJsonObject{}, devToken)
                     .status,
                 404);
        QCOMPARE(send(base, "POST", "/account/devices/" + second_device + "/key-response",
                      QJsonObject{{"key_transfer", "WRAPPED"}}, devToken)
                     .status,
                 204);
        QCOMPARE(send(base, "GET", "/account/devices/" + second_device + "/key-transfer",
                      QJsonObject{}, devToken)
                     .body.value("key_transfer")
                     .toString(),
                 QStringLiteral("WRAPPED"));

        // A removed device is refused by name; the other still works.
        QCOMPARE(send(base, "DELETE", "/account/devices/" + second_device, QJsonObject{}, devToken)
                     .status,
                 204);
        const CloudDevAnswer removed = send(base, "GET", "/account/me", QByteArray(), devToken,
                                            "application/json", "dev-device-token-000002");
        QCOMPARE(removed.status, 401);
        QCOMPARE(removed.body.value("code").toString(), QStringLiteral("device_deactivated"));
        QCOMPARE(send(base, "GET", "/account/me", QByteArray(), devToken, "application/json",
                      "some-other-device-token")
                     .body.value("code")
                     .toString(),
                 QStringLiteral("device_invalid"));
        QCOMPARE(send(base, "GET", "/account/me", QByteArray(), devToken, "application/json",
                      "dev-device-token-000001")
                     .status,
                 200);

        // Account deletion and its cancelling.
        const CloudDevAnswer deleting =
            send(base, "DELETE", "/account/me",
                 QJsonObject{{"email_confirmation", "GRACE@corvanta.test"}}, grace);
        QCOMPARE(deleting.status, 200);
        QCOMPARE(deleting.body.value("grace_period_days").toInt(), 30);
        QVERIFY(!send(base, "GET", "/account/me", QJsonObject{}, grace)
                     .body.value("scheduled_purge_at")
                     .toString()
                     .isEmpty());
        QCOMPARE(send(base, "POST", "/account/me/cancel-deletion", QJsonObject{}, grace).status,
                 204);
        QVERIFY(send(base, "GET", "/account/me", QJsonObject{}, grace)
                    .body.value("deleted_at")
                    .isNull());

        // A session's refresh: a new pair, the old refresh token spent.
        const CloudDevAnswer session =
            send(base, "POST", "/account/connect",
                 QJsonObject{{"email", "grace@corvanta.test"}, {"password", "hopper-1906"}});
        const QString refresh = session.body.value("refresh_token").toString();
        const CloudDevAnswer renewed =
            send(base, "POST", "/account/refresh", QJsonObject{{"refresh_token", refresh}});
        QCOMPARE(renewed.status, 200);
        const QByteArray next = renewed.body.value("token").toString().toUtf8();
        QCOMPARE(send(base, "GET", "/account/me", QJsonObject{}, next).status, 200);
        QCOMPARE(
            send(base, "POST", "/account/refresh", QJsonObject{{"refresh_token", refresh}}).status,
            401);
        stop(*program);
    }

    // A connection through the consent page: Allow hands the callback a code the cloud
    // exchanges for provider tokens; Deny hands it the error. Provider sign-in checks PKCE.
    void authorisesThroughTheConsentPage() {
        auto program = start(statePath("consent.sqlite"));
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        const QByteArray token = signIn(base);

        const CloudDevAnswer started =
            send(base, "POST", "/connections/initiate",
                 QJsonObject{{"source", "demo-mail"}, {"login_hint", "dev@corvanta.test"}}, token);
        QCOMPARE(started.status, 200);
        const QString connection = started.body.value("connection_id").toString();
        QVERIFY(!QUuid::fromString(connection).isNull());
        const QString oauthUrl = started.body.value("oauth_url").toString();
        QVERIFY(oauthUrl.startsWith(base + "/oauth/authorize?"));
        // Not listed until authorised.
        QCOMPARE(send(base, "GET", "/connections", QJsonObject{}, token)
                     .body.value("items")
                     .toArray()
                     .size(),
                 0);

        QByteArray page;
        const QUrl callback = decide(base, oauthUrl, "allow", &page);
        QVERIFY2(page.contains("dev@corvanta.test") && page.contains("demo.mail.read") &&
                     page.contains("value=\"allow\"") && page.contains("value=\"deny\""),
                 page.constData());
        QCOMPARE(callback.scheme(), QStringLiteral("corvanta"));
        QCOMPARE(callback.host() + callback.path(), QStringLiteral("account/connect/callback"));
        const QUrlQuery query(callback);
        const QString code = query.queryItemValue("code", QUrl::FullyDecoded);
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        QVERIFY(!code.isEmpty());
        // The application takes the connection from the state's fourth piece.
        QVERIFY(state.startsWith("connection:"));
        QCOMPARE(state.split(u':', Qt::SkipEmptyParts).value(3), connection);
        // The page was used up.
        QVERIFY(decide(base, oauthUrl, "allow").isEmpty());

        QCOMPARE(send(base, "POST", "/connections/connect",
                      QJsonObject{{"code", code}, {"state", "connection:forged"}}, token)
                     .status,
                 400);
        // A refused attempt spends the code, as a provider does.
        QCOMPARE(send(base, "POST", "/connections/connect",
                      QJsonObject{{"code", code}, {"state", state}}, token)
                     .status,
                 400);

        const CloudDevAnswer again = send(base, "POST", "/connections/initiate",
                                          QJsonObject{{"connection", connection}}, token);
        QCOMPARE(again.body.value("connection_id").toString(), connection);
        const QUrl second = decide(base, again.body.value("oauth_url").toString(), "allow");
        const CloudDevAnswer exchanged = send(
            base, "POST", "/connections/connect",
            QJsonObject{{"code", QUrlQuery(second).queryItemValue("code", QUrl::FullyDecoded)},
                        {"state", QUrlQuery(second).queryItemValue("state", QUrl::FullyDecoded)}},
            token);
        QCOMPARE(exchanged.status, 200);
        QCOMPARE(exchanged.body.value("token_type").toString(), QStringLiteral("Bearer"));
        const QString access = exchanged.body.value("access_token").toString();
        const QString refresh = exchanged.body.value("refresh_token").toString();
        QVERIFY(!access.isEmpty() && !refresh.isEmpty());
        QVERIFY(exchanged.body.value("expires_at").isDouble());
        QVERIFY(exchanged.body.value("scope").toString().startsWith("demo.mail.read"));

        const CloudDevAnswer listed = send(base, "GET", "/connections", QJsonObject{}, token);
        QCOMPARE(listed.body.value("items").toArray().size(), 1);
        const QJsonObject row = listed.body.value("items").toArray()[0].toObject();
        const auto decoded = corvanta::desktop::readConnection(row, kWire);
        QVERIFY2(decoded, whyNot(decoded).constData());
        QCOMPARE(decoded->id, QUuid::fromString(connection));
        QCOMPARE(row.value("status").toString(), QStringLiteral("active"));
        QCOMPARE(row.value("source").toObject().value("slug").toString(),
                 QStringLiteral("demo-mail"));

        // Refresh through the cloud, and through the provider token endpoint.
        const CloudDevAnswer refreshed =
            send(base, "POST", "/connections/" + connection + "/refresh",
                 QJsonObject{{"refresh_token", refresh}}, token);
        QCOMPARE(refreshed.status, 200);
        QVERIFY(refreshed.body.value("access_token").toString() != access);
        QCOMPARE(send(base, "POST", "/connections/" + connection + "/refresh",
                      QJsonObject{{"refresh_token", "not-it"}}, token)
                     .body.value("code")
                     .toString(),
                 QStringLiteral("invalid_grant"));
        const CloudDevAnswer direct =
            send(base, "POST", "/oauth/token",
                 "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refresh), {},
                 "application/x-www-form-urlencoded");
        QCOMPARE(direct.status, 200);
        QCOMPARE(direct.body.value("expires_in").toInt(), 3600);

        // Channels found at the provider, switched and renamed with the provider's token.
        const CloudDevAnswer found =
            send(base, "POST", "/channels/discover",
                 QJsonObject{{"connection_id", connection},
                             {"channels", QJsonArray{QJsonObject{{"capability", "mail"},
                                                                 {"name", "Inbox"},
                                                                 {"external_id", "INBOX"},
                                                                 {"enabled", true}}}}},
                 token);
        QCOMPARE(found.status, 200);
        const QString channel =
            found.body.value("items").toArray()[0].toObject().value("id").toString();
        const auto decodedChannel =
            corvanta::desktop::readChannel(found.body.value("items").toArray()[0], kWire);
        QVERIFY2(decodedChannel, whyNot(decodedChannel).constData());
        QCOMPARE(decodedChannel->externalId, QStringLiteral("INBOX"));
        QVERIFY(!QUuid::fromString(channel).isNull());
        QCOMPARE(send(base, "PATCH", "/channels/" + channel.toUpper(),
                      QJsonObject{{"enabled", false}}, token)
                     .body.value("enabled")
                     .toBool(true),
                 false);
        QCOMPARE(send(base, "POST", "/channels/" + channel + "/rename",
                      QJsonObject{{"name", "Post"}, {"access_token", "forged"}}, token)
                     .status,
                 401);
        QCOMPARE(send(base, "POST", "/channels/" + channel + "/rename",
                      QJsonObject{{"name", "Post"}, {"access_token", access}}, token)
                     .body.value("name")
                     .toString(),
                 QStringLiteral("Post"));

        // Deny: the callback carries the error and the state, no code.
        const CloudDevAnswer denied_start = send(base, "POST", "/connections/initiate",
                                                 QJsonObject{{"source", "demo-calendar"}}, token);
        const QUrl denied = decide(base, denied_start.body.value("oauth_url").toString(), "deny");
        QCOMPARE(QUrlQuery(denied).queryItemValue("error"), QStringLiteral("access_denied"));
        QVERIFY(!QUrlQuery(denied).hasQueryItem("code"));
        QVERIFY(QUrlQuery(denied)
                    .queryItemValue("state", QUrl::FullyDecoded)
                    .startsWith("connection:"));

        // Provider sign-in with PKCE: a wrong verifier is refused, the right one signs in.
        const QString verifier = QStringLiteral("verifier-0123456789-0123456789-0123456789");
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        for (const QString& sent : {QStringLiteral("wrong-verifier"), verifier}) {
            const CloudDevAnswer redirect =
                send(base, "POST", "/account/connect",
                     QJsonObject{{"source", "demo-mail"}, {"code_challenge", challenge}});
            QCOMPARE(redirect.body.value("status").toString(), QStringLiteral("oauth_redirect"));
            const QUrl back = decide(base, redirect.body.value("url").toString(), "allow");
            const QString signInState = QUrlQuery(back).queryItemValue("state", QUrl::FullyDecoded);
            QVERIFY(signInState.startsWith("account:demo-mail:"));
            const CloudDevAnswer done = send(
                base, "POST", "/account/connect",
                QJsonObject{{"source", "demo-mail"},
                            {"code", QUrlQuery(back).queryItemValue("code", QUrl::FullyDecoded)},
                            {"state", signInState},
                            {"code_verifier", sent}});
            if (sent == verifier) {
                QCOMPARE(done.body.value("status").toString(), QStringLiteral("authenticated"));
            } else {
                QCOMPARE(done.body.value("code").toString(), QStringLiteral("invalid_grant"));
            }
        }

        // The look-ups the relay and the demo provider are given, on the program's own file.
        auto kept =
            corvanta_cloud_dev::CloudState::open(statePath("consent.sqlite").toStdString(), false);
        QVERIFY(kept);
        const auto account = (*kept)->account_for_token(token.toStdString());
        QVERIFY(account);
        QCOMPARE(QString::fromStdString(account->email), QString::fromLatin1(kEmail));
        QVERIFY(!(*kept)->account_for_token("not-a-token"));
        QVERIFY(!(*kept)->account_for_token(refresh.toStdString()));
        QVERIFY((*kept)->provider_token_valid(access.toStdString()));
        QVERIFY((*kept)->provider_token_valid(
            refreshed.body.value("access_token").toString().toStdString()));
        QVERIFY(!(*kept)->provider_token_valid(token.toStdString()));
        QVERIFY(!(*kept)->provider_token_valid(refresh.toStdString()));

        // Disconnecting revokes the provider tokens.
        QCOMPARE(
            send(base, "POST", "/connections/" + connection + "/disconnect", QJsonObject{}, token)
                .status,
            204);
        QVERIFY(!(*kept)->provider_token_valid(access.toStdString()));
        QCOMPARE(send(base, "POST", "/oauth/token",
                      "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refresh),
                      {}, "application/x-www-form-urlencoded")
                     .status,
                 400);
        stop(*program);
    }

    // An account signed up with its own address connects Demo Mail: the consent page names the
    // address, and the demo provider answers that connection's token from the mailbox of that
    // address (the development account's stays its own); --reset removes those mailboxes too.
    void givesEachAccountTheDemoMailboxOfItsAddress() {
        const QString folder = statePath(QStringLiteral("mailboxes"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/cloud.sqlite");
        auto program = start(file);
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        QByteArray log;
        QString demo;
        for (QDeadlineTimer until(15000); demo.isEmpty() && !until.hasExpired();) {
            program->waitForReadyRead(100);
            log += program->readAllStandardError();
            const auto found = QRegularExpression(QStringLiteral("demo provider (http://\\S+)"))
                                   .match(QString::fromUtf8(log));
            demo = found.hasMatch() ? found.captured(1) : QString();
        }
        QVERIFY2(!demo.isEmpty(), log.constData());
        const auto connectDemoMail = [&](const QByteArray& token, QByteArray* page) {
            const CloudDevAnswer started = send(base, "POST", "/connections/initiate",
                                                QJsonObject{{"source", "demo-mail"}}, token);
            const QUrl callback =
                decide(base, started.body.value("oauth_url").toString(), "allow", page);
            const CloudDevAnswer connected = send(
                base, "POST", "/connections/connect",
                QJsonObject{
                    {"code", QUrlQuery(callback).queryItemValue("code", QUrl::FullyDecoded)},
                    {"state", QUrlQuery(callback).queryItemValue("state", QUrl::FullyDecoded)}},
                token);
            return connected.body.value("access_token").toString().toUtf8();
        };
        const QByteArray grace = signUp(base, "grace@corvanta.test", "hopper-1906");
        QVERIFY(!grace.isEmpty());
        QByteArray page;
        const QByteArray graceMail = connectDemoMail(grace, &page);
        QVERIFY(!graceMail.isEmpty());
        QVERIFY2(page.contains("grace@corvanta.test"), page.constData());
        const QByteArray devMail = connectDemoMail(signIn(base), nullptr);
        QVERIFY(!devMail.isEmpty());
        for (const auto& [token, address] :
             {std::pair{graceMail, QStringLiteral("grace@corvanta.test")},
              std::pair{devMail, QString::fromLatin1(kEmail)}}) {
            const CloudDevAnswer profile =
                send(demo, "GET", "/gmail/v1/users/me/profile", QByteArray(), token);
            QCOMPARE(profile.status, 200);
            QCOMPARE(profile.body.value("emailAddress").toString(), address);
        }
        const QStringList mailboxes{QStringLiteral("demo-provider-*.sqlite")};
        QCOMPARE(QDir(folder).entryList(mailboxes, QDir::Files).size(), 1);
        stop(*program);

        auto reset = start(file, {"--reset"});
        QVERIFY(!startedAddress(*reset).isEmpty());
        QCOMPARE(QDir(folder).entryList(mailboxes, QDir::Files).size(), 0);
        stop(*reset);
    }

    // A password for an address without an account is a sign-in, and it fails without making
    // one: whether the address was never checked, or the check answered "login" for the
    // development account and the password came for that address with more typed after it.
    // Only an address whose own check answered "register" signs up, once.
    void makesAnAccountOnlyAfterItsRegisterAnswer() {
        auto program = start(statePath("sign-up.sqlite"));
        const QString base = startedAddress(*program);
        QVERIFY2(!base.isEmpty(), qPrintable(program->readAllStandardError()));
        QCOMPARE(checkAction(base, kEmail), QStringLiteral("login"));
        for (const QString& unknown :
             {QString::fromLatin1(kEmail) + "corvanta", QStringLiteral("never@corvanta.test")}) {
            const CloudDevAnswer refused =
                send(base, "POST", "/account/connect",
                     QJsonObject{{"email", unknown}, {"password", kPassword}});
            QCOMPARE(refused.status, 401);
            QCOMPARE(refused.body.value("code").toString(), QStringLiteral("invalid_credentials"));
            QCOMPARE(refused.body.value("message").toString(),
                     QStringLiteral("Invalid email or password"));
            QVERIFY(!refused.body.contains("token"));
            QCOMPARE(checkAction(base, unknown), QStringLiteral("register"));
        }
        // The offer holds for the address in any letter case.
        QCOMPARE(checkAction(base, "New@Corvanta.test"), QStringLiteral("register"));
        const QByteArray made = signIn(base, "new@corvanta.test", "new-password");
        QVERIFY(!made.isEmpty());
        QCOMPARE(checkAction(base, "new@corvanta.test"), QStringLiteral("login"));
        QCOMPARE(send(base, "POST", "/account/connect",
                      QJsonObject{{"email", "new@corvanta.test"}, {"password", "other-pass"}})
                     .status,
                 401);
        QVERIFY(!signIn(base, "new@corvanta.test", "new-password").isEmpty());
        stop(*program);
        const QByteArray log = program->readAllStandardError();
        QCOMPARE(log.count("account created"), 1);
    }

    // A restart keeps accounts, devices, tokens and connections; --reset starts afresh.
    void keepsStateAcrossARestart() {
        const QString file = statePath("restart.sqlite");
        QByteArray token;
        QString device;
        QString connection;
        {
            auto program = start(file);
            const QString base = startedAddress(*program);
            QVERIFY(!base.isEmpty());
            token = signIn(base);
            QVERIFY(!signUp(base, "second@corvanta.test", "second-pass").isEmpty());
            device = registerDevice(base, token, "restart-device-token-01", "fp-restart");
            QCOMPARE(send(base, "PATCH", "/account/me", QJsonObject{{"first_name", "Kept"}}, token)
                         .status,
                     200);
            const CloudDevAnswer started = send(base, "POST", "/connections/initiate",
                                                QJsonObject{{"source", "demo-contacts"}}, token);
            connection = started.body.value("connection_id").toString();
            const QUrl back = decide(base, started.body.value("oauth_url").toString(), "allow");
            QCOMPARE(
                send(base, "POST", "/connections/connect",
                     QJsonObject{
                         {"code", QUrlQuery(back).queryItemValue("code", QUrl::FullyDecoded)},
                         {"state", QUrlQuery(back).queryItemValue("state", QUrl::FullyDecoded)}},
                     token)
                    .status,
                200);
            QCOMPARE(send(base, "PUT", "/connections/" + connection + "/tokens",
                          QJsonObject{{"tokens", "ENCRYPTED-BLOB"}}, token)
                         .status,
                     200);
            stop(*program);
        }
        {
            auto program = start(file);
            const QString base = startedAddress(*program);
            QVERIFY(!base.isEmpty());
            // The session of before the restart still holds.
            const CloudDevAnswer me = send(base, "GET", "/account/me", QJsonObject{}, token);
            QCOMPARE(me.status, 200);
            QCOMPARE(me.body.value("first_name").toString(), QStringLiteral("Kept"));
            QVERIFY(!signIn(base, "second@corvanta.test", "second-pass").isEmpty());
            const QJsonArray devices = send(base, "GET", "/account/devices", QJsonObject{}, token)
                                           .body.value("data")
                                           .toArray();
            QCOMPARE(devices.size(), 1);
            QCOMPARE(devices[0].toObject().value("id").toString(), device);
            const QJsonArray connections = send(base, "GET", "/connections", QJsonObject{}, token)
                                               .body.value("items")
                                               .toArray();
            QCOMPARE(connections.size(), 1);
            QCOMPARE(connections[0].toObject().value("id").toString().toUpper(), connection);
            QCOMPARE(connections[0].toObject().value("tokens").toString(),
                     QStringLiteral("ENCRYPTED-BLOB"));
            stop(*program);
        }
        {
            auto program = start(file, {"--reset"});
            const QString base = startedAddress(*program);
            QVERIFY(!base.isEmpty());
            QCOMPARE(send(base, "GET", "/account/me", QJsonObject{}, token).status, 401);
            QCOMPARE(send(base, "POST", "/account/connect",
                          QJsonObject{{"email", "second@corvanta.test"}})
                         .body.value("action")
                         .toString(),
                     QStringLiteral("register"));
            const QByteArray fresh = signIn(base);
            QCOMPARE(send(base, "GET", "/account/devices", QJsonObject{}, fresh)
                         .body.value("data")
                         .toArray()
                         .size(),
                     0);
            stop(*program);
        }
    }

    // Every cloud path the clients' sources build is answered: none gets the unknown-route
    // answer, whatever method the route has.
    void answersEveryRouteTheClientsCall() {
        const QList<ScannedRoute> routes = scannedRoutes(QStringLiteral(CORVANTA_SOURCE_DIR));
        QSet<QString> seen;
        for (const ScannedRoute& r : routes) {
            seen.insert(r.method + " " + r.path);
        }
        // The scan itself works: these are built in three different ways.
        for (const char* expected :
             {"PATCH /account/me", " /account/devices/{}/key-request", " /account/keys/claim",
              "POST /connections/initiate", " /channels/{}/rename"}) {
            bool found = false;
            for (const QString& s : seen) {
                found = found || s.endsWith(QString::fromLatin1(expected).trimmed()) ||
                        s == QString::fromLatin1(expected);
            }
            QVERIFY2(found, expected);
        }
        QVERIFY(seen.size() >= 30);

        auto program = start(statePath("coverage.sqlite"));
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        const QByteArray token = signIn(base);
        QStringList unanswered;
        for (const ScannedRoute& r : routes) {
            QString path = r.path;
            path.replace(QStringLiteral("{}"), kSampleId);
            const QList<QByteArray> methods =
                r.method.isEmpty() ? QList<QByteArray>{"GET", "POST", "PUT", "PATCH", "DELETE"}
                                   : QList<QByteArray>{r.method.toLatin1()};
            bool answered = false;
            for (const QByteArray& method : methods) {
                const CloudDevAnswer a = send(base, method, path, QByteArray("{}"), token);
                answered = answered || a.status == 0 ||
                           a.body.value("code").toString() != u"route_not_found";
            }
            if (!answered) {
                unanswered.append((r.method.isEmpty() ? QStringLiteral("*") : r.method) + " " +
                                  r.path + " (" + r.where + ")");
            }
        }
        unanswered.removeDuplicates();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(u'\n')));
        stop(*program);
    }

    // The test control is there only with --test-control. With it, a message delivered now is in
    // the provider's history at the next poll, and a poll request names the account's enabled
    // channels (the relay's part is the relay's own test).
    void servesTheTestControlOnlyWhenAskedTo() {
        {
            auto program = start(statePath("control-off.sqlite"));
            const QString base = startedAddress(*program);
            QVERIFY(!base.isEmpty());
            const QByteArray token = signIn(base);
            for (const char* path : {"/test-control/deliver", "/test-control/poll",
                                     "/test-control/provider-failure"}) {
                const CloudDevAnswer refused =
                    send(base, "POST", QString::fromLatin1(path), QJsonObject{}, token);
                QCOMPARE(refused.status, 404);
                QCOMPARE(refused.body.value("code").toString(), QStringLiteral("route_not_found"));
            }
            stop(*program);
        }
        auto program = start(statePath("control-on.sqlite"), {"--test-control"});
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        // The demo provider's address, from the program's log.
        QString demo;
        QByteArray log;
        const QRegularExpression demoLine(
            QStringLiteral("demo provider (http://127\\.0\\.0\\.1:\\d+)"));
        for (QDeadlineTimer until(20000); demo.isEmpty() && !until.hasExpired();) {
            program->waitForReadyRead(100);
            log += program->readAllStandardError();
            const auto m = demoLine.match(QString::fromUtf8(log));
            demo = m.hasMatch() ? m.captured(1) : QString();
        }
        QVERIFY(!demo.isEmpty());
        QCOMPARE(send(base, "POST", "/test-control/deliver", QJsonObject{}).status, 401);
        // Another account of this cloud (signed up) drives neither route.
        const QByteArray stranger =
            signUp(base, QStringLiteral("stranger@example.org"), QStringLiteral("another secret"));
        QVERIFY(!stranger.isEmpty());
        for (const char* path : {"/test-control/deliver", "/test-control/poll"}) {
            const CloudDevAnswer refused =
                send(base, "POST", QString::fromLatin1(path), QJsonObject{}, stranger);
            QCOMPARE(refused.status, 403);
            QCOMPARE(refused.body.value("code").toString(), QStringLiteral("forbidden"));
        }
        const QByteArray token = signIn(base);
        QCOMPARE(
            send(base, "POST", "/test-control/deliver", QJsonObject{{"kind", "postcard"}}, token)
                .status,
            400);

        // A provider token of Demo Mail, as connecting it gives the application.
        const CloudDevAnswer started = send(base, "POST", "/connections/initiate",
                                            QJsonObject{{"source", "demo-mail"}}, token);
        const QString connection = started.body.value("connection_id").toString();
        const QUrl callback = decide(base, started.body.value("oauth_url").toString(), "allow");
        const CloudDevAnswer connected = send(
            base, "POST", "/connections/connect",
            QJsonObject{{"code", QUrlQuery(callback).queryItemValue("code", QUrl::FullyDecoded)},
                        {"state", QUrlQuery(callback).queryItemValue("state", QUrl::FullyDecoded)}},
            token);
        QCOMPARE(connected.status, 200);
        const QByteArray access = connected.body.value("access_token").toString().toUtf8();

        const QString since = send(demo, "GET", "/gmail/v1/users/me/profile", QByteArray(), access)
                                  .body.value("historyId")
                                  .toString();
        QVERIFY(!since.isEmpty());
        const auto added = [&] {
            QStringList ids;
            const CloudDevAnswer history =
                send(demo, "GET", "/gmail/v1/users/me/history?startHistoryId=" + since,
                     QByteArray(), access);
            for (const QJsonValue& record : history.body.value("history").toArray()) {
                for (const QJsonValue& a : record.toObject().value("messagesAdded").toArray()) {
                    ids << a.toObject().value("message").toObject().value("id").toString();
                }
            }
            return ids;
        };
        QVERIFY(added().isEmpty());
        const CloudDevAnswer delivered =
            send(base, "POST", "/test-control/deliver", QJsonObject{{"kind", "newsletter"}}, token);
        QCOMPARE(delivered.status, 200);
        const QString id = delivered.body.value("id").toString();
        QCOMPARE(added(), QStringList{id});
        const CloudDevAnswer message =
            send(demo, "GET", "/gmail/v1/users/me/messages/" + id, QByteArray(), access);
        QVERIFY(message.body.value("labelIds").toArray().contains(QJsonValue("INBOX")));
        QVERIFY(
            message.body.value("labelIds").toArray().contains(QJsonValue("CATEGORY_PROMOTIONS")));

        // No channel yet, then the one found; no device listens on the relay.
        QCOMPARE(send(base, "POST", "/test-control/poll", QJsonObject{}, token)
                     .body.value("channels")
                     .toInt(-1),
                 0);
        QCOMPARE(send(base, "POST", "/channels/discover",
                      QJsonObject{{"connection_id", connection},
                                  {"channels", QJsonArray{QJsonObject{{"capability", "mail"},
                                                                      {"name", "Inbox"},
                                                                      {"external_id", "INBOX"},
                                                                      {"enabled", true}}}}},
                      token)
                     .status,
                 200);
        const CloudDevAnswer polled =
            send(base, "POST", "/test-control/poll", QJsonObject{{"capability", "mail"}}, token);
        QCOMPARE(polled.status, 200);
        QCOMPARE(polled.body.value("channels").toInt(), 1);
        QCOMPARE(polled.body.value("devices").toInt(-1), 0);
        QCOMPARE(
            send(base, "POST", "/test-control/poll", QJsonObject{{"capability", "calendar"}}, token)
                .body.value("channels")
                .toInt(-1),
            0);

        // The demo provider fails the messages when told to, the paths under it too and no
        // other, until it is told to answer again; a bad request changes nothing.
        const QString list = QStringLiteral("/gmail/v1/users/me/messages");
        const auto listStatus = [&] {
            return send(demo, "GET", list + QStringLiteral("?maxResults=5"), QByteArray(), access)
                .status;
        };
        QCOMPARE(listStatus(), 200);
        struct BadFailure {
            const char* why;
            QJsonObject body;
        };
        for (const BadFailure& bad :
             {BadFailure{"no path", QJsonObject{{"status", 500}}},
              BadFailure{"not a path", QJsonObject{{"path", "gmail"}, {"status", 500}}},
              BadFailure{"no error status", QJsonObject{{"path", list}, {"status", 200}}},
              BadFailure{"status as text", QJsonObject{{"path", list}, {"status", "500"}}}}) {
            QVERIFY2(
                send(base, "POST", "/test-control/provider-failure", bad.body, token).status == 400,
                bad.why);
        }
        QCOMPARE(send(base, "POST", "/test-control/provider-failure",
                      QJsonObject{{"path", list}, {"status", 500}}, stranger)
                     .status,
                 403);
        QCOMPARE(listStatus(), 200);
        const CloudDevAnswer failing = send(base, "POST", "/test-control/provider-failure",
                                            QJsonObject{{"path", list}, {"status", 500}}, token);
        QCOMPARE(failing.status, 200);
        QCOMPARE(failing.body.value("status").toInt(), 500);
        QCOMPARE(listStatus(), 500);
        QCOMPARE(send(demo, "GET", list, QByteArray(), access).status, 500);
        QCOMPARE(send(demo, "GET", list + QStringLiteral("/") + id, QByteArray(), access).status,
                 500);
        QCOMPARE(send(demo, "GET", "/gmail/v1/users/me/profile", QByteArray(), access).status, 200);
        const CloudDevAnswer healed = send(base, "POST", "/test-control/provider-failure",
                                           QJsonObject{{"path", list}}, token);
        QCOMPARE(healed.status, 200);
        QVERIFY(healed.body.value("status").isNull());
        QCOMPARE(listStatus(), 200);
        stop(*program);
    }

    // The schedule's new mail is pushed as the provider's webhook on the account's Demo Mail
    // channels (the relay's part is the relay's own test), not on the channels of other sources;
    // so is a change made through the provider's API, as a mailbox's watch tells of every change.
    void pushesTheScheduledNewMail() {
        auto program = start(statePath("push.sqlite"), {"--new-mail-every", "1"});
        const QString base = startedAddress(*program);
        QVERIFY(!base.isEmpty());
        const QByteArray token = signIn(base);
        QByteArray log;
        const auto pushedOn = [&](int channels,
                                  const QString& what = QStringLiteral("new mail \\S+")) {
            const QRegularExpression line(
                QStringLiteral("%1 pushed on %2 channel\\(s\\) to 0 device")
                    .arg(what)
                    .arg(channels));
            for (QDeadlineTimer until(15000); !until.hasExpired();) {
                program->waitForReadyRead(100);
                log += program->readAllStandardError();
                if (line.match(QString::fromUtf8(log)).hasMatch()) {
                    return true;
                }
            }
            return false;
        };
        // Before any connection: pushed on none.
        QVERIFY2(pushedOn(0), log.constData());
        const QRegularExpressionMatch demoLine =
            QRegularExpression(QStringLiteral("demo provider (http://127\\.0\\.0\\.1:\\d+)"))
                .match(QString::fromUtf8(log));
        QVERIFY2(demoLine.hasMatch(), log.constData());
        QByteArray access;
        const auto connect = [&](const char* source, const char* capability, const char* name) {
            const CloudDevAnswer started =
                send(base, "POST", "/connections/initiate", QJsonObject{{"source", source}}, token);
            const QString connection = started.body.value("connection_id").toString();
            const QUrl callback = decide(base, started.body.value("oauth_url").toString(), "allow");
            const CloudDevAnswer connected = send(
                base, "POST", "/connections/connect",
                QJsonObject{
                    {"code", QUrlQuery(callback).queryItemValue("code", QUrl::FullyDecoded)},
                    {"state", QUrlQuery(callback).queryItemValue("state", QUrl::FullyDecoded)}},
                token);
            QCOMPARE(connected.status, 200);
            access = connected.body.value("access_token").toString().toUtf8();
            QCOMPARE(
                send(base, "POST", "/channels/discover",
                     QJsonObject{{"connection_id", connection},
                                 {"channels", QJsonArray{QJsonObject{{"capability", capability},
                                                                     {"name", name},
                                                                     {"external_id", name},
                                                                     {"enabled", true}}}}},
                     token)
                    .status,
                200);
        };
        connect("demo-calendar", "calendar", "Calendar");
        connect("demo-mail", "email", "INBOX");
        log.clear();
        QVERIFY2(pushedOn(1), log.constData());
        const QString demo = demoLine.captured(1);
        const QJsonArray inbox =
            send(demo, "GET", "/gmail/v1/users/me/messages?maxResults=1&labelIds=INBOX",
                 QByteArray(), access)
                .body.value("messages")
                .toArray();
        QVERIFY(!inbox.isEmpty());
        log.clear();
        QCOMPARE(send(demo, "POST",
                      "/gmail/v1/users/me/messages/" +
                          inbox.first().toObject().value("id").toString() + "/trash",
                      QByteArray(), access)
                     .status,
                 200);
        QVERIFY2(pushedOn(1, QStringLiteral("mailbox change")), log.constData());
        stop(*program);
    }

    // Every file of the state, the demo provider's and the databases' logs among them, is the
    // user's alone, in a fresh folder and in one an earlier run left readable.
    void keepsItsFilesPrivate() {
        const QString folder = statePath(QStringLiteral("private"));
        for (const bool earlier : {false, true}) {
            if (earlier) {
                for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
                    QFile::setPermissions(file.filePath(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther);
                }
            }
            auto program = start(folder + QStringLiteral("/cloud.sqlite"));
            const QString base = startedAddress(*program);
            QVERIFY2(!base.isEmpty(), qPrintable(program->readAllStandardError()));
            QVERIFY(!signIn(base).isEmpty());
            QStringList shared;
            QStringList names;
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
                names << file.fileName();
                const auto mode =
                    std::filesystem::status(file.filePath().toStdString()).permissions();
                if ((mode & std::filesystem::perms::all) !=
                    (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)) {
                    shared << file.fileName();
                }
            }
            for (const char* made : {"cloud.sqlite", "cloud.sqlite-wal", "cloud.sqlite-shm",
                                     "demo-provider.sqlite", "demo-provider.sqlite-wal"}) {
                QVERIFY2(names.contains(QLatin1String(made)), made);
            }
            QVERIFY2(shared.isEmpty(), qPrintable(shared.join(u", ")));
            stop(*program);
        }
    }

    void refusesABusyPortAndBadArguments() {
        auto first = start(statePath("busy.sqlite"));
        const QString base = startedAddress(*first);
        QVERIFY(!base.isEmpty());
        const QString port = base.section(QLatin1Char(':'), -1);

        // Its own relay and demo ports: only the cloud's port is taken. The message says why in
        // a person's words, without a source location.
        QProcess second;
        second.start(QStringLiteral(CORVANTA_CLOUD_DEV),
                     {"--port", port, "--relay-port", "0", "--demo-port", "0", "--state",
                      statePath("busy-2.sqlite")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        const QStringList lines =
            QString::fromUtf8(second.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), "nothing on standard error");
        QCOMPARE(lines.last(), QStringLiteral("corvanta-cloud-dev: cannot serve on port %1: bind: "
                                              "Address already in use")
                                   .arg(port));

        // Only the demo provider's port is taken: the message names that port, not the cloud's.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        const QString held = QString::number(holder.serverPort());
        QProcess third;
        third.start(QStringLiteral(CORVANTA_CLOUD_DEV),
                    {"--port", "0", "--relay-port", "0", "--demo-port", held, "--state",
                     statePath("busy-3.sqlite")});
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 1);
        const QStringList told =
            QString::fromUtf8(third.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!told.isEmpty(), "nothing on standard error");
        QCOMPARE(told.last(), QStringLiteral("corvanta-cloud-dev: cannot serve on port %1: bind: "
                                             "Address already in use")
                                  .arg(held));

        for (const QStringList& bad : {QStringList{"--port", "70000"}, QStringList{"--state"},
                                       QStringList{"--colour", "blue"}}) {
            QProcess refused;
            refused.start(QStringLiteral(CORVANTA_CLOUD_DEV), bad);
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 2);
        }
        QProcess unwritable;
        unwritable.start(QStringLiteral(CORVANTA_CLOUD_DEV),
                         {"--port", "0", "--state", "/proc/no/such/cloud.sqlite"});
        QVERIFY(unwritable.waitForFinished(10000));
        QCOMPARE(unwritable.exitCode(), 1);
        QVERIFY(unwritable.readAllStandardError().contains("cannot keep state"));
        stop(*first);
    }
};

QTEST_GUILESS_MAIN(CloudDevTest)
#include "cloud_dev_test.moc"
