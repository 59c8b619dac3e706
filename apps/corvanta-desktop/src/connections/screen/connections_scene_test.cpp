/*
 * Shows the connections screens in real QML windows, drives them by clicks, property changes and
 * navigation, and checks what the items show and when screens are made and destroyed. Several
 * tests seed a scratch account through Catalogue, wait for its data manager to start and settle,
 * and put screens over it; the others use fake catalogues. A screen reaches the QML either as the
 * root property shownScreen or through a factory the QML calls itself. Installers and controllers
 * are in place before load(), and the objects a scene shows are declared before the scene, so that
 * they outlive it.
 */
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <tuple>

#include <QPointer>
#include <QScopeGuard>

#include "app/qml/app_singletons.hpp"
#include "appmodel/app_data_model.hpp"
#include "connections/channels/channel_manager.hpp"
#include "connections/screen/connections_screen.hpp"
#include "connections/screen/connections_screen_testutil.hpp"
#include "data/data_testutil.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "startup/startup_screen.hpp"
#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Real channel managers over the account's data manager.
FakeConnectionFlows::ManagerMaker channelManagersOver(testing::Account& account) {
    // The returned function keeps a reference to `account`, which must therefore outlive the flows
    // it is given to. The services are put together at each call, from what the account holds at
    // that moment. `done` is passed for both of the controller's callbacks, so either one ends the
    // visit in the same way.
    return [&account](const Connection& connection, std::function<void()> done,
                      QObject* parent) -> ChannelManagerController* {
        ChannelManagerServices manager;
        manager.dataManager = account.dm.get();
        manager.connections = account.connections;
        manager.channels = account.channels;
        manager.calendar = account.calendar;
        manager.log = [](const QString&) {};
        return new ChannelManagerController(connection, std::move(manager), done, done, parent);
    };
}

// The application model's selection; no signed-in address.
class ModelSelection final : public ConnectionsSelection {
  public:
    // Holds no selection of its own: reads and clears go straight to the model, so the screen and
    // the rest of the application agree on what is selected. The model must outlive this object.
    explicit ModelSelection(AppDataModel& model) : model_(model) {}

    std::optional<QUuid> selectedConnectionId() override { return model_.selectedConnectionId(); }
    void clearSelectedConnection() override { model_.setSelectedConnectionId({}); }
    std::optional<QString> accountEmail() override { return std::nullopt; }

  private:
    AppDataModel& model_;
};

// Used where the test makes the screen itself: shownScreen has to be set before the scene is
// loaded and is handed on to the view.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Connections

Window {
    property var shownScreen
    width: 760
    height: 980
    visible: true
    color: Theme.appBackground
    ConnectionsScreen {
        objectName: "screen"
        anchors.fill: parent
        screen: shownScreen
    }
}
)";

// The connections section as the main window makes it, and another section to leave it for:
// `inConnections` picks the one shown.
constexpr const char* kSectionScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Connections as CorvantaConnections

Window {
    property bool inConnections: true
    width: 760
    height: 980
    visible: true
    color: Theme.appBackground
    Component {
        id: connectionsSection
        Loader {
            id: connectionsLoader
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                                             { screen: CorvantaConnections.ConnectionsScreens.makeSection(connectionsLoader) })
        }
    }
    Component {
        id: otherSection
        Rectangle { objectName: "scene.other"; color: Theme.appBackground }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: inConnections ? connectionsSection : otherSection
    }
}
)";

// The start-up screen at onboarding's provider step, its screen made as the splash window
// makes it.
constexpr const char* kOnboardingScene = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import QtQuick.Window
import Corvanta.Startup

Window {
    id: window
    width: 960
    height: 800
    visible: true
    Component {
        id: addConnectionStep
        Item {
            implicitHeight: Math.max(0, window.height - 190)
            Loader {
                id: stepLoader
                anchors.fill: parent
                Component.onCompleted: setSource(
                    "qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                    { screen: App.OnboardingScreens.createAddConnection(stepLoader),
                      color: "transparent" })
            }
        }
    }
    StartupView {
        anchors.fill: parent
        controller: App.StartupController
        onboardingComponents: ({ addConnection: addConnectionStep })
    }
}
)";

