// The floating confirmation of the newest message action, with its Undo button. It does not
// time itself: whoever shows it decides how long it stays.
import QtQuick
import Corvanta.Ui

Item {
    id: chip
    // The offered action; its `label` is shown verbatim.
    required property var action
    // Runs when the button is pressed.
    property var undo: function () {}
    readonly property string label: chip.action && chip.action.label !== undefined
                                    ? String(chip.action.label) : ""

    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight

    // One element for assistive technology: the label, then ". Undo".
    Accessible.role: Accessible.Button
    Accessible.name: chip.label + ". Undo"
    Accessible.onPressAction: chip.undo()

    // The shadow: black at 20 %, spread over 12 px, 4 px down, as stacked capsules.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            objectName: "undoChip.shadow"
            readonly property real spread: (index + 1) * 2
            x: -spread
            y: 4 - spread
            width: capsule.width + 2 * spread
            height: capsule.height + 2 * spread
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.2 / 6 * (1 - index / 6))
            Accessible.ignored: true
        }
    }

    Rectangle {
        id: capsule
        objectName: "undoChip.capsule"
        implicitWidth: row.implicitWidth + 24
        implicitHeight: row.implicitHeight + 16
        width: chip.width
        height: chip.height
        radius: height / 2
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                color: Theme.accent
                width: Theme.footnote
                height: Theme.footnote
                Accessible.ignored: true
            }
            Text {
                objectName: "undoChip.label"
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 360)
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textTertiary
                Accessible.ignored: true
            }
            Text {
                id: button
                objectName: "undoChip.button"
                anchors.verticalCenter: parent.verticalCenter
                text: "Undo " + Ui.shortcutText("⌘Z")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.accent
                opacity: press.pressed ? 0.6 : 1
                Accessible.ignored: true
                MouseArea {
                    id: press
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chip.undo()
                }
            }
        }
    }
}
