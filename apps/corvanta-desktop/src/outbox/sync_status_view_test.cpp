// The sidebar status row's controller: the popover opens only once the failed actions are
// loaded, a click on an open popover closes it without loading, row discards shrink the list
// but not its area, and the activity percentages are clamped.
#include <QPromise>
#include <QTest>

#include "mainview/sync_status_testutil.hpp"
#include "outbox/outbox_testutil.hpp"
#include "outbox/sync_status_view.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using corvanta_core::ActionQueueEntry;

namespace {

// A nullopt error and an empty one are different cases here: the view replaces only the first with
// its stock reason.
ActionQueueEntry failed(const char* id, const char* type, std::optional<std::string> error) {
    ActionQueueEntry e;
    e.id = id;
    e.action_type = type;
    e.status = "failed";
    e.last_error = std::move(error);
    return e;
}

struct Fake {
    QStringList calls;
    RecordingOutboxQueue queue{calls};
    FixedOnDeviceAiLine ai;
    QList<BackgroundActivity> activities;
    ChangeCenter changes;
    // The background jobs above, online.
    struct Rig final : testing::SyncStatusRig {
        // Fake is still under construction here, so the rig only stores the reference. It reads
        // activities when asked, which lets a test fill the list after creating the Fake.
        explicit Rig(Fake& fake) : f(fake) {}
        Fake& f;
        QList<BackgroundActivity> backgroundActivities() override { return f.activities; }
    };
    Rig rig{*this};

    Fake() {
        ai.line = std::tuple(QStringLiteral("hourglass"), QStringLiteral("Loading AI model…"),
                             QStringLiteral("accent"));
    }

    SyncStatusViewServices services() {
        // The constant clock and the disabled shared tick keep the summary independent of real
        // time.
        return {rig.feedModel(changes), queue, ai, [] { return Instant{1'800'000'000}; }, false};
    }

    // Completes the load that toggleDetails requested. The continuation has run by the time this
    // returns, so the tests check the popover without waiting.
    void answer(QList<ActionQueueEntry> entries) { queue.answerFailed(std::move(entries)); }
};

}  // namespace

class SyncStatusViewTest : public QObject {
    Q_OBJECT

  private slots:
    void theFreshLineIsAllSynced() {
        Fake fake;
        SyncStatusView view(fake.services());
        QCOMPARE(view.text(), QStringLiteral("All synced"));
        QCOMPARE(view.tone(), QStringLiteral("normal"));
        QVERIFY(!view.spinning());
        QVERIFY(!view.hasProgress());
    }

    void thePopoverOpensAfterLoadingAndAClickClosesIt() {
        Fake fake;
        SyncStatusView view(fake.services());
        view.toggleDetails();
        // The load is still unanswered, so the click alone must not open anything.
        QVERIFY(!view.showDetails());
        // The three entries cover an absent error, an empty one and a real one.
        fake.answer({failed("a", "modify_labels", std::nullopt), failed("b", "archive", ""),
                     failed("c", "send", "550 rejected")});
        QVERIFY(view.showDetails());
        QCOMPARE(view.aiText(), QStringLiteral("Loading AI model…"));
        const QVariantList rows = view.visibleFailed();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toMap().value("label").toString(), QStringLiteral("Modify Labels"));
        QCOMPARE(rows[0].toMap().value("reason").toString(), QStringLiteral("No reason recorded"));
        QCOMPARE(rows[1].toMap().value("label").toString(), QStringLiteral("Mark done"));
        QCOMPARE(rows[1].toMap().value("reason").toString(), QString());
        // Three rows of 32.
        QCOMPARE(view.failedAreaHeight(), 96);

        // Discarding one of three keeps the popover and its area.
        view.discardOne(QStringLiteral("b"));
        QVERIFY(view.showDetails());
        QCOMPARE(view.visibleFailed().size(), 2);
        QCOMPARE(view.failedAreaHeight(), 96);
        // A click while open closes and loads nothing.
        view.toggleDetails();
        QVERIFY(!view.showDetails());
        QCOMPARE(fake.queue.failedLoads.size(), std::size_t(1));
        // The next click loads again.
        view.toggleDetails();
        QCOMPARE(fake.queue.failedLoads.size(), std::size_t(2));
        fake.answer({failed("c", "send", "550 rejected")});
        // A new load replaces both lists, so the area shrinks only on reopening: one row of 32.
        QCOMPARE(view.failedAreaHeight(), 32);
        view.discardOne(QStringLiteral("c"));
        QVERIFY(!view.showDetails());
        // The log holds just the changes to the queue, in order; loads are counted separately in
        // failedLoads.
        QCOMPARE(fake.calls, (QStringList{"discard b", "discard c"}));
    }

    void bulkActionsCloseAtOnce() {
        Fake fake;
        SyncStatusView view(fake.services());
        QList<ActionQueueEntry> many;
        // Ten entries exceed the six-row limit, so the height expected below is 6 × 32 = 192 and
        // not 320.
        for (int i = 0; i < 10; ++i) {
            many.append(failed(QByteArray::number(i).constData(), "trash", std::nullopt));
        }
        view.toggleDetails();
        fake.answer(many);
        QCOMPARE(view.failedAreaHeight(), 192);
        view.retryAll();
        // The popover closes without waiting for the queue to report a result.
        QVERIFY(!view.showDetails());
        view.toggleDetails();
        // An empty answer still opens the popover, which then has the AI line but no failed
        // section.
        fake.answer({});
        QVERIFY(view.showDetails());
        QVERIFY(!view.hasFailedSection());
        view.discardAll();
        QVERIFY(!view.showDetails());
        // The discard reaches the queue even though the second load found nothing to list.
        QCOMPARE(fake.calls, (QStringList{"requeue", "discardAll"}));
    }

    void progressAndActivities() {
        Fake fake;
        BackgroundActivity over;
        over.label = QStringLiteral("Model");
        // The two measured fractions lie outside 0 to 1 on either side, and the third activity has
        // none at all.
        over.progress.fraction = 1.3;
        BackgroundActivity under;
        under.label = QStringLiteral("Index");
        under.progress.fraction = -0.2;
        BackgroundActivity spin;
        spin.label = QStringLiteral("Keys");
        fake.activities = {over, under, spin};
        SyncStatusView view(fake.services());
        QVERIFY(view.hasProgress());
        // The total is the mean of the clamped known fractions, (1 + 0) / 2. Without clamping it
        // would be 55%, and counting the unmeasured activity as zero would give 33%.
        QCOMPARE(view.percentText(), QStringLiteral("50%"));
        QVERIFY(!view.spinning());
        const QVariantList rows = view.activities();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toMap().value("percentText").toString(), QStringLiteral("100%"));
        QCOMPARE(rows[1].toMap().value("percentText").toString(), QStringLiteral("0%"));
        QVERIFY(!rows[2].toMap().value("hasPercent").toBool());

        Fake indeterminate;
        // With only an unmeasured activity there is no total to show, so its label becomes the
        // text and the line spins.
        indeterminate.activities = {spin};
        SyncStatusView busy(indeterminate.services());
        QCOMPARE(busy.text(), QStringLiteral("Keys"));
        QVERIFY(busy.spinning());
    }
};

QTEST_MAIN(SyncStatusViewTest)
#include "sync_status_view_test.moc"
