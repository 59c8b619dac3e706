#include <csignal>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include "activities/activity_testutil.hpp"
#include "data/activities/focus_rows.hpp"
#include "data/data_manager.hpp"
#include "focus/focus_session_controller.hpp"
#include "focus/pomodoro_controller.hpp"
#include "live/change_center.hpp"
#include "models/uuid_text.hpp"
#include "shell/app_shell.hpp"
#include "shell/recording_windows_testutil.hpp"
#include "shell/shell_hooks_testutil.hpp"
#include "shell/termination_signals.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;

namespace {

constexpr double kFocusStart = 1'000'000.0;

QUuid focusIdOf(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

const QUuid kThisDevice = focusIdOf(900);
const QUuid kOtherDevice = focusIdOf(901);
const QUuid kActivity = focusIdOf(20);

enum class Owner { thisDevice, otherDevice, none };

std::optional<QString> deviceOf(const FocusSession& s) {
    if (!s.metadata || !s.metadata->contains(focus_keys::deviceId)) {
        return std::nullopt;
    }
    return s.metadata->value(focus_keys::deviceId).value().toString();
}

// A data manager without storage, a fake clock and the controllers over them. The account's
// sessions are "loaded" by `load()`: the first publication while the database counts as open.
struct FocusFixture {
    double clock = kFocusStart;
    bool open = false;
    QStringList logs;
    DataManager data{nullptr};
    FocusRows focusRows{data};
    AppFocusSessionController focus{AppFocusSessionController::Environment{
        .data = &data,
        .focusRows = &focusRows,
        .now = [this] { return Instant{clock}; },
        .deviceId = [] { return std::optional(kThisDevice); },
        .databaseOpen = [this] { return open; },
        .log = [this](const QString& line) { logs << line; }}};

    FocusFixture() {
        data.setClock([this] { return Instant{clock}; });
    }

    void load(QList<FocusSession> stored = {}) {
        open = true;
        data.publishFocusSessions(std::move(stored));
    }
    // The clock moves on and the one-second timer fires.
    void tickAt(double offset) {
        clock = kFocusStart + offset;
        focus.fireTick();
    }
    [[nodiscard]] FocusSession stored(const QUuid& id) const {
        for (const FocusSession& s : data.focusSessions()) {
            if (s.id == id) {
                return s;
            }
        }
        return {};
    }
};

FocusSession session(int n, Owner owner, FocusSession::Status status, double updatedOffset,
                     qint64 duration = 0) {
    FocusSession s;
    s.id = focusIdOf(n);
    s.activityId = kActivity;
    s.status = status;
    s.startedAt = Instant{kFocusStart - 3600};
    s.createdAt = s.startedAt;
    s.updatedAt = Instant{kFocusStart + updatedOffset};
    s.durationSeconds = duration;
    if (owner != Owner::none) {
        s.metadata = AnyMap{
            {focus_keys::deviceId, AnyCodable(QJsonValue(uuidUpper(
                                       owner == Owner::thisDevice ? kThisDevice : kOtherDevice)))}};
    }
    return s;
}

// The shell's services, the end of the running focus session pausing the fixture's.
class FocusEndingShellHooks final : public testing::RecordingShellHooks {
  public:
    FocusEndingShellHooks(QStringList& calls, FocusFixture& f)
        : RecordingShellHooks(calls), f_(f) {}
    void endRunningFocusSession() override { f_.focus.pauseForTermination(Instant{f_.clock}); }

  private:
    FocusFixture& f_;
};

}  // namespace

class FocusSessionTest : public QObject {
    Q_OBJECT

