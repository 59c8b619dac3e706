#pragma once

// The sidebar's compact timer: idle (offers a 25/5 Pomodoro on the shown activity), a plain
// focus session, or a Pomodoro with its phase, cycle dots and countdown. It keeps no session
// state: it reads the focus-session and Pomodoro controllers (interfaces here, so the screen
// and its tests run over fakes until the application's controllers exist) and forwards each
// click or menu pick to them as one call.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/focus_session.hpp"

namespace corvanta::desktop {

// The Pomodoro record kept in a focus session's metadata.
struct PomodoroState {
    enum class Phase { work, rest };
    Phase phase = Phase::work;
    qint64 cycle = 0;
    qint64 workSeconds = 1500;
    qint64 breakSeconds = 300;
    qint64 phaseStartElapsed = 0;

    friend bool operator==(const PomodoroState&, const PomodoroState&) = default;
};

// The application's focus-session controller, as the timer uses it. `changed` is emitted
// whenever the session or its tick changes.
class FocusSessionController : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    // The session whose status is running or paused, if any.
    [[nodiscard]] virtual std::optional<FocusSession> runningSession() const = 0;
    [[nodiscard]] virtual std::optional<PomodoroState> pomodoroState() const = 0;
    [[nodiscard]] virtual std::optional<QString> elapsedText() const = 0;
    // A plain session (no Pomodoro) on the activity, or on none.
    virtual void startSession(const std::optional<QUuid>& activityId) = 0;
    virtual void startPomodoro(const std::optional<QUuid>& activityId, qint64 workSeconds,
                               qint64 breakSeconds) = 0;
    virtual void pause(Instant at) = 0;
    virtual void resume(Instant at) = 0;
    virtual void restartPomodoroPhase(Instant at) = 0;
    virtual void advancePomodoroPhase(Instant at) = 0;
    virtual void resetPomodoro(Instant at) = 0;
    virtual void stopSession(Instant at) = 0;

  signals:
    void changed();
};

// The application's Pomodoro controller: the countdown over `focus()`.
class PomodoroController : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    [[nodiscard]] virtual FocusSessionController* focus() const = 0;
    [[nodiscard]] virtual std::optional<QString> remainingText() const = 0;

  signals:
    void tick();
};

// Minutes unpadded and two-digit seconds ("%d:%02d"); below 0 reads 0:00.
[[nodiscard]] QString pomodoroRemainingText(qint64 seconds);

class ActivityTimerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's activity area makes it")
    Q_PROPERTY(int display READ display NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString timeColor READ timeColor NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(int activeDot READ activeDot NOTIFY changed)
    Q_PROPERTY(QString phaseEndTitle READ phaseEndTitle NOTIFY changed)
    Q_PROPERTY(QString sessionKey READ sessionKey NOTIFY changed)

  public:
    enum Display { Idle, Focus, Pomodoro };
    Q_ENUM(Display)

    static constexpr qint64 kWorkSeconds = 1500;
    static constexpr qint64 kBreakSeconds = 300;

    struct Environment {
        FocusSessionController* controller = nullptr;
        PomodoroController* pomodoro = nullptr;
        std::function<Instant()> now;
    };

    explicit ActivityTimerController(Environment environment, QObject* parent = nullptr);

    // The activity the main window shows (a new Pomodoro starts on it), and the loaded
    // activities that name a session's activity.
    void setSelectedActivity(std::optional<Activity> activity);
    void setActivities(QList<Activity> activities);

    [[nodiscard]] int display() const;
    [[nodiscard]] QString timeText() const;
    // "primary", "accent" (paused), "yellow" (a break) or "white".
    [[nodiscard]] QString timeColor() const;
    [[nodiscard]] QString label() const;
    [[nodiscard]] QString helpText() const;
    [[nodiscard]] bool paused() const;
    // The dot of the current cycle, 0 to 3; the later ones are dimmed.
    [[nodiscard]] int activeDot() const;
    [[nodiscard]] QString phaseEndTitle() const;
    // The current session's id, empty when idle: the state-change animation's key.
    [[nodiscard]] QString sessionKey() const;

    Q_INVOKABLE void click();
    Q_INVOKABLE void restartCurrentFocus();
    Q_INVOKABLE void endPhase();
    Q_INVOKABLE void resetPomodoro();
    Q_INVOKABLE void stopSession();

  signals:
    void changed();

  private:
    [[nodiscard]] FocusSessionController* focus() const;
    [[nodiscard]] Instant now() const;
    [[nodiscard]] std::optional<QString> sessionActivityTitle(const FocusSession& s) const;

    Environment env_;
    std::optional<Activity> selected_;
    QList<Activity> activities_;
};

}  // namespace corvanta::desktop
