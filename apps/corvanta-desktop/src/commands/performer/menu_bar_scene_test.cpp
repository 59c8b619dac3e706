// The main window's menu bar offscreen over a real application model: the titles that follow the
// open conversation, the activity selection and the undo stack; the chords; Undo taking the
// focused field's edit first; pictures light and dark with a menu open.

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "appmodel/app_data_model.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/performer/menu_commands.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "messages/message_undo_service.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The bar's focusedItem is bound to the window's activeFocusItem, so it changes as focus moves
// between the field and anything else. The objectName "scene.field" is the handle the test uses to
// find the field, so the two must change together.
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Corvanta.Main
import Corvanta.Ui

Window {
    id: window
    width: 640
    height: 360
    color: Theme.screenBackground
    AppMenuBar {
        id: menuBar
        width: parent.width
        commands: MenuCommands
        focusedItem: window.activeFocusItem
    }
    TextField {
        objectName: "scene.field"
        Accessible.name: "Note"
        y: 120
        x: 340
        width: 200
        color: Theme.textPrimary
        background: Rectangle { color: Theme.fieldBackground; border.color: Theme.fieldBorder }
    }
}
)";

// Builds a fully loaded thread with one message. The thread id is fixed, but the message id is new
// on each call, so messages from two calls can be joined in one thread without sharing an id.
// allRead sets the message's own flag; threadRow is not touched.
MessageThread conversation(bool allRead) {
    MessageThread t;
    t.id = QStringLiteral("open");
    Message m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Hello");
    m.isRead = allRead;
    t.messages << m;
    t.loadState = MessageThread::LoadState::complete;
    return t;
}

// Member order matters here. Members are destroyed in reverse, so commands goes first, then
// performer, and only later the shortcuts, undo service, model, center and scheduler whose
// addresses or references were handed out.
struct Fixture {
    ManualScheduler scheduler;
    ChangeCenter center;
    std::unique_ptr<AppDataModel> model;
    MessageUndoService undo{scheduler};
    // An explicit path with IniFormat puts the bindings in a plain file under HOME instead of the
    // platform's native settings store.
    QSettings settings{QDir(qEnvironmentVariable("HOME")).filePath("shortcuts.ini"),
                       QSettings::IniFormat};
    KeyboardShortcutsManager shortcuts{settings};
    std::unique_ptr<ShortcutPerformer> performer;
    std::unique_ptr<MenuCommands> commands;
    int updateChecks = 0;

    // Builds from the bottom up: commands takes raw pointers to the model and the performer, so
    // both must exist first. The model and the performer share one ChangeCenter.
    Fixture() {
        AppModelEnvironment e;
        e.scheduler = &scheduler;
        e.runPipeline = false;
        e.changeCenter = &center;
        model = std::make_unique<AppDataModel>(std::move(e));
        ShortcutPerformerServices s;
        s.center = &center;
        performer = std::make_unique<ShortcutPerformer>(model.get(), std::move(s));
        // The callback captures this, so the fixture has to stay at the address where it was
        // built.
        commands = std::make_unique<MenuCommands>(model.get(), performer.get(), &undo, &shortcuts,
                                                  [this] { ++updateChecks; });
    }
};

}  // namespace

class MenuBarSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Calls the static title functions with hand-made values, so neither a model nor a scene is
    // needed.
    void titlesFollowTheModel() {
        // The read-state title from the loaded messages, else the thread record.
        QCOMPARE(MenuCommands::readStateTitle(std::nullopt), QStringLiteral("Mark as Read"));
        QCOMPARE(MenuCommands::readStateTitle(conversation(true)),
                 QStringLiteral("Mark as Unread"));
        // One read and one unread message: a single unread one is enough to offer "Mark as Read".
        MessageThread mixed = conversation(true);
        mixed.messages << conversation(false).messages;
        QCOMPARE(MenuCommands::readStateTitle(mixed), QStringLiteral("Mark as Read"));
        // With no messages loaded, the title comes from threadRow. A default Thread counts as
        // unread; setting isAllRead flips the title.
        MessageThread summary;
        summary.threadRow = Thread{};
        QCOMPARE(MenuCommands::readStateTitle(summary), QStringLiteral("Mark as Read"));
        summary.threadRow->isAllRead = true;
        QCOMPARE(MenuCommands::readStateTitle(summary), QStringLiteral("Mark as Unread"));

        // The first argument outranks the status: with true, even a completed activity gives "Mark
        // Selected Complete". With false the status decides, and a missing activity reads like one
        // that is not completed.
        Activity done;
        done.status = Activity::Status::completed;
        QCOMPARE(MenuCommands::activityTitle(true, done), QStringLiteral("Mark Selected Complete"));
        QCOMPARE(MenuCommands::activityTitle(false, done), QStringLiteral("Mark as Pending"));
        QCOMPARE(MenuCommands::activityTitle(false, Activity{}), QStringLiteral("Mark Complete"));
        QCOMPARE(MenuCommands::activityTitle(false, std::nullopt), QStringLiteral("Mark Complete"));

        // The title uses the user's wording for the verb, so archive reads "Mark Done".
        QCOMPARE(MenuCommands::undoTitle(std::nullopt), QStringLiteral("Undo"));
        QCOMPARE(MenuCommands::undoTitle(MessageUndoVerb::archive),
                 QStringLiteral("Undo Mark Done"));
        QCOMPARE(MenuCommands::undoTitle(MessageUndoVerb::unsnooze),
                 QStringLiteral("Undo Unsnooze"));
    }

    // One long run in which later steps rely on the state left by earlier ones, such as the
    // archived message that stays on the undo stack. A failed check leaves the function at once.
    void menuBarPerformsAndUndoesTextFirst() {
        // Declared before the scene, so the scene is torn down while the commands it refers to are
        // still alive.
        Fixture f;
        UiScene scene;
        // The controllers and the commands object go in before load, because the QML names
        // MenuCommands as soon as it is created.
        installAppControllers(scene.engine());
        scene.setController(*f.commands);
        QVERIFY(scene.load(kScene));
        QQuickItem* bar = scene.item(QStringLiteral("main.menuBar"));
        QVERIFY(bar != nullptr);
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(", ")));

        // The items show the user's chords without registering them (the key monitor, not
        // installed here, dispatches them); choosing an item performs its action.
        QTest::keyClick(scene.window(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(f.model->navigationSection(), NavigationSection::today);
        // A Qt Quick Controls menu is a popup, not a QQuickItem, so it is looked up as a plain
        // QObject and opened by method name.
        QObject* fileMenu = bar->findChild<QObject*>(QStringLiteral("main.menu.file"));
        QVERIFY(fileMenu != nullptr);
        QMetaObject::invokeMethod(fileMenu, "open");
        QTRY_VERIFY(fileMenu->property("opened").toBool());
        QQuickItem* contacts = scene.item(QStringLiteral("main.menu.goToContacts"));
        QVERIFY(contacts != nullptr);
        QCOMPARE(contacts->property("shortcutText").toString(), QStringLiteral("Ctrl+4"));
        // Rebinds the action while the menu is open. The same item is read again without
        // reopening, so its text must follow the change live: Ctrl+4 becomes Ctrl+Shift+4.
        f.shortcuts.setShortcut({ShortcutAction::goToContacts,
                                 QStringLiteral("4"),
                                 {ShortcutModifiers::command | ShortcutModifiers::shift}});
        QCOMPARE(contacts->property("shortcutText").toString(), QStringLiteral("Ctrl+Shift+4"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(contacts));
        QCOMPARE(f.model->navigationSection(), NavigationSection::crm);
        QTRY_VERIFY(!fileMenu->property("opened").toBool());

        // Titles move with the model.
        f.model->selectThread(conversation(true));
        // The overload without arguments reads the conversation just selected in the model; its
        // one message is read.
        QCOMPARE(f.commands->readStateTitle(), QStringLiteral("Mark as Unread"));

        // With nothing to undo the item is disabled and reads "Undo".
        QCOMPARE(f.commands->messageUndoTitle(), QStringLiteral("Undo"));
        QVERIFY(!f.commands->canUndoMessage());
        // A first change still on its way to the database can be undone already (the undo
        // waits for it); once it is known not stored, nothing is left to undo.
        const quint64 expected = f.undo.expect();
        QVERIFY(f.commands->canUndoMessage());
        f.undo.dropExpected(expected);
        QVERIFY(!f.commands->canUndoMessage());
        MessageUndoableAction archived;
        archived.id = QUuid::createUuid();
        archived.verb = MessageUndoVerb::archive;
        f.undo.record(archived);
        QCOMPARE(f.commands->messageUndoTitle(), QStringLiteral("Undo Mark Done"));
        QVERIFY(f.commands->canUndoMessage());

        // A field with an edit takes Ctrl+Z; the message stays on the stack.
        QQuickItem* field = scene.item(QStringLiteral("scene.field"));
        // Key events sent to the window go to the item with active focus, so the field must hold
        // it before typing.
        field->forceActiveFocus();
        for (const char c : {'a', 'b', 'c'}) {
            QTest::keyClick(scene.window(), c);
        }
        QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
        // The three typed letters form one edit, so a single undo takes "abc" back to empty.
        QTest::keyClick(scene.window(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->property("text").toString(), QString());
        // Still the one archive recorded above: the chord was spent on the text.
        QCOMPARE(f.undo.stack().size(), 1);
        // Through the menu item too, with the field in focus.
        for (const char c : {'d', 'e'}) {
            QTest::keyClick(scene.window(), c);
        }
        // The focused item is passed in directly, and its pending "de" is undone before the
        // message stack is considered.
        f.commands->undo(field);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(f.undo.stack().size(), 1);
        // The bar is no text field, so it has no edit to undo.
        QVERIFY(!MenuCommands::textCanUndo(bar));

        f.commands->checkForUpdates();
        QCOMPARE(f.updateChecks, 1);

        // Hide Corvanta, from the application menu.
        int hides = 0;
        // The action is replaced by a counter, so choosing the item hides nothing. The counter is
        // a local captured by reference, so the callback is valid only while this function runs.
        f.commands->setHideApplication([&hides] { ++hides; });
        QObject* appMenu = bar->findChild<QObject*>(QStringLiteral("main.menu.app"));
        QVERIFY(appMenu != nullptr);
        QMetaObject::invokeMethod(appMenu, "open");
        QTRY_VERIFY(appMenu->property("opened").toBool());
        QQuickItem* hide = scene.item(QStringLiteral("main.menu.hide"));
        QVERIFY(hide != nullptr);
        QCOMPARE(hide->property("text").toString(), QStringLiteral("Hide Corvanta"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(hide));
        QCOMPARE(hides, 1);
        QTRY_VERIFY(!appMenu->property("opened").toBool());

        // Quit Corvanta, last in the application menu.
        int quits = 0;
        f.commands->setQuitApplication([&quits] { ++quits; });
        // Reopens the same menu. The wait above for it to close ensures that opened turning true
        // belongs to this opening.
        QMetaObject::invokeMethod(appMenu, "open");
        QTRY_VERIFY(appMenu->property("opened").toBool());
        QQuickItem* quit = scene.item(QStringLiteral("main.menu.quit"));
        QVERIFY(quit != nullptr);
        QCOMPARE(quit->property("text").toString(), QStringLiteral("Quit Corvanta"));
        // Taken before the click, which closes the menu.
        QVERIFY(scene.shoot(QStringLiteral("menu-bar-app")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(quit));
        QCOMPARE(quits, 1);
        // Unchanged from before, so the click reached Quit and not Hide.
        QCOMPARE(hides, 1);
        QTRY_VERIFY(!appMenu->property("opened").toBool());

        // The Message menu open, light and dark.
        field->setFocus(false);
        QObject* messageMenu = bar->findChild<QObject*>(QStringLiteral("main.menu.message"));
        QVERIFY(messageMenu != nullptr);
        QMetaObject::invokeMethod(messageMenu, "open");
        QTRY_VERIFY(messageMenu->property("opened").toBool());
        QVERIFY(scene.shoot(QStringLiteral("menu-bar-message")));
    }

    // The main window puts the bar above its content once the menu commands are there.
    void theMainWindowCarriesTheBar() {
        Fixture f;
        UiScene scene;
        installAppControllers(scene.engine());
        scene.setController(*f.commands);
        QQmlComponent component(&scene.engine(), QUrl(QStringLiteral("qrc:/qml/MainWindow.qml")));
        // create() hands ownership to the caller and returns null on failure, with the reason in
        // errorString(). Being declared last, the window is destroyed before the component and the
        // engine.
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window != nullptr, qPrintable(component.errorString()));
        auto* quick = qobject_cast<QQuickWindow*>(window.get());
        QVERIFY(quick != nullptr);
        // This test loads no scene of its own, so the search starts from the created window's
        // content item.
        QQuickItem* bar = UiScene::itemIn(quick->contentItem(), QStringLiteral("main.menuBar"));
        QVERIFY(bar != nullptr);
        // A bar that exists but has no height would show nothing.
        QVERIFY(bar->height() > 0);
        // Compares addresses: the window must use the very object registered above, not another
        // instance.
        QCOMPARE(bar->property("commands").value<QObject*>(), f.commands.get());
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(MenuBarSceneTest)
#include "menu_bar_scene_test.moc"
