// Runs on a virtual X display (xvfb-run); the key presses come from xdotool through the XTEST
// extension, as a user's would.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "appmodel/app_data_model.hpp"
#include "live/scheduler.hpp"
#include "palette/palette_testutil.hpp"
#include "shell/recording_windows_testutil.hpp"
#include "shell/window_manager.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "system/hotkey/palette_request.hpp"
#include "system/hotkey/x11_hotkey_backend.hpp"

using namespace corvanta::desktop;

namespace {

// Shared by both chords, so they differ only in the key and a mix-up between them shows in the
// tests.
constexpr quint32 kCtrlMeta = Qt::ControlModifier | Qt::MetaModifier;
const HotkeyChord kChordM{Qt::Key_M, kCtrlMeta};
const HotkeyChord kChordK{Qt::Key_K, kCtrlMeta};

// `keys`: xdotool's key sequences, separated by blanks, pressed one after the other.
void pressKeys(const QString& keys) {
    // Blocks until xdotool has exited. The blanks separate arguments, so "Caps_Lock ctrl+super+m
    // Caps_Lock" is pressed as three sequences. If the program cannot be started, the result is
    // negative and the check fails.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               QStringList{QStringLiteral("key")} + keys.split(u' ')),
             0);
}

// Every call opens a separate backend, so a second one can act as another application competing
// for a chord. Without a display no test here can run, so the process is aborted.
std::unique_ptr<X11HotkeyBackend> openX11() {
    auto backend = X11HotkeyBackend::open();
    if (!backend) {
        qFatal("no X display: %s", qPrintable(backend.error().text()));
    }
    return std::move(*backend);
}

}  // namespace

