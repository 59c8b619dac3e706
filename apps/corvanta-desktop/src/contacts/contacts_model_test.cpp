// The merge model and sheet content, and the contact list's order and search, without storage.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "contacts/contact_list.hpp"
#include "contacts/contact_merge.hpp"
#include "contacts/contact_merge_sheet.hpp"
#include "contacts/contact_rows.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// The number is padded with zeros to the twelve decimal digits of the id's last group, so
// contact(3) ends in 000000000003. The same n gives the same id, which lets a test edit a contact
// or look it up again. The parse result is dereferenced unchecked, so n must not be negative. No
// name is set here.
Contact contact(int n) {
    Contact c;
    c.id = *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// An empty last name is not assigned, so the field keeps its default and does not become a present
// but empty text.
Contact named(int n, const QString& first, const QString& last = {}) {
    Contact c = contact(n);
    c.firstName = first;
    if (!last.isEmpty()) {
        c.lastName = last;
    }
    return c;
}

// Keeps the order of the input, so a comparison with this list checks the sorting as well as the
// contents.
QStringList names(const QList<Contact>& contacts) {
    QStringList out;
    for (const Contact& c : contacts) {
        out << c.displayName();
    }
    return out;
}

// Writes each conflict as one text such as "company=Acme/ACME", primary value first, so a single
// comparison covers the fields, their order and both values.
QStringList keys(const QList<ContactMerge::Conflict>& conflicts) {
    QStringList out;
    for (const auto& c : conflicts) {
        out << c.key + "=" + c.primaryValue + "/" + c.secondaryValue;
    }
    return out;
}

// Returns the value of the first row with that label. "(none)" means there is no such row, which a
// test can tell apart from a row whose value is empty.
QString resultValue(const QList<std::pair<QString, QString>>& rows, const QString& label) {
    for (const auto& [l, v] : rows) {
        if (l == label) {
            return v;
        }
    }
    return QStringLiteral("(none)");
}

}  // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row, reading its columns with QFETCH. The tests
// share no state, as each builds its own contacts and models.
class ContactsModelTest : public QObject {
    Q_OBJECT

  private slots:
    void sideTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");  // -1: none
        QTest::newRow("primary") << "primary" << 0;
        QTest::newRow("secondary") << "secondary" << 1;
        QTest::newRow("capital") << "Primary" << -1;
        QTest::newRow("trailing blank") << "primary " << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void sideTexts() {
        QFETCH(QString, text);
        QFETCH(int, side);
        const auto parsed = ContactMerge::sideFromText(text);
        // A side of -1 demands that the text is refused. "Primary" and "primary " are therefore
        // errors for the parser, not spellings it forgives.
        QCOMPARE(parsed.has_value(), side >= 0);
        if (parsed) {
            // The cast ties the enumerators to the numbers 0 and 1, and the next check turns the
            // side back into the very text it was parsed from.
            QCOMPARE(static_cast<int>(*parsed), side);
            QCOMPARE(ContactMerge::sideText(*parsed), text);
        }
    }

    // The core decides what conflicts; the values come trimmed and swap with the arguments.
    void conflicts_data() {
        QTest::addColumn<QString>("primaryCompany");
        QTest::addColumn<QString>("secondaryCompany");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("equal") << "Acme"
                               << "Acme" << QStringList{};
        QTest::newRow("letter case") << "Acme"
                                     << "ACME" << QStringList{"company=Acme/ACME"};
        QTest::newRow("surrounding blanks only") << "  Acme "
                                                 << "Acme" << QStringList{};
        QTest::newRow("trimmed values") << "  Acme "
                                        << "Initech" << QStringList{"company=Acme/Initech"};
        // A company of blanks alone counts as missing, so only one side has a value and there is
        // nothing to choose between.
        QTest::newRow("blank counts as empty") << "   "
                                               << "Initech" << QStringList{};
    }
    void conflicts() {
        QFETCH(QString, primaryCompany);
        QFETCH(QString, secondaryCompany);
        QFETCH(QStringList, expected);
        // Both contacts get the same first name, so the company is the one field that can appear
        // among the conflicts.
        Contact a = named(1, QStringLiteral("Ana"));
        Contact b = named(2, QStringLiteral("Ana"));
        a.company = primaryCompany;
        b.company = secondaryCompany;
        QCOMPARE(keys(ContactMerge::conflicts(a, b)), expected);
        QStringList swapped;
        // The expectation for exchanged arguments is derived from the first one:
        // "company=Acme/ACME" splits at the equals sign and the slash and becomes
        // "company=ACME/Acme". Values in the table must therefore contain neither of these
        // characters.
        for (const QString& e : expected) {
            const auto parts = e.split(u'=');
            const auto values = parts[1].split(u'/');
            swapped << parts[0] + "=" + values[1] + "/" + values[0];
        }
        QCOMPARE(keys(ContactMerge::conflicts(b, a)), swapped);
        // Compared with itself a contact has no conflict, whichever company the row gave it.
        QVERIFY(ContactMerge::conflicts(a, a).isEmpty());
    }

