/*
 * Checks the data manager's contact operations against a seeded account with a local database and
 * a fake provider queue. Each test calls started() first, makes its calls, and waits with settle()
 * or on the returned future, since the writes finish asynchronously. It then compares what is
 * published, what is stored and what reached the fake queue, as these can differ. A semaphore
 * makes the database queue busy, and SQL triggers written through a second connection make a
 * deletion fail.
 */
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The data manager's clock is held at this value, so the times it writes can be compared exactly.
constexpr double kContactsStamp = 1'800'000'000.0;

// The numbers are handed to idOf, which puts their digits at the end of a uuid: 72 becomes
// 00000000-0000-4000-8000-000000000072. The expected log lines spell such ids out, so changing a
// number means changing those texts too.
enum ContactsSeedId : int {
    kBookA = 70,    // contacts, enabled
    kBookB = 71,    // contacts, enabled
    kBookOff = 72,  // contacts, disabled
    kLinkA = 80,
    kLinkB = 81,
};

// Only builds the channel; started() stores and publishes it. The external id follows from the
// number, so book 70 has "book-70".
Channel contactsBook(int id, bool enabled, const QString& name) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.capability = QStringLiteral("contacts");
    c.name = name;
    c.externalId = QStringLiteral("book-%1").arg(id);
    c.enabled = enabled;
    return c;
}

// Link 80 gets the external id "people/80", which the expected payloads repeat. The time of the
// last sync is left unset, so the link counts as never synced; completedWriteBackStampsTheLink
// depends on that.
ContactChannel contactLink(int id, int contact, int channel, std::optional<QString> etag) {
    ContactChannel l;
    l.id = idOf(id);
    l.contactId = idOf(contact);
    l.channelId = idOf(channel);
    l.externalId = QStringLiteral("people/%1").arg(id);
    l.externalEtag = std::move(etag);
    l.createdAt = Instant{1000.0 + id};
    l.updatedAt = Instant{1000.0 + id};
    return l;
}

