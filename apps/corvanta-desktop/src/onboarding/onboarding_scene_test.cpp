/*
 * Drives the first-run picker and welcome screens as a user would: it loads QML scenes into a
 * window, clicks with QTest and compares the visible texts. Two tests give a controller straight
 * to a bare scene. The other two run the step inside the start-up screen, where the controller
 * comes from OnboardingScreens and its ending travels through CountedEndings to the start-up
 * controller. Raw pointers and references join these objects, so each test declares the scene
 * last, which destroys it first. Settings go to an ini file in a temporary folder.
 */
#include <QJsonDocument>
#include <QPromise>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "cloud/api_client.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "onboarding/onboarding_testutil.hpp"
#include "startup/startup_screen.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using corvanta_core::cloud::testing::FakeCloudServer;
using corvanta_core::provider_http::testing::FakeRequest;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// The root property `pickController` is empty in the QML itself. The test sets it through
// setRootProperty before load, and the view's `controller` binding reads it from there.
constexpr const char* kPickScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Onboarding
import Corvanta.Ui
import Corvanta.App as App

Window {
    property var pickController
    width: 960
    height: 800
    visible: true
    color: "transparent"
    Rectangle { anchors.fill: parent; color: Theme.screenBackground }
    OnboardingPickChannelsView { anchors.fill: parent; controller: pickController }
}
)";

// Works like the picker scene: `welcomeController` has to be set on the root before the scene
// loads.
constexpr const char* kWelcomeScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Onboarding
import Corvanta.Ui
import Corvanta.App as App

Window {
    property var welcomeController
    width: 960
    height: 800
    visible: true
    Rectangle { anchors.fill: parent; color: Theme.screenBackground }
    OnboardingWelcomeView { anchors.fill: parent; controller: welcomeController }
}
)";

// The start-up screen with this area's steps, given as the splash window gives them.
constexpr const char* kStartupScene = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import QtQuick.Window
import Corvanta.Startup

Window {
    id: splash
    width: 960
    height: 800
    visible: true
    Component {
        id: welcomeStep
        Loader {
            id: welcomeLoader
            Component.onCompleted: setSource(
                "qrc:/qt/qml/Corvanta/Onboarding/OnboardingWelcomeView.qml",
                { controller: App.OnboardingScreens.createWelcome(welcomeLoader) })
        }
    }
    Component {
        id: pickChannelsStep
        Loader {
            id: pickChannelsLoader
            Component.onCompleted: setSource(
                "qrc:/qt/qml/Corvanta/Onboarding/OnboardingPickChannelsView.qml",
                { controller: App.OnboardingScreens.createPickChannels(pickChannelsLoader) })
        }
    }
    StartupView {
        anchors.fill: parent
        controller: App.StartupController
        onboardingComponents: ({ welcome: welcomeStep, pickChannels: pickChannelsStep })
    }
}
)";

// A name with markup, a right-to-left override and a line break.
const QString kHostileName = QStringLiteral("<b>Team</b> <img src=x> \u202Egnp.exe\nsecond line");
// What plainRemoteText makes of the name above: U+202E vanishes without leaving a space, the line
// break becomes one space, and the tags stay as typed characters. A change to those rules has to
// be matched here.
const QString kHostileShown = QStringLiteral("<b>Team</b> <img src=x> gnp.exe second line");

Channel channelOf(int id, const QString& capability, const QString& name, bool enabled) {
    Channel c;
    c.id = idOf(id);
    c.connectionId = idOf(kConnection);
    c.sourceId = idOf(kSource);
    c.capability = capability;
    c.name = name;
    c.externalId = name + QStringLiteral("@example.com");
    c.enabled = enabled;
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

// Collects the `text` of visible items with this object name, in the order allItemsIn walks them,
// so callers can check order as well as content. An item that is not set to plain text adds a
// second entry: a rich-text "A" gives {"A", "<not plain text>"}, and a comparison with {"A"} then
// fails. That is how the tests prove that markup is never rendered.
QStringList textsOf(const UiScene& scene, const QString& objectName) {
    QStringList out;
    for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
        if (item->objectName() == objectName && item->isVisible()) {
            out << item->property("text").toString();
            if (item->property("textFormat").toInt() != Qt::PlainText) {
                out << QStringLiteral("<not plain text>");
            }
        }
    }
    // Hidden items leave no trace, so a list of one entry also proves that no second visible item
    // carries the name.
    return out;
}

