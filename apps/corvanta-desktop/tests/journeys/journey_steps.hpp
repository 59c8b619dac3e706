#pragma once

// The steps several journeys share, on the application object: start it against the journey's
// cloud, sign in through the sign-in form, go through the first-run screens, open the inbox,
// quit. Each step checks what a person would see with JOURNEY_VERIFY / JOURNEY_WAIT, so a caller
// returns when QTest::currentTestFailed() after it.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFuture>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <memory>

#include "app/application.hpp"
#include "data/database_queue.hpp"
#include "journey_support.hpp"
#include "keys/secret_store.hpp"

namespace corvanta::desktop::journey {

// The splash and main windows' ids.
inline const QString kSplash = QStringLiteral("corvanta-splash");
inline const QString kMain = QStringLiteral("corvanta-main");

// Whether the item's middle is inside its window, where a person can reach it.
inline bool insideWindow(const QQuickItem* item) {
    if (item->window() == nullptr) {
        return false;
    }
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return at.x() >= 0 && at.y() >= 0 && at.x() < item->window()->width() &&
           at.y() < item->window()->height();
}

// The writes to providers the application's account database holds in its action queue (the
// channels' syncs left out), each as "id type status", oldest first: what a step queued, and
// whether the queue has sent it.
inline QStringList queuedProviderWrites() {
    QStringList rows;
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                    QStringLiteral("/Data"));
    for (const QString& file : data.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        rows << readColumn(data.filePath(file),
                           QStringLiteral("SELECT id || ' ' || action_type || ' ' || status FROM "
                                          "action_queue WHERE action_type != 'sync_channel' "
                                          "ORDER BY created_at, id"));
    }
    return rows;
}
// The rows of `after` whose id `before` does not hold: the writes queued in between.
inline QStringList writesQueuedSince(const QStringList& before, const QStringList& after) {
    QStringList ids;
    for (const QString& row : before) {
        ids << row.section(u' ', 0, 0);
    }
    QStringList added;
    for (const QString& row : after) {
        if (!ids.contains(row.section(u' ', 0, 0))) {
            added << row;
        }
    }
    return added;
}
// Whether every provider write queued so far is sent or given up: none waits or runs.
inline bool providerWritesSettled() {
    return std::ranges::none_of(queuedProviderWrites(), [](const QString& row) {
        const QString status = row.section(u' ', 2, 2);
        return status == QLatin1String("queued") || status == QLatin1String("processing");
    });
}

// Scrolls the view that holds `item` until the item is inside it, as a person scrolls to a
// field below the fold, and waits until it is inside its window too (a screen that is still
// settling, its logo shrinking, can hold the item below the window's edge for a moment);
// whether it is now in view.
inline bool scrollIntoView(QQuickItem* item) {
    if (item == nullptr) {
        return false;
    }
    const QPointer<QQuickItem> watched(item);
    const auto reachable = [&watched] { return !watched.isNull() && insideWindow(watched); };
    for (QQuickItem* view = item->parentItem(); view != nullptr; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) {
            continue;
        }
        auto* content = view->property("contentItem").value<QQuickItem*>();
        if (content == nullptr) {
            return false;
        }
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal contentY = view->property("contentY").toReal();
        const qreal height = view->height();
        if (top < contentY || top + item->height() > contentY + height) {
            const qreal maxY =
                std::max<qreal>(0, view->property("contentHeight").toReal() - height);
            view->setProperty("contentY", std::clamp<qreal>(top - height / 3, 0, maxY));
        }
        return waitUntil([&] {
            if (watched.isNull()) {
                return false;
            }
            const QPointF at = item->mapToItem(view, QPointF(0, item->height() / 2));
            return at.y() >= 0 && at.y() <= view->height() && reachable();
        });
    }
    return waitUntil(reachable);
}

class AppJourney {
  public:
    // The secrets in the device's folder (FileSecretStore), so that a later phase on the same
    // device, in another process, finds the session this one stored.
    AppJourney()
        : secrets_(
              std::make_shared<FileSecretStore>(folders().device + QStringLiteral("/secrets"))) {}

