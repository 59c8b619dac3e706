/*
 * Drives the service together with a real AssistDeckModel over fake data and a manual clock. The
 * fake keeps each persistence callback in `persistenceWaits`, so a test decides when a write
 * counts as stored or failed by calling it with true or false, and can look at the state in
 * between. Completion, letting go and dismissal are each checked for their effect on the deck, the
 * activity, the log and the pending keys.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using Kind = AssistCardItem::Kind;

class AssistCardActionServiceTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    // Numbers the settings files, so nothing a deck saves in one test is read back in the next.
    int n_ = 0;
    std::shared_ptr<testing::FakeAssistData> data_;
    std::unique_ptr<testing::ManualClock> clock_;
    std::unique_ptr<AssistDeckModel> deck_;
    std::unique_ptr<AssistCardActionService> service_;
    QStringList logs_;
    Activity task_;

    // A card of the kind over the fake's task, on the deck.
    AssistCardItem cardOf(const char* kind) {
        // Puts one card on the deck and returns its converted form, which carries the same key.
        // The kind must be a known text, since the result of fromCore() is dereferenced unchecked.
        auto core = testing::coreCard(QStringLiteral("card:") + kind, kind);
        core.activity_id = uuidLower(task_.id).toStdString();
        data_->coreCards = {core};
        deck_->scheduleRefresh();
        // The refresh is only scheduled; the deck picks the card up when the manual clock moves
        // on.
        clock_->advance(5.0);
        return *AssistCardItem::fromCore(core);
    }

  private slots:
    void init() {
        auto settings = std::make_shared<QSettings>(dir_.filePath(QString::number(++n_) + ".ini"),
                                                    QSettings::IniFormat);
        data_ = std::make_shared<testing::FakeAssistData>();
        clock_ = std::make_unique<testing::ManualClock>();
        logs_.clear();
        task_ = Activity{};
        task_.id = QUuid::createUuid();
        task_.title = QStringLiteral("File the report");
        task_.status = Activity::Status::working;
        data_->activities = {task_};
        // Deck and service share this log, so a test comparing `logs_` sees the lines of both.
        const auto log = [this](const QString& line) { logs_.append(line); };
        deck_ = std::make_unique<AssistDeckModel>(
            AssistDeckModel::Environment{.data = data_,
                                         .schedule = clock_->scheduler(),
                                         .now = clock_->clock(),
                                         .settings = settings,
                                         .log = log});
        service_ = std::make_unique<AssistCardActionService>(AssistCardActionService::Environment{
            .data = data_, .deck = deck_.get(), .now = clock_->clock(), .log = log});
    }
    void cleanup() {
        // The service holds a raw pointer to the deck and therefore goes first.
        service_.reset();
        deck_.reset();
    }

    void canComplete() {
        // Walks the enum by value up to its last enumerator; a kind added after weeklyReview would
        // need this bound moved.
        for (int k = 0; k <= static_cast<int>(Kind::weeklyReview); ++k) {
            const auto kind = static_cast<Kind>(k);
            QCOMPARE(AssistCardActionService::canComplete(kind),
                     kind == Kind::overdueCheckin || kind == Kind::lingeringTask);
        }
    }

    void otherKindsAndUnknownActivitiesDoNothing() {
        // The first three calls fail on the card's kind: two kinds cannot be completed, and an
        // overdue check-in cannot be let go.
        service_->complete(cardOf("rsvp"));
        service_->complete(cardOf("commitment"));
        service_->letGo(cardOf("overdue_checkin"));
        // Here the kind is right but the activity is not in the cache, so the attempt ends before
        // anything is marked pending.
        auto missing = cardOf("lingering_task");
        missing.activityId = QUuid::createUuid();
        service_->complete(missing);
        service_->letGo(missing);
        QVERIFY(data_->persistenceWaits.empty());
        QVERIFY(data_->savedActivities.isEmpty());
        QCOMPARE(data_->activities[0].status, Activity::Status::working);
    }

    void completionStored() {
        const auto card = cardOf("overdue_checkin");
        service_->complete(card);
        // The second call finds the key pending, which is why only one wait is recorded.
        service_->complete(card);
        QCOMPARE(data_->persistenceWaits.size(), std::size_t(1));
        QVERIFY(service_->pendingActivityCards().contains(card.key));
        data_->persistenceWaits[0](true);
        QVERIFY(deck_->cards().isEmpty());
        QCOMPARE(deck_->handledCount(), 1);
        // A completed card offers no undo, unlike one that was let go.
        QVERIFY(!deck_->undoable());
        QVERIFY(service_->pendingActivityCards().isEmpty());
        QCOMPARE(data_->activities[0].status, Activity::Status::completed);
    }

    void completionNotStored() {
        const auto card = cardOf("lingering_task");
        service_->complete(card);
        data_->persistenceWaits[0](false);
        // The whole activity is compared, so the rollback has to restore every field and not just
        // the status.
        QCOMPARE(data_->activities[0], task_);
        QCOMPARE(deck_->cards().size(), 1);
        QCOMPARE(logs_, QStringList{"[AssistCardAction] completion was not persisted; card "
                                    "remains actionable"});
        QVERIFY(service_->pendingActivityCards().isEmpty());
        // The key was released after the failure, so another attempt goes through and adds a
        // second wait.
        service_->complete(card);
        QCOMPARE(data_->persistenceWaits.size(), std::size_t(2));
    }

    // A completion the data layer refused leaves the card on the deck, without waiting for a
    // stored row that agrees with the unchanged task.
    void completionRefused() {
        const auto card = cardOf("overdue_checkin");
        // Makes the service take the branch where the activity comes back equal to the one it
        // started from.
        data_->refuseCompletion = true;
        service_->complete(card);
        QVERIFY(data_->persistenceWaits.empty());
        QCOMPARE(deck_->cards().size(), 1);
        QCOMPARE(deck_->handledCount(), 0);
        QCOMPARE(data_->activities[0], task_);
        QCOMPARE(logs_, QStringList{"[AssistCardAction] completion was refused; card remains "
                                    "actionable"});
        QVERIFY(service_->pendingActivityCards().isEmpty());
    }

    void letGoThenUndoBringsTheTaskBack() {
        const auto card = cardOf("lingering_task");
        service_->letGo(card);
        // Repeated while the first is pending, so it must not save again.
        service_->letGo(card);
        QCOMPARE(data_->savedActivities.size(), 1);
        QCOMPARE(data_->savedActivities[0].status, Activity::Status::deleted);
        // Still on the deck until the write is known stored.
        QCOMPARE(deck_->cards().size(), 1);
        data_->persistenceWaits[0](true);
        QVERIFY(deck_->cards().isEmpty());
        QCOMPARE(deck_->handledCount(), 1);
        QVERIFY(deck_->undoable());
        QVERIFY(service_->pendingActivityCards().isEmpty());

        deck_->undo();
        // The undo is itself a save: entry 0 holds the deleted status, entry 1 the original task.
        QCOMPARE(data_->savedActivities.size(), 2);
        QCOMPARE(data_->savedActivities[1], task_);
        QCOMPARE(data_->activities[0].status, Activity::Status::working);
        // The card's return also depends on the clock; it is back on the deck after a further 0.4.
        clock_->advance(0.4);
        QCOMPARE(deck_->cards().size(), 1);
    }

    void letGoNotStoredKeepsTheCard() {
        const auto card = cardOf("lingering_task");
        service_->letGo(card);
        data_->persistenceWaits[0](false);
        QCOMPARE(data_->activities[0], task_);
        QCOMPARE(deck_->cards().size(), 1);
        // A failed write must not count as a handled card.
        QCOMPARE(deck_->handledCount(), 0);
        QCOMPARE(logs_.size(), 1);
        QVERIFY(service_->pendingActivityCards().isEmpty());
    }

    // A status is written only when the kind is backed by a suggestion and the card has an id. The
    // last two rows each lack one of these.
    void dismiss_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withId");
        QTest::addColumn<bool>("statusWritten");
        QTest::newRow("commitment") << "commitment" << true << true;
        QTest::newRow("behaviour rule") << "behavior_rule" << true << true;
        QTest::newRow("commitment without id") << "commitment" << false << false;
        QTest::newRow("noisy sender") << "noisy_sender" << true << false;
    }
    void dismiss() {
        QFETCH(QString, kind);
        QFETCH(bool, withId);
        QFETCH(bool, statusWritten);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid throughout the call.
        auto card = cardOf(kind.toLatin1().constData());
        if (!withId) {
            card.activityId.reset();
        }
        service_->dismiss(card);
        QVERIFY(deck_->cards().isEmpty());
        QCOMPARE(deck_->undoable()->label, QStringLiteral("Dismissed"));
        // The dismissal is also in the synced values under the card's key, whatever the kind.
        QCOMPARE(data_->synced[card.key].value, std::string("64092211200.0"));
        QVERIFY(data_->statusWrites.isEmpty());  // written once the GUI thread is free
        // Delivers the queued call that writes the status.
        QCoreApplication::processEvents();
        QCOMPARE(data_->statusWrites,
                 statusWritten ? QStringList{uuidLower(task_.id) + "=dismissed"} : QStringList{});
    }
};

QTEST_GUILESS_MAIN(AssistCardActionServiceTest)
#include "assist_card_action_service_test.moc"
