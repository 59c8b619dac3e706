/*
 * Runs the wrapped key client and the API client beneath it against a fake cloud server over HTTP.
 * A rig joins the server, a scripted account and the client; a test stores data or scripts an
 * answer, waits for the call to finish, then checks the result and often the requests the server
 * recorded. The record readers are tested on their own with JSON literals. The later tests cover
 * redirects, session renewal and other account paths that use the same client.
 */
#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "cloud/wrapped_key_client.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::cloud;
using corvanta_base::json::Value;
using corvanta_core::cloud::testing::FakeCloudServer;
using corvanta_core::cloud::testing::StoredWrap;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// A signed-in, registered device whose refresh exchanges its refresh token at the fake cloud.
class WrappedKeysAccount : public AccountAccess {
  public:
    explicit WrappedKeysAccount(QString base) : base_(std::move(base)) {}

    // The fake accepts this token until a test sets another accepted one, which makes the session
    // look expired.
    std::optional<QString> token = QStringLiteral("t1");
    // While this is empty a refresh fails at once and sends nothing.
    std::optional<QString> refreshToken;
    QString level = QStringLiteral("device");
    // Counts attempts, failed ones included, because it is raised before anything else happens.
    int refreshes = 0;

    QCoro::Task<std::optional<QString>> getValidToken() override {
        // A copy: QCoro 0.8 moves from any lvalue named in `co_return`, members too.
        std::optional<QString> current = token;
        co_return current;
    }
    std::optional<QString> deviceToken() const override { return QStringLiteral("dev-1"); }
    std::optional<QUuid> deviceId() const override { return std::nullopt; }
    QString authLevel() const override { return level; }
    // The token passed in is ignored, so each call is a real attempt and the counter shows how
    // often the client asked.
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString>) override {
        ++refreshes;
        if (!refreshToken) {
            co_return false;
        }
        HttpRequest r;
        r.method = "POST";
        r.url = QUrl(base_ + QStringLiteral("/account/refresh"));
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QJsonDocument(QJsonObject{{"refresh_token", *refreshToken}}).toJson();
        // Sent straight through the session and not through the API client. A refused refresh
        // therefore cannot start another refresh, and the fake still records the request.
        const auto answer = UrlSession::shared().send(r);
        // A transport failure or another status leaves both tokens as they were.
        if (!answer || answer->status != 200) {
            co_return false;
        }
        const QJsonObject body = QJsonDocument::fromJson(answer->body).object();
        // Both tokens are replaced together, because the answer to a refresh carries a new refresh
        // token as well; the next refresh sends that one.
        token = body.value(QStringLiteral("token")).toString();
        refreshToken = body.value(QStringLiteral("refresh_token")).toString();
        co_return true;
    }
    void startForcedRemoval(ForcedRemovalReason) override {}

  private:
    QString base_;
};

// Members are initialized in the order declared: the base address needs the running server, and
// the account needs the base address. The callbacks given to the client hold a pointer to the rig,
// so a rig must stay where it was created while its client is in use.
struct WrappedKeysRig {
    FakeCloudServer server;
    QString base = QString::fromStdString(server.base_url());
    std::shared_ptr<WrappedKeysAccount> account = std::make_shared<WrappedKeysAccount>(base);
    QStringList log;
    std::shared_ptr<APIClient> api;
    // Starts without a client and is replaced at the end of the constructor, once the dependencies
    // have been filled in.
    WrappedKeyClient keys{nullptr};

    WrappedKeysRig() {
        APIClient::Dependencies deps;
        deps.apiUrl = [this] { return base; };
        deps.account = account;
        deps.log = [this](const QString& line) { log.append(line); };
        // Finishes immediately, so a pause the client asks for between sends takes no time in a
        // test.
        deps.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        api = std::make_shared<APIClient>(std::move(deps));
        keys = WrappedKeyClient(api);
    }
};

QJsonValue parsedJson(const char* text) {
    const QJsonDocument d = QJsonDocument::fromJson(text);
    // Text that does not parse ends up as an empty object, which would then fail on its missing
    // members.
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

}  // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in "_data" supplies the rows
// for the slot of the same name.
class WrappedKeyClientTest : public QObject {
    Q_OBJECT

