#include <QTest>

#include "models/contact.hpp"

using namespace corvanta::desktop;

namespace {

// "-" stands for absent in the tables.
std::optional<QString> opt(const QString& s) {
    if (s == QLatin1String("-")) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

class ContactTest : public QObject {
    Q_OBJECT

  private slots:
    void names_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("initials");
        QTest::newRow("first and last") << "Ada"
                                        << "-"
                                        << "Lovelace"
                                        << "-"
                                        << "-"
                                        << "Ada Lovelace"
                                        << "AL";
        QTest::newRow("all three") << "Ada"
                                   << "K"
                                   << "Lovelace"
                                   << "-"
                                   << "-"
                                   << "Ada K Lovelace"
                                   << "AL";
        QTest::newRow("empty first, middle only") << ""
                                                  << "J"
                                                  << "-"
                                                  << "-"
                                                  << "-"
                                                  << "J"
                                                  << "?";
        QTest::newRow("empty email wins over phone") << "-"
                                                     << "-"
                                                     << "-"
                                                     << ""
                                                     << "555"
                                                     << ""
                                                     << "?";
        QTest::newRow("phone") << "-"
                               << "-"
                               << "-"
                               << "-"
                               << "555"
                               << "555"
                               << "?";
        QTest::newRow("nothing") << "-"
                                 << "-"
                                 << "-"
                                 << "-"
                                 << "-"
                                 << "Unknown Contact"
                                 << "?";
        QTest::newRow("blank kept") << " Ada"
                                    << "-"
                                    << "-"
                                    << "-"
                                    << "-"
                                    << " Ada"
                                    << " ";
        QTest::newRow("accented lower case") << "émile"
                                             << "-"
                                             << "-"
                                             << "-"
                                             << "-"
                                             << "émile"
                                             << "É";
        // A letter with a combining mark is one character.
        QTest::newRow("combining mark") << "e\u0301va"
                                        << "-"
                                        << "zed"
                                        << "-"
                                        << "-"
                                        << "e\u0301va zed"
                                        << "E\u0301Z";
        QTest::newRow("blank-only first name") << "  "
                                               << "-"
                                               << "-"
                                               << "-"
                                               << "-"
                                               << "  "
                                               << " ";
    }
    void names() {
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, last);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, display);
        QFETCH(QString, initials);
        Contact c;
        c.firstName = opt(first);
        c.middleName = opt(middle);
        c.lastName = opt(last);
        c.email = opt(email);
        c.phone = opt(phone);
        c.phoneMobile = QStringLiteral("777");
        QCOMPARE(c.displayName(), display);
        QCOMPARE(c.initials(), initials);
    }

    void formattedAddress() {
        Contact c;
        QVERIFY(!c.formattedAddress());
        c.addressStreet = QString();
        c.addressZip = QString();
        QVERIFY(!c.formattedAddress());
        c.addressCity = QStringLiteral("Lyon");
        c.addressCountry = QStringLiteral("France");
        QCOMPARE(c.formattedAddress(), QStringLiteral("Lyon, France"));
    }

    void canonicalEmails_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("same key twice") << " Ada.L+news@Example.org"
                                        << "ada.l@example.org" << QStringList{"ada.l@example.org"};
        QTest::newRow("two keys") << "a@example.org"
                                  << "b@example.org"
                                  << QStringList{"a@example.org", "b@example.org"};
        QTest::newRow("unusable first") << "not an address"
                                        << "b@example.org" << QStringList{"b@example.org"};
        QTest::newRow("both unusable") << "nope"
                                       << "-" << QStringList{};
    }
    void canonicalEmails() {
        QFETCH(QString, email);
        QFETCH(QString, secondary);
        QFETCH(QStringList, keys);
        Contact c;
        c.email = opt(email);
        c.emailSecondary = opt(secondary);
        QCOMPARE(c.canonicalEmails(), keys);
    }

// g++ 12 at -O1 reports the empty optional<QString> members of `c` as maybe uninitialized when a
// value is assigned into them (it does not follow the engaged flag, which is false); the report
// is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    void providerPayload() {
        Contact c;
        c.firstName = QStringLiteral(" Ada\n");
        c.lastName = QStringLiteral("   ");
        c.linkedIn = QStringLiteral("ada-l");
        c.relationship = QStringLiteral("friend");
        c.anniversary = Instant{1.0};
        QMap<QString, QVariant> sparse = c.providerPayload(false);
        QCOMPARE(sparse.keys(), (QStringList{"first_name", "linked_in"}));
        QCOMPARE(sparse.value("first_name").toString(), QStringLiteral("Ada"));

        const QMap<QString, QVariant> cleared = c.providerPayload(true);
        QCOMPARE(cleared.size(), 26);  // every text key, no "birthday"
        QCOMPARE(cleared.value("last_name").toString(), QString());
        QVERIFY(cleared.contains("email_secondary") && !cleared.contains("birthday"));

        c.birthday = Instant{-86400.5};
        sparse = c.providerPayload(false);
        QCOMPARE(sparse.value("birthday").typeId(), QMetaType::Double);
        QCOMPARE(sparse.value("birthday").toDouble(), -86400.5);
    }
#pragma GCC diagnostic pop
};

QTEST_GUILESS_MAIN(ContactTest)
#include "contact_test.moc"
