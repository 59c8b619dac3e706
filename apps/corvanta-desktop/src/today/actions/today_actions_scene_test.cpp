/*
 * Loads the unsubscribe confirmation and the deck overlay into real QML windows and drives them
 * with mouse clicks and direct calls on their controllers. Recording fakes stand behind the
 * controllers, so each test can compare what is on screen with the calls that came out.
 * Controllers and QML types are installed before a scene is loaded, since its imports and bindings
 * need them. Changes on screen are awaited with the QTRY macros because they may arrive later than
 * the call that caused them.
 */
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "today/actions/deck_keyboard_triage.hpp"
#include "today/actions/deck_keyboard_triage_testutil.hpp"
#include "today/actions/today_actions_install.hpp"
#include "today/actions/today_actions_testutil.hpp"
#include "today/actions/today_card_actions.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The dialog takes its actions from the App.TodayActions singleton, so the test hands its own
// object to the scene through setController before loading.
constexpr const char* kTodayActionsScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.TodayActions

Window {
    width: 520
    height: 320
    visible: true
    color: Theme.appBackground
    UnsubscribeConfirmation {
        objectName: "confirmation"
        actions: App.TodayActions
    }
}
)";

// Here the controller comes in through the root property deckTriage, which the test sets by that
// name; renaming it on one side only breaks the binding.
constexpr const char* kOverlayScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.TodayActions

Window {
    property var deckTriage
    width: 640
    height: 420
    visible: true
    color: Theme.appBackground
    DeckTriageOverlay {
        objectName: "overlay"
        triage: deckTriage
    }
}
)";

// A sender whose name carries markup: shown as typed.
const QString kSender = QStringLiteral("<b>Weekly</b> Digest <img src=x>");

}  // namespace

