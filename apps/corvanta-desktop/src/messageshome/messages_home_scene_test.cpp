// The messages home on screen over the real controller and fake data, offscreen: the tiles,
// the account sections with their label panels in each state, markup shown as written, clicks
// that open routes, the empty state, and pictures light and dark.
#include <QPromise>
#include <QTest>

#include <QPointer>

#include "app/qml/app_singletons.hpp"
#include "messageshome/messages_home_screens.hpp"
#include "messageshome/messages_home_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Drives the home's QML with real mouse clicks over a controller fed by in-memory lists, and
// checks both what the items show and which routes come out. Small builders make channels,
// connections and labels with predictable ids, and one fixture holds the fakes and records the
// routes. Two tests load the view directly in a window. The third goes through the workspace and
// the application model, so that a click really changes the view. Catalog reads without a prepared
// answer stay pending until the test ends them.
QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Channel channel(int n, const QString& name, int connection) {
    Channel c;
    c.id = uuid(n);
    // Connection ids start at 1000 and source ids at 2000, so the small numbers used here never
    // collide across kinds. For example, channel(2, "Personal", 1) points to the id ending in
    // 1001, which connection(1, "Mail") carries.
    c.connectionId = uuid(1000 + connection);
    c.capability = QStringLiteral("email");
    c.name = name;
    c.enabled = true;
    return c;
}

Connection connection(int n, const QString& sourceName) {
    Connection c;
    c.id = uuid(1000 + n);
    c.source.id = uuid(2000 + n);
    c.source.name = sourceName;
    c.source.slug = sourceName.toLower();
    return c;
}

// The id repeats the name, so a route's label id can be compared with the text that was clicked.
// `unread` may be nullopt, which is distinct from a count of 0.
MessageLabel label(const QString& name, std::optional<qint64> unread) {
    MessageLabel l;
    l.id = name;
    l.name = name;
    l.threadsUnread = unread;
    return l;
}

// Wraps `body` in a window that declares `home`, the property the tests set to their controller
// and the body binds to. Both sizes are in QML units.
QByteArray windowed(const QByteArray& body, int width, int height) {
    return "import QtQuick\nimport Corvanta.Ui\nimport Corvanta.MessagesHome\nWindow {\n width: " +
           QByteArray::number(width) + "; height: " + QByteArray::number(height) +
           "\n color: Theme.appBackground\n property var home\n" + body + "\n}\n";
}

// The fakes and the route log shared by the tests. `services()` hands out references to members
// and a lambda holding `this`, so a Scene must stay in place and be declared before the controller
// or screens that use it.
struct Scene {
    ChangeCenter changes;
    FakeMessagesHomeSources sources;
    QList<ViewState> routes;

    Scene() {
        sources.unreadAtOnce = true;
        sources.unread.insert(uuid(1), 4);
    }

    MessagesHomeServices services() {
        // Navigation is only recorded here: a click appends a route and the view on screen stays
        // as it was, so several clicks can follow each other.
        return {sources, [this](const ViewState& v) { routes.append(v); },
                [](const QUuid& id) {
                    // Channel 1 gets a colour of its own and the rest share another, so a mark
                    // that took the wrong channel's tint shows up in the comparison.
                    return id == uuid(1) ? QColor(0x30, 0xB0, 0xC7) : QColor(0xFF, 0x2D, 0x55);
                },
                &changes};
    }

    // Ends the catalogue reads still waiting, without an answer.
    void finishHeldReads() {
        for (const FakeMessagesHomeSources::CatalogRead& read : sources.catalogReads) {
            read.promise->finish();
        }
    }
};

// Delegates of one kind share an object name, so the text picks out the row. Returns the first
// match, or null when none has exactly this text.
QQuickItem* itemWithText(QQuickItem* root, const QString& name, const QString& text) {
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->property("text").toString() == text) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace

class MessagesHomeSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Puts four accounts in different panel states on one screen: channel 1 has labels, channel 2
    // has no prepared catalog and keeps loading, channel 3 has folders, and channel 4 fails to
    // read.
    void accountsAndPanels() {
        Scene data;
        data.sources.channelList = {channel(1, "Work <b>mail</b>", 1), channel(2, "Personal", 1),
                                    channel(3, "Team", 2), channel(4, "Side project", 3)};
        // Channel 4 names connection 3, which is not in this list. It therefore has no source and
        // is listed under "Other".
        data.sources.connectionList = {connection(1, "Mail"), connection(2, "Chat")};
        data.sources.catalogs.insert(
            uuid(1), MessageLabelCatalog{uuid(1),
                                         QStringLiteral("labels"),
                                         {label(QStringLiteral("<i>Receipts</i>"), 3),
                                          label(QStringLiteral("Travel"), 0),
                                          label(QStringLiteral("Newsletters"), 12)}});
        data.sources.catalogs.insert(
            uuid(3),
            MessageLabelCatalog{
                uuid(3), QStringLiteral("folders"), {label(QStringLiteral("Projects"), {})}});
        data.sources.catalogs.insert(uuid(4), std::unexpected(MessageLabelCatalogError{
                                                  MessageLabelCatalogError::Kind::readFailed, {}}));
        // The outbox tile is there only for a count above 0, so this value is what makes the three
        // tiles awaited below; with 0 there would be two.
        data.sources.outbox = 2;
        MessagesHomeController home(data.services());
        UiScene scene;
        installAppControllers(scene.engine());
        installMessagesHomeScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("home"), &home);
        QVERIFY(scene.load(
            windowed("MessagesHomeView { anchors.fill: parent; controller: home }", 640, 900)));
        QTRY_VERIFY(home.hasAccounts());
        QTRY_COMPARE(home.tiles().size(), 3);
        // Lets queued work run, so that the view can build its rows before the lookups below,
        // which do not retry.
        QCoreApplication::processEvents();

        QVERIFY(scene.item(QStringLiteral("home.list"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("home.empty"))->isVisible());
        // Names holding markup are shown as written.
        QQuickItem* account =
            itemWithText(scene.root(), QStringLiteral("home.tile.title"), u"Work <b>mail</b>"_qs);
        QVERIFY(account != nullptr);
        // Finding the item by its text is not enough: a Text item returns its source string even
        // when it renders the tags as bold. The format is what proves that they are shown
        // literally.
        QCOMPARE(account->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem* receipts =
            itemWithText(scene.root(), QStringLiteral("home.labels.name"), u"<i>Receipts</i>"_qs);
        QVERIFY(receipts != nullptr);
        QCOMPARE(receipts->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(itemWithText(scene.root(), QStringLiteral("home.labels.heading"), u"FOLDERS"_qs));
        QVERIFY(itemWithText(scene.root(), QStringLiteral("home.labels.message"),
                             u"Labels couldn't be loaded. Try again."_qs));
        QVERIFY(itemWithText(scene.root(), QStringLiteral("home.labels.message"),
                             u"Loading labels and folders…"_qs));
        QVERIFY(itemWithText(scene.root(), QStringLiteral("home.section.title"), u"Other"_qs));
        // Each account row shows the account's mark at 20 points: its source's logo, or the
        // envelope for an account of no source, with the account's own tint.
        QHash<QString, QQuickItem*> marks;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName() == u"home.account.mark") {
                marks.insert(item->property("channelName").toString(), item);
            }
        }
        // The marks are keyed by channel name, so the four names must differ; a repeated name
        // would replace an entry and lower this count.
        QCOMPARE(marks.size(), 4);
        for (QQuickItem* mark : marks) {
            QCOMPARE(mark->width(), 20.0);
            QVERIFY(mark->isVisible());
        }
        QCOMPARE(marks.value(u"Work <b>mail</b>"_qs)->property("sourceSlug").toString(),
                 u"mail"_qs);
        QCOMPARE(marks.value(u"Work <b>mail</b>"_qs)->property("tintColor").value<QColor>(),
                 QColor(0x30, 0xB0, 0xC7));
        QCOMPARE(marks.value(u"Personal"_qs)->property("tintColor").value<QColor>(),
                 QColor(0xFF, 0x2D, 0x55));
        QCOMPARE(marks.value(u"Side project"_qs)->property("sourceSlug").toString(), QString());
        // The scrolled content is taller than the list's box by design.
        QStringList outside = scene.itemsOutsideTheirParents();
        outside.removeIf([](const QString& line) { return line.contains(u"in home.list ("); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u"; ")));
        QVERIFY(scene.shoot(QStringLiteral("messages-home")));

        // A label opens its channel's label list; the row opens the channel.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(receipts));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(account));
        // Exactly two routes for two clicks, label first. A label click that also opened its
        // account would add a third.
        QCOMPARE(data.routes.size(), 2);
        const MessageFilter* labelFilter = data.routes.at(0).messageFilterValue();
        // A failed QVERIFY leaves the test, so neither a null filter nor another kind of selection
        // reaches the std::get that follows.
        QVERIFY(labelFilter &&
                std::holds_alternative<MessageFilter::OfChannelLabel>(labelFilter->selection));
        QCOMPARE(std::get<MessageFilter::OfChannelLabel>(labelFilter->selection).label.id,
                 u"<i>Receipts</i>"_qs);
        QCOMPARE(data.routes.at(1), ViewState::messageList(MessageFilter{
                                        MessageFilter::OfChannel{data.sources.channelList.at(0)}}));
        // Channel 2's read is still pending here, as its loading panel needed it to be.
        data.finishHeldReads();
    }

    // With no channels and no connections there are no account sections, so the empty state
    // replaces the list and its button is the way on to adding a connection.
    void emptyState() {
        Scene data;
        MessagesHomeController home(data.services());
        UiScene scene;
        installAppControllers(scene.engine());
        installMessagesHomeScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("home"), &home);
        QVERIFY(scene.load(
            windowed("MessagesHomeView { anchors.fill: parent; controller: home }", 640, 480)));
        QCoreApplication::processEvents();
        QQuickItem* add = scene.item(QStringLiteral("home.addConnection"));
        QVERIFY(scene.item(QStringLiteral("home.empty"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("home.list"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("messages-home-empty")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        QCOMPARE(data.routes, QList{ViewState::plain(ViewState::Kind::addConnection)});
        data.finishHeldReads();
    }

    // The workspace's route: a fresh controller on every visit, and the tiles open the
    // routes they name through the application model.
    void mountedOnItsRoute() {
        ManualScheduler scheduler;
        auto model = testing::quietModel(scheduler);
        WorkspaceEnvironment env;
        // The environment takes a plain pointer while `model` keeps ownership, so the model is
        // declared before the workspace and destroyed after it.
        env.model = model.get();
        Workspace workspace(env);
        Scene data;
        data.sources.channelList = {channel(1, "Work", 1)};
        data.sources.catalogs.insert(uuid(1),
                                     MessageLabelCatalog{uuid(1), QStringLiteral("labels"), {}});
        MessagesHomeScreens screens([&data, &model] {
            MessagesHomeServices s = data.services();
            // Replaces the recording function, so clicks reach the model and `data.routes` stays
            // empty in this test.
            s.navigate = [&model](const ViewState& route) { model->navigate(route); };
            return s;
        });
        UiScene scene;
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        installMessagesHomeScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("controller"), &workspace);
        scene.setController(screens);
        QVERIFY(
            scene.load("import QtQuick\nimport Corvanta.Ui\nimport Corvanta.Workspace\n"
                       "Window { width: 640; height: 480\n"
                       " property var controller\n"
                       " Workspace { anchors.fill: parent; workspace: controller } }\n"));
        model->navigate(ViewState::plain(ViewState::Kind::messagesHome));
        QCoreApplication::processEvents();
        QQuickItem* loader = scene.item(QStringLiteral("route.messagesHome"));
        QQuickItem* home = loader->property("item").value<QQuickItem*>();
        QVERIFY(home != nullptr);
        QCOMPARE(home->objectName(), QStringLiteral("home.screen"));
        // A QPointer turns null when its object is destroyed. That shows the first controller is
        // really gone, which comparing addresses could not, since a new object may reuse the old
        // address.
        QPointer<QObject> first = home->property("controller").value<QObject*>();
        QTRY_VERIFY(scene.item(QStringLiteral("home.tile.senders")) != nullptr);
        QQuickItem* senders = scene.item(QStringLiteral("home.tile.senders"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(senders));
        QCOMPARE(model->view(), ViewState::plain(ViewState::Kind::senders));
        // Leaving the route unloads the screen at once, while the controller's end is polled for
        // because it may come later through the event loop.
        QVERIFY(loader->property("item").value<QQuickItem*>() == nullptr);
        QTRY_VERIFY(first.isNull());
        model->navigate(ViewState::plain(ViewState::Kind::messagesHome));
        QCoreApplication::processEvents();
        home = loader->property("item").value<QQuickItem*>();
        QVERIFY(home != nullptr);
        QVERIFY(home->property("controller").value<QObject*>() != nullptr);
        data.finishHeldReads();
    }
};

// Windows and mouse events need a GUI application object, which this main creates before running
// the tests.
QTEST_MAIN(MessagesHomeSceneTest)
#include "messages_home_scene_test.moc"
