// The reply composer's schedule panel: a calendar with a clock from now on, the note on when
// scheduled messages leave, and Cancel (Escape) and Schedule (Return, only while the chosen
// time is later than now).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

FocusScope {
    id: panel
    objectName: "schedule.panel"
    required property SchedulePanelModel picker
    width: 340
    implicitHeight: content.implicitHeight + 32
    focus: true
    Keys.onEscapePressed: picker.cancel()
    Keys.onReturnPressed: if (picker.canSchedule) picker.schedule()
    Keys.onEnterPressed: if (picker.canSchedule) picker.schedule()

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Text {
            text: "Schedule send"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        DateTimePicker {
            objectName: "schedule.date"
            width: parent.width
            date: panel.picker.customScheduleDate
            minimumDate: panel.picker.minimumDate
            onPicked: (value) => panel.picker.customScheduleDate = value
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: panel.picker.awakeNote
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
        Item {
            width: parent.width
            height: schedule.implicitHeight
            PressableButton {
                objectName: "schedule.cancel"
                hasBackground: false
                text: "Cancel"
                onClicked: panel.picker.cancel()
            }
            PressableButton {
                id: schedule
                objectName: "schedule.confirm"
                anchors.right: parent.right
                text: "Schedule"
                enabled: panel.picker.canSchedule
                onClicked: panel.picker.schedule()
            }
        }
    }
}
