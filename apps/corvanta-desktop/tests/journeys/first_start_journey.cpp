// Journey 1, the first start: a new user signs in with the development account, gives a name,
// keeps the recovery code, connects Demo Mail, picks its channels and lands in an inbox that
// fills; then quits, starts again and is signed in with the same data and no onboarding. The
// program first runs the journey helpers' own tests (harness_test.hpp).

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

#include "harness_test.hpp"
#include "journey_support.hpp"

#ifdef CORVANTA_JOURNEY_APP
#include "journey_steps.hpp"
#endif

using namespace corvanta::desktop::journey;

#ifdef CORVANTA_JOURNEY_APP

namespace {

constexpr const char* kRestartPhase = "restart";
const QString kFirstName = QStringLiteral("Robin");
const QString kLastName = QStringLiteral("Vale");

// What the first phase saw in the inbox, for the second to find again.
QString inboxFile() {
    return folders().root + QStringLiteral("/inbox-seen.txt");
}

// The tray menu's first unread conversation (the entry after the "Unread Threads" header), or
// null while the menu lists none.
QAction* trayUnreadEntry() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu == nullptr) {
            continue;
        }
        bool listed = false;
        for (QAction* action : menu->actions()) {
            if (!listed) {
                listed = action->text() == QLatin1String("Unread Threads");
            } else if (!action->isSeparator() && action->isEnabled()) {
                return action;
            }
        }
    }
    return nullptr;
}

}  // namespace

class FirstStartJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    // Whether onboarding offered Demo Mail to connect.
    bool connected_ = false;
    // Whether Demo Mail was connected from Connections after onboarding.
    bool viaConnections_ = false;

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

    void theSplashWindowAsksForTheAddress() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("auth.email")) != nullptr,
                     QStringLiteral("the first start shows no sign-in form"));
        JOURNEY_VERIFY(journey_.isWindowShown(kSplash),
                       QStringLiteral("the splash window is not shown"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window shows before anyone signed in"));
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void signsInWithTheDevelopmentAccount() {
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
    }

    void givesANameTheCloudKeeps() {
        journey_.saveProfile(kFirstName, kLastName);
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto token =
            journey_.cloud().signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                                    QString::fromLatin1(DevCloud::kDevelopmentPassword));
        JOURNEY_VERIFY(token.has_value(), token ? QString() : token.error());
        const auto me = journey_.cloud().request("GET", QStringLiteral("/account/me"), *token);
        JOURNEY_VERIFY(me.has_value(), me ? QString() : me.error());
        JOURNEY_VERIFY(me->status == 200, QStringLiteral("GET /account/me: %1").arg(me->status));
        const QJsonObject profile = me->object();
        JOURNEY_VERIFY(profile.value(QStringLiteral("first_name")).toString() == kFirstName &&
                           profile.value(QStringLiteral("last_name")).toString() == kLastName,
                       QStringLiteral("the cloud holds the name %1 %2")
                           .arg(profile.value(QStringLiteral("first_name")).toString(),
                                profile.value(QStringLiteral("last_name")).toString()));
    }

    void keepsTheRecoveryCode() { journey_.confirmRecoveryCode(); }

    void isOfferedAccountsToConnect() {
        connected_ = journey_.waitForConnectStep();
        QEXPECT_FAIL("", kNoConnectStep, Continue);
        JOURNEY_VERIFY(connected_, QStringLiteral("onboarding offers no Demo Mail to connect"));
    }

    void connectsDemoMailThroughItsConsentPage() {
        if (!connected_) {
            QSKIP(kNoConnectStep);
        }
        journey_.connectDemoMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) != nullptr,
                     QStringLiteral("after the consent the channels are not offered"));
    }

    void picksTheChannelsToSync() {
        if (!connected_) {
            QSKIP(kNoConnectStep);
        }
        QString why;
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Choose what to sync")),
                       QStringLiteral("the channel step has no title"));
        JOURNEY_WAIT(!findItems(QStringLiteral("pickChannels.switch")).isEmpty(),
                     QStringLiteral("Demo Mail's channels are not listed"));
        JOURNEY_VERIFY(textsShown(findItem(QStringLiteral("pickChannels.list")))
                           .join(u'\n')
                           .contains(QStringLiteral("Demo Mail")),
                       QStringLiteral("the channels are not Demo Mail's"));
        for (QQuickItem* toggle : findItems(QStringLiteral("pickChannels.switch"))) {
            JOURNEY_VERIFY(toggle->property("checked").toBool(),
                           QStringLiteral("a channel starts switched off"));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pickChannels.continue")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) == nullptr,
                     QStringLiteral("the channel step stays; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("pickChannels.error")))));
    }

    void isWelcomedOnceTheFirstMessagesLand() {
        if (!connected_) {
            QSKIP(kNoConnectStep);
        }
        QString why;
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.welcome")) != nullptr,
                       QStringLiteral("no welcome screen"));
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.welcome"))->property("landed").toBool(),
                     QStringLiteral("the welcome screen never saw a message land; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("welcome.headline")))));
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("welcome.connectedLine")))
                           .contains(QStringLiteral("Demo Mail")),
                       QStringLiteral("the welcome screen does not name Demo Mail"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("welcome.button")), &why), why);
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not open"));
        JOURNEY_WAIT(!journey_.isWindowShown(kSplash),
                     QStringLiteral("the splash window stays after onboarding"));
    }

    // Without the connect step a person connects Demo Mail from Connections instead.
    void connectsDemoMailFromConnectionsInstead() {
        if (connected_) {
            QSKIP("Demo Mail was connected during onboarding");
        }
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        QQuickItem* add = waitForItem(QStringLiteral("connections.add.empty"));
        JOURNEY_VERIFY(add != nullptr, QStringLiteral("Connections offers no way to add one"));
        JOURNEY_VERIFY(click(add, &why), why);
        QEXPECT_FAIL("", kCatalogueNotRead, Abort);
        JOURNEY_WAIT(AppJourney::demoMailRow() != nullptr,
                     QStringLiteral("the catalogue offers no Demo Mail"));
        const bool opened = journey_.chooseDemoMail();
        QEXPECT_FAIL("", kHttpConsentRefused, Abort);
        JOURNEY_VERIFY(opened, QStringLiteral("choosing Demo Mail opened no consent page; the "
                                              "catalogue says \"%1\"")
                                   .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
        journey_.allowConsent();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(!findItemsStartingWith(QStringLiteral("connection.row.")).isEmpty() ||
                         findItem(QStringLiteral("channels.screen")) != nullptr,
                     QStringLiteral("Demo Mail does not show as connected"));
        viaConnections_ = true;
    }

    void theInboxFills() {
        if (!connected_ && !viaConnections_) {
            QSKIP("Demo Mail could not be connected: see the connect steps above");
        }
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile seen(inboxFile());
        QVERIFY(seen.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seen.write(texts.join(u'\n').toUtf8());
    }

    // The tray menu lists the unread conversations; choosing one opens that conversation in
    // the main window.
    void theTrayOpensAnUnreadConversation() {
        if (!connected_ && !viaConnections_) {
            QSKIP("Demo Mail could not be connected: see the connect steps above");
        }
        QAction* entry = nullptr;
        JOURNEY_WAIT((entry = trayUnreadEntry()) != nullptr,
                     QStringLiteral("the tray menu lists no unread conversation"));
        // "Participants: Subject", shortened to 47 characters and "..." when long.
        const QString title = entry->text();
        const qsizetype colon = title.indexOf(QStringLiteral(": "));
        QString subject = colon < 0 ? title : title.mid(colon + 2);
        const bool shortened = subject.endsWith(QStringLiteral("..."));
        if (shortened) {
            subject.chop(3);
        }
        entry->trigger();
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("choosing a conversation in the tray opens no main window"));
        const auto opened = [&subject, shortened] {
            const QString shown = textOf(findItem(QStringLiteral("thread.detail.subject")));
            return !shown.isEmpty() && (shortened ? shown.startsWith(subject) : shown == subject);
        };
        JOURNEY_WAIT(opened(),
                     QStringLiteral("choosing \"%1\" in the tray does not open that conversation")
                         .arg(title));
    }

    // Save Draft in a new message: the sheet closes with "Draft saved", and nothing asks to
    // discard what was kept.
    void savesADraftOfANewMessage() {
        if (!connected_ && !viaConnections_) {
            QSKIP("Demo Mail could not be connected: see the connect steps above");
        }
        QString why;
        QQuickItem* inbox = waitForItem(QStringLiteral("sidebar.inbox"));
        JOURNEY_VERIFY(click(inbox, &why), why);
        QQuickItem* compose = waitForItem(QStringLiteral("inbox.compose"));
        JOURNEY_VERIFY(click(compose, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("compose.window")) != nullptr,
                       QStringLiteral("the inbox's compose button opens no compose window"));
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")),
                                QStringLiteral("Plans for Friday"), &why),
                       why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")),
                                QStringLiteral("Shall we meet at noon?"), &why),
                       why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.saveDraft")), &why), why);
        JOURNEY_WAIT(isTextShown(QStringLiteral("Draft saved")),
                     QStringLiteral("Save Draft shows no \"Draft saved\""));
        JOURNEY_WAIT(findItem(QStringLiteral("compose.window")) == nullptr,
                     QStringLiteral("the compose window stays open after Save Draft"));
        JOURNEY_VERIFY(!isTextShown(QStringLiteral("Discard Draft?")),
                       QStringLiteral("a saved draft still asks to be discarded"));
    }

    // Without a connected account (today: onboarding offers none) the inbox asks for one.
    void anEmptyInboxAsksToConnectOne() {
        if (connected_ || viaConnections_) {
            QSKIP("an account is connected: the inbox has its messages");
        }
        QString why;
        QQuickItem* inbox = waitForItem(QStringLiteral("sidebar.inbox"));
        JOURNEY_VERIFY(click(inbox, &why), why);
        JOURNEY_WAIT(isTextShown(QStringLiteral("Connect an inbox")),
                     QStringLiteral("the empty inbox does not ask to connect one"));
    }

    // Quit, then the same program as a child starts the application again over the same
    // folders and the same cloud.
    void startsAgainSignedInWithTheSameData() {
        QSKIP(kSecondStartHangs);
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window is not open before quitting"));
        journey_.quitApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto second = runPhase(QString::fromLatin1(kRestartPhase), journey_.cloud());
        QVERIFY2(second, second ? "" : qPrintable(second.error()));
        QVERIFY2(second->exitCode == 0,
                 qPrintable(QStringLiteral("the second start failed (status %1):\n%2")
                                .arg(second->exitCode)
                                .arg(second->failures())));
    }
};

