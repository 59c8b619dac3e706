// Journey 7, contacts: a signed-in user adds a contact, edits it (a date among the fields), then
// merges two entries of one person and takes the merge back, at the provider too.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QQuickWindow>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// Drives the Contacts section through its visible controls and checks each result twice where it
// matters: in the items on screen, and in the database file the demo provider keeps its address
// book in. The test slots form one story: each starts from the account, contacts and connection
// the slots before it left behind, so they cannot be reordered or run alone. The helpers below
// turn the list and the provider's JSON documents into plain values that can be compared.
// Snapshots taken just before the merge are held in members, because the undo in the next slot is
// measured against them.
const QString kFirst = QStringLiteral("Lena");
const QString kLast = QStringLiteral("Park");
const QString kEmail = QStringLiteral("lena.park@example.test");

// The rows of the contact list: items named "contacts.row.<id>".
QList<QQuickItem*> contactRows() {
    QList<QQuickItem*> rows;
    for (QQuickItem* item : findItemsStartingWith(QStringLiteral("contacts.row."))) {
        // The delete control shares the rows' name prefix and would otherwise be counted as a
        // contact.
        if (item->objectName() != QLatin1String("contacts.row.delete")) {
            rows << item;
        }
    }
    return rows;
}

// The row that shows `name`, or null.
QQuickItem* contactRow(const QString& name) {
    // Only rows that exist at this moment are searched, so a contact further down a long list can
    // give null although the list holds it. Where two rows show the same name, the first one found
    // is returned.
    for (QQuickItem* row : contactRows()) {
        if (textOf(findItemIn(row, QStringLiteral("contact.row.name"))) == name) {
            return row;
        }
    }
    return nullptr;
}

// How many contacts the list holds (its rows are made only as they scroll into view).
int contactCount() {
    // The count comes from the list's own property and not from contactRows(), which would see
    // just the rows made so far. A list that is not on screen counts as 0, so callers can poll
    // this while the section is still opening.
    QQuickItem* list = findItem(QStringLiteral("contacts.list"));
    return list != nullptr ? list->property("count").toInt() : 0;
}

// The display names of the people the demo provider's address book holds, sorted.
QStringList providerNames(const QString& file) {
    // One name is kept for each document, duplicates included, so the size of the result is the
    // number of people the provider holds. A person without names adds an empty string and is
    // still counted.
    QStringList names;
    for (const QString& doc : readColumn(file, QStringLiteral("SELECT doc FROM contact"))) {
        const QJsonArray list =
            QJsonDocument::fromJson(doc.toUtf8()).object().value(QStringLiteral("names")).toArray();
        names << list.first().toObject().value(QStringLiteral("displayName")).toString();
    }
    // Sorting makes two readings comparable with ==, whatever order the database returns its rows
    // in.
    names.sort();
    return names;
}

