// Journeys 6, 9 and 10 over one working day: a new user signs in and connects Demo Mail; the
// sidebar shows the time beside the activity timer, which starts a Pomodoro; a task is
// completed and reopened from its detail; the calendar offers New Event once Demo Calendar is
// connected, and an event made from the New Event button, one made by a double-click on a slot
// and a recurring one reach the provider, as do an edit, a deletion and an invitation accepted
// in its detail; the Assistant shows the assist deck over the seeded mail and one card's action
// runs; an automation rule typed in the editor is applied to mail that arrives afterwards.

#include <algorithm>

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

constexpr const char* kFirstName = "Jonah";
constexpr const char* kLastName = "Reyes";
constexpr const char* kNeedsMail = "needs Demo Mail connected: see connectsDemoMail";
constexpr const char* kNeedsCalendar = "needs Demo Calendar connected: see connectsDemoCalendar";

// The demo provider's events, read from its state file next to the cloud's: each event's
// document as the provider keeps it (its calendar API's event resource).
QList<QJsonObject> providerEvents(const QString& cloudStateFile) {
    QList<QJsonObject> out;
    const QString path =
        QFileInfo(cloudStateFile).absolutePath() + QStringLiteral("/demo-provider.sqlite");
    for (const QString& doc : readColumn(path, QStringLiteral("SELECT doc FROM event"))) {
        out << QJsonDocument::fromJson(doc.toUtf8()).object();
    }
    return out;
}

// The provider's event of that title that is not cancelled, if any.
std::optional<QJsonObject> providerEvent(const QString& cloudStateFile, const QString& title) {
    for (const QJsonObject& event : providerEvents(cloudStateFile)) {
        if (event.value(QStringLiteral("summary")).toString() == title &&
            event.value(QStringLiteral("status")).toString() != QLatin1String("cancelled")) {
            return event;
        }
    }
    return std::nullopt;
}

// The provider's own attendee of an event (the one it marks "self"), or an empty object.
QJsonObject selfAttendee(const QJsonObject& event) {
    for (const QJsonValue& a : event.value(QStringLiteral("attendees")).toArray()) {
        if (a.toObject().value(QStringLiteral("self")).toBool()) {
            return a.toObject();
        }
    }
    return {};
}

