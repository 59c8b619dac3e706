// The editors' fixed choices (repeat and duration presets), the sidebar timer over fake
// focus-session and Pomodoro controllers, and the attach sheet over fake reads and writes.

#include <QPromise>
#include <QTest>
#include <QTimer>

#include "activities/activity_list_attach.hpp"
#include "activities/activity_timer.hpp"
#include "activities/attach_testutil.hpp"
#include "activities/editors/activity_list_presets.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// The number fills the last twelve digits in decimal, padded with zeros, so editorsUid(7) ends in
// 000000000007. Different numbers give different ids, and the last two characters are enough to
// tell them apart in the recorded calls.
QUuid editorsUid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

const Instant kEditorsNow{1'773'000'000.0};

// A focus-session controller whose session and Pomodoro state the test sets; calls recorded.
class EditorsFakeFocus final : public FocusSessionController {
  public:
    std::optional<FocusSession> session;
    std::optional<PomodoroState> state;
    std::optional<QString> elapsed;
    QStringList calls;

    std::optional<FocusSession> runningSession() const override { return session; }
    // A Pomodoro state is reported only while a session exists, so setting state alone leaves the
    // fake looking idle.
    std::optional<PomodoroState> pomodoroState() const override {
        return session ? state : std::nullopt;
    }
    std::optional<QString> elapsedText() const override { return elapsed; }
    void startSession(const std::optional<QUuid>&) override {}
    // Records the last two characters of the activity id, or "none", then both lengths in seconds.
    // Activity 7 with 25 and 5 minutes gives "start 07 1500 300".
    void startPomodoro(const std::optional<QUuid>& activityId, qint64 work, qint64 rest) override {
        calls << QStringLiteral("start %1 %2 %3")
                     .arg(activityId ? uuidUpper(*activityId).right(2) : QStringLiteral("none"))
                     .arg(work)
                     .arg(rest);
    }
    void pause(Instant) override { calls << QStringLiteral("pause"); }
    void resume(Instant) override { calls << QStringLiteral("resume"); }
    void restartPomodoroPhase(Instant) override { calls << QStringLiteral("restart"); }
    void advancePomodoroPhase(Instant) override { calls << QStringLiteral("advance"); }
    void resetPomodoro(Instant) override { calls << QStringLiteral("reset"); }
    void stopSession(Instant) override { calls << QStringLiteral("stop"); }
};

class FakePomodoro final : public PomodoroController {
  public:
    // The pointer is borrowed, so the focus fake must be declared before this object and outlive
    // it.
    explicit FakePomodoro(EditorsFakeFocus* f) : focus_(f) {}
    std::optional<QString> remaining;
    FocusSessionController* focus() const override { return focus_; }
    std::optional<QString> remainingText() const override { return remaining; }

  private:
    EditorsFakeFocus* focus_;
};

// Both timestamps equal the instant that the test's clock returns, so no time has passed since the
// last update and the shown time follows from the seconds argument alone: 3723 reads as 1:02:03.
FocusSession session(FocusSession::Status status, std::optional<QUuid> activity, qint64 seconds) {
    FocusSession s;
    s.id = editorsUid(90);
    s.activityId = activity;
    s.status = status;
    s.durationSeconds = seconds;
    s.updatedAt = kEditorsNow;
    s.startedAt = kEditorsNow;
    return s;
}

// A null source leaves the message without any source, which differs from a source with an empty
// name.
Message message(int n, const char* title, const char* preview, const char* source = nullptr) {
    Message m;
    m.id = editorsUid(n);
    m.title = QString::fromUtf8(title);
    m.preview = QString::fromUtf8(preview);
    if (source != nullptr) {
        Source s;
        s.name = QString::fromUtf8(source);
        m.source = std::optional<Source>(s);
    }
    return m;
}

}  // namespace

// Qt Test runs each private slot as a test, apart from the _data slot, which supplies rows to the
// slot of the same name. Each test builds its own fakes, so none depends on another having run.
class ActivityListEditorsTest : public QObject {
    Q_OBJECT

  private slots:
    // ---- presets

