/*
 * Loads the chat and insights views in a real QML window and checks the text that their items
 * show. The models behind them are real, but their data comes from a fake chat client and from
 * callbacks in the test, so every expected figure follows from the values given here. Each scene
 * test builds its model first, installs the modules and the controller in the scene's engine, and
 * only then loads the QML. Items are found by objectName, so the names here must match those in
 * the views.
 */
#include <qcoro/qcorotask.h>
#include <QTcpServer>
#include <QTest>
#include <QTimeZone>

#include "ai/chat/chat_testutil.hpp"
#include "ai/screens/ai_screens.hpp"
#include "ai/screens/chat_screen.hpp"
#include "ai/screens/insights_model.hpp"
#include "app/qml/app_singletons.hpp"
#include "live/change_center.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The view takes its screen from the App.ChatScreen singleton, so the test sets the controller
// before it loads this text.
constexpr const char* kChatScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Ai

Window {
    width: 640
    height: 520
    visible: true
    color: Theme.appBackground
    ChatView { anchors.fill: parent; screen: App.ChatScreen }
}
)";

// Set up like the chat scene, with the model taken from App.InsightsModel.
constexpr const char* kInsightsScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Ai

Window {
    width: 720
    height: 720
    visible: true
    color: Theme.appBackground
    InsightsView { anchors.fill: parent; insights: App.InsightsModel }
}
)";

// A fixed time zone keeps the day and week limits, and so the expected figures, the same on every
// machine.
const Calendar kBerlin{QTimeZone("Europe/Berlin"), 2};

Instant screensBerlin(int y, int mo, int d, int h, int mi) {
    // The result is dereferenced without a check, so pass only a date and time for which the
    // calendar yields an instant.
    return *kBerlin.instant(QDate(y, mo, d), QTime(h, mi));
}

// Duration and end are both optional, so a session can be built with either, both or neither.
FocusSession session(FocusSession::Status status, Instant start, std::optional<qint64> seconds,
                     std::optional<Instant> end = std::nullopt) {
    FocusSession s;
    s.id = QUuid::createUuid();
    s.status = status;
    s.startedAt = start;
    s.durationSeconds = seconds;
    s.endedAt = end;
    return s;
}

Activity screensActivity(Activity::ActivityType type, Activity::Status status) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.status = status;
    return a;
}

// Collects the text of the visible items with this name. Hidden ones are left out, so a comparison
// with the list also proves that no other such item is showing.
QStringList textsOf(QQuickItem* root, const QString& name) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->isVisible()) {
            out << item->property("text").toString();
        }
    }
    return out;
}

}  // namespace

class AiScreensSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void durationTexts() {
        struct Case {
            qint64 seconds;
            const char* text;
        };
        // Negative time shows as zero, 1 to 59 seconds as "<1m", and further seconds are dropped:
        // 3599 gives "59m". From 3600 the minutes are shown even when they are 0.
        for (const Case& c : {Case{-5, "0m"}, Case{0, "0m"}, Case{59, "<1m"}, Case{60, "1m"},
                              Case{3599, "59m"}, Case{3600, "1h 0m"}, Case{3661, "1h 1m"},
                              Case{5400, "1h 30m"}, Case{7199, "1h 59m"}}) {
            QCOMPARE(insightsDurationText(c.seconds), QString::fromLatin1(c.text));
        }
        // Without a stored duration the length comes from start and end: 400.9 less 100 is 300.9,
        // cut to 300.
        QCOMPARE(insightsSessionSeconds(session(FocusSession::Status::completed, Instant{100},
                                                std::nullopt, Instant{400.9})),
                 300);
        // With neither a duration nor an end the session counts as 0 seconds.
        QCOMPARE(insightsSessionSeconds(
                     session(FocusSession::Status::completed, Instant{100}, std::nullopt)),
                 0);
    }

    // An answer and a cited source title holding markup appear as written.
    void chatShowsRemoteTextLiterally() {
        // A local server on a free port stands in for a remote image host. If a view rendered the
        // markup, loading the image would open a connection, and the last check of this test waits
        // 200 ms to see that none came.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A link in the answer's own words is left out before it shows, so the answer's image
        // names the server without a scheme.
        const QString beacon =
            QStringLiteral("<img src=//127.0.0.1:%1/x>").arg(server.serverPort());
        // The same image markup goes into the answer and the context, and the cited title has tags
        // and an ampersand, so each place that shows such text is tried.
        auto client = std::make_shared<FakeChatClient>();
        client->status = {true, QStringLiteral("llama-3.2-3b-q4"), QStringLiteral("Llama 3.2 3B"),
                          CorvantaChatModelTier::best, std::nullopt};
        client->answer = QStringLiteral("<b>Invoice</b> is due Friday ") + beacon;
        client->context = QStringLiteral("[M1] Re: invoice — The invoice is due Friday ") + beacon;
        client->citations = {{QStringLiteral("M1"), QStringLiteral("message"),
                              QStringLiteral("m-1"),
                              QStringLiteral("<i>Re: invoice</i> & <a href=x>pay</a>")}};
        CorvantaChatViewModel::Dependencies deps;
        deps.client = client;
        deps.userKey = [] { return std::optional<QString>(QStringLiteral("user-a")); };
        CorvantaChatViewModel vm(std::move(deps));
        ChatScreen screen(&vm);

        UiScene scene;
        installAppControllers(scene.engine());
        installAiScreens(scene.engine());
        scene.setController(screen);
        QVERIFY(scene.load(kChatScene));
        // The user's own message holds markup too and must also appear as typed.
        vm.setInput(QStringLiteral("When is the <u>invoice</u> due?"));
        vm.send();
        // Sending is asynchronous: first wait for the question and the answer to be listed, then
        // for the generation to end, before comparing texts.
        QTRY_COMPARE(vm.messages().size(), 2);
        QTRY_VERIFY(!vm.isGenerating());
        QTRY_COMPARE(textsOf(scene.root(), "chat.message.assistant"), QStringList{client->answer});
        QCOMPARE(textsOf(scene.root(), "chat.message.user"),
                 QStringList{QStringLiteral("When is the <u>invoice</u> due?")});
        QCOMPARE(textsOf(scene.root(), "chat.source"),
                 QStringList{QStringLiteral("[M1] <i>Re: invoice</i> & <a href=x>pay</a>")});
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName().startsWith(QStringLiteral("chat."))) {
                // 0 is Text.PlainText. Items without a textFormat property give an invalid variant
                // and pass. This catches an item whose format could still interpret markup even if
                // its text property reads as written.
                const QVariant format = item->property("textFormat");
                QVERIFY2(!format.isValid() || format.toInt() == 0, qPrintable(item->objectName()));
            }
        }
        QCOMPARE(textsOf(scene.root(), "chat.model"), QStringList{"Llama 3.2 3B"});
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("chat")));
        // Nothing fetched the image the markup names.
        QVERIFY(!server.waitForNewConnection(200));
    }

    void insightsFiguresAndFocusHistory() {
        // Sets the process's local zone to the one kBerlin uses, before the model and the scene
        // are made.
        qputenv("TZ", "Europe/Berlin");
        // The model's sources hold a pointer to this object, so it is declared first and destroyed
        // after the model.
        ChangeCenter center;
        const Instant now = screensBerlin(2026, 12, 15, 10, 0);  // a Tuesday
        InsightsModel::Sources sources;
        sources.queryOptions.center = &center;
        sources.messageCount = [](auto deliver) { deliver(1234); };
        // Deleted activities do not count, which leaves one event. Tasks and reminders together
        // make the to-dos, and completed or cancelled ones still count: 2.
        sources.activities = [](auto deliver) {
            using T = Activity::ActivityType;
            using S = Activity::Status;
            deliver(QList<Activity>{
                screensActivity(T::event, S::ready), screensActivity(T::event, S::deleted),
                screensActivity(T::task, S::completed), screensActivity(T::reminder, S::cancelled),
                screensActivity(T::task, S::deleted)});
        };
        // The deleted contact is left out, so 2 remain.
        sources.contactStatuses = [](auto deliver) {
            deliver(QStringList{"active", "deleted", "active"});
        };
        // A connection without a status counts like an active one; only the deleted one is left
        // out, which gives 2.
        sources.connectionStatuses = [](auto deliver) {
            deliver(
                QList<std::optional<QString>>{std::nullopt, QString("active"), QString("deleted")});
        };
        // The focus history arrives when the test says so.
        std::function<void(QList<FocusSession>)> pendingFocus;
        // Keeps the callback instead of answering, so the test can look at the loading state
        // before any session arrives.
        sources.focusSessions = [&](auto deliver) { pendingFocus = std::move(deliver); };
        int opened = 0;
        sources.openConnections = [&] { ++opened; };
        // A fixed clock, so that "today" and "this week" do not depend on when the test runs.
        sources.now = [now] { return now; };
        InsightsModel model(std::move(sources), kBerlin);

        UiScene scene;
        installAppControllers(scene.engine());
        installAiScreens(scene.engine());
        scene.setController(model);
        QVERIFY(scene.load(kInsightsScene));
        QTRY_COMPARE(textsOf(scene.root(), "insights.figure.messages"), QStringList{"1234"});
        QCOMPARE(textsOf(scene.root(), "insights.figure.events"), QStringList{"1"});
        QCOMPARE(textsOf(scene.root(), "insights.figure.todos"), QStringList{"2"});
        QCOMPARE(textsOf(scene.root(), "insights.figure.contacts"), QStringList{"2"});
        QCOMPARE(textsOf(scene.root(), "insights.figure.connections"), QStringList{"2"});
        // Until the history is delivered the view must show that it is loading, not that there are
        // no sessions.
        QVERIFY(scene.item("insights.focus.loading")->isVisible());
        QVERIFY(!scene.item("insights.focus.empty")->isVisible());

        // Calling an empty std::function throws, so wait until the model has asked for the
        // sessions.
        QTRY_VERIFY(pendingFocus);
        using St = FocusSession::Status;
        pendingFocus({
            // Yesterday 23:30 to today 00:30: wholly yesterday's.
            session(St::completed, screensBerlin(2026, 12, 14, 23, 30), 3600),
            session(St::completed, screensBerlin(2026, 12, 15, 8, 0), 1500),
            session(St::completed, screensBerlin(2026, 12, 15, 9, 0), 59),
            // Sunday before this Monday-first week.
            session(St::completed, screensBerlin(2026, 12, 13, 9, 0), 600),
            session(St::cancelled, screensBerlin(2026, 12, 15, 9, 30), 9000),
            session(St::running, screensBerlin(2026, 12, 15, 9, 45), 9000),
        });
        QTRY_VERIFY(!scene.item("insights.focus.loading")->isVisible());
        // The four completed sessions count, including the 59-second one and the one from last
        // week; the cancelled and running ones do not.
        QCOMPARE(model.completedSessionCount(), 4);
        QCOMPARE(textsOf(scene.root(), "insights.focus.count"), QStringList{"4 sessions"});
        // 1500 and 59 seconds make 1559, shown as 25 whole minutes.
        QCOMPARE(model.todayText(), QStringLiteral("25m"));
        // Yesterday's 3600 seconds join today's 1559: 5159 seconds are 85 whole minutes. Sunday's
        // 600 belong to the week before.
        QCOMPARE(model.weekText(), QStringLiteral("1h 25m"));
        // Newest day first: today, yesterday, then Sunday, which is listed although it is outside
        // the week's total. The session across midnight gives its whole hour to the day it
        // started.
        QCOMPARE(textsOf(scene.root(), "insights.day.duration"),
                 (QStringList{"25m", "1h 0m", "10m"}));
        QCOMPARE(textsOf(scene.root(), "insights.day.label").size(), 3);
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("insights")));

        QQuickItem* connections = scene.item("insights.connections");
        QVERIFY(connections);
        // A real mouse click at the item's centre tests the way from the view to the
        // openConnections callback.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(connections));
        QTRY_COMPARE(opened, 1);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item("insights.messages")));
        // The messages figure is not a link to the connections, so a click on it leaves the count
        // at 1.
        QCOMPARE(opened, 1);
        qunsetenv("TZ");
    }
};

QTEST_MAIN(AiScreensSceneTest)
#include "ai_screens_scene_test.moc"