// Leading blanks and 180 letters without a place to break. The blanks must survive into the row,
// and the length must not push an item out of its parent, which the itemsOutsideTheirParents
// checks would report.
const std::string kLongName = "  Zz " + std::string(180, 'w') + " end";
const std::string kRightToLeft = "\u05D7\u05E9\u05D1\u05D5\u05DF \u05E2\u05D1\u05D5\u05D3\u05D4";

// The account's sources: Google and Zoom (each with sign-in, mail and calendar), a provider
// without sign-in, and the product's own; connections in every status the rows know, one named
// with markup (its channel reports an error), one with a very long name, one right-to-left.
struct Catalogue {
    // Numbers for coreId, kept in separate ranges so that no two records share one: capabilities
    // from 500, sources from 600, links from 700, connections from 800 and the channel at 900.
    static constexpr int kAuth = 500, kMail = 501, kCalendar = 502;
    static constexpr int kGoogle = 600, kZoom = 601, kPlain = 602, kOwn = 603, kAcme = 604;

    // Stores records before those that refer to them: capabilities, sources with their links,
    // connections, then the channel. A failed QVERIFY leaves this function early with the failure
    // recorded, but the caller goes on.
    static void seed(const core::StorageHandle& db, const QString& markupName) {
        for (const auto& [id, slug, name] :
             {std::tuple{kAuth, "authentication", "Sign-in"}, std::tuple{kMail, "email", "Email"},
              std::tuple{kCalendar, "calendar", "Calendar"}}) {
            QVERIFY(db.upsert_capability({coreId(id), name, slug, std::nullopt, 1}).has_value());
        }
        // Captured by reference in the lambda below, so the numbering runs on across sources and
        // no link overwrites an earlier one.
        int link = 700;
        const auto source = [&](int id, const char* slug, const char* name,
                                std::optional<std::string> description, QList<int> caps) {
            core::Source s;
            s.id = coreId(id);
            s.slug = slug;
            s.name = name;
            s.description = std::move(description);
            s.created_at = 1;
            s.updated_at = 1;
            QVERIFY(db.upsert_source(s).has_value());
            for (int cap : caps) {
                core::SourceCapability l;
                l.id = coreId(link++);
                l.source_id = coreId(id);
                l.capability_id = coreId(cap);
                QVERIFY(db.upsert_source_capability(l).has_value());
            }
        };
        // Three of the five sources can appear in the catalogue: "plain" has no sign-in
        // capability, and "corvanta" is the product's own.
        source(kGoogle, "google", "Google", std::nullopt, {kAuth, kMail, kCalendar});
        source(kZoom, "zoom", "Zoom", "Meetings and <b>chat</b>", {kAuth, kCalendar});
        source(kPlain, "plain", "Plain feed", std::nullopt, {kMail});
        source(kOwn, "corvanta", "Corvanta", std::nullopt, {kAuth});
        source(kAcme, "acme", "Acme Mail", "Hosted mail for teams", {kAuth, kMail});

        int n = 800;
        const auto connect = [&](const std::string& name, std::optional<std::string> status,
                                 int sourceId) -> int {
            core::Connection c;
            c.id = coreId(n);
            c.user_id = uuidLower(kUser).toStdString();
            c.source_id = coreId(sourceId);
            c.name = name;
            c.status = std::move(status);
            c.created_at = n;
            c.updated_at = n;
            // QVERIFY contains a plain `return;`, which does not compile in a lambda that returns
            // int, hence the inner void lambda. A failure is recorded there and `connect` still
            // returns an id.
            [&] { QVERIFY(db.upsert_connection(c).has_value()); }();
            // Returns the number just used and moves on, so the id, the two timestamps and the
            // returned value agree.
            return n++;
        };
        // The number is kept because the failing channel further down is attached to this
        // connection.
        const int work = connect(markupName.toStdString(), "active", kAcme);
        connect("Calendar (pending)", "pending", kZoom);
        connect("Errored account", "error", kAcme);
        connect("Needs you again", "needs_reconnection", kAcme);
        connect("Frozen account", "disconnected", kZoom);
        // A status missing from the row tables, for the fallback: the raw text "syncing" with a
        // gray dot.
        connect("Odd status", "syncing", kZoom);
        // Belongs to the product's own source. Nine connections are stored and this one is not
        // listed, hence the count of 8 in the tests.
        connect("Own account", "active", kOwn);
        connect(kLongName, "active", kZoom);
        connect(kRightToLeft, "active", kZoom);
        core::Channel failing;
        failing.id = coreId(900);
        failing.connection_id = coreId(work);
        failing.source_id = coreId(kAcme);
        failing.capability = "email";
        failing.name = "Inbox";
        failing.external_id = "inbox";
        failing.enabled = true;
        // The channel's state is stored as JSON text. Its lastError turns the "active"
        // connection's row into "Sync failed: token expired" in red and makes the warning visible.
        failing.state = R"({"lastError":"token expired"})";
        failing.created_at = 1;
        failing.updated_at = 1;
        QVERIFY(db.upsert_channel(failing).has_value());
    }
};