    void recurrencePresets_data() {
        // The column names and types must match the QFETCH lines in recurrencePresets(), which
        // runs once for each row added here.
        QTest::addColumn<std::optional<QString>>("rule");
        QTest::addColumn<QString>("label");
        const auto rule = [](const char* t) {
            return std::optional<QString>(QString::fromLatin1(t));
        };
        QTest::newRow("no rule") << std::optional<QString>() << "Never";
        QTest::newRow("empty rule") << rule("") << "Never";
        QTest::newRow("daily") << rule("FREQ=DAILY") << "Every day";
        // The rule text is compared as a whole, not by its meaning. An interval of 1 repeats just
        // like plain daily, yet it reads as "Custom", as do reordered days, lower case and a
        // trailing blank in the rows below.
        QTest::newRow("daily with interval 1") << rule("FREQ=DAILY;INTERVAL=1") << "Custom";
        QTest::newRow("weekdays") << rule("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") << "Every weekday";
        QTest::newRow("weekdays reordered") << rule("FREQ=WEEKLY;BYDAY=TU,MO,WE,TH,FR") << "Custom";
        QTest::newRow("six days") << rule("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA") << "Custom";
        QTest::newRow("weekly") << rule("FREQ=WEEKLY") << "Every week";
        QTest::newRow("weekly lower case") << rule("freq=weekly") << "Custom";
        QTest::newRow("weekly and a blank") << rule("FREQ=WEEKLY ") << "Custom";
        QTest::newRow("weekly with a count") << rule("FREQ=WEEKLY;COUNT=3") << "Custom";
        QTest::newRow("hourly") << rule("FREQ=HOURLY") << "Custom";
        QTest::newRow("monthly") << rule("FREQ=MONTHLY") << "Every month";
        QTest::newRow("yearly") << rule("FREQ=YEARLY") << "Every year";
    }

    void recurrencePresets() {
        QFETCH(std::optional<QString>, rule);
        QFETCH(QString, label);
        Activity a;
        a.recurrenceRule = rule;
        QCOMPARE(RecurrencePreset::forActivity(a).label(), label);
    }

    void presetValues() {
        QCOMPARE(RecurrencePreset::allCases().size(), 7);
        QCOMPARE(RecurrencePreset::fromRawValue(QStringLiteral("weekly")),
                 RecurrencePreset{RecurrencePreset::weekly});
        // Raw values match exactly, including case; an unknown one gives an empty optional instead
        // of a default preset.
        QVERIFY(!RecurrencePreset::fromRawValue(QStringLiteral("Weekly")));
        QVERIFY(!RecurrencePreset::fromRawValue(QStringLiteral("weekday")));
        QVERIFY(!RecurrencePreset{RecurrencePreset::custom}.ruleText());
        QVERIFY(!RecurrencePreset{RecurrencePreset::none}.ruleText());
        // Every named preset's text reads back as that preset.
        for (const RecurrencePreset p : RecurrencePreset::allCases()) {
            // The presets none and custom have no rule text and are skipped here. For the others,
            // the text a preset writes must be the text forActivity() recognises, or a saved
            // choice would reopen as "Custom".
            if (const auto text = p.ruleText()) {
                Activity a;
                a.recurrenceRule = text;
                QCOMPARE(RecurrencePreset::forActivity(a), p);
            }
        }
        QCOMPARE(ActivityDurationPreset::allCases().size(), 13);
        // Raw values are in seconds while an activity stores its duration in minutes, so 3600 here
        // is the same choice as a stored 60.
        QCOMPARE(ActivityDurationPreset::fromRawValue(3600)->label(), QStringLiteral("1 hr"));
        QVERIFY(!ActivityDurationPreset::fromRawValue(3601));
        QVERIFY(!ActivityDurationPreset::fromRawValue(60));
        // The left column is in minutes. Only exact matches have a preset, so 25 and 600 give
        // none, nor do zero, negative or absent durations. The last entry guards the conversion to
        // seconds: 307445734561825860 times 60 is 18446744073709551600, above the qint64 maximum
        // of 9223372036854775807, and it must not come out as a preset.
        const QList<std::pair<std::optional<qint64>, QString>> durations{
            {45, "45 min"},
            {90, "1.5 hr"},
            {480, "8 hr"},
            {25, ""},
            {0, ""},
            {-5, ""},
            {600, ""},
            {std::nullopt, ""},
            {std::numeric_limits<qint64>::max() / 30, ""}};
        for (const auto& [minutes, label] : durations) {
            Activity a;
            a.duration = minutes;
            const auto preset = ActivityDurationPreset::forActivity(a);
            // A missing preset becomes a null QString, which compares equal to the empty label in
            // the table.
            QCOMPARE(preset ? preset->label() : QString(), label);
        }
        // Choosing "1.5 hr" stores 90 minutes, which reads back as that preset.
        const ActivityDurationPreset ninety = *ActivityDurationPreset::fromRawValue(5400);
        const Activity stored = ninety.applied(Activity{});
        QCOMPARE(stored.duration, 90);
        QCOMPARE(ActivityDurationPreset::forActivity(stored), ninety);
    }

