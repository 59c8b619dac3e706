/*
 * Tests the sign-in controller both by direct calls and through the real SignInView, driven by key
 * and mouse events. A fake account side holds requests open until the test answers them, so the
 * busy state between a submit and its answer can be examined. What follows an answer is mostly
 * awaited with the QTRY macros, since the coroutine need not have resumed when the answering call
 * returns. The fixture is declared before the controller, and the controller before the scene,
 * because each later object uses the earlier ones and must be destroyed first.
 */
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <deque>
#include <string_view>

#include "signin/sign_in_providers.hpp"
#include "signin/sign_in_screen.hpp"
#include "signin/sign_in_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The controller comes in through the signIn property, which the tests set before loading. The
// view is tied to the window's left and right sides only, so its height is its own.
constexpr const char* kSignInScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.SignIn
import Corvanta.Ui

Window {
    property var signIn
    width: 600
    height: 560
    visible: true
    color: Theme.screenBackground
    SignInView { anchors.left: parent.left; anchors.right: parent.right; controller: signIn }
}
)";

using SignInAnswer = std::expected<ConnectResponse, AuthError>;

// The text goes into all three payload fields, so a row need not know which one its status uses:
// the controller reads action for passwordRequired and challenge for twoFactorRequired.
ConnectResponse signInResponse(ConnectResponse::Status status, const QString& text = {}) {
    ConnectResponse r;
    r.status = status;
    r.action = text;
    r.url = text;
    r.challenge = text;
    return r;
}

// The account manager's calls, each answered by the test, and what the screen logs and opens.
struct SignInFixture {
    // Keeps the calls with their kind and arguments in order. Tests answer through answer(), or by
    // queueing a typed answer and opening the gate.
    FakeSignInAccount account;
    QStringList log;
    QList<QUrl> opened;
    // A file of its own under HOME lets a test read back what the controller wrote without
    // touching the default settings.
    QSettings settings{QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("s.ini")),
                       QSettings::IniFormat};

    // The file outlives a fixture. Without the clearing, a "generic" origin left by an earlier run
    // would satisfy passwordAnswers even if nothing was written.
    SignInFixture() { settings.clear(); }

    // The callbacks capture this and settings is passed by address, so the fixture must stay in
    // place for as long as a controller uses the services.
    SignInServices services() {
        SignInServices s;
        s.log = [this](const QString& line) { log << line; };
        s.openUrl = [this](const QUrl& url) { opened << url; };
        s.webPanelBaseUrl = QStringLiteral("http://localhost:5173");
        s.settings = &settings;
        return s;
    }

    // Answers the oldest open request.
    void answer(SignInAnswer a) { account.answer(std::move(a)); }
};

// For typing where it does not matter whether events are processed between keys; signInTypeAtOnce
// is for the tests where it does.
void signInType(QQuickWindow* window, std::string_view text) {
    for (const char c : text) {
        QTest::keyClick(window, c);
    }
}

// Keys sent straight to the window one after the other, as a fast typist's keys arrive: no
// pass of the event loop between them ('\r' is Return, '\b' Backspace).
void signInTypeAtOnce(QQuickWindow* window, std::string_view keys) {
    for (const char c : keys) {
        const Qt::Key key = QTest::asciiToKey(c);
        const QString text(QLatin1Char{c});
        // The event carries its text as well as its key, since keyWhileChecking looks at both:
        // Return arrives with "\r", which it refuses as a control character.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // sendEvent returns after the event is handled, so the next key meets the focus and state
        // that this one left behind.
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window, &release);
    }
}

}  // namespace

// Each slot is a test that builds its own fixture, and a slot ending in _data fills the table for
// the test of the same name, which then runs once per row.
class SignInScreenTest : public QObject {
    Q_OBJECT

