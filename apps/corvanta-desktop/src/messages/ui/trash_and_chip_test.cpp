/*
 * Tests the trash grouping and the undo chip. The grouping cases build small trashed messages, run
 * them through the grouping and compare a one-line text per conversation, so a failure shows
 * thread ids and message numbers instead of whole structs. The page test covers equality of pages
 * and of conversation keys. The chip test loads a QML scene with two chips, one bound to a real
 * undo service on a hand-driven scheduler and one fed a label with markup in it. It presses the
 * first chip's button and finally lets the offer expire.
 */
#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "live/scheduler.hpp"
#include "messages/message_undo_service.hpp"
#include "messages/trash_threads.hpp"
#include "messages/ui/message_screens.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Written in upper case while the expected thread ids use the lower-case form, so the cases also
// show that thread ids come out in lower case.
const QUuid kTrashA = *parseUuid(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid kTrashB = *parseUuid(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));

// Keep `n` between 0 and 99: it becomes the zero-padded last group of the message id, and
// `describe` reads back only the last two digits. With n = 3 the id ends in 000000000003 and is
// shown as 3. `at` is the timestamp that decides both orders, inside a conversation and between
// conversations.
Message trashed(int n, std::optional<QUuid> channel, std::optional<QString> threadId,
                std::optional<QString> key, double at) {
    Message m;
    m.id = *parseUuid(QStringLiteral("CCCCCCCC-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    m.channelId = channel;
    m.threadId = std::move(threadId);
    m.key = std::move(key);
    m.timestamp = Instant{at};
    m.status = Message::Status::deleted;
    return m;
}

// "thread id: message numbers oldest first", newest thread first.
QStringList describe(const QList<MessageThread>& threads) {
    QStringList out;
    for (const MessageThread& t : threads) {
        QStringList ids;
        for (const Message& m : t.messages) {
            ids.push_back(QString::number(m.id.toString(QUuid::WithoutBraces).right(2).toInt()));
        }
        // A thread built from the trash is expected to carry nothing but its messages and ids:
        // complete, without summary, mirror keys or thread row, its id ending in the external id.
        // A thread that breaks this gets a "(not bare)" prefix, which fails the comparison in
        // whichever case it turns up.
        const bool bare = t.loadState == MessageThread::LoadState::complete && !t.summaryMessage &&
                          t.mirrorConversationKeys.isEmpty() && !t.threadRow &&
                          t.id.endsWith(t.conversationExternalId);
        out.push_back((bare ? QString() : QStringLiteral("(not bare) ")) + t.id +
                      QStringLiteral(": ") + ids.join(u' '));
    }
    return out;
}

constexpr const char* kChipScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Messages

Window {
    property var remoteLabel
    property var undoService
    id: window
    width: 420
    height: 140
    visible: true
    color: Theme.appBackground
    property int undos: 0
    UndoChipView {
        objectName: "chip"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        action: undoService.undoableAction
        undo: function () { window.undos += 1 }
    }
    UndoChipView {
        objectName: "chip.remote"
        x: 16
        y: 16
        action: ({ label: remoteLabel })
    }
}
)";

}  // namespace

Q_DECLARE_METATYPE(QList<Message>)

class TrashAndChipTest : public QObject {
    Q_OBJECT

  private slots:
    void trashGrouping_data() {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QStringList>("threads");
        const QString a = uuidLower(kTrashA);
        const QString b = uuidLower(kTrashB);
        // The input is newest first, with message 1 at 20 and message 2 at 10, so the result "2 1"
        // can only come from sorting.
        QTest::newRow("one conversation, oldest first")
            << QList<Message>{trashed(1, kTrashA, QStringLiteral("t"), {}, 20),
                              trashed(2, kTrashA, QStringLiteral("t"), {}, 10)}
            << QStringList{a + QStringLiteral(":t: 2 1")};
        // "nokey" yields no external id, so the message's own id names the conversation, and
        // without a channel that id has no prefix.
        QTest::newRow("no channel, no thread, no usable key")
            << QList<Message>{trashed(3, std::nullopt, std::nullopt, QStringLiteral("nokey"), 5)}
            << QStringList{QStringLiteral("cccccccc-0000-4000-8000-000000000003: 3")};
        // The channel is part of the conversation key, so one thread id gives two conversations.
        // The one on B comes first because its message at 20 is later than the one at 10.
        QTest::newRow("same thread id on two channels")
            << QList<Message>{trashed(1, kTrashA, QStringLiteral("t"), {}, 10),
                              trashed(2, kTrashB, QStringLiteral("t"), {}, 20)}
            << QStringList{b + QStringLiteral(":t: 2"), a + QStringLiteral(":t: 1")};
        // A present but empty thread id counts the same as an absent one, so messages 1 and 2 meet
        // under "ext:1", whose own colon must survive the split of the key. Their latest time, 30,
        // puts them ahead of "u" at 20, although message 1 at 10 is the oldest of all.
        QTest::newRow("empty thread id: grouped by the key's external id")
            << QList<Message>{trashed(1, kTrashA, QString(), a + QStringLiteral(":ext:1"), 10),
                              trashed(2, kTrashA, std::nullopt, a + QStringLiteral(":ext:1"), 30),
                              trashed(3, kTrashA, QStringLiteral("u"), {}, 20)}
            << QStringList{a + QStringLiteral(":ext:1: 1 2"), a + QStringLiteral(":u: 3")};
        QTest::newRow("equal times keep their input order")
            << QList<Message>{trashed(1, kTrashA, QStringLiteral("t"), {}, 10),
                              trashed(2, kTrashA, QStringLiteral("t"), {}, 10)}
            << QStringList{a + QStringLiteral(":t: 1 2")};
        QTest::newRow("nothing") << QList<Message>{} << QStringList{};
    }
    void trashGrouping() {
        QFETCH(QList<Message>, messages);
        QFETCH(QStringList, threads);
        QCOMPARE(describe(trashThreads(messages)), threads);
    }

