#pragma once

// The Pomodoro countdown over the focus-session controller's clock. It lives from start-up
// on, so that a phase that runs out changes on the next tick whether or not a screen shows
// the timer.

#include <QString>
#include <functional>
#include <optional>

#include "activities/activity_timer.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class AppFocusSessionController;

class AppPomodoroController final : public PomodoroController {
    Q_OBJECT

  public:
    // `now`: the wall clock (the system clock when empty).
    AppPomodoroController(AppFocusSessionController* focus, std::function<Instant()> now,
                          QObject* parent = nullptr);

    [[nodiscard]] FocusSessionController* focus() const override;
    // "%d:%02d" of the remaining seconds; none without a Pomodoro session.
    [[nodiscard]] std::optional<QString> remainingText() const override;

    // Ends the phase of this device's running session once it has run out (one change at
    // most); run on every tick of the focus clock.
    void advanceIfDue();

  private:
    [[nodiscard]] Instant now() const;

    AppFocusSessionController* focus_;
    std::function<Instant()> now_;
};

}  // namespace corvanta::desktop