// The second start, in a child process of the first.
class FirstStartAgain : public QObject {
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

    void opensSignedInWithoutOnboarding() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not open on the second start"));
        JOURNEY_VERIFY(findItem(QStringLiteral("auth.screen")) == nullptr,
                       QStringLiteral("the second start asks to sign in again"));
        JOURNEY_VERIFY(findItemsStartingWith(QStringLiteral("onboarding.")).isEmpty(),
                       QStringLiteral("the second start shows onboarding again"));
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void keepsTheName() {
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(
            textOf(findItem(QStringLiteral("settings.profile.firstName"))) == kFirstName &&
                textOf(findItem(QStringLiteral("settings.profile.lastName"))) == kLastName,
            QStringLiteral("the account page shows the name \"%1 %2\"")
                .arg(textOf(findItem(QStringLiteral("settings.profile.firstName"))),
                     textOf(findItem(QStringLiteral("settings.profile.lastName")))));
    }

    void showsTheSameInbox() {
        if (!QFile::exists(inboxFile())) {
            QSKIP(kNoConnectStep);
        }
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile seen(inboxFile());
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QStringList before = QString::fromUtf8(seen.readAll()).split(u'\n');
        for (const QString& text : before) {
            JOURNEY_VERIFY(texts.contains(text),
                           QStringLiteral("\"%1\" was in the inbox before the restart").arg(text));
        }
    }
};

#endif

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("first_start"),
                             [](int c, char** v, const QString& phase) {
#ifdef CORVANTA_JOURNEY_APP
                                 if (phase == QLatin1String(kRestartPhase)) {
                                     FirstStartAgain again;
                                     return QTest::qExec(&again, c, v);
                                 }
#endif
                                 HarnessTest harness;
                                 int failed = QTest::qExec(&harness, c, v);
#ifdef CORVANTA_JOURNEY_APP
                                 FirstStartJourney journey;
                                 failed += QTest::qExec(&journey, c, v);
#endif
                                 (void)phase;
                                 return failed;
                             });
}

#include "first_start_journey.moc"

// The helpers' test object, compiled here rather than in a file of its own.
#include "moc_harness_test.cpp"
