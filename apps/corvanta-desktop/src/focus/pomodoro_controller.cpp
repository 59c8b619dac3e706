/*
 * Passes on each tick of the focus controller's clock and then ends the current phase if its time
 * is used up. The phase state stays with the focus controller, which does the actual change.
 */
#include "focus/pomodoro_controller.hpp"

#include <QDateTime>

#include "focus/focus_session_controller.hpp"

namespace corvanta::desktop {

AppPomodoroController::AppPomodoroController(AppFocusSessionController* focus,
                                             std::function<Instant()> now, QObject* parent)
    : PomodoroController(parent), focus_(focus), now_(std::move(now)) {
    // The controller is used without a null check, so it must exist and outlive this object.
    connect(focus_, &AppFocusSessionController::ticked, this, [this] {
        emit tick();
        advanceIfDue();
    });
}

Instant AppPomodoroController::now() const {
    return now_ ? now_()
                : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

FocusSessionController* AppPomodoroController::focus() const {
    return focus_;
}

std::optional<QString> AppPomodoroController::remainingText() const {
    const auto remaining = focus_->pomodoroRemainingSeconds();
    return remaining ? std::optional(pomodoroRemainingText(*remaining)) : std::nullopt;
}

void AppPomodoroController::advanceIfDue() {
    const auto s = focus_->runningSession();
    if (!focus_->hasLoaded() || !s || s->status != FocusSession::Status::running) {
        return;
    }
    const Instant at = now();
    const auto remaining = focus_->pomodoroRemainingSeconds();
    // The remaining time follows the focus controller's clock and `at` this one's, so both need
    // the same time source. After a change the phase start equals the elapsed time.
    if (remaining && *remaining <= 0 && focus_->isOwnSession(*s, at)) {
        focus_->advancePomodoroPhase(at);
    }
}

}  // namespace corvanta::desktop

#include "moc_pomodoro_controller.cpp"
