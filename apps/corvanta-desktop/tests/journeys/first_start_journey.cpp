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
#include "key_tour.hpp"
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

  private slots:
    void initTestCase() {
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

    // The account's key before anything is connected: a new recovery code to keep.
    void keepsTheRecoveryCode() {
        journey_.confirmRecoveryCode();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opened before onboarding ended"));
    }

    // Then the catalogue of providers, which can be skipped.
    void isOfferedAccountsToConnect() {
        connected_ = journey_.waitForConnectStep();
        JOURNEY_VERIFY(connected_, QStringLiteral("onboarding offers no Demo Mail to connect"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Skip for Now")),
                       QStringLiteral("the connect step cannot be skipped"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opened before onboarding ended"));
    }

    void connectsDemoMailThroughItsConsentPage() {
        journey_.connectDemoMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) != nullptr,
                     QStringLiteral("after the consent the channels are not offered"));
    }

    void picksTheChannelsToSync() {
        QString why;
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Choose what to sync")),
                       QStringLiteral("the channel step has no title"));
        JOURNEY_WAIT(!findItems(QStringLiteral("pickChannels.switch")).isEmpty(),
                     QStringLiteral("Demo Mail's channels are not listed"));
        // Demo Mail's one mailbox is the development account's.
        JOURNEY_VERIFY(textsShown(findItem(QStringLiteral("pickChannels.list")))
                           .contains(QString::fromLatin1(DevCloud::kDevelopmentEmail)),
                       QStringLiteral("the channels are not Demo Mail's: %1")
                           .arg(textsShown(findItem(QStringLiteral("pickChannels.list")))
                                    .join(QStringLiteral(" | "))));
        for (QQuickItem* toggle : findItems(QStringLiteral("pickChannels.switch"))) {
            JOURNEY_VERIFY(toggle->property("checked").toBool(),
                           QStringLiteral("a channel starts switched off"));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pickChannels.continue")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) == nullptr,
                     QStringLiteral("the channel step stays; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("pickChannels.error")))));
    }

    // The welcome names the connection and can be left at once; the first sync runs once
    // start-up is ready, after it.
    void isWelcomedWithTheConnection() {
        QString why;
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.welcome")) != nullptr,
                       QStringLiteral("no welcome screen"));
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("welcome.headline"))) ==
                           QLatin1String("Your inbox is live."),
                       QStringLiteral("the welcome says \"%1\"")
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

    void theInboxFills() {
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile seen(inboxFile());
        QVERIFY(seen.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seen.write(texts.join(u'\n').toUtf8());
    }

    // Once the mailbox's first pass is over, the sidebar's status line says when it synced,
    // and Settings → Account lists this device as this device.
    void saysSyncedAndListsThisDevice() {
        const auto status = [] {
            return textsShown(findItem(QStringLiteral("sidebar.syncStatus"))).join(u' ');
        };
        const bool synced =
            waitUntil([&status] { return status().contains(QStringLiteral("Last synced")); },
                      kFirstSyncTimeoutMs);
        JOURNEY_VERIFY(synced, QStringLiteral("the status line says \"%1\"").arg(status()));
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(isShown(findItem(QStringLiteral("settings.devices.row.current"))),
                     QStringLiteral("Settings → Account lists no device as this one: \"%1\"")
                         .arg(textsShown(findItem(QStringLiteral("settings.devices"))).join(u' ')));
    }

    // The tray menu lists the unread conversations; choosing one opens that conversation in
    // the main window.
    void theTrayOpensAnUnreadConversation() {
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
            const QString shown = textOf(findItem(QStringLiteral("thread.header.subject")));
            return !shown.isEmpty() && (shortened ? shown.startsWith(subject) : shown == subject);
        };
        JOURNEY_WAIT(opened(),
                     QStringLiteral("choosing \"%1\" in the tray does not open that conversation")
                         .arg(title));
    }

    // Save Draft in a new message: the sheet closes with "Draft saved", and nothing asks to
    // discard what was kept.
    void savesADraftOfANewMessage() {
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

    // A second provider from the workspace: Connections → Add Connection, Demo Calendar's
    // consent page, and it is listed beside Demo Mail.
    void connectsDemoCalendarFromConnections() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        // The new connection's channels were shown after the consent: Done goes to the list.
        if (QQuickItem* done = waitForItem(QStringLiteral("channels.done"), 3000)) {
            JOURNEY_WAIT(done->isEnabled() && done->isVisible(),
                         QStringLiteral("the channels' Done stays disabled"));
            JOURNEY_VERIFY(click(done, &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("channels.done")) == nullptr,
                         QStringLiteral("Done leaves the new connection's channels shown"));
        }
        JOURNEY_WAIT(!findItemsStartingWith(QStringLiteral("connection.row.")).isEmpty(),
                     QStringLiteral("Connections does not list Demo Mail"));
        QQuickItem* add = waitForItem(QStringLiteral("connections.add.header"));
        JOURNEY_VERIFY(add != nullptr, QStringLiteral("Connections offers no Add Connection"));
        JOURNEY_VERIFY(click(add, &why), why);
        JOURNEY_WAIT(AppJourney::providerRow(QStringLiteral("Demo Calendar")) != nullptr,
                     QStringLiteral("the catalogue offers no Demo Calendar"));
        JOURNEY_VERIFY(journey_.chooseProvider(QStringLiteral("Demo Calendar")),
                       QStringLiteral("choosing Demo Calendar opened no consent page; the "
                                      "catalogue says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
        journey_.allowConsent();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Back from the catalogue (or from the channels the callback opens), both connections
        // are listed.
        JOURNEY_WAIT(
            [] {
                if (QQuickItem* back = findItem(QStringLiteral("catalogue.back"))) {
                    (void)click(back);
                }
                if (QQuickItem* done = findItem(QStringLiteral("channels.done"))) {
                    (void)click(done);
                }
                return findItemsStartingWith(QStringLiteral("connection.row.")).size() >= 2;
            }(),
            QStringLiteral("Connections does not list Demo Calendar beside Demo Mail"));
    }

    // Quit from the tray menu, then the same program as a child starts the application again
    // over the same folders and the same cloud.
    void startsAgainSignedInWithTheSameData() {
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window is not open before quitting"));
        journey_.quitFromTrayMenu();
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto second = runPhase(QString::fromLatin1(kRestartPhase), journey_.cloud());
        JOURNEY_EXPECT_PHASE_PASSED(second, "the second start");
    }
};

// The second start, in a child process of the first.
class FirstStartAgain : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    KeyTour tour_{journey_};

  private slots:
    void initTestCase() {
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

    // The keys that work anywhere, pressed as soon as the main window of a start already
    // signed in shows.
    void pressesTheTourKeys_data() { KeyTour::addRows(KeyTour::Scope::anywhere); }
    void pressesTheTourKeys() { tour_.press(); }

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
        JOURNEY_VERIFY(QFile::exists(inboxFile()),
                       QStringLiteral("the first start saw no inbox to compare with"));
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