  private slots:
    // The write-back of a running session: 30 s after the last one, only for this device's
    // sessions (one naming no device once it has gone unwritten for over a minute, which then
    // names this device), and never before the first load.
    void heartbeat_data() {
        QTest::addColumn<int>("owner");
        QTest::addColumn<double>("updatedOffset");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<double>("tickOffset");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("updatedAfter");
        QTest::addColumn<bool>("namesThisDevice");
        const auto own = static_cast<int>(Owner::thisDevice);
        const auto other = static_cast<int>(Owner::otherDevice);
        const auto none = static_cast<int>(Owner::none);
        QTest::newRow("29 s: nothing written")
            << own << 0.0 << true << 29.0 << qint64{0} << 0.0 << true;
        QTest::newRow("30 s: the accrued time written")
            << own << 0.0 << true << 30.0 << qint64{30} << 30.0 << true;
        QTest::newRow("before the first load")
            << own << 0.0 << false << 30.0 << qint64{0} << 0.0 << true;
        QTest::newRow("another device's session")
            << other << 0.0 << true << 45.0 << qint64{0} << 0.0 << false;
        QTest::newRow("no device, written 50 s ago")
            << none << -5.0 << true << 45.0 << qint64{0} << -5.0 << false;
        QTest::newRow("no device, unwritten for 61 s: taken over")
            << none << -5.0 << true << 56.5 << qint64{61} << 56.5 << true;
    }
    void heartbeat() {
        QFETCH(int, owner);
        QFETCH(double, updatedOffset);
        QFETCH(bool, loaded);
        QFETCH(double, tickOffset);
        QFETCH(qint64, duration);
        QFETCH(double, updatedAfter);
        QFETCH(bool, namesThisDevice);
        FocusFixture f;
        const FocusSession s =
            session(1, static_cast<Owner>(owner), FocusSession::Status::running, updatedOffset);
        if (loaded) {
            f.load();
        }
        f.data.publishFocusSessions({s});
        QVERIFY(f.focus.isTicking());
        f.tickAt(tickOffset);
        const FocusSession after = f.stored(s.id);
        QCOMPARE(after.status, FocusSession::Status::running);
        QCOMPARE(after.durationSeconds, std::optional(duration));
        QCOMPARE(after.updatedAt, Instant{kFocusStart + updatedAfter});
        QCOMPARE(deviceOf(after) == uuidUpper(kThisDevice), namesThisDevice);
    }

    // A heartbeat 30 s after the last one but less than a second after the session's last
    // write (one that came in from storage) moves only the heartbeat; the next counts from it.
    void heartbeatBelowOneSecond() {
        FocusFixture f;
        f.load();
        f.focus.startSession(kActivity);
        const QUuid id = f.focus.runningSession()->id;
        FocusSession reloaded = f.stored(id);
        reloaded.updatedAt = Instant{kFocusStart + 29.5};
        reloaded.durationSeconds = 29;
        f.data.publishFocusSessions({reloaded});
        f.tickAt(30);
        QCOMPARE(f.stored(id), reloaded);
        f.tickAt(59.9);
        QCOMPARE(f.stored(id), reloaded);
        f.tickAt(60);
        QCOMPARE(f.stored(id).durationSeconds, std::optional<qint64>(59));
        QCOMPARE(f.stored(id).updatedAt, Instant{kFocusStart + 60});
    }

