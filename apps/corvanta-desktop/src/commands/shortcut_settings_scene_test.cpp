// The keyboard shortcuts page and its editor sheet from the shipped module over a real shortcut
// map: the sections and rows, recording a chord with a conflict, saving by Return, cancelling
// by Escape, the reset confirmation, and pictures light and dark. There is no settings window
// yet, so the page is hosted by the scene's own window, tall enough for the whole list.

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "commands/command_screens_testutil.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/shortcut_recorder.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

using A = ShortcutAction;
using M = ShortcutModifiers;

// The page takes its manager from the window's `shortcuts` property, which Rig sets from outside.
// The window has to be tall because a click goes to an item's centre: a row below the window's
// edge could not be hit.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Commands

Window {
    property var shortcuts
    width: 680
    height: 1960
    visible: true
    color: Theme.appBackground
    ShortcutSettingsView {
        objectName: "pane"
        anchors.fill: parent
        manager: shortcuts
    }
}
)";

// A null item counts as not shown, so a popup whose content is gone and one that is merely hidden
// both satisfy `!shown(...)`. `isVisible()` is the effective state: an item under a hidden parent
// is not shown either.
bool shown(QQuickItem* item) {
    return item != nullptr && item->isVisible();
}

// The placeholder turns an absent item into a readable mismatch in the test log instead of a null
// dereference.
QString textIn(QQuickItem* item) {
    return item != nullptr ? item->property("text").toString() : QStringLiteral("(none)");
}

// The visible texts under an item, in tree order.
QStringList textsUnder(QQuickItem* parent) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(parent)) {
        // Matching by class name avoids needing Qt's private header for QQuickText, and types
        // derived from it match too. Hidden texts are left out, so a `contains` check on the
        // result proves that the text can be seen.
        if (item->isVisible() && item->inherits("QQuickText")) {
            out << item->property("text").toString();
        }
    }
    return out;
}

// The shortcut manager, its settings and the window of one test. Member order matters: members are
// destroyed in reverse, so the scene goes before the manager it shows, the manager before its
// settings, and the settings before the directory holding their file.
struct Rig {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<KeyboardShortcutsManager> manager;
    UiScene scene;
    QList<ShortcutAction> fired;

    Rig() {
        // An expected message has to be announced before the call that logs it, and a test fails
        // when it does not arrive. This one therefore also proves that the fresh settings file
        // held no saved shortcuts.
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Using default shortcuts");
        manager = std::make_unique<KeyboardShortcutsManager>(settings);
        // The callback keeps `this`, which stays valid because a Rig cannot be copied or moved:
        // its QSettings member allows neither.
        manager->setOnAction([this](ShortcutAction a) { fired.push_back(a); });
        manager->setIsTriageContextActive([] { return true; });
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Started keyboard monitoring");
        manager->startMonitoring();
        // Screens and root property are put in place here, while loading is left to the test. A
        // test can thus change the shortcut map first and see how the page is built from it.
        installCommandScreens(scene.engine());
        // Only a bare pointer is passed on; the unique_ptr stays the owner.
        scene.setRootProperty(QStringLiteral("shortcuts"), manager.get());
    }

    QQuickItem* item(const QString& name) const {
        // Popups live on the window's overlay, outside the page.
        return scene.item(name);
    }
    // A failed QVERIFY2 leaves only this helper: the test is marked as failed but its next line
    // still runs.
    void click(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(shown(target), qPrintable(name));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(target));
        // Delivers what the click posted, so that the caller can check its effect on the next
        // line.
        QCoreApplication::processEvents();
    }
    ShortcutRecorder* recorder() const {
        QQuickItem* sheet = item(QStringLiteral("shortcuts.editor"));
        return sheet != nullptr ? sheet->property("recorder").value<ShortcutRecorder*>() : nullptr;
    }
};

}  // namespace

