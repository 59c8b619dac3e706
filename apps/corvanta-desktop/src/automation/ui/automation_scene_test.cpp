// The automations settings page offscreen over a real scratch account: no rules, two rules
// (one whose name holds markup) with ledger rows, and the rule editor sheet; pictures light
// and dark.

#include <QTcpServer>
#include <QTest>

#include "automation/automation_testutil.hpp"
#include "automation/ui/automation_screens.hpp"
#include "automation/ui/automation_settings.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Types `text` key by key into the window's focused item.
void typeText(QWindow* window, const QString& text) {
    // Each character goes through Latin-1, so the text must stay within that set. The caller has
    // to give a field the focus first, as the keys go to the window and not to a particular item.
    for (const QChar ch : text) {
        QTest::keyClick(window, ch.toLatin1());
    }
}

// The root property starts without a value, and PageScene sets it before the window is loaded. The
// view fills the whole window here, unlike in the second scene, where it starts 240 pixels from
// the left.
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Automation

Window {
    property var automationSettings
    width: 720
    height: 1040
    visible: true
    color: Theme.appBackground
    AutomationsSettingsView {
        anchors.fill: parent
        settings: automationSettings
    }
}
)";

// The page as the settings window shows it: the right part of the window, beside the sections.
const QByteArray kPaneScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Automation

Window {
    property var automationSettings
    width: 1000
    height: 900
    visible: true
    color: Theme.appBackground
    AutomationsSettingsView {
        x: 240
        width: parent.width - 240
        height: parent.height
        settings: automationSettings
    }
}
)";

// Collects the texts in the order of the item tree and keeps repeats, so callers can check both
// the order and the number of rows. Hidden items are skipped. An item without a text property
// still adds an empty entry, which is what lets visibleCount() count any kind of item.
QStringList textsOf(QQuickItem* root, const QString& name) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->isVisible()) {
            out << item->property("text").toString();
        }
    }
    return out;
}

int visibleCount(QQuickItem* root, const QString& name) {
    return static_cast<int>(textsOf(root, name).size());
}

// QVERIFY2 returns from this helper only. A failure is recorded, but the calling test goes on to
// its next step.
void expectPlainText(QQuickItem* root) {
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        const QString name = item->objectName();
        const bool ours = name.startsWith(QStringLiteral("automations.")) ||
                          name.startsWith(QStringLiteral("rule."));
        // Two groups are checked: the page's own texts by their name prefix, whatever they
        // contain, and any other text that holds a "<". The second group catches shared controls
        // that were handed a user's text.
        if (item->inherits("QQuickText") &&
            (ours || item->property("text").toString().contains(u'<'))) {
            // 0 is Text.PlainText in Qt Quick. The default format guesses from the content, so a
            // rule name with tags in it would otherwise be drawn as markup.
            QVERIFY2(item->property("textFormat").toInt() == 0,
                     qPrintable(item->objectName() + QStringLiteral(": ") +
                                item->property("text").toString()));
        }
    }
}

// The page over `settings`, loaded and settled.
struct PageScene {
    // The order matters: the screens are installed before the QML that imports them is loaded, and
    // the settings are in place when the view first reads them. Settling comes last, so the page
    // is filled when the constructor returns. Only a pointer to the settings is passed on, so they
    // must outlive the scene; the tests do this by declaring them first.
    explicit PageScene(AutomationAccount& account, AutomationSettings& settings,
                       const QByteArray& qml = kScene) {
        installAutomationScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("automationSettings"), &settings);
        loaded = scene.load(qml);
        account.settle();
    }
    UiScene scene;
    // Keeps the result of loading, because a QVERIFY in the constructor could not stop the test.
    // Each test checks this flag before it touches the scene.
    bool loaded = false;
};

}  // namespace

