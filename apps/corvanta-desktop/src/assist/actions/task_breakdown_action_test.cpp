#include <QTest>

#include "assist/actions/task_breakdown_action.hpp"
#include "assist/scans/scans_testutil.hpp"
#include "corvanta/scheduling_metadata.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

using Steps = std::expected<QStringList, QString>;

// The breakdown over an in-memory task list; the model's answer waits for `hold` when set.
struct Fixture {
    Activity task;
    QList<ActivityItem> existing;
    Steps answer =
        QStringList{QStringLiteral("Outline"), QStringLiteral("Draft"), QStringLiteral("Review")};
    std::shared_ptr<Hold> hold;
    QList<QPair<QString, QString>> asked;
    QList<ActivityItem> written;
    QList<Activity> saved;
    QStringList toasts;
    int handled = 0;
    int opened = 0;
    DraftingCardKeys drafting;
    std::unique_ptr<TaskBreakdownAction> action;

    Fixture() {
        task.id = QUuid::createUuid();
        task.title = QStringLiteral("Write the report");
        TaskBreakdownAction::Environment env;
        env.findActivity = [this](const QUuid& id) {
            return id == task.id ? std::optional(task) : std::nullopt;
        };
        env.breakDown = [this](QString title, QString description) -> QCoro::Task<Steps> {
            asked.append({title, description});
            if (const auto h = hold) {
                const QFuture<void> released = h->future();
                co_await released;
            }
            co_return answer;
        };
        env.queryItems = [this](QUuid) { return QtFuture::makeReadyFuture(existing); };
        env.upsertItems = [this](QList<ActivityItem> items) { written += items; };
        env.saveActivity = [this](Activity a) { saved.append(a); };
        env.markHandled = [this](const AssistCardItem&) { ++handled; };
        env.openActivity = [this](const Activity&) { ++opened; };
        env.toast = [this](const QString& text) { toasts.append(text); };
        env.now = [] { return Instant{1'800'000'000.0}; };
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
    void runToEnd() {
        QVERIFY(action->start(card()));
        QTRY_VERIFY(!drafting.contains(card().key));
    }
};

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
        f.answer = steps(count);
        f.runToEnd();
        QCOMPARE(f.written.size(), accepted ? count : 0);
        QCOMPARE(f.saved.size(), accepted ? 1 : 0);
        QCOMPARE(f.handled, accepted ? 1 : 0);
        QCOMPARE(f.toasts,
                 accepted ? QStringList{}
                          : QStringList{QStringLiteral(
                                "Couldn't make a useful 3\u20136 step plan. Please try again.")});
    }

    void modelFailure() {
        Fixture f;
        f.answer = std::unexpected(QStringLiteral("AI model is not loaded"));
        f.runToEnd();
        QCOMPARE(
            f.toasts,
            QStringList{QStringLiteral("Couldn't break down the task: AI model is not loaded")});
        QVERIFY(f.saved.isEmpty() && f.written.isEmpty());
    }

    // New steps follow the last existing item, also when the stored positions have gaps.
    void positionsAfterTheExistingItems() {
        Fixture f;
        for (const qint64 p : {0, 1, 5, 2}) {
            ActivityItem item;
            item.position = p;
            f.existing.append(item);
        }
        f.runToEnd();
        QCOMPARE(f.written.size(), 3);
        QCOMPARE(f.written[0].position, 6);
        QCOMPARE(f.written[2].position, 8);
        QCOMPARE(f.written[0].activityId, f.task.id);
        QVERIFY(!f.written[0].isCompleted);
    }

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
            old.timeframe = "today";
            old.scheduled_slot_assigned = true;
            f.task.description = QString::fromStdString(
                *core::encode_scheduling_metadata(std::string("Quarterly numbers"), old));
        }
        f.runToEnd();
        QCOMPARE(f.asked.first().second,
                 type.isEmpty() ? QString() : QStringLiteral("Quarterly numbers"));
        const std::optional<QString> description = f.saved.first().description;
        const core::ActivitySchedulingMetadata block =
            core::parse_scheduling_metadata(description->toStdString());
        QCOMPARE(QString::fromStdString(block.scheduling_type.value_or("")), kept);
        QCOMPARE(block.timeframe, std::optional<std::string>("custom"));
        QCOMPARE(block.due_date_epoch_ms,
                 std::optional<std::int64_t>((1'800'000'000LL + 7 * 86'400) * 1000));
        QVERIFY(!block.scheduled_slot_assigned);
        QCOMPARE(f.opened, 1);
    }

    void oneJobPerCard() {
        Fixture f;
        f.hold = std::make_shared<Hold>();
        QVERIFY(f.action->start(f.card()));
        QVERIFY(!f.action->start(f.card()));
        f.hold->release();
        QTRY_VERIFY(!f.drafting.contains(f.card().key));
        QCOMPARE(f.asked.size(), 1);
        AssistCardItem unknown = f.card();
        unknown.activityId = QUuid::createUuid();
        QVERIFY(!f.action->start(unknown));
    }
};

QTEST_GUILESS_MAIN(TaskBreakdownTest)
#include "task_breakdown_action_test.moc"
