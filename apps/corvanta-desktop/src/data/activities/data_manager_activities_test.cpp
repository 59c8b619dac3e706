#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "data/activities/activity_rows.hpp"
#include "data/activities/focus_rows.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/message_group_rows.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr double kActivitiesStamp = 1'800'000'000.0;

// The posts of the given names while it lives.
class ActivityPosts {
  public:
    explicit ActivityPosts(const QStringList& names) {
        for (const QString& name : names) {
            tokens_.push_back(ChangeCenter::shared().observe(
                name, [this](const ChangeNotification& n) { seen.push_back(n); }));
        }
    }
    ~ActivityPosts() {
        for (auto token : tokens_) {
            ChangeCenter::shared().remove(token);
        }
    }
    ActivityPosts(const ActivityPosts&) = delete;
    ActivityPosts& operator=(const ActivityPosts&) = delete;

    [[nodiscard]] std::optional<QSet<QUuid>> touched(qsizetype i) const {
        return uuidSet(seen[i], QStringLiteral("touchedIds"));
    }
    QList<ChangeNotification> seen;

  private:
    QList<ChangeCenter::Token> tokens_;
};

Activity taskIn(int n, std::optional<int> group, qint64 order) {
    Activity a;
    a.id = idOf(n);
    a.title = QStringLiteral("task %1").arg(n);
    a.type = Activity::ActivityType::task;
    a.startTime = Instant{kActivitiesStamp + n};
    a.endTime = Instant{kActivitiesStamp + n + 3600};
    if (group) {
        a.groupId = idOf(*group);
    }
    a.groupSortOrder = order;
    return a;
}

ActivityGroup groupNamed(int n, const QString& name, qint64 order, bool deleted = false) {
    ActivityGroup g;
    g.id = idOf(n);
    g.name = name;
    g.sortOrder = order;
    g.isAutoGrouped = true;
    g.status = deleted ? ActivityGroup::Status::deleted : ActivityGroup::Status::pending;
    g.createdAt = Instant{1};
    g.updatedAt = Instant{1};
    return g;
}

ActivityItem checklistItem(int n, int activity, qint64 position) {
    ActivityItem item;
    item.id = idOf(n);
    item.activityId = idOf(activity);
    item.title = QStringLiteral("item %1").arg(n);
    item.position = position;
    item.createdAt = Instant{1};
    item.updatedAt = Instant{1};
    return item;
}

QSet<QUuid> idsOf(std::initializer_list<int> ns) {
    QSet<QUuid> out;
    for (int n : ns) {
        out.insert(idOf(n));
    }
    return out;
}

// The services around the activity operations, recording what they were told; they offer
// `correction` and complete in `completionCalendar`.
class ActivityHookCalls final : public ActivityHooks {
  public:
    void focusActivityCompleted(const QUuid& id) override {
        calls << QStringLiteral("focus ") + uuidLower(id);
    }
    void scheduleSnoozeWake(const QUuid& id, const QString&, Instant until, Instant) override {
        calls << QStringLiteral("schedule %1 %2").arg(uuidLower(id)).arg(until.secondsSince1970);
    }
    void cancelSnoozeWake(const QUuid& id) override {
        calls << QStringLiteral("cancel ") + uuidLower(id);
    }
    std::optional<ActivityStartCorrection> startCorrection(const Activity&,
                                                           const QList<ActivityHistory>&,
                                                           Instant) override {
        return correction;
    }
    Calendar calendar() override { return completionCalendar; }

    QStringList calls;
    std::optional<ActivityStartCorrection> correction;
    Calendar completionCalendar = Calendar::current();
};

}  // namespace

class DataManagerActivitiesTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // Outlives the account's data manager, which calls it once a test attaches it.
    std::unique_ptr<ActivityHookCalls> hooks_;

    DataManager& dm() { return *account_->dm; }
    MessageGroupRows& groups() { return *account_->messageGroups; }

    // A seeded account, started, on a fixed clock.
    void start() {
        account_->seed(&seedAccount);
        dm().setClock([] { return Instant{kActivitiesStamp}; });
        startAccount();
    }

    // Stores the activities and publishes them in the given order.
    void placeActivities(const QList<Activity>& activities) {
        account_->write([&](const corvanta_core::StorageHandle& db) {
            for (const Activity& a : activities) {
                QVERIFY(
                    db.upsert_activity(Conversions::coreActivity(a, account_->service->timeZone()))
                        .has_value());
            }
        });
        dm().publishActivities(activities);
    }

    std::optional<corvanta_core::Activity> storedActivity(int n) {
        std::optional<corvanta_core::Activity> out;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_activity(coreId(n))) {
                out = *row;
            }
        });
        return out;
    }
    std::optional<corvanta_core::ActivityGroup> storedGroup(int n) {
        std::optional<corvanta_core::ActivityGroup> out;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_activity_group(coreId(n))) {
                out = *row;
            }
        });
        return out;
    }
    // Completes through the account's activity rows and waits for the answer.
    Activity completed(const Activity& activity, Instant at) {
        std::optional<Activity> answer;
        account_->activities->completeActivity(activity, at,
                                               [&answer](Activity a) { answer = std::move(a); });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) {
            qWarning("the completion did not answer");
            return activity;
        }
        return *answer;
    }

    // The task's move to "working" an hour ago, published in its history.
    ActivityHistory publishedStartOfWork() {
        ActivityHistory entry;
        entry.id = idOf(90);
        entry.activityId = idOf(kActivity);
        entry.userId = uuidLower(kUser);
        entry.fieldName = QStringLiteral("status");
        entry.newValue = QStringLiteral("working");
        entry.changeType = QStringLiteral("update");
        entry.createdAt = Instant{kActivitiesStamp - 3600};
        entry.updatedAt = entry.createdAt;
        dm().publishActivityHistory({entry});
        return entry;
    }
    // Moves that start to a minute ago.
    static ActivityStartCorrection startCorrectionOf(const ActivityHistory& entry) {
        ActivityStartCorrection correction;
        correction.transitionId = entry.id;
        correction.activityId = entry.activityId;
        correction.recordedStartAt = entry.createdAt;
        correction.suggestedStartAt = Instant{kActivitiesStamp - 60};
        return correction;
    }

    const Activity* published(int n) {
        for (const Activity& a : dm().activities()) {
            if (a.id == idOf(n)) {
                return &a;
            }
        }
        return nullptr;
    }

  private slots:
    void init() {
        hooks_ = std::make_unique<ActivityHookCalls>();
        openAccount();
    }
    void cleanup() {
        closeAccount();
        hooks_.reset();
    }

    // ---- lost updates

    // A move's background write is queued; a save made before the queue has run it lands
    // after it, so the stored title is the saved one, and the move's positions stay.
    void aSaveAfterAMoveKeepsTheNewTitle() {
        start();
        placeActivities({taskIn(1, kGroup, 0), taskIn(2, kGroup, 1)});
        // Hold the queue until the save below has been handed over (or has written on its own).
        auto gate = std::make_shared<QSemaphore>();
        dm().dbQueue().run([gate] { gate->acquire(); });
        dm().moveActivity(idOf(2), idOf(kGroup), 0);
        Activity renamed = *published(2);
        renamed.title = QStringLiteral("renamed");
        std::thread opener([gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate->release();
        });
        account_->activities->saveActivity(renamed);
        opener.join();
        settle(dm());

        const auto row = storedActivity(2);
        QVERIFY(row.has_value());
        QCOMPARE(row->title, std::string("renamed"));
        QCOMPARE(row->group_sort_order, std::int64_t{0});
        QCOMPARE(storedActivity(1)->group_sort_order, std::int64_t{1});
        QCOMPARE(published(2)->title, QStringLiteral("renamed"));
    }

    // Two reorders of a checklist made back to back: the second is what storage keeps.
    void twoFastChecklistReordersStoreTheLast() {
        start();
        const QList<ActivityItem> first{checklistItem(70, kActivity, 0),
                                        checklistItem(71, kActivity, 1),
                                        checklistItem(72, kActivity, 2)};
        const QList<ActivityItem> second{checklistItem(70, kActivity, 2),
                                         checklistItem(71, kActivity, 0),
                                         checklistItem(72, kActivity, 1)};
        ActivityPosts posts({changes::activityItemsUpdated});
        {
            QueueHold hold(dm());
            dm().upsertActivityItems(first);
            dm().upsertActivityItems(second);
            dm().upsertActivityItems({});  // nothing queued, nothing posted
        }
        settle(dm());
        QMap<QString, std::int64_t> positions;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            corvanta_core::ActivityItemFilter filter;
            filter.activity_id = coreId(kActivity);
            const auto items = db.list_activity_items(filter).value();
            for (const auto& item : items) {
                positions.insert(QString::fromStdString(item.id), item.position);
            }
        });
        QCOMPARE(positions.value(QString::fromStdString(coreId(70))), std::int64_t{2});
        QCOMPARE(positions.value(QString::fromStdString(coreId(71))), std::int64_t{0});
        QCOMPARE(positions.value(QString::fromStdString(coreId(72))), std::int64_t{1});
        QCOMPARE(posts.seen.size(), 2);
        // Item ids, never the activity's.
        QCOMPARE(posts.touched(1), std::optional(idsOf({70, 71, 72})));
    }

    // Replacing the checklist answers whether it was stored and posts the items' ids (an empty
    // set for an empty list); with no database it answers false and posts nothing.
    void replacingAChecklist() {
        start();
        ActivityPosts posts({changes::activityItemsUpdated});
        auto replaced = dm().replaceActivityItems(
            idOf(kActivity), {checklistItem(70, kActivity, 0), checklistItem(71, kActivity, 1)});
        QVERIFY(testing::finishes(replaced));
        QVERIFY(replaced.result());
        auto emptied = dm().replaceActivityItems(idOf(kActivity), {});
        QVERIFY(testing::finishes(emptied));
        QVERIFY(emptied.result());
        // An item of another activity: refused, nothing changed.
        auto refused = dm().replaceActivityItems(idOf(kActivity), {checklistItem(73, 99, 0)});
        QVERIFY(testing::finishes(refused));
        QVERIFY(!refused.result());
        settle(dm());
        QCOMPARE(posts.seen.size(), 2);
        QCOMPARE(posts.touched(0), std::optional(idsOf({70, 71})));
        QCOMPARE(posts.touched(1), std::optional(QSet<QUuid>{}));
    }

    // The activities referencing messages: each once, only published ones, latest start first.
    void relatedActivitiesOfMessages() {
        start();
        placeActivities(
            {taskIn(1, std::nullopt, 0), taskIn(2, std::nullopt, 0), taskIn(3, std::nullopt, 0)});
        dm().publishActivities(dm().activities().mid(0, 2));  // 3 is stored only
        account_->write([](const corvanta_core::StorageHandle& db) {
            int n = 60;
            for (const auto& [activity, message] :
                 {std::pair{1, kMessage1}, std::pair{1, kMessage2}, std::pair{2, kMessage2},
                  std::pair{3, kMessage1}}) {
                corvanta_core::ActivityResource r;
                r.id = coreId(n++);
                r.activity_id = coreId(activity);
                r.resource_type = "message";
                r.resource_id = coreId(message);
                QVERIFY(db.upsert_activity_resource(r).has_value());
            }
        });
        const auto linkedTo = [this](const QList<int>& messages) {
            MessageThread thread;
            for (const int id : messages) {
                Message m;
                m.id = idOf(id);
                thread.messages.push_back(m);
            }
            QList<QUuid> ids;
            for (const Activity& a :
                 testing::awaited(dm().queryConversationActivities(thread)).byMessages) {
                ids.push_back(a.id);
            }
            return ids;
        };
        QCOMPARE(linkedTo({kMessage1, kMessage2}), (QList<QUuid>{idOf(2), idOf(1)}));
        QVERIFY(linkedTo({}).isEmpty());
        QVERIFY(linkedTo({97}).isEmpty());
    }

    // ---- the write funnel

    // The funnel writes with the signed-in user as its actor, else 36 zeros; the stored row is
    // published hydrated and posted.
    void theFunnelWritesAsTheUser_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("actor");
        QTest::newRow("signed in") << true << uuidLower(kUser);
        QTest::newRow("nobody") << false << QStringLiteral("00000000-0000-0000-0000-000000000000");
    }
    void theFunnelWritesAsTheUser() {
        QFETCH(bool, signedIn);
        QFETCH(QString, actor);
        start();
        if (!signedIn) {
            account_->storedUser.reset();
        }
        QCOMPARE(dm().activityActorId(), actor);
        ActivityPosts posts({changes::activitiesUpdated});
        Activity changed = *published(kActivity);
        changed.title = QStringLiteral("Write the final plan");
        changed.channel.reset();
        account_->activities->saveActivity(changed);
        QCOMPARE(published(kActivity)->title, changed.title);
        QVERIFY(published(kActivity)->channel.has_value());  // hydrated again
        settle(dm());
        QCOMPARE(posts.seen.size(), 1);
        QCOMPARE(posts.touched(0), std::optional(idsOf({kActivity})));

        QStringList actors;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            corvanta_core::ActivityHistoryFilter filter;
            filter.activity_id = coreId(kActivity);
            const auto rows = db.list_activity_histories(filter).value();
            for (const auto& row : rows) {
                actors.push_back(QString::fromStdString(row.user_id));
            }
        });
        QVERIFY(!actors.isEmpty());
        for (const QString& a : actors) {
            QCOMPARE(a, actor);
        }
    }

    // With no database open a save writes, publishes and posts nothing, and says why.
    void aSaveWithoutADatabaseIsDropped() {
        StoreLogCapture logs;
        ActivityPosts posts({changes::activitiesUpdated});
        std::optional<std::optional<Activity>> answer;
        account_->activities->saveActivity(
            taskIn(1, std::nullopt, 0),
            [&answer](std::optional<Activity> row) { answer.emplace(std::move(row)); });
        QVERIFY(answer && !answer->has_value());  // answered: nothing stored
        QVERIFY(dm().activities().isEmpty());
        QCOMPARE(logs.lines(),
                 QStringList{QStringLiteral("[ActivityRows] dropped a write for ") +
                             uuidUpper(idOf(1)) + QStringLiteral(": no account database open")});
        // Answered at once, without the queue.
        const auto check = dm().awaitActivityPersistence(taskIn(1, std::nullopt, 0));
        QVERIFY(check.isFinished());
        QVERIFY(!check.result());
        settle(dm());
        QVERIFY(posts.seen.isEmpty());
    }

    // Writes the funnel refuses: a save publishes nothing; an optimistic save keeps its
    // published values; neither posts; each says why.
    void refusedActivityWrites() {
        start();
        {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.isOpen());
            QVERIFY2(db.exec(QStringLiteral("CREATE TRIGGER refuse_activity BEFORE UPDATE ON "
                                            "activity BEGIN SELECT RAISE(ABORT, 'refused'); END")),
                     qPrintable(db.lastError()));
        }
        ActivityPosts posts({changes::activitiesUpdated});
        StoreLogCapture logs;
        Activity renamed = *published(kActivity);
        renamed.title = QStringLiteral("refused");
        std::optional<std::optional<Activity>> answer;
        account_->activities->saveActivity(
            renamed, [&answer](std::optional<Activity> row) { answer.emplace(std::move(row)); });
        settle(dm());
        QVERIFY(answer && !answer->has_value());  // answered: nothing stored
        QCOMPARE(published(kActivity)->title, QStringLiteral("Write the plan"));
        dm().saveActivityOptimistically(renamed);
        QCOMPARE(published(kActivity)->title, QStringLiteral("refused"));
        settle(dm());
        QCOMPARE(published(kActivity)->title, QStringLiteral("refused"));
        QVERIFY(posts.seen.isEmpty());
        const QStringList lines = logs.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("[ActivityRows] activity write failed for ") +
                                    uuidUpper(idOf(kActivity)) + QStringLiteral(": ")));
        QVERIFY(lines[1].startsWith(
            QStringLiteral("[DataManager] optimistic activity write failed: ")));
    }

    // The persistence check waits for the optimistic write queued before it and compares only
    // status, times, recurrence rule and snooze time.
    void anOptimisticSaveIsConfirmedByThePersistenceCheck() {
        start();
        Activity working = *published(kActivity);
        working.status = Activity::Status::working;
        dm().saveActivityOptimistically(working);
        QCOMPARE(published(kActivity)->status, Activity::Status::working);  // before the write
        Activity expected = working;
        expected.title = QStringLiteral("another title");
        auto same = dm().awaitActivityPersistence(expected);
        expected.snoozedUntil = Instant{kActivitiesStamp + 60};
        auto snoozed = dm().awaitActivityPersistence(expected);
        QVERIFY(testing::finishes(same) && testing::finishes(snoozed));
        QVERIFY(same.result());
        QVERIFY(!snoozed.result());
        settle(dm());
        QCOMPARE(published(kActivity)->status, Activity::Status::working);
    }

    // ---- moves within and between groups

    // Each row: the index asked for, the ids of the target group in their order afterwards.
    void moveClampsAndRenumbers_data() {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("past the end") << qint64{10} << QList<int>{1, 2, 3, 9};
        QTest::newRow("before the start") << qint64{-1} << QList<int>{9, 1, 2, 3};
        QTest::newRow("between") << qint64{1} << QList<int>{1, 9, 2, 3};
    }
    void moveClampsAndRenumbers() {
        QFETCH(qint64, index);
        QFETCH(QList<int>, order);
        start();
        // Target group 21 holds 1, 2 and 3 (2 and 3 share a position, in published order);
        // 9 leaves group 22, whose others keep their gap.
        placeActivities({taskIn(3, kGroup, 5), taskIn(1, kGroup, 0), taskIn(2, kGroup, 5),
                         taskIn(8, 22, 0), taskIn(9, 22, 1), taskIn(7, 22, 2)});
        std::swap(order[order.indexOf(2)], order[order.indexOf(3)]);  // 3 is published first
        ActivityPosts posts({changes::activitiesUpdated});
        dm().moveActivity(idOf(9), idOf(kGroup), index);
        settle(dm());
        for (qsizetype position = 0; position < order.size(); ++position) {
            const Activity* a = published(order[position]);
            QVERIFY(a);
            QCOMPARE(a->groupId, std::optional(idOf(kGroup)));
            QCOMPARE(a->groupSortOrder, position);
            QCOMPARE(storedActivity(order[position])->group_sort_order, position);
        }
        QCOMPARE(published(8)->groupSortOrder, qint64{0});
        QCOMPARE(published(7)->groupSortOrder, qint64{2});
        QCOMPARE(storedActivity(7)->group_sort_order, std::int64_t{2});
        QCOMPARE(posts.seen.size(), 1);
        QCOMPARE(posts.touched(0), std::optional(idsOf({1, 2, 3, 9})));
        QCOMPARE(dm().nextGroupSortOrder(idOf(kGroup)), qint64{4});
        QCOMPARE(dm().nextGroupSortOrder(idOf(23)), qint64{0});
    }

    // ---- activity groups: moves and the collision repair

    // Each row: the published groups (name, position, deleted), the operation, the names in
    // published order afterwards (positions 0, 1, ... unless `orders` says otherwise) and the
    // names of the rows written.
    void groupOrder_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<QList<bool>>("deleted");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("afterOrders");
        QTest::addColumn<QStringList>("written");
        const QStringList abcd{"a", "b", "c", "d"};
        const QList<bool> live4{false, false, false, false};
        QTest::newRow("0,5,5,9: the last before the first")
            << abcd << QList<int>{0, 5, 5, 9} << live4 << "d before a"
            << QStringList{"d", "a", "b", "c"} << QList<int>{0, 1, 2, 3} << abcd;
        QTest::newRow("numbered: before its follower changes nothing")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "b before c" << abcd
            << QList<int>{0, 1, 2, 3} << QStringList{};
        QTest::newRow("before itself: to the end")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "b before b"
            << QStringList{"a", "c", "d", "b"} << QList<int>{0, 1, 2, 3}
            << QStringList{"c", "d", "b"};
        QTest::newRow("before an unknown anchor: to the end")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "a before x"
            << QStringList{"b", "c", "d", "a"} << QList<int>{0, 1, 2, 3} << abcd;
        QTest::newRow("after the last: to the end")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "a after d"
            << QStringList{"b", "c", "d", "a"} << QList<int>{0, 1, 2, 3} << abcd;
        QTest::newRow("after the one it follows: unchanged")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "b after a" << abcd
            << QList<int>{0, 1, 2, 3} << QStringList{};
        QTest::newRow("relative to an unknown group: nothing")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "a after x" << abcd
            << QList<int>{0, 1, 2, 3} << QStringList{};
        QTest::newRow("a step forward past the end: nothing")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "d forward" << abcd
            << QList<int>{0, 1, 2, 3} << QStringList{};
        QTest::newRow("a step back past the start: nothing")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "a backward" << abcd
            << QList<int>{0, 1, 2, 3} << QStringList{};
        QTest::newRow("a step back")
            << abcd << QList<int>{0, 1, 2, 3} << live4 << "c backward"
            << QStringList{"a", "c", "b", "d"} << QList<int>{0, 1, 2, 3} << QStringList{"c", "b"};
        // c is deleted: a's step forward passes b, and c (the group after b among all) is the
        // anchor, so a lands between b and c.
        QTest::newRow("a deleted anchor")
            << abcd << QList<int>{0, 1, 2, 3} << QList<bool>{false, false, true, false}
            << "a forward" << QStringList{"b", "a", "c", "d"} << QList<int>{0, 1, 2, 3}
            << QStringList{"b", "a"};
        QTest::newRow("beta/Alpha/gamma repair")
            << QStringList{"beta", "Alpha", "gamma"} << QList<int>{0, 0, 2}
            << QList<bool>{false, false, false} << "repair" << QStringList{"beta", "Alpha", "gamma"}
            << QList<int>{1, 0, 2} << QStringList{"beta"};
        QTest::newRow("distinct positions: no repair")
            << QStringList{"c", "a", "b"} << QList<int>{0, 5, 9} << QList<bool>{false, false, false}
            << "repair" << QStringList{"c", "a", "b"} << QList<int>{0, 5, 9} << QStringList{};
        QTest::newRow("a clash with a deleted group only: no repair")
            << QStringList{"b", "a", "c"} << QList<int>{1, 1, 3} << QList<bool>{true, false, false}
            << "repair" << QStringList{"b", "a", "c"} << QList<int>{1, 1, 3} << QStringList{};
    }
    void groupOrder() {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, orders);
        QFETCH(QList<bool>, deleted);
        QFETCH(QString, operation);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, afterOrders);
        QFETCH(QStringList, written);
        start();
        QHash<QString, int> number;
        QList<ActivityGroup> groups;
        for (int i = 0; i < names.size(); ++i) {
            number.insert(names[i], 80 + i);
            groups.push_back(groupNamed(80 + i, names[i], orders[i], deleted[i]));
        }
        account_->write([&](const corvanta_core::StorageHandle& db) {
            for (const ActivityGroup& g : groups) {
                QVERIFY(db.upsert_activity_group(Conversions::coreActivityGroup(g)).has_value());
            }
        });
        dm().publishActivityGroups(groups);
        const auto idOfName = [&](const QString& name) {
            return number.contains(name) ? idOf(number.value(name)) : idOf(99);
        };
        ActivityPosts posts({changes::activityGroupsUpdated});

        const QStringList words = operation.split(u' ');
        if (words[0] == u"repair") {
            dm().repairActivityGroupSortOrders();
        } else if (words[1] == u"before") {
            dm().moveActivityGroup(idOfName(words[0]), std::optional(idOfName(words[2])));
        } else if (words[1] == u"after") {
            dm().moveActivityGroup(idOfName(words[0]), idOfName(words[2]), true);
        } else {
            dm().moveActivityGroup(idOfName(words[0]), words[1] == u"forward");
        }
        settle(dm());

        QStringList publishedNames;
        QList<int> publishedOrders;
        for (const ActivityGroup& g : dm().activityGroups()) {
            publishedNames.push_back(g.name);
            publishedOrders.push_back(static_cast<int>(g.sortOrder));
        }
        QCOMPARE(publishedNames, after);
        QCOMPARE(publishedOrders, afterOrders);

        QSet<QUuid> writtenIds;
        for (const QString& name : names) {
            const auto row = storedGroup(number.value(name));
            QVERIFY(row.has_value());
            const bool isWritten = written.contains(name);
            QCOMPARE(row->updated_at, isWritten ? kActivitiesStamp : 1.0);
            const qsizetype at = publishedNames.indexOf(name);
            QCOMPARE(row->sort_order, isWritten ? std::int64_t{afterOrders[at]}
                                                : std::int64_t{orders[names.indexOf(name)]});
            // A moved group is the user's; a repaired one keeps its flag.
            QCOMPARE(row->is_auto_grouped, !isWritten || operation == u"repair");
            if (isWritten) {
                writtenIds.insert(idOfName(name));
            }
        }
        QCOMPARE(posts.seen.size(), written.isEmpty() ? 0 : 1);
        if (!written.isEmpty()) {
            QCOMPARE(posts.touched(0), std::optional(writtenIds));
        }
    }

    // ---- activity groups: creation, renaming, deletion

    void createRenameAndDeleteAGroup() {
        start();
        placeActivities({taskIn(1, kGroup, 0), taskIn(2, kGroup, 1), taskIn(3, std::nullopt, 0)});
        ActivityPosts posts({changes::activityGroupsUpdated, changes::activitiesUpdated});
        const ActivityGroup created = dm().createActivityGroup(QStringLiteral("Later"), true, {});
        QCOMPARE(created.sortOrder, qint64{1});  // after "Week" at 0
        dm().renameActivityGroup(created.id, QStringLiteral("Someday"));
        QCOMPARE(dm().activityGroups().last().name, QStringLiteral("Someday"));
        QVERIFY(!dm().activityGroups().last().isAutoGrouped);

        dm().deleteActivityGroup(idOf(kGroup));
        QCOMPARE(dm().activityGroups().size(), 1);
        for (int n : {1, 2}) {
            QVERIFY(!published(n)->groupId);
            QCOMPARE(published(n)->groupSortOrder, qint64{0});
            QVERIFY(!storedActivity(n)->group_id);
        }
        const auto gone = storedGroup(kGroup);
        QVERIFY(gone.has_value());
        QCOMPARE(gone->status, std::string("deleted"));
        settle(dm());
        QCOMPARE(posts.seen.size(), 4);
        QCOMPARE(posts.seen[3].name, changes::activitiesUpdated);
        QCOMPARE(posts.touched(3), std::optional(idsOf({1, 2})));
        QCOMPARE(posts.touched(2), std::optional(idsOf({kGroup})));
    }

    // Creating, renaming and deleting a group while the queue is held return at once: the
    // groups and the ungrouped activities are shown at once, the changes posted only once
    // stored.
    void groupWritesDoNotWaitForTheQueue() {
        start();
        placeActivities({taskIn(1, kGroup, 0)});
        ActivityPosts posts({changes::activityGroupsUpdated, changes::activitiesUpdated});
        constexpr int kHeldMs = 3000;
        ActivityGroup created;
        {
            testing::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            created = dm().createActivityGroup(QStringLiteral("Later"), false, {});
            dm().renameActivityGroup(created.id, QStringLiteral("Someday"));
            dm().deleteActivityGroup(idOf(kGroup));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCOMPARE(dm().activityGroups().size(), 1);
            QCOMPARE(dm().activityGroups().first().name, QStringLiteral("Someday"));
            QVERIFY(!published(1)->groupId);
            QCoreApplication::processEvents();
            QVERIFY(posts.seen.isEmpty());
        }
        settle(dm());
        std::optional<corvanta_core::ActivityGroup> createdRow;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_activity_group(uuidLower(created.id).toStdString())) {
                createdRow = *row;
            }
        });
        QVERIFY(createdRow);
        QCOMPARE(createdRow->name, std::string("Someday"));
        QCOMPARE(storedGroup(kGroup)->status, std::string("deleted"));
        QVERIFY(!storedActivity(1)->group_id);
        QCOMPARE(posts.seen.size(), 4);
        QCOMPARE(posts.touched(3), std::optional(idsOf({1})));
    }

    // An account switch queued on the database ahead of a group write (the manager has not
    // heard of it yet): creating, renaming and deleting write nothing into the other account.
    void groupWritesKeepToTheirAccount() {
        start();
        const QUuid otherUser = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
        // The other account holds a group of the same id as the one deleted below.
        dm().dbQueue().runSync([&] {
            account_->service->connect(otherUser);
            QVERIFY(account_->service->core()
                        ->upsert_activity_group(Conversions::coreActivityGroup(
                            groupNamed(kGroup, QStringLiteral("Theirs"), 0)))
                        .has_value());
        });
        const ActivityGroup created = dm().createActivityGroup(QStringLiteral("Mine"), false, {});
        dm().renameActivityGroup(created.id, QStringLiteral("Still mine"));
        dm().deleteActivityGroup(idOf(kGroup));
        settle(dm());

        std::vector<corvanta_core::ActivityGroup> rows;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            rows = db.list_activity_groups({}).value();
        });
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(rows.front().id, coreId(kGroup));
        QCOMPARE(rows.front().name, std::string("Theirs"));
        QCOMPARE(rows.front().status, std::string("pending"));
    }

    // ---- deletion, completion, snoozes

    // Deleting an activity drops its history and work logs, detaches its focus session and
    // deletes the stored row. The call does not wait for a held queue; the activity stays
    // shown until its stored row is gone.
    void deletingAnActivity() {
        start();
        FocusSession session = dm().focusSessions().first();
        session.activityId = idOf(kActivity);
        dm().publishFocusSessions({session});
        QCOMPARE(dm().workLogs().size(), 1);
        ActivityPosts posts({changes::activitiesUpdated});
        constexpr int kHeldMs = 3000;
        {
            testing::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            QVERIFY(dm().deleteActivity(idOf(kActivity)));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(published(kActivity));
            QCOMPARE(dm().workLogs().size(), 1);
        }
        settle(dm());
        QVERIFY(!published(kActivity));
        QVERIFY(dm().workLogs().isEmpty());
        QCOMPARE(dm().focusSessions().size(), 1);
        QVERIFY(!dm().focusSessions().first().activityId);
        QVERIFY(!storedActivity(kActivity));
        settle(dm());
        QCOMPARE(posts.seen.size(), 1);
    }

    // A reload whose listing was read before a completion, and that comes back after it, does
    // not put the task back as it was: the completion's own notice reloads nothing, so the
    // stale listing would stay. Likewise for a save and for a write that was queued.
    void aReloadReadBeforeAWriteDoesNotUndoIt() {
        start();
        QVERIFY(published(kActivity) != nullptr);
        QVERIFY(published(kActivity)->status != Activity::Status::completed);

        // The queue runs the reload's read first; the completion waits behind it.
        dm().reloadActivities();
        const Activity done = completed(*published(kActivity), Instant{kActivitiesStamp + 900});
        QCOMPARE(done.status, Activity::Status::completed);
        settle(dm());
        QCOMPARE(published(kActivity)->status, Activity::Status::completed);

        Activity renamed = *published(kActivity);
        renamed.title = QStringLiteral("Plan written");
        dm().reloadActivities();
        account_->activities->saveActivity(renamed);
        settle(dm());
        QCOMPARE(published(kActivity)->title, QStringLiteral("Plan written"));

        Activity moved = *published(kActivity);
        moved.title = QStringLiteral("Plan sent");
        dm().reloadActivities();
        dm().saveActivityOptimistically(moved);
        settle(dm());
        QCOMPARE(published(kActivity)->title, QStringLiteral("Plan sent"));
        QCOMPARE(storedActivity(kActivity)->title, std::string("Plan sent"));
    }

    // Completion goes through the funnel; a snoozed activity whose completed row is no longer
    // snoozed loses its wake-up; a start correction is posted with the correction as object.
    void completingASnoozedActivity() {
        start();
        ActivityStartCorrection correction;
        correction.activityId = idOf(kActivity);
        hooks_->correction = correction;
        dm().attachActivityHooks(*hooks_);

        account_->activities->snoozeActivity(*published(kActivity),
                                             Instant{kActivitiesStamp + 600});
        QCOMPARE(published(kActivity)->snoozedUntil,
                 std::optional(Instant{kActivitiesStamp + 600}));
        QVERIFY(storedActivity(kActivity)->snoozed_until.has_value());
        settle(dm());

        ActivityPosts posts({changes::activitiesUpdated, changes::startCorrectionSuggested});
        // The stored row comes back without its snooze time.
        account_->write([](const corvanta_core::StorageHandle& db) {
            auto row = db.get_activity(coreId(kActivity)).value();
            row.snoozed_until.reset();
            (void)db.upsert_activity(row);
        });
        Activity asShown = *published(kActivity);
        const Activity done = completed(asShown, Instant{kActivitiesStamp + 900});
        QCOMPARE(done.status, Activity::Status::completed);
        QCOMPARE(published(kActivity)->status, Activity::Status::completed);
        QCOMPARE(storedActivity(kActivity)->status, std::string("completed"));
        QCOMPARE(posts.seen.size(), 1);  // the correction, with the answer
        QCOMPARE(posts.seen[0].object.value<ActivityStartCorrection>(), correction);
        settle(dm());
        QCOMPARE(hooks_->calls,
                 (QStringList{QStringLiteral("schedule %1 %2")
                                  .arg(uuidLower(idOf(kActivity)))
                                  .arg(kActivitiesStamp + 600),
                              QStringLiteral("focus ") + uuidLower(idOf(kActivity)),
                              QStringLiteral("cancel ") + uuidLower(idOf(kActivity))}));
        QCOMPARE(posts.seen.size(), 2);
        QCOMPARE(posts.touched(1), std::optional(idsOf({kActivity})));
    }

    // A repeating activity rolls forward and leaves its completed occurrence: both published,
    // the occurrence posted first; no start correction without its service.
    void completingARepeatingActivity() {
        start();
        hooks_->completionCalendar = Calendar{QTimeZone::utc(), 2};
        dm().attachActivityHooks(*hooks_);
        Activity series = taskIn(1, std::nullopt, 0);
        series.startTime = Instant{kActivitiesStamp - 86400};
        series.endTime = Instant{kActivitiesStamp - 86400 + 3600};
        series.recurrenceRule = QStringLiteral("FREQ=DAILY");
        placeActivities({series});
        ActivityPosts posts({changes::activitiesUpdated, changes::startCorrectionSuggested});
        const Activity rolled = completed(series, Instant{kActivitiesStamp});
        QCOMPARE(rolled.id, series.id);
        QVERIFY(rolled.status != Activity::Status::completed);
        QVERIFY(rolled.startTime.secondsSince1970 > kActivitiesStamp);
        QCOMPARE(dm().activities().size(), 2);
        const Activity& occurrence = dm().activities().last();
        QVERIFY(occurrence.id != series.id);
        QCOMPARE(occurrence.status, Activity::Status::completed);
        settle(dm());
        QCOMPARE(posts.seen.size(), 2);
        QCOMPARE(posts.touched(0), std::optional(QSet<QUuid>{occurrence.id}));
        QCOMPARE(posts.touched(1), std::optional(idsOf({1})));
    }

    // A completion the core refuses (an activity it does not hold) offers no correction.
    void aRefusedCompletionOffersNoCorrection() {
        start();
        ActivityStartCorrection correction;
        correction.activityId = idOf(77);
        hooks_->correction = correction;
        dm().attachActivityHooks(*hooks_);
        ActivityPosts posts({changes::startCorrectionSuggested});
        const Activity ghost = taskIn(77, std::nullopt, 0);
        const Activity result = completed(ghost, Instant{kActivitiesStamp});
        QCOMPARE(result, ghost);
        settle(dm());
        QVERIFY(posts.seen.isEmpty());
    }

    // A completion, a save and a start correction asked while the queue is busy return at once.
    // The completed task and the saved one show at once, the moved start only once stored;
    // each answers once stored.
    void completionsSavesAndCorrectionsDoNotWaitForTheQueue() {
        start();
        const ActivityHistory entry = publishedStartOfWork();
        const ActivityStartCorrection correction = startCorrectionOf(entry);
        Activity renamed = taskIn(2, std::nullopt, 0);
        renamed.title = QStringLiteral("Saved later");

        ActivityRows& rows = *account_->activities;
        std::optional<Activity> completion;
        std::optional<std::optional<Activity>> save;
        std::optional<bool> moved;
        constexpr int kHeldMs = 3000;
        {
            testing::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            rows.completeActivity(*published(kActivity), Instant{kActivitiesStamp},
                                  [&completion](Activity a) { completion = std::move(a); });
            rows.saveActivity(renamed, [&save](std::optional<Activity> a) { save = std::move(a); });
            rows.applyStartCorrection(correction, Instant{kActivitiesStamp},
                                      [&moved](bool rewritten) { moved = rewritten; });
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCoreApplication::processEvents();
            QVERIFY(!completion && !save && !moved);
            QCOMPARE(published(kActivity)->status, Activity::Status::completed);
            QCOMPARE(published(2)->title, QStringLiteral("Saved later"));
            QCOMPARE(dm().activityHistory().first().createdAt, entry.createdAt);
        }
        settle(dm());
        QVERIFY(completion && save && moved);
        QCOMPARE(completion->status, Activity::Status::completed);
        QCOMPARE(published(kActivity)->status, Activity::Status::completed);
        QCOMPARE(storedActivity(kActivity)->status, std::string("completed"));
        QVERIFY(*save);
        QCOMPARE(published(2)->title, QStringLiteral("Saved later"));
        QCOMPARE(storedActivity(2)->title, std::string("Saved later"));
        QVERIFY(*moved);
        QCOMPARE(dm().activityHistory().first().createdAt, correction.suggestedStartAt);
    }

    // Once another account's database is open, a completion, a save and a start correction
    // asked for the first account write nothing into it and answer as failures; what they
    // showed at once is taken back.
    void completionsSavesAndCorrectionsStayInTheirAccount() {
        start();
        const ActivityHistory entry = publishedStartOfWork();
        const ActivityStartCorrection correction = startCorrectionOf(entry);
        const Activity shown = *published(kActivity);

        const QUuid otherUser = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
        // The switch lands on the queue before them: the other account holds the same task.
        auto gate = std::make_shared<QSemaphore>();
        dm().dbQueue().run([gate, service = account_->service, otherUser, shown] {
            gate->acquire();
            service->connect(otherUser);
            (void)service->core()->upsert_activity(
                Conversions::coreActivity(shown, service->timeZone()));
        });
        std::optional<Activity> completion;
        std::optional<std::optional<Activity>> save;
        std::optional<bool> moved;
        ActivityRows& rows = *account_->activities;
        rows.completeActivity(shown, Instant{kActivitiesStamp},
                              [&completion](Activity a) { completion = std::move(a); });
        rows.saveActivity(taskIn(2, std::nullopt, 0),
                          [&save](std::optional<Activity> a) { save = std::move(a); });
        rows.applyStartCorrection(correction, Instant{kActivitiesStamp},
                                  [&moved](bool rewritten) { moved = rewritten; });
        gate->release();
        settle(dm());
        QVERIFY(completion && save && moved);
        QCOMPARE(*completion, shown);
        QVERIFY(!*save);
        QVERIFY(!*moved);
        QVERIFY(published(kActivity)->status != Activity::Status::completed);
        QVERIFY(!published(2));
        QCOMPARE(dm().activityHistory().first().createdAt, entry.createdAt);
        std::string status;
        bool othersStored = true;
        dm().dbQueue().runSync([&] {
            const auto& core = account_->service->core();
            status = core->get_activity(coreId(kActivity)).value().status;
            othersStored = core->get_activity(coreId(2)).has_value() ||
                           core->get_activity_history(coreId(90)).has_value();
        });
        QVERIFY(status != "completed");
        QVERIFY(!othersStored);
    }

    // A start correction applies only to the user's own "working" transition recorded within
    // half a second of the recorded start.
    void applyingAStartCorrection_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<bool>("applied");
        const QString user = uuidLower(kUser);
        QTest::newRow("0.4 s away") << 0.4 << user << "working" << true;
        QTest::newRow("0.6 s away") << 0.6 << user << "working" << false;
        QTest::newRow("by the system")
            << 0.0 << QStringLiteral("00000000-0000-0000-0000-000000000001") << "working" << false;
        QTest::newRow("not working") << 0.0 << user << "ready" << false;
    }
    void applyingAStartCorrection() {
        QFETCH(double, offset);
        QFETCH(QString, user);
        QFETCH(QString, newValue);
        QFETCH(bool, applied);
        start();
        ActivityHistory entry;
        entry.id = idOf(90);
        entry.activityId = idOf(kActivity);
        entry.userId = user;
        entry.fieldName = QStringLiteral("status");
        entry.newValue = newValue;
        entry.changeType = QStringLiteral("update");
        entry.createdAt = Instant{kActivitiesStamp - 3600 + offset};
        entry.updatedAt = entry.createdAt;
        ActivityHistory later = entry;
        later.id = idOf(91);
        later.createdAt = Instant{kActivitiesStamp - 60};
        dm().publishActivityHistory({later, entry});
        ActivityStartCorrection correction;
        correction.transitionId = entry.id;
        correction.activityId = idOf(kActivity);
        correction.recordedStartAt = Instant{kActivitiesStamp - 3600};
        correction.suggestedStartAt = Instant{kActivitiesStamp - 30};
        std::optional<bool> answer;
        account_->activities->applyStartCorrection(
            correction, Instant{kActivitiesStamp},
            [&answer](bool rewritten) { answer = rewritten; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, applied);
        settle(dm());
        const QList<ActivityHistory>& history = dm().activityHistory();
        QCOMPARE(history.size(), 2);
        // Latest first: the moved entry now comes before the one recorded after it.
        QCOMPARE(history[0].id, applied ? entry.id : later.id);
        bool stored = false;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            stored = db.get_activity_history(coreId(90)).has_value();
        });
        QCOMPARE(stored, applied);
    }

    // ---- focus sessions

    bool focusSessionStored(const QUuid& id) {
        bool stored = false;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            const auto rows = db.list_focus_sessions({}).value();
            for (const auto& row : rows) {
                stored = stored || row.id == uuidLower(id).toStdString();
            }
        });
        return stored;
    }

    // Starting and saving a session while the queue is busy: both are shown at once and the
    // caller does not wait for the queue; each is posted only once its write has landed.
    void focusSessionWritesDoNotWaitForTheQueue() {
        start();
        FocusRows& focus = *account_->focus;
        ActivityPosts posts({changes::focusSessionsUpdated});
        auto gate = std::make_shared<QSemaphore>();
        dm().dbQueue().run([gate] { gate->acquire(); });
        QElapsedTimer took;
        took.start();
        const FocusSession session = focus.startFocusSession(idOf(kActivity));
        QCOMPARE(dm().focusSessions().first().id, session.id);
        QCOMPARE(session.status, FocusSession::Status::running);
        QCOMPARE(session.activityId, std::optional(idOf(kActivity)));
        QCOMPARE(session.startedAt, Instant{kActivitiesStamp});
        // Saved again with an older start: one element, behind the newer one.
        FocusSession older = session;
        older.startedAt = Instant{1};
        focus.saveFocusSession(older);
        const FocusSession newer = focus.startFocusSession(std::nullopt);
        QVERIFY(took.elapsed() < 1000);
        QCOMPARE(dm().focusSessions().size(), 3);
        QCOMPARE(dm().focusSessions().first().id, newer.id);
        QCOMPARE(dm().focusSessions().last().id, session.id);
        QCOMPARE(dm().focusSessions().last().startedAt, Instant{1});
        QCoreApplication::processEvents();
        QVERIFY(posts.seen.isEmpty());

        gate->release();
        settle(dm());
        QVERIFY(focusSessionStored(session.id));
        QVERIFY(focusSessionStored(newer.id));
        QCOMPARE(posts.seen.size(), 3);
        QCOMPARE(posts.touched(0), std::optional(QSet<QUuid>{session.id}));
        QCOMPARE(posts.touched(2), std::optional(QSet<QUuid>{newer.id}));
    }

    // Rows gone before their write lands: the session is still stored, nothing is posted.
    void aFocusWriteLandingAfterItsRowsWentIsNotPosted() {
        start();
        auto focus = FocusRows::over(dm());
        ActivityPosts posts({changes::focusSessionsUpdated});
        auto gate = std::make_shared<QSemaphore>();
        dm().dbQueue().run([gate] { gate->acquire(); });
        const FocusSession session = focus->startFocusSession(std::nullopt);
        focus.reset();
        gate->release();
        settle(dm());
        QVERIFY(focusSessionStored(session.id));
        QVERIFY(posts.seen.isEmpty());
    }

    // ---- edits

    // Rows gone before their edit lands: the edit is still stored; nothing is published or
    // answered. An account switch queued ahead of an edit: nothing is written into the other
    // account, and the edit fails; a deletion deletes nothing there.
    void editsLandingAfterTheirRowsWentOrInAnotherAccount() {
        start();
        placeActivities({taskIn(1, std::nullopt, 0)});
        auto rows = ActivityRows::over(dm());
        int answers = 0;
        {
            testing::TimedQueueHold hold(dm(), 3000);
            rows->editActivity(
                idOf(1), [](Activity& a) { a.title = QStringLiteral("Renamed"); }, Calendar{},
                [&answers](const ActivityEditResult&) { ++answers; });
            rows.reset();
        }
        settle(dm());
        QCOMPARE(answers, 0);
        QCOMPARE(storedActivity(1)->title, std::string("Renamed"));
        QCOMPARE(published(1)->title, QStringLiteral("task 1"));

        const QUuid otherUser = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
        dm().dbQueue().runSync([&] {
            account_->service->connect(otherUser);
            QVERIFY(account_->service->core()
                        ->upsert_activity(Conversions::coreActivity(taskIn(1, std::nullopt, 0),
                                                                    account_->service->timeZone()))
                        .has_value());
        });
        std::optional<ActivityEditResult> answer;
        account_->activities->editActivity(
            idOf(1), [](Activity& a) { a.title = QStringLiteral("Mine"); }, Calendar{},
            [&answer](ActivityEditResult r) { answer = std::move(r); });
        settle(dm());
        QVERIFY(answer);
        QCOMPARE(answer->kind, ActivityEditResult::Kind::failed);
        QCOMPARE(storedActivity(1)->title, std::string("task 1"));
        QCOMPARE(published(1)->title, QStringLiteral("task 1"));
        // Nor is a deletion: the row stays there, and stays shown here.
        QVERIFY(dm().deleteActivity(idOf(1)));
        settle(dm());
        QVERIFY(storedActivity(1));
        QVERIFY(published(1));
    }

    // ---- message groups

    void messageGroupsPersistedFirst() {
        start();
        QList<Message> messages;
        for (int n : {kMessage2, kMessage1, kOldMessage}) {
            Message m;
            m.id = idOf(n);
            messages.push_back(m);
        }
        ActivityPosts posts({changes::messageGroupsUpdated});
        auto created =
            groups().createMessageGroupPersisted(QStringLiteral("Trip"), messages.mid(0, 2));
        QVERIFY(testing::finishes(created));
        QVERIFY(created.result().has_value());
        const MessageGroup group = *created.result();
        QCOMPARE(group.messageIds, (QList<QUuid>{idOf(kMessage2), idOf(kMessage1)}));
        QVERIFY(!group.sourceId);
        QCOMPARE(dm().messageGroups().last().id, group.id);

        auto added = groups().addMessages({idOf(kOldMessage), idOf(kMessage2)}, group.id);
        QVERIFY(testing::finishes(added));
        QVERIFY(added.result().has_value());
        QCOMPARE(dm().messageGroups().last().messageIds,
                 (QList<QUuid>{idOf(kMessage2), idOf(kMessage1), idOf(kOldMessage)}));

        // A message that is not stored: the core's error, nothing published.
        const qsizetype count = dm().messageGroups().size();
        Message unknown;
        unknown.id = idOf(98);
        auto refused = groups().createMessageGroupPersisted(QStringLiteral("x"), {unknown});
        QVERIFY(testing::finishes(refused));
        QVERIFY(!refused.result().has_value());
        QVERIFY(std::holds_alternative<corvanta_core::CoreStorageError>(refused.result().error()));
        QCOMPARE(dm().messageGroups().size(), count);

        // Once the database has been opened again under the manager (a switch's close and
        // reopen), neither write goes into it: storage is reported unavailable.
        dm().dbQueue().runSync([s = account_->service] {
            s->disconnect();
            s->connect(kUser);
        });
        auto stale = groups().createMessageGroupPersisted(QStringLiteral("y"), messages.mid(0, 1));
        auto staleAdd = groups().addMessages({idOf(kOldMessage)}, group.id);
        QVERIFY(testing::finishes(stale) && testing::finishes(staleAdd));
        QVERIFY(!stale.result().has_value() && !staleAdd.result().has_value());
        for (const auto& error : {stale.result().error(), staleAdd.result().error()}) {
            QVERIFY(std::holds_alternative<MessageLabelCatalogError>(error));
        }
        QCOMPARE(dm().messageGroups().size(), count);
        settle(dm());
        QCOMPARE(posts.seen.size(), 2);
    }

    // The creator that publishes first: the group shows at once, is stored in the background
    // and posted once its write has run, each creation on its own; a save of an unpublished
    // group appends it, stamped now.
    void messageGroupsPublishedFirst() {
        start();
        Message m;
        m.id = idOf(kMessage1);
        ActivityPosts posts({changes::messageGroupsUpdated});
        const MessageGroup now =
            groups().createMessageGroupInBackground(QStringLiteral("Now"), {m});
        QCOMPARE(dm().messageGroups().last().id, now.id);
        const MessageGroup later =
            groups().createMessageGroupInBackground(QStringLiteral("Later"), {m});
        QCOMPARE(dm().messageGroups().last().id, later.id);
        settle(dm());
        QString stored;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_message_group(uuidLower(now.id).toStdString())) {
                stored = QString::fromStdString(row->title);
            }
        });
        QCOMPARE(stored, QStringLiteral("Now"));
        QCOMPARE(posts.seen.size(), 2);
        QCOMPARE(posts.touched(0), std::optional(QSet<QUuid>{now.id}));
        QCOMPARE(posts.touched(1), std::optional(QSet<QUuid>{later.id}));

        MessageGroup outside = now;
        outside.id = idOf(96);
        outside.persistedUpdatedAt.reset();
        const qsizetype count = dm().messageGroups().size();
        groups().saveMessageGroup(outside);
        QCOMPARE(dm().messageGroups().size(), count + 1);
        QCOMPARE(dm().messageGroups().last().persistedUpdatedAt,
                 std::optional(Instant{kActivitiesStamp}));
    }

    // A save and a deletion publish at once and post once the store has them: with the queue
    // held by a long write neither call waits, and no post comes before its row is written (a
    // reload it starts would read the old row back onto the screen).
    void messageGroupWritesPostOnceStored() {
        start();
        Message m;
        m.id = idOf(kMessage1);
        const MessageGroup group =
            groups().createMessageGroupInBackground(QStringLiteral("Trip"), {m});
        settle(dm());  // the creation's own post
        ActivityPosts posts({changes::messageGroupsUpdated});
        const auto storedTitle = [&] {
            std::optional<QString> title;
            account_->write([&](const corvanta_core::StorageHandle& db) {
                if (auto row = db.get_message_group(uuidLower(group.id).toStdString())) {
                    title = QString::fromStdString(row->title);
                }
            });
            return title;
        };
        const auto published = [&]() -> std::optional<QString> {
            for (const MessageGroup& g : dm().messageGroups()) {
                if (g.id == group.id) {
                    return g.title;
                }
            }
            return std::nullopt;
        };
        constexpr int kHeldMs = 3000;
        const auto whileHeld = [&](const std::function<void()>& write) {
            testing::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            const qsizetype postsBefore = posts.seen.size();
            write();
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCoreApplication::processEvents();
            QCOMPARE(posts.seen.size(), postsBefore);
        };

        MessageGroup renamed = group;
        renamed.title = QStringLiteral("Trip, day two");
        whileHeld([&] { groups().saveMessageGroup(renamed); });
        QCOMPARE(published(), std::optional(QStringLiteral("Trip, day two")));
        QTRY_COMPARE(posts.seen.size(), 1);
        QCOMPARE(storedTitle(), std::optional(QStringLiteral("Trip, day two")));

        whileHeld([&] { groups().deleteMessageGroup(group.id); });
        QCOMPARE(published(), std::nullopt);
        QTRY_COMPARE(posts.seen.size(), 2);
        QCOMPARE(storedTitle(), std::nullopt);
    }

    // Attaching the same message twice to an activity without a group makes one group with it
    // once and points the stored activity at it; with the queue held by a long write the call
    // does not wait, and both show at once.
    void attachingMessagesToAnActivity() {
        start();
        Message m;
        m.id = idOf(kMessage1);
        const qsizetype before = dm().messageGroups().size();
        {
            constexpr int kHeldMs = 3000;
            testing::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            groups().attachMessages({m, m}, *published(kActivity));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCOMPARE(dm().messageGroups().size(), before + 1);
            QCOMPARE(published(kActivity)->messageGroupId,
                     std::optional(dm().messageGroups().last().id));
        }
        settle(dm());
        const MessageGroup group = dm().messageGroups().last();
        QCOMPARE(group.messageIds, QList<QUuid>{idOf(kMessage1)});
        QCOMPARE(published(kActivity)->messageGroupId, std::optional(group.id));
        QString storedTitle;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_message_group(uuidLower(group.id).toStdString())) {
                storedTitle = QString::fromStdString(row->title);
            }
        });
        QCOMPARE(storedTitle, group.title);
        QCOMPARE(storedActivity(kActivity)->message_group_id,
                 std::optional(uuidLower(group.id).toStdString()));
        // Attaching it again changes nothing.
        settle(dm());
        ActivityPosts posts({changes::messageGroupsUpdated});
        groups().attachMessages({m}, *published(kActivity));
        settle(dm());
        QVERIFY(posts.seen.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DataManagerActivitiesTest)
#include "data_manager_activities_test.moc"
