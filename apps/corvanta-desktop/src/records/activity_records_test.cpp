#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

using namespace corvanta::desktop;

namespace {

QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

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

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QList<QUuid> ids(const QList<ActivityGroup>& groups) {
    QList<QUuid> out;
    for (const ActivityGroup& g : groups) {
        out.push_back(g.id);
    }
    return out;
}

constexpr Instant kNow{1700000000};

}  // namespace

class ActivityRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    // A(0), B(1, deleted), C(2) with a tie and a negative position: stable, signed, and the
    // deleted group is no neighbour.
    void groupsSortStablyAndStepPastDeletedOnes() {
        QList<ActivityGroup> all{group(3, 2), group(2, 1, ActivityGroup::Status::deleted),
                                 group(1, 0), group(9, -5), group(4, 2)};
        activityGroupArraySort(all);
        QCOMPARE(ids(all), (QList<QUuid>{uid(9), uid(1), uid(2), uid(3), uid(4)}));
        const QList<QUuid> listed = ids(listedActivityGroups(all));
        QCOMPARE(listed, (QList<QUuid>{uid(9), uid(1), uid(3), uid(4)}));
        QCOMPARE(neighbourUUID(uid(3), listed, false), std::optional<QUuid>(uid(1)));
        QCOMPARE(neighbourUUID(uid(4), listed, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(9), listed, false), std::nullopt);
        QCOMPARE(neighbourUUID(uid(2), listed, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(1), {uid(1)}, true), std::nullopt);
        QCOMPARE(neighbourUUID(uid(1), {}, false), std::nullopt);
        // The first occurrence counts.
        QCOMPARE(neighbourUUID(uid(1), {uid(1), uid(2), uid(1), uid(3)}, true),
                 std::optional<QUuid>(uid(2)));
    }

    void groupJsonForm_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("hasKey");
        const QByteArray base = R"("id":"00000000-0000-4000-8000-000000000001","name":"A",)"
                                R"("sortOrder":-3,"isAutoGrouped":false,"createdAt":1,)"
                                R"("updatedAt":2)";
        QTest::newRow("no key") << "{" + base + R"(,"status":"pending"})" << true << false;
        QTest::newRow("null key") << "{" + base + R"(,"status":"deleted","groupingKey":null})"
                                  << true << false;
        QTest::newRow("key and extra")
            << "{" + base + R"(,"status":"pending","groupingKey":"k","x":1})" << true << true;
        QTest::newRow("no status") << "{" + base + "}" << false << false;
        QTest::newRow("archived") << "{" + base + R"(,"status":"archived"})" << false << false;
        QTest::newRow("capitalised") << "{" + base + R"(,"status":"Pending"})" << false << false;
    }
    void groupJsonForm() {
        QFETCH(QByteArray, text);
        QFETCH(bool, reads);
        QFETCH(bool, hasKey);
        const auto g = readActivityGroup(QJsonDocument::fromJson(text).object());
        QCOMPARE(g.has_value(), reads);
        if (!g) {
            return;
        }
        QCOMPARE(g->sortOrder, qint64(-3));
        QCOMPARE(g->groupingKey.has_value(), hasKey);
        const QJsonObject written = writeActivityGroup(*g);
        QCOMPARE(written.contains(QStringLiteral("groupingKey")), hasKey);
        QVERIFY(readActivityGroup(written).value_or(ActivityGroup{}) == *g);
        ActivityGroup later = *g;
        later.updatedAt = Instant{3};
        QVERIFY(later != *g);
    }

    void stepTitlesAreCleaned_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<std::optional<QStringList>>("expected");
        QTest::newRow("folded duplicates")
            << QStringList{u"  Call Ana "_qs, u"call ana"_qs, u"Cáll Ana"_qs, u"Book room"_qs,
                           u"Send notes"_qs}
            << std::optional<QStringList>(
                   QStringList{u"Call Ana"_qs, u"Book room"_qs, u"Send notes"_qs});
        QTest::newRow("CAFE and café")
            << QStringList{u"café"_qs, u"CAFE"_qs, u"b"_qs, u"c"_qs}
            << std::optional<QStringList>(QStringList{u"café"_qs, u"b"_qs, u"c"_qs});
        QTest::newRow("two distinct")
            << QStringList{u"a"_qs, u"b"_qs, u"A"_qs} << std::optional<QStringList>();
        QTest::newRow("seven distinct refused, not cut")
            << QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs}
            << std::optional<QStringList>();
        QTest::newRow("seven with two repeats")
            << QStringList{u"a"_qs, u"b"_qs, u"A"_qs, u"c"_qs, u"d"_qs, u"B"_qs, u"e"_qs}
            << std::optional<QStringList>(QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs});
        QTest::newRow("blank items do not count")
            << QStringList{u"a"_qs, u" \t"_qs, u"\n"_qs, u""_qs, u"b"_qs}
            << std::optional<QStringList>();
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

    void itemJsonForm() {
        const QByteArray full =
            R"({"id":"00000000-0000-4000-8000-000000000001","activityId":)"
            R"("00000000-0000-4000-8000-000000000002","title":"t","isCompleted":true,)"
            R"("position":4,"createdAt":1,"updatedAt":2,"extra":0})";
        const auto item = readActivityItem(QJsonDocument::fromJson(full).object());
        QVERIFY(item.has_value());
        QCOMPARE(item->position, qint64(4));
        QVERIFY(readActivityItem(writeActivityItem(*item)).value_or(ActivityItem{}) == *item);
        QJsonObject noPosition = QJsonDocument::fromJson(full).object();
        noPosition.remove(QStringLiteral("position"));
        QVERIFY(!readActivityItem(noPosition));
        QJsonObject wrongKind = QJsonDocument::fromJson(full).object();
        wrongKind.insert(QStringLiteral("isCompleted"), 1);
        QVERIFY(!readActivityItem(wrongKind));
    }

    void resourceJsonForm() {
        const QByteArray base =
            R"("id":"00000000-0000-4000-8000-000000000001","activityId":)"
            R"("00000000-0000-4000-8000-000000000002","title":"t","createdAt":1,"updatedAt":2)";
        for (const char* kind : {"message", "thread", "contact", "document", "link"}) {
            const auto r = readActivityResource(
                QJsonDocument::fromJson("{" + base + ",\"resourceType\":\"" + kind + "\"}")
                    .object());
            QVERIFY2(r.has_value(), kind);
            QCOMPARE(toText(r->resourceType), QString::fromLatin1(kind));
        }
        for (const char* bad : {",\"resourceType\":\"Link\"", ",\"resourceType\":\"file\"", ""}) {
            QVERIFY2(
                !readActivityResource(QJsonDocument::fromJson("{" + base + bad + "}").object()),
                bad);
        }
        const auto r = readActivityResource(
            QJsonDocument::fromJson("{" + base + R"(,"resourceType":"link","url":null})").object());
        QVERIFY(r && !r->url && !r->metadata && !r->resourceId);
        const QJsonObject written = writeActivityResource(*r);
        QVERIFY(!written.contains(QStringLiteral("url")) &&
                !written.contains(QStringLiteral("metadata")));
        ActivityResource withId = *r;
        withId.resourceId = uid(3);
        QVERIFY(withId != *r);
        QVERIFY(readActivityResource(writeActivityResource(withId)).value_or(ActivityResource{}) ==
                withId);
    }

    void historyDecodesLeniently_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("changeType");
        QTest::addColumn<double>("createdAt");
        const double may1 = 1714555800;  // 2024-05-01T09:30:00Z
        const double now = kNow.secondsSince1970;
        QTest::newRow("create") << QByteArray(R"("change_type":"create","created_at":1)") << true
                                << "create" << 1.0;
        QTest::newRow("delete") << QByteArray(R"("change_type":"delete")") << true << "delete"
                                << now;
        QTest::newRow("Create is update")
            << QByteArray(R"("change_type":"Create")") << true << "update" << now;
        QTest::newRow("empty is update")
            << QByteArray(R"("change_type":"")") << true << "update" << now;
        QTest::newRow("rename is update")
            << QByteArray(R"("change_type":"rename")") << true << "update" << now;
        QTest::newRow("missing is update") << QByteArray() << true << "update" << now;
        QTest::newRow("null is update")
            << QByteArray(R"("change_type":null)") << true << "update" << now;
        QTest::newRow("number fails") << QByteArray(R"("change_type":3)") << false << "" << 0.0;
        QTest::newRow("zulu text")
            << QByteArray(R"("created_at":"2024-05-01T09:30:00Z")") << true << "update" << may1;
        QTest::newRow("offset text") << QByteArray(R"("created_at":"2024-05-01T11:30:00+02:00")")
                                     << true << "update" << may1;
        QTest::newRow("seconds") << QByteArray(R"("created_at":1714555800)") << true << "update"
                                 << may1;
        QTest::newRow("fraction is now")
            << QByteArray(R"("created_at":"2024-05-01T09:30:00.250Z")") << true << "update" << now;
        QTest::newRow("date only is now")
            << QByteArray(R"("created_at":"2024-05-01")") << true << "update" << now;
        QTest::newRow("digits text is now")
            << QByteArray(R"("created_at":"1714555800")") << true << "update" << now;
        QTest::newRow("bool is now")
            << QByteArray(R"("created_at":true)") << true << "update" << now;
        QTest::newRow("old value wrong kind")
            << QByteArray(R"("old_value":1)") << false << "" << 0.0;
        QTest::newRow("no user") << QByteArray("-user") << false << "" << 0.0;
        QTest::newRow("user not a uuid")
            << QByteArray(R"("user_id":"scheduler")") << false << "" << 0.0;
    }
    void historyDecodesLeniently() {
        QFETCH(QByteArray, members);
        QFETCH(bool, reads);
        QFETCH(QString, changeType);
        QFETCH(double, createdAt);
        QJsonObject o = json(R"({"id":"00000000-0000-4000-8000-000000000001",)"
                             R"("activity_id":"00000000-0000-4000-8000-000000000002",)"
                             R"("user_id":"00000000-0000-4000-8000-000000000003",)"
                             R"("field_name":"status","old_value":null,"new_value":"working"})");
        if (members == "-user") {
            o.remove(QStringLiteral("user_id"));
        } else if (!members.isEmpty()) {
            const QJsonObject extra = json(("{" + members + "}").constData());
            for (auto it = extra.begin(); it != extra.end(); ++it) {
                o.insert(it.key(), it.value());
            }
        }
        const auto h = readActivityHistory(o, kNow);
        QCOMPARE(h.has_value(), reads);
        if (!h) {
            return;
        }
        QCOMPARE(h->changeType, changeType);
        QCOMPARE(h->createdAt.secondsSince1970, createdAt);
        QCOMPARE(h->updatedAt, kNow);
        QVERIFY(!h->oldValue);
        const QJsonObject written = writeActivityHistory(*h);
        QVERIFY(!written.contains(QStringLiteral("old_value")));
        QCOMPARE(written.value(QStringLiteral("user_id")).toString(),
                 QStringLiteral("00000000-0000-4000-8000-000000000003"));
        QVERIFY(readActivityHistory(written, Instant{}).value_or(ActivityHistory{}) == *h);
    }

    void changeTypesAreStrictOnTheirOwn() {
        QCOMPARE(changeTypeFromRaw(u"delete"_qs),
                 std::optional(ActivityHistory::ChangeType::deleted));
        QCOMPARE(changeTypeFromRaw(u"Delete"_qs), std::nullopt);
        ActivityHistory h;
        h.userId = u"00000000-0000-0000-0000-000000000001"_qs;
        QVERIFY(h.isSchedulerEntry());
        h.userId = u"scheduler"_qs;
        QVERIFY(!h.isSchedulerEntry());
    }
};

QTEST_GUILESS_MAIN(ActivityRecordsTest)
#include "activity_records_test.moc"
