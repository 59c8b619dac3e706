/*
 * Drives the start-up screen one StartupState at a time and checks what is shown, where it lies
 * and which actions come back out. The scene tests share one path: StartupSceneFixture holds a
 * model without a pipeline, the test sets a state, a StartupScreenController is built on that
 * model, and a UiScene loads the view around the controller. Actions travel back through the
 * controller, and the evaluation count or the model's state shows that they arrived. Controllers,
 * settings and the scene size are in place before load(), while later state changes test that the
 * view follows.
 */
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "appmodel/startup_services_testutil.hpp"
#include "live/scheduler.hpp"
#include "recovery/recovery_screens.hpp"
#include "signin/sign_in_screen.hpp"
#include "signin/sign_in_testutil.hpp"
#include "startup/startup_screen.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The window takes its size from sceneWidth and sceneHeight, so each test, or each data row, can
// pick its own through setRootProperty().
constexpr const char* kStartupScene = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import QtQuick.Window
import Corvanta.Startup

Window {
    property var sceneHeight
    property var sceneWidth
    width: sceneWidth
    height: sceneHeight
    visible: true
    StartupView { anchors.fill: parent; controller: App.StartupController }
}
)";

// Shared by the first-time setup state, which carries it, and the log test, which searches the log
// for it; both must use the same text for that search to mean anything.
constexpr auto kStartupSceneCode = "ABCD0123EFGH4567JKMN89PQ";

using StartupKindRow = StartupState::Kind;

// A model that runs no pipeline, its state set by the test; evaluating encryption (for "Try
// again") reaches the unlock screen.
struct StartupSceneFixture {
    // A device's session whose encryption asks for an unlock.
    class Services final : public testing::NoStartupServices {
      public:
        // The counter belongs to the fixture and is held by reference, so tests can read it
        // without reaching into the services.
        explicit Services(int& count) : evaluations_(count) {}
        QString authLevel() override { return QStringLiteral("device"); }
        QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
            override {
            // Counted on entry, so a test can tell that encryption was evaluated, and how often,
            // apart from the state that follows.
            ++evaluations_;
            EncryptionBootstrapOutcome outcome;
            outcome.kind = EncryptionBootstrapOutcome::Kind::unlock;
            // One default-made method is enough here: the tests look at the unlock state, not at
            // what the method holds.
            outcome.methods = {cloud::WrappedKeySummary{}};
            co_return outcome;
        }

      private:
        int& evaluations_;
    };

    // Member order matters: the model gets pointers to the scheduler and the services and a
    // callback that writes to the log. Declared last, the model is destroyed first, while those
    // still exist.
    ManualScheduler scheduler;
    QStringList log;
    int evaluations = 0;
    // Must come after evaluations, whose reference it takes.
    Services services{evaluations};
    std::unique_ptr<AppDataModel> model;

    // The log callback captures this, so a fixture has to stay where it was built; the tests make
    // it a plain local and do not move it.
    StartupSceneFixture() {
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        // Without the pipeline no start-up work moves the state on, so a test sees the state it
        // set until it acts itself.
        env.runPipeline = false;
        env.log = [this](const QString& line) { log << line; };
        env.startup = &services;
        model = std::make_unique<AppDataModel>(std::move(env));
    }
};

// Turns a bare kind into a full state. Kinds that carry data are built with their own factory and
// sample data, and the rest convert directly from the kind, so a new kind with data needs a case
// here.
StartupState startupSceneState(StartupState::Kind kind) {
    switch (kind) {
        case StartupState::Kind::onboarding:
            return StartupState::onboarding(OnboardingStep::welcome);
        case StartupState::Kind::encryptionFirstTimeSetup:
            // The key is only a placeholder of 32 bytes; the code next to it is the part a test
            // looks for again.
            return StartupState::encryptionFirstTimeSetup(SecretBytes(32),
                                                          QString::fromLatin1(kStartupSceneCode));
        case StartupState::Kind::encryptionUnlock:
            return StartupState::encryptionUnlock({cloud::WrappedKeySummary{}});
        case StartupState::Kind::encryptionError:
            return StartupState::encryptionError(QStringLiteral("The key store is locked."));
        default:
            return kind;
    }
}

