/*
 * Drives the account manager's device operations against a scripted cloud and checks the returned
 * result together with its side effects: requests sent, waits taken, stored credentials, settings
 * and log lines. Most tests build a fresh AccountRig, script the server's replies, put a session
 * in place, then block on the coroutine with QCoro::waitFor. Replies have to be scripted before
 * the operation starts, because they are used up in order and the rig's standing answer takes over
 * once they run out. The table-driven tests pair an input row with the full outcome expected for
 * it, so a change in retry, sign-in or removal policy shows up as a changed row.
 */
#include <qcoro/qcorotask.h>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "account/account_rig_testutil.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::provider_http::testing::FakeResponse;
using Kind = DeviceAuthenticationOutcome::Kind;

// The tables below carry reply lists as columns, and a column's type has to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(std::vector<FakeResponse>)

namespace {

// The server hands out this identifier at registration, and other tests store it as an already
// registered device, so paths and answers agree on one value.
const QUuid kThisDevice = QUuid::fromString(QStringLiteral("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10"));

// Builds an error answer whose body carries a message and, when given, a machine-readable code.
// The heartbeat rows depend on that code: the same status 401 leads to different outcomes with
// different codes.
FakeResponse devicesError(int status, const char* message, const char* code = nullptr) {
    Value body = Value::object({{"message", message}});
    if (code != nullptr) {
        // A null code leaves the field out altogether instead of sending an empty one.
        body.if_object()->set("code", code);
    }
    return FakeResponse::json(body, status);
}

// Reads through a separate QSettings object on the rig's file. QSettings objects on one file
// within a process see each other's changes at once, so no sync is needed first. A missing key
// reads as an empty string.
QString devicesSetting(const AccountRig& rig, const char* key) {
    return QSettings(rig.settingsFile(), QSettings::IniFormat).value(QLatin1String(key)).toString();
}

}  // namespace

// Qt Test runs the private slots as tests; a slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row. The rigs are local to the test functions,
// so no session, log or server state passes from one row to the next.
class AccountDevicesTest : public QObject {
    Q_OBJECT