    void trashPages() {
        const QList<Message> fetched{trashed(1, kTrashA, QStringLiteral("t"), {}, 10),
                                     trashed(2, kTrashA, QStringLiteral("t"), {}, 20)};
        QCOMPARE(TrashThreadPage::from({}), TrashThreadPage::empty());
        QCOMPARE(TrashThreadPage::from(fetched), TrashThreadPage::from(fetched));
        // The threads are equal here and just the count differs, 3 against 2, so this fails if
        // equality looks at the threads alone.
        TrashThreadPage counted = TrashThreadPage::from(fetched);
        counted.loadedMessageCount = 3;
        QVERIFY(!(counted == TrashThreadPage::from(fetched)));
        QCOMPARE(qHash(TrashConversationKey{kTrashA, QStringLiteral("t")}),
                 qHash(TrashConversationKey{kTrashA, QStringLiteral("t")}));
        // A missing channel is a value of its own: it does not match a conversation with the same
        // external id on a known channel.
        QVERIFY(!(TrashConversationKey{std::nullopt, QStringLiteral("t")} ==
                  TrashConversationKey{kTrashA, QStringLiteral("t")}));
    }

    // The chip shows the service's offer verbatim, reads as one element, runs its undo when
    // pressed, and shows remote text as plain text.
    void undoChip() {
        // Time moves only when the test advances it, so the offer cannot run out during the checks
        // and its expiry needs no waiting.
        ManualScheduler scheduler;
        MessageUndoService service(scheduler);
        MessageUndoableAction action;
        action.id = QUuid::createUuid();
        action.label = QStringLiteral("Archived 3 messages");
        service.offer(action);

        UiScene scene;
        installMessageScreens(scene.engine());
        // Both root properties are set before the load because the chips' `action` bindings read
        // them.
        scene.setRootProperty(QStringLiteral("undoService"), &service);
        scene.setRootProperty(QStringLiteral("remoteLabel"),
                              QStringLiteral("<b>Deleted</b> &amp; 1 message"));
        QVERIFY(scene.load(kChipScene));
        QQuickItem* chip = scene.item(QStringLiteral("chip"));
        QVERIFY(chip != nullptr);
        QQuickItem* label = UiScene::itemIn(chip, QStringLiteral("undoChip.label"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Archived 3 messages"));
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chip);
        QVERIFY(accessible != nullptr);
        // The accessible name joins the label and the action, so a screen reader gets the whole
        // offer from one element.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Archived 3 messages. Undo"));
        QCOMPARE(
            UiScene::itemIn(chip, QStringLiteral("undoChip.button"))->property("text").toString(),
            QStringLiteral("Undo Ctrl+Z"));
        // Only the shadow reaches beyond the chip.
        QStringList outside = scene.itemsOutsideTheirParents();
        outside.removeIf([](const QString& line) { return line.startsWith(u"undoChip.shadow"); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));

        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(chip, QStringLiteral("undoChip.button"))));
        // The scene's `undo` function just counts presses, so this proves that the button calls it
        // exactly once and does not involve the service.
        QCOMPARE(scene.window()->property("undos").toInt(), 1);

        QQuickItem* remote = UiScene::itemIn(scene.item(QStringLiteral("chip.remote")),
                                             QStringLiteral("undoChip.label"));
        // The tags and the entity must still be there character for character; a label that
        // interpreted markup would show bold text and a plain ampersand.
        QCOMPARE(remote->property("text").toString(),
                 QStringLiteral("<b>Deleted</b> &amp; 1 message"));
        QCOMPARE(remote->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(scene.shoot(QStringLiteral("undo-chip")));

        // The offer expires: the chip's action is gone with it.
        scheduler.advanceTo(MessageUndoService::kChipLifetime);
        QVERIFY(!service.undoableAction().isValid());
    }
};

QTEST_MAIN(TrashAndChipTest)
#include "trash_and_chip_test.moc"