// Each test builds its own account, settings and page, then acts through real mouse and key events
// or the editor object and reads the result back from the items, the editor or the database.
class AutomationSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void noRules() {
        AutomationAccount a;
        AutomationSettings settings(a.service, {});
        PageScene page(a, settings);
        QVERIFY(page.loaded);
        UiScene& scene = page.scene;
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.empty")), 1);
        // Rules and ledger each have an empty notice of their own, and with a new account both
        // must be visible at once.
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.ledgerEmpty")), 1);
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.ruleName")), 0);
        QVERIFY(scene.shoot(QStringLiteral("automations-empty")));
        // Layout may need several passes to settle, so the check is repeated until no item reaches
        // beyond its parent. On failure the message names those that still do.
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        expectPlainText(scene.root());
        QVERIFY(scene.shoot(QStringLiteral("automations-empty")));
    }

    // Two rules, the first named with markup and an image the markup would fetch; the ledger
    // with a rule run that can be reverted, a scheduler run and a reverted run.
    void twoRulesAndTheLedger() {
        // A local server on a free port acts as a witness: if a text were drawn as markup, its
        // image would be requested from here.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<b>Bills</b> & <i>receipts</i> <img src=http://127.0.0.1:%1/x>")
                .arg(server.serverPort());
        AutomationAccount a;
        const double now = AutomationAccount::realNow();
        QVERIFY(
            AutomationService::saveRule(
                *a.db, QString::fromStdString(automationCoreId(50)), markup,
                QStringLiteral(
                    R"({"v":1,"all":[{"field":"subject","op":"contains","value":"<u>invoice</u>"}]})"),
                QStringLiteral("archive"), QStringLiteral(R"({"retroactive":true})"),
                QStringLiteral("manual"), now - 7200)
                .value_or(false));
        QVERIFY(
            AutomationService::saveRule(
                *a.db, QString::fromStdString(automationCoreId(51)), QStringLiteral("Newsletters"),
                QStringLiteral(
                    R"({"v":1,"all":[{"field":"sender_domain","op":"equals","value":"news.example"},{"field":"unread","op":"equals","value":"true"}]})"),
                QStringLiteral("mark_read"), QStringLiteral("{}"), QStringLiteral("manual"),
                now - 3600)
                .value_or(false));
        // Of kind "rule", ten minutes old and not reversed, so this is the one run that must offer
        // to be reverted. Its count of 3 agrees with the three ids listed.
        core::AutomationRun ruleRun;
        ruleRun.id = "run-1";
        ruleRun.rule_id = automationCoreId(50);
        ruleRun.kind = "rule";
        ruleRun.action = "archive";
        ruleRun.detail = "Archived 3 messages matching <b>Bills</b>";
        ruleRun.affected_count = 3;
        ruleRun.affected_ids = R"(["a","b","c"])";
        ruleRun.ran_at = now - 600;
        QVERIFY(a.db->record_rule_automation_run(ruleRun).has_value());
        // Scheduler runs have no rule id and go in through a different call. They cannot be
        // reverted, although this one is recent.
        core::AutomationRun scheduled;
        scheduled.id = "run-2";
        scheduled.kind = "scheduler";
        scheduled.action = "schedule";
        scheduled.detail = "Scheduled 2 tasks around your calendar";
        scheduled.ran_at = now - 1200;
        QVERIFY(a.db->insert_scheduler_automation_run(scheduled).has_value());
        // Starts as a copy, so rule, kind and action stay those of the first run, and just the
        // fields that differ are set again. At one day old it is well within the 30 days, so the
        // missing button is due to the reversal and not to its age.
        core::AutomationRun reverted = ruleRun;
        reverted.id = "run-3";
        reverted.detail = "Archived 1 message";
        reverted.affected_count = 1;
        reverted.affected_ids = R"(["d"])";
        reverted.ran_at = now - 86400;
        QVERIFY(a.db->record_rule_automation_run(reverted).has_value());
        // The text given here takes the place of "Archived 1 message" in the ledger, as the
        // expected list further down shows.
        QVERIFY(a.db->mark_automation_run_reversed("run-3", now - 80000,
                                                   "Reverted (1 of 1 — 0 had changed since)")
                    .has_value());

        AutomationSettings settings(a.service, {});
        PageScene page(a, settings);
        QVERIFY(page.loaded);
        UiScene& scene = page.scene;
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("automations.ruleName")), 2);
        QVERIFY(textsOf(scene.root(), QStringLiteral("automations.ruleName")).contains(markup));
        QVERIFY(textsOf(scene.root(), QStringLiteral("automations.ruleSummary"))
                    .contains(QStringLiteral("subject <u>invoice</u> → archive")));
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.empty")), 0);
        // Newest first: the runs are 600, 1,200 and 86,400 seconds old. Tags in the detail must
        // come through as typed.
        QCOMPARE(textsOf(scene.root(), QStringLiteral("automations.runDetail")),
                 (QStringList{QStringLiteral("Archived 3 messages matching <b>Bills</b>"),
                              QStringLiteral("Scheduled 2 tasks around your calendar"),
                              QStringLiteral("Reverted (1 of 1 — 0 had changed since)")}));
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.runRevert")), 1);
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("automations.runReverted")), 1);
        QStringList icons;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName() == QLatin1String("automations.runIcon")) {
                icons << item->property("name").toString();
            }
        }
        // The icon follows the kind of the run, so the reverted rule run keeps the same bolt as
        // the one that can still be reverted.
        QCOMPARE(icons, (QStringList{"bolt.fill", "calendar.badge.clock", "bolt.fill"}));
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        expectPlainText(scene.root());
        QVERIFY(scene.shoot(QStringLiteral("automations-rules")));
        // Waits 200 ms for a connection and passes only if none comes. It has to follow the
        // drawing of the page, since an image would be requested only once its text is laid out.
        QVERIFY(!server.waitForNewConnection(200));

        // Switching a rule off goes to the service and comes back in the row.
        QQuickItem* toggle = scene.item(QStringLiteral("automations.ruleSwitch"));
        QVERIFY(toggle != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(toggle));
        // Reads the rule from the database and not from the switch, which would look changed even
        // if nothing had been stored. The write is asynchronous, hence the retries.
        QTRY_VERIFY(!(*a.db->get_automation_rule(a.service->rules().front().id))->enabled);
    }

    // The editor sheet over the page for a new rule: one empty "Sender" row, "Save rule" off.
    void editorSheet() {
        AutomationAccount a;
        AutomationSettings settings(a.service, {});
        PageScene page(a, settings);
        QVERIFY(page.loaded);
        UiScene& scene = page.scene;
        QQuickItem* newRule = scene.item(QStringLiteral("automations.newRule"));
        QVERIFY(newRule != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(newRule));
        QTRY_VERIFY(scene.item(QStringLiteral("rule.sheet")) != nullptr);
        QCOMPARE(textsOf(scene.root(), QStringLiteral("rule.title")),
                 QStringList{QStringLiteral("New automation")});
        // The last condition cannot be removed, so a single row shows no remove button. After a
        // second is added below, both rows must have one.
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("rule.conditionRemove")), 0);
        QQuickItem* save = scene.item(QStringLiteral("rule.save"));
        // The sender value is still empty, which fails validation and keeps the button off.
        QVERIFY(save != nullptr && !save->isEnabled());
        // The settings own the open editor and hand out a plain pointer. It must not be used after
        // the sheet closes, when editor() becomes null.
        auto* editor = qobject_cast<AutomationRuleEditor*>(settings.editor());
        QVERIFY(editor != nullptr);
        editor->setName(QStringLiteral("<b>Bold</b> rule"));
        editor->addCondition();
        // Index 1 is the row just added, which starts as a subject condition.
        editor->setConditionValue(1, QStringLiteral("invoice"));
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("rule.conditionRemove")), 2);
        QCOMPARE(textsOf(scene.root(), QStringLiteral("rule.name")),
                 QStringList{QStringLiteral("<b>Bold</b> rule")});
        expectPlainText(scene.root());
        QVERIFY(scene.shoot(QStringLiteral("automations-editor")));
        // Escape closes the sheet as Cancel does, with the focus in one of its fields.
        QTRY_VERIFY(scene.window()->activeFocusItem() != nullptr);
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        // Two things have to go: the editor object in the settings, and then the sheet drawn from
        // it. Each is waited for on its own.
        QTRY_VERIFY(settings.editor() == nullptr);
        QTRY_VERIFY(scene.item(QStringLiteral("rule.sheet")) == nullptr);
    }

    // A person types a condition's value key by key into the sheet opened from the page in the
    // settings window's right pane: every character stays, the rule can be saved, and the sheet
    // sits in the middle of the window.
    void editorTypingInThePane() {
        AutomationAccount a;
        AutomationSettings settings(a.service, {});
        PageScene page(a, settings, kPaneScene);
        QVERIFY(page.loaded);
        UiScene& scene = page.scene;
        QQuickItem* newRule = scene.item(QStringLiteral("automations.newRule"));
        QVERIFY(newRule != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(newRule));
        QTRY_VERIFY(scene.item(QStringLiteral("rule.sheet")) != nullptr);
        auto* editor = qobject_cast<AutomationRuleEditor*>(settings.editor());
        QVERIFY(editor != nullptr);
        // Positions are read right after this, and a layout still in motion would give a wrong
        // centre and misplaced clicks.
        QVERIFY(scene.layoutSettled());

        QQuickItem* frame = scene.item(QStringLiteral("automations.sheetFrame"));
        QVERIFY(frame != nullptr);
        const QPointF middle = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2));
        // The page starts at x = 240 in a window 1,000 wide, so the page's own middle is 620 and
        // the window's is 500. A sheet centred on the page would miss by 120 pixels; the tolerance
        // of one pixel only allows for rounding.
        QVERIFY2(
            qAbs(middle.x() - scene.window()->width() / 2.0) <= 1.0 &&
                qAbs(middle.y() - scene.window()->height() / 2.0) <= 1.0,
            qPrintable(QStringLiteral("sheet centred at %1,%2").arg(middle.x()).arg(middle.y())));

        QQuickItem* value = scene.item(QStringLiteral("rule.conditionValue"));
        QVERIFY(value != nullptr);
        // A real click gives the field the focus, and typeText() depends on that.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(value));
        typeText(scene.window(), QStringLiteral("billing@example.com"));
        // The live count arrives meanwhile and must not take the field away either.
        QTest::qWait(400);
        // The wait of 400 ms above outlasts the 300 ms delay of the count, and settling lets its
        // result reach the sheet before typing goes on.
        a.settle();
        // Deliberately typed without a second click. If the arriving count had rebuilt the row or
        // moved the focus, these characters would be lost and the comparison below would end at
        // ".com".
        typeText(scene.window(), QStringLiteral(".au"));
        QCOMPARE(editor->conditionRows().front().toMap().value(QStringLiteral("value")).toString(),
                 QStringLiteral("billing@example.com.au"));
        QTRY_VERIFY(editor->canSave());
        QQuickItem* save = scene.item(QStringLiteral("rule.save"));
        QVERIFY(save != nullptr);
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("automations-editor-typed")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(save));
        a.settle();
        // The rule appears in the service's list only after it has been stored and read back, so
        // this covers the whole way from the button to the data.
        QTRY_COMPARE(a.service->rules().size(), size_t{1});
    }

    // A click on a row's field opens its picker over the window with the seven fields, each
    // entry named by its title; choosing "Subject contains" makes the row a subject condition
    // with an empty value, and what is then typed is the rule's subject text.
    void choosingAFieldFromThePicker() {
        AutomationAccount a;
        AutomationSettings settings(a.service, {});
        PageScene page(a, settings, kPaneScene);
        QVERIFY(page.loaded);
        UiScene& scene = page.scene;
        QQuickItem* newRule = scene.item(QStringLiteral("automations.newRule"));
        QVERIFY(newRule != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(newRule));
        QTRY_VERIFY(scene.item(QStringLiteral("rule.sheet")) != nullptr);
        auto* editor = qobject_cast<AutomationRuleEditor*>(settings.editor());
        QVERIFY(editor != nullptr);
        QVERIFY(scene.layoutSettled());
        // Fills in a value first, so that the empty value after the change of field proves it was
        // cleared and not just never set.
        editor->setConditionValue(0, QStringLiteral("billing@example.com"));

        QQuickItem* field = scene.item(QStringLiteral("rule.conditionField"));
        QVERIFY(field != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(field));
        // The popup's entries, in the window's overlay.
        const auto shownChoices = [&] {
            // Keyed by title, so entries with the same title would collapse into one, and a size
            // of 7 means seven different titles. Entries without height are left out because they
            // are not really shown.
            QMap<QString, QQuickItem*> out;
            for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
                if (item->objectName() == QLatin1String("rule.choice") && item->isVisible() &&
                    item->height() > 0) {
                    out.insert(item->property("text").toString(), item);
                }
            }
            return out;
        };
        // The popup opens over several frames, so the entries are collected anew on each try until
        // all are there.
        QTRY_COMPARE(shownChoices().size(), 7);
        const QMap<QString, QQuickItem*> choices = shownChoices();
        QQuickItem* subject = choices.value(QStringLiteral("Subject contains"));
        QVERIFY2(subject != nullptr, qPrintable(choices.keys().join(QStringLiteral(", "))));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(subject));
        QTRY_COMPARE(
            editor->conditionRows().front().toMap().value(QStringLiteral("field")).toString(),
            QStringLiteral("subject"));
        const QVariantMap row = editor->conditionRows().front().toMap();
        QCOMPARE(row.value(QStringLiteral("op")).toString(), QStringLiteral("contains"));
        QCOMPARE(row.value(QStringLiteral("value")).toString(), QString());
        // The row is drawn anew for its new field.
        const auto fieldShown = [&] {
            // Looks the item up again on every call, because a pointer from before the change may
            // belong to a row that is gone. While there is none, the empty text simply makes the
            // comparison try again.
            QQuickItem* now = scene.item(QStringLiteral("rule.conditionField"));
            return now != nullptr ? now->property("displayText").toString() : QString();
        };
        QTRY_COMPARE(fieldShown(), QStringLiteral("Subject contains"));

        // Fetched only after the new row has been seen, so the click goes to the subject's input
        // and not to the one it replaced.
        QQuickItem* value = scene.item(QStringLiteral("rule.conditionValue"));
        QVERIFY(value != nullptr);
        QTRY_VERIFY(value->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(value));
        typeText(scene.window(), QStringLiteral("invoice"));
        // Checked once without retries: each key must have reached the editor by the time the key
        // event returns.
        QCOMPARE(editor->conditionRows().front().toMap().value(QStringLiteral("value")).toString(),
                 QStringLiteral("invoice"));
        QTRY_VERIFY(editor->canSave());
    }
};

QTEST_MAIN(AutomationSceneTest)
#include "automation_scene_test.moc"
