// Journey 5, activities: a signed-in user adds a to-do from the command palette in one line,
// finds it in the to-do list in each of its views, opens it, completes it and takes that back,
// finds its detail saying so after a visit to the calendar, gives it a checklist, and reaches it
// again through its corvanta:// link; then adds an event a few minutes ahead from the palette,
// gives it a reminder in its detail, sees the reminder's notification at its time and opens the
// event from it.

#include <QtQuickTest/quicktest.h>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "app/app_clock.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "key_tour.hpp"
#include "notification_service.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kTitle = QStringLiteral("Repot the fern");

// The to-do's row in the list views or its card on the board, found by the title it shows.
QQuickItem* activityShown(const QString& title) {
    QList<QQuickItem*> candidates = findItemsStartingWith(QStringLiteral("activity.row."));
    candidates << findItemsStartingWith(QStringLiteral("activities.card."));
    for (QQuickItem* item : std::as_const(candidates)) {
        const QString name = item->objectName();
        // The rows' and cards' own parts share the prefix; the row itself ends in its id.
        const QString id = name.section(u'.', 2);
        if (id.size() != 36) {
            continue;
        }
        if (textsShown(item).contains(title)) {
            return item;
        }
    }
    return nullptr;
}

QString activityIdOf(const QQuickItem* item) {
    return item != nullptr ? item->objectName().section(u'.', 2) : QString();
}

const QString kEventTitle = QStringLiteral("Call the landlord");

// The activity's row in the account database as stored: its title, status, times and when it
// was last written ("" when there is none).
QString storedActivity(const QString& id) {
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                    QStringLiteral("/Data"));
    for (const QString& file : data.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        const QStringList row = readColumn(
            data.filePath(file),
            QStringLiteral("SELECT title || ' | ' || status || ' | ' || IFNULL(start_time, '') || "
                           "' | ' || IFNULL(end_time, '') || ' | ' || updated_at FROM activity "
                           "WHERE lower(id) = lower(?1)"),
            {id});
        if (!row.isEmpty()) {
            return row.front();
        }
    }
    return {};
}

}  // namespace

class ActivitiesJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    std::unique_ptr<NotificationService> notifications_;
    QString activityId_;
    // When the event added from the palette starts.
    QDateTime eventStart_;
    // The reminder's notification, once it showed.
    std::optional<NotificationService::Shown> reminder_;

    [[nodiscard]] static QString statusAction() {
        return textOf(findItem(QStringLiteral("activity.detail.statusAction")));
    }

    void openActivityList() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        QQuickItem* list = waitForItem(QStringLiteral("sidebar.activities.dropTarget"));
        JOURNEY_VERIFY(click(list, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activities.screen")) != nullptr,
                       QStringLiteral("choosing To-Dos in the sidebar shows no to-do list"));
    }

  private slots:
    void initTestCase() {
        // The desktop's notification service, before the application reaches for it.
        auto service = NotificationService::start();
        QVERIFY2(service, service ? "" : qPrintable(service.error()));
        notifications_ = std::move(*service);
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void setsUpTheAccount() {
        journey_.setUpAccount(QStringLiteral("Ines"), QStringLiteral("Moreau"), false);
    }

    void addsAToDoFromThePalette() {
        QString why;
        openPaletteByKey(journey_);
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = findItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(typeInto(field, kTitle + QStringLiteral(" tomorrow"), &why), why);
        QQuickItem* create = waitForItem(QStringLiteral("palette.create"));
        JOURNEY_VERIFY(create != nullptr, QStringLiteral("the palette offers no way to add it"));
        JOURNEY_VERIFY(textsShown(create).join(u' ').contains(kTitle),
                       QStringLiteral("the palette's capture row shows \"%1\"")
                           .arg(textsShown(create).join(u' ')));
        JOURNEY_VERIFY(click(create, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("main.toast.text")))
                         .startsWith(QStringLiteral("Added to-do \u201C") + kTitle + u'\u201D'),
                     QStringLiteral("no confirmation of the new to-do; the toast says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("main.toast.text")))));
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays open after adding"));
    }

    // Each of the list's views shows the new to-do.
    void theToDoListShowsItInEachView_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("board") << QStringLiteral("kanban");
        QTest::newRow("by group") << QStringLiteral("group");
        QTest::newRow("by status") << QStringLiteral("status");
    }
    void theToDoListShowsItInEachView() {
        QFETCH(QString, mode);
        QString why;
        if (findItem(QStringLiteral("activities.screen")) == nullptr) {
            openActivityList();
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QQuickItem* toggle = waitForItem(QStringLiteral("activities.view.") + mode);
        JOURNEY_VERIFY(toggle != nullptr, QStringLiteral("the list has no %1 view").arg(mode));
        JOURNEY_VERIFY(click(toggle, &why), why);
        JOURNEY_WAIT(activityShown(kTitle) != nullptr,
                     QStringLiteral("the %1 view does not show \"%2\"").arg(mode, kTitle));
        const QString id = activityIdOf(activityShown(kTitle));
        JOURNEY_VERIFY(
            activityId_.isEmpty() || id == activityId_,
            QStringLiteral("the views show different to-dos: %1 and %2").arg(activityId_, id));
        activityId_ = id;
    }

    void opensItsDetail() {
        QString why;
        // The list lays its rows out afresh as the planner files the new to-do: a person picks
        // the row once the list is at rest, the same row before and after the window's layout.
        QPointer<QQuickItem> row;
        JOURNEY_WAIT(
            [&] {
                QQuickItem* found = activityShown(kTitle);
                if (found == nullptr) {
                    return false;
                }
                const QPointer<QQuickItem> held(found);
                (void)QQuickTest::qWaitForPolish(found->window(), 2000);
                if (held.isNull() || activityShown(kTitle) != held.data()) {
                    return false;
                }
                row = held;
                return true;
            }(),
            QStringLiteral("the to-do's row does not come to rest"));
        JOURNEY_VERIFY(click(row.data(), &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.screen")) != nullptr,
                       QStringLiteral("choosing the to-do opens no detail"));
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("activity.detail.title"))) == kTitle,
                     QStringLiteral("the detail shows the title \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("activity.detail.title")))));
        JOURNEY_VERIFY(
            statusAction() == QLatin1String("Start") || statusAction() == QLatin1String("Complete"),
            QStringLiteral("an open to-do's detail offers \"%1\"").arg(statusAction()));
    }

    // Completing it, then taking that back with the same button: the detail follows both.
    void completesItAndReopensIt() {
        QString why;
        // A to-do not begun is started first; a started one offers Complete.
        if (statusAction() == QLatin1String("Start")) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why),
                           why);
            JOURNEY_WAIT(
                statusAction() == QLatin1String("Complete"),
                QStringLiteral("a started to-do offers \"%1\", not Complete").arg(statusAction()));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.completionFeedback")) != nullptr,
                     QStringLiteral("completing shows no completion banner"));
        JOURNEY_WAIT(statusAction() == QLatin1String("Reopen") &&
                         findItem(QStringLiteral("activity.detail.statusAction"))->isEnabled(),
                     QStringLiteral("after completing, the detail offers \"%1\", not Reopen")
                         .arg(statusAction()));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(
            statusAction() == QLatin1String("Start") || statusAction() == QLatin1String("Complete"),
            QStringLiteral("after reopening, the detail offers \"%1\"").arg(statusAction()));
    }

    // Leaving for the calendar and coming back makes the detail again: it shows the status as
    // stored, once completed and once reopened again.
    void itsDetailMadeAgainShowsItsStatus() {
        QString why;
        const auto leaveAndComeBack = [&why] {
            JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Calendar")), &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) == nullptr,
                         QStringLiteral("the detail stays after choosing the calendar"));
            JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
            JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.screen")) != nullptr,
                           QStringLiteral("coming back to the workspace shows no detail"));
        };
        const auto statusShown = [] {
            return textOf(findItem(QStringLiteral("activity.properties.status.label")));
        };
        if (statusAction() == QLatin1String("Start")) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why),
                           why);
            JOURNEY_WAIT(statusAction() == QLatin1String("Complete"),
                         QStringLiteral("a started to-do offers \"%1\"").arg(statusAction()));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(
            statusAction() == QLatin1String("Reopen"),
            QStringLiteral("after completing, the detail offers \"%1\"").arg(statusAction()));
        leaveAndComeBack();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(statusShown() == QLatin1String("Completed") &&
                         statusAction() == QLatin1String("Reopen"),
                     QStringLiteral("the completed to-do's detail, made again, says \"%1\" and "
                                    "offers \"%2\"")
                         .arg(statusShown(), statusAction()));
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.statusAction")) != nullptr &&
                         findItem(QStringLiteral("activity.detail.statusAction"))->isEnabled(),
                     QStringLiteral("Reopen stays disabled"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(statusAction() != QLatin1String("Reopen"),
                     QStringLiteral("Reopen does not reopen the to-do"));
        leaveAndComeBack();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(
            statusShown() == QLatin1String("To-Do") && statusAction() != QLatin1String("Reopen"),
            QStringLiteral("the reopened to-do's detail, made again, says \"%1\" and "
                           "offers \"%2\"")
                .arg(statusShown(), statusAction()));
    }

    void addsAChecklist() {
        QString why;
        const QStringList items = {QStringLiteral("Buy a larger pot"),
                                   QStringLiteral("Get potting soil")};
        for (const QString& item : items) {
            QQuickItem* field = waitForItem(QStringLiteral("activity.checklist.newItem"));
            JOURNEY_VERIFY(field != nullptr, QStringLiteral("the detail has no checklist field"));
            JOURNEY_VERIFY(typeInto(field, item, &why), why);
            pressKey(field, Qt::Key_Return);
            JOURNEY_WAIT(
                textsShown(findItem(QStringLiteral("activity.detail.checklist"))).contains(item),
                QStringLiteral("the checklist does not show \"%1\"").arg(item));
        }
        const QList<QQuickItem*> toggles =
            findItemsStartingWith(QStringLiteral("activity.checklist.toggle."));
        JOURNEY_VERIFY(toggles.size() == items.size(),
                       QStringLiteral("the checklist has %1 items").arg(toggles.size()));
        const QString ticked = toggles.first()->objectName();
        JOURNEY_VERIFY(click(toggles.first(), &why), why);
        // The item's circle fills with a check mark.
        JOURNEY_WAIT(
            [&] {
                QQuickItem* toggle = findItem(ticked);
                if (toggle == nullptr) {
                    return false;
                }
                for (QQuickItem* child : toggle->childItems()) {
                    if (child->property("name").toString() ==
                        QLatin1String("checkmark.circle.fill")) {
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("ticking an item does not mark it done"));
    }

    // The activity's link opens its detail from another screen.
    void itsLinkOpensIt() {
        QString why;
        JOURNEY_VERIFY(!activityId_.isEmpty(), QStringLiteral("no to-do was found"));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) == nullptr,
                     QStringLiteral("the detail stays after choosing the inbox"));
        journey_.app()->openUrl(QUrl(QStringLiteral("corvanta://activity/") + activityId_));
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) != nullptr &&
                         textOf(findItem(QStringLiteral("activity.detail.title"))) == kTitle,
                     QStringLiteral("the activity's link does not open its detail"));
    }

    // The detail looked over (its title chosen and left with the keyboard) and left for the
    // calendar without a change: the to-do's row is not written again, and nothing is queued.
    void itsDetailLeftAsItWasWritesNothing() {
        QString why;
        QQuickItem* title = waitForItem(QStringLiteral("activity.detail.title"));
        JOURNEY_VERIFY(title != nullptr, QStringLiteral("no to-do detail is open"));
        const QString before = storedActivity(activityId_);
        JOURNEY_VERIFY(!before.isEmpty(),
                       QStringLiteral("the account holds no to-do %1").arg(activityId_));
        const QStringList writesBefore = queuedProviderWrites();
        JOURNEY_VERIFY(click(title, &why), why);
        pressKey(title, Qt::Key_Tab);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Calendar")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) == nullptr,
                     QStringLiteral("the detail stays after choosing the calendar"));
        // A save would follow the focus leaving the title at once.
        JOURNEY_VERIFY(
            !waitUntil(
                [&] {
                    return storedActivity(activityId_) != before ||
                           !writesQueuedSince(writesBefore, queuedProviderWrites()).isEmpty();
                },
                3000),
            QStringLiteral("leaving the detail as it was wrote \"%1\" over \"%2\"; "
                           "queued: %3")
                .arg(storedActivity(activityId_), before,
                     writesQueuedSince(writesBefore, queuedProviderWrites())
                         .join(QStringLiteral(", "))));
    }

    // An event added in one line with a time (the next whole minute at least five minutes and
    // twenty seconds ahead): the palette confirms it.
    void addsAnEventWithATimeFromThePalette() {
        QString why;
        QDateTime start = QDateTime::currentDateTime().addSecs(5 * 60 + 20);
        start = start.addSecs(60 - start.time().second());
        start.setTime(QTime(start.time().hour(), start.time().minute()));
        eventStart_ = start;
        // The next steps find the event among today's in the sidebar's calendar, and its
        // reminder a few minutes on: a run in the last minutes of a day cannot make one.
        if (start.date() != QDate::currentDate()) {
            // The steps after this one are about that event: they cannot run either.
            gate_.block(QStringLiteral("addsAnEventWithATimeFromThePalette, skipped"));
            QSKIP("an event a few minutes ahead falls on the next day: the run straddles midnight");
        }
        const QString day = QStringLiteral("today");
        openPaletteFromMenu();
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = findItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(typeInto(field,
                                kEventTitle + u' ' + day + QStringLiteral(" at ") +
                                    start.toString(QStringLiteral("HH:mm")),
                                &why),
                       why);
        QQuickItem* create = waitForItem(QStringLiteral("palette.create"));
        JOURNEY_VERIFY(create != nullptr, QStringLiteral("the palette offers no way to add it"));
        JOURNEY_VERIFY(click(create, &why), why);
        JOURNEY_WAIT(
            textOf(findItem(QStringLiteral("main.toast.text")))
                .startsWith(QStringLiteral("Added event \u201C") + kEventTitle + u'\u201D'),
            QStringLiteral("no confirmation of the new event; the toast says \"%1\"")
                .arg(textOf(findItem(QStringLiteral("main.toast.text")))));
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays open after adding"));
    }

    // Chosen in the sidebar's calendar while the Calendar section shows, the event opens in its
    // detail, which is the workspace's: the Workspace tab is the one marked, and that section
    // shows. The calendar's agenda lists it too, and its card there opens the same detail. The
    // detail has the reminders of an event: none yet, then "5 minutes before" from the Add menu.
    void addsAReminderToTheEvent() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Calendar")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("main.section.calendar")) != nullptr,
                     QStringLiteral("the Calendar tab shows no calendar"));
        QQuickItem* row = nullptr;
        JOURNEY_WAIT(
            [&] {
                QQuickItem* calendar = findItem(QStringLiteral("sidebar.calendar"));
                for (QQuickItem* r : findItems(QStringLiteral("activity.row"))) {
                    if (calendar != nullptr && calendar->isAncestorOf(r) &&
                        textsShown(r).contains(kEventTitle)) {
                        row = r;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the sidebar's calendar does not list \"%1\"").arg(kEventTitle));
        JOURNEY_VERIFY(click(row, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("activity.detail.title"))) == kEventTitle,
                     QStringLiteral("choosing \"%1\" in the sidebar opens no detail of it")
                         .arg(kEventTitle));
        const auto markedTabs = [] {
            QStringList marked;
            for (QQuickItem* tab : findItemsStartingWith(QStringLiteral("nav."))) {
                if (tab->property("isSelected").toBool()) {
                    marked << tab->objectName();
                }
            }
            return marked;
        };
        JOURNEY_VERIFY(markedTabs() == QStringList{QStringLiteral("nav.Workspace")},
                       QStringLiteral("the event's detail shows with the tabs %1 marked")
                           .arg(markedTabs().join(QStringLiteral(", "))));
        QQuickItem* section = findItem(QStringLiteral("main.section.workspace"));
        QQuickItem* detail = findItem(QStringLiteral("activity.detail.title"));
        JOURNEY_VERIFY(section != nullptr && section->isAncestorOf(detail),
                       QStringLiteral("the event's detail is not the Workspace section's"));
        JOURNEY_WAIT(section->opacity() == 1.0,
                     QStringLiteral("the Workspace section does not finish coming in"));
        Theme& theme = Theme::instance();
        const ColorSchemeOverride appearance = theme.colorSchemeOverride();
        for (const bool dark : {false, true}) {
            theme.setColorSchemeOverride(dark ? ColorSchemeOverride::dark
                                              : ColorSchemeOverride::light);
            JOURNEY_WAIT(theme.dark() == dark,
                         QStringLiteral("the appearance does not follow its setting"));
            (void)captureWindows(QStringLiteral("sidebar-event-") +
                                 (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        theme.setColorSchemeOverride(appearance);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("nav.Calendar")), &why), why);
        QQuickItem* card = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* c :
                     findItemsStartingWith(QStringLiteral("calendar.agenda.event."))) {
                    if (textsShown(c).contains(kEventTitle)) {
                        card = c;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the calendar's agenda does not list \"%1\"").arg(kEventTitle));
        JOURNEY_VERIFY(click(card, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("activity.detail.title"))) == kEventTitle,
                     QStringLiteral("choosing the event opens no detail of it"));
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.reminders.empty")) != nullptr,
                     QStringLiteral("the event's detail does not say it has no reminders"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.addReminder")), &why), why);
        QQuickItem* preset = waitForItem(QStringLiteral("activity.detail.addReminder.fiveMinutes"));
        JOURNEY_VERIFY(preset != nullptr && textOf(preset) == QLatin1String("5 minutes before"),
                       QStringLiteral("the reminder menu offers no \"5 minutes before\""));
        JOURNEY_VERIFY(click(preset, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.reminder.remove.5")) != nullptr,
                     QStringLiteral("choosing \"5 minutes before\" shows no reminder"));
    }

    // Five minutes before the start the desktop shows the reminder: the application's present
    // moves on to a second before that moment (as a machine's clock has when it wakes then)
    // rather than the journey waiting for it.
    void theRemindersNotificationShowsAtItsTime() {
        JOURNEY_VERIFY(eventStart_.isValid(), QStringLiteral("no event was added"));
        const QDateTime due = eventStart_.addSecs(-5 * 60);
        std::optional<NotificationService::Shown> shown;
        const auto find = [&] {
            shown = notifications_->find([](const NotificationService::Shown& n) {
                return (n.summary + u'\n' + n.body).contains(kEventTitle) &&
                       n.body.contains(QStringLiteral("Starts in 5 minutes"));
            });
            return shown.has_value();
        };
        const auto present = [] {
            return QDateTime::fromMSecsSinceEpoch(
                qRound64(appWallClock().secondsSince1970 * 1000.0));
        };
        JOURNEY_VERIFY(!find(),
                       QStringLiteral("the reminder shows before its time %1").arg(due.toString()));
        // To a second before it: the reminder's own timer shows it.
        if (const qint64 ahead = present().msecsTo(due) - 1000; ahead > 0) {
            moveAppWallClockForward(static_cast<double>(ahead) / 1000.0);
        }
        JOURNEY_VERIFY(
            waitUntil(find),
            QStringLiteral("no reminder of \"%1\" shows at %2").arg(kEventTitle, due.toString()));
        JOURNEY_VERIFY(present().addSecs(1) >= due,
                       QStringLiteral("the reminder shows before its time %1").arg(due.toString()));
        reminder_ = shown;
    }

    // The reminder's Open, chosen from another screen, shows the event's detail.
    void theRemindersOpenShowsTheEvent() {
        QString why;
        JOURNEY_VERIFY(reminder_.has_value(), QStringLiteral("no reminder showed"));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) == nullptr,
                     QStringLiteral("the detail stays after choosing the inbox"));
        const std::optional<QString> open = reminder_->actionKey(QStringLiteral("Open"));
        JOURNEY_VERIFY(open.has_value(), QStringLiteral("the reminder has no Open but: ") +
                                             reminder_->buttonTitles().join(QStringLiteral(", ")));
        notifications_->invoke(reminder_->id, *open);
        JOURNEY_WAIT(journey_.isWindowShown(kMain) &&
                         findItem(QStringLiteral("activity.detail.screen")) != nullptr &&
                         textOf(findItem(QStringLiteral("activity.detail.title"))) == kEventTitle,
                     QStringLiteral("the reminder's Open does not show \"%1\"").arg(kEventTitle));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("activities"),
                             [](int c, char** v, const QString&) {
                                 ActivitiesJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "activities_journey.moc"
