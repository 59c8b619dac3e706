/*
 * Checks the capability configuration reader and writer through a QtTest class driven mostly by
 * tables. JSON text is parsed, read with either an exact or a snake_case coder, written back and
 * compared as compact text, then read again exactly and compared as a value. A second table pins
 * down when two configurations count as equal. The remaining tests cover action keys, the nesting
 * limit and the key conversion itself. The tests share only the two constant coders, so they do
 * not depend on each other's order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/capability_configuration.hpp"

using namespace corvanta::desktop;

namespace {

const JsonCoder kExact{};
// Designated initializers must follow the declaration order of the members, so `dates` stays ahead
// of `keys`.
const JsonCoder kSnake{.dates = DateForm::secondsSince1970, .keys = KeyForm::fromSnakeCase};

// Returns the parsed value of `text`. Malformed text is a mistake in the table itself, so it ends
// the whole run through qFatal instead of counting as a document the reader refused.
QJsonValue json(const char* text) {
    // Wrapped, so that a bare null or text parses too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("{\"v\":" + QByteArray(text) + "}", &error);
    if (error.error != QJsonParseError::NoError) {
        qFatal("bad test JSON: %s", text);
    }
    return doc.object().value(QStringLiteral("v"));
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes. Expected texts in the
// tables must therefore list their keys in sorted order and carry no spaces.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

JsonResult<SourceCapabilityConfiguration> read(const char* text, const JsonCoder& coder) {
    return readSourceCapabilityConfiguration(json(text), coder);
}

// An object nested `levels` deep: {"a":{"a":...{}}}.
QJsonValue nested(int levels) {
    // The innermost empty object is already one level, so the loop adds `levels - 1` wrappers:
    // nested(1) is {} and nested(3) is {"a":{"a":{}}}.
    QJsonValue v = QJsonObject();
    for (int i = 1; i < levels; ++i) {
        v = QJsonObject{{QStringLiteral("a"), v}};
    }
    return v;
}

}  // namespace

// QtTest runs the private slots as tests; a slot ending in _data is called first to fill the table
// for the slot it is named after. Each QFETCH must use the name and type given to addColumn there.
class CapabilityConfigurationTest : public QObject {
    Q_OBJECT

  private slots:
    // A document read and written back: the JSON written (keys sorted, as QJsonDocument does),
    // or "FAIL" when the document does not read.
    void golden_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("snake");
        QTest::addColumn<QByteArray>("written");
        const auto row = [](const char* name, const char* doc, bool snake, const char* out) {
            QTest::newRow(name) << QByteArray(doc) << snake << QByteArray(out);
        };
        row("empty object", "{}", false, "{}");
        row("null", "null", false, "FAIL");
        row("list", "[]", false, "FAIL");
        row("text", R"("doc")", false, "FAIL");
        // The JSON key is "protocol", whatever the C++ field is called. "protocolConfig" is an
        // unknown key, which is skipped without failing the document, so only syncMethod is left.
        row("protocolConfig is not the protocol key",
            R"({"protocolConfig":{"adapter":"imap"},"syncMethod":"poll"})", false,
            R"({"syncMethod":"poll"})");
        row("protocol block", R"({"protocol":{"adapter":"imap","receive":{"hostField":"h"}}})",
            false, R"({"protocol":{"adapter":"imap","receive":{"hostField":"h"}}})");
        // Conversion turns the key into "protocolConfig", which is just as unknown, so the
        // document reads as an empty root.
        row("protocol_config in snake_case is not protocol either",
            R"({"protocol_config":{"adapter":"imap"}})", true, "{}");
        // syncMethod is valid here, yet it is lost with the rest: one missing required field
        // inside an optional section refuses the whole document.
        row("fetch without baseUrl fails all", R"({"syncMethod":"poll","fetch":{}})", false,
            "FAIL");
        // With no underscore to convert, "baseURL" stays as it is and does not match "baseUrl", so
        // the required field is missing.
        row("baseURL is no spelling of baseUrl", R"({"fetch":{"baseURL":"https:a"}})", true,
            "FAIL");
        row("base_url read as baseUrl", R"({"fetch":{"base_url":"https:a"}})", true,
            R"({"fetch":{"baseUrl":"https:a"}})");
        row("base_url not read by the exact reader", R"({"fetch":{"base_url":"https:a"}})", false,
            "FAIL");
        // Three kinds of key in one row: the record key content_type is converted, the map key
        // list_items is kept, and the unknown minimumRequestIntervalMs is dropped. Writing back
        // thus does not preserve keys the records lack.
        row("content_type read as contentType",
            R"({"api":{"base_url":"https:a","endpoints":{"list_items":{"path":"/i","content_type":"json","minimumRequestIntervalMs":5}}}})",
            true,
            R"({"api":{"baseUrl":"https:a","endpoints":{"list_items":{"contentType":"json","path":"/i"}}}})");
        row("a key in both spellings fails",
            R"({"fetch":{"baseUrl":"https:a","base_url":"https:b"}})", true, "FAIL");
        row("refreshInterval as text", R"({"refreshInterval":"300"})", false, "FAIL");
        row("refreshInterval with a fraction", R"({"refreshInterval":300.5})", false, "FAIL");
        // Wholeness is judged by value, not by spelling: 300.0 is accepted and written as 300,
        // while 300.5 above is refused rather than rounded.
        row("refreshInterval 300.0 is whole", R"({"refreshInterval":300.0})", false,
            R"({"refreshInterval":300})");
        // 1e30 is whole but far above the qint64 maximum of about 9.2e18; it is refused, neither
        // clamped nor wrapped.
        row("refreshInterval past 64 bits", R"({"refreshInterval":1e30})", false, "FAIL");
        row("destructive as text", R"({"actions":{"archive":{"destructive":"true"}}})", false,
            "FAIL");
        row("header value not a text", R"({"fetch":{"baseUrl":"u","headers":{"X":1}}})", false,
            "FAIL");
        // For an optional field of a record, null means the same as leaving the key out, so it is
        // not written back. Inside a free-form map, as in the next row, null is data and survives.
        row("bodyEnvelope null is absent",
            R"({"api":{"baseUrl":"u","endpoints":{"e":{"path":"/","bodyEnvelope":null}}}})", false,
            R"({"api":{"baseUrl":"u","endpoints":{"e":{"path":"/"}}}})");
        row("a null inside params stays",
            R"({"fetch":{"baseUrl":"u","endpoints":{"e":{"path":"/","params":{"q":null}}}}})",
            false,
            R"({"fetch":{"baseUrl":"u","endpoints":{"e":{"params":{"q":null},"path":"/"}}}})");
        row("params keys stay as written",
            R"({"fetch":{"base_url":"u","endpoints":{"e":{"path":"/","params":{"page_size":10}}}}})",
            true,
            R"({"fetch":{"baseUrl":"u","endpoints":{"e":{"params":{"page_size":10},"path":"/"}}}})");
        // An empty object differs from an absent one and must be written back; the equality table
        // holds the same distinction.
        row("empty rateLimit and headers are kept",
            R"({"fetch":{"baseUrl":"u","rateLimit":{},"headers":{}}})", false,
            R"({"fetch":{"baseUrl":"u","headers":{},"rateLimit":{}}})");
        row("a required pagination type", R"({"fetch":{"baseUrl":"u","pagination":{}}})", false,
            "FAIL");
        row("a record that is not an object", R"({"api":"https:a"})", false, "FAIL");
        // The sync section.
        row("empty sync section", R"({"sync":{}})", false, R"({"sync":{"strategies":[]}})");
        // Missing and null strategies both become an empty list, and the writer always emits that
        // list, so the output has a key the input did not.
        row("null strategies", R"({"sync":{"strategies":null}})", false,
            R"({"sync":{"strategies":[]}})");
        row("strategy without triggers", R"({"sync":{"strategies":[{"name":"n","type":"poll"}]}})",
            false, "FAIL");
        // Unlike strategies, triggers has no default: null is refused just as a missing key is.
        row("strategy with null triggers",
            R"({"sync":{"strategies":[{"name":"n","type":"poll","triggers":null}]}})", false,
            "FAIL");
        row("priority as text",
            R"({"sync":{"strategies":[{"name":"n","type":"t","triggers":[],"priority":"1"}]}})",
            false, "FAIL");
        row("priority with a fraction",
            R"({"sync":{"strategies":[{"name":"n","type":"t","triggers":[],"priority":1.5}]}})",
            false, "FAIL");
        // "backfill" is dropped while "requires" and "config" are kept. The content of config is
        // free-form, so page_size keeps its spelling even under the snake_case coder, and its null
        // stays.
        row("strategy with the core's own keys",
            R"({"sync":{"strategies":[{"name":"n","type":"t","triggers":["start"],"backfill":true,"requires":["x"],"config":{"page_size":null}}]}})",
            true,
            R"({"sync":{"strategies":[{"config":{"page_size":null},"name":"n","requires":["x"],"triggers":["start"],"type":"t"}]}})");
        row("cursor without aggregate", R"({"sync":{"cursor":{"position":"p","source":"s"}}})",
            false, "FAIL");
        // A given false is written out and not folded into absence. firstPageOnly is unknown and
        // dropped, and full_sync is a map key, so it is not converted.
        row("a step with only its action, iterate false",
            R"({"sync":{"sequences":{"full_sync":[{"action":"fetch"},{"action":"list","iterate":false,"firstPageOnly":true}]}}})",
            true,
            R"({"sync":{"sequences":{"full_sync":[{"action":"fetch"},{"action":"list","iterate":false}]},"strategies":[]}})");
        // Step params hold texts only, whereas endpoint params and a strategy's config take other
        // values, such as numbers or null.
        row("step params must be texts",
            R"({"sync":{"sequences":{"s":[{"action":"a","params":{"n":1}}]}}})", false, "FAIL");
        // The transform sections.
        row("entity_type and key_field",
            R"({"transform":{"entity_type":"message","key_field":"id","mappings":[]}})", true,
            R"({"transform":{"entityType":"message","keyField":"id","mappings":[]}})");
        row("transform without mappings",
            R"({"transform":{"entityType":"message","keyField":"id"}})", false, "FAIL");
        // Bad entries are skipped here instead of failing the document. Of seven, the number 3,
        // the object without a name and the null disappear. "lower" loses its args because they
        // are not a list and is written as a bare name, while "pad" keeps its empty args and stays
        // an object.
        row("transforms list, lenient entries",
            R"({"transformations":{"m":{"mappings":[{"target":"t","transforms":["trim",{"name":"split","args":[","]},3,{"args":[1]},null,{"name":"lower","args":"x"},{"name":"pad","args":[]}]}]}}})",
            false,
            R"({"transformations":{"m":{"mappings":[{"target":"t","transforms":["trim",{"args":[","],"name":"split"},"lower",{"args":[],"name":"pad"}]}]}}})");
        // The leniency covers entries only; a transforms value that is not a list still fails the
        // document.
        row("transforms not a list",
            R"({"transformations":{"m":{"mappings":[{"target":"t","transforms":"trim"}]}}})", false,
            "FAIL");
        row("a null value is absent, nulls in extractorArgs stay",
            R"({"transformations":{"m":{"mappings":[{"target":"t","value":null,"extractor_args":{"a_b":null}}]}}})",
            true,
            R"({"transformations":{"m":{"mappings":[{"extractorArgs":{"a_b":null},"target":"t"}]}}})");
        // Mappings may be left out here, though the "transform" section requires them.
        row("an empty transformation", R"({"transformations":{"m":{}}})", false,
            R"({"transformations":{"m":{}}})");
        row("a nested mapping without target",
            R"({"transformations":{"m":{"mappings":[{"target":"a","mappings":[{"source":"s"}]}]}}})",
            false, "FAIL");
    }
    void golden() {
        QFETCH(QByteArray, document);
        QFETCH(bool, snake);
        QFETCH(QByteArray, written);
        const auto config = read(document.constData(), snake ? kSnake : kExact);
        // "FAIL" cannot be confused with a real result, since written text always starts with a
        // brace.
        if (written == "FAIL") {
            QVERIFY2(!config,
                     config ? compact(writeSourceCapabilityConfiguration(*config)).data() : "");
            QVERIFY(!config.error().message.isEmpty());
            return;
        }
        // QVERIFY2 returns from the slot on failure, so the dereferences below are reached only
        // with a value.
        QVERIFY2(config.has_value(), config ? "" : qPrintable(config.error().message));
        const QJsonObject out = writeSourceCapabilityConfiguration(*config);
        QCOMPARE(compact(out), written);
        // What is written reads back as the same value, exactly.
        const auto again = readSourceCapabilityConfiguration(out, kExact);
        QVERIFY(again.has_value());
        QVERIFY(*again == *config);
    }

    void equality_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        const auto row = [](const char* name, const char* a, const char* b, bool equal) {
            QTest::newRow(name) << QByteArray(a) << QByteArray(b) << equal;
        };
        row("two empty roots", "{}", "{}", true);
        row("empty rateLimit against none", R"({"fetch":{"baseUrl":"u","rateLimit":{}}})",
            R"({"fetch":{"baseUrl":"u"}})", false);
        row("empty headers against none", R"({"fetch":{"baseUrl":"u","headers":{}}})",
            R"({"fetch":{"baseUrl":"u"}})", false);
        row("actions in another order", R"({"actions":{"a":{"name":"A"},"b":{"name":"B"}}})",
            R"({"actions":{"b":{"name":"B"},"a":{"name":"A"}}})", true);
        row("one more action", R"({"actions":{"a":{"name":"A"}}})",
            R"({"actions":{"a":{"name":"A"},"b":{}}})", false);
        // Free-form values compare loosely across types: 1 equals "1", and true equals "true"
        // further down, but 1 and 1.5 differ.
        row("body 1 against \"1\"", R"({"actions":{"a":{"body":1}}})",
            R"({"actions":{"a":{"body":"1"}}})", true);
        row("body 1 against 1.5", R"({"actions":{"a":{"body":1}}})",
            R"({"actions":{"a":{"body":1.5}}})", false);
        row("body objects in another key order", R"({"actions":{"a":{"body":{"x":1,"y":[2]}}}})",
            R"({"actions":{"a":{"body":{"y":[2],"x":1}}}})", true);
        row("mapping value true against \"true\"",
            R"({"transformations":{"m":{"mappings":[{"target":"t","value":true}]}}})",
            R"({"transformations":{"m":{"mappings":[{"target":"t","value":"true"}]}}})", true);
        row("iterate false against absent",
            R"({"sync":{"sequences":{"s":[{"action":"a","iterate":false}]}}})",
            R"({"sync":{"sequences":{"s":[{"action":"a"}]}}})", false);
        // Only the innermost target differs, "c" against "d", so the comparison has to follow
        // nested mappings all the way down.
        row("three levels down",
            R"({"transformations":{"m":{"mappings":[{"target":"a","mappings":[{"target":"b","mappings":[{"target":"c"}]}]}]}}})",
            R"({"transformations":{"m":{"mappings":[{"target":"a","mappings":[{"target":"b","mappings":[{"target":"d"}]}]}]}}})",
            false);
        // The first text ends in a single precomposed character, the second in a plain e followed
        // by a combining accent. The escapes need an ordinary literal, because a raw one would
        // keep the backslashes.
        row("canonically equivalent texts", "{\"syncMethod\":\"caf\xc3\xa9\"}",
            "{\"syncMethod\":\"cafe\xcc\x81\"}", true);
        row("texts differing in case", R"({"syncMethod":"Poll"})", R"({"syncMethod":"poll"})",
            false);
    }
    void equality() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        const auto left = read(a.constData(), kExact);
        const auto right = read(b.constData(), kExact);
        QVERIFY(left && right);
        QCOMPARE(*left == *right, equal);
        // Compared both ways round, so that an equality depending on operand order shows up.
        QCOMPARE(*right == *left, equal);
    }

    void actionsKeepTheirStoredKeys() {
        // One document holds both rules: the record key action_type is converted, the map key
        // accept_event is not.
        const auto config = read(R"({"actions":{"accept_event":{"action_type":"rsvp"}}})", kSnake);
        QVERIFY(config.has_value());
        QVERIFY(config->offersAction(QStringLiteral("accept_event")));
        QVERIFY(!config->offersAction(QStringLiteral("acceptEvent")));
        QCOMPARE(config->actions->value(QStringLiteral("accept_event")).actionType,
                 std::optional<ConfigText>("rsvp"));
    }

    void nestingIsLimited() {
        // The document counts as level 1; free-form values nest inside it.
        QJsonObject deepest{{QStringLiteral("actions"),
                             QJsonObject{{QStringLiteral("a"),
                                          QJsonObject{{QStringLiteral("body"), nested(61)}}}}}};
        // The root, "actions" and "a" take levels 1 to 3, so a body of 61 levels ends exactly at
        // 64 and is accepted. One more level, 62, reaches 65 and is refused.
        QVERIFY(readSourceCapabilityConfiguration(deepest, kExact).has_value());
        deepest = QJsonObject{{QStringLiteral("actions"),
                               QJsonObject{{QStringLiteral("a"),
                                            QJsonObject{{QStringLiteral("body"), nested(62)}}}}}};
        const auto refused = readSourceCapabilityConfiguration(deepest, kExact);
        QVERIFY(!refused);
        QCOMPARE(refused.error().message, QStringLiteral("nested deeper than 64 levels"));
        // The key "a" is unknown to the root and would otherwise be skipped, so the refusal comes
        // from the depth check and not from a field.
        QVERIFY(!readSourceCapabilityConfiguration(nested(1000), kExact));
    }

    void snakeCaseKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("camel");
        QTest::newRow("two words") << "base_url"
                                   << "baseUrl";
        // Words are lowercased before they are joined, so ID becomes "id" and TOKEN becomes
        // "Token".
        QTest::newRow("upper case") << "ID_TOKEN"
                                    << "idToken";
        // Without an underscore nothing is lowercased, and the inner capital survives.
        QTest::newRow("already camel") << "baseUrl"
                                       << "baseUrl";
        // Underscores at the edges are kept; those between words are removed, and a doubled one
        // counts as a single separator.
        QTest::newRow("leading and trailing kept") << "_body_format_"
                                                   << "_bodyFormat_";
        QTest::newRow("double underscore") << "body__format"
                                           << "bodyFormat";
        QTest::newRow("only underscores") << "__"
                                          << "__";
        QTest::newRow("one word with an edge underscore") << "_url"
                                                          << "_url";
    }
    void snakeCaseKeys() {
        QFETCH(QString, key);
        QFETCH(QString, camel);
        QCOMPARE(snakeCaseToCamel(key), camel);
    }
};

// Runs the tests without creating an application object. The .moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(CapabilityConfigurationTest)
#include "capability_configuration_test.moc"
