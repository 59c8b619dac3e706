#include <qcoro/qcorofuture.h>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

#include "assist/scans/scans_testutil.hpp"
#include "assist/scans/weekly_review_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

// Monday 14 December 2026, 10:00 UTC: the week's review has been due since 08:00.
constexpr double kMonday = 1'797'242'400.0;
// Thursday of the same week: the review is closed.
constexpr double kThursday = 1'797'501'600.0;

using Outcome = WeeklyReviewService::RuleOutcome;

// The lede's job, the suggested rule and the deck's refresh, recorded; a rule answers
// `outcome`.
class RecordingReviewFollowUps final : public WeeklyReviewFollowUps {
  public:
    // Kept in call order, repeats included, so tests can count the calls and compare the first
    // action with the last.
    QList<Action> queued;
    // Set this before approving a suggestion; createRule ignores its arguments and answers with
    // whatever is here at that time.
    Outcome outcome{Outcome::Kind::created, {}};
    int deckRefreshes = 0;

    QFuture<void> enqueue(Action action) override {
        queued.append(action);
        // The future has already finished, so a refresh that awaits it is not held up by storage.
        return QtFuture::makeReadyFuture();
    }
    QCoro::Task<Outcome> createRule(AssistCardItem::SuggestedRule,
                                    WeeklyReviewService::Storage) override {
        co_return outcome;
    }
    void refreshDeck() override { ++deckRefreshes; }
};

// Member order matters: the service holds references to the model and the follow-ups, so it is
// declared last and destroyed first. The destructor's own call to settle runs earlier still, while
// every member is alive.
struct Fixture {
    ScratchAccount account;
    Instant now{kMonday};
    FakeScanModel model;
    RecordingReviewFollowUps followUps;
    std::unique_ptr<WeeklyReviewService> service;

    Fixture() {
        WeeklyReviewService::Environment env;
        env.account = account.account();
        env.database = account.database();
        // Reads the field on each call, so a test can move the clock after construction, as the
        // Thursday case does. The lambda holds this fixture's address, so the fixture must stay
        // where it was built.
        env.now = [this] { return now; };
        // A zero offset makes local time equal UTC, whatever the machine's zone, and matches the
        // offset that takeSnapshot passes.
        env.utcOffset = [](Instant) { return 0; };
        service = std::make_unique<WeeklyReviewService>(model, followUps, std::move(env));
    }
    ~Fixture() { settle(account); }

    // Blocks in an event loop until the coroutine has ended, so the assertions after it see the
    // final state.
    void refresh() {
        QCoro::Task<> task = service->refresh();
        QCoro::waitFor(task);
    }
    std::expected<void, QString> job(const QString& payload) {
        QCoro::Task<std::expected<void, QString>> task = service->handleBackgroundJob(payload);
        return QCoro::waitFor(task);
    }
    // Builds a version 1 job for the fixture's current user. Both placeholders are filled by one
    // arg call, and the account id is written in lower case.
    QString payload(const QString& week = QStringLiteral("2026-W51")) const {
        return QStringLiteral(R"({"v":1,"week_key":"%1","account_id":"%2"})")
            .arg(week, uuidLower(*account.user));
    }
    // Takes the week's snapshot, as the first due review read does.
    void takeSnapshot() { (void)core::weekly_review(*account.storage, kMonday, 0); }
};

}  // namespace

