// The properties panel's QML over its model, with a fixed clock and zone: the rows each type
// shows, the calendar card's plain texts, the repeat editor read-only for a rule it cannot
// rewrite (said in words, its controls refuse, the presets stay) and open on Custom without a
// write; pictures per type, light and dark.

#include <unicode/timezone.h>
#include <QScopeGuard>
#include <QTest>
#include <ctime>

#include "activities/editors/activity_properties.hpp"
#include "activities/editors/activity_properties_testutil.hpp"
#include "ui/date_formats.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ActivityEditors

Window {
    property var propertiesPanel
    width: 300
    height: 760
    visible: true
    color: Theme.appBackground
    ActivityPropertiesPanel {
        objectName: "panel"
        anchors.top: parent.top
        anchors.topMargin: 12
        width: 260
        x: 20
        model: propertiesPanel
    }
}
)";

// The detail screen's column at the right edge of a narrow window.
constexpr const char* kNarrowScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ActivityEditors

Window {
    property var propertiesPanel
    width: 320
    height: 760
    visible: true
    color: Theme.appBackground
    ActivityPropertiesPanel {
        objectName: "panel"
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        width: 260
        model: propertiesPanel
    }
}
)";

Calendar berlin() {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = 2;
    return c;
}

Instant at(QDate d, QTime t) {
    return *berlin().instant(d, t);
}

Activity activity(Activity::ActivityType type) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = QStringLiteral("Plan");
    a.startTime = at(QDate(2026, 3, 10), QTime(9, 0));
    a.endTime = at(QDate(2026, 3, 10), QTime(10, 0));
    return a;
}

bool shown(UiScene& scene, const QString& name) {
    QQuickItem* i = scene.item(name);
    return i != nullptr && i->isVisible();
}

}  // namespace

class ActivityPropertiesSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void panelPerType() {
        testing::RecordingPropertiesHost host;
        const QList<Activity>& saved = host.saved;
        const QStringList& toasts = host.toasts;
        ActivityPropertiesServices s;
        s.host = &host;
        s.clock = [] { return at(QDate(2026, 3, 10), QTime(8, 0)); };
        s.calendar = [] { return berlin(); };
        ActivityPropertiesPanel panel(s);

        UiScene scene;
        installActivityEditors(scene.engine());
        scene.setRootProperty(QStringLiteral("propertiesPanel"), &panel);

