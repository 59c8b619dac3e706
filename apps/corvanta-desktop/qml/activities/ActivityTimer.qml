// The sidebar's compact timer: the time text (each digit in a cell of one fixed width, so the
// text does not jitter as it counts), then the label row or the cycle dots. A click starts a
// Pomodoro, or pauses or resumes the session; the running displays have a context menu.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: timer
    objectName: "activities.timer"
    required property ActivityTimerController controller
    // A screen reader finds the timer as a button reading its time and label; its press works
    // the timer as a click does.
    Accessible.role: Accessible.Button
    Accessible.name: controller.label.length > 0 ? controller.timeText + ", " + controller.label
                                                 : controller.timeText
    Accessible.description: controller.helpText
    Accessible.focusable: true
    Accessible.onPressAction: controller.click()
    readonly property bool idle: controller.display === 0
    readonly property bool pomodoro: controller.display === 2
    readonly property color timeColor: controller.timeColor === "accent" ? Theme.accent
                                      : controller.timeColor === "yellow" ? "#FFCC00"
                                      : controller.timeColor === "white" ? (Theme.dark ? "white" : Theme.textPrimary)
                                      : Theme.textPrimary
    implicitWidth: Math.max(digits.width, labelRow.implicitWidth)
    implicitHeight: stack.implicitHeight

    FontMetrics {
        id: metrics
        font.family: Theme.fontFamily
        font.pixelSize: 26
        font.weight: Font.Light
    }
    Column {
        id: stack
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 3
        TabularDigitsText {
            id: digits
            objectName: "activities.timer.time"
            anchors.horizontalCenter: parent.horizontalCenter
            text: timer.controller.timeText
            color: timer.timeColor
            font: metrics.font
            Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 600 } }
        }
        Row {
            id: labelRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: timer.pomodoro ? 6 : 5
            visible: true
            SymbolIcon {
                visible: !timer.pomodoro
                anchors.verticalCenter: parent.verticalCenter
                name: timer.idle ? "play.fill" : (timer.controller.paused ? "pause.circle" : "circle.fill")
                color: timer.idle ? Theme.accent : (timer.controller.paused ? Theme.labelTertiary : Theme.success)
                width: 7
                height: 7
            }
            Loader {
                visible: timer.pomodoro
                active: timer.pomodoro
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: cycleDots
            }
            Text {
                objectName: "activities.timer.label"
                anchors.verticalCenter: parent.verticalCenter
                text: timer.controller.label
                textFormat: Text.PlainText
                color: Theme.labelSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 160)
            }
        }
        // Idle: the four dots on a line of their own.
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: timer.idle
            active: timer.idle
            sourceComponent: cycleDots
        }
    }

    Component {
        id: cycleDots
        Row {
            objectName: "activities.timer.dots"
            spacing: 5
            Repeater {
                model: 4
                SymbolIcon {
                    required property int index
                    objectName: "activities.timer.dot." + index
                    name: "circle.fill"
                    width: 6
                    height: 6
                    color: timer.idle ? Theme.labelTertiary : timer.timeColor
                    opacity: timer.idle || index <= timer.controller.activeDot ? 1 : 0.25
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                if (!timer.idle)
                    menu.popup();
            } else {
                timer.controller.click();
            }
        }
    }
    ToolTipArea { text: timer.controller.helpText }

    Menu {
        id: menu
        MenuItem {
            visible: timer.pomodoro
            height: visible ? implicitHeight : 0
            text: "Restart Current Focus"
            onTriggered: timer.controller.restartCurrentFocus()
        }
        MenuItem {
            visible: timer.pomodoro
            height: visible ? implicitHeight : 0
            text: timer.controller.phaseEndTitle
            onTriggered: timer.controller.endPhase()
        }
        MenuItem {
            visible: timer.pomodoro
            height: visible ? implicitHeight : 0
            text: "Reset Pomodoro"
            onTriggered: timer.controller.resetPomodoro()
        }
        MenuSeparator { visible: timer.pomodoro; height: visible ? implicitHeight : 0 }
        MenuItem {
            text: "Stop Session"
            onTriggered: timer.controller.stopSession()
        }
    }
}
