/*
 * Tests the API client together with the error texts, dates and JSON bodies it relies on, without
 * a network or real waiting. ApiClientRig joins a client to a recording account, a scripted
 * transport, a log list and a wait that returns at once. Tests set the account and the script
 * first, run the client's coroutines to their end with QCoro::waitFor(), then compare the result
 * with what was recorded. The two large tables cover validateResponse() on its own and the whole
 * sequence of sends, waits and refreshes.
 */
#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <deque>
#include <mutex>
#include <variant>

#include "cloud/api_client.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::cloud;

namespace {

// The account service as the client sees it: fixed answers, every question recorded.
class RecordingAccount : public AccountAccess {
  public:
    // Both start empty, which stands for a signed-out user on an unregistered device.
    std::optional<QString> token;
    std::optional<QString> device;
    // The level that lets a 401 reach the refresh on any path, so a test of the skipped refresh
    // has to change it.
    QString level = QStringLiteral("device");
    bool refreshAnswer = true;
    // The token held once a refresh has run.
    std::optional<QString> tokenAfterRefresh;

    // The header passed with each refresh request; the list's size also gives the number of
    // refreshes.
    QList<std::optional<QString>> refreshAsked;
    QList<ForcedRemovalReason> removals;

    QCoro::Task<std::optional<QString>> getValidToken() override {
        // A copy: QCoro 0.8 moves from any lvalue named in `co_return`, members too.
        std::optional<QString> current = token;
        co_return current;
    }
    std::optional<QString> deviceToken() const override { return device; }
    // APIClient does not ask for the identifier, so a fixed empty answer is enough.
    std::optional<QUuid> deviceId() const override { return std::nullopt; }
    QString authLevel() const override { return level; }
    // Swaps the token in before answering, so the getValidToken() call made by reauthorize()
    // already returns the new one. A refused refresh leaves the old token in place.
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString> authorization) override {
        refreshAsked.append(authorization);
        if (refreshAnswer && tokenAfterRefresh) {
            token = tokenAfterRefresh;
        }
        co_return refreshAnswer;
    }
    // Records without removing duplicates, so a removal started twice for one answer would show as
    // two entries.
    void startForcedRemoval(ForcedRemovalReason reason) override { removals.append(reason); }
};

using ApiSendOutcome = std::variant<HttpResponse, HttpError>;

// The transport: answers scripted in order (then 200 "{}"), requests recorded, from the pool.
struct ScriptedTransport {
    // send() runs on a pool thread while the test owns this object, so the lock guards both the
    // script and the record.
    std::mutex mutex;
    std::deque<ApiSendOutcome> script;
    QList<HttpRequest> sent;

    std::expected<HttpResponse, HttpError> send(const HttpRequest& request) {
        const std::lock_guard lock(mutex);
        sent.append(request);
        // An unplanned extra send is answered too: it then shows in the size of `sent`, and
        // namedRecord() fails on "{}" because there is no name.
        if (script.empty()) {
            return HttpResponse{200, {}, "{}"};
        }
        // Copied before pop_front(), which destroys the element in the queue.
        ApiSendOutcome next = script.front();
        script.pop_front();
        if (auto* failure = std::get_if<HttpError>(&next)) {
            return std::unexpected(*failure);
        }
        return std::get<HttpResponse>(next);
    }
};

struct ApiClientRig {
    std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    QString apiUrl = QStringLiteral("https://api.example.test");
    QStringList log;
    QList<std::chrono::milliseconds> waits;
    // Declared last and therefore destroyed first, while the log, waits and address its callbacks
    // refer to still exist. The callbacks hold `this`, so a rig must stay where it was built.
    std::unique_ptr<APIClient> client;

    ApiClientRig() {
        APIClient::Dependencies deps;
        // Reads the member on every call, so a test can change the address after the client
        // exists.
        deps.apiUrl = [this] { return apiUrl; };
        deps.account = account;
        // The send function holds its own share of the transport, so it does not depend on the
        // rig's address from the pool thread.
        auto t = transport;
        deps.send = [t](const HttpRequest& r) { return t->send(r); };
        // Records the requested time and finishes at once, so the retry tests take no real
        // seconds.
        deps.wait = [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits.append(d);
            co_return;
        };
        deps.log = [this](const QString& line) { log.append(line); };
        client = std::make_unique<APIClient>(std::move(deps));
    }

    HttpRequest build(const QString& path, const QByteArray& method = "GET",
                      QList<QPair<QString, QString>> query = {}) {
        auto built = QCoro::waitFor(client->makeRequest(path, method, std::move(query)));
        if (!built) {
            // QVERIFY returns without a value and cannot be used in a function that returns a
            // request, so a failed build stops the program here.
            qFatal("request not built");
        }
        return *built;
    }
};