    // The launch repair runs once, on the first load: this device's running sessions (and
    // unwritten ones naming no device) are paused with the time of their last write; the rest
    // are left as they are.
    void launchReconciliation() {
        FocusFixture f;
        const QList<FocusSession> stored{
            session(1, Owner::thisDevice, FocusSession::Status::running, -600, 1200),
            session(2, Owner::otherDevice, FocusSession::Status::running, -600, 1200),
            session(3, Owner::none, FocusSession::Status::running, -30, 1200),
            session(4, Owner::none, FocusSession::Status::running, -90, 1200),
            session(5, Owner::thisDevice, FocusSession::Status::paused, -600, 1200),
        };
        // Published while no account database is open: not the load.
        f.data.publishFocusSessions(stored);
        QVERIFY(!f.focus.hasLoaded());
        QCOMPARE(f.stored(focusIdOf(1)).status, FocusSession::Status::running);
        f.clock = kFocusStart + 5;
        f.load(stored);
        QVERIFY(f.focus.hasLoaded());
        const auto check = [&f](int n, FocusSession::Status status, double updated) {
            const FocusSession s = f.stored(focusIdOf(n));
            QCOMPARE(s.status, status);
            QCOMPARE(s.updatedAt, Instant{kFocusStart + updated});
            QCOMPARE(s.durationSeconds, std::optional<qint64>(1200));
            QVERIFY(!s.endedAt);
        };
        check(1, FocusSession::Status::paused, 5);
        check(2, FocusSession::Status::running, -600);
        check(3, FocusSession::Status::running, -30);
        check(4, FocusSession::Status::paused, 5);
        check(5, FocusSession::Status::paused, -600);
        QCOMPARE(deviceOf(f.stored(focusIdOf(4))), uuidUpper(kThisDevice));
        QCOMPARE(f.logs, (QStringList{
                             u"[FocusSession] reconciled stale running session "_qs +
                                 uuidUpper(focusIdOf(1)) + u" on launch"_qs,
                             u"[FocusSession] reconciled stale running session "_qs +
                                 uuidUpper(focusIdOf(4)) + u" on launch"_qs,
                         }));
        // Later loads repair nothing.
        f.clock = kFocusStart + 200;
        f.data.publishFocusSessions(
            {session(6, Owner::thisDevice, FocusSession::Status::running, 100)});
        QCOMPARE(f.stored(focusIdOf(6)).status, FocusSession::Status::running);
        QCOMPARE(f.logs.size(), 2);
    }

    // Signing out leaves this device's session running in storage. When an account opens
    // again in the same run, its first load repairs it like a launch does: the hour spent
    // signed out is never written back as focus time.
    void signOutAndInAgain() {
        FocusFixture f;
        f.load();
        f.focus.startSession(kActivity);
        const QUuid id = f.focus.runningSession()->id;
        f.tickAt(30);
        const FocusSession lastWritten = f.stored(id);
        QCOMPARE(lastWritten.durationSeconds, std::optional<qint64>(30));
        // Sign-out: the lists are emptied, then the database closes.
        f.data.publishFocusSessions({});
        f.focus.accountClosed();
        f.open = false;
        f.clock = kFocusStart + 3630;
        f.load({lastWritten});
        QCOMPARE(f.stored(id).status, FocusSession::Status::paused);
        QCOMPARE(f.stored(id).durationSeconds, std::optional<qint64>(30));
        f.tickAt(3700);
        QCOMPARE(f.stored(id).durationSeconds, std::optional<qint64>(30));
    }

    // Starting a session pauses the one running (its time folded in) and names this device;
    // the new one is the running session.
    void startWhileRunning() {
        FocusFixture f;
        f.load();
        f.focus.startSession(kActivity);
        const QUuid first = f.focus.runningSession()->id;
        f.clock = kFocusStart + 50.8;
        f.focus.startPomodoro(std::nullopt, 1500, 300);
        const FocusSession second = *f.focus.runningSession();
        QVERIFY(second.id != first);
        QCOMPARE(second.status, FocusSession::Status::running);
        QCOMPARE(deviceOf(second), uuidUpper(kThisDevice));
        const FocusSession old = f.stored(first);
        QCOMPARE(old.status, FocusSession::Status::paused);
        QCOMPARE(old.durationSeconds, std::optional<qint64>(50));
        QCOMPARE(deviceOf(old), uuidUpper(kThisDevice));
        // The old one stays paused: its time no longer grows.
        f.tickAt(400);
        QCOMPARE(f.stored(first).durationSeconds, std::optional<qint64>(50));
    }

