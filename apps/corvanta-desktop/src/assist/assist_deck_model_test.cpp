/*
 * Exercises one deck over a fake data source and a manual clock, so that delays, ranking,
 * dismissals and undo can be checked without waiting. Each test starts from a fresh settings file,
 * fake, clock and deck, and most reach a filled deck by setting the core's cards and calling
 * refreshNow. The fake answers inside the call unless holdQueries is set, so the deck is settled
 * once the clock has been advanced. Tests of something happening in the middle of a refresh hold
 * the queries and release them step by step.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using testing::coreCard;

namespace {

QStringList keysOf(const QList<AssistCardItem>& cards) {
    QStringList keys;
    for (const auto& c : cards) {
        keys.append(c.key);
    }
    return keys;
}

// The conversion result is dereferenced unchecked, so `kind` has to be one that fromCore accepts.
AssistCardItem card(const QString& key, const char* kind = "catch_up") {
    return *AssistCardItem::fromCore(coreCard(key, kind));
}

}  // namespace

class AssistDeckModelTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    // Numbers the settings files, so that dismissals saved by one test are not read by the next
    // one from the shared directory.
    int n_ = 0;
    std::shared_ptr<QSettings> settings_;
    std::shared_ptr<testing::FakeAssistData> data_;
    std::unique_ptr<testing::ManualClock> clock_;
    std::unique_ptr<AssistDeckModel> deck_;
    // Looked up at each call by the lambda given to the deck, so a test can set it after the deck
    // was built.
    AssistDeckModel::CardAppender appender_;
    QStringList logs_;

    // Changes only what the core will answer; the deck shows it after the next refresh. The order
    // given here is the core's order.
    void setCards(std::initializer_list<const char*> keys) {
        data_->coreCards.clear();
        for (const char* k : keys) {
            data_->coreCards.append(coreCard(QString::fromLatin1(k)));
        }
    }
    // Schedules a refresh and lets it run.
    void refreshNow() {
        deck_->scheduleRefresh();
        // 5 s covers the first delay as well as the later one of 0.4 s. The whole 5 s also count
        // towards a running undo window.
        clock_->advance(5.0);
    }

  private slots:
    void init() {
        settings_ = std::make_shared<QSettings>(dir_.filePath(QString::number(++n_) + ".ini"),
                                                QSettings::IniFormat);
        data_ = std::make_shared<testing::FakeAssistData>();
        clock_ = std::make_unique<testing::ManualClock>();
        logs_.clear();
        appender_ = {};
        deck_ = std::make_unique<AssistDeckModel>(AssistDeckModel::Environment{
            .data = data_,
            .schedule = clock_->scheduler(),
            .now = clock_->clock(),
            .settings = settings_,
            .appendDuplicates =
                [this](QList<AssistCardItem> cards,
                       std::function<void(QList<AssistCardItem>)> done) {
                    if (appender_) {
                        appender_(std::move(cards), std::move(done));
                    } else {
                        // The deck gets its cards back only through `done`, so it has to be called
                        // even when nothing is appended.
                        done(std::move(cards));
                    }
                },
            .undoConnectDismissal = {},
            .log = [this](const QString& line) { logs_.append(line); },
        });
    }
    // The deck goes first because its scheduler and its time function point into the clock, which
    // the next init replaces.
    void cleanup() { deck_.reset(); }

    void requestsCoalesce() {
        setCards({"A"});
        deck_->scheduleRefresh();
        // The first request is due at 5 s. The second, made at 1 s, replaces it and is due at 1.4
        // s: nothing has run at 1.39 s, one query has at 1.41 s. The last 10 s pass the old 5 s
        // mark and show that the first request is gone.
        clock_->advance(1.0);
        deck_->scheduleRefresh();
        clock_->advance(0.39);
        QCOMPARE(data_->cardQueries, 0);
        clock_->advance(0.02);
        QCOMPARE(data_->cardQueries, 1);
        clock_->advance(10.0);
        QCOMPARE(data_->cardQueries, 1);
        QCOMPARE(keysOf(deck_->cards()), QStringList{"A"});
    }

    void firstRefreshWaitsFiveSecondsAgainAfterReset() {
        setCards({"A"});
        refreshNow();
        deck_->reset();
        deck_->scheduleRefresh();
        // A reset brings back the long delay: with the short one the second query would already
        // have run after 0.4 s.
        clock_->advance(4.9);
        QCOMPARE(data_->cardQueries, 1);
        clock_->advance(0.2);
        QCOMPARE(data_->cardQueries, 2);
    }

    void ranksStayStable() {
        setCards({"A", "B", "C"});
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "B", "C"}));
        // A and C keep their places from the first answer and the new D goes last, so the core's
        // C, D, A is shown as A, C, D.
        setCards({"C", "D", "A"});
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "C", "D"}));
        // Only an empty result starts the numbering again.
        setCards({});
        refreshNow();
        QVERIFY(deck_->cards().isEmpty());
        // Had the old ranks survived the empty result, A would come before D again.
        setCards({"D", "A"});
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"D", "A"}));
    }

    void anEqualResultPublishesNothing() {
        setCards({"A", "B"});
        refreshNow();
        // Created after the first publish, so it counts only what later refreshes emit.
        QSignalSpy changed(deck_.get(), &AssistDeckModel::cardsChanged);
        refreshNow();
        QCOMPARE(changed.count(), 0);
        // Key and order stay the same here, so the comparison has to look at the content of the
        // cards too.
        data_->coreCards[1].detail = "Changed";
        refreshNow();
        QCOMPARE(changed.count(), 1);
    }

    void aDismissalBetweenQueryAndPublishHidesTheCard() {
        setCards({"A", "B"});
        refreshNow();
        data_->holdQueries = true;
        deck_->scheduleRefresh();
        clock_->advance(1.0);
        data_->releaseOne();  // the first key load
        data_->releaseOne();  // the card query: A and B on their way
        // The card query was asked and answered before A was dismissed, so its result still
        // contains A. Only a look at the dismissals after the query can keep it off the deck.
        deck_->dismiss(card("A"), Instant{clock_->now.secondsSince1970 + 3600}, "Dismissed");
        data_->releaseAll();
        QCOMPARE(keysOf(deck_->cards()), QStringList{"B"});
        data_->holdQueries = false;
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), QStringList{"B"});
    }

    void anAccountChangeDropsTheResult_data() {
        QTest::addColumn<bool>("newUser");
        QTest::newRow("another user") << true;
        QTest::newRow("another database") << false;
    }
    void anAccountChangeDropsTheResult() {
        QFETCH(bool, newUser);
        setCards({"A"});
        data_->holdQueries = true;
        deck_->scheduleRefresh();
        clock_->advance(5.0);
        // Lets the first step finish under the old account, so that the change falls inside a
        // running refresh.
        data_->releaseOne();
        if (newUser) {
            data_->user = QUuid::createUuid();
        } else {
            // The user id stays the same, so only the account fence can tell the two databases
            // apart.
            data_->handle = testing::FakeAssistData::openScratchHandle();
        }
        data_->releaseAll();
        QVERIFY(deck_->cards().isEmpty());
    }

    void withoutAnAccount() {
        setCards({"A"});
        refreshNow();
        // The user is still set; a missing database alone counts as having no account.
        data_->handle.reset();
        // Optional, to tell an answer with an empty list from no answer at all.
        std::optional<QList<AssistCardItem>> got;
        deck_->refresh([&](QList<AssistCardItem> cards) { got = cards; });
        QVERIFY(got && got->isEmpty());
        QCOMPARE(keysOf(deck_->cards()), QStringList{"A"});
        // Without an account there is nowhere to record the dismissal, so the card, the counter
        // and the undo offer stay untouched.
        deck_->dismiss(card("A"), Instant{kDismissedForever}, "Dismissed");
        QCOMPARE(keysOf(deck_->cards()), QStringList{"A"});
        QCOMPARE(deck_->handledCount(), 0);
        QVERIFY(!deck_->undoable());
        // The reset happens within the call; the clock does not have to move.
        deck_->scheduleRefresh();
        QVERIFY(deck_->cards().isEmpty());
    }

    void onDemandRefreshKeepsTheCoreOrder() {
        setCards({"A", "B"});
        refreshNow();
        setCards({"C", "B", "A"});
        QList<AssistCardItem> got;
        deck_->refresh([&](QList<AssistCardItem> cards) { got = cards; });
        // The caller gets the fresh answer in the core's order, while the published deck keeps its
        // old cards and ranks.
        QCOMPARE(keysOf(got), (QStringList{"C", "B", "A"}));
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "B"}));
    }

    void duplicateCardOnlyOnShortDecks_data() {
        QTest::addColumn<int>("coreCount");
        QTest::addColumn<bool>("asked");
        QTest::newRow("7 cards") << 7 << true;
        QTest::newRow("8 cards") << 8 << false;
    }
    void duplicateCardOnlyOnShortDecks() {
        QFETCH(int, coreCount);
        QFETCH(bool, asked);
        data_->coreCards.clear();
        for (int i = 0; i < coreCount; ++i) {
            data_->coreCards.append(coreCard(QString::number(i)));
        }
        // Both rows end with 8 cards, 7 plus the appended one or 8 from the core, so the size
        // alone would not show whether the appender ran.
        bool called = false;
        appender_ = [&](QList<AssistCardItem> cards, auto done) {
            called = true;
            cards.append(card("dupes:0123456789abcdef", "duplicate_contacts"));
            done(cards);
        };
        refreshNow();
        QCOMPARE(called, asked);
        QCOMPARE(deck_->cards().size(), asked ? coreCount + 1 : coreCount);
    }

    void aDismissedDuplicateCardIsFilteredOut() {
        setCards({"A"});
        appender_ = [&](QList<AssistCardItem> cards, auto done) {
            cards.append(card("dupes:0123456789abcdef", "duplicate_contacts"));
            done(cards);
        };
        refreshNow();
        QCOMPARE(deck_->cards().size(), 2);
        deck_->dismiss(deck_->cards()[1], Instant{kDismissedForever}, "Dismissed");
        // The appended card never passes through the card query, so the keys handed to that query
        // cannot hide it; the deck has to filter after the appender.
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), QStringList{"A"});
    }

    void changeBusSchedulesARefresh() {
        // Declared before the deck so that it outlives it, since the deck is given a plain
        // pointer.
        ChangeCenter center;
        AssistDeckModel deck({.data = data_,
                              .schedule = clock_->scheduler(),
                              .now = clock_->clock(),
                              .settings = settings_,
                              .changes = &center});
        setCards({"A"});
        center.post({QStringLiteral("ConnectSuggestionsUpdated"), {}, {}});
        // Gives a delivery queued by the bus the chance to set the refresh timer before the clock
        // moves.
        QCoreApplication::processEvents();
        clock_->advance(5.0);
        QCOMPARE(keysOf(deck.cards()), QStringList{"A"});
    }

    void heartbeat() {
        setCards({"A"});
        deck_->setHeartbeatActive(true);
        // Switching on twice must not add a second heartbeat.
        deck_->setHeartbeatActive(true);
        QCOMPARE(clock_->pendingTimers(), std::size_t(2));  // the refresh and one heartbeat
        clock_->advance(5.0);
        QCOMPARE(data_->cardQueries, 1);
        // Moves from 5 s to 305 s, past the heartbeat at 300 s and the short refresh delay after
        // it.
        clock_->advance(300.0);
        QCOMPARE(data_->cardQueries, 2);
        deck_->setHeartbeatActive(false);
        clock_->advance(1000.0);
        QCOMPARE(data_->cardQueries, 2);
        deck_->setHeartbeatActive(true);
        // Switching on again refreshes without waiting for a heartbeat, and with the short delay,
        // as there was no reset.
        clock_->advance(0.5);
        QCOMPARE(data_->cardQueries, 3);
    }

    // ---- taking cards off and undo

    void dismissAndUndoWithinTheWindow() {
        setCards({"A", "B", "C"});
        data_->coreCards[1].kind = "commitment";
        const QUuid suggestion = QUuid::createUuid();
        data_->coreCards[1].activity_id = uuidLower(suggestion).toStdString();
        refreshNow();
        // A copy, because the dismissal changes the list it comes from.
        const AssistCardItem b = deck_->cards()[1];
        deck_->dismiss(b, Instant{kDismissedForever}, "Dismissed");
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "C"}));
        QCOMPARE(deck_->handledCount(), 1);
        QCOMPARE(deck_->undoable()->label, QStringLiteral("Dismissed"));
        // The synced copy holds the deadline as decimal text, the local map as a number; both are
        // written by one dismissal.
        QCOMPARE(data_->synced["B"].value, std::string("64092211200.0"));
        QCOMPARE(loadDismissedCardMap(*data_->user, *settings_).value("B"), kDismissedForever);
        refreshNow();
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "C"}));

        // The refresh above has already used 5 s of the undo window, and the offer has to survive
        // it.
        clock_->advance(2.5);  // 7.5 s after the dismissal
        deck_->undo();
        QVERIFY(!deck_->undoable());
        QCOMPARE(deck_->handledCount(), 0);
        QVERIFY(!loadDismissedCardMap(*data_->user, *settings_).contains("B"));
        QCOMPARE(data_->prefDeletes, QStringList{"B"});
        // The list is compared as a whole: the undo reopens the suggestion, and the dismissal
        // itself wrote no status.
        QCOMPARE(data_->statusWrites, QStringList{uuidLower(suggestion) + "=open"});
        clock_->advance(0.4);
        // B returns to the middle because its rank was kept while it was hidden.
        QCOMPARE(keysOf(deck_->cards()), (QStringList{"A", "B", "C"}));
        // Undoing again changes nothing and the counter stays at 0.
        deck_->undo();
        QCOMPARE(deck_->handledCount(), 0);
    }

    void theOfferFollowsTheLatestAndExpires() {
        setCards({"A", "B"});
        refreshNow();
        deck_->dismiss(card("A"), Instant{kDismissedForever}, "Dismissed");
        clock_->advance(5.0);
        deck_->dismiss(card("B"), Instant{kDismissedForever}, "Dismissed");
        // This is 12.9 s after A was dismissed, so the expiry started for A must have been
        // cancelled, or it would have cleared B's offer.
        clock_->advance(7.9);
        QCOMPARE(deck_->undoable()->card.key, QStringLiteral("B"));
        deck_->undo();
        const auto map = loadDismissedCardMap(*data_->user, *settings_);
        // The undo has a single level: A lost its offer when B was dismissed and stays hidden.
        QVERIFY(map.contains("A"));
        QVERIFY(!map.contains("B"));

        deck_->dismiss(card("B"), Instant{kDismissedForever}, "Dismissed");
        clock_->advance(8.1);
        QVERIFY(!deck_->undoable());
    }

    void markHandledAndRemove() {
        setCards({"A", "B"});
        refreshNow();
        // The card is not on the deck, yet it counts as handled.
        deck_->markHandled(card("Z"));
        QCOMPARE(deck_->handledCount(), 1);
        QVERIFY(!deck_->undoable());
        deck_->remove(card("A"), "Dismissed");
        QCOMPARE(keysOf(deck_->cards()), QStringList{"B"});
        QCOMPARE(deck_->handledCount(), 2);
        QCOMPARE(deck_->undoable()->label, QStringLiteral("Dismissed"));
        deck_->reset();
        QCOMPARE(deck_->handledCount(), 0);
        QVERIFY(!deck_->undoable());
    }

    void connectSuggestionUndo_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void connectSuggestionUndo() {
        QFETCH(bool, fails);
        QStringList asked;
        // Needs a deck of its own, because the undo callback is fixed at construction.
        AssistDeckModel deck({.data = data_,
                              .schedule = clock_->scheduler(),
                              .now = clock_->clock(),
                              .settings = settings_,
                              .undoConnectDismissal =
                                  [&](const QString& slug, auto done) {
                                      asked.append(slug);
                                      done(fails ? std::optional<QString>("offline")
                                                 : std::nullopt);
                                  },
                              .log = [this](const QString& line) { logs_.append(line); }});
        auto c = coreCard("connect:x", "connect_suggestion");
        // The undo hands this sender to the callback as the slug.
        c.sender = "a/b";
        deck.remove(*AssistCardItem::fromCore(c), "Dismissed");
        deck.undo();
        QCOMPARE(asked, QStringList{"a/b"});
        // A connection suggestion is brought back through the callback, not by deleting a synced
        // preference.
        QVERIFY(data_->prefDeletes.isEmpty());
        // The undo expiry is cancelled in both cases. Success leaves one timer, the refresh that
        // fetches the card again; a refusal only leaves a log line.
        QCOMPARE(clock_->pendingTimers(), std::size_t(fails ? 0 : 1));
        QCOMPARE(logs_, fails ? QStringList{"[AssistDeck] connection-suggestion undo failed: "
                                            "offline"}
                              : QStringList{});
    }
};

QTEST_GUILESS_MAIN(AssistDeckModelTest)
#include "assist_deck_model_test.moc"