// Four providers: three in the first row, one behind "More sign-in options".
QList<Source> fourProviders() {
    QList<Source> out;
    for (const auto& [name, slug, priority] :
         {std::tuple{"Google", "google", 1}, std::tuple{"Outlook", "outlook", 2},
          std::tuple{"Demo Mail", "demo", 3}, std::tuple{"Northwind Directory", "nw", -1}}) {
        Source source;
        source.id = QUuid::createUuid();
        source.name = QString::fromLatin1(name);
        source.slug = QString::fromLatin1(slug);
        // Minus one in the table means no priority: the field stays unset for Northwind Directory,
        // the provider that the sign-in tests expect only in the opened second row.
        if (priority > 0) {
            source.priority = priority;
        }
        out << source;
    }
    return out;
}

}  // namespace

class StartupSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Without the fade-in, opacity and pictures do not depend on when they are taken; one test
    // reads the opacity straight after loading.
    void init() { Theme::instance().setReduceMotionSetting(true); }
    // The theme instance is shared, so the next test must not inherit the setting.
    void cleanup() { Theme::instance().setReduceMotionSetting(false); }

    // What each state shows under the logo, the logo's size by group and the loader's line; the
    // content keeps inside the window. Pictures of every state.
    void everyStateShowsItsContent_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("logo");
        using K = StartupState::Kind;
        // The phase text serves three times: as the row's name, as the expected phaseKey() and as
        // the end of the picture's file name. Two rows with the same phase would overwrite each
        // other's picture.
        const auto row = [](K kind, const char* phase, const char* content, const char* status,
                            int logo) {
            QTest::newRow(phase) << static_cast<int>(kind) << QString::fromUtf8(phase)
                                 << QString::fromUtf8(content) << QString::fromUtf8(status) << logo;
        };
        row(K::starting, "starting", "startup.loader", "Starting up", 300);
        row(K::loadingConfiguration, "loadingConfiguration", "startup.loader",
            "Loading configuration", 300);
        row(K::initializingDatabase, "initializingDatabase", "startup.loader",
            "Initializing database", 300);
        row(K::checkingAuthentication, "checkingAuthentication", "startup.loader",
            "Signing in\u2026", 300);
        row(K::loadingAuthSources, "loadingAuthSources", "startup.loader",
            "Loading sign-in options\u2026", 300);
        row(K::loadingReferenceData, "loadingReferenceData", "startup.loader", "Loading data\u2026",
            300);
        row(K::encryptionChecking, "encryptionChecking", "startup.loader",
            "Unlocking your data\u2026", 300);
        row(K::connectingSyncService, "connectingSyncService", "startup.loader", "Connecting\u2026",
            300);
        // Ready shows the logo alone: the empty content skips the item check, and the empty status
        // demands that no status line exists.
        row(K::ready, "ready", "", "", 300);
        row(K::unauthenticated, "unauthenticated", "auth.screen", "", 300);
        // No content item is named for this row, but its phase key, logo size and layout are still
        // checked.
        row(K::onboarding, "onboarding.welcome", "", "", 150);
        row(K::encryptionFirstTimeSetup, "encryptionFirstTimeSetup", "recovery.code.setup", "",
            150);
        row(K::encryptionUnlock, "encryptionUnlock", "recovery.unlock", "", 150);
        row(K::encryptionError, "encryptionError", "startup.encryption.error", "", 150);
    }
    void everyStateShowsItsContent() {
        QFETCH(int, kind);
        QFETCH(QString, phase);
        QFETCH(QString, content);
        QFETCH(QString, status);
        QFETCH(int, logo);
        StartupSceneFixture fixture;
        // The state is set before the controller is made, so this test covers the state found at
        // the start; followsTheModel() covers later changes.
        fixture.model->setStartupState(startupSceneState(static_cast<StartupState::Kind>(kind)));
        StartupScreenController controller(*fixture.model, {}, {}, {});
        FakeSignInAccount account;
        SignInController signIn{account, SignInServices{}};
        controller.setSignIn(&signIn);
        QCOMPARE(controller.phaseKey(), phase);

        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        // The expected logo size also picks the window: 300 goes with the 600 by 600 splash size,
        // 150 with 960 by 800.
        scene.setRootProperty(QStringLiteral("sceneWidth"), logo == 300 ? 600 : 960);
        scene.setRootProperty(QStringLiteral("sceneHeight"), logo == 300 ? 600 : 800);
        QVERIFY(scene.load(kStartupScene));
        // Reduce motion: shown at full opacity at once.
        QCOMPARE(scene.item(QStringLiteral("startup.view"))->opacity(), 1.0);

        QQuickItem* logoItem = scene.item(QStringLiteral("startup.logo"));
        QCOMPARE(logoItem->width(), logo);
        // The corners shrink with the logo: 48 of 300 and 24 of 150 are the same share.
        QCOMPARE(logoItem->property("radius").toInt(), logo == 300 ? 48 : 24);
        if (!content.isEmpty()) {
            QQuickItem* shown = scene.item(content);
            QVERIFY(shown != nullptr);
            QVERIFY(shown->isVisible());
        }
        QQuickItem* statusText = scene.item(QStringLiteral("startup.loader.status"));
        // Checks both directions: a loader state must have the line, and any other state must not
        // have the item at all, not even hidden.
        QCOMPARE(statusText != nullptr, !status.isEmpty());
        if (statusText != nullptr) {
            QCOMPARE(statusText->property("text").toString(), status);
            // Under a loader line the top space is not held to 60.
            QVERIFY(logoItem->mapToScene(QPointF(0, 0)).y() > 60);
        } else if (phase == QLatin1String("ready")) {
            // With nothing below it, the logo sits exactly at its top space of 60.
            QCOMPARE(logoItem->mapToScene(QPointF(0, 0)).y(), 60.0);
        } else if (phase == QLatin1String("unauthenticated")) {
            // The sign-in form needs room, so the logo may move up from 60 but not down.
            QVERIFY(logoItem->mapToScene(QPointF(0, 0)).y() <= 60.0);
        }
        // The check returns names rather than a yes or no, so a failure tells which items stick
        // out.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("startup-") + phase));
    }

    // A later phase replaces the line in place; a payload state shrinks the logo.
    void followsTheModel() {
        StartupSceneFixture fixture;
        // Starts in a loader state, so the first change below only swaps the text and the second
        // swaps the whole content.
        fixture.model->setStartupState(StartupState::Kind::loadingConfiguration);
        StartupScreenController controller(*fixture.model, {}, {}, {});
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        scene.setRootProperty(QStringLiteral("sceneWidth"), 960);
        scene.setRootProperty(QStringLiteral("sceneHeight"), 800);
        QVERIFY(scene.load(kStartupScene));
        fixture.model->setStartupState(StartupState::Kind::initializingDatabase);
        // Waits instead of comparing once, so the view may take a moment to follow. The item is
        // looked up afresh on each try, which also works if the view replaces it.
        QTRY_COMPARE(scene.item(QStringLiteral("startup.loader.status"))->property("text"),
                     QVariant(QStringLiteral("Initializing database")));
        // A state with data, unlike the one before: it brings its own screen and halves the logo
        // from 300 to 150.
        fixture.model->setStartupState(startupSceneState(StartupState::Kind::encryptionUnlock));
        QTRY_VERIFY(scene.item(QStringLiteral("recovery.unlock")) != nullptr);
        QTRY_COMPARE(scene.item(QStringLiteral("startup.logo"))->width(), 150.0);
        // The loader has to be gone, not merely hidden, since the lookup must find nothing.
        QTRY_VERIFY(scene.item(QStringLiteral("startup.loader")) == nullptr);
    }

    // The add-connection step: the Google banner only for a Google sign-in (exact text); the
    // steps' endings: adding a connection asks again, dismissing or skipping ends onboarding
    // (skipping also marks the channel step done).
    void onboardingSteps_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("banner");
        QTest::newRow("google") << "google" << true;
        QTest::newRow("generic") << "generic" << false;
        // Differs from the first row only in its capital letter and must not show the banner, so
        // the match is case-sensitive.
        QTest::newRow("Google") << "Google" << false;
        QTest::newRow("none") << "" << false;
    }
    void onboardingSteps() {
        QFETCH(QString, origin);
        QFETCH(bool, banner);
        QSettings settings;
        // Stored settings can outlive a run, so leftovers from an earlier row or run are removed
        // before the origin is written.
        settings.clear();
        // For the "none" row the key is left out altogether, which tests a missing value rather
        // than an empty one.
        if (!origin.isEmpty()) {
            settings.setValue(QStringLiteral("onboardingSignInOrigin"), origin);
        }
        StartupSceneFixture fixture;
        fixture.model->setStartupState(StartupState::onboarding(OnboardingStep::addConnection));
        StartupScreenController controller(*fixture.model, {}, {}, {});
        controller.setSettings(&settings);
        // Asked of the controller first and of the view further down, so a failure shows which of
        // the two is at fault.
        QCOMPARE(controller.showGoogleConnectionPrompt(), banner);
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        scene.setRootProperty(QStringLiteral("sceneWidth"), 960);
        scene.setRootProperty(QStringLiteral("sceneHeight"), 800);
        QVERIFY(scene.load(kStartupScene));
        QVERIFY(scene.item(QStringLiteral("onboarding.addConnection"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("onboarding.googleConnectionPrompt"))->isVisible(),
                 banner);
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        if (banner) {
            QVERIFY(scene.shoot(QStringLiteral("startup-onboarding.addConnection-google")));
        }

        // Dismissing the connection manager ends onboarding: encryption is checked next.
        controller.connectionManagerDismissed();
        // The services count each evaluation, so a count of 1 proves that the dismissal led on to
        // the encryption check.
        QTRY_COMPARE(fixture.evaluations, 1);
        // The first ending has already left onboarding, so the state is put back before the second
        // one is tried.
        fixture.model->setStartupState(StartupState::onboarding(OnboardingStep::pickChannels));
        controller.pickChannelsSkipped();
        // The count runs on from 1, so 2 means exactly one more evaluation for the skip.
        QTRY_COMPARE(fixture.evaluations, 2);
        // Read only after the wait above, once the skip has taken effect.
        QVERIFY(settings.value(QStringLiteral("didCompletePickChannelsStep")).toBool());
        // Leaves nothing behind for the next row or for other tests that read the same settings.
        settings.clear();
    }

    // The sign-in form in the splash window (600 by 600) and in shorter ones. Where the whole
    // form can show, it does, with the second provider row open or closed: the logo gives way,
    // keeps its room above, and "More sign-in options" and the error line show whole without
    // scrolling. Where it cannot (a window shorter than the smallest logo and the form), the
    // page scrolls below the logo and never under it, and every button can be scrolled fully
    // into view.
    void signInInAShortWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("fits");
        QTest::newRow("600x600") << 600 << 600 << true;
        QTest::newRow("1024x600") << 1024 << 600 << true;
        // The one row too short for the smallest logo and the form together, so it takes the
        // scrolling branch below.
        QTest::newRow("480x520") << 480 << 520 << false;
    }
    void signInInAShortWindow() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, fits);
        StartupSceneFixture fixture;
        fixture.model->setStartupState(StartupState::Kind::unauthenticated);
        StartupScreenController controller(*fixture.model, {}, {}, {});
        FakeSignInAccount account;
        // Four providers are needed to fill the second row; with three, opening it would add
        // nothing to the form's height.
        account.sources = fourProviders();
        SignInController signIn{account, SignInServices{}};
        controller.setSignIn(&signIn);
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        scene.setRootProperty(QStringLiteral("sceneWidth"), width);
        scene.setRootProperty(QStringLiteral("sceneHeight"), height);
        QVERIFY(scene.load(kStartupScene));
        // Positions are read directly from here on, so the layout has to come to rest first.
        QVERIFY(scene.layoutSettled());

        QQuickItem* logo = scene.item(QStringLiteral("startup.logo"));
        QQuickItem* email = scene.item(QStringLiteral("auth.email"));
        // The view that scrolls the field.
        QQuickItem* page = email->parentItem();
        // Climbs from the field to the nearest scrolling view. The class is matched by name
        // because QQuickFlickable is not part of Qt's public headers.
        while (page != nullptr && !page->inherits("QQuickFlickable")) {
            page = page->parentItem();
        }
        QVERIFY(page != nullptr);
        // Converts an item's bounds to window coordinates, so items with different parents can be
        // compared, and scrolling shows up as a moved box.
        const auto box = [](QQuickItem* item) {
            return item->mapRectToScene(item->boundingRect());
        };
        // Lists what must be reachable. The provider nw is left out while the second row is
        // closed, because it is not expected on show then. Items are looked up on each call, as
        // opening the row may create them.
        const auto targets = [&scene](bool open) {
            QList<QQuickItem*> out{scene.item(QStringLiteral("auth.email"))};
            for (const char* slug : {"google", "outlook", "demo", "nw"}) {
                if (open || QLatin1String(slug) != QLatin1String("nw")) {
                    out << scene.item(QStringLiteral("auth.provider.") + QLatin1String(slug));
                }
            }
            out << scene.item(QStringLiteral("auth.moreOptions"))
                << scene.item(QStringLiteral("auth.error"));
            return out;
        };
        if (fits) {
            for (const bool open : {false, true}) {
                // Toggled only on the second pass, so the loop checks the closed form first and
                // then the open one.
                if (open) {
                    signIn.toggleMoreOptions();
                }
                QVERIFY(scene.layoutSettled());
                // A page that fits must not react to dragging, and the zero contentY below shows
                // that it was not scrolled to make things fit.
                QTRY_VERIFY(!page->property("interactive").toBool());
                QCOMPARE(page->property("contentY").toDouble(), 0.0);
                QVERIFY2(box(logo).top() >= 20, qPrintable(QString::number(box(logo).top())));
                // The logo may shrink from 300 to make room, but not below 150.
                QVERIFY(logo->width() >= 150);
                QVERIFY(box(email).top() - box(logo).bottom() >= 16);
                for (QQuickItem* target : targets(open)) {
                    QVERIFY(target != nullptr);
                    QVERIFY2(target->isVisible(), qPrintable(target->objectName()));
                    const QRectF at = box(target);
                    // Half a pixel of slack on each side allows for rounding in the layout: in a
                    // 600 wide window a right edge of 600.4 passes and 601 fails.
                    QVERIFY2(at.left() >= -0.5 && at.right() <= width + 0.5 && at.top() >= -0.5 &&
                                 at.bottom() <= height + 0.5,
                             qPrintable(target->objectName()));
                }
                QVERIFY(scene.shoot(
                    QStringLiteral("startup-signin-%1x%2-%3")
                        .arg(width)
                        .arg(height)
                        .arg(open ? QStringLiteral("open") : QStringLiteral("closed"))));
            }
        } else {
            // Opens the second row at once: the taller form is the harder case here, so the closed
            // one is not measured.
            signIn.toggleMoreOptions();
            QVERIFY(scene.layoutSettled());
            // One page scrolls, the logo with the form: the field keeps its place under the
            // logo and is never clipped against it; every button shows whole at some position,
            // inside the window.
            const qreal limit =
                std::max(0.0, page->property("contentHeight").toDouble() - page->height());
            QVERIFY(limit > 0);
            QVERIFY(page->property("interactive").toBool());
            // When even scrolling is needed, the logo must already be at its smallest.
            QCOMPARE(logo->width(), 150.0);
            QVERIFY(box(logo).top() >= 20);
            // Measured once before scrolling and compared at each position: if the logo stayed put
            // while the form moved, the gap would change.
            const qreal gap = box(email).top() - box(logo).bottom();
            QVERIFY(gap >= 16);
            QSet<QQuickItem*> shownWhole;
            // Top, middle and bottom: a button cut off at one position can still show whole at
            // another.
            for (const qreal y : {0.0, limit / 2, limit}) {
                page->setProperty("contentY", y);
                QVERIFY(scene.layoutSettled());
                QCOMPARE(box(email).top() - box(logo).bottom(), gap);
                for (QQuickItem* target : targets(true)) {
                    QVERIFY2(target->isVisible(), qPrintable(target->objectName()));
                    const QRectF at = box(target);
                    // The sides are checked at each position, because the page scrolls only up and
                    // down and could not bring a cut-off side into view.
                    QVERIFY2(at.left() >= -0.5 && at.right() <= width + 0.5,
                             qPrintable(target->objectName()));
                    // Only collected here; whether each target was whole at least once can be
                    // judged only after the last position.
                    if (at.top() >= -0.5 && at.bottom() <= height + 0.5) {
                        shownWhole << target;
                    }
                }
            }
            for (QQuickItem* target : targets(true)) {
                QVERIFY2(shownWhole.contains(target), qPrintable(target->objectName()));
            }
            // Only the page scrolls: no view inside it clips the form.
            for (QQuickItem* item : UiScene::allItemsIn(page)) {
                QVERIFY2(!item->clip() ||
                             item == page->property("contentItem").value<QQuickItem*>() ||
                             !item->isAncestorOf(email),
                         item->metaObject()->className());
            }
            // The picture halfway down comes first, then the page goes back to the top for the
            // second one.
            page->setProperty("contentY", limit / 2);
            QVERIFY(scene.shoot(
                QStringLiteral("startup-signin-%1x%2-scrolled").arg(width).arg(height)));
            page->setProperty("contentY", 0);
            QVERIFY(scene.shoot(QStringLiteral("startup-signin-%1x%2").arg(width).arg(height)));
        }
        // A tall window: nothing scrolls, the logo is whole again and the form under it.
        scene.window()->resize(width, 1000);
        QVERIFY(scene.layoutSettled());
        QTRY_VERIFY(!page->property("interactive").toBool());
        // The logo has to grow back in the running scene, which shows that its size follows the
        // window and is not fixed at load time.
        QTRY_COMPARE(logo->width(), 300.0);
        QVERIFY(box(email).bottom() < 1000);
    }

    // The password step names the address it is for, as typed, under its prompt, in the
    // splash window; "Change email" leads back to the address with it kept.
    void passwordStepNamesTheAddress_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("login") << "login";
        QTest::newRow("register") << "register";
    }
    void passwordStepNamesTheAddress() {
        QFETCH(QString, action);
        StartupSceneFixture fixture;
        fixture.model->setStartupState(StartupState::Kind::unauthenticated);
        StartupScreenController controller(*fixture.model, {}, {}, {});
        FakeSignInAccount account;
        account.sources = fourProviders();
        // The server's answer decides the step: a required password together with login or
        // register leads to the step of the same name.
        ConnectResponse answer;
        answer.status = ConnectResponse::Status::passwordRequired;
        answer.action = action;
        // Used as the answer to the connect request that submitEmail() makes below.
        account.everyConnect = answer;
        SignInController signIn{account, SignInServices{}};
        controller.setSignIn(&signIn);
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        scene.setRootProperty(QStringLiteral("sceneWidth"), 600);
        scene.setRootProperty(QStringLiteral("sceneHeight"), 600);
        QVERIFY(scene.load(kStartupScene));
        const QString address = QStringLiteral("amara.zimmermann@example.com");
        signIn.setEmail(address);
        signIn.submitEmail();
        // The answer arrives through a coroutine, so the step is waited for before the layout is
        // measured.
        QTRY_COMPARE(signIn.currentStep(), action);
        QVERIFY(scene.layoutSettled());
        QQuickItem* shown = scene.item(QStringLiteral("auth.passwordAddress"));
        QVERIFY(shown != nullptr);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->property("text").toString(), address);
        // A shortened address could hide a typing mistake, so the whole text must fit on the line.
        QVERIFY(!shown->property("truncated").toBool());
        const QRectF at = shown->mapRectToScene(shown->boundingRect());
        QVERIFY(at.top() >= 0 && at.bottom() <= 600);
        QVERIFY(scene.item(QStringLiteral("auth.password"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("auth.moreOptions"))->isVisible());
        // Only the lower edge matters: the options button is the part most likely to drop out of
        // the 600 high window.
        const QRectF more =
            scene.item(QStringLiteral("auth.moreOptions"))
                ->mapRectToScene(scene.item(QStringLiteral("auth.moreOptions"))->boundingRect());
        QVERIFY(more.bottom() <= 600);
        QVERIFY(scene.shoot(QStringLiteral("startup-signin-password-") + action));
        signIn.changeEmail();
        QVERIFY(scene.layoutSettled());
        // Uses the item found before the step changed, so leaving the step has to hide that item
        // and not destroy it.
        QVERIFY(!shown->isVisible());
        QCOMPARE(signIn.email(), address);
    }

    // The appearance line names the phase only: never the recovery code.
    void appearanceLogNamesThePhaseOnly() {
        StartupSceneFixture fixture;
        // The controller writes to the same log as the model, so the search for the code at the
        // end covers lines from both.
        StartupScreenController controller(*fixture.model, {}, {},
                                           [&](const QString& line) { fixture.log << line; });
        fixture.model->setStartupState(StartupState::onboarding(OnboardingStep::welcome));
        // Called by hand, as this test loads no view; each call adds one line for the state of
        // that moment.
        controller.appeared();
        fixture.model->setStartupState(
            startupSceneState(StartupState::Kind::encryptionFirstTimeSetup));
        controller.appeared();
        // The filter drops the model's own lines, and the full comparison then fixes the wording,
        // the order and the count of two. An onboarding line names its step as well.
        QCOMPARE(
            fixture.log.filter(QStringLiteral("onAppear")),
            (QStringList{
                QStringLiteral("[Startup] 🪟 StartupView.onAppear (state: onboarding.welcome)"),
                QStringLiteral(
                    "[Startup] 🪟 StartupView.onAppear (state: encryptionFirstTimeSetup)")}));
        // Searches the unfiltered log, so a line from the model that held the code would fail the
        // test too.
        QVERIFY(!fixture.log.join(QLatin1Char('\n')).contains(QLatin1String(kStartupSceneCode)));
    }

    // A long message with remote markup and right-to-left text wraps inside its margins, shows
    // as it stands and loads nothing; "Try again" checks encryption again.
    void errorScreen() {
        // Stands behind the image address in the message, so rendering the markup would lead to a
        // connection here.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Mixes what could upset the layout: markup, text that runs right to left, and 20 repeats
        // of a 17 character phrase, 340 characters that force wrapping.
        const QString message =
            QStringLiteral("Couldn't reach the key service <img src=http://127.0.0.1:%1/x> ")
                .arg(server.serverPort()) +
            QStringLiteral("שגיאת רשת ") +
            QString(QStringLiteral("very long reason ")).repeated(20);
        StartupSceneFixture fixture;
        fixture.model->setStartupState(StartupState::encryptionError(message));
        StartupScreenController controller(*fixture.model, {}, {}, {});
        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        scene.setRootProperty(QStringLiteral("sceneWidth"), 600);
        scene.setRootProperty(QStringLiteral("sceneHeight"), 600);
        QVERIFY(scene.load(kStartupScene));
        QQuickItem* text = scene.item(QStringLiteral("startup.encryption.error.message"));
        // The text is compared whole, so the markup must reach the item unchanged, neither escaped
        // nor stripped.
        QCOMPARE(text->property("text").toString(), message);
        QCOMPARE(text->property("textFormat").toInt(), 0);  // Text.PlainText
        QVERIFY(text->property("lineCount").toInt() > 2);
        // A margin of 80 on each side leaves 440 of the 600 wide window for the text.
        QCOMPARE(text->width(), 600 - 80 - 80);
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("startup-encryptionError-long")));

        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("startup.encryption.error.retry"))));
        // The services answer each evaluation with an unlock, so leaving the error for the unlock
        // state shows that the retry ran through to its result.
        QTRY_COMPARE(fixture.model->startupKind(), AppDataModel::StartupKind::encryptionUnlock);
        // One click must start one check, not two.
        QCOMPARE(fixture.evaluations, 1);
        // Lets a pending connection reach the server first, so that finding none is a real result.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // The unlock screen's code goes to the unlock action; a failure stays on the screen with its
    // text, a success finishes start-up.
    void unlockWiring() {
        StartupSceneFixture fixture;
        // Set before the controller is made, so that its unlock screen can be fetched straight
        // away.
        fixture.model->setStartupState(startupSceneState(StartupState::Kind::encryptionUnlock));
        QStringList codes;
        // The actions below capture these locals by reference, so they are declared before the
        // controller that keeps the actions. Flipping this flag later changes how the next attempt
        // ends.
        bool succeed = false;
        int finishes = 0;
        StartupScreenController controller(
            *fixture.model,
            [&](QString code) -> QCoro::Task<std::expected<void, QString>> {
                // Logged before the outcome is chosen, so failed attempts count as well.
                codes << code;
                if (!succeed) {
                    co_return std::unexpected(QStringLiteral("That code didn't work."));
                }
                co_return std::expected<void, QString>();
            },
            [&]() -> QCoro::Task<> {
                // Counts calls of the action that finishes start-up, which must follow a
                // successful unlock only.
                ++finishes;
                co_return;
            },
            {});
        // The cast gives null if there is no unlock screen or it is of another type, so it is
        // checked before use.
        auto* unlock = qobject_cast<RecoveryUnlockController*>(controller.recoveryUnlock());
        QVERIFY(unlock != nullptr);
        unlock->setTypedCode(QStringLiteral("abcd-0123-efgh-4567-jkmn-89pq"));
        unlock->submit();
        // The message is the action's own error text, passed on unchanged to the screen.
        QTRY_COMPARE(unlock->errorMessage(), QStringLiteral("That code didn't work."));
        QCOMPARE(codes.size(), 1);
        QCOMPARE(finishes, 0);
        // The failure must not move the model on, or the user could not try again.
        QCOMPARE(fixture.model->startupKind(), AppDataModel::StartupKind::encryptionUnlock);
        succeed = true;
        // Sent again without typing anew, so the failed attempt has to leave the screen ready for
        // another go.
        unlock->submit();
        // Finishing is the last step of a successful attempt, so after this wait the second code
        // is certain to be logged.
        QTRY_COMPARE(finishes, 1);
        QCOMPARE(codes.size(), 2);
    }
};

QTEST_MAIN(StartupSceneTest)
#include "startup_scene_test.moc"