// The record the pipeline tests read: {"name": text}.
ResponseType<QString> namedRecord() {
    // The error of finish() is what reports a missing "name"; the tables below expect its text,
    // "required key missing". The closing `false` marks the answer as not sensitive, so redaction
    // in these tests comes from the path or from an explicit flag.
    return {[](const QJsonValue& v) -> JsonResult<QString> {
                auto r = JsonReader::open(v, JsonCoder{});
                if (!r) {
                    return std::unexpected(r.error());
                }
                QString name = r->text(QStringLiteral("name"));
                return r->finish(std::move(name));
            },
            false};
}

HttpResponse answer(int status, QByteArray body = {}) {
    return HttpResponse{status, {}, std::move(body)};
}

// With `cannotConnect`, networkError() gives a friendly sentence while transport() gives this raw
// message, so a test can tell which of the two was made.
HttpError offline() {
    return HttpError{QStringLiteral("Could not connect to server"),
                     HttpError::Reason::cannotConnect};
}

using ApiHeaderList = QList<QPair<QByteArray, QByteArray>>;

// Keeps the order of the headers and leaves out Content-Type, so the pipeline test can compare
// credentials alone.
ApiHeaderList credentialHeaders(const HttpRequest& r) {
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto& h : r.headers) {
        if (h.first == "Authorization" || h.first == "X-Corvanta-Device") {
            out.append(h);
        }
    }
    return out;
}

}  // namespace

// QTest stores table values in the meta-type system, so these column types are declared to it.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<ApiSendOutcome>)
Q_DECLARE_METATYPE(QList<ForcedRemovalReason>)

class ApiClientTest : public QObject {
    Q_OBJECT

