/*
 * Drives the channel manager screen the way a user would: a QML window over a
 * ChannelManagerController, clicked and typed into with QtTest and checked through item properties
 * and pictures. started() seeds the store, starts the account and publishes five channels, open()
 * builds a controller on that account, and loadScreen() puts the controller behind the scene. The
 * tests follow that order because the controller lists what the account already holds. init and
 * cleanup give each test function a fresh account, while one listening socket serves the whole run
 * and shows whether any rendered text caused a network request.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "connections/channels/channel_manager.hpp"
#include "data/calendar_rows.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The window size is fixed so that the layout check and the pictures work on the same geometry in
// each run. The manager property starts out undefined and gets its controller from loadScreen.
constexpr const char* kManagerScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.ChannelManager
import Corvanta.Ui

Window {
    property var manager
    width: 760
    height: 940
    visible: true
    color: Theme.appBackground
    ChannelManagerView { anchors.fill: parent; controller: manager }
}
)";

// These numbers must differ from the ids seedAccount uses. idOf and coreId turn the same number
// into the desktop and the store form of one id, which is how a test can write a row through the
// core and find it again on the screen.
enum SceneSeedId : int {
    kWorkCalendar = 75,
    kHomeCalendar = 76,
};

// Seconds since the epoch, handed to the controller as its clock. The channel states below are
// offsets from it, so their ages stay the same whatever day the test runs on.
constexpr double kChannelSceneNow = 1'800'000'000.0;

// Expects the text of a JSON object. A typo in it is not reported here: fromJson then gives a null
// document whose object() is empty, and the row would simply lack its metadata, so look here first
// when a row status is unexpectedly missing.
AnyMap metadataOf(const char* json) {
    return *readAnyMap(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Builds a channel on the seeded connection and source, without state or metadata; started() adds
// those per row to bring out one status each. The external id is derived from the number, for
// example "ext-75", so it stays distinct between channels.
Channel channelOf(int id, const QString& capability, const QString& name, bool enabled) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.sourceId = idOf(kSource);
    c.capability = capability;
    c.name = name;
    c.externalId = QStringLiteral("ext-%1").arg(id);
    c.enabled = enabled;
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// The screen over the controller in a fresh scene.
bool loadScreen(UiScene& scene, ChannelManagerController* controller) {
    // The scene imports Corvanta.ChannelManager and binds the view's controller to manager, so
    // both are supplied before the QML is loaded.
    installChannelManagerScreens(scene.engine());
    scene.setRootProperty(QStringLiteral("manager"), controller);
    return scene.load(kManagerScene);
}

// A missing item gives a marker text instead of a null dereference, so a comparison fails with a
// readable message and the run goes on with the next test function.
QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<no item>");
}

}  // namespace

// QObject has to stay the first base class, because moc requires it when a class has several
// bases. AccountFixture supplies account_ together with openAccount and closeAccount.
class ChannelManagerSceneTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    QTcpServer probe_;
    // A bold tag followed by an image whose address is the port of probe_. Text that was
    // interpreted as markup would lose its tags on screen and try to fetch the image; plain text
    // does neither. It is rebuilt in init for each test.
    QString markup_;

    // The account with one of each row status: the markup and right-to-left names, an error
    // with markup, a recent cursor recovery, push unavailable and active, a primary calendar.
    testing::Account& started() {
        // Seeding goes to the store before startAccount(), so the account starts up with the
        // renamed source and the capabilities already in place. QVERIFY inside the lambda returns
        // from the lambda alone: a failure is recorded, but started() carries on.
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto source = db.get_source(coreId(kSource));
            // The slug is compared with its letter case and decides about calendar controls, so it
            // has to be lower case here. The name is what the title falls back to when a
            // connection has no name of its own.
            source->slug = "google";
            source->name = "Google";
            QVERIFY(db.upsert_source(*source).has_value());
            // Badges: shown by kind, without the sign-in one.
            int n = 80;
            // Seeded as sign-in, calendar, email under ids 80, 81 and 82, which is not the order
            // the badges are expected in. That way the test can tell sorting by kind from plain
            // stored order.
            for (const auto& [slug, name] :
                 {std::pair{"authentication", "Sign in"}, std::pair{"calendar", "Calendar"},
                  std::pair{"email", "Email"}}) {
                corvanta_core::Capability capability;
                capability.id = coreId(n);
                capability.name = name;
                capability.slug = slug;
                QVERIFY(db.upsert_capability(capability).has_value());
                corvanta_core::SourceCapability link;
                // Each capability needs its own link row to belong to the source. The link id is
                // built from the slug, for example "link-email", and so stays unique among the
                // three.
                link.id = "link-" + std::string(slug);
                link.source_id = coreId(kSource);
                link.capability_id = coreId(n);
                QVERIFY(db.upsert_source_capability(link).has_value());
                ++n;
            }
        });
        startAccount();

        // Renames the connection through the published service and not in the seed, so the
        // controllers opened later receive the markup as their connection name.
        Connection connection = account_->dm->connections().first();
        connection.name = markup_;
        account_->connections->insertConnection(connection);

        QList<Channel> channels;
        Channel inbox = channelOf(kChannelA, QStringLiteral("email"), markup_, true);
        // The third value is the last success, here one hour before the scene's clock, which
        // yields the "Synced" line. The second value, the error, stays empty, because an error
        // would hide that line.
        inbox.state =
            ChannelState{std::nullopt, std::nullopt, kChannelSceneNow - 3600, std::nullopt};
        channels << inbox;
        Channel failing =
            channelOf(kChannelB, QStringLiteral("email"), QStringLiteral("Archive"), false);
        // Has both an error and a success one minute ago. The test relies on the pair: the error
        // is shown and the newer success must still stay hidden.
        failing.state =
            ChannelState{std::nullopt, QStringLiteral("<i>Token expired</i> <img src=x>"),
                         kChannelSceneNow - 60, std::nullopt};
        channels << failing;
        Channel rtl =
            channelOf(kChannelC, QStringLiteral("email"),
                      QStringLiteral("\u05D3\u05D5\u05D0\u05E8 \u05E0\u05DB\u05E0\u05E1"), true);
        // The fourth value is the last cursor recovery, two days before the scene's clock and
        // therefore recent enough to be mentioned in the row.
        rtl.state =
            ChannelState{std::nullopt, std::nullopt, std::nullopt, kChannelSceneNow - 2 * 86400.0};
        rtl.metadata = metadataOf(R"({"webhook_unsupported_reason":"the provider has no push"})");
        channels << rtl;
        Channel work =
            channelOf(kWorkCalendar, QStringLiteral("calendar"), QStringLiteral("Work"), true);
        // The expiry is in milliseconds while the clock is in seconds: 1800086400000 ms is
        // 1800086400 s, exactly 86400 s or one day after kChannelSceneNow, so the push
        // subscription counts as active.
        work.metadata =
            metadataOf(R"({"primary":true,"access_role":"owner","background_color":"#16a765",)"
                       R"("webhook_id":"w-1","webhook_expires_at_ms":1800086400000})");
        channels << work;
        // The long name strains the row layout, which itemsOutsideTheirParents() checks later. The
        // colour is a word and not a hex value, so the row also has to cope with a colour in
        // another form.
        Channel home = channelOf(kHomeCalendar, QStringLiteral("calendar"),
                                 QStringLiteral("Home and family and everything that happens "
                                                "around the house all year long, every year"),
                                 false);
        home.metadata = metadataOf(R"({"background_color":"Blue"})");
        channels << home;
        // The rows are written on the database queue, and runSync returns once they are in. The
        // service pointer and the list are captured by value, so the job does not depend on this
        // function's locals.
        account_->dm->dbQueue().runSync([s = account_->service, channels] {
            for (const Channel& c : channels) {
                s->insertChannel(c);
            }
        });
        // Writing the rows does not by itself publish them, so the data manager is told to reload.
        // settle() then waits for that work, and a controller opened after started() finds the
        // five channels.
        account_->dm->reloadChannels();
        settle(*account_->dm);
        return *account_;
    }

    // Needs started() to have run. No cloud client and no scheduler are set, so cloud operations
    // cannot succeed from here. The dismiss callback is null and the completion callback is an
    // empty function: its mere presence makes the footer button appear.
    std::unique_ptr<ChannelManagerController> open(const Connection& connection) {
        ChannelManagerServices services;
        services.dataManager = account_->dm.get();
        services.connections = account_->connections;
        services.channels = account_->channels;
        services.calendar = account_->calendar;
        services.now = [] { return Instant{kChannelSceneNow}; };
        services.log = [](const QString&) {};
        return std::make_unique<ChannelManagerController>(connection, std::move(services), nullptr,
                                                          [] {});
    }

  private slots:
    // Listening has to start before init runs, because init writes the port into markup_ and
    // serverPort() is 0 until then. No port is requested, so the system picks a free one and
    // parallel runs do not collide.
    void initTestCase() { QVERIFY(probe_.listen(QHostAddress::LocalHost)); }
    void init() {
        openAccount();
        markup_ =
            QStringLiteral("<b>Team</b> <img src=http://127.0.0.1:%1/x>").arg(probe_.serverPort());
    }
    void cleanup() { closeAccount(); }

    // Every row status and the calendar controls, light and dark; remote names render as
    // written and load nothing.
    void listWithEveryRowStatus() {
        testing::Account& a = started();
        // The controller is declared before the scene on purpose: locals are destroyed in reverse
        // order, so the QML items that bind to the controller are gone before it is.
        auto controller = open(a.dm->connections().first());
        QTRY_COMPARE(controller->channels().size(), 5);
        UiScene scene;
        QVERIFY(loadScreen(scene, controller.get()));

        QQuickItem* title = scene.item(QStringLiteral("channels.title"));
        QTRY_COMPARE(textOf(title), markup_);
        QCOMPARE(title->property("textFormat").toInt(), 0);  // Text.PlainText
        // Rows are found by an object name that ends in the channel's id in upper case. The lookup
        // would miss with the lower-case form QUuid itself prints.
        QQuickItem* inbox = scene.item(QStringLiteral("channel.row.") + uuidUpper(idOf(kChannelA)));
        QVERIFY(inbox != nullptr);
        QQuickItem* inboxName = UiScene::itemIn(inbox, QStringLiteral("channel.name"));
        QCOMPARE(textOf(inboxName), markup_);
        QCOMPARE(inboxName->property("textFormat").toInt(), 0);
        QVERIFY(textOf(UiScene::itemIn(inbox, QStringLiteral("channel.synced")))
                    .startsWith(QStringLiteral("Synced ")));
        QQuickItem* failing =
            scene.item(QStringLiteral("channel.row.") + uuidUpper(idOf(kChannelB)));
        QQuickItem* error = UiScene::itemIn(failing, QStringLiteral("channel.error"));
        QCOMPARE(textOf(error), QStringLiteral("<i>Token expired</i> <img src=x>"));
        QCOMPARE(error->property("textFormat").toInt(), 0);
        // This channel succeeded a minute ago, so the line is hidden because of the error and not
        // for want of a date.
        QVERIFY(!UiScene::itemIn(failing, QStringLiteral("channel.synced"))->isVisible());
        QQuickItem* work =
            scene.item(QStringLiteral("channel.row.") + uuidUpper(idOf(kWorkCalendar)));
        QVERIFY(UiScene::itemIn(work, QStringLiteral("channel.primary"))->isVisible());
        QVERIFY(textOf(UiScene::itemIn(work, QStringLiteral("channel.push")))
                    .startsWith(QStringLiteral("Push active")));
        QVERIFY(UiScene::itemIn(work, QStringLiteral("channel.color"))->isVisible());
        QVERIFY(UiScene::itemIn(work, QStringLiteral("channel.delete"))->isVisible());
        QVERIFY(UiScene::itemIn(work, QStringLiteral("channel.rename"))->isVisible());
        // Mail rows have no calendar controls and no pencil.
        QVERIFY(!UiScene::itemIn(inbox, QStringLiteral("channel.rename"))->isVisible());
        QVERIFY(!UiScene::itemIn(inbox, QStringLiteral("channel.color"))->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("channels.explanation"))),
                 QStringLiteral("Each item below is a **Channel** \u2014 a mailbox, calendar, or "
                                "contact list you can sync independently."));
        QVERIFY(UiScene::itemIn(scene.item(QStringLiteral("channel.group.Calendar")),
                                QStringLiteral("channel.newCalendar"))
                    ->isVisible());
        QVERIFY(!UiScene::itemIn(scene.item(QStringLiteral("channel.group.Email")),
                                 QStringLiteral("channel.newCalendar"))
                     ->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("channels.doneText"))), QStringLiteral("Done"));

        // Looks over the whole scene at once. On failure the offending items are joined into the
        // message, since the bare result of isEmpty() would not say which one sticks out.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QStringList badges;
        // The badges have no object names of their own, so the text items are picked out by having
        // a textFormat property. Invisible ones are skipped, and the order of the remaining texts
        // is compared as well.
        for (QQuickItem* item :
             UiScene::allItemsIn(scene.item(QStringLiteral("channels.badges")))) {
            if (item->property("textFormat").isValid() && item->isVisible()) {
                badges << textOf(item);
            }
        }
        QCOMPARE(badges, (QStringList{QStringLiteral("Email"), QStringLiteral("Calendar")}));
        QVERIFY(scene.shoot(QStringLiteral("channel-manager")));

        // A failed settlement's reason (remote text) and then a deletion's status line.
        const Channel ours = controller->channels().first();
        // Settlements reach the controller as notifications, so posting one with a channel of this
        // connection is enough; no deletion has to be started. The random first argument is a
        // fresh id for each settlement.
        CalendarRows::postCalendarDeletionSettlement(
            QUuid::createUuid(), ours,
            ProviderCalendarDeletionSettlement::failed(
                QStringLiteral("The provider could not delete this calendar: ") + markup_));
        // Lets the failure arrive before the successful deletion is posted, so the two are handled
        // one after the other in this order.
        QCoreApplication::processEvents();
        CalendarRows::postCalendarDeletionSettlement(QUuid::createUuid(), ours,
                                                     ProviderCalendarDeletionSettlement::deleted());
        QQuickItem* errorLine = scene.item(QStringLiteral("channels.error"));
        QTRY_VERIFY(errorLine->isVisible());
        QVERIFY(textOf(errorLine).endsWith(markup_));
        QCOMPARE(errorLine->property("textFormat").toInt(), 0);
        QTRY_COMPARE(textOf(scene.item(QStringLiteral("channels.deletionStatusText"))),
                     QStringLiteral("Calendar deleted."));
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-status")));

        // A switch flipped: the footer offers the save.
        QQuickItem* toggle = UiScene::itemIn(failing, QStringLiteral("channel.switch"));
        // Archive was stored switched off, so one click turns it on. It is the second channel in
        // the list, which is why index 1 is checked below.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(toggle));
        QTRY_VERIFY(controller->hasChanges());
        QVERIFY(controller->channels()[1].enabled);
        QCOMPARE(textOf(scene.item(QStringLiteral("channels.doneText"))),
                 QStringLiteral("Save & Continue"));
        // QTcpServer takes in connections from the event loop. Without this turn a connection
        // attempt could be waiting in the system while hasPendingConnections() still said no.
        QCoreApplication::processEvents();
        QVERIFY(!probe_.hasPendingConnections());
    }

    // The row's editor keeps what the user typed while the channel changes underneath; the
    // switch follows the stored value; Cancel shows the new name.
    void rowStateFollowsOnlyOnChange() {
        testing::Account& a = started();
        auto controller = open(a.dm->connections().first());
        QTRY_COMPARE(controller->channels().size(), 5);
        UiScene scene;
        QVERIFY(loadScreen(scene, controller.get()));
        const QString rowName = QStringLiteral("channel.row.") + uuidUpper(idOf(kWorkCalendar));
        QTRY_VERIFY(scene.item(rowName) != nullptr);
        // The item pointer is kept for the rest of the test: it is compared later to prove that
        // the same row survived the update.
        QQuickItem* row = scene.item(rowName);
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(row, QStringLiteral("channel.rename"))));
        QTRY_VERIFY(row->property("isEditingName").toBool());
        QQuickItem* field = UiScene::itemIn(row, QStringLiteral("channel.nameField"));
        QCOMPARE(textOf(field), QStringLiteral("Work"));
        QVERIFY(textOf(UiScene::itemIn(row, QStringLiteral("channel.renameHint")))
                    .startsWith(QStringLiteral("Renames this calendar for everyone")));
        // Clicking the pencil does not have to leave the cursor at the end, so focus and position
        // are set explicitly. Typing " trips" after End then gives "Work trips".
        field->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_End);
        // Iterating over a std::string visits just the typed characters; looping over the literal
        // itself would also send its terminating zero as a key.
        for (const char ch : std::string(" trips")) {
            QTest::keyClick(scene.window(), ch);
        }
        QTRY_COMPARE(row->property("draftName").toString(), QStringLiteral("Work trips"));

        // Writes past the published list, straight into the store. The screen learns of it from
        // the channelsUpdated notification posted afterwards, as it would for a change made
        // elsewhere.
        a.write([](const corvanta_core::StorageHandle& db) {
            auto stored = db.get_channel(coreId(kWorkCalendar));
            stored->name = "Office";
            stored->enabled = false;
            QVERIFY(db.upsert_channel(*stored).has_value());
        });
        ChangeCenter::shared().post(ChangeNotification{changes::channelsUpdated, {}, {}});
        QTRY_COMPARE(row->property("name").toString(), QStringLiteral("Office"));
        // If the model replaced its rows instead of updating them, the view would create a new
        // item here and the half-typed name would be lost with the old one.
        QCOMPARE(scene.item(rowName), row);  // the same row, its state kept
        QCOMPARE(row->property("draftName").toString(), QStringLiteral("Work trips"));
        QCOMPARE(textOf(field), QStringLiteral("Work trips"));
        QTRY_VERIFY(
            !UiScene::itemIn(row, QStringLiteral("channel.switch"))->property("checked").toBool());
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-renaming")));

        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(row, QStringLiteral("channel.cancelName"))));
        QTRY_VERIFY(!row->property("isEditingName").toBool());
        // Cancelling resets the draft to the name that is stored by now. Falling back to "Work",
        // the name when editing began, would bring back an outdated text on the next edit.
        QCOMPARE(row->property("draftName").toString(), QStringLiteral("Office"));
    }

    // The actions menu and the destroy confirmation, driven through the screen; the destroy
    // then freezes locally and fails at the cloud (no cloud client here), keeping the screen.
    void menuAndConfirmation() {
        testing::Account& a = started();
        // Counts calls of the dismiss callback. It is declared before the controller because the
        // callback holds a reference to it.
        int dismissed = 0;
        ChannelManagerServices services;
        services.dataManager = a.dm.get();
        services.connections = a.connections;
        services.channels = a.channels;
        services.calendar = a.calendar;
        services.now = [] { return Instant{kChannelSceneNow}; };
        services.log = [](const QString&) {};
        // The reverse of open(): a dismiss callback and no completion callback. services.api stays
        // unset, which is what makes the later destroy fail at the cloud step.
        auto controller = std::make_unique<ChannelManagerController>(
            a.dm->connections().first(), std::move(services), [&dismissed] { ++dismissed; },
            nullptr);
        QTRY_COMPARE(controller->channels().size(), 5);
        UiScene scene;
        QVERIFY(loadScreen(scene, controller.get()));
        QVERIFY(!scene.item(QStringLiteral("channels.done"))->isVisible());  // no onComplete
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("channels.manage"))));
        // The menu entry may not exist until the menu has opened, so the condition tests for null
        // before asking for visibility.
        QTRY_VERIFY(scene.item(QStringLiteral("channels.menu.destroy")) != nullptr &&
                    scene.item(QStringLiteral("channels.menu.destroy"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("channels.menu.refresh"))->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-menu")));
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        // The menu has to be gone before the next click, since an open popup could take that click
        // instead of the button below it.
        QTRY_VERIFY(!scene.item(QStringLiteral("channels.menu.destroy")) ||
                    !scene.item(QStringLiteral("channels.menu.destroy"))->isVisible());

        // The new-calendar prompt: blanks create nothing.
        QQuickItem* calendars = scene.item(QStringLiteral("channel.group.Calendar"));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(calendars, QStringLiteral("channel.newCalendar"))));
        QTRY_VERIFY(calendars->property("showNewCalendar").toBool());
        QQuickItem* nameField = scene.item(QStringLiteral("channel.newCalendarName"));
        QVERIFY(nameField != nullptr);
        nameField->forceActiveFocus();
        // Three spaces make the field non-empty on screen, so the test covers trimming and not
        // just an untouched field. Create closes the prompt without starting anything and without
        // an error.
        for (const char ch : std::string("   ")) {
            QTest::keyClick(scene.window(), ch);
        }
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-new-calendar")));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("channel.newCalendarCreate"))));
        QTRY_VERIFY(!calendars->property("showNewCalendar").toBool());
        QVERIFY(!controller->isCreatingCalendar());
        QVERIFY(controller->errorText().isEmpty());

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("channels.manage"))));
        QTRY_VERIFY(scene.item(QStringLiteral("channels.menu.destroy")) != nullptr &&
                    scene.item(QStringLiteral("channels.menu.destroy"))->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("channels.menu.destroy"))));
        // A dialog is not an item in the window's item tree, so it is looked up as a QObject child
        // of the window, and its texts are reached through its contentItem.
        auto* dialog =
            scene.window()->findChild<QObject*>(QStringLiteral("channels.destroyConfirm"));
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        QCOMPARE(textOf(UiScene::itemIn(content, QStringLiteral("confirm.title"))),
                 QStringLiteral("Destroy Connection?"));
        QVERIFY(textOf(UiScene::itemIn(content, QStringLiteral("confirm.message")))
                    .startsWith(QStringLiteral("This will permanently remove this connection")));
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-destroy")));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(content, QStringLiteral("confirm.ok"))));
        QTRY_VERIFY(
            controller->errorText().startsWith(QStringLiteral("Failed to destroy connection: ")));
        QVERIFY(!controller->isDeleting());
        // A failed destroy must not dismiss the screen: the user still needs it to read the error
        // and to try again.
        QCOMPARE(dismissed, 0);
        QTRY_VERIFY(scene.item(QStringLiteral("channels.error"))->isVisible());
        // Frozen locally: the groups are disabled, Refresh and Disconnect are too.
        QTRY_VERIFY(controller->isDisconnected());
        QTRY_VERIFY(!scene.item(QStringLiteral("channel.group.Email"))->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("channels.manage"))));
        QTRY_VERIFY(scene.item(QStringLiteral("channels.menu.refresh")) != nullptr);
        QVERIFY(!scene.item(QStringLiteral("channels.menu.refresh"))->isEnabled());
        QVERIFY(!scene.item(QStringLiteral("channels.menu.disconnect"))->isEnabled());
        QVERIFY(scene.item(QStringLiteral("channels.menu.reconnect"))->isEnabled());
    }

    // A connection the data manager does not hold: no channels (the empty state), and the
    // application's own source with only its note.
    void emptyAndManagedScreens() {
        testing::Account& a = started();
        // Copied from the real connection so that the source stays filled in; a different id means
        // no channels match, and the empty name lets the title fall back to the source's name.
        Connection unknown = a.dm->connections().first();
        unknown.id = idOf(98);
        unknown.name = QString();
        auto controller = open(unknown);
        UiScene scene;
        QVERIFY(loadScreen(scene, controller.get()));
        QTRY_VERIFY(scene.item(QStringLiteral("channels.empty"))->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("channels.title"))), QStringLiteral("Google"));
        QVERIFY(textOf(scene.item(QStringLiteral("channels.emptyText")))
                    .startsWith(QStringLiteral("Click refresh to discover available ")));
        QVERIFY(scene.shoot(QStringLiteral("channel-manager-empty")));

        Connection own = unknown;
        // The slug alone switches the screen to its managed form; id and name are the same as in
        // the empty screen before.
        own.source.slug = QStringLiteral("corvanta");
        auto ownController = open(own);
        UiScene ownScene;
        QVERIFY(loadScreen(ownScene, ownController.get()));
        QVERIFY(ownScene.item(QStringLiteral("channels.managedNote"))->isVisible());
        QVERIFY(!ownScene.item(QStringLiteral("channels.header"))->isVisible());
        QVERIFY(ownScene.shoot(QStringLiteral("channel-manager-managed")));
        // Letter case matters: "Corvanta" gets the whole screen.
        own.source.slug = QStringLiteral("Corvanta");
        QVERIFY(!open(own)->managedAutomatically());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after the class, at the end.
QTEST_MAIN(ChannelManagerSceneTest)
#include "channel_manager_scene_test.moc"
