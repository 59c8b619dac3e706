// The shortcut map: defaults, the stored form with its failures, saving, reset and conflicts.
// The key monitor on a QML window with a focused list and a text field: which presses dispatch
// which action and which pass to the window, on US and German key events. The recorder: one
// press recorded, its conflict, saving, and no dispatch while it records.

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/shortcut_recorder.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

// Lets the data tables carry an optional action as a column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::optional<corvanta::desktop::ShortcutAction>)

// A stand-in for the web engine's view: the monitor knows web views by their class.
class QQuickWebEngineView : public QQuickItem {
    Q_OBJECT
};

namespace {

using A = ShortcutAction;
using M = ShortcutModifiers;
using Found = std::optional<ShortcutAction>;

// Handed to ignoreMessage(), which fails a test when the message does not appear, so this doubles
// as a check that the defaults were taken.
const QString usedDefaults = QStringLiteral("[KeyboardShortcutsManager] Using default shortcuts");

// A settings file of its own per test.
struct Store {
    // Declared before settings, which builds its path from it. Destruction runs the other way, so
    // the settings are finished with the file before the directory is removed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};

    // Writes raw bytes past encodeShortcutMap(), so tests can store values the encoder would not
    // produce.
    void put(const QByteArray& stored) {
        settings.setValue(KeyboardShortcutsManager::storageKey, stored);
        settings.sync();
    }
    QByteArray stored() const {
        return settings.value(KeyboardShortcutsManager::storageKey).toByteArray();
    }
};

// A window with a focusable list (which counts the presses that reach it) and a text field.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
Window {
    id: root
    width: 320
    height: 160
    property int keysReachingList: 0
    Item {
        objectName: "list"
        width: 300
        height: 60
        focus: true
        // Modifier keys pressed on their own are not counted.
        Keys.onPressed: (event) => {
            if (event.key < Qt.Key_Shift || event.key > Qt.Key_ScrollLock)
                root.keysReachingList += 1;
            event.accepted = true;
        }
    }
    TextField {
        objectName: "field"
        y: 80
        width: 300
    }
}
)";

}  // namespace

