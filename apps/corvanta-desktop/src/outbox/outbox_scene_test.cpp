// The Outbox, the sync status row with its popover, the schedule panel and the senders screen
// in real QML offscreen: the Outbox over a scratch account with scheduled and failed sends,
// the others over their controllers with fake sources. Pictures light and dark in $HOME.
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "corvanta/storage_handle.hpp"
#include "data/data_testutil.hpp"
#include "mainview/sync_status_testutil.hpp"
#include "outbox/message_group_view.hpp"
#include "outbox/outbox_controller.hpp"
#include "outbox/outbox_qml.hpp"
#include "outbox/outbox_testutil.hpp"
#include "outbox/schedule_send.hpp"
#include "outbox/senders_controller.hpp"
#include "outbox/sync_status_view.hpp"
#include "records/message_drop_target.hpp"
#include "store/local_data_service.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// A subject holding markup, with an image on a local server that must see no request.
QString markupSubject(quint16 port) {
    return QStringLiteral("<b>Board</b> pack <img src=\"http://127.0.0.1:%1/x\">").arg(port);
}

// Writes two scheduled and two failed sends or actions, chosen so that each takes a different path
// through the row texts. The ids 80 to 83 are what the test later uses to find the rows. QVERIFY
// returns from this helper alone, so the caller runs on after a failed insert, though the test is
// already marked as failed.
void seedOutbox(const corvanta_core::StorageHandle& db, quint16 port) {
    const double now = nowSeconds();
    struct SeedRow {
        int id;
        const char* status;
        const char* type;
        std::optional<double> at;
        std::string payload;
        std::optional<std::string> error;
        std::optional<std::string> errorClass;
        double updated;
    };
    // Row 80 is due in a day (86400 s) and has two recipients. Row 81 was due two minutes ago, and
    // its empty list and subject bring out "No recipients" and "(No subject)". Row 82 failed 26
    // days ago with an error and a class. Row 83 has neither, so its detail falls back to the
    // fixed text and its title comes from the action type.
    const SeedRow rows[] = {
        {80, "queued", "send", now + 86400,
         QJsonDocument(QJsonObject{{"recipients", QJsonArray{"ana@example.org", "li@example.org"}},
                                   {"subject", markupSubject(port)}})
             .toJson(QJsonDocument::Compact)
             .toStdString(),
         std::nullopt, std::nullopt, now},
        {81, "queued", "send", now - 120, R"({"recipients":[],"subject":""})", std::nullopt,
         std::nullopt, now},
        {82, "failed", "send", std::nullopt, R"({})", std::string("550 mailbox unavailable"),
         std::string("permanent"), now - 26 * 86400},
        {83, "failed", "modify_labels", std::nullopt, R"({})", std::nullopt, std::nullopt, now},
    };
    for (const SeedRow& r : rows) {
        corvanta_core::ActionQueueEntry e;
        e.id = coreId(r.id);
        e.action_type = r.type;
        e.entity_type = "message";
        e.status = r.status;
        e.queue = "provider";
        e.channel_id = coreId(kChannelA);
        e.scheduled_for = r.at;
        e.payload = r.payload;
        e.last_error = r.error;
        e.error_class = r.errorClass;
        e.created_at = now - 3600;
        // The discard notice is reckoned from this time, which is why row 82 sets it far back
        // while created_at is the same for all rows.
        e.updated_at = r.updated;
        QVERIFY(db.upsert_action_queue_entry(e).has_value());
    }
}

// Wraps a QML body in a window of the given size. The var properties carry the names the tests
// pass to setRootProperty, and the bodies refer to them by those bare names, so a screen that
// needs another object needs another property declared here.
QByteArray windowed(const QByteArray& body, int width = 640, int height = 480) {
    return "import QtQuick\nimport Corvanta.Ui\nimport Corvanta.Outbox\nWindow {\n width: " +
           QByteArray::number(width) + "; height: " + QByteArray::number(height) +
           "\n color: Theme.appBackground\n"
           " property var outbox\n property var syncStatus\n property var schedulePicker\n"
           " property var groupView\n property var dropTarget\n property var senders\n" +
           body + "\n}\n";
}

}  // namespace

