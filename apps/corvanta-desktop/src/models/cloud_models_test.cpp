#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

#include "models/catalogue.hpp"
#include "models/json_fields.hpp"
#include "models/list_response.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

const char* kCategory =
    R"({"id":"11111111-2222-3333-4444-555555555555","name":"Mail","slug":"mail","createdAt":5})";

JsonResult<ListResponse<Category>> readPage(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    const QJsonValue v = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    return readListResponse<Category>(v, JsonCoder{}, readCategory);
}

// A catalogue entry as the cloud sends it, with `created` as its category's "created_at" member
// (a JSON value, or nothing for none).
QByteArray cloudSource(const QByteArray& created) {
    const QByteArray category =
        R"({"id":"5d0e6a10-7c1b-4e5a-9f00-0000000ce001","name":"Communication",)"
        R"("slug":"communication")" +
        (created.isEmpty() ? QByteArray() : QByteArray(R"(,"created_at":)") + created) + "}";
    return R"({"id":"5d0e6a10-7c1b-4e5a-9f00-00000000d001","name":"Demo Mail","slug":"demo-mail",)"
           R"("oauth_config":{"auth_type":"oauth2","client_id":"demo","scopes":["r"]},)"
           R"("error_patterns":[{"match":"invalid authentication credentials",)"
           R"("action":"reauthenticate"}],)"
           R"("capabilities":[{"id":"5d0e6a10-7c1b-4e5a-9f00-0000000ca001","name":"Email",)"
           R"("slug":"email","sync_method":"poll","refresh_interval_seconds":300,)"
           R"("created_at":"2026-12-29T08:00:00Z"}],)"
           R"("categories":[)" +
           category + "]}";
}

QByteArray page(const char* items, const char* rest) {
    return QByteArray("{\"items\":") + items + "," + rest + "}";
}

}  // namespace

class CloudModelsTest : public QObject {
    Q_OBJECT

  private slots:
    void readingPages_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("items");  // -1: the page fails
        const char* counts = R"("total":0,"limit":50,"offset":0)";
        const QByteArray one = QByteArray("[") + kCategory + "]";
        QTest::newRow("empty page") << page("[]", counts) << 0;
        QTest::newRow("one item") << page(one.constData(), R"("total":1,"limit":50,"offset":0)")
                                  << 1;
        QTest::newRow("extra key")
            << page("[]", R"("total":0,"limit":50,"offset":0,"next":"x")") << 0;
        QTest::newRow("without total") << page(one.constData(), R"("limit":50,"offset":0)") << -1;
        QTest::newRow("total null")
            << page(one.constData(), R"("total":null,"limit":50,"offset":0)") << -1;
        QTest::newRow("Items spelled in capitals")
            << QByteArray(R"({"Items":[],"total":0,"limit":50,"offset":0})") << -1;
        QTest::newRow("one unreadable item")
            << page((QByteArray("[") + kCategory + R"(,{"id":"nope"}])").constData(), counts) << -1;
        QTest::newRow("items not an array") << page("{}", counts) << -1;
        QTest::newRow("fractional limit")
            << page("[]", R"("total":0,"limit":2.5,"offset":0)") << -1;
        QTest::newRow("total beyond 64 bits")
            << page("[]", R"("total":1e20,"limit":50,"offset":0)") << -1;
        QTest::newRow("not an object") << QByteArray("[1]") << -1;
    }
    void readingPages() {
        QFETCH(QByteArray, input);
        QFETCH(int, items);
        const auto read = readPage(input);
        QCOMPARE(read.has_value() ? static_cast<int>(read->items.size()) : -1, items);
    }

    void pageRoundTrip() {
        ListResponse<Category> p;
        p.items = {*readCategory(QJsonDocument::fromJson(kCategory).object(), JsonCoder{})};
        p.total = 120;
        p.limit = 50;
        p.offset = 50;
        const QJsonObject written = writeListResponse(p, JsonCoder{}, writeCategory);
        QCOMPARE(written.size(), 4);
        QCOMPARE(readListResponse<Category>(written, JsonCoder{}, readCategory), p);
        // Zero counts are written too.
        QCOMPARE(writeListResponse(ListResponse<Category>{}, JsonCoder{}, writeCategory).size(), 4);
    }
    // The cloud's records: snake_case keys, times as RFC 3339 text.
    void cloudCatalogue_data() {
        QTest::addColumn<QByteArray>("created");  // the category's "created_at"
        QTest::addColumn<double>("seconds");      // -1: the source fails
        QTest::newRow("RFC 3339") << QByteArray(R"("2026-12-29T08:00:00Z")") << 1798531200.0;
        QTest::newRow("with an offset")
            << QByteArray(R"("2026-12-29T09:00:00+01:00")") << 1798531200.0;
        QTest::newRow("with a fraction")
            << QByteArray(R"("2026-12-29T08:00:00.250Z")") << 1798531200.25;
        QTest::newRow("Unix seconds") << QByteArray("1798531200") << -1.0;
        QTest::newRow("not a date") << QByteArray(R"("yesterday")") << -1.0;
        QTest::newRow("missing") << QByteArray() << -1.0;
        QTest::newRow("null") << QByteArray("null") << -1.0;
    }
    void cloudCatalogue() {
        QFETCH(QByteArray, created);
        QFETCH(double, seconds);
        const QJsonObject body = QJsonDocument::fromJson(cloudSource(created)).object();
        QVERIFY(!body.isEmpty());
        const auto source = readSource(body, kCloudCoder);
        QCOMPARE(source.has_value(), seconds >= 0);
        if (!source) {
            return;
        }
        QCOMPARE(source->categories.size(), 1);
        QCOMPARE(source->categories[0].createdAt, Instant{seconds});
        QCOMPARE(source->capabilities.size(), 1);
        QCOMPARE(source->capabilities[0].topLevelRefreshIntervalSeconds, 300);
        QVERIFY(source->oauthConfig.has_value());
        QCOMPARE(source->oauthConfig->authType, QStringLiteral("oauth2"));
        QCOMPARE(source->oauthConfig->clientId, QStringLiteral("demo"));
        QCOMPARE(source->errorPatterns.size(), 1);
        QCOMPARE(source->errorAction(QStringLiteral("Invalid authentication credentials")),
                 QStringLiteral("reauthenticate"));
        // Written with the cloud's dates (whole seconds), it reads the same but for a fraction.
        const QJsonObject written = writeSource(*source, kCloudCoder);
        QCOMPARE(written.value(QStringLiteral("categories"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("createdAt")),
                 QJsonValue(QStringLiteral("2026-12-29T08:00:00Z")));
        const auto again = readSource(written, kCloudCoder);
        QVERIFY(again.has_value());
        Source whole = *source;
        whole.categories[0].createdAt = Instant{std::floor(seconds)};
        QCOMPARE(*again, whole);
        // The records' own form (exact keys, seconds) does not read the cloud's.
        const auto own = readSource(body, JsonCoder{});
        QVERIFY(!own);
        QVERIFY2(own.error().message.contains(QStringLiteral("createdAt")),
                 qPrintable(own.error().message));
    }
};

QTEST_GUILESS_MAIN(CloudModelsTest)
#include "cloud_models_test.moc"
