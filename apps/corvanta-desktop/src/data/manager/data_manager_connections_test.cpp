/*
 * Drives a data manager through connection teardown, connection writes, catalogue filters and
 * cached queries, and checks the returned future, the published lists and the change posts against
 * one another. Tests that need stored rows call started(), act through the account's helpers, then
 * read the published lists and often the row itself as well. Others build a manager over a service
 * they never open, or over none at all. Connection writes reach the published list in a later
 * event loop turn, so a read straight after the call still sees the old list, and the tests wait
 * before they compare.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/connection_rows.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The connection and channel posts without user info while they live, each with the number of
// connections published at that time.
struct TeardownPosts {
    // The observers capture this object and the manager by address. It must therefore stay where
    // it was built and be declared after the manager, so that it is destroyed first.
    explicit TeardownPosts(DataManager& dm) {
        for (const QString* name : {&changes::connectionsUpdated, &changes::channelsUpdated}) {
            // The full reload's own announcement carries an origin; these posts carry nothing.
            tokens.push_back(ChangeCenter::shared().observe(*name, [this, &dm](const auto& n) {
                if (n.userInfo.isEmpty()) {
                    names.push_back(n.name);
                    // Counted inside the callback: a post sent ahead of a reload would record the
                    // old number of connections, which a count taken after the test's wait could
                    // not reveal.
                    connectionCounts.push_back(dm.connections().size());
                }
            }));
        }
    }
    // The change center is shared by the whole process, so an observer left behind would write
    // into a dead object when a later test posts.
    ~TeardownPosts() {
        for (auto token : tokens) {
            ChangeCenter::shared().remove(token);
        }
    }
    QList<ChangeCenter::Token> tokens;
    // Runs parallel to connectionCounts: entry i of both lists belongs to the same post.
    QStringList names;
    QList<qsizetype> connectionCounts;
};

// The order matters as well as the content, since the lists are compared element by element:
// connections are announced before channels.
const QStringList kBothPosts{changes::connectionsUpdated, changes::channelsUpdated};

// Both numbers go through idOf, so channels built with connection 10 belong together and match a
// filter for idOf(10).
Channel channelOf(int id, int connection, bool enabled = true) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(connection);
    c.name = QStringLiteral("channel %1").arg(id);
    c.enabled = enabled;
    return c;
}

Source sourceOf(int id, const QString& slug, const QStringList& capabilitySlugs) {
    Source s;
    s.id = idOf(id);
    s.slug = slug;
    s.name = slug;
    for (const QString& c : capabilitySlugs) {
        Capability capability;
        // The index is the list's size before the append, so source 20 numbers its first
        // capability 200 and source 21 starts at 210. Ids stay distinct across sources while each
        // has at most ten capabilities.
        capability.id = idOf(id * 10 + static_cast<int>(s.capabilities.size()));
        capability.slug = c;
        s.capabilities.push_back(capability);
    }
    return s;
}

}  // namespace

class DataManagerConnectionsTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // A seeded account, its connection holding tokens, whose data manager has started up.
    testing::Account& started() {
        // Seeding comes before the start because the tests read the published lists as soon as
        // this returns, so the rows must be there for the manager's first load.
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto connection = db.get_connection(coreId(kConnection));
            QVERIFY(connection.has_value());
            // Gives the teardown something to clear: on a row that never held tokens, the check
            // that they are gone would prove nothing.
            connection->tokens = "sealed-blob";
            connection->status = "active";
            QVERIFY(db.upsert_connection(*connection).has_value());
        });
        startAccount();
        return *account_;
    }

  private slots:
    // Qt Test runs init before and cleanup after every test function, so each test gets an account
    // of its own and rows written by one don't reach the next.
    void init() { openAccount(); }
    void cleanup() { closeAccount(); }

    // ---- teardown

    void disconnectFreezesThenMirrors() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        QCOMPARE(dm.connections().size(), 1);
        QCOMPARE(dm.connections()[0].tokens, std::optional(QStringLiteral("sealed-blob")));
        // Created after the start, so posts made while the manager was loading are not counted.
        TeardownPosts posts(dm);

        const auto f = a.connections->disconnectConnection(idOf(kConnection));
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QCOMPARE(posts.names, kBothPosts);
        QCOMPARE(dm.connections()[0].status, std::optional(QStringLiteral("disconnected")));
        QVERIFY(!dm.connections()[0].tokens);
        // Freezing a connection must also stop its channels: each is switched off and loses its
        // next sync time, or a scheduled sync would remain on show for a connection without
        // tokens.
        for (const Channel& c : dm.channels()) {
            QVERIFY(!c.enabled);
            QVERIFY(!c.nextSyncAt);
        }
        // The lookup sees the frozen connection.
        QCOMPARE(dm.hydrationLookup().connections.value(idOf(kConnection)).connection->status,
                 std::optional(QStringLiteral("disconnected")));
        // The messages stay.
        QVERIFY(!dm.messages().isEmpty());
        // The published lists are edited in memory without a reload, so they can't vouch for
        // storage. The row is read separately to show that both say the same.
        a.write([](const corvanta_core::StorageHandle& db) {
            QCOMPARE(db.get_connection(coreId(kConnection))->status, "disconnected");
        });
    }

    void refusedDisconnectChangesNothing() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        // Copies taken before the attempt. QList shares its data until one side changes, so these
        // keep the old content even if the manager publishes new lists.
        const QList<Connection> connections = dm.connections();
        const QList<Channel> channels = dm.channels();
        TeardownPosts posts(dm);
        // The database closes before the freeze reaches it.
        dm.dbQueue().run([service = a.service] { service->disconnect(); });
        // The close was queued first and the queue works in order, so the freeze finds a closed
        // database and reports false.
        const auto f = a.connections->disconnectConnection(idOf(kConnection));
        QVERIFY(testing::finishes(f));
        QVERIFY(!f.result());
        // Gives late posts and publications their chance to arrive. Without it, the checks that
        // nothing happened could pass too early.
        settle(dm);
        QVERIFY(posts.names.isEmpty());
        QCOMPARE(dm.connections(), connections);
        QCOMPARE(dm.channels(), channels);
    }

    void disconnectOfAnUnpublishedConnection() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        // Empties the published list while the row stays in storage, as if the connection had not
        // been loaded.
        dm.publishConnections({});
        TeardownPosts posts(dm);
        const auto f = a.connections->disconnectConnection(idOf(kConnection));
        QVERIFY(testing::finishes(f));
        // Storage decides the outcome, not the published list. With no entry to edit, the
        // connection list is published empty again, both posts still go out, and the channels are
        // found by their connection id and switched off.
        QVERIFY(f.result());
        QCOMPARE(posts.names, kBothPosts);
        QVERIFY(dm.connections().isEmpty());
        QVERIFY(!dm.channels().isEmpty());
        for (const Channel& c : dm.channels()) {
            QVERIFY(!c.enabled);
        }
    }

    void destroyReloadsBeforeItPosts() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        TeardownPosts posts(dm);
        const auto f = a.connections->destroyConnection(idOf(kConnection));
        QVERIFY(testing::finishes(f));
        QVERIFY(f.result());
        QCOMPARE(posts.names, kBothPosts);
        // One connection was published before the call. A zero at both posts shows that the reload
        // had finished before the first observer was told, so an observer that reads the lists at
        // once never sees the destroyed connection.
        QCOMPARE(posts.connectionCounts, (QList<qsizetype>{0, 0}));
        QVERIFY(dm.channels().isEmpty());
        QVERIFY(dm.messages().isEmpty());
    }

    void destroyWithoutDatabase() {
        DataManager dm(std::make_shared<LocalDataService>(account_->options()));
        ConnectionRows rows(dm);
        // Counts publications as well as posts, since a refused teardown must not even publish an
        // unchanged list again.
        QSignalSpy published(&dm, &DataManager::published);
        TeardownPosts posts(dm);
        // Both kinds of teardown are tried on the same manager, and each must finish with false
        // rather than leave its future pending.
        for (bool destroy : {true, false}) {
            const auto f = destroy ? rows.destroyConnection(idOf(kConnection))
                                   : rows.disconnectConnection(idOf(kConnection));
            QVERIFY(testing::finishes(f));
            QVERIFY(!f.result());
        }
        settle(dm);
        QVERIFY(posts.names.isEmpty());
        QCOMPARE(published.size(), 0);
    }

    // A sync that found the disk full shows on its channel (whose row could not record it) until
    // a sync of the channel succeeds; a recorded error of its own stays as it is.
    void aChannelWhoseSyncFoundTheDiskFullShowsItUntilItsNextSuccess() {
        DataManager dm(std::make_shared<LocalDataService>(account_->options()));
        const auto channel = [](const QUuid& id, std::optional<double> success,
                                std::optional<QString> error = std::nullopt) {
            Channel c;
            c.id = id;
            c.state = ChannelState{};
            c.state->lastSuccessAt = success;
            c.state->lastError = std::move(error);
            return c;
        };
        // Positions follow the order of publishing: 0 is the mailbox, 1 the calendar. A channel
        // without state and one without an error both give nullopt.
        const auto lastError = [&dm](int at) {
            const auto& state = dm.channels().at(at).state;
            return state ? state->lastError : std::nullopt;
        };
        const QUuid mail = QUuid::createUuid();
        const QUuid calendar = QUuid::createUuid();
        const QString own = QStringLiteral("HTTP 500");
        // The mailbox last succeeded at 100 and has no error, so the disk full text can show
        // there. The calendar already carries "HTTP 500", which must win over that text.
        dm.publishChannels({channel(mail, 100.0), channel(calendar, std::nullopt, own)});
        dm.noteChannelStorageFull(mail);
        dm.noteChannelStorageFull(calendar);
        dm.noteChannelStorageFull(QUuid::createUuid());  // not a channel here: nothing
        QCOMPARE(lastError(0), std::optional(channelStorageFullText()));
        QCOMPARE(lastError(1), std::optional(own));
        // Read again from the database, unchanged: still failing.
        dm.publishChannels({channel(mail, 100.0), channel(calendar, std::nullopt, own)});
        // The list just published carries no error for the mailbox, so the text must come from
        // what the manager remembers. The last success is still 100, so the note holds.
        QCOMPARE(lastError(0), std::optional(channelStorageFullText()));
        // A sync of the mailbox succeeded.
        dm.publishChannels({channel(mail, 160.0), channel(calendar, std::nullopt, own)});
        // The last success moved from 100 to 160, which ends the note.
        QCOMPARE(lastError(0), std::nullopt);
        dm.publishChannels({channel(mail, 160.0), channel(calendar, std::nullopt, own)});
        // Publishing the same 160 again must not bring the text back: the note is dropped for
        // good, not hidden for one publication.
        QCOMPARE(lastError(0), std::nullopt);
    }

    void insertConnectionInALaterTurn() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        Connection other = dm.connections()[0];
        other.id = idOf(77);
        other.name = QStringLiteral("Home");
        Connection renamed = dm.connections()[0];
        renamed.name = QStringLiteral("Office");
        // The change observers would re-read the list on each post.
        dm.removeNotificationObservers();
        // Connection 77 is put in the published list without being stored, so a re-read from
        // storage would lose it and the order checks below would fail.
        dm.publishConnections({dm.connections()[0], other});

        TeardownPosts posts(dm);
        a.connections->insertConnection(renamed);
        QCOMPARE(dm.connections()[0].name, QStringLiteral("Work"));  // not yet
        QTRY_COMPARE(posts.names, QStringList{changes::connectionsUpdated});
        // An entry with a known id is replaced where it stands: the renamed connection stays ahead
        // of 77 instead of moving to the end.
        QCOMPARE(testing::idsOf(dm.connections()), (QList<QUuid>{idOf(kConnection), idOf(77)}));
        QCOMPARE(dm.connections()[0].name, QStringLiteral("Office"));
        a.write([](const corvanta_core::StorageHandle& db) {
            QCOMPARE(db.get_connection(coreId(kConnection))->name, "Office");
        });

        Connection fresh = other;
        fresh.id = idOf(78);
        a.connections->insertConnection(fresh);
        QTRY_COMPARE(posts.names.size(), 2);
        // Id 78 is new to the list, so it is appended and the two earlier entries keep their
        // places.
        QCOMPARE(testing::idsOf(dm.connections()),
                 (QList<QUuid>{idOf(kConnection), idOf(77), idOf(78)}));
    }

    void insertConnectionWithoutDatabase() {
        DataManager dm(std::make_shared<LocalDataService>(account_->options()));
        ConnectionRows rows(dm);
        Connection c;
        c.id = idOf(5);
        c.name = QStringLiteral("Later");
        rows.insertConnection(c);
        // The list starts empty and no row can be stored, yet the connection still has to appear,
        // in a later turn.
        QTRY_COMPARE(testing::idsOf(dm.connections()), QList<QUuid>{idOf(5)});
    }

    void setConnectionStatus() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        TeardownPosts posts(dm);
        a.connections->setConnectionStatus(idOf(kConnection), QStringLiteral("needs_reconnection"));
        QTRY_COMPARE(posts.names, QStringList{changes::connectionsUpdated});
        QCOMPARE(dm.connections()[0].status, std::optional(QStringLiteral("needs_reconnection")));
        a.write([](const corvanta_core::StorageHandle& db) {
            QCOMPARE(db.get_connection(coreId(kConnection))->status, "needs_reconnection");
        });

        // Id 999 has neither a row nor a published entry, so nothing may be announced and the
        // count stays at the one post from before.
        a.connections->setConnectionStatus(idOf(999), QStringLiteral("gone"));
        settle(dm);
        QCOMPARE(posts.names.size(), 1);
    }

    // The writes are queued: with the queue held by a long write, both calls return at once,
    // the published list keeps its rows until the store has them, then follows.
    void connectionWritesDoNotWaitForTheQueue() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        Connection renamed = dm.connections()[0];
        renamed.name = QStringLiteral("Office");
        // Long enough to tell waiting from not waiting: a call that waited for the queue would
        // take close to 3000 ms, while the limit below is a third of that, 1000 ms, which leaves
        // room for a slow machine.
        constexpr int kHeldMs = 3000;
        {
            testing::TimedQueueHold hold(dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            a.connections->insertConnection(renamed);
            a.connections->setConnectionStatus(idOf(kConnection),
                                               QStringLiteral("needs_reconnection"));
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            // Runs whatever is already waiting in the event loop. A publication posted before the
            // store had the row would land here and change the name too early.
            QCoreApplication::processEvents();
            QCOMPARE(dm.connections()[0].name, QStringLiteral("Work"));
        }
        // The status was written second, so once it shows, the earlier rename must show too and
        // can be compared without another wait.
        QTRY_COMPARE(dm.connections()[0].status,
                     std::optional(QStringLiteral("needs_reconnection")));
        QCOMPARE(dm.connections()[0].name, QStringLiteral("Office"));
        a.write([](const corvanta_core::StorageHandle& db) {
            const auto row = db.get_connection(coreId(kConnection));
            QCOMPARE(row->name, "Office");
            // Both values in one row show that the status write left the new name alone.
            QCOMPARE(row->status, "needs_reconnection");
        });
    }

    // ---- filtered views of the published catalogue

    void catalogueFilters() {
        // No service is needed, because these filters read the published lists and never touch the
        // database.
        DataManager dm(nullptr);
        dm.publishChannels({channelOf(1, 10), channelOf(2, 11), channelOf(3, 10)});
        QCOMPARE(testing::idsOf(dm.channels(std::nullopt, std::nullopt)),
                 (QList<QUuid>{idOf(1), idOf(2), idOf(3)}));
        // An empty set and no set differ: nullopt leaves the filter out, while an empty set
        // matches no channel at all.
        QVERIFY(dm.channels(std::nullopt, QSet<QUuid>{}).isEmpty());
        QCOMPARE(testing::idsOf(dm.channels(std::nullopt, QSet<QUuid>{idOf(10)})),
                 (QList<QUuid>{idOf(1), idOf(3)}));
        // Both filters must hold. Channel 2 is asked for by id but belongs to connection 11, so
        // only 3 is left.
        QCOMPARE(testing::idsOf(dm.channels(QSet<QUuid>{idOf(3), idOf(2)}, QSet<QUuid>{idOf(10)})),
                 QList<QUuid>{idOf(3)});

        const Source own =
            sourceOf(20, QStringLiteral("Corvanta"), {QStringLiteral("authentication")});
        const Source mail = sourceOf(21, QStringLiteral("mail"), {QStringLiteral("email")});
        const Source hidden =
            sourceOf(22, QStringLiteral("MicroSoft"), {QStringLiteral("authentication")});
        // Differs from the others in the capital letter of its capability, which shows whether
        // capability slugs are compared exactly.
        const Source capital =
            sourceOf(23, QStringLiteral("gh"), {QStringLiteral("Authentication")});
        dm.publishSources({own, mail, hidden, capital});
        QList<Connection> connections;
        for (const auto& [id, source] : {std::pair{30, own}, std::pair{31, mail}}) {
            Connection c;
            c.id = idOf(id);
            c.source = source;
            connections.push_back(c);
        }
        dm.publishConnections(connections);
        const QSet<QString> corvanta{QStringLiteral("corvanta")};
        // The source's slug is lowered before the lookup, so "Corvanta" is found in the set as
        // "corvanta" and connection 30 drops out. The set itself is not lowered: in the next check
        // "Corvanta" matches nothing and both connections stay. Callers must pass lower case.
        QCOMPARE(testing::idsOf(dm.connections(std::nullopt, corvanta)), QList<QUuid>{idOf(31)});
        QCOMPARE(testing::idsOf(dm.connections(std::nullopt, {QStringLiteral("Corvanta")})),
                 (QList<QUuid>{idOf(30), idOf(31)}));
        QCOMPARE(testing::idsOf(dm.connections(QSet<QUuid>{idOf(30)}, {})), QList<QUuid>{idOf(30)});

        QCOMPARE(testing::idsOf(dm.sources(std::nullopt, false, false, {})),
                 (QList<QUuid>{idOf(20), idOf(21), idOf(22), idOf(23)}));
        // Authentication spelled exactly; the hidden slug in any case; the caller's slugs.
        QCOMPARE(testing::idsOf(dm.sources(std::nullopt, true, false, {})),
                 (QList<QUuid>{idOf(20), idOf(22)}));
        // Sources 20 and 22 pass the authentication filter, then 20 falls to the caller's slug and
        // 22 to the hidden one, so nothing is left.
        QCOMPARE(testing::idsOf(dm.sources(std::nullopt, true, true, corvanta)), QList<QUuid>{});
        QCOMPARE(testing::idsOf(dm.sources(std::nullopt, false, true, corvanta)),
                 (QList<QUuid>{idOf(21), idOf(23)}));
        // The result keeps the published order, whatever the order in which the ids were given.
        QCOMPARE(testing::idsOf(dm.sources(QSet<QUuid>{idOf(23), idOf(21)}, false, false, {})),
                 (QList<QUuid>{idOf(21), idOf(23)}));

        QStringList slugs;
        for (const Capability& c : dm.capabilities({QStringLiteral("authentication")})) {
            slugs.push_back(c.slug);
        }
        // The slugs passed in are the ones to leave out, not the ones to keep.
        QCOMPARE(slugs, QStringList{QStringLiteral("email")});
    }

    void connectionChannelsPreservesEditedFlags() {
        const QList<Channel> from{channelOf(1, 10, true), channelOf(2, 11, true),
                                  channelOf(3, 10, false), channelOf(4, 10, true)};
        // Channel 3 appears twice with opposite flags, so the result tells which entry was used.
        const QList<Channel> current{channelOf(1, 10, false), channelOf(3, 10, true),
                                     channelOf(3, 10, false)};
        auto enabledOf = [](const QList<Channel>& channels) {
            QList<bool> out;
            for (const Channel& c : channels) {
                out.push_back(c.enabled);
            }
            return out;
        };
        const auto plain = DataManager::connectionChannels(from, idOf(10), current, {});
        QCOMPARE(testing::idsOf(plain), (QList<QUuid>{idOf(1), idOf(3), idOf(4)}));
        // With no edited ids the current list has no say: the flags are those of the first list,
        // and channel 2 is gone because it belongs to connection 11.
        QCOMPARE(enabledOf(plain), (QList<bool>{true, false, true}));
        // Channel 4 is not in the current list and keeps its own flag; 3 takes the first entry.
        const auto kept =
            DataManager::connectionChannels(from, idOf(10), current, {idOf(1), idOf(3), idOf(4)});
        QCOMPARE(enabledOf(kept), (QList<bool>{false, true, true}));
    }

    // ---- collection queries

    void cachedQueriesReadOnce() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        // Drops whatever the start may have cached, so the first query has to read storage.
        dm.activityQueryCache().invalidate();
        const auto first = dm.queryActivities();
        QVERIFY(testing::finishes(first));
        QCOMPARE(testing::idsOf(first.result()), QList<QUuid>{idOf(kActivity)});
        // A row written behind the cache's back is not seen until the cache is invalidated.
        a.write([](const corvanta_core::StorageHandle& db) {
            corvanta_core::Activity extra;
            extra.id = coreId(99);
            extra.title = "Extra";
            extra.created_at = 1;
            extra.updated_at = 1;
            QVERIFY(db.upsert_activity(extra).has_value());
        });
        const auto cached = dm.queryActivities();
        QVERIFY(testing::finishes(cached));
        QCOMPARE(cached.result().size(), 1);
        dm.activityQueryCache().invalidate();
        const auto fresh = dm.queryActivities();
        QVERIFY(testing::finishes(fresh));
        QCOMPARE(fresh.result().size(), 2);

        const auto groups = dm.queryActivityGroups();
        const auto contacts = a.contacts->queryContacts();
        // Focus sessions have no cache in front of them and are read from storage on each call.
        const auto sessions = dm.queryFocusSessions();
        QVERIFY(testing::finishes(sessions));
        QCOMPARE(testing::idsOf(groups.result()), QList<QUuid>{idOf(kGroup)});
        QCOMPARE(contacts.result().size(), 3);
        QCOMPARE(testing::idsOf(sessions.result()), QList<QUuid>{idOf(kFocusSession)});
    }

    void closedDatabaseLeavesCachesAlone() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        dm.contactQueryCache().invalidate();
        // Taken after the invalidation, so a difference later on could come only from the queries.
        const auto generation = dm.contactQueryCache().snapshot().generation;
        a.dm->dbQueue().run([service = a.service] { service->disconnect(); }).waitForFinished();
        const auto contacts = a.contacts->queryContacts();
        const auto sessions = dm.queryFocusSessions();
        QVERIFY(testing::finishes(sessions));
        QVERIFY(contacts.result().isEmpty());
        QVERIFY(sessions.result().isEmpty());
        const auto snapshot = dm.contactQueryCache().snapshot();
        QCOMPARE(snapshot.generation, generation);
        // The empty answer of a closed database must not be kept. Once cached, it would be served
        // later as if the account had no contacts.
        QVERIFY(!snapshot.value);
    }

    void messageQueriesAndActivityLookup() {
        testing::Account& a = started();
        DataManager& dm = *a.dm;
        MessagesQueryScope scope;
        scope.channelId = idOf(kChannelA);
        const auto messages = a.messages->queryMessages(scope);
        const auto unread = a.messages->queryUnreadMessageCount(idOf(kChannelA), std::nullopt);
        QVERIFY(testing::finishes(unread));
        QCOMPARE(testing::idsOf(messages.result()),
                 (QList<QUuid>{idOf(kMessage1), idOf(kMessage2), idOf(kOldMessage)}));
        // Query results arrive with their channel and connection filled in, so a caller need not
        // look them up.
        for (const Message& m : messages.result()) {
            QVERIFY(m.channel.has_value());
            QVERIFY(m.connection.has_value());
        }
        // Compares with the service's own count instead of a fixed number, so the check holds if
        // the seeded messages change.
        const auto direct = a.dm->dbQueue().run([service = a.service] {
            return service->unreadMessageCount(idOf(kChannelA), std::nullopt);
        });
        QCOMPARE(unread.result(), direct.result());

        Activity first = dm.activities()[0];
        Activity second = first;
        second.title = QStringLiteral("second copy");
        // Two entries share one id. The lookup scans from the front and stops at the first match,
        // so the second copy is never returned.
        dm.publishActivities({first, second});
        QCOMPARE(dm.activity(first.id)->title, first.title);
        QVERIFY(!dm.activity(idOf(12345)));
    }
};

// Provides a QCoreApplication without a GUI: the queued publications need its event loop, but no
// display.
QTEST_GUILESS_MAIN(DataManagerConnectionsTest)
#include "data_manager_connections_test.moc"
