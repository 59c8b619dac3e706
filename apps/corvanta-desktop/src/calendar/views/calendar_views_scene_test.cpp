/*
 * Draws the week, month, agenda and day views in an offscreen window at a fixed moment in Berlin
 * and checks what a user would see and click. A test usually builds a small QML window around one
 * view, hands it the events, the shown date and the clock as root properties, then finds items by
 * object name and compares positions, texts and emitted signals. One event set is filled before
 * the first test and shared read-only; tests that need other events build their own. Two tests
 * skip QML and ask the view models directly. The expected numbers depend on the process running in
 * the zone and language that main sets before the application exists.
 */
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <memory>

#include "calendar/views/calendar_view_models.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"
#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Wednesday 11 March 2026, 09:40 in Berlin.
const QDate kToday(2026, 3, 11);
// The zone of the expected times. It must stay the same as the TZ value set in main, because the
// views work on the system calendar while the events are built from this constant.
const QTimeZone kZone("Europe/Berlin");
// Joins the design event's calendarId to the channel that agendaView publishes; with two different
// values the agenda would find no logo for that event.
const QUuid kWorkChannel(QStringLiteral("{6f1c2a4e-7d3b-4c5a-9e8f-0a1b2c3d4e5f}"));
// A title that a text item would draw as bold text and an image if it guessed the format. The
// tests expect it letter for letter.
const QString kMarkup = QStringLiteral("<b>Planning</b> <img src=x>");

Instant at(QDate d, QTime t) {
    return Instant{static_cast<double>(QDateTime(d, t, kZone).toMSecsSinceEpoch()) / 1000.0};
}

// Builds a timed event whose end may fall on a later day: 23:00 to 01:00 with an offset of 1 lasts
// two hours, while an offset of 0 would put the end before the start. No calendarId is set here,
// just the calendar's name.
CalendarEvent event(const QString& title, QDate day, QTime start, QTime end, const QString& color,
                    int endDayOffset = 0) {
    CalendarEvent e;
    // The id is new on every call, so a test has to look an item up through the event object it
    // put into the set, not through a second event built alike.
    e.id = QUuid::createUuid();
    e.title = title;
    e.startTime = at(day, start);
    e.endTime = at(day.addDays(endDayOffset), end);
    e.color = color;
    e.details.edit().calendarName = QStringLiteral("Work");
    return e;
}

// The end is the midnight after the last day and does not belong to the event: one day from 11
// March ends on 12 March at 00:00. Several tests depend on this, expecting yesterday's event to be
// absent today.
CalendarEvent allDay(const QString& title, QDate day, const QString& color, int days = 1) {
    CalendarEvent e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.isAllDay = true;
    e.startTime = at(day, QTime(0, 0));
    e.endTime = at(day.addDays(days), QTime(0, 0));
    e.color = color;
    return e;
}

// The first three events form a chain: 09:00–10:00 and 10:30–11:30 do not meet, but both overlap
// 09:30–11:00, so all three make one group that needs just two columns side by side. Changing one
// of these times changes the badges, positions and group texts expected below.
struct Fixture {
    CalendarEvent design = event("Design review", kToday, QTime(9, 0), QTime(10, 0), "#FF8800");
    CalendarEvent planning = event(kMarkup, kToday, QTime(9, 30), QTime(11, 0), "teal");
    CalendarEvent oneOnOne = event("1:1", kToday, QTime(10, 30), QTime(11, 30), "purple");
    // Overlaps nothing, so it stands for the lone block that opens its event directly.
    CalendarEvent lunch = event("Lunch", kToday, QTime(13, 0), QTime(14, 0), "green");
    // Runs over midnight, giving one event with a part in two day columns.
    CalendarEvent deploy =
        event("Night deploy", kToday, QTime(23, 0), QTime(1, 0), "red", /*endDayOffset=*/1);
    CalendarEvent retro = event("Retro", kToday.addDays(1), QTime(15, 0), QTime(16, 0), "blue");
    CalendarEvent offsite = allDay("Offsite", kToday, "indigo");
    // Ends exactly when today begins, which makes it the boundary case for "not shown today".
    CalendarEvent yesterday = allDay("Yesterday's trip", kToday.addDays(-1), "pink");
    // The colour is not a valid hex value, so the views also have to draw an event whose colour
    // cannot be read.
    CalendarEvent holiday = allDay("Holiday", kToday.addDays(-2), "#XYZ");
    QList<CalendarEvent> busy;

    Fixture() {
        // This is the one event with the published calendar's id. The others share the name "Work"
        // at most, which lets agendaView tell a match by id from a match by name.
        design.calendarId = kWorkChannel;
        planning.details.edit().location = QStringLiteral("Room 4");
        planning.details.edit().attendees = QList<QString>{QStringLiteral("a@example.com")};
        // Five events on Friday 13 March, from 08:00–08:45 to 12:00–12:45. They leave 15 minutes
        // between them, so they fill a month cell past its limit without forming an overlap group.
        for (int i = 0; i < 5; ++i) {
            busy.append(event(QStringLiteral("Busy %1").arg(i + 1), kToday.addDays(2),
                              QTime(8 + i, 0), QTime(8 + i, 45), i % 2 ? "blue" : "mint"));
        }
    }

    // Returns copies that carry the fixture's ids, so idOf() on a member still finds the item
    // drawn for its copy. There are nine single events and the five busy ones.
    [[nodiscard]] QList<CalendarEvent> all() const {
        return QList<CalendarEvent>{design, planning, oneOnOne,  lunch,  deploy,
                                    retro,  offsite,  yesterday, holiday} +
               busy;
    }
};

// `view` is pasted in as a QML type name and `extra` as further property lines inside its braces.
// The events, date and clock are bindings to window properties, so a test can change one after
// loading and the view follows, as monthView does with the shown date.
QByteArray sceneOf(const char* view, const char* extra = "") {
    return QByteArray(R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.CalendarViews

Window {
    property var eventSet
    property var shownDate
    property var clockNow
    width: 1100
    height: 860
    visible: true
    color: Theme.appBackground
    )") + view +
           R"( {
        anchors.fill: parent
        events: eventSet
        currentDate: shownDate
        now: clockNow
        )" +
           extra + R"(
    }
}
)";
}