    // ---- the timer

    void timerTexts() {
        // 3723 is 3600 + 2 * 60 + 3. Below one hour the hour part is dropped and the minutes keep
        // two digits, so 425 gives 07:05.
        QCOMPARE(formatElapsedSeconds(3723), QStringLiteral("1:02:03"));
        QCOMPARE(formatElapsedSeconds(425), QStringLiteral("07:05"));
        // The countdown does not pad its minutes, unlike the elapsed time above, and a negative
        // remainder stops at 0:00.
        QCOMPARE(pomodoroRemainingText(299), QStringLiteral("4:59"));
        QCOMPARE(pomodoroRemainingText(1500), QStringLiteral("25:00"));
        QCOMPARE(pomodoroRemainingText(-3), QStringLiteral("0:00"));
    }

    void timerDisplays() {
        EditorsFakeFocus focus;
        FakePomodoro pomodoro(&focus);
        // The controller works on pointers to both fakes, so later changes to their fields show up
        // in its next answer without any signal. The clock is fixed to keep the times exact.
        ActivityTimerController timer({&focus, &pomodoro, [] { return kEditorsNow; }});
        Activity shown;
        shown.id = editorsUid(7);
        shown.title = QStringLiteral("Write report");

        // Idle, without and with a shown activity (also one with an empty title).
        QCOMPARE(timer.display(), int(ActivityTimerController::Idle));
        QCOMPARE(timer.timeText(), QStringLiteral("25:00"));
        QCOMPARE(timer.label(), QStringLiteral("Focus"));
        QCOMPARE(timer.helpText(), QStringLiteral("Start a 25/5 Pomodoro focus session"));
        // No activity is selected yet, so the start carries none. The fake opens no session in
        // response, which leaves the timer idle and lets the second click start again, this time
        // with activity 7.
        timer.click();
        timer.setSelectedActivity(shown);
        QCOMPARE(timer.helpText(),
                 QStringLiteral("Start a 25/5 Pomodoro for \u201CWrite report\u201D"));
        timer.click();
        QCOMPARE(focus.calls, (QStringList{"start none 1500 300", "start 07 1500 300"}));
        Activity untitled = shown;
        untitled.title.clear();
        timer.setSelectedActivity(untitled);
        QCOMPARE(timer.helpText(), QStringLiteral("Start a 25/5 Pomodoro for \u201C\u201D"));
        // A selected activity's title is used even when empty; the "Focus" text is only for no
        // selection.
        QCOMPARE(timer.label(), QString());

        // A plain focus session whose activity is gone: the fallback labels.
        focus.calls.clear();
        // Id 99 belongs to no activity given to the controller, so there is no title to show. As
        // focus.state is still unset, the session counts as a plain one and not as a Pomodoro.
        focus.session = session(FocusSession::Status::running, editorsUid(99), 3723);
        QCOMPARE(timer.display(), int(ActivityTimerController::Focus));
        QCOMPARE(timer.timeText(), QStringLiteral("1:02:03"));
        QCOMPARE(timer.label(), QStringLiteral("Focusing"));
        QCOMPARE(timer.timeColor(), QStringLiteral("white"));
        QCOMPARE(timer.helpText(), QStringLiteral("Focus session running \u2014 tap to pause"));
        timer.click();
        // The pause click was only recorded, so the status is changed by hand; the next click must
        // then resume.
        focus.session->status = FocusSession::Status::paused;
        QCOMPARE(timer.label(), QStringLiteral("Paused"));
        QCOMPARE(timer.timeColor(), QStringLiteral("accent"));
        QCOMPARE(timer.helpText(), QStringLiteral("Focus session paused \u2014 tap to resume"));
        timer.click();
        // Menu entries of a Pomodoro do nothing outside one.
        timer.endPhase();
        // Stopping applies to a plain session too, so "stop" is recorded while endPhase() before
        // it leaves no entry.
        timer.stopSession();
        QCOMPARE(focus.calls, (QStringList{"pause", "resume", "stop"}));

        // A Pomodoro: the phase, cycle dots and countdown.
        focus.calls.clear();
        // With the activity now known to the controller, the running session can show its title
        // instead of the fallback label.
        timer.setActivities({shown});
        focus.session = session(FocusSession::Status::running, shown.id, 0);
        focus.state = PomodoroState{PomodoroState::Phase::work, 1};
        pomodoro.remaining = QStringLiteral("24:59");
        QCOMPARE(timer.display(), int(ActivityTimerController::Pomodoro));
        QCOMPARE(timer.timeText(), QStringLiteral("24:59"));
        QCOMPARE(timer.label(), QStringLiteral("Write report"));
        // The dot index counts from zero and wraps after four cycles: cycle 1 gives 0, cycle 4
        // gives 3 and cycle 5 gives 0 again. Cycle 0 also gives 0, not a negative index.
        QCOMPARE(timer.activeDot(), 0);
        QCOMPARE(timer.phaseEndTitle(), QStringLiteral("End Focus"));
        QCOMPARE(timer.helpText(), QStringLiteral("Pomodoro focus \u2014 tap to pause"));
        focus.state = PomodoroState{PomodoroState::Phase::rest, 4};
        QCOMPARE(timer.activeDot(), 3);
        // During a break the label names the phase, although the session still belongs to an
        // activity with a title.
        QCOMPARE(timer.label(), QStringLiteral("Break"));
        QCOMPARE(timer.timeColor(), QStringLiteral("yellow"));
        QCOMPARE(timer.phaseEndTitle(), QStringLiteral("End Break"));
        QCOMPARE(timer.helpText(), QStringLiteral("Pomodoro break \u2014 tap to pause"));
        focus.state = PomodoroState{PomodoroState::Phase::work, 5};
        QCOMPARE(timer.activeDot(), 0);
        focus.state = PomodoroState{PomodoroState::Phase::work, 0};
        QCOMPARE(timer.activeDot(), 0);
        // Being paused takes precedence over the phase in both the help text and the colour.
        focus.session->status = FocusSession::Status::paused;
        QCOMPARE(timer.helpText(), QStringLiteral("Pomodoro paused \u2014 tap to resume"));
        QCOMPARE(timer.timeColor(), QStringLiteral("accent"));
        // Without a countdown text the session's own elapsed time shows.
        pomodoro.remaining.reset();
        focus.session->durationSeconds = 425;
        QCOMPARE(timer.timeText(), QStringLiteral("07:05"));
        timer.restartCurrentFocus();
        timer.endPhase();
        timer.resetPomodoro();
        // The session is still paused from above, so this click is recorded as "resume" between
        // the reset and the stop.
        timer.click();
        timer.stopSession();
        QCOMPARE(focus.calls, (QStringList{"restart", "advance", "reset", "resume", "stop"}));
    }