    // The activity menu's "Start focus" goes through the controller: the session names this
    // device and its block starts then.
    void menuStartsThroughController() {
        FocusFixture f;
        f.load();
        QStringList direct;
        testing::RecordingActivityWrites writes(direct);
        ActivityServices services;
        services.writes = &writes;
        services.focus = &f.focus;
        services.now = [&f] { return Instant{f.clock}; };
        Activity activity;
        activity.id = kActivity;
        const ActivityGroupAssignmentMenu menu{activity, {}};
        QVERIFY(menu.startFocus(services));
        QVERIFY(direct.isEmpty());
        const FocusSession s = *f.focus.runningSession();
        QCOMPARE(s.activityId, std::optional(kActivity));
        QCOMPARE(deviceOf(s), uuidUpper(kThisDevice));
        QVERIFY(!menu.startFocus(services));  // one is running now
    }

    // Pause, resume and stop: paused time is never counted; stopping a paused session
    // completes it at the stop time and writes the work log of its last stretch.
    void pauseResumeStop() {
        FocusFixture f;
        f.load();
        QSignalSpy changed(&f.focus, &FocusSessionController::changed);
        f.focus.startSession(kActivity);
        QVERIFY(f.focus.isTicking());
        f.focus.noteActivityCompleted(focusIdOf(21));
        f.focus.noteActivityCompleted(focusIdOf(21));
        f.clock = kFocusStart + 10;
        f.focus.pause(Instant{f.clock});
        QVERIFY(!f.focus.isTicking());
        f.clock = kFocusStart + 20;
        f.focus.pause(Instant{f.clock});  // a second pause changes nothing
        QCOMPARE(f.focus.runningSession()->updatedAt, Instant{kFocusStart + 10});
        QCOMPARE(f.focus.elapsedText(), std::optional(u"00:10"_qs));
        f.clock = kFocusStart + 100;
        f.focus.stopSession(Instant{f.clock});
        QVERIFY(!f.focus.runningSession());
        QVERIFY(!f.focus.elapsedText());
        const FocusSession done = f.data.focusSessions().first();
        QCOMPARE(done.status, FocusSession::Status::completed);
        QCOMPARE(done.durationSeconds, std::optional<qint64>(10));
        QCOMPARE(done.endedAt, std::optional(Instant{kFocusStart + 100}));
        QCOMPARE(f.data.workLogs().size(), 1);
        const WorkLog log = f.data.workLogs().first();
        QCOMPARE(log.activityId, kActivity);
        QCOMPARE(log.focusSessionId, std::optional(done.id));
        QCOMPARE(log.durationSeconds, std::optional<qint64>(10));
        QCOMPARE(log.startedAt, std::optional(Instant{kFocusStart}));
        QCOMPARE(log.metadata->value(focus_keys::completedActivityIds).value(),
                 QJsonValue(QJsonArray{uuidUpper(focusIdOf(21))}));
        QVERIFY(!log.metadata->contains(focus_keys::eventIds));
        QVERIFY(changed.size() > 0);
    }

    // The Pomodoro run without any screen: each phase ends on the tick after it ran out;
    // three short breaks, then a long one; every work phase writes its work log.
    void pomodoroCycle() {
        FocusFixture f;
        AppPomodoroController pomodoro(&f.focus, [&f] { return Instant{f.clock}; });
        f.load();
        f.focus.startPomodoro(kActivity, 1500, 300);
        QCOMPARE(pomodoro.remainingText(), std::optional(u"25:00"_qs));
        double at = 0;
        QList<qint64> breaks;
        for (int cycle = 1; cycle <= 4; ++cycle) {
            at += 1499;
            f.tickAt(at);
            QCOMPARE(f.focus.pomodoroState()->phase, PomodoroState::Phase::work);
            at += 1;
            f.tickAt(at);
            const PomodoroState rest = *f.focus.pomodoroState();
            QCOMPARE(rest.phase, PomodoroState::Phase::rest);
            QCOMPARE(rest.cycle, cycle);
            breaks << *f.focus.pomodoroRemainingSeconds();
            at += static_cast<double>(breaks.last());
            f.tickAt(at);
            QCOMPARE(f.focus.pomodoroState()->phase, PomodoroState::Phase::work);
            QCOMPARE(f.focus.pomodoroState()->cycle, cycle + 1);
        }
        QCOMPARE(breaks, (QList<qint64>{300, 300, 300, 1500}));
        QCOMPARE(f.data.workLogs().size(), 4);
        for (const WorkLog& log : f.data.workLogs()) {
            QCOMPARE(log.durationSeconds, std::optional<qint64>(1500));
        }
    }

