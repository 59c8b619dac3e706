#include <QTest>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/actions/task_breakdown_action.hpp"
#include "assist/scans/scans_testutil.hpp"
#include "corvanta/scheduling_metadata.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

using Steps = std::expected<QStringList, QString>;

// The model's steps: `answer`, after `hold` is released when set; each question lands in
// `asked`.
class ScriptedTaskSteps final : public TaskStepsModel {
  public:
    // Three steps is the smallest plan accepted, so a test that leaves this alone gets a job that
    // succeeds.
    Steps answer =
        QStringList{QStringLiteral("Outline"), QStringLiteral("Draft"), QStringLiteral("Review")};
    std::shared_ptr<Hold> hold;
    QList<QPair<QString, QString>> asked;

    QCoro::Task<Steps> breakDown(QString title, QString description) override {
        // Recorded before any wait, so a question still held back already counts as asked.
        asked.append({title, description});
        // The local copy keeps the Hold alive while the coroutine is suspended, even if a test
        // replaces `hold` in the meantime.
        if (const auto h = hold) {
            const QFuture<void> released = h->future();
            co_await released;
        }
        co_return answer;
    }
};

// The breakdown over an in-memory task list.
struct Fixture {
    Activity task;
    testing::ListCardReads reads;
    testing::RecordingCardWrites writes;
    testing::RecordingCardDeck deck;
    testing::RecordingCardWindow window;
    ScriptedTaskSteps model;
    DraftingCardKeys drafting;
    // Declared last so that it is destroyed first: the action holds raw pointers to the members
    // above.
    std::unique_ptr<TaskBreakdownAction> action;

    Fixture() {
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("Write the report");
        // The list has its own copy of the task, so a test that changes `task` later must assign
        // the list again, as schedulingBlock does.
        reads.activities = {task};
        TaskBreakdownAction::Environment env;
        env.reads = &reads;
        env.writes = &writes;
        env.deck = &deck;
        env.window = &window;
        env.model = &model;
        env.now = [] { return Instant{1'800'000'000.0}; };
        // Every day is 86,400 seconds here, which keeps the result independent of the machine's
        // time zone and clock changes.
        env.addDays = [](Instant at, int days) {
            return Instant{at.secondsSince1970 + days * 86'400.0};
        };
        action = std::make_unique<TaskBreakdownAction>(std::move(env), &drafting);
    }
    AssistCardItem card() const {
        AssistCardItem c;
        c.key = QStringLiteral("lingering:1");
        c.kind = AssistCardItem::Kind::lingeringTask;
        c.activityId = task.id;
        return c;
    }
    // Starts the job and spins the event loop until the key is released. A failed check in here
    // returns only from this helper, so the calling test still runs its own checks.
    void runToEnd() {
        QVERIFY(action->start(card()));
        QTRY_VERIFY(!drafting.contains(card().key));
    }
};

// steps(2) gives "Step A" and "Step B"; steps(0) gives an empty list.
QStringList steps(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) {
        out.append(QStringLiteral("Step %1").arg(QChar(u'A' + i)));
    }
    return out;
}

}  // namespace

class TaskBreakdownTest : public QObject {
    Q_OBJECT
  private slots:
    // Both limits are tested from either side: 2 and 7 are refused, 3 and 6 accepted, and 0 stands
    // for an empty answer.
    void planSize_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("2") << 2 << false;
        QTest::newRow("3") << 3 << true;
        QTest::newRow("6") << 6 << true;
        QTest::newRow("7") << 7 << false;
        QTest::newRow("none") << 0 << false;
    }
    void planSize() {
        QFETCH(int, count);
        QFETCH(bool, accepted);
        Fixture f;
        f.model.answer = steps(count);
        f.runToEnd();
        // A plan of 7 must write nothing at all, rather than its first six steps.
        QCOMPARE(f.writes.written.size(), accepted ? count : 0);
        QCOMPARE(f.writes.saved.size(), accepted ? 1 : 0);
        QCOMPARE(f.deck.handled, accepted ? 1 : 0);
        QCOMPARE(f.window.toasts,
                 accepted ? QStringList{}
                          : QStringList{QStringLiteral(
                                "Couldn't make a useful 3\u20136 step plan. Please try again.")});
    }