    // ---- the attach sheet

    void attachSearchAndPicks() {
        Activity activity;
        activity.id = editorsUid(1);
        activity.title = QStringLiteral("Trip");
        QStringList log;
        // The store writes to the test's log, so the log is declared first and outlives it.
        testing::ScriptedAttachStore store(log);
        store.messages = {message(10, "Flight booked", "Your seat", "Airline"),
                          message(11, "Hotel", "Check-in at 3", nullptr),
                          message(12, "Lunch?", "see you", "Mail")};
        ActivityMessageSearchController sheet(activity, {.store = &store});
        // The messages arrive after construction, so the check keeps the event loop running until
        // all three are there.
        QTRY_COMPARE(sheet.filteredMessages().size(), 3);
        QVERIFY(!sheet.canAdd());
        // A source's name matches whatever the case; a message without a source only by text.
        sheet.setSearchText(QStringLiteral("AIRLINE"));
        // Only the source name of message 10 contains this word; its title and preview do not.
        QCOMPARE(sheet.filteredMessages().size(), 1);
        sheet.setSearchText(QStringLiteral("check-IN"));
        QCOMPARE(sheet.filteredMessages().size(), 1);
        // Picks are toggled by the upper-case text of the id, while selectedItems() holds the
        // QUuid itself.
        sheet.toggle(uuidUpper(editorsUid(11)));
        QVERIFY(sheet.canAdd());
        // A hidden pick stays picked.
        sheet.setSearchText(QStringLiteral("lunch"));
        QVERIFY(sheet.selectedItems().contains(editorsUid(11)));
        // A pick can be removed while the search hides it, and removing the last one disables
        // adding again.
        sheet.toggle(uuidUpper(editorsUid(11)));
        QVERIFY(!sheet.canAdd());
    }

