#include <csignal>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "live/change_center.hpp"
#include "shell/app_shell.hpp"
#include "shell/recording_windows_testutil.hpp"
#include "shell/shell_hooks_testutil.hpp"
#include "shell/termination_signals.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;

class AppShellTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QSettings().clear(); }

    // The launch sequence, activation and the termination sequence (run once, whether the
    // session, the tray or a signal ends the application).
    void launchAndTerminationOrder() {
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        testing::RecordingShellHooks hooks(calls);
        AppShell shell(hooks, manager, nullptr);

        shell.didFinishLaunching();
        QCOMPARE(calls,
                 (QStringList{"initCoreLogging", "startCrashReporting", "open corvanta-splash",
                              "requestNotificationAuthorization", "registerGlobalHotkey"}));
        QCOMPARE(QSettings().value(AppShell::kGlobalHotkeyEnabled), QVariant(true));
        calls.clear();
        shell.didBecomeActive();
        QCOMPARE(calls, (QStringList{"retryPendingPushRegistration", "checkDeviceTrust"}));
        calls.clear();
        shell.willTerminate();
        shell.willTerminate();
        QCOMPARE(calls, (QStringList{"endRunningFocusSession", "flushConfiguration",
                                     "unregisterGlobalHotkey", "stopMcpServer"}));
    }

    void hotkeyTurnedOffStaysOff() {
        QSettings().setValue(AppShell::kGlobalHotkeyEnabled, false);
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        testing::RecordingShellHooks hooks(calls);
        AppShell shell(hooks, manager, nullptr);
        shell.didFinishLaunching();
        QVERIFY(!calls.contains(QStringLiteral("registerGlobalHotkey")));
        QCOMPARE(QSettings().value(AppShell::kGlobalHotkeyEnabled), QVariant(false));
    }

    // Start-up moves between the splash and the main window; the bridge reopens the closed
    // main window; the palette comes after the window.
    void windowTransitions() {
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        QSignalSpy palette(&manager, &WindowManager::commandPaletteRequested);

        manager.launch();
        manager.startupPhaseChanged(StartupPhase::onboarding);
        QCOMPARE(calls, QStringList{"open corvanta-splash"});
        calls.clear();
        manager.startupPhaseChanged(StartupPhase::ready);
        QCOMPARE(calls, (QStringList{"open corvanta-main", "close corvanta-splash"}));
        calls.clear();

        // Open main window: only brought forward.
        manager.activateMainWindow();
        QCOMPARE(calls, (QStringList{"activate", "open corvanta-main"}));
        calls.clear();

        // Closed by the user: activation goes through the bridge, once.
        windows.open_.clear();
        manager.activateMainWindow();
        QCOMPARE(calls, QStringList{"activate"});
        QTRY_COMPARE(calls, (QStringList{"activate", "open corvanta-main", "activate"}));
        calls.clear();

        // Reopen with a visible window does nothing; without, brings the main one forward.
        manager.reopen();
        QVERIFY(calls.isEmpty());
        windows.visible = false;
        manager.reopen();
        QCOMPARE(calls, QStringList{"open corvanta-main"});
        calls.clear();
        windows.visible = true;

        changes.post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
        QTRY_COMPARE(palette.size(), 1);
        QCOMPARE(calls, (QStringList{"open corvanta-main", "activate"}));
        calls.clear();

        manager.startupPhaseChanged(StartupPhase::unauthenticated);
        QCOMPARE(calls, (QStringList{"open corvanta-splash", "close corvanta-main", "activate"}));
        calls.clear();

        // A splash shown when start-up is ready already leaves at once.
        manager.startupPhaseChanged(StartupPhase::ready);
        calls.clear();
        manager.launch();
        QCOMPARE(calls, (QStringList{"open corvanta-splash", "open corvanta-main",
                                     "close corvanta-splash"}));
    }

    // Hiding the application takes the main window away and says so once; the window comes
    // back the usual way.
    void hideApplication() {
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        QSignalSpy hidden(&manager, &WindowManager::applicationHidden);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        calls.clear();
        manager.hideApplication();
        QCOMPARE(calls, QStringList{"close corvanta-main"});
        QCOMPARE(hidden.size(), 1);
        calls.clear();
        windows.visible = false;
        manager.reopen();
        QTRY_COMPARE(calls, (QStringList{"open corvanta-main", "activate"}));
    }

    // Until start-up is ready (signed out, onboarding, still launching) no way to the main
    // window opens it: each brings the start-up window forward, and the palette stays shut.
    void mainWindowOnlyOnceReady_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("way");
        const QList<std::pair<const char*, StartupPhase>> phases{
            {"signed out", StartupPhase::unauthenticated},
            {"onboarding", StartupPhase::onboarding},
            {"launching", StartupPhase::launching}};
        const QStringList ways{"activate", "reopen", "open-main change", "palette change"};
        for (const auto& [name, phase] : phases) {
            for (int way = 0; way < ways.size(); ++way) {
                QTest::addRow("%s, %s", name, qPrintable(ways[way]))
                    << static_cast<int>(phase) << way;
            }
        }
    }
    void mainWindowOnlyOnceReady() {
        QFETCH(int, phase);
        QFETCH(int, way);
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        QSignalSpy palette(&manager, &WindowManager::commandPaletteRequested);
        manager.launch();
        manager.startupPhaseChanged(StartupPhase::ready);
        manager.startupPhaseChanged(static_cast<StartupPhase>(phase));
        windows.open_.clear();
        windows.visible = false;
        calls.clear();
        switch (way) {
            case 0:
                manager.activateMainWindow();
                break;
            case 1:
                manager.reopen();
                break;
            case 2:
                changes.post({QString::fromLatin1(kOpenMainWindow), {}, {}});
                break;
            default:
                changes.post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
                break;
        }
        QTRY_COMPARE(calls, (QStringList{"open corvanta-splash", "activate"}));
        QTest::qWait(20);
        QCOMPARE(calls, (QStringList{"open corvanta-splash", "activate"}));
        QCOMPARE(palette.size(), 0);
    }

    // A termination signal arrives as a queued Qt signal on this thread and runs the
    // termination sequence once.
    void terminationSignal() {
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        testing::RecordingShellHooks hooks(calls);
        AppShell shell(hooks, manager, nullptr);
        TerminationSignals signals_;
        QVERIFY(signals_.isInstalled());
        shell.terminateOn(signals_);
        QSignalSpy received(&signals_, &TerminationSignals::received);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(0).at(0).toInt(), SIGHUP);
        QCOMPARE(received.at(1).at(0).toInt(), SIGTERM);
        QCOMPARE(calls, (QStringList{"endRunningFocusSession", "flushConfiguration",
                                     "unregisterGlobalHotkey", "stopMcpServer"}));
    }
};

QTEST_GUILESS_MAIN(AppShellTest)
#include "app_shell_test.moc"
