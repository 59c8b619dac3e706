#include <QTest>

#include "compose/recipient_suggestions.hpp"

using namespace corvanta::desktop;

namespace {

QUuid cid(int n) {
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

Contact contact(int n, const char* first, const char* last, const char* email,
                const char* secondary = nullptr) {
    Contact c;
    c.id = cid(n);
    c.firstName = QString::fromUtf8(first);
    if (last != nullptr) {
        c.lastName = QString::fromUtf8(last);
    }
    c.email = QString::fromUtf8(email);
    if (secondary != nullptr) {
        c.emailSecondary = QString::fromUtf8(secondary);
    }
    return c;
}

// Eight contacts: accents and capitals, a "+tag" duplicate and a dotted duplicate of one
// consumer address, an archived and an inactive contact, a nickname and a company.
QList<Contact> fixture() {
    QList<Contact> out;
    out.append(contact(1, "Zoë", "Ångström", " Zoe.Angstrom@Example.com "));
    Contact jo = contact(2, "Jo", "Park", "jo.park@gmail.com", "jo@work.example.org");
    jo.nickname = QStringLiteral("Sunny");
    out.append(jo);
    Contact tag = contact(3, "Jo", "Tagged", "jopark+news@gmail.com");
    tag.isFavorite = true;
    out.append(tag);
    Contact archived = contact(4, "Anna", "Archived", "anna@example.com");
    archived.isArchived = true;
    out.append(archived);
    Contact inactive = contact(5, "Anne", "Gone", "anne@example.com");
    inactive.status = QStringLiteral("deleted");
    out.append(inactive);
    Contact company = contact(6, "Max", "Moll", "max@moll.example.net");
    company.company = QStringLiteral("  Zebra Works ");
    out.append(company);
    out.append(contact(7, "<b>Bold</b>", "Mark", "bold@example.com", "bold@nodot"));
    Contact recent = contact(8, "Angela", "Zett", "angela@example.com");
    recent.lastContactedAt = Instant{1'700'000'000};
    out.append(recent);
    return out;
}

QStringList emails(const QList<RecipientSuggestion>& list) {
    QStringList out;
    for (const auto& s : list) {
        out.append(QStringLiteral("%1:%2").arg(s.email).arg(s.matchRank));
    }
    return out;
}

}  // namespace

class RecipientSuggestionsTest : public QObject {
    Q_OBJECT

  private slots:
    // Recipient fields as a person types them: a quoted name, a comment or an encoded word
    // holding a comma or semicolon stays one recipient.
    void typedFieldsSplit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("token");
        QTest::newRow("quoted name with a comma")
            << "\"Smith, John\" <john.smith@example.org>"
            << QStringList{"\"Smith, John\" <john.smith@example.org>"}
            << "\"Smith, John\" <john.smith@example.org>";
        QTest::newRow("quoted names and a comment, then typing")
            << "\"Doe; Jane\" <j@x.io>; Bob (home, old) <b@y.io>, \"O'Neil, Ann"
            << QStringList{"\"Doe; Jane\" <j@x.io>", "Bob (home, old) <b@y.io>", "\"O'Neil, Ann"}
            << "\"O'Neil, Ann";
        QTest::newRow("escaped quote inside the name")
            << "\"a \\\"b, c\\\" d\" <q@x.io>, e@y.io"
            << QStringList{"\"a \\\"b, c\\\" d\" <q@x.io>", "e@y.io"} << "e@y.io";
        QTest::newRow("encoded word with a comma")
            << "=?UTF-8?Q?Smith,_John?= <j@x.io>, an"
            << QStringList{"=?UTF-8?Q?Smith,_John?= <j@x.io>", "an"} << "an";
        QTest::newRow("unquoted comma still separates")
            << "Smith, John <j@x.io>" << QStringList{"Smith", "John <j@x.io>"} << "John <j@x.io>";
    }
    void typedFieldsSplit() {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(QString, token);
        QCOMPARE(splitRecipients(text), entries);
        QCOMPARE(currentRecipientToken(text), token);
    }

    void tokensSplitsAndCompletion() {
        QCOMPARE(currentRecipientToken(QString()), QString());
        QCOMPARE(currentRecipientToken(QStringLiteral("a@x.org;  ")), QString());
        QCOMPARE(currentRecipientToken(QStringLiteral("a@x.org, b@y; Jo ")), QStringLiteral("Jo"));
        QCOMPARE(splitRecipients(QStringLiteral("a@x.org; b@y.org ,c@z.org")),
                 (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@y.org"),
                              QStringLiteral("c@z.org")}));
        QCOMPARE(splitRecipients(QStringLiteral(" ,; , ;")), QStringList());
        QCOMPARE(
            completingRecipientText(QStringLiteral("a@x.org;   jo"), QStringLiteral(" jo@y.org ")),
            QStringLiteral("a@x.org; jo@y.org, "));
        QCOMPARE(completingRecipientText(QStringLiteral("  jo"), QStringLiteral("jo@y.org")),
                 QStringLiteral("jo@y.org, "));
    }

