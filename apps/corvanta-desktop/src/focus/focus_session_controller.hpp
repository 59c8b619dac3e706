#pragma once

// The application's focus-session controller over the data manager's focus sessions and work
// logs: the session in progress, its one-second clock, the write-back of its accrued time,
// the repair of sessions an earlier launch left running, the Pomodoro phases kept in the
// session's metadata and the work logs written when a stretch of work ends.
//
// Sessions replicate to the user's other devices, so each one names the device that runs it
// ("device_id" in its metadata). Only this device's sessions are repaired, written back and
// advanced automatically; a session that names no device counts as this device's once it has
// not been written for over a minute. Nothing of that happens before the account's sessions
// were first loaded from storage.

#include <QList>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include "activities/activity_menus.hpp"
#include "activities/activity_timer.hpp"
#include "models/focus_session.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;
class FocusRows;

namespace focus_keys {
inline constexpr auto deviceId = "device_id";
inline constexpr auto pomodoro = "pomodoro";
inline constexpr auto phase = "pomodoro_phase";
inline constexpr auto cycle = "pomodoro_cycle";
inline constexpr auto workSeconds = "pomodoro_work_seconds";
inline constexpr auto breakSeconds = "pomodoro_break_seconds";
inline constexpr auto phaseStart = "pomodoro_phase_start_elapsed";
inline constexpr auto completedActivityIds = "completed_activity_ids";
inline constexpr auto eventIds = "event_ids";
}  // namespace focus_keys

// The session's Pomodoro state: present only when "pomodoro_phase" is the text "work" or
// "break"; each integer key that is missing or not an integer reads its default.
[[nodiscard]] std::optional<PomodoroState> readPomodoroState(const FocusSession& session);
// Writes the state into the session's metadata, keeping its other keys.
void writePomodoroState(FocusSession& session, const PomodoroState& state);
// A work phase lasts the work seconds; a break 1500 s when the cycle is a multiple of 4, else
// the break seconds.
[[nodiscard]] qint64 pomodoroPhaseSeconds(const PomodoroState& state);

class AppFocusSessionController final : public FocusSessionController, public FocusController {
    Q_OBJECT

  public:
    static constexpr double kHeartbeatSeconds = 30.0;
    // How long a session that names no device must have gone unwritten before this device
    // takes it as its own.
    static constexpr double kUnclaimedSessionSeconds = 60.0;

    struct Environment {
        DataManager* data = nullptr;
        // The sessions' writes over `data`; set whenever `data` is.
        FocusRows* focusRows = nullptr;
        // The wall clock (the system clock when empty).
        std::function<Instant()> now;
        // This device's identifier, once the device is registered.
        std::function<std::optional<QUuid>()> deviceId;
        // Whether the account database is open: the first publication of the sessions while
        // it is counts as their load. Always open when empty.
        std::function<bool()> databaseOpen;
        // The application's log function.
        std::function<void(const QString&)> log;
    };

    explicit AppFocusSessionController(Environment environment, QObject* parent = nullptr);

    // ---- FocusSessionController
    [[nodiscard]] std::optional<FocusSession> runningSession() const override;
    [[nodiscard]] std::optional<PomodoroState> pomodoroState() const override;
    [[nodiscard]] std::optional<QString> elapsedText() const override;
    // Each start first pauses the session that is running (its time folded in), then stores a
    // new running session of this device.
    void startSession(const std::optional<QUuid>& activityId) override;
    void startPomodoro(const std::optional<QUuid>& activityId, qint64 workSeconds,
                       qint64 breakSeconds) override;
    void pause(Instant at) override;
    // The resumed session runs on this device from then on.
    void resume(Instant at) override;
    void restartPomodoroPhase(Instant at) override;
    void advancePomodoroPhase(Instant at) override;
    void resetPomodoro(Instant at) override;
    // Completes the session and records its last stretch of work.
    void stopSession(Instant at) override;

    // ---- FocusController (the activity menus)
    [[nodiscard]] bool hasRunningSession() const override;
    void setCurrentBlockStartedAt(Instant at) override;
    bool startSessionFor(const QUuid& activityId) override;

    // Whole seconds left in the current Pomodoro phase, never negative.
    [[nodiscard]] std::optional<qint64> pomodoroRemainingSeconds() const;
    // Remembers an activity completed during the current stretch of work (not in a break).
    void noteActivityCompleted(const QUuid& activityId);
    // Application termination: pauses the running session when it is this device's.
    void pauseForTermination(Instant at);
    // The account's database is closed (sign-out): the sessions published after the next one
    // opens are a new load, whose sessions left running are repaired as at launch, so that a
    // session left running while signed out does not count that time on the next write-back.
    void accountClosed();

    [[nodiscard]] Instant tick() const { return tick_; }
    [[nodiscard]] bool hasLoaded() const { return loaded_; }
    [[nodiscard]] bool isTicking() const { return timer_.isActive(); }
    // Whether this device runs the session (see the file comment).
    [[nodiscard]] bool isOwnSession(const FocusSession& session, Instant now) const;
    // One firing of the one-second clock: the tick, then the write-back when due.
    void fireTick();

  signals:
    // After each tick of the clock (and its write-back).
    void ticked();

  private:
    [[nodiscard]] Instant now() const;
    [[nodiscard]] std::optional<QUuid> deviceId() const;
    void sessionsPublished();
    void updateTimer();
    void heartbeat(Instant at);
    void reconcileStaleSessions(Instant at);
    void pauseRunningBeforeStart(Instant at);
    // The current phase starts over at the session's elapsed time (a paused session's is
    // frozen); with `toFirstWorkPhase`, as the first work phase of the run.
    void restartPhase(Instant at, bool toFirstWorkPhase);
    FocusSession newSession(const std::optional<QUuid>& activityId, Instant at);
    // Names this device in the session's metadata.
    void claim(FocusSession& session) const;
    void save(const FocusSession& session);
    void recordWorkBlock(const std::optional<QUuid>& activityId, const FocusSession& session,
                         qint64 seconds, std::optional<Instant> blockStartedAt, Instant endedAt);
    [[nodiscard]] QStringList overlappingEventIds(std::optional<Instant> from, Instant to) const;

    Environment env_;
    QTimer timer_;
    Instant tick_;
    Instant lastHeartbeat_;
    bool loaded_ = false;
    QList<QUuid> completedActivityIdsThisBlock_;
    std::optional<Instant> currentBlockStartedAt_;
    // Sessions started here in this run: this device's even before its identifier is known.
    QSet<QUuid> startedHere_;
};

}  // namespace corvanta::desktop