// The event as an answer to it leaves it: without the account's own response and what every
// write renews (its sequence, its update time, its etag).
QByteArray eventBesidesTheAnswer(QJsonObject event) {
    for (const char* renewed : {"sequence", "updated", "etag"}) {
        event.remove(QLatin1String(renewed));
    }
    QJsonArray attendees;
    for (const QJsonValue& a : event.value(QStringLiteral("attendees")).toArray()) {
        QJsonObject attendee = a.toObject();
        if (attendee.value(QStringLiteral("self")).toBool()) {
            attendee.remove(QStringLiteral("responseStatus"));
        }
        attendees << attendee;
    }
    event.insert(QStringLiteral("attendees"), attendees);
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The local time of an event's "start" or "end".
QDateTime eventTime(const QJsonObject& event, const QString& which) {
    return QDateTime::fromString(
               event.value(which).toObject().value(QStringLiteral("dateTime")).toString(),
               Qt::ISODate)
        .toLocalTime();
}

// The demo provider's mail: the message of that id, and the first message whose subject
// contains `subject` received after `afterMs` (each as its mail API's message resource).
std::optional<QJsonObject> providerMessageWhere(
    const QString& cloudStateFile, const std::function<bool(const QJsonObject&)>& match) {
    const QString path =
        QFileInfo(cloudStateFile).absolutePath() + QStringLiteral("/demo-provider.sqlite");
    for (const QString& doc : readColumn(path, QStringLiteral("SELECT doc FROM message"))) {
        const QJsonObject message = QJsonDocument::fromJson(doc.toUtf8()).object();
        if (match(message)) {
            return message;
        }
    }
    return std::nullopt;
}
std::optional<QJsonObject> providerMessage(const QString& cloudStateFile, const QString& id) {
    return providerMessageWhere(cloudStateFile, [&id](const QJsonObject& m) {
        return m.value(QStringLiteral("id")).toString() == id;
    });
}
QString subjectOf(const QJsonObject& message) {
    for (const QJsonValue& header : message.value(QStringLiteral("payload"))
                                        .toObject()
                                        .value(QStringLiteral("headers"))
                                        .toArray()) {
        if (header.toObject().value(QStringLiteral("name")).toString() ==
            QLatin1String("Subject")) {
            return header.toObject().value(QStringLiteral("value")).toString();
        }
    }
    return {};
}
std::optional<QJsonObject> providerMessageAfter(const QString& cloudStateFile,
                                                const QString& subject, qint64 afterMs) {
    return providerMessageWhere(cloudStateFile, [&](const QJsonObject& m) {
        return m.value(QStringLiteral("internalDate")).toString().toLongLong() > afterMs &&
               subjectOf(m).contains(subject);
    });
}

// A double click at the item's centre, as a person gives it.
bool doubleClick(QQuickItem* item, QString* why) {
    if (item == nullptr || item->window() == nullptr || !isShown(item)) {
        *why = QStringLiteral("the item to double-click is not shown");
        return false;
    }
    QQuickWindow* window = item->window();
    window->requestActivate();
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

// Whether the item lies wholly inside the scrolled view that holds it and has not moved there
// for a quarter of a second (a scroll animation is over). Polled by a wait.
bool settledInView(QQuickItem* item) {
    static QPointer<QQuickItem> last;
    static QPointF lastAt;
    static QElapsedTimer since;
    QQuickItem* view = item->parentItem();
    while (view != nullptr && !view->inherits("QQuickFlickable")) {
        view = view->parentItem();
    }
    const QRectF shown = view != nullptr
                             ? view->mapRectToScene(QRectF(0, 0, view->width(), view->height()))
                             : QRectF();
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (last != item || at.topLeft() != lastAt || !since.isValid()) {
        last = item;
        lastAt = at.topLeft();
        since.start();
        return false;
    }
    return shown.contains(at) && since.elapsed() >= 250;
}

// Waits for what the provider holds after a write-back: the provider's queue runs it once the
// sync batch under way is done (the first mail sync's batches take a while).
bool atProvider(const std::function<bool()>& holds) {
    return waitUntil(holds, kFirstSyncTimeoutMs);
}

// The catalogue row of the provider named `name` (Connections → Add), or null.
QQuickItem* providerRow(const QString& name) {
    for (QQuickItem* row : findItemsStartingWith(QStringLiteral("provider.row."))) {
        if (textsShown(row).contains(name)) {
            return row;
        }
    }
    return nullptr;
}

// The shown button (a menu item too) whose text is `text`, in any window and its popups, or null.
QQuickItem* buttonUnder(QQuickItem* parent, const QString& text) {
    for (QQuickItem* child : parent->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0) {
            continue;
        }
        if (child->inherits("QQuickAbstractButton") && child->property("text").toString() == text) {
            return child;
        }
        if (QQuickItem* found = buttonUnder(child, text)) {
            return found;
        }
    }
    return nullptr;
}
QQuickItem* shownItemWithText(const QString& text) {
    for (QQuickWindow* window : shownWindows()) {
        QQuickItem* content = window->contentItem();
        QQuickItem* top = content->parentItem() != nullptr ? content->parentItem() : content;
        if (QQuickItem* found = buttonUnder(top, text)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

class WorkdayJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    bool mailConnected_ = false;
    bool calendarConnected_ = false;

    // Connections → Add → the provider's row → its consent page, allowed → its channels, kept.
    void connectFromConnections(const QString& provider) {
        QString why;
        connectedLast_ = false;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        if (QTest::currentTestFailed()) {
            return;
        }
        // A connection made before opens its channels first: Done goes to the list.
        if (QQuickItem* done = waitForItem(QStringLiteral("channels.done"), 3000)) {
            JOURNEY_WAIT(done->isEnabled(), QStringLiteral("the channels' Done stays disabled"));
            JOURNEY_VERIFY(click(done, &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("channels.done")) == nullptr,
                         QStringLiteral("Done leaves the connection's channels shown"));
        }
        QQuickItem* add = waitForItem(QStringLiteral("connections.add.empty"), 3000);
        if (add == nullptr) {
            add = waitForItem(QStringLiteral("connections.add.header"));
        }
        JOURNEY_VERIFY(click(add, &why), why);
        JOURNEY_WAIT(providerRow(provider) != nullptr,
                     QStringLiteral("the catalogue offers no %1").arg(provider));
        JOURNEY_VERIFY(journey_.chooseProvider(provider),
                       QStringLiteral("choosing %1 opened no consent page; the catalogue says "
                                      "\"%2\"")
                           .arg(provider, textOf(findItem(QStringLiteral("catalogue.error")))));
        journey_.allowConsent();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("channels.screen")) != nullptr ||
                         findItem(QStringLiteral("pickChannels.continue")) != nullptr,
                     QStringLiteral("after the consent %1's channels are not shown").arg(provider));
        if (QQuickItem* done = findItem(QStringLiteral("pickChannels.continue"))) {
            JOURNEY_WAIT(done->isEnabled(), QStringLiteral("the channel step stays disabled"));
            JOURNEY_VERIFY(click(done, &why), why);
        } else if (QQuickItem* kept = waitForItem(QStringLiteral("channels.done"), 5000)) {
            JOURNEY_WAIT(kept->isEnabled(), QStringLiteral("the channels' Done stays disabled"));
            JOURNEY_VERIFY(click(kept, &why), why);
        }
        connectedLast_ = true;
    }
    // Whether the last connectFromConnections got to its end.
    bool connectedLast_ = false;

    void openSection(const QString& title) {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.") + title), &why), why);
    }

  private slots:
    void initTestCase() {
        // The steps that need a connected account skip, naming it, when it could not be made.
        gate_.nonBlocking("connectsDemoMail");
        gate_.nonBlocking("connectsDemoCalendar");
        // The new mail the automation rule meets is delivered when that step asks for it, and
        // fetched at once through the cloud's test control.
        const auto started =
            journey_.cloud().start({QStringLiteral("--test-control"),
                                    QStringLiteral("--refresh-every"), QStringLiteral("30")});
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    // Sign-in, the name, then the first-run screens in their order: the recovery code, Demo
    // Mail from the connect step, its channels and the welcome.
    void signsInAndSetsUp() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.saveProfile(QString::fromLatin1(kFirstName), QString::fromLatin1(kLastName));
        if (QTest::currentTestFailed()) {
            return;
        }
        QString code;
        journey_.finishOnboarding(true, &code);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(!code.isEmpty(),
                       QStringLiteral("the main window opened without a recovery code"));
        mailConnected_ = true;
    }

    // A new account has had nothing this week worth reviewing: the Assistant's deck offers no
    // weekly review card, whatever the day (the digest's own review line follows the schedule
    // alone).
    void aNewAccountHasNoWeeklyReviewCard() {
        openSection(QStringLiteral("Assistant"));
        JOURNEY_WAIT(isTextShown(QStringLiteral("All caught up")) ||
                         !findItemsStartingWith(QStringLiteral("today.tile.")).isEmpty(),
                     QStringLiteral("the Assistant shows neither cards nor \"All caught up\""));
        JOURNEY_VERIFY(findItemsStartingWith(QStringLiteral("today.tile.review:")).isEmpty(),
                       QStringLiteral("a new account is offered its weekly review"));
    }

    // The header of the sidebar: the time over the weekday and date, beside the timer, idle.
    void theSidebarShowsTheTimeBesideTheTimer() {
        QQuickItem* row = waitForItem(QStringLiteral("sidebar.clockRow"));
        JOURNEY_VERIFY(row != nullptr, QStringLiteral("the sidebar has no clock row"));
        const QDate today = QDate::currentDate();
        const QString date = QLocale().toString(today, QStringLiteral("dddd")) +
                             QStringLiteral(", ") +
                             QLocale().toString(today, QStringLiteral("MMMM d"));
        JOURNEY_VERIFY(textOf(findItemIn(row, QStringLiteral("clock.date"))) == date,
                       QStringLiteral("the clock's date line reads \"%1\", not \"%2\"")
                           .arg(textOf(findItemIn(row, QStringLiteral("clock.date"))), date));
        JOURNEY_VERIFY(textOf(findItemIn(row, QStringLiteral("clock.time")))
                           .contains(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}"))),
                       QStringLiteral("the clock shows no time: \"%1\"")
                           .arg(textOf(findItemIn(row, QStringLiteral("clock.time")))));
        QQuickItem* timer = findItemIn(row, QStringLiteral("activities.timer"));
        JOURNEY_VERIFY(timer != nullptr, QStringLiteral("no activity timer beside the clock"));
        JOURNEY_VERIFY(textOf(findItemIn(timer, QStringLiteral("activities.timer.time"))) ==
                           QLatin1String("25:00"),
                       QStringLiteral("the idle timer does not offer 25:00"));
        JOURNEY_VERIFY(textOf(findItemIn(timer, QStringLiteral("activities.timer.label"))) ==
                           QLatin1String("Focus"),
                       QStringLiteral("with no activity shown the idle timer does not say Focus"));
    }

    // A click starts a 25/5 Pomodoro that counts down; another pauses it, and it stands still
    // for three of its own ticks; a third click goes on from where it stood; Stop ends it.
    void theTimerRunsAPomodoro() {
        QString why;
        QQuickItem* timer = findItem(QStringLiteral("activities.timer"));
        JOURNEY_VERIFY(click(timer, &why), why);
        const auto timeText = [] {
            return textOf(findItem(QStringLiteral("activities.timer.time")));
        };
        // "M:SS" in seconds, -1 for anything else.
        const auto seconds = [](const QString& text) {
            const QStringList parts = text.split(u':');
            bool minutes = false;
            bool rest = false;
            const int m = parts.size() == 2 ? parts.at(0).toInt(&minutes) : 0;
            const int sec = parts.size() == 2 ? parts.at(1).toInt(&rest) : 0;
            return minutes && rest ? m * 60 + sec : -1;
        };
        JOURNEY_WAIT(timeText().startsWith(QStringLiteral("24:")),
                     QStringLiteral("the Pomodoro does not count down; the timer reads \"%1\"")
                         .arg(timeText()));
        JOURNEY_VERIFY(findItem(QStringLiteral("activities.timer.dots")) != nullptr,
                       QStringLiteral("the running Pomodoro shows no cycle dots"));
        // Its tick, timed between two changes of the countdown; paused right after one.
        QString shown = timeText();
        JOURNEY_WAIT(timeText() != shown, QStringLiteral("the Pomodoro does not tick"));
        QElapsedTimer tick;
        tick.start();
        shown = timeText();
        JOURNEY_WAIT(timeText() != shown, QStringLiteral("the Pomodoro ticks only once"));
        const qint64 tickMs = tick.elapsed();
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activities.timer")), &why), why);
        const QString paused = timeText();
        JOURNEY_VERIFY(
            !waitUntil([&] { return timeText() != paused; }, static_cast<int>(3 * tickMs)),
            QStringLiteral("the paused Pomodoro still counts: %1, then %2")
                .arg(paused, timeText()));
        // Resumed, its next tick is a second on from where it stood (two when that tick came
        // late): the three ticks' pause did not count.
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activities.timer")), &why), why);
        JOURNEY_WAIT(timeText() != paused,
                     QStringLiteral("the resumed Pomodoro stands at %1").arg(paused));
        const int behind = seconds(paused) - seconds(timeText());
        JOURNEY_VERIFY(seconds(paused) > 0 && (behind == 1 || behind == 2),
                       QStringLiteral("paused at %1, the resumed Pomodoro goes on at %2")
                           .arg(paused, timeText()));
        // Its menu (a right click) holds Stop Session, which ends it: the timer is idle again.
        QQuickItem* item = findItem(QStringLiteral("activities.timer"));
        QTest::mouseClick(
            item->window(), Qt::RightButton, Qt::NoModifier,
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QQuickItem* stop = nullptr;
        JOURNEY_WAIT((stop = shownItemWithText(QStringLiteral("Stop Session"))) != nullptr,
                     QStringLiteral("the running timer's menu has no Stop Session"));
        JOURNEY_VERIFY(click(stop, &why), why);
        JOURNEY_WAIT(timeText() == QLatin1String("25:00"),
                     QStringLiteral("after Stop Session the timer reads \"%1\"").arg(timeText()));
    }

    // A new task, started, completed and reopened from its detail: the detail and the list agree
    // on its status at each step.
    void aTaskIsCompletedAndReopened() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.activities.dropTarget")), &why),
                       why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("activities.new")), &why), why);
        QQuickItem* title = waitForItem(QStringLiteral("activity.detail.title"));
        JOURNEY_VERIFY(title != nullptr, QStringLiteral("a new task opens no detail"));
        JOURNEY_VERIFY(typeInto(title, QStringLiteral("File the quarterly report"), &why), why);
        pressKey(title, Qt::Key_Return);
        const auto statusLabel = [] {
            return textOf(findItem(QStringLiteral("activity.properties.status.label")));
        };
        const auto action = [] { return findItem(QStringLiteral("activity.detail.statusAction")); };
        JOURNEY_WAIT(statusLabel() == QLatin1String("To-Do"),
                     QStringLiteral("a new task's status reads \"%1\"").arg(statusLabel()));
        // The idle timer offers its Pomodoro on the task shown, by the title typed.
        const auto timerLabel = [] {
            return textOf(findItem(QStringLiteral("activities.timer.label")));
        };
        JOURNEY_WAIT(
            timerLabel() == QLatin1String("File the quarterly report"),
            QStringLiteral("with the task shown the idle timer says \"%1\"").arg(timerLabel()));
        for (const auto& [press, after] :
             {std::pair{QStringLiteral("Start"), QStringLiteral("In Progress")},
              std::pair{QStringLiteral("Complete"), QStringLiteral("Completed")},
              std::pair{QStringLiteral("Reopen"), QStringLiteral("To-Do")}}) {
            JOURNEY_WAIT(
                textOf(action()) == press && action()->isEnabled(),
                QStringLiteral("the detail offers \"%1\", not %2").arg(textOf(action()), press));
            JOURNEY_VERIFY(click(action(), &why), why);
            JOURNEY_WAIT(statusLabel() == after,
                         QStringLiteral("after %1 the detail's status reads \"%2\", not %3")
                             .arg(press, statusLabel(), after));
        }
        // The list shows the task among the open ones again (the To-Do lane of its board).
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.close")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activities.kanban.todo")) != nullptr &&
                         textsShown(findItem(QStringLiteral("activities.kanban.todo")))
                             .contains(QStringLiteral("File the quarterly report")),
                     QStringLiteral("the reopened task is not listed among the open ones"));
        JOURNEY_WAIT(
            timerLabel() == QLatin1String("Focus"),
            QStringLiteral("with no activity shown the idle timer says \"%1\"").arg(timerLabel()));
    }

    // Without a calendar channel New Event is disabled.
    void newEventIsDisabledWithoutACalendar() {
        openSection(QStringLiteral("Calendar"));
        QQuickItem* button = waitForItem(QStringLiteral("calendar.header.newEvent"));
        JOURNEY_VERIFY(button != nullptr, QStringLiteral("the calendar has no New Event"));
        JOURNEY_VERIFY(!button->isEnabled(),
                       QStringLiteral("New Event is enabled with no calendar connected"));
    }

    // Demo Mail, connected at the connect step, fills the inbox.
    void connectsDemoMail() {
        JOURNEY_VERIFY(mailConnected_, QStringLiteral("onboarding did not connect Demo Mail"));
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        mailConnected_ = !QTest::currentTestFailed();
    }

    void connectsDemoCalendar() {
        connectFromConnections(QStringLiteral("Demo Calendar"));
        calendarConnected_ = connectedLast_ && !QTest::currentTestFailed();
    }

    // With Demo Calendar connected New Event is enabled.
    void newEventIsEnabledWithDemoCalendar() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        openSection(QStringLiteral("Calendar"));
        JOURNEY_WAIT(findItem(QStringLiteral("calendar.header.newEvent")) != nullptr &&
                         findItem(QStringLiteral("calendar.header.newEvent"))->isEnabled(),
                     QStringLiteral("New Event stays disabled with Demo Calendar connected"));
    }

    // The first sync's recurring series are drawn with its single events, before any change
    // of the user's: the agenda lists the weekly stand-up.
    void theFirstSyncsSeriesAreDrawn() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        if (QQuickItem* agenda = findItem(QStringLiteral("calendar.header.mode.Agenda"))) {
            JOURNEY_VERIFY(click(agenda, &why), why);
        }
        // The stand-up comes with the calendar's first sync, which may still be running.
        JOURNEY_VERIFY(waitUntil(
                           [] {
                               return findItem(QStringLiteral("calendar.agenda")) != nullptr &&
                                      textsShown(findItem(QStringLiteral("calendar.agenda")))
                                          .contains(QStringLiteral("Team stand-up"));
                           },
                           kFirstSyncTimeoutMs),
                       QStringLiteral("the agenda does not list Demo Calendar's weekly stand-up"));
    }

    // An invitation from someone else, opened from the agenda: its detail asks "Going?", and
    // Accept becomes the answer the provider holds for the account.
    void anInvitationIsAcceptedFromItsDetail() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        const QString state = journey_.cloud().stateFile();
        // The first invitation still to be answered whose title no earlier event shares, so
        // that the agenda's first card of that title is the invitation.
        const QList<QJsonObject> events = providerEvents(state);
        std::optional<QJsonObject> invitation;
        for (const QJsonObject& event : events) {
            const QDateTime start = eventTime(event, QStringLiteral("start"));
            if (!start.isValid() || start < QDateTime::currentDateTime() ||
                selfAttendee(event).value(QStringLiteral("responseStatus")).toString() !=
                    QLatin1String("needsAction")) {
                continue;
            }
            const QString title = event.value(QStringLiteral("summary")).toString();
            const bool shadowed = std::ranges::any_of(events, [&](const QJsonObject& other) {
                const QDateTime otherStart = eventTime(other, QStringLiteral("start"));
                return other.value(QStringLiteral("summary")).toString() == title &&
                       (!otherStart.isValid() || otherStart <= start) &&
                       other.value(QStringLiteral("id")) != event.value(QStringLiteral("id"));
            });
            if (!shadowed &&
                (!invitation || start < eventTime(*invitation, QStringLiteral("start")))) {
                invitation = event;
            }
        }
        JOURNEY_VERIFY(invitation.has_value(),
                       QStringLiteral("Demo Calendar holds no unanswered invitation"));
        const QString title = invitation->value(QStringLiteral("summary")).toString();
        const QString eventId = invitation->value(QStringLiteral("id")).toString();
        QString why;
        if (QQuickItem* agenda = findItem(QStringLiteral("calendar.header.mode.Agenda"))) {
            JOURNEY_VERIFY(click(agenda, &why), why);
        }
        QQuickItem* card = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item :
                     findItemsStartingWith(QStringLiteral("calendar.agenda.event."))) {
                    if (textsShown(item).contains(title)) {
                        card = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the agenda does not list the invitation %1").arg(title));
        JOURNEY_VERIFY(scrollIntoView(card), QStringLiteral("%1 cannot be scrolled to").arg(title));
        JOURNEY_VERIFY(click(card, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.title")) != nullptr,
                       QStringLiteral("clicking \"%1\" opens no detail").arg(title));
        QQuickItem* accept = waitForItem(QStringLiteral("activity.detail.rsvp.accepted"), 5000);
        JOURNEY_VERIFY(
            accept != nullptr && accept->isVisible() && isTextShown(QStringLiteral("Going?")),
            QStringLiteral("the detail of the invitation %1 does not ask \"Going?\"").arg(title));
        JOURNEY_VERIFY(scrollIntoView(accept), QStringLiteral("Accept cannot be scrolled to"));
        JOURNEY_VERIFY(click(accept, &why), why);
        JOURNEY_WAIT(accept->property("highlighted").toBool(),
                     QStringLiteral("Accept is not shown as the answer once pressed"));
        const auto answer = [&] {
            for (const QJsonObject& event : providerEvents(state)) {
                if (event.value(QStringLiteral("id")).toString() == eventId) {
                    return selfAttendee(event).value(QStringLiteral("responseStatus")).toString();
                }
            }
            return QString();
        };
        JOURNEY_VERIFY(atProvider([&] { return answer() == QLatin1String("accepted"); }),
                       QStringLiteral("Demo Calendar holds \"%1\" for the account's answer to %2")
                           .arg(answer(), title));
        // The answer and nothing else: the other attendees, the times and the text as they were.
        const auto answered = [&] {
            for (const QJsonObject& event : providerEvents(state)) {
                if (event.value(QStringLiteral("id")).toString() == eventId) {
                    return eventBesidesTheAnswer(event);
                }
            }
            return QByteArray();
        };
        JOURNEY_VERIFY(answered() == eventBesidesTheAnswer(*invitation),
                       QStringLiteral("accepting %1 changed more than the answer: %2 became %3")
                           .arg(title, QString::fromUtf8(eventBesidesTheAnswer(*invitation)),
                                QString::fromUtf8(answered())));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.close")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.title")) == nullptr,
                     QStringLiteral("the detail stays after Close"));
        // Close goes back to where the invitation was opened: the calendar, made anew.
        JOURNEY_WAIT(
            findItem(QStringLiteral("calendar.header.mode.Month")) != nullptr,
            QStringLiteral("closing the detail of %1 does not return to the calendar").arg(title));
    }

    // The month view draws Demo Calendar's second-Tuesday series on the second Tuesday of
    // this month and the next (from the series' start on), and on no other day of them.
    void theMonthViewShowsTheSecondTuesdaySeries() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        const QString title = QStringLiteral("Budget check");
        const auto series = providerEvent(journey_.cloud().stateFile(), title);
        JOURNEY_VERIFY(series.has_value(), QStringLiteral("Demo Calendar has no %1").arg(title));
        const QDate first = eventTime(*series, QStringLiteral("start")).date();
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("calendar.header.mode.Month")), &why), why);
        const auto cell = [](QDate day) {
            return QStringLiteral("calendar.month.day.%1-%2-%3")
                .arg(day.year())
                .arg(day.month())
                .arg(day.day());
        };
        const auto shows = [&](QDate day) {
            QQuickItem* item = findItem(cell(day));
            return item != nullptr && textsShown(item).contains(title);
        };
        int drawn = 0;
        for (int page = 0; page < 2; ++page) {
            const QDate month = QDate::currentDate().addMonths(page);
            const QDate start(month.year(), month.month(), 1);
            if (page > 0) {
                JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.next")), &why), why);
            }
            // The middle of the month is in its own grid alone.
            JOURNEY_WAIT(findItem(cell(start.addDays(14))) != nullptr,
                         QStringLiteral("the month view never shows %1").arg(start.toString()));
            QDate secondTuesday = start.addDays(7);
            while (secondTuesday.dayOfWeek() != Qt::Tuesday) {
                secondTuesday = secondTuesday.addDays(1);
            }
            if (secondTuesday >= first) {
                JOURNEY_WAIT(shows(secondTuesday),
                             QStringLiteral("%1 is not drawn on %2 (it shows %3)")
                                 .arg(title, secondTuesday.toString(Qt::ISODate),
                                      findItem(cell(secondTuesday))
                                          ? textsShown(findItem(cell(secondTuesday)))
                                                .join(QStringLiteral("; "))
                                          : QStringLiteral("no cell")));
                ++drawn;
            }
            for (QDate day = start; day.month() == start.month(); day = day.addDays(1)) {
                JOURNEY_VERIFY(day == secondTuesday || !shows(day),
                               QStringLiteral("%1 is drawn on %2, not a second Tuesday")
                                   .arg(title, day.toString(Qt::ISODate)));
            }
        }
        JOURNEY_VERIFY(drawn > 0, QStringLiteral("%1 starts after next month").arg(title));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.today")), &why), why);
    }

    // The second-Tuesday series opened from the month view: its repeat editor says the rule in
    // words, and Repeats → Custom only looks. Once the detail is closed the provider's rule is as
    // it was, byte for byte, and the event was not written at all.
    void theRepeatEditorLeavesTheProvidersRuleAsItIs() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        const QString title = QStringLiteral("Budget check");
        const QString state = journey_.cloud().stateFile();
        const auto before = providerEvent(state, title);
        JOURNEY_VERIFY(before.has_value(), QStringLiteral("Demo Calendar has no %1").arg(title));
        const auto ruleOf = [](const QJsonObject& event) {
            return QJsonDocument(event.value(QStringLiteral("recurrence")).toArray())
                .toJson(QJsonDocument::Compact);
        };
        const QByteArray rule = ruleOf(*before);
        const int sequence = before->value(QStringLiteral("sequence")).toInt();
        const QDate first = eventTime(*before, QStringLiteral("start")).date();
        const QStringList writesBefore = queuedProviderWrites();
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.mode.Month")), &why), why);
        // The series' chip on the first second Tuesday on show from its start on.
        QQuickItem* chip = nullptr;
        for (int page = 0; page < 2 && chip == nullptr; ++page) {
            const QDate month = QDate::currentDate().addMonths(page);
            const QDate start(month.year(), month.month(), 1);
            if (page > 0) {
                JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.next")), &why), why);
            }
            QDate secondTuesday = start.addDays(7);
            while (secondTuesday.dayOfWeek() != Qt::Tuesday) {
                secondTuesday = secondTuesday.addDays(1);
            }
            if (secondTuesday < first) {
                continue;
            }
            const QString cellName = QStringLiteral("calendar.month.day.%1-%2-%3")
                                         .arg(secondTuesday.year())
                                         .arg(secondTuesday.month())
                                         .arg(secondTuesday.day());
            JOURNEY_WAIT(
                [&] {
                    QQuickItem* cell = findItem(cellName);
                    for (QQuickItem* item :
                         findItemsStartingWith(QStringLiteral("calendar.month.event."))) {
                        if (cell != nullptr && cell->isAncestorOf(item) &&
                            textsShown(item).contains(title)) {
                            chip = item;
                            return true;
                        }
                    }
                    return false;
                }(),
                QStringLiteral("the month view shows no %1 on %2")
                    .arg(title, secondTuesday.toString(Qt::ISODate)));
        }
        JOURNEY_VERIFY(chip != nullptr, QStringLiteral("%1 starts after next month").arg(title));
        JOURNEY_VERIFY(click(chip, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.title")) != nullptr,
                       QStringLiteral("clicking \"%1\" opens no detail").arg(title));
        const auto summary = [] {
            return textOf(findItem(QStringLiteral("activity.repeats.summary")));
        };
        JOURNEY_WAIT(summary().startsWith(QStringLiteral("Every month on the second Tuesday")),
                     QStringLiteral("the repeat editor says \"%1\" of %2's rule %3")
                         .arg(summary(), title, QString::fromUtf8(rule)));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.repeats.preset")), &why), why);
        QQuickItem* custom = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : findItems(QStringLiteral("dropdown.item"))) {
                    if (textsShown(item).contains(QStringLiteral("Custom"))) {
                        custom = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("Repeats offers no \"Custom\""));
        JOURNEY_VERIFY(click(custom, &why), why);
        JOURNEY_WAIT(findItems(QStringLiteral("dropdown.item")).isEmpty(),
                     QStringLiteral("the Repeats menu stays open after Custom"));
        JOURNEY_VERIFY(
            findItem(QStringLiteral("activity.repeats.editor")) != nullptr &&
                summary().startsWith(QStringLiteral("Every month on the second Tuesday")),
            QStringLiteral("after Custom the repeat editor says \"%1\"").arg(summary()));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.close")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.title")) == nullptr,
                     QStringLiteral("the detail stays after Close"));
        // An edit would reach the provider within a few seconds (the write-back waits 1.5 s).
        std::optional<QJsonObject> after;
        JOURNEY_VERIFY(
            !waitUntil(
                [&] {
                    after = providerEvent(state, title);
                    return !after || ruleOf(*after) != rule ||
                           after->value(QStringLiteral("sequence")).toInt() != sequence ||
                           !writesQueuedSince(writesBefore, queuedProviderWrites()).isEmpty();
                },
                8000),
            QStringLiteral(
                "looking at the repeat editor wrote %1's event: %2 became %3; queued: %4")
                .arg(title, QString::fromUtf8(rule),
                     after ? QString::fromUtf8(QJsonDocument(*after).toJson(QJsonDocument::Compact))
                           : QStringLiteral("no event"),
                     writesQueuedSince(writesBefore, queuedProviderWrites())
                         .join(QStringLiteral(", "))));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.today")), &why), why);
    }

    // One occurrence of the second-Tuesday series deleted from its detail (Delete → Delete This
    // Event): the provider's series holds its start as an EXDATE, and after two syncs of Demo
    // Calendar the month view still leaves that day without it.
    void aDeletedOccurrenceStaysDeletedAfterTwoSyncs() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        const QString title = QStringLiteral("Budget check");
        const QString state = journey_.cloud().stateFile();
        const auto series = providerEvent(state, title);
        JOURNEY_VERIFY(series.has_value(), QStringLiteral("Demo Calendar has no %1").arg(title));
        const QDateTime first = eventTime(*series, QStringLiteral("start"));
        // The later of this month's and next month's second Tuesdays from the series' start on.
        int page = -1;
        QDate day;
        for (int p = 0; p < 2; ++p) {
            const QDate month = QDate::currentDate().addMonths(p);
            QDate secondTuesday = QDate(month.year(), month.month(), 1).addDays(7);
            while (secondTuesday.dayOfWeek() != Qt::Tuesday) {
                secondTuesday = secondTuesday.addDays(1);
            }
            if (secondTuesday >= first.date()) {
                page = p;
                day = secondTuesday;
            }
        }
        JOURNEY_VERIFY(page >= 0, QStringLiteral("%1 starts after next month").arg(title));
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.mode.Month")), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.today")), &why), why);
        if (page > 0) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.next")), &why), why);
        }
        const QString cellName = QStringLiteral("calendar.month.day.%1-%2-%3")
                                     .arg(day.year())
                                     .arg(day.month())
                                     .arg(day.day());
        const auto chipOnDay = [&]() -> QQuickItem* {
            QQuickItem* cell = findItem(cellName);
            for (QQuickItem* item :
                 findItemsStartingWith(QStringLiteral("calendar.month.event."))) {
                if (cell != nullptr && cell->isAncestorOf(item) &&
                    textsShown(item).contains(title)) {
                    return item;
                }
            }
            return nullptr;
        };
        QQuickItem* chip = nullptr;
        JOURNEY_WAIT((chip = chipOnDay()) != nullptr,
                     QStringLiteral("the month view shows no %1 on %2")
                         .arg(title, day.toString(Qt::ISODate)));
        JOURNEY_VERIFY(click(chip, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.title")) != nullptr,
                       QStringLiteral("clicking \"%1\" opens no detail").arg(title));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.properties.delete")), &why), why);
        QQuickItem* choice = nullptr;
        JOURNEY_WAIT((choice = shownItemWithText(QStringLiteral("Delete This Event"))) != nullptr,
                     QStringLiteral("Delete offers no \"Delete This Event\" for one occurrence"));
        JOURNEY_VERIFY(click(choice, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.title")) == nullptr,
                     QStringLiteral("the detail stays after Delete This Event"));
        JOURNEY_WAIT(chipOnDay() == nullptr,
                     QStringLiteral("%1 is still drawn on %2 after its deletion")
                         .arg(title, day.toString(Qt::ISODate)));
        // The occurrence's start, as the provider's EXDATE names it.
        const QString exdate =
            QStringLiteral("EXDATE:") + QDateTime(day, first.time(), first.timeZone())
                                            .toUTC()
                                            .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        const auto holdsExdate = [&] {
            const auto event = providerEvent(state, title);
            return event && event->value(QStringLiteral("recurrence"))
                                .toArray()
                                .contains(QJsonValue(exdate));
        };
        const auto recurrenceText = [&] {
            return QString::fromUtf8(QJsonDocument(providerEvent(state, title)
                                                       .value_or(QJsonObject{})
                                                       .value(QStringLiteral("recurrence"))
                                                       .toArray())
                                         .toJson(QJsonDocument::Compact));
        };
        JOURNEY_VERIFY(atProvider(holdsExdate),
                       QStringLiteral("Demo Calendar's %1 never holds %2: its recurrence is %3")
                           .arg(title, exdate, recurrenceText()));
        // The calendar channel's last sync, in whole seconds, from the application's database.
        const auto lastSync = [] {
            const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/Data"));
            double latest = 0;
            for (const QString& name :
                 folder.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
                for (const QString& at :
                     readColumn(folder.filePath(name),
                                QStringLiteral("SELECT MAX(last_sync_at) FROM channel WHERE "
                                               "capability = 'calendar'"))) {
                    latest = std::max(latest, at.toDouble());
                }
            }
            return latest;
        };
        for (int round = 1; round <= 2; ++round) {
            const double before = lastSync();
            // A sync recorded in a later second than the one before.
            QTest::qWait(1100);
            const auto told = journey_.cloud().pollNow(QStringLiteral("calendar"));
            JOURNEY_VERIFY(told && *told > 0,
                           told ? QStringLiteral("no device heard the poll") : told.error());
            JOURNEY_VERIFY(waitUntil([&] { return lastSync() > before; }, kFirstSyncTimeoutMs),
                           QStringLiteral("Demo Calendar did not sync after poll %1").arg(round));
            JOURNEY_VERIFY(!waitUntil([&] { return chipOnDay() != nullptr; }, 3000),
                           QStringLiteral("%1 is drawn on %2 again after sync %3; the provider's "
                                          "recurrence is %4")
                               .arg(title, day.toString(Qt::ISODate))
                               .arg(round)
                               .arg(recurrenceText()));
        }
        // Looked at again, as read from the store anew: the week, then the month back.
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.mode.Week")), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.mode.Month")), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.today")), &why), why);
        if (page > 0) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.next")), &why), why);
        }
        JOURNEY_WAIT(
            findItem(cellName) != nullptr,
            QStringLiteral("the month view never shows %1 again").arg(day.toString(Qt::ISODate)));
        JOURNEY_VERIFY(!waitUntil([&] { return chipOnDay() != nullptr; }, 5000),
                       QStringLiteral("%1 is drawn on %2 again once the month is shown anew; the "
                                      "provider's recurrence is %3")
                           .arg(title, day.toString(Qt::ISODate), recurrenceText()));
        JOURNEY_VERIFY(holdsExdate(),
                       QStringLiteral("after two syncs Demo Calendar's %1 holds %2, not %3")
                           .arg(title, recurrenceText(), exdate));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.today")), &why), why);
    }

    void anEventFromNewEventReachesTheProvider() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.header.newEvent")), &why), why);
        QQuickItem* title = waitForItem(QStringLiteral("calendar.newEvent.title"));
        JOURNEY_VERIFY(title != nullptr, QStringLiteral("New Event opens no sheet"));
        JOURNEY_VERIFY(typeInto(title, QStringLiteral("Budget review"), &why), why);
        // Another day of the month on show, clicked in the start's grid over the agenda: the
        // sheet stays with its title, and the event starts that day.
        const QDate today = QDate::currentDate();
        const QDate day = today.addDays(today.day() <= 20 ? 3 : -3);
        QQuickItem* cell = findItemIn(
            findItem(QStringLiteral("calendar.newEvent.start")),
            QStringLiteral("picker.day.%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()));
        JOURNEY_VERIFY(
            cell != nullptr,
            QStringLiteral("the start's grid shows no %1").arg(day.toString(Qt::ISODate)));
        JOURNEY_VERIFY(click(cell, &why), why);
        JOURNEY_VERIFY(findItem(QStringLiteral("calendar.newEvent")) != nullptr &&
                           textOf(findItem(QStringLiteral("calendar.newEvent.title"))) ==
                               QStringLiteral("Budget review"),
                       QStringLiteral("a click on a day of the start's grid closed the sheet"));
        JOURNEY_VERIFY(
            cell->property("selected").toBool(),
            QStringLiteral("a click on %1 does not pick it").arg(day.toString(Qt::ISODate)));
        JOURNEY_WAIT(findItem(QStringLiteral("calendar.newEvent.create"))->isEnabled(),
                     QStringLiteral("the sheet's Create stays disabled"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.newEvent.create")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("calendar.newEvent")) == nullptr,
                     QStringLiteral("the sheet stays after Create"));
        const QString state = journey_.cloud().stateFile();
        std::optional<QJsonObject> made;
        JOURNEY_VERIFY(atProvider([&] {
                           made = providerEvent(state, QStringLiteral("Budget review"));
                           return made.has_value();
                       }),
                       QStringLiteral("the new event never reaches Demo Calendar"));
        JOURNEY_VERIFY(eventTime(*made, QStringLiteral("start")).date() == day,
                       QStringLiteral("the new event starts %1, not on the day picked (%2)")
                           .arg(eventTime(*made, QStringLiteral("start")).toString(Qt::ISODate),
                                day.toString(Qt::ISODate)));
    }

    // Week mode: a double-click on a slot opens the sheet at that hour.
    void anEventFromADoubleClickedSlotReachesTheProvider() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        // 15:00 today, unless the event made from New Event (an hour or two from now) is there:
        // a double-click on it would open that event. Then 17:00, or 11:00.
        int hour = 15;
        if (const auto earlier =
                providerEvent(journey_.cloud().stateFile(), QStringLiteral("Budget review"))) {
            const QDateTime from = eventTime(*earlier, QStringLiteral("start"));
            const QDateTime to = eventTime(*earlier, QStringLiteral("end"));
            for (const int candidate : {15, 17, 11}) {
                const QDateTime slotStart(QDate::currentDate(), QTime(candidate, 0));
                hour = candidate;
                if (to <= slotStart || from >= slotStart.addSecs(3600)) {
                    break;
                }
            }
        }
        if (QQuickItem* week = findItem(QStringLiteral("calendar.header.mode.Week"))) {
            JOURNEY_VERIFY(click(week, &why), why);
        }
        // Today's column, at that hour.
        int day = -1;
        JOURNEY_WAIT(
            [&day] {
                for (int i = 0; i < 7; ++i) {
                    QQuickItem* column = findItem(QStringLiteral("calendar.week.column.%1").arg(i));
                    if (column != nullptr && column->property("modelData")
                                                 .toMap()
                                                 .value(QStringLiteral("isToday"))
                                                 .toBool()) {
                        day = i;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the week shows no column for today"));
        QQuickItem* slot = findItem(QStringLiteral("calendar.week.slot.%1.%2").arg(day).arg(hour));
        JOURNEY_VERIFY(slot != nullptr,
                       QStringLiteral("the week shows no %1:00 slot today").arg(hour));
        // The week scrolls towards the current hour once shown: a person lets it come to rest,
        // scrolls to the slot when that hour lies outside the view (early in the morning or late
        // at night), and double-clicks it where it then stays.
        (void)waitUntil([slot] { return settledInView(slot); }, 3000);
        if (!settledInView(slot)) {
            JOURNEY_VERIFY(
                scrollIntoView(slot),
                QStringLiteral("the week cannot be scrolled to its %1:00 slot").arg(hour));
        }
        JOURNEY_WAIT(settledInView(slot),
                     QStringLiteral("the %1:00 slot does not come to rest in view").arg(hour));
        JOURNEY_VERIFY(doubleClick(slot, &why), why);
        QQuickItem* title = waitForItem(QStringLiteral("calendar.newEvent.title"));
        JOURNEY_VERIFY(title != nullptr, QStringLiteral("a double-click on a slot opens no sheet"));
        JOURNEY_VERIFY(typeInto(title, QStringLiteral("Design sync"), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("calendar.newEvent.create")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("calendar.newEvent")) == nullptr,
                     QStringLiteral("the sheet stays after Create"));
        const QString state = journey_.cloud().stateFile();
        JOURNEY_VERIFY(atProvider([&] {
                           return providerEvent(state, QStringLiteral("Design sync")).has_value();
                       }),
                       QStringLiteral("the slot's event never reaches Demo Calendar"));
        const QJsonObject event = *providerEvent(state, QStringLiteral("Design sync"));
        const QDateTime start = eventTime(event, QStringLiteral("start"));
        JOURNEY_VERIFY(start.time().hour() == hour && start.date() == QDate::currentDate(),
                       QStringLiteral("the slot's event starts at %1, not today at %2:00")
                           .arg(start.toString(Qt::ISODate))
                           .arg(hour));
        // The slot's hour, not the sheet's own default end.
        const QDateTime end = eventTime(event, QStringLiteral("end"));
        JOURNEY_VERIFY(start.secsTo(end) == 3600,
                       QStringLiteral("the slot's event ends at %1, not an hour after its start")
                           .arg(end.toLocalTime().toString(Qt::ISODate)));
    }

    // The event's detail, from its block in the week.
    void openEvent(const QString& title) {
        QString why;
        QQuickItem* block = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item :
                     findItemsStartingWith(QStringLiteral("calendar.week.event."))) {
                    if (textsShown(item).contains(title)) {
                        block = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the week shows no \"%1\"").arg(title));
        JOURNEY_VERIFY(click(block, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.title")) != nullptr,
                       QStringLiteral("clicking \"%1\" opens no detail").arg(title));
    }

    // Repeats → Weekly in the event's detail: the provider's event carries the rule.
    void aRecurringEventReachesTheProvider() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        openEvent(QStringLiteral("Design sync"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* repeats = waitForItem(QStringLiteral("activity.repeats.preset"));
        JOURNEY_VERIFY(repeats != nullptr, QStringLiteral("the event's detail has no Repeats"));
        JOURNEY_VERIFY(click(repeats, &why), why);
        QQuickItem* weekly = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : findItems(QStringLiteral("dropdown.item"))) {
                    if (textsShown(item).contains(QStringLiteral("Every week"))) {
                        weekly = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("Repeats offers no \"Every week\""));
        JOURNEY_VERIFY(click(weekly, &why), why);
        const QString state = journey_.cloud().stateFile();
        JOURNEY_VERIFY(
            atProvider([&] {
                const auto event = providerEvent(state, QStringLiteral("Design sync"));
                return event && event->value(QStringLiteral("recurrence"))
                                    .toArray()
                                    .contains(QJsonValue(QStringLiteral("RRULE:FREQ=WEEKLY")));
            }),
            QStringLiteral("the weekly rule never reaches Demo Calendar: %1")
                .arg(QString::fromUtf8(
                    QJsonDocument(
                        providerEvent(state, QStringLiteral("Design sync")).value_or(QJsonObject{}))
                        .toJson(QJsonDocument::Compact))));
    }

    // A new title typed in the detail reaches the provider.
    void anEditReachesTheProvider() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        QQuickItem* title = waitForItem(QStringLiteral("activity.detail.title"));
        JOURNEY_VERIFY(title != nullptr, QStringLiteral("no event detail is open"));
        // The old title selected and typed over, as a person replaces it.
        JOURNEY_VERIFY(click(title, &why), why);
        QTest::keyClick(title->window(), Qt::Key_A, Qt::ControlModifier);
        for (const char c : QByteArrayLiteral("Design sync, moved")) {
            QTest::keyClick(title->window(), c);
        }
        pressKey(title, Qt::Key_Return);
        const QString state = journey_.cloud().stateFile();
        JOURNEY_VERIFY(
            atProvider([&] {
                return providerEvent(state, QStringLiteral("Design sync, moved")).has_value();
            }),
            QStringLiteral("the new title never reaches Demo Calendar"));
    }

    // Delete in the detail, confirmed: the provider's event is gone.
    void aDeletionReachesTheProvider() {
        if (!calendarConnected_) {
            QSKIP(kNeedsCalendar);
        }
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.properties.delete")), &why), why);
        // The event repeats weekly by now: the confirmation offers this one or the whole series.
        QQuickItem* choice = nullptr;
        JOURNEY_WAIT(
            (choice = shownItemWithText(QStringLiteral("Delete Entire Series"))) != nullptr,
            QStringLiteral("Delete asks for no confirmation of the whole series"));
        JOURNEY_VERIFY(click(choice, &why), why);
        const QString state = journey_.cloud().stateFile();
        JOURNEY_VERIFY(
            atProvider([&] {
                return !providerEvent(state, QStringLiteral("Design sync, moved")).has_value();
            }),
            QStringLiteral("the deleted event stays at Demo Calendar"));
    }

    // The Assistant over the seeded mail: the digest and a deck of cards; one card's own action
    // runs and the card leaves the deck.
    void theAssistantShowsTheDeckOverTheMail() {
        if (!mailConnected_) {
            QSKIP(kNeedsMail);
        }
        QString why;
        openSection(QStringLiteral("Assistant"));
        JOURNEY_VERIFY(waitForItem(QStringLiteral("today.digest")) != nullptr,
                       QStringLiteral("the Assistant shows no digest"));
        JOURNEY_WAIT(!findItemsStartingWith(QStringLiteral("today.tile.")).isEmpty(),
                     QStringLiteral("the assist deck shows no card over the seeded mail"));
    }

    void oneCardActionRuns() {
        if (!mailConnected_) {
            QSKIP(kNeedsMail);
        }
        QString why;
        // The first mail card with an action of its own (not Later or Dismiss).
        QString tileName;
        QQuickItem* action = nullptr;
        for (QQuickItem* tile : findItemsStartingWith(QStringLiteral("today.tile."))) {
            // The weekly review's Open shows its sheet and keeps the card: not a card action.
            if (tile->objectName().startsWith(QLatin1String("today.tile.review:"))) {
                continue;
            }
            for (QQuickItem* button :
                 findItemsStartingWith(QStringLiteral("assist.tile.action."))) {
                if (button->objectName() == QLatin1String("assist.tile.action.dismiss") ||
                    button->objectName() == QLatin1String("assist.tile.action.snooze") ||
                    !tile->isAncestorOf(button) || !button->isEnabled()) {
                    continue;
                }
                tileName = tile->objectName();
                action = button;
                break;
            }
            if (action != nullptr) {
                break;
            }
        }
        JOURNEY_VERIFY(action != nullptr, QStringLiteral("no card of the deck offers an action"));
        const QString title = textOf(action);
        JOURNEY_VERIFY(click(action, &why), why);
        JOURNEY_WAIT(findItem(tileName) == nullptr,
                     QStringLiteral("the card stays after its action \"%1\"").arg(title));
    }

    // Settings → Automations → New rule: "Subject contains" the arriving newsletters' issue
    // numbers (the seeded ones are numbered below 200), archived; the next one that arrives
    // leaves the inbox at the provider.
    void anAutomationRuleIsAppliedToNewMail() {
        if (!mailConnected_) {
            QSKIP(kNeedsMail);
        }
        QString why;
        openSection(QStringLiteral("Settings"));
        QQuickItem* entry = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* e : findItemsStartingWith(QStringLiteral("settings.sidebar."))) {
                    if (textsShown(e).contains(QStringLiteral("Automations"))) {
                        entry = e;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the settings have no Automations entry"));
        JOURNEY_VERIFY(click(entry, &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("automations.newRule")), &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("rule.sheet")) != nullptr,
                       QStringLiteral("New rule opens no editor"));
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("rule.name")),
                                QStringLiteral("Archive new newsletters"), &why),
                       why);
        // First "Sender domain", then the subject: each choice makes the condition's row anew
        // (with a screen reader listening, the row's field picker went down with a crash).
        JOURNEY_VERIFY(click(findItem(QStringLiteral("rule.conditionField")), &why), why);
        QQuickItem* domain = nullptr;
        JOURNEY_WAIT((domain = shownItemWithText(QStringLiteral("Sender domain"))) != nullptr,
                     QStringLiteral("the condition picker offers no Sender domain"));
        JOURNEY_VERIFY(click(domain, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("rule.conditionField")) != nullptr &&
                         findItem(QStringLiteral("rule.conditionField"))
                                 ->property("displayText")
                                 .toString() == QStringLiteral("Sender domain"),
                     QStringLiteral("the condition's field is not Sender domain"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("rule.conditionField")), &why), why);
        QQuickItem* subject = nullptr;
        JOURNEY_WAIT((subject = shownItemWithText(QStringLiteral("Subject contains"))) != nullptr,
                     QStringLiteral("the condition picker offers no Subject contains"));
        JOURNEY_VERIFY(click(subject, &why), why);
        JOURNEY_VERIFY(
            typeInto(findItem(QStringLiteral("rule.conditionValue")), QStringLiteral(" #2"), &why),
            why);
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("rule.action"))).isEmpty() ||
                           findItem(QStringLiteral("rule.action"))->property("displayText") ==
                               QStringLiteral("Archive"),
                       QStringLiteral("a new rule does not archive"));
        const qint64 savedAt = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(click(findItem(QStringLiteral("rule.save")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("rule.sheet")) == nullptr,
                     QStringLiteral("the editor stays after Save; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("rule.error")))));
        JOURNEY_WAIT(isTextShown(QStringLiteral("Archive new newsletters")),
                     QStringLiteral("the saved rule is not listed"));
        // A newsletter arrives at the provider, and the application is told to fetch it now.
        const QString state = journey_.cloud().stateFile();
        const auto delivered = journey_.cloud().deliverNewMail(QStringLiteral("newsletter"));
        JOURNEY_VERIFY(delivered, delivered ? QString() : delivered.error());
        std::optional<QJsonObject> arrived;
        JOURNEY_VERIFY(waitUntil(
                           [&] {
                               arrived =
                                   providerMessageAfter(state, QStringLiteral(" #2"), savedAt);
                               return arrived.has_value();
                           },
                           120000),
                       QStringLiteral("no newsletter arrived within two minutes"));
        const QString id = arrived->value(QStringLiteral("id")).toString();
        JOURNEY_VERIFY(id == *delivered, QStringLiteral("the newsletter that arrived is %1, not "
                                                        "the one delivered (%2)")
                                             .arg(id, *delivered));
        const auto told = journey_.cloud().pollNow();
        JOURNEY_VERIFY(told && *told > 0,
                       told ? QStringLiteral("no device heard the poll") : told.error());
        // Fetched at that poll, then archived there by the rule.
        JOURNEY_VERIFY(
            waitUntil(
                [&] {
                    const auto now = providerMessage(state, id);
                    return now && !now->value(QStringLiteral("labelIds"))
                                       .toArray()
                                       .contains(QJsonValue(QStringLiteral("INBOX")));
                },
                120000),
            QStringLiteral("the rule did not archive the newsletter that arrived after it"));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("workday"),
                             [](int c, char** v, const QString&) {
                                 WorkdayJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "workday_journey.moc"
