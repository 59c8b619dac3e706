/*
 * Tracks a focus session as a stored duration plus the moment of its last write, and adds the time
 * between the two whenever a running session is paused, stopped, written back or moved to another
 * phase. Methods take a copy of the open session from the data manager, change it and hand it to
 * save, so the data layer holds the session itself. A publication of sessions runs the repair on
 * the first load and starts or stops the one-second timer, whose ticks drive the write-back. When
 * a stretch of work ends, recordWorkBlock turns it into a work log.
 */
#include "focus/focus_session_controller.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "data/activities/focus_rows.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "models/work_log.hpp"

namespace corvanta::desktop {
namespace {

// Fixed for every session: the break seconds chosen at the start apply to the other breaks but not
// to this one.
constexpr qint64 kLongBreakSeconds = 1500;

// Whole seconds from `from` to `to`, cut toward zero (negative when `to` is earlier).
qint64 secondsBetween(Instant from, Instant to) {
    return static_cast<qint64>(std::trunc(to.secondsSince1970 - from.secondsSince1970));
}

// Adds the time run since the last write to the stored duration.
void fold(FocusSession& s, Instant at) {
    // The clamp keeps a clock that was set back from lowering the duration. With 60 s stored,
    // updatedAt at 100 and `at` at 130, the result is 90.
    s.durationSeconds =
        s.durationSeconds.value_or(0) + std::max<qint64>(0, secondsBetween(s.updatedAt, at));
    // Moving updatedAt along keeps the next fold or write-back from adding the same stretch again.
    // The status is not looked at here, so callers fold running sessions only; on a paused one the
    // pause would be counted as work.
    s.updatedAt = at;
}

// A whole number stored as 3.0 passes as 3, while 3.5, a text or a missing key gives nothing and
// leaves the default to the caller.
std::optional<qint64> integerAt(const AnyMap& m, const char* key) {
    const auto it = m.constFind(QString::fromLatin1(key));
    if (it == m.cend() || !it->value().isDouble()) {
        return std::nullopt;
    }
    const double d = it->value().toDouble();
    if (d != std::trunc(d)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// A paused session is still open, so runningSession can return one. Code that needs the time to be
// running has to check the status as well.
bool isOpen(const FocusSession& s) {
    return s.status == FocusSession::Status::running || s.status == FocusSession::Status::paused;
}

AnyCodable textList(const QStringList& items) {
    return AnyCodable(QJsonValue(QJsonArray::fromStringList(items)));
}

}  // namespace

std::optional<PomodoroState> readPomodoroState(const FocusSession& session) {
    if (!session.metadata || session.metadata->isEmpty()) {
        return std::nullopt;
    }
    const AnyMap& m = *session.metadata;
    // The phase alone decides whether there is a Pomodoro; the "pomodoro" flag that
    // writePomodoroState sets is not consulted. Without a state, stopSession treats the session as
    // one plain stretch of work.
    const auto phase = m.constFind(QString::fromLatin1(focus_keys::phase));
    if (phase == m.cend() || !phase->value().isString()) {
        return std::nullopt;
    }
    PomodoroState state;
    if (phase->value().toString() == QLatin1String("work")) {
        state.phase = PomodoroState::Phase::work;
    } else if (phase->value().toString() == QLatin1String("break")) {
        state.phase = PomodoroState::Phase::rest;
    } else {
        return std::nullopt;
    }
    state.cycle = integerAt(m, focus_keys::cycle).value_or(0);
    state.workSeconds = integerAt(m, focus_keys::workSeconds).value_or(1500);
    state.breakSeconds = integerAt(m, focus_keys::breakSeconds).value_or(300);
    state.phaseStartElapsed = integerAt(m, focus_keys::phaseStart).value_or(0);
    return state;
}

void writePomodoroState(FocusSession& session, const PomodoroState& state) {
    AnyMap m = session.metadata.value_or(AnyMap{});
    const auto integer = [](qint64 v) { return AnyCodable(QJsonValue(v)); };
    m.insert(QString::fromLatin1(focus_keys::pomodoro), AnyCodable(QJsonValue(true)));
    // The phase called rest in the code is stored as "break". readPomodoroState accepts just these
    // two texts, so the two functions have to change together.
    m.insert(QString::fromLatin1(focus_keys::phase),
             AnyCodable(QJsonValue(state.phase == PomodoroState::Phase::work
                                       ? QStringLiteral("work")
                                       : QStringLiteral("break"))));
    m.insert(QString::fromLatin1(focus_keys::cycle), integer(state.cycle));
    m.insert(QString::fromLatin1(focus_keys::workSeconds), integer(state.workSeconds));
    m.insert(QString::fromLatin1(focus_keys::breakSeconds), integer(state.breakSeconds));
    m.insert(QString::fromLatin1(focus_keys::phaseStart), integer(state.phaseStartElapsed));
    session.metadata = std::move(m);
}

qint64 pomodoroPhaseSeconds(const PomodoroState& state) {
    if (state.phase == PomodoroState::Phase::work) {
        return state.workSeconds;
    }
    // The cycle goes up when a break ends, so a break carries the number of the work phase before
    // it: cycles 1 to 3 use breakSeconds and cycle 4 gets the long break. A missing cycle reads as
    // 0, which also selects the long break.
    return state.cycle % 4 == 0 ? kLongBreakSeconds : state.breakSeconds;
}

AppFocusSessionController::AppFocusSessionController(Environment environment, QObject* parent)
    : FocusSessionController(parent), env_(std::move(environment)) {
    // Sessions are read from the data layer and written through their own rows: one without
    // the other would fail only at the first start.
    if ((env_.data == nullptr) != (env_.focusRows == nullptr)) {
        qFatal("AppFocusSessionController: the data layer and the focus rows come together");
    }
    tick_ = now();
    lastHeartbeat_ = tick_;
    // The timer is only configured here; updateTimer starts it once a running session is found.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &AppFocusSessionController::fireTick);
    if (env_.data != nullptr) {
        connect(env_.data, &DataManager::published, this, [this](DataManager::Collection c) {
            if (c == DataManager::Collection::focusSessions) {
                sessionsPublished();
            }
        });
    }
}

Instant AppFocusSessionController::now() const {
    return env_.now ? env_.now()
                    : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

std::optional<QUuid> AppFocusSessionController::deviceId() const {
    return env_.deviceId ? env_.deviceId() : std::nullopt;
}

bool AppFocusSessionController::isOwnSession(const FocusSession& session, Instant at) const {
    if (startedHere_.contains(session.id)) {
        return true;
    }
    if (session.metadata) {
        const auto it = session.metadata->constFind(QString::fromLatin1(focus_keys::deviceId));
        // A device key settles the question. If its text is no valid identifier, or this device's
        // own is not known yet, the answer is no, and the age rule below is not tried.
        if (it != session.metadata->cend()) {
            const auto named = parseUuid(it->value().toString());
            const auto own = deviceId();
            return named && own && *named == *own;
        }
    }
    // The comparison is strict, so a session written exactly 60 s ago is not taken yet. A device
    // that writes back about every 30 s keeps updatedAt too recent for this rule to apply.
    return at.secondsSince1970 - session.updatedAt.secondsSince1970 > kUnclaimedSessionSeconds;
}

// Without an identifier the session stays as it is, and startedHere_ covers those started in this
// run. The name of another device is overwritten, which is how resume moves a session here.
void AppFocusSessionController::claim(FocusSession& session) const {
    const auto own = deviceId();
    if (!own) {
        return;
    }
    AnyMap m = session.metadata.value_or(AnyMap{});
    m.insert(QString::fromLatin1(focus_keys::deviceId), AnyCodable(QJsonValue(uuidUpper(*own))));
    session.metadata = std::move(m);
}

void AppFocusSessionController::sessionsPublished() {
    if (!loaded_ && (!env_.databaseOpen || env_.databaseOpen())) {
        // Set before the repair, so that a publication arriving while the repair saves its
        // sessions cannot begin a second one.
        loaded_ = true;
        reconcileStaleSessions(now());
    }
    updateTimer();
    emit changed();
}

std::optional<FocusSession> AppFocusSessionController::runningSession() const {
    if (env_.data == nullptr) {
        return std::nullopt;
    }
    // The first open session in the data manager's order is taken. The result is a copy, so
    // changes to it count only once they are passed to save.
    for (const FocusSession& s : env_.data->focusSessions()) {
        if (isOpen(s)) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<PomodoroState> AppFocusSessionController::pomodoroState() const {
    const auto s = runningSession();
    return s ? readPomodoroState(*s) : std::nullopt;
}

std::optional<QString> AppFocusSessionController::elapsedText() const {
    const auto s = runningSession();
    if (!s) {
        return std::nullopt;
    }
    return s->formattedElapsed(now());
}

std::optional<qint64> AppFocusSessionController::pomodoroRemainingSeconds() const {
    const auto s = runningSession();
    const auto state = s ? readPomodoroState(*s) : std::nullopt;
    if (!state) {
        return std::nullopt;
    }
    // The phase start is a point on the session's elapsed time, not a clock time, so pauses do not
    // use up the phase. For a 300 s break that began at 1500 s, an elapsed time of 1620 s means
    // 120 s used and 180 s left.
    const qint64 into = std::max<qint64>(0, s->elapsedSeconds(now()) - state->phaseStartElapsed);
    return std::max<qint64>(0, pomodoroPhaseSeconds(*state) - into);
}

void AppFocusSessionController::updateTimer() {
    const auto s = runningSession();
    if (!s || s->status != FocusSession::Status::running) {
        timer_.stop();
        return;
    }
    // A timer that already runs is left alone. Resetting lastHeartbeat_ on each publication would
    // keep postponing the write-back if publications came less than 30 s apart.
    if (timer_.isActive()) {
        return;
    }
    lastHeartbeat_ = now();
    timer_.start();
    tick_ = now();
}

void AppFocusSessionController::fireTick() {
    tick_ = now();
    // Listeners of ticked, such as AppPomodoroController, act after the write-back of the same
    // tick.
    heartbeat(tick_);
    emit changed();
    emit ticked();
}

void AppFocusSessionController::heartbeat(Instant at) {
    auto s = runningSession();
    // A session that another device runs is not touched, as both devices would otherwise be
    // writing the same stretch of time.
    if (!loaded_ || !s || s->status != FocusSession::Status::running || !isOwnSession(*s, at)) {
        return;
    }
    if (at.secondsSince1970 - lastHeartbeat_.secondsSince1970 < kHeartbeatSeconds) {
        return;
    }
    const qint64 accrued = secondsBetween(s->updatedAt, at);
    // The next attempt moves 30 s on even if less than a second has passed since the last save. In
    // that case updatedAt stays put, so the fraction is still counted by a later write.
    lastHeartbeat_ = at;
    if (accrued < 1) {
        return;
    }
    s->durationSeconds = s->durationSeconds.value_or(0) + accrued;
    s->updatedAt = at;
    claim(*s);
    save(*s);
}

void AppFocusSessionController::reconcileStaleSessions(Instant at) {
    // The loop runs over its own copy of the list, so the saves inside it cannot disturb the
    // iteration.
    const QList<FocusSession> sessions =
        env_.data ? env_.data->focusSessions() : QList<FocusSession>{};
    for (FocusSession s : sessions) {
        if (s.status != FocusSession::Status::running || !isOwnSession(s, at)) {
            continue;
        }
        // Unless startedAt is later than updatedAt, this adds nothing: the time since the last
        // write is left out. A session stored with 600 s at 10:00 and loaded at 12:00 is paused at
        // 600 s, not at 7800 s.
        const Instant last = std::max(s.startedAt, s.updatedAt);
        s.durationSeconds =
            s.durationSeconds.value_or(0) + std::max<qint64>(0, secondsBetween(s.updatedAt, last));
        s.status = FocusSession::Status::paused;
        s.updatedAt = at;
        claim(s);
        save(s);
        if (env_.log) {
            env_.log(QStringLiteral("[FocusSession] reconciled stale running session ") +
                     uuidUpper(s.id) + QStringLiteral(" on launch"));
        }
    }
}

void AppFocusSessionController::save(const FocusSession& session) {
    // The constructor insists that data and focusRows are set together, so this one check covers
    // both.
    if (env_.data != nullptr) {
        env_.focusRows->saveFocusSession(session);
    }
}

void AppFocusSessionController::pauseRunningBeforeStart(Instant at) {
    const auto s = runningSession();
    if (s && s->status == FocusSession::Status::running) {
        pause(at);
    }
}

// Callers check env_.data first, because focusRows is used here without a test. They also have to
// save the returned session, since the zero duration and the device name are set on this copy.
FocusSession AppFocusSessionController::newSession(const std::optional<QUuid>& activityId,
                                                   Instant at) {
    // This has to come before the new session exists. Afterwards runningSession could return the
    // new one, and pause would stop that instead.
    pauseRunningBeforeStart(at);
    FocusSession s = env_.focusRows->startFocusSession(activityId);
    startedHere_.insert(s.id);
    s.durationSeconds = 0;
    claim(s);
    currentBlockStartedAt_ = at;
    return s;
}

void AppFocusSessionController::startSession(const std::optional<QUuid>& activityId) {
    if (env_.data == nullptr) {
        return;
    }
    save(newSession(activityId, now()));
}

void AppFocusSessionController::startPomodoro(const std::optional<QUuid>& activityId,
                                              qint64 workSeconds, qint64 breakSeconds) {
    if (env_.data == nullptr) {
        return;
    }
    FocusSession s = newSession(activityId, now());
    writePomodoroState(s,
                       PomodoroState{PomodoroState::Phase::work, 1, workSeconds, breakSeconds, 0});
    save(s);
}

bool AppFocusSessionController::hasRunningSession() const {
    return runningSession().has_value();
}

// Starting a session sets the block start to the current time, so a caller that wants another
// start has to call this afterwards.
void AppFocusSessionController::setCurrentBlockStartedAt(Instant at) {
    currentBlockStartedAt_ = at;
}

bool AppFocusSessionController::startSessionFor(const QUuid& activityId) {
    if (env_.data == nullptr) {
        return false;
    }
    startSession(activityId);
    return true;
}

void AppFocusSessionController::pause(Instant at) {
    auto s = runningSession();
    if (!s || s->status != FocusSession::Status::running) {
        return;
    }
    fold(*s, at);
    s->status = FocusSession::Status::paused;
    save(*s);
}

void AppFocusSessionController::pauseForTermination(Instant at) {
    const auto s = runningSession();
    // pause does not ask whose session it is, so the check is made here; a session that another
    // device runs keeps running when this application quits.
    if (s && s->status == FocusSession::Status::running && isOwnSession(*s, at)) {
        pause(at);
    }
}

void AppFocusSessionController::accountClosed() {
    // Clearing the flag also holds back heartbeat and the automatic phase changes of
    // AppPomodoroController until the next load, as both test it.
    loaded_ = false;
}

void AppFocusSessionController::resume(Instant at) {
    auto s = runningSession();
    if (!s || s->status != FocusSession::Status::paused) {
        return;
    }
    s->status = FocusSession::Status::running;
    // Time is counted from updatedAt, so moving it to the moment of resuming leaves the pause out.
    // Paused with 60 s, resumed at 400 and paused again at 430, a session has 90 s.
    s->updatedAt = at;
    claim(*s);
    save(*s);
}

void AppFocusSessionController::stopSession(Instant at) {
    auto s = runningSession();
    if (!s) {
        return;
    }
    // A paused session had its time folded in when it was paused.
    if (s->status == FocusSession::Status::running) {
        fold(*s, at);
    }
    s->status = FocusSession::Status::completed;
    s->endedAt = at;
    s->durationSeconds = s->durationSeconds.value_or(0);
    s->updatedAt = at;
    save(*s);
    const auto state = readPomodoroState(*s);
    // The work before this break was logged when its phase ended, so stopping now records nothing
    // more.
    if (state && state->phase == PomodoroState::Phase::rest) {
        completedActivityIdsThisBlock_.clear();
        return;
    }
    // Earlier work phases have their own logs, so only the part since this phase began counts:
    // 2400 s in all with a phase start of 1800 s gives 600 s. A session without Pomodoro state
    // logs its whole duration.
    const qint64 seconds = *s->durationSeconds - (state ? state->phaseStartElapsed : 0);
    recordWorkBlock(s->activityId, *s, seconds, currentBlockStartedAt_, at);
}

// Moves on by one phase, however far the current one has overrun, and the overrun belongs to the
// phase that ends. A 1500 s work phase that ends after 1530 s is logged as 1530 s, and the break
// still gets its full length.
void AppFocusSessionController::advancePomodoroPhase(Instant at) {
    auto s = runningSession();
    const auto state = s ? readPomodoroState(*s) : std::nullopt;
    if (!state || s->status != FocusSession::Status::running) {
        return;
    }
    fold(*s, at);
    const qint64 d = *s->durationSeconds;
    PomodoroState next = *state;
    if (state->phase == PomodoroState::Phase::rest) {
        next.cycle = state->cycle + 1;
        next.phase = PomodoroState::Phase::work;
        currentBlockStartedAt_ = at;
    } else {
        recordWorkBlock(s->activityId, *s, d - state->phaseStartElapsed, currentBlockStartedAt_,
                        at);
        next.phase = PomodoroState::Phase::rest;
    }
    next.phaseStartElapsed = d;
    writePomodoroState(*s, next);
    // The save below already carries the folded time, so the next write-back is due a full 30 s
    // from here.
    lastHeartbeat_ = at;
    save(*s);
}

void AppFocusSessionController::restartPomodoroPhase(Instant at) {
    restartPhase(at, false);
}

void AppFocusSessionController::resetPomodoro(Instant at) {
    restartPhase(at, true);
}

void AppFocusSessionController::restartPhase(Instant at, bool toFirstWorkPhase) {
    auto s = runningSession();
    auto state = s ? readPomodoroState(*s) : std::nullopt;
    if (!state) {
        return;
    }
    if (s->status == FocusSession::Status::running) {
        fold(*s, at);
        lastHeartbeat_ = at;
    }
    if (toFirstWorkPhase) {
        state->phase = PomodoroState::Phase::work;
        state->cycle = 1;
    }
    // Moving the phase start up to the present duration empties the phase without changing the
    // session's total. With 1900 s in all and a phase start of 1800 s, those 100 s stay in the
    // session but are not part of the work log written later for this phase.
    state->phaseStartElapsed = s->durationSeconds.value_or(0);
    writePomodoroState(*s, *state);
    save(*s);
}

void AppFocusSessionController::noteActivityCompleted(const QUuid& activityId) {
    const auto s = runningSession();
    if (!s) {
        return;
    }
    const auto state = readPomodoroState(*s);
    if (state && state->phase == PomodoroState::Phase::rest) {
        return;
    }
    // The list keeps the order of completion, and an activity completed twice in one block appears
    // once.
    if (!completedActivityIdsThisBlock_.contains(activityId)) {
        completedActivityIdsThisBlock_.append(activityId);
    }
}

QStringList AppFocusSessionController::overlappingEventIds(std::optional<Instant> from,
                                                           Instant to) const {
    QStringList ids;
    // The block start is held in memory only. A session carried over from an earlier launch has
    // none until one is set or a new work phase begins, and its log then names no events.
    if (!from || env_.data == nullptr) {
        return ids;
    }
    // Both ends are included, so for a block from 10:00 to 10:25 an event that ends at exactly
    // 10:00 is listed.
    const auto within = [&](Instant t) { return *from <= t && t <= to; };
    for (const Activity& a : env_.data->activities()) {
        if (a.type == Activity::ActivityType::event && !a.isAllDay &&
            (within(a.startTime) || within(a.endTime))) {
            ids << uuidUpper(a.id);
        }
    }
    return ids;
}

void AppFocusSessionController::recordWorkBlock(const std::optional<QUuid>& activityId,
                                                const FocusSession& session, qint64 seconds,
                                                std::optional<Instant> blockStartedAt,
                                                Instant endedAt) {
    // The list is emptied before the checks below, so completions do not carry over into the next
    // block even when no log is written.
    const QList<QUuid> completed = std::exchange(completedActivityIdsThisBlock_, {});
    if (!activityId || seconds < 1 || env_.data == nullptr) {
        return;
    }
    AnyMap metadata;
    if (!completed.isEmpty()) {
        QStringList texts;
        for (const QUuid& id : completed) {
            texts << uuidUpper(id);
        }
        metadata.insert(QString::fromLatin1(focus_keys::completedActivityIds), textList(texts));
    }
    const QStringList events = overlappingEventIds(blockStartedAt, endedAt);
    if (!events.isEmpty()) {
        metadata.insert(QString::fromLatin1(focus_keys::eventIds), textList(events));
    }
    WorkLog log;
    log.id = QUuid::createUuid();
    log.activityId = *activityId;
    log.focusSessionId = session.id;
    log.durationSeconds = seconds;
    log.startedAt = blockStartedAt;
    log.endedAt = endedAt;
    if (!metadata.isEmpty()) {
        log.metadata = std::move(metadata);
    }
    log.createdAt = now();
    log.updatedAt = log.createdAt;
    // Publishing takes the complete list, so the log is appended to a copy of the current one,
    // while storeWorkLog receives just the new entry.
    QList<WorkLog> logs = env_.data->workLogs();
    logs.append(log);
    env_.data->publishWorkLogs(std::move(logs));
    env_.data->storeWorkLog(log);
}

}  // namespace corvanta::desktop

#include "moc_focus_session_controller.cpp"
