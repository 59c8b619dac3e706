#include <QElapsedTimer>
#include <QFutureInterface>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "records/thread_reference_metadata.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr int kDeleted = 13;
constexpr int kUnknown = 14;

}  // namespace

class DataManagerQueriesTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // The seeded account plus a deleted message and a body for message 1, started.
    testing::Account& started() {
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto deleted = messageRow(kDeleted, kChannelA, nowSeconds() - 100);
            deleted.status = "deleted";
            auto withBody = messageRow(kMessage1, kChannelA, nowSeconds() - 3600);
            withBody.data = "the body";
            QVERIFY(db.upsert_messages({deleted, withBody}).has_value());
        });
        startAccount();
        return *account_;
    }
    const Message& published(int n) const {
        for (const Message& m : account_->dm->messages()) {
            if (m.id == idOf(n)) {
                return m;
            }
        }
        static const Message none;
        return none;
    }
    const Thread* publishedThread(const QString& externalId) const {
        for (const Thread& t : account_->dm->threads()) {
            if (t.externalId == externalId) {
                return &t;
            }
        }
        return nullptr;
    }

  private slots:
    void init() { openAccount(); }
    void cleanup() { closeAccount(); }

    // Published messages answer first, in published order; the missing ids are read from
    // storage in request order, not hydrated; deleted and unknown rows are left out. Once the
    // account it was asked for is gone it answers only the published ones.
    void readsByIdPreferThePublishedMessages() {
        testing::Account& a = started();
        QVERIFY(!published(kMessage1).id.isNull());
        QVERIFY(published(kOldMessage).id.isNull());  // older than 30 days

        const QList<QUuid> asked{idOf(kUnknown), idOf(kOldMessage), idOf(kDeleted), idOf(kMessage1),
                                 idOf(kOldMessage)};
        const QList<Message> live = testing::awaited(
            a.messages->queryLiveMessages(a.dm->accountFence(), a.dm->messages(), asked));
        QCOMPARE(testing::idsOf(live), (QList<QUuid>{idOf(kMessage1), idOf(kOldMessage)}));
        QCOMPARE(live[0], published(kMessage1));
        QVERIFY(!live[1].channel.has_value());
        const QList<Message> stale = testing::awaited(
            a.messages->queryLiveMessages(AccountFence{}, a.dm->messages(), asked));
        QCOMPARE(testing::idsOf(stale), QList<QUuid>{idOf(kMessage1)});
        QVERIFY(testing::awaited(
                    a.messages->queryLiveMessages(a.dm->accountFence(), a.dm->messages(), {}))
                    .isEmpty());
    }

    // The reads by id return at once while the queue is held: answered at once when every id
    // is published, else once the queue runs, with the stored rows.
    void readsByIdDoNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        QFuture<QList<Message>> stored;
        {
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            stored = a.messages->queryLiveMessages(a.dm->accountFence(), a.dm->messages(),
                                                   {idOf(kOldMessage), idOf(kMessage1)});
            const QFuture<QList<Message>> ready = a.messages->queryLiveMessages(
                a.dm->accountFence(), a.dm->messages(), {idOf(kMessage1)});
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!stored.isFinished());
            QVERIFY(ready.isFinished());
            QCOMPARE(ready.result(), QList<Message>{published(kMessage1)});
        }
        QCOMPARE(testing::idsOf(testing::awaited(stored)),
                 (QList<QUuid>{idOf(kMessage1), idOf(kOldMessage)}));
    }

    // The body read for a reply or a forward returns at once while the queue is held; once it
    // runs it answers the stored body with the relations the message was shown with, and the
    // message as given when nothing is stored or the account is no longer open. A message that
    // has its body is answered at once.
    void bodyReadDoesNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        const Message shown = published(kMessage1);
        QVERIFY(!shown.data && shown.channel.has_value());
        Message gone = shown;
        gone.id = idOf(kDeleted);
        Message withBody = shown;
        withBody.data = QStringLiteral("kept");
        const AccountFence open = a.dm->accountFence();
        QFuture<Message> full;
        QFuture<Message> missing;
        QFuture<Message> stale;
        {
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            full = a.messages->queryMessageWithBody(open, shown);
            missing = a.messages->queryMessageWithBody(open, gone);
            stale = a.messages->queryMessageWithBody(AccountFence{}, shown);
            const QFuture<Message> ready = a.messages->queryMessageWithBody(open, withBody);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!full.isFinished());
            QVERIFY(ready.isFinished());
            QCOMPARE(ready.result(), withBody);
        }
        const Message read = testing::awaited(full);
        QCOMPARE(read.data, std::optional<QString>(QStringLiteral("the body")));
        QCOMPARE(read.id, shown.id);
        QCOMPARE(read.channel, shown.channel);
        QCOMPARE(read.connection, shown.connection);
        QCOMPARE(read.source, shown.source);
        QCOMPARE(testing::awaited(missing), gone);
        QCOMPARE(testing::awaited(stale), shown);
    }

    // The conversation reads a person waits for answer while the database queue is held (by a
    // first sync's run of writes, say), each with the stored conversation.
    void conversationReadsDoNotWaitForTheQueue() {
        testing::Account& a = started();
        const QString conversation = QStringLiteral("t%1").arg(kMessage1);
        ThreadsQueryScope scope;
        scope.channelId = idOf(kChannelA);
        scope.externalIds = QList<QString>{conversation};
        const QList<MessageThread> summaries =
            testing::awaited(a.threads->queryInboxThreads(scope, false));
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0].loadState, MessageThread::LoadState::summary);

        const QueueHold hold(*a.dm);
        const auto loaded = a.threads->loadCompleteThreads(summaries);
        const auto byExternalId = a.threads->queryConversationThread(conversation, idOf(kChannelA));
        const auto byRow = a.threads->queryConversationThread(*parseUuid(summaries[0].id));
        const auto byMessage = a.threads->conversationThread(idOf(kMessage1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return loaded.isFinished() && byExternalId.isFinished() && byRow.isFinished() &&
                       byMessage.isFinished();
            },
            10000));
        const QList<MessageThread> all = loaded.result();
        QCOMPARE(all.size(), 1);
        const MessageThread& whole = all[0];
        QCOMPARE(whole.loadState, MessageThread::LoadState::complete);
        QCOMPARE(testing::idsOf(whole.messages), QList<QUuid>{idOf(kMessage1)});
        // Hydrated with the published channels, as the queue's reads are.
        QVERIFY(whole.messages[0].channel.has_value());
        for (const auto* found : {&byExternalId, &byRow, &byMessage}) {
            QVERIFY(found->result().has_value());
            QCOMPARE(found->result()->id, whole.id);
            QCOMPARE(testing::idsOf(found->result()->messages), QList<QUuid>{idOf(kMessage1)});
        }
    }

    // The model catalogue's write and read, a work log's write and the pending calendar
    // deletions return at once while the queue is held; they run in the order asked, so the
    // read finds the row written before it.
    void accountRowsDoNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        corvanta_core::AiModel model;
        model.slug = "queued";
        model.name = "Queued";
        model.quality_score = 3;
        WorkLog log;
        log.id = QUuid::createUuid();
        log.activityId = idOf(kActivity);
        log.durationSeconds = 60;
        QFuture<std::expected<void, QString>> stored;
        QFuture<QList<AIModel>> models;
        QFuture<QSet<QUuid>> pending;
        {
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            stored = a.dm->storeAIModel(model);
            models = a.dm->queryCachedAIModels();
            a.dm->storeWorkLog(log);
            QFutureInterface<QSet<QUuid>> answer;
            answer.reportStarted();
            pending = answer.future();
            a.dm->queryPendingCalendarDeletionChannelIds(
                this, [answer](const QFuture<QSet<QUuid>>& f) mutable {
                    answer.reportResult(f.result());
                    answer.reportFinished();
                });
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!stored.isFinished() && !models.isFinished());
        }
        QVERIFY(testing::awaited(stored).has_value());
        const QList<AIModel> listed = testing::awaited(models);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].id, QStringLiteral("queued"));
        QVERIFY(testing::awaited(pending).isEmpty());
        const QList<WorkLog> logs =
            a.dm->dbQueue().runSync([s = a.service] { return s->fetchAll<WorkLog>(); });
        QVERIFY(std::any_of(logs.cbegin(), logs.cend(),
                            [&log](const WorkLog& stored) { return stored.id == log.id; }));
    }

    // The inbox header's counts read every inbox message: the inbox's own page, asked after
    // them, is answered first, and the headers asking while a count waits share that count.
    void headerCountsGiveWayToTheInboxPage() {
        testing::Account& a = started();
        const InboxThreadCounts expected = testing::awaited(a.threads->queryInboxHeaderCounts());
        QVERIFY(expected.total > 0);
        QStringList finished;  // in the order the reads ended, on the queue's thread
        QMutex lock;
        const auto note = [&](const QString& what) {
            const QMutexLocker locked(&lock);
            finished.push_back(what);
        };
        QFuture<InboxThreadCounts> first;
        QFuture<InboxThreadCounts> second;
        QFuture<QList<MessageThread>> page;
        {
            const QueueHold hold(*a.dm);
            first = a.threads->queryInboxHeaderCounts();
            second = a.threads->queryInboxHeaderCounts();
            page = a.threads->queryInboxThreads(ThreadsQueryScope{}, false);
            first.then(QtFuture::Launch::Sync, [&](InboxThreadCounts) { note("counts"); });
            page.then(QtFuture::Launch::Sync, [&](QList<MessageThread>) { note("page"); });
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return first.isFinished() && second.isFinished() && page.isFinished(); }, 20000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QMutexLocker locked(&lock);
                return finished.size() == 2;
            },
            5000));
        QCOMPARE(finished, (QStringList{QStringLiteral("page"), QStringLiteral("counts")}));
        QVERIFY(!page.result().isEmpty());
        QCOMPARE(first.result(), expected);
        QCOMPARE(second.result(), expected);
    }

    // Once the account is closed, a conversation read answers nothing.
    void conversationReadsAfterSignOutAnswerNothing() {
        testing::Account& a = started();
        a.dm->tearDownForSignOut();
        settle(*a.dm);
        QVERIFY(!testing::awaited(a.threads->conversationThread(idOf(kMessage1))).has_value());
        MessageThread summary;
        summary.id = QStringLiteral("t%1").arg(kMessage1);
        summary.conversationExternalId = summary.id;
        QVERIFY(testing::awaited(a.threads->loadCompleteThreads({summary})).isEmpty());
    }

    // The anchor document: written compact with the id in upper case, read from any object
    // holding a UUID string under its key.
    void threadReferenceMetadataForms() {
        const QUuid id = idOf(kMessage1);
        QCOMPARE(threadReferenceMetadataText({id}),
                 QStringLiteral("{\"anchor_message_id\":\"%1\"}").arg(uuidUpper(id)));
        const struct {
            const char* name;
            std::optional<QString> text;
            bool reads;
        } cases[] = {
            {"upper case", threadReferenceMetadataText({id}), true},
            {"lower case, other members",
             QStringLiteral("{\"x\":1,\"anchor_message_id\":\"%1\"}").arg(uuidLower(id)), true},
            {"no text", std::nullopt, false},
            {"empty object", QStringLiteral("{}"), false},
            {"not a UUID", QStringLiteral("{\"anchor_message_id\":\"abc\"}"), false},
            {"not a string", QStringLiteral("{\"anchor_message_id\":1}"), false},
            {"not JSON", QStringLiteral("anchor"), false},
        };
        for (const auto& c : cases) {
            const auto read = threadReferenceMetadata(c.text);
            QVERIFY2(read.has_value() == c.reads, c.name);
            if (read) {
                QCOMPARE(read->anchorMessageId, id);
            }
        }
    }

    // Linking a conversation: to its thread row once per activity; without a row, to its
    // latest message once. The activities of a thread row come back from the published ones.
    void linkingThreadsOncePerActivity() {
        testing::Account& a = started();
        const Thread* row = publishedThread(QStringLiteral("t%1").arg(kMessage1));
        QVERIFY(row != nullptr);
        const MessageThread conversation = MessageThread::fromSingleMessage(published(kMessage1));
        QVERIFY(testing::awaited(a.dm->linkThread(conversation, idOf(kActivity))));
        QVERIFY(testing::awaited(a.dm->linkThread(conversation, idOf(kActivity))));
        const auto resources = testing::awaited(a.dm->queryActivityResources(idOf(kActivity)));
        QCOMPARE(resources.size(), 1);
        QCOMPARE(resources[0].resourceType, ActivityResource::ResourceType::thread);
        QCOMPARE(resources[0].resourceId, std::optional<QUuid>(row->id));
        QCOMPARE(threadReferenceMetadata(resources[0].metadata)->anchorMessageId, idOf(kMessage1));
        const ConversationActivities linked =
            testing::awaited(a.dm->queryConversationActivities(conversation));
        QCOMPARE(testing::idsOf(linked.byThread), QList<QUuid>{idOf(kActivity)});
        QVERIFY(linked.byMessages.isEmpty());
        MessageThread otherRow = conversation;
        Thread other;
        other.id = idOf(71);
        otherRow.threadRow = other;
        QVERIFY(testing::awaited(a.dm->queryConversationActivities(otherRow)).byThread.isEmpty());

        // No stored row for the conversation: the message form, once.
        Message loose = published(kMessage2);
        loose.id = idOf(72);
        loose.threadId = QStringLiteral("nowhere");
        const MessageThread unstored = MessageThread::fromSingleMessage(loose);
        QVERIFY(!testing::awaited(a.dm->linkThread(unstored, idOf(kActivity))));
        QVERIFY(!testing::awaited(a.dm->linkThread(unstored, idOf(kActivity))));
        const auto after = testing::awaited(a.dm->queryActivityResources(idOf(kActivity)));
        QCOMPARE(after.size(), 2);
        int messageForms = 0;
        for (const ActivityResource& r : after) {
            if (r.resourceType == ActivityResource::ResourceType::message) {
                ++messageForms;
                QCOMPARE(r.resourceId, std::optional<QUuid>(idOf(72)));
            }
        }
        QCOMPARE(messageForms, 1);
        const ConversationActivities byMessage =
            testing::awaited(a.dm->queryConversationActivities(unstored));
        QCOMPARE(testing::idsOf(byMessage.byMessages), QList<QUuid>{idOf(kActivity)});
        QVERIFY(byMessage.byThread.isEmpty());

        // A conversation that carries its own row links to that row, not to its key's.
        MessageThread withRow = conversation;
        Thread own;
        own.id = idOf(70);
        withRow.threadRow = own;
        QVERIFY(testing::awaited(a.dm->linkThread(withRow, idOf(kActivity))));
        const auto withOwn = testing::awaited(a.dm->queryActivityResources(idOf(kActivity)));
        QCOMPARE(withOwn.size(), 3);
        QVERIFY(std::any_of(withOwn.cbegin(), withOwn.cend(), [](const ActivityResource& r) {
            return r.resourceType == ActivityResource::ResourceType::thread &&
                   r.resourceId == std::optional<QUuid>(idOf(70));
        }));
    }

    // A conversation's linked activities, read while the queue is held (by a first sync's
    // writes, say): the call returns at once, and the answer comes once the queue goes on.
    void conversationActivitiesDoNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        const MessageThread conversation = MessageThread::fromSingleMessage(published(kMessage1));
        QVERIFY(testing::awaited(a.dm->linkThread(conversation, idOf(kActivity))));
        QFuture<ConversationActivities> linked;
        {
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            linked = a.dm->queryConversationActivities(conversation);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!linked.isFinished());
        }
        QCOMPARE(testing::idsOf(testing::awaited(linked).byThread), QList<QUuid>{idOf(kActivity)});
    }

    // A link asked while the queue is held returns at once; the conversation's activities,
    // asked after it, come back with it.
    void linkingDoesNotWaitForTheQueue() {
        testing::Account& a = started();
        constexpr int kHeldMs = 3000;
        const MessageThread conversation = MessageThread::fromSingleMessage(published(kMessage1));
        QFuture<bool> linking;
        QFuture<ConversationActivities> linked;
        {
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            linking = a.dm->linkThread(conversation, idOf(kActivity));
            linked = a.dm->queryConversationActivities(conversation);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!linking.isFinished());
        }
        QVERIFY(testing::awaited(linking));
        QCOMPARE(testing::idsOf(testing::awaited(linked).byThread), QList<QUuid>{idOf(kActivity)});
    }

    // The queue queries answer from storage: messages by id newest first without bodies and
    // hydrated, the thread behind a resource (through its anchor when the row is gone), an
    // activity as stored, the outbox, the label catalogue and the model catalogue.
    void queueQueries() {
        testing::Account& a = started();
        const QList<Message> messages = testing::awaited(a.messages->queryMessages(
            {idOf(kMessage2), idOf(kDeleted), idOf(kUnknown), idOf(kMessage1)}));
        QCOMPARE(testing::idsOf(messages), (QList<QUuid>{idOf(kMessage1), idOf(kMessage2)}));
        QVERIFY(!messages[0].data);
        QVERIFY(messages[0].channel.has_value());
        const auto none = a.messages->queryMessages(QSet<QUuid>{});
        QVERIFY(none.isFinished() && none.result().isEmpty());
        const auto noConversation = a.messages->queryConversationMessages(Thread{});
        QVERIFY(noConversation.isFinished() && noConversation.result().isEmpty());

        ActivityResource resource;
        resource.resourceType = ActivityResource::ResourceType::thread;
        resource.resourceId = idOf(73);  // no such row
        resource.metadata = threadReferenceMetadataText({idOf(kMessage1)});
        const auto thread = testing::awaited(a.threads->queryThread(resource));
        QVERIFY(thread.has_value());
        QCOMPARE(thread->externalId, std::optional<QString>(QStringLiteral("t%1").arg(kMessage1)));
        QVERIFY(thread->channel.has_value());
        resource.resourceType = ActivityResource::ResourceType::message;
        QVERIFY(!testing::awaited(a.threads->queryThread(resource)));

        const auto activity = testing::awaited(a.dm->queryActivity(idOf(kActivity)));
        QVERIFY(activity.has_value());
        QVERIFY(!activity->channel.has_value());
        QVERIFY(!testing::awaited(a.dm->queryActivity(idOf(kUnknown))));
        QCOMPARE(testing::awaited(a.messages->queryMessageCount()), qint64{3});

        a.write([](const corvanta_core::StorageHandle& db) {
            for (const auto& [id, type] :
                 {std::pair{80, "archive"}, std::pair{81, "sync_channel"}}) {
                corvanta_core::ActionQueueEntry e;
                e.id = coreId(id);
                e.action_type = type;
                e.entity_type = "message";
                e.status = "failed";
                e.queue = "provider";
                QVERIFY(db.upsert_action_queue_entry(e).has_value());
            }
            corvanta_core::AiModel model;
            model.slug = "small";
            model.name = "Small";
            model.quality_score = 7;
            QVERIFY(db.upsert_ai_model(model).has_value());
        });
        const OutboxSnapshot outbox = testing::awaited(a.outbox->queryOutboxSnapshot());
        QVERIFY(outbox.scheduled.isEmpty());
        QCOMPARE(outbox.failed.size(), 1);
        QCOMPARE(outbox.failed[0].id, coreId(80));
        const QList<AIModel> models = testing::awaited(a.dm->queryCachedAIModels());
        QCOMPARE(models.size(), 1);
        QCOMPARE(models[0].id, QStringLiteral("small"));
        QCOMPARE(models[0].description, QString());
        QCOMPARE(models[0].qualityScore, 7);

        // The outbox's writes are queued: while the queue is held they return at once, and
        // answer once it goes on (a retry of the failed entry takes, a send of none does not).
        QFuture<bool> retried;
        QFuture<bool> released;
        QFuture<bool> cancelled;
        {
            constexpr int kHeldMs = 3000;
            TimedQueueHold hold(*a.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            retried = a.outbox->retryFailedUserAction(QString::fromStdString(coreId(80)));
            released = a.outbox->sendScheduledNow(QStringLiteral("nowhere"));
            cancelled = a.outbox->cancelScheduledSend(QStringLiteral("nowhere"));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!retried.isFinished());
        }
        QVERIFY(testing::awaited(retried));
        QVERIFY(!testing::awaited(released));
        QVERIFY(!testing::awaited(cancelled));
        QVERIFY(testing::awaited(a.outbox->queryOutboxSnapshot()).failed.isEmpty());

        a.dm->dbQueue().runSync([&] { a.service->disconnect(); });
        const auto catalogue =
            testing::awaited(a.messages->queryMessageLabelCatalog(idOf(kChannelA)));
        QVERIFY(!catalogue.has_value());
        QCOMPARE(catalogue.error().kind, MessageLabelCatalogError::Kind::storageUnavailable);
        const OutboxSnapshot closed = testing::awaited(a.outbox->queryOutboxSnapshot());
        QVERIFY(closed.scheduled.isEmpty() && closed.failed.isEmpty());
        QCOMPARE(testing::awaited(a.messages->queryMessageCount()), qint64{0});
    }

    // A failed read of the activities is told apart from none and never cached: the plain
    // query answers none meanwhile, and both read the table again once it can be read.
    void failedActivityReadsAreToldApart() {
        testing::Account& a = started();
        RawDatabase side(a.databasePath(), RawDatabase::Extension::none);
        QVERIFY(side.isOpen());
        const auto renameTitle = [&](const char* from, const char* to) {
            QVERIFY2(side.exec(QStringLiteral("ALTER TABLE activity RENAME COLUMN %1 TO %2")
                                   .arg(QLatin1String(from), QLatin1String(to))),
                     qPrintable(side.lastError()));
            // Drops the cached listing, as a write of an activity does.
            ChangeCenter::shared().post(
                {changes::activitiesUpdated, {{changes::originKey, changes::originUser}}, {}});
        };
        renameTitle("title", "title_away");
        StoreLogCapture log;
        const auto failed = testing::awaited(a.dm->tryQueryActivities());
        QVERIFY(!failed.has_value());
        QVERIFY2(failed.error().contains(QStringLiteral("title")), qPrintable(failed.error()));
        QVERIFY(testing::awaited(a.dm->queryActivities()).isEmpty());
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(log.lines().first().startsWith(
            QStringLiteral("[LocalDataService] fetchAll(Activity) failed: ")));

        renameTitle("title_away", "title");
        const auto again = testing::awaited(a.dm->tryQueryActivities());
        QVERIFY(again.has_value());
        QCOMPARE(again->size(), 1);
        QCOMPARE(again->front().id, idOf(kActivity));
        QCOMPARE(testing::awaited(a.dm->queryActivities()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(DataManagerQueriesTest)
#include "data_manager_queries_test.moc"
