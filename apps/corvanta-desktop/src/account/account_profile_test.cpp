/*
 * Tests the account record reader and the profile operations against a scripted HTTP server. The
 * table-driven tests pair a _data method with the test that fetches its rows; each network test
 * builds its own AccountRig, so no session, log or request carries over. Coroutines are run to
 * their end with QCoro::waitFor, after which the result, the requests sent and the log are
 * compared.
 */
#include <qcoro/qcorotask.h>
#include <QJsonDocument>
#include <QTest>

#include "account/account_rig_testutil.hpp"

using namespace corvanta::desktop;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// Has to equal the id inside kProfileBody, which is a separate literal.
const QUuid kProfileUser =
    QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid kProfileDevice =
    QUuid::fromString(QStringLiteral("0e2bd4a5-55a4-4d9b-8c7e-1b0d3c2a9f10"));
const char* const kProfileBody =
    R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","email":"ada@example.com","firstName":"Ada"})";

// The body of the last `method` request to `path`.
QJsonObject profileSentBody(AccountRig& rig, const char* method, const char* path) {
    // One path serves several methods, so the filter on method matters. Later matches overwrite
    // earlier ones, and with no match the result is an empty object.
    QJsonObject body;
    for (const auto& r : rig.server.http().requests_to(path)) {
        if (r.method == method) {
            body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
        }
    }
    return body;
}

}  // namespace

class AccountProfileTest : public QObject {
    Q_OBJECT

