/*
 * Runs an `ActivityTracker` over the host from `trackingHostOver`, with a real data manager and
 * database in a temporary directory. `init()` makes the account and scheduler; each test then
 * calls `start()` itself, which seeds the database, starts the data manager and builds the model
 * and tracker on top. A test drops messages or conversations, lets the queued work settle, and
 * then compares what is published in memory, what the database holds, the toast and the number of
 * enrichment requests. Two tests hold the database queue to fix the order of events, and one adds
 * SQL triggers to make the store refuse or alter a row.
 */
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ai/enrichment/activity_tracking.hpp"
#include "ai/tracking/tracking_data_host.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
namespace t = corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

// The one time that both the data manager's clock and the tracker's `now` return, so no result
// depends on when the test runs.
constexpr double kTrackedStamp = 1'800'000'000.0;
// Activities made by a test are found by number: the first tracked one has id 500, the next 501.
// This holds as long as the tracker takes one id from `newId` for each new activity.
constexpr int kFirstNewId = 500;
// The data rows count on no stored message having this number.
constexpr int kGoneMessage = 99;

// Waits by turning the event loop rather than blocking, so continuations that have to run on this
// thread can complete the future. Gives false when 20 seconds pass first.
template <class T>
bool finished(const QFuture<T>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
}

}  // namespace