    // The sheet seeds the primary for every conflict, and a choice changes the result at once.
    void mergeSheetContent() {
        // The two contacts cover the ways fields can combine: first name and company differ, the
        // last name is equal, the email exists on one side only, and notes and tags are joined
        // instead of chosen.
        Contact a = named(1, QStringLiteral("Ana"), QStringLiteral("Ortiz"));
        Contact b = named(2, QStringLiteral("Anna"), QStringLiteral("Ortiz"));
        a.company = QStringLiteral("Acme");
        b.company = QStringLiteral("ACME");
        b.email = QStringLiteral("ana@example.com");
        a.notes = QStringLiteral("first");
        b.notes = QStringLiteral("second");
        a.tags = {QStringLiteral("vip"), QStringLiteral("Work")};
        b.tags = {QStringLiteral("work"), QStringLiteral(" new ")};
        // The sheet takes its clock as a function, and a fixed one keeps the result independent of
        // the time of the run.
        ContactMergeSheetModel sheet(a, b, [] { return Instant{50}; });
        // Only the real conflicts have an entry. Notes and tags differ too but are missing here,
        // because the merge keeps both sides of them.
        QCOMPARE(sheet.resolutionTexts(),
                 (QVariantMap{{"firstName", "primary"}, {"company", "primary"}}));
        const auto rows = ContactMergeSheetModel::resultFields(
            *ContactMerge::mergedContact(a, b, sheet.resolutions(), Instant{50}));
        QCOMPARE(resultValue(rows, "Name"), QStringLiteral("Ana Ortiz"));
        QCOMPARE(resultValue(rows, "Company"), QStringLiteral("Acme"));
        QCOMPARE(resultValue(rows, "Email"), QStringLiteral("ana@example.com"));
        // Neither contact has a second email or an address, and the result leaves such rows out
        // instead of showing them empty.
        QCOMPARE(resultValue(rows, "Secondary email"), QStringLiteral("(none)"));
        QCOMPARE(resultValue(rows, "Address"), QStringLiteral("(none)"));
        QCOMPARE(resultValue(rows, "Notes"), QStringLiteral("first\n\nsecond"));
        // The primary's tags come first. "work" is dropped because it equals "Work" apart from
        // letter case, and " new " is added without its blanks.
        QCOMPARE(resultValue(rows, "Tags"), QStringLiteral("vip, Work, new"));
        // Of these three calls only the first has an effect. The second names a field that is not
        // in conflict, and the third gives "Secondary" with a capital, which is not a valid side,
        // so the first name stays with the primary.
        sheet.setResolution(QStringLiteral("company"), QStringLiteral("secondary"));
        sheet.setResolution(QStringLiteral("unknown"), QStringLiteral("secondary"));
        sheet.setResolution(QStringLiteral("firstName"), QStringLiteral("Secondary"));
        QCOMPARE(sheet.resolutionTexts(),
                 (QVariantMap{{"firstName", "primary"}, {"company", "secondary"}}));
        QVERIFY(sheet.resultRows().contains(QVariantMap{{"label", "Company"}, {"value", "ACME"}}));
        const auto merged = ContactMerge::mergedContact(a, b, sheet.resolutions(), Instant{50});
        // The merged contact continues the primary's record under its id, and its update time is
        // the Instant passed to the merge.
        QCOMPARE(merged->id, a.id);
        QCOMPARE(merged->updatedAt.secondsSince1970, 50.0);
        // Both names are those of the contacts as they were given, the primary kept and the
        // secondary removed.
        QCOMPARE(sheet.keepingName(), QStringLiteral("Ana Ortiz"));
        QCOMPARE(sheet.removingName(), QStringLiteral("Anna Ortiz"));
    }

