/*
 * Runs one reminder end to end against a real notification service on the session bus. A meeting
 * whose reminder falls due a second after the start goes from the event source through the
 * reminder service, the delivery and the attachment step to the notifier. The test then checks the
 * request that arrived and photographs the screen. It works in real time with a real event loop,
 * so each wait polls with a limit of ten seconds instead of advancing a clock by hand.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifier.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/reminders/rich_attachments.hpp"
#include "notifications/screenshot_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Dividing as a double keeps the milliseconds: 1500 ms becomes 1.5 s. The notifier and the
// reminder service both read this clock, so they agree on when the reminder is due.
Instant screenshotNow() {
    return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

class OneEventSource final : public MeetingReminderSource {
  public:
    QList<Activity> activities;
    // Answers before it returns, so the list must be filled before the reminder service starts.
    void queryActivities(std::function<void(ActivitiesRead)> done) override { done(activities); }
    QList<Channel> channels() const override { return {}; }
};

}  // namespace

// A meeting reminder planned by the reminder service and delivered with its picture through
// the desktop's real notification service (dunst on a virtual display, see
// scripts/notification-screenshot.sh): Join, Open and the snooze choices collapsed behind
// "Snooze…". The screen is saved as reminder.png.
class ReminderScreenshotTest : public QObject {
    Q_OBJECT
  private slots:
    void reminderWithCollapsedActions() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs a display: run through scripts/notification-screenshot.sh");
        }
        auto bus = QDBusConnection::sessionBus();
        // The service may still be starting when the test begins, so its bus name is polled before
        // the notifier is started.
        QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(Notifier::kService).value(),
                                 10000);
        QTemporaryDir cache;
        EventLoopScheduler scheduler;
        Notifier notifier({.bus = bus, .scheduler = &scheduler, .wallClock = screenshotNow});
        notifier.start();
        NotificationDelivery delivery(notifier, scheduler);
        RichNotificationAttachmentProvider pictures(
            {.directory = cache.filePath("CorvantaNotificationAttachments"),
             .settings = nullptr,
             .mapSnapshot = {}});
        // Has to come before the reminders start, as the request is due almost at once and would
        // otherwise go out without its picture.
        delivery.setAttachmentStep(&pictures);
        MeetingReminderService reminders({.delivery = &delivery,
                                          .scheduler = &scheduler,
                                          .settings = nullptr,
                                          .changes = nullptr,
                                          .now = screenshotNow,
                                          .calendar = {},
                                          .timeText = {}});

        // Its 15-minute reminder is due a second from now.
        Activity a;
        a.id = *parseUuid(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
        a.type = Activity::ActivityType::event;
        a.title = "Design review";
        // 15 × 60 + 1 = 901 s ahead; taking off the 15 minutes of lead leaves one second.
        a.startTime = Instant{screenshotNow().secondsSince1970 + 15 * 60 + 1};
        a.location = "Room 4";
        a.conferenceUrl = "https://zoom.us/j/123456";
        auto source = std::make_shared<OneEventSource>();
        source->activities = {a};
        reminders.start(source);

        // The identifier holds the upper-case id and the lead in minutes, here "l15".
        const QString id = "corvanta.reminder." + uuidUpper(a.id) + ".l15";
        QTRY_VERIFY_WITH_TIMEOUT(notifier.notificationId(id).has_value(), 10000);
        QVERIFY(notifier.capabilities().contains("actions"));
        const auto shown = notifier.deliveredRequests();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].categoryIdentifier, QStringLiteral("CORVANTA_MEETING_REMINDER.s4"));
        QVERIFY(shown[0].attachmentPath && QFile::exists(*shown[0].attachmentPath));
        // Join, Open, then four snooze choices: more than three buttons.
        const auto presented = PresentedActions::of(
            notification_scheme::meetingCategories()[4].actions, notifier.capabilities());
        QCOMPARE(presented.snoozeChoices.size(), 4);
        QVERIFY(presented.actions.contains(PresentedActions::kSnoozeChooserKey));

        QImage shot;
        // The grab sits inside the polled expression, so each try takes a new picture of the whole
        // screen.
        QTRY_VERIFY_WITH_TIMEOUT(
            screenshotShowsSomething(shot =
                                         QGuiApplication::primaryScreen()->grabWindow(0).toImage()),
            10000);
        QTest::qWait(500);  // let the picture load
        // Grabbed again because the picture may appear later than the text that ended the wait
        // above.
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR", QDir::homePath());
        const QString path = dir + QStringLiteral("/reminder.png");
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
    }
};

QTEST_MAIN(ReminderScreenshotTest)
#include "reminder_screenshot_test.moc"
