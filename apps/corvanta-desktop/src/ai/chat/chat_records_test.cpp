/*
 * Checks the chat records' text and JSON conversions, their identities and their error sentences,
 * using Qt Test. Most cases compare a result with a literal, so a changed stored text shows up
 * even when encoding and decoding still agree with each other. Round trips then cover whole lists,
 * and a table of rows covers what decoding accepts and refuses. The cases share no state and can
 * run in any order.
 */
#include <QTest>

#include "ai/chat/chat_records.hpp"

using namespace corvanta::desktop;

// Qt Test runs each private slot as a test of its own, except one whose name ends in "_data",
// which supplies the rows for the slot it is named after.
class ChatRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    void rawValuesMatchExactlyAndOnlyExactly() {
        QCOMPARE(toText(CorvantaChatActionKind::markDone), QStringLiteral("mark_done"));
        QCOMPARE(chatActionKindFromText(QStringLiteral("open_contact")),
                 std::optional(CorvantaChatActionKind::openContact));
        // Differs from the stored text in letter case alone.
        QCOMPARE(chatActionKindFromText(QStringLiteral("Mark_Done")), std::nullopt);
        QCOMPARE(chatRoleFromText(QStringLiteral("assistant")),
                 std::optional(CorvantaChatRole::assistant));
        QCOMPARE(chatRoleFromText(QStringLiteral("system")), std::nullopt);
        QCOMPARE(chatModelTierFromText(QStringLiteral("Local results")),
                 std::optional(CorvantaChatModelTier::retrieval));
        // The status without a model keeps two different texts.
        const auto status = CorvantaChatModelStatus::withoutModel();
        QCOMPARE(toText(status.tier), QStringLiteral("Local results"));
        QCOMPARE(status.name, QStringLiteral("Local retrieval"));
        QVERIFY(!status.isAvailable && !status.slug && !status.strongerModelName);
    }

    void identitiesIgnoreMarkerAndTitle() {
        const CorvantaChatCitation a{"[M1]", "thread", "t1", "Budget"};
        const CorvantaChatCitation b{"[M2]", "thread", "t1", "Budget again"};
        // Shares marker, id and title with the first citation, so only the entity type can make
        // the identities differ.
        const CorvantaChatCitation message{"[M1]", "message", "t1", "Budget"};
        QCOMPARE(a.identity(), QStringLiteral("thread:t1"));
        QCOMPARE(a.identity(), b.identity());
        QVERIFY(a.identity() != message.identity());
        const CorvantaChatAction done{CorvantaChatActionKind::markDone, "task", "k9", "Mark done"};
        QCOMPARE(done.identity(), QStringLiteral("mark_done:task:k9"));
    }

    void encodesCompactArraysAndRoundTrips() {
        QCOMPARE(encodeChatCitations({}), QStringLiteral("[]"));
        // The quotes in the second title have to be escaped in the JSON and come back unchanged.
        const QList<CorvantaChatAction> actions{
            {CorvantaChatActionKind::markDone, "task", "k9", "Mark done"},
            {CorvantaChatActionKind::draftReply, "thread", "t1", "Review \"draft\" <b>reply</b>"}};
        const QString text = encodeChatActions(actions);
        // Indented JSON puts a space after the colon that follows a member name. Neither title
        // contains this sequence, so finding it would mean the output is not compact.
        QVERIFY(!text.contains(QStringLiteral("\": ")));
        QVERIFY(!text.contains(u'\n'));
        QVERIFY(text.contains(QStringLiteral("\"kind\":\"mark_done\"")));
        // List equality also covers the order and every field of each action, not just the
        // identities.
        QCOMPARE(decodeChatActions(text), std::optional(actions));
        const QList<CorvantaChatCitation> citations{{"[M1]", "message", "m1", "Ünïcode ✓"}};
        QCOMPARE(decodeChatCitations(encodeChatCitations(citations)), std::optional(citations));
    }

    // Each row gives, in column order, which decoder to use, the text and whether it should
    // decode.
    void decodingRefusesIncompleteOrUnknown_data() {
        QTest::addColumn<bool>("isAction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("citation, members reordered, extra member")
            << false
            << R"([{"title":"T","extra":1,"entityId":"i","entityType":"task","marker":"[M1]"}])"
            << true;
        QTest::newRow("citation without title")
            << false << R"([{"marker":"[M1]","entityType":"task","entityId":"i"}])" << false;
        QTest::newRow("citation with a number title")
            << false << R"([{"marker":"[M1]","entityType":"task","entityId":"i","title":3}])"
            << false;
        // This text fails in the parser; the "{}" of the next row is valid JSON and fails only
        // because it is no array.
        QTest::newRow("not json") << false << "[{" << false;
        QTest::newRow("an object, not an array") << false << "{}" << false;
        // The object is complete, so the refusal can come only from the capital letter in its
        // kind.
        QTest::newRow("action kind in other letter case")
            << true << R"([{"kind":"Snooze","entityType":"thread","entityId":"t","title":"S"}])"
            << false;
        QTest::newRow("action of an unknown kind")
            << true << R"([{"kind":"archive","entityType":"thread","entityId":"t","title":"S"}])"
            << false;
        // The same object with the exact kind decodes, which ties the two refusals above to the
        // kind.
        QTest::newRow("action")
            << true << R"([{"kind":"snooze","entityType":"thread","entityId":"t","title":"S"}])"
            << true;
    }
    void decodingRefusesIncompleteOrUnknown() {
        QFETCH(bool, isAction);
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        const bool ok =
            isAction ? decodeChatActions(text).has_value() : decodeChatCitations(text).has_value();
        QCOMPARE(ok, decodes);
    }

    void errorsCarryTheirSentences() {
        QCOMPARE(CorvantaChatError::storageUnavailable().description(),
                 QStringLiteral("Your local Corvanta data is not ready yet."));
        QCOMPARE(CorvantaChatError::modelUnavailable().description(),
                 QStringLiteral("The on-device model is not available."));
        QCOMPARE(CorvantaChatError::core("chat session title cannot be blank").description(),
                 QStringLiteral("chat session title cannot be blank"));
    }
};

// The guiless main creates a core application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ChatRecordsTest)
#include "chat_records_test.moc"