  private slots:
    // The replies column holds only the answers that come before the server's normal registration
    // answer. An empty list therefore means the first POST is accepted, while one 503 means the
    // second is.
    void registration_data() {
        QTest::addColumn<std::vector<FakeResponse>>("replies");
        QTest::addColumn<std::optional<std::string>>("cloudToken");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QList<int>>("waitSeconds");
        QTest::addColumn<bool>("needsReauthentication");
        QTest::addColumn<QString>("signInError");
        // QTest checks the type of a value against its column when the row is filled. The lambda's
        // parameters fix those types: std::nullopt arrives as an optional string, the enum becomes
        // an int and the literal a QString.
        const auto row = [](const char* name, std::vector<FakeResponse> replies,
                            std::optional<std::string> token, Kind kind, int posts,
                            QList<int> waits, bool reauth, const char* error) {
            QTest::newRow(name) << std::move(replies) << token << static_cast<int>(kind) << posts
                                << waits << reauth << QString::fromUtf8(error);
        };
        row("accepted, no token in the answer", {}, std::nullopt, Kind::deviceAuthenticated, 1, {},
            false, "");
        // Three attempts have two pauses between them: POST, 2 s, POST, 4 s, POST. Nothing is
        // waited for after the last failure. The expected sentence embeds the server error's text
        // unchanged between two fixed parts.
        row("503 three times",
            {FakeResponse::status(503), FakeResponse::status(503), FakeResponse::status(503)},
            std::nullopt, Kind::registrationFailed, 3, {2, 4}, false,
            "Your account was accepted, but Corvanta could not register this computer. Server "
            "error (503). Please try again later. Please try again.");
        // The single scripted 503 is spent on the first POST, so the second gets the normal answer
        // after one 2 s pause.
        row("503 then accepted", {FakeResponse::status(503)}, std::nullopt,
            Kind::deviceAuthenticated, 2, {2}, false, "");
        // The cloud client renews the session once and sends again; the second 401 is final.
        row("401 after refresh", {FakeResponse::status(401), FakeResponse::status(401)},
            std::nullopt, Kind::reauthenticationRequired, 2, {}, true,
            "Your account was accepted, but this computer could not be authenticated. Please "
            "sign in again.");
        // Missing key setup is not a condition that a retry can change, so one POST and no wait
        // are expected, and the user sees the server's own message without the registration
        // wording around it.
        row("key setup incomplete",
            {devicesError(409, "Set up your recovery code first", "encryption_setup_incomplete")},
            std::nullopt, Kind::keySetupRequired, 1, {}, false, "Set up your recovery code first");
        // A token other than the proposed one cannot be committed.
        row("answer with another token", {}, std::optional<std::string>("cloud-made"),
            Kind::registrationFailed, 3, {2, 4}, false,
            "Your account was accepted, but Corvanta could not register this computer. The "
            "pending device credential could not be verified Please try again.");
    }
    void registration() {
        QFETCH(std::vector<FakeResponse>, replies);
        QFETCH(std::optional<std::string>, cloudToken);
        QFETCH(int, kind);
        QFETCH(int, posts);
        QFETCH(QList<int>, waitSeconds);
        QFETCH(bool, needsReauthentication);
        QFETCH(QString, signInError);
        AccountRig rig;
        // Exchanging r1 yields t2 and r2. The row with two 401 answers needs this grant: the
        // renewal after the first 401 must succeed for the request to be sent a second time.
        rig.server.set_refresh_grant("r1", "t2", "r2");
        // An empty cloudToken makes the server answer without a token; a set one makes it name a
        // token the manager did not propose.
        rig.server.set_registration(kThisDevice.toString(QUuid::WithoutBraces).toStdString(),
                                    cloudToken);
        rig.server.http().script("/account/devices", std::move(replies));
        rig.signIn(QStringLiteral("t1"), QStringLiteral("r1"));

        const auto result = QCoro::waitFor(rig.manager->requireDeviceAuthentication());
        // On failure the expected kind is compared with itself, so this line catches only a
        // success where the row expects a failure. An unexpected failure shows in the next
        // comparison, where its text meets an empty signInError.
        QCOMPARE(static_cast<int>(result ? Kind::deviceAuthenticated : static_cast<Kind>(kind)),
                 kind);
        QCOMPARE(result ? QString() : result.error().description(), signInError);
        // Counts requests on the registration path only, including a resend made by the cloud
        // client itself. That is why the 401 row expects two posts but no registration wait.
        QCOMPARE(rig.sent("/account/devices"), static_cast<std::size_t>(posts));
        QList<int> waited;
        // The recorded waits are in milliseconds, so 2000 and 4000 become the 2 and 4 of the
        // table. Comparing the whole list checks the order as well as the number of pauses.
        for (const auto w : rig.waits) {
            waited.append(static_cast<int>(w.count() / 1000));
        }
        QCOMPARE(waited, waitSeconds);
        QCOMPARE(rig.manager->needsReauthentication(), needsReauthentication);

        // Every attempt proposes the same pending pair.
        const auto bodies = rig.server.device_registrations();
        // Where only one body was recorded it is compared with itself; the check gains its meaning
        // in rows with several attempts. With no bodies the loop does not run, so front() is not
        // reached.
        for (const Value& body : bodies) {
            QCOMPARE(*body.if_object()->find("proposed_token")->if_string(),
                     *bodies.front().if_object()->find("proposed_token")->if_string());
            QCOMPARE(*body.if_object()->find("fingerprint")->if_string(),
                     *bodies.front().if_object()->find("fingerprint")->if_string());
        }
        // On success the memory copy, the credential store, the push registration and the settings
        // must all agree that this computer is registered.
        if (static_cast<Kind>(kind) == Kind::deviceAuthenticated) {
            QCOMPARE(rig.manager->authLevel(), QStringLiteral("device"));
            QCOMPARE(rig.manager->deviceId(), kThisDevice);
            // These rows get no token in the answer, so the token in use afterwards must be the
            // one the manager proposed in its last request.
            QCOMPARE(rig.manager->deviceToken(),
                     QString::fromStdString(
                         *bodies.back().if_object()->find("proposed_token")->if_string()));
            QCOMPARE(rig.credentials->deviceToken(), rig.manager->deviceToken());
            QCOMPARE(rig.pushEnabled, 1);
            // Registration already tells the cloud the application version, so it also records
            // that version as reported. The start-up check relies on this to send no separate
            // report after registering.
            QCOMPARE(devicesSetting(rig, "lastReportedAppVersion"), QStringLiteral("1.2.3"));
            QVERIFY(!rig.manager->deviceRegistrationBlockMessage());
        } else {
            // A failed registration leaves the account sign-in in place: the level falls back to
            // the user token, and the refresh token is still stored, even where signing in again
            // is required.
            QCOMPARE(rig.manager->authLevel(), QStringLiteral("account"));
            QCOMPARE(rig.credentials->refreshToken().has_value(), true);
        }
        // Only the key-setup failure is checked for a lasting block message, which the session
        // exposes as an observable property after the call has returned.
        if (static_cast<Kind>(kind) == Kind::keySetupRequired) {
            QCOMPARE(rig.manager->deviceRegistrationBlockMessage(),
                     QStringLiteral("Set up your recovery code first"));
        }
    }

