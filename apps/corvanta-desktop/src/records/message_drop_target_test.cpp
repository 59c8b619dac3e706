// The QML-facing drop target: hover state, refusal without plain text, and decoded drops
// delivered after the call returns.
#include <QSignalSpy>
#include <QTest>

#include "records/message_drag_payload.hpp"
#include "records/message_drop_target.hpp"

using namespace corvanta::desktop;

class MessageDropTargetTest : public QObject {
    Q_OBJECT

  private slots:
    void hoverAndDrops() {
        MessageDropTarget target;
        QStringList logged;
        target.setLog([&logged](const QString& line) { logged.append(line); });
        QSignalSpy threads(&target, &MessageDropTarget::threadsDropped);
        QSignalSpy messages(&target, &MessageDropTarget::messagesDropped);
        const QStringList text{QStringLiteral("text/plain")};

        QVERIFY(!target.accepts({QStringLiteral("text/uri-list")}));
        QVERIFY(target.accepts(text));
        target.enter();
        QVERIFY(target.targeted());
        // A refused drop must still clear the hover that `enter` set, or the row would stay
        // highlighted.
        QVERIFY(!target.drop({QStringLiteral("text/uri-list")}, QByteArray("x")));
        QVERIFY(!target.targeted());

        target.enter();
        QVERIFY(target.drop(
            text, SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::threads, {"t2", "t1"}}
                      .textForm()));
        QVERIFY(!target.targeted());
        QVERIFY(target.drop(
            text,
            SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::messages,
                                      {QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")}}
                .textForm()));
        // The prefix is right but `@` lies outside the Base64 alphabet, so decoding fails. The
        // call still answers true, because acceptance depends on the formats and the failure only
        // reaches the log.
        QVERIFY(target.drop(text, QByteArray("corvanta-sidebar-message-v1:@@@@")));
        // No event loop turn has run since the drops, so zero here shows that nothing is delivered
        // inside `drop`.
        QCOMPARE(threads.size(), 0);
        // Spins the event loop until the first result arrives; the plain comparisons below rely on
        // the other queued results having come in by then.
        QTRY_COMPARE(threads.size(), 1);
        // "t2" before "t1" shows that payload order is kept, not sorted.
        QCOMPARE(threads.at(0).at(0).toStringList(), (QStringList{"t2", "t1"}));
        QCOMPARE(messages.size(), 1);
        // The upper-case identifier comes back in lower case because it passed through a QUuid.
        QCOMPARE(messages.at(0).at(0).toStringList(),
                 QStringList{"6ba7b810-9dad-11d1-80b4-00c04fd430c8"});
        QCOMPARE(logged, QStringList{"[Sidebar] message drop decode failed: invalidPayload"});
    }
};

QTEST_GUILESS_MAIN(MessageDropTargetTest)
#include "message_drop_target_test.moc"
