// Journey 13, signing out: a signed-in user with Demo Mail in the inbox and an event whose
// reminder is on the desktop logs out from the account settings; the start-up window asks for
// the address again at once, and nothing of the account can be reached: not the main window,
// not the tray's menu or popup, not the command palette's hot key, not a deep link, not the
// desktop's search, not a notification, not an AI client. Then the same user signs in again.

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

#include "app/app_clock.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "key_tour.hpp"
#include "live/change_center.hpp"
#include "notification_service.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

constexpr const char* kAgainPhase = "again";
constexpr const char* kFirstName = "Samira";
constexpr const char* kLastName = "Okafor";
const QString kEventTitle = QStringLiteral("Dentist appointment");

// The recovery code the first run kept, for signing in again.
QString recoveryCodeFile() {
    return folders().root + QStringLiteral("/recovery-code.txt");
}
QString readRecoveryCode() {
    QFile file(recoveryCodeFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where this run's MCP server listens, and whether anything answers there now.
QString mcpSocket() {
    return folders().root + QStringLiteral("/mcp.sock");
}
bool mcpAnswers() {
    QLocalSocket socket;
    socket.connectToServer(mcpSocket());
    const bool connected = socket.waitForConnected(500);
    socket.abort();
    return connected;
}

// The desktop shell's search, asked over the session bus as the shell asks the application's
// search provider (its object path is in the provider's desktop file): the reply, once it came.
QDBusMessage askDesktopSearch(const QString& method, const QVariantList& arguments) {
    QDBusConnection shell =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("journey-shell"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QDBusConnection::sessionBus().baseService(), QStringLiteral("/app/corvanta/SearchProvider"),
        QStringLiteral("org.gnome.Shell.SearchProvider2"), method);
    call.setArguments(arguments);
    QDBusPendingCall pending = shell.asyncCall(call, 10000);
    (void)waitUntil([&pending] { return pending.isFinished(); }, 11000);
    return pending.reply();
}
// The result identifiers the search gives for `term`; why not, when it gave none at all.
std::expected<QStringList, QString> desktopSearchResults(const QString& term) {
    const QDBusMessage reply =
        askDesktopSearch(QStringLiteral("GetInitialResultSet"), {QStringList{term}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::unexpected(QStringLiteral("the desktop search does not answer: ") +
                               reply.errorMessage());
    }
    return reply.arguments().constFirst().toStringList();
}

// An account without a connection meets onboarding's connect step again on signing in: with no
// catalogue to connect from, "Skip for Now". Nothing when the step does not come.
void skipTheConnectStepIfShown(AppJourney& journey) {
    (void)waitUntil([&journey] {
        return journey.isWindowShown(kMain) ||
               findItem(QStringLiteral("recovery.unlock")) != nullptr ||
               findItem(QStringLiteral("catalogue.skip")) != nullptr;
    });
    QQuickItem* skip = findItem(QStringLiteral("catalogue.skip"));
    if (skip == nullptr) {
        return;
    }
    QString why;
    JOURNEY_VERIFY(click(skip, &why), why);
}

// The tray icon's menu (its context menu, a window of its own), found by its "Open Corvanta".
QMenu* trayMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu == nullptr) {
            continue;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("Open Corvanta")) {
                return menu;
            }
        }
    }
    return nullptr;
}
QAction* trayAction(const QString& text) {
    QMenu* menu = trayMenu();
    if (menu == nullptr) {
        return nullptr;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

class SignOutJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    std::unique_ptr<NotificationService> notifications_;
    // What the inbox showed before signing out: none of it may show afterwards.
    QStringList inbox_;
    // The event added before signing out (none when the run straddles midnight), its identifier
    // in the desktop's search and the notification of its reminder.
    bool eventAdded_ = false;
    QDateTime eventStart_;
    QString searchResult_;
    std::optional<NotificationService::Shown> reminder_;
    // Whether the start-up window asked to sign in again after logging out.
    bool signInFormShown_ = false;

    // The texts of the account shown anywhere, and where.
    [[nodiscard]] QStringList accountTextsShown() const {
        QStringList out;
        const QStringList shown = textsShown();
        QStringList account = inbox_;
        account << QString::fromLatin1(kFirstName) << QString::fromLatin1(kLastName) << kEventTitle;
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

    // Log Out from the account settings, confirmed; the main window goes.
    void logOut() {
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
    }

  private slots:
    void initTestCase() {
        qputenv("CORVANTA_MCP_SOCKET", mcpSocket().toUtf8());
        // The desktop's session bus with its notification service, before the application.
        auto service = NotificationService::start();
        QVERIFY2(service, service ? "" : qPrintable(service.error()));
        notifications_ = std::move(*service);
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
        // The MCP server on, as Settings → MCP Clients turns it on: it listens once signed in.
        QSettings().setValue(QStringLiteral("mcpServerEnabled"), true);
        // The activities in the desktop's search, and meeting reminders a minute ahead, as the
        // settings turn them on.
        QSettings().setValue(QStringLiteral("spotlight.indexing.enabled"), true);
        QSettings().setValue(QStringLiteral("meetingReminderLeadMinutes"), 1);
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

    void theMcpServerListensWhileSignedIn() {
        JOURNEY_WAIT(mcpAnswers(), QStringLiteral("the MCP server does not listen at %1 while "
                                                  "signed in")
                                       .arg(mcpSocket()));
    }

    void seesTheInbox() { journey_.openInboxAndWaitForMessages(inbox_); }

    // An event at the next whole minute at least seventy seconds ahead, added in one line from
    // the palette.
    void addsAnEventStartingSoon() {
        QString why;
        QDateTime start = QDateTime::currentDateTime().addSecs(70);
        start = start.addSecs(60 - start.time().second());
        start.setTime(QTime(start.time().hour(), start.time().minute()));
        if (start.date() != QDate::currentDate()) {
            QSKIP("an event a minute ahead falls on the next day: the run straddles midnight");
        }
        openPaletteByKey(journey_);
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = findItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(typeInto(field,
                                kEventTitle + QStringLiteral(" today at ") +
                                    start.toString(QStringLiteral("HH:mm")),
                                &why),
                       why);
        QQuickItem* create = waitForItem(QStringLiteral("palette.create"));
        JOURNEY_VERIFY(click(create, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays open after adding"));
        eventStart_ = start;
        eventAdded_ = true;
    }

    // The desktop's search finds it while signed in.
    void theDesktopSearchFindsTheEvent() {
        if (!eventAdded_) {
            QSKIP("no event was added");
        }
        QString why;
        JOURNEY_WAIT(
            [&] {
                const auto found = desktopSearchResults(QStringLiteral("dentist"));
                why = found ? found->join(u' ') : found.error();
                if (found && found->size() == 1) {
                    searchResult_ = found->constFirst();
                }
                return !searchResult_.isEmpty();
            }(),
            QStringLiteral("the desktop search does not find the event: ") + why);
    }

    // A minute before its start the desktop shows its reminder: the application's present moves
    // on to a second before that moment (as a machine's clock has when it wakes then) rather
    // than the journey waiting for it.
    void theEventsReminderShows() {
        if (!eventAdded_) {
            QSKIP("no event was added");
        }
        // To a second before it: the reminder's own timer shows it.
        const qint64 ahead = eventStart_.addSecs(-60).toMSecsSinceEpoch() -
                             qRound64(appWallClock().secondsSince1970 * 1000.0) - 1000;
        if (ahead > 0) {
            moveAppWallClockForward(static_cast<double>(ahead) / 1000.0);
        }
        JOURNEY_VERIFY(waitUntil([this] {
                           reminder_ =
                               notifications_->find([](const NotificationService::Shown& n) {
                                   return (n.summary + u'\n' + n.body).contains(kEventTitle);
                               });
                           return reminder_.has_value();
                       }),
                       QStringLiteral("no reminder of \"%1\" shows").arg(kEventTitle));
    }

    void logsOutFromTheAccountSettings() {
        logOut();
        if (QTest::currentTestFailed()) {
            return;
        }
        expectNothingOfTheAccount(QStringLiteral("after logging out"));
    }

    void theStartupWindowAsksToSignInAgain() {
        // At once: the form is there as soon as the window is, with nothing to wait for.
        signInFormShown_ =
            waitUntil([] { return findItem(QStringLiteral("auth.email")) != nullptr; }, 1000);
        JOURNEY_VERIFY(
            signInFormShown_,
            QStringLiteral("the start-up window shows no sign-in form after logging out"));
        JOURNEY_VERIFY(journey_.isWindowShown(kSplash),
                       QStringLiteral("the start-up window is not shown after logging out"));
    }

    // The reminder goes from the desktop with the account, and a click on it that the desktop
    // still delivers opens nothing.
    void theAccountsNotificationsAreGone() {
        if (!reminder_) {
            QSKIP("no reminder was shown");
        }
        const uint id = reminder_->id;
        const auto stillShown = [this, id] {
            return notifications_
                ->find([id](const NotificationService::Shown& n) { return n.id == id; })
                .has_value();
        };
        JOURNEY_WAIT(!stillShown(),
                     QStringLiteral("the reminder of \"%1\" stays on the desktop after logging out")
                         .arg(kEventTitle));
        notifications_->invoke(id, QStringLiteral("default"));
        settle();
        expectNothingOfTheAccount(QStringLiteral("after clicking the reminder"));
    }

    // The desktop's search answers nothing, and its result, picked, opens nothing.
    void theDesktopSearchAnswersNothing() {
        const auto found = desktopSearchResults(QStringLiteral("dentist"));
        JOURNEY_VERIFY(found, found ? QString() : found.error());
        JOURNEY_VERIFY(
            found->isEmpty(),
            QStringLiteral("the desktop search finds %1 after logging out").arg(found->join(u' ')));
        if (!searchResult_.isEmpty()) {
            (void)askDesktopSearch(QStringLiteral("ActivateResult"),
                                   {searchResult_, QStringList{QStringLiteral("dentist")}, 0u});
            settle();
            expectNothingOfTheAccount(QStringLiteral("after picking the search's result"));
        }
        (void)askDesktopSearch(QStringLiteral("LaunchSearch"),
                               {QStringList{QStringLiteral("dentist")}, 0u});
        settle();
        expectNothingOfTheAccount(QStringLiteral("after asking the search for more results"));
    }

    // No AI client reaches the account's data: the MCP server no longer listens.
    void theMcpServerIsGone() {
        JOURNEY_WAIT(!mcpAnswers(),
                     QStringLiteral("the MCP server still listens after logging out"));
    }

    // The tray's menu lists nothing of the account.
    void theTrayMenuListsNothingOfTheAccount() {
        QMenu* menu = trayMenu();
        JOURNEY_VERIFY(menu != nullptr, QStringLiteral("the tray has no menu"));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        JOURNEY_VERIFY(texts.contains(QStringLiteral("No unread threads")),
                       QStringLiteral("the tray's menu lists the account's conversations: ") +
                           texts.join(QStringLiteral(" | ")));
        for (const QString& text : std::as_const(inbox_)) {
            JOURNEY_VERIFY(text.size() <= 3 || !texts.join(u' ').contains(text),
                           QStringLiteral("the tray's menu shows \"%1\"").arg(text));
        }
    }

    // Each way a person reaches the account without the main window open: the tray menu's
    // entries, the command palette's hot key and the application's deep links.
    void nothingOfTheAccountCanBeReached_data() {
        QTest::addColumn<QString>("trayEntry");
        QTest::addColumn<QUrl>("link");
        QTest::newRow("the tray's Open Corvanta") << QStringLiteral("Open Corvanta") << QUrl();
        QTest::newRow("the tray's Quick Add") << QStringLiteral("Quick Add") << QUrl();
        QTest::newRow("the tray's Settings") << QStringLiteral("Settings") << QUrl();
        QTest::newRow("the palette's hot key") << QString() << QUrl();
        QTest::newRow("the connections link")
            << QString()
            << QUrl(QStringLiteral("corvanta://account/connections?connection=") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces));
        QTest::newRow("an activity link")
            << QString()
            << QUrl(QStringLiteral("corvanta://activity/") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    void nothingOfTheAccountCanBeReached() {
        QFETCH(QString, trayEntry);
        QFETCH(QUrl, link);
        if (!trayEntry.isEmpty()) {
            QAction* action = trayAction(trayEntry);
            JOURNEY_VERIFY(action != nullptr,
                           QStringLiteral("the tray's menu has no \"%1\"").arg(trayEntry));
            action->trigger();
        } else if (link.isEmpty()) {
            // The desktop-wide hot key reaches the application from the hot key service, which
            // posts this; a grab of the display's keys has no offscreen stand-in.
            ChangeCenter::shared().post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
        } else {
            journey_.app()->openUrl(link);
        }
        settle();
        const QString after =
            QStringLiteral("after ") + QString::fromLatin1(QTest::currentDataTag());
        const bool mainShown = journey_.isWindowShown(kMain);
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
        JOURNEY_VERIFY(signInFormShown_, QStringLiteral("no sign-in form to sign in again with"));
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.unlockWithRecoveryCodeIfAsked(readRecoveryCode());
    }

    // Log out once more, quit while signed out and start again (the same program as a child,
    // over the same folders and cloud): the sign-in form, nothing of the account, and signing in
    // again.
    void quitsAndSignsInAgainAfterAStart() {
        logOut();
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.quitApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto again = runPhase(QString::fromLatin1(kAgainPhase), journey_.cloud());
        JOURNEY_EXPECT_PHASE_PASSED(again, "the start after signing out");
    }
};

// The start after signing out, in a child process of the journey.
class SignOutStartAgain : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

  private slots:
    void initTestCase() {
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

    void signsInAgainToTheSameAccount() {
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        skipTheConnectStepIfShown(journey_);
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