        // An event from a channel whose name holds markup; a rule the editor cannot rewrite.
        Activity event = activity(Activity::ActivityType::event);
        Channel channel;
        channel.id = QUuid::createUuid();
        channel.name = QStringLiteral("<b>Team</b> calendar");
        event.channel = channel;
        event.recurrenceRule = QStringLiteral("FREQ=MONTHLY;BYDAY=2TU");
        panel.setActivity(event);
        QVERIFY(scene.load(kScene));
        QVERIFY(shown(scene, QStringLiteral("activity.properties.calendar")));
        QVERIFY(!shown(scene, QStringLiteral("activity.properties.type")));
        QVERIFY(!shown(scene, QStringLiteral("activity.properties.group")));
        QQuickItem* name = scene.item(QStringLiteral("activity.properties.calendar.name"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("<b>Team</b> calendar"));
        QCOMPARE(name->property("textFormat").toInt(), 0);
        QCOMPARE(scene.item(QStringLiteral("activity.properties.calendar.source"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Corvanta"));
        QVERIFY(!shown(scene, QStringLiteral("activity.properties.calendar.logo")));
        // Read-only: the rule in words and the note show, a frequency press writes nothing.
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.editor")));
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.summary")));
        QCOMPARE(
            scene.item(QStringLiteral("activity.repeats.summary"))->property("text").toString(),
            QStringLiteral("Every month on the second Tuesday"));
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.readOnlyNote")));
        QVERIFY(!scene.item(QStringLiteral("activity.repeats.interval"))->isEnabled());
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("activity.repeats.frequency.Weekly"))));
        QCoreApplication::processEvents();
        QVERIFY(saved.isEmpty());
        QCOMPARE(panel.activity()->recurrenceRule, event.recurrenceRule);
        QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
        QVERIFY(scene.shoot(QStringLiteral("properties-event-readonly")));

        // A custom weekly rule: the editor with its days.
        event.recurrenceRule = QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH");
        Source source;
        source.id = QUuid::createUuid();
        source.name = QStringLiteral("Calendar Cloud");
        source.slug = QStringLiteral("calendar-cloud");
        event.source = source;
        panel.setActivity(event);
        QTRY_VERIFY(!shown(scene, QStringLiteral("activity.repeats.readOnlyNote")));
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.days")));
        QCOMPARE(scene.item(QStringLiteral("activity.repeats.unit"))->property("text").toString(),
                 QStringLiteral("weeks"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("activity.repeats.day.4"))));
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(saved.back().recurrenceRule,
                 std::optional<QString>(QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH,FR")));
        QVERIFY(shown(scene, QStringLiteral("activity.properties.calendar.logo")));
        QCOMPARE(scene.item(QStringLiteral("activity.properties.calendar.source"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Calendar Cloud"));
        QVERIFY(!shown(scene, QStringLiteral("activity.repeats.summary")));
        QVERIFY(scene.shoot(QStringLiteral("properties-event-custom")));

        // An event without a rule: Custom opens the fields and writes nothing; Monthly there is
        // one write, and the editor stays open on it.
        const Activity single = activity(Activity::ActivityType::event);
        panel.setActivity(single);
        QTRY_VERIFY(!shown(scene, QStringLiteral("activity.repeats.editor")));
        panel.choosePreset(QStringLiteral("custom"));
        QTRY_VERIFY(shown(scene, QStringLiteral("activity.repeats.editor")));
        QVERIFY(
            scene.item(QStringLiteral("activity.repeats.day.1"))->property("selected").toBool());
        QCOMPARE(saved.size(), 1);
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("activity.repeats.frequency.Monthly"))));
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(saved.back().recurrenceRule,
                 std::optional<QString>(QStringLiteral("FREQ=MONTHLY")));
        panel.setActivity(saved.back());
        QCoreApplication::processEvents();
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.editor")));
        QVERIFY(!shown(scene, QStringLiteral("activity.repeats.days")));

        // A task due tomorrow: five rows, the schedule menu, the repeat menu.
        Activity task = activity(Activity::ActivityType::task);
        task.status = Activity::Status::working;
        task.duration = 25;
        SchedulingMetadata block;
        block.schedulingType = SchedulingType::scheduled;
        block.dueDate = at(QDate(2026, 3, 11), QTime(17, 0));
        panel.setActivity(task.updatingMetadata(block));
        QTRY_VERIFY(shown(scene, QStringLiteral("activity.properties.group")));
        QVERIFY(shown(scene, QStringLiteral("activity.properties.type")));
        QVERIFY(shown(scene, QStringLiteral("activity.properties.status.working")));
        QVERIFY(shown(scene, QStringLiteral("activity.scheduling.dueLine")));
        // The due time on the locale's clock, as the lists and the board write times.
        QCOMPARE(
            scene.item(QStringLiteral("activity.scheduling.dueLine"))->property("text").toString(),
            QStringLiteral("Due Wed, Mar 11, ") + formatDate(DateText::shortTime, *block.dueDate));
        QVERIFY(shown(scene, QStringLiteral("activity.repeats.preset")));
        QVERIFY(!shown(scene, QStringLiteral("activity.repeats.editor")));
        QCOMPARE(
            scene.item(QStringLiteral("activity.scheduling.duration"))->property("placeholder"),
            QVariant(QStringLiteral("25m")));
        QVERIFY(shown(scene, QStringLiteral("activity.properties.color.blue")));
        QVERIFY(scene.item(QStringLiteral("activity.properties.color.blue"))
                    ->property("selected")
                    .toBool());
        outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
        QVERIFY(scene.shoot(QStringLiteral("properties-task")));

        // A reminder without a due date: no group, no duration, no repeats.
        panel.setActivity(activity(Activity::ActivityType::reminder));
        QTRY_VERIFY(!shown(scene, QStringLiteral("activity.properties.group")));
        QVERIFY(!shown(scene, QStringLiteral("activity.scheduling.duration")));
        QVERIFY(!shown(scene, QStringLiteral("activity.repeats.preset")));
        QVERIFY(scene.shoot(QStringLiteral("properties-reminder")));
        QVERIFY(toasts.isEmpty());
    }

    // The start field's date popup in a narrow window: it stays inside the window, Escape
    // closes it without a change, and a click on a day picks that day at the start's time
    // (the end stays: a start moved earlier leaves it alone).
    void startDatePopup() {
        // In a zone 14 hours ahead of UTC, where midnight in UTC is the afternoon of the same
        // day and noon after it is the next day. (The field's time is written by a formatter
        // made once per process, earlier in the zone the test started in.)
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const QByteArray zoneBefore = qgetenv("TZ");
        std::unique_ptr<icu::TimeZone> icuBefore(icu::TimeZone::createDefault());
        qputenv("TZ", "Pacific/Kiritimati");
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Kiritimati"));
        const auto restoreZone = qScopeGuard([&] {
            if (hadZone) {
                qputenv("TZ", zoneBefore);
            } else {
                qunsetenv("TZ");
            }
            tzset();
            icu::TimeZone::adoptDefault(icuBefore.release());
        });
        const auto local = [](QDate d, QTime t) {
            return Instant{static_cast<double>(QDateTime(d, t).toSecsSinceEpoch())};
        };
        testing::RecordingPropertiesHost host;
        const QList<Activity>& saved = host.saved;
        ActivityPropertiesServices s;
        s.host = &host;
        s.clock = [&] { return local(QDate(2026, 12, 31), QTime(9, 0)); };
        s.calendar = [] {
            Calendar c;
            c.timeZone = QTimeZone::systemTimeZone();
            c.firstWeekday = 2;
            return c;
        };
        ActivityPropertiesPanel panel(s);
        UiScene scene;
        installActivityEditors(scene.engine());
        scene.setRootProperty(QStringLiteral("propertiesPanel"), &panel);
        Activity event = activity(Activity::ActivityType::event);
        event.startTime = local(QDate(2026, 12, 31), QTime(17, 0));
        event.endTime = local(QDate(2026, 12, 31), QTime(18, 0));
        panel.setActivity(event);
        QVERIFY(scene.load(kNarrowScene));

        QQuickItem* field = scene.item(QStringLiteral("activity.scheduling.start"));
        QVERIFY(field != nullptr);
        auto* popup =
            scene.window()->findChild<QObject*>(QStringLiteral("activity.scheduling.start.popup"));
        QVERIFY(popup != nullptr);
        const auto opened = [&] { return popup->property("opened").toBool(); };
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(field));
        QTRY_VERIFY(opened());
        QVERIFY(scene.layoutSettled());
        QQuickItem* picker = scene.item(QStringLiteral("activity.scheduling.start.picker"));
        QVERIFY(picker != nullptr);
        const QRectF box = picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
        QVERIFY2(box.left() >= 0 && box.right() <= scene.window()->width(),
                 qPrintable(QStringLiteral("the picker spans x %1 to %2 in a window %3 wide")
                                .arg(box.left())
                                .arg(box.right())
                                .arg(scene.window()->width())));
        QVERIFY(scene.shoot(QStringLiteral("properties-start-popup-narrow")));

        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(saved.isEmpty());

        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(field));
        QTRY_VERIFY(opened());
        QQuickItem* day = scene.item(QStringLiteral("picker.day.2026-12-16"));
        QVERIFY(day != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(day));
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(qint64(saved.back().startTime.secondsSince1970)),
                 QDateTime(QDate(2026, 12, 16), QTime(17, 0)));
        QCOMPARE(saved.back().endTime, event.endTime);
    }
};

QTEST_MAIN(ActivityPropertiesSceneTest)
#include "activity_properties_scene_test.moc"