// The address book's person of that display name as the demo provider holds it, told as the
// application reads it: the names, the e-mail addresses, the numbers with their kinds, the
// organization, the birthday, and any other field whole (the resource's etag and metadata
// left out, which every write renews). Empty when the provider holds no one of that name.
QMap<QString, QString> providerPerson(const QString& file, const QString& name) {
    // The first person with a matching display name wins, so the answer is only meaningful for a
    // name the provider holds once. The caller checks that before it relies on the result.
    for (const QString& doc : readColumn(file, QStringLiteral("SELECT doc FROM contact"))) {
        const QJsonObject person = QJsonDocument::fromJson(doc.toUtf8()).object();
        const QJsonArray names = person.value(QStringLiteral("names")).toArray();
        // The names array is tested first, so that a person without a name is never taken for a
        // match when an empty name is asked for.
        if (names.isEmpty() ||
            names.first().toObject().value(QStringLiteral("displayName")).toString() != name) {
            continue;
        }
        QMap<QString, QString> told;
        // Each field becomes one string: an entry's parts are split by a bar and entries are
        // joined by " + ". Two phone numbers 111 (home) and 222 (work) become "111|home +
        // 222|work". Only the parts picked out here are compared for these four fields; a change
        // in some other part of such an entry does not show.
        for (auto it = person.constBegin(); it != person.constEnd(); ++it) {
            QStringList parts;
            for (const QJsonValue& entry : it.value().toArray()) {
                const QJsonObject e = entry.toObject();
                if (it.key() == QLatin1String("names")) {
                    parts << e.value(QStringLiteral("givenName")).toString() + u'|' +
                                 e.value(QStringLiteral("familyName")).toString();
                } else if (it.key() == QLatin1String("emailAddresses")) {
                    parts << e.value(QStringLiteral("value")).toString();
                } else if (it.key() == QLatin1String("phoneNumbers")) {
                    parts << e.value(QStringLiteral("value")).toString() + u'|' +
                                 e.value(QStringLiteral("type")).toString();
                } else if (it.key() == QLatin1String("organizations")) {
                    parts << e.value(QStringLiteral("name")).toString() + u'|' +
                                 e.value(QStringLiteral("title")).toString();
                } else {
                    // Fields with no case of their own are kept as compact JSON, so that an
                    // unexpected change in, say, a birthday still shows up as a difference.
                    parts << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
                }
            }
            // These two are dropped here because they differ after every write; kept, they would
            // make an otherwise untouched person look changed.
            if (it.key() != QLatin1String("etag") && it.key() != QLatin1String("metadata")) {
                // A field that is not an array gave no parts in the loop above, so its plain value
                // is used instead.
                told.insert(it.key(), it.value().isArray() ? parts.join(QStringLiteral(" + "))
                                                           : it.value().toVariant().toString());
            }
        }
        return told;
    }
    return {};
}

