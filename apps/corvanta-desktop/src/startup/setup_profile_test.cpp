/*
 * Checks the name form first as a bare controller, then inside the start-up screen with key
 * presses and a click. ProfileFixture plays the account and logs updates, refreshes and
 * completions in one list, so comparing that list proves both what ran and in which order. Its
 * coroutines do not wait for anything, so a save needs no outside event to reach its end. The
 * fixture is declared before the form or screen controller that refers to it, and so outlives it.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "app/qml/app_singletons.hpp"
#include "live/scheduler.hpp"
#include "startup/setup_profile.hpp"
#include "startup/startup_screen.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The view takes its controller from App.StartupController, so the test installs the controllers
// and sets its own before it loads this scene.
constexpr const char* kProfileScene = R"(
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import QtQuick.Window
import Corvanta.Startup

Window {
    width: 960
    height: 800
    visible: true
    StartupView { anchors.fill: parent; controller: App.StartupController }
}
)";

using ProfileNames = std::pair<std::optional<QString>, std::optional<QString>>;

// The profile form's account: its names, the update's answer and what was called.
struct ProfileFixture final : ProfileAccount {
    // Both names are unset by default, which stands for an account whose names are not known.
    ProfileNames accountNames;
    // When set, updateNames() fails with this text; when unset, it succeeds.
    std::optional<QString> failure;
    QStringList calls;

    ProfileNames names() override { return accountNames; }
    QCoro::Task<std::expected<void, QString>> updateNames(QString first, QString last) override {
        // The brackets make stray spaces at the edges visible in a comparison. Both arguments go
        // in with one arg() call, so a name that contains a place marker is not filled in a second
        // time.
        calls << QStringLiteral("update:[%1][%2]").arg(first, last);
        if (failure) {
            // The text is copied, not moved, so a later save fails the same way and the screen
            // test can still compare against it.
            co_return std::unexpected(*failure);
        }
        co_return std::expected<void, QString>();
    }
    QCoro::Task<> refresh() override {
        calls << QStringLiteral("refresh");
        co_return;
    }
    // The callback keeps a pointer to this fixture, so the fixture must stay where it is for as
    // long as a form can call it.
    std::function<void()> onComplete() {
        return [this] { calls << QStringLiteral("complete"); };
    }
};

}  // namespace

class SetupProfileTest : public QObject {
    Q_OBJECT

  private slots:
    // Pictures without the fade-in.
    void init() { Theme::instance().setReduceMotionSetting(true); }
    // Theme is one shared instance, so the setting is put back after each test.
    void cleanup() { Theme::instance().setReduceMotionSetting(false); }

    void canContinue_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("can");
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("spaces only") << "  "
                                     << "Lee" << false;
        // trimmed() removes line breaks and tabs as well as spaces, so this last name counts as
        // empty.
        QTest::newRow("line break only") << "Ada"
                                         << "\n\t" << false;
        QTest::newRow("both") << " Ada "
                              << "Lee" << true;
    }
    // Continue needs both names with more than white space; Save does nothing without it.
    void canContinue() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, can);
        ProfileFixture fixture;
        SetupProfileController form(fixture, fixture.onComplete());
        form.setFirstName(first);
        form.setLastName(last);
        QCOMPARE(form.canContinue(), can);
        form.saveProfile();
        // Holds without waiting: a permitted save logs its update before saveProfile() returns,
        // and a refused one returns before it reaches the account.
        QCOMPARE(fixture.calls.isEmpty(), !can);
    }

    // Prefill: empty fields take the account's names, typed text stays; the focus goes to the
    // first name when it is empty, else to the last name.
    void prefill() {
        ProfileFixture fixture;
        SetupProfileController none(fixture, fixture.onComplete());
        QSignalSpy noneFocus(&none, &SetupProfileController::focusField);
        none.prefillFromAccount();
        QCOMPARE(none.firstName(), QString());
        // takeFirst() needs a recorded signal, so this also proves that a prefill with nothing to
        // fill in still asks for the focus.
        QCOMPARE(noneFocus.takeFirst().at(0).toString(), QStringLiteral("firstName"));

        fixture.accountNames = {QStringLiteral("Ada"), QStringLiteral("Lovelace")};
        SetupProfileController filled(fixture, fixture.onComplete());
        // Typed before the prefill, so only the first name is empty: Ada is taken over, Lovelace
        // is not, and the focus goes to lastName.
        filled.setLastName(QStringLiteral("Typed"));
        QSignalSpy focus(&filled, &SetupProfileController::focusField);
        filled.prefillFromAccount();
        QCOMPARE(filled.firstName(), QStringLiteral("Ada"));
        QCOMPARE(filled.lastName(), QStringLiteral("Typed"));
        QCOMPARE(focus.takeFirst().at(0).toString(), QStringLiteral("lastName"));
    }

    // The names go trimmed (inner spaces kept); success refreshes the account, then completes.
    void saveSucceeds() {
        ProfileFixture fixture;
        SetupProfileController form(fixture, fixture.onComplete());
        form.setFirstName(QStringLiteral(" Mary Ann \n"));
        form.setLastName(QStringLiteral("\tLee "));
        form.saveProfile();
        // Comparing the whole list checks the order and that no step ran twice.
        QTRY_COMPARE(fixture.calls,
                     (QStringList{QStringLiteral("update:[Mary Ann][Lee]"),
                                  QStringLiteral("refresh"), QStringLiteral("complete")}));
        // The flag is cleared before the callback runs, so once "complete" is logged it must
        // already be false.
        QVERIFY(!form.isLoading());
    }

    // The form inside the start-up screen: typing, Return from first to last name, a failed
    // save with remote markup shown as it stands (nothing loaded), names kept, Continue again.
    void profileScreen() {
        // Listens where the image address in the error text points, so an attempt to load that
        // image would show up as a connection.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ManualScheduler scheduler;
        AppModelEnvironment env;
        env.scheduler = &scheduler;
        // With no pipeline running, the start-up state stays the one set below.
        env.runPipeline = false;
        AppDataModel model(std::move(env));
        ProfileFixture fixture;
        fixture.failure = QStringLiteral("Couldn't save <img src=http://127.0.0.1:%1/x>")
                              .arg(server.serverPort());
        StartupScreenController controller(model, {}, {}, {});
        controller.setProfileAccount(fixture);
        model.setStartupState(StartupState::onboarding(OnboardingStep::setupProfile));

        UiScene scene;
        installAppControllers(scene.engine());
        installStartupScreens(scene.engine());
        scene.setController(controller);
        QVERIFY(scene.load(kProfileScene));
        QQuickItem* first = scene.item(QStringLiteral("onboarding.profile.firstName"));
        QQuickItem* last = scene.item(QStringLiteral("onboarding.profile.lastName"));
        QQuickItem* button = scene.item(QStringLiteral("onboarding.profile.continue"));
        // The account has no names, so prefillFromAccount() asks for the first-name field.
        QTRY_VERIFY(first->hasActiveFocus());
        QVERIFY(!button->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("onboarding-profile-empty")));
        for (const char c : std::string_view("Ada")) {
            QTest::keyClick(scene.window(), c);
        }
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(last->hasActiveFocus());
        // This space stays in the field, so the text becomes " Lee" further down; the logged [Lee]
        // shows that the save trimmed it.
        QTest::keyClick(scene.window(), Qt::Key_Space);
        QTest::keyClick(scene.window(), Qt::Key_Return);  // only spaces: nothing
        QVERIFY(fixture.calls.isEmpty());
        for (const char c : std::string_view("Lee")) {
            QTest::keyClick(scene.window(), c);
        }
        QTRY_VERIFY(button->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(button));
        QQuickItem* error = scene.item(QStringLiteral("onboarding.profile.error"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), *fixture.failure);
        QCOMPARE(error->property("textFormat").toInt(), 0);  // Text.PlainText
        // One entry only: a failed update ends runSave() before the refresh and the completion.
        QCOMPARE(fixture.calls, QStringList{QStringLiteral("update:[Ada][Lee]")});
        QCOMPARE(first->property("text").toString(), QStringLiteral("Ada"));
        // Enabled again because the failure cleared isLoading_ and left both names in place.
        QVERIFY(button->isEnabled());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("onboarding-profile-error")));
        // Gives a connection to the server the chance to be noticed before the check that there is
        // none.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }
};

// The test class is declared in this source file, so its moc output is included below, after the
// class.
QTEST_MAIN(SetupProfileTest)
#include "setup_profile_test.moc"