    // A name part the primary only abbreviates is seeded with the secondary's full form; other
    // differences keep the primary's.
    void mergeSeedsTheFullerName() {
        struct Case {
            const char* primary;
            const char* secondary;
            const char* seeded;
        };
        // "N.", "Nik" and "n" each begin "Nikolai" once the dot and letter case are ignored, so
        // the secondary is seeded. "Nicola" departs from it at the third letter, as "Ana" does
        // from "Anna", and "." holds no letter to compare. The rule works in one direction: a
        // primary that is already the full form stays.
        const Case cases[] = {
            {"N.", "Nikolai", "secondary"},   {"Nik", "Nikolai", "secondary"},
            {"n", "Nikolai", "secondary"},    {"Nikolai", "N.", "primary"},
            {"Nicola", "Nikolai", "primary"}, {"Ana", "Anna", "primary"},
            {".", "Nikolai", "primary"},
        };
        for (const Case& c : cases) {
            const Contact a = named(1, QString::fromUtf8(c.primary), QStringLiteral("Iqbal"));
            const Contact b = named(2, QString::fromUtf8(c.secondary), QStringLiteral("Iqbal"));
            ContactMergeSheetModel sheet(a, b, [] { return Instant{50}; });
            QCOMPARE(sheet.resolutionTexts().value(QStringLiteral("firstName")).toString(),
                     QString::fromUtf8(c.seeded));
        }
        Contact a = named(1, QStringLiteral("N."), QStringLiteral("Iqbal"));
        Contact b = named(2, QStringLiteral("Nikolai"), QStringLiteral("Iqbal"));
        // "Acme" also begins "Acme Ltd", yet the company stays with the primary, since the fuller
        // form is preferred for parts of a name only.
        a.company = QStringLiteral("Acme");
        b.company = QStringLiteral("Acme Ltd");
        a.middleName = QStringLiteral("R");
        b.middleName = QStringLiteral("Rahim");
        ContactMergeSheetModel sheet(a, b, [] { return Instant{50}; });
        QCOMPARE(sheet.resolutionTexts(), (QVariantMap{{"firstName", "secondary"},
                                                       {"middleName", "secondary"},
                                                       {"company", "primary"}}));
        const auto merged = ContactMerge::mergedContact(a, b, sheet.resolutions(), Instant{50});
        QCOMPARE(merged->displayName(), QStringLiteral("Nikolai Rahim Iqbal"));
        QCOMPARE(merged->company, std::optional<QString>(QStringLiteral("Acme")));
    }

    // Two emails with one canonical key keep only the primary's; nameless contacts are
    // "Unknown Contact".
    void mergedEmailsAndNames() {
        Contact a = contact(1);
        Contact b = contact(2);
        a.email = QStringLiteral("Ana.Ortiz@gmail.com");
        b.email = QStringLiteral("anaortiz+news@gmail.com");
        b.emailSecondary = QStringLiteral("ana@work.example");
        const auto merged = ContactMerge::mergedContact(a, b, {}, Instant{1});
        QCOMPARE(merged->email, std::optional<QString>(QStringLiteral("Ana.Ortiz@gmail.com")));
        QCOMPARE(merged->emailSecondary,
                 std::optional<QString>(QStringLiteral("ana@work.example")));
        ContactMergeSheetModel nameless(contact(3), contact(4), [] { return Instant{1}; });
        QCOMPARE(nameless.keepingName(), QStringLiteral("Unknown Contact"));
        // The first result row is the name, and it is present even when neither contact has one.
        QCOMPARE(nameless.resultRows().first().toMap().value("value"),
                 QVariant(QStringLiteral("Unknown Contact")));
    }

