#include <QTest>

#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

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
        timePulse: pulse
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
        QCOMPARE(time->property("text").toString(), QStringLiteral("9:41\u202fAM"));
        QCOMPARE(date->property("text").toString(), QStringLiteral("Tuesday, December 15"));
        QCOMPARE(time->property("font").value<QFont>().pixelSize(), 28);
        QVERIFY(time->y() + time->height() <= date->y());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("clock-display")));

        QObject* pulse = scene.window()->property("pulse").value<QObject*>();
        pulse->setProperty("now", QDateTime(QDate(2026, 12, 16), QTime(18, 5)));
        QCOMPARE(time->property("text").toString(), QStringLiteral("6:05\u202fPM"));
        QCOMPARE(date->property("text").toString(), QStringLiteral("Wednesday, December 16"));
    }
};

QTEST_MAIN(UiClockSceneTest)
#include "ui_clock_scene_test.moc"