    Application* app() const { return app_.get(); }
    DevCloud& cloud() { return cloud_; }
    OpenedUrls& openedUrls() { return openedUrls_; }

    [[nodiscard]] bool isWindowShown(const QString& id) const {
        QQuickWindow* window = app_ ? app_->window(id) : nullptr;
        return window != nullptr && window->isVisible();
    }

    // The first start downloads the search model as a person's does: its files are not put in
    // the application's model folder beforehand (every other start finds them there, as after
    // the first download; see seedSearchModel).
    void downloadSearchModel() { downloadSearchModel_ = true; }
    // Whether the person is away from the computer, as the search index's upkeep asks it; the
    // desktop's idle monitors when unset.
    void setSearchIdle(std::shared_ptr<SearchIdleSource> idle) { searchIdle_ = std::move(idle); }

    // Starts the application object over this run's folders and cloud.
    void startApplication() {
        if (!downloadSearchModel_) {
            const auto seeded = seedSearchModel();
            JOURNEY_VERIFY(seeded.has_value(),
                           QStringLiteral("no search model for the application: ") +
                               (seeded ? QString() : seeded.error()));
        }
        watchApplicationLog();
        ApplicationOptions options;
        options.searchIdle = searchIdle_;
        options.arguments = {QCoreApplication::applicationFilePath()};
        options.apiUrl = cloud_.apiUrl();
        // Both addresses put the application on the development cloud; a cloud without a relay
        // gets its own port there, where no relay answers.
        options.grpcUrl = !cloud_.relayAddress().isEmpty() ? cloud_.relayAddress()
                                                           : QUrl(cloud_.apiUrl()).authority();
        options.secretStore = secrets_;
        options.developmentBuild = true;
        app_ = std::make_unique<Application>(std::move(options));
        const auto started = app_->start();
        JOURNEY_VERIFY(started.has_value(), QStringLiteral("the application did not start: ") +
                                                (started ? QString() : started.error()));
        JOURNEY_WAIT(isWindowShown(kSplash) || isWindowShown(kMain),
                     QStringLiteral("no window shows after start-up"));
    }

    // The GUI thread waited on the database queue or a pool for no longer than a frame at any
    // point of the run so far (the test build keeps such waits; quitting may wait).
    // The files whose calls still wait on the GUI thread for a block of the database queue: none
    // is left, and none may be added. A long wait anywhere fails the journey.
    static constexpr std::array<const char*, 0> kFilesStillWaitingOnTheQueue{};
    static_assert(kFilesStillWaitingOnTheQueue.empty(),
                  "kFilesStillWaitingOnTheQueue only shrinks: make the new wait asynchronous");
    // An array declared longer than its names would hold null names, which no wait matches.
    static_assert(std::ranges::none_of(kFilesStillWaitingOnTheQueue,
                                       [](const char* file) { return file == nullptr; }),
                  "kFilesStillWaitingOnTheQueue is declared longer than the names it holds");

    static bool stillWaitingOnTheQueue(const QString& what) {
        return std::any_of(
            kFilesStillWaitingOnTheQueue.begin(), kFilesStillWaitingOnTheQueue.end(),
            [&what](const char* file) {
                return what.contains(QLatin1Char('(') + QLatin1String(file) + QLatin1Char(':'));
            });
    }

    static void expectNoLongGuiThreadWaits() {
        QStringList waits;
        for (const LongGuiThreadWait& wait : takeLongGuiThreadWaits()) {
            if (!stillWaitingOnTheQueue(wait.what)) {
                waits << QStringLiteral("%1 ms on %2").arg(wait.took.count()).arg(wait.what);
            }
        }
        QVERIFY2(waits.isEmpty(),
                 qPrintable(QStringLiteral("the GUI thread waited longer than %1 ms: %2")
                                .arg(kLongGuiThreadWait.count())
                                .arg(waits.join(QStringLiteral("; ")))));
    }

