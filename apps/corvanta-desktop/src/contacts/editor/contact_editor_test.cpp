/*
 * Drives the contact editor controller against a seeded account with a real store, a fake provider
 * queue and a fake host, and checks what one edit leaves in each. A test first calls started(),
 * which stores two contacts and a link and then builds the editor; it then loads a contact, types
 * into it and triggers a commit. Results are read back from the stored row, the published lists,
 * the queued provider updates and the toasts or openings the host recorded. Store writes run on a
 * database queue, so tests settle it or read through it before comparing. Several tests block that
 * queue on purpose to show that the calling thread does not wait.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>

#include "contacts/editor/contact_editor_controller.hpp"
#include "contacts/editor/contact_editor_testutil.hpp"
#include "contacts/editor/contact_values.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The time the editor's clock returns. It differs from kLoadedStamp, so a row's updatedAt alone
// tells whether a commit wrote it: 1.8 billion after a write, 1.7 billion when it was left as
// seeded.
constexpr double kStamp = 1'800'000'000.0;
constexpr double kLoadedStamp = 1'700'000'000.0;

// Numbers that idOf() turns into ids. The log text expected in commitTable() spells out Ann's id,
// ending in 100, so a new number for kAnn needs that text changed too.
enum EditorSeed : int {
    kBook = 70,
    kLink = 80,
    kAnn = 100,  // linked to the book, stored with values that are not in normalised form
    kBen = 101,  // no email
};

// The odd values are deliberate: a leading blank in the first name, a company that is present but
// empty, and two tags that differ in case alone. An editor that normalised on load, or compared
// normalised values with raw ones, would see changes here that nobody typed. Tests also use this
// as the base for a changed copy of the row.
Contact ann() {
    Contact c;
    c.id = idOf(kAnn);
    c.firstName = QStringLiteral(" Ann");
    c.lastName = QStringLiteral("Lee");
    c.company = QStringLiteral("");
    c.email = QStringLiteral("ann@example.org");
    c.phoneMobile = QStringLiteral("+1 555 0100 111");
    c.tags = {QStringLiteral("x"), QStringLiteral("X")};
    c.createdAt = Instant{kLoadedStamp};
    c.updatedAt = Instant{kLoadedStamp};
    return c;
}

// Has neither an address nor a link to the book, so it serves the cases where cross-links, links
// and the primary email must come back empty. It is also the contact that tests switch to.
Contact ben() {
    Contact c;
    c.id = idOf(kBen);
    c.firstName = QStringLiteral("Ben");
    c.createdAt = Instant{kLoadedStamp};
    c.updatedAt = Instant{kLoadedStamp};
    return c;
}

// A value of the stored contact as the table writes it: a text, "<absent>", or a list.
QVariant valueOf(const Contact& c, const QString& field) {
    // Tags and the birthday are not text members, so they are handled before the lookup by field
    // name below. A name that gets past both must be that of a text field, as the lookup result is
    // used at once.
    if (field == u"tags") {
        return QStringList(c.tags);
    }
    if (field == u"birthday") {
        return c.birthday ? QVariant(c.birthday->secondsSince1970)
                          : QVariant(QStringLiteral("<absent>"));
    }
    const auto f = contactFieldNamed(field);
    // The field table holds a pointer to the contact's member, so one expression reads whichever
    // text field was named. An empty text stays an empty text; "<absent>" stands for a null
    // optional, which keeps "cleared" and "stored as empty" apart in the table.
    const auto& value = c.*fieldInfo(*f).text;
    return value ? QVariant(*value) : QVariant(QStringLiteral("<absent>"));
}

}  // namespace

// Each test gets a fresh account, queue and host from init(), but no editor until it calls
// started(). Tests may therefore change the host or the stored rows without affecting one another.
class ContactEditorTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::shared_ptr<FakeProviderActionQueue> queue_;
    // Built over the account's data and host_, so cleanup() destroys it before the account closes.
    // Some tests reset it earlier to show that work already queued outlives it.
    std::unique_ptr<ContactEditorController> editor_;
    testing::FakeContactEditorHost host_;

    // Seeds first, then starts the account, then adds the book, the contacts and Ann's link to the
    // book. The link carries the external id "people/80" that provider updates are expected to
    // name. settle() comes before the editor is built, so the editor begins with these rows in
    // place.
    testing::Account& started() {
        account_->seed(&seedAccount);
        startAccount();
        Channel book;
        book.id = idOf(kBook);
        book.connectionId = idOf(kConnection);
        book.sourceId = idOf(kSource);
        book.capability = QStringLiteral("contacts");
        book.name = QStringLiteral("Contacts");
        book.externalId = QStringLiteral("book");
        book.enabled = true;
        storeAndPublishChannels(*account_, {book});
        account_->dm->saveContact(ann());
        account_->dm->saveContact(ben());
        ContactChannel link;
        link.id = idOf(kLink);
        link.contactId = idOf(kAnn);
        link.channelId = idOf(kBook);
        link.externalId = QStringLiteral("people/80");
        link.isPrimary = true;
        link.createdAt = Instant{kLoadedStamp};
        link.updatedAt = Instant{kLoadedStamp};
        account_->dm->saveContactChannel(link);
        settle(*account_->dm);
        // The clock is a lambda returning kStamp, which makes the updatedAt of a written row an
        // exact value to compare with.
        editor_ = std::make_unique<ContactEditorController>(
            *account_->dm, account_->contacts,
            ContactEditorServices{host_, queue_, [] { return Instant{kStamp}; }});
        return *account_;
    }

    // Reads the row on the database queue and waits for it. Tests call it right after submit() or
    // a contact switch without settling, and rely on the read taking its turn behind the write
    // queued before it. A missing row ends the run, because there is no contact to return.
    Contact stored(int id) {
        const auto row = account_->dm->dbQueue().runSync(
            [s = account_->service, id] { return s->core()->get_contact(coreId(id)); });
        if (!row) {
            qFatal("contact %d not stored", id);
        }
        return *Conversions::appContact(*row);
    }

    QList<Action> contactUpdates() { return queue_->ofType(ActionType::updateContact); }

    // The update's entity holds `fields` (a JSON object) and, beside them, every other provider
    // field of Ann as stored: a provider replaces each field its update names, so a name, an
    // address or a number left out would be cleared there.
    void checkSentWhole(const Action& update, const QJsonObject& fields) {
        // The expected side below is built from Ann's row as it is now, so call this once the
        // queue has settled and before another edit changes the row.
        const QJsonObject entity =
            update.payload.value(QStringLiteral("entity")).toJson().toObject();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            QCOMPARE(entity.value(it.key()), it.value());
        }
        // Cleared fields are included, so a field emptied by the edit has to be sent as an empty
        // text and not left out. Comparing whole objects also catches a field sent in excess,
        // which the loop above would miss.
        QCOMPARE(entity, QJsonObject::fromVariantMap(
                             stored(kAnn).providerPayload(/*includeCleared=*/true)));
        QCOMPARE(update.payload.value(QStringLiteral("externalId")).toJson().toString(),
                 QStringLiteral("people/80"));
    }

  private slots:
    // Qt Test runs this before each test function and again for each row of a data table, so no
    // row sees the writes of the one before.
    void init() {
        openAccount();
        queue_ = std::make_shared<FakeProviderActionQueue>();
        // Assigning a new value empties the recorded toasts, openings and compositions while host_
        // stays the same object.
        host_ = testing::FakeContactEditorHost();
        host_.signedIn = kUser;
    }
    void cleanup() {
        editor_.reset();
        closeAccount();
    }

    // What one commit writes for the edits typed into the working copy of Ann.
    void commitTable_data() {
        QTest::addColumn<QVariantMap>("edits");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QString>("providerEntity");
        const QString absent = QStringLiteral("<absent>");
        // The raw values must come back exactly: " Ann" with its blank, the empty company and both
        // tags. Loading and committing without typing must not tidy the row.
        QTest::newRow("untouched load with values not in normal form")
            << QVariantMap{} << "unchanged"
            << QVariantMap{{"firstName", " Ann"}, {"company", ""}, {"tags", QStringList{"x", "X"}}}
            << QString();
        // "a, b,, A ,c" splits at the commas into a, b, an empty part, A and c. The empty part
        // goes, and A repeats a, which leaves a, b, c. The first name keeps its blank because it
        // was not edited, and the empty last column says that a change of tags sends nothing to
        // the provider.
        QTest::newRow("tags split, repeats in another case dropped")
            << QVariantMap{{"tags", "a, b,, A ,c"}} << "written"
            << QVariantMap{{"tags", QStringList{"a", "b", "c"}}, {"firstName", " Ann"}}
            << QString();
        // One invalid value stops the whole commit, so the valid company is held back as well and
        // the stored one stays empty.
        QTest::newRow("invalid email with a new company writes neither")
            << QVariantMap{{"emailSecondary", "ann@"}, {"company", "Acme"}} << "invalid"
            << QVariantMap{{"emailSecondary", absent}, {"company", ""}} << QString();
        // "  Lee\n" trims to "Lee", which equals the stored value, so neither the row nor its
        // updatedAt changes.
        QTest::newRow("typed blanks around the stored value")
            << QVariantMap{{"lastName", "  Lee\n"}} << "unchanged"
            << QVariantMap{{"lastName", "Lee"}} << QString();
        // Three blanks trim to nothing, which counts as no phone and not as a malformed one. The
        // company is stored trimmed, and the update carries the other organization fields as empty
        // texts beside it.
        QTest::newRow("blank phone is no error")
            << QVariantMap{{"phoneWork", "   "}, {"company", " Acme "}} << "written"
            << QVariantMap{{"phoneWork", absent}, {"company", "Acme"}}
            << R"({"company":"Acme","department":"","job_title":"","title":""})";
        // A cleared address is stored as absent but sent as an empty text, which is how the update
        // tells the provider to remove it.
        QTest::newRow("cleared email")
            << QVariantMap{{"email", " "}} << "written" << QVariantMap{{"email", absent}}
            << R"({"email":"","email_secondary":""})";
        // 1709208000 is noon UTC on 29 February 2024, a leap day. The "date:" prefix is this
        // table's own mark and sends the value through setDate() instead of setFieldText().
        QTest::newRow("a picked date")
            << QVariantMap{{"date:birthday", "2024-02-29"}} << "written"
            << QVariantMap{{"birthday", 1709208000.0}} << R"({"birthday":1709208000})";
    }
    void commitTable() {
        QFETCH(QVariantMap, edits);
        QFETCH(QString, outcome);
        QFETCH(QVariantMap, expected);
        QFETCH(QString, providerEntity);
        started();
        editor_->loadContact(idOf(kAnn));
        if (outcome == u"invalid") {
            // Must be registered before the commit that logs it. Qt Test also fails the test when
            // an expected message never arrives, so this checks that the skip is logged.
            QTest::ignoreMessage(QtInfoMsg,
                                 "[ContactDetail] Skipped commit for "
                                 "00000000-0000-4000-8000-000000000100: invalid "
                                 "email/phone");
        }
        ContactEditorController::CommitOutcome result =
            ContactEditorController::CommitOutcome::unchanged;
        bool committed = false;
        // A QVariantMap iterates in key order, so edits are typed in the order of their field
        // names and not as the row lists them.
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            if (it.key().startsWith(u"date:")) {
                // mid(5) drops the five characters of "date:", which leaves the field name, here
                // "birthday".
                const QDate day = QDate::fromString(it.value().toString(), Qt::ISODate);
                editor_->setDate(it.key().mid(5), day.year(), day.month(), day.day());
                // There is no returned outcome to compare in this case; the row's values and its
                // updatedAt below show that it was written.
                committed = true;  // a date commits at once
            } else {
                editor_->setFieldText(it.key(), it.value().toString());
            }
        }
        if (!committed) {
            result = editor_->commit();
            // Indexed by the enum's number, so the order must match CommitOutcome: unchanged,
            // written, invalid.
            const char* names[] = {"unchanged", "written", "invalid"};
            QCOMPARE(QString::fromLatin1(names[static_cast<int>(result)]), outcome);
        }
        settle(*account_->dm);
        const Contact row = stored(kAnn);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(valueOf(row, it.key()), it.value());
        }
        // Only a written row carries the editor's clock. "unchanged" and "invalid" must both leave
        // the loaded time, which a needless rewrite with equal values would not.
        QCOMPARE(row.updatedAt, Instant{outcome == u"written" ? kStamp : kLoadedStamp});
        const QList<Action> updates = contactUpdates();
        // An empty providerEntity column means no update at all, even for a row that was written,
        // as with the tags.
        QCOMPARE(updates.size(), providerEntity.isEmpty() ? 0 : 1);
        if (!providerEntity.isEmpty()) {
            QJsonObject fields = QJsonDocument::fromJson(providerEntity.toUtf8()).object();
            // The fields not edited go along as stored.
            fields.insert(QStringLiteral("first_name"), QStringLiteral("Ann"));
            // The names are expected trimmed: the update carries "Ann" although the row holds "
            // Ann". The email is not added here because one table row clears it; the whole
            // comparison in checkSentWhole() covers it.
            fields.insert(QStringLiteral("last_name"), QStringLiteral("Lee"));
            fields.insert(QStringLiteral("phone_mobile"), QStringLiteral("+1 555 0100 111"));
            checkSentWhole(updates[0], fields);
        }
        // A second request with nothing typed in between writes nothing more.
        QCOMPARE(editor_->commit(), outcome == u"invalid"
                                        ? ContactEditorController::CommitOutcome::invalid
                                        : ContactEditorController::CommitOutcome::unchanged);
        QCOMPARE(contactUpdates().size(), updates.size());
    }

    // An invalid value holds the other edits back until it is fixed; then both are written.
    void fixedValueWritesEverythingPending() {
        started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("emailSecondary"), QStringLiteral("ann@"));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        // The hint follows the typed text at once, before a commit has been tried.
        QVERIFY(editor_->showsValidationHint());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Skipped commit")));
        // Moving the focus asks for a commit. It is refused here because of the address, and the
        // company stays as seeded, present but empty.
        editor_->setFocusedField(QStringLiteral("company"));
        QCOMPARE(stored(kAnn).company, std::optional<QString>(QString()));
        editor_->setFieldText(QStringLiteral("emailSecondary"), QStringLiteral("ann@lee.org"));
        QVERIFY(!editor_->showsValidationHint());
        // With the address corrected, one commit writes both fields, including the company typed
        // while the first value was still invalid.
        editor_->submit();
        QCOMPARE(stored(kAnn).company, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(stored(kAnn).emailSecondary,
                 std::optional<QString>(QStringLiteral("ann@lee.org")));
        // The texts stay as typed; nothing is reformatted while the contact is shown.
        QCOMPARE(editor_->fieldText(QStringLiteral("company")), QStringLiteral("Acme"));
    }

    // Moving the focus over fields whose values did not change writes nothing.
    void focusMovesWithoutChangesWriteNothing() {
        started();
        editor_->loadContact(idOf(kAnn));
        // Each move asks for a commit, and the last one, to an empty name, stands for leaving the
        // fields altogether. Ann's values are not in normal form, so this would catch a comparison
        // with the raw row.
        for (const char* field : {"title", "nickname", "notes", ""}) {
            editor_->setFocusedField(QString::fromLatin1(field));
        }
        QCOMPARE(stored(kAnn).updatedAt, Instant{kLoadedStamp});
        QVERIFY(contactUpdates().isEmpty());
    }

    // ---- edits are never lost

    void companyThenAnotherContact() {
        started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFocusedField(QStringLiteral("company"));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        // A click on another row keeps the focus in the field: the switch itself commits.
        editor_->loadContact(idOf(kBen));
        QCOMPARE(stored(kAnn).company, std::optional<QString>(QStringLiteral("Acme")));
        // The commit belongs to the contact being left, while the fields and the focus already
        // belong to the new one. The empty focus keeps the next commit from being tied to a field
        // of the previous contact.
        QCOMPARE(editor_->fieldText(QStringLiteral("firstName")), QStringLiteral("Ben"));
        QCOMPARE(editor_->focusedField(), QString());
    }

    void typedThenNewActivity() {
        started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("jobTitle"), QStringLiteral("Buyer"));
        // Opening a task takes the user away from the editor, so the typed job title must be
        // stored by this call, without a focus move or a submit.
        editor_->createFollowUpTask();
        QCOMPARE(stored(kAnn).jobTitle, std::optional<QString>(QStringLiteral("Buyer")));
        QCOMPARE(host_.openedActivities.size(), 1);
        const Activity& task = host_.openedActivities[0];
        // The double blank comes from the stored first name " Ann", which goes into the title
        // unchanged.
        QCOMPARE(task.title, QStringLiteral("Follow up with  Ann Lee"));
        QCOMPARE(task.type, Activity::ActivityType::task);
        // The task lasts 3600 seconds, one hour, and still counts as a someday task below.
        QCOMPARE(task.endTime.secondsSince1970 - task.startTime.secondsSince1970, 3600.0);
        QVERIFY(task.attendees && task.attendees->size() == 1);
        QCOMPARE(task.attendees->at(0).email, QStringLiteral("ann@example.org"));
        QVERIFY(task.isSomeday());
        bool published = false;
        for (const Activity& a : account_->dm->activities()) {
            // The task must be in the published activities too, and not just handed to the host,
            // so that other screens can find it by the same id.
            published = published || a.id == task.id;
        }
        QVERIFY(published);
    }

    // An invalid draft is neither written nor dropped when the contact changes. The valid
    // department waits with it, because a commit writes all pending fields or none.
    void invalidEmailThenSwitchKeepsTheDraft() {
        started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("email"), QStringLiteral("ann@nowhere"));
        editor_->setFieldText(QStringLiteral("department"), QStringLiteral("Sales"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Skipped commit")));
        editor_->loadContact(idOf(kBen));
        QCOMPARE(stored(kAnn).email, std::optional<QString>(QStringLiteral("ann@example.org")));
        QCOMPARE(stored(kAnn).department, std::nullopt);
        // The hint speaks for the contact shown now, so Ann's waiting address must not mark Ben as
        // invalid.
        QVERIFY(!editor_->showsValidationHint());
        // The draft has to survive both the switch to Ben and leaving the editor. Loading Ann
        // again shows the typed texts, not the stored ones, and the hint returns with them.
        editor_->leave();
        editor_->loadContact(idOf(kAnn));
        QCOMPARE(editor_->fieldText(QStringLiteral("email")), QStringLiteral("ann@nowhere"));
        QCOMPARE(editor_->fieldText(QStringLiteral("department")), QStringLiteral("Sales"));
        QVERIFY(editor_->showsValidationHint());
        editor_->setFieldText(QStringLiteral("email"), QStringLiteral("ann@nowhere.org"));
        editor_->submit();
        QCOMPARE(stored(kAnn).department, std::optional<QString>(QStringLiteral("Sales")));
        // Once the corrected draft has been stored it must be gone: going away and coming back
        // shows the row without a hint.
        editor_->loadContact(idOf(kBen));
        editor_->loadContact(idOf(kAnn));
        QVERIFY(!editor_->showsValidationHint());
    }

    // ---- stale writes

    // A sync changed the mobile number after the editor loaded; the user edits the company.
    void syncedValueIsNotWrittenBack() {
        testing::Account& a = started();
        editor_->loadContact(idOf(kAnn));
        Contact synced = ann();
        synced.phoneMobile = QStringLiteral("+1 555 0100 999");
        synced.updatedAt = Instant{kLoadedStamp + 10};
        // Written straight to the store on its queue, past the data manager and the editor, so the
        // editor still holds the old number ending in 111 when the commit runs.
        a.dm->dbQueue().runSync([s = a.service, synced] { s->insert(synced); });
        editor_->setFocusedField(QStringLiteral("company"));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        // Leaving the company field commits. The edit has to be laid over the row as stored at
        // that moment; writing the loaded copy back would undo the synced number.
        editor_->setFocusedField(QStringLiteral("department"));
        settle(*a.dm);
        const Contact row = stored(kAnn);
        QCOMPARE(row.phoneMobile, std::optional<QString>(QStringLiteral("+1 555 0100 999")));
        QCOMPARE(row.company, std::optional<QString>(QStringLiteral("Acme")));
        const QList<Action> updates = contactUpdates();
        QCOMPARE(updates.size(), 1);
        // The synced number goes as stored, never the one the editor loaded before the sync.
        checkSentWhole(updates[0],
                       {{QStringLiteral("company"), QStringLiteral("Acme")},
                        {QStringLiteral("phone_mobile"), QStringLiteral("+1 555 0100 999")}});
        // The field the user did not touch now shows the synced value.
        QCOMPARE(editor_->fieldText(QStringLiteral("phoneMobile")),
                 QStringLiteral("+1 555 0100 999"));
    }

    // ---- actions

    // A provider keeps the organization as one record, and its update replaces the names, the
    // addresses and the numbers beside it: a new job title goes with the company and department
    // and with everything else the contact holds, or the provider would lose them while they
    // show here.
    void jobTitleGoesWithItsCompany() {
        testing::Account& a = started();
        Contact employed = ann();
        employed.company = QStringLiteral("Acme");
        employed.department = QStringLiteral("Research");
        // Company and department are put in the row beforehand, so the job title is the only edit
        // and the others can reach the update only from the stored contact.
        a.dm->dbQueue().runSync([s = a.service, employed] { s->insert(employed); });
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("jobTitle"), QStringLiteral("CTO"));
        QCOMPARE(editor_->commit(), ContactEditorController::CommitOutcome::written);
        settle(*a.dm);
        const QList<Action> updates = contactUpdates();
        QCOMPARE(updates.size(), 1);
        checkSentWhole(updates[0],
                       {{QStringLiteral("company"), QStringLiteral("Acme")},
                        {QStringLiteral("department"), QStringLiteral("Research")},
                        {QStringLiteral("job_title"), QStringLiteral("CTO")},
                        {QStringLiteral("first_name"), QStringLiteral("Ann")},
                        {QStringLiteral("last_name"), QStringLiteral("Lee")},
                        {QStringLiteral("email"), QStringLiteral("ann@example.org")},
                        {QStringLiteral("phone_mobile"), QStringLiteral("+1 555 0100 111")}});
    }

    void favouriteSavedWhileAnInvalidValueWaits() {
        started();
        editor_->loadContact(idOf(kAnn));
        // "12" does not pass as a phone number, so a normal commit would be refused. The star is
        // written by itself: it neither waits for the number nor stores it.
        editor_->setFieldText(QStringLiteral("phone"), QStringLiteral("12"));
        editor_->toggleFavorite();
        QVERIFY(stored(kAnn).isFavorite);
        QCOMPARE(stored(kAnn).phone, std::nullopt);
        QVERIFY(editor_->isFavorite());
        QCOMPARE(editor_->fieldText(QStringLiteral("phone")), QStringLiteral("12"));
        // The second call has to start from the state the first one left, even though the draft is
        // still pending.
        editor_->toggleFavorite();
        QVERIFY(!stored(kAnn).isFavorite);
    }

    void primaryEmail_data() {
        QTest::addColumn<QString>("typedEmail");
        QTest::addColumn<QString>("typedSecondary");
        QTest::addColumn<QString>("primary");
        QTest::newRow("typed wins") << " typed@example.org "
                                    << ""
                                    << "typed@example.org";
        QTest::newRow("cleared falls back to the stored") << ""
                                                          << ""
                                                          << "ann@example.org";
        QTest::newRow("blanks count as empty") << "   "
                                               << ""
                                               << "ann@example.org";
    }
    void primaryEmail() {
        QFETCH(QString, typedEmail);
        QFETCH(QString, typedSecondary);
        QFETCH(QString, primary);
        started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("email"), typedEmail);
        editor_->setFieldText(QStringLiteral("emailSecondary"), typedSecondary);
        QCOMPARE(editor_->primaryEmail(), std::optional(primary));
    }

    void sendEmailCommitsFirstAndSendsTheTypedAddress() {
        started();
        editor_->loadContact(idOf(kBen));
        QCOMPARE(editor_->primaryEmail(), std::nullopt);
        // Ben has no address, stored or typed, so the call composes nothing.
        editor_->sendEmail();
        QVERIFY(host_.composed.isEmpty());
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        editor_->setFieldText(QStringLiteral("email"), QStringLiteral(" ben@ "));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Skipped commit")));
        editor_->sendEmail();
        // The host gets the typed address trimmed, " ben@ " as "ben@", although it is invalid and
        // the commit was skipped. The company typed beside it therefore stays unwritten until the
        // address is valid.
        QCOMPARE(host_.composed, QStringList{QStringLiteral("ben@|")});
        QCOMPARE(stored(kBen).company, std::nullopt);
        editor_->setFieldText(QStringLiteral("email"), QStringLiteral("ben@example.org"));
        editor_->sendEmail();
        QCOMPARE(stored(kBen).company, std::optional<QString>(QStringLiteral("Acme")));
    }

    // ---- notes and cross-links

    void notesNeedASignedInUserAndAreStoredBeforeListed() {
        started();
        editor_->loadContact(idOf(kAnn));
        host_.signedIn = std::nullopt;
        // Without a signed-in user the note is refused with false and one toast, since a stored
        // note carries its author's id, as the last check shows.
        QVERIFY(!editor_->saveNote(QString(), QStringLiteral("Met at the fair")));
        QCOMPARE(host_.toasts.size(), 1);
        QVERIFY(editor_->notes().isEmpty());
        host_.signedIn = kUser;
        // The content decides: blanks and a line break count as empty, and a title does not make
        // up for that.
        QVERIFY(!editor_->saveNote(QStringLiteral("t"), QStringLiteral(" \n ")));
        QVERIFY(
            editor_->saveNote(QStringLiteral(" <b>Call</b> "), QStringLiteral("Met at the fair")));
        // The note is listed only after the queue has stored it, so the list is polled and not
        // read at once. The title is trimmed, but its markup is kept as plain characters.
        QTRY_COMPARE(editor_->notes().size(), 1);
        const QVariantList notes = editor_->notes();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].toMap()[QStringLiteral("title")].toString(),
                 QStringLiteral("<b>Call</b>"));
        const auto rows = account_->dm->dbQueue().runSync([s = account_->service] {
            corvanta_core::ContactNoteFilter filter;
            filter.contact_id = coreId(kAnn);
            return s->core()->list_contact_notes(filter);
        });
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(QString::fromStdString(rows->front().user_id), uuidLower(kUser));
    }

    // A note while the database queue is busy: the GUI thread does not wait for it, and the
    // note is stored and listed once the queue is free, also when the editor is gone by then;
    // so is an edit committed just before the editor went.
    void notesAndEditsLandWithoutWaitingForTheQueue() {
        testing::Account& a = started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        QCOMPARE(editor_->commit(), ContactEditorController::CommitOutcome::written);
        QSemaphore gate;
        // Occupies the database queue until the gate is released, with a limit of five seconds so
        // that a failed check cannot hang the run.
        a.dm->dbQueue().run([&gate] { (void)gate.tryAcquire(1, 5000); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(editor_->saveNote(QStringLiteral("Call"), QStringLiteral("Met at the fair")));
        // The gate is still closed here, so a call that waited for the queue would take the full
        // five seconds. The two-second limit tells that apart from a slow machine.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Destroyed while the note is still queued. The queued work must not depend on the editor
        // to store the note, publish the contact or send the update.
        editor_.reset();
        gate.release();
        settle(*a.dm);
        QCOMPARE(stored(kAnn).company, std::optional<QString>(QStringLiteral("Acme")));
        bool published = false;
        for (const Contact& c : a.dm->contacts()) {
            published = published || (c.id == idOf(kAnn) && c.company == QStringLiteral("Acme"));
        }
        QVERIFY(published);
        QCOMPARE(contactUpdates().size(), 1);
        QCOMPARE(a.dm->contactNotes(idOf(kAnn)).size(), 1);
        QCOMPARE(a.dm->contactNotes(idOf(kAnn)).front().content, QStringLiteral("Met at the fair"));
    }

    // Loading, committing, the star and another contact while the database queue is busy:
    // none waits for it, the shown contact takes the edits at once, and they are stored,
    // published and sent once the queue is free.
    void editsDoNotWaitForABusyQueue() {
        testing::Account& a = started();
        QSemaphore gate;
        // Blocked before the load, unlike in the test above, so even the first display of Ann has
        // to come from data already in memory.
        a.dm->dbQueue().run([&gate] { (void)gate.tryAcquire(1, 5000); });
        QElapsedTimer clock;
        clock.start();
        editor_->loadContact(idOf(kAnn));
        QCOMPARE(editor_->fieldText(QStringLiteral("lastName")), QStringLiteral("Lee"));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        QCOMPARE(editor_->commit(), ContactEditorController::CommitOutcome::written);
        editor_->toggleFavorite();
        // The shown state changes at once, ahead of the store, which cannot have run yet.
        QVERIFY(editor_->isFavorite());
        editor_->loadContact(idOf(kBen));
        QCOMPARE(editor_->fieldText(QStringLiteral("firstName")), QStringLiteral("Ben"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        gate.release();
        settle(*a.dm);
        const Contact row = stored(kAnn);
        QCOMPARE(row.company, std::optional<QString>(QStringLiteral("Acme")));
        QVERIFY(row.isFavorite);
        // The edits were queued without reading the row first, so this checks that they left an
        // untouched field as it was.
        QCOMPARE(row.phoneMobile, ann().phoneMobile);
        bool published = false;
        for (const Contact& c : a.dm->contacts()) {
            published = published ||
                        (c.id == idOf(kAnn) && c.company == QStringLiteral("Acme") && c.isFavorite);
        }
        QVERIFY(published);
        // The company and the star together leave a single provider update.
        QCOMPARE(contactUpdates().size(), 1);
        QVERIFY(host_.toasts.isEmpty());
        editor_->loadContact(idOf(kAnn));
        QCOMPARE(editor_->fieldText(QStringLiteral("company")), QStringLiteral("Acme"));
        QVERIFY(editor_->isFavorite());
    }

    void noteStoreFailureToastsAndListsNothing() {
        testing::Account& a = started();
        editor_->loadContact(idOf(kAnn));
        a.dm->dbQueue().runSync([s = a.service] { s->disconnect(); });
        // True means that the note was accepted and queued, not that it was stored. The store has
        // been disconnected by then, and the failure arrives later as a toast, hence the polling.
        QVERIFY(editor_->saveNote(QString(), QStringLiteral("Lost?")));
        QTRY_COMPARE(host_.toasts, QStringList{QStringLiteral("The note could not be saved.")});
        QVERIFY(editor_->notes().isEmpty());
    }

    // A commit that cannot be stored says so and queues nothing for the provider.
    void contactStoreFailureToastsAndQueuesNothing() {
        testing::Account& a = started();
        editor_->loadContact(idOf(kAnn));
        editor_->setFieldText(QStringLiteral("company"), QStringLiteral("Acme"));
        a.dm->dbQueue().runSync([s = a.service] { s->disconnect(); });
        editor_->commitPending();
        // The provider must not receive a value that the store refused, or the two would disagree.
        // The published contact has to hold the old, empty company as well, even if the edit was
        // shown early.
        QTRY_COMPARE(host_.toasts, QStringList{QStringLiteral("Couldn't save the contact.")});
        QVERIFY(contactUpdates().isEmpty());
        for (const Contact& c : a.dm->contacts()) {
            if (c.id == idOf(kAnn)) {
                QCOMPARE(c.company, std::optional<QString>(QString()));
            }
        }
    }

    void crossLinkGenerationWrapsAndEmptiesWithoutEmail() {
        started();
        // The generation is unsigned, so one more load after the largest value wraps to 0. Loading
        // Ben takes that step although there is no address to look up, and the reload below makes
        // it 1.
        editor_->setCrossLinkLoadGeneration(std::numeric_limits<quint64>::max());
        editor_->loadContact(idOf(kBen));
        QCOMPARE(editor_->crossLinkLoadGeneration(), quint64{0});
        QVERIFY(editor_->crossLinkMessages().isEmpty());
        editor_->reloadCrossLinks();
        QCOMPARE(editor_->crossLinkLoadGeneration(), quint64{1});
    }

    // Messages involving the address are listed with their titles decoded; a load superseded
    // by a newer one, or by another contact, changes nothing when it answers.
    void crossLinksFollowTheLatestLoad() {
        testing::Account& a = started();
        a.write([](const core::StorageHandle& db) {
            auto m = messageRow(kMessage1, kChannelA, nowSeconds() - 100);
            m.sender = "Ann <ann@example.org>";
            // Stored with HTML entities: "&amp;" must be shown as "&" and "&lt;b&gt;" as "<b>".
            m.title = "Price &amp; terms &lt;b&gt;";
            QVERIFY(db.upsert_messages({m}).has_value());
        });
        editor_->loadContact(idOf(kAnn));
        QTRY_COMPARE(editor_->crossLinkMessages().size(), 1);
        const QVariantMap row = editor_->crossLinkMessagesForQml()[0].toMap();
        QCOMPARE(row[QStringLiteral("title")].toString(), QStringLiteral("Price & terms <b>"));
        // A listed message opens by its id; an id not listed opens nothing.
        editor_->openMessage(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(host_.openedMessages.isEmpty());
        editor_->openMessage(row[QStringLiteral("id")].toString());
        QCOMPARE(host_.openedMessages.size(), 1);
        QCOMPARE(host_.openedMessages[0].id, idOf(kMessage1));
        // Two reloads are under way when Ben is loaded. Both ask for Ann's messages and would fill
        // Ben's list if their answers were not matched with the latest load.
        editor_->reloadCrossLinks();
        editor_->reloadCrossLinks();
        editor_->loadContact(idOf(kBen));
        QVERIFY(editor_->crossLinkMessages().isEmpty());
        settle(*a.dm);
        // settle() drains the database work; the wait lets late answers reach the event loop, so
        // the second check would notice a list filled by one of them.
        QTest::qWait(50);
        QVERIFY(editor_->crossLinkMessages().isEmpty());
    }

    void linksListed() {
        started();
        editor_->loadContact(idOf(kAnn));
        // These come from the contact's link to the book made in started(). Switching to Ben must
        // empty the list and not keep Ann's link.
        const QVariantList links = editor_->links();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].toMap()[QStringLiteral("externalId")].toString(),
                 QStringLiteral("people/80"));
        QVERIFY(links[0].toMap()[QStringLiteral("isPrimary")].toBool());
        editor_->loadContact(idOf(kBen));
        QVERIFY(editor_->links().isEmpty());
    }
};

// Runs the tests under a core application with an event loop but no window system. The moc output
// is included after it because the test class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(ContactEditorTest)
#include "contact_editor_test.moc"