    // Store and host write to one shared log, so the comparisons below check the order of steps
    // across both, not just that each happened.
    void attachCreatesOneLinkedGroup() {
        Activity activity;
        activity.id = editorsUid(1);
        activity.title = QStringLiteral("Trip");
        QStringList log;
        testing::ScriptedAttachStore store(log);
        testing::RecordingAttachHost host(log);
        store.messages = {message(10, "a", ""), message(11, "b", ""), message(12, "c", "")};
        store.stored = activity;
        // Answered later, so a second click lands while the first runs.
        store.newGroupId = editorsUid(50);
        const ActivityMessageSearchServices s{.store = &store, .host = &host};
        const QString group50 = uuidUpper(editorsUid(50));
        const QString group60 = uuidUpper(editorsUid(60));

        {
            // Each block builds a new sheet over the same store and host, so picks and busy state
            // do not carry over from one case to the next.
            ActivityMessageSearchController sheet(activity, s);
            QTRY_COMPARE(sheet.filteredMessages().size(), 3);
            for (int n : {12, 10, 11}) {
                sheet.toggle(uuidUpper(editorsUid(n)));
            }
            sheet.addSelected();
            // The sheet must turn busy before addSelected() returns. That is what makes the second
            // call below a no-op; otherwise a second "create" entry would appear in the log.
            QVERIFY(sheet.busy());
            QVERIFY(!sheet.canAdd());
            sheet.addSelected();
            QTRY_COMPARE(log.size(), 3);
            // One group is created for all three picks and named after the activity, then the
            // activity is saved with that group's id. The sheet closes only after the save.
            QCOMPARE(log, (QStringList{"create Trip 3", "save group " + group50, "dismiss"}));
        }
        // The activity cannot be read again: the new group goes, the user is told, the sheet
        // stays open with its picks.
        log.clear();
        store.stored.reset();
        {
            ActivityMessageSearchController sheet(activity, s);
            QTRY_COMPARE(sheet.filteredMessages().size(), 3);
            sheet.toggle(uuidUpper(editorsUid(10)));
            sheet.addSelected();
            QTRY_COMPARE(log.size(), 3);
            // Entry 0 is the creation. Deleting the group keeps a failed link from leaving behind
            // a group that no activity refers to.
            QCOMPARE(log[1], "delete " + group50);
            // Only the start is compared, as the reason that follows is not fixed by this test.
            QVERIFY(log[2].startsWith(QLatin1String("toast Couldn't add those messages: ")));
            QVERIFY(sheet.canAdd());
        }
        // An activity with a group: the picks are added to it, no new group.
        log.clear();
        // Set before the sheet is built, since the sheet receives the activity in its constructor.
        // The store still has no activity to read back, yet the add below succeeds: this path
        // neither rereads nor saves it.
        activity.messageGroupId = editorsUid(60);
        {
            ActivityMessageSearchController sheet(activity, s);
            QTRY_COMPARE(sheet.filteredMessages().size(), 3);
            sheet.toggle(uuidUpper(editorsUid(10)));
            sheet.toggle(uuidUpper(editorsUid(11)));
            // A failed add shows the store's error text and logs no "dismiss", so the sheet stays
            // open.
            store.addError = QStringLiteral("disk full");
            sheet.addSelected();
            QTRY_COMPARE(log.size(), 2);
            QCOMPARE(log, (QStringList{"add 2 to " + group60,
                                       "toast Couldn't add those messages: disk full"}));
            store.addError.reset();
            // Nothing is toggled again before the retry, so the second "add 2" shows that both
            // picks survived the failure.
            sheet.addSelected();
            QTRY_COMPARE(log.size(), 4);
            QCOMPARE(log.mid(2), (QStringList{"add 2 to " + group60, "dismiss"}));
        }
    }
};

QTEST_MAIN(ActivityListEditorsTest)
#include "activity_list_editors_test.moc"