// The fields where two of those differ, each as "field: before -> after".
QStringList personChanges(const QMap<QString, QString>& before,
                          const QMap<QString, QString>& after) {
    // Keys of both sides are taken, so a field that was added or removed is reported as well as
    // one that was altered. Most keys occur in both maps, hence the duplicates are removed.
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    QStringList changed;
    for (const QString& key : std::as_const(keys)) {
        if (before.value(key, QStringLiteral("(none)")) !=
            after.value(key, QStringLiteral("(none)"))) {
            changed << QStringLiteral("%1: %2 -> %3")
                           .arg(key, before.value(key, QStringLiteral("(none)")),
                                after.value(key, QStringLiteral("(none)")));
        }
    }
    return changed;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and this class depends on that:
// one application and one cloud, held by journey_, serve all of them. A new step has to be placed
// where the state it needs already exists.
class ContactsJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    // Entered in init() and left in cleanup(), which Qt Test calls around each test slot.
    StepGate gate_;
    // The rows the list had before the merge.
    int rowsBeforeMerge_ = 0;
    QStringList mergedNames_;
    // The provider's address book before the merge.
    QStringList providerBeforeMerge_;

    // The item is looked up anew on each call, because the editor is destroyed and rebuilt as
    // sections are left and entered. That also lets a wait use this in its condition and see the
    // current text each time.
    [[nodiscard]] static QString detailField(const QString& field) {
        return textOf(findItem(QStringLiteral("contact.detail.") + field));
    }

  private slots:
    // Runs once, before any step. The error is read only when the start failed, as a successful
    // result has none to give.
    void initTestCase() {
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        // The application goes first, so that the cloud it talks to is still there while it shuts
        // down.
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    // The account is new and so has no contacts, which the next step needs in order to meet the
    // empty state.
    void setsUpTheAccount() {
        journey_.setUpAccount(QStringLiteral("Tomas"), QStringLiteral("Reyes"), false);
    }

    // Adds through the button of the empty state, which is there only as long as the account has
    // no contact. The contact made here is the one the two following steps open, and it adds one
    // to the count expected after the address book is connected.
    void addsAContact() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        QQuickItem* empty = waitForItem(QStringLiteral("contacts.empty"));
        JOURNEY_VERIFY(empty != nullptr,
                       QStringLiteral("a new account's contacts do not say there are none"));
        JOURNEY_VERIFY(click(findItemIn(empty, QStringLiteral("state.empty.action")), &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("contact.add.firstName")) != nullptr,
                       QStringLiteral("\"Add contact\" opens no new-contact sheet"));
        // Pairs the last part of each input's object name with the text to type into it.
        const struct {
            const char* field;
            QString text;
        } fields[] = {{"firstName", kFirst}, {"lastName", kLast}, {"email", kEmail}};
        for (const auto& [field, text] : fields) {
            QQuickItem* input =
                findItem(QStringLiteral("contact.add.") + QString::fromLatin1(field));
            // The sheet may be taller than its view, and a field outside the visible part cannot
            // be reached by a click.
            JOURNEY_VERIFY(
                scrollIntoView(input),
                QStringLiteral("the %1 field cannot be scrolled to").arg(QLatin1String(field)));
            JOURNEY_VERIFY(typeInto(input, text, &why), why);
        }
        QQuickItem* save = findItem(QStringLiteral("contact.add.save"));
        // Waiting for the button to become enabled comes before the click, since a click on a
        // disabled button does nothing and the step would then fail later, on the sheet that
        // stays, with a less telling message.
        JOURNEY_WAIT(save != nullptr && save->isEnabled(),
                     QStringLiteral("the sheet's Add stays disabled"));
        JOURNEY_VERIFY(click(save, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("contact.add.firstName")) == nullptr,
                     QStringLiteral("the new-contact sheet stays"));
        // The list shows the two name fields joined by a space, so this also checks that both were
        // stored in the right order.
        JOURNEY_WAIT(contactRow(kFirst + u' ' + kLast) != nullptr,
                     QStringLiteral("the list does not show the new contact"));
    }

    void editsItIncludingADate() {
        QString why;
        JOURNEY_VERIFY(click(contactRow(kFirst + u' ' + kLast), &why), why);
        // Waiting on the first name ensures that the editor has been filled; the e-mail can then
        // be checked at once, without a wait of its own.
        JOURNEY_WAIT(detailField(QStringLiteral("firstName")) == kFirst,
                     QStringLiteral("the contact's editor shows the first name \"%1\"")
                         .arg(detailField(QStringLiteral("firstName"))));
        JOURNEY_VERIFY(detailField(QStringLiteral("email")) == kEmail,
                       QStringLiteral("the editor shows the email \"%1\"")
                           .arg(detailField(QStringLiteral("email"))));
        QQuickItem* company = findItem(QStringLiteral("contact.detail.company"));
        JOURNEY_VERIFY(scrollIntoView(company),
                       QStringLiteral("the company field is out of reach"));
        JOURNEY_VERIFY(typeInto(company, QStringLiteral("Fernwood Labs"), &why), why);
        QQuickItem* addBirthday = findItem(QStringLiteral("contact.date.add.birthday"));
        JOURNEY_VERIFY(scrollIntoView(addBirthday),
                       QStringLiteral("the birthday row is out of reach"));
        JOURNEY_VERIFY(click(addBirthday, &why), why);
        QQuickItem* birthday = waitForItem(QStringLiteral("contact.date.birthday"));
        JOURNEY_VERIFY(birthday != nullptr, QStringLiteral("adding a birthday shows no field"));
        JOURNEY_VERIFY(scrollIntoView(birthday),
                       QStringLiteral("the birthday field is out of reach"));
        // The field starts with a day of its own: the typed one replaces it.
        JOURNEY_VERIFY(click(birthday, &why), why);
        // Selects the whole date, so the first digit typed replaces it instead of being added to
        // it.
        QTest::keyClick(birthday->window(), Qt::Key_A, Qt::ControlModifier);
        // Only the digits are typed, without separators. The next step expects the same date to
        // read 1990-04-12.
        for (const char digit : QByteArrayLiteral("19900412")) {
            QTest::keyClick(birthday->window(), digit);
        }
        // Tab takes the focus off the field and so ends the edit; only then does the error text
        // say whether the date was accepted.
        pressKey(birthday, Qt::Key_Tab);
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("contact.date.error.birthday"))).isEmpty(),
                       QStringLiteral("the birthday is refused: %1")
                           .arg(textOf(findItem(QStringLiteral("contact.date.error.birthday")))));
        // The edits are kept: the list shows the company, and the contact opened again shows
        // both.
        JOURNEY_WAIT(textsShown(contactRow(kFirst + u' ' + kLast))
                         .join(u' ')
                         .contains(QStringLiteral("Fernwood Labs")),
                     QStringLiteral("the list row does not show the new company"));
    }

    // Checks stored values and not what the editor still remembers, for both the company and the
    // birthday entered in the step before.
    void theEditsAreKept() {
        QString why;
        // Away to another section and back: the editor is made anew from what was stored.
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        // The old editor has to be gone before going back. Otherwise its fields, still holding the
        // typed text, could satisfy the checks below without anything having been stored.
        JOURNEY_WAIT(findItem(QStringLiteral("contact.detail.firstName")) == nullptr,
                     QStringLiteral("the contact editor stays after leaving Contacts"));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        JOURNEY_WAIT(contactRow(kFirst + u' ' + kLast) != nullptr,
                     QStringLiteral("the contact is gone from the list"));
        JOURNEY_VERIFY(click(contactRow(kFirst + u' ' + kLast), &why), why);
        JOURNEY_WAIT(detailField(QStringLiteral("company")) == QLatin1String("Fernwood Labs"),
                     QStringLiteral("the company shows \"%1\" when the contact opens again")
                         .arg(detailField(QStringLiteral("company"))));
        // Needs no wait: the company has just appeared, so the editor is already showing this
        // contact.
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("contact.date.birthday"))) ==
                           QLatin1String("1990-04-12"),
                       QStringLiteral("the birthday shows \"%1\" when the contact opens again")
                           .arg(textOf(findItem(QStringLiteral("contact.date.birthday")))));
    }

    // Demo Contacts holds the same people twice over: connecting it brings the duplicates.
    void connectsAnAddressBook() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        QQuickItem* add = waitForItem(QStringLiteral("connections.add.empty"));
        JOURNEY_VERIFY(add != nullptr, QStringLiteral("Connections offers no way to add one"));
        JOURNEY_VERIFY(click(add, &why), why);
        JOURNEY_WAIT(AppJourney::providerRow(QStringLiteral("Demo Contacts")) != nullptr,
                     QStringLiteral("the catalogue offers no Demo Contacts"));
        // Away from the catalogue to another section and back: Connections starts again from
        // the user's connections.
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        // The old screen must have gone first, or the lookup after returning could find an item of
        // the visit that is ending.
        JOURNEY_WAIT(findItem(QStringLiteral("connections.screen")) == nullptr,
                     QStringLiteral("the connections stay after leaving Connections"));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        add = waitForItem(QStringLiteral("connections.add.empty"));
        JOURNEY_VERIFY(add != nullptr,
                       QStringLiteral("Connections entered again shows \"%1\", not the user's "
                                      "connections")
                           .arg(textsShown(findItem(QStringLiteral("connections.screen")))
                                    .join(u' ')
                                    .left(200)));
        JOURNEY_VERIFY(click(add, &why), why);
        JOURNEY_WAIT(AppJourney::providerRow(QStringLiteral("Demo Contacts")) != nullptr,
                     QStringLiteral("the catalogue offers no Demo Contacts"));
        JOURNEY_VERIFY(journey_.chooseProvider(QStringLiteral("Demo Contacts")),
                       QStringLiteral("choosing Demo Contacts opened no consent page; the "
                                      "catalogue says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
        journey_.allowConsent();
        // A failed check inside a called function returns from that function only, not from this
        // slot. Without this test the step would go on with no connection made and fail again
        // further down for a misleading reason.
        if (QTest::currentTestFailed()) {
            return;
        }
        // Its channels, all on; Done.
        if (QQuickItem* done = waitForItem(QStringLiteral("channels.done"))) {
            JOURNEY_VERIFY(click(done, &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("channels.screen")) == nullptr,
                         QStringLiteral("the channels stay after Done"));
        }
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        // The first sync brings the address book in pages: the list is whole once it holds
        // every contact the provider has, and the one added here.
        const QStringList held = readColumn(journey_.cloud().demoProviderFile(),
                                            QStringLiteral("SELECT count(*) FROM contact"));
        // The extra one is the contact added by hand, which is not counted in the provider's
        // table: 30 rows there make 31 in the list. If the query returns nothing the result is 0,
        // not 1.
        const int expected = held.isEmpty() ? 0 : held.front().toInt() + 1;
        // Guards the wait that follows. With an empty provider the expected count would be 1,
        // which the contact added by hand meets at once, and the step would pass without any sync.
        // As it stands, the provider has to hold at least 20 contacts.
        JOURNEY_VERIFY(expected > 20,
                       QStringLiteral("the provider holds %1 contacts")
                           .arg(held.isEmpty() ? QStringLiteral("no") : held.front()));
        JOURNEY_VERIFY(
            waitUntil([&] { return contactCount() == expected; }, kFirstSyncTimeoutMs),
            QStringLiteral("the address book's contacts do not come: %1 in the list, %2 expected")
                .arg(contactCount())
                .arg(expected));
    }

    // Needs the whole address book in the list, since the duplicates come from there. It leaves
    // the undo banner showing, which the next step clicks.
    void mergesTwoDuplicates() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("contacts.findDuplicates")), &why), why);
        QQuickItem* review = waitForItem(QStringLiteral("contacts.duplicates.review"));
        JOURNEY_VERIFY(review != nullptr, QStringLiteral("the duplicate review finds none"));
        QQuickItem* pair = review->parentItem();
        mergedNames_ = textsShown(pair);
        // Both snapshots are taken before anything is confirmed. Taken later, they could already
        // include the merge, and neither the drop by one below nor the comparison after the undo
        // would mean anything.
        rowsBeforeMerge_ = contactCount();
        providerBeforeMerge_ = providerNames(journey_.cloud().demoProviderFile());
        JOURNEY_VERIFY(click(review, &why), why);
        QQuickItem* confirm = waitForItem(QStringLiteral("contact.merge.confirm"));
        JOURNEY_VERIFY(confirm != nullptr, QStringLiteral("reviewing the pair shows no merge"));
        // The button can be on screen before it is ready to be used, so its enabled state is
        // waited for separately.
        JOURNEY_WAIT(confirm->isEnabled(), QStringLiteral("the merge cannot be confirmed"));
        JOURNEY_VERIFY(click(confirm, &why), why);
        // The banner with its text is the sign that the merge was carried out, and it is what
        // offers the undo.
        JOURNEY_WAIT(!textOf(findItem(QStringLiteral("contacts.merge.banner.text"))).isEmpty(),
                     QStringLiteral("the merge offers no undo"));
        // The duplicate view may already have closed by itself; it is dismissed only if its button
        // is still there.
        if (QQuickItem* done = findItem(QStringLiteral("contacts.duplicates.done"))) {
            JOURNEY_VERIFY(click(done, &why), why);
        }
        // Two entries become one, so a list of 31 has to go down to 30.
        JOURNEY_WAIT(contactCount() == rowsBeforeMerge_ - 1,
                     QStringLiteral("the list has %1 contacts after merging two of %2")
                         .arg(contactCount())
                         .arg(rowsBeforeMerge_));
        // The merge reaches the provider: the secondary leaves its address book.
        const QString book = journey_.cloud().demoProviderFile();
        // The file is read again on each try, as the change reaches the provider some time after
        // the list shows it.
        JOURNEY_WAIT(providerNames(book).size() == providerBeforeMerge_.size() - 1,
                     QStringLiteral("the provider holds %1 contacts after the merge, %2 before")
                         .arg(providerNames(book).size())
                         .arg(providerBeforeMerge_.size()));
    }

    // Works only while the banner left by the merge step is still showing, so nothing that could
    // dismiss it may be put between the two.
    void undoesTheMerge() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("contacts.merge.undo")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("contacts.merge.banner.text")) == nullptr,
                     QStringLiteral("the undo banner stays after undoing"));
        JOURNEY_WAIT(contactCount() == rowsBeforeMerge_,
                     QStringLiteral("the list has %1 contacts after the undo, %2 before the merge")
                         .arg(contactCount())
                         .arg(rowsBeforeMerge_));
        // And at the provider: the person removed by the merge is there again, and the
        // survivor has its former name.
        const QString book = journey_.cloud().demoProviderFile();
        // Compares the full sorted names and not just how many there are. A person restored under
        // another name, or a survivor that kept the merged name, would have the right count and
        // still fail here.
        JOURNEY_WAIT(providerNames(book) == providerBeforeMerge_,
                     QStringLiteral("after the undo the provider holds %1 contacts, %2 before the "
                                    "merge; missing: %3")
                         .arg(providerNames(book).size())
                         .arg(providerBeforeMerge_.size())
                         .arg([&] {
                             // Takes away one copy for each name still held, so duplicates are
                             // handled properly: a name held twice before and once now remains in
                             // the list once and is reported as missing.
                             QStringList missing = providerBeforeMerge_;
                             for (const QString& name : providerNames(book)) {
                                 missing.removeOne(name);
                             }
                             return missing.join(QStringLiteral(", "));
                         }()));
    }

    // A person of the address book opened in the editor and left without a change: nothing is
    // queued for the provider, and the provider's person stays as it was. Then the company
    // typed anew: the provider's person changes in the organization and nowhere else.
    void anAddressBookContactChangesOnlyWhereItIsEdited() {
        QString why;
        const QString book = journey_.cloud().demoProviderFile();
        // Read once, before the search, to tell which names are unique. A name the provider does
        // not hold counts as 0 and is passed over, as is one held twice, for which
        // providerPerson() could return either person.
        const QStringList names = providerNames(book);
        // The first person the list shows whom the provider holds once, with a company.
        QString name;
        JOURNEY_WAIT(
            [&] {
                // The search runs again on each try of the wait, since the rows may not exist yet,
                // and it leaves the name it found in the variable outside.
                for (QQuickItem* row : contactRows()) {
                    const QString shown =
                        textOf(findItemIn(row, QStringLiteral("contact.row.name")));
                    if (names.count(shown) == 1 && !providerPerson(book, shown)
                                                        .value(QStringLiteral("organizations"))
                                                        .isEmpty()) {
                        name = shown;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the list shows no person of the address book"));
        // Both halves of this step are measured against this one reading, so it has to be taken
        // before the editor is opened.
        const QMap<QString, QString> before = providerPerson(book, name);
        // Writes from earlier steps may still be in the queue; comparing with this list leaves
        // them out.
        const QStringList writesBefore = queuedProviderWrites();
        JOURNEY_VERIFY(click(contactRow(name), &why), why);
        // The test for an empty field is needed because every string starts with the empty one, so
        // an editor not yet filled would pass.
        JOURNEY_WAIT(!detailField(QStringLiteral("firstName")).isEmpty() &&
                         name.startsWith(detailField(QStringLiteral("firstName"))),
                     QStringLiteral("%1's editor shows the first name \"%2\"")
                         .arg(name, detailField(QStringLiteral("firstName"))));
        // Through every field with the keyboard, as a person looks the contact over.
        QQuickItem* first = findItem(QStringLiteral("contact.detail.firstName"));
        // The click puts the keyboard focus into the first field, from where the Tab presses
        // start. Leaving a field is what could make the editor store it, even with its text
        // unchanged.
        JOURNEY_VERIFY(click(first, &why), why);
        for (int field = 0; field < 6; ++field) {
            pressKey(first, Qt::Key_Tab);
        }
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        // Waits for the editor to be taken down, so that whatever it does on closing falls within
        // the watch below.
        JOURNEY_WAIT(findItem(QStringLiteral("contact.detail.firstName")) == nullptr,
                     QStringLiteral("the contact editor stays after leaving Contacts"));
        // A write would be queued as the editor lets go of its fields.
        JOURNEY_VERIFY(
            !waitUntil(
                [&] {
                    // The wait is negated: the step passes only if the full five seconds go by
                    // with neither sign of a write, and fails as soon as one shows. Queue and
                    // provider are both watched, because a write that was delivered quickly may no
                    // longer be in the queue.
                    return !writesQueuedSince(writesBefore, queuedProviderWrites()).isEmpty() ||
                           !personChanges(before, providerPerson(book, name)).isEmpty();
                },
                5000),
            QStringLiteral("looking %1 over queued %2 and changed at the provider: %3")
                .arg(name,
                     writesQueuedSince(writesBefore, queuedProviderWrites())
                         .join(QStringLiteral(", ")),
                     personChanges(before, providerPerson(book, name)).join(QStringLiteral("; "))));

        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        JOURNEY_WAIT(contactRow(name) != nullptr,
                     QStringLiteral("%1 is gone from the list").arg(name));
        JOURNEY_VERIFY(click(contactRow(name), &why), why);
        QQuickItem* company = nullptr;
        // The pointer is assigned inside the condition, so after the wait it refers to the field
        // of the editor now open. Waiting for its text as well keeps the typing from starting
        // before the stored company has been filled in.
        JOURNEY_WAIT((company = findItem(QStringLiteral("contact.detail.company"))) != nullptr &&
                         !detailField(QStringLiteral("company")).isEmpty(),
                     QStringLiteral("%1's editor shows no company").arg(name));
        JOURNEY_VERIFY(scrollIntoView(company),
                       QStringLiteral("the company field is out of reach"));
        const QString newCompany = QStringLiteral("Quarry Works");
        // The old company selected and typed over.
        JOURNEY_VERIFY(click(company, &why), why);
        // With everything selected, the first key typed replaces the old company.
        QTest::keyClick(company->window(), Qt::Key_A, Qt::ControlModifier);
        // Keys are sent as single Latin-1 characters; a name with a character outside that set
        // would arrive wrongly.
        for (const QChar c : newCompany) {
            QTest::keyClick(company->window(), c.toLatin1());
        }
        // Leaves the field, which ends the edit, so that the new company can be stored and sent.
        pressKey(company, Qt::Key_Tab);
        QMap<QString, QString> expected = before;
        // Replaces only what stands before the first bar and keeps the rest, so the title must
        // survive: "Old Co|Manager" is expected to become "Quarry Works|Manager". Further
        // organizations, joined after the first, stay in that rest too.
        expected[QStringLiteral("organizations")] =
            newCompany + u'|' + before.value(QStringLiteral("organizations")).section(u'|', 1);
        // The whole person is compared, so a write that gets the company right but drops or
        // rewrites another field never matches. The wait then runs out and the message lists each
        // field that differs from the first reading.
        JOURNEY_VERIFY(
            waitUntil([&] { return providerPerson(book, name) == expected; }, kFirstSyncTimeoutMs),
            QStringLiteral("after a new company %1 at the provider changed so: %2")
                .arg(name,
                     personChanges(before, providerPerson(book, name)).join(QStringLiteral("; "))));
    }
};

// The program's exit code is what the runner returns for the journey.
int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("contacts"),
                             [](int c, char** v, const QString&) {
                                 // Created inside the callback, the test object and the
                                 // application and cloud it holds are gone again before the
                                 // callback returns. The result of qExec is 0 only when no test
                                 // failed.
                                 ContactsJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "contacts_journey.moc"
