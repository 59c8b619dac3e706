// The command palette's QML over a real controller: the sections with their headers and rows,
// the capture states (preview, refining, awaiting confirmation, the save error), the empty
// states, markup in a result title shown as text, the keys, and pictures light and dark.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QPromise>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "palette/command_palette.hpp"
#include "palette/palette_qml.hpp"
#include "palette/palette_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Fixes the zone that the controller reads and writes times in, so a typed 9:30am gives the same
// row on a machine in another zone.
const Calendar kUtc{QTimeZone::utc(), 1};
// Wednesday 11 June 2025, 10:00 UTC. Words such as "next month" are read from this instant, so the
// previews do not change with the day the test runs.
const Instant kPaletteSceneNow{1749636000.0};

// The root property paletteController has to be set before this is loaded, since the palette binds
// to it on creation. The width of 600 returns in the overflow check of sectionsAndMarkup() and
// must change together with it.
const QByteArray kPaletteScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Palette

Window {
    property var paletteController
    width: 640
    height: 640
    color: Theme.appBackground
    CommandPalette {
        objectName: "palette"
        x: 20
        y: 20
        width: 600
        controller: paletteController
    }
}
)";

}  // namespace

// Each test loads its own UiScene as a local, so the scene is gone before cleanup() ends the
// controller that its QML is bound to.
class CommandPaletteSceneTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;
    ChangeCenter centre_;
    std::unique_ptr<AppDataModel> model_;
    std::unique_ptr<CommandRegistry> registry_;
    std::unique_ptr<CommandPaletteController> palette_;
    // What the next search finds. The search reads it when it runs, after the pause, so a test
    // fills it before it types.
    HybridSearchResults answer_;
    testing::ScriptedPaletteSearch search_;
    testing::RecordingPaletteRecords records_;
    testing::ScriptedPaletteAssistant assistant_;

    // Runs only from init(), when cleanup() has already ended the previous controller, so
    // replacing the model and the registry leaves no controller pointing at the old ones. The
    // palette is opened last, when the controller is there to see it.
    void make() {
        model_ = paletteTestModel(scheduler_);
        registry_ = defaultTestRegistry();
        CommandPaletteServices s;
        s.model = model_.get();
        s.registry = registry_.get();
        search_.answer = [this](const QString&) { return answer_; };
        s.search = &search_;
        s.records = &records_;
        s.assistant = &assistant_;
        // One label for every action: the scene only checks that a label reaches the badge, not
        // which one.
        s.shortcutLabel = [](ShortcutAction) -> std::optional<QString> {
            return QStringLiteral("Ctrl+N");
        };
        s.changes = &centre_;
        s.now = [] { return kPaletteSceneNow; };
        s.calendar = kUtc;
        s.debounce = std::chrono::milliseconds(10);
        palette_ = std::make_unique<CommandPaletteController>(std::move(s));
        model_->setShowCommandPalette(true);
    }

    // A missing item reads as "?", so a comparison fails with a visible value instead of a null
    // access.
    static QString textOf(QQuickItem* item) {
        return item ? item->property("text").toString() : "?";
    }

    // Takes only the headers that are visible, in the order of the item tree, so the lists
    // compared with it also pin the order of the sections.
    static QStringList headers(UiScene& scene) {
        QStringList out;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName() == u"palette.header" && item->isVisible()) {
                out << item->property("text").toString();
            }
        }
        return out;
    }

    // The spy exists before the text is set, and the signal comes from the event loop that wait()
    // runs. Blank text starts no search and would time out here. After a timeout only this helper
    // returns; the calling test goes on, already marked as failed.
    void typeAndWait(const QString& text) {
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText(text);
        QVERIFY(finished.wait(2000));
        QCoreApplication::processEvents();
    }

  private slots:
    void init() {
        // Theme is one instance for the whole run, so the setting is made before each scene and
        // taken back in cleanup().
        Theme::instance().setReduceMotionSetting(true);
        answer_ = {};
        records_.saves = true;
        assistant_.ready = false;
        assistant_.parse = nullptr;
        make();
    }
    void cleanup() {
        // The controller holds pointers to the scripted services, which are declared after it and
        // so would be destroyed before it; it has to end here, not with the members.
        palette_.reset();
        Theme::instance().setReduceMotionSetting(false);
    }

    void sectionsAndMarkup() {
        UiScene scene;
        installPaletteScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("paletteController"), palette_.get());
        QVERIFY(scene.load(kPaletteScene));
        // Opened: every command, the first selected, no empty state.
        QCOMPARE(headers(scene), QStringList{"COMMANDS"});
        QVERIFY(!scene.item("palette.empty")->isVisible());
        QQuickItem* compose = scene.item("palette.command.compose-email");
        QVERIFY(compose);
        QCOMPARE(textOf(UiScene::itemIn(compose, "palette.row.badge")->childItems().first()),
                 QStringLiteral("Ctrl+N"));
        QVERIFY(scene.shoot("palette-opened"));

        const QString id = uuidLower(QUuid::createUuid());
        answer_.messages << SearchResult{"message", id, "<b>Quarterly</b> <img src=x> report",
                                         "From <i>Ana</i>", 1.0};
        // Found by meaning: its passage starts with the subject on a line of its own.
        const QString budget = uuidLower(QUuid::createUuid());
        answer_.messages << SearchResult{"message", budget, "Budget review",
                                         "Budget review\nThe Q3 numbers are in.", 0.9};
        // The only result without a title, so a row that reads "(no title)" further down can only
        // be this one.
        answer_.activities << SearchResult{"activity", uuidLower(QUuid::createUuid()), "", "", 1.0};
        answer_.contacts << SearchResult{"contact", uuidLower(QUuid::createUuid()), "Ana Lima",
                                         "ana@example.com", 1.0};
        typeAndWait("re");
        // "re" still matches a command and does not read as a capture, so CREATE stands after the
        // results. One AI header is expected, not one for each Ask row.
        QCOMPARE(headers(scene),
                 (QStringList{"COMMANDS", "MESSAGES", "ACTIVITIES", "CONTACTS", "CREATE", "AI"}));
        QQuickItem* message = scene.item("palette.result.message." + id);
        QVERIFY(message);
        QQuickItem* title = UiScene::itemIn(message, "palette.row.title");
        QCOMPARE(textOf(title), QStringLiteral("<b>Quarterly</b> <img src=x> report"));
        // The text property holds the same string whether or not the markup is rendered, so only
        // the format proves that the tags are shown as typed.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(textOf(UiScene::itemIn(scene.item("palette.result.message." + budget),
                                        "palette.row.subtitle")),
                 QStringLiteral("The Q3 numbers are in."));
        QVERIFY(UiScene::allItemsIn(scene.root()).size() > 0);
        bool untitled = false;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            untitled = untitled || (item->objectName() == u"palette.row.title" &&
                                    item->property("text").toString() == u"(no title)");
        }
        QVERIFY(untitled);
        // The scrolled content is taller than the 420 points it shows.
        QStringList outside = scene.itemsOutsideTheirParents();
        // Lets only the scrolling list overflow. The size is part of the text compared, so another
        // palette width or list height makes this filter miss.
        outside.removeIf(
            [](const QString& line) { return line.endsWith(u"in palette.results (600x420)"); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
        QVERIFY(scene.shoot("palette-results"));

        // Keys in the field: Down moves the selection, Escape closes.
        QQuickItem* field = scene.item("palette.field");
        // The key events go to the window, which hands them to the focused item, so the field must
        // have focus before the first one.
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Down);
        QCOMPARE(palette_->selectedIndex(), 1);
        QTest::keyClick(scene.window(), Qt::Key_Up);
        QTest::keyClick(scene.window(), Qt::Key_Up);
        QCOMPARE(palette_->selectedIndex(), 0);
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QVERIFY(!model_->showCommandPalette());
    }

    void emptyStates() {
        registry_->removeCommands(QString());
        // With no commands and no text the palette has no row left, which is what brings up the
        // empty state.
        for (const Command& c : CommandRegistry::defaultCommands()) {
            registry_->removeCommands(c.id);
        }
        UiScene scene;
        installPaletteScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("paletteController"), palette_.get());
        QVERIFY(scene.load(kPaletteScene));
        QVERIFY(scene.item("palette.empty")->isVisible());
        QCOMPARE(textOf(scene.item("palette.empty.text")),
                 QStringLiteral("Search, run a command, or type to capture a task or event"));
        // Set directly, as blank text searches nothing. The text is no longer empty, so the hint
        // gives way to "No matches", yet blanks offer no capture row either.
        palette_->setSearchText("   ");
        QCOMPARE(textOf(scene.item("palette.empty.text")), QStringLiteral("No matches"));
        QVERIFY(scene.shoot("palette-empty"));
    }

    void captureStates() {
        UiScene scene;
        installPaletteScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("paletteController"), palette_.get());
        QVERIFY(scene.load(kPaletteScene));

        // A preview with date, time, recurrence, place and tags.
        typeAndWait("Standup every weekday 9:30am at Room 4 #team #daily");
        QQuickItem* create = scene.item("palette.create");
        QVERIFY(create);
        QCOMPARE(textOf(UiScene::itemIn(create, "palette.row.title")), QStringLiteral("Standup"));
        // The parts are checked one by one: the time, the repeat mark, then the tags at the very
        // end. A failure prints the whole line.
        const QString subtitle = textOf(UiScene::itemIn(create, "palette.row.subtitle"));
        QVERIFY2(subtitle.contains(QStringLiteral("at 9:30")) &&
                     subtitle.contains(QStringLiteral("\u00B7 repeats")) &&
                     subtitle.endsWith(QStringLiteral("\u00B7 #team #daily")),
                 qPrintable(subtitle));
        QCOMPARE(headers(scene).first(), QStringLiteral("CREATE"));
        QVERIFY(scene.shoot("palette-capture-preview"));

        // Refining with the model, then waiting for the second Return.
        assistant_.ready = true;
        // Left open on purpose: until finish() is called the refinement keeps running, so the busy
        // state can be checked and pictured. It can be answered once, so one parse per promise.
        QPromise<AIResult<ParsedActivity>> answer;
        assistant_.parse = [&answer](QString) { return answerLater(answer.future()); };
        typeAndWait("Dentist sometime next month");
        palette_->activateSelected();
        QVERIFY(palette_->isAutoAssisting());
        QCoreApplication::processEvents();
        QVERIFY(scene.item("palette.parsing")->isVisible());
        QVERIFY(UiScene::itemIn(scene.item("palette.create"), "palette.row.busy")->isVisible());
        QVERIFY(scene.shoot("palette-capture-refining"));
        answer.start();
        // The model's start is 1 July 2025, 09:00 UTC, in the month after the scene's now.
        answer.addResult(AIResult<ParsedActivity>(ParsedActivity{
            "Dentist", Activity::ActivityType::event, {}, Instant{1751360400.0}, {}}));
        answer.finish();
        QTRY_VERIFY(palette_->awaitingConfirmation());
        QCoreApplication::processEvents();
        QVERIFY(textOf(UiScene::itemIn(scene.item("palette.create"), "palette.row.subtitle"))
                    .endsWith(QStringLiteral(" \u2014 press \u21A9 to confirm")));
        QVERIFY(!scene.item("palette.parsing")->isVisible());
        QVERIFY(scene.shoot("palette-capture-confirm"));

        // The save does not land: the error line, the palette stays.
        records_.saves = false;
        // This is the confirming Return: it goes to the save, not to the model again.
        palette_->activateSelected();
        QCoreApplication::processEvents();
        QVERIFY(model_->showCommandPalette());
        QQuickItem* error = scene.item("palette.error");
        QVERIFY(error->isVisible());
        QVERIFY(!textOf(error).isEmpty());
        QVERIFY(scene.shoot("palette-capture-error"));

        // The model not loaded: the Ask AI row is dimmed.
        assistant_.ready = false;
        typeAndWait("call the bank");
        QQuickItem* ask = scene.item("palette.askAI");
        // The row is dimmed but stays listed, with the reason in its subtitle.
        QCOMPARE(ask->opacity(), 0.55);
        QCOMPARE(textOf(UiScene::itemIn(ask, "palette.row.subtitle")),
                 QStringLiteral("On-device AI model not loaded"));
    }
};

// Supplies main(). The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(CommandPaletteSceneTest)
#include "command_palette_scene_test.moc"
