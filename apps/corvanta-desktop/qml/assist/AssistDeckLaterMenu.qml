// The keyboard-driven "Later" menu of the selected card: 1 brings it back tomorrow at 8 AM,
// 2 next Monday at 8 AM, Escape cancels. The owner shows and hides it and does the dismissal.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

FocusScope {
    id: menu
    objectName: "laterMenu"
    // 0 tomorrow morning, 1 next Monday morning (the order of the Later choices).
    signal select(int choice)
    signal dismiss()

    width: 280
    implicitHeight: column.implicitHeight + 32
    height: implicitHeight
    focus: true

    Shortcut { sequence: "1"; enabled: menu.visible; onActivated: menu.select(0) }
    Shortcut { sequence: "2"; enabled: menu.visible; onActivated: menu.select(1) }
    Shortcut { sequence: StandardKey.Cancel; enabled: menu.visible; onActivated: menu.dismiss() }

    Rectangle {
        id: panel
        anchors.fill: parent
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
    }
    // The shadow: black at a third, spread over 18 px around the panel, no offset.
    Repeater {
        model: 6
        delegate: Rectangle {
            required property int index
            z: -1
            anchors.fill: parent
            anchors.margins: -3 * (index + 1)
            radius: 10 + 3 * (index + 1)
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(0, 0, 0, 0.33 * 0.3 * (6 - index) / 6)
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        Text {
            text: "Later"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Repeater {
            model: ["1  Tomorrow at 8 AM", "2  Next Monday at 8 AM"]
            delegate: PressableButton {
                required property string modelData
                required property int index
                objectName: "laterMenu.choice" + index
                hasBackground: false
                foreground: Theme.textPrimary
                leftPadding: 0
                text: modelData
                onClicked: menu.select(index)
            }
        }
        Rectangle { width: column.width; height: 1; color: Theme.border }
        PressableButton {
            objectName: "laterMenu.cancel"
            hasBackground: false
            foreground: Theme.textSecondary
            leftPadding: 0
            text: "Cancel"
            onClicked: menu.dismiss()
        }
    }
}
