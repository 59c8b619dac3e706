/*
 * Checks how a checklist drag turns a pointer height into a target row, and how a move or step
 * then reorders the items. The helpers build numbered ids, items and row frames that agree with
 * each other, so an expected order can be written as digits such as "2341". The data functions
 * feed the slots of the same name, and the remaining slots cover frame merging and refused moves.
 */
#include <QTest>

#include "activities/checklist_reorder.hpp"

using namespace corvanta::desktop;

namespace {

QUuid uid(int n) {
    // Pads the number to twelve decimal digits, so uid(3) ends in 000000000003 and equal numbers
    // give equal ids.
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

QList<ActivityItem> items(int count) {
    QList<ActivityItem> out;
    for (int i = 0; i < count; ++i) {
        ActivityItem item;
        item.id = uid(i + 1);
        item.title = QStringLiteral("Step %1").arg(i + 1);
        // Positions count from 0 while ids and titles count from 1: "Step 1" has uid(1) and
        // position 0.
        item.position = i;
        item.updatedAt = Instant{1};
        out.push_back(item);
    }
    return out;
}

QString order(const QList<ActivityItem>& list) {
    QString out;
    for (const ActivityItem& i : list) {
        // Takes the last character of each title, which tells items apart only up to "Step 9".
        out += i.title.right(1);
    }
    return out;
}

// Three rows of 30 points from y 0.
ChecklistRowFrames frames() {
    return {{uid(1), QRectF(0, 0, 100, 30)},
            {uid(2), QRectF(0, 30, 100, 30)},
            {uid(3), QRectF(0, 60, 100, 30)}};
}

}  // namespace

class ActivityChecklistTest : public QObject {
    Q_OBJECT

  private slots:
    // A target of 0 stands for no target, and "before" is then not compared. Row 2 is the dragged
    // one and spans 30 to 60, so 40 gives nothing. Row 3 spans 60 to 90 with its middle at 75,
    // which already counts as after. The outer edges 0 and 90 still hit a row.
    void dropTargets_data() {
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("before");
        QTest::newRow("top edge") << 0.0 << 1 << true;
        QTest::newRow("above") << -0.5 << 0 << true;
        QTest::newRow("over the dragged row") << 40.0 << 0 << true;
        QTest::newRow("upper half of the last") << 70.0 << 3 << true;
        QTest::newRow("middle of the last") << 75.0 << 3 << false;
        QTest::newRow("bottom edge") << 90.0 << 3 << false;
        QTest::newRow("below") << 90.5 << 0 << true;
    }
    void dropTargets() {
        QFETCH(double, y);
        QFETCH(int, target);
        QFETCH(bool, before);
        const auto t = checklistDropTarget(y, frames(), uid(2));
        QCOMPARE(t.has_value(), target != 0);
        if (t) {
            QCOMPARE(t->id, uid(target));
            QCOMPARE(t->placement,
                     before ? ReorderDropPlacement::before : ReorderDropPlacement::after);
        }
        QVERIFY(!checklistDropTarget(10, {}, uid(2)));
    }

    void framesMergeLaterOverEarlier() {
        ChecklistRowFrames merged;
        mergeChecklistRowFrames(merged, {{uid(1), QRectF(0, 0, 1, 1)}});
        mergeChecklistRowFrames(merged,
                                {{uid(1), QRectF(0, 5, 1, 1)}, {uid(2), QRectF(0, 9, 1, 1)}});
        // Row 1 is replaced in place rather than added twice, so two entries remain and its top is
        // the later 5.
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged[0].second.top(), 5.0);
        ChecklistRowFrames none;
        mergeChecklistRowFrames(none, {});
        QVERIFY(none.isEmpty());
    }

    void moves_data() {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("order");
        // Counts the items whose position differs afterwards. Moving 2 before 4 turns 1234 into
        // 1324, so only 2 and 3 change; moving 1 to the end shifts four.
        QTest::addColumn<int>("changed");
        QTest::newRow("first after last") << 1 << 4 << true << "2341" << 4;
        QTest::newRow("last before first") << 4 << 1 << false << "4123" << 4;
        QTest::newRow("after its predecessor: no change") << 2 << 1 << true << "1234" << 0;
        QTest::newRow("second before fourth") << 2 << 4 << false << "1324" << 2;
    }
    void moves() {
        QFETCH(int, moved);
        QFETCH(int, target);
        QFETCH(bool, after);
        QFETCH(QString, order);
        QFETCH(int, changed);
        const auto m = moveChecklistItem(
            items(4), uid(moved), uid(target),
            after ? ReorderDropPlacement::after : ReorderDropPlacement::before, Instant{50});
        QVERIFY(m.has_value());
        // The leading colons are needed because the fetched local named order hides the helper
        // function.
        QCOMPARE(::order(m->items), order);
        QCOMPARE(m->changed.size(), changed);
        for (qsizetype i = 0; i < m->items.size(); ++i) {
            QCOMPARE(m->items[i].position, i);
        }
        for (const ActivityItem& c : m->changed) {
            // The items start with the time 1, so 50 shows that the changed ones took the time
            // passed in.
            QCOMPARE(c.updatedAt, Instant{50});
        }
    }

    void refusedMovesAndSteps() {
        // A move onto itself, of an unknown item or to an unknown target gives no result, and so
        // does a step past either end.
        QVERIFY(!moveChecklistItem(items(3), uid(2), uid(2), ReorderDropPlacement::after, {}));
        QVERIFY(!moveChecklistItem(items(3), uid(9), uid(2), ReorderDropPlacement::after, {}));
        QVERIFY(!moveChecklistItem(items(3), uid(2), uid(9), ReorderDropPlacement::after, {}));
        QVERIFY(!stepChecklistItem(items(3), uid(1), ReorderStep::upward, {}));
        QVERIFY(!stepChecklistItem(items(3), uid(3), ReorderStep::downward, {}));
        QCOMPARE(order(stepChecklistItem(items(3), uid(1), ReorderStep::downward, {})->items),
                 QStringLiteral("213"));
        QCOMPARE(order(stepChecklistItem(items(3), uid(3), ReorderStep::upward, {})->items),
                 QStringLiteral("132"));
    }
};

QTEST_GUILESS_MAIN(ActivityChecklistTest)
#include "activity_checklist_test.moc"
