/*
 * Posts two notifications through whichever service owns the notification name on the session bus,
 * waits until both requests are answered without error, then grabs the screen until the picture
 * shows something and saves it as a PNG. The notifier, its scheduler and the category registry
 * live only inside the one test. Categories are registered before the first request goes out,
 * since a request names its category by identifier.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "live/scheduler.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifier.hpp"
#include "notifications/screenshot_testutil.hpp"

using namespace corvanta::desktop;
namespace s = corvanta::desktop::notification_scheme;

// Shows a meeting reminder and a message notification through the desktop's real service
// (dunst on a virtual display, see scripts/notification-screenshot.sh) and saves the screen.
class NotifierScreenshotTest : public QObject {
    Q_OBJECT
  private slots:
    void notificationWithActions() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs a display: run through scripts/notification-screenshot.sh");
        }
        auto bus = QDBusConnection::sessionBus();
        // The service is a separate process and may claim its name late, so the name is polled for
        // up to 10 s before the notifier asks it for capabilities.
        QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(Notifier::kService).value(),
                                 10000);

        EventLoopScheduler scheduler;
        Notifier notifier({.bus = bus, .scheduler = &scheduler, .wallClock = [] {
                               // Instants count seconds as a double: 1500 ms becomes 1.5.
                               return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
                           }});
        notifier.start();
        NotificationCategoryRegistry registry;
        registry.registerDomain("meetings", s::meetingCategories(), notifier);
        registry.registerDomain("messages", {s::messageCategory()}, notifier);

        NotificationRequest reminder;
        reminder.identifier = "corvanta.reminder.0F8FAD5B-D9CB-469F-A165-70867728950E.l15";
        reminder.title = "Design review";
        reminder.body = "Starts in 15 minutes \u2014 Room 4";
        reminder.categoryIdentifier = "CORVANTA_MEETING_REMINDER.s5";
        reminder.userInfo = {{"type", "meeting_reminder"}};
        NotificationRequest message;
        message.identifier = "corvanta.message.7C9E6679-7425-40DE-944B-E07FC1F90AE7";
        message.title = "Ada Lovelace";
        message.body = "Lunch on Thursday? I found a place near the station.";
        message.categoryIdentifier = s::kMessageCategory;
        message.userInfo = {{"type", "new_message"}};
        int answered = 0;
        for (const auto& r : {reminder, message}) {
            notifier.add(r, [&answered](std::optional<QString> error) {
                // A failed check here returns from the lambda only. The count then stays below
                // two, so the wait below fails as well.
                QVERIFY2(!error, qPrintable(error.value_or(QString())));
                ++answered;
            });
        }
        QTRY_COMPARE(answered, 2);
        QVERIFY(notifier.capabilities().contains("actions"));

        QImage shot;
        // An answered request need not be drawn yet, so the grab is repeated. The assignment
        // inside the condition keeps the picture that passed for saving.
        QTRY_VERIFY_WITH_TIMEOUT(
            screenshotShowsSomething(shot =
                                         QGuiApplication::primaryScreen()->grabWindow(0).toImage()),
            10000);
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR", QDir::homePath());
        const QString path = dir + QStringLiteral("/notification.png");
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
    }
};

QTEST_MAIN(NotifierScreenshotTest)
#include "notifier_screenshot_test.moc"