  private slots:
    // An empty error column means the record must be read; otherwise it holds the exact message.
    // The rows cover camel-case keys, snake-case keys and a purge date without a time. Pending
    // needs both dates, so the row with deleted_at alone expects false.
    void accountRecord_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("pending");
        QTest::newRow("camel-case names") << QByteArray(kProfileBody) << "" << false;
        QTest::newRow("deleted only")
            << QByteArray(
                   R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","email":"a@b","deleted_at":"2026-01-05T10:00:00Z"})")
            << "" << false;
        QTest::newRow("pending deletion")
            << QByteArray(
                   R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","email":"a@b","deleted_at":"2026-01-05T10:00:00Z","scheduled_purge_at":"2026-02-04"})")
            << "" << true;
        QTest::newRow("no email") << QByteArray(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})")
                                  << "\"email\": required key missing" << false;
    }
    void accountRecord() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(bool, pending);
        const auto read = readAccount(QJsonDocument::fromJson(json).object());
        // Comparing text instead of a flag makes a wrong message fail as well as a wrong outcome.
        // A failed read has no account, so pending is checked only after success.
        QCOMPARE(read ? QString() : read.error().message, error);
        if (read) {
            QCOMPARE(read->isPendingDeletion(), pending);
        }
    }

    // The columns found and failed separate three outcomes: an account, an empty result and an
    // error. Both are false for the account-level row and for the 401.
    void fetchSetsUserId_data() {
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("failed");
        QTest::newRow("ok") << true << 200 << true << false;
        // The status is irrelevant in this row, since no request goes out to receive it.
        QTest::newRow("account level sends nothing") << false << 200 << false << false;
        QTest::newRow("401 is silent") << true << 401 << false << false;
        QTest::newRow("503 fails") << true << 503 << false << true;
    }
    void fetchSetsUserId() {
        QFETCH(bool, device);
        QFETCH(int, status);
        QFETCH(bool, found);
        QFETCH(bool, failed);
        AccountRig rig;
        rig.server.http().script("/account/me", {FakeResponse::text(kProfileBody, status)});
        if (device) {
            rig.registeredDevice(kProfileDevice);
        } else {
            rig.signIn(QStringLiteral("t1"), std::nullopt);
        }
        const auto fetched = QCoro::waitFor(rig.manager->fetchAccountProfile());
        QCOMPARE(!fetched, failed);
        QCOMPARE(fetched && fetched->has_value(), found);
        // Counts requests, so a call that returned the right empty result after contacting the
        // server would still fail.
        QCOMPARE(rig.sent("/account/me"), device ? 1u : 0u);
        // The id must appear in the manager and in the credential store alike, and in neither
        // unless an account was found.
        QCOMPARE(rig.manager->userId().has_value(), found);
        QCOMPARE(rig.credentials->userId().has_value(), found);
        QCOMPARE(rig.log.filter(QStringLiteral("Error fetching account profile")).size(),
                 failed ? 1 : 0);
    }

    void updateAndDeletionBodies() {
        AccountRig rig;
        // The three answers are used in order on one path: the PATCH, the GET that updateAccount
        // makes afterwards, then the DELETE. Without the second one the deletion schedule would go
        // to the GET.
        rig.server.http().script(
            "/account/me",
            {FakeResponse::text(kProfileBody), FakeResponse::text(kProfileBody),
             FakeResponse::text(
                 R"({"deleted_at":"2026-01-05T10:00:00Z","scheduled_purge_at":"2026-02-04T10:00:00Z","grace_period_days":30})")});
        rig.registeredDevice(kProfileDevice);
        const auto updated = QCoro::waitFor(rig.manager->updateAccount(
            std::nullopt, QStringLiteral(""), QStringLiteral("Lovelace")));
        QVERIFY(updated && updated->has_value());
        // Compares the whole object, which proves that the unset email is absent and the empty
        // first name is present.
        QCOMPARE(profileSentBody(rig, "PATCH", "/account/me"),
                 (QJsonObject{{"first_name", ""}, {"last_name", "Lovelace"}}));

        // The white-space reason must disappear from the body, leaving the confirmation as its
        // sole member.
        const auto schedule = QCoro::waitFor(rig.manager->requestAccountDeletion(
            QStringLiteral("ada@example.com"), QStringLiteral("  \n ")));
        QVERIFY(schedule);
        QCOMPARE(schedule->gracePeriodDays, 30);
        QCOMPARE(profileSentBody(rig, "DELETE", "/account/me"),
                 (QJsonObject{{"email_confirmation", "ada@example.com"}}));
    }

    // Covers the operations that test the user token before building a request. The panel link is
    // absent because it has no such test.
    void signedOutOperationsSendNothing() {
        AccountRig rig;
        QCOMPARE(QCoro::waitFor(rig.manager->updateAccount(std::nullopt, {}, {})).error().kind,
                 AuthErrorKind::invalidCredentials);
        QCOMPARE(QCoro::waitFor(rig.manager->requestAccountDeletion({}, std::nullopt)).error().kind,
                 AuthErrorKind::invalidCredentials);
        QCOMPARE(QCoro::waitFor(rig.manager->cancelAccountDeletion()).error().kind,
                 AuthErrorKind::invalidCredentials);
        QVERIFY(rig.server.http().requests().empty());
    }

    // The sequence \/ in the bodies is JSON's escaped slash and decodes to a plain one, so the
    // first row yields an https link.
    void panelLink_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("given");
        QTest::newRow("https") << QByteArray(
                                      "{\"url\":\"https:\\/\\/panel.example/login?t=secret\"}")
                               << true;
        QTest::newRow("http refused")
            << QByteArray("{\"url\":\"http:\\/\\/panel.example/login?t=secret\"}") << false;
        QTest::newRow("not a url") << QByteArray(R"({"url":"::secret"})") << false;
        QTest::newRow("missing") << QByteArray("{}") << false;
    }
    void panelLink() {
        QFETCH(QByteArray, body);
        QFETCH(bool, given);
        AccountRig rig;
        rig.server.http().script("/account/panel-login", {FakeResponse::text(body.toStdString())});
        rig.registeredDevice(kProfileDevice);
        const auto url = QCoro::waitFor(rig.manager->panelLoginURL());
        QCOMPARE(url.has_value(), given);
        // Holds for accepted and refused links alike: the word secret stands in the body of three
        // rows and must not reach the log through an answer or an error.
        QVERIFY(!rig.log.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
    }
};

// Runs on a QCoreApplication, which gives waitFor an event loop without needing a display.
QTEST_GUILESS_MAIN(AccountProfileTest)
#include "account_profile_test.moc"
