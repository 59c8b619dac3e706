/*
 * Checks the text forms of action types and statuses in both directions, and the equality of queue
 * look-ups. A table pins sample spellings, a loop then walks the whole enum, and the remaining
 * slots feed near-miss texts and compare look-ups of different kinds. The slots share no state, so
 * each can be run on its own.
 */
#include <QSet>
#include <QTest>

#include "records/action.hpp"

using namespace corvanta::desktop;

class ActionRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    // The case travels as an int and is cast back to ActionType in the slot of the same name,
    // which Qt Test runs once for each row.
    void actionTypesMatchTheStoredTexts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("send") << int(ActionType::send) << "send";
        QTest::newRow("save draft") << int(ActionType::saveDraft) << "save_draft";
        QTest::newRow("mark unread") << int(ActionType::markUnread) << "mark_unread";
        QTest::newRow("channel sync") << int(ActionType::syncChannel) << "sync_channel";
        QTest::newRow("issue status")
            << int(ActionType::updateIssueStatus) << "update_issue_status";
        QTest::newRow("calendar deletion") << int(ActionType::deleteCalendar) << "delete_calendar";
        QTest::newRow("unsubscribe") << int(ActionType::unsubscribePost) << "unsubscribe_post";
        QTest::newRow("weekly review")
            << int(ActionType::generateWeeklyReview) << "generate_weekly_review";
    }
    void actionTypesMatchTheStoredTexts() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(toText(ActionType(type)), text);
        QCOMPARE(actionTypeFromText(text), std::optional<ActionType>(ActionType(type)));
    }

    void everyActionTypeHasItsOwnText() {
        QSet<QString> texts;
        // The loop relies on the enum counting from 0 without gaps and on this case being the last
        // one; a case added after it would go unchecked until this bound moves.
        const int last = int(ActionType::generateWeeklyReview);
        for (int i = 0; i <= last; ++i) {
            const QString text = toText(ActionType(i));
            // The text is inserted only after this check, so a text shared by two cases fails at
            // the second of them.
            QVERIFY2(!text.isEmpty() && !texts.contains(text), qPrintable(text));
            texts.insert(text);
            QCOMPARE(actionTypeFromText(text), std::optional<ActionType>(ActionType(i)));
        }
        // Cases 0 to 30 give 31 texts, so this number has to change whenever the enum grows or
        // shrinks.
        QCOMPARE(texts.size(), 31);
    }

    void unknownTextsGiveNothing() {
        // Matching is exact: no case folding, no trimming, and the C++ spelling of a case is not
        // its stored text.
        for (const QString& text : {QStringLiteral(""), QStringLiteral("Send"),
                                    QStringLiteral("send "), QStringLiteral("syncChannel")}) {
            QVERIFY2(!actionTypeFromText(text), qPrintable(text));
        }
        for (const QString& text :
             {QStringLiteral(""), QStringLiteral("Queued"), QStringLiteral("paused")}) {
            QVERIFY2(!actionStatusFromText(text), qPrintable(text));
        }
        for (ActionStatus s : {ActionStatus::queued, ActionStatus::processing, ActionStatus::failed,
                               ActionStatus::completed}) {
            QCOMPARE(actionStatusFromText(toText(s)), std::optional<ActionStatus>(s));
        }
        QCOMPARE(toText(ActionStatus::processing), QStringLiteral("processing"));
    }

    void lookupsCompareByKindAndState() {
        const DurableActionQueueState queued{ActionStatus::queued, Instant{10}};
        const auto present = DurableActionQueueLookup::present(queued);
        QCOMPARE(present, DurableActionQueueLookup::present(queued));
        QVERIFY(present != DurableActionQueueLookup::present({ActionStatus::queued, Instant{11}}));
        QVERIFY(present != DurableActionQueueLookup::present({ActionStatus::failed, Instant{10}}));
        QVERIFY(present != DurableActionQueueLookup::absent());
        QCOMPARE(DurableActionQueueLookup::absent(), DurableActionQueueLookup::absent());
        QCOMPARE(DurableActionQueueLookup::unavailable(), DurableActionQueueLookup::unavailable());
        // Neither holds a state, so the kind alone tells them apart.
        QVERIFY(DurableActionQueueLookup::absent() != DurableActionQueueLookup::unavailable());
        QCOMPARE(present.state(), std::optional<DurableActionQueueState>(queued));
        // The `{}` given to the constructor makes an empty optional, not a default state.
        QVERIFY(!DurableActionQueueLookup::absent().state());
    }
};

QTEST_GUILESS_MAIN(ActionRecordsTest)
#include "action_test.moc"
