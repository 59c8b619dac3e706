// The message group screen's members: carried members are shown without a query, loaded ones
// otherwise (missing ids left out), a change notification loads again and an older answer
// arriving after a newer one is dropped.
#include <QPromise>
#include <QTest>

#include "outbox/message_group_view.hpp"

using namespace corvanta::desktop;

namespace {

// The number fills the last twelve digits of the id, padded with zeros, so message(3) has the same
// id on every call and can be compared across lists. The timestamp lies two hours before the fake
// clock.
Message message(int n, Message::MessageType type = Message::MessageType::email) {
    Message m;
    m.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    m.title = QStringLiteral("Message %1").arg(n);
    m.type = type;
    m.timestamp = Instant{1'800'000'000 - 7200};
    return m;
}

// Stands in for the message store and keeps every query open until the test answers it. asked and
// loads grow together, so one index names a query's ids and its promise. Declare it before the
// view: the view's destructor still uses the change centre in here.
struct Fake {
    std::vector<std::unique_ptr<QPromise<QList<Message>>>> loads;
    QList<QSet<QUuid>> asked;
    ChangeCenter changes;

    MessageGroupViewServices services() {
        MessageGroupViewServices s;
        s.queryMessages = [this](const QSet<QUuid>& ids) {
            asked.append(ids);
            loads.push_back(std::make_unique<QPromise<QList<Message>>>());
            loads.back()->start();
            return loads.back()->future();
        };
        s.now = [] { return Instant{1'800'000'000}; };
        s.changes = &changes;
        return s;
    }
    // Takes the index so that a test can answer loads in any order; each may be answered once.
    // Processing events afterwards lets the view receive the answer before the test checks it.
    void answer(std::size_t index, QList<Message> found) {
        loads.at(index)->addResult(std::move(found));
        loads.at(index)->finish();
        QCoreApplication::processEvents();
    }
};

// Without messages the group carries none, and the view has to query. An empty list would count as
// carried.
MessageGroup group(QList<QUuid> ids, std::optional<QList<Message>> messages = {}) {
    MessageGroup g;
    g.id = QUuid::createUuid();
    g.title = QStringLiteral("<b>Trip</b>");
    g.messageIds = std::move(ids);
    g.messages = std::move(messages);
    return g;
}

}  // namespace

class MessageGroupViewTest : public QObject {
    Q_OBJECT

  private slots:
    void carriedMembersNeverQuery() {
        Fake fake;
        // The ids name one message while two are carried, so a count of 2 proves that the carried
        // list is shown and not the ids.
        MessageGroupView view(group({message(1).id}, QList{message(2), message(1)}),
                              fake.services());
        view.appeared();
        fake.changes.post({QStringLiteral("data.messages.updated"), {}});
        QCoreApplication::processEvents();
        QVERIFY(fake.loads.empty());
        QCOMPARE(view.countText(), QStringLiteral("2 items"));
        QCOMPARE(view.cards().at(0).toMap().value("title").toString(), QStringLiteral("Message 2"));
    }

    void loadedMembersAndTheirCount() {
        Fake fake;
        MessageGroupView empty(group({}), fake.services());
        empty.appeared();
        // A group without ids still asks, so this answer has index 0 and the second view's query
        // gets index 1.
        fake.answer(0, {});
        QCOMPARE(empty.countText(), QStringLiteral("0 items"));

        MessageGroupView view(group({message(1).id, message(2).id, message(1).id, message(3).id}),
                              fake.services());
        view.appeared();
        // Repeated ids collapse.
        QCOMPARE(fake.asked.last().size(), 3);
        // Three ids were asked for and message 2 is missing from the answer; the count follows the
        // messages found, hence 2.
        fake.answer(1, {message(1), message(3, Message::MessageType::task)});
        QCOMPARE(view.countText(), QStringLiteral("2 items"));
        const QVariantMap task = view.cards().at(1).toMap();
        QCOMPARE(task.value("symbol").toString(), QStringLiteral("checkmark.circle"));
        QCOMPARE(task.value("symbolColor").toString(), QStringLiteral("purple"));
        // A message without a source gives an empty name, not a missing key.
        QCOMPARE(task.value("sourceName").toString(), QString());
    }

    void aChangeReloadsAndTheNewestAnswerWins() {
        Fake fake;
        MessageGroupView view(group({message(1).id}), fake.services());
        view.appeared();
        // The first load is still open, so the change starts a second one beside it and raises the
        // revision from 0 to 1.
        fake.changes.post({QStringLiteral("data.messages.updated"), {}});
        QCoreApplication::processEvents();
        QCOMPARE(fake.loads.size(), std::size_t(2));
        QCOMPARE(view.messagesRevision(), 1);
        Message renamed = message(1);
        renamed.title = QStringLiteral("Renamed");
        fake.answer(1, {renamed});
        // This answer belongs to revision 0 and must leave the renamed title in place.
        fake.answer(0, {message(1)});  // the older load ends last
        QCOMPARE(view.cards().at(0).toMap().value("title").toString(), QStringLiteral("Renamed"));
    }
};

QTEST_GUILESS_MAIN(MessageGroupViewTest)
#include "message_group_view_test.moc"