// Each test builds its own fixtures, so claims, ledes and queued actions do not carry over from
// one test or data row to the next.
class WeeklyReviewServiceTest : public QObject {
    Q_OBJECT
  private slots:
    void jobIdentifier() {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        const QUuid id = weeklyReviewBackgroundActionId(a, QStringLiteral("2026-W51"));
        // The same user and week must give the same id on every call; changing either one must
        // change it.
        QCOMPARE(weeklyReviewBackgroundActionId(a, QStringLiteral("2026-W51")), id);
        QVERIFY(weeklyReviewBackgroundActionId(b, QStringLiteral("2026-W51")) != id);
        QVERIFY(weeklyReviewBackgroundActionId(a, QStringLiteral("2026-W52")) != id);
        QCOMPARE(int(id.version()), 5);
        QCOMPARE(id.variant(), QUuid::DCE);
        // The SHA-256 of the name, cut to 16 bytes with the version and variant bits set.
        const QUuid user(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
        QByteArray digest = QCryptographicHash::hash(
            "corvanta.background.weekly-review:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D:2026-W51",
            QCryptographicHash::Sha256);
        // The version sits in byte 6 and the variant in byte 8, so those differ from the plain
        // digest. Comparing the 7 bytes from index 9 to 15 stays clear of both.
        QCOMPARE(
            weeklyReviewBackgroundActionId(user, QStringLiteral("2026-W51")).toRfc4122().mid(9),
            digest.mid(9, 7));
    }

    void withoutAccountNothingHappens() {
        Fixture f;
        f.account.user.reset();
        // Attached before the refresh, so a loading flag that went on and straight off again would
        // still be counted.
        QSignalSpy loading(f.service.get(), &WeeklyReviewService::isLoadingChanged);
        f.refresh();
        QCOMPARE(loading.count(), 0);
        QCOMPARE(f.account.blocks, 0);
        QVERIFY(f.job(f.payload()).has_value());
        core::WeeklyReviewSuggestion s;
        QCoro::Task<QString> approval = f.service->approveSuggestion(s);
        QCOMPARE(QCoro::waitFor(approval), QStringLiteral("Local storage is not ready."));
    }

    // An open review without a lede queues one job per account and week, under the same id
    // each time; a closed review queues nothing.
    void refreshQueuesTheLedeJob() {
        Fixture f;
        f.refresh();
        QVERIFY(f.service->review().has_value());
        QVERIFY(f.service->isReviewOpen());
        QVERIFY(!f.service->isLoading());
        QCOMPARE(f.followUps.queued.size(), 1);
        const Action a = f.followUps.queued.first();
        QCOMPARE(a.actionType, ActionType::generateWeeklyReview);
        QCOMPARE(a.entityType, QStringLiteral("weekly_review"));
        QCOMPARE(a.queue, QStringLiteral("background"));
        QCOMPARE(a.maxRetries, 2);
        QCOMPARE(a.id, weeklyReviewBackgroundActionId(*f.account.user, QStringLiteral("2026-W51")));
        // The payload carries the user id in lower case, while the job id is hashed from the
        // upper-case form; mixing the two would change the id.
        QCOMPARE(a.payload.value(QStringLiteral("account_id")).toJson().toString(),
                 uuidLower(*f.account.user));
        f.refresh();
        // The service hands over the job again on a second refresh, giving 2 actions. Their equal
        // id is what marks them as the same job.
        QCOMPARE(f.followUps.queued.size(), 2);
        QCOMPARE(f.followUps.queued.last().id, a.id);

        // On Thursday the review can still be read, but its window is closed, which alone keeps
        // the job from being queued.
        Fixture closed;
        closed.now = Instant{kThursday};
        closed.refresh();
        QVERIFY(closed.service->review().has_value());
        QVERIFY(!closed.service->isReviewOpen());
        QVERIFY(closed.followUps.queued.isEmpty());
    }

    void resetDuringRefreshPublishesNothing() {
        Fixture f;
        QCoro::Task<> task = f.service->refresh();
        // The task starts running when it is called and is now suspended with loading switched on,
        // so the reset below lands in the middle of the refresh.
        QVERIFY(f.service->isLoading());
        f.service->reset();
        // The reset does not cancel the coroutine; it still has to run to its end, and only then
        // can the test tell that its result was dropped.
        QCoro::waitFor(task);
        QVERIFY(!f.service->review());
        QVERIFY(!f.service->isLoading());
        QVERIFY(f.followUps.queued.isEmpty());
    }

    // In the rows, %1 stands for the fixture's own account and %2 for a different one; both are
    // filled in by the test, since the ids are not known here.
    void jobsThatDoNothing_data() {
        QTest::addColumn<QString>("payload");
        QTest::newRow("version 2")
            << QStringLiteral(R"({"v":2,"week_key":"2026-W51","account_id":"%1"})");
        QTest::newRow("another account")
            << QStringLiteral(R"({"v":1,"week_key":"2026-W51","account_id":"%2"})");
        QTest::newRow("not json") << QStringLiteral("v=1");
        QTest::newRow("last week")
            << QStringLiteral(R"({"v":1,"week_key":"2026-W50","account_id":"%1"})");
    }
    void jobsThatDoNothing() {
        QFETCH(QString, payload);
        Fixture f;
        // With the snapshot taken, the setup equals that of jobWritesTheLede, so it is the payload
        // alone that stops each job.
        f.takeSnapshot();
        const QString text = payload.replace(QStringLiteral("%1"), uuidLower(*f.account.user))
                                 .replace(QStringLiteral("%2"), uuidLower(QUuid::createUuid()));
        // An ignored job counts as a success, not as an error.
        QVERIFY(f.job(text).has_value());
        QVERIFY(f.model.contexts.isEmpty());
        // The week is still free to claim.
        QVERIFY(*core::claim_weekly_review_lede(*f.account.storage, "2026-W51", kMonday));
    }

    void jobWritesTheLede() {
        Fixture f;
        f.takeSnapshot();
        QVERIFY(f.job(f.payload()).has_value());
        QCOMPARE(f.model.contexts.size(), 1);
        // No refresh has run in this test, so the headline shows that the job itself publishes the
        // review with its new lede.
        QCOMPARE(f.service->headline(), QStringLiteral("A steady week."));
        // A second job finds the lede written and does not ask the model.
        QVERIFY(f.job(f.payload()).has_value());
        QCOMPARE(f.model.contexts.size(), 1);
    }

    // A failed model releases the claim and reports; after an account change it only releases.
    void jobFailure_data() {
        QTest::addColumn<bool>("accountChanges");
        QTest::newRow("same account") << false;
        QTest::newRow("account changed") << true;
    }
    void jobFailure() {
        QFETCH(bool, accountChanges);
        Fixture f;
        f.takeSnapshot();
        // Holds on to the first database, because the account may point to another one by the end
        // and the claim has to be checked where it was made.
        const auto storage = f.account.storage;
        f.model.lede = [](const QString&) {
            // Value and error are both QString, so std::unexpected is what turns this text into
            // the error.
            return std::expected<QString, QString>(std::unexpected(QStringLiteral("model busy")));
        };
        if (accountChanges) {
            // Swaps the database while the model is at work: after the job has claimed the week,
            // but before it handles the failure.
            f.model.duringModel = [&f] { f.account.storage = scratchStorage(); };
        }
        const auto result = f.job(f.payload());
        // With the account unchanged the error comes back; after the change the same failure is
        // reported as success.
        QCOMPARE(result.has_value(), accountChanges);
        if (!accountChanges) {
            QCOMPARE(result.error(), QStringLiteral("model busy"));
        }
        // Claiming succeeds only if the job gave its claim back, which both rows require.
        QVERIFY(*core::claim_weekly_review_lede(*storage, "2026-W51", kMonday));
    }

    void headline_data() {
        QTest::addColumn<QString>("lede");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("headline");
        QTest::newRow("lede first") << QStringLiteral("Calm.") << QStringList{QStringLiteral("X")}
                                    << QStringLiteral("Calm.");
        // Only the first title is used: "Reply Debt Grew" becomes "reply debt grew" between the
        // prefix and a full stop, and "B" is ignored.
        QTest::newRow("empty lede, first row")
            << QString() << QStringList{QStringLiteral("Reply Debt Grew"), QStringLiteral("B")}
            << QStringLiteral("This week: reply debt grew.");
        QTest::newRow("neither") << QString() << QStringList{} << QString();
    }
    void headline() {
        QFETCH(QString, lede);
        QFETCH(QStringList, titles);
        QFETCH(QString, headline);
        core::WeeklyReview review;
        if (!lede.isEmpty()) {
            // An empty lede column has two meanings: with titles the lede is set but empty,
            // without titles it stays unset. Both must fall through to the rows.
            review.lede = lede.toStdString();
        } else if (!titles.isEmpty()) {
            review.lede = "";
        }
        for (const QString& t : titles) {
            review.rows.push_back({"reply_debt", t.toStdString(), "d", std::nullopt, {}});
        }
        // A missing headline is compared as an empty string, which is what the "neither" row
        // expects.
        QCOMPARE(WeeklyReviewService::headlineOf(review).value_or(QString()), headline);
        FakeScanModel model;
        RecordingReviewFollowUps followUps;
        // A service that has not loaded a review has no headline; this needs nothing from the
        // environment, so an empty one will do.
        QCOMPARE(WeeklyReviewService(model, followUps, {}).headline(), std::nullopt);
    }

    void approval_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("created") << int(Outcome::Kind::created)
                                 << QStringLiteral(
                                        "Automation created \u2014 Corvanta will handle "
                                        "it next time.")
                                 << 1;
        // An existing rule refreshes the deck just as a new one does; only a failure leaves it
        // alone.
        QTest::newRow("exists") << int(Outcome::Kind::alreadyExists)
                                << QStringLiteral("That automation already exists.") << 1;
        QTest::newRow("failed") << int(Outcome::Kind::failed)
                                << QStringLiteral("Couldn't create the automation: no scope") << 0;
    }
    void approval() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, refreshes);
        Fixture f;
        // Every row supplies the message, but only the failure text may show it.
        f.followUps.outcome = {Outcome::Kind(kind), QStringLiteral("no scope")};
        core::WeeklyReviewSuggestion s;
        s.scope = "sender";
        QCoro::Task<QString> approval = f.service->approveSuggestion(s);
        QCOMPARE(QCoro::waitFor(approval), text);
        QCOMPARE(f.followUps.deckRefreshes, refreshes);
        // Nothing was loaded before the approval, so a review is present only if the approval
        // itself refreshed it.
        QCOMPARE(f.service->review().has_value(), refreshes == 1);
    }
};

// Runs under a QCoreApplication, which supports the event loops of waitFor without needing a
// display.
QTEST_GUILESS_MAIN(WeeklyReviewServiceTest)
#include "weekly_review_service_test.moc"