  private slots:
    void kinds() {
        QCOMPARE(allWrappedKeyKinds(),
                 (QList<WrappedKeyKind>{WrappedKeyKind::recoveryCode, WrappedKeyKind::passphrase}));
        QCOMPARE(wrappedKeyKindText(WrappedKeyKind::recoveryCode), QStringLiteral("recovery_code"));
        QCOMPARE(wrappedKeyKindFromText(QStringLiteral("passphrase")), WrappedKeyKind::passphrase);
        // Only the capital letter differs, which shows that the lookup respects case.
        QVERIFY(!wrappedKeyKindFromText(QStringLiteral("Passphrase")));
    }

    // An empty error text marks a row that must be read successfully; otherwise the text is the
    // exact message expected.
    void summaries_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("last used null")
            << QByteArray(
                   R"({"kind":"recovery_code","version":1,"created_at":"2026-01-05T10:00:00Z","last_used_at":null})")
            << "";
        QTest::newRow("last used missing, passphrase")
            << QByteArray(
                   R"({"kind":"passphrase","version":2,"created_at":"2026-01-05T10:00:00.5Z"})")
            << "";
        QTest::newRow("unknown kind")
            << QByteArray(R"({"kind":"passkey","version":1,"created_at":"2026-01-05T10:00:00Z"})")
            << "\"kind\": unknown kind";
        // 4294967296 is 2 to the power of 32, whose low 32 bits are zero, so an unchecked cast
        // would accept it as version 0.
        QTest::newRow("version beyond 32 bits")
            << QByteArray(
                   R"({"kind":"passphrase","version":4294967296,"created_at":"2026-01-05T10:00:00Z"})")
            << "\"version\": not a 32-bit integer";
        QTest::newRow("created_at unreadable")
            << QByteArray(R"({"kind":"passphrase","version":1,"created_at":"yesterday"})")
            << "\"created_at\": cannot decode date string";
    }
    void summaries() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const auto read = readWrappedKeySummary(parsedJson(json.constData()));
        QCOMPARE(read.has_value(), error.isEmpty());
        if (read) {
            // Neither readable row has a last use, one through null and one through absence; both
            // must read as empty and be written without the member.
            QVERIFY(!read->lastUsedAt);
            QVERIFY(!writeWrappedKeySummary(*read).toObject().contains("last_used_at"));
            // Only the kind is compared after the round trip. Writing drops fractions of a second,
            // so the row with 10:00:00.5 would come back with a different creation time.
            QCOMPARE(readWrappedKeySummary(writeWrappedKeySummary(*read)).value().kind, read->kind);
        } else {
            // The expected text starts with the quoted key, which tells the reader of the error
            // which member was at fault.
            QCOMPARE(read.error().message, error);
        }
    }

    void blobs_data() {
        QTest::addColumn<QString>("blob");
        QTest::addColumn<bool>("ok");
        // The first group "AAEC" holds the bytes 0, 1, 2 and "Aw==" holds 3, four bytes in all.
        QTest::newRow("padded") << "AAECAw==" << true;
        QTest::newRow("line break") << "AAEC\nAw==" << false;
        QTest::newRow("blank") << "AAEC Aw==" << false;
        // Four characters are a complete group, so the length is fine and only "-" and "_" can
        // cause the refusal.
        QTest::newRow("url alphabet") << "AA-_" << false;
    }
    void blobs() {
        QFETCH(QString, blob);
        QFETCH(bool, ok);
        const QJsonObject json{{"kind", "recovery_code"},
                               {"version", 1},
                               {"created_at", "2026-01-05T10:00:00Z"},
                               {"blob", blob}};
        const auto read = readWrappedKeyBlob(json);
        QCOMPARE(read.has_value(), ok);
        if (ok) {
            // The length is given because the first byte is zero; without it the literal would be
            // read as an empty string.
            QCOMPARE(read->blob, QByteArray("\x00\x01\x02\x03", 4));
            QCOMPARE(writeWrappedKeyBlob(*read).toObject().value("blob").toString(), blob);
        } else {
            QCOMPARE(read.error().message, QStringLiteral("\"blob\": blob is not valid base64"));
        }
    }

    void listsTheStoredCopies() {
        WrappedKeysRig rig;
        // `waitFor` runs the event loop until the task is done, so the test can use the result
        // directly. With nothing stored, the call must succeed with an empty list and not report
        // `notFound`.
        auto none = QCoro::waitFor(rig.keys.list());
        QVERIFY(none.has_value());
        QVERIFY(none->isEmpty());

        rig.server.put_wrap("recovery_code",
                            StoredWrap{Value(1), "AAECAw==", "2026-01-05T10:00:00Z", std::nullopt});
        rig.server.put_wrap("passphrase", StoredWrap{Value(3), "AAECAw==", "2026-01-06T10:00:00Z",
                                                     "2026-01-07T10:00:00Z"});
        auto two = QCoro::waitFor(rig.keys.list());
        QVERIFY(two.has_value());
        QCOMPARE(two->size(), 2);
        QCOMPARE(two->at(0).kind, WrappedKeyKind::recoveryCode);
        // Version 3 and a last use belong to the second copy only, so these checks also show that
        // the two records were not mixed up.
        QCOMPARE(two->at(1).version, 3);
        QVERIFY(two->at(1).lastUsedAt.has_value());

        // An object where the list belongs fails as a whole; its body stays out of the log.
        rig.server.http().script("/account/keys",
                                 {FakeResponse::text(R"({"items":[]})", 200, "application/json")});
        auto object = QCoro::waitFor(rig.keys.list());
        QVERIFY(!object.has_value());
        QCOMPARE(object.error().description(),
                 QStringLiteral("Failed to decode response: expected an array"));
        // The whole log is compared, so one extra line, such as one quoting the body, fails the
        // test.
        QCOMPARE(rig.log,
                 (QStringList{"[APIClient] Decoding error for /account/keys",
                              "[APIClient] Raw response: <redacted: sensitive endpoint>"}));
    }

    void fetchesOneKind() {
        WrappedKeysRig rig;
        auto missing = QCoro::waitFor(rig.keys.fetch(WrappedKeyKind::recoveryCode));
        QVERIFY(!missing.has_value());
        // Unlike the list, a single kind that is not stored is an error, and it has its own kind,
        // not `clientError`.
        QCOMPARE(missing.error().kind, APIErrorKind::notFound);

        rig.server.put_wrap("recovery_code", StoredWrap{Value(1), "AAECAw=="});
        auto fetched = QCoro::waitFor(rig.keys.fetch(WrappedKeyKind::recoveryCode));
        QVERIFY(fetched.has_value());
        QCOMPARE(fetched->blob, QByteArray("\x00\x01\x02\x03", 4));
        const auto requests = rig.server.http().requests();
        // The last request is the one to look at, since the failed fetch above was recorded too.
        QCOMPARE(requests.back().target, std::string("/account/keys/recovery_code"));
        // The two headers carry what the account returned from `getValidToken` and `deviceToken`.
        QCOMPARE(requests.back().header("authorization"), std::string("Bearer t1"));
        QCOMPARE(requests.back().header("x-corvanta-device"), std::string("dev-1"));

        // The answer is returned as it came, whatever kind it names.
        rig.server.http().script("/account/keys/recovery_code",
                                 {FakeResponse::json(Value::object({{"kind", "passphrase"},
                                                                    {"version", 7},
                                                                    {"created_at", "2026-01-05"},
                                                                    {"blob", ""}}))});
        auto other = QCoro::waitFor(rig.keys.fetch(WrappedKeyKind::recoveryCode));
        // The scripted answer also has a date without a time and an empty blob, and both must be
        // accepted.
        QVERIFY(other.has_value());
        QCOMPARE(other->kind, WrappedKeyKind::passphrase);
    }

    void claimsTheFirstCopyOnce() {
        WrappedKeysRig rig;
        auto first = QCoro::waitFor(
            rig.keys.claim(WrappedKeyKind::recoveryCode, QByteArray("\x00\x01\x02\x03", 4), 1));
        QVERIFY(first.has_value());
        QCOMPARE(*first, true);
        const auto claims = rig.server.http().requests_to("/account/keys/claim");
        QCOMPARE(claims.size(), size_t(1));
        // Comparing the raw text fixes the order of the members and the compact form, which a
        // comparison of parsed objects would miss.
        QCOMPARE(claims.at(0).body,
                 std::string(R"({"kind":"recovery_code","version":1,"blob":"AAECAw=="})"));

        // Another claim, this device's own repeated one too, loses quietly.
        auto second =
            QCoro::waitFor(rig.keys.claim(WrappedKeyKind::recoveryCode, QByteArray("\x05", 1), 1));
        QVERIFY(second.has_value());
        // Losing is a successful call whose value is false, so a caller has to look at the value
        // and not only at whether there is an error.
        QCOMPARE(*second, false);
        // The stored blob is still that of the first claim; the single byte 5 has not replaced it.
        QCOMPARE(rig.server.wrap("recovery_code")->blob, std::string("AAECAw=="));
    }

    void claimFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Status 409 does not make a lost claim by itself. With another code, or none, the claim
        // must fail and show the cloud's own message.
        QTest::newRow("conflict with another code")
            << 409 << QByteArray(R"({"message":"Busy","code":"busy"})") << "Busy";
        QTest::newRow("conflict without a code")
            << 409 << QByteArray(R"({"message":"Busy"})") << "Busy";
        // The body is empty, so the sentence expected here is the fixed one of `notFound`.
        QTest::newRow("not found") << 404 << QByteArray() << "Resource not found";
    }
    void claimFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        WrappedKeysRig rig;
        rig.server.http().script(
            "/account/keys/claim",
            {FakeResponse::text(body.toStdString(), status, "application/json")});
        auto claimed = QCoro::waitFor(rig.keys.claim(WrappedKeyKind::recoveryCode, "k", 1));
        QVERIFY(!claimed.has_value());
        QCOMPARE(claimed.error().description(), error);
    }

    void claimWithoutAUsableAddressSendsNothing() {
        WrappedKeysRig rig;
        // The base address is swapped after the client was built; this takes effect because the
        // client asks for it through a callback that reads the member.
        rig.base = QStringLiteral("http://cloud.example.test");
        auto claimed = QCoro::waitFor(rig.keys.claim(WrappedKeyKind::recoveryCode, "k", 1));
        QVERIFY(!claimed.has_value());
        QCOMPARE(claimed.error().kind, APIErrorKind::invalidURL);
        // `claim` returns when the request cannot be built, before its sending step, so the fake
        // has recorded nothing.
        QCOMPARE(rig.server.http().requests().size(), size_t(0));
    }

    // A redirect is answered as it stands: the credentials never reach the other address.
    void redirectCarriesNoCredentialOnward() {
        WrappedKeysRig rig;
        // A second server plays the target of the redirect. Its empty request list is the proof
        // that the client did not follow.
        FakeCloudServer elsewhere;
        rig.server.http().script(
            "/account/keys",
            {FakeResponse::status(302).header("Location", elsewhere.base_url() + "/account/keys")});
        auto listed = QCoro::waitFor(rig.keys.list());
        QVERIFY(!listed.has_value());
        // 302 is outside the handled status classes, so it surfaces as an unknown error with the
        // number in its text.
        QCOMPARE(listed.error().description(), QStringLiteral("Unknown error: 302"));
        QCOMPARE(elsewhere.http().requests().size(), size_t(0));
        // Exactly one request also shows that the client did not try the redirected call again.
        QCOMPARE(rig.server.http().requests().size(), size_t(1));
    }

    // An expired session is renewed at the cloud once and the request sent again.
    void expiredSessionIsRenewedOnce() {
        WrappedKeysRig rig;
        // The account still holds "t1", so the first list is refused and the client has to
        // refresh.
        rig.server.http().set_accepted_token("t-current");
        rig.server.set_refresh_grant("r1", "t2", "r2");
        rig.account->refreshToken = QStringLiteral("r1");
        auto listed = QCoro::waitFor(rig.keys.list());
        QVERIFY(listed.has_value());
        QCOMPARE(rig.account->refreshes, 1);
        const auto requests = rig.server.http().requests();
        // The three are the list with "t1", the refresh, and the list again with "t2".
        QCOMPARE(requests.size(), size_t(3));
        QCOMPARE(requests.at(0).header("authorization"), std::string("Bearer t1"));
        QCOMPARE(requests.at(1).path, std::string("/account/refresh"));
        QCOMPARE(requests.at(2).header("authorization"), std::string("Bearer t2"));

        // A refresh token the cloud no longer takes: one refresh, then "Not authenticated".
        rig.server.http().set_accepted_token("t-other");
        // The account holds "r2" from the first renewal while the fake now takes only "r-other",
        // so the refresh returns false.
        rig.server.set_refresh_grant("r-other", "t3", "r3");
        auto rejected = QCoro::waitFor(rig.keys.list());
        QVERIFY(!rejected.has_value());
        QCOMPARE(rejected.error().kind, APIErrorKind::unauthorized);
        // The counter went from 1 to 2, so the second list tried one refresh and then gave up.
        QCOMPARE(rig.account->refreshes, 2);
    }

    // The key exchange's relay: what one device posts, the other reads back unchanged.
    void keyExchangeRelay() {
        WrappedKeysRig rig;
        const QString device =
            QStringLiteral("/account/devices/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        // The client accepts any response type, so the test supplies small readers for the one
        // member it needs from each answer.
        const ResponseType<QString> publicKey{[](const QJsonValue& v) -> JsonResult<QString> {
            auto r = JsonReader::open(v, JsonCoder{});
            if (!r) {
                return std::unexpected(r.error());
            }
            QString key = r->text(QStringLiteral("public_key"));
            return r->finish(std::move(key));
        }};
        const ResponseType<QString> transfer{[](const QJsonValue& v) -> JsonResult<QString> {
            auto r = JsonReader::open(v, JsonCoder{});
            if (!r) {
                return std::unexpected(r.error());
            }
            QString text = r->text(QStringLiteral("key_transfer"));
            return r->finish(std::move(text));
        }};
        const auto get = [&rig](const QString& path) {
            // `value()` throws if the request could not be built, so such a failure cannot pass
            // unnoticed as an answer from the cloud.
            return QCoro::waitFor(rig.api->makeRequest(path, "GET")).value();
        };
        const auto post = [&rig](const QString& path, const char* member, const QString& value) {
            const QJsonObject body{{QString::fromLatin1(member), value}};
            auto request =
                QCoro::waitFor(rig.api->makeRequest(path, "POST", jsonBody(body))).value();
            // Reduced to success or failure, as the body of the answer is not used.
            return QCoro::waitFor(rig.api->request(request, emptyResponse())).has_value();
        };

        // Asked before anything was posted, so the later success must come from the posts.
        auto nothingYet = QCoro::waitFor(rig.api->request(get(device + "/key-transfer"), transfer));
        QCOMPARE(nothingYet.error().kind, APIErrorKind::notFound);

        QVERIFY(post(device + "/key-request", "public_key", QStringLiteral("cHVibGlj")));
        QCOMPARE(QCoro::waitFor(rig.api->request(get(device + "/key-request"), publicKey)).value(),
                 QStringLiteral("cHVibGlj"));
        // Posting and reading use different paths here: the value goes to "key-response" and is
        // read back from "key-transfer". The key request above uses one path for both.
        QVERIFY(post(device + "/key-response", "key_transfer", QStringLiteral("c2VhbGVk")));
        QCOMPARE(QCoro::waitFor(rig.api->request(get(device + "/key-transfer"), transfer)).value(),
                 QStringLiteral("c2VhbGVk"));
    }

    // The device list may renew the session at any auth level.
    void deviceListRenewsAnAnonymousSession() {
        WrappedKeysRig rig;
        // Set before the call, since the level is what this test varies compared with the renewal
        // test above.
        rig.account->level = QStringLiteral("anonymous");
        rig.server.http().set_accepted_token("t-current");
        rig.server.set_refresh_grant("r1", "t2", "r2");
        rig.account->refreshToken = QStringLiteral("r1");
        rig.server.set_devices(
            Value::array({Value::object({{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                         {"name", "Laptop"},
                                         {"status", "active"}})}));
        const ResponseType<qsizetype> count{[](const QJsonValue& v) -> JsonResult<qsizetype> {
            // A missing or misshapen "data" member counts as zero entries, which the check for one
            // device below would catch.
            return v.toObject().value(QStringLiteral("data")).toArray().size();
        }};
        auto request =
            QCoro::waitFor(rig.api->makeRequest(QStringLiteral("/account/devices"), "GET"));
        auto listed = QCoro::waitFor(rig.api->request(request.value(), count));
        QVERIFY(listed.has_value());
        QCOMPARE(*listed, qsizetype(1));
        // Shows that the list succeeded through a renewal and not because the old token was
        // accepted.
        QCOMPARE(rig.account->refreshes, 1);
    }
};

// Supplies a main with a core application, so the tests have an event loop but need no display.
// The include after it brings in the meta-object code that a `Q_OBJECT` class defined in a source
// file needs.
QTEST_GUILESS_MAIN(WrappedKeyClientTest)
#include "wrapped_key_client_test.moc"