    // The task with its new due date shows at once; a save the database refuses is said.
    void aRefusedSaveIsSaid() {
        Fixture f;
        f.model.answer = steps(3);
        f.writes.stores = false;
        f.runToEnd();
        // The save was attempted once, so the toast below reports its outcome and not a skipped
        // write.
        QCOMPARE(f.writes.saved.size(), 1);
        QCOMPARE(f.window.toasts, QStringList{QStringLiteral(
                                      "Couldn't save the task's new due date. Please try again.")});
    }

    void modelFailure() {
        Fixture f;
        f.model.answer = std::unexpected(QStringLiteral("AI model is not loaded"));
        f.runToEnd();
        QCOMPARE(
            f.window.toasts,
            QStringList{QStringLiteral("Couldn't break down the task: AI model is not loaded")});
        // A failed answer leaves both the checklist and the task untouched.
        QVERIFY(f.writes.saved.isEmpty() && f.writes.written.isEmpty());
    }

    // New steps follow the last existing item, also when the stored positions have gaps.
    void positionsAfterTheExistingItems() {
        Fixture f;
        // The highest position, 5, is neither the last in the list (2) nor the item count (4).
        // Only continuing from the maximum gives 6, 7 and 8 for the three default steps.
        for (const qint64 p : {0, 1, 5, 2}) {
            ActivityItem item;
            item.position = p;
            f.reads.items.append(item);
        }
        f.runToEnd();
        QCOMPARE(f.writes.written.size(), 3);
        QCOMPARE(f.writes.written[0].position, 6);
        QCOMPARE(f.writes.written[2].position, 8);
        QCOMPARE(f.writes.written[0].activityId, f.task.id);
        QVERIFY(!f.writes.written[0].isCompleted);
    }

    // `type` is the scheduling type stored before the job and `kept` the one expected afterwards.
    // An empty `type` means the task has no description at all.
    void schedulingBlock_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kept");
        QTest::newRow("auto-scheduled") << "auto-scheduled"
                                        << "auto-scheduled";
        QTest::newRow("unknown") << "sometime" << QString();
        QTest::newRow("no description") << QString() << QString();
    }
    void schedulingBlock() {
        QFETCH(QString, type);
        QFETCH(QString, kept);
        Fixture f;
        if (!type.isEmpty()) {
            core::ActivitySchedulingMetadata old;
            old.scheduling_type = type.toStdString();
            // This timeframe and the assigned slot are set so that the job has something to
            // replace: the checks below expect "custom" and no assigned slot.
            old.timeframe = "today";
            old.scheduled_slot_assigned = true;
            f.task.description = QString::fromStdString(
                *core::encode_scheduling_metadata(std::string("Quarterly numbers"), old));
            f.reads.activities = {f.task};
        }
        f.runToEnd();
        // The model gets the readable text alone, without the scheduling block encoded into the
        // description.
        QCOMPARE(f.model.asked.first().second,
                 type.isEmpty() ? QString() : QStringLiteral("Quarterly numbers"));
        const std::optional<QString> description = f.writes.saved.first().description;
        const core::ActivitySchedulingMetadata block =
            core::parse_scheduling_metadata(description->toStdString());
        // An absent type reads as empty here, so "sometime" must be dropped while "auto-scheduled"
        // survives.
        QCOMPARE(QString::fromStdString(block.scheduling_type.value_or("")), kept);
        QCOMPARE(block.timeframe, std::optional<std::string>("custom"));
        // 1,800,000,000 s plus 604,800 s for seven days, times 1000, is 1,800,604,800,000 ms.
        QCOMPARE(block.due_date_epoch_ms,
                 std::optional<std::int64_t>((1'800'000'000LL + 7 * 86'400) * 1000));
        QVERIFY(!block.scheduled_slot_assigned);
        QCOMPARE(f.window.opened, QStringList{QStringLiteral("activity:Write the report")});
    }

    void oneJobPerCard() {
        Fixture f;
        // With the answer held back, the first job is certain to be still running when the second
        // start is tried.
        f.model.hold = std::make_shared<Hold>();
        QVERIFY(f.action->start(f.card()));
        QVERIFY(!f.action->start(f.card()));
        f.model.hold->release();
        QTRY_VERIFY(!f.drafting.contains(f.card().key));
        // The refused start never reached the model.
        QCOMPARE(f.model.asked.size(), 1);
        // The key is free again by now, so this refusal can come only from the unknown activity
        // id.
        AssistCardItem unknown = f.card();
        unknown.activityId = QUuid::createUuid();
        QVERIFY(!f.action->start(unknown));
    }
};

QTEST_GUILESS_MAIN(TaskBreakdownTest)
#include "task_breakdown_action_test.moc"