  private slots:
    void errorDescriptions_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        // The descriptions are computed while the table is built; the test itself only compares
        // two strings.
        QTest::newRow("server") << APIError::serverError(503).description()
                                << "Server error (503). Please try again later.";
        QTest::newRow("unknown") << APIError::unknown(302).description() << "Unknown error: 302";
        // A client error shows the server's message unchanged, without the code or status.
        QTest::newRow("client")
            << APIError::clientError("Nope", QStringLiteral("x"), 400).description() << "Nope";
        QTest::newRow("decoding")
            << APIError::decodingError("\"items\": required key missing").description()
            << "Failed to decode response: \"items\": required key missing";
        QTest::newRow("invalid url") << APIError::invalidURL().description() << "Invalid URL";
        QTest::newRow("invalid response")
            << APIError::invalidResponse().description() << "Invalid response from server";
        QTest::newRow("unauthorized")
            << APIError::unauthorized().description() << "Not authenticated";
        QTest::newRow("not found") << APIError::notFound().description() << "Resource not found";
        // The raw message is the same for every reason, so the rows show where it is replaced by a
        // friendly sentence and that only `other` lets it through.
        const auto network = [](HttpError::Reason reason) {
            return APIError::networkError(
                       HttpError{QStringLiteral("Operation was aborted"), reason})
                .description();
        };
        QTest::newRow("offline")
            << network(HttpError::Reason::notConnected)
            << "No internet connection. Please check your network and try again.";
        QTest::newRow("timed out")
            << network(HttpError::Reason::timedOut) << "Request timed out. Please try again.";
        QTest::newRow("cannot connect") << network(HttpError::Reason::cannotConnect)
                                        << "Cannot connect to server. Please try again later.";
        QTest::newRow("cannot find host") << network(HttpError::Reason::cannotFindHost)
                                          << "Cannot connect to server. Please try again later.";
        QTest::newRow("other") << network(HttpError::Reason::other)
                               << "Network error: Operation was aborted";
    }
    void errorDescriptions() {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    void forcedRemovalCodes_data() {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("forced");
        QTest::newRow("device_invalid") << std::optional<QString>("device_invalid") << true;
        QTest::newRow("device_deactivated") << std::optional<QString>("device_deactivated") << true;
        QTest::newRow("account_deleted") << std::optional<QString>("account_deleted") << true;
        // This code asks for a registration and must not delete local data, although
        // unauthorizedError() also treats it specially.
        QTest::newRow("registration")
            << std::optional<QString>("device_registration_required") << false;
        QTest::newRow("none") << std::optional<QString>() << false;
    }
    void forcedRemovalCodes() {
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, forced);
        QCOMPARE(APIClient::isForcedRemovalErrorCode(code), forced);
    }

    void datesRead_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("ok");
        QTest::newRow("fraction") << "2024-03-01T09:30:00.250Z" << 1709285400.25 << true;
        QTest::newRow("whole") << "2024-03-01T09:30:00Z" << 1709285400.0 << true;
        // 10:30 at an offset of +01:00 is 09:30 UTC, so the expected seconds equal those of the
        // "whole" row.
        QTest::newRow("offset") << "2024-03-01T10:30:00+01:00" << 1709285400.0 << true;
        // A date without a time means midnight in the machine's own zone, so the expected value is
        // computed at run time and not written as a constant.
        const double midnight = static_cast<double>(
            QDate(2024, 3, 1).startOfDay(QTimeZone::systemTimeZone()).toSecsSinceEpoch());
        QTest::newRow("calendar date") << "2024-03-01" << midnight << true;
        // The seconds are only a filler in rows that must fail; the test does not compare them.
        QTest::newRow("other form") << "01/03/2024" << 0.0 << false;
        // A decimal point must be followed by digits; it is not skipped as if the fraction were
        // absent.
        QTest::newRow("empty fraction") << "2024-03-01T09:30:00.Z" << 0.0 << false;
    }
    void datesRead() {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QFETCH(bool, ok);
        const auto read = readCloudDate(QJsonValue(text));
        QCOMPARE(read.has_value(), ok);
        if (ok) {
            QCOMPARE(read->secondsSince1970, seconds);
        } else {
            // The reason only: the text read never reaches an error.
            QCOMPARE(read.error().message, QStringLiteral("cannot decode date string"));
        }
    }

    void datesWritten() {
        // The fraction is cut, not rounded: 0.75 s past 09:30:00 still writes :00.
        QCOMPARE(writeCloudDate(Instant{1709285400.75}), QStringLiteral("2024-03-01T09:30:00Z"));
        // A number is refused even though it names a valid instant, since dates are read from text
        // only.
        QVERIFY(!readCloudDate(QJsonValue(1709285400.0)).has_value());
    }

    void errorBody() {
        const auto withCode =
            readErrorResponse(QJsonObject{{"message", "Gone"}, {"code", "account_deleted"}});
        QVERIFY(withCode.has_value());
        QCOMPARE(withCode->code, std::optional<QString>("account_deleted"));
        const auto noCode = readErrorResponse(QJsonObject{{"message", "Gone"}});
        QVERIFY(noCode.has_value() && !noCode->code);
        // The message is required and the code optional: a body with only a code is unreadable,
        // which leads validateResponse() to its fallback text.
        QVERIFY(!readErrorResponse(QJsonObject{{"code", "x"}}).has_value());
        // An absent code is left out of the written object, not written as null.
        QCOMPARE(writeErrorResponse({QStringLiteral("Gone"), std::nullopt}).toObject().keys(),
                 QStringList{"message"});
    }

    void requestHeaders_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("device");
        QTest::addColumn<ApiHeaderList>("headers");
        using Headers = QList<QPair<QByteArray, QByteArray>>;
        // Missing credentials produce no header at all, not an empty one.
        QTest::newRow("signed out, not registered")
            << std::optional<QString>() << std::optional<QString>()
            << Headers{{"Content-Type", "application/json"}};
        QTest::newRow("signed in, not registered")
            << std::optional<QString>("u1") << std::optional<QString>()
            << Headers{{"Authorization", "Bearer u1"}, {"Content-Type", "application/json"}};
        // The expected order is part of the check: the credentials are set before Content-Type is
        // appended.
        QTest::newRow("registered") << std::optional<QString>("u1") << std::optional<QString>("d1")
                                    << Headers{{"Authorization", "Bearer u1"},
                                               {"X-Corvanta-Device", "d1"},
                                               {"Content-Type", "application/json"}};
    }
    void requestHeaders() {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, device);
        QFETCH(ApiHeaderList, headers);
        ApiClientRig rig;
        rig.account->token = token;
        rig.account->device = device;
        const HttpRequest r = rig.build(QStringLiteral("/account/devices"), "POST");
        // The whole list is compared, so an extra, repeated or reordered header fails the test.
        QCOMPARE(r.headers, headers);
        QCOMPARE(r.url.toString(), QStringLiteral("https://api.example.test/account/devices"));
        QCOMPARE(r.method, QByteArray("POST"));
        // The client's 60 s constant, compared in milliseconds.
        QCOMPARE(r.timeout, std::chrono::milliseconds(60000));
        QVERIFY(!r.followRedirects);
    }

    void requestQuery() {
        ApiClientRig rig;
        // An empty list must not leave a bare "?" at the end of the address.
        QCOMPARE(rig.build(QStringLiteral("/sources"), "GET", {}).url.hasQuery(), false);
        QCOMPARE(rig.build(QStringLiteral("/sources"), "GET", {{"capability", "authentication"}})
                     .url.toString(),
                 QStringLiteral("https://api.example.test/sources?capability=authentication"));
    }

    void requestBody() {
        ApiClientRig rig;
        auto built = QCoro::waitFor(rig.client->makeRequest(
            QStringLiteral("/account/keys/claim"), "POST",
            orderedJsonObject({{"version", 1}, {"kind", "recovery_code"}, {"note", "a\"b"}})));
        QVERIFY(built.has_value());
        const QByteArray expected =
            "{\"version\":1,\"kind\":\"recovery_code\",\"note\":\"a\\\"b\"}";
        QCOMPARE(built->body, expected);
        // The plain jsonBody() accepts an array as well and writes it without spaces.
        const QJsonArray array{1, "x"};
        QCOMPARE(jsonBody(array).text, QByteArray(R"([1,"x"])"));
    }

    // Credentials go over https, or over http to this machine only.
    void requestAddresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("built");
        QTest::newRow("https") << "https://api.example.test" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8888" << true;
        QTest::newRow("localhost") << "http://localhost:8888" << true;
        // The brackets belong to the URL syntax; the host is checked as "::1".
        QTest::newRow("loopback v6") << "http://[::1]:8888" << true;
        QTest::newRow("plain http") << "http://api.example.test" << false;
        QTest::newRow("other scheme") << "ftp://api.example.test" << false;
        // Strict parsing refuses the space in the host name instead of encoding it.
        QTest::newRow("not a URL") << "https://exa mple.test" << false;
        // Leaves only "/account/me", which parses as a URL but has no host for credentials to go
        // to.
        QTest::newRow("empty") << "" << false;
    }
    void requestAddresses() {
        QFETCH(QString, base);
        QFETCH(bool, built);
        ApiClientRig rig;
        rig.account->token = QStringLiteral("u1");
        // Set after the rig is built, which works because the address is read anew for every
        // request.
        rig.apiUrl = base;
        auto r = QCoro::waitFor(rig.client->makeRequest(QStringLiteral("/account/me"), "GET"));
        QCOMPARE(r.has_value(), built);
        if (!built) {
            QCOMPARE(r.error().kind, APIErrorKind::invalidURL);
        }
    }

    void reauthorizeRemovesStaleCredentials() {
        ApiClientRig rig;
        rig.account->token = QStringLiteral("u1");
        rig.account->device = QStringLiteral("d1");
        HttpRequest r = rig.build(QStringLiteral("/account/me"));
        // Set by hand to show that changing the credentials leaves the rest of the request alone.
        r.body = "kept";
        // Models a sign-out between building the request and sending it again: the headers must
        // disappear, not keep u1 and d1.
        rig.account->token.reset();
        rig.account->device.reset();
        const HttpRequest again = QCoro::waitFor(rig.client->reauthorize(r));
        QCOMPARE(again.headers,
                 (QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}}));
        QCOMPARE(again.body, QByteArray("kept"));
        QCOMPARE(again.url, r.url);

        // Renewed credentials take the places of the old ones.
        rig.account->token = QStringLiteral("u2");
        rig.account->device = QStringLiteral("d2");
        // Starts from `r` again, which still holds u1 and d1 because reauthorize() worked on a
        // copy.
        const HttpRequest renewed = QCoro::waitFor(rig.client->reauthorize(r));
        QCOMPARE(renewed.headers, (ApiHeaderList{{"Authorization", "Bearer u2"},
                                                 {"X-Corvanta-Device", "d2"},
                                                 {"Content-Type", "application/json"}}));
    }

    // Status and body of one answer -> the error, the log lines and the removal started.
    void validation_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sensitive");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QList<ForcedRemovalReason>>("removals");
        using Reasons = QList<ForcedRemovalReason>;
        // An empty body is not valid JSON, so it fails when a record is expected;
        // emptyAnswersTakeAnyBody() shows the opposite case.
        QTest::newRow("200 empty body")
            << "/things" << 200 << QByteArray() << false
            << "Failed to decode response: not valid JSON (illegal value at offset 0)"
            << QStringList{"[APIClient] Decoding error for /things", "[APIClient] Raw response: "}
            << Reasons{};
        // The flag is false here, so the redaction comes from the "/account" prefix alone.
        QTest::newRow("200 wrong shape under /account")
            << "/account/me" << 200 << QByteArray(R"({"secret":"s3"})") << false
            << "Failed to decode response: \"name\": required key missing"
            << QStringList{"[APIClient] Decoding error for /account/me",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>"}
            << Reasons{};
        // The reverse case: "/things" is an ordinary path, and the flag alone keeps the body out
        // of the log.
        QTest::newRow("200 wrong shape, token answer")
            << "/things" << 200 << QByteArray(R"({"access_token":"s3"})") << true
            << "Failed to decode response: \"name\": required key missing"
            << QStringList{"[APIClient] Decoding error for /things",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>"}
            << Reasons{};
        // Plain text is enough for a 404, whose body is logged but not parsed.
        QTest::newRow("404") << "/things" << 404 << QByteArray("gone") << false
                             << "Resource not found"
                             << QStringList{"[APIClient] 404 Not Found for /things",
                                            "[APIClient] Raw response: gone"}
                             << Reasons{};
        // Without a code the server's message is dropped, and the result is the plain error that
        // perform() may answer with a refresh.
        QTest::newRow("401 message only")
            << "/things" << 401 << QByteArray(R"({"message":"expired"})") << false
            << "Not authenticated"
            << QStringList{"[APIClient] 401 Unauthorized for /things",
                           R"([APIClient] Raw response: {"message":"expired"})"}
            << Reasons{};
        // The recognised code keeps the server's message and starts no removal.
        QTest::newRow("401 registration required")
            << "/things" << 401
            << QByteArray(R"({"message":"Register first","code":"device_registration_required"})")
            << false << "Register first"
            << QStringList{"[APIClient] 401 Unauthorized for /things",
                           R"([APIClient] Raw response: {"message":"Register first","code":"device_registration_required"})"}
            << Reasons{};
        // Two rules meet: the code starts a removal, and the "/oauth" prefix hides the body in
        // which it came.
        QTest::newRow("401 device invalid")
            << "/oauth/x" << 401
            << QByteArray(R"({"message":"Bad device","code":"device_invalid"})") << false
            << "Bad device"
            << QStringList{"[APIClient] 401 Unauthorized for /oauth/x",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>"}
            << Reasons{ForcedRemovalReason::deviceCredentialRejected};
        // A removal code also counts outside 401: this row goes through the general 4xx branch.
        QTest::newRow("403 deactivated")
            << "/things" << 403 << QByteArray(R"({"message":"Off","code":"device_deactivated"})")
            << false << "Off"
            << QStringList{"[APIClient] Client error 403 for /things",
                           R"([APIClient] Raw response: {"message":"Off","code":"device_deactivated"})"}
            << Reasons{ForcedRemovalReason::deviceCredentialRejected};
        QTest::newRow("403 account deleted")
            << "/things" << 403 << QByteArray(R"({"message":"Deleted","code":"account_deleted"})")
            << false << "Deleted"
            << QStringList{"[APIClient] Client error 403 for /things",
                           R"([APIClient] Raw response: {"message":"Deleted","code":"account_deleted"})"}
            << Reasons{ForcedRemovalReason::accountDeleted};
        // The body has a code but no message, so it cannot be read as an error response and the
        // text is made from the status.
        QTest::newRow("422 without message")
            << "/connections/c1" << 422 << QByteArray(R"({"code":"x","tokens":"sealed"})") << false
            << "Client error: 422"
            << QStringList{"[APIClient] Client error 422 for /connections/c1",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>"}
            << Reasons{};
        QTest::newRow("500 body in full")
            << "/sources" << 500 << QByteArray("upstream down") << false
            << "Server error (500). Please try again later."
            << QStringList{"[APIClient] Server error 500 for /sources",
                           "[APIClient] Raw response: upstream down"}
            << Reasons{};
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the log gets a note instead of
        // replacement characters.
        QTest::newRow("500 not UTF-8")
            << "/sources" << 500 << QByteArray("\xff\xfe") << false
            << "Server error (500). Please try again later."
            << QStringList{"[APIClient] Server error 500 for /sources",
                           "[APIClient] Raw response: <unable to decode response>"}
            << Reasons{};
        // A redirect is not followed, so its status arrives here and matches none of the known
        // ranges.
        QTest::newRow("302") << "/things" << 302 << QByteArray() << false << "Unknown error: 302"
                             << QStringList{"[APIClient] Unknown error 302 for /things",
                                            "[APIClient] Raw response: "}
                             << Reasons{};
        // The empty path makes the test leave the request's URL unset, which the log shows as
        // "unknown".
        QTest::newRow("no URL") << "" << 503 << QByteArray() << false
                                << "Server error (503). Please try again later."
                                << QStringList{"[APIClient] Server error 503 for unknown",
                                               "[APIClient] Raw response: "}
                                << Reasons{};
    }
    void validation() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, sensitive);
        QFETCH(QString, error);
        QFETCH(QStringList, log);
        QFETCH(QList<ForcedRemovalReason>, removals);
        ApiClientRig rig;
        HttpRequest request;
        if (!path.isEmpty()) {
            request.url = QUrl(QStringLiteral("https://api.example.test") + path);
        }
        const auto type = namedRecord();
        // Adapts the typed reader in the same way as APIClient::request(), but drops the value,
        // since every row here must fail.
        const std::function<std::optional<QString>(const QJsonValue&)> read =
            [&type](const QJsonValue& v) -> std::optional<QString> {
            auto r = type.read(v);
            return r ? std::nullopt : std::optional<QString>(r.error().message);
        };
        const auto result =
            rig.client->validateResponse(answer(status, body), request, read, sensitive, false);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), error);
        QCOMPARE(rig.log, log);
        QCOMPARE(rig.account->removals, removals);
    }

    void emptyAnswersTakeAnyBody() {
        ApiClientRig rig;
        // Neither body is valid JSON, so both calls would fail if the body were parsed.
        rig.transport->script = {answer(204), answer(200, "not json")};
        for (int i = 0; i < 2; ++i) {
            auto r = QCoro::waitFor(
                rig.client->request(rig.build(QStringLiteral("/things"), "POST"), emptyResponse()));
            QVERIFY(r.has_value());
        }
        // validateResponse() logs only failures, so an empty log confirms that neither answer was
        // treated as one.
        QVERIFY(rig.log.isEmpty());
    }

    void loggedBodiesAreCapped() {
        ApiClientRig rig;
        // 4095 ASCII bytes and then a two-byte letter across the 4096th byte.
        const QByteArray body = QByteArray(4095, 'a') + "\xc3\xa9" + QByteArray(100, 'b');
        rig.transport->script = {answer(500, body)};
        auto r = QCoro::waitFor(
            rig.client->request(rig.build(QStringLiteral("/sources")), namedRecord()));
        QVERIFY(!r.has_value());
        // A failure writes two lines, first the status with the path and then the body.
        QCOMPARE(rig.log.size(), 2);
        // Cutting at 4096 would keep only the first byte of the letter and make the text
        // undecodable; the cut moves back to 4095 and the letter is dropped whole. The ellipsis
        // marks that something was left out.
        QCOMPARE(rig.log.at(1),
                 QStringLiteral("[APIClient] Raw response: ") + QString(4095, u'a') + u'\u2026');
    }

    void decodedValue() {
        ApiClientRig rig;
        // The unknown member "extra" must not make the record fail.
        rig.transport->script = {answer(200, R"({"name":"Ada","extra":1})")};
        auto r = QCoro::waitFor(
            rig.client->request(rig.build(QStringLiteral("/things")), namedRecord()));
        QVERIFY(r.has_value());
        QCOMPARE(*r, QStringLiteral("Ada"));
    }

    // Outcomes of the sends x the auth level -> sends, waits, refreshes, result and log lines.
    void pipeline_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QList<ApiSendOutcome>>("script");
        QTest::addColumn<bool>("refreshAnswer");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QList<int>>("waitSeconds");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("log");
        using Script = QList<ApiSendOutcome>;
        const QByteArray ok = R"({"name":"Ada"})";
        const QByteArray expired = R"({"message":"expired"})";
        const QString netLine1 =
            "[APIClient] Network error on attempt 1/3: Could not connect to server";
        const QString netLine2 =
            "[APIClient] Network error on attempt 2/3: Could not connect to server";
        const QString unauthorizedLines[] = {"[APIClient] 401 Unauthorized for /things",
                                             R"([APIClient] Raw response: {"message":"expired"})"};

        // One failure costs one wait of 1 s, and the log shows no line for the success that
        // follows.
        QTest::newRow("transport failure, then success")
            << "/things"
            << "device" << Script{offline(), answer(200, ok)} << true << 2 << QList<int>{1} << 0
            << "value Ada" << QStringList{netLine1, "[APIClient] Retrying in 1.0 seconds..."};
        // Three sends have only two waits between them, 1 s and 2 s; the last failure is reported
        // at once.
        QTest::newRow("three transport failures")
            << "/things"
            << "device" << Script{offline(), offline(), offline()} << true << 3 << QList<int>{1, 2}
            << 0 << "Cannot connect to server. Please try again later."
            << QStringList{
                   netLine1, "[APIClient] Retrying in 1.0 seconds...", netLine2,
                   "[APIClient] Retrying in 2.0 seconds...",
                   "[APIClient] Network error after 3 attempts: Could not connect to server"};
        // A server error is an HTTP answer and ends the call after one send.
        QTest::newRow("500 once") << "/things"
                                  << "device" << Script{answer(500)} << true << 1 << QList<int>{}
                                  << 0 << "Server error (500). Please try again later."
                                  << QStringList{"[APIClient] Server error 500 for /things",
                                                 "[APIClient] Raw response: "};
        // Status 0 is rejected before validateResponse() runs, which is why nothing is logged.
        QTest::newRow("not an HTTP answer")
            << "/things"
            << "device" << Script{answer(0)} << true << 1 << QList<int>{} << 0
            << "Invalid response from server" << QStringList{};
        // The refresh would be granted here, but the level and the path together prevent it from
        // being asked for.
        QTest::newRow("401 at account level")
            << "/account/me"
            << "account" << Script{answer(401, expired)} << true << 1 << QList<int>{} << 0
            << "Not authenticated"
            << QStringList{"[APIClient] 401 Unauthorized for /account/me",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>",
                           "[APIClient] Skipping token refresh for /account/me \u2014 auth level "
                           "is 'account'"};
        // The exact path overrides the level, so the refresh is asked for and refused, and no
        // "Skipping" line appears.
        QTest::newRow("401 on the device list, anonymous, no refresh token")
            << "/account/devices"
            << "anonymous" << Script{answer(401, expired)} << false << 1 << QList<int>{} << 1
            << "Not authenticated"
            << QStringList{"[APIClient] 401 Unauthorized for /account/devices",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>"};
        QTest::newRow("401 under the device list is no exception")
            << "/account/devices/abc"
            << "account" << Script{answer(401, expired)} << true << 1 << QList<int>{} << 0
            << "Not authenticated"
            << QStringList{"[APIClient] 401 Unauthorized for /account/devices/abc",
                           "[APIClient] Raw response: <redacted: sensitive endpoint>",
                           "[APIClient] Skipping token refresh for /account/devices/abc \u2014 "
                           "auth level is 'account'"};
        // Only the first answer leaves log lines; the refresh itself writes none and causes no
        // wait.
        QTest::newRow("401, refreshed, resend succeeds")
            << "/things"
            << "device" << Script{answer(401, expired), answer(200, ok)} << true << 2
            << QList<int>{} << 1 << "value Ada"
            << QStringList{unauthorizedLines[0], unauthorizedLines[1]};
        // The renewed token is rejected as well. The second 401 is logged like the first and then
        // returned, without another refresh.
        QTest::newRow("401 twice: no third send")
            << "/things"
            << "device" << Script{answer(401, expired), answer(401, expired)} << true << 2
            << QList<int>{} << 1 << "Not authenticated"
            << QStringList{unauthorizedLines[0], unauthorizedLines[1], unauthorizedLines[0],
                           unauthorizedLines[1]};
        // A refused refresh ends the call, so the old token is not sent a second time.
        QTest::newRow("401, refresh refused")
            << "/things"
            << "device" << Script{answer(401, expired)} << false << 1 << QList<int>{} << 1
            << "Not authenticated" << QStringList{unauthorizedLines[0], unauthorizedLines[1]};
        // The refresh is reserved for the first send; here the 401 answers the second, although
        // the refresh would have been granted.
        QTest::newRow("401 after a transport retry: no refresh")
            << "/things"
            << "device" << Script{offline(), answer(401, expired)} << true << 2 << QList<int>{1}
            << 0 << "Not authenticated"
            << QStringList{netLine1, "[APIClient] Retrying in 1.0 seconds...", unauthorizedLines[0],
                           unauthorizedLines[1]};
        // The resend has no retry loop around it, so there is no wait and no log line, and the
        // error keeps its raw text.
        QTest::newRow("refreshed, resend fails in transport: raw, no retry")
            << "/things"
            << "device" << Script{answer(401, expired), offline()} << true << 2 << QList<int>{} << 1
            << "transport Could not connect to server"
            << QStringList{unauthorizedLines[0], unauthorizedLines[1]};
        // The code turns the 401 into a clientError before the refresh is considered, so the count
        // stays 0 even at device level.
        QTest::newRow("401 with a device code")
            << "/things"
            << "device"
            << Script{answer(401,
                             R"({"message":"Register","code":"device_registration_required"})")}
            << true << 1 << QList<int>{} << 0 << "Register"
            << QStringList{
                   "[APIClient] 401 Unauthorized for /things",
                   R"([APIClient] Raw response: {"message":"Register","code":"device_registration_required"})"};
    }
    void pipeline() {
        QFETCH(QString, path);
        QFETCH(QString, level);
        QFETCH(QList<ApiSendOutcome>, script);
        QFETCH(bool, refreshAnswer);
        QFETCH(int, sends);
        QFETCH(QList<int>, waitSeconds);
        QFETCH(int, refreshes);
        QFETCH(QString, result);
        QFETCH(QStringList, log);

        ApiClientRig rig;
        // The tokens before and after a refresh differ, so the recorded headers show which of them
        // a send carried.
        rig.account->token = QStringLiteral("old");
        rig.account->device = QStringLiteral("dev");
        rig.account->level = level;
        rig.account->refreshAnswer = refreshAnswer;
        rig.account->tokenAfterRefresh = QStringLiteral("new");
        rig.transport->script.assign(script.begin(), script.end());
        // Building a request sends nothing, so the script is still complete when request() starts.
        const HttpRequest request = rig.build(path);

        auto r = QCoro::waitFor(rig.client->request(request, namedRecord()));

        // Folds value and error into one string for the table. The "transport " prefix marks
        // errors from the resend, which would otherwise be told from network errors by their
        // wording alone.
        const QString got = r ? QStringLiteral("value ") + *r
                              : (r.error().kind == APIErrorKind::transport
                                     ? QStringLiteral("transport ") + r.error().description()
                                     : r.error().description());
        QCOMPARE(got, result);
        QCOMPARE(rig.log, log);
        QCOMPARE(rig.transport->sent.size(), sends);
        QList<int> waited;
        for (const auto w : rig.waits) {
            // Waits are recorded in milliseconds; whole seconds are enough because the client only
            // asks for those.
            waited.append(static_cast<int>(w.count() / 1000));
        }
        QCOMPARE(waited, waitSeconds);
        QCOMPARE(rig.account->refreshAsked.size(), refreshes);
        if (refreshes > 0) {
            // The account receives the full header value, "Bearer " included, exactly as the
            // rejected request carried it.
            QCOMPARE(rig.account->refreshAsked.first(), std::optional<QString>("Bearer old"));
        }
        // Every send without a refresh before it repeats the caller's headers; the send after
        // a refresh carries the renewed token.
        using Headers = QList<QPair<QByteArray, QByteArray>>;
        const Headers original{{"Authorization", "Bearer old"}, {"X-Corvanta-Device", "dev"}};
        const Headers renewed{{"Authorization", "Bearer new"}, {"X-Corvanta-Device", "dev"}};
        for (int i = 0; i < rig.transport->sent.size(); ++i) {
            // Only the last send can follow a refresh, and only if the refresh was granted. For
            // two sends with a granted refresh, index 0 has the old token and index 1 the new one.
            const bool afterRefresh = refreshAnswer && refreshes > 0 && i == sends - 1;
            QCOMPARE(credentialHeaders(rig.transport->sent.at(i)),
                     afterRefresh ? renewed : original);
            QVERIFY(!rig.transport->sent.at(i).followRedirects);
        }
    }

    // A request built elsewhere is held to the same rule before each send.
    void handBuiltRequestToAPlainAddressIsNotSent() {
        ApiClientRig rig;
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://api.example.test/account/me"));
        request.headers = {{"Authorization", "Bearer u1"}};
        // Set against the client's rule on purpose; the request is refused for its plain http
        // address before a send could follow a redirect.
        request.followRedirects = true;
        auto r = QCoro::waitFor(rig.client->request(request, namedRecord()));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().kind, APIErrorKind::invalidURL);
        // Shows that the refusal came before the transport was reached, not from an answer.
        QVERIFY(rig.transport->sent.isEmpty());
    }

    void sendsLeaveTheCallingThread() {
        // Serves only to make a separate client possible to compare in style; the client under
        // test is the local one below.
        ApiClientRig rig;
        QThread* sendThread = nullptr;
        APIClient::Dependencies deps;
        deps.apiUrl = [] { return QStringLiteral("https://api.example.test"); };
        // Captures a local by reference, which works because the client is declared later and so
        // destroyed first. There is no account, so the request carries no credentials.
        deps.send = [&sendThread](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
            sendThread = QThread::currentThread();
            return HttpResponse{204, {}, {}};
        };
        deps.log = [](const QString&) {};
        APIClient client(std::move(deps));
        auto built = QCoro::waitFor(client.makeRequest(QStringLiteral("/things"), "GET"));
        QVERIFY(built.has_value());
        // The wait ends only after the send has returned, so the thread pointer is set before it
        // is read below.
        QVERIFY(QCoro::waitFor(client.request(*built, emptyResponse())).has_value());
        // Checked separately, since a null pointer would also differ from the current thread and
        // pass the next line.
        QVERIFY(sendThread != nullptr);
        QVERIFY(sendThread != QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"