// Tests of the map build a manager of their own on the store. Tests of dispatch call
// freshManager(), load the window, focus the list or the field, send keys, and then compare fired_
// with the number of presses the list received. A press should show up in one of the two places,
// not both.
class KeyboardShortcutsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Store> store_;
    // Holds a reference into the settings of store_, so it has to go before the store does.
    std::unique_ptr<KeyboardShortcutsManager> manager_;
    std::unique_ptr<UiScene> scene_;
    // Actions in the order the callback received them.
    QList<ShortcutAction> fired_;
    // The hooks read these two flags at the time of a press, so a test can change them after the
    // manager exists.
    bool triageActive_ = true;
    bool suspended_ = false;

    // The expected message is announced first because the constructor already logs it. The store
    // must be empty at this point, or the manager would log a loaded map instead.
    void freshManager() {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        manager_ = std::make_unique<KeyboardShortcutsManager>(store_->settings);
        manager_->setOnAction([this](ShortcutAction a) { fired_.push_back(a); });
        manager_->setIsTriageContextActive([this] { return triageActive_; });
        manager_->setIsShortcutDispatchSuspended([this] { return suspended_; });
        // Installs the filter on the application, so windows created later are covered as well.
        manager_->startMonitoring();
    }

    // The scene must be loaded and the named item must exist, since the item is used without a
    // check.
    QQuickItem* focus(const QString& name) {
        QQuickItem* item = scene_->item(name);
        item->forceActiveFocus();
        return item;
    }

    int keysReachingList() const { return scene_->window()->property("keysReachingList").toInt(); }

    // One press and release as a layout reports it: the key code and the text it types.
    void press(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool repeat = false) {
        // The key code and text are given literally, so a test can send what a German keyboard
        // reports whatever layout the machine has.
        QTest::simulateEvent(scene_->window(), true, key, modifiers, text, repeat);
        QTest::simulateEvent(scene_->window(), false, key, modifiers, text, repeat);
        // Actions are queued by the monitor; without this turn of the event loop fired_ would
        // still be empty.
        QCoreApplication::processEvents();
    }

  private slots:
    // The flags start as triage active and not suspended, so a test sets only what it changes.
    void init() {
        store_ = std::make_unique<Store>();
        fired_.clear();
        triageActive_ = true;
        suspended_ = false;
    }
    // The window goes first, then the manager, and last the store whose settings the manager
    // refers to.
    void cleanup() {
        scene_.reset();
        manager_.reset();
        store_.reset();
    }

    // An empty store must give the full default map, with the display texts that users see.
    void firstLaunchUsesTheDefaults() {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        QCOMPARE(manager.shortcuts().size(), 36);
        QCOMPARE(manager.shortcuts().value(A::goToToday),
                 (AppKeyboardShortcut{A::goToToday, "1", M{1}}));
        // Stored as "3" with shift but shown as the character that chord types.
        QCOMPARE(manager.shortcuts().value(A::triageDelete).displayText(), "Shift+#");
        QCOMPARE(manager.shortcuts().value(A::toggleCommandPalette).displayText(), "Ctrl+M");
        // Shows the modifier naming: control is Meta and option is Alt, while command is Ctrl in
        // the line before.
        QCOMPARE(manager.shortcuts().value(A::snooze).displayText(), "Meta+Alt+Z");
        QCOMPARE(manager.shortcuts().value(A::inboxOpenCursor).displayText(), "Return");
        QCOMPARE(manager.shortcuts().value(A::clearSelection).displayText(), "Esc");
        QCOMPARE(manager.chordText("triage_help"), "Shift+?");
        // Lookup by identifier respects case, so this one is unknown and gives an empty text.
        QCOMPARE(manager.chordText("Triage_Help"), QString());
        // Falling back to the defaults must not write them to the settings.
        QVERIFY(store_->stored().isEmpty());
    }

    // Compares each pair once: 36 chords make 630 comparisons. Keys are compared as stored,
    // without the shifted forms.
    void defaultsShareNoChord() {
        const QList<AppKeyboardShortcut>& all = defaultShortcuts();
        QCOMPARE(all.size(), 36);
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Ties the order of the defaults to the catalogue. Other tests rely on it when they
            // pick defaults by position: 14 is snooze and 33 is search.
            QCOMPARE(all[i].action, allShortcutActions()[static_cast<std::size_t>(i)]);
            for (qsizetype j = i + 1; j < all.size(); ++j) {
                QVERIFY2(all[i].key.toLower() != all[j].key.toLower() ||
                             all[i].modifiers != all[j].modifiers,
                         qPrintable(shortcutActionIdentifier(all[j].action)));
            }
        }
    }

    // One stored pair replaces one default and leaves the other 35 alone.
    void storedChordsMergeOverTheDefaults() {
        store_->put(
            R"(["toggle_command_palette",{"action":"toggle_command_palette","key":"k","modifiers":1}])");
        QTest::ignoreMessage(
            QtInfoMsg,
            "[KeyboardShortcutsManager] Loaded 1 custom shortcuts, merged with defaults");
        KeyboardShortcutsManager manager(store_->settings);
        QCOMPARE(manager.shortcuts().size(), 36);
        QCOMPARE(manager.shortcuts().value(A::toggleCommandPalette),
                 (AppKeyboardShortcut{A::toggleCommandPalette, "k", M{1}}));
        // An action that was not stored keeps its default.
        QCOMPARE(manager.shortcuts().value(A::search), defaultShortcuts()[33]);
    }

    // Every row breaks a different rule of decodeShortcutMap(), starting with text that ends in
    // the middle of the array.
    void unreadableStoredMapsFallBackToTheDefaults_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not json") << QByteArray("[\"snooze\",");
        QTest::newRow("an object")
            << QByteArray(R"({"snooze":{"action":"snooze","key":"s","modifiers":0}})");
        // The first pair is valid and a lone identifier follows it, so the map must be refused
        // because of its length.
        QTest::newRow("odd length")
            << QByteArray(R"(["snooze",{"action":"snooze","key":"s","modifiers":0},"search"])");
        // The first pair is valid here too; what comes before the error must not be kept.
        QTest::newRow("unknown identifier")
            << QByteArray(R"(["snooze",{"action":"snooze","key":"s","modifiers":0},)"
                          R"("snooze_all",{"action":"snooze","key":"q","modifiers":0}])");
        QTest::newRow("missing modifiers")
            << QByteArray(R"(["snooze",{"action":"snooze","key":"s"}])");
        // Both halves read well on their own, but the chord names another action than the
        // identifier before it.
        QTest::newRow("chord of another action")
            << QByteArray(R"(["snooze",{"action":"search","key":"s","modifiers":0}])");
        // 14 is the position of snooze in the catalogue; a number is refused even where it would
        // point at the right action.
        QTest::newRow("identifier not a string")
            << QByteArray(R"([14,{"action":"snooze","key":"s","modifiers":0}])");
    }
    void unreadableStoredMapsFallBackToTheDefaults() {
        QFETCH(QByteArray, stored);
        store_->put(stored);
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        QCOMPARE(manager.shortcuts().size(), 36);
        // Several rows start with a readable snooze chord on "s". If a partly read map were
        // merged, that chord would appear here instead of the default on "z".
        QCOMPARE(manager.shortcuts().value(A::snooze), defaultShortcuts()[14]);
        // The bad value is left as it was until the next save.
        QCOMPARE(store_->stored(), stored);
    }

    // Covers the whole round trip: edit, save, inspect the JSON, and load it again through another
    // settings object.
    void savingWritesTheWholeMap() {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        QSignalSpy changed(&manager, &KeyboardShortcutsManager::shortcutsChanged);
        // This is the chord the action already has, so no signal may follow.
        manager.setShortcut({A::triageHelp, "/", M{2}});
        QCOMPARE(changed.size(), 0);
        // A real change, and with the escape character as its key it also tests how a control
        // character is stored.
        manager.setShortcut({A::snooze, "\x1b", M{1}});
        QCOMPARE(changed.size(), 1);
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        manager.saveShortcuts();
        const QJsonArray array = QJsonDocument::fromJson(store_->stored()).array();
        // 36 actions with an identifier and a chord each.
        QCOMPARE(array.size(), 72);
        // The map is written in key order, so the first action of the catalogue comes first.
        QCOMPARE(array.at(0).toString(), "go_to_today");
        QCOMPARE(array.at(1).toObject().value("modifiers").toInt(), 1);

        QTest::ignoreMessage(
            QtInfoMsg,
            "[KeyboardShortcutsManager] Loaded 36 custom shortcuts, merged with defaults");
        // Read back from the file, as the next launch does.
        QSettings reread(store_->dir.filePath(QStringLiteral("settings.ini")),
                         QSettings::IniFormat);
        KeyboardShortcutsManager again(reread);
        QCOMPARE(again.shortcuts(), manager.shortcuts());
        // The character has passed through JSON and the INI format and must come back unchanged.
        QCOMPARE(again.shortcuts().value(A::snooze).key, QString(QChar(escapeKeyCharacter)));
    }

    // Changes two chords without saving, then checks that the reset reaches both the map in memory
    // and the stored copy.
    void resetRestoresEveryDefault() {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        manager.setShortcut({A::search, "g", M{1}});
        manager.setShortcut({A::goBack, "b", M{4}});
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Reset to default shortcuts");
        manager.resetToDefaults();
        for (const AppKeyboardShortcut& s : defaultShortcuts()) {
            QCOMPARE(manager.shortcuts().value(s.action), s);
        }
        // Read from the settings and not from the manager, which shows that the reset saves as
        // well.
        QCOMPARE(decodeShortcutMap(store_->stored())->value(A::search), defaultShortcuts()[33]);
    }

    // In the modifiers column 0 is none, 1 is Ctrl and 2 is Shift. An empty conflict means the
    // chord is free.
    void conflicts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Found>("excluding");
        QTest::addColumn<Found>("conflict");
        // An upper-case key still finds the chord stored on "e".
        QTest::newRow("E with ctrl") << "E" << 1 << Found() << Found(A::archiveMessage);
        QTest::newRow("excluding itself") << "e" << 1 << Found(A::archiveMessage) << Found();
        QTest::newRow("E alone") << "e" << 0 << Found() << Found(A::triageMarkDone);
        // "e" is bound bare and with Ctrl, but not with Shift; modifiers must agree exactly.
        QTest::newRow("shift E") << "e" << 2 << Found() << Found();
        // Excluding some other action does not hide the conflict.
        QTest::newRow("escape") << "\x1b" << 0 << Found(A::goBack) << Found(A::clearSelection);
        QTest::newRow("return") << "\r" << 0 << Found() << Found(A::inboxOpenCursor);
        QTest::newRow("return for itself") << "\r" << 0 << Found(A::inboxOpenCursor) << Found();
        // What Shift+3 types on US and German keyboards would fire Delete Thread as well.
        QTest::newRow("shift #") << "#" << 2 << Found() << Found(A::triageDelete);
        QTest::newRow("shift §") << "§" << 2 << Found() << Found(A::triageDelete);
        QTest::newRow("shift ?") << "?" << 2 << Found() << Found(A::triageHelp);
        // Without Shift the table of shifted characters is not used, so "#" has nothing to do with
        // "3".
        QTest::newRow("# alone") << "#" << 0 << Found() << Found();
    }
    void conflicts() {
        QFETCH(QString, key);
        QFETCH(int, modifiers);
        QFETCH(Found, excluding);
        QFETCH(Found, conflict);
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        QCOMPARE(manager.conflictingAction(key, M{modifiers}, excluding), conflict);
    }

    // Covers both sides of the limit between character keys and the rest: characters give a text,
    // while modifiers, arrows and dead keys give none.
    void chordKeysOfQtKeys_data() {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("letter") << int(Qt::Key_J) << std::optional<QString>("j");
        QTest::newRow("digit") << int(Qt::Key_3) << std::optional<QString>("3");
        QTest::newRow("number sign") << int(Qt::Key_NumberSign) << std::optional<QString>("#");
        // Key_Adiaeresis is the code of the capital Ä, so this checks lower-casing beyond ASCII.
        QTest::newRow("umlaut") << int(Qt::Key_Adiaeresis) << std::optional<QString>("ä");
        QTest::newRow("return") << int(Qt::Key_Return) << std::optional<QString>("\r");
        QTest::newRow("enter") << int(Qt::Key_Enter) << std::optional<QString>("\r");
        QTest::newRow("escape") << int(Qt::Key_Escape) << std::optional<QString>("\x1b");
        QTest::newRow("space") << int(Qt::Key_Space) << std::optional<QString>(" ");
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << std::optional<QString>();
        QTest::newRow("arrow") << int(Qt::Key_Left) << std::optional<QString>();
        QTest::newRow("dead key") << int(Qt::Key_Dead_Acute) << std::optional<QString>();
        QTest::newRow("unknown") << int(Qt::Key_unknown) << std::optional<QString>();
    }
    void chordKeysOfQtKeys() {
        QFETCH(int, qtKey);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(chordKeyForQtKey(qtKey), key);
    }

    // The key filter on a window: (focus, key as the layout reports it, triage keys owned) ->
    // the action dispatched, or none with the press reaching the list or the field.
    void keyPresses_data() {
        // The first four columns describe the press, triage sets what the context hook answers,
        // and an empty action means the press must pass on.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("triage");
        QTest::addColumn<Found>("action");
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("J with triage")
            << "list" << int(Qt::Key_J) << none << "j" << true << Found(A::inboxCursorDown);
        // A triage key does nothing while the context is inactive and goes on to the list.
        QTest::newRow("J without triage")
            << "list" << int(Qt::Key_J) << none << "j" << false << Found();
        QTest::newRow("J in a field")
            << "field" << int(Qt::Key_J) << none << "j" << true << Found();
        QTest::newRow("shift J") << "list" << int(Qt::Key_J) << shift << "J" << true
                                 << Found(A::inboxCursorExtendDown);
        // The text is a capital but no Shift is reported. Matching goes by key code and modifiers,
        // so it is still the bare "j".
        QTest::newRow("caps lock J")
            << "list" << int(Qt::Key_J) << none << "J" << true << Found(A::inboxCursorDown);
        QTest::newRow("ctrl A in the list")
            << "list" << int(Qt::Key_A) << ctrl << "\x01" << true << Found(A::inboxSelectAll);
        // The chord has Ctrl, which would do in a field, but select all is a triage action and
        // yields to text input.
        QTest::newRow("ctrl A in a field")
            << "field" << int(Qt::Key_A) << ctrl << "\x01" << true << Found();
        // Search is not a triage action, and with Ctrl it works even while typing.
        QTest::newRow("ctrl F in a field")
            << "field" << int(Qt::Key_F) << ctrl << "\x06" << true << Found(A::search);
        QTest::newRow("ctrl F without triage")
            << "list" << int(Qt::Key_F) << ctrl << "\x06" << false << Found(A::search);
        QTest::newRow("US shift 3")
            << "list" << int(Qt::Key_NumberSign) << shift << "#" << true << Found(A::triageDelete);
        // The German keyboard reports the section sign for Shift+3, which is matched through the
        // German row of the shift table.
        QTest::newRow("German shift 3")
            << "list" << int(Qt::Key_section) << shift << "§" << true << Found(A::triageDelete);
        // A key of its own on this layout, pressed without Shift, so it must not delete anything.
        QTest::newRow("German # key")
            << "list" << int(Qt::Key_NumberSign) << none << "#" << true << Found();
        QTest::newRow("US shift /")
            << "list" << int(Qt::Key_Question) << shift << "?" << true << Found(A::triageHelp);
        // Here "/" itself is typed with Shift. It equals the stored key of the help chord, so the
        // direct comparison matches without the table.
        QTest::newRow("German shift 7")
            << "list" << int(Qt::Key_Slash) << shift << "/" << true << Found(A::triageHelp);
        QTest::newRow("German shift ß")
            << "list" << int(Qt::Key_Question) << shift << "?" << true << Found(A::triageHelp);
        QTest::newRow("shift 3 in a field")
            << "field" << int(Qt::Key_NumberSign) << shift << "#" << true << Found();
        // Clearing the selection is not a triage action, so it runs although triage is off.
        QTest::newRow("escape") << "list" << int(Qt::Key_Escape) << none << "\x1b" << false
                                << Found(A::clearSelection);
        // Escape has neither Ctrl nor Meta, so in a field it is left to the field.
        QTest::newRow("escape in a field")
            << "field" << int(Qt::Key_Escape) << none << "\x1b" << true << Found();
        QTest::newRow("return with triage")
            << "list" << int(Qt::Key_Return) << none << "\r" << true << Found(A::inboxOpenCursor);
        QTest::newRow("enter with triage")
            << "list" << int(Qt::Key_Enter) << none << "\r" << true << Found(A::inboxOpenCursor);
        // "j" is bound bare and with Shift. Ctrl makes it another chord, which nobody has.
        QTest::newRow("ctrl J unbound")
            << "list" << int(Qt::Key_J) << ctrl << "\x0a" << true << Found();
        // Allowed in a field because of Meta; Alt alone would not be enough.
        QTest::newRow("meta alt Z")
            << "field" << int(Qt::Key_Z) << (Qt::MetaModifier | Qt::AltModifier) << "z" << true
            << Found(A::snooze);
    }
    void keyPresses() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, triage);
        QFETCH(Found, action);
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        // The fetched column hides the method of the same name, hence the explicit this.
        QQuickItem* focused = this->focus(focus);
        triageActive_ = triage;
        press(key, modifiers, text);
        QCOMPARE(fired_.size(), action ? 1 : 0);
        if (action) {
            QCOMPARE(fired_.front(), *action);
            // A dispatched press is consumed, so the list must not see it as well.
            QCOMPARE(keysReachingList(), 0);
        } else if (focus == QLatin1String("list")) {
            // With no action the press must arrive at the list, and exactly once.
            QCOMPARE(keysReachingList(), 1);
        }
        // A press passed to the field should type its character. Control characters such as the
        // one for Ctrl+A type nothing and are left out.
        if (focus == QLatin1String("field") && !action && text.size() == 1 &&
            text.front().isPrint()) {
            QCOMPARE(focused->property("text").toString(), text);
        }
    }

    void webViewsCountAsTextInput() {
        QQuickWebEngineView view;
        // Declared after the view, so it is destroyed before its QObject parent, which would
        // otherwise try to delete an object on the stack.
        QQuickItem page(&view);
        page.setParentItem(&view);
        QQuickItem inner;
        // This item has a visual parent but no QObject parent, so the view above it is found only
        // if the walk follows parentItem().
        inner.setParentItem(&page);
        QVERIFY(isTextInputFocus(&view));
        QVERIFY(isTextInputFocus(&inner));
        QQuickItem plain;
        // An ordinary item does not accept input methods and has no web view above it.
        QVERIFY(!isTextInputFocus(&plain));
        QVERIFY(!isTextInputFocus(nullptr));
    }

    // Sends the key straight into the window system layer and looks at fired_ before the event
    // loop has turned.
    void dispatchRunsAfterTheEventIsConsumed() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        qt_handleKeyEvent(scene_->window(), QEvent::KeyPress, Qt::Key_J, Qt::NoModifier,
                          QStringLiteral("j"));
        // The press is already delivered by now, so an empty list shows that the action was queued
        // and not run inside the filter.
        QVERIFY(fired_.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(fired_, QList<A>{A::inboxCursorDown});
    }

    // Ctrl+M and a word typed at once reach the monitor before the palette it opens takes the
    // focus: the word goes to the palette's field all the same, round after round, and none of
    // its letters reaches the list or runs a triage key ("s" opens the snooze menu there).
    void keysTypedRightAfterThePaletteKeyGoToThePalette() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        QQuickItem* field = scene_->item(QStringLiteral("field"));
        // Replaces the recording callback with one that also focuses the field, in the way the
        // shell would open the palette.
        manager_->setOnAction([this, field](ShortcutAction a) {
            fired_.push_back(a);
            if (a == A::toggleCommandPalette) {
                field->forceActiveFocus();
            }
        });
        QWindow* window = scene_->window();
        const QString word = QStringLiteral("Lisbon");
        // Each round starts again with the focus on the list and an empty field, so a counter or
        // held key left over from one round would spoil the next.
        for (int round = 0; round < 7; ++round) {
            fired_.clear();
            field->setProperty("text", QString());
            focus(QStringLiteral("list"));
            // The count is kept as a baseline because the window property goes on counting over
            // the rounds.
            const int before = keysReachingList();
            // These presses and the whole word follow without a turn of the event loop, so all of
            // them arrive while the palette action is still waiting to run.
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
            qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_M, Qt::ControlModifier);
            for (const QChar c : word) {
                // Letter key codes follow the alphabet from Key_A: for "L" the offset is 11, which
                // gives Key_L.
                const int key = Qt::Key_A + (c.toUpper().unicode() - u'A');
                const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
                qt_handleKeyEvent(window, QEvent::KeyPress, key, mods, QString(c));
                qt_handleKeyEvent(window, QEvent::KeyRelease, key, mods, QString(c));
            }
            // Waits with the event loop running, since the held letters are sent only after two
            // queued calls.
            QTRY_COMPARE(field->property("text").toString(), word);
            // A single action per round: the "s" and "o" in the word reached the field as text,
            // not the shortcut lookup as commands.
            QCOMPARE(fired_, QList<A>{A::toggleCommandPalette});
            // The list received none of the letters either.
            QCOMPARE(keysReachingList(), before);
        }
        // Once the palette has the focus, keys pass straight to it.
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // Compared at once, without turning the event loop, so the key cannot have been held.
        QCOMPARE(field->property("text").toString(), word + u'x');
    }

    // The monitor has a chord on Ctrl+A but must leave the press alone here, so that the field's
    // own select all runs.
    void ctrlAInAFieldSelectsItsText() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        QQuickItem* field = focus(QStringLiteral("field"));
        field->setProperty("text", QStringLiteral("abc"));
        QTest::keyClick(scene_->window(), Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(fired_.isEmpty());
        QCOMPARE(field->property("selectedText").toString(), "abc");
    }

    // Binds an action that is not a triage action to Alt+Q, so that the rule about modifiers alone
    // decides.
    void anAltChordDoesNotFireWhileTyping() {
        freshManager();
        manager_->setShortcut({A::newMessage, "q", M{M::option}});
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("field"));
        QTest::keyClick(scene_->window(), Qt::Key_Q, Qt::AltModifier);
        QVERIFY(fired_.isEmpty());
        focus(QStringLiteral("list"));
        QTest::keyClick(scene_->window(), Qt::Key_Q, Qt::AltModifier);
        QCoreApplication::processEvents();
        // One entry in total. Had the press in the field been queued, it would show up here as a
        // second one.
        QCOMPARE(fired_, QList<A>{A::newMessage});
    }

    // The monitor does not ask whether a press is a repeat, so a held J keeps moving the cursor:
    // three presses and one release give three actions.
    void autoRepeatDispatchesEveryPress() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        QTest::simulateEvent(scene_->window(), true, Qt::Key_J, {}, "j", false);
        QTest::simulateEvent(scene_->window(), true, Qt::Key_J, {}, "j", true);
        QTest::simulateEvent(scene_->window(), true, Qt::Key_J, {}, "j", true);
        QTest::simulateEvent(scene_->window(), false, Qt::Key_J, {}, "j", false);
        QCoreApplication::processEvents();
        QCOMPARE(fired_, (QList<A>{A::inboxCursorDown, A::inboxCursorDown, A::inboxCursorDown}));
    }

    // The suspension hook stops the whole dispatch, not just triage: the three keys stand for a
    // plain, a Ctrl and a triage chord.
    void suspensionPassesEveryKey() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        suspended_ = true;
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QTest::keyClick(scene_->window(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(scene_->window(), Qt::Key_J);
        QCoreApplication::processEvents();
        QVERIFY(fired_.isEmpty());
        // All three presses reached the list. The Ctrl key on its own is left out by the handler
        // in the window.
        QCOMPARE(keysReachingList(), 3);
        suspended_ = false;
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        // Nothing from the suspended time was saved up; only the new Escape runs.
        QCOMPARE(fired_, QList<A>{A::clearSelection});
    }

    // The lookup reads the map at each press, so neither an edit nor a reset needs the monitor to
    // be restarted.
    void editsTakeEffectOnTheNextPress() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        manager_->setShortcut({A::toggleCommandPalette, "k", M{M::command}});
        QTest::keyClick(scene_->window(), Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(scene_->window(), Qt::Key_M, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Ctrl+K runs the palette action, and the old Ctrl+M no longer does.
        QCOMPARE(fired_, QList<A>{A::toggleCommandPalette});
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Reset to default shortcuts");
        manager_->resetToDefaults();
        QTest::keyClick(scene_->window(), Qt::Key_M, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // After the reset Ctrl+M works again and adds the second entry.
        QCOMPARE(fired_.size(), 2);
    }

    void monitoringStartsOnce() {
        QTest::ignoreMessage(QtInfoMsg, qPrintable(usedDefaults));
        KeyboardShortcutsManager manager(store_->settings);
        int fired = 0;
        manager.setOnAction([&fired](ShortcutAction) { ++fired; });
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Started keyboard monitoring");
        manager.startMonitoring();
        // The second call returns early because monitoring is already on.
        manager.startMonitoring();
        QVERIFY(manager.isMonitoring());
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        QTest::keyClick(scene_->window(), Qt::Key_F, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // One press gives one action although monitoring was started twice.
        QCOMPARE(fired, 1);
    }

    // The recorder: (action, the press) -> the recorded text and the conflicting action.
    void recording_data() {
        // An empty conflict column means the recording can be saved; otherwise it holds the title
        // of the action that has the chord.
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("conflict");
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("ctrl E for reply") << A::replyToMessage << int(Qt::Key_E) << ctrl << "Ctrl+E"
                                          << "Archive Message";
        // The action's own present chord is not a conflict with itself.
        QTest::newRow("ctrl R for reply, its own")
            << A::replyToMessage << int(Qt::Key_R) << ctrl << "Ctrl+R"
            << "";
        QTest::newRow("E for new message")
            << A::newMessage << int(Qt::Key_E) << Qt::KeyboardModifiers() << "E"
            << "Mark Done";
        QTest::newRow("shift E for archive")
            << A::archiveMessage << int(Qt::Key_E) << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << "Shift+E"
            << "";
        QTest::newRow("escape for clear selection")
            << A::clearSelection << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "Esc"
            << "";
        // Escape can be recorded like any other key, and here it belongs to another action.
        QTest::newRow("escape for go back")
            << A::goBack << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "Esc"
            << "Clear Selection";
        QTest::newRow("ctrl escape") << A::goBack << int(Qt::Key_Escape) << ctrl << "Ctrl+Esc"
                                     << "";
        QTest::newRow("return for search")
            << A::search << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "Return"
            << "Open Thread";
        QTest::newRow("return for open thread")
            << A::inboxOpenCursor << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "Return"
            << "";
        // The list has the focus and triage is active, so without the recorder this press would
        // move the cursor.
        QTest::newRow("J for new message while triage is live")
            << A::newMessage << int(Qt::Key_J) << Qt::KeyboardModifiers() << "J"
            << "Cursor Down";
    }
    // Runs one recording from start to save. With a conflict the save must be refused and leave
    // the map as it was; without one the chord must be in both the map and the settings.
    void recording() {
        QFETCH(ShortcutAction, action);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, recorded);
        QFETCH(QString, conflict);
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        ShortcutRecorder recorder;
        recorder.setManager(manager_.get());
        recorder.setAction(shortcutActionIdentifier(action));
        recorder.startRecording();
        QVERIFY(recorder.recording());
        // A modifier pressed on its own is not a chord: keyClick presses it first.
        QTest::keyClick(scene_->window(), static_cast<Qt::Key>(key), modifiers);
        QCoreApplication::processEvents();
        // The recorder takes the press for itself: no action runs, although most of these chords
        // are bound.
        QVERIFY(fired_.isEmpty());
        QCOMPARE(keysReachingList(), 0);
        QVERIFY(!recorder.recording());
        QCOMPARE(recorder.recordedText(), recorded);
        QCOMPARE(recorder.conflictTitle(), conflict);
        QCOMPARE(recorder.canSave(), conflict.isEmpty());
        // A copy, to show afterwards that a refused save changed nothing.
        const auto before = manager_->shortcuts();
        if (conflict.isEmpty()) {
            // Announced only when a save is due, since a message that does not come would fail the
            // test.
            QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        }
        QCOMPARE(recorder.save(), conflict.isEmpty());
        if (!conflict.isEmpty()) {
            QCOMPARE(manager_->shortcuts(), before);
            return;
        }
        const AppKeyboardShortcut saved = manager_->shortcuts().value(action);
        QCOMPARE(saved.displayText(), recorded);
        // Decoding the stored bytes shows that save() also wrote the settings.
        QCOMPARE(decodeShortcutMap(store_->stored())->value(action), saved);
    }

    void escapeIsStoredAsTheEscapeCharacter() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        ShortcutRecorder recorder;
        recorder.setManager(manager_.get());
        recorder.setAction(QStringLiteral("clear_selection"));
        recorder.startRecording();
        // With Ctrl held the key still has to be recorded as Escape, not taken as a wish to
        // cancel.
        QTest::keyClick(scene_->window(), Qt::Key_Escape, Qt::ControlModifier);
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        QVERIFY(recorder.save());
        QCOMPARE(manager_->shortcuts().value(A::clearSelection),
                 (AppKeyboardShortcut{A::clearSelection, "\x1b", M{M::command}}));
    }

    // Follows the hold on dispatch through its changes: taken by recording, given back after one
    // press, and taken again while the editor is active.
    void recordingTakesOnePressAndHoldsDispatch() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        ShortcutRecorder recorder;
        recorder.setManager(manager_.get());
        recorder.setAction(QStringLiteral("search"));
        // A second start restarts: one press is still recorded once.
        recorder.startRecording();
        recorder.startRecording();
        QVERIFY(manager_->isDispatchHeld());
        QTest::keyClick(scene_->window(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(recorder.recordedText(), "Ctrl+G");
        // The recording ended with that press. The second start left no extra hold behind, or
        // dispatch would still be off.
        QVERIFY(!manager_->isDispatchHeld());
        // Not recording any more: the next press dispatches and the recording stays.
        QTest::keyClick(scene_->window(), Qt::Key_J);
        QCoreApplication::processEvents();
        QCOMPARE(fired_, QList<A>{A::inboxCursorDown});
        QCOMPARE(recorder.recordedText(), "Ctrl+G");

        // While the editor is open nothing dispatches, Escape included.
        recorder.setActive(true);
        QTest::keyClick(scene_->window(), Qt::Key_Escape);
        QTest::keyClick(scene_->window(), Qt::Key_J);
        QCoreApplication::processEvents();
        // Still the one J from before the editor was opened.
        QCOMPARE(fired_.size(), 1);
        // Held dispatch does not swallow keys: Escape and J both went on to the list, while the
        // earlier J was consumed by its action.
        QCOMPARE(keysReachingList(), 2);
        recorder.setActive(false);
        QVERIFY(!manager_->isDispatchHeld());
    }

    void recordingTakesAChordAWindowShortcutHolds() {
        freshManager();
        // The menu bar's Undo holds Ctrl+Z as a window shortcut, which Qt runs before the
        // press reaches any filter; recording it must record it and run nothing.
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(R"(
import QtQuick
Window {
    id: root
    width: 200
    height: 100
    property int undone: 0
    Item { objectName: "list"; width: 100; height: 50; focus: true }
    Shortcut { sequence: "Ctrl+Z"; onActivated: root.undone += 1 }
}
)"));
        focus(QStringLiteral("list"));
        // Reads the counter from the window anew on each call.
        const auto undone = [this] { return scene_->window()->property("undone").toInt(); };
        ShortcutRecorder recorder;
        recorder.setManager(manager_.get());
        recorder.setAction(QStringLiteral("search"));
        recorder.startRecording();
        QTest::keyClick(scene_->window(), Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(recorder.recordedText(), "Ctrl+Z");
        // The window's own shortcut must not have run while the chord was being recorded.
        QCOMPARE(undone(), 0);
        QVERIFY(fired_.isEmpty());
        // Not recording any more: the shortcut is the window's again.
        QTest::keyClick(scene_->window(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(undone(), 1);
        QCOMPARE(recorder.recordedText(), "Ctrl+Z");
    }

    // Records a chord that belongs to another action, then clears it; the conflict has to go
    // together with the recording.
    void clearingForgetsTheConflict() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        ShortcutRecorder recorder;
        recorder.setManager(manager_.get());
        recorder.setAction(QStringLiteral("reply_to_message"));
        recorder.startRecording();
        QTest::keyClick(scene_->window(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(recorder.conflictTitle(), "Archive Message");
        recorder.clearRecording();
        QVERIFY(!recorder.hasRecording());
        QCOMPARE(recorder.conflictTitle(), QString());
        QVERIFY(!recorder.canSave());
        // With nothing recorded, save() reports false.
        QVERIFY(!recorder.save());
    }

    // The recorder goes out of scope while it is both active and recording. Holds are counted, so
    // a single one left behind would keep the shortcuts off for the rest of the run.
    void destroyingARecorderReleasesEverything() {
        freshManager();
        scene_ = std::make_unique<UiScene>();
        QVERIFY(scene_->load(windowQml));
        focus(QStringLiteral("list"));
        {
            ShortcutRecorder recorder;
            recorder.setManager(manager_.get());
            recorder.setAction(QStringLiteral("search"));
            recorder.setActive(true);
            recorder.startRecording();
        }
        QVERIFY(!manager_->isDispatchHeld());
        QTest::keyClick(scene_->window(), Qt::Key_J);
        QCoreApplication::processEvents();
        // The key runs its action again, so the destroyed recorder no longer intercepts presses
        // either.
        QCOMPARE(fired_, QList<A>{A::inboxCursorDown});
    }
};

// Also creates the application object, without which startMonitoring() would do nothing.
QTEST_MAIN(KeyboardShortcutsTest)
#include "keyboard_shortcuts_test.moc"
