/*
 * Exercises the small activity records: group order and neighbours, title cleaning, item creation,
 * resource type texts and the recognition of scheduler entries. The helpers build groups with
 * predictable identifiers, so an expected order can be written as a short list of numbers. The
 * group case passes the listed identifiers on to the neighbour search and so covers these
 * functions in combination too.
 */
#include <QTest>

#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

using namespace corvanta::desktop;

namespace {

// Writes n as twelve zero-padded decimal digits into the last part of the UUID, so uid(7) ends in
// 000000000007 and equal numbers give equal identifiers.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Both times are the same in every group, so an order can only come from `sortOrder` and the input
// order.
ActivityGroup group(int n, qint64 sortOrder,
                    ActivityGroup::Status status = ActivityGroup::Status::pending) {
    ActivityGroup g;
    g.id = uid(n);
    g.name = QStringLiteral("G%1").arg(n);
    g.sortOrder = sortOrder;
    g.status = status;
    g.createdAt = Instant{100};
    g.updatedAt = Instant{200};
    return g;
}

QList<QUuid> ids(const QList<ActivityGroup>& groups) {
    QList<QUuid> out;
    for (const ActivityGroup& g : groups) {
        out.push_back(g.id);
    }
    return out;
}

}  // namespace

class ActivityRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    // A(0), B(1, deleted), C(2) with a tie and a negative position: stable, signed, and the
    // deleted group is no neighbour.
    void groupsSortStablyAndStepPastDeletedOnes() {
        // Groups 3 and 4 share position 2 and go in with 3 first, so a sort that is not stable
        // could swap them.
        QList<ActivityGroup> all{group(3, 2), group(2, 1, ActivityGroup::Status::deleted),
                                 group(1, 0), group(9, -5), group(4, 2)};
        activityGroupArraySort(all);
        // Sorting alone keeps the deleted group 2; only the listing below drops it.
        QCOMPARE(ids(all), (QList<QUuid>{uid(9), uid(1), uid(2), uid(3), uid(4)}));
        const QList<QUuid> listed = ids(listedActivityGroups(all));
        QCOMPARE(listed, (QList<QUuid>{uid(9), uid(1), uid(3), uid(4)}));
        // The step back from group 3 lands on group 1, because the deleted group 2 is not in the
        // list.
        QCOMPARE(neighbourUUID(uid(3), listed, false), std::optional<QUuid>(uid(1)));
        QCOMPARE(neighbourUUID(uid(4), listed, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(9), listed, false), std::nullopt);
        // Group 2 is missing from the list, which gives no neighbour rather than the first entry.
        QCOMPARE(neighbourUUID(uid(2), listed, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(1), {uid(1)}, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(1), {}, false), std::nullopt);
        // The first occurrence counts.
        QCOMPARE(neighbourUUID(uid(1), {uid(1), uid(2), uid(1), uid(3)}, true),
                 std::optional<QUuid>(uid(2)));
    }

    void stepTitlesAreCleaned_data() {
        QTest::addColumn<QStringList>("titles");
        // An empty optional in this column means that the whole list is refused.
        QTest::addColumn<std::optional<QStringList>>("expected");
        QTest::newRow("folded duplicates")
            << QStringList{u"  Call Ana "_qs, u"call ana"_qs, u"Cáll Ana"_qs, u"Book room"_qs,
                           u"Send notes"_qs}
            << std::optional<QStringList>(
                   QStringList{u"Call Ana"_qs, u"Book room"_qs, u"Send notes"_qs});
        QTest::newRow("CAFE and café")
            << QStringList{u"café"_qs, u"CAFE"_qs, u"b"_qs, u"c"_qs}
            << std::optional<QStringList>(QStringList{u"café"_qs, u"b"_qs, u"c"_qs});
        // "A" repeats "a", which leaves two steps, one below the minimum of 3.
        QTest::newRow("two distinct")
            << QStringList{u"a"_qs, u"b"_qs, u"A"_qs} << std::optional<QStringList>();
        QTest::newRow("seven distinct refused, not cut")
            << QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs}
            << std::optional<QStringList>();
        // Five of the seven remain, within the maximum of 6, because repeats are dropped before
        // the count.
        QTest::newRow("seven with two repeats")
            << QStringList{u"a"_qs, u"b"_qs, u"A"_qs, u"c"_qs, u"d"_qs, u"B"_qs, u"e"_qs}
            << std::optional<QStringList>(QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs});
        QTest::newRow("blank items do not count")
            << QStringList{u"a"_qs, u" \t"_qs, u"\n"_qs, u""_qs, u"b"_qs}
            << std::optional<QStringList>();
        // Trimming touches only the ends and the key keeps inner spaces, so one space and two make
        // different steps.
        QTest::newRow("inner spaces kept")
            << QStringList{u"Book  room"_qs, u"Book room"_qs, u"x"_qs}
            << std::optional<QStringList>(QStringList{u"Book  room"_qs, u"Book room"_qs, u"x"_qs});
    }
    void stepTitlesAreCleaned() {
        QFETCH(QStringList, titles);
        QFETCH(std::optional<QStringList>, expected);
        QCOMPARE(ActivityItem::normalizedStepTitles(titles), expected);
    }

    void newItemsAreNumberedAndUnticked() {
        // Each reading moves the clock on by 1: the first item gets 11 and 12, the second 13 and
        // 14. The strict comparison below would fail if both times came from a single reading.
        double tick = 10;
        const auto items = ActivityItem::makeItems({u"a"_qs, u"b"_qs, u"c"_qs}, uid(7),
                                                   [&tick] { return Instant{tick += 1}; });
        QCOMPARE(items.size(), 3);
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].position, i);
            QCOMPARE(items[i].activityId, uid(7));
            QVERIFY(!items[i].isCompleted);
            QVERIFY(items[i].createdAt.secondsSince1970 < items[i].updatedAt.secondsSince1970);
        }
        QVERIFY(items[0].id != items[1].id && items[1].id != items[2].id);
        QVERIFY(ActivityItem::makeItems({}, uid(7), [] { return Instant{}; }).isEmpty());
    }

    void resourceKindsReadOnlyTheirOwnText() {
        for (const char* kind : {"message", "thread", "contact", "document", "link"}) {
            const auto type = resourceTypeFromText(QString::fromLatin1(kind));
            QVERIFY2(type.has_value(), kind);
            QCOMPARE(toText(*type), QString::fromLatin1(kind));
        }
        // A capital letter is enough to make a text unknown.
        for (const char* bad : {"Link", "file", ""}) {
            QVERIFY2(!resourceTypeFromText(QString::fromLatin1(bad)), bad);
        }
    }

    void schedulerEntriesAreRecognisedByTheirUuid() {
        ActivityHistory h;
        h.userId = u"00000000-0000-0000-0000-000000000001"_qs;
        QVERIFY(h.isSchedulerEntry());
        // Not a UUID at all, so the parse fails and the entry is not the scheduler's.
        h.userId = u"scheduler"_qs;
        QVERIFY(!h.isSchedulerEntry());
    }
};

QTEST_GUILESS_MAIN(ActivityRecordsTest)
#include "activity_records_test.moc"
