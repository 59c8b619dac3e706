// The contacts screen over a scratch account: a merge stores the survivor, moves notes and
// links and queues the providers' work in one go, a failure anywhere stores nothing and shows no
// banner, and Undo takes back what the providers have not seen; deletion, creation targets,
// selection and the duplicate scan's token.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "contacts/contacts_controller.hpp"
#include "contacts/contacts_testutil.hpp"
#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "live/change_center.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

enum ContactsScreenSeed : int {
    kBook1 = 70,
    kBook2 = 71,
    kBook3 = 72,
    kSurvivor = 90,
    kSecondary = 91,
    kThird = 92,
    kSurvivorLink = 100,
    kSecondaryLink1 = 101,
    kSecondaryLink2 = 102,
    kNote1 = 110,
    kNote2 = 111,
};

Channel contactsBook(int id) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.capability = QStringLiteral("contacts");
    c.name = QStringLiteral("Book %1").arg(id);
    c.externalId = QStringLiteral("book-%1").arg(id);
    c.enabled = true;
    return c;
}

Contact person(int id, const QString& first, const QString& company, double updated) {
    Contact c;
    c.id = idOf(id);
    c.firstName = first;
    c.lastName = QStringLiteral("Ortiz");
    c.company = company;
    c.createdAt = Instant{1000};
    c.updatedAt = Instant{updated};
    return c;
}

ContactChannel link(int id, int contact, bool primary) {
    ContactChannel l;
    l.id = idOf(id);
    l.contactId = idOf(contact);
    l.channelId = idOf(kBook1);
    l.externalId = QStringLiteral("people/%1").arg(id);
    l.isPrimary = primary;
    l.createdAt = Instant{1000.0 + id};
    l.updatedAt = Instant{1000.0 + id};
    return l;
}

ContactNote note(int id, int contact) {
    ContactNote n;
    n.id = idOf(id);
    n.contactId = idOf(contact);
    n.userId = kUser;
    n.content = QStringLiteral("note %1").arg(id);
    n.createdAt = Instant{2000.0 + id};
    n.updatedAt = Instant{2000.0 + id};
    return n;
}

// The detail editor as the screen sees it: asked to commit before the selection moves.
class RecordingEditor : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE void commitPending() { ++commits; }
    int commits = 0;
};

}  // namespace

class ContactsControllerTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::shared_ptr<FakeProviderActionQueue> queue_;
    std::unique_ptr<ContactsController> screen_;
    testing::FakeContactsScreenHost host_;

    testing::Account& started(int books = 1) {
        account_->seed(&seedAccount);
        account_->dm->setProviderActionQueue(queue_);
        startAccount();
        QList<Channel> channels;
        for (int i = 0; i < books; ++i) {
            channels.push_back(contactsBook(kBook1 + i));
        }
        storeAndPublishChannels(*account_, channels);
        return *account_;
    }

    ContactsController& screen(ContactsScreenServices extra = {}) {
        extra.dataManager = account_->dm.get();
        extra.contactRows = account_->contacts.get();
        extra.clock = [] { return Instant{1'800'000'000.0}; };
        screen_ = std::make_unique<ContactsController>(host_, std::move(extra));
        screen_->appear();
        [&] { QTRY_VERIFY(screen_->hasLoaded()); }();
        return *screen_;
    }

    void loaded() {
        settle(*account_->dm);
        QTest::qWait(200);  // the live query's quiet period
        QCoreApplication::processEvents();
    }

    QStringList stored(const QString& sql) {
        RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
        return db.texts(sql);
    }

    // The pair of the merge cases: the survivor (company "Acme", an e-mail address) and the
    // secondary ("ACME", a mobile number, two notes), linked as asked.
    void seedPair(int survivorLinks, int secondaryLinks) {
        DataManager& dm = *account_->dm;
        Contact survivor = person(kSurvivor, QStringLiteral("Ana"), QStringLiteral("Acme"), 5000);
        survivor.email = QStringLiteral("ana@acme.example");
        Contact secondary = person(kSecondary, QStringLiteral("Ana"), QStringLiteral("ACME"), 4000);
        secondary.phoneMobile = QStringLiteral("+1 555 0100");
        dm.saveContact(survivor);
        dm.saveContact(secondary);
        dm.saveContactNote(note(kNote1, kSecondary));
        dm.saveContactNote(note(kNote2, kSecondary));
        if (survivorLinks > 0) {
            dm.saveContactChannel(link(kSurvivorLink, kSurvivor, true));
        }
        if (secondaryLinks > 0) {
            dm.saveContactChannel(link(kSecondaryLink1, kSecondary, true));
        }
        if (secondaryLinks > 1) {
            dm.saveContactChannel(link(kSecondaryLink2, kSecondary, false));
        }
        loaded();
    }

    ContactsController::MergeRequest pairRequest() {
        ContactsController::MergeRequest request;
        for (const Contact& c : account_->dm->contacts()) {
            if (c.id == idOf(kSurvivor)) {
                request.primary = c;
            } else if (c.id == idOf(kSecondary)) {
                request.secondary = c;
            }
        }
        return request;
    }

    void wait(QFuture<void> f) {
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
        loaded();
    }

  private slots:
    void init() {
        openAccount();
        queue_ = std::make_shared<FakeProviderActionQueue>();
        host_ = testing::FakeContactsScreenHost();
        ContactsController::pendingContactSelection().reset();
        ContactsController::pendingDuplicateReview() = false;
    }
    void cleanup() {
        screen_.reset();
        closeAccount();
    }

    // The survivor, its links and notes for each way the two are linked; then Undo, before the
    // queue ran, cancels what the merge queued and puts both contacts back.
    void mergeMatrix_data() {
        QTest::addColumn<int>("survivorLinks");
        QTest::addColumn<int>("secondaryLinks");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("survivorLinksAfter");
        QTest::addColumn<int>("deletes");
        QTest::addColumn<int>("updates");
        QTest::newRow("neither linked") << 0 << 0 << false << QStringList{} << 0 << 0;
        // The secondary's links move, primary flag kept, and carry the survivor's update.
        QTest::newRow("only the secondary linked")
            << 0 << 2 << true
            << QStringList{uuidLower(idOf(kSecondaryLink1)) + "|1",
                           uuidLower(idOf(kSecondaryLink2)) + "|0"}
            << 0 << 2;
        QTest::newRow("both linked")
            << 1 << 2 << false << QStringList{uuidLower(idOf(kSurvivorLink)) + "|1"} << 2 << 1;
        QTest::newRow("only the survivor linked")
            << 1 << 0 << false << QStringList{uuidLower(idOf(kSurvivorLink)) + "|1"} << 0 << 1;
    }
    void mergeMatrix() {
        QFETCH(int, survivorLinks);
        QFETCH(int, secondaryLinks);
        QFETCH(bool, moved);
        QFETCH(QStringList, survivorLinksAfter);
        QFETCH(int, deletes);
        QFETCH(int, updates);
        started();
        seedPair(survivorLinks, secondaryLinks);
        ContactsController& s = screen();
        const QString survivor = uuidLower(idOf(kSurvivor));
        const QString secondary = uuidLower(idOf(kSecondary));

        ContactMerge::Resolutions choice{
            {QStringLiteral("company"), ContactMerge::Side::secondary}};
        wait(s.applyMerge(pairRequest(), choice));
        QCOMPARE(stored("SELECT id FROM contact WHERE id = '" + secondary + "'"), QStringList{});
        QCOMPARE(stored("SELECT company FROM contact WHERE id = '" + survivor + "'"),
                 QStringList{"ACME"});
        QCOMPARE(stored("SELECT contact_id FROM contact_note WHERE status = 'active' AND id IN ('" +
                        uuidLower(idOf(kNote1)) + "', '" + uuidLower(idOf(kNote2)) + "')"),
                 (QStringList{survivor, survivor}));
        QCOMPARE(stored("SELECT id || '|' || is_primary FROM contact_channel WHERE contact_id = '" +
                        survivor + "' AND status = 'active' ORDER BY id"),
                 survivorLinksAfter);
        QCOMPARE(stored("SELECT count(*) FROM action_queue WHERE action_type = 'delete_contact'"),
                 QStringList{QString::number(deletes)});
        QCOMPARE(stored("SELECT count(*) FROM action_queue WHERE action_type = 'update_contact' "
                        "AND entity_id = '" +
                        survivor + "'"),
                 QStringList{QString::number(updates)});
        QCOMPARE(s.selection(), QSet<QUuid>{idOf(kSurvivor)});
        QVERIFY(s.mergeUndo().has_value());
        QCOMPARE(s.mergeUndo()->movedLinks, moved);
        QCOMPARE(s.mergeUndoText(), QStringLiteral("Merged \"Ana Ortiz\" into \"Ana Ortiz\"."));
        QCOMPARE(host_.logs.last(),
                 QStringLiteral("[CRMView] Merged contact ") + uuidUpper(idOf(kSecondary)) +
                     " into " + uuidUpper(idOf(kSurvivor)) +
                     " (movedLinks=" + (moved ? "true" : "false") + ", notes=2)");
        QVERIFY(!s.isBulkActionInFlight());
        QCOMPARE(queue_->calls.contains(QStringLiteral("wake")), deletes + updates > 0);
        QVERIFY(host_.toasts.isEmpty());

        wait(s.undoMergeNow());
        // Nothing reached the providers: what was queued is gone, nothing new was handed over.
        QCOMPARE(stored("SELECT count(*) FROM action_queue"), QStringList{"0"});
        QVERIFY(queue_->enqueued.isEmpty());
        QCOMPARE(stored("SELECT company FROM contact WHERE first_name = 'Ana' ORDER BY company"),
                 (QStringList{"ACME", "Acme"}));
        QCOMPARE(stored("SELECT contact_id FROM contact_note WHERE status = 'active' AND id IN ('" +
                        uuidLower(idOf(kNote1)) + "', '" + uuidLower(idOf(kNote2)) + "')"),
                 (QStringList{secondary, secondary}));
        QCOMPARE(stored("SELECT count(*) FROM contact_channel WHERE contact_id = '" + secondary +
                        "' AND status = 'active'"),
                 QStringList{QString::number(secondaryLinks)});
        QCOMPARE(s.selection(), (QSet<QUuid>{idOf(kSurvivor), idOf(kSecondary)}));
        QVERIFY(!s.mergeUndo().has_value());
        QVERIFY(host_.toasts.isEmpty());
        QCOMPARE(host_.logs.last(), QStringLiteral("[CRMView] Undid merge of ") +
                                        uuidUpper(idOf(kSecondary)) + " into " +
                                        uuidUpper(idOf(kSurvivor)));
    }

    // A failure in the secondary's deletion, or a merged contact that cannot be read back,
    // leaves both contacts, their notes and the queue as they were, with an error and no
    // banner.
    void failedMergeStoresNothing_data() {
        QTest::addColumn<bool>("unconvertible");
        QTest::addColumn<QString>("error");
        QTest::newRow("delete refused") << false << "refused by the test";
        QTest::newRow("unconvertible result") << true << "cannot be read back";
    }
    void failedMergeStoresNothing() {
        QFETCH(bool, unconvertible);
        QFETCH(QString, error);
        started();
        seedPair(1, 2);
        ContactsScreenServices services;
        if (unconvertible) {
            services.mergedContact = [](const Contact&, const Contact&,
                                        const ContactMerge::Resolutions&,
                                        Instant) -> std::expected<Contact, QString> {
                return std::unexpected(QStringLiteral("the merged contact x cannot be read back"));
            };
        } else {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(QStringLiteral(
                "CREATE TRIGGER refuse_contact_delete BEFORE DELETE ON contact BEGIN "
                "SELECT RAISE(ABORT, 'refused by the test'); END")));
        }
        ContactsController& s = screen(std::move(services));
        s.setSelection({idOf(kSurvivor), idOf(kSecondary)});
        wait(s.applyMerge(pairRequest(), {}));
        QCOMPARE(stored("SELECT company FROM contact WHERE first_name = 'Ana' ORDER BY company"),
                 (QStringList{"ACME", "Acme"}));
        QCOMPARE(stored("SELECT count(*) FROM contact_note WHERE status = 'active' AND "
                        "contact_id = '" +
                        uuidLower(idOf(kSecondary)) + "'"),
                 QStringList{"2"});
        QCOMPARE(stored("SELECT count(*) FROM contact_channel WHERE status = 'active'"),
                 QStringList{"3"});
        QCOMPARE(stored("SELECT count(*) FROM action_queue"), QStringList{"0"});
        QCOMPARE(account_->dm->contactNotes(idOf(kSecondary)).size(), 2);
        QVERIFY(!s.mergeUndo().has_value());
        QVERIFY(s.mergeUndoText().isEmpty());
        QCOMPARE(host_.toasts.size(), 1);
        QVERIFY2(host_.toasts.first().contains(error), qPrintable(host_.toasts.first()));
        QVERIFY(host_.logs.last().startsWith(QStringLiteral("[CRMView] Merge apply failed: ")));
        QVERIFY(!s.isBulkActionInFlight());
        QCOMPARE(s.selection(), (QSet<QUuid>{idOf(kSurvivor), idOf(kSecondary)}));
    }

    // Undo while the database queue is busy: the GUI thread does not wait for it, the banner
    // goes at once, and the merge is taken back once the queue is free, also when the screen
    // is gone by then.
    void undoDoesNotWaitForABusyQueue() {
        started();
        seedPair(1, 2);
        ContactsController& s = screen();
        wait(s.applyMerge(pairRequest(), {}));
        QVERIFY(s.mergeUndo().has_value());
        QSemaphore gate;
        account_->dm->dbQueue().run([&gate] { (void)gate.tryAcquire(1, 5000); });
        QElapsedTimer clock;
        clock.start();
        const QFuture<void> undone = s.undoMergeNow();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!undone.isFinished());
        QVERIFY(!s.mergeUndo().has_value());
        screen_.reset();
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return undone.isFinished(); }, 20000));
        loaded();
        QCOMPARE(stored("SELECT company FROM contact WHERE first_name = 'Ana' ORDER BY company"),
                 (QStringList{"ACME", "Acme"}));
        QCOMPARE(stored("SELECT count(*) FROM action_queue"), QStringList{"0"});
    }

    // A new contact while the database queue is busy: the sheet's save returns at once, and the
    // contact is stored, queued at its book and selected once the queue is free.
    void newContactDoesNotWaitForABusyQueue() {
        started(1);
        ContactsController& s = screen();
        QSemaphore gate;
        account_->dm->dbQueue().run([&gate] { (void)gate.tryAcquire(1, 5000); });
        const Contact fresh = person(kThird, QStringLiteral("New"), QStringLiteral("Co"), 1);
        QElapsedTimer clock;
        clock.start();
        s.saveNewContact(fresh, std::nullopt);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(s.selection().isEmpty());
        gate.release();
        settle(*account_->dm);
        QCOMPARE(s.selection(), QSet<QUuid>{fresh.id});
        QCOMPARE(stored("SELECT count(*) FROM contact WHERE id = '" + uuidLower(fresh.id) + "'"),
                 QStringList{"1"});
        QCOMPARE(queue_->enqueued.size(), 1);
        QVERIFY(host_.toasts.isEmpty());
    }

    // A provider hears of a merge only when the merge changed something of the contact it
    // holds, and then gets the whole survivor (the chosen company, the secondary's number, the
    // survivor's address and names): its update replaces each field it names, and a field left
    // out would be cleared there.
    void mergeWritesBackWhereSomethingChanged_data() {
        QTest::addColumn<int>("survivorLinks");
        QTest::addColumn<int>("secondaryLinks");
        QTest::addColumn<int>("updates");
        QTest::newRow("both linked") << 1 << 2 << 1;
        QTest::newRow("only the secondary linked") << 0 << 2 << 2;
    }
    void mergeWritesBackWhereSomethingChanged() {
        QFETCH(int, survivorLinks);
        QFETCH(int, secondaryLinks);
        QFETCH(int, updates);
        started();
        seedPair(survivorLinks, secondaryLinks);
        ContactsController& s = screen();
        ContactMerge::Resolutions choice{
            {QStringLiteral("company"), ContactMerge::Side::secondary}};
        wait(s.applyMerge(pairRequest(), choice));
        const QStringList payloads =
            stored("SELECT payload FROM action_queue WHERE action_type = 'update_contact'");
        QCOMPARE(payloads.size(), updates);
        for (const QString& payload : payloads) {
            const QJsonObject entity =
                QJsonDocument::fromJson(payload.toUtf8()).object().value("entity").toObject();
            const std::pair<const char*, const char*> fields[] = {{"first_name", "Ana"},
                                                                  {"company", "ACME"},
                                                                  {"phone_mobile", "+1 555 0100"},
                                                                  {"email", "ana@acme.example"}};
            for (const auto& [key, value] : fields) {
                QCOMPARE(entity.value(QLatin1String(key)).toString(), QString::fromUtf8(value));
            }
        }
    }

    // Undo after the providers took the work: the old survivor is written back there, and a
    // secondary whose deletion went out is made again at its provider, so that the person is
    // not lost there.
    void undoAfterTheQueueRan_data() {
        QTest::addColumn<bool>("deletionSent");
        QTest::newRow("the update and the deletion went out") << true;
        QTest::newRow("only the update went out") << false;
    }
    void undoAfterTheQueueRan() {
        QFETCH(bool, deletionSent);
        started();
        seedPair(1, 2);
        ContactsController& s = screen();
        wait(s.applyMerge(pairRequest(), {}));
        {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(
                QStringLiteral("UPDATE action_queue SET retries = 1, status = 'processing'") +
                (deletionSent ? QString()
                              : QStringLiteral(" WHERE action_type != 'delete_contact'"))));
        }
        wait(s.undoMergeNow());
        settle(*account_->dm);
        QStringList handed;
        for (const Action& a : queue_->enqueued) {
            handed << toText(a.actionType) + '|' +
                          (a.entityId ? uuidLower(*a.entityId) : QString()) + '|' +
                          (a.channelId ? uuidLower(*a.channelId) : QString());
        }
        handed.sort();
        const QString book = uuidLower(idOf(kBook1));
        QStringList expected{"update_contact|" + uuidLower(idOf(kSurvivor)) + '|' + book};
        if (deletionSent) {
            // The secondary is made again at its provider with its former values.
            expected.prepend("create_contact|" + uuidLower(idOf(kSecondary)) + '|' + book);
            const auto create = std::ranges::find_if(queue_->enqueued, [](const Action& a) {
                return a.actionType == ActionType::createContact;
            });
            QVERIFY(create != queue_->enqueued.end());
            const QJsonObject entity =
                create->payload.value(QStringLiteral("entity")).value().toObject();
            QCOMPARE(entity.value(QStringLiteral("phone_mobile")).toString(),
                     QStringLiteral("+1 555 0100"));
            QCOMPARE(entity.value(QStringLiteral("company")).toString(), QStringLiteral("ACME"));
        }
        QCOMPARE(handed, expected);
        QVERIFY(host_.toasts.isEmpty());
        // A deletion that went out leaves no link to the removed person; one taken back leaves
        // both links.
        QCOMPARE(stored("SELECT count(*) FROM contact_channel WHERE status = 'active' AND "
                        "contact_id = '" +
                        uuidLower(idOf(kSecondary)) + "'"),
                 QStringList{deletionSent ? "0" : "2"});
        QCOMPARE(stored("SELECT count(*) FROM action_queue WHERE action_type = 'delete_contact'"),
                 QStringList{deletionSent ? "2" : "0"});
        QCOMPARE(stored("SELECT count(*) FROM contact WHERE first_name = 'Ana'"), QStringList{"2"});
    }

    // Who survives: the linked one when only one is, else the later update, ties to the first.
    void orderedMergeRequest_data() {
        QTest::addColumn<int>("aLinks");
        QTest::addColumn<int>("bLinks");
        QTest::addColumn<double>("aUpdated");
        QTest::addColumn<double>("bUpdated");
        QTest::addColumn<bool>("aSurvives");
        QTest::newRow("only b linked, a newer") << 0 << 1 << 9.0 << 1.0 << false;
        QTest::newRow("only a linked, b newer") << 1 << 0 << 1.0 << 9.0 << true;
        QTest::newRow("both linked, b newer") << 1 << 1 << 1.0 << 9.0 << false;
        QTest::newRow("neither, tie") << 0 << 0 << 5.0 << 5.0 << true;
    }
    void orderedMergeRequest() {
        QFETCH(int, aLinks);
        QFETCH(int, bLinks);
        QFETCH(double, aUpdated);
        QFETCH(double, bUpdated);
        QFETCH(bool, aSurvives);
        started();
        const Contact a = person(kSurvivor, QStringLiteral("A"), QStringLiteral("X"), aUpdated);
        const Contact b = person(kSecondary, QStringLiteral("B"), QStringLiteral("Y"), bUpdated);
        if (aLinks > 0) {
            account_->dm->saveContactChannel(link(kSurvivorLink, kSurvivor, true));
        }
        if (bLinks > 0) {
            account_->dm->saveContactChannel(link(kSecondaryLink1, kSecondary, true));
        }
        ContactsController& s = screen();
        QCOMPARE(s.orderedMergeRequest(a, b).primary.id, aSurvives ? a.id : b.id);
        QCOMPARE(s.orderedMergeRequest(a, b).secondary.id, aSurvives ? b.id : a.id);
    }

    // The bulk merge opens the sheet only for exactly two listed contacts, and clears the banner.
    void mergeSelectedNeedsTwoListedContacts() {
        started();
        seedPair(0, 0);
        ContactsController& s = screen();
        s.setSelection({idOf(kSurvivor)});
        s.mergeSelected();
        QVERIFY(!s.mergeRequest().has_value());
        s.setSelection({idOf(kSurvivor), idOf(kSecondary), idOf(kContactBob)});
        s.mergeSelected();
        QVERIFY(!s.mergeRequest().has_value());
        s.setSelection({idOf(kSurvivor), idOf(kThird)});
        s.mergeSelected();
        QVERIFY(!s.mergeRequest().has_value());
        s.setSelection({idOf(kSurvivor), idOf(kSecondary)});
        s.mergeSelected();
        QVERIFY(s.mergeRequest().has_value());
        QCOMPARE(s.mergeRequest()->primary.id, idOf(kSurvivor));
        QVERIFY(s.mergeSheetObject() != nullptr);
        s.confirmMerge();
        QTRY_VERIFY(s.mergeUndo().has_value());
        QVERIFY(!s.mergeRequest().has_value());
        QVERIFY(s.mergeSheetObject() == nullptr);
    }

    // Deletion: the confirmation's texts, a failure keeps the selection and shows the alert,
    // a success empties it.
    void deletion() {
        started();
        seedPair(0, 0);
        ContactsController& s = screen();
        s.requestDeletion(uuidLower(idOf(kSurvivor)));
        QVERIFY(s.showingDeleteConfirmation());
        QCOMPARE(s.deleteConfirmationTitle(), QStringLiteral("Delete Ana Ortiz?"));
        QCOMPARE(s.deleteConfirmationMessage(),
                 QStringLiteral("This permanently removes the selected contact from Corvanta and "
                                "supported provider accounts. This can't be undone."));
        s.setSelection({idOf(kSurvivor), idOf(kSecondary)});
        QCOMPARE(s.deleteConfirmationTitle(), QStringLiteral("Delete 2 contacts?"));
        QVERIFY(s.deleteConfirmationMessage().contains(QStringLiteral("selected contacts from")));
        {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(QStringLiteral(
                "CREATE TRIGGER refuse_contact_delete BEFORE DELETE ON contact BEGIN "
                "SELECT RAISE(ABORT, 'refused by the test'); END")));
        }
        wait(s.deleteSelected());
        QVERIFY(s.deletionFailureMessage().contains(QStringLiteral("refused by the test")));
        QVERIFY(host_.logs.last().startsWith(QStringLiteral("Failed to delete contacts: ")));
        QCOMPARE(s.selectionCount(), 2);
        s.dismissDeletionFailure();
        {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(QStringLiteral("DROP TRIGGER refuse_contact_delete")));
        }
        wait(s.deleteSelected());
        QCOMPARE(s.selectionCount(), 0);
        QVERIFY(s.deletionFailureMessage().isEmpty());
        QCOMPARE(stored("SELECT count(*) FROM contact WHERE first_name = 'Ana'"), QStringList{"0"});
    }

    // Where a new contact goes, for 0 to 3 contacts accounts and each target the sheet hands
    // over: an absent target goes to the only account, else stays local.
    void createTarget_data() {
        QTest::addColumn<int>("books");
        QTest::addColumn<int>("target");        // 0 none, 1 local, 2 the second book, 3 the first
        QTest::addColumn<int>("expectedBook");  // 0: kept local
        for (int books = 0; books <= 3; ++books) {
            QTest::addRow("%d accounts, no choice", books)
                << books << 0 << (books == 1 ? kBook1 : 0);
            QTest::addRow("%d accounts, local", books) << books << 1 << 0;
            if (books >= 1) {
                QTest::addRow("%d accounts, first", books) << books << 3 << int(kBook1);
            }
            QTest::addRow("%d accounts, second", books) << books << 2 << (books >= 2 ? kBook2 : 0);
        }
    }
    void createTarget() {
        QFETCH(int, books);
        QFETCH(int, target);
        QFETCH(int, expectedBook);
        started(books);
        ContactsController& s = screen();
        std::optional<ContactCreateTarget> chosen;
        if (target == 1) {
            chosen = ContactCreateTarget::corvantaLocal();
        } else if (target == 2) {
            chosen = ContactCreateTarget::channel(idOf(kBook2));
        } else if (target == 3) {
            chosen = ContactCreateTarget::channel(idOf(kBook1));
        }
        const Contact fresh = person(kThird, QStringLiteral("New"), QStringLiteral("Co"), 1);
        s.saveNewContact(fresh, chosen);
        settle(*account_->dm);
        QCOMPARE(s.selection(), QSet<QUuid>{fresh.id});
        QCOMPARE(stored("SELECT count(*) FROM contact WHERE id = '" + uuidLower(fresh.id) + "'"),
                 QStringList{"1"});
        if (expectedBook == 0) {
            QVERIFY(queue_->enqueued.isEmpty());
        } else {
            QCOMPARE(queue_->enqueued.size(), 1);
            QCOMPARE(queue_->enqueued.first().actionType, ActionType::createContact);
            QCOMPARE(queue_->enqueued.first().channelId, std::optional<QUuid>(idOf(expectedBook)));
        }
    }

    // Archive and creation: done, the selection empties (archive) or is the new contact; a
    // write the store refuses is told to the user and leaves the selection.
    void archiveAndCreateFailuresToast_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("stored") << false;
        QTest::newRow("refused") << true;
    }
    void archiveAndCreateFailuresToast() {
        QFETCH(bool, refuse);
        started();
        seedPair(0, 0);
        ContactsController& s = screen();
        if (refuse) {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(
                QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON contact BEGIN "
                               "SELECT RAISE(ABORT, 'refused by the test'); END; "
                               "CREATE TRIGGER refuse_insert BEFORE INSERT ON contact BEGIN "
                               "SELECT RAISE(ABORT, 'refused by the test'); END")));
        }
        s.setSelection({idOf(kSurvivor), idOf(kSecondary), idOf(kThird)});
        s.archiveSelected();
        QCOMPARE(s.selectionCount(), 0);
        QVERIFY(!s.isBulkActionInFlight());
        settle(*account_->dm);
        QCOMPARE(stored("SELECT count(*) FROM contact WHERE first_name = 'Ana' AND is_archived"),
                 QStringList{refuse ? "0" : "2"});
        QCOMPARE(host_.toasts,
                 refuse ? QStringList{"Couldn't archive 2 contacts."} : QStringList{});
        host_.toasts.clear();
        s.setSelection({idOf(kContactBob)});
        const Contact fresh = person(kThird, QStringLiteral("New"), QStringLiteral("Co"), 1);
        s.saveNewContact(fresh, std::nullopt);
        settle(*account_->dm);
        QCOMPARE(s.selection(), QSet<QUuid>{refuse ? idOf(kContactBob) : fresh.id});
        QCOMPARE(host_.toasts, refuse ? QStringList{"Couldn't save the contact."} : QStringList{});
    }

    // The editor commits before every change of the selection, and the working copy follows
    // the single selected contact only.
    void selectionCommitsTheEditorFirst() {
        started();
        seedPair(0, 0);
        ContactsController& s = screen();
        RecordingEditor editor;
        s.attachEditor(&editor);
        s.selectOnly(uuidLower(idOf(kSurvivor)));
        QCOMPARE(editor.commits, 1);
        QCOMPARE(s.editingContactIdText(), uuidLower(idOf(kSurvivor)));
        QCOMPARE(s.detailMode(), QStringLiteral("contact"));
        s.toggleSelected(uuidLower(idOf(kSecondary)));
        QCOMPARE(editor.commits, 2);
        QCOMPARE(s.detailMode(), QStringLiteral("bulk"));
        QVERIFY(s.editingContactIdText().isEmpty());
        QCOMPARE(s.bulkCountText(), QStringLiteral("2 contacts selected"));
        s.selectOnly(uuidLower(idOf(kSurvivor)));
        QCOMPARE(editor.commits, 3);
        // The same single contact again changes nothing and commits nothing.
        s.selectOnly(uuidLower(idOf(kSurvivor)));
        QCOMPARE(editor.commits, 3);
        s.leave();
        QCOMPARE(editor.commits, 4);
        s.clearSelection();
        QCOMPARE(s.detailMode(), QStringLiteral("prompt"));
    }

    // Other screens' hand-offs: a pending contact is applied once at appearance; the
    // notification needs a UUID value, not text.
    void handOffs() {
        started();
        seedPair(0, 0);
        ContactsController::pendingContactSelection() = idOf(kSecondary);
        ContactsController& s = screen();
        QCOMPARE(s.selection(), QSet<QUuid>{idOf(kSecondary)});
        QVERIFY(!ContactsController::pendingContactSelection().has_value());
        ChangeCenter::shared().post({ContactsController::kSelectContact,
                                     {{QStringLiteral("contactId"), uuidLower(idOf(kSurvivor))}},
                                     {}});
        QCoreApplication::processEvents();
        QCOMPARE(s.selection(), QSet<QUuid>{idOf(kSecondary)});
        ChangeCenter::shared().post({ContactsController::kSelectContact,
                                     {{QStringLiteral("contactId"), QVariant(idOf(kSurvivor))}},
                                     {}});
        QTRY_COMPARE(s.selection(), QSet<QUuid>{idOf(kSurvivor)});
    }

    // Only the latest scan's groups are shown; a scan that ends after the review closed is
    // dropped.
    void duplicateScanToken() {
        started();
        QSemaphore firstMayEnd;
        QSemaphore thirdMayEnd;
        std::atomic<int> calls{0};
        std::atomic<bool> firstEnded{false};
        ContactsScreenServices services;
        services.detectDuplicates = [&](const QList<Contact>&) {
            const int call = ++calls;
            if (call == 1) {
                firstMayEnd.acquire();
                firstEnded = true;
            }
            // Held until the reopened review has been looked at: a scan that ended before its
            // answer was awaited is shown at once.
            if (call == 3) {
                thirdMayEnd.acquire();
            }
            return QVariantList{QStringLiteral("scan %1").arg(call)};
        };
        // The first scan holds a thread of the global pool while the second runs: with a single
        // free thread (a loaded machine, or one core) the second would wait behind it forever.
        QThreadPool& pool = *QThreadPool::globalInstance();
        const int poolSize = pool.maxThreadCount();
        pool.setMaxThreadCount(std::max(poolSize, pool.activeThreadCount() + 2));
        // A failed check must not leave the first scan blocked (the pool would never finish).
        const auto unblock = qScopeGuard([&] {
            firstMayEnd.release();
            thirdMayEnd.release();
            pool.waitForDone();
            pool.setMaxThreadCount(poolSize);
        });
        ContactsController& s = screen(std::move(services));
        s.openDuplicateReview();
        QTRY_COMPARE(calls.load(), 1);
        s.openDuplicateReview();
        QTRY_COMPARE(s.duplicateGroups(), QVariantList{QStringLiteral("scan 2")});
        // The first scan ends now, and its answer reaches the screen: it is dropped.
        firstMayEnd.release();
        QTRY_VERIFY(firstEnded.load());
        pool.waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(s.duplicateGroups(), QVariantList{QStringLiteral("scan 2")});
        QVERIFY(!s.isScanningDuplicates());
        // Closed while a scan runs: its result never shows; reopening starts empty.
        s.closeDuplicateReview();
        s.openDuplicateReview();
        QVERIFY(s.duplicateGroups().isEmpty());
        QVERIFY(s.isScanningDuplicates());
        thirdMayEnd.release();
        QTRY_COMPARE(s.duplicateGroups(), QVariantList{QStringLiteral("scan 3")});
        s.closeDuplicateReview();
    }
};

QTEST_MAIN(ContactsControllerTest)
#include "contacts_controller_test.moc"
