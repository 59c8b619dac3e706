// The compose window in the main view's compose sheet, wired as the application wires it: the
// model's New Message opens it, a new request replaces it with a fresh one, sending and closing
// through the sheet clear the request and the window goes.

#include <QFuture>
#include <QTest>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "appmodel/sync_error_center.hpp"
#include "compose/compose_testutil.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "compose/window/compose_window_testutil.hpp"
#include "live/scheduler.hpp"
#include "mainview/main_view.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The main window's compose component, as in MainWindow.qml.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Main
import Corvanta.Ui
import Corvanta.App as App

Window {
    width: 900
    height: 700
    visible: true
    MainView {
        anchors.fill: parent
        controller: App.MainView
        composeComponent: composeWindow
    }
    Component {
        id: composeWindow
        Loader {
            id: composeLoader
            focus: true
            function follow() {
                if (App.ComposeWindows.controller !== null) {
                    setSource("qrc:/qt/qml/Corvanta/Compose/Window/ComposeMessageView.qml",
                              { controller: App.ComposeWindows.controller });
                } else {
                    source = "";
                }
            }
            Component.onCompleted: follow()
            Connections {
                target: App.ComposeWindows
                function onControllerChanged() { composeLoader.follow() }
            }
        }
    }
}
)";

// The id is spelled out because newMessageOpensAndSendCloses compares it as text. The model and
// the compose sources both get this channel, so the window finds the one the request names.
Channel mailChannel() {
    Channel c;
    c.id = QUuid(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    c.name = QStringLiteral("me@work.com");
    c.capability = QStringLiteral("email");
    c.enabled = true;
    return c;
}

// The window's endings through the main view's compose sheet, the queue recording the sends,
// and the toast in the application model.
class SheetHost final : public ComposeHost, public ComposeToast {
  public:
    // Filled only when the sheet runs the submission's queue function, so an entry proves that the
    // message passed through the main view's sheet.
    QList<MessageDraft> queued;
    // Both pointers are used without a check, so the fixture has to set them before a compose
    // window can send, close or show a toast.
    MainViewController* view = nullptr;
    AppDataModel* model = nullptr;

    std::expected<QUuid, QString> send(const ComposeContext& context,
                                       const MessageDraft& draft) override {
        ComposeSubmission submission;
        submission.scheduledFor = draft.scheduledFor;
        // The draft is captured by value, since the parameter is a reference and the function is
        // handed on to the sheet to run.
        submission.queue = [this, draft]() -> std::expected<QUuid, QString> {
            queued << draft;
            return QUuid::createUuid();
        };
        return view->composeSheet().send(context, submission);
    }
    void discard(const ComposeContext& context) override { view->composeSheet().discard(context); }
    // Clearing the request is the whole of closing: the model's change signal reaches
    // ComposeWindows::follow(), which drops the controller, and the Loader then empties itself.
    void close(const ComposeContext&) override { model->setComposeContext(std::nullopt); }
    std::optional<QString> toast() override { return model->toastMessage(); }
    void setToast(std::optional<QString> toast) override {
        model->setToastMessage(std::move(toast));
    }
};

// Members are declared in the order they depend on each other: errors before health, the model
// before the view, the fakes before the windows that use them. Destruction runs the other way,
// starting with the scene.
struct SheetSceneFixture {
    ManualScheduler scheduler;
    ChangeCenter centre;
    SyncErrorCenter errors;
    AppHealthMonitor health{errors};
    SheetHost host;
    FakeComposeDraftStore drafts;
    FakeComposeWindowSources sources;
    std::unique_ptr<AppDataModel> model;
    std::unique_ptr<MainViewController> view;
    std::unique_ptr<ComposeWindows> windows;
    UiScene scene;

    SheetSceneFixture() {
        // Comes before any scene is loaded, because the QML imports Corvanta.App and reads its
        // controllers from there.
        installAppControllers(scene.engine());
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        env.runPipeline = false;
        env.channels = [] { return QList<Channel>{mailChannel()}; };
        model = std::make_unique<AppDataModel>(std::move(env));
        MainViewServices services;
        services.changes = &centre;
        services.health = &health;
        view = std::make_unique<MainViewController>(*model, std::move(services));
        host.view = view.get();
        host.model = model.get();
        drafts.queueAnswer = true;
        sources.channelList = {mailChannel()};
        // Runs once for each window to be opened, so every request starts with a fresh controller.
        // The host is passed twice, as the compose host and as the toast.
        windows = std::make_unique<ComposeWindows>([this](const ComposeContext& context) {
            return std::make_unique<ComposeWindowController>(
                context, ComposeWindowController::Services{{host, drafts, host}, sources});
        });
        // Joins the two halves: a changed request in the model opens, replaces or removes the
        // window. With the windows object as context, the connection ends when that object is
        // destroyed.
        QObject::connect(model.get(), &AppDataModel::composeContextChanged, windows.get(),
                         [this] { windows->follow(model->composeContext()); });
        scene.setController(*view);
        scene.setController(*windows);
    }
    // A window that does not exist and one that is merely hidden both give null, so tests can wait
    // for either kind of disappearance.
    QQuickItem* shownWindow() {
        QQuickItem* w = scene.item("compose.window");
        return w != nullptr && w->isVisible() ? w : nullptr;
    }
};

}  // namespace

class ComposeWindowSheetSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function, so the sheet opens and closes without waiting on motion.
    void init() { Theme::instance().setReduceMotionSetting(true); }

    void newMessageOpensAndSendCloses() {
        SheetSceneFixture f;
        QVERIFY(f.scene.load(kScene));
        QVERIFY(f.shownWindow() == nullptr);
        f.model->composeNewMessage();
        QTRY_VERIFY(f.shownWindow() != nullptr);
        QCOMPARE(f.scene.item("compose.title")->property("text").toString(),
                 QString("New Message"));
        auto* controller = qobject_cast<ComposeWindowController*>(f.windows->controller());
        QVERIFY(controller);
        QCOMPARE(controller->selectedChannelIdText(),
                 QString("00000000-0000-4000-8000-000000000001"));
        QVERIFY(f.scene.shoot("compose-sheet"));
        // A second request replaces the window with a fresh one.
        controller->setSubject("typed");
        f.model->composeMessage({"bo@example.com"}, "Hello");
        // The old pointer is only compared, not followed, since the replaced controller may
        // already be gone.
        QTRY_VERIFY(f.windows->controller() != controller);
        controller = qobject_cast<ComposeWindowController*>(f.windows->controller());
        QTRY_COMPARE(f.scene.item("compose.subject")->property("text").toString(),
                     QString("Hello"));
        controller->sendNow();
        QTRY_COMPARE(f.host.queued.size(), 1);
        QCOMPARE(f.host.queued[0].recipients, QStringList{"bo@example.com"});
        // The request and the controller are gone as soon as the message is queued, so these
        // checks do not wait; only the visible sheet may take a few more turns of the event loop.
        QVERIFY(!f.model->composeContext());
        QCOMPARE(f.windows->controller(), nullptr);
        QTRY_VERIFY(f.shownWindow() == nullptr);
        QCOMPARE(f.model->toastMessageValue(), QString("Sending message..."));
    }

    // Save Draft from the sheet: "Draft saved" and the window goes, with nothing left to ask
    // about; a save that kept nothing says so and the window stays with its text.
    void saveDraftFromTheSheet() {
        // Each pass gets a new fixture, so the failed save starts without the toast or saved draft
        // of the successful one.
        for (const bool stored : {true, false}) {
            SheetSceneFixture f;
            f.drafts.localWrites = stored;
            f.drafts.queueAnswer = stored;
            QVERIFY(f.scene.load(kScene));
            f.model->composeMessage({"bo@example.com"}, "Plans");
            QTRY_VERIFY(f.shownWindow() != nullptr);
            QQuickItem* save = f.scene.item("compose.saveDraft");
            QVERIFY(save != nullptr && save->isVisible());
            QTest::mouseClick(f.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(save));
            // Holds in both passes: the fake records the attempt even when it is set to keep
            // nothing.
            QTRY_COMPARE(f.drafts.savedLocally.size(), 1);
            QCOMPARE(f.drafts.savedLocally[0].subject, QString("Plans"));
            if (stored) {
                QTRY_VERIFY(!f.model->composeContext());
                QTRY_VERIFY(f.shownWindow() == nullptr);
                QCOMPARE(f.model->toastMessageValue(), QString("Draft saved"));
            } else {
                // Compares only the ending, which leaves room for a prefix before the sentence.
                QTRY_VERIFY(f.model->toastMessageValue().endsWith(u"Couldn't save draft."));
                QVERIFY(f.model->composeContext().has_value());
                QVERIFY(f.shownWindow() != nullptr);
            }
        }
    }

    void closingAnEmptyWindowDiscards() {
        SheetSceneFixture f;
        QVERIFY(f.scene.load(kScene));
        f.model->composeNewMessage();
        QTRY_VERIFY(f.shownWindow() != nullptr);
        QQuickItem* close = f.scene.item("compose.close");
        QVERIFY(close);
        QTest::mouseClick(f.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(close));
        // Checked without waiting: mouseClick() delivers its events before it returns, and an
        // empty window closes without asking, so the request is already cleared.
        QVERIFY(!f.model->composeContext());
        QTRY_VERIFY(f.shownWindow() == nullptr);
    }
};

// Defines main(), so these tests build into an executable of their own, apart from the other scene
// tests.
QTEST_MAIN(ComposeWindowSheetSceneTest)
#include "compose_window_sheet_scene_test.moc"
