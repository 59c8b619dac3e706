/*
 * Turns the state of the focus-session and Pomodoro controllers into the texts, colour and dot of
 * a compact timer, and turns its clicks into calls on them. display() comes first: the other
 * readers and the actions branch on its result and rely on what it has checked before they
 * dereference a controller or a session. Nothing is updated locally after an action; the
 * controllers' signals are passed on as the one changed signal, upon which QML reads the
 * properties again.
 */
#include "activities/activity_timer.hpp"

#include <QDateTime>

namespace corvanta::desktop {

// 1500 gives 25:00 and 65 gives 1:05. Minutes are not split into hours, so 3725 gives 62:05.
QString pomodoroRemainingText(qint64 seconds) {
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

ActivityTimerController::ActivityTimerController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // The parameter has been moved from by now, so the body reads env_. Either controller may be
    // null; both are plain pointers that this object does not own.
    if (env_.controller) {
        connect(env_.controller, &FocusSessionController::changed, this,
                &ActivityTimerController::changed);
    }
    if (env_.pomodoro) {
        connect(env_.pomodoro, &PomodoroController::tick, this, &ActivityTimerController::changed);
        // When both controllers share one focus session controller it is already connected above;
        // a second connection would emit changed twice for each change.
        if (env_.pomodoro->focus() && env_.pomodoro->focus() != env_.controller) {
            connect(env_.pomodoro->focus(), &FocusSessionController::changed, this,
                    &ActivityTimerController::changed);
        }
    }
}

void ActivityTimerController::setSelectedActivity(std::optional<Activity> activity) {
    selected_ = std::move(activity);
    emit changed();
}

void ActivityTimerController::setActivities(QList<Activity> activities) {
    activities_ = std::move(activities);
    emit changed();
}

// The Pomodoro controller's own session controller takes precedence; the plain one is the
// fallback. Null when neither is there.
FocusSessionController* ActivityTimerController::focus() const {
    return env_.pomodoro && env_.pomodoro->focus() ? env_.pomodoro->focus() : env_.controller;
}

Instant ActivityTimerController::now() const {
    return env_.now ? env_.now()
                    : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// Any result but Idle means env_.controller is set and has a running or paused session; Pomodoro
// also means focus() is non-null and has a Pomodoro state. Callers dereference both without
// checking again, so keep these guarantees when changing the conditions.
int ActivityTimerController::display() const {
    if (!env_.controller || !env_.controller->runningSession()) {
        return Idle;
    }
    FocusSessionController* f = focus();
    return f && f->pomodoroState() ? Pomodoro : Focus;
}

bool ActivityTimerController::paused() const {
    const auto s = env_.controller ? env_.controller->runningSession() : std::nullopt;
    return s && s->status == FocusSession::Status::paused;
}

QString ActivityTimerController::sessionKey() const {
    const auto s = env_.controller ? env_.controller->runningSession() : std::nullopt;
    return s ? s->id.toString(QUuid::WithoutBraces) : QString();
}

// None both for a session without an activity and for one whose activity is not in the loaded
// list, so callers supply one fallback for the two cases.
std::optional<QString> ActivityTimerController::sessionActivityTitle(const FocusSession& s) const {
    if (!s.activityId) {
        return std::nullopt;
    }
    for (const Activity& a : activities_) {
        if (a.id == *s.activityId) {
            return a.title;
        }
    }
    return std::nullopt;
}

QString ActivityTimerController::timeText() const {
    const int d = display();
    if (d == Idle) {
        return pomodoroRemainingText(kWorkSeconds);
    }
    const FocusSession s = *env_.controller->runningSession();
    std::optional<QString> text;
    if (d == Pomodoro) {
        text = env_.pomodoro ? env_.pomodoro->remainingText() : std::nullopt;
    } else {
        text = env_.controller->elapsedText();
    }
    // Elapsed time stands in when the controller has no text ready, also in a Pomodoro whose
    // countdown is missing.
    return text.value_or(s.formattedElapsed(now()));
}

QString ActivityTimerController::timeColor() const {
    const int d = display();
    if (d == Idle) {
        return QStringLiteral("primary");
    }
    // Tested before the phase, so a paused break is accent, not yellow.
    if (paused()) {
        return QStringLiteral("accent");
    }
    if (d == Pomodoro && focus()->pomodoroState()->phase == PomodoroState::Phase::rest) {
        return QStringLiteral("yellow");
    }
    return QStringLiteral("white");
}

QString ActivityTimerController::label() const {
    const int d = display();
    if (d == Idle) {
        return selected_ ? selected_->title : QStringLiteral("Focus");
    }
    const FocusSession s = *env_.controller->runningSession();
    if (d == Pomodoro) {
        if (focus()->pomodoroState()->phase == PomodoroState::Phase::rest) {
            return QStringLiteral("Break");
        }
        return sessionActivityTitle(s).value_or(QStringLiteral("Focus"));
    }
    // Paused shows here just when no title is found; with a title, the label stays the same
    // through a pause.
    return sessionActivityTitle(s).value_or(paused() ? QStringLiteral("Paused")
                                                     : QStringLiteral("Focusing"));
}

QString ActivityTimerController::helpText() const {
    const int d = display();
    if (d == Idle) {
        if (!selected_) {
            return QStringLiteral("Start a 25/5 Pomodoro focus session");
        }
        return QStringLiteral("Start a 25/5 Pomodoro for \u201C") + selected_->title +
               QStringLiteral("\u201D");
    }
    if (d == Focus) {
        return paused() ? QStringLiteral("Focus session paused \u2014 tap to resume")
                        : QStringLiteral("Focus session running \u2014 tap to pause");
    }
    if (paused()) {
        return QStringLiteral("Pomodoro paused \u2014 tap to resume");
    }
    return focus()->pomodoroState()->phase == PomodoroState::Phase::rest
               ? QStringLiteral("Pomodoro break \u2014 tap to pause")
               : QStringLiteral("Pomodoro focus \u2014 tap to pause");
}

int ActivityTimerController::activeDot() const {
    if (display() != Pomodoro) {
        return 0;
    }
    const qint64 cycle = focus()->pomodoroState()->cycle;
    // Four dots, reused in turn: cycle 1 is dot 0, 4 is dot 3 and 5 is dot 0 again. The guard
    // matters for cycle 0, where (0 - 1) % 4 would be -1 in C++.
    return cycle >= 1 ? static_cast<int>((cycle - 1) % 4) : 0;
}

QString ActivityTimerController::phaseEndTitle() const {
    FocusSessionController* f = focus();
    const auto state = f ? f->pomodoroState() : std::nullopt;
    return state && state->phase == PomodoroState::Phase::rest ? QStringLiteral("End Break")
                                                               : QStringLiteral("End Focus");
}

// Idle starts a Pomodoro on the selected activity, or on none, and does nothing without a session
// controller. Otherwise the click toggles between pause and resume, for a plain session and a
// Pomodoro alike.
void ActivityTimerController::click() {
    const int d = display();
    if (d == Idle) {
        if (FocusSessionController* f = focus()) {
            f->startPomodoro(selected_ ? std::optional<QUuid>(selected_->id) : std::nullopt,
                             kWorkSeconds, kBreakSeconds);
        }
        return;
    }
    if (paused()) {
        env_.controller->resume(now());
    } else {
        env_.controller->pause(now());
    }
}

void ActivityTimerController::restartCurrentFocus() {
    // Here and in the next two methods the test makes a pick that arrives after the Pomodoro ended
    // do nothing, and ensures focus() is not null.
    if (display() == Pomodoro) {
        focus()->restartPomodoroPhase(now());
    }
}

void ActivityTimerController::endPhase() {
    if (display() == Pomodoro) {
        focus()->advancePomodoroPhase(now());
    }
}

void ActivityTimerController::resetPomodoro() {
    if (display() == Pomodoro) {
        focus()->resetPomodoro(now());
    }
}

void ActivityTimerController::stopSession() {
    // Unlike the Pomodoro actions, this also ends a plain session, running or paused.
    if (display() != Idle) {
        env_.controller->stopSession(now());
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_timer.cpp"
