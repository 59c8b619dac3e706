#include <QPromise>
#include <QTcpServer>
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "today/ask/ask_install.hpp"
#include "today/ask/ask_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

constexpr const char* kAskScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Ask

Window {
    property var askController
    width: 380
    height: 720
    visible: true
    color: Theme.appBackground
    AskPanel { anchors.fill: parent; controller: askController }
}
)";

// The application's way: the panel asks "App.AskPanels" for a controller of its own.
constexpr const char* kFactoryScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ask

Window {
    width: 380
    height: 600
    visible: true
    AskPanel { objectName: "panel"; anchors.fill: parent }
}
)";

QStringList textsOf(QQuickItem* root, const QString& name) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->isVisible()) {
            out << item->property("text").toString();
        }
    }
    return out;
}

// Every text item of the panel shows plain text (Text.PlainText and TextEdit.PlainText are 0).
// What leaves its parent's box, but for the chip strips, which scroll sideways by design.
QStringList overflowing(const UiScene& scene) {
    QStringList out;
    for (const QString& entry : scene.itemsOutsideTheirParents()) {
        if (!entry.contains(QStringLiteral(" in ask.citations")) &&
            !entry.contains(QStringLiteral(" in ask.actions"))) {
            out << entry;
        }
    }
    return out;
}

QStringList richTextItems(QQuickItem* root) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        const QVariant format = item->property("textFormat");
        // The field's own placeholder is the style's item, showing a fixed text of ours.
        const bool placeholder = item->property("text").toString() == u"Ask about your data…";
        if (format.isValid() && format.toInt() != 0 && !placeholder) {
            out << item->objectName() + u':' + item->property("text").toString();
        }
    }
    return out;
}

struct AskSceneRig : AskPanelRig {
    UiScene scene;

    bool load() {
        make();
        installAppControllers(scene.engine());
        installAskScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("askController"), controller.get());
        return scene.load(kAskScene);
    }
};

}  // namespace

class AskSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // A first start without conversations: the introduction, the three questions in order,
    // the connection cards; a question seeded before the panel showed waits in the field.
    void emptyState() {
        AskSceneRig rig;
        rig.client->suggestions = {
            {"email", "Connect messages", "Search decisions and conversations", "envelope"},
            {"calendar", "Connect a calendar", "Include meetings and events", "calendar"},
            {"contacts", "Connect contacts", "Find people and relationship context", "person.2"}};
        rig.presentation.setSeededQuestion(QStringLiteral("What changed today?"));
        QVERIFY(rig.load());
        QTRY_COMPARE(rig.client->listings, 1);
        QTRY_COMPARE(rig.controller->chat()->input(), QStringLiteral("What changed today?"));
        QVERIFY(rig.scene.item("ask.emptyState")->isVisible());
        QCOMPARE(textsOf(rig.scene.root(), "ask.suggestion"),
                 (QStringList{"What am I forgetting this week?", "What needs a reply?",
                              "What is due next?"}));
        QCOMPARE(textsOf(rig.scene.root(), "ask.conversationTitle"),
                 QStringList{"New conversation"});
        QVERIFY(!rig.scene.item("ask.options")->isVisible());
        QVERIFY(!rig.scene.item("ask.errorBanner")->isVisible());
        QTRY_COMPARE(textsOf(rig.scene.root(), "ask.connectionSuggestion").size(), 3);
        QCOMPARE(textsOf(rig.scene.root(), "ask.modelStatus"),
                 QStringList{"On this computer · Model X"});
        QVERIFY(!rig.scene.item("ask.upgrade")->isVisible());
        QTRY_VERIFY2(overflowing(rig.scene).isEmpty(),
                     qPrintable(overflowing(rig.scene).join(QStringLiteral("; "))));
        QVERIFY(rig.scene.shoot(QStringLiteral("ask-empty")));

        // A suggested question is sent as it reads.
        rig.controller->chat()->setInput(QString());
        QQuickItem* second = nullptr;
        for (QQuickItem* item : UiScene::allItemsIn(rig.scene.root())) {
            if (item->objectName() == u"ask.suggestion" &&
                item->property("text").toString() == u"What needs a reply?") {
                second = item;
            }
        }
        QVERIFY(second);
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(second));
        QTRY_COMPARE(rig.controller->messageRows()->count(), 2);
        QCOMPARE(rig.controller->chat()->messages().first().content,
                 QStringLiteral("What needs a reply?"));
        QCOMPARE(rig.controller->chat()->input(), QString());
    }

    // A question, an answer and a source title holding markup show as written, and nothing
    // fetches the image the markup names.
    void remoteTextIsLiteral() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString beacon =
            QStringLiteral("<img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        AskSceneRig rig;
        // A link in the answer's own words is left out before it shows: the answer's image
        // names the server without a scheme; the source title keeps the whole link.
        const QString answerImage =
            QStringLiteral("<img src=//127.0.0.1:%1/x>").arg(server.serverPort());
        rig.client->answer = QStringLiteral("**Invoice** is <b>due</b> Friday ") + answerImage;
        rig.client->context =
            QStringLiteral("[M1] Re: invoice — The invoice is due Friday ") + answerImage;
        rig.client->citations = {
            {"M1", "message", "11111111-1111-4111-8111-111111111111",
             "<i>Re: invoice</i> " + beacon},
            {"E1", "event", "22222222-2222-4222-8222-222222222222", "Standup & <u>sync</u>"}};
        rig.client->status.strongerModelName = QStringLiteral("Model <b>Y</b>");
        QVERIFY(rig.load());
        QTRY_COMPARE(rig.client->listings, 1);
        rig.controller->chat()->setInput(QStringLiteral("When is the <u>invoice</u> due?"));
        rig.controller->send();
        QTRY_COMPARE(rig.controller->messageRows()->count(), 2);
        QTRY_COMPARE(textsOf(rig.scene.root(), "ask.message.assistant"),
                     QStringList{rig.client->answer});
        QCOMPARE(textsOf(rig.scene.root(), "ask.message.user"),
                 QStringList{"When is the <u>invoice</u> due?"});
        QCOMPARE(textsOf(rig.scene.root(), "ask.chipText").mid(0, 2),
                 (QStringList{"<i>Re: invoice</i> " + beacon, "Standup & <u>sync</u>"}));
        QCOMPARE(textsOf(rig.scene.root(), "ask.followUp"),
                 (QStringList{"What should I do next?", "Which conversations still need a reply?",
                              "What is due first?"}));
        QVERIFY(rig.scene.item("ask.upgrade")->isVisible());
        QCOMPARE(textsOf(rig.scene.root(), "ask.conversationTitle"),
                 QStringList{"When is the <u>invoice</u> due?"});
        QVERIFY(rig.scene.item("ask.options")->isVisible());
        QVERIFY2(richTextItems(rig.scene.root()).isEmpty(),
                 qPrintable(richTextItems(rig.scene.root()).join(QStringLiteral("; "))));
        QTRY_VERIFY2(overflowing(rig.scene).isEmpty(),
                     qPrintable(overflowing(rig.scene).join(QStringLiteral("; "))));
        QVERIFY(rig.scene.shoot(QStringLiteral("ask-conversation")));
        QVERIFY(!server.waitForNewConnection(200));
    }

    // An answer citing a contact, a message and a task offers five action chips, more than the
    // panel's width holds: every chip reads whole, the first ones in view, and the wheel or the
    // Tab key brings each of the others fully into the strip's view.
    void everyActionChipCanBeRead() {
        AskSceneRig rig;
        rig.client->citations = {
            {"C1", "contact", "33333333-3333-4333-8333-333333333333", "Felix Brandt"},
            {"M1", "message", "11111111-1111-4111-8111-111111111111", "Accessibility audit"},
            {"T1", "task", "44444444-4444-4444-8444-444444444444", "Fix contrast"}};
        rig.client->context = QStringLiteral(
            "[M1] Accessibility audit — The audit found low contrast on three screens. Felix "
            "Brandt will fix the contrast.");
        rig.client->answer = QStringLiteral(
            "The audit found low contrast on three screens [M1]. Felix Brandt will fix the "
            "contrast [C1] [T1].");
        QVERIFY(rig.load());
        QTRY_COMPARE(rig.client->listings, 1);
        rig.controller->chat()->setInput(QStringLiteral("What did the audit find?"));
        rig.controller->send();
        QTRY_COMPARE(rig.controller->messageRows()->count(), 2);
        const auto shownStrip = [&rig]() -> QQuickItem* {
            for (QQuickItem* item : UiScene::allItemsIn(rig.scene.root())) {
                if (item->objectName() == u"ask.actions" && item->isVisible()) {
                    return item;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(shownStrip() != nullptr);
        QQuickItem* strip = shownStrip();
        QVERIFY(rig.scene.layoutSettled());
        QList<QQuickItem*> chips;
        for (QQuickItem* item : UiScene::allItemsIn(strip)) {
            if (item->objectName() == u"ask.action") {
                chips << item;
            }
        }
        QCOMPARE(chips.size(), 5);
        const auto inView = [strip](QQuickItem* chip) {
            const QRectF box = chip->mapRectToItem(strip, chip->boundingRect());
            return box.left() >= -0.5 && box.right() <= strip->width() + 0.5;
        };
        QVERIFY(inView(chips.first()));
        QVERIFY(!inView(chips.last()));
        for (QQuickItem* chip : chips) {
            // The title whole: the chip is as wide as its text needs.
            QQuickItem* text = nullptr;
            for (QQuickItem* item : UiScene::allItemsIn(chip)) {
                if (item->objectName() == u"ask.chipText") {
                    text = item;
                }
            }
            QVERIFY(text);
            QVERIFY2(text->width() + 0.5 >= text->implicitWidth(),
                     qPrintable(text->property("text").toString()));
        }
        QVERIFY(rig.scene.shoot(QStringLiteral("ask-action-chips")));

        // The wheel over the strip scrolls it sideways, up to its last chip.
        const QPoint over =
            strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        for (int i = 0; i < 20 && !inView(chips.last()); ++i) {
            QWheelEvent wheel(over, rig.scene.window()->mapToGlobal(over), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(rig.scene.window(), &wheel);
            QCoreApplication::processEvents();
        }
        QVERIFY2(inView(chips.last()),
                 qPrintable(QString::number(strip->property("contentX").toDouble())));
        QVERIFY(rig.scene.shoot(QStringLiteral("ask-action-chips-scrolled")));

        // Tab from chip to chip: the one with the focus is always in full view.
        strip->setProperty("contentX", 0);
        chips.first()->forceActiveFocus(Qt::TabFocusReason);
        for (QQuickItem* chip : chips) {
            QTRY_VERIFY2(chip->hasActiveFocus(), qPrintable(chip->property("text").toString()));
            QTRY_VERIFY2(inView(chip), qPrintable(chip->property("text").toString()));
            QTest::keyClick(rig.scene.window(), Qt::Key_Tab);
        }
    }

    // Opening a long conversation ends with its last message at the bottom of the view, and the
    // unanswered question at its end offers "Retry" in the banner once an error shows.
    void longConversationScrollsToItsEnd() {
        AskSceneRig rig;
        rig.client->sessions = {askTestSession("s-1", "Long")};
        QList<CorvantaChatMessageItem> messages;
        for (int i = 0; i < 30; ++i) {
            messages.append(
                askTestMessage(QStringLiteral("m-%1").arg(i),
                               i % 2 == 0 ? CorvantaChatRole::user : CorvantaChatRole::assistant,
                               QStringLiteral("Message %1").arg(i)));
        }
        messages.append(askTestMessage("m-last", CorvantaChatRole::user, "Unanswered"));
        rig.client->stored["s-1"] = messages;
        QVERIFY(rig.load());
        QTRY_COMPARE(rig.controller->messageRows()->count(), 31);
        QQuickItem* list = rig.scene.item(QStringLiteral("ask.messages"));
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QVERIFY(list->property("contentY").toDouble() > 0);
        QVERIFY(!rig.scene.item(QStringLiteral("ask.errorBanner"))->isVisible());
        rig.controller->chat()->setInput(QStringLiteral("Another"));
        rig.controller->send();
        QTRY_VERIFY(rig.scene.item(QStringLiteral("ask.errorBanner"))->isVisible());
        QCOMPARE(textsOf(rig.scene.root(), "ask.errorText"),
                 QStringList{"Retry the unanswered question before starting another turn."});
        QVERIFY(rig.scene.item(QStringLiteral("ask.retry"))->isVisible());
    }

    // Each panel built gets its own controller from the factory, loads once it shows, and takes
    // its controller (and a running answer) with it when it goes.
    void panelsMakeTheirOwnController() {
        auto client = std::make_shared<AskTestClient>();
        ChangeCenter centre;
        AskCorvantaPresentation presentation;
        AskEnvironment env;
        env.presentation = &presentation;
        env.changes = &centre;
        env.makeViewModel = [client] { return askTestViewModel(client); };
        AskPanels panels(env);
        QPointer<QObject> controller;
        {
            UiScene scene;
            installAppControllers(scene.engine());
            installAskScreens(scene.engine());
            scene.setController(panels);
            QVERIFY(scene.load(kFactoryScene));
            controller =
                scene.item(QStringLiteral("panel"))->property("controller").value<QObject*>();
            QVERIFY(qobject_cast<AskController*>(controller.data()));
            QTRY_COMPARE(client->listings, 1);
            QTRY_VERIFY(scene.item(QStringLiteral("ask.emptyState"))->isVisible());
            QPromise<void> gate;
            gate.start();
            client->generationGate = gate.future();
            client->citations = {
                {"T1", "task", "44444444-4444-4444-8444-444444444444", "Pay invoice"}};
            qobject_cast<AskController*>(controller.data())
                ->ask(QStringLiteral("What is due next?"));
            QTRY_VERIFY(client->tokens);
            QTRY_VERIFY(scene.item(QStringLiteral("ask.waitingText"))->isVisible());
            QVERIFY(scene.item(QStringLiteral("ask.stop"))->isVisible());
            gate.finish();
        }
        QVERIFY(controller.isNull());
        QVERIFY(client->cancels >= 1);

        // The factory going first takes its panels' controllers along; the panel empties.
        auto early = std::make_unique<AskPanels>(env);
        UiScene scene;
        installAppControllers(scene.engine());
        installAskScreens(scene.engine());
        scene.setController(*early);
        QVERIFY(scene.load(kFactoryScene));
        controller = scene.item(QStringLiteral("panel"))->property("controller").value<QObject*>();
        QVERIFY(controller);
        QTRY_VERIFY(scene.item(QStringLiteral("assistant.chat.sidebar")));
        early.reset();
        QVERIFY(controller.isNull());
        QTRY_VERIFY(!scene.item(QStringLiteral("assistant.chat.sidebar")));
    }
};

QTEST_MAIN(AskSceneTest)
#include "ask_scene_test.moc"