    // The list's order: by display name, case-insensitively, stable for equal names.
    void listOrder() {
        // The stored order is deliberately not the sorted one. "Ána" must land between "alice" and
        // "bob", as the collator places it with the plain letter a, and the nameless contact sorts
        // by the text it displays, under U.
        QList<Contact> stored{named(1, QStringLiteral("bob")),   named(2, QStringLiteral("Ána")),
                              named(3, QStringLiteral("Bob")),   contact(4),
                              named(5, QStringLiteral("alice")), named(6, QStringLiteral("Zoë"))};
        stored[3].email = std::nullopt;
        const QList<Contact> sorted = sortedContacts(stored, contactListCollator(QLocale::English));
        QCOMPARE(names(sorted),
                 (QStringList{"alice", "Ána", "bob", "Bob", "Unknown Contact", "Zoë"}));
        // Equal names in the store's order.
        QCOMPARE(sorted[2].id, stored[0].id);
        // "bob" and "Bob" are equal to the collator, so contact 1 has to stay before contact 3. An
        // unstable sort could exchange them from one refresh to the next.
        QCOMPARE(sorted[3].id, stored[2].id);
    }

    // The search: five fields, case folded, diacritics and blanks significant, archived never.
    void listSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty shows every unarchived")
            << "" << QStringList{"Ana Ortiz", "Jörg Weiß", "Li Wei"};
        QTest::newRow("lower case finds capitals") << "acme" << QStringList{"Ana Ortiz"};
        QTest::newRow("last name") << "WEI" << QStringList{"Jörg Weiß", "Li Wei"};
        QTest::newRow("without accents finds nothing") << "jorg" << QStringList{};
        QTest::newRow("with accents") << "jö" << QStringList{"Jörg Weiß"};
        QTest::newRow("email") << "@globex" << QStringList{"Li Wei"};
        QTest::newRow("phone") << "555" << QStringList{"Jörg Weiß"};
        // Each field is searched by itself. The blank is found in Jörg's phone number and in
        // "Globex Corp", but not for Ana, because the blank between her first and last name
        // belongs to neither field.
        QTest::newRow("one blank") << " " << QStringList{"Jörg Weiß", "Li Wei"};
        QTest::newRow("nickname is not searched") << "Nana" << QStringList{};
        QTest::newRow("mobile is not searched") << "777" << QStringList{};
        QTest::newRow("archived never shows") << "Hidden" << QStringList{};
        QTest::newRow("not trimmed") << "acme " << QStringList{};
    }
    void listSearch() {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        Contact ana = named(1, QStringLiteral("Ana"), QStringLiteral("Ortiz"));
        ana.company = QStringLiteral("ACME");
        ana.nickname = QStringLiteral("Nana");
        ana.phoneMobile = QStringLiteral("777");
        Contact jorg = named(2, QStringLiteral("Jörg"), QStringLiteral("Weiß"));
        jorg.phone = QStringLiteral("+1 555 0100");
        Contact li = named(3, QStringLiteral("Li"), QStringLiteral("Wei"));
        li.email = QStringLiteral("li@globex.example");
        li.company = QStringLiteral("Globex Corp");
        Contact hidden = named(4, QStringLiteral("Hidden"));
        hidden.isArchived = true;
        // Filtering keeps the order it receives, so the list is sorted first. The hidden contact
        // goes through the sort and is left out by the filter, even when the search is empty.
        const QList<Contact> sorted =
            sortedContacts({li, hidden, jorg, ana}, contactListCollator(QLocale::English));
        QCOMPARE(names(filteredContacts(sorted, search)), shown);
        ContactRowsModel rows;
        // The model gets the contacts unsorted and before the search, so it must sort them itself
        // and filter again when the search changes. Its rows have to agree with the free functions
        // above.
        rows.setContacts({li, hidden, jorg, ana});
        rows.setSearch(search);
        QCOMPARE(names(rows.shown()), shown);
    }

    // Markup in a name reaches the row as the text it is.
    void rowTexts() {
        Contact c = named(1, QStringLiteral("<b>Ana</b>"));
        // The relationship is present but empty. The role must still answer with an empty text and
        // not with a null value, as the two checks on it below require.
        c.relationship = QString();
        c.company = QStringLiteral("Acme");
        c.isFavorite = true;
        ContactRowsModel rows;
        rows.setContacts({c});
        const QModelIndex at = rows.index(0);
        QCOMPARE(rows.data(at, ContactRowsModel::DisplayNameRole).toString(),
                 QStringLiteral("<b>Ana</b>"));
        // The initial is the first character of the name as written, here the opening bracket,
        // with no attempt to skip the markup.
        QCOMPARE(rows.data(at, ContactRowsModel::InitialsRole).toString(), QStringLiteral("<"));
        QVERIFY(!rows.data(at, ContactRowsModel::RelationshipRole).isNull());
        QCOMPARE(rows.data(at, ContactRowsModel::RelationshipRole).toString(), QString());
        QVERIFY(rows.data(at, ContactRowsModel::IsFavoriteRole).toBool());
        QVERIFY(!rows.data(at, ContactRowsModel::SelectedRole).toBool());
        // The selection is given by contact id, and the row's role follows it without the contacts
        // being set again.
        rows.setSelection({c.id});
        QVERIFY(rows.data(at, ContactRowsModel::SelectedRole).toBool());
    }

    // A new list changes the rows by contact, as a refresh of the store delivers it: a
    // contact still listed keeps its row (the view keeps its item, under the pointer too),
    // moved where its new name sorts; the rows of contacts that came or went are inserted or
    // removed; the model is not reset while a row stays.
    void rowsKeepTheirContacts() {
        ContactRowsModel rows;
        // The tester listens to the model through the whole test and fails it when a change is
        // announced inconsistently, for example when the row count does not match the rows
        // inserted.
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Contact ana = named(1, QStringLiteral("Ana"));
        const Contact ben = named(2, QStringLiteral("Ben"));
        const Contact cy = named(3, QStringLiteral("Cy"));
        rows.setContacts({ana, ben, cy});
        // A persistent index is what a view holds on to. It follows its row only if the model
        // announces moves, so it shows whether Ben's row survived each change.
        const QPersistentModelIndex benRow(rows.index(1));
        // The spies start after the first filling, so the three rows inserted there are not
        // counted.
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);

        // The same contacts in another order sort to the same rows, so nothing may be inserted,
        // removed or reset.
        rows.setContacts({cy, ben, ana});
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        QCOMPARE(benRow.row(), 1);

        // The copy keeps Ben's id, which makes this a renamed contact and not a new one.
        Contact zed = ben;
        zed.firstName = QStringLiteral("Zed");
        // The rows go from Ana, Ben, Cy to Ana, Cy, Dee, Zed. The renamed contact moves from row 1
        // to row 3, and Dee is the single insertion; a rename done as a removal and an insertion
        // would count two and invalidate the index.
        rows.setContacts({cy, zed, named(4, QStringLiteral("Dee")), ana});
        QCOMPARE(names(rows.shown()), (QStringList{"Ana", "Cy", "Dee", "Zed"}));
        QVERIFY(benRow.isValid());
        QCOMPARE(benRow.row(), 3);
        QCOMPARE(benRow.data(ContactRowsModel::DisplayNameRole).toString(), QStringLiteral("Zed"));
        QCOMPARE(inserted.size(), 1);

        // The three rows before Zed's go, so the index slides from 3 to 0 while still naming the
        // same contact.
        rows.setContacts({zed});
        QCOMPARE(names(rows.shown()), QStringList{"Zed"});
        QCOMPARE(benRow.row(), 0);
        QCOMPARE(reset.size(), 0);
        // With no contact left the index must become invalid. The resets were counted before this
        // call, so how the model empties itself is left open.
        rows.setContacts({});
        QVERIFY(!benRow.isValid());
        QCOMPARE(rows.rowCount(), 0);
    }
};

// A core application without a GUI is enough, since the models are tested without a window.
QTEST_GUILESS_MAIN(ContactsModelTest)
#include "contacts_model_test.moc"
