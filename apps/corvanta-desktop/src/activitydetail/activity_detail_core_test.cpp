// The detail screen over the real data manager and core, on a scratch account.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "activitydetail/activity_detail_controller.hpp"
#include "activitydetail/activity_detail_data_store.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "live/change_center.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;

namespace {

constexpr double kStamp = 1'800'000'000.0;

Activity localTask(int n, const QString& title) {
    Activity a;
    a.id = idOf(n);
    a.title = title;
    a.type = Activity::ActivityType::task;
    a.startTime = Instant{kStamp};
    a.endTime = Instant{kStamp + 3600};
    return a;
}

// Counts the posts of one change name and the sizes of their "touchedIds".
class Posts {
  public:
    explicit Posts(const QString& name) {
        token_ = ChangeCenter::shared().observe(name, [this](const ChangeNotification& n) {
            const auto ids = uuidSet(n, QStringLiteral("touchedIds"));
            sizes.push_back(ids ? ids->size() : -1);
        });
    }
    ~Posts() { ChangeCenter::shared().remove(token_); }
    QList<qsizetype> sizes;

  private:
    ChangeCenter::Token token_;
};

}  // namespace

class ActivityDetailCoreTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<DataManagerDetailStore> store_;
    ManualScheduler scheduler_;

    DataManager& dm() { return *account_->dm; }

    void start() {
        account_->seed(&seedAccount);
        dm().setClock([] { return Instant{kStamp}; });
        const auto f = dm().startup();
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
        settle(dm());
        store_ = std::make_unique<DataManagerDetailStore>(
            dm(), account_->messages, account_->threads, account_->messageGroups,
            account_->calendar, account_->activities);
    }

    // The stored activity, read through the store; none when gone, a failed check when the
    // read fails or does not answer.
    std::optional<Activity> stored(const QUuid& id) {
        std::optional<std::expected<std::optional<Activity>, QString>> answer;
        store_->loadActivity(id, [&answer](auto read) { answer = std::move(read); });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000) || !*answer) {
            qWarning("the stored activity could not be read");
            return std::nullopt;
        }
        return **answer;
    }

    std::unique_ptr<ActivityDetailController> open(const Activity& a) {
        auto c = std::make_unique<ActivityDetailController>(a, *store_, scheduler_, Calendar{});
        c->setClock([] { return Instant{kStamp}; });
        c->handleAppear();
        settle(dm());
        return c;
    }

    // The provider's calendar "cal-1", stored and published: its events are written back.
    Channel syncedCalendar() {
        const Channel calendar{.id = idOf(75),
                               .connectionId = idOf(kConnection),
                               .capability = QStringLiteral("calendar"),
                               .name = QStringLiteral("Team"),
                               .externalId = QStringLiteral("cal-1"),
                               .enabled = true};
        storeAndPublishChannels(*account_, {calendar});
        return calendar;
    }

    QList<ActivityItem> storedItems(const QUuid& activity) {
        return dm().dbQueue().runSync(
            [s = account_->service, activity] { return s->fetchActivityItems(activity); });
    }

  private slots:
    void init() { openAccount(); }
    void cleanup() {
        store_.reset();
        closeAccount();
    }

    // Edits made while the database queue is held (an open, a long sync write) return at
    // once and land in the order they were made, each applied to the row the one before it
    // stored: the title and the location both stay. The screen takes the stored activity
    // when the answer comes, and the activity opened again shows the edits.
    void editsDoNotWaitForTheQueueAndKeepEachOther() {
        start();
        QVERIFY(savedAndStored(*account_, localTask(21, QStringLiteral("Trip"))));
        auto c = open(localTask(21, QStringLiteral("Trip")));
        Posts posts(changes::activitiesUpdated);
        constexpr int kHeldMs = 3000;
        {
            TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            c->setEditedTitle(QStringLiteral("Trip to Oslo"));
            c->commitTitle();
            c->setLocation(QStringLiteral("Oslo"));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QCOMPARE(c->activity().title, QStringLiteral("Trip"));
            QVERIFY(posts.sizes.isEmpty());
        }
        settle(dm());
        QCOMPARE(c->activity().title, QStringLiteral("Trip to Oslo"));
        QCOMPARE(c->activity().location, std::optional(QStringLiteral("Oslo")));
        QVERIFY(c->didJustSave());
        QCOMPARE(posts.sizes, (QList<qsizetype>{1, 1}));
        c.reset();

        std::optional<Activity> reopened;
        store_->loadActivity(idOf(21), [&](std::expected<std::optional<Activity>, QString> r) {
            QVERIFY(r && *r);
            reopened = **r;
        });
        settle(dm());
        QVERIFY(reopened);
        QCOMPARE(reopened->title, QStringLiteral("Trip to Oslo"));
        QCOMPARE(reopened->location, std::optional(QStringLiteral("Oslo")));
        const auto shown = std::ranges::find(dm().activities(), idOf(21), &Activity::id);
        QVERIFY(shown != dm().activities().cend());
        QCOMPARE(shown->title, QStringLiteral("Trip to Oslo"));
    }

    // Close on a blank local activity while the queue is held (its checklist not loaded yet)
    // returns at once; the activity goes once the store has found nothing of it.
    void closingABlankActivityDoesNotWaitForTheQueue() {
        start();
        Activity blank = localTask(24, QString());
        QVERIFY(savedAndStored(*account_, blank));
        settle(dm());
        constexpr int kHeldMs = 3000;
        {
            TimedQueueHold hold(dm(), kHeldMs);
            ActivityDetailController c(blank, *store_, scheduler_, Calendar{});
            c.handleAppear();
            QElapsedTimer took;
            took.start();
            QCOMPARE(c.close(), ActivityDetailController::CloseOutcome::pending);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
        }
        settle(dm());
        QVERIFY(!stored(blank.id));
        QVERIFY(std::ranges::find(dm().activities(), blank.id, &Activity::id) ==
                dm().activities().cend());
    }

    // An edit answered after its screen went away changes nothing there; the row is stored.
    // An edit of an activity no longer stored writes nothing and tells the screen it is gone.
    void editsAnsweredLateOrForAGoneActivity() {
        start();
        QVERIFY(savedAndStored(*account_, localTask(22, QStringLiteral("Trip"))));
        auto c = open(localTask(22, QStringLiteral("Trip")));
        {
            TimedQueueHold hold(dm(), 3000);
            c->setLocation(QStringLiteral("Bergen"));
            c.reset();
        }
        settle(dm());
        std::optional<Activity> stored;
        store_->loadActivity(idOf(22), [&](std::expected<std::optional<Activity>, QString> r) {
            QVERIFY(r && *r);
            stored = **r;
        });
        settle(dm());
        QVERIFY(stored);
        QCOMPARE(stored->location, std::optional(QStringLiteral("Bergen")));

        auto ghost = open(localTask(23, QStringLiteral("Never stored")));
        QStringList toasts;
        ghost->setToastHandler([&toasts](const QString& text) { toasts << text; });
        Posts posts(changes::activitiesUpdated);
        ghost->setLocation(QStringLiteral("Nowhere"));
        settle(dm());
        QCOMPARE(toasts, QStringList{QStringLiteral("This activity no longer exists.")});
        QVERIFY(posts.sizes.isEmpty());
        QVERIFY(!ghost->didJustSave());
        QVERIFY(std::ranges::find(dm().activities(), idOf(23), &Activity::id) ==
                dm().activities().cend());
    }

    void checklistEditsLeaveTheStoreEqualToTheScreen() {
        start();
        QVERIFY(savedAndStored(*account_, localTask(20, QStringLiteral("Trip"))));
        auto c = open(localTask(20, QStringLiteral("Trip")));
        for (const char* t : {"A", "B", "C"}) {
            c->addChecklistItem(QString::fromLatin1(t));
        }
        const QUuid a = c->checklistItems().at(0).id;
        const QUuid b = c->checklistItems().at(1).id;
        c->toggleChecklistItem(a);
        c->toggleChecklistItem(a);
        c->setChecklistDraft(b, QStringLiteral("B2"));
        c->commitChecklistDraft(b);
        c->deleteChecklistItem(b);
        settle(dm());
        QCOMPARE(storedItems(idOf(20)), c->checklistItems());

        // Reorders on A 0, C 2, D 3: A after D renumbers all three, A one step up moves two,
        // C before A changes nothing.
        c->addChecklistItem(QStringLiteral("D"));
        settle(dm());
        Posts posts(changes::activityItemsUpdated);
        const QUuid itemA = c->checklistItems().at(0).id;
        const QUuid itemC = c->checklistItems().at(1).id;
        const QUuid itemD = c->checklistItems().at(2).id;
        c->moveChecklistItem(itemA, itemD, ReorderDropPlacement::after);
        settle(dm());
        c->stepChecklistItem(itemA, ReorderStep::upward);
        settle(dm());
        c->moveChecklistItem(itemC, itemA, ReorderDropPlacement::before);
        settle(dm());
        QCOMPARE(posts.sizes, (QList<qsizetype>{3, 2}));
        QCOMPARE(storedItems(idOf(20)), c->checklistItems());
    }

    void threeSavesOfASyncedEventGiveOneWriteBack() {
        auto queue = std::make_shared<FakeProviderActionQueue>();
        auto clock = std::make_shared<ManualScheduler>();
        dm().setProviderActionQueue(queue);
        account_->calendar->setEventScheduler(clock);
        start();
        const Channel calendar = syncedCalendar();
        Activity event = localTask(26, QStringLiteral("Standup"));
        event.type = Activity::ActivityType::event;
        event.channelId = calendar.id;
        event.key = QStringLiteral("cal-1:evt-9");
        QVERIFY(savedAndStored(*account_, event));
        auto c = open(event);
        for (const auto& [at, place] :
             {std::pair{0ms, "Room 1"}, std::pair{500ms, "Room 2"}, std::pair{1000ms, "Room 3"}}) {
            clock->advanceTo(at);
            c->setLocation(QString::fromLatin1(place));
            // The write-back is scheduled once the edit is stored.
            settle(dm());
        }
        clock->advanceTo(2499ms);
        QCoreApplication::processEvents();
        QVERIFY(queue->enqueued.isEmpty());
        clock->advanceTo(2500ms);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(queue->enqueued.size(), 1);
        QVERIFY(payloadJson(queue->enqueued.front()).contains(QStringLiteral("Room 3")));
    }

    // The series of an occurrence whose master is only stored is deleted once the master is
    // read; a screen closed before that answer is left alone, and the series still goes.
    void aSeriesDeletionAnsweredAfterTheScreenClosed() {
        auto queue = std::make_shared<FakeProviderActionQueue>();
        dm().setProviderActionQueue(queue);
        start();
        const Channel calendar = syncedCalendar();
        Activity master = localTask(27, QStringLiteral("Standup"));
        master.type = Activity::ActivityType::event;
        master.channelId = calendar.id;
        master.key = QStringLiteral("cal-1:series-1");
        master.recurrenceRule = QStringLiteral("FREQ=DAILY");
        Activity instance = master;
        instance.id = idOf(28);
        instance.key = QStringLiteral("cal-1:series-1_1");
        instance.recurrenceRule.reset();
        instance.recurringEventId = idOf(27).toString(QUuid::WithoutBraces);
        QVERIFY(savedAndStored(*account_, master));
        QVERIFY(savedAndStored(*account_, instance));
        QList<Activity> withoutMaster;
        for (const Activity& a : dm().activities()) {
            if (a.id != master.id) {
                withoutMaster << a;
            }
        }
        dm().publishActivities(withoutMaster);

        auto c = open(instance);
        auto closes = std::make_shared<int>(0);
        c->setCloseHandler([closes] { ++*closes; });
        QVERIFY(c->requestDelete());
        c->deleteDialogChoice(DeleteChoice::entireSeries);
        QCOMPARE(*closes, 0);  // the master is still being read
        c.reset();
        settle(dm());
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(*closes, 0);
        QVERIFY(!dm().activity(instance.id));
        const QList<Action> deletions = queue->ofType(ActionType::deleteEvent);
        QCOMPARE(deletions.size(), 1);
        QCOMPARE(deletions.front().entityId, std::optional(master.id));
    }

    void messageReferencesShowTheirSender() {
        start();
        account_->write([](const corvanta_core::StorageHandle& db) {
            corvanta_core::Message m = messageRow(80, kChannelA, kStamp);
            m.sender = "ann@example.org";
            QVERIFY(db.upsert_message(m).has_value());
        });
        Activity a = localTask(27, QStringLiteral("Follow up"));
        QVERIFY(savedAndStored(*account_, a));
        const auto reference = [&](int n, int message) {
            ActivityResource r{idOf(n),
                               a.id,
                               ActivityResource::ResourceType::message,
                               idOf(message),
                               QStringLiteral("Mail"),
                               QStringLiteral("https://mail.example.org/m"),
                               std::nullopt,
                               Instant{kStamp},
                               Instant{kStamp}};
            std::expected<void, QString> written = std::unexpected(QString());
            store_->insertResource(r, [&](std::expected<void, QString> w) { written = w; });
            settle(dm());
            QVERIFY(written);
        };
        reference(81, 80);
        reference(82, 99);  // no such message: the address stands in
        auto c = open(a);
        settle(dm());
        QCOMPARE(c->resources().size(), 2);
        QCOMPARE(c->referenceSubtitle(c->resources().at(0)), QStringLiteral("ann@example.org"));
        QCOMPARE(c->referenceSubtitle(c->resources().at(1)),
                 QStringLiteral("https://mail.example.org/m"));
    }

    // The message group's mail is read with the references: opening the screen and asking for
    // the group's messages while the queue is held returns at once, and they show once the
    // queue goes on: the published one first, then the one read from storage. A screen gone
    // before the answer hears nothing of it; a message taken out of the group leaves the
    // screen at once.
    void groupMessagesDoNotWaitForTheQueue() {
        start();
        account_->write([](const corvanta_core::StorageHandle& db) {
            corvanta_core::Message m = messageRow(80, kChannelA, kStamp);
            m.sender = "ann@example.org";
            QVERIFY(db.upsert_message(m).has_value());
        });
        Message storedOnly;
        storedOnly.id = idOf(80);
        QVERIFY(!dm().messages().isEmpty());
        const Message shown = dm().messages().first();
        Activity a = localTask(28, QStringLiteral("Follow up"));
        a.messageGroupId =
            account_->messageGroups
                ->createMessageGroupInBackground(QStringLiteral("Offsite"), {storedOnly, shown})
                .id;
        settle(dm());
        std::unique_ptr<ActivityDetailController> c;
        constexpr int kHeldMs = 3000;
        {
            TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            c = std::make_unique<ActivityDetailController>(a, *store_, scheduler_, Calendar{});
            c->handleAppear();
            auto gone =
                std::make_unique<ActivityDetailController>(a, *store_, scheduler_, Calendar{});
            gone->handleAppear();
            QVERIFY(gone->groupMessages().isEmpty());
            gone.reset();
            QVERIFY(c->groupMessages().isEmpty());
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
        }
        settle(dm());
        QCOMPARE(testing::idsOf(c->groupMessages()), (QList<QUuid>{shown.id, idOf(80)}));
        QCOMPARE(c->groupMessages().last().sender,
                 std::optional(QStringLiteral("ann@example.org")));
        c->removeMessageFromGroup(idOf(80));
        QCOMPARE(testing::idsOf(c->groupMessages()), QList<QUuid>{shown.id});
    }

    void closeDiscardsOnlyABlankLocalActivity() {
        start();
        // Items stored before the screen's load: kept even when Close comes first.
        Activity withItems = localTask(21, QString());
        QVERIFY(savedAndStored(*account_, withItems));
        {
            ActivityItem i{idOf(90), withItems.id, QStringLiteral("x"), false,
                           0,        Instant{1},   Instant{1}};
            dm().saveActivityItem(i);
            settle(dm());
        }
        ActivityDetailController quick(withItems, *store_, scheduler_, Calendar{});
        quick.handleAppear();  // the load is still on the queue
        QCOMPARE(quick.close(), ActivityDetailController::CloseOutcome::pending);

        Activity synced = localTask(22, QString());
        synced.type = Activity::ActivityType::event;
        synced.key = QStringLiteral("google:evt1");
        QVERIFY(savedAndStored(*account_, synced));
        QCOMPARE(open(synced)->close(), ActivityDetailController::CloseOutcome::kept);

        Activity blank = localTask(23, QString());
        QVERIFY(savedAndStored(*account_, blank));
        QCOMPARE(open(blank)->close(), ActivityDetailController::CloseOutcome::deleted);
        settle(dm());
        QVERIFY(!stored(blank.id));
        QVERIFY(stored(withItems.id));
        QVERIFY(stored(synced.id));
    }

    void notesSaveOnceAndKeepTheBlock() {
        start();
        Activity a = localTask(24, QStringLiteral("Notes"));
        SchedulingMetadata due;
        due.dueDate = Instant{kStamp + 86400};
        a.description = QStringLiteral("old");
        a = a.updatingMetadata(due);
        QVERIFY(savedAndStored(*account_, a));
        settle(dm());
        const QString block =
            a.description->mid(a.description->indexOf(QStringLiteral("<!--corvanta-metadata:")));

        Posts posts(changes::activitiesUpdated);
        ActivityNotesSaver saver(*store_, scheduler_, Calendar{});
        auto c = open(a);
        c->setNotesSaver(&saver);
        scheduler_.advanceTo(scheduler_.now() + 2s);
        QVERIFY(posts.sizes.isEmpty());  // opening writes nothing

        const auto t0 = scheduler_.now();
        c->editNotes(QStringLiteral("n"));
        scheduler_.advanceTo(t0 + 300ms);
        c->editNotes(QStringLiteral("ne"));
        scheduler_.advanceTo(t0 + 600ms);
        c->editNotes(QStringLiteral("new  "));
        // The screen goes away before the wait ends; the save still runs.
        c.reset();
        scheduler_.advanceTo(t0 + 1200ms);
        settle(dm());
        QCOMPARE(posts.sizes.size(), 1);
        const auto saved = stored(a.id);
        QVERIFY(saved);
        QVERIFY(saved->description->startsWith(QStringLiteral("new\n")));
        QVERIFY(saved->description->endsWith(block));
        QCOMPARE(saved->schedulingMetadata().dueDate, due.dueDate);
    }

    // Leaving the section and coming back makes the detail again, from the copy its route kept
    // since the activity was opened. The detail shows the activity as stored, read once when
    // made (no notification arrives, no quiet period is waited out), and so does its panel.
    void aDetailMadeAgainShowsTheStoredActivity_data() {
        QTest::addColumn<bool>("completedWhenOpened");
        QTest::addColumn<bool>("completedNow");
        QTest::addColumn<QString>("titleNow");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("action");
        QTest::newRow("reopened") << true << false << "Water the fern"
                                  << "To-Do"
                                  << "Start";
        QTest::newRow("renamed") << false << false << "Water the big fern"
                                 << "To-Do"
                                 << "Start";
        QTest::newRow("completed while away") << false << true << "Water the fern"
                                              << "Completed"
                                              << "Reopen";
    }
    void aDetailMadeAgainShowsTheStoredActivity() {
        QFETCH(bool, completedWhenOpened);
        QFETCH(bool, completedNow);
        QFETCH(QString, titleNow);
        QFETCH(QString, status);
        QFETCH(QString, action);
        start();
        using S = Activity::Status;
        Activity opened = localTask(26, QStringLiteral("Water the fern"));
        opened.status = completedWhenOpened ? S::completed : S::ready;
        QVERIFY(savedAndStored(*account_, opened));
        const Activity kept = *dm().activity(opened.id);
        Activity now = kept;
        now.title = titleNow;
        now.status = completedNow ? S::completed : S::ready;
        QVERIFY(savedAndStored(*account_, now));
        settle(dm());

        auto c = std::make_unique<ActivityDetailController>(kept, *store_, scheduler_, Calendar{});
        c->setClock([] { return Instant{kStamp}; });
        ActivityDetailScreen screen(
            std::make_unique<ActivityDetailModel>(std::move(c), *store_, scheduler_), {});
        settle(dm());
        const ActivityDetailModel& detail = *screen.detailModel();
        QCOMPARE(detail.title(), titleNow);
        QCOMPARE(detail.statusActionTitle(), action);
        QCOMPARE(screen.panel()->statusLabel(), status);
        QCOMPARE(screen.panel()->activity()->title, titleNow);
    }

    void aFailedSaveShowsAToastAndNoFlash() {
        start();
        Activity a = localTask(25, QStringLiteral("Title"));
        QVERIFY(savedAndStored(*account_, a));
        auto c = open(a);
        QStringList toasts;
        c->setToastHandler([&](const QString& t) { toasts << t; });
        // Closing the account makes the next write fail.
        auto closed = dm().dbQueue().run([s = account_->service] { s->disconnect(); });
        closed.waitForFinished();
        c->setEditedTitle(QStringLiteral("Other"));
        c->commitTitle();
        settle(dm());
        QCOMPARE(toasts.size(), 1);
        QVERIFY(!c->didJustSave());
        QCOMPARE(c->editedTitle(), QStringLiteral("Other"));
    }
};

QTEST_GUILESS_MAIN(ActivityDetailCoreTest)
#include "activity_detail_core_test.moc"
