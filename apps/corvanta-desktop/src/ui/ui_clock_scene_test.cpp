/*
 * Loads the sidebar clock into QML scenes and compares what it shows with fixed texts and with the
 * C++ time formatters. The first test moves the `now` property of the scene's pulse object and
 * expects the bound texts to follow. The second runs once per locale: it changes the process-wide
 * default locale, checks the formatters, then loads the clock together with the date and time
 * picker, so that the scene is built under that locale, and puts the old locale back at the end.
 */
#include <QJSValue>
#include <QScopeGuard>
#include <QTest>

#include "ui/date_formats.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// JavaScript months count from 0, so 11 is December. The alias makes the pulse reachable from C++
// as a property of the window.
constexpr const char* kClockScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui

Window {
    width: 240
    height: 110
    visible: true
    color: Theme.appBackground
    property alias pulse: pulse
    QtObject {
        id: pulse
        objectName: "pulse"
        property date now: new Date(2026, 11, 15, 9, 41)
    }
    ClockDisplay {
        anchors.centerIn: parent
        now: pulse.now
    }
}
)";

// The sidebar's clock beside the date and time picker of the schedule and new-event sheets.
constexpr const char* kReadingScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui

Window {
    width: 320
    height: 520
    visible: true
    color: Theme.appBackground
    QtObject {
        id: pulse
        property date now: new Date(2026, 11, 15, 18, 5)
    }
    Column {
        x: 20
        y: 12
        spacing: 12
        ClockDisplay { now: pulse.now }
        DateTimePicker {
            objectName: "picker"
            width: 280
            date: new Date(2026, 11, 15, 18, 5)
        }
    }
}
)";

}  // namespace

class UiClockSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // The time over the weekday and the date; a tick of the pulse redraws both.
    void showsThePulsesTime() {
        UiScene scene;
        QVERIFY(scene.load(kClockScene));
        QQuickItem* time = scene.item(QStringLiteral("clock.time"));
        QQuickItem* date = scene.item(QStringLiteral("clock.date"));
        QVERIFY(time != nullptr && date != nullptr);
        // Holds under a default locale with English texts and a twelve-hour clock, since this test
        // sets no locale itself.
        QCOMPARE(time->property("text").toString(), QStringLiteral("9:41 AM"));
        QCOMPARE(date->property("text").toString(), QStringLiteral("Tuesday, December 15"));
        QCOMPARE(time->property("font").value<QFont>().pixelSize(), 28);
        QVERIFY(time->y() + time->height() <= date->y());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("clock-display")));

        QObject* pulse = scene.window()->property("pulse").value<QObject*>();
        // QDate counts months from 1, so 12 here is the same month as 11 in the scene's script.
        // Setting the property notifies the bindings, which is why the new texts are read without
        // waiting.
        pulse->setProperty("now", QDateTime(QDate(2026, 12, 16), QTime(18, 5)));
        QCOMPARE(time->property("text").toString(), QStringLiteral("6:05 PM"));
        QCOMPARE(date->property("text").toString(), QStringLiteral("Wednesday, December 16"));
    }

    // One reading of a time of day per locale: the clock, the shared time text of the agenda,
    // the sidebar and the lists, the hour axis and the picker's tumblers agree on the clock and
    // its day period.
    void oneReadingPerLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("hour");
        // `hours` is the number of entries on the picker's hour wheel and stands for the kind of
        // clock too: 12 or 24. An empty `period` means that the AM/PM wheel is hidden.
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("shownHour");
        QTest::addColumn<QString>("period");
        QTest::newRow("en_US") << "en_US"
                               << "6:05 PM"
                               << "6 PM" << 12 << "6"
                               << "PM";
        QTest::newRow("en_GB") << "en_GB"
                               << "18:05"
                               << "18:00" << 24 << "18"
                               << "";
        QTest::newRow("de_DE") << "de_DE"
                               << "18:05"
                               << "18:00" << 24 << "18"
                               << "";
        // The C locale names no convention: the times read as the English texts around them.
        QTest::newRow("C") << "C"
                           << "6:05 PM"
                           << "6 PM" << 12 << "6"
                           << "PM";
    }
    void oneReadingPerLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, time);
        QFETCH(QString, hour);
        QFETCH(int, hours);
        QFETCH(QString, shownHour);
        QFETCH(QString, period);
        // A default-constructed QLocale is the current default, kept here for the restore.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        // A guard and not a last line, because a failing QCOMPARE returns early and would leave
        // the next row in this row's locale.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

        // `at` is in the local time zone while timeOfDayText below reads the instant in UTC. Both
        // give 18:05 just where local time has no offset from UTC on that date.
        const QDateTime at(QDate(2026, 12, 15), QTime(18, 5));
        const Instant instant{double(at.toSecsSinceEpoch())};
        QCOMPARE(formatDate(DateText::shortTime, instant), time);
        QCOMPARE(timeOfDayText(instant, QTimeZone::utc()), time);
        QCOMPARE(hourOfDayText(18), hour);
        QCOMPARE(usesTwelveHourClock(), hours == 12);

        UiScene scene;
        QVERIFY(scene.load(kReadingScene));
        QCOMPARE(scene.item(QStringLiteral("clock.time"))->property("text").toString(), time);
        QQuickItem* tumbler = scene.item(QStringLiteral("picker.hours"));
        QCOMPARE(tumbler->property("count").toInt(), hours);
        // A wheel's `label` is a JavaScript function from index to text. Calling it with the
        // current index gives what the wheel shows: for 18:05 that is "6" under en_US and "18"
        // under de_DE.
        const auto shown = [](QQuickItem* wheel) {
            const QVariant label = wheel->property("label");
            QJSValue f = label.value<QJSValue>();
            return f.call({QJSValue(wheel->property("currentIndex").toInt())}).toString();
        };
        QCOMPARE(shown(tumbler), shownHour);
        // Minutes keep their leading zero in all the locales, unlike the hour "6".
        QCOMPARE(shown(scene.item(QStringLiteral("picker.minutes"))), QStringLiteral("05"));
        QQuickItem* periodWheel = scene.item(QStringLiteral("picker.period"));
        QCOMPARE(periodWheel->isVisible(), !period.isEmpty());
        if (!period.isEmpty()) {
            QCOMPARE(shown(periodWheel), period);
        }
        // The locale in the picture's name keeps the rows from overwriting one another's pictures.
        QVERIFY(scene.shoot(QStringLiteral("time-reading-") + locale));
    }
};

QTEST_MAIN(UiClockSceneTest)
#include "ui_clock_scene_test.moc"