    // Pins the exact registration request, with registerDevice called directly so that no retry
    // loop is involved.
    void registrationBody() {
        AccountRig rig;
        rig.signIn(QStringLiteral("t1"), QStringLiteral("r1"));
        QVERIFY(QCoro::waitFor(rig.manager->registerDevice()));
        const auto bodies = rig.server.device_registrations();
        QCOMPARE(bodies.size(), 1u);
        const auto* o = bodies.front().if_object();
        QStringList keys;
        // The keys are collected in the order in which the object yields them and compared as a
        // list, so an added, missing or moved field fails the test. The installation identifier is
        // not among them, in line with the rule that it is not sent.
        for (const auto& [key, value] : *o) {
            keys.append(QString::fromStdString(key));
        }
        QCOMPARE(keys, (QStringList{"fingerprint", "proposed_token", "name", "device_type",
                                    "platform", "attributes"}));
        QCOMPARE(*o->find("name")->if_string(), "Ada's Laptop");
        QCOMPARE(*o->find("device_type")->if_string(), "linux");
        QCOMPARE(*o->find("platform")->if_string(), "Linux");
        QCOMPARE(*o->find("attributes")->if_object()->find("app_version")->if_string(), "1.2.3");
        QCOMPARE(o->find("proposed_token")->if_string()->size(), 43u);
    }

    // The rows fix the order of preference: the pretty name wins even when a host name exists, the
    // host name serves when the pretty name is empty, and a fixed text covers the case where both
    // are empty.
    void deviceName_data() {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("pretty name") << "Ada's Laptop"
                                     << "ada"
                                     << "Ada's Laptop";
        QTest::newRow("host name") << ""
                                   << "ada"
                                   << "ada";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Linux computer";
    }
    void deviceName() {
        QFETCH(QString, pretty);
        QFETCH(QString, host);
        QFETCH(QString, name);
        AccountRig rig;
        // The names are set before the descriptor is requested, because it is built from what the
        // environment reports at that time.
        rig.prettyName = pretty;
        rig.hostName = host;
        const DeviceDescriptor d = QCoro::waitFor(rig.manager->currentDeviceDescriptor());
        QCOMPARE(d.name, name);
        QCOMPARE(d.deviceType, QStringLiteral("linux"));
        // A second descriptor must carry the same identifier, so the manager may not make up a new
        // one per call.
        QCOMPARE(QCoro::waitFor(rig.manager->currentDeviceDescriptor()).installationId,
                 d.installationId);
    }

