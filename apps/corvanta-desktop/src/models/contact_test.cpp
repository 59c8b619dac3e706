#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/contact.hpp"
#include "models/contact_note.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

QJsonObject minimalContact() {
    return parse(R"({"id": "11111111-2222-3333-4444-555555555555", "tags": [], "groups": [],
                     "isFavorite": false, "isArchived": false, "createdAt": 1700000000,
                     "updatedAt": 1700000000.5, "status": "active"})");
}

QJsonObject minimalNote() {
    return parse(R"({"id": "11111111-2222-3333-4444-555555555555",
                     "contactId": "21111111-2222-3333-4444-555555555555",
                     "userId": "31111111-2222-3333-4444-555555555555", "content": "Met at fair"})");
}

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

    void contactJson() {
        auto c = readContact(minimalContact(), JsonCoder{});
        QVERIFY(c.has_value());
        QVERIFY(!c->nickname && c->tags.isEmpty());
        QCOMPARE(writeContact(*c, JsonCoder{}).size(), 8);

        c->linkedIn = QStringLiteral("ada");
        c->emailSecondary = QStringLiteral("b@x.org");
        c->avatarUrl = QStringLiteral("https://x.org/a.png");
        c->birthday = Instant{-1000000.25};
        c->tags = {QStringLiteral("vip"), QStringLiteral("board")};
        c->userId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
        c->lastSyncedAt = Instant{1700000001};
        const QJsonObject written = writeContact(*c, JsonCoder{DateForm::secondsSince2001});
        for (const char* key : {"linkedIn", "emailSecondary", "avatarUrl", "lastSyncedAt"}) {
            QVERIFY2(written.contains(QLatin1String(key)), key);
        }
        const auto back = readContact(written, JsonCoder{DateForm::secondsSince2001});
        QVERIFY(back && *back == *c);
        QCOMPARE(qHash(*back), qHash(*c));
        Contact later = *c;
        later.lastSyncedAt = Instant{1700000002};
        QVERIFY(later != *c);
    }

    void contactReading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        const QJsonValue removed(QJsonValue::Undefined);
        for (const char* key : {"id", "tags", "groups", "isFavorite", "isArchived", "createdAt",
                                "updatedAt", "status"}) {
            QTest::addRow("without %s", key) << QString::fromLatin1(key) << removed << false;
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << false;
        }
        QTest::newRow("nickname null") << "nickname" << QJsonValue() << true;
        QTest::newRow("birthday as text") << "birthday" << QJsonValue("1990-01-01") << false;
        QTest::newRow("tags with a number") << "tags" << QJsonValue(QJsonArray{"a", 1}) << false;
        QTest::newRow("id not a UUID") << "id" << QJsonValue("{11111111-2222}") << false;
        QTest::newRow("unknown key") << "displayName" << QJsonValue(1) << true;
    }
    void contactReading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = minimalContact();
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readContact(o, JsonCoder{}).has_value(), ok);
    }

    void noteDefaults() {
        const Instant now{1750000000.75};
        const auto n = readContactNote(minimalNote(), JsonCoder{}, now);
        QVERIFY(n.has_value());
        QVERIFY(!n->title && !n->noteType && !n->reminderDate);
        QVERIFY(n->tags.isEmpty() && n->attachments.isEmpty() && !n->isPinned);
        QCOMPARE(n->status, QStringLiteral("active"));
        QVERIFY(n->createdAt == now && n->updatedAt == now);

        const QJsonObject written = writeContactNote(*n, JsonCoder{});
        QCOMPARE(written.value("tags"), QJsonValue(QJsonArray{}));
        QVERIFY(!written.contains("title") && written.contains("isPinned"));
        QCOMPARE(written.size(), 10);
        const auto back = readContactNote(written, JsonCoder{}, Instant{0});
        QVERIFY(back && *back == *n);
    }

    void noteReading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        const QJsonValue removed(QJsonValue::Undefined);
        for (const char* key : {"id", "contactId", "userId", "content"}) {
            QTest::addRow("without %s", key) << QString::fromLatin1(key) << removed << false;
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << false;
        }
        for (const char* key : {"tags", "attachments", "isPinned", "createdAt", "status"}) {
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << true;
        }
        QTest::newRow("isPinned as text") << "isPinned" << QJsonValue("yes") << false;
        QTest::newRow("status as number") << "status" << QJsonValue(1) << false;
        QTest::newRow("tags as text") << "tags" << QJsonValue("a,b") << false;
        QTest::newRow("createdAt as text") << "createdAt" << QJsonValue("today") << false;
    }
    void noteReading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = minimalNote();
        o.insert(QStringLiteral("title"), QStringLiteral("Fair"));
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readContactNote(o, JsonCoder{}, Instant{0}).has_value(), ok);
    }

    void noteEqualityKeepsTagOrder() {
        ContactNote a = *readContactNote(minimalNote(), JsonCoder{}, Instant{0});
        ContactNote b = a;
        a.tags = {QStringLiteral("x"), QStringLiteral("y")};
        b.tags = {QStringLiteral("y"), QStringLiteral("x")};
        QVERIFY(a != b);
        b.tags = a.tags;
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
    }
};

QTEST_GUILESS_MAIN(ContactTest)
#include "contact_test.moc"
