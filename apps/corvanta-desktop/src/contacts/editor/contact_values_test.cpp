/*
 * Checks the value rules of the contact forms, the grouping of duplicate contacts and the model
 * behind the new-contact sheet. The value tests are mostly tables that feed one input to two
 * related functions, so that a difference between them shows. The duplicate tests cover identity,
 * pairing, conversion from the core's groups and the maps made for QML. The sheet tests build a
 * model over an account in a temporary directory, set texts or destinations as a user would, and
 * look at what reaches the save callback.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_values.hpp"
#include "data/data_testutil.hpp"
#include "data/duplicate_group.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Makes a contact with fixed timestamps, so that two built from the same arguments do not differ
// by the time of the call. Without a last name the member stays unset, which is not the same as an
// empty string.
Contact person(int id, const char* first, const char* last = nullptr) {
    Contact c;
    c.id = idOf(id);
    c.firstName = QString::fromUtf8(first);
    if (last != nullptr) {
        c.lastName = QString::fromUtf8(last);
    }
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// An enabled channel with the contacts capability, the kind the sheet offers as a destination. The
// number goes into both the id and the external id, keeping several books distinct.
Channel contactsBook(int id, const QString& name) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.capability = QStringLiteral("contacts");
    c.name = name;
    c.externalId = QStringLiteral("book-%1").arg(id);
    c.enabled = true;
    return c;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The column names must match those given to QFETCH.
class ContactValuesTest : public QObject {
    Q_OBJECT

  private slots:
    void lists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("editor");
        QTest::addColumn<QStringList>("sheet");
        // Both rules drop the empty piece between the two commas. "A" is a repeat of "a" for the
        // editor only, so the sheet keeps four pieces and the editor three.
        QTest::newRow("repeat in another case")
            << QStringLiteral("a, b,, A ,c") << QStringList{"a", "b", "c"}
            << QStringList{"a", "b", "A", "c"};
        QTest::newRow("only commas and blanks")
            << QStringLiteral(" , ,, ") << QStringList{} << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{} << QStringList{};
        // The trailing comma adds no piece. After trimming, the two names differ only in case, so
        // the editor keeps the first and the sheet both.
        QTest::newRow("line breaks trimmed, inner blank kept")
            << QStringLiteral("\nwork friend\t,  Work Friend,") << QStringList{"work friend"}
            << QStringList{"work friend", "Work Friend"};
        QTest::newRow("first spelling wins")
            << QStringLiteral("Work,work,WORK,home") << QStringList{"Work", "home"}
            << QStringList{"Work", "work", "WORK", "home"};
    }
    void lists() {
        QFETCH(QString, text);
        QFETCH(QStringList, editor);
        QFETCH(QStringList, sheet);
        // The same text goes through both rules, so a change to the shared splitting shows up in
        // both comparisons.
        QCOMPARE(QStringList(parseCommaList(text)), editor);
        QCOMPARE(QStringList(commaSeparatedList(text)), sheet);
    }

    void trimmed() {
        QCOMPARE(trimmedOrNil(QStringLiteral(" \n\t ")), std::nullopt);
        QCOMPARE(trimmedOrNil(QStringLiteral("\n\nline one\nline two\n\n")),
                 std::optional<QString>(QStringLiteral("line one\nline two")));
        // A no-break space and an em space count as white space too, so text pasted with them is
        // stored without them.
        QCOMPARE(trimmedOrNil(QStringLiteral("\u00A0Ann\u2003")),
                 std::optional<QString>(QStringLiteral("Ann")));
    }

    // Each row names one field, its value and whether it is accepted. The name picks the contact
    // member for one check and is the expected error key in the other.
    void validation_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("blank email") << "email"
                                     << " \t\n"
                                     << true;
        QTest::newRow("email without a host") << "email"
                                              << "ann@" << false;
        // Blanks around an address are not an error, because the check is made on the trimmed
        // text.
        QTest::newRow("email with blanks around") << "emailSecondary"
                                                  << "  ann@example.org\n"
                                                  << true;
        QTest::newRow("secondary email without a dot") << "emailSecondary"
                                                       << "ann@host" << false;
        QTest::newRow("phone of six digits") << "phone"
                                             << "123 456" << false;
        // The plus sign, brackets, blanks and dash do not count against the number.
        QTest::newRow("phone of seven digits") << "phoneWork"
                                               << "+1 (555) 12-34" << true;
        // This has enough digits to pass, so it is the letter that gets it refused.
        QTest::newRow("phone with a letter") << "phoneMobile"
                                             << "555 1234 x9" << false;
        QTest::newRow("phone of blanks") << "phoneHome"
                                         << "   " << true;
        QTest::newRow("fax by the phone rule") << "fax"
                                               << "fax me" << false;
    }
    void validation() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        Contact c = person(1, "Ann");
        // Picks the member to fill; a name not listed here falls through to the fax, so a row for
        // another field needs its own branch.
        std::optional<QString> Contact::*member = field == u"email" ? &Contact::email
                                                  : field == u"emailSecondary"
                                                      ? &Contact::emailSecondary
                                                  : field == u"phone"       ? &Contact::phone
                                                  : field == u"phoneWork"   ? &Contact::phoneWork
                                                  : field == u"phoneMobile" ? &Contact::phoneMobile
                                                  : field == u"phoneHome"   ? &Contact::phoneHome
                                                                            : &Contact::fax;
        c.*member = value;
        QCOMPARE(ContactValidation::isValid(c), valid);

        const bool isEmail = field.startsWith(u"email");
        // A valid number is always present, which shows that good entries are left out of the
        // errors. When the row is about "phone" itself, the insert below replaces this number.
        QMap<QString, QString> phones{{QStringLiteral("phone"), QStringLiteral("5551234567")}};
        if (!isEmail) {
            phones.insert(field, value);
        }
        // The email not under test is passed empty, and since blank values are never refused it
        // cannot add an error of its own.
        const auto errors =
            ContactValidation::fieldErrors(field == u"email" ? value : QString(),
                                           field == u"emailSecondary" ? value : QString(), phones);
        QMap<QString, QString> expected;
        if (!valid) {
            expected.insert(field, isEmail ? ContactValidation::kInvalidEmail
                                           : ContactValidation::kInvalidPhone);
        }
        // Comparing the whole map also catches an error reported under the wrong key, as well as
        // one too many.
        QCOMPARE(errors, expected);
    }

    void bothEmailsReported() {
        const auto errors =
            ContactValidation::fieldErrors(QStringLiteral("a@"), QStringLiteral("b@c"), {});
        // One bad address does not hide the other. The map sorts its keys, so "email" comes first
        // whatever the order of insertion.
        QCOMPARE(errors.keys(), (QStringList{"email", "emailSecondary"}));
    }

    void dateOnlyValues() {
        // A leap day, whose noon in UTC is 1709208000 seconds after the start of 1970.
        const QDate day(2024, 2, 29);
        const Instant stored = noonUtc(day);
        QCOMPARE(stored.secondsSince1970, 1709208000.0);
        QCOMPARE(utcDay(stored), day);
        // The day shown is the stored one in every zone the viewer may be in.
        QCOMPARE(utcDay(Instant{stored.secondsSince1970 + 11 * 3600.0}), day);
        QCOMPARE(utcDay(Instant{stored.secondsSince1970 - 11 * 3600.0}), day);
    }

    // An invalid QVariant stands for a title that is absent, which an empty string could not tell
    // apart from a title that is present but empty.
    void noteSheet_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QVariant>("savedTitle");
        QTest::addColumn<QString>("savedContent");
        QTest::newRow("blank content") << "Call"
                                       << " \n\n " << false << QVariant() << QString();
        // Only the content decides whether the note can be saved; a blank title is stored as no
        // title.
        QTest::newRow("blank title is none")
            << "   "
            << "Met at the fair" << true << QVariant() << "Met at the fair";
        QTest::newRow("trimmed, inner lines kept")
            << " Call back "
            << "\n\nfirst\n\nsecond\n"
            << true << QVariant("Call back") << "first\n\nsecond";
    }
    void noteSheet() {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(bool, canSave);
        QFETCH(QVariant, savedTitle);
        QFETCH(QString, savedContent);
        const auto result = noteSheetResult(title, content);
        QCOMPARE(result.has_value(), canSave);
        // A refused note has no title or content to compare, so the values are read only when
        // there is a result.
        if (result) {
            QCOMPARE(result->first.has_value(), savedTitle.isValid());
            QCOMPARE(result->first.value_or(QString()), savedTitle.toString());
            QCOMPARE(result->second, savedContent);
        }
    }

    // ---- duplicate groups

    void groupIdentity() {
        // A group's id is made of the reason's text, the matched value and the contact ids in
        // lower case. It must not depend on the order of the contacts, or the same group would
        // look new whenever they were listed differently.
        DuplicateGroup g;
        g.reason = DuplicateGroup::Reason::email;
        g.matchValue = QStringLiteral("ann@example.org");
        Contact upper = person(2, "Ann");
        // Given in capitals but expected in lower case, so the spelling of a parsed id has no
        // effect on the group's id.
        upper.id = *parseUuid(QStringLiteral("ABCDEF00-0000-4000-8000-000000000001"));
        g.contacts = {person(9, "Ann"), upper};
        const QString expected = QStringLiteral(
            "Shared email:ann@example.org:00000000-0000-4000-8000-000000000009:"
            "abcdef00-0000-4000-8000-000000000001");
        QCOMPARE(g.id(), expected);
        // The members trade places while the expected text stays as it was.
        std::swap(g.contacts[0], g.contacts[1]);
        QCOMPARE(g.id(), expected);
        // Replacing one member is enough to give another id, even with the same reason and value.
        DuplicateGroup other = g;
        other.contacts[1] = person(10, "Ann");
        QVERIFY(other.id() != g.id());
    }

    // The stored reason text must match exactly: another case or an empty text gives no reason,
    // not a default one.
    void reasons() {
        QCOMPARE(DuplicateGroup::reasonFromRawValue(QStringLiteral("Shared phone")),
                 std::optional(DuplicateGroup::Reason::phone));
        QCOMPARE(DuplicateGroup::reasonFromRawValue(QStringLiteral("shared phone")), std::nullopt);
        QCOMPARE(DuplicateGroup::reasonFromRawValue(QString()), std::nullopt);
    }

    void pairs_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("one") << 1 << QStringList{};
        QTest::newRow("two") << 2 << QStringList{"1-2"};
        // Pairs link the first contact with each later one, so three contacts give 1-2 and 1-3 but
        // not 2-3. A group of n contacts therefore has n - 1 pairs.
        QTest::newRow("three: first with each later one") << 3 << QStringList{"1-2", "1-3"};
    }
    void pairs() {
        QFETCH(int, count);
        QFETCH(QStringList, pairs);
        DuplicateGroup g;
        for (int i = 1; i <= count; ++i) {
            g.contacts.push_back(person(i, "X"));
        }
        QStringList found;
        for (const auto& [lhs, rhs] : g.pairs()) {
            // Reads the number back from the end of the id: the text closes with a brace, so "01}"
            // is cut to "01" and becomes 1. This works for the small numbers used here.
            found << QStringLiteral("%1-%2")
                         .arg(lhs.id.toString().right(3).left(2).toInt())
                         .arg(rhs.id.toString().right(3).left(2).toInt());
        }
        QCOMPARE(found, pairs);
        if (count >= 2) {
            // The key is the same whichever contact comes first: the lower id leads, in capitals,
            // with a colon between the two.
            QCOMPARE(duplicatePairKey(g.contacts[0], g.contacts[1]),
                     duplicatePairKey(g.contacts[1], g.contacts[0]));
            QCOMPARE(duplicatePairKey(g.contacts[1], g.contacts[0]),
                     uuidUpper(idOf(1)) + u':' + uuidUpper(idOf(2)));
        }
    }

    void detectThroughTheCore() {
        // The first two share an email that differs in case and in a trailing blank. The third
        // shares only the name, and the fourth would match by name too but is archived.
        Contact a = person(1, "Ann", "Lee");
        a.email = QStringLiteral("Ann@Example.org");
        Contact b = person(2, "Ann", "Lee");
        b.email = QStringLiteral("ann@example.org ");
        Contact c = person(3, "Ann", "Lee");
        Contact archived = person(4, "Ann", "Lee");
        archived.isArchived = true;
        const QList<DuplicateGroup> groups = DuplicateGroup::detect({a, b, c, archived});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].reason, DuplicateGroup::Reason::email);
        // The addresses are matched after being normalised, so the two spellings form one group.
        QCOMPARE(groups[0].contacts.size(), 2);
        QCOMPARE(groups[1].reason, DuplicateGroup::Reason::name);
        QCOMPARE(groups[1].matchValue, QStringLiteral("ann lee"));
        // Three and not four, because the archived contact is left out. A contact may be in
        // several groups: the first two are also in the email group.
        QCOMPARE(groups[1].contacts.size(), 3);
        QCOMPARE(DuplicateGroup::detect({}), QList<DuplicateGroup>{});

        const QVariantList forQml = duplicateGroupsForQml(groups);
        const QVariantMap first = forQml[0].toMap();
        QCOMPARE(first[QStringLiteral("reason")].toString(), QStringLiteral("Shared email"));
        QCOMPARE(first[QStringLiteral("pairs")].toList().size(), 1);
        // The name group has three contacts and so two pairs, while the email group above has one.
        QCOMPARE(forQml[1].toMap()[QStringLiteral("pairs")].toList().size(), 2);
    }

    void coreGroupsConverted() {
        // Three groups go in and two come out: a reason that is not recognised drops its whole
        // group.
        corvanta_core::DuplicateGroup unknown{"Shared fax", "1", {}};
        corvanta_core::DuplicateGroup phone{"Shared phone", "+15551234567", {}};
        phone.contacts.push_back(Conversions::coreContact(person(1, "A")));
        corvanta_core::Contact broken = Conversions::coreContact(person(2, "B"));
        // An id that cannot be parsed costs only that contact; the group keeps the ones before and
        // after it, in order.
        broken.id = "not-a-uuid";
        phone.contacts.push_back(broken);
        phone.contacts.push_back(Conversions::coreContact(person(3, "C")));
        // A group without contacts is still converted, so leaving out empty groups is not part of
        // this step.
        corvanta_core::DuplicateGroup name{"Same name", "a b", {}};
        const auto groups = DuplicateGroup::fromCore({unknown, phone, name});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].reason, DuplicateGroup::Reason::phone);
        QCOMPARE(groups[0].contacts.size(), 2);
        QCOMPARE(groups[0].contacts[1].id, idOf(3));
        QCOMPARE(groups[1].reason, DuplicateGroup::Reason::name);
    }

    void summariesShowTrimmedValues() {
        Contact c = person(1, "Ann");
        // The mobile number is blank and is passed over, so the work number is shown, trimmed,
        // ahead of the home number. A blank company comes out as empty text.
        c.phoneMobile = QStringLiteral("   ");
        c.phoneWork = QStringLiteral(" 555 ");
        c.phoneHome = QStringLiteral("999");
        c.company = QStringLiteral("  ");
        DuplicateGroup g{
            DuplicateGroup::Reason::name, QStringLiteral("ann"), {c, person(2, "Ann")}};
        const QVariantMap summary =
            duplicateGroupsForQml({g})[0].toMap()[QStringLiteral("contacts")].toList()[0].toMap();
        QCOMPARE(summary[QStringLiteral("phone")].toString(), QStringLiteral("555"));
        QCOMPARE(summary[QStringLiteral("company")].toString(), QString());
    }

    // ---- the new-contact sheet

    void canSave_data() {
        // Saving needs a first name, a last name or an email that is not blank, and no refused
        // value. A company or a phone number alone does not identify a contact well enough.
        QTest::addColumn<QVariantMap>("texts");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("new sheet") << QVariantMap{} << false << QStringList{};
        QTest::newRow("first name of blanks")
            << QVariantMap{{"firstName", "   "}} << false << QStringList{};
        QTest::newRow("a valid email alone")
            << QVariantMap{{"email", "ann@example.org"}} << true << QStringList{};
        QTest::newRow("only the company")
            << QVariantMap{{"company", "Acme"}} << false << QStringList{};
        QTest::newRow("only a phone")
            << QVariantMap{{"phoneMobile", "555 123 4567"}} << false << QStringList{};
        QTest::newRow("invalid secondary email")
            << QVariantMap{{"firstName", "Ann"}, {"emailSecondary", "ann@"}} << false
            << QStringList{"emailSecondary"};
        QTest::newRow("invalid fax")
            << QVariantMap{{"lastName", "Lee"}, {"fax", "12"}} << false << QStringList{"fax"};
        // Errors are reported even while the name is still missing, so they do not wait for the
        // sheet to be otherwise complete.
        QTest::newRow("invalid value without a name")
            << QVariantMap{{"phone", "12"}} << false << QStringList{"phone"};
        QTest::newRow("blank phone with a name")
            << QVariantMap{{"lastName", "Lee"}, {"phone", "  "}} << true << QStringList{};
    }
    void canSave() {
        QFETCH(QVariantMap, texts);
        QFETCH(bool, canSave);
        QFETCH(QStringList, errors);
        // The declaration order matters: locals are destroyed in reverse, so the sheet goes before
        // the account it refers to, and the account before its directory.
        QTemporaryDir dir;
        testing::Account account(dir.path());
        int saved = 0;
        AddContactSheetModel sheet(*account.dm, [&](const Contact&, const auto&) { ++saved; });
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            sheet.setText(it.key(), it.value().toString());
        }
        QCOMPARE(sheet.canSave(), canSave);
        QCOMPARE(QStringList(sheet.validationErrors().keys()), errors);
        // Called even when saving is not allowed, to show that the model itself refuses and does
        // not rely on a disabled button.
        sheet.save();
        QCOMPARE(saved, canSave ? 1 : 0);
    }

    void builtContact() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        std::optional<Contact> saved;
        int closed = 0;
        // The last argument is the sheet's clock. Fixing it makes the creation time and the
        // default date predictable.
        AddContactSheetModel sheet(
            *account.dm, [&](const Contact& c, const auto&) { saved = c; },
            [] { return Instant{1'700'000'000.0}; });
        connect(&sheet, &AddContactSheetModel::closed, this, [&] { ++closed; });
        sheet.setText(QStringLiteral("firstName"), QStringLiteral("  Ann "));
        // The sheet's "namePrefix" text ends up in the contact's title, as checked below.
        sheet.setText(QStringLiteral("namePrefix"), QStringLiteral("Dr."));
        sheet.setText(QStringLiteral("nickname"), QStringLiteral("   "));
        sheet.setText(QStringLiteral("tags"), QStringLiteral(" a , b,, A,"));
        sheet.setText(QStringLiteral("notes"), QStringLiteral("\nfirst\nsecond\n"));
        sheet.addDate(QStringLiteral("birthday"));
        sheet.save();
        QVERIFY(saved);
        QCOMPARE(closed, 1);
        QCOMPARE(saved->firstName, std::optional<QString>(QStringLiteral("Ann")));
        QCOMPARE(saved->title, std::optional<QString>(QStringLiteral("Dr.")));
        QCOMPARE(saved->nickname, std::nullopt);
        // The sheet's list rule keeps "A" beside "a", where the editor's rule would drop it.
        QCOMPARE(saved->tags, (QList<QString>{"a", "b", "A"}));
        QCOMPARE(saved->groups, QList<QString>{});
        QCOMPARE(saved->notes, std::optional<QString>(QStringLiteral("first\nsecond")));
        // A date just added starts as today. The expected day is computed from the same instant by
        // the same function, so the test holds in whichever time zone it runs.
        QCOMPARE(saved->birthday, std::optional(todayAsDate(Instant{1'700'000'000.0})));
        QCOMPARE(saved->createdAt, Instant{1'700'000'000.0});
        QCOMPARE(saved->status, QStringLiteral("active"));
        sheet.clearDate(QStringLiteral("birthday"));
        QVERIFY(!sheet.hasDate(QStringLiteral("birthday")));
    }

    // Picks are made in order, and an empty pick means no account at all. The target is compared
    // as text, so a row can spell out the expected choice.
    void createTarget_data() {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target");
        QTest::newRow("no account") << 0 << QStringList{} << "local"
                                    << "none";
        // With a single account there is nothing to choose, so no picker is shown and no explicit
        // target is given.
        QTest::newRow("one account") << 1 << QStringList{} << "none"
                                     << "none";
        // Until the user picks something, the first account is the target.
        QTest::newRow("two accounts, untouched") << 2 << QStringList{} << "picker"
                                                 << "channel(" + uuidUpper(idOf(70)) + ")";
        QTest::newRow("two accounts, Corvanta only") << 2 << QStringList{""} << "picker"
                                                     << "corvantaLocal";
        // A later pick replaces the earlier one, so leaving the local choice again works.
        QTest::newRow("Corvanta only, then the second")
            << 2 << QStringList{"", uuidUpper(idOf(71))} << "picker"
            << "channel(" + uuidUpper(idOf(71)) + ")";
        QTest::newRow("three accounts, the second")
            << 3 << QStringList{uuidUpper(idOf(71))} << "picker"
            << "channel(" + uuidUpper(idOf(71)) + ")";
    }
    void createTarget() {
        QFETCH(int, accounts);
        QFETCH(QStringList, picks);
        QFETCH(QString, mode);
        QFETCH(QString, target);
        QTemporaryDir dir;
        testing::Account account(dir.path());
        QList<Channel> channels;
        for (int i = 0; i < accounts; ++i) {
            channels.push_back(contactsBook(70 + i, QStringLiteral("Book %1").arg(i)));
        }
        // Published before the sheet is built, so the sheet starts out with these accounts.
        account.dm->publishChannels(channels);
        AddContactSheetModel sheet(*account.dm, {});
        QCOMPARE(sheet.destinationMode(), mode);
        for (const QString& pick : picks) {
            sheet.pickDestination(pick);
        }
        QCOMPARE(describe(sheet.createTarget()), target);
        if (accounts >= 2) {
            // One option for each account and one more, last, for keeping the contact local.
            QCOMPARE(sheet.destinationOptions().size(), accounts + 1);
            QCOMPARE(sheet.destinationOptions().last().toMap()[QStringLiteral("label")].toString(),
                     QStringLiteral("Corvanta only"));
        }
    }

    // Two accounts, one removed while the sheet is open: no choice is shown any more and the
    // remaining account receives the contact.
    void accountRemovedWhileOpen() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.dm->publishChannels(
            {contactsBook(70, QStringLiteral("A")), contactsBook(71, QStringLiteral("B"))});
        AddContactSheetModel sheet(*account.dm, {});
        // Picks the account that is about to go, so the test fails if the sheet keeps a choice
        // that no longer exists.
        sheet.pickDestination(uuidUpper(idOf(71)));
        account.dm->publishChannels({contactsBook(70, QStringLiteral("A"))});
        QCOMPARE(sheet.destinationMode(), QStringLiteral("none"));
        QCOMPARE(sheet.createTarget(), std::nullopt);
    }
};

// Runs the tests without a GUI application, so no display is needed. The .moc file included after
// it holds the code generated for the Q_OBJECT class, which is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(ContactValuesTest)
#include "contact_values_test.moc"
