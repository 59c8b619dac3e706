// The application's entry and composition root: one instance per session, the configuration,
// the one local data service and data manager, the windows, the tray and the shell's launch
// and termination sequences.

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "account/account_manager.hpp"
#include "account/app_time_pulse.hpp"
#include "account/authentication_service.hpp"
#include "account/sync_key_manager.hpp"
#include "corvanta/logging.hpp"
#include "data/account_services.hpp"
#include "data/activities/activity_hooks.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "keys/secret_store.hpp"
#include "live/scheduler.hpp"
#include "models/calendar/calendar.hpp"
#include "models/query_scopes.hpp"
#include "notifications/desktop_notifications.hpp"
#include "push/push_token_manager.hpp"
#include "shell/app_log.hpp"
#include "shell/app_shell.hpp"
#include "shell/configuration_service.hpp"
#include "shell/crash_reporter.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/single_instance.hpp"
#include "shell/termination_signals.hpp"
#include "shell/tray_menu.hpp"
#include "shell/unread_threads.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"
#include "store/local_data_service.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;

namespace {

// The URL the launcher passed (the desktop file's %u), when there is one.
std::optional<QUrl> launchUrl(const QStringList& arguments) {
    for (const QString& a : arguments.mid(1)) {
        const QUrl url(a, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            return url;
        }
    }
    return std::nullopt;
}

// What the router drives until the application model arrives: the windows and the data
// manager's stores.
class RootRouterTarget final : public UrlRouterTarget, public OAuthBackend, public OAuthPresenter {
  public:
    explicit RootRouterTarget(WindowManager& windows) : windows_(windows) {}

    bool isStartupReady() const override { return windows_.phase() == StartupPhase::ready; }
    void activateMainWindow() override { windows_.activateMainWindow(); }
    void showConnection(const QUuid&) override {}
    // The published activities answer; showing one waits for the main view.
    void openActivity(const QUuid& id, std::function<void(bool)> found) override {
        const QList<Activity>& activities = DataManager::shared().activities();
        found(std::any_of(activities.cbegin(), activities.cend(),
                          [&id](const Activity& a) { return a.id == id; }));
    }

    void reloadReferenceData(Done done) override { done(std::unexpected(unavailable())); }
    void exchangeCode(const QString&, const QString&, const QUuid&, Done done) override {
        done(std::unexpected(unavailable()));
    }
    qsizetype connectionCount() const override {
        return DataManager::shared().connections().size();
    }
    std::optional<QString> storedConnectionSlug(const QUuid& id) const override {
        for (const Connection& c : DataManager::shared().connections()) {
            if (c.id == id) {
                return c.source.slug;
            }
        }
        return std::nullopt;
    }
    void discoverChannels(const QUuid&, Discovered done) override {
        done(std::unexpected(unavailable()));
    }
    void requestSyncChannel(const QUuid&, const QUuid&, const QString&) override {}
    void completeOAuthSignIn(const QString&, const QString&, const QString&, Done done) override {
        done(std::unexpected(unavailable()));
    }

    void showConnections(const std::optional<QUuid>&) override {}
    std::optional<QString> toastMessage() const override { return toast_; }
    void setToastMessage(const std::optional<QString>& text) override { toast_ = text; }

  private:
    static QString unavailable() { return QStringLiteral("The account service is not available"); }

    WindowManager& windows_;
    std::optional<QString> toast_;
};

}  // namespace