    // The rows cover which tokens exist at start-up. With both, the device is already registered
    // and only the version is reported. A device token alone asks for a new sign-in and sends
    // neither request. A user token alone leads to one registration, which makes a separate
    // version report unnecessary.
    void startUpCheck_data() {
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::size_t>("registrations");
        QTest::addColumn<std::size_t>("reports");
        QTest::newRow("both tokens: version report")
            << true << true << static_cast<int>(Kind::deviceAuthenticated) << std::size_t{0}
            << std::size_t{1};
        QTest::newRow("device token, session lapsed")
            << false << true << static_cast<int>(Kind::reauthenticationRequired) << std::size_t{0}
            << std::size_t{0};
        QTest::newRow("user token only: registers")
            << true << false << static_cast<int>(Kind::deviceAuthenticated) << std::size_t{1}
            << std::size_t{0};
    }
    void startUpCheck() {
        QFETCH(bool, user);
        QFETCH(bool, device);
        QFETCH(int, kind);
        QFETCH(std::size_t, registrations);
        QFETCH(std::size_t, reports);
        AccountRig rig;
        {
            // The surrounding braces release the mutation lock before the manager runs. Its writer
            // thread takes the same lock for credential writes, and waitFor would not return if
            // the test still held it.
            auto m = rig.credentials->lockMutation();
            m.setUserToken(user ? std::optional<QString>(QStringLiteral("t1")) : std::nullopt);
            m.setDeviceToken(device ? std::optional<QString>(QStringLiteral("dev-1"))
                                    : std::nullopt);
            m.setDeviceId(device ? std::optional<QUuid>(kThisDevice) : std::nullopt);
        }
        // The store was filled behind the manager's back, so its in-memory tokens stay empty until
        // they are loaded here.
        rig.manager->loadStoredSession();
        // Two callers at once share one check.
        auto first = rig.manager->ensureDeviceAuthentication();
        // A QCoro task starts running when it is created, so the first check is already under way
        // when the second call is made. Waiting for the first before creating the second would not
        // exercise the sharing.
        auto second = rig.manager->ensureDeviceAuthentication();
        QCOMPARE(static_cast<int>(QCoro::waitFor(std::move(first)).kind), kind);
        QCOMPARE(static_cast<int>(QCoro::waitFor(std::move(second)).kind), kind);
        // The totals cover both callers: a check that ran twice could send two registrations or
        // two reports.
        QCOMPARE(rig.server.device_registrations().size(), registrations);
        QCOMPARE(rig.server.device_updates().size(), reports);
        QCOMPARE(rig.manager->needsReauthentication(),
                 static_cast<Kind>(kind) == Kind::reauthenticationRequired);
        // The version is reported once.
        (void)QCoro::waitFor(rig.manager->ensureDeviceAuthentication());
        // This call begins a new check after the shared one has ended, so the unchanged total
        // comes from the recorded version and not from sharing.
        QCOMPARE(rig.server.device_updates().size(), reports);
    }

