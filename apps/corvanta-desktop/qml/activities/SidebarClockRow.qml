// The sidebar's header row: the clock (the time over the weekday and date) beside the activity
// timer, a 40-point divider between them; both share the width, 12 points of padding around.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: clockRow
    objectName: "sidebar.clockRow"
    // The present, as the application's one-minute clock gives it; the time when drawn unless
    // bound to that clock.
    property date now: new Date()
    // The activity timer's controller; none shows the clock alone.
    property ActivityTimerController timer: null
    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        ClockDisplay {
            objectName: "sidebar.clockRow.clock"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            now: clockRow.now
        }
        Rectangle {
            objectName: "sidebar.clockRow.divider"
            Layout.preferredWidth: 1
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            color: Theme.border
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: timerView.item ? (timerView.item as Item).implicitHeight : 0
            Layout.alignment: Qt.AlignVCenter
            Loader {
                id: timerView
                anchors.centerIn: parent
                active: clockRow.timer !== null
                sourceComponent: ActivityTimer { controller: clockRow.timer }
            }
        }
    }
}
