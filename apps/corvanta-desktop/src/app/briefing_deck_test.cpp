#include <QTest>

#include "app/install/services/assist_briefing_deck.hpp"
#include "assist/assist_deck_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// The briefing's deck over the shared deck holding a plain card "k0" and an overdue check-in
// "k1" of a working task.
struct BriefingRig {
    testing::DeckRig rig;
    Activity task;
    AssistBriefingDeck briefing{rig.deck, rig.actions};

    BriefingRig() {
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("File the report");
        task.status = Activity::Status::working;
        rig.data->activities = {task};
        auto checkin = testing::coreCard(QStringLiteral("k1"), "overdue_checkin");
        checkin.activity_id = uuidLower(task.id).toStdString();
        rig.deal({testing::coreCard(QStringLiteral("k0")), checkin});
    }

    // The keys the briefing's refresh answers; none until it has answered.
    std::optional<QStringList> refresh() {
        std::optional<QStringList> keys;
        briefing.refresh([&keys](QStringList answered) { keys = std::move(answered); });
        return keys;
    }

    [[nodiscard]] QStringList deckKeys() const {
        QStringList keys;
        for (const AssistCardItem& card : rig.deck.cards()) {
            keys << card.key;
        }
        return keys;
    }
};

}  // namespace

class BriefingDeckTest : public QObject {
    Q_OBJECT

  private slots:
    // "Done" on the briefing: the refreshed card's activity is completed and, once stored, the
    // card leaves the deck.
    void doneCompletesTheRefreshedCardsActivity() {
        BriefingRig f;
        QCOMPARE(f.refresh(), std::optional(QStringList{"k0", "k1"}));
        f.briefing.complete(QStringLiteral("k1"));
        QCOMPARE(f.rig.data->activities.at(0).status, Activity::Status::completed);
        QCOMPARE(f.rig.data->persistenceWaits.size(), std::size_t(1));
        f.rig.data->persistenceWaits[0](true);
        QCOMPARE(f.deckKeys(), QStringList{"k0"});
    }

    // "Later": the refreshed card is hidden until the given time, with the label on its undo.
    void laterHidesTheRefreshedCard() {
        BriefingRig f;
        QVERIFY(f.refresh().has_value());
        const Instant until{1'700'100'000.0};
        f.briefing.dismiss(QStringLiteral("k0"), until, QStringLiteral("Snoozed until tomorrow"));
        QCOMPARE(f.deckKeys(), QStringList{"k1"});
        QVERIFY(f.rig.deck.undoable().has_value());
        QCOMPARE(f.rig.deck.undoable()->card.key, QStringLiteral("k0"));
        QCOMPARE(f.rig.deck.undoable()->label, QStringLiteral("Snoozed until tomorrow"));
    }

    void aKeyOutsideTheLastRefreshIsLeftAlone_data() {
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("key");
        QTest::newRow("before any refresh") << false << "k1";
        QTest::newRow("no such card") << true << "k9";
    }
    // Only a card of the last refresh is acted on: nothing is completed or hidden otherwise.
    void aKeyOutsideTheLastRefreshIsLeftAlone() {
        QFETCH(bool, refreshed);
        QFETCH(QString, key);
        BriefingRig f;
        if (refreshed) {
            QVERIFY(f.refresh().has_value());
        }
        f.briefing.complete(key);
        f.briefing.dismiss(key, Instant{1'700'100'000.0}, QStringLiteral("Later"));
        QCOMPARE(f.rig.data->activities.at(0).status, Activity::Status::working);
        QVERIFY(f.rig.data->persistenceWaits.empty());
        QCOMPARE(f.deckKeys(), (QStringList{"k0", "k1"}));
        QVERIFY(!f.rig.deck.undoable().has_value());
    }
};

QTEST_MAIN(BriefingDeckTest)
#include "briefing_deck_test.moc"