    // The rows separate three reactions to a heartbeat: asking for a new sign-in, requesting the
    // local removal, or only logging a passing failure. An empty line column means that no device
    // line may be logged.
    void heartbeat_data() {
        QTest::addColumn<std::vector<FakeResponse>>("replies");
        QTest::addColumn<bool>("reauth");
        QTest::addColumn<bool>("removal");
        QTest::addColumn<QString>("line");
        const QString transient =
            QStringLiteral("[AccountManager] Device trust heartbeat failed transiently: ");
        QTest::newRow("200") << std::vector<FakeResponse>{} << false << false << QString();
        QTest::newRow("401 plain")
            << std::vector<FakeResponse>{FakeResponse::status(401)} << true << false
            << "[AccountManager] Device trust requires signing in again";
        // The error code outranks the status: this 401 neither asks for a sign-in nor removes
        // anything, unlike the plain 401 above.
        QTest::newRow("401 registration required")
            << std::vector<FakeResponse>{devicesError(401, "Register first",
                                                      "device_registration_required")}
            << false << false << transient + QStringLiteral("Register first");
        // This code and the deactivation code below it report that the cloud no longer accepts the
        // device, so the removal is requested without a heartbeat log line.
        QTest::newRow("401 device invalid")
            << std::vector<FakeResponse>{devicesError(401, "Unknown device", "device_invalid")}
            << false << true << QString();
        QTest::newRow("403 deactivated")
            << std::vector<FakeResponse>{devicesError(403, "Signed out", "device_deactivated")}
            << false << true << QString();
        // A 404 for the device's own entry counts as passing trouble. Erasing local data takes one
        // of the explicit device codes, not merely a missing entry.
        QTest::newRow("404") << std::vector<FakeResponse>{FakeResponse::status(404)} << false
                             << false << transient + cloud::APIError::notFound().description();
        QTest::newRow("503") << std::vector<FakeResponse>{FakeResponse::status(503)} << false
                             << false
                             << transient +
                                    QStringLiteral("Server error (503). Please try again later.");
        // Three dropped answers are scripted so that repeated tries by the cloud client meet the
        // same result. The expected line stops before the connection error's own wording.
        QTest::newRow("dropped connection")
            << std::vector<FakeResponse>{FakeResponse::no_answer(), FakeResponse::no_answer(),
                                         FakeResponse::no_answer()}
            << false << false << transient;
    }
    void heartbeat() {
        QFETCH(std::vector<FakeResponse>, replies);
        QFETCH(bool, reauth);
        QFETCH(bool, removal);
        QFETCH(QString, line);
        AccountRig rig;
        const std::string id = kThisDevice.toString(QUuid::WithoutBraces).toStdString();
        // This entry is what the server returns when no reply is scripted, which is how the row
        // named 200 gets a valid answer.
        rig.server.set_devices(Value::array({Value::object({{"id", id},
                                                            {"name", "Ada's Laptop"},
                                                            {"device_type", "linux"},
                                                            {"status", "active"},
                                                            {"created_at", "2026-01-05T10:00:00Z"},
                                                            {"current", true}})}));
        rig.server.http().script("/account/devices/" + id, std::move(replies));
        rig.registeredDevice(kThisDevice);
        // A message left from earlier shows below that the demand for a new sign-in clears it.
        rig.manager->setDeviceRegistrationBlockMessage(QStringLiteral("earlier"));
        // The spy has to exist before the heartbeat runs, since it records only signals emitted
        // after its creation.
        QSignalSpy removals(rig.manager.get(), &AccountManager::forcedRemovalRequested);
        // Drops lines logged while the session was set up, so the counts below belong to the
        // heartbeat.
        rig.log.clear();
        QCoro::waitFor(rig.manager->deviceTrustHeartbeat());
        QCOMPARE(rig.manager->needsReauthentication(), reauth);
        QCOMPARE(removals.size(), removal ? 1 : 0);
        const QStringList own = rig.log.filter(QStringLiteral("[AccountManager] Device"));
        if (line.isEmpty()) {
            QVERIFY2(own.isEmpty(), qPrintable(own.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(own.size(), 1);
            // Comparing only the start lets a row leave the tail of the message open, as the
            // dropped-connection row does.
            QVERIFY2(own.first().startsWith(line), qPrintable(own.first()));
        }
        // Once a new sign-in is required, another heartbeat must send nothing: the request count
        // before and after it is equal.
        if (reauth) {
            QVERIFY(!rig.manager->deviceRegistrationBlockMessage());
            // Later heartbeats stay silent until a sign-in clears the flag.
            const std::size_t before = rig.sent("/account/devices/" + id);
            QCoro::waitFor(rig.manager->deviceTrustHeartbeat());
            QCOMPARE(rig.sent("/account/devices/" + id), before);
        }
    }

    // The device list may arrive under either of two keys. A count of 0 is a valid empty list,
    // whereas -1 stands for an error result.
    void deviceList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");  // -1: fails
        const QByteArray item =
            R"({"id":"0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10","name":"A","device_type":"linux","status":"active","created_at":"2025-01-02"})";
        QTest::newRow("items") << (QByteArray(R"({"items":[)") + item + "]}") << 1;
        QTest::newRow("data") << (QByteArray(R"({"data":[)") + item + "," + item + "]}") << 2;
        // The presence of the key decides, not its content: an empty items list gives 0 even
        // though data holds one record.
        QTest::newRow("items preferred")
            << (QByteArray(R"({"items":[],"data":[)") + item + "]}") << 0;
        // Valid JSON with neither key is an error and must not pass for an account without
        // devices.
        QTest::newRow("neither") << QByteArray("{}") << -1;
        // The first record is good and the second has a date in another format. The expected
        // result is -1 and not 1, so a partly readable list is not shown as if it were complete.
        // The item is copied first because replace() changes the array it is called on.
        QTest::newRow("one bad date fails all")
            << (QByteArray(R"({"items":[)") + item + "," +
                QByteArray(item).replace("2025-01-02", "02/01/2025") + "]}")
            << -1;
    }
    void deviceList() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        AccountRig rig;
        rig.server.http().script("/account/devices", {FakeResponse::text(body.toStdString())});
        rig.registeredDevice(kThisDevice);
        const auto listed = QCoro::waitFor(rig.manager->listDevices());
        QCOMPARE(listed ? static_cast<int>(listed->size()) : -1, count);
        // contains() asks for a log line equal to the whole text, while filter() accepts any line
        // that holds the prefix. Either is enough, so the decoding detail after the prefix is left
        // open.
        if (!listed) {
            QVERIFY(
                rig.log.contains(QStringLiteral("[AccountManager] Device list failed: ") +
                                     QStringLiteral("Failed to decode response: "),
                                 Qt::CaseSensitive) ||
                !rig.log.filter(QStringLiteral("[AccountManager] Device list failed: ")).isEmpty());
        }
    }

