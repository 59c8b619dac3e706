/*
 * Tests the merge, the checklist and the claims file together in one scripted run, then each rule
 * on its own. The helpers build activities, items and a model result with fixed ids and times, so
 * expected values can be worked out by hand. The claims test uses a real file in a temporary
 * directory, and a second EnrichmentClaims on the same path stands for a restart.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ai/enrichment/enrichment_claims.hpp"
#include "ai/enrichment/enrichment_merge.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Pads n to 12 decimal digits as the last group of the id, so 10 ends in 000000000010 and
// different numbers give different ids.
QUuid mergeTestId(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

constexpr double kMergeTestNine = 1'800'000'000.0;  // the activity's start

// An enriching activity one hour long. Its someday block has no due date, which is what lets
// mergeEnrichment put the generated one in.
Activity mergeTestActivity(const QString& title, const QString& body) {
    Activity a;
    a.id = mergeTestId(1);
    a.title = title;
    a.startTime = Instant{kMergeTestNine};
    a.endTime = Instant{kMergeTestNine + 3600.0};
    a.status = Activity::Status::enriching;
    return a.replacingDescription(body).updatingMetadata(SchedulingMetadata::someday());
}

ActivityItem mergeTestItem(int id, const QString& title, bool completed, qint64 position) {
    ActivityItem item;
    item.id = mergeTestId(id);
    item.activityId = mergeTestId(1);
    item.title = title;
    item.isCompleted = completed;
    item.position = position;
    return item;
}

// The tests rely on the estimate of 5 minutes and on the due date one day (86400 s) after the
// start. The optional is dereferenced unchecked, so changed values must still pass validating.
ValidatedActivityEnrichment mergeTestResult() {
    return *ValidatedActivityEnrichment::validating(
        QStringLiteral("Send the Q3 figures"), QStringLiteral("Compile the figures and send them."),
        {QStringLiteral("call bob"), QStringLiteral("Book the room")}, 5,
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(kMergeTestNine) + 86400, Qt::UTC));
}

// Copies of the returned function share one counter through the shared_ptr. Ids run from 100
// upwards, clear of the 1, 2, 10 and 11 given to fixtures.
std::function<QUuid()> mergeTestIds() {
    auto next = std::make_shared<int>(100);
    return [next] { return mergeTestId((*next)++); };
}

QStringList mergeTestTitles(const QList<ActivityItem>& items) {
    QStringList out;
    for (const auto& i : items) {
        out << i.title;
    }
    return out;
}

}  // namespace

class EnrichmentMergeTest : public QObject {
    Q_OBJECT

  private slots:
    // One generation while the user works on the activity: renamed mid-run, a checklist holding
    // a template line and a step already done, and another device enriching a row of its own.
    void enrichmentScript() {
        QTemporaryDir dir;
        const QString claimsPath = dir.filePath(QStringLiteral("enrichment-claims.json"));
        const Activity starting =
            mergeTestActivity(QStringLiteral("Re: Q3 figures"), QStringLiteral("Please send."));
        Activity otherDevice = mergeTestActivity(QStringLiteral("Elsewhere"), QString());
        otherDevice.id = mergeTestId(2);
        {
            // The scope destroys this object before the file is read again, so the later check can
            // rest only on what reached the disk.
            EnrichmentClaims claims(claimsPath);
            QVERIFY(claims.claim(starting.id));
        }
        // The user renames the activity while the model runs.
        Activity current = starting;
        current.title = QStringLiteral("Q3 figures for Dana");
        const auto result = mergeTestResult();
        const Instant now{kMergeTestNine - 3600.0};

        const Activity merged =
            mergeEnrichment(result, current, starting, now, Calendar::current());
        QCOMPARE(merged.title, QStringLiteral("Q3 figures for Dana"));
        QCOMPARE(merged.cleanDescription(), QStringLiteral("Compile the figures and send them."));
        // The end was not edited, so it becomes start + 5 × 60 = 300 s in place of the original
        // 3600 s.
        QCOMPARE(merged.endTime, Instant{kMergeTestNine + 300.0});
        QCOMPARE(merged.startTime, starting.startTime);
        const auto block = merged.schedulingMetadata();
        QCOMPARE(block.dueDate, Instant{kMergeTestNine + 86400.0});
        QCOMPARE(block.schedulingType, SchedulingType::scheduled);
        QVERIFY(!block.scheduledSlotAssigned);

        // The bracketed line is a placeholder and is dropped. The generated "call bob" folds to
        // the same text as the kept "Call Bob" and is skipped, which leaves "Book the room" as the
        // only new item.
        const QList<ActivityItem> stored{
            mergeTestItem(10, QStringLiteral("[First action item]"), false, 0),
            mergeTestItem(11, QStringLiteral("Call Bob"), true, 1)};
        const auto checklist =
            generatedChecklist(merged, stored, result.items, now, mergeTestIds());
        QVERIFY(checklist.has_value());
        QCOMPARE(mergeTestTitles(*checklist),
                 (QStringList{QStringLiteral("Call Bob"), QStringLiteral("Book the room")}));
        QCOMPARE((*checklist)[0], stored[1]);  // id, completion and position kept
        // "Call Bob" stays at 1, so the new item gets 1 + 1 = 2; the place 0 freed by the
        // placeholder is not reused.
        QCOMPARE((*checklist)[1].position, 2);
        QVERIFY(!(*checklist)[1].isCompleted);
        QCOMPARE((*checklist)[1].activityId, starting.id);

        // After a restart only this device's claimed row is released.
        EnrichmentClaims reloaded(claimsPath);
        // Both rows are enriching and the set of running ids is empty, so the claim alone decides,
        // and id 2 was never claimed.
        const auto interrupted = interruptedEnrichments({current, otherDevice}, {}, reloaded);
        QCOMPARE(interrupted.size(), 1);
        QCOMPARE(interrupted[0].id, starting.id);
        // The same claimed row is left out once its id is in the generating set, since its run is
        // still going on.
        QVERIFY(interruptedEnrichments({current}, {starting.id}, reloaded).isEmpty());
        // The mask 0x0077 covers the group and other bits of QFileDevice::Permissions, so none of
        // them may be set.
        QCOMPARE(QFile(claimsPath).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(reloaded.release(starting.id));
        // A new object reads the file again, which shows that the release was written and not just
        // made in memory.
        QVERIFY(!EnrichmentClaims(claimsPath).contains(starting.id));
    }

    void userEditsWinFieldByField() {
        const Activity starting =
            mergeTestActivity(QStringLiteral("Re: Q3 figures"), QStringLiteral("Please send."));
        // Description, end and status differ from the snapshot while the title does not, so of the
        // four values checked below only the title may come from the result.
        Activity current = starting.replacingDescription(QStringLiteral("My own notes"));
        current.endTime = Instant{kMergeTestNine + 7200.0};
        current.status = Activity::Status::completed;
        const auto merged = mergeEnrichment(mergeTestResult(), current, starting,
                                            Instant{kMergeTestNine}, Calendar::current());
        QCOMPARE(merged.title, QStringLiteral("Send the Q3 figures"));
        QCOMPARE(merged.cleanDescription(), QStringLiteral("My own notes"));
        QCOMPARE(merged.endTime, Instant{kMergeTestNine + 7200.0});
        QCOMPARE(merged.status, Activity::Status::completed);
    }

    // The stored due date lies 5 days after the start and the generated one 1 day after it. The
    // whole block must come back equal, its custom timeframe included, although no field was
    // edited during the run.
    void anExistingDueDateIsKept() {
        SchedulingMetadata dated;
        dated.schedulingType = SchedulingType::scheduled;
        dated.timeframe = Timeframe::custom;
        dated.dueDate = Instant{kMergeTestNine + 5 * 86400.0};
        const Activity starting =
            mergeTestActivity(QStringLiteral("Re: Q3"), QStringLiteral("Please send."))
                .updatingMetadata(dated);
        const auto merged = mergeEnrichment(mergeTestResult(), starting, starting,
                                            Instant{kMergeTestNine}, Calendar::current());
        QCOMPARE(merged.schedulingMetadata(), dated);
    }

    // The writes column says whether a list is returned at all; titles is compared only when one
    // is.
    void checklistOutcomes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<ActivityItem>>("stored");
        QTest::addColumn<QStringList>("generated");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QStringList>("titles");
        const QString plain = QStringLiteral("Plan");
        const QString placeholder = QStringLiteral("First action item");
        QTest::newRow("none stored, generated")
            << plain << QList<ActivityItem>{} << QStringList{QStringLiteral("A")} << true
            << QStringList{QStringLiteral("A")};
        QTest::newRow("none stored, none generated")
            << plain << QList<ActivityItem>{} << QStringList{} << false << QStringList{};
        QTest::newRow("the user's checklist is left alone")
            << plain << QList<ActivityItem>{mergeTestItem(10, QStringLiteral("Mine"), false, 0)}
            << QStringList{QStringLiteral("A")} << false << QStringList{};
        // "CAFE RUN" matches the stored "Café run" after folding, and "b" matches the "B" accepted
        // just before it, so duplicates within the generated list are dropped too.
        QTest::newRow("placeholder title: stored kept, accents folded")
            << placeholder
            << QList<ActivityItem>{mergeTestItem(10, QStringLiteral("Café run"), false, 4)}
            << QStringList{QStringLiteral("CAFE RUN"), QStringLiteral("B"), QStringLiteral("b")}
            << true << QStringList{QStringLiteral("Café run"), QStringLiteral("B")};
        // Expects a value holding an empty list, which means clear the checklist, unlike no value,
        // which means leave it alone.
        QTest::newRow("only placeholder items are cleared")
            << plain
            << QList<ActivityItem>{mergeTestItem(10, QStringLiteral("[second action item]"), false,
                                                 0)}
            << QStringList{} << true << QStringList{};
    }
    void checklistOutcomes() {
        QFETCH(QString, title);
        QFETCH(QList<ActivityItem>, stored);
        QFETCH(QStringList, generated);
        QFETCH(bool, writes);
        QFETCH(QStringList, titles);
        const auto out = generatedChecklist(mergeTestActivity(title, QStringLiteral("Body")),
                                            stored, generated, Instant{1.0}, mergeTestIds());
        QCOMPARE(out.has_value(), writes);
        if (out) {
            QCOMPARE(mergeTestTitles(*out), titles);
        }
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included here, after it.
QTEST_GUILESS_MAIN(EnrichmentMergeTest)
#include "enrichment_merge_test.moc"