    // One query per row: the offered addresses with their ranks, in order.
    void rankingTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const auto l = [](std::initializer_list<const char*> items) {
            QStringList out;
            for (const char* i : items) {
                out.append(QString::fromUtf8(i));
            }
            return out;
        };
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("after separator") << QStringLiteral("x@y.org, ") << QStringList();
        // Folding: no accents, other case; the address keeps its stored case, trimmed.
        QTest::newRow("accent-free address prefix")
            << QStringLiteral("ZOE") << l({"Zoe.Angstrom@Example.com:1"});
        QTest::newRow("accent-free word of the name")
            << QStringLiteral("angs") << l({"Zoe.Angstrom@Example.com:3"});
        // "+tag" and dotted duplicates give one row: the favourite one sorts first.
        QTest::newRow("duplicates by key")
            << QStringLiteral("jo") << l({"jopark+news@gmail.com:1", "jo@work.example.org:1"});
        // A blank in the query can match the start of the whole name; the primary address of
        // a contact comes before its secondary one.
        QTest::newRow("name prefix with a blank")
            << QStringLiteral("Jo P") << l({"jo.park@gmail.com:2", "jo@work.example.org:2"});
        QTest::newRow("nickname") << QStringLiteral("sun")
                                  << l({"jo.park@gmail.com:4", "jo@work.example.org:4"});
        QTest::newRow("company only, trimmed stored text")
            << QStringLiteral("zebra") << l({"max@moll.example.net:8"});
        // Archived and inactive contacts and an address without a dotted host never show.
        QTest::newRow("archived and inactive")
            << QStringLiteral("an") << l({"angela@example.com:1", "Zoe.Angstrom@Example.com:3"});
        QTest::newRow("invalid secondary") << QStringLiteral("bold@no") << QStringList();
        // Equal rank, favourite and primary state: the contacted one before the others, then
        // by display name.
        QTest::newRow("recency then name")
            << QStringLiteral("example.com")
            << l({"angela@example.com:5", "bold@example.com:5", "Zoe.Angstrom@Example.com:5"});
    }
    void rankingTable() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(emails(recipientSuggestions(text, fixture(), {})), expected);
    }

    // A query with a blank matches the whole name, never one word.
    void blankInQuery() {
        const auto s = recipientSuggestions(QStringLiteral("e ang"), fixture(), {});
        QCOMPARE(emails(s), QStringList{QStringLiteral("Zoe.Angstrom@Example.com:6")});
    }

    // An address present in any field, in any form with the same key, is not offered.
    void exclusion() {
        const QSet<QString> keys =
            excludedRecipientKeys({QStringLiteral("J.O.Park@GMAIL.com"), QString(),
                                   QStringLiteral("x@y.org; jo@WORK.example.org")});
        QVERIFY(recipientSuggestions(QStringLiteral("jo"), fixture(), keys).isEmpty());
        QVERIFY(!recipientSuggestions(QStringLiteral("jo"), fixture(), {}).isEmpty());
    }

    // More than eight matches: the best eight by the order; markup in a name is kept as text.
    void capAndMarkup() {
        QList<Contact> many;
        for (int i = 0; i < 12; ++i) {
            many.append(contact(100 + i, "Sam", nullptr,
                                QStringLiteral("sam%1@example.com")
                                    .arg(i, 2, 10, QLatin1Char('0'))
                                    .toUtf8()
                                    .constData()));
        }
        many[11].isFavorite = true;
        const auto s = recipientSuggestions(QStringLiteral("sam"), many, {});
        QCOMPARE(s.size(), 8);
        QCOMPARE(s.front().email, QStringLiteral("sam11@example.com"));
        QCOMPARE(s.back().email, QStringLiteral("sam06@example.com"));
        QVERIFY(recipientSuggestions(QStringLiteral("sam"), many, {}, 0).isEmpty());

        const auto bold = recipientSuggestions(QStringLiteral("bold"), fixture(), {});
        QCOMPARE(bold.size(), 1);
        QCOMPARE(bold.front().displayName, QStringLiteral("<b>Bold</b> Mark"));
        QCOMPARE(bold.front().id(), QStringLiteral("bold@example.com"));
    }

    // The cut to 8 skips the core's checks for addresses that cannot make the list; the rows
    // must be the first 8 of the uncut list, also where a worse-ranked address shares a key
    // with a better one (dotted and "+tag" forms) or is invalid or excluded.
    void cutListIsThePrefixOfTheWholeList() {
        QList<Contact> many;
        const char* names[] = {"Mia", "Max", "Amira", "Sam", "Tom", "Kim"};
        for (int i = 0; i < 120; ++i) {
            Contact c = contact(100 + i, names[i % 6], i % 4 == 0 ? "Mann" : "Berg",
                                i % 7 == 0 ? "ma.x@gmail.com" : "");
            if (i % 7 != 0) {
                c.email = QStringLiteral("%1%2@example.com").arg(names[(i + 1) % 6]).arg(i);
            }
            if (i % 5 == 0) {
                c.emailSecondary = i % 10 == 0 ? QStringLiteral("max+%1@gmail.com").arg(i)
                                               : QStringLiteral("m%1@nodot").arg(i);
            }
            c.isFavorite = i % 9 == 0;
            if (i % 3 == 0) {
                c.lastContactedAt = Instant{1'700'000'000.0 + i};
            }
            many.append(c);
        }
        const QSet<QString> excluded{QStringLiteral("Mia1@example.com")};
        for (const char* text : {"m", "ma", "a", "mann", "x", "e", "b, m"}) {
            const QList<RecipientSuggestion> whole =
                recipientSuggestions(QString::fromLatin1(text), many, excluded, 100000);
            const QList<RecipientSuggestion> cut =
                recipientSuggestions(QString::fromLatin1(text), many, excluded);
            QVERIFY2(whole.size() > 8, text);
            QCOMPARE(cut, whole.first(8));
        }
    }
};

QTEST_GUILESS_MAIN(RecipientSuggestionsTest)
#include "recipient_suggestions_test.moc"
