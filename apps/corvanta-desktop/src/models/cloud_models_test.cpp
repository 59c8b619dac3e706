#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/catalogue.hpp"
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
};

QTEST_GUILESS_MAIN(CloudModelsTest)
#include "cloud_models_test.moc"