// Each slot builds its own Rig, hence its own settings file, map and window, so the tests do not
// depend on their order.
class ShortcutSettingsSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void theListShowsEveryActionByCategory() {
        Rig rig;
        // Set before the page is loaded, so the chord checked below comes from the first build of
        // the list and not from an update.
        rig.manager->setShortcut({A::search, "g", M{M::command | M::shift}});
        QVERIFY(rig.scene.load(kScene));
        QStringList sections;
        for (ShortcutCategory c : allShortcutCategories()) {
            QQuickItem* section =
                rig.item(QStringLiteral("shortcuts.section.") + shortcutCategoryText(c));
            QVERIFY(shown(section));
            const QStringList texts = textsUnder(section);
            // The title has to be the first visible text of its section. `front()` needs a
            // non-empty list.
            QCOMPARE(texts.front(), shortcutCategoryText(c));
            for (ShortcutAction a : shortcutCategoryActions(c)) {
                QVERIFY(shown(
                    rig.item(QStringLiteral("shortcuts.row.") + shortcutActionIdentifier(a))));
            }
        }
        // The first three texts are the section's title, then the name and the chord of its first
        // row, which fixes the order within a row as well.
        QCOMPARE(textsUnder(rig.item(QStringLiteral("shortcuts.section.Navigation"))).mid(0, 3),
                 (QStringList{"Navigation", "Go to Assistant", "Ctrl+1"}));
        // The `command` modifier is displayed as Ctrl and the stored "g" as a capital: command,
        // shift and "g" give "Ctrl+Shift+G".
        QVERIFY(textsUnder(rig.item("shortcuts.chord.search")).contains("Ctrl+Shift+G"));
        QVERIFY(textsUnder(rig.item("shortcuts.chord.triage_delete")).contains("Shift+#"));
        QVERIFY(textsUnder(rig.item("shortcuts.chord.inbox_open_cursor")).contains("Return"));
        // Retries until the layout has settled. Comparing the joined list with an empty string,
        // rather than testing a count, makes a failure print the items concerned.
        QTRY_COMPARE(rig.scene.itemsOutsideTheirParents().join('\n'), QString());
        QVERIFY(rig.scene.shoot(QStringLiteral("shortcut-settings")));
    }

    void recordingAConflictKeepsSaveDisabled() {
        Rig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.click(QStringLiteral("shortcuts.edit.reply_to_message"));
        QVERIFY(shown(rig.item(QStringLiteral("shortcuts.editor"))));
        QCOMPARE(textIn(rig.item(QStringLiteral("shortcuts.editor.title"))), "Reply to Message");
        QVERIFY(textsUnder(rig.item("shortcuts.editor.current")).contains("Ctrl+R"));
        // While the editor is open the manager holds back dispatch; otherwise the chord typed
        // below would run the action it belongs to as well as being recorded.
        QVERIFY(rig.manager->isDispatchHeld());

        rig.click(QStringLiteral("shortcuts.editor.recorder"));
        QCOMPARE(textIn(rig.item("shortcuts.editor.prompt")), "Press your shortcut...");
        QCOMPARE(textIn(rig.item("shortcuts.editor.recorded")), "Recording...");
        // Ctrl+E already belongs to Archive Message, so recording it for Reply to Message has to
        // raise the conflict. The empty `fired` list shows that archiving did not run.
        QTest::keyClick(rig.scene.window(), Qt::Key_E, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(rig.fired.isEmpty());
        QCOMPARE(textIn(rig.item("shortcuts.editor.recorded")), "Ctrl+E");
        QVERIFY(shown(rig.item("shortcuts.editor.conflict")));
        QVERIFY(textsUnder(rig.item("shortcuts.editor.conflict"))
                    .contains("Conflicts with: Archive Message"));
        // The conflict blocks Save but leaves Clear usable, so the user can record another chord
        // without closing the sheet.
        QVERIFY(!rig.item("shortcuts.editor.save")->isEnabled());
        QVERIFY(rig.item("shortcuts.editor.clear")->isEnabled());
        QTRY_COMPARE(rig.scene.itemsOutsideTheirParents().join('\n'), QString());
        QVERIFY(rig.scene.shoot(QStringLiteral("shortcut-editor-conflict")));

        // Return with a conflict saves nothing.
        QTest::keyClick(rig.scene.window(), Qt::Key_Return);
        QVERIFY(shown(rig.item(QStringLiteral("shortcuts.editor"))));
        QCOMPARE(rig.manager->shortcuts().value(A::replyToMessage).key, "r");

        rig.click(QStringLiteral("shortcuts.editor.clear"));
        QVERIFY(!shown(rig.item("shortcuts.editor.conflict")));
        // With the conflict gone Save is still disabled, because nothing is recorded: it needs a
        // chord and no conflict.
        QVERIFY(!rig.item("shortcuts.editor.save")->isEnabled());
        QCOMPARE(textIn(rig.item("shortcuts.editor.recorded")), "Click to record");
    }

    void returnSavesAndEscapeCancels() {
        Rig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.click(QStringLiteral("shortcuts.edit.search"));
        rig.click(QStringLiteral("shortcuts.editor.recorder"));
        // Escape while recording is recorded, not a cancel.
        QTest::keyClick(rig.scene.window(), Qt::Key_Escape, Qt::ControlModifier);
        QVERIFY(shown(rig.item(QStringLiteral("shortcuts.editor"))));
        // The first chord ends the recording. That is why the Return further down is not recorded
        // too but reaches the sheet and saves.
        QCOMPARE(textIn(rig.item("shortcuts.editor.recorded")), "Ctrl+Esc");
        QVERIFY(rig.item("shortcuts.editor.save")->isEnabled());
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        QTest::keyClick(rig.scene.window(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!shown(rig.item(QStringLiteral("shortcuts.editor"))));
        // Escape is stored as its control character "\x1b", while the page shows it as "Esc".
        QCOMPARE(rig.manager->shortcuts().value(A::search),
                 (AppKeyboardShortcut{A::search, "\x1b", M{M::command}}));
        QVERIFY(textsUnder(rig.item("shortcuts.chord.search")).contains("Ctrl+Esc"));
        QVERIFY(!rig.manager->isDispatchHeld());

        rig.click(QStringLiteral("shortcuts.edit.go_back"));
        rig.click(QStringLiteral("shortcuts.editor.recorder"));
        // Ctrl+B ends the recording, so the bare Escape that follows cancels the sheet, and
        // `goBack` keeps its "[".
        QTest::keyClick(rig.scene.window(), Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(rig.scene.window(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!shown(rig.item(QStringLiteral("shortcuts.editor"))));
        QCOMPARE(rig.manager->shortcuts().value(A::goBack).key, "[");
        QVERIFY(rig.fired.isEmpty());
        // With the sheet gone the monitor dispatches again.
        QTest::keyClick(rig.scene.window(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(rig.scene.window(), Qt::Key_Escape, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Ctrl+F was the chord of `search` before the save and Ctrl+Esc is the one after it.
        // Exactly one entry is expected from the two key presses; if the old chord still worked
        // there would be two.
        QCOMPARE(rig.fired, QList<A>{A::search});
    }

    // A changed shortcut reads the sections again, and every section and row is made anew. A
    // resize before the next frame lays the page out at once (the window's width reaches the
    // list through its bindings); the old rows, freed by then, must be out of every layout, or
    // that pass reads them (a crash), and the new ones must fill the list's new width.
    void aResizeAfterTheRowsAreMadeAnewLaysOutOnlyTheNewOnes() {
        Rig rig;
        QVERIFY(rig.scene.load(kScene));
        QQuickWindow* window = rig.scene.window();
        const QList<QByteArray> keys{"k", "j", "g"};
        for (int i = 0; i < keys.size(); ++i) {
            // The QPointer turns null when the row is destroyed, which is how the loop proves that
            // the old row is really gone before the resize.
            QPointer<QQuickItem> old = rig.item(QStringLiteral("shortcuts.row.search"));
            QVERIFY(old != nullptr);
            rig.manager->setShortcut({A::search, QString::fromLatin1(keys.at(i)), M{M::command}});
            // Rows released with `deleteLater()` would otherwise live until control returns to the
            // event loop. Sending the deferred deletes now frees them ahead of the resize.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(old.isNull());
            // The widths are 600, 560 and 520, so each round changes the width and forces a new
            // layout.
            window->resize(600 - 40 * i, window->height());
        }
        QVERIFY(textsUnder(rig.item("shortcuts.chord.search")).contains("Ctrl+G"));
        // The new rows fill the narrower list.
        const QQuickItem* row = rig.item(QStringLiteral("shortcuts.row.search"));
        // At the last width of 520 the row has to be 480 wide. The row is looked up after the loop
        // because those found earlier have been destroyed.
        QTRY_COMPARE(row->width(), window->width() - 40.0);
        QTRY_COMPARE(rig.scene.itemsOutsideTheirParents().join('\n'), QString());
    }

    void resetAsksFirst() {
        Rig rig;
        // Two shortcuts are changed so that the reset has to restore more than a single entry.
        rig.manager->setShortcut({A::search, "g", M{M::command}});
        rig.manager->setShortcut({A::goBack, "b", M{M::command}});
        QVERIFY(rig.scene.load(kScene));
        rig.click(QStringLiteral("shortcuts.reset"));
        QVERIFY(shown(rig.item("shortcuts.reset.confirm")));
        QVERIFY(rig.scene.shoot(QStringLiteral("shortcut-reset")));
        rig.click(QStringLiteral("shortcuts.reset.cancel"));
        QVERIFY(!shown(rig.item("shortcuts.reset.confirm")));
        // Cancel has to leave the changed map as it was, not just hide the question.
        QCOMPARE(rig.manager->shortcuts().value(A::search).key, "g");

        rig.click(QStringLiteral("shortcuts.reset"));
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Saved 36 shortcuts");
        QTest::ignoreMessage(QtInfoMsg, "[KeyboardShortcutsManager] Reset to default shortcuts");
        rig.click(QStringLiteral("shortcuts.reset.confirm"));
        QVERIFY(!shown(rig.item("shortcuts.reset.confirm")));
        // Compares the whole default list with the map, so a shortcut the test never touched must
        // be right after the reset too.
        for (const AppKeyboardShortcut& s : defaultShortcuts()) {
            QCOMPARE(rig.manager->shortcuts().value(s.action), s);
        }
        QVERIFY(textsUnder(rig.item("shortcuts.chord.search")).contains("Ctrl+F"));
    }
};

QTEST_MAIN(ShortcutSettingsSceneTest)
#include "shortcut_settings_scene_test.moc"