// Tracking and linking drops through the data manager of a scratch account (two recent
// conversations "t10" and "t11" of one message each, an activity without a message group,
// an activity group, a message group "Trip") and a data model that shows the toasts.
class TrackingDataHostTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<t::Account> account_;
    std::unique_ptr<ManualScheduler> scheduler_;
    std::unique_ptr<AppDataModel> model_;
    std::unique_ptr<ActivityTracker> tracker_;
    // Handed out and counted up by the tracker's `newId`; reset in `init()` because one test
    // object serves all the tests.
    int nextId_ = kFirstNewId;
    // How often the tracker asked for enrichment. Nothing is enriched here; the tests compare this
    // count with the number of activities tracked.
    int enqueued_ = 0;

    DataManager& dm() { return *account_->dm; }

    // `extra` writes further rows after the standard seed and before the data manager starts, so
    // startup already finds them in the database. Every test calls this first, since `init()`
    // makes neither model nor tracker.
    void start(const std::function<void(const core::StorageHandle&)>& extra = {}) {
        account_->seed([&extra](const core::StorageHandle& db) {
            t::seedAccount(db);
            if (extra) {
                extra(db);
            }
        });
        dm().setClock([] { return Instant{kTrackedStamp}; });
        QVERIFY(finished(dm().startup()));
        t::settle(dm());
        AppModelEnvironment e;
        // The model gets a plain pointer, so the scheduler has to outlive it; `cleanup()` keeps to
        // that order.
        e.scheduler = scheduler_.get();
        e.runPipeline = false;
        model_ = std::make_unique<AppDataModel>(std::move(e));
        ActivityTracker::Environment env;
        // Filled by position, so the order must match the fields of `TrackingHostParts`. The empty
        // third entry leaves `recordTrackEvent` unset, which the host has to accept.
        env.host = trackingHostOver({&dm(),
                                     model_.get(),
                                     {},
                                     account_->messages,
                                     account_->threads,
                                     account_->messageGroups});
        env.enqueuePendingEnrichment = [this] { ++enqueued_; };
        env.now = [] { return Instant{kTrackedStamp}; };
        env.newId = [this] { return t::idOf(nextId_++); };
        tracker_ = std::make_unique<ActivityTracker>(std::move(env));
    }

    // The stored thread row id of the conversation key.
    QString threadIdOf(const QString& externalId) {
        // Blocks this thread until the queue has run the read. Called while a test holds the queue
        // with a semaphore that only this thread releases, it would never return.
        const QList<Thread> rows =
            dm().dbQueue()
                .run([service = account_->service] { return service->fetchInboxThreads({}); })
                .result();
        for (const Thread& row : rows) {
            if (row.externalId == externalId) {
                return uuidLower(row.id);
            }
        }
        // Empty when no inbox conversation has the key; the conversation test checks for that
        // before it drops the id.
        return {};
    }

    // Looks only at what the data manager publishes, never at the database, so a test can tell an
    // activity that is shown from one that is stored. Null when it is not published. Look the
    // activity up again after the event loop has turned instead of keeping the pointer.
    const Activity* published(const QUuid& id) {
        for (const Activity& a : dm().activities()) {
            if (a.id == id) {
                return &a;
            }
        }
        return nullptr;
    }
    const MessageGroup* publishedGroup(const QUuid& id) {
        for (const MessageGroup& g : dm().messageGroups()) {
            if (g.id == id) {
                return &g;
            }
        }
        return nullptr;
    }
    // The answer is filled in by reference from inside the callback, so this relies on `write()`
    // having run it before it returns. The other stored-row helpers work the same way.
    bool storedActivity(const QUuid& id) {
        bool found = false;
        account_->write([&](const core::StorageHandle& db) {
            found = db.get_activity(uuidLower(id).toStdString()).has_value();
        });
        return found;
    }
    // Keeps two cases apart: no value means the group row does not exist, an empty list means it
    // exists without members. The failed-store test needs the first one to show that the group
    // itself is gone.
    std::optional<QStringList> storedMembers(const QUuid& groupId) {
        std::optional<QStringList> out;
        account_->write([&](const core::StorageHandle& db) {
            if (!db.get_message_group(uuidLower(groupId).toStdString())) {
                return;
            }
            const auto members = db.list_message_group_members(uuidLower(groupId).toStdString());
            QVERIFY(members.has_value());
            out = QStringList{};
            for (const auto& m : *members) {
                out->append(QString::fromStdString(m.message_id));
            }
        });
        return out;
    }
    std::vector<core::ActivityResource> storedResources(const QUuid& activityId) {
        std::vector<core::ActivityResource> out;
        account_->write([&](const core::StorageHandle& db) {
            // Only the activity id is given; the other three criteria stay unset, so an unexpected
            // extra link would show up in the result and fail the size checks.
            const auto rows = db.list_activity_resources(
                {uuidLower(activityId).toStdString(), std::nullopt, std::nullopt, std::nullopt});
            QVERIFY(rows.has_value());
            out = *rows;
        });
        return out;
    }
    // No toast reads as an empty string, which the sign-out test uses to show that nothing has
    // been announced yet.
    QString toast() const { return model_->toastMessage().value_or(QString()); }

    // The new activity `n`: published and stored as a pending task (in `group` at `order` when
    // given), its own message group holding `messages`, its origin link anchored at the latest.
    void verifyTracked(int n, const QList<int>& messages, std::optional<qint64> order = {}) {
        const QUuid id = t::idOf(n);
        const Activity* a = published(id);
        QVERIFY2(a != nullptr, qPrintable(QStringLiteral("activity %1").arg(n)));
        QCOMPARE(a->status, Activity::Status::pending);
        QCOMPARE(a->type, Activity::ActivityType::task);
        QVERIFY(storedActivity(id));
        // Without an order the activity must be in no activity group at all, so a drop outside a
        // group cannot pass by landing in one.
        if (order) {
            QCOMPARE(a->groupId, std::optional(t::idOf(t::kGroup)));
            QCOMPARE(a->groupSortOrder, *order);
        } else {
            QVERIFY(!a->groupId);
        }
        QVERIFY(a->messageGroupId);
        QVERIFY(publishedGroup(*a->messageGroupId) != nullptr);
        QStringList expected;
        for (int m : messages) {
            expected << QString::fromStdString(t::coreId(m));
        }
        // Compares the members in order. The callers here pass one message per activity, so the
        // order the store returns does not matter to them.
        QCOMPARE(storedMembers(*a->messageGroupId), std::optional(expected));
        const auto resources = storedResources(id);
        // Exactly one link: a second origin written for the same activity would fail here.
        QCOMPARE(resources.size(), std::size_t{1});
        QVERIFY(resources[0].metadata);
        // Looks only for the message's id inside the metadata text, so the rest of its format can
        // change without touching this test.
        QVERIFY(QString::fromStdString(*resources[0].metadata)
                    .contains(QString::fromStdString(t::coreId(messages.last()))));
    }

  private slots:
    // Qt Test runs this before every data row, not just before every test function, so each row
    // begins with an empty directory and a new database.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        account_ = std::make_unique<t::Account>(dir_->path());
        scheduler_ = std::make_unique<ManualScheduler>();
        nextId_ = kFirstNewId;
        enqueued_ = 0;
    }
    void cleanup() {
        // The order matters: the tracker's host was given plain pointers to the data manager and
        // the model, so the tracker goes first. The model goes before the scheduler it borrows,
        // and the directory goes last because the account's database lies in it.
        tracker_.reset();
        model_.reset();
        account_.reset();
        scheduler_.reset();
        dir_.reset();
    }

    // ---- drops on the sidebar

    void droppedConversations_data() {
        QTest::addColumn<QStringList>("keys");    // conversation keys; "gone" names no thread
        QTest::addColumn<QList<int>>("tracked");  // the message of each new activity, in order
        QTest::addColumn<QString>("toast");
        QTest::newRow("one") << QStringList{"t10"} << QList<int>{t::kMessage1}
                             << QStringLiteral("Activity tracked.");
        // The missing conversation is passed over without a word: three ids give two activities,
        // and the toast counts the two.
        QTest::newRow("two and a gone one")
            << QStringList{"t10", "gone", "t11"} << QList<int>{t::kMessage1, t::kMessage2}
            << QStringLiteral("2 activities tracked.");
        QTest::newRow("all gone") << QStringList{"gone", "gone"} << QList<int>{}
                                  << QStringLiteral("Couldn't find the dropped conversation.");
    }
    void droppedConversations() {
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, tracked);
        QFETCH(QString, toast);
        start();
        QStringList ids;
        for (const QString& key : keys) {
            ids << (key == QStringLiteral("gone") ? QStringLiteral("deadbeef-0000-4000-8000-0")
                                                  : threadIdOf(key));
            QVERIFY(!ids.last().isEmpty());
        }
        // Taken after `start()`, because the seed already brings an activity of its own.
        const qsizetype before = dm().activities().size();
        QVERIFY(finished(tracker_->trackDroppedConversations(ids, std::nullopt)));
        t::settle(dm());
        // The fetched column hides the method of the same name, hence `this->`.
        QCOMPARE(this->toast(), toast);
        QCOMPARE(dm().activities().size(), before + tracked.size());
        // One enrichment request per new activity, and none for an id that was not found.
        QCOMPARE(enqueued_, tracked.size());
        // The conversations come back in the query's order: each activity's title names its
        // message.
        QList<int> seen;
        for (qsizetype i = 0; i < tracked.size(); ++i) {
            const int n = kFirstNewId + static_cast<int>(i);
            const Activity* a = published(t::idOf(n));
            QVERIFY(a != nullptr);
            // Takes the number that follows "Subject " in the title. A title of another form gives
            // 0, which then fails the checks below.
            const int message = a->title.mid(QStringLiteral("Subject ").size()).toInt();
            seen << message;
            verifyTracked(n, {message});
        }
        // Both sides are sorted because the new ids follow the query's order, not the order of the
        // drop. A conversation tracked twice would still show as a repeated number.
        std::sort(seen.begin(), seen.end());
        std::sort(tracked.begin(), tracked.end());
        QCOMPARE(seen, tracked);
        // The origin of a stored conversation names its thread row.
        if (!tracked.isEmpty()) {
            const auto resources = storedResources(t::idOf(kFirstNewId));
            QCOMPARE(resources.size(), std::size_t{1});
            QCOMPARE(resources[0].resource_type, std::string("thread"));
        }
    }

    void droppedMessages_data() {
        QTest::addColumn<QList<int>>("dropped");
        QTest::addColumn<bool>("intoGroup");
        QTest::addColumn<QList<int>>("tracked");
        QTest::addColumn<QString>("toast");
        // The same message dropped twice gives a single activity, one enrichment request and the
        // singular toast.
        QTest::newRow("the same one twice")
            << QList<int>{t::kMessage1, t::kMessage1} << false << QList<int>{t::kMessage1}
            << QStringLiteral("Activity tracked.");
        // Here the order of the drop counts: the second message becomes activity 500 and the first
        // one 501, with the missing id between them using up no number.
        QTest::newRow("two and a gone one")
            << QList<int>{t::kMessage2, kGoneMessage, t::kMessage1} << false
            << QList<int>{t::kMessage2, t::kMessage1} << QStringLiteral("2 activities tracked.");
        QTest::newRow("into a group after its last activity")
            << QList<int>{t::kMessage1, t::kMessage2} << true
            << QList<int>{t::kMessage1, t::kMessage2} << QStringLiteral("2 activities tracked.");
        QTest::newRow("gone") << QList<int>{kGoneMessage} << false << QList<int>{}
                              << QStringLiteral("Couldn't find the dropped message.");
    }
    void droppedMessages() {
        QFETCH(QList<int>, dropped);
        QFETCH(bool, intoGroup);
        QFETCH(QList<int>, tracked);
        QFETCH(QString, toast);
        // Every row gets this seed, also those that drop outside the group; for them it shows that
        // an existing group does not draw new activities in.
        start([](const core::StorageHandle& db) {
            // The seeded activity sits in the group at position 4.
            auto a = db.get_activity(t::coreId(t::kActivity));
            QVERIFY(a.has_value());
            a->group_id = t::coreId(t::kGroup);
            a->group_sort_order = 4;
            QVERIFY(db.upsert_activity(*a).has_value());
        });
        QList<QUuid> ids;
        for (int n : dropped) {
            ids << t::idOf(n);
        }
        const std::optional<QUuid> group =
            intoGroup ? std::optional(t::idOf(t::kGroup)) : std::nullopt;
        QVERIFY(finished(tracker_->trackDroppedMessages(ids, group)));
        t::settle(dm());
        QCOMPARE(this->toast(), toast);
        QCOMPARE(enqueued_, tracked.size());
        for (qsizetype i = 0; i < tracked.size(); ++i) {
            // The last position taken in the group is 4, so the first new activity gets 5 and the
            // second 6.
            verifyTracked(kFirstNewId + static_cast<int>(i), {tracked[i]},
                          intoGroup ? std::optional<qint64>(5 + i) : std::nullopt);
        }
        // The next unused id must not be published: after two tracked messages that is 502. This
        // catches an extra activity, for example from a repeated id.
        QVERIFY(published(t::idOf(kFirstNewId + static_cast<int>(tracked.size()))) == nullptr);
    }

    // Tracking a conversation whose thread row is stored but not published (archived, out of
    // the inbox) returns at once while the database queue is held; once it runs the origin
    // names that row, the activity is announced and its enrichment is asked for.
    void trackingAStoredConversationDoesNotWaitForTheQueue() {
        constexpr int kArchived = 77;
        start([](const core::StorageHandle& db) {
            auto archived = t::messageRow(kArchived, t::kChannelA, t::nowSeconds() - 600);
            archived.status = "archived";
            QVERIFY(db.upsert_messages({archived}).has_value());
            // Its row as sync writes one, shaped as the inbox conversation's.
            const auto rows = db.list_threads(core::ThreadFilter{});
            QVERIFY(rows.has_value() && !rows->empty());
            core::Thread row = rows->front();
            const std::string external = "t" + std::to_string(kArchived);
            // The copied row's key contains its own conversation id, so that part is swapped for
            // the new one: "t10" inside the key becomes "t77". Otherwise the new row would carry
            // the key of the conversation it was copied from.
            if (row.key) {
                const std::size_t at = row.key->find(row.external_id.value_or("-"));
                if (at != std::string::npos) {
                    row.key->replace(at, row.external_id->size(), external);
                }
            }
            // The row's id is 78 while the message's is 77, so an origin link that named the
            // message in place of the conversation would fail the comparison at the end.
            row.id = t::coreId(kArchived + 1);
            row.external_id = external;
            QVERIFY(db.upsert_thread(row).has_value());
        });
        constexpr int kHeldMs = 3000;
        // Read before the queue is held, so that the timed part below contains nothing but the
        // tracker's own call.
        const std::optional<Message> old =
            account_->messages->queryMessage(t::idOf(kArchived)).result();
        QVERIFY(old.has_value());
        const std::optional<Thread> row =
            dm().dbQueue()
                .run([service = account_->service] { return service->thread(t::idOf(kArchived)); })
                .result();
        QVERIFY(row.has_value());
        const QString rowId = uuidLower(row->id);
        // Guards the test's premise: were the row published, the tracker could find it in memory
        // and the test would no longer show a read from storage.
        for (const Thread& published : dm().threads()) {
            QVERIFY(published.id != row->id);  // read from storage, not from the published
        }
        int announced = 0;
        const ChangeCenter::Token token = ChangeCenter::shared().observe(
            changes::activitiesUpdated, [&announced](const ChangeNotification& n) {
                // Counts only changes that name the new activity, so updates about other
                // activities do not satisfy the check.
                const auto touched = uuidSet(n, QStringLiteral("touchedIds"));
                announced += touched && touched->contains(t::idOf(kFirstNewId)) ? 1 : 0;
            });
        {
            // The queue is held until the end of this block; what is checked inside it happened
            // without any database work.
            t::TimedQueueHold hold(dm(), kHeldMs);
            QElapsedTimer took;
            took.start();
            tracker_->trackAsActivity(MessageThread::fromSingleMessage(*old), false, std::nullopt,
                                      TrackingOrigin::userSingle);
            // The limit is a third of the hold, 1000 of 3000 ms: room for a slow machine, yet far
            // less than a call that waited for the queue would take.
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(published(t::idOf(kFirstNewId)) != nullptr);
            // The activity is already shown, but enrichment must not be asked for while its row is
            // still unwritten.
            QCOMPARE(enqueued_, 0);
        }
        QVERIFY(QTest::qWaitFor([this] { return enqueued_ == 1; }, 20000));
        t::settle(dm());
        // The observer writes to the local `announced` by reference, so it is removed before this
        // function returns.
        ChangeCenter::shared().remove(token);
        QVERIFY(announced > 0);
        const auto resources = storedResources(t::idOf(kFirstNewId));
        QCOMPARE(resources.size(), std::size_t{1});
        QCOMPARE(resources[0].resource_type, std::string("thread"));
        QCOMPARE(QString::fromStdString(resources[0].resource_id.value_or("")), rowId);
        // Checked again after settling: the work that was still queued must not have asked a
        // second time.
        QCOMPARE(enqueued_, 1);
    }

    // ---- drops on an activity

    void messagesLinkedToAnActivity_data() {
        QTest::addColumn<QList<int>>("dropped");
        QTest::addColumn<bool>("hasGroup");  // the activity points at "Trip"
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("toast");
        const QString m1 = QString::fromStdString(t::coreId(t::kMessage1));
        const QString m2 = QString::fromStdString(t::coreId(t::kMessage2));
        // The activity's existing group is used as it is: the dropped message becomes its only
        // member and no second group is made.
        QTest::newRow("into its group") << QList<int>{t::kMessage2} << true << QStringList{m2}
                                        << QStringLiteral("Message linked.");
        QTest::newRow("a new group of the activity's title")
            << QList<int>{t::kMessage1, kGoneMessage, t::kMessage2} << false << QStringList{m2, m1}
            << QStringLiteral("Messages linked.");
        QTest::newRow("gone") << QList<int>{kGoneMessage} << false << QStringList{}
                              << QStringLiteral("Couldn't find the dropped message.");
    }
    void messagesLinkedToAnActivity() {
        QFETCH(QList<int>, dropped);
        QFETCH(bool, hasGroup);
        QFETCH(QStringList, members);
        QFETCH(QString, toast);
        start();
        // A copy: the group set below is known only to the tracker's argument, while the published
        // activity stays as seeded. The tracker has to go by the activity it is handed.
        Activity target = *published(t::idOf(t::kActivity));
        if (hasGroup) {
            target.messageGroupId = t::idOf(t::kMessageGroup);
        }
        const qsizetype groupsBefore = dm().messageGroups().size();
        QList<QUuid> ids;
        for (int n : dropped) {
            ids << t::idOf(n);
        }
        QVERIFY(finished(tracker_->linkDroppedMessages(ids, target)));
        t::settle(dm());
        QCOMPARE(this->toast(), toast);
        // Linking adds messages to an existing activity, so it asks for no enrichment.
        QCOMPARE(enqueued_, 0);
        const Activity* after = published(t::idOf(t::kActivity));
        QVERIFY(after != nullptr);
        QCOMPARE(after->status, target.status);
        // When no dropped message is found, nothing may be left over: no empty group, and no group
        // id on the activity.
        if (members.isEmpty()) {
            QCOMPARE(dm().messageGroups().size(), groupsBefore);
            QVERIFY(!after->messageGroupId);
            return;
        }
        const QUuid groupId = hasGroup ? t::idOf(t::kMessageGroup) : after->messageGroupId.value();
        // A new group only when the activity had none, and just one for all the messages of the
        // drop.
        QCOMPARE(dm().messageGroups().size(), groupsBefore + (hasGroup ? 0 : 1));
        QCOMPARE(publishedGroup(groupId)->title,
                 hasGroup ? QStringLiteral("Trip") : QStringLiteral("Write the plan"));
        // The store keeps the members in the order the query read them (newest first).
        QStringList stored = storedMembers(groupId).value_or(QStringList{});
        std::sort(stored.begin(), stored.end());
        std::sort(members.begin(), members.end());
        QCOMPARE(stored, members);
    }

    // ---- the account goes away while a drop is read

    // The query was read from the signed-out account: its answer tracks nothing. The database
    // queue is held until the sign-out, so the lookup's answer cannot arrive before it (a
    // lookup already answered when its continuation is attached would track at once).
    void aDropAnsweredAfterSignOutTracksNothing() {
        start();
        const qsizetype before = dm().activities().size();
        QSemaphore held;
        // Occupies the queue until `release()`. The job refers to the local semaphore, so it has
        // to be let go before the test ends.
        dm().dbQueue().run([&held] { held.acquire(); });
        const auto drop = tracker_->trackDroppedMessages({t::idOf(t::kMessage1)}, std::nullopt);
        // Shows that the lookup is still waiting; without this the test could pass on an answer
        // that came before the sign-out.
        QVERIFY(!drop.isFinished());
        QVERIFY(toast().isEmpty());
        // Sign-out first, release second: the lookup can only be answered once the account is
        // gone. The drop must still finish, with the same toast as for a missing message.
        dm().tearDownForSignOut();
        held.release();
        QVERIFY(finished(drop));
        t::settle(dm());
        QCOMPARE(toast(), QStringLiteral("Couldn't find the dropped message."));
        QCOMPARE(dm().activities().size(), before);
        QCOMPARE(enqueued_, 0);
    }

    // ---- a store that refuses the activity

    void aFailedStoreTakesTheActivityBack_data() {
        QTest::addColumn<QString>("trigger");
        // Nothing is stored.
        QTest::newRow("refused") << QStringLiteral(
            "CREATE TRIGGER refuse_activity BEFORE INSERT ON activity BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END");
        // A row is stored, but not the published one, and its origin link with it.
        QTest::newRow("stored otherwise") << QStringLiteral(
            "CREATE TRIGGER alter_activity AFTER INSERT ON activity BEGIN "
            "UPDATE activity SET status = 'working' WHERE id = NEW.id; END");
    }
    void aFailedStoreTakesTheActivityBack() {
        QFETCH(QString, trigger);
        start();
        {
            // The trigger is added after `start()`, so it does not act on the insert of the seeded
            // activity, only on the one the tracker makes.
            t::RawDatabase db(account_->databasePath(), t::RawDatabase::Extension::none);
            QVERIFY(db.isOpen());
            QVERIFY2(db.exec(trigger), qPrintable(db.lastError()));
        }
        const qsizetype activitiesBefore = dm().activities().size();
        const qsizetype groupsBefore = dm().messageGroups().size();
        QVERIFY(finished(tracker_->trackDroppedConversations({threadIdOf("t10")}, std::nullopt)));
        // Shown at once, before the write has run.
        QVERIFY(published(t::idOf(kFirstNewId)) != nullptr);
        // Copied while the activity is still published; once it is withdrawn there is no other way
        // to learn which group was made for it.
        const QUuid groupId = published(t::idOf(kFirstNewId))->messageGroupId.value();
        // The drop's future finishes before the write has been judged, so the failure toast is
        // what tells that the store's answer has arrived.
        QVERIFY(QTest::qWaitFor(
            [&] { return toast() == QStringLiteral("Couldn't track the conversation."); }, 20000));
        t::settle(dm());
        QVERIFY(published(t::idOf(kFirstNewId)) == nullptr);
        QCOMPARE(dm().activities().size(), activitiesBefore);
        QVERIFY(!storedActivity(t::idOf(kFirstNewId)));
        QVERIFY(publishedGroup(groupId) == nullptr);
        QCOMPARE(dm().messageGroups().size(), groupsBefore);
        // No value, not an empty list: the group's row must be gone too, not just its members. In
        // the "stored otherwise" case this means deleting rows that had been written.
        QCOMPARE(storedMembers(groupId), std::nullopt);
        QVERIFY(storedResources(t::idOf(kFirstNewId)).empty());
    }
};

// Makes a `QCoreApplication` only, so the test needs no display; that is enough for the event loop
// the waits depend on.
QTEST_GUILESS_MAIN(TrackingDataHostTest)
#include "tracking_data_host_test.moc"
