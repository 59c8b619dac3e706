/*
 * Posts change notifications to the shared change center and checks how the data manager answers:
 * which collections it publishes again, which query caches it empties and what it reports for
 * completed queue actions. One seeded account serves all tests, so each test settles the manager
 * or clears the event log before it starts to observe, otherwise work from an earlier test would
 * be counted. The usual path is settle, spy on `published`, post, settle again, then compare. A
 * queue hold is added where the state between the post and the reload matters.
 */
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using Collection = DataManager::Collection;
using Collections = QList<Collection>;

namespace {

// Leaving `touched` out leaves the key out of the info map, while an empty set is stored under it.
// Both forms are needed, since messageChangesFromSync sends each of them.
ChangeNotification change(const QString& name, const QString& origin,
                          std::optional<QSet<QUuid>> touched = std::nullopt) {
    QVariantMap info{{changes::originKey, origin}};
    if (touched) {
        info.insert(changes::touchedIdsKey, QVariant::fromValue(*touched));
    }
    return ChangeNotification{name, info, {}};
}

// The distinct collections published, in first-publication order.
Collections publishedIn(const QSignalSpy& spy) {
    // Repeated publications collapse, so messages, threads, messages comes out as messages,
    // threads. A test that cares how often something was published must count the spy's entries
    // instead.
    Collections out;
    for (const auto& args : spy) {
        const auto c = args[0].value<Collection>();
        if (!out.contains(c)) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

class DataManagerObserversTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.

    // Marks each query cache as holding a list, so that an invalidation shows.
    void fillCaches() {
        // An empty list is enough here: the tests ask only whether a snapshot has a value, and a
        // stored empty list counts as one.
        DataManager& dm = *account_->dm;
        dm.activityQueryCache().store({});
        dm.activityGroupQueryCache().store({});
        dm.contactQueryCache().store({});
    }

  private slots:
    void initTestCase() {
        // The rows are written between opening and starting, so they are already in the database
        // when the account starts.
        openAccount();
        account_->seed(&seedAccount);
        startAccount();
    }
    void cleanupTestCase() { closeAccount(); }

    void observerTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<Collections>("reloaded");
        QTest::addColumn<QString>("emptiedCache");
        const QString user = changes::originUser;
        const QString sync = changes::originSync;
        // The default `cache` of "" means that the change must leave all three query caches
        // filled.
        const auto row = [&](const QString& name, const QString& origin, Collections reloaded,
                             const char* cache = "") {
            // The origin is part of the row's tag because most names appear once for each origin,
            // and the tag has to tell those rows apart.
            QTest::addRow("%s %s", qPrintable(name), qPrintable(origin))
                << name << origin << reloaded << QString::fromLatin1(cache);
        };
        row(changes::messagesUpdated, user, {});
        row(changes::messagesUpdated, sync, {Collection::messages, Collection::threads});
        row(changes::threadsUpdated, user, {Collection::threads});
        row(changes::threadsUpdated, sync, {Collection::threads});
        row(changes::activitiesUpdated, user, {}, "activities");
        row(changes::activitiesUpdated, sync, {Collection::activities}, "activities");
        row(changes::activityGroupsUpdated, user, {}, "activityGroups");
        row(changes::activityGroupsUpdated, sync, {Collection::activityGroups}, "activityGroups");
        row(changes::contactsUpdated, user, {}, "contacts");
        row(changes::contactsUpdated, sync, {Collection::contacts}, "contacts");
        row(changes::messageGroupsUpdated, user, {});
        row(changes::messageGroupsUpdated, sync, {Collection::messageGroups});
        // These collections reload for either origin, unlike those above, most of which stay as
        // they are after the user's own change.
        for (const QString& origin : {user, sync}) {
            row(changes::channelsUpdated, origin, {Collection::channels});
            row(changes::connectionsUpdated, origin, {Collection::connections});
            row(changes::focusSessionsUpdated, origin, {Collection::focusSessions});
            row(changes::workLogsUpdated, origin, {Collection::workLogs});
            row(changes::activityHistoryUpdated, origin, {Collection::activityHistory});
            row(changes::contactChannelsUpdated, origin, {Collection::contactChannels});
            row(changes::contactNotesUpdated, origin, {Collection::contactNotes});
        }
        // Names the data manager does not observe.
        for (const QString& name : {changes::labelsUpdated, changes::activityItemsUpdated,
                                    changes::activityResourcesUpdated, changes::sourcesUpdated,
                                    changes::capabilitiesUpdated, changes::actionQueueChanged}) {
            // Sync is the origin to try here: a user change reloads nothing for several observed
            // names too, so an empty result would prove less.
            row(name, sync, {});
        }
    }
    // Which change reloads which collection, and which query cache it empties (whatever the
    // origin, before the origin is looked at).
    void observerTable() {
        QFETCH(QString, name);
        QFETCH(QString, origin);
        QFETCH(Collections, reloaded);
        QFETCH(QString, emptiedCache);
        DataManager& dm = *account_->dm;
        // Reloads left over from the previous row must end first, as they could refill a cache or
        // publish into the new spy.
        settle(dm);
        fillCaches();
        QSignalSpy spy(&dm, &DataManager::published);
        {
            // The queue waits, so that no reload fills a cache again before it is looked at.
            const QueueHold hold(dm);
            ChangeCenter::shared().post(change(name, origin));
            // The caches are read straight after the post, with the queue still held, so the
            // emptying must have happened before `post` returned. In a contacts row the first two
            // checks compare false with false and the third true with true; a row with no cache
            // named expects false in all three.
            QCOMPARE(!dm.activityQueryCache().snapshot().value, emptiedCache == u"activities");
            QCOMPARE(!dm.activityGroupQueryCache().snapshot().value,
                     emptiedCache == u"activityGroups");
            QCOMPARE(!dm.contactQueryCache().snapshot().value, emptiedCache == u"contacts");
        }
        // The hold has ended with its block, so the reloads can run now. The comparison includes
        // order: messages must be published before threads.
        settle(dm);
        QCOMPARE(publishedIn(spy), reloaded);
    }

    // Sync changes to messages: named rows reload those; no ids or an empty set reload the
    // recent messages and the threads with them.
    void messageChangesFromSync() {
        DataManager& dm = *account_->dm;
        for (const auto& touched :
             {std::optional<QSet<QUuid>>{{idOf(kMessage1)}},
              std::optional<QSet<QUuid>>{QSet<QUuid>{}}, std::optional<QSet<QUuid>>{}}) {
            settle(dm);
            QSignalSpy spy(&dm, &DataManager::published);
            ChangeCenter::shared().post(
                change(changes::messagesUpdated, changes::originSync, touched));
            settle(dm);
            const Collections published = publishedIn(spy);
            QVERIFY(published.contains(Collection::messages));
            // With one id named, only the messages are required; whether threads are published as
            // well is left open.
            if (!touched || touched->isEmpty()) {
                QCOMPARE(published, (Collections{Collection::messages, Collection::threads}));
            }
            // Naming one message must not shrink the list to that row: both published messages are
            // still there after each of the three cases.
            QCOMPARE(dm.messages().size(), 2);
        }
    }

    void registeringTwiceKeepsOneSet() {
        DataManager& dm = *account_->dm;
        dm.registerNotificationObservers();
        dm.registerNotificationObservers();
        settle(dm);
        QSignalSpy spy(&dm, &DataManager::published);
        ChangeCenter::shared().post(change(changes::workLogsUpdated, changes::originSync));
        settle(dm);
        // The raw signal count is compared because publishedIn would hide a duplicate: two sets of
        // observers would reload the work logs twice and still give one distinct collection.
        QCOMPARE(spy.size(), 1);
    }

    // The observer list changes on the manager's thread only: a call from elsewhere takes
    // effect once the manager's thread has run it.
    void observerChangesFromAnotherThreadMoveToTheManagersThread() {
        DataManager& dm = *account_->dm;
        // The first settle lets a pending registration or removal take effect and finishes reloads
        // from earlier posts. The spy is made only after it, so the count covers just the post
        // made here.
        const auto workLogReloads = [&] {
            settle(dm);
            QSignalSpy spy(&dm, &DataManager::published);
            ChangeCenter::shared().post(change(changes::workLogsUpdated, changes::originSync));
            settle(dm);
            return spy.size();
        };
        std::unique_ptr<QThread> worker(
            QThread::create([&dm] { dm.removeNotificationObservers(); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        // This post may still find the observers in place. Whatever it reloads is published before
        // workLogReloads makes its spy, so it does not disturb the expected 0.
        ChangeCenter::shared().post(change(changes::workLogsUpdated, changes::originSync));
        QCOMPARE(workLogReloads(), 0);  // the removal ran on the manager's thread meanwhile

        // `reset` destroys the first thread object, which Qt allows only once the thread has
        // finished; the checked wait above ensures that. Registering again also gives the tests
        // that follow their observers back.
        worker.reset(QThread::create([&dm] { dm.registerNotificationObservers(); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        QCOMPARE(workLogReloads(), 1);
    }

    // A user's own contact change empties the cache without a reload; the next reload reads
    // the database, not the list cached before the change.
    void aUserContactChangeEmptiesTheCacheOnly() {
        testing::Account& a = *account_;
        DataManager& dm = *a.dm;
        dm.reloadContacts();
        settle(dm);
        QVERIFY(dm.contactQueryCache().snapshot().value.has_value());
        // The row goes into the database without a change being posted, so the cache still holds
        // the list without Carla until the post below.
        a.write([](const corvanta_core::StorageHandle& db) {
            QVERIFY(db.upsert_contact(contactRow(kContactZed + 100, "Carla")).has_value());
        });
        QSignalSpy spy(&dm, &DataManager::published);
        ChangeCenter::shared().post(change(changes::contactsUpdated, changes::originUser));
        settle(dm);
        QVERIFY(spy.isEmpty());
        QVERIFY(!dm.contactQueryCache().snapshot().value);
        dm.reloadContacts();
        settle(dm);
        QStringList names;
        for (const Contact& c : dm.contacts()) {
            names << c.displayName();
        }
        // Carla can only come from a fresh read of the table. The order ignores case: by character
        // code "anna" would come last, after "Zed".
        QCOMPARE(names, (QStringList{"anna", "Bob", "Carla", "Zed"}));
    }

    // A channel reload rebuilds the hydration lookup even when the channels did not change.
    void aChannelReloadRebuildsTheLookup() {
        DataManager& dm = *account_->dm;
        // Clearing first makes the lookup empty, so the counts below can only come from the
        // reload.
        dm.clearInMemoryState();
        QVERIFY(dm.hydrationLookup() == HydrationLookup::empty());
        dm.reloadChannels();
        settle(dm);
        QCOMPARE(dm.hydrationLookup().channels.size(), 3);
        // Only channels were asked for, yet the lookup's connections are filled as well.
        QCOMPARE(dm.hydrationLookup().connections.size(), 1);
    }

    void actionQueueCompletion_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        // The contact id is sent in upper case but expected in lower case, so the handler has to
        // normalise it and not just pass the text on.
        const QString contact = uuidUpper(idOf(kContactAnna));
        const QString channel = uuidLower(idOf(kChannelA));
        const QString applied =
            QStringLiteral("write-back %1 %2 ").arg(uuidLower(idOf(kContactAnna)), channel);
        const auto info = [&](const char* type, QVariant channelId, QVariant etag) {
            QVariantMap m{{"actionType", QString::fromLatin1(type)},
                          {"entityId", contact},
                          {"channelId", channelId}};
            // Passing `{}` gives an invalid QVariant and leaves the key out. The number 7 is
            // valid, so it is sent and must be treated like a missing etag.
            if (etag.isValid()) {
                m.insert("etag", etag);
            }
            return m;
        };
        QTest::newRow("create with etag")
            << info("create_contact", channel, QStringLiteral("\"v2\"")) << applied + "\"v2\"";
        QTest::newRow("update without etag")
            << info("update_contact", channel, {}) << applied + "(none)";
        QTest::newRow("etag that is no text")
            << info("update_contact", channel, 7) << applied + "(none)";
        QTest::newRow("delete is not a write-back")
            << info("delete_contact", channel, QStringLiteral("e")) << QString();
        QTest::newRow("malformed channel id")
            << info("update_contact", QStringLiteral("not-a-uuid"), {}) << QString();
        // The id is the right one but travels as a QUuid, not as text, and the whole notification
        // is then ignored.
        QTest::newRow("channel id that is no text")
            << info("update_contact", QVariant::fromValue(idOf(kChannelA)), {}) << QString();
        QTest::newRow("no user info") << QVariantMap{} << QString();
    }
    void actionQueueCompletion() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, expected);
        testing::Account& a = *account_;
        // The log is shared by all rows, so an event from the row before would break both
        // comparisons below.
        a.events.clear();
        ChangeCenter::shared().post(
            ChangeNotification{QStringLiteral("ActionQueueActionCompleted"), info, {}});
        QVERIFY(a.events.seen().isEmpty());  // applied on the manager's thread, later
        settle(*a.dm);
        QCOMPARE(a.events.seen(), expected.isEmpty() ? QStringList{} : QStringList{expected});
    }

    // Without an open database every secondary reload publishes an empty list.
    void reloadsWithoutADatabasePublishEmptyLists() {
        // A second manager with a service of its own, on which no database is opened, leaves the
        // shared account untouched.
        DataManager dm(std::make_shared<LocalDataService>(account_->options()));
        // Filling two lists beforehand makes the last check meaningful, since they must be
        // replaced by empty ones. The spy is made afterwards and does not see these two
        // publications.
        dm.publishFocusSessions(QList<FocusSession>(2));
        dm.publishContactNotes(QList<ContactNote>(1));
        QSignalSpy spy(&dm, &DataManager::published);
        dm.reloadContacts();
        dm.reloadChannels();
        dm.reloadConnections();
        dm.reloadMessageGroups();
        dm.reloadFocusSessions();
        dm.reloadWorkLogs();
        dm.reloadActivityHistory();
        dm.reloadContactChannels();
        dm.reloadContactNotes();
        // Ten calls give eleven collections, because a reload of messages without ids publishes
        // the threads too. The expected list follows the order of the calls.
        dm.reloadMessages(std::nullopt);
        settle(dm);
        QCOMPARE(
            publishedIn(spy),
            (Collections{Collection::contacts, Collection::channels, Collection::connections,
                         Collection::messageGroups, Collection::focusSessions, Collection::workLogs,
                         Collection::activityHistory, Collection::contactChannels,
                         Collection::contactNotes, Collection::messages, Collection::threads}));
        QVERIFY(dm.focusSessions().isEmpty() && dm.contactNotes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DataManagerObserversTest)
#include "data_manager_observers_test.moc"