    // Quits and waits for the application object to end; it is gone afterwards.
    void quitApplication() {
        if (!app_) {
            return;
        }
        expectNoLongGuiThreadWaits();
        QFuture<void> done = app_->quit();
        JOURNEY_WAIT(done.isFinished(), QStringLiteral("the application did not finish quitting"));
        app_.reset();
    }

    // The tray menu's entry of that text, or null (the menu is built anew as it changes).
    static QAction* trayMenuAction(const QString& text) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(widget)) {
                for (QAction* action : menu->actions()) {
                    if (action->text() == text && action->isEnabled()) {
                        return action;
                    }
                }
            }
        }
        return nullptr;
    }

    // Quits as a person does, with "Quit Corvanta" in the tray menu, while the event loop runs as
    // the application's main runs it; then the application object goes, as at main's end. The
    // loop ends with status 0 (a crash in the teardown ends the journey's program).
    void quitFromTrayMenu() {
        static const QString kQuit = QStringLiteral("Quit Corvanta");
        JOURNEY_VERIFY(app_ != nullptr, QStringLiteral("the application did not start"));
        JOURNEY_VERIFY(trayMenuAction(kQuit) != nullptr,
                       QStringLiteral("the tray menu has no Quit Corvanta"));
        expectNoLongGuiThreadWaits();
        bool chosen = false;
        QTimer::singleShot(0, qApp, [&chosen] {
            if (QAction* quit = trayMenuAction(kQuit)) {
                chosen = true;
                quit->trigger();
            }
        });
        // A quit that never ends the loop leaves it with a status of its own.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(124); });
        stuck.start(kStepTimeoutMs);
        const int status = runUntilQuit(*app_);
        stuck.stop();
        app_.reset();
        JOURNEY_VERIFY(chosen, QStringLiteral("Quit Corvanta was gone from the tray menu"));
        JOURNEY_VERIFY(status == 0, QStringLiteral("quitting ended with status %1").arg(status));
    }

    // The sign-in form: the address, then the password, and the form goes.
    void signIn(const QString& email, const QString& password) {
        QString why;
        QQuickItem* emailField = waitForItem(QStringLiteral("auth.email"));
        JOURNEY_VERIFY(emailField != nullptr,
                       QStringLiteral("the sign-in form shows no address field"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Enter your email address to continue")),
                       QStringLiteral("the sign-in form does not ask for the address"));
        JOURNEY_VERIFY(typeInto(emailField, email, &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("auth.submit")), &why), why);
        QQuickItem* passwordField = waitForItem(QStringLiteral("auth.password"));
        JOURNEY_VERIFY(passwordField != nullptr,
                       QStringLiteral("the address was not taken: no password field; the form "
                                      "says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("auth.error")))));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Enter your password")),
                       QStringLiteral("the form does not ask for the password"));
        JOURNEY_VERIFY(typeInto(passwordField, password, &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("auth.submitPassword")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("auth.screen")) == nullptr,
                     QStringLiteral("the sign-in form is still shown; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("auth.error")))));
    }

    // "What's your name?": both names, Continue, and the form goes.
    void saveProfile(const QString& first, const QString& last) {
        QString why;
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.profile")) != nullptr,
                       QStringLiteral("no name form after signing in"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("What's your name?")),
                       QStringLiteral("the name form has no title"));
        QQuickItem* firstField = findItem(QStringLiteral("onboarding.profile.firstName"));
        QQuickItem* lastField = findItem(QStringLiteral("onboarding.profile.lastName"));
        // A prefilled field would take the typed name after its own text.
        JOURNEY_VERIFY(
            textOf(firstField).isEmpty() && textOf(lastField).isEmpty(),
            QStringLiteral("the name fields are not empty for an account without a name"));
        JOURNEY_VERIFY(typeInto(firstField, first, &why), why);
        JOURNEY_VERIFY(typeInto(lastField, last, &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("onboarding.profile.continue")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.profile")) == nullptr,
                     QStringLiteral("the name form stays; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("onboarding.profile.error")))));
    }

    // "Save your recovery code": a code is shown; Continue, and the screen goes.
    void confirmRecoveryCode(QString* shownCode = nullptr) {
        QString why;
        JOURNEY_VERIFY(waitForItem(QStringLiteral("recovery.code.setup")) != nullptr,
                       QStringLiteral("no recovery code screen"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Save your recovery code")),
                       QStringLiteral("the recovery code screen has no title"));
        const QString code = textOf(findItem(QStringLiteral("recovery.code.text"))).trimmed();
        JOURNEY_VERIFY(code.size() >= 16,
                       QStringLiteral("no recovery code shown: \"%1\"").arg(code));
        if (shownCode != nullptr) {
            *shownCode = code;
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("recovery.code.continue")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("recovery.code.setup")) == nullptr,
                     QStringLiteral("the recovery code screen stays; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("recovery.code.error")))));
    }

    // The row of the provider named `name` in the catalogue shown, or null.
    [[nodiscard]] static QQuickItem* providerRow(const QString& name) {
        for (QQuickItem* row : findItemsStartingWith(QStringLiteral("provider.row."))) {
            if (textsShown(row).contains(name)) {
                return row;
            }
        }
        return nullptr;
    }
    [[nodiscard]] static QQuickItem* demoMailRow() {
        return providerRow(QStringLiteral("Demo Mail"));
    }

    // After signing in to an account this device has had: the recovery code when the start-up
    // window asks for it, then the main window.
    void unlockWithRecoveryCodeIfAsked(const QString& code) {
        QString why;
        JOURNEY_WAIT(isWindowShown(kMain) || findItem(QStringLiteral("recovery.unlock")) != nullptr,
                     QStringLiteral("signing in opens neither the main window nor the recovery "
                                    "code's unlock"));
        if (QQuickItem* field = findItem(QStringLiteral("recovery.unlock.code"))) {
            JOURNEY_VERIFY(!code.isEmpty(), QStringLiteral("the recovery code is asked for, and "
                                                           "none was kept"));
            JOURNEY_VERIFY(typeInto(field, code, &why), why);
            JOURNEY_VERIFY(click(findItem(QStringLiteral("recovery.unlock.submit")), &why), why);
        }
        JOURNEY_WAIT(isWindowShown(kMain),
                     QStringLiteral("the main window does not open; the unlock says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("recovery.unlock.error")))));
    }

    // Whether the connections screen shown has its catalogue: the integrations the cloud
    // offers have come (they come at once, as one list).
    [[nodiscard]] static bool isCatalogueFilled() {
        QQuickItem* screen = findItem(QStringLiteral("connections.screen"));
        const auto* controller =
            screen != nullptr ? screen->property("screen").value<QObject*>() : nullptr;
        return controller != nullptr && controller->property("hasSources").toBool();
    }

    // Chooses the provider named `name` in the catalogue shown with one click, as a person
    // does once the catalogue is there, which opens its consent page for the browser; whether
    // it did (the page is then the last of openedUrls()).
    [[nodiscard]] bool chooseProvider(const QString& name) {
        QString why;
        const qsizetype before = openedUrls_.urls().size();
        if (!waitUntil(isCatalogueFilled) || !click(providerRow(name), &why)) {
            return false;
        }
        return waitUntil([&] {
                   return openedUrls_.urls().size() > before ||
                          !textOf(findItem(QStringLiteral("catalogue.error"))).isEmpty();
               }) &&
               openedUrls_.urls().size() > before;
    }
    [[nodiscard]] bool chooseDemoMail() { return chooseProvider(QStringLiteral("Demo Mail")); }

    // Allows the consent page opened last over plain HTTP, follows its redirect to the
    // corvanta:// callback and hands that to the application, as the desktop would.
    void allowConsent() {
        JOURNEY_VERIFY(!openedUrls_.urls().isEmpty(), QStringLiteral("no consent page was opened"));
        const auto callback = answerConsentPage(openedUrls_.urls().last(), QStringLiteral("Allow"));
        JOURNEY_VERIFY(callback.has_value(), callback ? QString() : callback.error());
        JOURNEY_VERIFY(
            callback->scheme() == QLatin1String("corvanta"),
            QStringLiteral("allowing the consent leads to %1, not back to the application")
                .arg(callback->toString()));
        app_->openUrl(*callback);
    }

    // Both, for a journey that expects them to work.
    void connectDemoMail() {
        JOURNEY_VERIFY(demoMailRow() != nullptr, QStringLiteral("no Demo Mail in the catalogue"));
        JOURNEY_VERIFY(chooseDemoMail(),
                       QStringLiteral("choosing Demo Mail opened no consent page; the catalogue "
                                      "says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
        allowConsent();
    }

    // Onboarding's connect step, waited for until its catalogue is filled or the main window
    // opens instead; whether it offers Demo Mail.
    [[nodiscard]] bool waitForConnectStep() {
        (void)waitUntil([this] {
            return (findItem(QStringLiteral("onboarding.addConnection")) != nullptr &&
                    isCatalogueFilled()) ||
                   isWindowShown(kMain);
        });
        return findItem(QStringLiteral("onboarding.addConnection")) != nullptr &&
               demoMailRow() != nullptr;
    }

    // The first run after signing in to a new account, as a person goes through it: the name,
    // the new recovery code (in `code`), Demo Mail connected from the connect step, its
    // channels as offered, the welcome, and the main window.
    void completeFirstRun(const QString& first, const QString& last, QString* code = nullptr) {
        QString why;
        saveProfile(first, last);
        if (QTest::currentTestFailed()) {
            return;
        }
        confirmRecoveryCode(code);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(waitForConnectStep(),
                       QStringLiteral("onboarding offers no Demo Mail to connect"));
        connectDemoMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(waitForItem(QStringLiteral("pickChannels.continue")) != nullptr,
                       QStringLiteral("after the consent the channels are not offered"));
        JOURNEY_WAIT(findItem(QStringLiteral("pickChannels.continue"))->isEnabled(),
                     QStringLiteral("the channel step's Continue stays disabled"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pickChannels.continue")), &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("welcome.button")) != nullptr,
                       QStringLiteral("no welcome screen"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("welcome.button")), &why), why);
        JOURNEY_WAIT(isWindowShown(kMain), QStringLiteral("the main window does not open"));
    }

    // Signs in with the development account and goes through the first-run screens in their
    // order (the name, then as finishOnboarding checks) until the main window is open.
    // `connectMail`: Demo Mail is connected at the connect step, else the step is skipped. The
    // recovery code shown goes to `code`.
    void setUpAccount(const QString& first, const QString& last, bool connectMail,
                      QString* code = nullptr) {
        startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
               QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        saveProfile(first, last);
        if (QTest::currentTestFailed()) {
            return;
        }
        finishOnboarding(connectMail, code);
    }

    // The first-run screens after the name, until the main window shows without them: the
    // recovery code (a new account's key, kept before anything is connected), the connect step,
    // the channels of the connection made there, the welcome. Each comes at most once and in
    // that order; the recovery code and the channels may be left out (a device that has the
    // key, a connection with nothing to choose), the connect step and the welcome are not.
    // `connectMail`: Demo Mail is connected at the connect step (its catalogue must offer it
    // once filled), else the step is skipped.
    void finishOnboarding(bool connectMail, QString* code = nullptr) {
        QString why;
        const auto onboardingDone = [this] {
            return isWindowShown(kMain) && !isWindowShown(kSplash);
        };
        enum Screen { recoveryCode, connect, channels, welcome, none };
        static const char* const names[] = {"the recovery code", "the connect step", "the channels",
                                            "the welcome"};
        const auto shown = [] {
            if (findItem(QStringLiteral("recovery.code.setup")) != nullptr) {
                return recoveryCode;
            }
            if (findItem(QStringLiteral("onboarding.addConnection")) != nullptr) {
                return connect;
            }
            if (findItem(QStringLiteral("onboarding.pickChannels")) != nullptr) {
                return channels;
            }
            if (findItem(QStringLiteral("welcome.button")) != nullptr) {
                return welcome;
            }
            return none;
        };
        QList<Screen> seen;
        while (!onboardingDone()) {
            JOURNEY_WAIT(onboardingDone() || shown() != none,
                         QStringLiteral("the first-run screens stop before the main window"));
            if (onboardingDone()) {
                break;
            }
            const Screen screen = shown();
            JOURNEY_VERIFY(seen.isEmpty() || screen > seen.last(),
                           QStringLiteral("%1 comes after %2")
                               .arg(QLatin1String(names[screen]),
                                    QLatin1String(names[seen.isEmpty() ? 0 : seen.last()])));
            seen << screen;
            switch (screen) {
                case recoveryCode:
                    confirmRecoveryCode(code);
                    break;
                case connect:
                    JOURNEY_WAIT(isCatalogueFilled(),
                                 QStringLiteral("the connect step's catalogue stays empty"));
                    if (connectMail) {
                        JOURNEY_VERIFY(
                            demoMailRow() != nullptr,
                            QStringLiteral("the connect step's catalogue offers no Demo "
                                           "Mail: %1")
                                .arg(textsShown(findItem(QStringLiteral("catalogue.rows")))
                                         .join(QStringLiteral(" | "))));
                        connectDemoMail();
                        if (QTest::currentTestFailed()) {
                            return;
                        }
                        // Its mailbox to pick next: the channels come before the welcome.
                        JOURNEY_WAIT(
                            findItem(QStringLiteral("onboarding.pickChannels")) != nullptr,
                            QStringLiteral("after the consent the channels are not offered"));
                    } else {
                        QQuickItem* skip = waitForItem(QStringLiteral("catalogue.skip"));
                        JOURNEY_VERIFY(scrollIntoView(skip),
                                       QStringLiteral("\"Skip for Now\" cannot be scrolled to"));
                        JOURNEY_VERIFY(click(skip, &why), why);
                    }
                    JOURNEY_WAIT(findItem(QStringLiteral("onboarding.addConnection")) == nullptr,
                                 QStringLiteral("the connect step stays; it says \"%1\"")
                                     .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
                    break;
                case channels: {
                    JOURNEY_VERIFY(connectMail,
                                   QStringLiteral("channels to pick with nothing connected"));
                    QQuickItem* next = waitForItem(QStringLiteral("pickChannels.continue"));
                    JOURNEY_WAIT(next != nullptr && next->isEnabled(),
                                 QStringLiteral("the channel step's Continue stays disabled"));
                    JOURNEY_VERIFY(click(next, &why), why);
                    JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) == nullptr,
                                 QStringLiteral("the channel step stays; it says \"%1\"")
                                     .arg(textOf(findItem(QStringLiteral("pickChannels.error")))));
                    break;
                }
                case welcome:
                    JOURNEY_VERIFY(click(findItem(QStringLiteral("welcome.button")), &why), why);
                    JOURNEY_WAIT(findItem(QStringLiteral("welcome.button")) == nullptr,
                                 QStringLiteral("the welcome screen stays"));
                    break;
                case none:
                    break;
            }
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Skipping the connect step ends the first run there.
        JOURNEY_VERIFY(seen.contains(connect) && (!connectMail || seen.contains(welcome)),
                       QStringLiteral("the main window opened without %1")
                           .arg(QLatin1String(names[seen.contains(connect) ? welcome : connect])));
    }

    // The workspace from the main window's navigation: the sidebar's entries (Inbox, To-Dos)
    // lead somewhere only inside it.
    // `afterConnecting`: onboarding connected an account, whose channels the main window shows
    // first (a moment after it opens); Done leaves them.
    void openWorkspace(bool afterConnecting = false) {
        QString why;
        if (afterConnecting) {
            QQuickItem* done = waitForItem(QStringLiteral("channels.done"), 10000);
            JOURNEY_VERIFY(done != nullptr,
                           QStringLiteral("the new connection's channels do not show"));
            JOURNEY_VERIFY(click(done, &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("channels.screen")) == nullptr,
                         QStringLiteral("the channels stay after Done"));
        }
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("main.section.workspace")) != nullptr,
                     QStringLiteral("choosing Workspace does not show it"));
    }

    // Settings, then its Account page, from the main window's navigation.
    void openAccountSettings() {
        openSettingsPage(QStringLiteral("Account"), QStringLiteral("settings.account"));
    }

    // Settings, then the page of the sidebar entry `entry`, which shows the item `page`.
    void openSettingsPage(const QString& entry, const QString& page) {
        QString why;
        QQuickItem* settings = waitForItem(QStringLiteral("nav.Settings"));
        JOURNEY_VERIFY(settings != nullptr, QStringLiteral("the navigation has no Settings"));
        JOURNEY_VERIFY(click(settings, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("settings.view")) != nullptr,
                       QStringLiteral("choosing Settings shows no settings"));
        QQuickItem* chosen = nullptr;
        for (QQuickItem* item : findItemsStartingWith(QStringLiteral("settings.sidebar."))) {
            if (textsShown(item).contains(entry)) {
                chosen = item;
            }
        }
        JOURNEY_VERIFY(chosen != nullptr,
                       QStringLiteral("the settings have no %1 entry").arg(entry));
        JOURNEY_VERIFY(click(chosen, &why), why);
        JOURNEY_VERIFY(waitForItem(page) != nullptr,
                       QStringLiteral("choosing %1 shows no %1 page").arg(entry));
    }

    // The inbox from the sidebar, waited on until the first sync has brought rows; then as
    // openInboxAndWaitForMessages.
    void openInboxAfterFirstSync(QStringList& texts) {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("inbox.screen")) != nullptr,
                     QStringLiteral("choosing Inbox shows no inbox"));
        JOURNEY_VERIFY(waitUntil([] { return !findItems(QStringLiteral("inbox.row")).isEmpty(); },
                                 kFirstSyncTimeoutMs),
                       QStringLiteral("the inbox stays empty after the first sync's time"));
        openInboxAndWaitForMessages(texts);
    }

    // Opens the inbox from the sidebar and waits for its first rows; their texts in `texts`.
    void openInboxAndWaitForMessages(QStringList& texts) {
        QString why;
        QQuickItem* inbox = waitForItem(QStringLiteral("sidebar.inbox"));
        JOURNEY_VERIFY(inbox != nullptr, QStringLiteral("the sidebar has no Inbox"));
        JOURNEY_VERIFY(click(inbox, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("inbox.screen")) != nullptr,
                       QStringLiteral("choosing Inbox shows no inbox"));
        // The first sync of the seeded mailbox (2,000 messages) takes a while in a sanitizer
        // build on a busy machine.
        JOURNEY_VERIFY(waitUntil([] { return !findItems(QStringLiteral("inbox.row")).isEmpty(); },
                                 kFirstSyncTimeoutMs),
                       QStringLiteral("the inbox stays empty"));
        texts.clear();
        for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
            texts << textsShown(row);
        }
    }

  private:
    DevCloud cloud_;
    OpenedUrls openedUrls_;
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<SearchIdleSource> searchIdle_;
    bool downloadSearchModel_ = false;
    std::unique_ptr<Application> app_;
};

// The gate every journey's steps pass, called from the test object's init() and cleanup(): a
// step after one that failed, or after one the application cannot do yet (`block`), is skipped
// and names it.
class StepGate {
  public:
    // In init(): false (the step skipped) when an earlier step failed.
    void enter() const {
        if (!blocked_.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("needs an earlier step: ") + blocked_));
        }
    }
    // In cleanup().
    void leave() {
        const QString step = QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentTestFailed() && blocked_.isEmpty() && !nonBlocking_.contains(step)) {
            blocked_ = step;
        }
    }
    // A step whose failure the later steps do not depend on (the hook check): they still run,
    // to show what else a person meets.
    void nonBlocking(const char* step) { nonBlocking_ << QString::fromLatin1(step); }
    // Before a QEXPECT_FAIL that ends the step: the steps after it cannot run either.
    void block(const QString& reason) { blocked_ = reason; }

  private:
    QString blocked_;
    QStringList nonBlocking_;
};

}  // namespace corvanta::desktop::journey
