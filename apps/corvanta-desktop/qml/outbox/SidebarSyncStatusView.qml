// The sync status row at the foot of the sidebar: the line (spinning icon while work runs
// without a measurable progress, still while sync only waits to reconnect; percentage and bar
// when it has one). A click opens the detail popover once the failed actions are loaded; a
// second click closes it.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

Item {
    id: row
    objectName: "syncStatus.row"
    required property SyncStatusView status
    // A button reading the sync line; its press opens or closes the details, as a click does.
    Accessible.role: Accessible.Button
    Accessible.name: status.text
    Accessible.focusable: true
    Accessible.onPressAction: row.status.toggleDetails()
    readonly property color toneColor: status.tone === "warning" ? Theme.warning
                                       : status.tone === "accent" ? Theme.accent : Theme.textSecondary
    implicitHeight: content.implicitHeight + 16

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.status.toggleDetails()
    }
    Column {
        id: content
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 4
        Row {
            width: parent.width
            spacing: 8
            SymbolIcon {
                id: icon
                objectName: "syncStatus.icon"
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.caption
                height: Theme.caption
                name: row.status.icon
                color: row.toneColor
                // Turned in twelve steps a turn, ten a second: a continuous animation would have
                // the whole window drawn at the display's rate for as long as work runs.
                Timer {
                    interval: 100
                    repeat: true
                    running: row.status.spinning && !Theme.reduceMotion
                    onTriggered: icon.rotation = (icon.rotation + 30) % 360
                    onRunningChanged: if (!running) icon.rotation = 0
                }
            }
            Text {
                objectName: "syncStatus.text"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Theme.caption - 16 - (percent.visible ? percent.implicitWidth + 8 : 0)
                text: row.status.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: row.toneColor
            }
            Text {
                id: percent
                objectName: "syncStatus.percent"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.status.hasProgress
                text: row.status.percentText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.textTertiary
            }
        }
        Rectangle {
            objectName: "syncStatus.bar"
            visible: row.status.hasProgress
            width: parent.width
            height: 4
            radius: 2
            color: Theme.subtleFill
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, row.status.progress))
                height: parent.height
                radius: 2
                color: row.toneColor
                Behavior on width { NumberAnimation { duration: Theme.reduceMotion ? 0 : 200; easing.type: Easing.InOutQuad } }
            }
        }
    }

    Popup {
        id: popover
        objectName: "syncStatus.popover"
        // Beside the row, towards the content.
        x: row.width + 4
        y: row.height - implicitHeight
        padding: 0
        visible: row.status.showDetails
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: row.status.closeDetails()
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.color: Theme.border
        }
        contentItem: SyncStatusDetail {
            status: row.status
            toneColor: row.toneColor
        }
    }
}
