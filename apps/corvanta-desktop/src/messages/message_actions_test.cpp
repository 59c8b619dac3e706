/*
 * Checks link matching and fixture loading with data-driven Qt tests, plus one test on the bundled
 * resource. Small builders supply rows and messages that qualify by default, and each case changes
 * one or a few things and states the links it expects. The loading cases write a document to a
 * temporary file, load it with a capturing log function and compare both the row count and the
 * exact log line.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "messages/message_actions.hpp"

using namespace corvanta::desktop;

namespace {

// The icon stays unset, so an action built from this row must carry the default one.
MessageActionFixture actionRow(const QString& id, MessageActionMatchFixture match) {
    MessageActionFixture row;
    row.id = id;
    row.label = id + QStringLiteral(" label");
    row.actionType = QStringLiteral("open_url");
    row.match = std::move(match);
    return row;
}

// Accepts mail from github.com or its subdomains, and links on exactly that host. The closing $
// makes the match fail if any punctuation is left behind the number.
MessageActionMatchFixture pullRequests() {
    MessageActionMatchFixture m;
    m.senderDomains = QStringList{QStringLiteral("github.com")};
    m.urlHosts = QStringList{QStringLiteral("github.com")};
    m.urlPathRegex = QStringLiteral("^/[^/]+/[^/]+/pull/[0-9]+$");
    return m;
}

// Sets no sender or source list, so any message may qualify and only the subject, link domain and
// path decide.
MessageActionMatchFixture invoices() {
    MessageActionMatchFixture m;
    m.urlDomains = QStringList{QStringLiteral("stripe.com")};
    m.subjectRegex = QStringLiteral("^invoice");
    m.urlPathRegex = QStringLiteral("^/i/");
    return m;
}

// The fixed title "Invoice 42" satisfies the subject pattern of invoices(), so those cases need
// not set one. Timestamps are small numbers because only their order counts.
Message actionMessage(double at, const QString& sender, const QString& html,
                      const QString& text = {}) {
    Message m;
    m.id = QUuid::createUuid();
    m.timestamp = Instant{at};
    m.sender = sender;
    m.title = QStringLiteral("Invoice 42");
    QJsonObject data;
    // A body key is written only when there is content, so a text-only case has no "html" member
    // at all.
    if (!html.isEmpty()) {
        data.insert(u"html", html);
    }
    if (!text.isEmpty()) {
        data.insert(u"text", text);
    }
    m.data = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return m;
}

// The class attribute in front of href makes the anchor pattern skip over another attribute first.
QString anchor(const QString& href) {
    return QStringLiteral("<p>Hi <a class=\"x\" href=\"") + href +
           QStringLiteral("\">link</a></p>");
}

}  // namespace

// Qt Test carries column values in QVariant, so these list types have to be registered before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(QList<Message>)
Q_DECLARE_METATYPE(QList<MessageActionFixture>)

class MessageActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void matcher_data() {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QList<MessageActionFixture>>("rows");
        QTest::addColumn<QStringList>("expected");  // "id url", in row order

        const QString gh = QStringLiteral("GitHub <notifications@github.com>");
        const QList<MessageActionFixture> pr{actionRow(QStringLiteral("pr"), pullRequests())};
        const QList<MessageActionFixture> inv{actionRow(QStringLiteral("inv"), invoices())};

        // The newest message, at 30, sits in the middle of the input, so neither the first nor the
        // last position gives the right answer by chance.
        QTest::newRow("newest qualifying message wins")
            << QList<Message>{actionMessage(10, gh, anchor("https://github.com/o/r/pull/1")),
                              actionMessage(30, gh, anchor("https://github.com/o/r/pull/3")),
                              actionMessage(20, gh, anchor("https://github.com/o/r/pull/2"))}
            << pr << QStringList{QStringLiteral("pr https://github.com/o/r/pull/3")};
        // Guards the stable sort: with both at 10, pull/1 wins because it comes first in the
        // input.
        QTest::newRow("equal times: first in input")
            << QList<Message>{actionMessage(10, gh, anchor("https://github.com/o/r/pull/1")),
                              actionMessage(10, gh, anchor("https://github.com/o/r/pull/2"))}
            << pr << QStringList{QStringLiteral("pr https://github.com/o/r/pull/1")};
        // Sender, host and path all qualify here, which leaves the scheme as the only reason for
        // refusal.
        QTest::newRow("http is not enough")
            << QList<Message>{actionMessage(10, gh, anchor("http://github.com/o/r/pull/1"))} << pr
            << QStringList{};
        // The link patterns ignore case and QUrl lower-cases the scheme, which is why the expected
        // text starts with "https".
        QTest::newRow("HTTPS in capitals")
            << QList<Message>{actionMessage(10, gh, anchor("HTTPS://github.com/o/r/pull/5"))} << pr
            << QStringList{QStringLiteral("pr https://github.com/o/r/pull/5")};
        QTest::newRow("look-alike link host")
            << QList<Message>{actionMessage(10, gh, anchor("https://evilgithub.com/o/r/pull/1"))}
            << pr << QStringList{};
        // pullRequests() lists github.com under urlHosts, which takes no subdomains; under
        // urlDomains this link would pass.
        QTest::newRow("subdomain of an exact host")
            << QList<Message>{actionMessage(10, gh, anchor("https://www.github.com/o/r/pull/1"))}
            << pr << QStringList{};
        // The link itself qualifies, so the empty result comes from the sender test:
        // "evilgithub.com" does not end in ".github.com".
        QTest::newRow("look-alike sender domain")
            << QList<Message>{actionMessage(10, QStringLiteral("x@evilgithub.com"),
                                            anchor("https://github.com/o/r/pull/1"))}
            << pr << QStringList{};
        // Covers both the subdomain rule and case folding, since "mail.GitHub.com" is lowered
        // before the comparison.
        QTest::newRow("sender on a subdomain")
            << QList<Message>{actionMessage(10, QStringLiteral("a@mail.GitHub.com"),
                                            anchor("https://github.com/o/r/pull/9"))}
            << pr << QStringList{QStringLiteral("pr https://github.com/o/r/pull/9")};
        QTest::newRow("no sender, sender-only row")
            << QList<Message>{actionMessage(10, QString(), anchor("https://github.com/o/r/pull/1"))}
            << pr << QStringList{};
        // The billing sender plays no part, as the row has no sender list. The host passes as a
        // subdomain of stripe.com, and the query must come out with a plain "&".
        QTest::newRow("entity in an href is decoded")
            << QList<Message>{actionMessage(10, QStringLiteral("billing@stripe.com"),
                                            anchor("https://pay.stripe.com/i/acct?a=1&amp;b=2"))}
            << inv << QStringList{QStringLiteral("inv https://pay.stripe.com/i/acct?a=1&b=2")};
        QTest::newRow("bare link ending in ).")
            << QList<Message>{actionMessage(10, gh, QString(),
                                            QStringLiteral("See (https://github.com/o/r/pull/7)."))}
            << pr << QStringList{QStringLiteral("pr https://github.com/o/r/pull/7")};
        QTest::newRow("domain look-alike without a dot")
            << QList<Message>{actionMessage(10, QString(), anchor("https://notstripe.com/i/x"))}
            << inv << QStringList{};
        // "%69" is the letter i, so the raw path "/%69/x" would fail "^/i/" while the decoded one
        // passes. The expected text shows the decoded form because toString decodes it too.
        QTest::newRow("path pattern sees the decoded path only")
            << QList<Message>{actionMessage(10, QString(), anchor("https://stripe.com/%69/x"))}
            << inv << QStringList{QStringLiteral("inv https://stripe.com/i/x")};

        // The title does contain "invoice", only not at its start, so the ^ in the row's pattern
        // rejects it.
        auto subjectless = actionMessage(10, QString(), anchor("https://stripe.com/i/x"));
        subjectless.title = QStringLiteral("Re: invoice");
        QTest::newRow("subject pattern searched in the title, anchored")
            << QList<Message>{subjectless} << inv << QStringList{};
        auto capitalSubject = actionMessage(10, QString(), anchor("https://stripe.com/i/y"));
        capitalSubject.title = QStringLiteral("INVOICE due");
        QTest::newRow("subject pattern ignores case")
            << QList<Message>{capitalSubject} << inv
            << QStringList{QStringLiteral("inv https://stripe.com/i/y")};

        // Both the body link, pull/1, and the metadata link, pull/99, qualify, so only the order
        // of candidates decides. "num" is listed first to show that a number is passed over
        // without stopping the search.
        auto withMeta = actionMessage(10, gh, anchor("https://github.com/o/r/pull/1"));
        withMeta.metadata = AnyMap{
            {QStringLiteral("num"), AnyCodable(QJsonValue(5))},
            {QStringLiteral("html_url"), AnyCodable(QJsonValue("https://github.com/o/r/pull/99"))}};
        auto metaRow = actionRow(QStringLiteral("pr"), pullRequests());
        metaRow.match.urlMetadataKeys =
            QStringList{QStringLiteral("num"), QStringLiteral("html_url")};
        QTest::newRow("metadata link first, numbers ignored")
            << QList<Message>{withMeta} << QList<MessageActionFixture>{metaRow}
            << QStringList{QStringLiteral("pr https://github.com/o/r/pull/99")};

        auto caseType = actionRow(QStringLiteral("case"), pullRequests());
        caseType.actionType = QStringLiteral("Open_URL");
        auto badPattern = actionRow(QStringLiteral("bad"), pullRequests());
        badPattern.match.urlPathRegex = QStringLiteral("(unclosed");
        auto noHosts = actionRow(QStringLiteral("nohost"), pullRequests());
        noHosts.match.urlHosts.reset();
        // An empty senderDomains list lifts the sender test. The message below has an empty
        // sender, so this row alone gives a link, while those that still ask for github.com give
        // none. Its "star" icon also checks that a row's own icon replaces the default.
        auto anyMessage = actionRow(QStringLiteral("any"), pullRequests());
        anyMessage.match.senderDomains = QStringList{};
        anyMessage.icon = QStringLiteral("star");
        QTest::newRow("silent rows leave the others alone, rows keep their order")
            << QList<Message>{actionMessage(10, QString(), anchor("https://github.com/o/r/pull/4"))}
            << QList<MessageActionFixture>{caseType, badPattern, noHosts, anyMessage,
                                           actionRow(QStringLiteral("pr"), pullRequests())}
            << QStringList{QStringLiteral("any https://github.com/o/r/pull/4")};
    }
    // Comparing the whole list checks the order and the number of actions as well as the links.
    void matcher() {
        QFETCH(QList<Message>, messages);
        QFETCH(QList<MessageActionFixture>, rows);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const StandardMessageAction& a : MessageActionMatcher::actions(messages, rows)) {
            got.push_back(a.id + u' ' + a.url.toString());
            // Only the row with id "any" sets an icon; every other action must fall back to the
            // default.
            QCOMPARE(a.icon, a.id == u"any" ? QStringLiteral("star")
                                            : QStringLiteral("arrow.up.right.square"));
        }
        QCOMPARE(got, expected);
    }

    // `logged` is the log text after the common prefix, and an empty value means that nothing may
    // be logged.
    void fixtureLoads_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("logged");
        // One valid row reused by several documents. It has a null icon and unknown keys in both
        // the row and its match, none of which may fail decoding.
        const QByteArray row =
            R"({"id":"a","label":"A","icon":null,"action_type":"open_url","extra":1,
                "match":{"url_hosts":["x.com"],"url_path_regex":"^/","unknown_key":[1]}})";
        QTest::newRow("version 1, no actions")
            << QByteArray(R"({"version":1,"actions":[]})") << 0 << QString();
        QTest::newRow("one row, null icon, extra keys")
            << QByteArray(R"({"version":1,"more":true,"actions":[)" + row + "]}") << 1 << QString();
        // The action type "x" is accepted because decoding asks only for a string; such a row
        // simply never produces an action.
        QTest::newRow("field names accepted as keys")
            << QByteArray(R"({"version":1,"actions":[{"id":"a","label":"A","actionType":"x",
                             "match":{"urlPathRegex":"^/"}}]})")
            << 1 << QString();
        // The row inside is valid, so decoding reaches the version comparison, which comes after
        // the rows.
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"actions":[)" + row + "]}") << 0
                                   << QStringLiteral("unsupportedVersion(2)");
        QTest::newRow("version 0") << QByteArray(R"({"version":0,"actions":[]})") << 0
                                   << QStringLiteral("unsupportedVersion(0)");
        // The text "1" is not converted to a number; the version has to be a JSON number.
        QTest::newRow("version as text")
            << QByteArray(R"({"version":"1","actions":[]})") << 0
            << QStringLiteral("\"version\" at the document is not an integer");
        QTest::newRow("row without a path pattern")
            << QByteArray(R"({"version":1,"actions":[{"id":"a","label":"A",
                             "action_type":"open_url","match":{"subject_regex":"x"}}]})")
            << 0 << QStringLiteral("missing \"urlPathRegex\" at actions[0].match");
        // "urlPath_regex" turns into "urlpathRegex" and is ignored as unknown, so the required
        // field counts as missing.
        QTest::newRow("mixed-case snake key matches nothing")
            << QByteArray(R"({"version":1,"actions":[{"id":"a","label":"A",
                             "action_type":"open_url","match":{"urlPath_regex":"x"}}]})")
            << 0 << QStringLiteral("missing \"urlPathRegex\" at actions[0].match");
        QTest::newRow("a row that is no object")
            << QByteArray(R"({"version":1,"actions":[3]})") << 0
            << QStringLiteral("actions[0] is not an object");
    }
    void fixtureLoads() {
        QFETCH(QByteArray, document);
        QFETCH(int, rows);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("message_actions.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
        // Closing flushes the buffered bytes to disk before loadFixtures opens the same path.
        f.close();
        QStringList lines;
        const auto loaded = loadFixtures(path, [&](const QString& l) { lines.push_back(l); });
        QCOMPARE(loaded.size(), rows);
        if (logged.isEmpty()) {
            QCOMPARE(lines, QStringList{});
        } else {
            // Comparing the full list also proves that a failure is logged exactly once.
            QCOMPARE(
                lines,
                QStringList{QStringLiteral("[MessageActions] fixture failed to load: ") + logged});
        }
        // Picks the single case whose document has an "icon" key, to check that null decodes to an
        // unset optional and that the snake_case host key reached its field.
        if (rows == 1 && document.contains("icon")) {
            QVERIFY(!loaded.first().icon.has_value());
            QCOMPARE(loaded.first().match.urlHosts, QStringList{QStringLiteral("x.com")});
        }
        // Decodes the same bytes directly, because loadFixtures keeps only the log text and not
        // the error object.
        const auto decoded = decodeFixtures(document);
        if (logged.startsWith(u"unsupportedVersion")) {
            QCOMPARE(
                decoded.error().description(),
                QStringLiteral("Unsupported message-action fixture version ") + logged.mid(19, 1));
        }
    }

    void bundledDocument() {
        QStringList lines;
        QCOMPARE(loadFixtures(QStringLiteral(":/corvanta/missing.json"),
                              [&](const QString& l) { lines.push_back(l); }),
                 QList<MessageActionFixture>{});
        QCOMPARE(lines, QStringList{QStringLiteral("[MessageActions] bundled fixture is missing")});
        // Without this, the line from the missing-resource check would still be there and fail the
        // next comparison.
        lines.clear();
        const auto bundled = loadFixtures(QStringLiteral(":/corvanta/message_actions.json"),
                                          [&](const QString& l) { lines.push_back(l); });
        QCOMPARE(lines, QStringList{});
        // The checks from here on guard the shipped document itself, so an edit to that resource
        // can fail them with no change in the code.
        QVERIFY(!bundled.isEmpty());
        QSet<QString> ids;
        for (const MessageActionFixture& row : bundled) {
            QVERIFY(!ids.contains(row.id));
            ids.insert(row.id);
            QCOMPARE(row.actionType, QStringLiteral("open_url"));
            // A row with neither hosts nor domains could never match, since hostMatches then
            // refuses every link.
            QVERIFY(!row.match.urlHosts.value_or(QStringList{}).isEmpty() ||
                    !row.match.urlDomains.value_or(QStringList{}).isEmpty());
        }
        // Loaded once: the same list every time.
        QCOMPARE(&MessageActionMatcher::fixtures(), &MessageActionMatcher::fixtures());
        // Compares the cached rows with a fresh load field by field, through the defaulted
        // equality operators.
        QCOMPARE(MessageActionMatcher::fixtures(), bundled);
    }
};

// Runs the tests under a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(MessageActionsTest)
#include "message_actions_test.moc"