// The start-up screen over `startup`, with the onboarding screens of `screens` in it.
bool loadStartupScene(UiScene& scene, StartupScreenController& startup,
                      OnboardingScreens& screens) {
    // Modules and controllers go in before load, because the scene imports Corvanta.Startup and
    // reads App.StartupController and App.OnboardingScreens while its items are being created.
    installStartupScreens(scene.engine());
    installOnboardingScreens(scene.engine());
    scene.setController(startup);
    scene.setController(screens);
    return scene.load(kStartupScene);
}

// The screens' endings handed on to the start-up screen, each counted.
class CountedEndings final : public OnboardingStepEndings {
  public:
    // Holds a reference, so `startup` has to be declared before this object in a test.
    explicit CountedEndings(StartupScreenController& startup) : startup_(startup) {}
    int completed = 0;
    int skipped = 0;
    int welcomed = 0;

    // Counts first and then forwards, so the real start-up flow still runs its own handling and a
    // test can tell that the ending came exactly once.
    void pickChannelsCompleted() override {
        ++completed;
        startup_.pickChannelsCompleted();
    }
    void pickChannelsSkipped() override {
        ++skipped;
        startup_.pickChannelsSkipped();
    }
    void welcomeCompleted() override {
        ++welcomed;
        startup_.welcomeCompleted();
    }

  private:
    StartupScreenController& startup_;
};

}  // namespace

