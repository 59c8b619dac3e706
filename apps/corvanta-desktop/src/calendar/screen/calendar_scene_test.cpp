// The calendar screen's QML over a scratch account with a fixed clock: the header in each mode
// (title, pickers, the selected mode), the mode content with an event title holding markup shown
// as written, and the new-event sheet; pictures light and dark.

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <ctime>

#include "app/qml/app_singletons.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "calendar/screen/week_start_setting.hpp"
#include "data/data_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Calendar

Window {
    width: 1200
    height: 760
    visible: true
    color: Theme.appBackground
    CalendarScreen {
        anchors.fill: parent
        screen: App.CalendarScreen
        newEvent: App.NewEventSheet
    }
}
)";

// The smallest main window the screens lay out for: the sidebar (400 points and its border)
// beside the screen, which the window clips.
const QByteArray kNarrowScene =
    narrowMainWindowScene("import Corvanta.Calendar\nimport Corvanta.App as App",
                          "CalendarScreen { anchors.fill: parent; screen: "
                          "App.CalendarScreen; newEvent: App.NewEventSheet }");

// The new-event sheet alone, tall enough to show the whole start picker.
constexpr const char* kSheetScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Calendar

Window {
    width: 520
    height: 900
    visible: true
    color: Theme.appBackground
    NewEventSheet {
        anchors.fill: parent
        controller: App.NewEventSheet
    }
}
)";

enum SceneSeed : int {
    kCalendar = 70,
    kMarkup = 80,
    kStandup = 81,
    kReview = 82,
    kAllDay = 83,
    kLunch = 84,
    kCall = 85,
};

Calendar berlin() {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = 2;
    return c;
}

Instant at(QDate d, QTime t) {
    return *berlin().instant(d, t);
}

Activity item(int id, const QString& title, QDate day, QTime start, QTime end) {
    Activity a;
    a.id = idOf(id);
    a.channelId = idOf(kCalendar);
    a.type = Activity::ActivityType::event;
    a.title = title;
    a.startTime = at(day, start);
    a.endTime = at(day, end);
    a.persistedCreatedAt = Instant{1000};
    a.persistedUpdatedAt = Instant{1000};
    return a;
}

// Some item shows the title, and every item showing it does so as plain text.
bool markupShownAsWritten(UiScene& scene, const QString& markup) {
    int found = 0;
    for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
        if (i->isVisible() && i->property("text").toString().contains(markup)) {
            ++found;
            if (i->property("textFormat").toInt() != 0) {  // Text.PlainText
                qWarning() << "rich text:" << i;
                return false;
            }
        }
    }
    return found > 0;
}

QString textOf(QQuickItem* i) {
    return i ? i->property("text").toString() : QStringLiteral("(none)");
}

}  // namespace

class CalendarSceneTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

  private slots:
    void initTestCase() {
        dir_.emplace();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
        QSettings().clear();
    }

    void screenModesAndSheet() {
        testing::Account account(dir_->path());
        account.seed(&seedAccount);
        QVERIFY(QTest::qWaitFor([f = account.dm->startup()] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        Channel calendar;
        calendar.id = idOf(kCalendar);
        calendar.connectionId = idOf(kConnection);
        calendar.capability = QStringLiteral("calendar");
        calendar.name = QStringLiteral("Team");
        calendar.externalId = QStringLiteral("team");
        calendar.enabled = true;
        storeAndPublishChannels(account, {calendar});
        const QString markup = QStringLiteral("<b>Budget</b> & <i>plan</i>");
        const QDate day(2026, 3, 11);
        Activity allDay = item(kAllDay, QStringLiteral("Offsite"), day, QTime(0, 0), QTime(0, 0));
        allDay.isAllDay = true;
        allDay.endTime = at(day.addDays(1), QTime(0, 0));
        for (const Activity& a :
             {item(kMarkup, markup, day, QTime(9, 0), QTime(10, 30)),
              item(kStandup, QStringLiteral("Standup"), day, QTime(9, 30), QTime(10, 0)),
              item(kReview, QStringLiteral("Review"), day.addDays(1), QTime(14, 0), QTime(15, 0)),
              item(kLunch, QStringLiteral("Lunch"), day, QTime(12, 0), QTime(13, 0)),
              item(kCall, QStringLiteral("Call"), day, QTime(16, 0), QTime(16, 30)), allDay}) {
            QVERIFY(savedAndStored(account, a));
        }
        settle(*account.dm);

        CalendarScreenServices services;
        services.dataManager = account.dm.get();
        services.calendarRows = account.calendar;
        services.clock = [] { return at(QDate(2026, 3, 11), QTime(11, 20)); };
        services.systemCalendar = [] { return berlin(); };
        services.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        QList<QUuid> opened;
        services.openActivity = [&opened](const Activity& a, std::optional<Instant>) {
            opened << a.id;
        };
        CalendarScreenController screen(std::move(services));
        NewEventSheetServices sheetServices;
        sheetServices.dataManager = account.dm.get();
        sheetServices.calendarRows = account.calendar;
        sheetServices.clock = [] { return at(QDate(2026, 3, 11), QTime(11, 20)); };
        sheetServices.calendar = [] { return berlin(); };
        NewEventSheetController sheet(std::move(sheetServices));

        UiScene scene;
        installAppControllers(scene.engine());
        installCalendarScreen(scene.engine());
        scene.setController(screen);
        scene.setController(sheet);
        QVERIFY(scene.load(kScene));
        QTRY_VERIFY(!screen.isLoading() && screen.eventCount() == 6);
        QTRY_VERIFY(scene.item(QStringLiteral("calendar.agenda")) != nullptr);
        QCOMPARE(screen.eventSet()->count(), 6);

        // Agenda: the title, its subtitle, Today highlighted; the markup title as written.
        QCOMPARE(textOf(scene.item(QStringLiteral("calendar.header.titleText"))),
                 QStringLiteral("March 2026"));
        QVERIFY(markupShownAsWritten(scene, markup));
        QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
        QVERIFY(scene.shoot(QStringLiteral("calendar-agenda")));
        // A click on an agenda row opens its activity.
        QQuickItem* review = nullptr;
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            if (i->isVisible() && i->property("text").toString() == QStringLiteral("Review")) {
                review = i;
            }
        }
        QVERIFY(review != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(review));
        QTRY_COMPARE(opened, QList<QUuid>{idOf(kReview)});

        // Week: the two pickers show 2026 and week 11; the Week button is the filled one.
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("calendar.header.mode.Week"))));
        QTRY_COMPARE(screen.mode(), CalendarViewMode::week);
        // The mode buttons' switch fades the new mode in over 0.2 s.
        QQuickItem* content = scene.item(QStringLiteral("calendar.content"));
        QVERIFY(content->opacity() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, 1000);
        QVERIFY(scene.item(QStringLiteral("calendar.header.weekPickers"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("calendar.header.title"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("calendar.header.week"))->property("selection").toInt(),
                 11);
        QCOMPARE(
            scene.item(QStringLiteral("calendar.header.weekYear"))->property("selection").toInt(),
            2026);
        QTRY_VERIFY(!screen.isLoading());
        QTest::mouseMove(scene.window(), QPoint(600, 700));  // no tooltip in the picture
        QTRY_VERIFY(scene.item(QStringLiteral("calendar.week")) != nullptr);
        QVERIFY(markupShownAsWritten(scene, markup));
        QVERIFY(scene.shoot(QStringLiteral("calendar-week")));
        // What a screen reader reads of the week: the modes with the current one, the header's
        // buttons, the days, and the events by title and time.
        const QStringList week = UiScene::spokenTree(scene.window());
        qInfo().noquote() << "a screen reader reads the week:\n" + week.join(u'\n');
        for (const char* line : {"PageTab: Week [selected]", "PageTab: Month", "Button: Previous",
                                 "Button: Today", "Button: New Event", "Button: Wed 11",
                                 "Button: Lunch, 12:00", "Button: Offsite, all day"}) {
            QVERIFY2(UiScene::reads(week, QString::fromUtf8(line)), line);
        }
        // A week start set elsewhere re-lays out the open week at once: Sunday 8 March first,
        // then back to the system's Monday.
        const auto firstHeaderDay = [&] {
            QQuickItem* cell = scene.item(QStringLiteral("calendar.week.header.0"));
            return cell != nullptr ? cell->property("modelData").toMap().value("date").toDate()
                                   : QDate();
        };
        QCOMPARE(firstHeaderDay(), QDate(2026, 3, 9));
        WeekStartSetting::shared().set(WeekStartPreference::sunday);
        QTRY_COMPARE(firstHeaderDay(), QDate(2026, 3, 8));
        QCOMPARE(scene.item(QStringLiteral("calendar.header.week"))->property("selection").toInt(),
                 11);
        QTRY_VERIFY(!screen.isLoading());
        QVERIFY(scene.shoot(QStringLiteral("calendar-week-sunday-first")));
        WeekStartSetting::shared().set(WeekStartPreference::system);
        QTRY_COMPARE(firstHeaderDay(), QDate(2026, 3, 9));
        QTRY_VERIFY(!screen.isLoading());

        // Month: Next moves to April, the pickers follow, Today is no longer highlighted.
        screen.setViewMode(static_cast<int>(CalendarViewMode::month));
        QTest::qWait(50);  // the header lays out the month pickers before the click
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("calendar.header.next"))));
        QTRY_COMPARE(
            scene.item(QStringLiteral("calendar.header.month"))->property("selection").toInt(), 4);
        QVERIFY(!screen.isShowingToday());
        screen.goToToday();
        QTRY_VERIFY(!screen.isLoading());
        QTRY_VERIFY(scene.item(QStringLiteral("calendar.month")) != nullptr);
        QTest::keyClick(scene.window(), Qt::Key_Escape);  // no menu left open for the picture
        QTest::mouseMove(scene.window(), QPoint(600, 700));
        QVERIFY(markupShownAsWritten(scene, markup));
        QVERIFY(scene.shoot(QStringLiteral("calendar-month")));

        // Day, through a picked date.
        screen.selectDay(at(QDate(2026, 3, 11), QTime(0, 0)));
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(textOf(scene.item(QStringLiteral("calendar.header.titleText"))),
                 QStringLiteral("March 11, 2026"));
        QVERIFY(
            scene.item(QStringLiteral("calendar.header.mode.Day"))->property("current").toBool());
        QCOMPARE(scene.item(QStringLiteral("calendar.content"))->opacity(), 1.0);  // at once
        QVERIFY(scene.shoot(QStringLiteral("calendar-day")));

        // The new-event sheet: defaults 13:00–14:00, Create off until a title is typed.
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("calendar.header.newEvent"))));
        QTRY_VERIFY(screen.showNewEvent());
        QQuickItem* create = nullptr;
        QTRY_VERIFY((create = scene.item(QStringLiteral("calendar.newEvent.create"))) != nullptr);
        QVERIFY(!create->isEnabled());
        sheet.setTitle(markup);
        QTRY_VERIFY(create->isEnabled());
        QCOMPARE(sheet.startDate().toTimeZone(QTimeZone("Europe/Berlin")).time(), QTime(13, 0));
        QTest::qWait(100);
        QVERIFY(scene.shoot(QStringLiteral("calendar-new-event")));
        const QStringList sheetRead = UiScene::spokenTree(scene.window());
        qInfo().noquote() << "a screen reader reads the new-event sheet:\n" + sheetRead.join(u'\n');
        for (const char* line :
             {"Dialog: New Event", "EditableText: Event title", "CheckBox: All-day [unchecked]",
              "EditableText: Location", "Button: Cancel", "Button: Create"}) {
            QVERIFY2(UiScene::reads(sheetRead, QString::fromUtf8(line)), line);
        }
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(create));
        QTRY_VERIFY(!screen.showNewEvent());
        settle(*account.dm);
        bool stored = false;
        for (const Activity& a : account.dm->activities()) {
            stored = stored || a.title == markup.trimmed();
        }
        QVERIFY(stored);
    }

    // The hour tumbler on the days the clocks change in Berlin: on 28 March 2027 the hour from
    // 2 to 3 AM does not exist; it is drawn dimmed and every turn passes over it, up and down,
    // by wheel and by click, and a day picked at 2:30 gives 3:30. On 31 October 2027 the hour
    // from 2 to 3 AM comes twice; the steps go through it both ways.
    void newEventHoursOnClockChangeDays_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("startHour");
        // +1 a wheel notch to the next hour, -1 to the one before, +2/-2 a click on the value
        // below or above the middle one.
        QTest::addColumn<QList<int>>("turns");
        QTest::addColumn<QList<int>>("hours");
        const QDate spring(2027, 3, 28);
        const QDate autumn(2027, 10, 31);
        QTest::newRow("spring forward, up") << spring << 1 << QList<int>{1, 1} << QList<int>{3, 4};
        QTest::newRow("spring forward, down")
            << spring << 4 << QList<int>{-1, -1, -1, 1} << QList<int>{3, 1, 0, 1};
        QTest::newRow("spring forward, clicks")
            << spring << 3 << QList<int>{-2, 2, -2} << QList<int>{1, 3, 1};
        QTest::newRow("fall back")
            << autumn << 1 << QList<int>{1, 1, -1, -1, -1} << QList<int>{2, 3, 2, 1, 0};
    }
    void newEventHoursOnClockChangeDays() {
        QFETCH(QDate, day);
        QFETCH(int, startHour);
        QFETCH(QList<int>, turns);
        QFETCH(QList<int>, hours);
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed(&seedAccount);
        QVERIFY(QTest::qWaitFor([f = account.dm->startup()] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        Channel calendar;
        calendar.id = idOf(kCalendar);
        calendar.connectionId = idOf(kConnection);
        calendar.capability = QStringLiteral("calendar");
        calendar.name = QStringLiteral("Team");
        calendar.externalId = QStringLiteral("team");
        calendar.enabled = true;
        storeAndPublishChannels(account, {calendar});
        NewEventSheetServices sheetServices;
        sheetServices.dataManager = account.dm.get();
        sheetServices.calendarRows = account.calendar;
        sheetServices.clock = [day] { return at(day, QTime(0, 10)); };
        sheetServices.calendar = [] { return berlin(); };
        NewEventSheetController sheet(std::move(sheetServices));
        sheet.setStart(at(day, QTime(startHour, 0)));

        UiScene scene;
        installAppControllers(scene.engine());
        installCalendarScreen(scene.engine());
        scene.setController(sheet);
        QVERIFY(scene.load(kSheetScene));
        QQuickItem* start = nullptr;
        QTRY_VERIFY((start = scene.item(QStringLiteral("calendar.newEvent.start"))) != nullptr);
        QQuickItem* wheelItem = UiScene::itemIn(start, QStringLiteral("picker.hours"));
        QVERIFY(wheelItem != nullptr);
        QTRY_VERIFY(wheelItem->isVisible());
        const auto startHourShown = [&] {
            return sheet.startDate().toTimeZone(QTimeZone("Europe/Berlin")).time().hour();
        };
        QCOMPARE(startHourShown(), startHour);
        // The hour values the tumbler draws, by their text: whether each can be chosen.
        const auto hourEnabled = [&](const QString& label) {
            for (QQuickItem* i : UiScene::allItemsIn(wheelItem)) {
                if (i->inherits("QQuickText") && i->property("text").toString() == label) {
                    return i->isEnabled();
                }
            }
            return true;
        };
        const qreal row = wheelItem->height() / wheelItem->property("visibleItemCount").toInt();
        for (qsizetype n = 0; n < turns.size(); ++n) {
            QTRY_VERIFY(!wheelItem->property("moving").toBool());
            const int turn = turns.at(n);
            if (turn == 1 || turn == -1) {
                const QPointF middle = UiScene::centreOf(wheelItem);
                QWheelEvent event(middle, scene.window()->mapToGlobal(middle), QPoint(),
                                  QPoint(0, -120 * turn), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QGuiApplication::sendEvent(scene.window(), &event);
            } else {
                QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                                  UiScene::centreOf(wheelItem) + QPoint(0, qRound(row) * turn / 2));
            }
            QTRY_COMPARE(startHourShown(), hours.at(n));
            QCOMPARE(sheet.startDate().toTimeZone(QTimeZone("Europe/Berlin")).date(), day);
        }
        // The skipped hour is drawn, dimmed and not to be chosen, between 1 and 3 AM only.
        const bool spring = day.month() == 3;
        QCOMPARE(hourEnabled(QStringLiteral("2")), !spring);
        if (spring && QByteArray(QTest::currentDataTag()).endsWith("clicks")) {
            // At 1 AM the tumbler shows 12, 1 and the dimmed 2, once it rests there (the
            // style's path view counts its offset back from the end).
            auto* view = wheelItem->property("contentItem").value<QQuickItem*>();
            QVERIFY(view != nullptr && !view->childItems().isEmpty());
            QTRY_COMPARE(
                qRound(view->childItems().constFirst()->property("offset").toDouble() * 100),
                (12 - 1) * 100);
            QTest::mouseMove(scene.window(), QPoint(10, 10));
            QVERIFY(scene.shoot(QStringLiteral("calendar-new-event-spring-forward")));
        }
        if (spring) {
            // In the afternoon the 2 is there.
            const QTimeZone zone("Europe/Berlin");
            start->setProperty("date", QDateTime(day, QTime(15, 30), zone));
            QTRY_VERIFY(hourEnabled(QStringLiteral("2")));
            // 2:30 the day before, then this day picked: 3:30, as a typed "2:30" reads.
            start->setProperty("date", QDateTime(day.addDays(-1), QTime(2, 30), zone));
            QTest::mouseClick(
                scene.window(), Qt::LeftButton, {},
                UiScene::centreOf(UiScene::itemIn(start, QStringLiteral("picker.day.2027-3-28"))));
            QTRY_COMPARE(sheet.startDate().toTimeZone(zone), QDateTime(day, QTime(3, 30), zone));
        }
    }

    // In the smallest window, beside the sidebar: in every mode the header keeps Previous,
    // Today, Next, its title or pickers, New Event and the four modes whole inside the screen.
    void headerFitsAt1024By768() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed(&seedAccount);
        QVERIFY(QTest::qWaitFor([f = account.dm->startup()] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        CalendarScreenServices services;
        services.dataManager = account.dm.get();
        services.calendarRows = account.calendar;
        services.clock = [] { return at(QDate(2026, 3, 11), QTime(11, 20)); };
        services.systemCalendar = [] { return berlin(); };
        services.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        CalendarScreenController screen(std::move(services));
        NewEventSheetServices sheetServices;
        sheetServices.dataManager = account.dm.get();
        sheetServices.calendarRows = account.calendar;
        sheetServices.clock = [] { return at(QDate(2026, 3, 11), QTime(11, 20)); };
        sheetServices.calendar = [] { return berlin(); };
        NewEventSheetController sheet(std::move(sheetServices));

        UiScene scene;
        installAppControllers(scene.engine());
        installCalendarScreen(scene.engine());
        scene.setController(screen);
        scene.setController(sheet);
        QVERIFY(scene.load(kNarrowScene));
        QQuickItem* section = scene.item(QStringLiteral("section"));
        QCOMPARE(section->width(), 623.0);
        const auto clipped = [&] {
            QStringList out = scene.itemsOutsideTheirParents();
            const QRectF area = section->mapRectToScene(section->boundingRect());
            for (const char* name :
                 {"calendar.header.previous", "calendar.header.today", "calendar.header.next",
                  "calendar.header.title", "calendar.header.weekYear", "calendar.header.week",
                  "calendar.header.month", "calendar.header.year", "calendar.header.newEvent",
                  "calendar.header.mode.Agenda", "calendar.header.mode.Day",
                  "calendar.header.mode.Week", "calendar.header.mode.Month"}) {
                QQuickItem* item = scene.item(QString::fromLatin1(name));
                if (item == nullptr || !item->isVisible()) {
                    continue;
                }
                const QRectF placed = item->mapRectToScene(item->boundingRect());
                if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(placed) || placed.width() < 1) {
                    out << QStringLiteral("%1 at %2 to %3")
                               .arg(QLatin1String(name))
                               .arg(placed.left() - area.left())
                               .arg(placed.right() - area.left());
                }
            }
            return out;
        };
        const struct {
            CalendarViewMode mode;
            const char* picture;
        } modes[] = {
            {CalendarViewMode::agenda, "calendar-agenda-1024x768"},
            {CalendarViewMode::day, nullptr},
            {CalendarViewMode::week, "calendar-week-1024x768"},
            {CalendarViewMode::month, "calendar-month-1024x768"},
        };
        for (const auto& m : modes) {
            screen.setViewMode(static_cast<int>(m.mode));
            QTRY_VERIFY(!screen.isLoading());
            QTRY_COMPARE_WITH_TIMEOUT(scene.item(QStringLiteral("calendar.content"))->opacity(),
                                      1.0, 1000);
            const QStringList out = clipped();
            QVERIFY2(out.isEmpty(), qPrintable(out.join(QStringLiteral("; "))));
            if (m.picture != nullptr) {
                QVERIFY(scene.shoot(QString::fromLatin1(m.picture)));
            }
        }
    }
};

// The views work in the system zone: the process runs in Berlin, like the screen's calendar.
int main(int argc, char** argv) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QGuiApplication app(argc, argv);
    CalendarSceneTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "calendar_scene_test.moc"