// The item names end in the upper-case form of the id, so every look-up by id has to go through
// this.
QString idOf(const CalendarEvent& e) {
    return uuidUpper(e.id);
}

// The first text item under `parent` showing exactly `text`.
QQuickItem* textItem(QQuickItem* parent, const QString& text) {
    // Compares the text property, not the painted letters, so a shortened or hidden text is found
    // too; a caller that cares must check visibility itself.
    for (QQuickItem* item : UiScene::allItemsIn(parent)) {
        if (item->inherits("QQuickText") && item->property("text").toString() == text) {
            return item;
        }
    }
    // No match gives null, which lets callers use the result directly in QVERIFY, also to prove
    // that a text is absent.
    return nullptr;
}

// Every item of that name under `parent`.
QList<QQuickItem*> itemsNamed(QQuickItem* parent, const QString& name) {
    // Returns all matches where a single look-up would hide duplicates; the tests use its size to
    // prove that something is drawn exactly once.
    QList<QQuickItem*> out;
    for (QQuickItem* item : UiScene::allItemsIn(parent)) {
        if (item->objectName() == name) {
            out.append(item);
        }
    }
    return out;
}

// Items that leave their parent's box, but for the scrolled content of the scroll areas and the
// block shadows, which are offset on purpose.
QStringList outsideTheirParents(const UiScene& scene) {
    QStringList out;
    for (const QString& line : scene.itemsOutsideTheirParents()) {
        // Excuses plain items inside the three scroll areas, whose content is meant to be larger
        // than the area. The space after the class name keeps longer names with the same beginning
        // from matching, so other kinds of item in there are still reported. The month grid has no
        // such exception.
        const bool scrolled = line.startsWith(QLatin1String("QQuickItem ")) &&
                              (line.contains(QLatin1String(" in calendar.week.grid ")) ||
                               line.contains(QLatin1String(" in calendar.day.timeline ")) ||
                               line.contains(QLatin1String(" in calendar.agenda.list ")));
        if (!scrolled && !line.startsWith(QLatin1String("shadow "))) {
            out.append(line);
        }
    }
    return out;
}

// The click goes to the window at the item's centre, so whatever lies on top at that point
// receives it. An item that is covered or scrolled out of view does not react, just as for a user.
void click(UiScene& scene, QQuickItem* item) {
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(item));
}

