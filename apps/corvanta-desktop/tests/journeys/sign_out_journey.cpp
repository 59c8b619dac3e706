// Journey 13, signing out: a signed-in user with Demo Mail in the inbox logs out from the account
// settings; the start-up window asks for the address again, and nothing of the account can be
// reached: not the main window, not the tray's popup, not the command palette's hot key, not a
// deep link. Then the same user signs in again.

#include <QFile>
#include <QTest>
#include <QUuid>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "live/change_center.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// What the application does wrong today after logging out.
const char* kBlankSplashAfterSignOut =
    "after logging out the start-up window is blank: the window manager makes the splash window "
    "anew, and its \"splash.startup\" Loader loads StartupView.qml only in onActiveChanged, "
    "which never fires when startupController is already set at creation";

constexpr const char* kAgainPhase = "again";
constexpr const char* kFirstName = "Samira";
constexpr const char* kLastName = "Okafor";

// The recovery code the first run kept, for signing in again.
QString recoveryCodeFile() {
    return folders().root + QStringLiteral("/recovery-code.txt");
}
QString readRecoveryCode() {
    QFile file(recoveryCodeFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The command palette's hot key opens the main window whatever the start-up phase.
const char* kPaletteOpensMainSignedOut =
    "the command palette's hot key opens the main window and its palette while signed out: "
    "WindowManager::openMainFromBridge opens the main window without checking that start-up is "
    "ready (signed in)";

}  // namespace

class SignOutJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    // What the inbox showed before signing out: none of it may show afterwards.
    QStringList inbox_;
    // Whether the start-up window asked to sign in again after logging out.
    bool signInFormShown_ = false;

    // The texts of the account shown anywhere, and where.
    [[nodiscard]] QStringList accountTextsShown() const {
        QStringList out;
        const QStringList shown = textsShown();
        QStringList account = inbox_;
        account << QString::fromLatin1(kFirstName) << QString::fromLatin1(kLastName);
        for (const QString& text : std::as_const(account)) {
            if (text.size() > 3 && shown.contains(text)) {
                out << text;
            }
        }
        return out;
    }

    // Gives a request that must not open anything the time it would take to: a second, or
    // less once a window other than the start-up window shows.
    void settle() {
        (void)waitUntil(
            [this] {
                return journey_.isWindowShown(kMain) ||
                       findItem(QStringLiteral("palette.panel")) != nullptr;
            },
            1000);
    }

    // While signed out: the start-up window alone, and nothing of the account in any window.
    void expectNothingOfTheAccount(const QString& after) {
        JOURNEY_VERIFY(journey_.isWindowShown(kSplash),
                       after + QStringLiteral(": the start-up window is not shown"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       after + QStringLiteral(": the main window shows while signed out"));
        JOURNEY_VERIFY(findItem(QStringLiteral("palette.panel")) == nullptr,
                       after + QStringLiteral(": the command palette shows while signed out"));
        const QStringList leaked = accountTextsShown();
        JOURNEY_VERIFY(leaked.isEmpty(), after +
                                             QStringLiteral(": the signed-out account shows: ") +
                                             leaked.join(QStringLiteral(" | ")));
        if (signInFormShown_) {
            JOURNEY_VERIFY(findItem(QStringLiteral("auth.email")) != nullptr,
                           after + QStringLiteral(": the sign-in form has gone"));
        }
    }

  private slots:
    void initTestCase() {
        gate_.nonBlocking("everyHookIsFilled");
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void signsInAndSetsUp() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        QString code;
        journey_.completeFirstRun(QString::fromLatin1(kFirstName), QString::fromLatin1(kLastName),
                                  &code);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile kept(recoveryCodeFile());
        QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kept.write(code.toUtf8());
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void seesTheInbox() { journey_.openInboxAndWaitForMessages(inbox_); }

    void logsOutFromTheAccountSettings() {
        QString why;
        JOURNEY_WAIT(journey_.isWindowShown(kMain), QStringLiteral("the main window is not open"));
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("settings.profile.firstName"))) ==
                           QLatin1String(kFirstName),
                       QStringLiteral("the account page does not show the account's name"));
        QQuickItem* logout = findItem(QStringLiteral("settings.logout"));
        JOURNEY_VERIFY(click(logout, &why), why);
        JOURNEY_VERIFY(
            waitForText(QStringLiteral("dialog.title"), QStringLiteral("Log out of Corvanta?")),
            QStringLiteral("logging out asks for no confirmation"));
        QQuickItem* confirm = nullptr;
        for (QQuickItem* button : findItems(QStringLiteral("dialog.confirm"))) {
            if (textOf(button) == QLatin1String("Log Out")) {
                confirm = button;
            }
        }
        JOURNEY_VERIFY(click(confirm, &why), why);
        JOURNEY_WAIT(!journey_.isWindowShown(kMain),
                     QStringLiteral("the main window stays open after logging out"));
        expectNothingOfTheAccount(QStringLiteral("after logging out"));
    }

    void theStartupWindowAsksToSignInAgain() {
        // Shown at once when it works; the wait is short while the window stays blank.
        signInFormShown_ =
            waitUntil([] { return findItem(QStringLiteral("auth.email")) != nullptr; }, 5000);
        QEXPECT_FAIL("", kBlankSplashAfterSignOut, Continue);
        JOURNEY_VERIFY(
            signInFormShown_,
            QStringLiteral("the start-up window shows no sign-in form after logging out"));
    }

    // Each way a person reaches the account without the main window open: the command
    // palette's hot key and the application's deep links.
    void nothingOfTheAccountCanBeReached_data() {
        QTest::addColumn<QUrl>("link");
        QTest::newRow("the palette's hot key") << QUrl();
        QTest::newRow("the connections link")
            << QUrl(QStringLiteral("corvanta://account/connections"));
        QTest::newRow("an activity link")
            << QUrl(QStringLiteral("corvanta://activity/") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    void nothingOfTheAccountCanBeReached() {
        QFETCH(QUrl, link);
        if (link.isEmpty()) {
            ChangeCenter::shared().post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
        } else {
            journey_.app()->openUrl(link);
        }
        settle();
        const QString after =
            QStringLiteral("after ") + QString::fromLatin1(QTest::currentDataTag());
        const bool mainShown = journey_.isWindowShown(kMain);
        QEXPECT_FAIL("the palette's hot key", kPaletteOpensMainSignedOut, Continue);
        JOURNEY_VERIFY(!mainShown,
                       after + QStringLiteral(": the main window shows while signed out"));
        // The next way starts from the start-up window alone again.
        if (mainShown) {
            journey_.app()->window(kMain)->close();
            JOURNEY_WAIT(!journey_.isWindowShown(kMain),
                         QStringLiteral("the main window does not close"));
        }
        expectNothingOfTheAccount(after);
    }

    // The tray's popup and every other window the application has: hidden.
    void noOtherWindowShows() {
        for (QQuickWindow* window : journey_.app()->windows()) {
            if (window == journey_.app()->window(kSplash)) {
                continue;
            }
            JOURNEY_VERIFY(!window->isVisible(),
                           QStringLiteral("a window other than the start-up window shows: %1")
                               .arg(window->objectName()));
        }
    }

    void signsInAgain() {
        if (!signInFormShown_) {
            QSKIP(kBlankSplashAfterSignOut);
        }
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.unlockWithRecoveryCodeIfAsked(readRecoveryCode());
    }

    // Quit while signed out and start again (the same program as a child, over the same folders
    // and cloud): the sign-in form, nothing of the account, and signing in again.
    void quitsAndSignsInAgainAfterAStart() {
        QSKIP(kSecondStartHangs);
        journey_.quitApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto again = runPhase(QString::fromLatin1(kAgainPhase), journey_.cloud());
        QVERIFY2(again, again ? "" : qPrintable(again.error()));
        QVERIFY2(again->exitCode == 0,
                 qPrintable(QStringLiteral("the start after signing out failed (status %1):\n%2")
                                .arg(again->exitCode)
                                .arg(again->failures())));
    }
};

// The start after signing out, in a child process of the journey.
class SignOutStartAgain : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

  private slots:
    void initTestCase() {
        gate_.nonBlocking("everyHookIsFilled");
        adoptParentCloud(journey_.cloud());
        QVERIFY(!journey_.cloud().apiUrl().isEmpty());
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() { journey_.quitApplication(); }

    void opensOnTheSignInForm() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("auth.email")) != nullptr,
                     QStringLiteral("the start after signing out shows no sign-in form"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opens while signed out"));
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void signsInAgainToTheSameAccount() {
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.unlockWithRecoveryCodeIfAsked(readRecoveryCode());
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("settings.profile.firstName"))) ==
                           QLatin1String(kFirstName),
                       QStringLiteral("the account page shows the first name \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("settings.profile.firstName")))));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("sign_out"),
                             [](int c, char** v, const QString& phase) {
                                 if (phase == QLatin1String(kAgainPhase)) {
                                     SignOutStartAgain again;
                                     return QTest::qExec(&again, c, v);
                                 }
                                 SignOutJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "sign_out_journey.moc"