// With the other text fields empty, a create payload has a single key and an update payload shows
// every other key cleared. Saving the result under a seeded id replaces that whole contact.
Contact onlyFirstName(int id, const QString& first) {
    Contact c;
    c.id = idOf(id);
    c.firstName = first;
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// The update entity of a contact with only a first name: every text key, the others empty.
const QString kUpdateEntityOfAnna = QStringLiteral(
    R"({"address_city":"","address_country":"","address_state":"","address_street":"",)"
    R"("address_zip":"","company":"","department":"","email":"","email_secondary":"",)"
    R"("facebook":"","fax":"","first_name":"Anna","instagram":"","job_title":"",)"
    R"("last_name":"","linked_in":"","middle_name":"","nickname":"","notes":"","phone":"",)"
    R"("phone_home":"","phone_mobile":"","phone_work":"","title":"","twitter":"",)"
    R"("website":""})");

// The account's services, with completed write-backs recorded on the contacts' links by the
// data manager itself, as the application does.
class AppliedWriteBack final : public testing::RecordingServices {
  public:
    using RecordingServices::RecordingServices;
    // Hands the result back to the data manager, so a posted completion travels the whole way to
    // the stored link.
    void applyWriteBackResult(const QUuid& contact, const QUuid& channel,
                              const std::optional<QString>& etag) override {
        account_.dm->applyWriteBackResult(contact, channel, etag);
    }
};

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, and for each data row as
// well, so every run begins with a newly opened account and an empty fake queue.
class DataManagerContactsTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    // Outlives the account's data manager, which calls it.
    std::unique_ptr<AppliedWriteBack> writeBack_;
    // Shared with the data manager: the tests read the recorded actions and calls through this
    // pointer while the data manager uses the same object.
    std::shared_ptr<FakeProviderActionQueue> queue_;

    // The seed, the clock, the fake queue and the services are put in place before the account
    // starts. Further channels are added afterwards, so they come on top of the seeded ones.
    testing::Account& started(const QList<Channel>& extraChannels = {}) {
        account_->seed(&seedAccount);
        account_->dm->setClock([] { return Instant{kContactsStamp}; });
        account_->dm->setProviderActionQueue(queue_);
        writeBack_ = std::make_unique<AppliedWriteBack>(*account_);
        account_->dm->attachAccountServices(writeBack_->lifecycle());
        startAccount();
        if (!extraChannels.isEmpty()) {
            // The service is called directly here, past the data manager, so nothing is published
            // by it. The published list is extended by hand below, because the contact operations
            // look up their channels there.
            account_->dm->dbQueue().runSync([s = account_->service, extraChannels] {
                for (const Channel& c : extraChannels) {
                    s->insertChannel(c);
                }
            });
            QList<Channel> channels = account_->dm->channels();
            channels.append(extraChannels);
            account_->dm->publishChannels(channels);
        }
        return *account_;
    }

    // Reads the database and not the published links, to show that a change was really stored. The
    // answer is empty if there is no such link.
    std::optional<ContactChannel> storedLink(int id) {
        for (const ContactChannel& l : account_->dm->dbQueue().runSync(
                 [s = account_->service] { return s->fetchAll<ContactChannel>(); })) {
            if (l.id == idOf(id)) {
                return l;
            }
        }
        return std::nullopt;
    }

    // Counts the rows through a connection of its own. The provider deletions are written by the
    // store together with the contacts' deletion and never pass through the fake queue's enqueued
    // list, so they can only be counted here.
    qint64 storedActionCount() {
        RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
        return db.texts(QStringLiteral("SELECT count(*) FROM action_queue")).value(0).toLongLong();
    }

  private slots:
    // The fake queue has to exist before a test calls started(), which passes it on.
    void init() {
        openAccount();
        queue_ = std::make_shared<FakeProviderActionQueue>();
    }
    void cleanup() { closeAccount(); }

    // The first two columns run in parallel: names[i] and capabilities[i] describe one channel.
    // The third is the expected set in sorted order.
    void ownEmailAddresses_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QStringList>("own");
        QTest::newRow("display name and angle brackets")
            << QStringList{QStringLiteral("Ann Lee <Ann.Lee@Example.com>")}
            << QStringList{QStringLiteral("email")}
            << QStringList{QStringLiteral("ann.lee@example.com")};
        QTest::newRow("same address twice")
            << QStringList{QStringLiteral("a@x.org"), QStringLiteral("A <A@X.org>")}
            << QStringList{QStringLiteral("email"), QStringLiteral("email")}
            << QStringList{QStringLiteral("a@x.org")};
        // The capability is compared exactly, so this channel is ignored although its name is an
        // address.
        QTest::newRow("capability in another case")
            << QStringList{QStringLiteral("a@x.org")} << QStringList{QStringLiteral("Email")}
            << QStringList{};
        QTest::newRow("no address in the name")
            << QStringList{QStringLiteral("Inbox")} << QStringList{QStringLiteral("email")}
            << QStringList{};
    }
    void ownEmailAddresses() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, own);
        testing::Account& a = started();
        QList<Channel> channels;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The channels get the ids 90, 91 and so on, and every second one is disabled; the
            // enabled flag plays no part in the result.
            Channel c = contactsBook(90 + static_cast<int>(i), i % 2 == 0, names[i]);
            c.capability = capabilities[i];
            channels.push_back(c);
        }
        // Replaces the published channels altogether, so that the seeded ones add no addresses of
        // their own.
        a.dm->publishChannels(channels);
        QStringList found = a.dm->ownEmailAddresses().values();
        // A set gives its values in no particular order, hence the sorting before the comparison.
        found.sort();
        QCOMPARE(found, own);
    }

    // A save replaces the published contact in place, or appends a new one, stores it and
    // announces it as the user's write.
    void saveContactReplacesInPlaceOrAppends() {
        testing::Account& a = started();
        const qsizetype count = a.dm->contacts().size();
        // Bob's place is noted before the save, to show afterwards that the new contact took the
        // same one.
        const qsizetype position = [&] {
            for (qsizetype i = 0; i < a.dm->contacts().size(); ++i) {
                if (a.dm->contacts()[i].id == idOf(kContactBob)) {
                    return i;
                }
            }
            return qsizetype(-1);
        }();
        // Stops the test if Bob was not found, as -1 is no index for the comparison below.
        QVERIFY(position >= 0);
        a.dm->saveContact(onlyFirstName(kContactBob, QStringLiteral("Robert")));
        a.dm->saveContact(onlyFirstName(33, QStringLiteral("New")));
        settle(*a.dm);
        // Two saves but one contact more: Bob's replaced a contact, and only id 33 was new.
        QCOMPARE(a.dm->contacts().size(), count + 1);
        QCOMPARE(a.dm->contacts()[position].firstName, QStringLiteral("Robert"));
        QCOMPARE(a.dm->contacts().last().id, idOf(33));
        // The published list alone would not show that the contact was written, so the database is
        // asked as well.
        const auto stored =
            a.dm->dbQueue().runSync([s = a.service] { return s->fetchAll<Contact>(); });
        QVERIFY(std::any_of(stored.cbegin(), stored.cend(), [](const Contact& c) {
            return c.id == idOf(kContactBob) && c.firstName == QStringLiteral("Robert");
        }));
    }

    // The saves of a contact, its link and its note while the database queue is busy: none
    // waits for it, nothing is published before it is stored, and all three are stored and
    // published, the contact's change posted, once the queue is free.
    void savesDoNotWaitForABusyQueue() {
        testing::Account& a = started();
        const qsizetype contacts = a.dm->contacts().size();
        QList<QString> posted;
        const auto token = ChangeCenter::shared().observe(
            changes::contactsUpdated,
            [&posted](const ChangeNotification&) { posted.push_back(QStringLiteral("contacts")); });
        // A failed check returns from the test at once. The guard takes the observer away on that
        // path too, before the list it writes to is gone.
        const auto observing = qScopeGuard([token] { ChangeCenter::shared().remove(token); });
        ContactNote note;
        note.id = idOf(86);
        note.contactId = idOf(33);
        note.userId = kUser;
        note.content = QStringLiteral("Met at the fair");
        note.createdAt = Instant{5};
        note.updatedAt = Instant{5};
        QSemaphore gate;
        // Occupies the database queue until the semaphore is released, or for 5 seconds at most.
        // The three saves below have to line up behind it.
        a.dm->dbQueue().run([&gate] { (void)gate.tryAcquire(1, 5000); });
        QElapsedTimer clock;
        clock.start();
        std::optional<bool> saved;
        a.dm->saveContact(onlyFirstName(33, QStringLiteral("New")),
                          [&saved](bool stored) { saved = stored; });
        a.dm->saveContactChannel(contactLink(kLinkA, 33, kChannelA, std::nullopt));
        a.dm->saveContactNote(note);
        // The limit lies well below the 5000 ms for which the queue can be held, so a save that
        // waited for the queue would exceed it.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Gives a completion that came too early the chance to be delivered; without this, the
        // checks below could pass merely because no event had been handled yet.
        QCoreApplication::processEvents();
        QCOMPARE(a.dm->contacts().size(), contacts);
        QVERIFY(a.dm->contactChannels(idOf(33)).isEmpty() &&
                a.dm->contactNotes(idOf(33)).isEmpty());
        // Still empty, so the callback has been called neither with true nor with false.
        QVERIFY(!saved);
        gate.release();
        settle(*a.dm);
        QCOMPARE(saved, std::optional(true));
        QCOMPARE(a.dm->contacts().size(), contacts + 1);
        QCOMPARE(a.dm->contactChannels(idOf(33)).size(), 1);
        QCOMPARE(a.dm->contactNotes(idOf(33)).size(), 1);
        QVERIFY(storedLink(kLinkA).has_value());
        // Exactly one entry: the contact's save posts the change, while the saves of the link and
        // the note do not.
        QCOMPARE(posted, QList<QString>{QStringLiteral("contacts")});
    }

    // Archiving writes the published copies in one batch and queues an update per linked
    // book; ids of contacts not published do nothing.
    void archiveContactsQueuesUpdates() {
        testing::Account& a = started({contactsBook(kBookA, true, QStringLiteral("Family"))});
        a.dm->saveContactChannel(contactLink(kLinkA, kContactAnna, kBookA, QStringLiteral("e1")));
        // No published contact has id 99, so the call returns before anything is written or
        // queued.
        a.dm->archiveContacts({idOf(99)});
        QCoreApplication::processEvents();
        QVERIFY(queue_->enqueued.isEmpty());

        a.dm->archiveContacts({idOf(kContactAnna), idOf(kContactBob)});
        settle(*a.dm);
        // Two contacts are archived but only Anna is linked to a book, so there is one update.
        QCOMPARE(queue_->enqueued.size(), 1);
        QCOMPARE(toText(queue_->enqueued.front().actionType), QStringLiteral("update_contact"));
        QCOMPARE(queue_->enqueued.front().entityId, idOf(kContactAnna));
        for (const Contact& c : a.dm->contacts()) {
            if (c.id == idOf(kContactAnna) || c.id == idOf(kContactBob)) {
                QVERIFY(c.isArchived);
                QCOMPARE(c.updatedAt, Instant{kContactsStamp});
            }
        }
        // Reads both contacts back from the database, since the published copies carry the flag
        // regardless of what was stored.
        a.write([](const corvanta_core::StorageHandle& db) {
            for (int id : {kContactAnna, kContactBob}) {
                QVERIFY(db.get_contact(coreId(id))->is_archived);
            }
        });
    }

    // The payloads handed to the provider's processors: a create carries only the non-empty
    // fields; an update every text key, with the link's ids and its etag when it has one.
    void writeBackPayloads() {
        testing::Account& a = started({contactsBook(kBookA, true, QStringLiteral("Family")),
                                       contactsBook(kBookB, true, QStringLiteral("Work")),
                                       contactsBook(kBookOff, false, QStringLiteral("Old"))});
        // The spaces around the name are intended: the expected payloads hold "Anna", so they also
        // show that the text is trimmed for the provider.
        const Contact anna = onlyFirstName(kContactAnna, QStringLiteral(" Anna "));

        a.dm->createContact(anna, ContactCreateTarget::channel(idOf(kBookA)));
        settle(*a.dm);
        QCOMPARE(queue_->enqueued.size(), 1);
        const Action create = queue_->enqueued.front();
        QCOMPARE(toText(create.actionType), QStringLiteral("create_contact"));
        QCOMPARE(payloadJson(create), QStringLiteral(R"({"entity":{"first_name":"Anna"}})"));
        QCOMPARE(create.entityType, QStringLiteral("contact"));
        QCOMPARE(create.entityId, idOf(kContactAnna));
        QCOMPARE(create.channelId, idOf(kBookA));
        QCOMPARE(create.connectionId, idOf(kConnection));
        QCOMPARE(create.queue, QStringLiteral("provider"));
        QCOMPARE(create.maxRetries, 3);
        QVERIFY(!create.scheduledFor);

        // Emptied so that the count and the indices below cover the updates alone.
        queue_->enqueued.clear();
        // One link has an etag and the other none, which gives both forms of the update payload.
        // The links need not be awaited: updateContact reads them on the same queue, after these
        // saves.
        a.dm->saveContactChannel(contactLink(kLinkA, kContactAnna, kBookA, QStringLiteral("e1")));
        a.dm->saveContactChannel(contactLink(kLinkB, kContactAnna, kBookB, std::nullopt));
        a.dm->updateContact(anna);
        settle(*a.dm);
        QCOMPARE(queue_->enqueued.size(), 2);
        QCOMPARE(payloadJson(queue_->enqueued[0]),
                 QStringLiteral(R"({"entity":)") + kUpdateEntityOfAnna +
                     QStringLiteral(R"(,"etag":"e1","externalId":"people/80",)"
                                    R"("resourceName":"people/80"})"));
        // The second payload has no "etag" key at all, as its link holds none.
        QCOMPARE(payloadJson(queue_->enqueued[1]),
                 QStringLiteral(R"({"entity":)") + kUpdateEntityOfAnna +
                     QStringLiteral(R"(,"externalId":"people/81","resourceName":"people/81"})"));
    }

    void createTargets_data() {
        QTest::addColumn<QList<int>>("enabledBooks");
        // 0: none, -1: local only, else the channel's seed id.
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("logged");
        // Builds the whole expected log line; the id in it is that of kContactAnna. An empty text
        // in this column means that no line is looked for.
        const auto local = [](const char* target) {
            return QStringLiteral(
                       "[DataManager] createContact 00000000-0000-4000-8000-000000000031"
                       ": kept Corvanta-local (target=%1)")
                .arg(QLatin1String(target));
        };
        QTest::newRow("one book, no target") << QList<int>{kBookA} << 0 << true << QString();
        QTest::newRow("two books, no target")
            << QList<int>{kBookA, kBookB} << 0 << false << local("none");
        QTest::newRow("no book, no target") << QList<int>{} << 0 << false << local("none");
        // The enabled book A does not step in for the disabled one that was named; the contact
        // stays local.
        QTest::newRow("disabled book") << QList<int>{kBookA} << int(kBookOff) << false
                                       << local("channel(00000000-0000-4000-8000-000000000072)");
        QTest::newRow("local") << QList<int>{kBookA} << -1 << false << local("corvantaLocal");
    }
    // Where a new contact goes: the only enabled book by default, a named enabled book, else
    // the local store alone (with one line naming the target).
    void createTargets() {
        QFETCH(QList<int>, enabledBooks);
        QFETCH(int, target);
        QFETCH(bool, queued);
        QFETCH(QString, logged);
        // The disabled book is there in every row. With "one book, no target" there are thus two
        // address books, and book A is the default only because the disabled one is not counted.
        QList<Channel> books{contactsBook(kBookOff, false, QStringLiteral("Old"))};
        for (int id : enabledBooks) {
            books.push_back(contactsBook(id, true, QStringLiteral("Book")));
        }
        testing::Account& a = started(books);
        // Has to be in place before the call, because createContact writes its line at once, even
        // before the contact is stored.
        StoreLogCapture log;
        const std::optional<ContactCreateTarget> chosen =
            target == 0    ? std::nullopt
            : target == -1 ? std::optional(ContactCreateTarget::corvantaLocal())
                           : std::optional(ContactCreateTarget::channel(idOf(target)));
        a.dm->createContact(onlyFirstName(kContactAnna, QStringLiteral("Anna")), chosen);
        settle(*a.dm);
        QCOMPARE(queue_->enqueued.size(), queued ? 1 : 0);
        if (!logged.isEmpty()) {
            QVERIFY2(log.lines().contains(logged), qPrintable(log.lines().join(u'\n')));
        }
    }

    // A deletion whose transaction fails leaves every contact, published and stored, and no
    // provider action; a successful one of repeated ids deletes each once, announces them and
    // wakes the queue only for the actions it wrote.
    void deleteContactsAllOrNothing() {
        testing::Account& a = started({contactsBook(kBookA, true, QStringLiteral("Family"))});
        a.dm->saveContactChannel(contactLink(kLinkA, kContactAnna, kBookA, std::nullopt));
        // Stored before the triggers are written through a connection of the test's: a write of
        // the data manager's still under way would find the database locked by that one.
        settle(*a.dm);
        QVERIFY(storedLink(kLinkA).has_value());
        const qsizetype count = a.dm->contacts().size();
        // Later counts are compared with this one, so actions the seed may have stored do not
        // matter.
        const qint64 actionsBefore = storedActionCount();
        {
            // The inner block closes this connection before the data manager writes again. Both
            // triggers are needed to refuse the deletion whether it removes the contact's row or
            // updates it.
            RawDatabase db(a.databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(QStringLiteral(
                "CREATE TRIGGER refuse_contact_delete BEFORE DELETE ON contact BEGIN "
                "SELECT RAISE(ABORT, 'refused by the test'); END; "
                "CREATE TRIGGER refuse_contact_update BEFORE UPDATE ON contact BEGIN "
                "SELECT RAISE(ABORT, 'refused by the test'); END")));
        }
        auto failed = a.dm->deleteContacts({idOf(kContactAnna)}, true);
        QVERIFY(QTest::qWaitFor([&] { return failed.isFinished(); }, 20000));
        QVERIFY(!failed.result().has_value());
        // The error has to come from the core's storage, and its text has to be the trigger's;
        // this rules out a deletion that failed for some other reason.
        QVERIFY(std::holds_alternative<corvanta_core::CoreStorageError>(failed.result().error()));
        QVERIFY2(describe(failed.result().error()).contains(QStringLiteral("refused by the test")),
                 qPrintable(describe(failed.result().error())));
        QCOMPARE(a.dm->contacts().size(), count);
        QCOMPARE(storedActionCount(), actionsBefore);
        QVERIFY(!queue_->calls.contains(QStringLiteral("wake")));
        {
            // The triggers have to go before the next deletion, which is meant to succeed.
            RawDatabase db(a.databasePath(), RawDatabase::Extension::none);
            QVERIFY(
                db.exec(QStringLiteral("DROP TRIGGER refuse_contact_delete; "
                                       "DROP TRIGGER refuse_contact_update")));
        }

        // Collects one entry per posted change, holding the number of contact ids it names. The
        // observer is removed before the list is returned, so the later deletion of Zed is not
        // recorded.
        const QList<QString> posted = [&] {
            QList<QString> seen;
            const auto token = ChangeCenter::shared().observe(
                changes::contactsUpdated, [&seen](const ChangeNotification& n) {
                    const auto ids = uuidSet(n, changes::touchedIdsKey).value_or(QSet<QUuid>());
                    seen.push_back(QString::number(ids.size()));
                });
            // Anna is named twice, so three ids stand for two contacts: the change names 2 ids,
            // and the list becomes shorter by 2.
            auto done = a.dm->deleteContacts(
                {idOf(kContactAnna), idOf(kContactAnna), idOf(kContactBob)}, true);
            // On failure the check macros return without a value, which this lambda with its list
            // result does not allow. Wrapped in a lambda of its own, the macro leaves only that
            // one.
            [&] { QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 20000)); }();
            [&] {
                QVERIFY2(done.result().has_value(),
                         qPrintable(done.result().has_value() ? QString()
                                                              : describe(done.result().error())));
            }();
            settle(*a.dm);
            ChangeCenter::shared().remove(token);
            return seen;
        }();
        QCOMPARE(posted, QList<QString>{QStringLiteral("2")});
        QCOMPARE(a.dm->contacts().size(), count - 2);
        // Anna's link gives one provider deletion; Bob has no link and adds none.
        QCOMPARE(storedActionCount(), actionsBefore + 1);
        QCOMPARE(queue_->calls.count(QStringLiteral("wake")), 1);

        // Local-only contacts: nothing to queue, so the queue is left alone.
        auto local = a.dm->deleteContacts({idOf(kContactZed)}, true);
        QVERIFY(QTest::qWaitFor([&] { return local.isFinished(); }, 20000));
        // Still the one call from the deletion before: no action was written for Zed, so the queue
        // was not woken again.
        QCOMPARE(queue_->calls.count(QStringLiteral("wake")), 1);
        QCOMPARE(a.dm->contacts().size(), count - 3);
    }

    // A posted completion of a contact write-back reaches the link: its etag and sync time.
    // Without an etag only a link never synced is stamped.
    void completedWriteBackStampsTheLink() {
        testing::Account& a = started({contactsBook(kBookA, true, QStringLiteral("Family"))});
        a.dm->saveContactChannel(contactLink(kLinkA, kContactAnna, kBookA, QStringLiteral("old")));
        // Posts the notification of a completed action, with the ids as text. An absent etag is
        // left out of the map, which is how a completion without one arrives.
        const auto post = [](const char* type, std::optional<QString> etag) {
            QVariantMap info{{QStringLiteral("actionType"), QString::fromLatin1(type)},
                             {QStringLiteral("entityId"), uuidLower(idOf(kContactAnna))},
                             {QStringLiteral("channelId"), uuidLower(idOf(kBookA))}};
            if (etag) {
                info.insert(QStringLiteral("etag"), *etag);
            }
            ChangeCenter::shared().post(
                ChangeNotification{QStringLiteral("ActionQueueActionCompleted"), info, {}});
        };

        // The link was never synced, so even a completion without an etag stamps it, and the old
        // etag stays.
        post("update_contact", std::nullopt);
        settle(*a.dm);
        QCOMPARE(storedLink(kLinkA)->externalEtag, QStringLiteral("old"));
        QCOMPARE(storedLink(kLinkA)->lastSyncedAt, Instant{kContactsStamp});

        // The clock moves on by 60 seconds so that a second stamp would show. The link already has
        // a sync time and there is no etag, so the first time has to remain.
        a.dm->setClock([] { return Instant{kContactsStamp + 60}; });
        post("update_contact", std::nullopt);
        settle(*a.dm);
        QCOMPARE(storedLink(kLinkA)->lastSyncedAt, Instant{kContactsStamp});

        // The completion of a create takes the same way as that of an update. As it brings an
        // etag, both the etag and the time are replaced.
        post("create_contact", QStringLiteral("new-tag"));
        settle(*a.dm);
        QCOMPARE(storedLink(kLinkA)->externalEtag, QStringLiteral("new-tag"));
        QCOMPARE(storedLink(kLinkA)->lastSyncedAt, Instant{kContactsStamp + 60});
        // The published link has to follow the stored one, or a later merge would build its update
        // with the old etag.
        QCOMPARE(a.dm->contactChannels(idOf(kContactAnna)).front().externalEtag,
                 QStringLiteral("new-tag"));

        StoreLogCapture log;
        // Bob has no link to book A, so the result has nowhere to go: one log line names the
        // contact and the channel, and no link is saved.
        a.dm->applyWriteBackResult(idOf(kContactBob), idOf(kBookA), QStringLiteral("x"));
        settle(*a.dm);
        QVERIFY(log.lines().contains(
            QStringLiteral("[DataManager] applyWriteBackResult: no contact_channel for "
                           "contact=00000000-0000-4000-8000-000000000032 "
                           "channel=00000000-0000-4000-8000-000000000070")));
    }
};

// Runs the tests under a QCoreApplication, without a GUI; its event handling is what delivers the
// results of the database queue.
QTEST_GUILESS_MAIN(DataManagerContactsTest)
#include "data_manager_contacts_test.moc"