// Each test gets new windows, manager, model and service from init(). A new X11 backend every time
// keeps chords registered by one test from reaching the next.
class GlobalHotkeyTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;
    ChangeCenter center_;
    QStringList windowCalls_;
    std::unique_ptr<RecordingWindows> windows_;
    std::unique_ptr<WindowManager> manager_;
    std::unique_ptr<AppDataModel> model_;
    std::unique_ptr<GlobalHotkeyService> service_;

    // Presses `keys` with the palette closed and tells whether it opened: waiting up to 5 s for
    // a press that should open it, 300 ms for one that should not.
    bool paletteOpensOn(const QString& keys, bool expected) {
        // Closed first, or a palette left open by an earlier press would pass for one opened by
        // this press.
        model_->setShowCommandPalette(false);
        windowCalls_.clear();
        pressKeys(keys);
        if (expected) {
            return QTest::qWaitFor([this] { return model_->showCommandPalette(); }, 5000);
        }
        // Nothing signals that a press was ignored, so the full time is waited before looking.
        QTest::qWait(300);
        return model_->showCommandPalette();
    }

  private slots:
    void init() {
        windows_ = std::make_unique<RecordingWindows>(windowCalls_);
        manager_ = std::make_unique<WindowManager>(*windows_, center_);
        // Signed in: the palette opens over the main window.
        manager_->startupPhaseChanged(StartupPhase::ready);
        // Reaching the ready phase may itself open windows; those calls are not part of what a
        // press does.
        windowCalls_.clear();
        model_ = paletteTestModel(scheduler_);
        // Connects the request posted to the centre with the manager and the model, so a press can
        // be followed through to the palette's shown state.
        showCommandPaletteOnRequest(*manager_, *model_);
        service_ = std::make_unique<GlobalHotkeyService>(openX11(), center_);
    }
    void cleanup() {
        // The service goes first, so no press can arrive while the model, manager and windows are
        // taken down. The manager uses the windows and therefore goes before them.
        service_.reset();
        model_.reset();
        manager_.reset();
        windows_.reset();
    }

    void pressOpensThePalette() {
        QVERIFY(service_->registerChord(kChordM));
        QCOMPARE(service_->activeChord(), std::optional(kChordM));
        QCOMPARE(service_->lastError(), 0);
        QVERIFY(paletteOpensOn(QStringLiteral("ctrl+super+m"), true));
        // The order matters: the main window is opened, then activated.
        QCOMPARE(windowCalls_,
                 (QStringList{QStringLiteral("open corvanta-main"), QStringLiteral("activate")}));
        // Pressed while shown (the main window comes forward again), the palette stays shown.
        windowCalls_.clear();
        pressKeys(QStringLiteral("ctrl+super+m"));
        // The palette is already shown, so its state cannot tell when the second press has
        // arrived; the two window calls can.
        QTRY_COMPARE(windowCalls_.size(), 2);
        QVERIFY(model_->showCommandPalette());
        // With Caps Lock on the chord still fires.
        QVERIFY(paletteOpensOn(QStringLiteral("Caps_Lock ctrl+super+m Caps_Lock"), true));
    }

    // Each row departs from Ctrl+Meta+M in one respect, so a failing row tells which part of the
    // match is too loose.
    void otherChordsPassBy_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("a modifier missing") << QStringLiteral("ctrl+m");
        QTest::newRow("a modifier more") << QStringLiteral("ctrl+shift+super+m");
        QTest::newRow("another key") << QStringLiteral("ctrl+super+n");
    }
    void otherChordsPassBy() {
        QFETCH(QString, keys);
        QVERIFY(service_->registerChord(kChordM));
        QVERIFY(!paletteOpensOn(keys, false));
    }

    void takenChordKeepsTheOldOne() {
        QVERIFY(service_->registerChord(kChordM));
        const auto other = openX11();
        QVERIFY(other->grab(kChordK));

        QSignalSpy changed(service_.get(), &GlobalHotkeyService::activeChordChanged);
        // Besides hiding the line, this makes the test fail if the message never comes.
        QTest::ignoreMessage(QtInfoMsg,
                             "[GlobalHotkeyService] XGrabKey failed: status=10 (chord likely "
                             "already taken by another app)");
        const auto result = service_->registerChord(kChordK);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, GlobalHotkeyErrorKind::taken);
        // 10 is X's BadAccess, the error for a grab that another client already holds.
        QCOMPARE(result.error().status, 10);
        QCOMPARE(result.error().text(),
                 QStringLiteral(
                     "XGrabKey failed: status=10 (chord likely already taken by another app)"));
        QCOMPARE(service_->lastError(), 10);
        QCOMPARE(service_->lastErrorText(), result.error().text());
        QCOMPARE(service_->activeChord(), std::optional(kChordM));
        // The old chord was dropped and grabbed again within the call, so listeners see no change.
        QCOMPARE(changed.count(), 0);
        QVERIFY(paletteOpensOn(QStringLiteral("ctrl+super+m"), true));
        // The other client's chord is still its own.
        QVERIFY(!paletteOpensOn(QStringLiteral("ctrl+super+k"), false));

        // A later success clears the error.
        other->ungrab();
        QVERIFY(service_->registerChord(kChordK));
        QCOMPARE(service_->lastError(), 0);
        QVERIFY(service_->lastErrorText().isEmpty());
    }

    void reRegisteringDropsThePreviousGrab() {
        QVERIFY(service_->registerChord(kChordM));
        // The chord that is active already registers again: it does not collide with itself.
        QVERIFY(service_->registerChord(kChordM));
        QVERIFY(service_->registerChord(kChordK));
        QCOMPARE(service_->activeChord(), std::optional(kChordK));
        QVERIFY(!paletteOpensOn(QStringLiteral("ctrl+super+m"), false));
        QVERIFY(paletteOpensOn(QStringLiteral("ctrl+super+k"), true));
        // Another client can take the dropped chord, not the active one.
        const auto other = openX11();
        // M can be taken only because registering K released it; K is refused because the service
        // still holds it.
        QVERIFY(other->grab(kChordM));
        QVERIFY(!other->grab(kChordK));
        // Clears the other client's grab of M, so that it can try K after the service has released
        // it.
        other->ungrab();

        service_->unregister();
        QCOMPARE(service_->activeChord(), std::nullopt);
        QVERIFY(!paletteOpensOn(QStringLiteral("ctrl+super+k"), false));
        QVERIFY(other->grab(kChordK));
    }

    void unsupportedKeyFails() {
        QVERIFY(service_->registerChord(kChordM));
        // 0x1000000 is the value of Qt::Key_Escape, printed in hex without its leading zero.
        QTest::ignoreMessage(QtInfoMsg, "[GlobalHotkeyService] no X key for 0x1000000");
        const auto result = service_->registerChord({Qt::Key_Escape, kCtrlMeta});
        QVERIFY(!result);
        QCOMPARE(result.error().kind, GlobalHotkeyErrorKind::unsupportedKey);
        // -1 and not an X error code, because the key was refused before any request went to the
        // server. The old chord M is grabbed again, as after a taken chord.
        QCOMPARE(service_->lastError(), -1);
        QCOMPARE(service_->activeChord(), std::optional(kChordM));
    }

    void withoutBackendEveryRegistrationFails() {
        GlobalHotkeyService none(nullptr, center_, QStringLiteral("no hot key here"));
        QTest::ignoreMessage(QtInfoMsg, "[GlobalHotkeyService] no hot key here");
        const auto result = none.registerChord(kChordM);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, GlobalHotkeyErrorKind::unavailable);
        QCOMPARE(none.activeChord(), std::nullopt);
        // Must return without touching the missing backend, which holds because no chord is
        // active.
        none.unregister();
        // With no active chord the text comes from the default chord, Ctrl+Meta+M.
        QCOMPARE(none.displayString(), QStringLiteral("Meta+Ctrl+M"));
    }

    void displayStringFillsFromTheActiveChord() {
        QCOMPARE(service_->displayString(), QStringLiteral("Meta+Ctrl+M"));
        QVERIFY(service_->registerChord({Qt::Key_Space, Qt::AltModifier}));
        QCOMPARE(service_->displayString(), QStringLiteral("Alt+Space"));
        // Only the key is given, so Alt comes from the active Alt+Space.
        QCOMPARE(service_->displayString(quint32(Qt::Key_K)), QStringLiteral("Alt+K"));
        // Zero modifiers are given explicitly, so Alt is not filled in and only the key remains.
        QCOMPARE(service_->displayString(std::nullopt, 0U), QStringLiteral("Space"));
    }
};

QTEST_GUILESS_MAIN(GlobalHotkeyTest)
#include "global_hotkey_test.moc"
