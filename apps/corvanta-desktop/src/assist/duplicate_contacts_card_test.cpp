#include <QCryptographicHash>
#include <QTest>

#include "assist/duplicate_contacts_card.hpp"

using namespace corvanta::desktop;

namespace {

Contact duplicateContact(const char* id, double updatedAt = 0) {
    Contact c;
    c.id = QUuid(QString::fromLatin1(id));
    c.updatedAt = Instant{updatedAt};
    return c;
}

const char* const kA = "00000000-0000-0000-0000-00000000000a";
const char* const kB = "00000000-0000-0000-0000-00000000000b";
const char* const kC = "00000000-0000-0000-0000-00000000000c";

}  // namespace

class DuplicateContactsCardTest : public QObject {
    Q_OBJECT
  private slots:
    void keyDependsOnlyOnTheContacts() {
        const QString key = duplicateContactsCardKey({QUuid(kB), QUuid(kA), QUuid(kC)});
        QVERIFY(key.startsWith("dupes:"));
        QCOMPARE(key.size(), 6 + 16);
        QCOMPARE(key, key.toLower());
        QCOMPARE(duplicateContactsCardKey({QUuid(kC), QUuid(kA), QUuid(kB)}), key);
        QVERIFY(duplicateContactsCardKey({QUuid(kA), QUuid(kB)}) != key);
        // The digest of "00000000-0000-0000-0000-00000000000a".
        QCOMPARE(duplicateContactsCardKey({QUuid(kA)}),
                 "dupes:" + QString::fromLatin1(
                                QCryptographicHash::hash(QByteArray(kA), QCryptographicHash::Sha256)
                                    .left(8)
                                    .toHex()));
    }

    void cardTexts_data() {
        QTest::addColumn<int>("groups");
        QTest::addColumn<QString>("detail");
        QTest::newRow("one") << 1 << "1 group looks like the same person.";
        QTest::newRow("three") << 3 << "3 groups look like the same person.";
    }
    void cardTexts() {
        QFETCH(int, groups);
        QFETCH(QString, detail);
        QList<QList<Contact>> list;
        for (int i = 0; i < groups; ++i) {
            list.append({duplicateContact(kA, 10.0 + i), duplicateContact(kB, 5.0)});
        }
        const auto card = duplicateContactsCard(list);
        QVERIFY(card);
        QCOMPARE(card->detail, detail);
        QCOMPARE(card->kind, AssistCardItem::Kind::duplicateContacts);
        QCOMPARE(card->title, QStringLiteral("Possible duplicate contacts"));
        QCOMPARE(card->occurredAt, (Instant{10.0 + groups - 1}));
        QVERIFY(!duplicateContactsCard({}));
    }

    void appenderReadsOnlyForShortDecks_data() {
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("expected");
        QTest::newRow("7 cards") << 7 << 8;
        QTest::newRow("8 cards") << 8 << 8;
    }
    void appenderReadsOnlyForShortDecks() {
        QFETCH(int, cards);
        QFETCH(int, expected);
        int reads = 0;
        const auto append = duplicateContactsAppender(
            {.queryContacts =
                 [&](auto done) {
                     ++reads;
                     done(QList<Contact>{duplicateContact(kA), duplicateContact(kB)});
                 },
             .group = [](const QList<Contact>& all) { return QList<QList<Contact>>{all}; }});
        QList<AssistCardItem> deck(cards);
        std::optional<QList<AssistCardItem>> out;
        append(deck, [&](QList<AssistCardItem> result) { out = result; });
        QTRY_VERIFY(out.has_value());
        QCOMPARE(out->size(), expected);
        QCOMPARE(reads, cards <= 7 ? 1 : 0);
    }

    void noGroupLeavesTheDeck() {
        const auto append = duplicateContactsAppender(
            {.queryContacts = [](auto done) { done(QList<Contact>{duplicateContact(kA)}); },
             .group = [](const QList<Contact>&) { return QList<QList<Contact>>{}; }});
        std::optional<QList<AssistCardItem>> out;
        append(QList<AssistCardItem>(2), [&](QList<AssistCardItem> result) { out = result; });
        QTRY_VERIFY(out.has_value());
        QCOMPARE(out->size(), 2);
    }
};

QTEST_GUILESS_MAIN(DuplicateContactsCardTest)
#include "duplicate_contacts_card_test.moc"
