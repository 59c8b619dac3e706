/*
 * Runs message staging, the durable and the combined message/action commits, the batch
 * announcements and the background writes of the data manager against a seeded account database,
 * and compares the outcome in the places it can show. Those are the returned value or future, the
 * stored rows, the published list, the posts on the shared change centre, the snapshots asked for
 * and the log. A test usually calls started(), copies a published message, changes it and hands it
 * back to the manager. It then waits for the future, and settles the manager before it counts
 * posts. The fixed clock makes the stamps comparable by equality, and faults come from closing the
 * database or from triggers that refuse writes.
 */
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/entity_snapshots.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The manager's clock stands still at this value in the tests that call started(), so a stamp
// taken from the clock equals it exactly and a stamp taken from a stored row can be told apart
// from it.
constexpr double kStamp = 1'800'000'000.0;

// The snapshots asked for, in order; answers true unless told otherwise.
class RecordingSnapshots : public EntitySnapshotQueue {
  public:
    // Gives three kinds of answer: nullopt while not running, an error for an id in `failing`,
    // otherwise whether a row was found. An id in both sets answers with the error, because
    // `failing` is looked at first.
    std::optional<std::expected<bool, corvanta_core::CoreSyncError>> queueEntitySnapshot(
        const std::string& entityType, const std::string& entityId) override {
        QMutexLocker lock(&mutex_);
        // This return comes before the recording, so a request made while not running leaves no
        // trace and calls() stays empty.
        if (!running) {
            return std::nullopt;
        }
        // Recorded before the outcome is chosen, so failing and missing ids count as asked for
        // too. The entry is the type, a space and the id, which is the text the tests build with
        // coreId.
        calls_.push_back(QString::fromStdString(entityType + " " + entityId));
        if (failing.contains(QString::fromStdString(entityId))) {
            corvanta_core::CoreSyncError error;
            error.kind = corvanta_core::CoreSyncErrorKind::Storage;
            error.message = "disk";
            return std::unexpected(error);
        }
        return !missing.contains(QString::fromStdString(entityId));
    }
    QStringList calls() const {
        // The list is copied under the lock, so a caller can compare it while another thread
        // appends. Two tests read it right after the future finishes, without settling, and so
        // depend on the snapshots being asked for before the answer is given.
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    // These three switches are public and a test sets them without taking the mutex, so change
    // them only while no commit is under way, as the snapshot test does between its two commits.
    bool running = true;
    QSet<QString> missing;
    QSet<QString> failing;

  private:
    mutable QMutex mutex_;
    QStringList calls_;
};

// The posts of the message and contact collections while it lives, with their user info.
struct WritePosts {
    // The observers capture `this`, so the object must stay where it was constructed. Create it
    // after the account has started, or posts from the start would be counted as well.
    WritePosts() {
        for (const QString* name :
             {&changes::messagesUpdated, &changes::contactsUpdated, &changes::activitiesUpdated,
              &changes::activityGroupsUpdated, &changes::messageGroupsUpdated}) {
            tokens.push_back(ChangeCenter::shared().observe(
                *name, [this](const ChangeNotification& n) { posts.push_back(n); }));
        }
    }
    ~WritePosts() {
        // Without this the shared centre, which outlives the test, would go on calling observers
        // that point to a destroyed object.
        for (auto token : tokens) {
            ChangeCenter::shared().remove(token);
        }
    }
    QList<ChangeCenter::Token> tokens;
    QList<ChangeNotification> posts;
};

// A provider action archiving message `n`.
Action archiveAction(int action, int message) {
    Action a;
    a.id = idOf(action);
    a.actionType = ActionType::archive;
    a.entityType = QStringLiteral("message");
    a.entityId = idOf(message);
    // The channel is kChannelA whatever the message is. In the commit matrix the action for
    // message 99 therefore names a channel although that message has none.
    a.channelId = idOf(kChannelA);
    a.createdAt = Instant{kStamp};
    a.updatedAt = Instant{kStamp};
    return a;
}

QSet<QUuid> idSet(std::initializer_list<int> ids) {
    QSet<QUuid> out;
    for (int id : ids) {
        out.insert(idOf(id));
    }
    return out;
}

}  // namespace

