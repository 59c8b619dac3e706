/*
 * Qt Test cases for the data layer's in-memory side: the manager's published lists and the lookup
 * built from them, a generation-checked query cache, delivery from the database queue, and the
 * keys and sort orders of threads and contacts. Small builders at the top make records from plain
 * integers, so an expected id can be written as the same number that made the record. Most cases
 * build their own manager or cache and share nothing, but two use the process-wide manager, and
 * the one that installs its service has to run before anything else touches it. Asynchronous cases
 * spin the event loop until the results arrive.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <limits>

#include "data/collection_order.hpp"
#include "data/collection_query_cache.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/resident_thread_key.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;

namespace {

// Pads `n` in decimal to the eight digits of the first group, so `uuid(906)` is
// 00000906-0000-4000-8000-000000000000. Equal numbers give equal ids, which the comparisons below
// rely on. Keep `n` between 0 and 99999999: a longer first group no longer parses and gives the
// null id.
QUuid uuid(int n) {
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

// The slug doubles as the name. Without `refresh` the interval stays absent, which is different
// from zero.
Capability capability(int id, const char* slug, std::optional<qint64> refresh = std::nullopt) {
    Capability c;
    c.id = uuid(id);
    c.name = QString::fromLatin1(slug);
    c.slug = QString::fromLatin1(slug);
    c.topLevelRefreshIntervalSeconds = refresh;
    return c;
}

Source source(int id, const char* slug, QList<Capability> capabilities) {
    Source s;
    s.id = uuid(id);
    s.name = QString::fromLatin1(slug);
    s.slug = QString::fromLatin1(slug);
    s.capabilities = std::move(capabilities);
    return s;
}

// `connectionId` is what ties a channel to a connection: `channel(1, 5)` belongs to `connection(5,
// ...)`.
Channel channel(int id, int connectionId) {
    Channel c;
    c.id = uuid(id);
    c.connectionId = uuid(connectionId);
    c.name = QStringLiteral("channel %1").arg(id);
    return c;
}

Connection connection(int id, const char* sourceSlug) {
    Connection c;
    c.id = uuid(id);
    c.name = QStringLiteral("connection %1").arg(id);
    // The connection's own source gets an id 900 above the connection's, so it can't be mistaken
    // for a catalogue source that has the same slug.
    c.source = source(900 + id, sourceSlug, {});
    c.source.description = QStringLiteral("own source");
    return c;
}

const QUuid kKeyedChannelA = uuid(101);
const QUuid kKeyedChannelB = uuid(102);

// Thread `n` of a channel, carrying an external id (none: it goes by its own id).
Thread keyedThread(int n, const QUuid& channel, std::optional<QString> externalId) {
    Thread t;
    t.id = uuid(n);
    t.channelId = channel;
    t.externalId = std::move(externalId);
    return t;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with `_data`
// supplies the rows for the slot it is named after. Moving a slot can therefore change what ran
// before it.
class DataManagerTest : public QObject {
    Q_OBJECT

  private slots:
    // First, before anything reaches the shared manager: it is built over the installed
    // service, and a later install changes nothing.
    void sharedManagerTakesTheInstalledService() {
        auto service = std::make_shared<LocalDataService>();
        QVERIFY(DataManager::installSharedLocalDataService(service));
        QCOMPARE(DataManager::shared().localDataService(), service.get());
        // The second install reports false, and the address check after it shows that the first
        // service is still the one in use.
        QVERIFY(!DataManager::installSharedLocalDataService(std::make_shared<LocalDataService>()));
        QCOMPARE(DataManager::shared().localDataService(), service.get());
    }

    void allCapabilitiesKeepsTheFirstOfEachSlug() {
        DataManager dm(nullptr);
        // Both sources offer "email" with the same id but with intervals of 60 and 300. The result
        // keeps 60, from the source published first, and lists the slugs in the order they were
        // first met: email, calendar, contacts.
        dm.publishSources(
            {source(1, "gmail", {capability(10, "email", 60), capability(11, "calendar")}),
             source(2, "imap", {capability(10, "email", 300), capability(12, "contacts")})});
        const QList<Capability> all = dm.allCapabilities();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].slug, QStringLiteral("email"));
        QCOMPARE(all[0].topLevelRefreshIntervalSeconds, std::optional<qint64>(60));
        QCOMPARE(all[1].slug, QStringLiteral("calendar"));
        QCOMPARE(all[2].slug, QStringLiteral("contacts"));
    }

    void withCatalogueSources() {
        DataManager dm(nullptr);
        Source catalogue = source(1, "gmail", {capability(10, "email")});
        catalogue.categories = {Category{uuid(20), QStringLiteral("Mail"), QStringLiteral("mail"),
                                         std::nullopt, Instant{5}}};
        // The matching source sits between one with another slug and a later one that repeats
        // "gmail". Matching by position, or taking the last match, would bring in "calendar" or
        // "tasks" instead of "email".
        dm.publishSources({source(3, "outlook", {capability(11, "calendar")}), catalogue,
                           source(4, "gmail", {capability(12, "tasks")})});
        // No published source has this slug, so the connection must come back equal to what went
        // in, and still in second place.
        const Connection unmatched = connection(7, "slack");
        const QList<Connection> out = dm.withCatalogueSources({connection(6, "gmail"), unmatched});
        QCOMPARE(out.size(), 2);
        // The first catalogue source with the slug gives capabilities and categories only.
        QCOMPARE(out[0].id, uuid(6));
        QCOMPARE(out[0].source.capabilities, catalogue.capabilities);
        QCOMPARE(out[0].source.categories, catalogue.categories);
        // 906 is 900 + 6, the connection's own source id. Had the whole catalogue source been
        // copied over, this would be `uuid(1)` and the description would be lost.
        QCOMPARE(out[0].source.id, uuid(906));
        QCOMPARE(out[0].source.description, std::optional<QString>(QStringLiteral("own source")));
        QVERIFY(out[1] == unmatched);
    }

    // Publishing channels or connections rebuilds the lookup; a copy taken earlier keeps what
    // it held.
    void publishingRebuildsTheHydrationLookup() {
        DataManager dm(nullptr);
        QSignalSpy spy(&dm, &DataManager::published);
        dm.publishConnections({connection(5, "gmail")});
        // Channel 1 appears twice, first under connection 5 and then under 6, so the lookup holds
        // two channels, not three.
        dm.publishChannels({channel(1, 5), channel(2, 6), channel(1, 6)});
        QCOMPARE(spy.size(), 2);
        // The first index picks the emission, the second its argument. Each publish call emits
        // once, in call order, naming the collection that changed.
        QCOMPARE(spy[0][0].value<DataManager::Collection>(), DataManager::Collection::connections);
        QCOMPARE(spy[1][0].value<DataManager::Collection>(), DataManager::Collection::channels);

        const HydrationLookup before = dm.hydrationLookup();
        QCOMPARE(before.channels.size(), 2);
        QCOMPARE(before.channels[uuid(1)]->connectionId, uuid(6));  // the later entry wins
        QCOMPARE(before.connections.size(), 1);

        // Publishing replaces the whole list, so an empty one clears the channels in the manager's
        // lookup, while the copy in `before` still has its two.
        dm.publishChannels({});
        QVERIFY(dm.hydrationLookup().channels.isEmpty());
        QCOMPARE(before.channels.size(), 2);
    }

    // Each row: which of channel and connection the lookup knows, and what the record carries.
    void hydration_data() {
        // The first three columns set up the input, the last two state the outcome: whether a
        // channel is filled in, and whether the connection comes from the lookup or stays the
        // record's own.
        QTest::addColumn<bool>("hasChannelId");
        QTest::addColumn<bool>("channelKnown");
        QTest::addColumn<bool>("connectionKnown");
        QTest::addColumn<bool>("expectChannel");
        QTest::addColumn<bool>("expectLookupConnection");
        QTest::newRow("no channel id: unchanged") << false << true << true << false << false;
        QTest::newRow("unknown channel: unchanged") << true << false << true << false << false;
        // The channel is attached even though its connection can't be found; the record then keeps
        // its own connection and source.
        QTest::newRow("channel without its connection: channel only")
            << true << true << false << true << false;
        QTest::newRow("all known") << true << true << true << true << true;
    }
    void hydration() {
        QFETCH(bool, hasChannelId);
        QFETCH(bool, channelKnown);
        QFETCH(bool, connectionKnown);
        QFETCH(bool, expectChannel);
        QFETCH(bool, expectLookupConnection);
        HydrationLookup lookup;
        if (channelKnown) {
            // The channel points at connection 5, so hydration takes two steps: channel id 1 to
            // the channel, then the channel's `connectionId` to the connection.
            lookup.channels.insert(uuid(1), channel(1, 5));
        }
        if (connectionKnown) {
            lookup.connections.insert(uuid(5), connection(5, "gmail"));
        }
        // The record's own connection and source stay unless the lookup has newer ones.
        const Connection own = connection(8, "own");
        // Connection 8 carries source 908 and the lookup's connection 5 carries source 905, so the
        // checks can tell which of the two a record ended up with.
        Message m;
        m.id = uuid(100);
        m.channelId = hasChannelId ? std::optional(uuid(1)) : std::nullopt;
        m.connection = own;
        m.source = own.source;
        Thread t;
        t.id = uuid(101);
        t.channelId = m.channelId;
        t.connection = own;
        t.source = own.source;
        Activity a;
        a.id = uuid(102);
        a.channelId = m.channelId;
        a.connection = own;
        a.source = own.source;

        const Message hm = lookup.hydrate(m);
        const Thread ht = lookup.hydrate(t);
        const Activity ha = lookup.hydrate(a);
        // The builder gives the same values for the same arguments, so a freshly built connection
        // 5 equals the one put in the lookup.
        const Connection wanted = expectLookupConnection ? connection(5, "gmail") : own;
        QCOMPARE(hm.channel.has_value(), expectChannel);
        QCOMPARE(ht.channel.has_value(), expectChannel);
        QCOMPARE(ha.channel.has_value(), expectChannel);
        QVERIFY(hm.connection == wanted && ht.connection == wanted && ha.connection == wanted);
        // The source has to follow the connection: a record that takes the lookup's connection
        // takes that connection's source too.
        QVERIFY(hm.source == wanted.source && ht.source == wanted.source &&
                ha.source == wanted.source);
        QVERIFY(HydrationLookup::empty().hydrate(m) == m);
    }

    void queryCacheGenerations() {
        // A snapshot carries the value together with the generation it was read at. A writer hands
        // that generation back, and the cache takes the value only if no invalidation has come in
        // between.
        CollectionQueryCache<QList<int>> cache;
        QVERIFY(!cache.snapshot().value);

        // An invalidation between the snapshot and the store keeps the stale list out.
        const auto before = cache.snapshot();
        cache.invalidate();
        cache.storeIfCurrent({1}, before.generation);
        QVERIFY(!cache.snapshot().value);

        const auto current = cache.snapshot();
        cache.storeIfCurrent({2}, current.generation);
        QCOMPARE(cache.snapshot().value, std::optional(QList<int>{2}));

        // store() after an invalidation stores at the new generation.
        cache.invalidate();
        cache.store({3});
        QCOMPARE(cache.snapshot().value, std::optional(QList<int>{3}));
        // The generation moves by exactly one for the single invalidation since `current`; storing
        // does not move it.
        QCOMPARE(cache.snapshot().generation, current.generation + 1);

        // Starts at the largest generation to check the wrap: one invalidation takes it to 0, and
        // the stored value is dropped there as at any other step.
        CollectionQueryCache<QList<int>> atMax(std::numeric_limits<quint64>::max());
        atMax.store({4});
        atMax.invalidate();
        QCOMPARE(atMax.snapshot().generation, quint64{0});
        QVERIFY(!atMax.snapshot().value);
    }

    void readThroughReadsOncePerGeneration() {
        CollectionQueryCache<QList<int>> cache;
        int reads = 0;
        // Each read returns its own running number, so the list shows which read it came from: {1}
        // twice means that the second call was served from the cache.
        auto read = [&reads] {
            ++reads;
            return QList<int>{reads};
        };
        // Without open storage: empty, and the cache is left as it was.
        cache.store({7});
        QCOMPARE(readThrough(cache, false, read), QList<int>{});
        QCOMPARE(cache.snapshot().value, std::optional(QList<int>{7}));
        QCOMPARE(reads, 0);

        cache.invalidate();
        QCOMPARE(readThrough(cache, true, read), QList<int>{1});
        QCOMPARE(readThrough(cache, true, read), QList<int>{1});
        QCOMPARE(reads, 1);

        // A change while the read runs: the read's list is used but not kept.
        cache.invalidate();
        // The invalidation lands after `readThrough` has started, so the generation it began with
        // is out of date by the time the list is ready. The caller still gets {2}, the cache stays
        // empty, and the next call has to read again, giving {3}.
        auto racing = [&] {
            cache.invalidate();
            return read();
        };
        QCOMPARE(readThrough(cache, true, racing), QList<int>{2});
        QVERIFY(!cache.snapshot().value);
        QCOMPARE(readThrough(cache, true, read), QList<int>{3});
    }

    // The shared manager's queue: the caller resumes once, on its own thread.
    void onDatabaseQueueResumesTheCallerOnce() {
        QObject context;
        int resumed = 0;
        bool onCallerThread = false;
        // The block gives 42 only when it runs on the shared manager's queue, so the check on
        // `value` also proves where it ran.
        onDatabaseQueue([] {
            return DataManager::shared().dbQueue().isCurrent() ? 42 : -1;
        }).then(&context, [&](int value) {
            ++resumed;
            onCallerThread = QThread::currentThread() == context.thread();
            QCOMPARE(value, 42);
        });
        // The continuation is delivered through this thread's event loop, which this macro keeps
        // running while it waits. A plain comparison would still see 0.
        QTRY_COMPARE(resumed, 1);
        QVERIFY(onCallerThread);
        // Keeps the loop running a little longer, so that a second delivery would be counted.
        QTest::qWait(20);
        QCOMPARE(resumed, 1);
    }

    // The queue's results come back to the manager's thread, where they are published in the
    // order the blocks were queued.
    void resultsPublishedInQueueOrder() {
        DataManager dm(nullptr);
        QList<int> published;
        // Reads the list from inside the signal, so the manager must have replaced it before it
        // emits.
        connect(&dm, &DataManager::published, this, [&] { published << dm.workLogs().size(); });
        for (int n = 1; n <= 20; ++n) {
            // The first function runs on the queue, the second on the thread of `dm`. Block `n`
            // returns `n` logs, so the size seen at each publish tells which block it came from.
            dm.dbQueue().run(
                &dm,
                [n] {
                    QList<WorkLog> logs(n);
                    return logs;
                },
                [&dm](QFuture<QList<WorkLog>> f) { dm.publishWorkLogs(f.result()); });
        }
        QTRY_COMPARE(published.size(), 20);
        for (int i = 0; i < 20; ++i) {
            // The sizes must read 1, 2, 3 up to 20; a swapped, merged or lost result would break
            // the sequence.
            QCOMPARE(published[i], i + 1);
        }
    }

    // ---- keys and orders

    void residentThreadKeys_data() {
        QTest::addColumn<std::optional<QString>>("threadId");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("expected");
        const QString own = uuidLower(uuid(5));
        QTest::newRow("thread id") << std::optional(QStringLiteral("T1"))
                                   << std::optional(QStringLiteral("ch:ext")) << "T1";
        // Only the first colon splits the key: "ch:ext:more" gives "ext:more", with the second
        // colon kept as part of the external id.
        QTest::newRow("empty thread id: the key's external id")
            << std::optional(QString()) << std::optional(QStringLiteral("ch:ext:more"))
            << "ext:more";
        QTest::newRow("no colon: own id")
            << std::optional(QString()) << std::optional(QStringLiteral("nocolon")) << own;
        QTest::newRow("nothing after the colon: own id")
            << std::optional<QString>() << std::optional(QStringLiteral("ch:")) << own;
        QTest::newRow("no key: own id")
            << std::optional<QString>() << std::optional<QString>() << own;
    }
    void residentThreadKeys() {
        QFETCH(std::optional<QString>, threadId);
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, expected);
        Message m;
        m.id = uuid(5);
        m.channelId = kKeyedChannelA;
        m.threadId = threadId;
        m.key = key;
        // The key's channel comes from the message's `channelId`; the "ch" prefix in the text is
        // not used for it.
        QCOMPARE(ResidentThreadKey::forMessage(m), (ResidentThreadKey{kKeyedChannelA, expected}));

        // The thread that carries that external id has the same key and hash.
        const Thread t = keyedThread(9, kKeyedChannelA, expected);
        QCOMPARE(ResidentThreadKey::forThread(t), ResidentThreadKey::forMessage(m));
        // Equal keys must hash alike, or a set or hash filled from threads would miss the key made
        // from a message.
        QCOMPARE(qHash(ResidentThreadKey::forThread(t)), qHash(ResidentThreadKey::forMessage(m)));
    }

    void threadKeysAndEquality() {
        Thread t = keyedThread(3, kKeyedChannelA, QString());
        // Only an absent external id falls back to the thread's own id. For a message, by
        // contrast, an empty thread id counts as missing.
        QCOMPARE(ResidentThreadKey::forThread(t).externalId, QString());  // empty is kept
        t.externalId.reset();
        QCOMPARE(ResidentThreadKey::forThread(t).externalId, uuidLower(uuid(3)));

        const ResidentThreadKey none{std::nullopt, QStringLiteral("x")};
        const ResidentThreadKey a{kKeyedChannelA, QStringLiteral("x")};
        // Two absent channels compare equal, but an absent one differs from any real channel. The
        // external id is compared with case, so "x" and "X" are different threads.
        QVERIFY(none == (ResidentThreadKey{std::nullopt, QStringLiteral("x")}));
        QVERIFY(!(none == a));
        QVERIFY(!(a == (ResidentThreadKey{kKeyedChannelB, QStringLiteral("x")})));
        QVERIFY(!(a == (ResidentThreadKey{kKeyedChannelA, QStringLiteral("X")})));
        QCOMPARE((QSet<ResidentThreadKey>{none, a, none}).size(), 2);
    }

    void threadOrderIsStableNewestFirst() {
        QList<Thread> threads;
        // The two times alternate, so both pairs of equals start out apart. Newest first gives 2
        // and 4 (30), then 1 and 3 (10), each pair in its input order.
        for (const auto& [n, latest] :
             {std::pair{1, 10.0}, std::pair{2, 30.0}, std::pair{3, 10.0}, std::pair{4, 30.0}}) {
            Thread t;
            t.id = uuid(n);
            t.latestMessageAt = Instant{latest};
            threads.push_back(t);
        }
        sortInThreadOrder(threads);
        QCOMPARE(testing::idsOf(threads), (QList<QUuid>{uuid(2), uuid(4), uuid(1), uuid(3)}));
    }

    void contactOrder() {
        // A null argument leaves the field unset instead of setting it to an empty string.
        auto contact = [](int n, const char* first, const char* email = nullptr) {
            Contact c;
            c.id = uuid(n);
            if (first != nullptr) {
                c.firstName = QString::fromUtf8(first);
            }
            if (email != nullptr) {
                c.email = QString::fromUtf8(email);
            }
            return c;
        };
        // Case does not order; equal names keep their order; a contact without a name sorts
        // by its e-mail, one with nothing as "Unknown Contact".
        QList<Contact> contacts{contact(1, "bob"),
                                contact(2, nullptr),
                                contact(3, "Alice"),
                                contact(4, "Bob"),
                                contact(5, nullptr, "carol@example.com"),
                                contact(6, "alice")};
        sortInContactOrder(contacts);
        QCOMPARE(testing::idsOf(contacts),
                 (QList<QUuid>{uuid(3), uuid(6), uuid(1), uuid(4), uuid(5), uuid(2)}));
    }
};

// Creates a core application without a GUI, which supplies the event loop the asynchronous cases
// wait on. The moc include below is needed because the `Q_OBJECT` class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DataManagerTest)
#include "data_manager_test.moc"