    // A session whose metadata lacks the cycle reads cycle 0: its break is the long one. An
    // overrun counts into the ending phase; another device's Pomodoro is not advanced here.
    void pomodoroEdges() {
        FocusFixture f;
        AppPomodoroController pomodoro(&f.focus, [&f] { return Instant{f.clock}; });
        FocusSession rest = session(1, Owner::thisDevice, FocusSession::Status::paused, 0, 100);
        rest.metadata->insert(focus_keys::phase, AnyCodable(QJsonValue(u"break"_qs)));
        rest.metadata->insert(focus_keys::phaseStart, AnyCodable(QJsonValue(100)));
        f.load({rest});
        QCOMPARE(f.focus.pomodoroState()->cycle, 0);
        QCOMPARE(f.focus.pomodoroRemainingSeconds(), std::optional<qint64>(1500));
        QCOMPARE(pomodoro.remainingText(), std::optional(u"25:00"_qs));
        f.focus.stopSession(Instant{f.clock});
        QVERIFY(f.data.workLogs().isEmpty());  // a stop in a break writes no work log

        FocusSession theirs = session(2, Owner::otherDevice, FocusSession::Status::running, 0);
        writePomodoroState(theirs, PomodoroState{PomodoroState::Phase::work, 1, 60, 30, 0});
        f.data.publishFocusSessions({theirs});
        f.tickAt(200);
        QCOMPARE(f.focus.pomodoroRemainingSeconds(), std::optional<qint64>(0));
        QCOMPARE(f.stored(theirs.id), theirs);

        f.focus.startPomodoro(kActivity, 60, 30);  // pauses theirs first
        QCOMPARE(f.stored(theirs.id).status, FocusSession::Status::paused);
        f.clock = kFocusStart + 300;  // ran over by 40 s while nothing ticked
        pomodoro.advanceIfDue();
        QCOMPARE(f.focus.pomodoroState()->phase, PomodoroState::Phase::rest);
        QCOMPARE(f.focus.pomodoroState()->phaseStartElapsed, 100);
        QCOMPARE(f.data.workLogs().last().durationSeconds, std::optional<qint64>(100));
    }

    // Commands: ending a phase on a paused session changes nothing; restarting a paused phase
    // takes its frozen time as the phase start; a reset in a break returns to work, cycle 1,
    // without a work log.
    void pomodoroCommands() {
        FocusFixture f;
        f.load();
        f.focus.startPomodoro(kActivity, 1500, 300);
        f.focus.advancePomodoroPhase(Instant{kFocusStart + 100});
        QCOMPARE(f.data.workLogs().size(), 1);
        f.focus.pause(Instant{kFocusStart + 150});
        const FocusSession paused = *f.focus.runningSession();
        f.focus.advancePomodoroPhase(Instant{kFocusStart + 170});
        QCOMPARE(*f.focus.runningSession(), paused);
        f.focus.restartPomodoroPhase(Instant{kFocusStart + 200});
        PomodoroState state = *f.focus.pomodoroState();
        QCOMPARE(state, (PomodoroState{PomodoroState::Phase::rest, 1, 1500, 300, 150}));
        QCOMPARE(f.focus.runningSession()->durationSeconds, std::optional<qint64>(150));
        f.focus.resume(Instant{kFocusStart + 300});
        f.focus.resetPomodoro(Instant{kFocusStart + 310});
        state = *f.focus.pomodoroState();
        QCOMPARE(state, (PomodoroState{PomodoroState::Phase::work, 1, 1500, 300, 160}));
        QCOMPARE(f.data.workLogs().size(), 1);
    }

