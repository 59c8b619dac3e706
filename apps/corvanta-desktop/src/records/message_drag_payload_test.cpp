#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "records/message_drag_payload.hpp"

using namespace corvanta::desktop;

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

using Kind = SidebarMessageDragPayload::Kind;

const QString kUuidA = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString kUuidB = QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// The text form of any JSON text, built by hand so that malformed documents can be sent.
QByteArray textOf(const QByteArray& json) {
    return QByteArrayLiteral("corvanta-sidebar-message-v1:") + json.toBase64();
}

}  // namespace

class MessageDragPayloadTest : public QObject {
    Q_OBJECT

  private slots:
    void theDocumentedExampleDecodes() {
        const QByteArray json = R"({"kind":"threads","ids":["t1","t2"]})";
        QCOMPARE(json.size(), 36);
        const auto result = decodeSidebarMessageDrag(textOf(json));
        QVERIFY(result);
        QCOMPARE(*result, (SidebarMessageDragPayload{Kind::threads, {"t1", "t2"}}));
        // Our own writer produces exactly those bytes (compact, no terminator).
        QCOMPARE(result->textForm(), textOf(json));
        QVERIFY(result->messageUUIDs().isEmpty());
    }

    void encodedPayloadsRoundTrip_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("threads") << int(Kind::threads) << QStringList{"b", "a", "thread:9"};
        QTest::newRow("unicode thread id") << int(Kind::threads) << QStringList{"fädé—✓"};
        QTest::newRow("messages, both cases") << int(Kind::messages) << QStringList{kUuidA, kUuidB};
        QStringList many;
        for (int i = 0; i < 1000; ++i) {
            many.append(QStringLiteral("t%1").arg(i));
        }
        QTest::newRow("the most identifiers") << int(Kind::threads) << many;
    }
    void encodedPayloadsRoundTrip() {
        QFETCH(int, kind);
        QFETCH(QStringList, ids);
        const SidebarMessageDragPayload payload{Kind(kind), ids};
        const auto result = decodeSidebarMessageDrag(payload.textForm());
        QVERIFY(result);
        QCOMPARE(*result, payload);
    }

    void identifiersAreNormalised() {
        const auto result =
            decodeSidebarMessageDrag(textOf(R"({"ids":["a","","a","b"],"kind":"threads"})"));
        QVERIFY(result);
        QCOMPARE(result->ids, (QStringList{"a", "b"}));
        QCOMPARE(SidebarMessageDragPayload::normalizedIDs({"", "x", "y", "x", ""}),
                 (QStringList{"x", "y"}));
    }

    void messagePayloadsGiveTheirUuidsInOrder() {
        const SidebarMessageDragPayload payload{Kind::messages, {kUuidB, kUuidA}};
        const auto result = decodeSidebarMessageDrag(payload.textForm());
        QVERIFY(result);
        QCOMPARE(result->messageUUIDs(), (QList<QUuid>{QUuid(kUuidB), QUuid(kUuidA)}));
    }

    void malformedTextFormsAreRefused_data() {
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        const QByteArray good = R"({"kind":"threads","ids":["t1"]})";
        const QByteArray goodText = textOf(good);
        const QByteArray b64 = good.toBase64();
        QTest::newRow("no bytes") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional<QByteArray>(QByteArray());
        QTest::newRow("bare prefix")
            << std::optional<QByteArray>(QByteArrayLiteral("corvanta-sidebar-message-v1:"));
        QTest::newRow("not UTF-8")
            << std::optional<QByteArray>(QByteArrayLiteral("corvanta-sidebar-message-v1:\xff\xfe"));
        QTest::newRow("other version")
            << std::optional<QByteArray>("corvanta-sidebar-message-v2:" + b64);
        QTest::newRow("prefix in other case")
            << std::optional<QByteArray>("Corvanta-Sidebar-Message-v1:" + b64);
        QTest::newRow("no prefix") << std::optional<QByteArray>(b64);
        QTest::newRow("leading space") << std::optional<QByteArray>(" " + goodText);
        QTest::newRow("line break inside")
            << std::optional<QByteArray>(goodText.left(40) + "\n" + goodText.mid(40));
        QTest::newRow("space inside")
            << std::optional<QByteArray>(goodText.left(40) + " " + goodText.mid(40));
        QTest::newRow("trailing newline") << std::optional<QByteArray>(goodText + "\n");
        const QByteArray odd = R"({"kind":"threads","ids":["t12"]})";  // needs padding
        QVERIFY(odd.toBase64().endsWith('='));
        QTest::newRow("unpadded") << std::optional<QByteArray>(
            "corvanta-sidebar-message-v1:" +
            odd.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("url alphabet") << std::optional<QByteArray>(
            textOf(R"({"kind":"threads","ids":["??>"]})").replace('/', '_').replace('+', '-'));
        QTest::newRow("not JSON") << std::optional<QByteArray>(textOf("kind=threads"));
        QTest::newRow("JSON array") << std::optional<QByteArray>(textOf(R"(["threads"])"));
        QTest::newRow("unknown kind")
            << std::optional<QByteArray>(textOf(R"({"kind":"activities","ids":["t1"]})"));
        QTest::newRow("kind in other case")
            << std::optional<QByteArray>(textOf(R"({"kind":"Threads","ids":["t1"]})"));
        QTest::newRow("no ids") << std::optional<QByteArray>(textOf(R"({"kind":"threads"})"));
        QTest::newRow("no kind") << std::optional<QByteArray>(textOf(R"({"ids":["t1"]})"));
        QTest::newRow("ids not an array")
            << std::optional<QByteArray>(textOf(R"({"kind":"threads","ids":"t1"})"));
        QTest::newRow("id not a string")
            << std::optional<QByteArray>(textOf(R"({"kind":"threads","ids":["t1",2]})"));
        QTest::newRow("empty ids")
            << std::optional<QByteArray>(textOf(R"({"kind":"threads","ids":[]})"));
        QTest::newRow("only empty ids")
            << std::optional<QByteArray>(textOf(R"({"kind":"threads","ids":["",""]})"));
        QTest::newRow("one message id not a UUID") << std::optional<QByteArray>(
            SidebarMessageDragPayload{Kind::messages, {kUuidA, "m2"}}.textForm());
        QTest::newRow("braced UUID") << std::optional<QByteArray>(
            SidebarMessageDragPayload{Kind::messages, {"{" + kUuidA + "}"}}.textForm());
        QTest::newRow("UUID without hyphens") << std::optional<QByteArray>(
            SidebarMessageDragPayload{Kind::messages, {QString(kUuidA).remove('-')}}.textForm());
        QStringList tooMany;
        for (int i = 0; i < 1001; ++i) {
            tooMany.append(QStringLiteral("t%1").arg(i));
        }
        QTest::newRow("over 1000 ids") << std::optional<QByteArray>(
            SidebarMessageDragPayload{Kind::threads, tooMany}.textForm());
        QTest::newRow("over 64 KiB") << std::optional<QByteArray>(
            SidebarMessageDragPayload{Kind::threads, {QString(50'000, u'x')}}.textForm());
    }
    void malformedTextFormsAreRefused() {
        QFETCH(std::optional<QByteArray>, bytes);
        const auto result = decodeSidebarMessageDrag(bytes);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, SidebarMessageDragError::Kind::invalidPayload);
        QCOMPARE(result.error().logDescription(), QStringLiteral("invalidPayload"));
        QCOMPARE(result.error().userDescription(),
                 QStringLiteral("The dropped item is not a Corvanta message."));
    }

    void aLoadErrorPassesThroughUnchanged() {
        const QByteArray good = SidebarMessageDragPayload{Kind::threads, {"t1"}}.textForm();
        const auto result = decodeSidebarMessageDrag(good, QStringLiteral("disk gone"));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, SidebarMessageDragError::Kind::loadFailed);
        QCOMPARE(result.error().logDescription(), QStringLiteral("disk gone"));
    }

    void draggedIdsFollowTheSelection() {
        const QSet<QString> selection{"c", "a", "b"};
        QCOMPARE(SidebarMessageDragPayload::draggedIDs("b", selection),
                 (QStringList{"a", "b", "c"}));
        QCOMPARE(SidebarMessageDragPayload::draggedIDs("z", selection), QStringList{"z"});
        QCOMPARE(SidebarMessageDragPayload::draggedIDs("z", {}), QStringList{"z"});
    }

    void dragDataCarriesTheMessageFirstThenTheText() {
        std::unique_ptr<QMimeData> bare(makeSidebarMessageDragData({}, Kind::threads, {"t1"}));
        QVERIFY(!bare->hasFormat(QStringLiteral("com.corvanta.message")));
        QCOMPARE(sidebarMessageDragText(*bare), std::optional<QByteArray>(SidebarMessageDragPayload{
                                                    Kind::threads, {"t1"}}.textForm()));

        Message message;
        message.id = QUuid(kUuidA);
        message.title = QStringLiteral("<b>Quarterly</b>");
        message.timestamp = Instant{1'700'000'000.5};
        message.createdAt = Instant{1'700'000'000};
        std::unique_ptr<QMimeData> full(
            makeSidebarMessageDragData(message, Kind::messages, {kUuidA}));
        const QStringList formats = full->formats();
        QCOMPARE(formats.value(0), QStringLiteral("com.corvanta.message"));
        QVERIFY(SidebarMessageDropDelegate::validateDrop(formats));
        const auto read = readMessageDragBytes(full->data(QStringLiteral("com.corvanta.message")));
        QVERIFY(read);
        QCOMPARE(*read, message);
        // Dates travel as seconds since 2001.
        const QJsonObject json =
            QJsonDocument::fromJson(full->data(QStringLiteral("com.corvanta.message"))).object();
        QCOMPARE(json.value(QStringLiteral("timestamp")).toDouble(),
                 1'700'000'000.5 - Instant::kSeconds1970To2001);

        QMimeData plainOnly;
        plainOnly.setData(QStringLiteral("text/plain"), QByteArrayLiteral("x"));
        QCOMPARE(sidebarMessageDragText(plainOnly), std::optional<QByteArray>("x"));
        QMimeData none;
        none.setData(QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///x"));
        QVERIFY(!sidebarMessageDragText(none));
        QVERIFY(!SidebarMessageDropDelegate::validateDrop(none.formats()));
    }

    void dropsDeliverAfterReturningAndClearTheHover() {
        QStringList events;
        SidebarMessageDropDelegate delegate;
        delegate.onDropThreads = [&](const QStringList& ids) {
            events.append("threads " + ids.join(','));
        };
        delegate.onDropMessageIds = [&](const QList<QUuid>& ids) {
            QStringList texts;
            for (const QUuid& id : ids) {
                texts.append(id.toString(QUuid::WithoutBraces));
            }
            events.append("messages " + texts.join(','));
        };
        delegate.onTargetChange = [&](bool on) { events.append(on ? "hover" : "unhover"); };
        delegate.log = [&](const QString& line) { events.append(line); };
        QObject context;

        delegate.dropEntered();
        QVERIFY(!delegate.performDrop(std::nullopt, &context));
        QCOMPARE(events, (QStringList{"hover", "unhover"}));

        events.clear();
        QVERIFY(delegate.performDrop(
            SidebarMessageDragPayload{Kind::messages, {kUuidB, kUuidA}}.textForm(), &context));
        QVERIFY(delegate.performDrop(
            SidebarMessageDragPayload{Kind::threads, {"t1", "t2"}}.textForm(), &context));
        QVERIFY(delegate.performDrop(QByteArrayLiteral("junk"), &context));
        QVERIFY(delegate.performDrop(QByteArray(), &context, QStringLiteral("denied")));
        // Nothing is delivered inside performDrop.
        QCOMPARE(events, (QStringList{"unhover", "unhover", "unhover", "unhover"}));
        QCoreApplication::processEvents();
        QCOMPARE(events.mid(4),
                 (QStringList{"messages " + kUuidB.toLower() + "," + kUuidA, "threads t1,t2",
                              "[Sidebar] message drop decode failed: invalidPayload",
                              "[Sidebar] message drop decode failed: denied"}));
    }
};

QTEST_GUILESS_MAIN(MessageDragPayloadTest)
#include "message_drag_payload_test.moc"