bool finished(const QFuture<void>& f) {
    // Keeps the event loop running while it waits, so work that needs this thread can finish.
    // Gives false after 20 s, which is why the callers wrap it in QVERIFY.
    return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
}

QString textOf(QQuickItem* row, const char* name) {
    QQuickItem* item = UiScene::itemIn(row, QString::fromLatin1(name));
    // A missing item yields "(none)", so a comparison fails with a readable text instead of a null
    // pointer being followed.
    return item ? item->property("text").toString() : QStringLiteral("(none)");
}

}  // namespace

class ConnectionsSceneTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

  private slots:
    void initTestCase() {
        // The directory is made when the tests start, not when the object is built, so that a
        // failure to create it can be reported. listAndCatalogue keeps its account here; the other
        // tests with an account make a scratch directory of their own.
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }

    // The list over a scratch account, then the catalogue after Add Connection; markup in a
    // connection name and a description is shown as written and loads nothing.
    void listAndCatalogue() {
        // Acts as a tripwire: the connection's name carries an image whose address points at this
        // local server. Were the name rendered as rich text, loading the image would open a
        // connection, which the last check of this test looks for.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<b>Work</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        testing::Account account(dir_->path());
        account.seed([&](const core::StorageHandle& db) { Catalogue::seed(db, markup); });
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);

        ConnectionsCatalogueOver catalogue(*account.dm);
        FakeConnectionsSelection selection;
        // The address that leads to the Google suggestion checked in the catalogue below.
        selection.email = QStringLiteral("me@gmail.com");
        FakeConnectionFlows flows;
        // With real channel managers, the click on a row further down opens the actual channel
        // screen.
        flows.buildManager = channelManagersOver(account);
        ConnectionsScreen screen(ConnectionManagerMode::list, {catalogue, selection, flows});

        UiScene scene;
        installAppControllers(scene.engine());
        installConnectionsScreens(scene.engine());
        installChannelManagerScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("shownScreen"), &screen);
        QVERIFY(scene.load(kScene));
        // The rows arrive asynchronously, so the count is retried until it holds. The row checks
        // that follow rely on the list being complete.
        QTRY_COMPARE(screen.connections().count(), 8);

        // Rows in the data manager's order (by name), without the product's own account.
        const QStringList expected{
            "Calendar (pending)|Pending|orange|false",
            "Errored account|Error|red|false",
            "Frozen account|Disconnected|gray|false",
            "Needs you again|Needs Reconnection|red|false",
            "Odd status|syncing|gray|false",
            markup + "|Sync failed: token expired|red|true",
            QString::fromStdString(kLongName) + "|Connected|green|false",
            QString::fromStdString(kRightToLeft) + "|Connected|green|false",
        };
        QStringList shown;
        for (const QVariantMap& row : screen.connections().rows()) {
            // Rows are found by the key that is part of their object name, so each model row is
            // compared with the item that shows it.
            QQuickItem* item =
                scene.item(QStringLiteral("connection.row.") + row.value("key").toString());
            QVERIFY(item != nullptr);
            QQuickItem* name = UiScene::itemIn(item, QStringLiteral("connection.name"));
            QCOMPARE(name->property("textFormat").toInt(), 0);  // Text.PlainText
            // The status dot keeps its size in its row, however the row was laid out first.
            const QQuickItem* dot = UiScene::itemIn(item, QStringLiteral("connection.statusDot"));
            QTRY_COMPARE(dot->size(), QSizeF(8, 8));
            shown
                << QStringLiteral("%1|%2|%3|%4")
                       .arg(textOf(item, "connection.name"), textOf(item, "connection.status"),
                            row.value("statusTone").toString(),
                            UiScene::itemIn(item, QStringLiteral("connection.warning"))->isVisible()
                                ? QStringLiteral("true")
                                : QStringLiteral("false"));
        }
        // Both lists are sorted before the comparison, so it covers which rows are shown and what
        // they say, not their sequence.
        std::sort(shown.begin(), shown.end());
        QStringList sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        QCOMPARE(shown, sortedExpected);
        QVERIFY(scene.item(QStringLiteral("connections.add.header"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("connections.empty"))->isVisible());
        QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("connections-list")));

        // Add Connection: the catalogue, with the suggestion for the account's address.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("connections.add.header"))));
        // The click goes through the window as a person's would, so the change of mode is waited
        // for and not assumed.
        QTRY_COMPARE(screen.modeName(), QStringLiteral("addConnection"));
        QTRY_VERIFY(scene.item(QStringLiteral("connections.catalogue"))->isVisible());
        // Sources with sign-in, not the own account, in the catalogue's order.
        QCOMPARE(screen.catalogue().rows().size(), 3);
        // Google has rank 0 and Zoom rank 12 in the fixed provider order. Acme Mail has no rank
        // and so comes third.
        QCOMPARE(screen.catalogue().rows()[0].value("name").toString(), QStringLiteral("Google"));
        QCOMPARE(screen.catalogue().rows()[1].value("name").toString(), QStringLiteral("Zoom"));
        QVERIFY(scene.item(QStringLiteral("connection.suggested.google")) != nullptr);
        QVERIFY(scene.item(QStringLiteral("connection.suggestedHeader"))->isVisible());
        QQuickItem* zoom = scene.item(QStringLiteral("provider.row.zoom"));
        QVERIFY(zoom != nullptr);
        // The tags must appear literally, and a textFormat of 0, plain text, is what keeps them
        // from being interpreted.
        QCOMPARE(textOf(zoom, "provider.description"), QStringLiteral("Meetings and <b>chat</b>"));
        QCOMPARE(UiScene::itemIn(zoom, QStringLiteral("provider.description"))
                     ->property("textFormat")
                     .toInt(),
                 0);
        QCOMPARE(textOf(scene.item(QStringLiteral("provider.row.google")), "provider.description"),
                 QStringLiteral("Connect your Google account"));
        QVERIFY(scene.item(QStringLiteral("catalogue.back"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("catalogue.skipFooter"))->isVisible());
        outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("connections-catalogue")));

        // The calendar chip: no suggestions; a chip nobody offers: the no-match text.
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("catalogue.filter.calendar"))));
        // A capability filter switches suggestions off: suggestedSources returns an empty list as
        // soon as a slug is set, so the section has to disappear.
        QTRY_COMPARE(screen.selectedCapabilitySlug(), std::optional<QString>("calendar"));
        QTRY_VERIFY(!scene.item(QStringLiteral("catalogue.suggestions"))->isVisible());
        // No seeded source offers contacts, so the filter is set on the screen directly instead of
        // through a chip.
        screen.selectCapability(QStringLiteral("contacts"));
        QTRY_VERIFY(scene.item(QStringLiteral("catalogue.noMatch"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("connections-catalogue-no-match")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("catalogue.back"))));
        QTRY_COMPARE(screen.modeName(), QStringLiteral("list"));

        // A row opens that connection's channel manager in place; leaving it shows the list.
        const QString pending = screen.connections().rows()[1].value("key").toString();
        QQuickItem* row = scene.item(QStringLiteral("connection.row.") + pending);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(row));
        QTRY_COMPARE(screen.modeName(), QStringLiteral("manageConnection"));
        // Waits for the item to exist before its visibility is read, since the channel screen
        // appears only after the mode has changed.
        QTRY_VERIFY(scene.item(QStringLiteral("channels.screen")) != nullptr);
        QVERIFY(scene.item(QStringLiteral("channels.screen"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("connections.list"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("connections-manager")));
        screen.returnToList();
        QTRY_VERIFY(scene.item(QStringLiteral("connections.list"))->isVisible());

        // Lets the server notice a connection that is still waiting to be accepted. Without this
        // turn of the event loop the check below could pass although the image had been requested.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // No listed connection: the empty state, without the header's button; onboarding's
    // catalogue offers no way back and the skip footer.
    void emptyAndOnboarding() {
        FakeConnectionsCatalogue nothing;
        FakeConnectionsSelection selection;
        FakeConnectionFlows flows;
        // Counts calls of the callback given to the onboarding screen as its last argument, which
        // is what the skip button has to reach.
        int skipped = 0;
        ConnectionsScreen empty(ConnectionManagerMode::list, {nothing, selection, flows});
        FakeConnectionsCatalogue google;
        Source googleSource;
        googleSource.id = idOf(1);
        googleSource.slug = QStringLiteral("google");
        googleSource.name = QStringLiteral("Google");
        google.sourceList = {googleSource};
        ConnectionsScreen onboarding(ConnectionManagerMode::addConnection,
                                     {google, selection, flows}, [&skipped] { ++skipped; });
        {
            // The block ends this scene, and its window with it, before the second one is opened.
            UiScene scene;
            installAppControllers(scene.engine());
            installConnectionsScreens(scene.engine());
            scene.setRootProperty(QStringLiteral("shownScreen"), &empty);
            QVERIFY(scene.load(kScene));
            // Waits until the list has loaded, because a list still loading has no rows either.
            // Checked earlier, the result would not tell an empty account from an unfinished load.
            QTRY_VERIFY(empty.liveConnections().hasLoaded());
            QVERIFY(scene.item(QStringLiteral("connections.empty"))->isVisible());
            QVERIFY(!scene.item(QStringLiteral("connections.add.header"))->isVisible());
            QVERIFY(scene.shoot(QStringLiteral("connections-empty")));
        }
        UiScene scene;
        installAppControllers(scene.engine());
        installConnectionsScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("shownScreen"), &onboarding);
        QVERIFY(scene.load(kScene));
        QTRY_COMPARE(onboarding.catalogue().count(), 1);
        QVERIFY(!scene.item(QStringLiteral("catalogue.back"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("catalogue.skipFooter"))->isVisible());
        // The one source has no capabilities, so there is nothing to filter by and the row of
        // chips stays hidden.
        QVERIFY(!scene.item(QStringLiteral("catalogue.filters"))->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("catalogue.skip"))));
        // Exactly one call for one click; a second would mean that the skip was wired up twice.
        QTRY_COMPARE(skipped, 1);
        QVERIFY(scene.shoot(QStringLiteral("connections-onboarding")));
    }

    // Leaving the connections section from the catalogue and coming back shows the user's
    // connections again, on a screen of its own (the one left goes with its section).
    void sectionStartsAgainWhenEntered() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        testing::Account account(scratch.path());
        account.seed(
            [&](const core::StorageHandle& db) { Catalogue::seed(db, QStringLiteral("Work")); });
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        // Goes up once for each screen made, because the maker runs its second callback on every
        // new screen. The count shows below that coming back creates a new screen.
        int followed = 0;
        ConnectionsCatalogueOver catalogue(*account.dm);
        FakeConnectionsSelection selection;
        FakeConnectionFlows flows;
        // Here the QML asks for its own screens, so the test supplies a maker in place of a
        // finished screen. The callback returns references to the locals above, which must live as
        // long as the maker is in use.
        ConnectionsScreenMaker screens(
            [&] {
                return ConnectionsScreenServices{catalogue, selection, flows};
            },
            [&followed](ConnectionsScreen&) { ++followed; });
        UiScene scene;
        installAppControllers(scene.engine());
        installConnectionsScreens(scene.engine());
        scene.setController(screens);
        QVERIFY(scene.load(kSectionScene));
        // Looks the screen up through the view on display and gives null when there is no view.
        // The QPointer turns null when the screen is destroyed, so a result can be kept across a
        // change of section.
        const auto shown = [&scene]() -> QPointer<QObject> {
            QQuickItem* view = scene.item(QStringLiteral("connections.screen"));
            return view != nullptr ? view->property("screen").value<QObject*>() : nullptr;
        };
        QTRY_VERIFY(shown());
        QPointer<QObject> first = shown();
        QCOMPARE(followed, 1);
        QTRY_VERIFY(scene.item(QStringLiteral("connections.add.header")) != nullptr &&
                    scene.item(QStringLiteral("connections.add.header"))->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("connections.add.header"))));
        // Puts the screen into another mode than its initial one, so that the "list" found after
        // coming back proves a fresh start.
        QTRY_COMPARE(first->property("mode").toString(), QStringLiteral("addConnection"));

        scene.window()->setProperty("inConnections", false);
        QTRY_VERIFY(scene.item(QStringLiteral("scene.other")) != nullptr);
        // The screen goes together with the view that asked for it, and the deletion may need a
        // turn of the event loop. A screen that outlived its section would make this time out.
        QTRY_VERIFY(first.isNull());
        scene.window()->setProperty("inConnections", true);
        QTRY_VERIFY(shown());
        // Two screens made for two visits: the second is new, not the first one shown again.
        QCOMPARE(followed, 2);
        QCOMPARE(shown()->property("mode").toString(), QStringLiteral("list"));
        QTRY_VERIFY(scene.item(QStringLiteral("connections.list"))->isVisible());
        QTRY_COMPARE(qobject_cast<ConnectionsScreen*>(shown().data())->connections().count(), 8);
        QVERIFY(scene.shoot(QStringLiteral("connections-section-entered-again")));
    }

    // A connection selected for the section by a connect callback is not opened again once the
    // person has gone on to another section: coming back (Ctrl+5 or any other way in) shows the
    // user's connections with Add Connection. Both roads: connected during the first run (no
    // connections screen shown before the workspace), and connected from Connections, its
    // channel manager shown and left for Contacts.
    void aSelectedConnectionIsNotOpenedAgainOnReturn() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        testing::Account account(scratch.path());
        account.seed(
            [&](const core::StorageHandle& db) { Catalogue::seed(db, QStringLiteral("Work")); });
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        // The same connections the screen lists, with the product's own left out, so the size
        // serves as the expected row count. Two are needed: the first for the first-run case, the
        // second for the one started from Connections.
        const QList<Connection> listed =
            account.dm->connections(std::nullopt, {QStringLiteral("corvanta")});
        QVERIFY(listed.size() >= 2);
        ManualScheduler scheduler;
        auto model = quietModel(scheduler);
        AppDataModel& m = *model;
        ConnectionsCatalogueOver catalogue(*account.dm);
        // The real model stands behind the selection here, because the test is about when the
        // model's selection is cleared.
        ModelSelection selection(m);
        FakeConnectionFlows flows;
        flows.buildManager = channelManagersOver(account);
        ConnectionsScreenMaker screens(
            [&] {
                return ConnectionsScreenServices{catalogue, selection, flows};
            },
            [&m](ConnectionsScreen& screen) {
                // Tells each new screen about changes of the model's selection. The screen is the
                // context object, so Qt drops the connection when the screen is destroyed; the
                // lambda holds a reference to it and must not run after that.
                QObject::connect(
                    &m, &AppDataModel::selectedConnectionIdChanged, &screen,
                    [&m, &screen] { screen.selectedConnectionChanged(m.selectedConnectionId()); });
            });
        // The first run: the callback selects the connection while the start-up window shows;
        // the welcome step then goes to the workspace.
        m.setNavigationSection(NavigationSection::connections);
        m.setSelectedConnectionId(listed[0].id);
        // Going to the workspace both changes the section and drops the selection, as the next two
        // checks show. A selection that survived would open the channel manager on the first visit
        // to Connections.
        m.resetNavigation(ViewState::messageList(MessageFilter{}));
        QCOMPARE(m.navigationSection(), NavigationSection::workspace);
        QVERIFY(!m.selectedConnectionId().has_value());

        UiScene scene;
        installAppControllers(scene.engine());
        installConnectionsScreens(scene.engine());
        installChannelManagerScreens(scene.engine());
        scene.setController(screens);
        QVERIFY(scene.load(kSectionScene));
        // The scene loads with Connections showing, so it is switched away here, to match the
        // model's section before the model takes over the switching.
        scene.window()->setProperty("inConnections", false);
        // From here on the model alone decides which section shows, as navigation does in the
        // application. The window is the context object, so the connection ends with it.
        QObject::connect(&m, &AppDataModel::navigationSectionChanged, scene.window(), [&] {
            scene.window()->setProperty("inConnections",
                                        m.navigationSection() == NavigationSection::connections);
        });
        const auto shown = [&scene]() -> ConnectionsScreen* {
            QQuickItem* view = scene.item(QStringLiteral("connections.screen"));
            return view != nullptr ? qobject_cast<ConnectionsScreen*>(
                                         view->property("screen").value<QObject*>())
                                   : nullptr;
        };
        // A failed check inside this lambda returns from the lambda and not from the test. That is
        // why each call is followed by a look at currentTestFailed().
        const auto showsTheList = [&]() {
            QTRY_VERIFY(shown());
            // The cast is needed because QCOMPARE wants the same type on both sides, and size() is
            // a qsizetype.
            QTRY_COMPARE(qsizetype(shown()->connections().count()), listed.size());
            QCOMPARE(shown()->modeName(), QStringLiteral("list"));
            QTRY_VERIFY(scene.item(QStringLiteral("connections.list"))->isVisible());
            QVERIFY(scene.item(QStringLiteral("connections.add.header"))->isVisible());
        };
        m.setNavigationSection(NavigationSection::connections);
        showsTheList();
        if (QTest::currentTestFailed()) {
            return;
        }

        // Connected from Connections: the callback's selection opens the channel manager.
        QPointer<ConnectionsScreen> first = shown();
        // Connections is showing already, so this call changes nothing; the selection after it is
        // what opens the channel manager, through the signal connected above.
        m.setNavigationSection(NavigationSection::connections);
        m.setSelectedConnectionId(listed[1].id);
        QTRY_COMPARE(first->modeName(), QStringLiteral("manageConnection"));
        QTRY_VERIFY(scene.item(QStringLiteral("channels.screen")) != nullptr);
        // A real change of section: the view goes, its screen is destroyed, and the model's
        // selection is empty afterwards. With nothing selected, the screen made on return has no
        // connection to open.
        m.setNavigationSection(NavigationSection::crm);
        QTRY_VERIFY(scene.item(QStringLiteral("scene.other")) != nullptr);
        QTRY_VERIFY(first.isNull());
        QVERIFY(!m.selectedConnectionId().has_value());
        m.setNavigationSection(NavigationSection::connections);
        showsTheList();
        if (QTest::currentTestFailed()) {
            return;
        }
        // The channel screen may be absent or merely hidden; either way the person sees the list.
        QVERIFY(scene.item(QStringLiteral("channels.screen")) == nullptr ||
                !scene.item(QStringLiteral("channels.screen"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("connections-section-entered-after-a-connection")));

        // A connection picked while Connections shows stays selected while it shows.
        m.setSelectedConnectionId(listed[1].id);
        // Sets the section that is already showing. Unlike leaving it, this must not clear the
        // selection.
        m.setNavigationSection(NavigationSection::connections);
        QCOMPARE(m.selectedConnectionId(), std::optional<QUuid>(listed[1].id));
    }

    // The workspace's add-connection route: the user's connections (not the catalogue), on a
    // screen of its own each visit, released when the route is left.
    void workspaceRoute() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        testing::Account account(scratch.path());
        account.seed(
            [&](const core::StorageHandle& db) { Catalogue::seed(db, QStringLiteral("Work")); });
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        ManualScheduler scheduler;
        auto model = quietModel(scheduler);
        WorkspaceEnvironment env;
        // The workspace gets a plain pointer to the model, so the model is declared first and
        // destroyed last.
        env.model = model.get();
        Workspace workspace(env);
        int followed = 0;
        ConnectionsCatalogueOver catalogue(*account.dm);
        FakeConnectionsSelection selection;
        FakeConnectionFlows flows;
        ConnectionsScreenMaker screens(
            [&] {
                return ConnectionsScreenServices{catalogue, selection, flows};
            },
            [&followed](ConnectionsScreen&) { ++followed; });
        UiScene scene;
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        installConnectionsScreens(scene.engine());
        // Two ways in are used together: the workspace is a root property of this scene, while the
        // connections screen comes from the maker when the route asks for it.
        scene.setRootProperty(QStringLiteral("controller"), &workspace);
        scene.setController(screens);
        QVERIFY(
            scene.load("import QtQuick\nimport Corvanta.Ui\nimport Corvanta.Workspace\n"
                       "Window { width: 900; height: 1000; visible: true\n"
                       " property var controller\n"
                       " Workspace { anchors.fill: parent; workspace: controller } }\n"));
        model->navigate(ViewState::plain(ViewState::Kind::addConnection));
        QTRY_VERIFY(scene.item(QStringLiteral("connections.screen")) != nullptr);
        QQuickItem* shown = scene.item(QStringLiteral("connections.screen"));
        QPointer<QObject> first = shown->property("screen").value<QObject*>();
        // The later isNull() check means something only if the pointer held a screen to begin
        // with.
        QVERIFY(first);
        QCOMPARE(first->property("mode").toString(), QStringLiteral("list"));
        QCOMPARE(followed, 1);
        QTRY_VERIFY(scene.item(QStringLiteral("connections.list"))->isVisible());
        QTRY_COMPARE(qobject_cast<ConnectionsScreen*>(first.data())->connections().count(), 8);
        QVERIFY(scene.item(QStringLiteral("connections.add.header"))->isVisible());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("workspace-add-connection")));

        // Moving to another route has to release the screen, just as changing the section does in
        // the tests above.
        model->navigate(ViewState::plain(ViewState::Kind::empty));
        QTRY_VERIFY(first.isNull());
        model->navigate(ViewState::plain(ViewState::Kind::addConnection));
        QTRY_VERIFY(scene.item(QStringLiteral("connections.screen")) != nullptr);
        QCOMPARE(followed, 2);
    }

    // Onboarding's provider step in the start-up screen: the catalogue with "Skip for Now",
    // no way back; the skip ends the step through the start-up screen's dismissal.
    void onboardingStep() {
        ManualScheduler scheduler;
        auto model = quietModel(scheduler);
        // Set before the start-up controller is built, so that the controller finds onboarding at
        // the provider step from the beginning.
        model->setStartupState(StartupState::onboarding(OnboardingStep::addConnection));
        StartupScreenController controller(*model, {}, {}, {});
        FakeConnectionsCatalogue catalogue;
        catalogue.sourceList = [] {
            QList<Source> sources;
            for (const auto& [slug, name, description] :
                 {std::tuple{"demo-mail", "Demo Mail", "Mail from the demo provider"},
                  std::tuple{"demo-calendar", "Demo Calendar", "Events and invitations"}}) {
                Source s;
                s.id = QUuid::createUuid();
                s.slug = QString::fromLatin1(slug);
                s.name = QString::fromLatin1(name);
                s.description = QString::fromLatin1(description);
                sources.append(s);
            }
            return sources;
        }();
        FakeConnectionsSelection selection;
        FakeConnectionFlows flows;
        int dismissed = 0;
        // No second callback here: this test counts dismissals, not the screens made.
        ConnectionsScreenMaker screens([&] {
            return ConnectionsScreenServices{catalogue, selection, flows};
        });
        // The factory the splash window asks for the provider step's screen.
        OnboardingScreens factory({}, {}, nullptr);
        // Ties skipping to the dismissal counter: the maker gets the counter as the screen's skip
        // callback. `owner` is the Loader that the QML passes to createAddConnection, so the
        // screen belongs to the step that shows it.
        factory.setAddConnection([&screens, &dismissed](QObject* owner) {
            return screens.make(
                ConnectionManagerMode::addConnection, [&dismissed] { ++dismissed; }, {}, owner);
        });
        // The start-up screen fades in unless motion is reduced.
        Theme::instance().setReduceMotionSetting(true);
        // Theme is one instance shared by the whole process, so the setting would carry over into
        // other tests. The guard puts it back even when a failed check returns early.
        const auto motionBack =
            qScopeGuard([] { Theme::instance().setReduceMotionSetting(false); });
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        installConnectionsScreens(scene.engine());
        scene.setController(controller);
        scene.setController(factory);
        QVERIFY(scene.load(kOnboardingScene));
        QVERIFY(scene.item(QStringLiteral("onboarding.addConnection"))->isVisible());
        QTRY_VERIFY(scene.item(QStringLiteral("provider.row.demo-mail")) != nullptr);
        QVERIFY(scene.item(QStringLiteral("connections.catalogue"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("catalogue.skipFooter"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("catalogue.back"))->isVisible());
        // The window is 800 high and the step takes 800 - 190 = 610, so a height above 550 shows
        // that the screen fills the step and has not collapsed to the size of its content.
        QVERIFY(scene.item(QStringLiteral("connections.screen"))->height() > 550);
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("startup-onboarding-connect")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("catalogue.skip"))));
        QTRY_COMPARE(dismissed, 1);
    }
};

// The full main and not the guiless one, because these tests open windows and send mouse events to
// them.
QTEST_MAIN(ConnectionsSceneTest)
#include "connections_scene_test.moc"