// QTest runs each private slot as a test of its own. They build their own controllers and
// settings, but the Theme instance is shared by all of them, so a test that changes it has to put
// it back.
class OnboardingSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // The picker over a scratch account and the loopback cloud: groups in order, remote names
    // shown literally on one line, a failed save's message, then a save that completes.
    void channelPicker() {
        // Declared first so that it is removed last: the account is opened on this folder and
        // prefs.ini lies in it.
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed([](const corvanta_core::StorageHandle& db) { seedAccount(db); });
        const auto f = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        // The order given here is deliberately not the order expected on screen: "item 10" comes
        // before "item 2", and calendar before email. The picker has to sort them itself for the
        // comparisons below to hold.
        storeAndPublishChannels(
            account, {channelOf(60, QStringLiteral("calendar"), QStringLiteral("item 10"), true),
                      channelOf(61, QStringLiteral("calendar"), QStringLiteral("item 2"), false),
                      channelOf(62, QStringLiteral("email"), kHostileName, false),
                      channelOf(63, QStringLiteral("tasks"), QStringLiteral("Chores"), true)});
        FakeCloudServer cloud;
        // The route copies the channel list when it is installed, so this has to come after the
        // channels were stored and published.
        installChannelEchoRoute(cloud, account.dm->channels());
        const QString hostilePath = QStringLiteral("/channels/") + uuidUpper(idOf(62));
        // The list holds a single 500, meant for the first save of channel 62. The second click on
        // Continue relies on a later request getting the echo route's answer instead.
        cloud.http().script(hostilePath.toStdString(), {FakeResponse::status(500)});

        cloud::APIClient::Dependencies deps;
        deps.apiUrl = [base = QString::fromStdString(cloud.base_url())] { return base; };
        deps.account = std::make_shared<OnboardingSession>(QStringLiteral("t1"));
        deps.log = [](const QString&) {};
        // Finishes at once, so a pause the client asks for costs the test no time.
        deps.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        PickChannelsServices services;
        services.dataManager = account.dm.get();
        services.channels = account.channels;
        services.api = std::make_shared<cloud::APIClient>(std::move(deps));
        // An ini file in the scratch folder keeps the test away from the real preferences of
        // whoever runs it.
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        services.settings = &settings;
        int completed = 0;
        // The empty last argument means there is no skip callback; only completion is counted
        // here.
        OnboardingPickChannelsController controller(services, [&completed] { ++completed; }, {});
        // Waiting here lets the scene load with its rows already known, so the text comparisons
        // that follow need no wait of their own.
        QVERIFY(QTest::qWaitFor([&] { return controller.hasLoaded(); }, 5000));

        UiScene scene;
        installAppControllers(scene.engine());
        installOnboardingScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("pickController"), &controller);
        QVERIFY(scene.load(kPickScene));
        // The channels were stored with calendar first, so this shows that the group order does
        // not come from the order of storing.
        QCOMPARE(textsOf(scene, QStringLiteral("pickChannels.groupTitle")),
                 (QStringList{"EMAIL", "CALENDAR", "TASKS"}));
        // Numbers in names count as numbers: compared character by character, "item 10" would come
        // before "item 2", since '1' sorts before '2'. The rows "channel 3" to "channel 5" are not
        // among the four stored above; they belong to the seeded account. Together that makes
        // seven rows.
        QCOMPARE(textsOf(scene, QStringLiteral("pickChannels.rowTitle")),
                 (QStringList{kHostileShown, "channel 3", "channel 4", "channel 5", "item 2",
                              "item 10", "Chores"}));
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(u'\n')));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-pickChannels")));

        // Turn the hostile one on (the first switch) and continue: the cloud refuses it.
        QList<QQuickItem*> switches;
        // The same walk as in textsOf, so switches[0] belongs to the first row title, the hostile
        // name of channel 62, whose save is scripted to fail.
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName() == QLatin1String("pickChannels.switch")) {
                switches << item;
            }
        }
        // One switch for each of the seven row titles. The check also guards the index used next.
        QCOMPARE(switches.size(), 7);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(switches[0]));
        QVERIFY(QTest::qWaitFor([&] { return switches[0]->property("checked").toBool(); }, 2000));
        QQuickItem* continueButton = scene.item(QStringLiteral("pickChannels.continue"));
        QVERIFY(continueButton->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(continueButton));
        // The message and the end of saving are awaited separately, because the next click on
        // Continue needs the failed save to be completely over.
        QVERIFY(QTest::qWaitFor([&] { return !controller.errorMessage().isEmpty(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return !controller.isSaving(); }, 20000));
        // Exactly one visible error text, in plain format, with the controller's message
        // unchanged.
        QCOMPARE(textsOf(scene, QStringLiteral("pickChannels.error")),
                 QStringList{controller.errorMessage()});
        QVERIFY(scene.shoot(QStringLiteral("onboarding-pickChannels-error")));

        // Nothing is switched again before this click: the choice made earlier has to survive the
        // failed save for the retry to send it.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(continueButton));
        // The save goes through the loopback cloud, so completion arrives later through the event
        // loop and has to be awaited.
        QVERIFY(QTest::qWaitFor([&] { return completed == 1; }, 20000));
        QVERIFY(settings.value(QStringLiteral("didCompletePickChannelsStep")).toBool());
    }

    // The welcome while waiting and once messages landed; a service name with markup and
    // bidi controls shows literally, without the controls.
    void welcome() {
        ChangeCenter center;
        // Captured by reference below, so raising it later changes what the next count returns. It
        // is declared before the controller that holds the callback.
        qint64 count = 40;
        WelcomeServices services;
        services.messageCount = [&count] {
            QPromise<qint64> promise;
            // The promise is finished before its future is returned, so there is no background
            // work; the controller still hears of the result through its future watcher.
            promise.start();
            promise.addResult(count);
            promise.finish();
            return promise.future();
        };
        Connection gmail;
        gmail.source.name = QStringLiteral("Gmail");
        Connection hostile;
        // Both controls, U+2067 and U+202B, are to disappear, while "&amp;" stays as five
        // characters because nothing decodes it. The expected name is "<i>Mail</i> &amp; co".
        hostile.source.name = QStringLiteral("<i>Mail</i>\u2067 &amp; \u202Bco");
        services.connections = [gmail, hostile] { return QList<Connection>{gmail, hostile}; };
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        services.settings = &settings;
        services.live.center = &center;
        int completed = 0;
        OnboardingWelcomeController controller(services, [&completed] { ++completed; });
        QVERIFY(QTest::qWaitFor([&] { return !controller.connectedLine().isEmpty(); }, 5000));

        UiScene scene;
        installAppControllers(scene.engine());
        installOnboardingScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("welcomeController"), &controller);
        QVERIFY(scene.load(kWelcomeScene));
        // Forty messages are already stored, yet the headline is still the waiting one: the first
        // count only sets the baseline.
        QCOMPARE(textsOf(scene, QStringLiteral("welcome.headline")),
                 QStringList{QStringLiteral("Your inbox is live.")});
        QCOMPARE(textsOf(scene, QStringLiteral("welcome.connectedLine")),
                 QStringList{QStringLiteral("Connected: Gmail & <i>Mail</i> &amp; co")});
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(u'\n')));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-welcome-waiting")));

        // The new value is set before the notification, because the notification is what makes the
        // controller count again. The headline reports the difference, 43 - 40 = 3, not the total.
        count = 43;
        center.post(ChangeNotification{
            changes::messagesUpdated, {{QStringLiteral("origin"), QStringLiteral("user")}}, {}});
        QVERIFY(QTest::qWaitFor([&] { return controller.firstMessageLanded(); }, 5000));
        QCOMPARE(textsOf(scene, QStringLiteral("welcome.headline")),
                 QStringList{QStringLiteral("3 messages just landed.")});
        // The headline fades in after landing and ends fully shown.
        QQuickItem* headline = scene.item(QStringLiteral("welcome.headline"));
        QVERIFY(QTest::qWaitFor([&] { return headline->opacity() == 1.0; }, 2000));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-welcome-landed")));

        QQuickItem* button = scene.item(QStringLiteral("welcome.button"));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Go to inbox"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(button));
        // No wait is needed: leave() stores the setting and runs the callback within the same
        // call.
        QCOMPARE(completed, 1);
        QVERIFY(settings.value(QStringLiteral("didShowOnboardingWelcome")).toBool());
    }

    // Inside the start-up screen for the welcome step: the screen shows and fits, and its button
    // hands back to the start-up flow.
    void welcomeInTheStartupScreen() {
        // The environment keeps a raw pointer to the scheduler, so it is declared before the model
        // and outlives it.
        ManualScheduler scheduler;
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        env.log = [](const QString&) {};
        AppDataModel model(std::move(env));
        // Set before the scene loads, so that the start-up screen opens on the welcome step.
        model.setStartupState(StartupState::onboarding(OnboardingStep::welcome));
        StartupScreenController startup(model, {}, {}, {});
        WelcomeServices services;
        services.messageCount = [] {
            QPromise<qint64> promise;
            promise.start();
            // The seven messages become the baseline and no change is posted, so the screen stays
            // in its waiting form. With no connections callback, the connected line is empty.
            promise.addResult(7);
            promise.finish();
            return promise.future();
        };
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        services.settings = &settings;
        CountedEndings endings(startup);
        OnboardingScreens screens({}, services, &endings);
        // The start-up screen fades in unless motion is reduced.
        Theme::instance().setReduceMotionSetting(true);
        // QVERIFY and QCOMPARE return from the function on failure, so the reset hangs on a scope
        // guard; otherwise one failed check would leave reduced motion on for the tests that
        // follow.
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(false); });
        UiScene scene;
        installAppControllers(scene.engine());
        QVERIFY(loadStartupScene(scene, startup, screens));
        // The step is built by a Loader inside the start-up screen, so its button may not exist
        // right after load. The next wait is for its layout, since a click at its centre needs a
        // real size.
        QTRY_VERIFY(scene.item(QStringLiteral("welcome.button")) != nullptr);
        QQuickItem* button = scene.item(QStringLiteral("welcome.button"));
        QTRY_VERIFY(button->isVisible() && button->height() > 0);
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(u'\n')));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-welcome-startup")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(button));
        // Only the welcome services were given this settings object, so the value shows that
        // leave() ran in the controller made by OnboardingScreens.
        QVERIFY(settings.value(QStringLiteral("didShowOnboardingWelcome")).toBool());
        QCOMPARE(endings.welcomed, 1);
    }

    // The picker inside the start-up screen with nothing to offer: Continue is off and
    // "Skip for now" hands back to the start-up flow.
    void pickerInTheStartupScreen() {
        ManualScheduler scheduler;
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        env.log = [](const QString&) {};
        AppDataModel model(std::move(env));
        model.setStartupState(StartupState::onboarding(OnboardingStep::pickChannels));
        StartupScreenController startup(model, {}, {}, {});
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        // The start-up controller alone gets these settings; the picker's services are empty. The
        // value checked at the end can therefore only be written by way of the start-up
        // controller.
        startup.setSettings(&settings);
        CountedEndings endings(startup);
        // Empty services stand for an account with nothing to pick from, which is what keeps
        // Continue disabled.
        OnboardingScreens screens({}, {}, &endings);
        Theme::instance().setReduceMotionSetting(true);
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(false); });
        UiScene scene;
        installAppControllers(scene.engine());
        QVERIFY(loadStartupScene(scene, startup, screens));
        QTRY_VERIFY(scene.item(QStringLiteral("pickChannels.skip")) != nullptr);
        QQuickItem* skip = scene.item(QStringLiteral("pickChannels.skip"));
        QTRY_VERIFY(skip->isVisible() && skip->height() > 0);
        QVERIFY(!scene.item(QStringLiteral("pickChannels.continue"))->isEnabled());
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(u'\n')));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-pickChannels-startup")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(skip));
        QCOMPARE(endings.skipped, 1);
        // Skipping sets the same key as completing does in channelPicker, so a skipped step counts
        // as done.
        QVERIFY(settings.value(QStringLiteral("didCompletePickChannelsStep")).toBool());
    }
};

// Supplies main() and runs the test slots. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OnboardingSceneTest)
#include "onboarding_scene_test.moc"