// init and cleanup open and close the account around each test function and each of its data rows,
// so triggers, disconnects and stored rows do not carry over. started() is a separate step because
// batchPostsByType calls a static function and needs no running manager.
class DataManagerMessagesTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::shared_ptr<RecordingSnapshots> snapshots_;

    // A seeded account, started, with a fixed clock and recorded snapshots.
    testing::Account& started() {
        // Seed, clock and snapshot queue are all in place before startAccount, so the start
        // already works with them. The tests rely on the seeded messages being published when this
        // returns.
        account_->seed(&seedAccount);
        account_->dm->setClock([] { return Instant{kStamp}; });
        account_->dm->setEntitySnapshots(snapshots_);
        startAccount();
        return *account_;
    }

    // The stored status of message `n`, or "(none)".
    QString storedStatus(int n) {
        QString status = QStringLiteral("(none)");
        // The handle is used here just to read. The lambda fills a local by reference, so this
        // helper and the next one depend on write having run it before returning.
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_message(coreId(n))) {
                status = QString::fromStdString(row->status);
            }
        });
        return status;
    }
    QStringList storedActionIds() {
        QStringList ids;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            // A failed read leaves the list empty, which looks the same as an empty queue. Rows
            // that expect an action to be stored still catch it, since they look for the id.
            if (auto rows = db.list_action_queue({})) {
                for (const auto& row : *rows) {
                    ids.push_back(QString::fromStdString(row.id));
                }
            }
        });
        ids.sort();
        return ids;
    }
    // The pointer goes into the manager's published list and may dangle once that list is changed
    // or published again. Copy the message when it is needed across a commit, as before1 is, or
    // look it up again.
    const Message* published(int n) const {
        for (const Message& m : account_->dm->messages()) {
            if (m.id == idOf(n)) {
                return &m;
            }
        }
        return nullptr;
    }
    // Refuses every write of `table` from now on.
    void refuseWrites(const char* table) {
        // A second connection to the same file is enough, because triggers belong to the database
        // schema and so also act on writes made through the service's own connection.
        RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
        QVERIFY(db.isOpen());
        for (const char* when : {"INSERT", "UPDATE"}) {
            // For "message" this makes refuse_message_INSERT and refuse_message_UPDATE.
            // RAISE(ABORT) undoes the refused statement but leaves a surrounding transaction open,
            // so in the combined rows it is the commit itself that must take back what it wrote to
            // the other table.
            QVERIFY2(db.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN "
                                            "SELECT RAISE(ABORT, 'refused by the test'); END")
                                 .arg(QLatin1String(table), QLatin1String(when))),
                     qPrintable(db.lastError()));
        }
    }

  private slots:
    void init() {
        openAccount();
        snapshots_ = std::make_shared<RecordingSnapshots>();
    }
    void cleanup() { closeAccount(); }

    // Staging stamps the whole batch with one time, fills a missing source id from the
    // message's own source, hydrates, and replaces only published messages in place.
    void stagingReplacesOnlyPublishedMessages() {
        testing::Account& a = started();
        QVERIFY(published(kMessage1) && published(kMessage2));
        const qsizetype count = a.dm->messages().size();
        // The position is kept to show that staging replaces the message where it stood instead of
        // removing it and adding it elsewhere.
        const qsizetype position = a.dm->messages().indexOf(*published(kMessage1));

        Message changed = *published(kMessage1);
        changed.status = Message::Status::archived;
        // With no source id but a source of id 77, the staged message has to come back with 77.
        // The channel object is emptied while channelId stays, so a channel in the result can only
        // have been filled in by hydration.
        changed.sourceId.reset();
        changed.channel = {};
        Source own;
        own.id = idOf(77);
        changed.source = own;
        // The copy is made before its source is cleared, so it has neither a source id nor a
        // source to take one from, and its source id has to stay empty after staging.
        Message unpublished = changed;
        unpublished.id = idOf(99);
        unpublished.source = {};

        const QList<Message> staged = a.dm->stageMessageBatch({changed, unpublished});
        QCOMPARE(staged.size(), 2);
        QCOMPARE(staged[0].persistedUpdatedAt, std::optional<Instant>(Instant{kStamp}));
        QCOMPARE(staged[1].persistedUpdatedAt, std::optional<Instant>(Instant{kStamp}));
        QCOMPARE(staged[0].sourceId, std::optional<QUuid>(idOf(77)));
        QCOMPARE(staged[1].sourceId, std::optional<QUuid>());
        QVERIFY(staged[0].channel.has_value());
        QCOMPARE(a.dm->messages().size(), count);
        // indexOf compares whole messages, so this holds only if the published entry equals the
        // returned one, stamp and hydrated fields included, and stands in the old place.
        QCOMPARE(a.dm->messages().indexOf(staged[0]), position);
        QVERIFY(published(99) == nullptr);
        QVERIFY(a.dm->stageMessageBatch({}).isEmpty());
    }

    // Staging finds its messages wherever they stand after the list was published again with
    // messages inserted, removed, moved or put in another's place since the last staging.
    void stagingFollowsRepublishedList_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("reversed") << "reversed";
        QTest::newRow("inserted in front") << "inserted";
        QTest::newRow("first removed") << "removed";
        QTest::newRow("new id in the first place") << "swapped";
        QTest::newRow("repeated id") << "repeated";
    }
    void stagingFollowsRepublishedList() {
        QFETCH(QString, change);
        testing::Account& a = started();
        QList<Message> list = a.dm->messages();
        QVERIFY(list.size() >= 2);
        // A staging first, so that the positions of the list as started are known.
        Message touched = list.last();
        touched.title = QStringLiteral("first staging");
        QCOMPARE(a.dm->stageMessageBatch({touched}).size(), 1);
        // Read again after the staging, so that the list carries the "first staging" title. The
        // older copy would put the previous title back and the comparison at the end would no
        // longer describe what was published.
        list = a.dm->messages();

        Message newcomer = list.first();
        newcomer.id = idOf(99);
        // Take a list A, B. Reversed gives B, A with target A; inserted gives 99, A, B with target
        // B; removed gives B with target B; swapped gives 99, B with target 99; repeated gives A,
        // B, A with target A. Positions remembered from the first staging are wrong or incomplete
        // in these cases, so staging must not rely on them unchecked.
        QUuid target = list.first().id;
        if (change == QLatin1String("reversed")) {
            std::reverse(list.begin(), list.end());
        } else if (change == QLatin1String("inserted")) {
            list.prepend(newcomer);
            target = list.last().id;
        } else if (change == QLatin1String("removed")) {
            list.removeFirst();
            target = list.last().id;
        } else if (change == QLatin1String("swapped")) {
            list[0] = newcomer;
            target = newcomer.id;
        } else {
            list.append(list.first());
        }
        a.dm->publishMessages(list);

        // The search cannot end at cend(), because the target is picked from entries that remain
        // in the list; the size check above leaves at least one message after the removal.
        Message update = *std::find_if(list.cbegin(), list.cend(),
                                       [&](const Message& m) { return m.id == target; });
        update.title = QStringLiteral("second staging");
        QCOMPARE(a.dm->stageMessageBatch({update}).size(), 1);
        const QList<Message>& shown = a.dm->messages();
        QCOMPARE(shown.size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCOMPARE(shown[i].id, list[i].id);
            // Entries are compared by id and not by a single position, so in the repeated case
            // both copies of the target must show the new title while the others keep theirs.
            QCOMPARE(shown[i].title, list[i].id == target ? update.title : list[i].title);
        }
    }

    // The two commits through every outcome: what is answered, stored, published, posted and
    // snapshotted.
    void commitMatrix_data() {
        QTest::addColumn<bool>("combined");
        // "none", "live", "stale"; "reopened": none given, and the database opened again
        QTest::addColumn<QString>("fence");
        QTest::addColumn<QString>("breakage");  // "", "no database", "message", "action_queue"
        QTest::addColumn<bool>("withMessages");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("written");
        // Holds just the beginning of the expected line, since the rest comes from the storage
        // error. Empty means that no failure line may appear, which also covers the refusals for a
        // stale fence, a reopened account and a closed database.
        QTest::addColumn<QString>("failureLine");

        const QString durableLine =
            QStringLiteral("[LocalDataService] insertBatch(Message) failed: ");
        const QString combinedLine =
            QStringLiteral("[LocalDataService] atomic message/action commit failed: ");
        QTest::newRow("durable") << false << "none"
                                 << "" << true << true << true << "";
        QTest::newRow("durable, live fence") << false << "live"
                                             << "" << true << true << true << "";
        QTest::newRow("durable, stale fence") << false << "stale"
                                              << "" << true << false << false << "";
        // No fence is passed here, and still nothing may be written after the reopen. Leaving the
        // fence out therefore does not mean writing to whichever open is current.
        QTest::newRow("durable, reopened meanwhile") << false << "reopened"
                                                     << "" << true << false << false << "";
        QTest::newRow("durable, no database") << false << "none"
                                              << "no database" << true << false << false << "";
        QTest::newRow("durable, core failure")
            << false << "none"
            << "message" << true << false << false << durableLine;
        QTest::newRow("combined") << true << "none"
                                  << "" << true << true << true << "";
        QTest::newRow("combined, reopened meanwhile") << true << "reopened"
                                                      << "" << true << false << false << "";
        QTest::newRow("combined, no database") << true << "none"
                                               << "no database" << true << false << false << "";
        QTest::newRow("combined, queue write fails")
            << true << "none"
            << "action_queue" << true << false << false << combinedLine;
        QTest::newRow("combined, message write fails")
            << true << "none"
            << "message" << true << false << false << combinedLine;
        // Written is true but there are no messages, so the actions have to be stored while no
        // post and no snapshot is expected.
        QTest::newRow("combined, actions alone") << true << "none"
                                                 << "" << false << true << true << "";
        // Without messages the failure is logged under insertActions and not as an atomic commit.
        // The rollback passed along is still published, although the batch itself was empty.
        QTest::newRow("combined, actions alone fail")
            << true << "none"
            << "action_queue" << false << false << false
            << "[LocalDataService] insertActions failed: ";
    }
    void commitMatrix() {
        QFETCH(bool, combined);
        QFETCH(QString, fence);
        QFETCH(QString, breakage);
        QFETCH(bool, withMessages);
        QFETCH(bool, answer);
        QFETCH(bool, written);
        QFETCH(QString, failureLine);

        testing::Account& a = started();
        // Both are taken before the account may be reopened: before1 is a copy because staging
        // changes the published entry, and the captured fence turns stale through the reopen below
        // or stays live without it.
        const Message before1 = *published(kMessage1);
        const AccountFence captured = a.dm->accountFence();
        if (fence == QLatin1String("stale") || fence == QLatin1String("reopened")) {
            // The same account opened again: a new open, which the old fence does not hold.
            a.dm->dbQueue().runSync([&] {
                // Done as one block on the database queue, so no other block of that queue can run
                // between the disconnect and the connect.
                a.service->disconnect();
                a.service->connect(kUser);
            });
        }
        if (breakage == QLatin1String("no database")) {
            a.dm->dbQueue().runSync([&] { a.service->disconnect(); });
        } else if (!breakage.isEmpty()) {
            refuseWrites(qPrintable(breakage));
        }

        // Message 1 is published, message 99 is not; message 99 has no channel.
        Message archived = before1;
        archived.status = Message::Status::archived;
        // Copied from message 1 and given its own id and key, so that it is a separate row. Having
        // no channel, it must add nothing to the touched channels, and the post is expected to
        // name kChannelA alone.
        Message other = archived;
        other.id = idOf(99);
        other.key = QStringLiteral("k99");
        other.channelId.reset();
        other.channel = {};
        const QList<Message> batch =
            withMessages ? QList<Message>{archived, other} : QList<Message>{};
        // The title differs from before1, so a published rollback cannot be mistaken for an
        // untouched message. The emptied channel shows that the rollback is put back without
        // hydration, which would have filled it.
        Message rollback = before1;
        rollback.title = QStringLiteral("the rollback version");
        rollback.channel = {};

        // Log and posts are captured from here on, after the reopen or the breakage, so what the
        // setup causes is not counted against the commit.
        StoreLogCapture log;
        WritePosts posts;
        QFuture<bool> f;
        if (combined) {
            f = a.dm->applyMessageBatchWithActions(
                batch, {archiveAction(80, kMessage1), archiveAction(81, 99)}, {rollback});
        } else {
            // "none" and "reopened" both pass no fence, while "live" and "stale" pass the same
            // captured one. What separates the two in each pair is the reopen before the call.
            const std::optional<AccountFence> expected =
                fence == QLatin1String("none") || fence == QLatin1String("reopened")
                    ? std::nullopt
                    : std::optional(captured);
            f = a.dm->applyMessageBatchDurably(batch, expected);
        }
        QVERIFY(testing::finishes(f));
        QCOMPARE(f.result(), answer);
        // The finished future is not enough for the checks below, because posts are delivered
        // after the writing call has returned.
        settle(*a.dm);

        if (breakage == QLatin1String("no database")) {
            // The service was closed for the commit and has to be open again before the stored
            // rows can be read.
            a.dm->dbQueue().runSync([&] { a.service->connect(kUser); });
        }
        // For "combined, actions alone" written is true and withMessages false, so message 1 must
        // still be stored as pending, its seeded status, and message 99 must not exist.
        const bool messagesWritten = written && withMessages;
        QCOMPARE(storedStatus(kMessage1),
                 messagesWritten ? QStringLiteral("archived") : QStringLiteral("pending"));
        QCOMPARE(storedStatus(99),
                 messagesWritten ? QStringLiteral("archived") : QStringLiteral("(none)"));
        const QStringList actions = storedActionIds();
        // A durable commit takes no actions, so ids 80 and 81 must be absent even when it
        // succeeds.
        const bool actionsWritten = written && combined;
        QCOMPARE(actions.contains(QString::fromStdString(coreId(80))), actionsWritten);
        QCOMPARE(actions.contains(QString::fromStdString(coreId(81))), actionsWritten);

        // Published: the staged version stays unless the combined commit failed, when the
        // rollback comes back exactly as passed.
        const Message* shown = published(kMessage1);
        QVERIFY(shown != nullptr);
        if (!withMessages) {
            QCOMPARE(*shown, answer ? before1 : rollback);
        } else if (combined && !answer) {
            QCOMPARE(*shown, rollback);
        } else {
            // This branch also covers the failed durable commits: the list goes on showing the
            // archived version, stamped with the clock, while the stored row is still pending. The
            // durable call has no rollback parameter, unlike the combined one.
            QCOMPARE(shown->status, Message::Status::archived);
            QCOMPARE(shown->persistedUpdatedAt, std::optional<Instant>(Instant{kStamp}));
        }
        QVERIFY(published(99) == nullptr);

        if (messagesWritten) {
            // Two written messages give one post that names both ids, not one post for each.
            QCOMPARE(posts.posts.size(), 1);
            const ChangeNotification& post = posts.posts.front();
            QCOMPARE(post.name, changes::messagesUpdated);
            QCOMPARE(post.userInfo.value(changes::originKey).toString(), changes::originUser);
            QCOMPARE(post.userInfo.value(changes::touchedIdsKey).value<QSet<QUuid>>(),
                     idSet({kMessage1, 99}));
            QCOMPARE(post.userInfo.value(changes::touchedChannelIdsKey).value<QSet<QUuid>>(),
                     idSet({kChannelA}));
            // The comparison includes the order, so the snapshots must be asked for in the order
            // of the batch.
            QCOMPARE(
                snapshots_->calls(),
                (QStringList{QStringLiteral("message ") + QString::fromStdString(coreId(kMessage1)),
                             QStringLiteral("message ") + QString::fromStdString(coreId(99))}));
        } else {
            QVERIFY(posts.posts.isEmpty());
            QVERIFY(snapshots_->calls().isEmpty());
        }
        QStringList failures;
        for (const QString& line : log.lines()) {
            // Other log lines are allowed; lines with this text are collected so that a second
            // failure line, or one in a row that expects none, is noticed.
            if (line.contains(QLatin1String(" failed: "))) {
                failures.push_back(line);
            }
        }
        if (failureLine.isEmpty()) {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        } else {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.front().startsWith(failureLine), qPrintable(failures.front()));
        }
    }

    // A written batch is announced by its type once the caller has returned, with the user's
    // origin and the ids; messages name their channels only when one has any; history entries
    // are not announced.
    void batchPostsByType() {
        WritePosts posts;
        Activity activity;
        activity.id = idOf(90);
        ActivityGroup group;
        group.id = idOf(91);
        Message message;
        message.id = idOf(92);
        Contact contact;
        contact.id = idOf(93);
        ActivityHistory entry;
        entry.id = idOf(94);
        DataManager::postBatchWritten(QList<Activity>{activity});
        DataManager::postBatchWritten(QList<ActivityGroup>{group});
        DataManager::postBatchWritten(QList<Message>{message});
        DataManager::postBatchWritten(QList<Contact>{contact});
        DataManager::postBatchWritten(QList<ActivityHistory>{entry});
        // The events have not been processed since the calls, so a post seen here would mean that
        // it was delivered from inside the call.
        QVERIFY(posts.posts.isEmpty());
        QTRY_COMPARE(posts.posts.size(), 4);
        const QStringList names{changes::activitiesUpdated, changes::activityGroupsUpdated,
                                changes::messagesUpdated, changes::contactsUpdated};
        for (int i = 0; i < 4; ++i) {
            const ChangeNotification& post = posts.posts[i];
            QCOMPARE(post.name, names[i]);
            QCOMPARE(post.userInfo.value(changes::originKey).toString(), changes::originUser);
            // The ids 90 to 93 were given in the order of the calls, so post i must name 90 + i;
            // for i = 2 that is message 92. Posts must therefore arrive in call order.
            QCOMPARE(post.userInfo.value(changes::touchedIdsKey).value<QSet<QUuid>>(),
                     idSet({90 + i}));
            QVERIFY(!post.userInfo.contains(changes::touchedChannelIdsKey));
        }
        // One more round of events gives a late post, such as one for the history entry, the
        // chance to show up before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(posts.posts.size(), 4);
    }

    // Background writes post only after a successful write; the contact update replaces the
    // published contacts it names, adds none, and announces every contact it wrote; the
    // resource write announces its activity and calls back even when nothing was written.
    void backgroundWritesPostAfterTheWrite() {
        testing::Account& a = started();
        WritePosts posts;
        // The empty batch must not post; if it did, the count of one after settling would be two.
        a.dm->persistBatchInBackground(QList<Contact>{});
        Contact known = a.dm->contacts().front();
        known.firstName = QStringLiteral("Renamed");
        Contact added;
        added.id = idOf(95);
        added.firstName = QStringLiteral("New");
        const qsizetype count = a.dm->contacts().size();
        a.dm->publishContactUpdates({known, added});
        QCOMPARE(a.dm->contacts().size(), count);
        // Checked before settling, so the published list has to change within the call itself and
        // not once the write is done.
        QCOMPARE(a.dm->contacts().front(), known);
        settle(*a.dm);
        QCOMPARE(posts.posts.size(), 1);
        QCOMPARE(posts.posts[0].name, changes::contactsUpdated);
        QCOMPARE(posts.posts[0].userInfo.value(changes::touchedIdsKey).value<QSet<QUuid>>(),
                 (QSet<QUuid>{known.id, added.id}));
        bool storedAdded = false;
        a.write([&](const corvanta_core::StorageHandle& db) {
            storedAdded = db.get_contact(coreId(95)).has_value();
        });
        QVERIFY(storedAdded);

        posts.posts.clear();
        // With the service closed the contact write cannot succeed, so no contact post may follow.
        // The single post counted at the end has to be the one for the activity.
        a.dm->dbQueue().runSync([&] { a.service->disconnect(); });
        a.dm->persistBatchInBackground(QList<Contact>{added});
        bool completed = false;
        ActivityResource resource;
        resource.id = idOf(96);
        resource.activityId = idOf(kActivity);
        a.dm->writeActivityResourcesInBackground({resource}, idOf(kActivity),
                                                 [&completed] { completed = true; });
        QTRY_VERIFY(completed);
        settle(*a.dm);
        QCOMPARE(posts.posts.size(), 1);
        QCOMPARE(posts.posts[0].name, changes::activitiesUpdated);
    }

    // A background write asked for one account and run once the database holds another
    // writes nothing there and posts nothing.
    void backgroundWritesKeepToTheAccountTheyWereAskedFor() {
        testing::Account& a = started();
        WritePosts posts;
        const QUuid other = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
        // The service is moved to another account on the queue while the manager still belongs to
        // the first one. runSync returns after the switch, so the write asked for next meets the
        // other database.
        a.dm->dbQueue().runSync([s = a.service, other] { s->connect(other); });
        Contact added;
        added.id = idOf(95);
        added.firstName = QStringLiteral("New");
        a.dm->persistBatchInBackground(QList<Contact>{added});
        settle(*a.dm);
        // Starts as true, so the test fails if the lambda never runs instead of passing without
        // having looked.
        bool stored = true;
        a.write([&](const corvanta_core::StorageHandle& db) {
            stored = db.get_contact(coreId(95)).has_value();
        });
        QVERIFY(!stored);
        QVERIFY(posts.posts.isEmpty());
    }

    // Empty batches answer at once: nothing written, posted or snapshotted.
    void emptyBatchesAnswerTrue() {
        testing::Account& a = started();
        WritePosts posts;
        const auto durable = a.dm->applyMessageBatchDurably({}, std::nullopt);
        const auto combined = a.dm->applyMessageBatchWithActions({}, {}, {});
        // There is no wait before this, so both futures must already be finished when the calls
        // return.
        QVERIFY(durable.isFinished() && combined.isFinished());
        QVERIFY(durable.result() && combined.result());
        settle(*a.dm);
        QVERIFY(posts.posts.isEmpty());
        QVERIFY(snapshots_->calls().isEmpty());
    }

    // With device sync on, a message the batch deletes goes to the other devices as the
    // snapshot of its deleted row (they know their copy by its key, not by this device's
    // identifier), stamped after the version it removed (here a row a device 10 minutes ahead
    // wrote), not with this device's clock, which is behind it; made again afterwards on this
    // device, it is stamped after the tombstone, so that it wins on every device.
    void deletesAreStampedAfterTheVersionTheyRemove() {
        testing::Account& a = started();
        // The part below a millisecond matters: a stamp cut to whole milliseconds would end in
        // 600.000, which lies before 600.0004, and the tombstone would lose to the row it removes.
        constexpr double kAhead = kStamp + 600.0004;
        const auto storedStamp = [&] {
            double at = -1;
            // A missing row leaves -1, which is below the stamps used here and so fails the
            // comparisons.
            a.write([&](const corvanta_core::StorageHandle& db) {
                if (auto row = db.get_message(coreId(kMessage1))) {
                    at = row->updated_at;
                }
            });
            return at;
        };
        a.write([&](const corvanta_core::StorageHandle& db) {
            auto row = db.get_message(coreId(kMessage1));
            QVERIFY(row.has_value());
            // The newer stamp goes straight into the stored row and the published copy does not
            // get it. The commit can therefore learn of it only from the database.
            row->updated_at = kAhead;
            QVERIFY(db.upsert_message(*row).has_value());
        });
        Message deleted = *published(kMessage1);
        deleted.status = Message::Status::deleted;
        // This device's clock (kStamp) is behind the row's version.
        auto f = a.dm->applyMessageBatchDurably({deleted}, std::nullopt);
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QCOMPARE(snapshots_->calls(), QStringList{QStringLiteral("message ") +
                                                  QString::fromStdString(coreId(kMessage1))});
        QCOMPARE(storedStatus(kMessage1), QStringLiteral("deleted"));
        const double tombstone = storedStamp();
        // The tombstone must lie between kStamp + 600.0004 and kStamp + 600.0104, so it follows
        // closely on the removed version. The clock alone would give kStamp, ten minutes too
        // early.
        QVERIFY2(tombstone > kAhead && tombstone < kAhead + 0.01,
                 qPrintable(QString::number(tombstone, 'f', 4)));

        // Copied from the message passed in, not from the stored tombstone, so it carries no trace
        // of the tombstone's stamp. The clock is still at kStamp, and the new stamp must come out
        // later than the tombstone all the same.
        Message again = deleted;
        again.status = Message::Status::pending;
        f = a.dm->applyMessageBatchDurably({again}, std::nullopt);
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QCOMPARE(snapshots_->calls().size(), 2);
        QCOMPARE(snapshots_->calls().at(1),
                 QStringLiteral("message ") + QString::fromStdString(coreId(kMessage1)));
        QCOMPARE(storedStatus(kMessage1), QStringLiteral("pending"));
        QVERIFY2(storedStamp() > tombstone, qPrintable(QString::number(storedStamp(), 'f', 4)));

        // A row older than this device's clock (another device's copy of the same provider
        // message, written before the delete): the delete is stamped with the clock.
        a.write([&](const corvanta_core::StorageHandle& db) {
            auto row = db.get_message(coreId(kMessage2));
            QVERIFY(row.has_value());
            row->updated_at = kStamp - 100;
            QVERIFY(db.upsert_message(*row).has_value());
        });
        Message older = *published(kMessage2);
        older.status = Message::Status::deleted;
        // The message claims a version 200 seconds before the clock while the row is 100 seconds
        // before it. Neither may decide the stamp: the later of clock and row wins, so exactly
        // kStamp is expected.
        older.persistedUpdatedAt = Instant{kStamp - 200};
        f = a.dm->applyMessageBatchDurably({older}, std::nullopt);
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        a.write([&](const corvanta_core::StorageHandle& db) {
            auto row = db.get_message(coreId(kMessage2));
            QVERIFY(row.has_value());
            QCOMPARE(row->updated_at, kStamp);
        });
    }

    // The snapshot loop: skipped without a log while device sync is not running; a row the
    // engine does not find and a refused snapshot each give their line, naming the message in
    // upper case, and change nothing of the answer.
    void snapshotAnswersAreLoggedAndNeverChangeTheResult() {
        testing::Account& a = started();
        Message m1 = *published(kMessage1);
        Message m2 = *published(kMessage2);

        snapshots_->running = false;
        // One capture spans both commits. The exact list of two lines at the end therefore also
        // shows that the first commit, made while not running, logged nothing.
        StoreLogCapture log;
        auto f = a.dm->applyMessageBatchDurably({m1, m2}, std::nullopt);
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QVERIFY(snapshots_->calls().isEmpty());

        snapshots_->running = true;
        snapshots_->missing.insert(QString::fromStdString(coreId(kMessage1)));
        snapshots_->failing.insert(QString::fromStdString(coreId(kMessage2)));
        // The same two messages are committed again, now with one id missing and one failing, and
        // the answer must be true as before. Both are asked for, so a row that is not found does
        // not end the loop.
        f = a.dm->applyMessageBatchDurably({m1, m2}, std::nullopt);
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QCOMPARE(snapshots_->calls().size(), 2);
        QStringList sync;
        for (const QString& line : log.lines()) {
            if (line.startsWith(QLatin1String("[SyncService]"))) {
                sync.push_back(line);
            }
        }
        // The lines follow the order of the batch. The end of the second one, "storage error:
        // disk", comes from the Storage kind and the "disk" message that RecordingSnapshots puts
        // into its error.
        QCOMPARE(sync, (QStringList{
                           QStringLiteral("[SyncService] No local message row to snapshot for ") +
                               uuidUpper(idOf(kMessage1)),
                           QStringLiteral("[SyncService] ERROR: Failed to queue message snapshot: "
                                          "storage error: disk")}));
    }
};

// Creates a QCoreApplication and no GUI application, which is enough for the queued calls the
// tests wait on. The moc include below is needed because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(DataManagerMessagesTest)
#include "data_manager_messages_test.moc"