// Each private slot but initTestCase is a test of its own and builds its own controller and scene.
// The controller is declared before the scene throughout: locals are destroyed in reverse order,
// so the QML bound to a controller goes before the controller does.
class OutboxSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the other slots. The ICU defaults hold for the whole process,
    // so dates formatted through them do not depend on the machine's language or zone.
    // adoptDefault takes ownership of the zone, hence no delete.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }

    // Follows the four seeded rows through the real store: "4 items" at first, three after a
    // cancel, two after an edit. The steps build on each other, so their order matters.
    void outboxOverAScratchAccount() {
        // Declared before the account, so the directory is removed only after the account that
        // lives in it is gone.
        QTemporaryDir dir;
        testing::Account account(dir.path());
        QTcpServer server;
        // With no port given the system picks a free one, which is why the port is read only after
        // listen has succeeded.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // The rows are in the database before startup runs. The port is captured by value, so the
        // callback does not depend on the local variable.
        account.seed([port](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            seedOutbox(db, port);
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);

        // One object fills both of the controller's first two places, the entries and the drafts,
        // where the empty Outbox test below passes two separate fakes.
        OutboxStoreOver store(*account.dm, *account.outbox);
        QStringList calls;
        RecordingOutboxQueue queue(calls);
        RecordingOutboxModel model;
        // References into the recording model, not copies: what the controller reports later shows
        // up in them without asking the model again.
        const QStringList& toasts = model.toasts;
        QList<ComposeContext>& composed = model.composed;
        OutboxController controller({store, store, queue, model});
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("outbox"), &controller);
        QVERIFY(scene.load(windowed(
            "ScheduledMessagesView { anchors.fill: parent; controller: outbox }", 640, 560)));
        // The rows are loaded asynchronously, so the count is polled while events are processed.
        // The scene is read only after that, with one more round of events in between.
        QTRY_COMPARE_WITH_TIMEOUT(controller.itemCountText(), QStringLiteral("4 items"), 20000);
        QCoreApplication::processEvents();
        QCOMPARE(scene.item(QStringLiteral("outbox.count"))->property("text").toString(),
                 QStringLiteral("4 items"));
        QVERIFY(!scene.item(QStringLiteral("outbox.empty"))->isVisible());

        // The subject holding markup is shown as the literal text.
        QQuickItem* row =
            scene.item(QStringLiteral("outbox.scheduled.") + QString::fromStdString(coreId(80)));
        QVERIFY(row != nullptr);
        // The inner names repeat in each row, so the search starts from the row found by its entry
        // id and not from the whole scene.
        QQuickItem* subject = UiScene::itemIn(row, QStringLiteral("outbox.row.subject"));
        QCOMPARE(subject->property("text").toString(), markupSubject(port));
        // The text property holds the source string even when the item renders it as rich text, so
        // the comparison above would pass either way. The format is what shows that the tags are
        // not interpreted.
        QCOMPARE(subject->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem* overdue =
            scene.item(QStringLiteral("outbox.scheduled.") + QString::fromStdString(coreId(81)));
        // Only the ending is compared, because the time in the middle of the label depends on when
        // the test runs.
        QVERIFY(UiScene::itemIn(overdue, QStringLiteral("outbox.row.schedule"))
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral(" \u2014 waiting")));
        QQuickItem* failed =
            scene.item(QStringLiteral("outbox.failed.") + QString::fromStdString(coreId(82)));
        // Failed 26 days ago: a few days left.
        QVERIFY(UiScene::itemIn(failed, QStringLiteral("outbox.failed.notice"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Auto-discards in ")));
        // Comparing lists instead of checking for emptiness makes a failure show what was found.
        QCOMPARE(scene.itemsOutsideTheirParents(), QStringList());
        QVERIFY(scene.shoot(QStringLiteral("outbox")));
        QTest::qWait(50);
        // Nothing here accepts connections, so one made by the image tag would still be pending.
        // The short wait before it gives such a request time to arrive.
        QVERIFY(!server.hasPendingConnections());

        // Cancel asks first; the dialog's destructive button deletes the entry.
        QQuickItem* cancel = UiScene::itemIn(row, QStringLiteral("outbox.row.cancel"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(cancel));
        QTRY_VERIFY(controller.confirmingCancel());
        QTest::qWait(50);
        QVERIFY(scene.shoot(QStringLiteral("outbox-confirm")));
        // Called on the controller, not by clicking in the dialog. Entry 80 is deleted by this, so
        // the row and subject pointers taken above are not to be used from here on.
        controller.confirmCancel();
        QTRY_COMPARE_WITH_TIMEOUT(controller.itemCountText(), QStringLiteral("3 items"), 20000);
        QVERIFY(toasts.isEmpty());

        // Edit replaces the scheduled send with the compose window: the entry goes, and the
        // draft kept while it was cancelled goes too once the window holds the message.
        const auto drafts = [&account] {
            corvanta_core::MessageFilter filter;
            filter.status = "draft";
            return account.dm->localDataService()->core()->count_messages(filter).value_or(-1);
        };
        // The starting point: without it, the 0 after the edit could not be told from a draft that
        // had been there all along and was removed.
        QCOMPARE(drafts(), 0);
        controller.edit(QString::fromStdString(coreId(81)));
        QTRY_COMPARE_WITH_TIMEOUT(composed.size(), 1, 20000);
        QVERIFY(toasts.isEmpty());
        // The compose context is recorded before the clean-up is known to be done, so the pending
        // work is allowed to finish before the drafts are counted again.
        testing::settle(*account.dm);
        QCOMPARE(drafts(), 0);
        controller.reload();
        // Four rows less the cancelled 80 and the edited 81 leave the two failed ones.
        QTRY_COMPARE_WITH_TIMEOUT(controller.itemCountText(), QStringLiteral("2 items"), 20000);
        // The model only records the context, so the test itself removes the temporary directory
        // that came with it.
        composed.first().removeTemporaryAttachmentDirectory();
    }

    // The fakes hold no entries, and a single round of events is enough before the checks. The
    // calls list is there because the fakes need one to write to; this test does not read it.
    void anEmptyOutbox() {
        QStringList calls;
        FakeOutboxEntries entries(calls);
        FakeScheduledSendDrafts drafts(calls);
        RecordingOutboxQueue queue(calls);
        RecordingOutboxModel model;
        OutboxController controller({entries, drafts, queue, model});
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("outbox"), &controller);
        QVERIFY(scene.load(
            windowed("ScheduledMessagesView { anchors.fill: parent; controller: outbox }")));
        QCoreApplication::processEvents();
        QVERIFY(scene.item(QStringLiteral("outbox.empty"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("outbox.count"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("outbox-empty")));
    }

    void syncRowAndPopover() {
        BackgroundActivity download;
        download.id = QUuid::createUuid();
        download.label = QStringLiteral("Downloading AI model…");
        // 42.6 percent, chosen to tell rounding from truncation: the row must read "43%" and not
        // "42%".
        download.progress.fraction = 0.426;
        BackgroundActivity index;
        index.id = QUuid::createUuid();
        // This activity sets no fraction, so the percentage checked below can only come from the
        // download. The markup in its label, like that in the error text further down, is there
        // for the pictures; no check reads it.
        index.label = QStringLiteral("Indexing <i>mail</i>");
        ChangeCenter changes;
        SyncStatusRig rig;
        rig.background = {download, index};
        QStringList calls;
        RecordingOutboxQueue queue(calls);
        corvanta_core::ActionQueueEntry a;
        a.id = "a";
        a.action_type = "send";
        a.last_error = "<b>550</b> mailbox unavailable";
        corvanta_core::ActionQueueEntry b;
        b.id = "b";
        // The type "send" is in the table of failedActionLabel and "modify_labels" is not, so the
        // two failures cover a fixed label and one made from the type's words.
        b.action_type = "modify_labels";
        queue.failed = QList{a, b};
        FixedOnDeviceAiLine ai;
        ai.line = std::tuple(QStringLiteral("brain.head.profile"),
                             QStringLiteral("On-device AI ready \u2014 Small model"),
                             QStringLiteral("normal"));
        SyncStatusView status({rig.feedModel(changes), queue, ai, {}, false});
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("syncStatus"), &status);
        // The row is anchored to the bottom of a tall window, which leaves the popover room to
        // open above it.
        QVERIFY(
            scene.load(windowed("Rectangle { id: side; width: 240; height: parent.height; color: "
                                "Theme.secondaryBackground\n"
                                " SidebarSyncStatusView { anchors.bottom: "
                                "parent.bottom; width: parent.width; status: syncStatus } }",
                                600, 420)));
        QCOMPARE(scene.item(QStringLiteral("syncStatus.percent"))->property("text").toString(),
                 QStringLiteral("43%"));
        QVERIFY(scene.item(QStringLiteral("syncStatus.bar"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("sync-row")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("syncStatus.row"))));
        QTRY_VERIFY(status.showDetails());
        QTest::qWait(100);
        // Opened upwards from the row, whole.
        QQuickItem* detail = scene.item(QStringLiteral("syncStatus.detail"));
        // Equal heights mean that the popover was not squeezed to fit. The next check maps its
        // lower edge into the scene, where y grows downwards, to see that it ends inside the
        // window.
        QCOMPARE(detail->height(), detail->implicitHeight());
        QVERIFY(detail->mapToScene(QPointF(0, detail->height())).y() <= scene.window()->height());
        QVERIFY(scene.shoot(QStringLiteral("sync-popover")));
        // A second click closes it.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("syncStatus.row"))));
        QTRY_VERIFY(!status.showDetails());
    }

    // The icon turns in steps while work runs and stands still while sync only waits to
    // reconnect; a still row has the window drawn no more, a turning one ten times a second
    // rather than at the display's rate.
    void syncIconDrawsOnlyWhileWorkRuns() {
        // The flag decides the label of the background entry and then which set of limits applies.
        // The name appears in the messages of failed checks.
        struct Case {
            const char* name;
            bool busy;  // another task runs beside the reconnect
        };
        for (const Case c : {Case{"waiting to reconnect", false}, Case{"a task runs", true}}) {
            const SyncServiceStatus reconnecting = SyncServiceStatus::reconnectingAttempt(2);
            BackgroundActivity entry;
            entry.id = QUuid::createUuid();
            // In the waiting case the entry carries the same label as the reconnecting status and
            // must not count as work. Any other label stands for a second task, and then
            // spinning() is expected to be true.
            entry.label = c.busy ? QStringLiteral("Indexing mail") : *reconnecting.activityLabel();
            ChangeCenter changes;
            SyncStatusRig rig;
            rig.status = reconnecting;
            rig.background = {entry};
            QStringList calls;
            RecordingOutboxQueue queue(calls);
            FixedOnDeviceAiLine ai;
            SyncStatusView status({rig.feedModel(changes), queue, ai, {}, false});
            QCOMPARE(status.spinning(), c.busy);
            UiScene scene;
            installOutboxScreens(scene.engine());
            scene.setRootProperty(QStringLiteral("syncStatus"), &status);
            QVERIFY(scene.load(
                windowed("SidebarSyncStatusView { width: 240; status: syncStatus }", 240, 80)));
            // The first frames after loading are drawn whether or not the icon turns. Letting them
            // pass before the counter is connected keeps them out of the still row's limit of one.
            QTest::qWait(200);
            int frames = 0;
            QObject::connect(scene.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
            QQuickItem* icon = scene.item(QStringLiteral("syncStatus.icon"));
            // The icon turns in steps of 30 degrees and comes back to 0 after a whole turn: the
            // steps are counted, not the angle it happens to stand at.
            int steps = 0;
            QObject::connect(icon, &QQuickItem::rotationChanged, [&] { ++steps; });
            // The counts below are for this one second, so their limits have to change along with
            // the length of the wait.
            QTest::qWait(1000);
            const double rotation = icon->rotation();
            if (c.busy) {
                QVERIFY2(steps >= 2, c.name);
                // Steps of 30 degrees leave no remainder: 120 gives 0, while a smooth animation
                // caught at 47 would give 17.
                QCOMPARE(std::fmod(rotation, 30.0), 0.0);
                // Ten redraws are expected. The range leaves room for a slow machine but excludes
                // a display rate of 60 a second.
                QVERIFY2(frames >= 3 && frames <= 15, qPrintable(QString::number(frames)));
            } else {
                // An angle of 0 could also be the end of a full turn, so the step count has to be
                // 0 as well. One frame is allowed for a late redraw.
                QCOMPARE(rotation, 0.0);
                QCOMPARE(steps, 0);
                QVERIFY2(frames <= 1, qPrintable(QString::number(frames)));
            }
        }
    }

    void schedulePanel() {
        // Friday 2027-01-15 10:00 UTC.
        const Instant now{1'800'007'200};
        // The picker asks this function for the time, so the moment the test runs has no effect on
        // it.
        SchedulePicker picker([now] { return now; }, Calendar{QTimeZone::utc(), 1});
        QList<QDateTime> sent;
        connect(&picker, &SchedulePicker::sendRequested, this,
                [&sent](const QDateTime& d) { sent.append(d); });
        // Sets showSchedulePicker, to which the panel's visible property is bound, so the panel is
        // already open when the scene loads.
        picker.pickDateAndTime();
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("schedulePicker"), &picker);
        QVERIFY(scene.load(
            windowed("Rectangle { x: 10; y: 10; width: 340; height: panel.implicitHeight; radius: "
                     "10; color: Theme.cardBackground; border.color: Theme.border\n"
                     " SchedulePickerPanel { id: panel; picker: schedulePicker; visible: "
                     "schedulePicker.showSchedulePicker } }",
                     360, 640)));
        QVERIFY(scene.item(QStringLiteral("schedule.confirm"))->isEnabled());
        // The tumblers' neighbouring rows sit outside their path view by design.
        QStringList outside = scene.itemsOutsideTheirParents();
        // Drops only the lines that name the path view; any other item outside its parent still
        // fails the comparison.
        outside.removeIf([](const QString& line) { return line.contains(u"QQuickPathView"); });
        QCOMPARE(outside, QStringList());
        QVERIFY(scene.shoot(QStringLiteral("schedule-picker")));
        // The composer's menu: the four presets, then the panel's opener.
        {
            QQmlComponent menu(&scene.engine());
            menu.setData("import Corvanta.Outbox\nScheduleSendMenu {}",
                         QUrl(QStringLiteral("qrc:/scene/Menu.qml")));
            // The picker is handed over as part of creation, so the menu's bindings find it from
            // the start. The caller owns the created object, and the enclosing block destroys it
            // before the keyboard checks begin.
            std::unique_ptr<QObject> made(menu.createWithInitialProperties(
                {{QStringLiteral("picker"), QVariant::fromValue<QObject*>(&picker)}}));
            QVERIFY2(made != nullptr, qPrintable(menu.errorString()));
            QStringList texts;
            for (int i = 0; i < made->property("count").toInt(); ++i) {
                QQuickItem* entry = nullptr;
                // The menu is known here only as a QObject, so its itemAt is called by name
                // through the meta-object. The entry stays null if the call does not work, and an
                // empty text is recorded in that case.
                QMetaObject::invokeMethod(made.get(), "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                          Q_ARG(int, i));
                texts.append(entry ? entry->property("text").toString() : QString());
            }
            QCOMPARE(texts.mid(0, 4),
                     (QStringList{"Later today", "Tomorrow", "This weekend", "Next week"}));
            // Index 4, between the presets and the opener, is not checked. value() gives an empty
            // string beyond the end, so a menu that is too short fails the comparison instead of
            // reading out of range.
            QCOMPARE(texts.value(5), QStringLiteral("Pick date & time\u2026"));
        }
        scene.item(QStringLiteral("schedule.panel"))->forceActiveFocus();
        // Key events go to the item with active focus, hence the call before it. Escape has to
        // close the panel without a send, which the empty list confirms.
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QVERIFY(!picker.showSchedulePicker());
        QVERIFY(sent.isEmpty());
        // Escape closed the panel, so it is opened again before Return is tried. Exactly one send
        // must come from that key.
        picker.pickDateAndTime();
        scene.item(QStringLiteral("schedule.panel"))->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(sent.size(), 1);
    }

    void messageGroupScreen() {
        QList<Message> members;
        // Only the first preview is long enough to wrap at this window's width; the line count
        // checked below relies on it.
        const std::tuple<Message::MessageType, const char*, const char*> rows[] = {
            {Message::MessageType::email, "Flights <b>confirmed</b>",
             "Your booking reference is QX7. Seats 14A and 14B are held until Friday; the "
             "return leg leaves at 18:40 and boarding closes forty minutes before."},
            {Message::MessageType::task, "Book the hotel", "Near the station"},
            {Message::MessageType::reminder, "Renew passport", "Before March"},
        };
        int n = 0;
        for (const auto& [type, title, preview] : rows) {
            Message m;
            m.id = QUuid::createUuid();
            m.type = type;
            m.title = QString::fromUtf8(title);
            m.preview = QString::fromUtf8(preview);
            // Increments n as it goes, so the members are one, two and three hours older than the
            // view's fixed clock, and the check for 1 just below picks out the first member. That
            // one alone gets a source.
            m.timestamp = Instant{1'800'000'000.0 - 3600.0 * ++n};
            if (n == 1) {
                Source source;
                source.name = QStringLiteral("Work mail");
                m.source = source;
            }
            members.append(m);
        }
        MessageGroup g;
        g.id = QUuid::createUuid();
        g.title = QStringLiteral("<i>Trip</i> to Lisbon");
        g.createdAt = Instant{1'799'900'000};
        g.messages = members;
        MessageGroupViewServices services;
        // A fixed clock, so ages worked out from the timestamps are the same on each run.
        services.now = [] { return Instant{1'800'000'000}; };
        MessageGroupView view(g, std::move(services));
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("groupView"), &view);
        QVERIFY(scene.load(
            windowed("MessageGroupView { anchors.fill: parent; group: groupView }", 520, 420)));
        QCOMPARE(scene.item(QStringLiteral("groupView.title"))->property("text").toString(),
                 g.title);
        QCOMPARE(scene.item(QStringLiteral("groupView.count"))->property("text").toString(),
                 QStringLiteral("3 items"));
        QCOMPARE(scene.item(QStringLiteral("groupView.preview"))->property("lineCount").toInt(), 2);
        QVERIFY(scene.shoot(QStringLiteral("message-group")));
    }

    // A drop target's row as the sidebar would draw it, with the highlight following the
    // target's hover state.
    void dropHighlight() {
        // In QML later siblings are drawn over earlier ones, so the fill lies under the text and
        // the outline over it. The colours are not checked in code; the picture taken while the
        // target is entered is the record of them.
        MessageDropTarget target;
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("dropTarget"), &target);
        QVERIFY(scene.load(windowed(
            "Rectangle { x: 8; y: 8; width: 224; height: 32; color: Theme.secondaryBackground\n"
            " ThreadDropHighlight { objectName: \"wash\"; part: \"fill\"; isTargeted: "
            "dropTarget.targeted }\n"
            " Text { x: 10; anchors.verticalCenter: parent.verticalCenter; text: \"To-Dos & "
            "Reminders\";"
            " font.family: Theme.fontFamily; font.pixelSize: Theme.subheadline; color: "
            "Theme.textPrimary }\n"
            " ThreadDropHighlight { part: \"outline\"; isTargeted: dropTarget.targeted } }",
            240, 48)));
        target.enter();
        QCoreApplication::processEvents();
        QVERIFY(scene.shoot(QStringLiteral("drop-highlight")));
        target.exit();
    }

    void sendersLayout() {
        ChangeCenter changes;
        FakeSendersStore store;
        // Holds back the statistics until the test delivers them, so the loading state can be
        // checked without racing against the answer.
        store.holdStats = true;
        corvanta_core::SenderRule rule;
        rule.sender_email = "news@shop.example";
        store.rules = {rule};
        store.count = 12;
        RecordingOutboxModel model;
        SendersController screen(
            {store, model, &changes, nullptr, {}, [] { return Instant{1'800'000'000}; }});
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("senders"), &screen);
        QVERIFY(scene.load(
            windowed("SendersView { anchors.fill: parent; screen: senders }", 640, 460)));
        QVERIFY(scene.item(QStringLiteral("senders.loading"))->isVisible());
        QList<corvanta_core::SenderStat> rows;
        // The loop's list is deduced, so the three tuples must have exactly the same type: the u
        // suffixes and the decimal points are needed. The ages are an hour, a day and ten days
        // before the fixed clock.
        for (const auto& [email, name, total, unread, ago, replied, unsubscribe] :
             {std::tuple{"news@shop.example", "Shop <b>News</b>", 120u, 80u, 3'600.0, false, true},
              std::tuple{"ana@example.org", "Ana", 42u, 3u, 86'400.0, true, false},
              std::tuple{"alerts@bank.example", "Bank alerts", 17u, 0u, 864'000.0, false, false}}) {
            corvanta_core::SenderStat s;
            s.email = email;
            s.name = name;
            s.total = total;
            s.unread = unread;
            s.last_at = 1'800'000'000 - ago;
            s.replied = replied;
            s.has_unsubscribe = unsubscribe;
            rows.append(s);
        }
        // Exactly one request must be waiting. This also guards the first() calls below, which
        // need a list that is not empty.
        QCOMPARE(store.heldStats.size(), 1);
        store.heldStats.first()->addResult(rows);
        // Adding the result does not complete the promise; the future counts as finished only
        // after this call.
        store.heldStats.first()->finish();
        QTRY_VERIFY(!screen.isLoading());
        QCoreApplication::processEvents();
        QVERIFY(!scene.item(QStringLiteral("senders.loading"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("senders.list"))->isVisible());
        // A sender's name holding markup is shown as written.
        QTRY_VERIFY(scene.item(QStringLiteral("senders.row.name")) != nullptr);
        QQuickItem* name = scene.item(QStringLiteral("senders.row.name"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("Shop <b>News</b>"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(scene.shoot(QStringLiteral("senders")));
        // The row's menu: the address's entries, then the domain's in a submenu.
        QQuickItem* actions = scene.item(QStringLiteral("senders.row.actions"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(actions));
        // The first row's submenu (rows are made in list order).
        QObject* domainMenu = nullptr;
        // Walks the items in order and stops at the first row. The submenu is looked up with
        // findChild because a menu is a QObject but not an item, so a search through items would
        // not meet it.
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            if (i->objectName() == u"senders.row") {
                domainMenu = i->findChild<QObject*>(u"senders.row.domainMenu"_qs);
                break;
            }
        }
        QVERIFY(domainMenu != nullptr);
        QCOMPARE(domainMenu->property("title").toString(), u"All from @shop.example"_qs);
        QCoreApplication::processEvents();
        QVERIFY(scene.shoot(QStringLiteral("senders-menu")));
        // Closes the menu so that it does not cover the confirmation in the next picture.
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        // Only prepares the sweep and asks; confirmSweep below carries it out, and the undo banner
        // appears after that.
        screen.prepareSweep(QStringLiteral("sender"), QStringLiteral("news@shop.example"),
                            QStringLiteral("trash"));
        QTRY_VERIFY(screen.confirming());
        QCoreApplication::processEvents();
        QVERIFY(scene.shoot(QStringLiteral("senders-confirm")));
        screen.confirmSweep();
        QTRY_VERIFY(screen.showsUndoBanner());
        QCoreApplication::processEvents();
        QVERIFY(scene.item(QStringLiteral("senders.undoBanner"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("senders-undo")));
    }

    void sendersEmpty() {
        ChangeCenter changes;
        FakeSendersStore store;
        RecordingOutboxModel model;
        // The members left out of the braces take their defaults, so no clock is passed here.
        SendersController screen({store, model, &changes});
        UiScene scene;
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("senders"), &screen);
        QVERIFY(scene.load(
            windowed("SendersView { anchors.fill: parent; screen: senders }", 560, 360)));
        // Nothing is held back in this store, so loading ends by itself; the placeholder is looked
        // for only once it has.
        QTRY_VERIFY(!screen.isLoading());
        QCoreApplication::processEvents();
        QQuickItem* empty = scene.item(QStringLiteral("senders.empty"));
        QVERIFY(empty->isVisible());
        // The placeholder fades in once.
        QTRY_COMPARE(empty->opacity(), 1.0);
        QCOMPARE(scene.item(QStringLiteral("state.empty.title"))->property("text").toString(),
                 QStringLiteral("No senders yet"));
        QVERIFY(scene.shoot(QStringLiteral("senders-empty")));
    }
};

// Supplies main with the application object and the run of the slots. The class is declared in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(OutboxSceneTest)
#include "outbox_scene_test.moc"
