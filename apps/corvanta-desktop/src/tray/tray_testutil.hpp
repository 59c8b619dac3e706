#pragma once

// Fakes for the tray popup's tests: a focus-session controller that records its calls, and a
// popup environment over fixed lists with a settable present, in a zone with clock changes,
// and when asked an assist deck over the deck's fake data.

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

#include "activities/activity_timer.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_deck_testutil.hpp"
#include "assist/assist_testutil.hpp"
#include "live/scheduler.hpp"
#include "tray/tray_popup.hpp"

namespace corvanta::desktop::tray_test {

class FakeFocus final : public FocusSessionController {
  public:
    // Set directly or through begin(); a direct assignment emits no changed(), so listeners learn
    // of it only at the next signal.
    std::optional<FocusSession> session;
    QStringList calls;

    [[nodiscard]] std::optional<FocusSession> runningSession() const override { return session; }
    [[nodiscard]] std::optional<PomodoroState> pomodoroState() const override { return {}; }
    [[nodiscard]] std::optional<QString> elapsedText() const override {
        if (!session) {
            return std::nullopt;
        }
        // The text comes from the stored duration and not from a clock, so it stands still until a
        // test changes the session. 65 seconds give "01:05"; 3725 give "1:02:05", since 3725 %
        // 3600 / 60 is 2 and 3725 % 60 is 5. The hour is not padded.
        const qint64 s = session->durationSeconds.value_or(0);
        return s < 3600 ? QStringLiteral("%1:%2")
                              .arg(s / 60, 2, 10, QLatin1Char('0'))
                              .arg(s % 60, 2, 10, QLatin1Char('0'))
                        : QStringLiteral("%1:%2:%3")
                              .arg(s / 3600)
                              .arg(s % 3600 / 60, 2, 10, QLatin1Char('0'))
                              .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    void startPomodoro(const std::optional<QUuid>&, qint64, qint64) override {
        calls << QStringLiteral("startPomodoro");
    }
    void pause(Instant) override {
        calls << QStringLiteral("pause");
        // Needs a session, from begin() for instance; the status is set before the signal so that
        // listeners read the new one.
        session->status = FocusSession::Status::paused;
        emit changed();
    }
    void resume(Instant) override {
        calls << QStringLiteral("resume");
        session->status = FocusSession::Status::running;
        emit changed();
    }
    void restartPomodoroPhase(Instant) override {}
    void advancePomodoroPhase(Instant) override {}
    void resetPomodoro(Instant) override {}
    // Records the request only: no session appears and nothing is emitted, so a test that needs
    // one running calls begin() as well.
    void startSession(const std::optional<QUuid>& id) override {
        calls << (id ? QStringLiteral("start activity") : QStringLiteral("start"));
    }
    void stopSession(Instant) override {
        calls << QStringLiteral("stop");
        // Cleared before changed() goes out, so a listener that asks for the session or its
        // elapsed text already finds none.
        session.reset();
        emit changed();
    }
    // Puts a session in place as test setup, replacing an earlier one under a new id; it adds no
    // line to `calls`.
    void begin(qint64 seconds, FocusSession::Status status = FocusSession::Status::running) {
        FocusSession s;
        s.id = QUuid::createUuid();
        s.status = status;
        s.durationSeconds = seconds;
        session = s;
        emit changed();
    }
};

inline Calendar berlin() {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    return c;
}

// Local wall time in the calendar's zone, at zero seconds. The result is unwrapped with no
// fallback, so the date and time must be ones the calendar can turn into an instant.
inline Instant at(const Calendar& c, int y, int m, int d, int h, int min = 0) {
    return c.instant(QDate(y, m, d), QTime(h, min)).value();
}

using testing::DeckRig;

// An activity with a new id and the given title, type, status and span.
inline Activity activity(const QString& title, Activity::ActivityType type, Activity::Status status,
                         Instant start, Instant end) {
    Activity a;
    a.id = QUuid::createUuid();
    a.title = title;
    a.type = type;
    a.status = status;
    a.startTime = start;
    a.endTime = end;
    return a;
}

// The main window and the application, each call a line of `log`: "opener", "quick add",
// "quit", "section <name>", "select <title>", "navigate" (the route kept in `route`),
// "saved view <id>", "post <name>[ <actionId>]".
class RecordingTrayTargets final : public TrayMainWindow, public TrayApplication {
  public:
    // Keeps a reference to the list, which must outlive this object.
    explicit RecordingTrayTargets(QStringList& log) : log_(log) {}

    // Empty until the first navigate(), then the latest route only; the log tells how many there
    // were.
    std::optional<ViewState> route;

    void open() override { log_ << QStringLiteral("opener"); }
    void openCommandPalette() override { log_ << QStringLiteral("quick add"); }
    void showSection(NavigationSection s) override {
        log_ << QStringLiteral("section ") + navigationSectionRawValue(s).toLower();
    }
    void selectActivity(const Activity& a) override { log_ << QStringLiteral("select ") + a.title; }
    void navigate(const ViewState& v) override {
        route = v;
        log_ << QStringLiteral("navigate");
    }
    void openSavedView(const QUuid& id) override {
        log_ << QStringLiteral("saved view ") + id.toString(QUuid::WithoutBraces);
    }
    void post(const QString& name, const QVariantMap& info) override {
        // Of `info` only the action id is written, so a test on other keys can't read them from
        // the log.
        log_ << QStringLiteral("post ") + name +
                    (info.isEmpty() ? QString()
                                    : QStringLiteral(" ") + info.value("actionId").toString());
    }
    void quit() override { log_ << QStringLiteral("quit"); }

  private:
    QStringList& log_;
};

// Everything the popup reaches, recorded in one list of lines in the order they happened (the
// focus session's calls in its own).
struct PopupRig {
    FakeFocus focus;
    CommandRegistry commands;
    ManualScheduler scheduler;
    QList<Activity> activities;
    TrayInboxSnapshot inbox;
    Instant now;
    Calendar calendar = berlin();
    QStringList log;
    // Declared after `log`, which it refers to; `popup` comes last so that it is destroyed before
    // the things it points to.
    RecordingTrayTargets targets{log};
    std::unique_ptr<DeckRig> assist;
    std::unique_ptr<TrayPopup> popup;

    // The callbacks capture this rig's address, so it has to stay where it was built. Without
    // `withDeck` the environment's deck and assist actions keep their defaults.
    explicit PopupRig(bool withDeck = false) {
        if (withDeck) {
            assist = std::make_unique<DeckRig>();
        }
        TrayPopup::Environment env;
        env.timer = &focus;
        env.window = &targets;
        env.application = &targets;
        env.commands = &commands;
        env.shortcutText = [](const Command& c) {
            return c.shortcutAction ? QStringLiteral("Ctrl+K") : QString();
        };
        // Delivers before the loader returns, with the list as it is then; later edits show only
        // after another load.
        env.loadActivities = [this](auto deliver) { deliver(activities); };
        env.loadInbox = [this](auto deliver) { deliver(inbox); };
        env.queryOptions.scheduler = &scheduler;
        env.now = [this] { return now; };
        env.calendar = [this] { return calendar; };
        if (assist) {
            env.deck = &assist->deck;
            env.assistActions = &assist->actions;
        }
        popup = std::make_unique<TrayPopup>(std::move(env));
    }
};

}  // namespace corvanta::desktop::tray_test