// The month view where the main window puts it: beside the sidebar (400 points and its border)
// of a window `width` by `height`.
QByteArray monthBesideTheSidebar(int width, int height) {
    // The month gets the window's width less 401: 879 for a window of 1280, about 125 a column,
    // and 623 for one of 1024, which is 89 a column. Monday is fixed as the first day here, so
    // there is no `extra` to pass.
    return QStringLiteral(R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.CalendarViews

Window {
    property var eventSet
    property var shownDate
    property var clockNow
    width: %1
    height: %2
    visible: true
    color: Theme.appBackground
    Rectangle { width: 401; height: parent.height; color: Theme.secondaryBackground }
    MonthView {
        x: 401
        width: parent.width - 401
        height: parent.height
        events: eventSet
        currentDate: shownDate
        now: clockNow
        firstWeekday: 2
    }
}
)")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// What a text item paints, in the scene: its laid-out text, cut by every clipping item above it.
QRectF paintedRect(QQuickItem* text) {
    // A text's boundingRect follows its laid-out lines, which may be smaller or larger than the
    // item itself, so comparing item sizes would give false overlaps or miss real ones.
    QRectF painted = text->mapRectToScene(text->boundingRect());
    for (QQuickItem* up = text->parentItem(); up != nullptr; up = up->parentItem()) {
        // Each clipping ancestor can cut off more: a text 100 wide inside a clip of 60 counts as
        // 60. One that lies wholly outside a clip ends up as an empty rectangle.
        if (up->clip()) {
            painted &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        }
    }
    return painted;
}

// What a one-line text shows of its text: all of it, or the part before the ellipsis.
QString shownText(QQuickItem* text) {
    // The text property keeps the whole string even when the item draws an ellipsis, so the
    // visible part is worked out again from the font and the width. This holds for a single line
    // shortened at its right end.
    const QString whole = text->property("text").toString();
    if (!text->property("truncated").toBool()) {
        return whole;
    }
    // The text is laid out between the paddings, so they have to come off the width before
    // eliding.
    const qreal room = text->width() - text->property("leftPadding").toReal() -
                       text->property("rightPadding").toReal();
    QString shown = QFontMetricsF(text->property("font").value<QFont>())
                        .elidedText(whole, Qt::ElideRight, room);
    // Drops the ellipsis character itself: "Sprint re…" becomes "Sprint re", which can then be
    // compared with the start of the title.
    shown.chop(1);
    return shown;
}

// The faults of one month cell: two texts painting over each other, a chip's title showing less
// than its first word, any other text (a time, the day number, "+1 more") cut.
QStringList cellFaults(QQuickItem* cell) {
    QStringList out;
    QList<QPair<QQuickItem*, QRectF>> texts;
    for (QQuickItem* item : UiScene::allItemsIn(cell)) {
        // Hidden and empty texts paint nothing, so they can neither be cut nor cover another text.
        if (!item->inherits("QQuickText") || !item->isVisible() ||
            item->property("text").toString().isEmpty()) {
            continue;
        }
        // A text that is clipped away entirely stays out of the overlap check, but the checks
        // below still look at it, so a chip title with no visible part is reported as a fault.
        const QRectF painted = paintedRect(item);
        if (!painted.isEmpty()) {
            texts.append({item, painted});
        }
        // Chip titles may be shortened, other texts may not: half a time or half a day number
        // would mislead.
        if (item->objectName() != QLatin1String("calendar.month.chipTitle")) {
            if (item->property("truncated").toBool()) {
                out << QStringLiteral("%1: \"%2\" is cut")
                           .arg(cell->objectName(), item->property("text").toString());
            }
        } else {
            const QString title = item->property("text").toString();
            // For "Sprint review" the first word is "Sprint": "Sprint re" passes and "Spri" is a
            // fault. A title of one word, such as "Dentist", has to show whole.
            const QString firstWord = title.section(u' ', 0, 0);
            if (!shownText(item).startsWith(firstWord) || painted.width() < 1) {
                out << QStringLiteral("%1: \"%2\" shows \"%3\"")
                           .arg(cell->objectName(), title, shownText(item));
            }
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Starting after i takes each pair once and never compares a text with itself.
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRectF both = texts[i].second & texts[j].second;
            // Both directions must overlap by more than half a unit. Texts that share an edge, or
            // meet by a rounding error of 0.3, do not count as painting over each other.
            if (both.width() > 0.5 && both.height() > 0.5) {
                out << QStringLiteral("%1: \"%2\" over \"%3\"")
                           .arg(cell->objectName(), texts[i].first->property("text").toString(),
                                texts[j].first->property("text").toString());
            }
        }
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase. The tests
// share fixture_ and set_ and do not change them. What agendaView publishes goes to the
// process-wide data manager and is not taken back afterwards.
class CalendarViewsSceneTest : public QObject {
    Q_OBJECT

    Fixture fixture_;
    // Null until initTestCase fills it. It belongs to the test object and so outlives every scene,
    // each of which is local to one test.
    std::unique_ptr<CalendarEventSet> set_;

    // The view over `set`, showing `shown` with the clock at `now`.
    static bool loadWith(UiScene& scene, CalendarEventSet* set, const char* view,
                         const QDateTime& shown, const QDateTime& now, const char* extra = "") {
        // The module has to be registered before the load, or the import of Corvanta.CalendarViews
        // in the source would fail. The three inputs are also handed over first, and the result
        // tells whether the scene loaded.
        installCalendarViews(scene.engine());
        scene.setRootProperty(QStringLiteral("eventSet"), set);
        scene.setRootProperty(QStringLiteral("shownDate"), shown);
        scene.setRootProperty(QStringLiteral("clockNow"), now);
        return scene.load(sceneOf(view, extra));
    }

    // The fixture's events, on Wednesday at 09:40.
    bool load(UiScene& scene, const char* view, const char* extra = "") {
        // Shown date and clock are the same moment here; tests that need them apart call loadWith.
        // The local name hides the at() helper within this function.
        const QDateTime at(kToday, QTime(9, 40), kZone);
        return loadWith(scene, set_.get(), view, at, at, extra);
    }

  private slots:
    // Runs once before the other tests. The list and the index are built from the same copy of the
    // events, since some views read one and some the other; they would contradict each other if
    // the two differed.
    void initTestCase() {
        Theme::instance().setReduceMotionSetting(true);
        set_ = std::make_unique<CalendarEventSet>();
        const auto events = fixture_.all();
        set_->setEvents(events, CalendarEventIndex(events, Calendar::current()));
    }

    void weekView() {
        UiScene scene;
        QVERIFY(load(scene, "WeekView", "firstWeekday: 2"));
        QQuickItem* view = scene.item(QStringLiteral("calendar.week"));
        QVERIFY(view);
        // The spies are made before the first click and count through the whole test, so the sizes
        // checked below are running totals and the order of the clicks matters. The string form of
        // the signal is used because the view is known here just as a QQuickItem.
        QSignalSpy tapped(view, SIGNAL(eventTapped(QString)));
        QSignalSpy selected(view, SIGNAL(dateSelected(QDateTime)));

        // The hour axis is on the locale's clock, the clock of the events' times.
        for (const int hour : {0, 7, 13}) {
            // Midnight, a morning hour and an afternoon hour cover the places where a 12-hour and
            // a 24-hour clock write differently.
            QQuickItem* row = scene.item(QStringLiteral("week-hour-%1").arg(hour));
            QVERIFY(row != nullptr && !row->childItems().isEmpty());
            QCOMPARE(row->childItems().front()->property("text").toString(), hourOfDayText(hour));
        }

        // Monday first: Wednesday is the third column; the grid scrolls to 08:00.
        QQuickItem* grid = scene.item(QStringLiteral("calendar.week.grid"));
        // One hour is 60 units high, so 08:00 lies at 480. The position is polled because the
        // scrolling may come after the load has returned.
        QTRY_COMPARE(grid->property("contentY").toDouble(), 8 * 60.0);
        QQuickItem* wednesday = scene.item(QStringLiteral("calendar.week.column.2"));
        QQuickItem* thursday = scene.item(QStringLiteral("calendar.week.column.3"));
        QVERIFY(wednesday && thursday);

        // The chain of three: stacked, the top one with "+2".
        QQuickItem* design = UiScene::itemIn(
            wednesday, QStringLiteral("calendar.week.event.") + idOf(fixture_.design));
        QQuickItem* top = UiScene::itemIn(
            wednesday, QStringLiteral("calendar.week.event.") + idOf(fixture_.oneOnOne));
        QVERIFY(design && top);
        // An hour's block is 57 high: 60 for its duration less 3, which leaves a gap to whatever
        // follows.
        QCOMPARE(design->height(), 57.0);
        QCOMPARE(top->x(), 15.0);
        QQuickItem* badge =
            scene.item(QStringLiteral("calendar.week.badge.") + idOf(fixture_.oneOnOne));
        QVERIFY(badge && badge->isVisible());
        QVERIFY(textItem(badge, QStringLiteral("+2")));
        // The badge item exists for the lower blocks as well and is merely hidden, so its
        // visibility is tested and not its absence.
        QVERIFY(!scene.item(QStringLiteral("calendar.week.badge.") + idOf(fixture_.design))
                     ->isVisible());

        // Across midnight: its own part in each column, the next day's from the top.
        const QString deployName = QStringLiteral("calendar.week.event.") + idOf(fixture_.deploy);
        // Both parts carry the same object name, as they belong to one event. They are therefore
        // looked up inside their own column; a search of the whole scene could not tell them
        // apart.
        QQuickItem* lateWed = UiScene::itemIn(wednesday, deployName);
        QQuickItem* lateThu = UiScene::itemIn(thursday, deployName);
        QVERIFY(lateWed && lateThu);
        // 23:00 is 23 × 60 = 1380 from the top. The hour before midnight and the hour after it are
        // each drawn as 60 less 3.
        QCOMPARE(lateWed->y(), 23 * 60.0);
        QCOMPARE(lateWed->height(), 57.0);
        QCOMPARE(lateThu->y(), 0.0);
        QCOMPARE(lateThu->height(), 57.0);

        // The all-day row: one chip a day, yesterday's one-day event not carried to today.
        QQuickItem* allDayRow = scene.item(QStringLiteral("calendar.week.allDayRow"));
        QVERIFY(allDayRow->isVisible());
        QCOMPARE(allDayRow->height(), 18.0);
        QVERIFY(scene.item(QStringLiteral("calendar.week.allDayEvent.") + idOf(fixture_.offsite)));
        // The whole scene is searched, so a second chip in Wednesday's column would raise the
        // count to 2. That would happen if the event's end at 00:00 were taken as part of the
        // event.
        QCOMPARE(itemsNamed(scene.root(),
                            QStringLiteral("calendar.week.allDayEvent.") + idOf(fixture_.yesterday))
                     .size(),
                 1);

        // The current-time line at 09:40 on Wednesday.
        QQuickItem* line = scene.item(QStringLiteral("calendar.week.nowLine"));
        QVERIFY(line->isVisible());
        // 09:40 is 9 × 60 + 40 = 580. The item starts 4 units above the time it marks.
        QCOMPARE(line->y(), 580.0 - 4);

        // Markup in a title is shown as it stands.
        QQuickItem* markup = textItem(wednesday, kMarkup);
        // Finding the text is not enough, since the property holds the raw string whatever the
        // format; the format check that follows is what rules out rendered markup.
        QVERIFY(markup);
        QCOMPARE(markup->property("textFormat").toInt(), 0);  // Text.PlainText

        QCOMPARE(outsideTheirParents(scene), QStringList{});
        QVERIFY2(scene.shoot(QStringLiteral("calendar-week")), "pictures");

        // A lone block opens its event.
        click(scene, UiScene::itemIn(
                         wednesday, QStringLiteral("calendar.week.event.") + idOf(fixture_.lunch)));
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), idOf(fixture_.lunch));

        // A grouped block opens the overlap list, in event order.
        click(scene, design);
        // Still 1: clicking a grouped block must not also report the event under the pointer.
        QCOMPARE(tapped.size(), 1);
        QQuickItem* sheet = nullptr;
        // The look-up is part of the polled condition because the row may not exist until the list
        // has opened; each attempt fetches the pointer again.
        QTRY_VERIFY((sheet = scene.item(QStringLiteral("calendar.week.overlapEvent.") +
                                        idOf(fixture_.planning))) != nullptr &&
                    sheet->isVisible());
        QVERIFY(textItem(scene.root(), QStringLiteral("Overlapping events")));
        QList<double> rowYs;
        for (const auto& e : {fixture_.design, fixture_.planning, fixture_.oneOnOne}) {
            QQuickItem* row = scene.item(QStringLiteral("calendar.week.overlapEvent.") + idOf(e));
            QVERIFY(row);
            // Scene coordinates make the rows comparable whatever item each of them sits in.
            rowYs.append(row->mapToScene({0, 0}).y());
        }
        QVERIFY(rowYs[0] < rowYs[1] && rowYs[1] < rowYs[2]);
        QVERIFY(textItem(scene.root(), kMarkup));
        QVERIFY2(scene.shoot(QStringLiteral("calendar-week-overlaps")), "pictures");

        // Choosing a row closes the list, then reports the event once.
        click(scene,
              scene.item(QStringLiteral("calendar.week.overlapEvent.") + idOf(fixture_.planning)));
        QCOMPARE(tapped.size(), 2);
        QCOMPARE(tapped.at(1).at(0).toString(), idOf(fixture_.planning));
        // An empty selection is what closes the list. QML's null and undefined reach C++ as
        // different variants, so both are accepted.
        QVERIFY(view->property("overlapSelection").isNull() ||
                !view->property("overlapSelection").isValid());

        // The close button closes without reporting.
        click(scene, top);
        QQuickItem* close = nullptr;
        // The button needs a size before the click, as the centre of an item not yet laid out
        // would miss it.
        QTRY_VERIFY((close = scene.item(QStringLiteral("calendar.week.overlapSheet.close"))) !=
                        nullptr &&
                    close->isVisible() && close->width() > 0);
        click(scene, close);
        QCOMPARE(tapped.size(), 2);

        // A day header selects its day.
        click(scene, scene.item(QStringLiteral("calendar.week.header.4")));
        QCOMPARE(selected.size(), 1);
        // Headers count from 0 at Monday, so header 4 is Friday 13 March, reported as that day's
        // midnight.
        QCOMPARE(selected.at(0).at(0).toDateTime(),
                 QDateTime(kToday.addDays(2), QTime(0, 0), kZone));
    }

    // Shows the week of 25 March with the clock still on 11 March. The two are exactly two weeks
    // apart, so the result is the same whichever weekday the system starts with.
    void weekWithoutToday() {
        UiScene scene;
        QVERIFY(loadWith(scene, set_.get(), "WeekView",
                         QDateTime(kToday.addDays(14), QTime(9, 0), kZone),
                         QDateTime(kToday, QTime(9, 40), kZone)));
        QVERIFY(!scene.item(QStringLiteral("calendar.week.nowLine"))->isVisible());
        // No all-day event falls in that week, so the row takes no room at all.
        QVERIFY(!scene.item(QStringLiteral("calendar.week.allDayRow"))->isVisible());
        // The expected position is the starting one, so a comparison made at once would pass
        // before an unwanted scroll had time to happen.
        QTest::qWait(50);
        QCOMPARE(scene.item(QStringLiteral("calendar.week.grid"))->property("contentY").toDouble(),
                 0.0);
    }

    void monthView() {
        UiScene scene;
        QVERIFY(load(scene, "MonthView", "firstWeekday: 2"));
        QQuickItem* view = scene.item(QStringLiteral("calendar.month"));
        QSignalSpy tapped(view, SIGNAL(eventTapped(QString)));
        QSignalSpy selected(view, SIGNAL(dateSelected(QDateTime)));

        // March 2026 starts on a Sunday: six blanks before it with Monday first.
        QQuickItem* friday = scene.item(QStringLiteral("calendar.month.day.2026-3-13"));
        // The date in the name has no leading zeros: March is 3, not 03.
        QVERIFY(friday);
        QVERIFY(scene.item(QStringLiteral("calendar.month.day.2026-3-1")));
        // Slots outside the month stay blank; they do not show the neighbouring month's days.
        QVERIFY(!scene.item(QStringLiteral("calendar.month.day.2026-4-1")));
        int chips = 0;
        for (const auto& e : fixture_.busy) {
            chips +=
                UiScene::itemIn(friday, QStringLiteral("calendar.month.event.") + idOf(e)) ? 1 : 0;
        }
        // The view keeps its default limit of three chips, so five events leave two for the
        // overflow row.
        QCOMPARE(chips, 3);
        QVERIFY(textItem(friday, QStringLiteral("+2 more")));
        QVERIFY(textItem(scene.root(), kMarkup));

        QCOMPARE(outsideTheirParents(scene), QStringList{});
        QVERIFY2(scene.shoot(QStringLiteral("calendar-month")), "pictures");

        // A chip reports its event; a day number selects and reports the day's start.
        click(scene, scene.item(QStringLiteral("calendar.month.event.") + idOf(fixture_.busy[0])));
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), idOf(fixture_.busy[0]));
        // Slot 6 + 12 is 13 March. Selecting it changes the cells in place: right after the
        // click (nothing else handled yet) the day's overflow row is the same item at the same
        // place, the only one a click there reaches.
        const QPointer<QQuickItem> overflow =
            scene.item(QStringLiteral("calendar.month.overflow.18"));
        QVERIFY(overflow);
        const QPoint overflowAt = UiScene::centreOf(overflow);
        click(scene, scene.item(QStringLiteral("calendar.month.dayButton.18")));
        // 1 and not 2: the earlier click on a chip reported its event without selecting the day.
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toDateTime(),
                 QDateTime(QDate(2026, 3, 13), QTime(0, 0), kZone));
        QVERIFY(overflow);
        QCOMPARE(scene.item(QStringLiteral("calendar.month.overflow.18")), overflow.data());
        QCOMPARE(UiScene::centreOf(overflow), overflowAt);
        // A cell that had been rebuilt with the old one still waiting for deletion would show up
        // here as two items of the same name.
        QCOMPARE(itemsNamed(scene.root(), QStringLiteral("calendar.month.overflow.18")).size(), 1);
        QTRY_COMPARE(scene.item(QStringLiteral("calendar.month.day.2026-3-13"))
                             ->property("color")
                             .value<QColor>()
                             .alpha() > 0,
                     true);
        // The overflow row reports the first event's own start.
        click(scene, scene.item(QStringLiteral("calendar.month.overflow.18")));
        // The time tells the two signals apart: the day number gave midnight, the overflow row
        // gives 08:00, the start of "Busy 1".
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.at(1).at(0).toDateTime(),
                 QDateTime(QDate(2026, 3, 13), QTime(8, 0), kZone));

        // April (two blanks, 30 days) has fewer slots than March, which then has its 31st
        // again; the selection tint stays on 13 March.
        scene.setRootProperty(QStringLiteral("shownDate"),
                              QDateTime(QDate(2026, 4, 15), QTime(9, 0), kZone));
        QVERIFY(scene.item(QStringLiteral("calendar.month.day.2026-4-30")));
        QVERIFY(!scene.item(QStringLiteral("calendar.month.day.2026-3-31")));
        // April has 2 + 30 = 32 slots, numbered 0 to 31, so 32 is the first one that must be gone.
        QVERIFY(!scene.item(QStringLiteral("calendar.month.dayButton.32")));
        // Slot 18 was 13 March and is now 17 April, which has no events. Its row is reused, so the
        // old overflow text has to disappear with the old values.
        QVERIFY(!textItem(scene.root(), QStringLiteral("+2 more")));
        scene.setRootProperty(QStringLiteral("shownDate"),
                              QDateTime(QDate(2026, 3, 2), QTime(9, 0), kZone));
        QVERIFY(scene.item(QStringLiteral("calendar.month.day.2026-3-31")));
        // March is back to 6 + 31 = 37 slots, the last one numbered 36, so the rows removed for
        // April were added again.
        QVERIFY(scene.item(QStringLiteral("calendar.month.dayButton.36")));
        // The selection is kept as a date and not as a slot, which is why it survives a month that
        // does not contain it.
        QVERIFY(scene.item(QStringLiteral("calendar.month.day.2026-3-13"))
                    ->property("color")
                    .value<QColor>()
                    .alpha() > 0);
        QCOMPARE(outsideTheirParents(scene), QStringList{});
    }

    // Beside the sidebar of a 1280 by 900 and of a 1024 by 768 window: in every cell no text
    // paints over another, every title shows at least its first word and every time is whole;
    // the titles go under the times where the cells are narrow.
    void monthCellsShowTheirTitles_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1280x900") << 1280 << 900;
        QTest::newRow("1024x768") << 1024 << 768;
    }
    void monthCellsShowTheirTitles() {
        QFETCH(int, width);
        QFETCH(int, height);
        const QDate monday(2026, 3, 9);
        // The leading :: is needed for event, because inside a QObject subclass the plain name
        // finds QObject::event and not the helper above.
        QList<CalendarEvent> events{
            ::event("Team sync", monday, QTime(12, 0), QTime(12, 30), "blue"),
            ::event("Sprint review", monday, QTime(15, 30), QTime(16, 30), "green"),
            ::event("Hiring debrief", monday.addDays(1), QTime(10, 30), QTime(11, 0), "purple"),
            ::event("Design critique", monday.addDays(2), QTime(9, 0), QTime(10, 0), "orange"),
            ::event("Lunch", monday.addDays(2), QTime(12, 0), QTime(13, 0), "green"),
            ::event("Budget planning", monday.addDays(2), QTime(14, 0), QTime(15, 0), "teal"),
            ::event("Retro", monday.addDays(2), QTime(16, 30), QTime(17, 0), "red"),
            ::allDay("Offsite in Hamburg", monday.addDays(3), "indigo"),
            ::event("Dentist", monday.addDays(3), QTime(8, 15), QTime(9, 0), "pink"),
            ::event("Release", monday.addDays(4), QTime(23, 0), QTime(1, 0), "red", 1),
        };
        // Declared before the scene so that it is destroyed after it; the view reads its events
        // from this object until then.
        CalendarEventSet set;
        set.setEvents(events, CalendarEventIndex(events, Calendar::current()));
        UiScene scene;
        installCalendarViews(scene.engine());
        const QDateTime now(kToday, QTime(9, 40), kZone);
        scene.setRootProperty(QStringLiteral("eventSet"), &set);
        scene.setRootProperty(QStringLiteral("shownDate"), now);
        scene.setRootProperty(QStringLiteral("clockNow"), now);
        QVERIFY(scene.load(monthBesideTheSidebar(width, height)));

        // Faults are gathered from all the cells before anything is verified, so one failing run
        // names every bad cell of that window size.
        QStringList faults;
        int titles = 0;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->objectName().startsWith(QLatin1String("calendar.month.day.")) &&
                item->isVisible()) {
                faults << cellFaults(item);
            }
            titles +=
                item->objectName() == QLatin1String("calendar.month.chipTitle") && item->isVisible()
                    ? 1
                    : 0;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // Wednesday shows three chips and "+1 more"; the release shows on Friday and Saturday.
        QCOMPARE(titles, 10);
        QQuickItem* wednesday = scene.item(QStringLiteral("calendar.month.day.2026-3-11"));
        QQuickItem* more = textItem(wednesday, QStringLiteral("+1 more"));
        QVERIFY(more != nullptr && more->isVisible());
        QCOMPARE(outsideTheirParents(scene), QStringList{});
        QVERIFY2(scene.shoot(QStringLiteral("calendar-month-%1x%2").arg(width).arg(height)),
                 "pictures");
    }

    void agendaView() {
        UiScene scene;
        // The work calendar's channel and connection are published; the planning event names a
        // calendar without an id.
        Connection connection;
        // The logo is reached in two steps: the event's calendarId names the channel, and the
        // channel's connectionId names the connection whose source has the logo. If either id did
        // not match, the logo would stay hidden.
        connection.id = QUuid::createUuid();
        connection.name = QStringLiteral("Work account");
        connection.source.id = QUuid::createUuid();
        connection.source.name = QStringLiteral("Google");
        connection.source.slug = QStringLiteral("google");
        Channel channel;
        channel.id = kWorkChannel;
        channel.connectionId = connection.id;
        channel.name = QStringLiteral("Work");
        DataManager::shared().publishConnections({connection});
        DataManager::shared().publishChannels({channel});
        QVERIFY(load(scene, "AgendaView"));
        QQuickItem* view = scene.item(QStringLiteral("calendar.agenda"));
        // Polled because the model reads channels and connections through live lists, which may
        // deliver after the view has loaded.
        QTRY_VERIFY(scene.item(QStringLiteral("calendar.agenda.logo.") + idOf(fixture_.design))
                        ->isVisible());
        // This event has the same calendar name as the published channel but no id. A hidden logo
        // shows that the match goes by id, while the name itself is still displayed.
        QVERIFY(!scene.item(QStringLiteral("calendar.agenda.logo.") + idOf(fixture_.planning))
                     ->isVisible());
        QVERIFY(scene.item(QStringLiteral("calendar.agenda.calendar.") + idOf(fixture_.planning))
                    ->isVisible());
        QSignalSpy tapped(view, SIGNAL(eventTapped(QString)));

        QCOMPARE(scene.item(QStringLiteral("calendar.agenda.title.0"))->property("text").toString(),
                 QStringLiteral("Today, Wednesday, March 11"));
        QCOMPARE(scene.item(QStringLiteral("calendar.agenda.title.1"))->property("text").toString(),
                 QStringLiteral("Tomorrow, Thursday, March 12"));
        // Six for today: the chain of three, lunch, the night deploy and the all-day offsite. At
        // 09:40 none of them has ended yet; with a clock past 10:00 the design review would have.
        QCOMPARE(
            scene.item(QStringLiteral("calendar.agenda.summary.0"))->property("text").toString(),
            QStringLiteral("• 6 events"));
        // Yesterday's all-day event is gone; the night deploy is listed once, under today.
        QVERIFY(!scene.item(QStringLiteral("calendar.agenda.event.") + idOf(fixture_.yesterday)));
        QCOMPARE(itemsNamed(scene.root(),
                            QStringLiteral("calendar.agenda.event.") + idOf(fixture_.deploy))
                     .size(),
                 1);
        QQuickItem* markup = textItem(scene.root(), kMarkup);
        QVERIFY(markup);
        QCOMPARE(markup->property("textFormat").toInt(), 0);

        QCOMPARE(outsideTheirParents(scene), QStringList{});
        QVERIFY2(scene.shoot(QStringLiteral("calendar-agenda")), "pictures");

        click(scene, scene.item(QStringLiteral("calendar.agenda.event.") + idOf(fixture_.design)));
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), idOf(fixture_.design));
    }

    // The texts the week presenter gives each block: a group is announced once, by its top
    // block, which carries the count.
    void weekBlockTexts() {
        WeekViewModel model;
        model.setEvents(set_.get());
        model.setCurrentDate(QDateTime(kToday, QTime(9, 40), kZone));
        model.setNow(QDateTime(kToday, QTime(9, 40), kZone));
        model.setFirstWeekday(2);
        // Blocks are placed inside this width, which is 0 until it is set. In the running view QML
        // supplies it.
        model.setDayColumnWidth(140);
        // With Monday first, index 2 is Wednesday.
        const QVariantList wednesday = model.blockColumns().at(2).toList();
        // Keyed by id so that the checks do not depend on the order in which blocks are listed. A
        // missing block yields an empty map, and the comparisons on it then fail.
        QMap<QString, QVariantMap> byId;
        for (const QVariant& v : wednesday) {
            byId.insert(v.toMap().value("id").toString(), v.toMap());
        }
        const QVariantMap top = byId.value(idOf(fixture_.oneOnOne));
        QCOMPARE(top.value("badge").toString(), QStringLiteral("+2"));
        QVERIFY(top.value("accessibleName")
                    .toString()
                    .startsWith(QStringLiteral("3 overlapping events, 1:1, ")));
        QCOMPARE(top.value("accessibleHint").toString(),
                 QStringLiteral("Shows all 3 overlapping events"));
        QCOMPARE(top.value("accessibleHidden").toBool(), false);
        QCOMPARE(top.value("badgeName").toString(), QStringLiteral("3 overlapping events"));
        const QVariantMap under = byId.value(idOf(fixture_.design));
        QCOMPARE(under.value("badge").toString(), QString());
        QCOMPARE(under.value("accessibleHidden").toBool(), true);
        // A covered block also carries the ids of the whole group, so a click on any visible part
        // of it can open the same list.
        QCOMPARE(
            under.value("groupIds").toStringList(),
            (QStringList{idOf(fixture_.design), idOf(fixture_.planning), idOf(fixture_.oneOnOne)}));
        const QVariantMap lone = byId.value(idOf(fixture_.lunch));
        QVERIFY(lone.value("accessibleName").toString().startsWith(QStringLiteral("Lunch, ")));
        QCOMPARE(lone.value("accessibleHint").toString(),
                 QStringLiteral("Opens the event details"));
        QCOMPARE(lone.value("accessibleHidden").toBool(), false);

        // The overlap list of the group, in event order, named by its first event.
        const QVariantMap selection = model.overlapSelection(
            {idOf(fixture_.oneOnOne), idOf(fixture_.design), idOf(fixture_.planning)});
        QCOMPARE(selection.value("id").toString(), idOf(fixture_.design));
        QStringList order;
        for (const QVariant& row : selection.value("rows").toList()) {
            order.append(row.toMap().value("id").toString());
        }
        QCOMPARE(order, (QStringList{idOf(fixture_.design), idOf(fixture_.planning),
                                     idOf(fixture_.oneOnOne)}));
    }

    // The overflow row reports the first listed event's own start, which may lie days before.
    void monthOverflowToAnEarlierDay() {
        // Runs from Monday 9 March 18:00 to Wednesday 12:00. On Wednesday it comes before the
        // three calls, so the day's first event starts two days earlier.
        const CalendarEvent trip = ::event("Trip", kToday.addDays(-2), QTime(18, 0), QTime(12, 0),
                                           "orange", /*endDayOffset=*/2);
        QList<CalendarEvent> events{trip};
        for (int i = 0; i < 3; ++i) {
            events.append(::event(QStringLiteral("Call %1").arg(i), kToday, QTime(9 + i, 0),
                                  QTime(9 + i, 30), "blue"));
        }
        CalendarEventSet set;
        set.setEvents(events, CalendarEventIndex(events, Calendar::current()));
        MonthViewModel model;
        model.setEvents(&set);
        model.setFirstWeekday(2);
        model.setCurrentDate(QDateTime(kToday, QTime(9, 0), kZone));
        model.setNow(QDateTime(kToday, QTime(9, 0), kZone));
        // Six blanks, then 11 March in slot 16.
        const QVariantMap cell = model.cells().at(16).toMap();
        QCOMPARE(cell.value("identifier").toString(),
                 QStringLiteral("calendar.month.day.2026-3-11"));
        // Four events against the default limit of three leave one over; the spoken name further
        // down still counts all four.
        QCOMPARE(cell.value("overflow").toInt(), 1);
        QCOMPARE(cell.value("overflowName").toString(), QStringLiteral("1 more events"));
        QVERIFY(
            cell.value("accessibleName").toString().endsWith(QStringLiteral(", today, 4 events")));
        QCOMPARE(model.selectOverflow(16), QDateTime(kToday.addDays(-2), QTime(18, 0), kZone));
        // The returned value keeps the event's time, 18:00, while the selection is that day's
        // midnight. 9 March is slot 6 + 8 = 14, so the tint goes to Monday and not to the cell
        // that was clicked.
        QCOMPARE(model.selectedDate(), QDateTime(kToday.addDays(-2), QTime(0, 0), kZone));
        QCOMPARE(model.cells().at(14).toMap().value("isSelected").toBool(), true);
        QCOMPARE(model.cells().at(16).toMap().value("isSelected").toBool(), false);
        // Blank slots do nothing.
        QCOMPARE(model.selectDay(0), QDateTime());
    }

    // Nothing left for today: today's section alone, with its placeholder.
    void agendaEmptyToday() {
        CalendarEventSet set;
        // The single event ended at midnight, nine hours before the clock. Today's section has to
        // appear all the same, without a count and with no second section after it.
        const QList<CalendarEvent> events{fixture_.yesterday};
        set.setEvents(events, CalendarEventIndex(events, Calendar::current()));
        UiScene scene;
        QVERIFY(loadWith(scene, &set, "AgendaView", QDateTime(kToday, QTime(9, 0), kZone),
                         QDateTime(kToday, QTime(9, 0), kZone)));
        QVERIFY(scene.item(QStringLiteral("calendar.agenda.empty.0"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("calendar.agenda.summary.0"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("calendar.agenda.day.1")));
        QVERIFY(textItem(scene.root(), QStringLiteral("No more activities for this day")));
        QVERIFY2(scene.shoot(QStringLiteral("calendar-agenda-empty")), "pictures");
    }

    void dayView() {
        UiScene scene;
        QVERIFY(load(scene, "DayView"));
        QQuickItem* view = scene.item(QStringLiteral("calendar.day"));
        QSignalSpy tapped(view, SIGNAL(eventTapped(QString)));

        QQuickItem* timeline = scene.item(QStringLiteral("calendar.day.timeline"));
        QTRY_COMPARE(timeline->property("contentY").toDouble(), 8 * 60.0);
        QQuickItem* column = scene.item(QStringLiteral("calendar.day.column"));
        // The expected positions are worked out from the real column width, so the test does not
        // depend on how much room the hour labels take.
        const double w = column->width();
        // The chain needs two columns: the first and third share one.
        QQuickItem* design =
            scene.item(QStringLiteral("calendar.day.event.") + idOf(fixture_.design));
        QQuickItem* planning =
            scene.item(QStringLiteral("calendar.day.event.") + idOf(fixture_.planning));
        QQuickItem* oneOnOne =
            scene.item(QStringLiteral("calendar.day.event.") + idOf(fixture_.oneOnOne));
        QVERIFY(design && planning && oneOnOne);
        // Two columns with a gap of 2 between them: a width of 1002 would give 500 each, the
        // second one starting at 502. The 1:1 reuses the first column because the design review
        // ended half an hour before it.
        QCOMPARE(design->width(), (w - 2) / 2);
        QCOMPARE(planning->x(), (w - 2) / 2 + 2);
        QCOMPARE(oneOnOne->x(), 0.0);
        // An hour is 60 less 4 here, against 60 less 3 in the week view.
        QCOMPARE(design->height(), 56.0);
        // Today's part of the night deploy ends at midnight.
        QQuickItem* deploy =
            scene.item(QStringLiteral("calendar.day.event.") + idOf(fixture_.deploy));
        // The block starts at 1380 and is 56 high, so it ends at 1436, 4 short of midnight. The
        // hour after midnight must not lengthen it.
        QCOMPARE(deploy->y() + deploy->height(), 24 * 60.0 - 4);
        QVERIFY(scene.item(QStringLiteral("calendar.day.allDayEvent.") + idOf(fixture_.offsite)));
        QVERIFY(
            !scene.item(QStringLiteral("calendar.day.allDayEvent.") + idOf(fixture_.yesterday)));
        QVERIFY(scene.item(QStringLiteral("calendar.day.nowLine"))->isVisible());
        QQuickItem* markup = textItem(scene.root(), kMarkup);
        QVERIFY(markup);
        QCOMPARE(markup->property("textFormat").toInt(), 0);

        QCOMPARE(outsideTheirParents(scene), QStringList{});
        QVERIFY2(scene.shoot(QStringLiteral("calendar-day")), "pictures");

        click(scene, planning);
        // Overlapping blocks lie side by side in this view, so a click reports the event at once
        // and opens no list.
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), idOf(fixture_.planning));
    }

    // A double click on an hour of the day or week grid asks for a new event at that hour
    // of that day; a single click asks for nothing.
    void doubleClickOnASlot() {
        for (const char* name : {"DayView", "WeekView"}) {
            UiScene scene;
            // The week's slots are named by column, so the first weekday has to be fixed there;
            // the day view has no columns and does not need it.
            QVERIFY(
                load(scene, name, std::string_view(name) == "WeekView" ? "firstWeekday: 2" : ""));
            QQuickItem* view =
                scene.item(std::string_view(name) == "WeekView" ? QStringLiteral("calendar.week")
                                                                : QStringLiteral("calendar.day"));
            QVERIFY(view);
            QSignalSpy asked(view, SIGNAL(slotDoubleClicked(QDateTime)));
            // Monday first: Thursday is the fourth column of the week.
            QQuickItem* slot = std::string_view(name) == "WeekView"
                                   ? scene.item(QStringLiteral("calendar.week.slot.3.10"))
                                   : scene.item(QStringLiteral("day-hour-10"));
            QVERIFY2(slot, name);
            QTest::qWait(50);
            // The point is 6 units in from the left and halfway down the hour, at 10:30. It has to
            // hit the slot and not an event block: on Wednesday the planning event is still
            // running at that time.
            const QPoint at = slot->mapToScene(QPointF(6, slot->height() / 2)).toPoint();
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
            // Waiting past the double-click interval gives a late reaction to the single click
            // time to show, and keeps that click from joining the next ones into a double click.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            QCOMPARE(asked.size(), 0);
            QTest::mouseDClick(scene.window(), Qt::LeftButton, {}, at);
            QTRY_COMPARE(asked.size(), 1);
            const QDate day = std::string_view(name) == "WeekView" ? kToday.addDays(1) : kToday;
            // Both sides are brought to local time because the value comes back from QML and may
            // carry another time specification. The expected time is built without a zone, which
            // means Berlin through the TZ set in main.
            QCOMPARE(asked.at(0).at(0).toDateTime().toLocalTime(),
                     QDateTime(day, QTime(10, 0)).toLocalTime());
        }
    }

    // Chips that do not fit one line wrap onto the next.
    void dayViewAllDayWrap() {
        CalendarEventSet set;
        QList<CalendarEvent> events;
        for (int i = 0; i < 12; ++i) {
            events.append(
                allDay(QStringLiteral("All-day event number %1").arg(i + 1), kToday, "blue"));
        }
        set.setEvents(events, CalendarEventIndex(events, Calendar::current()));
        UiScene scene;
        QVERIFY(loadWith(scene, &set, "DayView", QDateTime(kToday, QTime(9, 0), kZone),
                         QDateTime(kToday, QTime(9, 0), kZone)));
        QQuickItem* chips = scene.item(QStringLiteral("calendar.day.allDayChips"));
        // Two lines of chips 26 high with a gap of 4 make 56. Polled because the wrapping depends
        // on a width that may settle after the load.
        QTRY_VERIFY(chips->implicitHeight() >= 2 * 26 + 4);
        QQuickItem* first =
            scene.item(QStringLiteral("calendar.day.allDayEvent.") + idOf(events[0]));
        QQuickItem* last =
            scene.item(QStringLiteral("calendar.day.allDayEvent.") + idOf(events[11]));
        QCOMPARE(first->y(), 0.0);
        // The second line starts at 26 + 4 = 30, so the twelfth chip lies on that line or a later
        // one.
        QVERIFY(last->y() >= 30.0);
        // The last chip must end inside the area; half a unit is allowed for rounding.
        QVERIFY(last->x() + last->width() <= chips->width() + 0.5);
    }
};

int main(int argc, char** argv) {
    // The environment has to be set before the QGuiApplication is created, because Qt picks its
    // platform plugin there and the zone and language must be in place before dates are first
    // worked out. TZ has to match kZone, LANG gives the English day and month names the agenda
    // test expects, and the offscreen platform lets the scenes run without a display.
    qputenv("TZ", "Europe/Berlin");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Created after the application, so its fixture and the scenes it opens exist only while Qt is
    // running.
    CalendarViewsSceneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "calendar_views_scene_test.moc"