// Each test builds its own fakes, controller and scene, so no state carries over between them.
class TodayActionsSceneTest : public QObject {
    Q_OBJECT
  private slots:
    // The confirmation shows the sender and the method's explanation as plain text; cancel
    // clears the pending unsubscribe and saves nothing, confirm saves the archive rule first.
    void unsubscribeConfirmation() {
        testing::TodayActionsRig rig;
        rig.fence = AccountFence{};
        SenderUnsubscribeTargetItem target;
        target.mailto = SenderUnsubscribeMailto{QStringLiteral("leave@example.com"), {}, {}};
        target.channelId = QUuid::createUuid();
        rig.target = target;
        // The rule is made to fail so that confirming leaves two visible traces: the recorded
        // attempt and the toast with this reason.
        rig.ruleOutcome = RuleOutcome::failed(QStringLiteral("Local storage is not ready yet."));
        // Picks the archive rule entries out of all recorded calls, evaluated anew each time it is
        // used.
        const auto rules = [&rig] { return rig.calls.filter(QStringLiteral("archive rule ")); };
        DraftingCardKeys drafting;
        TodayCardActions actions(rig.env(), &drafting);

        UiScene scene;
        installAppControllers(scene.engine());
        installTodayActions(scene.engine());
        scene.setController(actions);
        QVERIFY(scene.load(kTodayActionsScene));
        QQuickItem* dialog = scene.item(QStringLiteral("confirmation"));
        // Nothing is pending yet, so the dialog exists but must stay hidden.
        QVERIFY(dialog && !dialog->isVisible());

        AssistCardItem card;
        card.key = QStringLiteral("noisy");
        card.kind = AssistCardItem::Kind::noisySender;
        actions.prepareUnsubscribe(kSender, card);
        QTRY_VERIFY(dialog->isVisible());
        QQuickItem* title = scene.item(QStringLiteral("today.unsubscribe.title"));
        // The title must hold the markup literally: "Unsubscribe from <b>Weekly</b> Digest <img
        // src=x>?".
        QCOMPARE(title->property("text").toString(),
                 QStringLiteral("Unsubscribe from ") + kSender + QLatin1Char('?'));
        // The text property reads the same however it is rendered, so only the format shows that
        // the tags are not interpreted.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(
            scene.item(QStringLiteral("today.unsubscribe.message"))->property("text").toString(),
            QStringLiteral("Corvanta will open a pre-filled unsubscribe message for you to "
                           "send, archive this sender's messages, and keep future ones out "
                           "of your inbox."));
        // Catches text or buttons spilling over their containers, which the text comparisons would
        // miss.
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("today-unsubscribe-confirmation")));

        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("today.unsubscribe.cancel"))));
        QTRY_VERIFY(!dialog->isVisible());
        // Checked after the dialog has closed, so a rule saved by the cancel click would already
        // show up here.
        QVERIFY(!actions.pendingUnsubscribe() && rules().isEmpty());

        // Cancel cleared the pending request, so it has to be prepared again before confirm has
        // anything to act on.
        actions.prepareUnsubscribe(kSender, card);
        QTRY_VERIFY(dialog->isVisible());
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("today.unsubscribe.confirm"))));
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(rules().size(), 1);
        // The sender reaches the rule with its markup intact, neither stripped nor escaped.
        QVERIFY(rules()[0].startsWith(QStringLiteral("archive rule ") + kSender));
        QCOMPARE(rig.toasts,
                 QStringList{QStringLiteral(
                     "Couldn't save the archive rule: Local storage is not ready yet.")});
    }

    // The later menu of the focused card over a dimmed screen (it wins over the help), the
    // shortcut help with its rows, and the dimming layer closing both.
    void deckOverlay() {
        QList<AssistCardItem> cards;
        AssistCardItem a;
        a.key = QStringLiteral("a");
        cards << a;
        auto deck = std::make_shared<testing::RecordingTriageDeck>();
        deck->cardList = cards;
        // Only the deck and the help rows are supplied; no key claims or clock are set, so this
        // test checks neither the key context nor an exact snooze time.
        DeckKeyboardTriage triage(DeckKeyboardTriage::Environment{
            .deck = deck, .shortcutRows = [] {
                // One row with markup in its title, giving the help panel something to lay out.
                return QVariantList{
                    QVariantMap{{QStringLiteral("title"), QStringLiteral("<b>Done</b>")},
                                {QStringLiteral("chord"), QStringLiteral("E")}}};
            }});
        UiScene scene;
        installAppControllers(scene.engine());
        installTodayActions(scene.engine());
        scene.setRootProperty(QStringLiteral("deckTriage"), &triage);
        QVERIFY(scene.load(kOverlayScene));
        QQuickItem* overlay = scene.item(QStringLiteral("overlay"));
        QVERIFY(overlay && !overlay->isVisible());

        // No card was focused explicitly, so the menu opens for the first card, "a".
        triage.openLaterMenu();
        triage.showShortcutHelp();
        // Waiting for full opacity lets the fade finish, so the screenshot does not catch it
        // halfway.
        QTRY_COMPARE(overlay->opacity(), 1.0);
        // On screen the later menu hides the help although the help was opened second; the help
        // stays open underneath.
        QVERIFY(scene.item(QStringLiteral("today.deckOverlay.later"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("today.deckOverlay.help"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("today-deck-later")));
        triage.chooseLater(false);
        QCOMPARE(deck->calls.size(), 1);
        // The call reads "later a <seconds> Snoozed until tomorrow". The seconds depend on the
        // current time, so only the start and end are compared.
        QVERIFY2(deck->calls[0].startsWith(QStringLiteral("later a ")) &&
                     deck->calls[0].endsWith(QStringLiteral(" Snoozed until tomorrow")),
                 qPrintable(deck->calls[0]));
        // Choosing closed the later menu alone, which uncovers the help that was still open.
        QTRY_VERIFY(scene.item(QStringLiteral("today.deckOverlay.help"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("today-deck-help")));

        // A point in the window's corner, clear of the help panel, so the click lands on the
        // dimming layer.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!triage.overlayVisible());
    }
};

// Needs a GUI application, unlike the keyboard test, because it opens windows.
QTEST_MAIN(TodayActionsSceneTest)
#include "today_actions_scene_test.moc"