int main(int argc, char** argv) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // One instance per session: a later launch hands its URL over and ends here.
    const std::optional<QUrl> url = launchUrl(QCoreApplication::arguments());
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    std::unique_ptr<SingleInstance> instance;
    if (const auto path = SingleInstance::defaultSocketPath()) {
        instance = std::make_unique<SingleInstance>(*path);
        const auto role = instance->start({url, activationToken});
        if (role && *role == SingleInstance::Role::forwarded) {
            return 0;
        }
        if (!role) {
            appLog("[CorvantaApp] Running without the single-instance socket: " +
                   role.error().message);
        }
    } else {
        appLog("[CorvantaApp] Running without the single-instance socket: " + path.error().message);
    }

    TerminationSignals terminationSignals;

    ConfigurationService configuration;

    // The stored session, loaded once before anything reads it; off the GUI thread, which the
    // keyring refuses.
    const auto keyring = std::make_shared<KeyringSecretStore>();
    const std::shared_ptr<AuthenticationService> credentials =
        QtConcurrent::run([keyring] {
            AuthenticationService::Options options;
            options.store = keyring;
            options.log = [](const QString& line) { appLogText(line); };
            return AuthenticationService::create(std::move(options));
        }).result();

    // The one local data service and data manager; nothing else opens the account database.
    LocalDataService::Options localOptions;
    localOptions.deviceToken = [credentials] { return credentials->deviceToken(); };
    DataManager::installSharedLocalDataService(
        std::make_shared<LocalDataService>(std::move(localOptions)));
    DataManager& data = DataManager::shared();
    AccountServices services;
    services.storedUserId = [credentials] { return credentials->userId(); };
    services.resetSyncCursors = [&configuration] {
        configuration.setLastSyncTimestamp(0);
        configuration.setLastChangesetVersion(0);
    };
    services.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    services.applyWriteBackResult = data.writeBackResultHook();
    data.setAccountServices(std::move(services));

    // The session with the cloud account service; its local removal stops, clears and deletes
    // what this process has of the account.
    AccountManager::Dependencies accountDeps;
    accountDeps.credentials = credentials;
    accountDeps.apiUrl = [&configuration] { return configuration.apiURL(); };
    accountDeps.log = [](const QString& line) { appLogText(line); };
    accountDeps.removal.caches = std::make_shared<AccountCacheRegistry>();
    // The master-key store whose items of the removed user go with the removal.
    KeyDerivationService::Dependencies keyStoreDeps;
    keyStoreDeps.environmentName = [&configuration] { return configuration.environment(); };
    keyStoreDeps.signedInUserId = [credentials] { return credentials->userId(); };
    keyStoreDeps.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    keyStoreDeps.keyring = keyring;
    const auto masterKeys = std::make_shared<KeyDerivationService>(std::move(keyStoreDeps));
    accountDeps.removal.deleteStoredKeys = [masterKeys](const QUuid& user) {
        masterKeys->removeKeys(user);
    };
    accountDeps.removal.clearSyncKey = [] { SyncKeyManager::shared().clear(); };
    accountDeps.removal.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    accountDeps.removal.destroyAccountSnapshot = [&data](const QUuid& user) {
        return data.destroyAccountSnapshot(user);
    };
    accountDeps.removal.resetSyncCheckpoints = [&configuration] {
        configuration.setLastSyncTimestamp(0);
        configuration.setLastChangesetVersion(0);
        configuration.setLastExtractedDbVersion(0);
    };
    AccountManager account(std::move(accountDeps));
    // The push-token manager reads this device's identifier from the stored credentials.
    PushTokenManager::installDeviceIdSource([credentials] { return credentials->deviceId(); });
    account.loadStoredSession();
    QElapsedTimer activationClock;
    activationClock.start();
    AccountActivation activation([&account] { return account.deviceTrustHeartbeat(); },
                                 [&activationClock] { return activationClock.elapsed(); });
    AppTimePulse timePulse(
        {}, [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });

    QQmlApplicationEngine engine;
    // The screens' module, style and fonts; the colour scheme and reduce motion
    // follow the desktop's settings portal from here on.
    installUi(engine);
    Theme::instance().followDesktop();
    QmlWindowBackend backend(engine, {{QString::fromLatin1(WindowManager::kSplash),
                                       QUrl(QStringLiteral("qrc:/qml/SplashWindow.qml"))},
                                      {QString::fromLatin1(WindowManager::kMain),
                                       QUrl(QStringLiteral("qrc:/qml/MainWindow.qml"))}});
    WindowManager windows(backend);
    engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &windows);
    // The app lock over the main window's content, for the whole run.
    AppLockController appLock(std::make_shared<BiometricAuthenticator>());
    appLock.setEventBuses(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    engine.rootContext()->setContextProperty(QStringLiteral("appLock"), &appLock);
    // The one clock of the views that show times relative to the present.
    engine.rootContext()->setContextProperty(QStringLiteral("timePulse"), &timePulse);

    LauncherEntryBadge badge(QGuiApplication::desktopFileName());
    UnreadThreads unread(
        [&data](int limit, std::function<void(QList<MessageThread>)> answer) {
            ThreadsQueryScope scope;
            scope.limit = limit;
            data.dbQueue().run(
                &data,
                [service = data.localDataService(), scope] {
                    QList<MessageThread> threads;
                    if (service != nullptr) {
                        for (Thread& row : service->fetchInboxThreads(scope)) {
                            MessageThread t;
                            t.threadRow = std::move(row);
                            threads.append(std::move(t));
                        }
                    }
                    return threads;
                },
                [answer = std::move(answer)](QFuture<QList<MessageThread>> done) {
                    answer(done.result());
                });
        },
        badge,
        [] { return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0}; });
    TrayMenu tray(unread, windows, {});
    QObject::connect(&tray, &TrayMenu::quitRequested, &app, [] { QCoreApplication::quit(); });

    RootRouterTarget target(windows);
    OAuthFlowRegistry flows;
    EventLoopScheduler scheduler;
    OAuthCallbacks callbacks(flows, target, target, scheduler);
    UrlRouter router(target, callbacks);

    // Crash reports of earlier runs leave from a queue of their own; this run's reports wait
    // for the next launch.
    DatabaseQueue crashReports(QStringLiteral("app.corvanta.crash.send"));

    const auto wallClock = [] {
        return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    };
    // The notification pieces; the services their responses act on (message actions, reminders,
    // navigation) are handed over as those services start.
    DesktopNotifications::Options notificationOptions;
    notificationOptions.scheduler = &scheduler;
    notificationOptions.wallClock = wallClock;
    notificationOptions.services.openMainWindow = [&windows] { windows.activateMainWindow(); };
    notificationOptions.services.now = wallClock;
    notificationOptions.services.calendar = [] { return Calendar::current(); };
    DesktopNotifications notifications(std::move(notificationOptions));
    // The snooze wake-ups of activities; the focus session and the start corrections are handed
    // over as their services start.
    ActivityHooks activityHooks;
    activityHooks.scheduleSnoozeWake = [&notifications](const QUuid& id, const QString& title,
                                                        Instant until, Instant now) {
        notifications.snoozes().schedule(SnoozeWakeScheduler::Kind::activity, id, title, until,
                                         now);
    };
    activityHooks.cancelSnoozeWake = [&notifications](const QUuid& id) {
        notifications.snoozes().cancel(SnoozeWakeScheduler::Kind::activity, id);
    };
    data.setActivityHooks(std::move(activityHooks));

    ShellHooks hooks;
    hooks.initCoreLogging = [] { corvanta_core::init_core_logging(); };
    hooks.startCrashReporting = [&crashReports] {
        const auto settings = crash_reporting::resolveSettings(
            [](const char* name) -> std::optional<QString> {
                if (!qEnvironmentVariableIsSet(name)) {
                    return std::nullopt;
                }
                return qEnvironmentVariable(name);
            },
            QStringLiteral(CORVANTA_CRASH_REPORTING_DSN), QGuiApplication::desktopFileName(),
            QCoreApplication::applicationVersion(), QStringLiteral(CORVANTA_BUILD_NUMBER));
        if (!settings) {
            return;
        }
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/CrashReports");
        if (!crash_reporting::installCrashHandler(folder)) {
            appLog("[CrashReportingService] The crash report folder could not be prepared");
            return;
        }
        crashReports.run([folder, settings] {
            crash_reporting::sendPendingReports(folder, *settings, [](const HttpRequest& r) {
                return UrlSession::shared().send(r);
            });
        });
    };
    hooks.flushConfiguration = [&configuration] { configuration.flush(); };
    AppShell shell(std::move(hooks), windows, &unread);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, &AppShell::willTerminate);
    shell.terminateOn(terminationSignals);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &shell,
                     [&shell, &activation, &timePulse](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             shell.didBecomeActive();
                             timePulse.activated();
                             activation.applicationBecameActive();
                         }
                     });

    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::requested, &app,
                         [&router, &windows](const SingleInstance::Request& request) {
                             if (!request.activationToken.isEmpty()) {
                                 qputenv("XDG_ACTIVATION_TOKEN", request.activationToken.toUtf8());
                             }
                             if (request.url) {
                                 router.openUrl(*request.url, windows.phase() == StartupPhase::ready
                                                                  ? QStringLiteral("main")
                                                                  : QStringLiteral("splash"));
                             } else {
                                 windows.reopen();
                             }
                         });
    }
    QObject::connect(&windows, &WindowManager::phaseChanged, &app, [&router, &windows] {
        router.startupStateChanged(windows.phase() == StartupPhase::ready);
    });

    shell.didFinishLaunching();
    tray.show();
    configuration.startup();
    // A local removal left pending by an earlier run is finished before the database opens.
    QCoro::connect(account.resumePendingForcedRemoval(), &app,
                   [&app, &windows, &data, &notifications, wallClock] {
                       data.startup().then(&app, [&windows, &data, &notifications, wallClock] {
                           const bool open = data.localDataService() != nullptr &&
                                             data.localDataService()->isConnected();
                           // Snooze wake-ups and kept reply drafts come back once the stored
                           // rows are loaded.
                           notifications.start(data.messages(), data.activities(), wallClock());
                           windows.startupPhaseChanged(open ? StartupPhase::ready
                                                            : StartupPhase::unauthenticated);
                       });
                   });
    if (url) {
        QTimer::singleShot(0, &app,
                           [&router, url] { router.openUrl(*url, QStringLiteral("splash")); });
    }
    return app.exec();
}