  private slots:
    // The e-mail check's answers: an action names a step by its exact raw value; anything else
    // is an unexpected answer with its log line.
    void emailCheckAnswers_data() {
        // The status travels as an int and is cast back in the test, which spares the enum a
        // metatype registration.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logLine");
        using S = ConnectResponse::Status;
        // Written out again because the controller's constant is private to its source file; a
        // change of wording there must be repeated here.
        const QString unexpected = QStringLiteral("Unexpected response from server");
        QTest::newRow("login") << int(S::passwordRequired) << "login"
                               << "login"
                               << ""
                               << "";
        QTest::newRow("register") << int(S::passwordRequired) << "register"
                                  << "register"
                                  << ""
                                  << "";
        // The action alone opens the code step. It arrives under passwordRequired, unlike the
        // "two-factor" row below, where the status itself asks for a code.
        QTest::newRow("twoFactor action") << int(S::passwordRequired) << "twoFactor"
                                          << "twoFactor"
                                          << ""
                                          << "";
        // One capital is enough to miss the exact comparison: the step stays at "connect" and the
        // log quotes the action as it came.
        QTest::newRow("capital L")
            << int(S::passwordRequired) << "Login"
            << "connect" << unexpected << "[AuthContent] Unknown action: Login";
        QTest::newRow("oauth")
            << int(S::oauthRedirect) << "https://x"
            << "connect" << unexpected
            << "[AuthContent] Unexpected oauth_redirect response for email check";
        // This answer shows the error without a log line of its own, so the last column is empty.
        QTest::newRow("two-factor") << int(S::twoFactorRequired) << "c"
                                    << "connect" << unexpected << "";
        // The reverse of the row above: a log line, but no error on the screen.
        QTest::newRow("authenticated")
            << int(S::authenticated) << ""
            << "connect"
            << ""
            << "[AuthContent] Unexpected authenticated response for email check";
    }
    void emailCheckAnswers() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, step);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        controller.resetForm();
        controller.setEmail(QStringLiteral("a@example.com"));
        controller.submitEmail();
        // Needs no waiting, because submitEmail sets the flag before it asks the account.
        QVERIFY(controller.isCheckingEmail());
        fixture.answer(signInResponse(static_cast<ConnectResponse::Status>(status), text));
        QTRY_VERIFY(!controller.isCheckingEmail());
        QCOMPARE(controller.currentStep(), step);
        QCOMPARE(controller.errorMessage(), error);
        // Every check first logs "Checking email availability", which makes one line; a row that
        // expects its own line makes two.
        QCOMPARE(fixture.log.size(), logLine.isEmpty() ? 1 : 2);
        if (!logLine.isEmpty()) {
            QCOMPARE(fixture.log.last(), logLine);
        }
        // Holds for the "two-factor" row as well: its answer carries the challenge "c", but an
        // email check does not store one.
        QCOMPARE(controller.twoFactorChallenge(), QString());
    }

    // A failed check shows and logs the error, keeping the address; the password step's answers
    // and failures; a success stays loading and records the sign-in origin.
    void passwordAnswers() {
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        controller.resetForm();
        controller.setEmail(QStringLiteral("a@example.com"));
        controller.submitEmail();
        const AuthError offline = AuthError::serverError(QStringLiteral("offline"));
        // The error side of the expected stands for a request that failed, as opposed to an answer
        // that does not fit the step.
        fixture.answer(std::unexpected(offline));
        QTRY_VERIFY(!controller.isCheckingEmail());
        QCOMPARE(controller.errorMessage(), offline.description());
        QCOMPARE(fixture.log.last(),
                 QStringLiteral("[AuthContent] Error checking email: ") + offline.description());
        // The failure leaves the form on the address step with the address in place, so the next
        // submit needs no retyping.
        QCOMPARE(controller.email(), QStringLiteral("a@example.com"));

        controller.submitEmail();
        fixture.answer(
            signInResponse(ConnectResponse::Status::passwordRequired, QStringLiteral("login")));
        QTRY_COMPARE(controller.currentStep(), QStringLiteral("login"));
        controller.setPassword(QStringLiteral("pw"));
        // Three answers that all leave the password step open. The first would be right for an
        // email check but does not fit a password; the last is a real failure, shown in its own
        // words.
        const struct {
            SignInAnswer answer;
            QString error;
        } rows[] = {
            {signInResponse(ConnectResponse::Status::passwordRequired, QStringLiteral("login")),
             QStringLiteral("Authentication failed")},
            {signInResponse(ConnectResponse::Status::oauthRedirect),
             QStringLiteral("Authentication failed")},
            {std::unexpected(AuthError::invalidCredentials()),
             AuthError::invalidCredentials().description()},
        };
        for (const auto& row : rows) {
            controller.submitPassword();
            QVERIFY(controller.isLoading());
            // From the second row on, this proves that a submit removes the previous row's error
            // before the new answer is in.
            QCOMPARE(controller.errorMessage(), QString());
            fixture.answer(row.answer);
            QTRY_VERIFY(!controller.isLoading());
            QCOMPARE(controller.errorMessage(), row.error);
            // The password survives a failed attempt, which is also why the loop can submit again
            // without setting it.
            QCOMPARE(controller.password(), QStringLiteral("pw"));
        }
        QCOMPARE(fixture.account.calls.last().args,
                 (QStringList{QStringLiteral("a@example.com"), QStringLiteral("pw")}));
        controller.submitPassword();
        fixture.answer(signInResponse(ConnectResponse::Status::authenticated));
        // Waits on the setting because the loading flag cannot mark the end here: it is on before
        // the answer and stays on after a success.
        QTRY_COMPARE(fixture.settings.value(QStringLiteral("onboardingSignInOrigin")).toString(),
                     QStringLiteral("generic"));
        QVERIFY(controller.isLoading());
    }

    // An answer applies whatever step shows: a sign-in started before "Change email" still
    // opens the code step. "Change email" keeps the address and clears password and error.
    void answersApplyWhateverStepShows() {
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        controller.resetForm();
        controller.setEmail(QStringLiteral("a@example.com"));
        controller.submitEmail();
        fixture.answer(
            signInResponse(ConnectResponse::Status::passwordRequired, QStringLiteral("login")));
        QTRY_COMPARE(controller.currentStep(), QStringLiteral("login"));
        controller.setPassword(QStringLiteral("pw"));
        controller.submitPassword();
        // The sign-in is still unanswered at this point. Going back changes the form but does not
        // cancel the request.
        controller.changeEmail();
        QCOMPARE(controller.currentStep(), QStringLiteral("connect"));
        QCOMPARE(controller.password(), QString());
        QCOMPARE(controller.email(), QStringLiteral("a@example.com"));
        // The answer arrives on the address step and moves the form straight from "connect" to
        // "twoFactor", storing "ch-1" on the way.
        fixture.answer(
            signInResponse(ConnectResponse::Status::twoFactorRequired, QStringLiteral("ch-1")));
        QTRY_COMPARE(controller.currentStep(), QStringLiteral("twoFactor"));
        QCOMPARE(controller.twoFactorChallenge(), QStringLiteral("ch-1"));
    }

    // The account manager's texts: a block message present at appearance shows at once, later
    // ones replace the error; a new challenge opens the code step; a change to none does
    // nothing.
    void accountManagerChanges() {
        SignInFixture fixture;
        // Set before the controller is built, so the constructor counts it as seen. It reaches the
        // error text through resetForm, not through accountStateChanged.
        fixture.account.block = QStringLiteral("This device can't be added.");
        SignInController controller(fixture.account, fixture.services());
        controller.resetForm();
        QCOMPARE(controller.errorMessage(), QStringLiteral("This device can't be added."));
        // The controller records that the block is gone but leaves the message standing, since a
        // change to none has nothing to show.
        fixture.account.block.reset();
        controller.accountStateChanged();
        QCOMPARE(controller.errorMessage(), QStringLiteral("This device can't be added."));
        // Differs from the recorded none, so it replaces the old message. The results are compared
        // directly because accountStateChanged finishes its work before it returns.
        fixture.account.block = QStringLiteral("Too many devices.");
        controller.accountStateChanged();
        QCOMPARE(controller.errorMessage(), QStringLiteral("Too many devices."));
        // The block text is the same as at the last call, so this one changes the step and
        // challenge and leaves the error alone.
        fixture.account.challenge = QStringLiteral("oauth-ch");
        controller.accountStateChanged();
        QCOMPARE(controller.currentStep(), QStringLiteral("twoFactor"));
        QCOMPARE(controller.twoFactorChallenge(), QStringLiteral("oauth-ch"));
    }

    // The reset page of the configured panel; an address that does not parse is logged.
    void passwordReset() {
        SignInFixture fixture;
        // The controller keeps its own copy of the services, so the base address changed below
        // affects the second controller and not the first.
        SignInServices services = fixture.services();
        SignInController controller(fixture.account, services);
        controller.openPasswordReset();
        QCOMPARE(fixture.opened,
                 QList<QUrl>{QUrl(QStringLiteral("http://localhost:5173/forgot-password"))});
        // The bracket opens an IPv6 host that is never closed, so the whole URL is invalid and the
        // scheme test is not even reached.
        services.webPanelBaseUrl = QStringLiteral("http://[bad");
        SignInController broken(fixture.account, services);
        broken.openPasswordReset();
        // Still the one page from the first controller: a URL that cannot be built is logged and
        // not opened.
        QCOMPARE(fixture.opened.size(), 1);
        QCOMPARE(fixture.log.last(),
                 QStringLiteral("[StartupAuthentication] Failed to build password-reset URL"));
    }

    // The steps through the real screen: the address, a new password, the code; Return on an
    // empty address sends a check, Return while it runs sends nothing; an error with remote
    // markup shows as it stands and loads nothing.
    void screenSteps() {
        QTcpServer server;
        // No port is given, so the system picks a free one. The server stands in for an image host
        // and would notice if the error text were rendered as markup.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        UiScene scene;
        // Must come before the load, because the scene imports Corvanta.SignIn.
        installSignInScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("signIn"), &controller);
        QVERIFY(scene.load(kSignInScene));
        QQuickItem* email = scene.item(QStringLiteral("auth.email"));
        QTRY_VERIFY(email->hasActiveFocus());
        // The button is disabled for an empty address, yet Return below still submits:
        // returnInEmail looks at the busy flag and not at the text.
        QVERIFY(!scene.item(QStringLiteral("auth.submit"))->isEnabled());
        QCOMPARE(scene.item(QStringLiteral("auth.error"))->property("text").toString(),
                 QStringLiteral(" "));
        QVERIFY(scene.shoot(QStringLiteral("signin-connect")));

        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(fixture.account.calls.size(), 1);
        // One argument that is an empty string, which is different from an empty argument list.
        QCOMPARE(fixture.account.calls[0].args, QStringList{QString()});
        QVERIFY(controller.isCheckingEmail());
        QTest::keyClick(scene.window(), Qt::Key_Return);  // busy: nothing
        QCOMPARE(fixture.account.calls.size(), 1);
        // Joins an image tag that points at the local server with a Hebrew word, so one message
        // covers both markup and text that runs right to left.
        const QString markup = QStringLiteral("No account <img src=http://127.0.0.1:%1/x> שגיאה")
                                   .arg(server.serverPort());
        fixture.answer(std::unexpected(AuthError::serverError(markup)));
        QQuickItem* error = scene.item(QStringLiteral("auth.error"));
        // The message must appear with its tags as plain characters.
        QTRY_VERIFY(error->property("text").toString().contains(markup));
        QCOMPARE(error->property("textFormat").toInt(), 0);  // Text.PlainText
        QVERIFY(scene.shoot(QStringLiteral("signin-error")));

        // The keys go in without a click: the field still has the focus and takes edits again
        // after the failed check.
        signInType(scene.window(), "new@example.com");
        QTRY_VERIFY(scene.item(QStringLiteral("auth.submit"))->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("auth.submit"))));
        QCOMPARE(fixture.account.calls.last().args, QStringList{QStringLiteral("new@example.com")});
        fixture.answer(
            signInResponse(ConnectResponse::Status::passwordRequired, QStringLiteral("register")));
        QQuickItem* password = scene.item(QStringLiteral("auth.password"));
        QTRY_VERIFY(password->isVisible());
        // The focus arrives by itself, through the focusPassword signal that follows the step
        // change.
        QTRY_VERIFY(password->hasActiveFocus());
        // Resetting a password makes no sense for an account that is only being created, so the
        // link is hidden on the register step, while the way back to the address remains.
        QVERIFY(!scene.item(QStringLiteral("auth.forgotPassword"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("auth.changeEmail"))->isVisible());
        signInType(scene.window(), "s3cret");
        QCOMPARE(controller.password(), QStringLiteral("s3cret"));
        // A screen reader hears the field's name and the mask it shows, never the password.
        {
            // Accessibility is switched on for this block alone. The guard switches it off even
            // when a failing QVERIFY returns from the function early.
            QAccessible::setActive(true);
            const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(password);
            QVERIFY(node != nullptr);
            QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Password"));
            QCOMPARE(node->role(), QAccessible::EditableText);
            QVERIFY(node->state().passwordEdit);
            QVERIFY(node->state().focused);
            QVERIFY(node->textInterface() != nullptr);
            // Six mask characters for the six letters of "s3cret": the length shows, the letters
            // do not.
            const QString mask = password->property("passwordCharacter").toString().repeated(6);
            QCOMPARE(node->text(QAccessible::Value), mask);
            QCOMPARE(node->textInterface()->text(0, 6), mask);
        }
        QVERIFY(scene.shoot(QStringLiteral("signin-register")));
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(fixture.account.calls.last().kind, QStringLiteral("signIn"));
        QCOMPARE(fixture.account.calls.last().args,
                 (QStringList{QStringLiteral("new@example.com"), QStringLiteral("s3cret")}));
        QTest::keyClick(scene.window(), Qt::Key_Return);  // busy: nothing
        // Three calls so far: the empty address, the new address and one sign-in. The second
        // Return added none.
        QCOMPARE(fixture.account.calls.size(), 3);
        fixture.answer(
            signInResponse(ConnectResponse::Status::twoFactorRequired, QStringLiteral("ch-9")));
        QQuickItem* code = scene.item(QStringLiteral("auth.twoFactorCode"));
        QTRY_VERIFY(code->isVisible());
        QVERIFY(!scene.item(QStringLiteral("auth.verify"))->isEnabled());
        // The test sets the focus itself, since the controller has focus signals for the address
        // and the password but none for the code.
        code->forceActiveFocus();
        signInType(scene.window(), "123456");
        QTRY_VERIFY(scene.item(QStringLiteral("auth.verify"))->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("signin-two-factor")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("auth.verify"))));
        QCOMPARE(fixture.account.calls.last().kind, QStringLiteral("verify"));
        // The challenge from the sign-in answer goes out together with the typed code; the screen
        // does not show the user the pairing.
        QCOMPARE(fixture.account.calls.last().args,
                 (QStringList{QStringLiteral("ch-9"), QStringLiteral("123456")}));
        QVERIFY(!scene.item(QStringLiteral("auth.verify"))->isEnabled());
        // answer() takes a ConnectResponse result, while a verification returns no value, so this
        // answer goes through its own queue. It must be queued before the gate opens.
        fixture.account.verifyAnswers.push_back(std::unexpected(AuthError::invalidCredentials()));
        fixture.account.gate.open();
        QTRY_COMPARE(error->property("text").toString(),
                     AuthError::invalidCredentials().description());
        // Asked at the end, on the code step with an error showing; a failure lists the items that
        // stick out.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        // Gives a connection that may be on its way a chance to be noticed before the test
        // concludes that nothing was loaded.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // Typing on right after Return on the address: the keys are the password's, whether the
    // check answers within Return, between the keys or after them; the address stays the one
    // checked, the one shown on the password step and the one the password is sent with.
    void typingOnAfterReturnGoesToThePassword_data() {
        // whileChecked is sent in one burst with the Return that submits the address, afterAnswer
        // once the check is over. Together they must spell the password "corvanta" and end with a
        // Return.
        QTest::addColumn<bool>("answerAtOnce");
        QTest::addColumn<QString>("whileChecked");
        QTest::addColumn<QString>("afterAnswer");
        // The check ends inside the first Return, so the eight letters go to the password field
        // itself and the second Return submits them.
        QTest::newRow("answered within Return") << true << "corvanta\r"
                                                << "";
        // "corv" is collected by keyWhileChecking and "anta" is typed into the field, so the field
        // must continue behind the text it was given.
        QTest::newRow("answered between keys") << false << "corv"
                                               << "anta\r";
        // "corx" less one character is "cor", and "vanta" completes it to "corvanta": Backspace
        // edits the password typed ahead and not the address.
        QTest::newRow("corrected while checked") << false << "corx\b"
                                                 << "vanta\r";
        // The whole word is held before the password field shows; after the answer a lone Return
        // must send it.
        QTest::newRow("all typed while checked") << false << "corvanta"
                                                 << "\r";
    }
    void typingOnAfterReturnGoesToThePassword() {
        QFETCH(bool, answerAtOnce);
        QFETCH(QString, whileChecked);
        QFETCH(QString, afterAnswer);
        const QString address = QStringLiteral("dev@corvanta.test");
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        UiScene scene;
        installSignInScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("signIn"), &controller);
        QVERIFY(scene.load(kSignInScene));
        QQuickItem* email = scene.item(QStringLiteral("auth.email"));
        QTRY_VERIFY(email->hasActiveFocus());
        signInType(scene.window(), address.toStdString());
        const SignInAnswer login =
            signInResponse(ConnectResponse::Status::passwordRequired, QStringLiteral("login"));
        // The answer has to be queued before the key is sent, because here the check asks for it
        // and finishes while Return is being handled.
        if (answerAtOnce) {
            fixture.account.answerAtOnce = true;
            fixture.account.connectAnswers.push_back(login);
        }
        // The leading Return submits the address; everything after it follows without a pass of
        // the event loop.
        signInTypeAtOnce(scene.window(), "\r" + whileChecked.toStdString());
        if (!answerAtOnce) {
            QVERIFY(controller.isCheckingEmail());
            // The keys were sent while the address field was in front, and still its text has not
            // changed.
            QCOMPARE(email->property("text").toString(), address);
            fixture.answer(login);
            QTRY_VERIFY(!controller.isCheckingEmail());
        }
        signInTypeAtOnce(scene.window(), afterAnswer.toStdString());

        // One check and one sign-in: no key of the burst started a further request.
        QCOMPARE(fixture.account.calls.size(), 2);
        QCOMPARE(fixture.account.calls[0].kind, QStringLiteral("check"));
        QCOMPARE(fixture.account.calls[0].args, QStringList{address});
        QCOMPARE(fixture.account.calls[1].kind, QStringLiteral("signIn"));
        QCOMPARE(fixture.account.calls[1].args, (QStringList{address, QStringLiteral("corvanta")}));
        QCOMPARE(controller.email(), address);
        QCOMPARE(scene.item(QStringLiteral("auth.passwordAddress"))->property("text").toString(),
                 address);
        QVERIFY(scene.item(QStringLiteral("auth.password"))->hasActiveFocus());
        // The open sign-in is answered first, so that the step back to the address starts from a
        // form that is no longer loading.
        fixture.answer(std::unexpected(AuthError::invalidCredentials()));
        QTRY_VERIFY(!controller.isLoading());
        // Back on the address, it reads as it was checked and can be edited again.
        controller.changeEmail();
        // Neither the keys typed ahead nor the password steps left a trace in the address field.
        QCOMPARE(email->property("text").toString(), address);
        QVERIFY(!email->property("readOnly").toBool());
    }

    // Keys typed while a check runs that then fails are dropped: the address is not changed
    // and nothing is kept as a password.
    void typingAheadIsDroppedWhenTheCheckFails() {
        SignInFixture fixture;
        SignInController controller(fixture.account, fixture.services());
        UiScene scene;
        installSignInScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("signIn"), &controller);
        QVERIFY(scene.load(kSignInScene));
        QQuickItem* email = scene.item(QStringLiteral("auth.email"));
        QTRY_VERIFY(email->hasActiveFocus());
        signInType(scene.window(), "a@example.com");
        // Return starts the check, and the six letters behind it are collected as a password
        // before any answer exists.
        signInTypeAtOnce(scene.window(), "\rsecret");
        // The field itself refuses edits during the check, and the controller's setEmail undoes
        // any that get through.
        QVERIFY(email->property("readOnly").toBool());
        fixture.answer(std::unexpected(AuthError::serverError(QStringLiteral("offline"))));
        QTRY_VERIFY(!controller.isCheckingEmail());
        // The failure leaves the step at "connect", where no password is asked for, so the
        // collected "secret" is cleared.
        QCOMPARE(controller.password(), QString());
        QCOMPARE(controller.email(), QStringLiteral("a@example.com"));
        QCOMPARE(email->property("text").toString(), QStringLiteral("a@example.com"));
        QVERIFY(email->hasActiveFocus());
        // Typed without a click, these keys show that the field kept its focus, accepts edits
        // again and has its cursor at the end.
        signInTypeAtOnce(scene.window(), ".uk");
        QCOMPARE(controller.email(), QStringLiteral("a@example.com.uk"));
    }

    // The providers below the form: ordered by priority then name, three in the first row, the
    // rest behind the toggle; a press starts one initiation, a failure shows its text and
    // enables the buttons again, a success opens the page and keeps them disabled until the
    // screen next comes into view.
    void providerSection() {
        SignInFixture fixture;
        // A priority of nullopt makes a source without a rank, which is sorted after the ranked
        // ones.
        const auto source = [](const char* name, const char* slug, std::optional<qint64> prio) {
            Source s;
            s.id = QUuid::createUuid();
            s.name = QString::fromLatin1(name);
            s.slug = QString::fromLatin1(slug);
            s.priority = prio;
            return s;
        };
        // Listed out of order on purpose of the sort: beta and gamma share priority 1 and go by
        // name, zeta follows with 2, then the unranked alpha and delta. The last source would lead
        // with 0 but is not offered, whatever the case of its slug.
        fixture.account.sources = {source("Zeta", "zeta", 2),
                                   source("Alpha", "alpha", std::nullopt),
                                   source("Beta", "beta", 1),
                                   source("Gamma", "gamma", 1),
                                   source("Delta", "delta", std::nullopt),
                                   source("Hidden", "MicroSoft", 0)};
        SignInController controller(fixture.account, fixture.services());
        UiScene scene;
        installSignInScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("signIn"), &controller);
        QVERIFY(scene.load(kSignInScene));
        // Reduces the entries to their slugs, so that a comparison covers order and membership
        // without the random ids.
        const auto slugs = [](const QVariantList& entries) {
            QStringList out;
            for (const QVariant& e : entries) {
                out << e.toMap().value(QStringLiteral("slug")).toString();
            }
            return out;
        };
        QCOMPARE(
            slugs(controller.primaryProviders()),
            (QStringList{QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("zeta")}));
        QCOMPARE(slugs(controller.secondaryProviders()),
                 (QStringList{QStringLiteral("alpha"), QStringLiteral("delta")}));
        QVERIFY(scene.item(QStringLiteral("auth.providers"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("auth.provider.beta")) != nullptr);
        // The second row exists from the start but is hidden until the toggle is pressed.
        QVERIFY(!scene.item(QStringLiteral("auth.providers.secondary"))->isVisible());
        QQuickItem* toggle = scene.item(QStringLiteral("auth.moreOptions"));
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("More sign-in options"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(toggle));
        QQuickItem* secondary = scene.item(QStringLiteral("auth.providers.secondary"));
        QTRY_VERIFY(secondary->isVisible());
        // Visible comes before fully opaque, so the picture taken below waits for the end of the
        // change.
        QTRY_COMPARE(secondary->opacity(), 1.0);
        QVERIFY(scene.item(QStringLiteral("auth.provider.delta")) != nullptr);
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Fewer sign-in options"));
        // The source that is not offered must be missing from the opened second row too, and not
        // merely from the first.
        QVERIFY(scene.item(QStringLiteral("auth.provider.MicroSoft")) == nullptr);
        QVERIFY(scene.shoot(QStringLiteral("signin-providers")));

        // Two quick presses: one initiation; its failure enables the buttons again.
        QQuickItem* beta = UiScene::itemIn(scene.item(QStringLiteral("auth.provider.beta")),
                                           QStringLiteral("signin.button"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(beta));
        // No answer has come between the presses, so the second one meets a start still in flight
        // and sends nothing.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(beta));
        QCOMPARE(fixture.account.calls.size(), 1);
        QCOMPARE(fixture.account.calls[0].kind, QStringLiteral("startOAuth"));
        QCOMPARE(fixture.account.calls[0].args, QStringList{QStringLiteral("beta")});
        QVERIFY(controller.oauthInFlight());
        QVERIFY(!beta->isEnabled());
        // The request is already waiting at the gate. The answer is put in the queue first, so
        // that it is there when the gate opens.
        fixture.account.oauthAnswers.push_back(std::unexpected(AuthError::serverError(
            QStringLiteral("Unexpected authenticated response during OAuth initiation"))));
        fixture.account.gate.open();
        QTRY_VERIFY(!controller.oauthInFlight());
        QVERIFY(beta->isEnabled());
        QCOMPARE(scene.item(QStringLiteral("auth.error"))->property("text").toString(),
                 QStringLiteral("Unexpected authenticated response during OAuth initiation"));

        // A start that answers a page: opened, and the buttons stay disabled.
        controller.startProviderSignIn(QStringLiteral("zeta"));
        fixture.account.oauthAnswers.push_back(
            QStringLiteral("https://id.example/authorize?state=s"));
        fixture.account.gate.open();
        // Waits for the opened page and not for the flag, because oauthInFlight is on both before
        // and after a successful start.
        QTRY_COMPARE(fixture.opened.size(), 1);
        QCOMPARE(fixture.opened[0], QUrl(QStringLiteral("https://id.example/authorize?state=s")));
        QVERIFY(controller.oauthInFlight());
        // The failure text from the first attempt was cleared when this start began.
        QVERIFY(controller.errorMessage().isEmpty());
        // The page is open but the flag is still on, so another start is ignored and the count
        // stays at two.
        controller.startProviderSignIn(QStringLiteral("zeta"));
        QCOMPARE(fixture.account.calls.size(), 2);
        // The browser came back without signing in: its failure shows, and a press starts again.
        controller.providerSignInFailed(
            QStringLiteral("The sign-in was declined at the provider."));
        QVERIFY(!controller.oauthInFlight());
        // The controller's flag changes at once; the button follows through its binding, which the
        // test allows time for.
        QTRY_VERIFY(beta->isEnabled());
        QCOMPARE(scene.item(QStringLiteral("auth.error"))->property("text").toString(),
                 QStringLiteral("The sign-in was declined at the provider."));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(beta));
        // The third request proves that the reported failure released the buttons, and the press
        // has also cleared its message.
        QCOMPARE(fixture.account.calls.size(), 3);
        QVERIFY(controller.errorMessage().isEmpty());
        fixture.account.oauthAnswers.push_back(
            QStringLiteral("https://id.example/authorize?state=t"));
        fixture.account.gate.open();
        QTRY_COMPARE(fixture.opened.size(), 2);
        // The screen's next appearance makes them usable again, the second row closed.
        controller.resetForm();
        // The last start succeeded and left the flag on, so it is resetForm that turns it off
        // here.
        QVERIFY(!controller.oauthInFlight());
        QVERIFY(!controller.showMoreOptions());

        // No available provider: no section at all.
        fixture.account.sources = {source("Hidden", "microsoft", 0)};
        // Replacing the list in the fake tells nobody. This call emits providersChanged, and the
        // screen then reads the providers again and finds none.
        controller.authenticationSourcesChanged();
        QTRY_VERIFY(!scene.item(QStringLiteral("auth.providers"))->isVisible());
    }
};

// Supplies main with the application object that windows and key events need, then runs the slots.
// The moc include has to follow, since the class is declared in this source file and not in a
// header.
QTEST_MAIN(SignInScreenTest)
#include "sign_in_screen_test.moc"