    // Tests the record reader without a server. It accepts deviceType as well as the device_type
    // spelling used in the list test, and a creation time with fractional seconds.
    void deviceRecordFields() {
        const auto item = readDeviceListItem(QJsonDocument::fromJson(R"({
            "id":"0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10","name":"A","deviceType":"linux",
            "status":"active","created_at":"2025-01-02T03:04:05.123Z","last_sync_at":null,
            "current":"yes","attributes":{"os":"linux"}})")
                                                 .object());
        QVERIFY(item);
        QCOMPARE(item->deviceType, QStringLiteral("linux"));
        // The text "yes" is not taken as true, an absent capabilities field stays unset, and a
        // null last_sync_at means no sync time; none of them makes the record unreadable.
        QVERIFY(!item->current && !item->capabilities && !item->lastSyncAt);
        // A last_sync_at of the wrong type rejects the whole record. The date-only created_at is
        // not the cause, as the list test accepts the same form.
        QVERIFY(!readDeviceListItem(QJsonDocument::fromJson(R"({
            "id":"0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10","name":"A","deviceType":"linux",
            "status":"active","created_at":"2025-01-02","last_sync_at":5})")
                                        .object()));
    }

    // The identifier is given in upper case with braces, while the expected path has it in lower
    // case without them, so the test also fixes how a device is addressed.
    void deactivation() {
        AccountRig rig;
        const QUuid other =
            QUuid::fromString(QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
        const std::string path = "/account/devices/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        // An empty 2xx answer is a success.
        rig.server.http().script(path, {FakeResponse::status(204), FakeResponse::status(404)});
        rig.registeredDevice(kThisDevice);
        QVERIFY(QCoro::waitFor(rig.manager->deactivateDevice(other)));
        // The second call consumes the scripted 404, which has to come back as an error although
        // the first call for the same device succeeded.
        const auto missing = QCoro::waitFor(rig.manager->deactivateDevice(other));
        QVERIFY(!missing);
        QCOMPARE(missing.error().description(), QStringLiteral("Resource not found"));
        // Exactly one failure line for two calls: the successful deactivation must not log one.
        QCOMPARE(
            rig.log.filter(QStringLiteral("[AccountManager] Device deactivation failed: ")).size(),
            1);

        // Signed out: refused before sending.
        QCoro::waitFor(rig.manager->setUserToken(std::nullopt));
        QCOMPARE(QCoro::waitFor(rig.manager->listDevices()).error().kind,
                 AuthErrorKind::invalidCredentials);
        // The two deactivations above make up the whole count for this path.
        QCOMPARE(rig.sent(path), 2u);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that waitFor needs
// without requiring a display.
QTEST_GUILESS_MAIN(AccountDevicesTest)
#include "account_devices_test.moc"
