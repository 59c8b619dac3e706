#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "activities/checklist_counts.hpp"
#include "data/change_names.hpp"

using namespace corvanta::desktop;

namespace {

QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

QList<ActivityItem> checklist(int total, int completed) {
    QList<ActivityItem> out;
    for (int i = 0; i < total; ++i) {
        ActivityItem item;
        item.id = QUuid::createUuid();
        item.isCompleted = i < completed;
        out.push_back(item);
    }
    return out;
}

// Reads the test answers when it chooses, in any order.
struct FakeReads {
    struct Pending {
        QUuid id;
        std::shared_ptr<QPromise<QList<ActivityItem>>> promise;
    };
    QList<Pending> pending;

    ChecklistCounts::Query query() {
        return [this](const QUuid& id) {
            auto promise = std::make_shared<QPromise<QList<ActivityItem>>>();
            promise->start();
            pending.push_back({id, promise});
            return promise->future();
        };
    }
    void answer(int index, const QList<ActivityItem>& items) {
        pending.at(index).promise->addResult(items);
        pending.at(index).promise->finish();
        QCoreApplication::processEvents();
    }
};

}  // namespace

class ChecklistCountsTest : public QObject {
    Q_OBJECT

  private slots:
    void showReadsNewRowsOnly() {
        FakeReads reads;
        ChecklistCounts counts(reads.query());
        QSignalSpy changed(&counts, &ChecklistCounts::countsChanged);
        counts.show({uid(1), uid(2)});
        QCOMPARE(reads.pending.size(), 2);
        // Nothing is counted before a read ends: the row shows no checklist bar.
        QVERIFY(counts.counts().isEmpty());
        reads.answer(0, checklist(4, 3));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(counts.counts().value(reads.pending.at(0).id),
                 std::make_pair(qint64(4), qint64(3)));
        // Shown again with a new row: only that one is read.
        counts.show({uid(1), uid(2), uid(3)});
        QCOMPARE(reads.pending.size(), 3);
        QCOMPARE(reads.pending.at(2).id, uid(3));
    }

    void newestReadWins() {
        FakeReads reads;
        ChecklistCounts counts(reads.query());
        counts.show({uid(1)});
        counts.reloadAll();
        QCOMPARE(reads.pending.size(), 2);
        // The newer read ends first; the older answer that comes after it is dropped.
        reads.answer(1, checklist(2, 2));
        reads.answer(0, checklist(5, 0));
        QCOMPARE(counts.counts().value(uid(1)), std::make_pair(qint64(2), qint64(2)));
    }

    void rowsGoneAreForgotten() {
        FakeReads reads;
        ChecklistCounts counts(reads.query());
        QSignalSpy changed(&counts, &ChecklistCounts::countsChanged);
        counts.show({uid(1), uid(2)});
        reads.answer(0, checklist(1, 0));
        counts.show({uid(2)});
        QVERIFY(!counts.counts().contains(uid(1)));
        QCOMPARE(changed.count(), 2);
        // A read for a row that went away changes nothing when it ends.
        counts.show({});
        reads.answer(1, checklist(3, 1));
        QVERIFY(counts.counts().isEmpty());
    }

    void checklistChangeReloadsEveryShownRow() {
        FakeReads reads;
        ChecklistCounts counts(reads.query());
        counts.show({uid(1), uid(2)});
        reads.answer(0, checklist(2, 0));
        reads.answer(1, checklist(2, 0));
        ChangeNotification n;
        n.name = changes::activityItemsUpdated;
        ChangeCenter::shared().post(n);
        QTRY_COMPARE(reads.pending.size(), 4);
        // A failed read answers an empty list: no checklist, no bar.
        reads.answer(2, {});
        QCOMPARE(counts.counts().value(reads.pending.at(2).id),
                 std::make_pair(qint64(0), qint64(0)));
    }

    void withoutStorageNothingIsRead() {
        ChecklistCounts counts({});
        counts.show({uid(1)});
        counts.reloadAll();
        QVERIFY(counts.counts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ChecklistCountsTest)
#include "checklist_counts_test.moc"