    void pomodoroStateParsing_data() {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("cycle");
        QTest::addColumn<qint64>("work");
        QTest::addColumn<qint64>("start");
        QTest::newRow("empty") << QVariantMap{} << false << qint64{0} << qint64{0} << qint64{0};
        QTest::newRow("phase only, defaults") << QVariantMap{{"pomodoro_phase", "work"}} << true
                                              << qint64{0} << qint64{1500} << qint64{0};
        QTest::newRow("unknown phase") << QVariantMap{{"pomodoro_phase", "Work"}} << false
                                       << qint64{0} << qint64{0} << qint64{0};
        QTest::newRow("phase not a text")
            << QVariantMap{{"pomodoro_phase", 1}} << false << qint64{0} << qint64{0} << qint64{0};
        QTest::newRow("wrongly typed integers each fall back")
            << QVariantMap{{"pomodoro_phase", "break"},
                           {"pomodoro_cycle", "3"},
                           {"pomodoro_work_seconds", 2.5},
                           {"pomodoro_phase_start_elapsed", 40}}
            << true << qint64{0} << qint64{1500} << qint64{40};
    }
    void pomodoroStateParsing() {
        QFETCH(QVariantMap, metadata);
        QFETCH(bool, present);
        FocusSession s;
        AnyMap m;
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
            m.insert(it.key(), AnyCodable(QJsonValue::fromVariant(it.value())));
        }
        s.metadata = m;
        const auto state = readPomodoroState(s);
        QCOMPARE(state.has_value(), present);
        if (present) {
            QTEST(state->cycle, "cycle");
            QTEST(state->workSeconds, "work");
            QTEST(state->phaseStartElapsed, "start");
            FocusSession written = s;
            writePomodoroState(written, *state);
            QCOMPARE(readPomodoroState(written), state);
        }
    }

    // Quitting (the session's end) and SIGTERM run the shell's termination sequence, which
    // pauses this device's running session at that moment; another device's stays running.
    void terminationPauses_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("paused");
        QTest::newRow("quit") << false << static_cast<int>(Owner::thisDevice) << true;
        QTest::newRow("SIGTERM") << true << static_cast<int>(Owner::thisDevice) << true;
        QTest::newRow("quit, another device's session")
            << false << static_cast<int>(Owner::otherDevice) << false;
    }
    void terminationPauses() {
        QFETCH(bool, bySignal);
        QFETCH(int, owner);
        QFETCH(bool, paused);
        FocusFixture f;
        f.load();
        f.data.publishFocusSessions(
            {session(1, static_cast<Owner>(owner), FocusSession::Status::running, 0, 5)});
        QStringList calls;
        RecordingWindows windows(calls);
        ChangeCenter changes;
        WindowManager manager(windows, changes);
        QStringList shellCalls;
        FocusEndingShellHooks hooks(shellCalls, f);
        AppShell shell(hooks, manager, nullptr);
        TerminationSignals signals_;
        shell.terminateOn(signals_);
        f.clock = kFocusStart + 42.5;
        if (bySignal) {
            QSignalSpy received(&signals_, &TerminationSignals::received);
            ::raise(SIGTERM);
            QTRY_COMPARE(received.size(), 1);
        } else {
            shell.willTerminate();
        }
        const FocusSession s = f.stored(focusIdOf(1));
        QCOMPARE(s.status, paused ? FocusSession::Status::paused : FocusSession::Status::running);
        if (paused) {
            QCOMPARE(s.durationSeconds, std::optional<qint64>(47));
            QCOMPARE(s.updatedAt, Instant{kFocusStart + 42.5});
            QVERIFY(!s.endedAt);
        }
    }
};

QTEST_GUILESS_MAIN(FocusSessionTest)
#include "focus_controller_test.moc"
